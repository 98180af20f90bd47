/*
 * Builds a card of plain labels and two buttons from the storyboard in a project's plan file.
 * load() gives a storyboard or nothing, and the constructor and reload() keep the answer in
 * storyboard_. rebuild() then replaces the whole inner card, or hides the widget when there is no
 * storyboard. The buttons only call the functions handed to the constructor.
 */
#include "storyboard/StoryboardCard.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MaterialCard.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QString clock(double seconds) {
  // Clamped before rounding, so a negative time shows as 0:00 and a huge one still fits an int.
  const int whole = int(std::lround(std::clamp(seconds, 0.0, 1e9)));
  // Minutes don't roll over into hours: 75.4 seconds gives "1:15" and 3725 gives "62:05".
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// "0:12–0:30" for a range the plan keeps.
QString rangeText(const PlanRange& range) {
  return clock(range.fromSeconds) + QStringLiteral("–") + clock(range.toSeconds);
}

// No ranges give an empty string, by which rebuild() knows to leave the times out of a row.
QString rangesText(const std::vector<PlanRange>& ranges) {
  QStringList parts;
  for (const PlanRange& range : ranges) parts << rangeText(range);
  return parts.join(QStringLiteral(", "));
}

// Everything the plan holds is shown as typed: a tool wrote it from the model's words.
QLabel* plainLabel(const QString& text, const QFont& font, bool secondary = false) {
  auto* label = new QLabel(text);
  // Left to detect the format itself, QLabel would take a title such as <b>Intro</b> for markup
  // and hide the tags.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  if (secondary) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DesignColor::secondary(palette));
    label->setPalette(palette);
  }
  return label;
}

// The beats' scroll area: as tall as its beats at its width, shorter only when the
// card is held lower, then it scrolls.
class BeatScroll : public QScrollArea {
 public:
  QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), contentHeight()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // A new width wraps the lines differently, so the limit is worked out again. Without it the
    // stretch rebuild() gives this area would leave empty room under the last beat.
    if (const int fits = contentHeight(); fits != maximumHeight()) setMaximumHeight(fits);
  }

 private:
  int contentHeight() const {
    if (!widget()) return 0;
    // Negative when the content's height does not depend on its width; the size hint serves then.
    // The frame is added twice, for top and bottom.
    const int h = widget()->heightForWidth(width());
    return (h > 0 ? h : widget()->sizeHint().height()) + 2 * frameWidth();
  }
};

}  // namespace

StoryboardCard::StoryboardCard(std::optional<std::filesystem::path> project, std::function<void()> approved,
                               std::function<void(const std::string&)> change, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), approved_(std::move(approved)), changeAction_(std::move(change)) {
  setObjectName(QStringLiteral("storyboardCard"));
  column_ = new QVBoxLayout(this);
  // The card's shadow room lines it up with the conversation and the composer in the chat.
  column_->setContentsMargins(0, 0, 0, 0);
  // Not done through reload(): with no plan the fresh value would equal the empty storyboard_, and
  // reload() would return before rebuild() could hide the widget.
  storyboard_ = project_ ? load(*project_) : std::nullopt;
  rebuild();
}

std::optional<Storyboard> StoryboardCard::load(const std::filesystem::path& project) {
  try {
    const Json plan = parseJson(readFile(project / kPlanFile, ReadBounds(VideoPlan::largestFileBytes, project)));
    // Valid JSON of another shape, or an object without this key, counts as no storyboard and is
    // never indexed.
    if (!plan.is_object() || !plan.contains("storyboard")) return std::nullopt;
    return Storyboard::fromJson(plan["storyboard"]);
  } catch (const std::exception&) {
    // A missing or unreadable plan is no plan: the card stays out of the way.
    return std::nullopt;
  }
}

void StoryboardCard::reload() {
  auto fresh = project_ ? load(*project_) : std::nullopt;
  // An unchanged plan keeps the widgets as they are, and with them the scroll position and the
  // keyboard focus.
  if (fresh == storyboard_) return;
  storyboard_ = std::move(fresh);
  rebuild();
}

void StoryboardCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Catches a plan rewritten while the card was out of sight. A widget hidden by rebuild() gets no
  // show event when its parent appears, so a plan written later needs a call to reload().
  reload();
}

