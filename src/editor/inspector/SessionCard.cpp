/*
 * The card's widgets are built once and refilled by refresh(), which reads the session through the
 * environment's callbacks. Comparing that session with the one shown last decides whether the card
 * enters, stays or leaves, and whether an old failure is dropped. Discard and Apply run their
 * callback and then refresh. The geometry is worked out from the parent's size and the
 * neighbouring card, again at each refresh with a session and whenever the parent is resized or
 * shown.
 */
#include "editor/inspector/SessionCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "editor/inspector/InstantVersionsCard.h"

namespace brevanto {

namespace {

// kInset pads the card's content, kMargin keeps the card off the parent's edges and kGap separates
// it from the neighbouring card.
constexpr int kInset = 12;
constexpr int kMargin = 16;
constexpr int kGap = 12;
constexpr double kEntranceScale = 0.95;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

QLabel* label(QWidget* parent, const QFont& font, const QColor& color) {
  auto* l = new QLabel(parent);
  // Titles, change lines and failure sentences come from outside the card, so markup characters in
  // them are shown as they are.
  l->setTextFormat(Qt::PlainText);
  l->setFont(font);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  return l;
}

}  // namespace

std::string SessionCard::stepsLine(const EditSession& session) {
  const std::size_t n = session.steps.size();
  return session.agent + " \u00B7 " + std::to_string(n) + " step" + (n == 1 ? "" : "s") + ", not applied yet";
}

std::vector<std::string> SessionCard::shownChanges(const std::vector<std::string>& changes) {
  return {changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(std::min(changes.size(), kLinesShown))};
}

// Seven changes give five lines and "and 2 more"; exactly five give no extra line.
std::optional<std::string> SessionCard::moreLine(const std::vector<std::string>& changes) {
  if (changes.size() <= kLinesShown) return std::nullopt;
  return "and " + std::to_string(changes.size() - kLinesShown) + " more";
}

SessionCard::SessionCard(Environment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("sessionCard"));
  setAttribute(Qt::WA_TranslucentBackground);
  setPalette(darkCardPalette(palette()));
  const QColor primary(240, 240, 240), secondary(170, 170, 175), tertiary(125, 125, 130);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  spinner_ = new MiniSpinner(12, this);
  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  title_ = label(this, DesignFont::system(13, QFont::DemiBold), primary);
  steps_ = label(this, DesignFont::caption(), secondary);
  words->addWidget(title_);
  words->addWidget(steps_);
  discard_ = new BVButton(QStringLiteral("Discard"), BVButtonStyle::Kind::secondary, this);
  apply_ = new BVButton(QStringLiteral("Apply"), BVButtonStyle::Kind::primary, this);
  header->addWidget(spinner_, 0, Qt::AlignVCenter);
  header->addLayout(words, 1);
  header->addSpacing(12);
  header->addWidget(discard_, 0, Qt::AlignVCenter);
  header->addWidget(apply_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  changes_ = new QWidget(this);
  changeColumn_ = new QVBoxLayout(changes_);
  changeColumn_->setContentsMargins(0, 0, 0, 0);
  changeColumn_->setSpacing(2);
  // The bound is inclusive: rows 0 to 4 hold change lines with a bullet, and row 5 holds the
  // "more" line. refresh() relies on that order.
  for (std::size_t i = 0; i <= kLinesShown; ++i) {
    auto* row = new QWidget(changes_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const bool more = i == kLinesShown;
    if (!more) {
      auto* bullet = new QLabel(row);
      bullet->setPixmap(Symbols::pixmap("circle.fill", 4, secondary, 2));
      bullet->setFixedWidth(4);
      line->addWidget(bullet, 0, Qt::AlignVCenter);
    }
    auto* text = label(row, DesignFont::caption(), more ? tertiary : primary);
    line->addWidget(text, 1);
    changeColumn_->addWidget(row);
    changeLabels_.push_back(text);
  }
  column->addWidget(changes_);
  failure_ = label(this, DesignFont::caption(), DesignColor::warning());
  failure_->setWordWrap(true);
  column->addWidget(failure_);
  connect(discard_, &QAbstractButton::clicked, this, [this] {
    // A discarded draft is gone at once; the card does not linger over it (also when
    // the application tells the card of the change while the session is dropped).
    discarding_ = true;
    if (environment_.discard) environment_.discard();
    refresh();
    discarding_ = false;
  });
  connect(apply_, &QAbstractButton::clicked, this, [this] { applyNow(); });
  setVisible(false);
  // The filter stays on the parent given here; moving the card to another parent would not take it
  // along.
  if (parent) parent->installEventFilter(this);
  // A session that is already open shows the card here, before anyone can be connected to
  // shownChanged, so an owner has to read shows() once after construction.
  refresh();
}

bool SessionCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && shows_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    place();
    raise();
  }
  return QWidget::eventFilter(watched, event);
}

QAbstractButton* SessionCard::discardButton() const { return discard_; }
QAbstractButton* SessionCard::applyButton() const { return apply_; }

