/*
 * Shows one survey question at a time as a page of widgets and paints the answer cards on it. The
 * model holds the question and the answers: clicks and the Return key go to it, and its signals
 * come back here, either to build a new page or to bring the cards and Continue into line. A
 * card's selection is set from the model by followAnswers, and an animated value carries the
 * change into paintEvent. buildPage replaces the page together with the pointers to its widgets,
 * so a pointer read from an accessor must not be kept past the next question.
 */
#include "onboarding/SurveyView.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "design/Transitions.h"

namespace brevanto {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kMascotSide = 110;
constexpr int kAnswersWidth = 460;
constexpr int kCardGap = 8;
constexpr int kSymbolWidth = 22;
constexpr int kCardRadius = 14;
constexpr double kPressedScale = 0.97;
constexpr const char* kCheckSymbol = "checkmark.circle.fill";

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

// ---- OptionCard ----

OptionCard::OptionCard(CreatorProfile::Card card, QWidget* parent) : QAbstractButton(parent), card_(card) {
  setText(qtext(card.title));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // Tab alone gives a card the focus. A click leaves it where it was, normally on the SurveyView,
  // which handles Return.
  setFocusPolicy(Qt::TabFocus);
  setCheckable(true);  // read aloud as selected or not
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(qtext(card.title));
  if (card.detail) setAccessibleDescription(qtext(*card.detail));
  scaleWhilePressed(this, press_, kPressedScale);
}

void OptionCard::setSelected(bool selected) {
  // A click turns the check over by itself; the survey's answer decides it.
  setChecked(selected);
  // The check above is set even when nothing changed here. A click on a selected card has already
  // unchecked it, and if the model still counts it as selected, only setChecked(true) puts that
  // right; selected_ is true already, so no animation starts.
  if (selected == selected_) return;
  selected_ = selected;
  selection_.moveTo(
      selected ? 1 : 0, Motion::snappy, this, [this] { update(); }, ReduceMotion::isOn());
  // The symbol's colour follows selected_ and not the animated value, so the card is repainted at
  // once.
  update();
}

// The width is 88 plus the title: margins of 12, the symbol's 22, the check's 18 and gaps of 12
// between the parts. These numbers must match those in paintEvent. The detail line is not counted,
// so a long one is elided instead of widening the card.
QSize OptionCard::sizeHint() const {
  const QFontMetrics title(DesignFont::headline());
  int height = title.height();
  if (card_.detail) height += 2 + QFontMetrics(DesignFont::caption()).height();
  const int padding = card_.detail ? 12 : 10;
  const int width = 12 + kSymbolWidth + 12 + title.horizontalAdvance(text()) + 12 + 18 + 12;
  return {width, height + 2 * padding};
}

void OptionCard::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovered_ = true;
  hover_.moveTo(
      1, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
}

void OptionCard::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  hover_.moveTo(
      0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
}

void OptionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Set before anything is drawn, so that the fill, border, symbol and text shrink together under
  // a press.
  scaleAboutCentre(painter, bounds, press_.value());
  const QPalette& colours = palette();
  const QColor accent = DesignColor::accent(colours);
  const QColor primary = DesignColor::primary(colours);
  // Both values serve as opacities and mixing weights below, which need 0...1.
  const double selected = std::clamp(selection_.value(), 0.0, 1.0);
  const double hovered = std::clamp(hover_.value(), 0.0, 1.0);

  // The fill: the accent when selected, else a faint wash that deepens on hover.
  const double washOpacity = 0.04 + 0.03 * hovered;
  // The wash fades out as the accent comes in. An unselected card has 0.04 of the primary colour,
  // or 0.07 under the pointer; halfway to selected and not hovered it has 0.02, with 0.06 of the
  // accent over it.
  QColor fill = DesignColor::withOpacity(primary, washOpacity * (1 - selected));
  QColor chosen = DesignColor::withOpacity(accent, 0.12 * selected);
  const QPainterPath shape = rounded(bounds, kCardRadius);
  painter.fillPath(shape, fill);
  painter.fillPath(shape, chosen);
  QColor border = selected >= 0.5 ? DesignColor::withOpacity(accent, 0.7) : DesignColor::withOpacity(primary, 0.08);
  painter.setPen(QPen(border, 1));
  // The pen is 1 wide and centred on its path, so the path lies half a pixel inside the fill and
  // the line's outer edge meets the fill's edge. The radius shrinks by the same half to keep the
  // corners concentric.
  painter.drawPath(rounded(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5));