void StoryboardCard::rebuild() {
  if (card_) {
    // Deleted later, because a rebuild may be started from a click on one of this card's own
    // buttons, which must outlive its signal. The pointers are cleared at once, so approveButton()
    // and changeButton() return null while nothing is shown.
    card_->deleteLater();
    card_ = nullptr;
    approve_ = change_ = nullptr;
  }
  if (!storyboard_) {
    setVisible(false);
    return;
  }
  const Storyboard& board = *storyboard_;
  auto* card = new MaterialCard(MaterialCard::Look{.cornerRadius = 12, .padding = 12});
  card_ = card;
  auto* lines = new QVBoxLayout(card);
  lines->setContentsMargins(0, 0, 0, 0);  // the card's own margins hold its shadow and padding
  lines->setSpacing(6);

  lines->addWidget(plainLabel(QStringLiteral("Storyboard"), DesignFont::system(11, QFont::Medium), true));
  auto* title = plainLabel(q(board.title), DesignFont::headline());
  title->setObjectName(QStringLiteral("storyboardTitle"));
  lines->addWidget(title);

  // A hook without words is left out together with its range. With words the line reads: Hook
  // “Look here”  0:00–0:05.
  if (const std::string& hook = board.hook.text; !hook.empty()) {
    QString line = QStringLiteral("Hook  “") + q(hook) + QStringLiteral("”");
    line += QStringLiteral("  ") + rangeText(board.hook.range);
    auto* hookLabel = plainLabel(line, DesignFont::body());
    hookLabel->setObjectName(QStringLiteral("storyboardHook"));
    lines->addWidget(hookLabel);
  }

  // A long plan scrolls its beats inside the card rather than crowding the chat out.
  auto* beats = new QWidget;
  auto* beatLines = new QVBoxLayout(beats);
  beatLines->setContentsMargins(0, 0, 0, 0);
  beatLines->setSpacing(6);
  for (std::size_t i = 0; i < board.beats.size(); ++i) {
    const PlanBeat& beat = board.beats[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The small number and times sit on the purpose's first line.
    const auto small = [](QLabel* label) {
      label->setContentsMargins(0, 2, 0, 0);
      return label;
    };
    row->addWidget(small(plainLabel(QString::number(i + 1), DesignFont::system(11, QFont::DemiBold), true)), 0,
                   Qt::AlignTop);
    auto* purpose = plainLabel(q(beat.purpose), DesignFont::body());
    purpose->setObjectName(QStringLiteral("storyboardBeat"));
    // The stretch gives the purpose all the width that the number and the times leave over.
    row->addWidget(purpose, 1, Qt::AlignTop);
    if (const QString when = rangesText(beat.ranges); !when.isEmpty())
      row->addWidget(small(plainLabel(when, DesignFont::caption(), true)), 0, Qt::AlignTop);
    beatLines->addLayout(row);
  }
  // Takes up spare height, so that the rows stay together at the top.
  beatLines->addStretch(1);
  auto* beatScroll = new BeatScroll;
  beatScroll->setObjectName(QStringLiteral("storyboardBeats"));
  beatScroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the area, which makes the labels wrap; with the horizontal
  // bar off, a wider line could not be reached.
  beatScroll->setWidgetResizable(true);
  beatScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  beatScroll->viewport()->setAutoFillBackground(false);
  // setWidget() turns the content's background filling on, so it has to be turned off after this
  // call, not before.
  beatScroll->setWidget(beats);
  beats->setAutoFillBackground(false);  // the scroll area fills what it is given; the card shows through
  lines->addWidget(beatScroll, 1);

  if (board.music && !board.music->mood.empty())
    lines->addWidget(plainLabel(QStringLiteral("Music: ") + q(board.music->mood), DesignFont::caption(), true));
  if (board.endCard && !board.endCard->title.empty())
    lines->addWidget(plainLabel(QStringLiteral("End card: ") + q(board.endCard->title), DesignFont::caption(), true));

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->addStretch(1);
  change_ = new BVButton(QStringLiteral("Change…"), BVButtonStyle::Kind::secondary);
  change_->setObjectName(QStringLiteral("storyboardChange"));
  approve_ = new BVButton(QStringLiteral("Approve"), BVButtonStyle::Kind::primary);
  approve_->setObjectName(QStringLiteral("storyboardApprove"));
  // Either function may be empty, and its button then does nothing.
  connect(change_, &QAbstractButton::clicked, this, [this] {
    if (changeAction_) changeAction_(kChangeText);
  });
  connect(approve_, &QAbstractButton::clicked, this, [this] {
    if (approved_) approved_();
  });
  buttons->addWidget(change_);
  buttons->addWidget(approve_);
  lines->addLayout(buttons);

  // The card was made without a parent; adding it to the column makes this widget its owner.
  column_->addWidget(card);
  // When this makes the widget appear, showEvent() calls reload() again. storyboard_ already holds
  // the new plan by then, so the comparison there ends the round.
  setVisible(true);
}

}  // namespace brevanto