// The sentence a successful apply returns is not used; success shows in the session being gone at
// the refresh. A failure is stored first so that the same refresh can display it.
void SessionCard::applyNow() {
  if (!environment_.apply) return;
  try {
    environment_.apply();
    failed_.reset();
  } catch (const std::exception& e) {
    failed_ = e.what();
  }
  refresh();
}

void SessionCard::refresh() {
  std::optional<EditSession> session = environment_.session ? environment_.session() : std::nullopt;
  // Dropped before the comparison below, so shown_ never holds such a session.
  if (session && session->agent == kInstantAgent) session.reset();
  // A failure lasts while the same draft is open. It goes when the session opens, closes or has a
  // different draft, but a change of title or steps alone keeps it.
  if (session != shown_ && (!session || !shown_ || session->draft != shown_->draft)) failed_.reset();
  const bool was = shows_;
  shows_ = session.has_value();
  shown_ = session;
  // Without a session the labels are left alone, so a card that fades out still shows its last
  // content.
  if (session) {
    // A draft equal to its base has nothing to land: the spinner shows and Apply is disabled.
    const bool unchanged = session->draft == session->base;
    // The spinner keeps its place while hidden.
    QSizePolicy keep = spinner_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    spinner_->setSizePolicy(keep);
    spinner_->setVisible(unchanged);
    title_->setText(qtext(session->title));
    steps_->setText(qtext(stepsLine(*session)));
    apply_->setEnabled(!unchanged);
    const auto changes = EditSession::changeSummary(session->base, session->draft);
    const auto shown = shownChanges(changes);
    const auto more = moreLine(changes);
    changes_->setVisible(!changes.empty());
    for (std::size_t i = 0; i < changeLabels_.size(); ++i) {
      QWidget* row = changeLabels_[i]->parentWidget();
      const bool last = i == kLinesShown;
      // With two changes rows 0 and 1 are on; with seven, rows 0 to 4 and the "more" row.
      const bool on = last ? more.has_value() : i < shown.size();
      row->setVisible(on);
      if (on) changeLabels_[i]->setText(qtext(last ? *more : shown[i]));
    }
    failure_->setVisible(failed_.has_value());
    if (failed_) failure_->setText(qtext(*failed_));
  }
  if (shows_) {
    setVisible(true);
    place();
  } else if (was && !discarding_ && isVisible()) {
    // Applied, or closed by the agent: it fades away as it stands.
    fadeOut(this, Motion::dismiss, [self = QPointer<SessionCard>(this)] {
      // A new session may open during the fade, and hiding then would take away the card that now
      // shows it.
      if (self && !self->shows_) self->hide();
    });
  } else {
    setVisible(false);
  }
  // Only the step from hidden to shown plays the entrance, after place() has given the card its
  // geometry.
  if (shows_ && !was) appear();
  if (shows_ != was) emit shownChanged();
}

void SessionCard::appear() {
  raise();
  // It springs up from a little smaller about its centre; with motion reduced it only fades.
  if (environment_.reduceMotion)
    fadeIn(this, Motion::appear);
  else
    riseIn(this, Motion::appear, kEntranceScale, 0, RiseEffect::Anchor::centre);
}

// The neighbour's rectangle has to be in the parent's coordinates. The bottom edge is fixed and
// the card grows upwards from it.
void SessionCard::place() {
  if (!parentWidget()) return;
  const QRect other = environment_.beside ? environment_.beside() : QRect();
  const int wanted = std::min(kWidest, sizeHint().width());
  int left = kMargin;
  int bottom = parentWidget()->height() - kMargin;
  if (!other.isNull()) {
    // QRect::right() is the last pixel inside, hence the + 1. A neighbour at 16 that is 300 wide
    // has right() 315, so left would be 328. A parent 1000 wide leaves 656, enough for 460; one
    // 700 wide leaves 356, so the card goes above.
    if (parentWidget()->width() - kMargin - (other.right() + 1 + kGap) >= wanted)
      left = other.right() + 1 + kGap;
    else
      bottom = other.top() - kGap;  // no room beside it: above it
  }
  const int width = std::max(0, std::min(wanted, parentWidget()->width() - left - kMargin));
  // The texts and visible rows may just have changed, so the layout is brought up to date before
  // it is measured.
  layout()->activate();
  // The failure sentence wraps, so the height depends on the width chosen above.
  const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
  setGeometry(left, bottom - height, width, height);
}

std::vector<QString> SessionCard::changeTexts() const {
  std::vector<QString> out;
  // isVisibleTo answers for the card's own rows even while the card or its window is hidden. Rows
  // that are off keep their old text, so visibility must be checked.
  if (!changes_->isVisibleTo(this)) return out;
  for (QLabel* l : changeLabels_)
    if (l->parentWidget()->isVisibleTo(this)) out.push_back(l->text());
  return out;
}

// The translucent attribute leaves the widget without a background, so the plate is painted here.
void SessionCard::paintEvent(QPaintEvent*) { paintCardPlate(this, 14); }

}  // namespace brevanto