  const int padding = card_.detail ? 12 : 10;
  const QRect inner = rect().adjusted(12, padding, -12, -padding);
  const qreal ratio = devicePixelRatioF();

  // The symbol, in the accent when selected.
  const QColor symbolColour = selected_ ? accent : DesignColor::secondary(colours);
  const QPixmap symbol = Symbols::pixmap(card_.symbol, 15, symbolColour, ratio);
  if (!symbol.isNull()) {
    // The pixmap may hold more pixels than it covers on a dense screen, so it is centred by its
    // logical size.
    const QSizeF side = symbol.deviceIndependentSize();
    painter.drawPixmap(
        QPointF(inner.left() + (kSymbolWidth - side.width()) / 2, inner.center().y() - side.height() / 2 + 1), symbol);
  }

  // The title and the detail line.
  const int textLeft = inner.left() + kSymbolWidth + 12;
  const int checkSide = 18;
  // Room for the check mark is kept on unselected cards too, so the title does not shift or elide
  // anew when the card is selected.
  const int textRight = inner.right() - checkSide - 12;
  const QFont titleFont = DesignFont::headline();
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics detailMetrics(DesignFont::caption());
  const int textHeight = titleMetrics.height() + (card_.detail ? 2 + detailMetrics.height() : 0);
  // QRect's bottom is its last row: for a height of 40 from 0, center().y() is 19, and the 1 added
  // gives the true middle, 20.
  int y = inner.center().y() - textHeight / 2 + 1;
  painter.setFont(titleFont);
  painter.setPen(primary);
  painter.drawText(QRect(textLeft, y, textRight - textLeft, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(text(), Qt::ElideRight, textRight - textLeft));
  if (card_.detail) {
    y += titleMetrics.height() + 2;
    painter.setFont(DesignFont::caption());
    painter.setPen(DesignColor::secondary(colours));
    painter.drawText(QRect(textLeft, y, textRight - textLeft, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(qtext(*card_.detail), Qt::ElideRight, textRight - textLeft));
  }

  // The check mark: full size and opaque when selected, smaller and clear when not.
  if (selected > 0) {
    const QPixmap check = Symbols::pixmap(kCheckSymbol, checkSide, accent, ratio);
    const QRectF at(inner.right() - checkSide + 1, inner.center().y() - checkSide / 2.0 + 1, checkSide, checkSide);
    painter.save();
    painter.setOpacity(selected);
    // Halfway through the animation the mark is at 0.9 of its size and half opaque.
    scaleAboutCentre(painter, at, 0.8 + 0.2 * selected);
    painter.drawPixmap(at.topLeft(), check);
    painter.restore();
  }
}

// ---- SurveyView ----

SurveyView::SurveyView(SurveyModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // Lets the view hold the focus itself, which buildPage asks for and keyPressEvent needs.
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  connect(&model_, &SurveyModel::questionChanged, this, [this](bool) { buildPage(true); });
  connect(&model_, &SurveyModel::answersChanged, this, &SurveyView::followAnswers);
  buildPage(false);
}

// Needs the layout that the constructor installs first. The page owns its widgets, so they go when
// it is deleted.
void SurveyView::buildPage(bool animated) {
  // The page leaving slides out over the new one, then goes.
  if (page_) {
    QWidget* old = page_;
    layout()->removeWidget(old);
    old->raise();
    // followAnswers walks this list, so it must not keep cards of the page that is leaving.
    cards_.clear();
    // Deletion is put off in both cases, because this can run inside a click on one of the old
    // page's own buttons.
    if (animated)
      StepTransition::remove(old, [old] { old->deleteLater(); });
    else
      old->deleteLater();
  }

  const SurveyModel::Page shown = SurveyModel::page(model_.question());
  page_ = new QWidget(this);
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  column->addStretch(1);

  mascot_ = new MascotView(shown.pose, kMascotSide);
  mascot_->setFixedHeight(kMascotSide);
  column->addWidget(mascot_, 0, Qt::AlignHCenter);

  auto* heading = new QVBoxLayout;
  heading->setSpacing(8);
  title_ = new QLabel(qtext(shown.title));
  title_->setFont(DesignFont::title());
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  explanation_ = new QLabel(qtext(shown.explanation));
  explanation_->setFont(DesignFont::body());
  explanation_->setAlignment(Qt::AlignCenter);
  explanation_->setWordWrap(true);
  QPalette quiet = explanation_->palette();
  quiet.setColor(QPalette::WindowText, DesignColor::secondary(quiet));
  explanation_->setPalette(quiet);
  heading->addWidget(title_);
  heading->addWidget(explanation_);
  column->addLayout(heading);

  answers_ = new QWidget;
  // With the same value as the minimum further down, this fixes the width of the answers at 460.
  answers_->setMaximumWidth(kAnswersWidth);
  answers_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const int count = model_.optionCount();
  if (shown.severalAnswers) {
    auto* grid = new QGridLayout(answers_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kCardGap);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < count; ++i) {
      CreatorProfile::Card card = model_.option(i);
      // This changes a copy, not the model's card. Without a detail the card also takes the
      // smaller padding and height.
      card.detail.reset();  // the grid shows titles alone
      auto* option = new OptionCard(card);
      // Filled row by row: card 3 goes to row 1, column 1.
      grid->addWidget(option, i / 2, i % 2);
      cards_.push_back(option);
    }
  } else {
    auto* list = new QVBoxLayout(answers_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(kCardGap);
    for (int i = 0; i < count; ++i) {
      auto* option = new OptionCard(model_.option(i));
      list->addWidget(option);
      cards_.push_back(option);
    }
  }
  // A card's place in cards_ is its option's index in the model. followAnswers counts on the same
  // order.
  for (int i = 0; i < count; ++i)
    connect(cards_[static_cast<std::size_t>(i)], &QAbstractButton::clicked, this, [this, i] { model_.pick(i); });
  answers_->setMinimumWidth(kAnswersWidth);
  column->addWidget(answers_, 0, Qt::AlignHCenter);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  // Cleared first because a page may lack either button, and followAnswers and keyPressEvent take
  // a null continue_ to mean there is none.
  back_ = nullptr;
  continue_ = nullptr;
  if (model_.hasBack()) {
    back_ = new BVButton(qtext(kBack), BVButtonStyle::Kind::secondary);
    connect(back_, &QAbstractButton::clicked, &model_, &SurveyModel::back);
    buttons->addWidget(back_);
  }
  skip_ = new BVButton(qtext(kSkip), BVButtonStyle::Kind::secondary);
  connect(skip_, &QAbstractButton::clicked, &model_, &SurveyModel::skip);
  buttons->addWidget(skip_);
  if (model_.hasContinue()) {
    continue_ = new BVButton(qtext(kContinue), BVButtonStyle::Kind::primary);
    connect(continue_, &QAbstractButton::clicked, &model_, &SurveyModel::advance);
    buttons->addWidget(continue_);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);

  layout()->addWidget(page_);
  // New cards start unselected, so answers given earlier are put on them before the page shows.
  followAnswers();
  page_->show();
  if (animated) {
    // Lays the page out now instead of at the next event, so that the transition starts from its
    // final geometry.
    layout()->activate();
    StepTransition::insert(page_);
  }
  // The focus may have been on a widget of the old page; taking it back keeps Return working.
  setFocus();
}

void SurveyView::followAnswers() {
  for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->setSelected(model_.isSelected(static_cast<int>(i)));
  if (continue_) continue_->setEnabled(model_.canContinue());
}

void SurveyView::keyPressEvent(QKeyEvent* event) {
  // Return is Continue's, while Continue may be pressed.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // click() takes the same path as the mouse, through the clicked signal to the model. Return is
    // accepted even when Continue is missing or disabled, so it does not travel on to a parent
    // widget.
    if (continue_ && continue_->isEnabled()) continue_->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brevanto
