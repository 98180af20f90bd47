/*
 * Builds a dialog that pairs a list of written beats with scene cards and a strip of picks, and
 * keeps all three in step with a StoryBoardModel it refers to. Typing, clicks and drops call the
 * model; the model's change signals call the refresh methods, which rewrite the widgets from the
 * model's state. The lit, focused and drop-target beats live in the sheet itself, and their
 * setters go through refreshRowLooks so that rows, strip thumbs and groups change together. Rows
 * and strip thumbs are kept by beat identifier, while the scene pane is rebuilt on each refresh
 * and takes over the cards it can reuse. New beats have to reach the model before they are focused
 * or given a pick, because the rows and picks are looked up by beat.
 */
#include "storyboard/views/StoryBoardView.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Motion.h"
#include "design/ScrollAreas.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

using Beat = StoryBoardModel::Beat;
using BeatId = StoryBoardView::BeatId;

constexpr int kMinimumWidth = 980, kIdealWidth = 1120, kMinimumHeight = 640, kIdealHeight = 720;
// CardGrid uses the same two gaps to count columns, to place cards and to compute its height, so
// the three results agree only while they share these values.
constexpr int kGridColumnSpacing = 12, kGridRowSpacing = 16;
constexpr int kStripHeight = 40;
constexpr int kThumbWidth = 64, kThumbHeight = 36;
// The enlarged thumb still fits its widget: 64 by 36 at 1.08 is about 69.1 by 38.9, inside the 70
// by 40 that StripThumb reserves. A larger scale needs a wider margin there or the sides are cut
// off.
constexpr double kLitScale = 1.08;

const QString kReadingSubtitle = QStringLiteral("Reading what's on screen and on camera\u2026");
const QString kScenesSubtitle = QStringLiteral(" scenes \u00B7 write your story, pick a scene for each beat");
const QString kHint = QStringLiteral(
    "One line per beat, like \u201CHook: agents on your computer\u201D, \u201CShow the dashboard\u201D, \u201CWrap "
    "up\u201D. "
    "Return adds the next. Drag scenes here.");
const QString kDropHint = QStringLiteral("Drop to start a new beat with this scene");
const QString kReading = QStringLiteral(
    "Reading this recording once: the words on screen and what the camera shows. About 25 seconds per 5 minutes; "
    "after that, instant.");
const QString kIntro = QStringLiteral(
    "Your recording, scene by scene. Click one to start your story with it, or write a beat on the left.");
const QString kNothingMatches = QStringLiteral("Nothing matches yet: try a word that's on screen or one you said");
const QString kNoPicks = QStringLiteral("Pick a scene for each beat");
const QString kMakeTip = QStringLiteral(
    "Cut this recording to your picks in story order (one undo); picks from other recordings come in as clips");

QString text(const std::string& value) { return QString::fromStdString(value); }

// Both the line breaking in twoLines and the label's maximum width use this value. If they
// differed, lines broken for one width would be clipped or leave a gap in the other.
constexpr int kProblemWidth = 220;

// The text broken into at most two lines of `width`, the second cut short with an
// ellipsis when the rest does not fit.
QString twoLines(const QString& words, const QFont& font, int width) {
  // Breaks fall at spaces only. For "Could not read file" the spaces are at 5, 9 and 14; if the
  // first 9 characters fit and the first 14 do not, the first line is "Could not" and the second
  // starts at 10, past the space.
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(words) <= width) return words;
  int cut = 0;
  for (int at = words.indexOf(QLatin1Char(' ')); at >= 0; at = words.indexOf(QLatin1Char(' '), at + 1)) {
    if (metrics.horizontalAdvance(words.left(at)) > width) break;
    cut = at;
  }
  // No usable break was found, because there is no space or the first word alone is too wide, so
  // the result is a single shortened line.
  if (cut == 0) return metrics.elidedText(words, Qt::ElideRight, width);
  return words.left(cut) + QLatin1Char('\n') + metrics.elidedText(words.mid(cut + 1), Qt::ElideRight, width);
}

QFont upperCaption() {
  QFont font = DesignFont::system(10, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  return font;
}

// The label has no parent yet; the layout it is added to gives it one. The colour is written into
// the label's own palette once, so a colour that depends on state has to be set again with
// setTextColour.
QLabel* label(const QString& words, const QFont& font, const QColor& colour, const QString& name = {}) {
  auto* shown = new QLabel(words);
  shown->setFont(font);
  QPalette colours = shown->palette();
  colours.setColor(QPalette::WindowText, colour);
  shown->setPalette(colours);
  if (!name.isEmpty()) shown->setObjectName(name);
  return shown;
}

void setTextColour(QLabel* shown, const QColor& colour) {
  QPalette colours = shown->palette();
  colours.setColor(QPalette::WindowText, colour);
  shown->setPalette(colours);
}

// A new text that comes in by fading (0.15 s); the same text changes nothing.
void crossFade(QLabel* shown, const QString& words) {
  // refreshRowLooks calls this on each hover and drop change, so without this test the hint would
  // restart its fade while its words stay the same.
  if (shown->text() == words) return;
  shown->setText(words);
  // A label that is not on screen takes the new words at once, with no effect installed. This is
  // the path for the first fill from the constructor.
  if (!shown->isVisible()) return;
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect());
  // The effect is created on the first fade and found again on later ones. The label owns it, so
  // it goes with the label.
  if (!fade) {
    fade = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(fade);
  }
  fade->setOpacity(0);
  Motion::run(fade, Motion::hover, [fade](double progress) { fade->setOpacity(progress); });
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  QPalette colours = line->palette();
  colours.setColor(QPalette::WindowText, DesignColor::quaternary(colours));
  line->setPalette(colours);
  return line;
}

QFrame* verticalDivider() {
  QFrame* line = divider();
  line->setFrameShape(QFrame::VLine);
  // setFixedHeight sets both the minimum and the maximum, so this lifts the limit of 1 that
  // divider() left, and the next call has to bring the minimum back to 0. Without that second step
  // the line would demand the largest height a widget can have.
  line->setFixedHeight(QWIDGETSIZE_MAX);
  line->setMinimumHeight(0);
  line->setFixedWidth(1);
  return line;
}

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The clamp keeps each component between its two ends even when an animation's progress runs past
// 0 or 1. Alpha is mixed as well: from alpha 0 to 0.14 at t 0.5 gives 0.07.
QColor mix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A colour that eases to each new target over 0.15 s.
class ColourFade {
 public:
  QColor value() const { return mix(from_, to_, progress_.value()); }
  void moveTo(const QColor& target, QWidget* owner) {
    // The test is against the target, not the colour showing now, so repeated refreshes during a
    // fade leave it running instead of starting it over.
    if (target == to_) return;
    // The colour on screen has to be read before to_ changes, since value() mixes the two. A fade
    // turned round halfway between alpha 0 and 0.14 then starts from 0.07 rather than jumping.
    from_ = value();
    to_ = target;
    progress_.moveTo(0, Motion::hover, owner, {}, true);
    progress_.moveTo(1, Motion::hover, owner, [owner] { owner->update(); });
  }

 private:
  QColor from_ = Qt::transparent, to_ = Qt::transparent;
  // Progress starts at its end, so a fresh fade shows to_, which is transparent until the first
  // moveTo.
  AnimatedValue progress_{1};
};

// Tells a dragged beat from a dragged scene, since both travel as plain text. Without a result the
// caller goes on to treat the text as a scene's identifier.
std::optional<BeatId> parseBeatItem(const QString& item) {
  const QString prefix = QString::fromLatin1(StoryBoardView::kBeatPrefix);
  if (!item.startsWith(prefix)) return std::nullopt;
  const QString rest = item.mid(prefix.size());
  // An identifier without braces is 36 characters: 32 digits and 4 hyphens, as beatItem writes it.
  // The length test turns away other spellings that QUuid would also read, such as the 38
  // characters with braces.
  if (rest.size() != 36) return std::nullopt;
  const QUuid id = QUuid::fromString(rest);
  // QUuid reports text it cannot read as a null identifier instead of an error, so this is where
  // malformed text of the right length is turned away.
  if (id.isNull()) return std::nullopt;
  return id;
}

}  // namespace

namespace storyboardsheet {

// A beat's line: plain, several lines high when it needs them; Return and Delete on
// an empty line belong to the sheet.
class BeatField : public QPlainTextEdit {
 public:
  // BeatRow fills these three callbacks, so the field knows nothing of beats. An unset one is
  // skipped.
  std::function<void()> submit;
  // Returns whether the beat was removed. On false the key goes on to the editor as usual.
  std::function<bool()> deleteEmpty;
  std::function<void()> focused;

  BeatField() {
    setObjectName(QStringLiteral("beatField"));
    setFrameShape(QFrame::NoFrame);
    setFont(DesignFont::system(13, QFont::Normal));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // fitHeight counts whole lines and adds a fixed 4 pixels, so a document margin would make the
    // text taller than the height worked out for it.
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
  }

  void fitHeight() {
    // The layout of a plain text edit reports its document height in lines, not pixels, and
    // wrapped lines count. Three lines at a spacing of 16 give 3 * 16 + 4 = 52 pixels; an empty
    // beat still gets one line.
    const int lines = std::max(1, int(document()->documentLayout()->documentSize().height()));
    const int height = lines * fontMetrics().lineSpacing() + 4;
    // Setting the height causes a resize, and resizeEvent calls this method again. Acting only on
    // a difference ends that circle after one round.
    if (height != this->height()) setFixedHeight(height);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Return and the keypad's Enter add the next beat, while Shift with either falls through to
    // the editor and breaks the line inside this beat. The key is swallowed even when submit is
    // unset, so plain Return does not put a line break into a beat.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
      if (submit) submit();
      event->accept();
      return;
    }
    // The order of the tests matters: deleteEmpty changes the story, so it runs only for Backspace
    // in a field without text. When it refuses, as for the last remaining beat, the key is handled
    // normally.
    if (event->key() == Qt::Key_Backspace && toPlainText().isEmpty() && deleteEmpty && deleteEmpty()) {
      event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    // The base class goes first so that the field already has the focus when the callback reaches
    // setFocusedBeat, which then sees no need to focus it again.
    QPlainTextEdit::focusInEvent(event);
    if (focused) focused();
  }
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text differently, so the number of lines and with it the height may
    // change without any edit.
    fitHeight();
  }
};

// The beat's number on a disc: the accent once it has a pick. Dragged, it carries
// the beat.
class BeatBadge : public QWidget {
 public:
  BeatBadge(StoryBoardView& view, BeatId beat) : view_(view), beat_(beat) {
    setObjectName(QStringLiteral("beatBadge"));
    setFixedSize(20, 20);
    setCursor(Qt::OpenHandCursor);
  }
  void set(int number, bool picked, const QString& words) {
    // The words appear only in the drag preview, so a change to them needs no repaint. The number
    // and the disc's colour do.
    words_ = words;
    if (number != number_) {
      number_ = number;
      update();
    }
    if (picked != picked_) {
      picked_ = picked;
      pick_.moveTo(picked ? 1 : 0, Motion::hover, this, [this] { update(); });
    }
  }
  int number() const { return number_; }
  bool picked() const { return picked_; }

  QPixmap preview() const {
    QFont font = DesignFont::system(13, QFont::DemiBold);
    const QString shown = words_.isEmpty() ? QStringLiteral("Beat %1").arg(number_) : words_;
    const QFontMetrics metrics(font);
    // The text takes at most 320 pixels, with 10 on either side. Words 500 wide give a pill of 340
    // in which the text is shortened to 320.
    const QSize size(std::min(metrics.horizontalAdvance(shown), 320) + 20, metrics.height() + 12);
    // The pixmap is made in device pixels and then told its ratio, so the drawing below works in
    // ordinary units: a pill of 340 by 28 at a ratio of 2 is stored as 680 by 56.
    QPixmap pixmap(size * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignColor::withOpacity(palette().color(QPalette::Window), 0.92));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.height() / 2.0, size.height() / 2.0);
    painter.setFont(font);
    painter.setPen(DesignColor::primary(palette()));
    painter.drawText(QRect(10, 6, size.width() - 20, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(shown, Qt::ElideRight, size.width() - 20));
    return pixmap;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    painter.setPen(Qt::NoPen);
    // One progress value drives both the disc, from a faint primary to the accent, and the number,
    // from secondary to white, so the digits stay readable during the change.
    painter.setBrush(mix(DesignColor::withOpacity(DesignColor::primary(colours), 0.08), DesignColor::accent(colours),
                         pick_.value()));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(mix(DesignColor::secondary(colours), Qt::white, pick_.value()));
    painter.setFont(DesignFont::digits(10, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    // A drag needs a left press that began on this badge and a button that is still down. Plain
    // hovering ends here.
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    // Small shakes during a click stay below the platform's drag distance and start nothing.
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before exec, which does not return until the drag is over. Further moves then need a
    // new press before they can start another drag.
    pressedAt_.reset();
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    // The payload is the text parseBeatItem reads back, so a row can tell it from the bare scene
    // identifier that a card carries.
    payload->setText(StoryBoardView::beatItem(beat_));
    drag->setMimeData(payload);
    const QPixmap shown = preview();
    drag->setPixmap(shown);
    drag->setHotSpot(QPoint(12, shown.height() / int(std::max<qreal>(1, shown.devicePixelRatio())) / 2));
    drag->setDragCursor(QCursor(Qt::ClosedHandCursor).pixmap(), Qt::MoveAction);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  }

 private:
  StoryBoardView& view_;
  BeatId beat_;
  int number_ = 0;
  bool picked_ = false;
  QString words_;
  // Set from a left press until the release or the start of a drag, in the badge's own
  // coordinates.
  std::optional<QPoint> pressedAt_;
  AnimatedValue pick_{0};
};

// One line of the story: the badge and the text field of one beat. It is tied to the beat's
// identifier rather than its position, so the sheet can move it in the list without rebuilding it,
// and it reports edits, hovering and drops to the sheet under that identifier.
class BeatRow : public QWidget {
 public:
  BeatRow(StoryBoardView& view, BeatId beat) : view_(view), beat_(beat) {
    setObjectName(QStringLiteral("beatRow"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);
    badge = new BeatBadge(view, beat);
    field = new BeatField;
    line->addWidget(badge, 0, Qt::AlignTop);
    line->addWidget(field, 1, Qt::AlignTop);
    // The callbacks look up beat_ when they run, so they stay right after beats are moved or
    // inserted above this row.
    field->submit = [this] { view_.insertBeatAfter(beat_); };
    field->deleteEmpty = [this] { return view_.deleteEmptyBeat(beat_); };
    field->focused = [this] { view_.setFocusedBeat(beat_); };
    connect(field, &QPlainTextEdit::textChanged, this, [this] {
      // Text written by show() also raises textChanged. Without this test a refresh from the model
      // would be sent back to it as if it had been typed.
      if (updating_) return;
      view_.board().setBeatText(beat_, field->toPlainText().toStdString());
      // The words go into the model first and the ranking is requested after, so that the ranking
      // has the new words to work with.
      view_.board().scheduleRank();
    });
  }

  BeatId beat() const { return beat_; }

  // This name hides QWidget::show() for a BeatRow, so the sheet makes rows visible with
  // setVisible. It may be called at any refresh, and brings the field, the placeholder and the
  // badge up to date.
  void show(int position, const std::string& words, bool picked) {
    const QString shown = text(words);
    // While someone types, the model's text already equals the field's. Writing it again would
    // move the cursor to the end in the middle of an edit.
    if (field->toPlainText() != shown) {
      updating_ = true;
      field->setPlainText(shown);
      field->moveCursor(QTextCursor::End);
      updating_ = false;
    }
    field->setPlaceholderText(position == 0 ? QStringLiteral("Hook: what's this about?") : QStringLiteral("Next beat"));
    badge->set(position + 1, picked, shown);
  }

  void refreshLook() {
    const QPalette& colours = palette();
    const QColor accent = DesignColor::accent(colours);
    QColor fill = Qt::transparent;
    // The strongest state wins: a drop target gets 0.14 of the accent, a lit beat 0.07, a focused
    // one a faint 0.05 of the primary colour. A row that is lit while something is dragged over it
    // therefore shows 0.14. An unset beat in the sheet matches no row.
    if (view_.dropBeat() == beat_)
      fill = DesignColor::withOpacity(accent, 0.14);
    else if (view_.litBeat() == beat_)
      fill = DesignColor::withOpacity(accent, 0.07);
    else if (view_.focusedBeat() == beat_)
      fill = DesignColor::withOpacity(DesignColor::primary(colours), 0.05);
    fill_.moveTo(fill, this);
    border_.moveTo(view_.dropBeat() == beat_ ? DesignColor::withOpacity(accent, 0.9) : QColor(Qt::transparent), this);
  }
  // The fill the row is easing to, for tests.
  QColor fillNow() const { return fill_.value(); }

  BeatBadge* badge = nullptr;
  BeatField* field = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 pixel pen, so the border lies inside the widget instead of
    // losing its outer half.
    const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_.value());
    painter.drawPath(rounded(area, 8));
    const QColor border = border_.value();
    if (border.alpha() > 0) {
      // The drop border glows a little in the accent colour.
      QColor glow = border;
      // Three strokes lie over each other, wide and faint first. At a border alpha of 0.9 they are
      // 7.5 wide at 0.075, 5.5 at 0.1125 and 3.5 at 0.225, so the glow grows stronger towards the
      // edge.
      for (int spread = 3; spread >= 1; --spread) {
        glow.setAlphaF(border.alphaF() * 0.5f / float(spread * 2));
        painter.setPen(QPen(glow, 1.5 + spread * 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded(area, 8));
      }
      painter.setPen(QPen(border, 1.5));
      painter.drawPath(rounded(area, 8));
    }
  }
  void enterEvent(QEnterEvent*) override { view_.lightBeat(beat_, true); }
  void leaveEvent(QEvent*) override { view_.lightBeat(beat_, false); }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // An enter event that is not accepted gets no moves or drops for this row. Later handlers
    // still test for text or check what it says.
    if (!event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    view_.setDropBeat(beat_);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override {
    // Another row may have become the target before this leave arrives, so a row takes back only
    // its own mark.
    if (view_.dropBeat() == beat_) view_.setDropBeat(std::nullopt);
  }
  void dropEvent(QDropEvent* event) override {
    // A drop is not followed by a leave event, so the mark has to be cleared here. It goes before
    // dropOnBeat, which may change the story and cause a refresh.
    if (view_.dropBeat() == beat_) view_.setDropBeat(std::nullopt);
    if (view_.dropOnBeat(event->mimeData()->text(), beat_))
      event->acceptProposedAction();
    else
      event->ignore();
  }

 private:
  StoryBoardView& view_;
  BeatId beat_;
  // True only while show() writes into the field.
  bool updating_ = false;
  ColourFade fill_;
  ColourFade border_;
};

// The story column: a drop here starts a new beat with the dropped scene.
class StoryColumn : public QWidget {
 public:
  explicit StoryColumn(StoryBoardView& view) : view_(view) {
    setObjectName(QStringLiteral("storyColumn"));
    setAcceptDrops(true);
  }
  void refreshLook() {
    tint_.moveTo(
        view_.dropNewBeat() ? DesignColor::withOpacity(DesignColor::accent(palette()), 0.06) : QColor(Qt::transparent),
        this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), tint_.value());
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    view_.setDropNewBeat(true);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
  }
  // Entering a row inside the column counts as leaving the column, so the tint for a new beat goes
  // out while a row is the target.
  void dragLeaveEvent(QDragLeaveEvent*) override { view_.setDropNewBeat(false); }
  void dropEvent(QDropEvent* event) override {
    view_.setDropNewBeat(false);
    // The column looks the text up as a scene only. It has no branch for a dragged beat, unlike a
    // row.
    if (view_.dropOnColumn(event->mimeData()->text()))
      event->acceptProposedAction();
    else
      event->ignore();
  }

 private:
  StoryBoardView& view_;
  ColourFade tint_;
};

// Cards in as many columns of at least a card's width as fit, each centred in its
// cell.
class CardGrid : public QWidget {
 public:
  CardGrid() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); }
  void setCards(std::vector<SceneCard*> cards) {
    // The grid keeps plain pointers in display order. The cards belong to the widget tree, and the
    // sheet gives a new list by making a new grid.
    cards_ = std::move(cards);
    for (SceneCard* card : cards_) {
      card->setParent(this);
      // Changing the parent hides a widget, which matters for cards taken over from the previous
      // pane.
      card->show();
    }
    place();
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  // Rows are rounded up: 7 cards in 3 columns give (7 + 3 - 1) / 3 = 3 rows, with two gaps of 16
  // between them. The first card's height counts for all of them, here and in place(). An empty
  // grid takes no height, and the test also guards front().
  int heightForWidth(int width) const override {
    if (cards_.empty()) return 0;
    const int columns = columnsFor(width);
    const int rows = int((cards_.size() + std::size_t(columns) - 1) / std::size_t(columns));
    return rows * cards_.front()->height() + (rows - 1) * kGridRowSpacing;
  }
  // Before the first layout the grid may be narrower than a card, so the height is worked out for
  // at least one card's width.
  QSize sizeHint() const override { return {SceneCard::kWidth, heightForWidth(std::max(width(), SceneCard::kWidth))}; }
  QSize minimumSizeHint() const override { return {SceneCard::kWidth, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  static int columnsFor(int width) {
    // One gap is added to the width because n columns have only n - 1 gaps. Four columns need 4 *
    // 176 + 3 * 12 = 740: (740 + 12) / 188 is 4, while 739 gives 3. A grid narrower than one card
    // still gets one column, which keeps the divisions by this count valid.
    return std::max(1, (width + kGridColumnSpacing) / (SceneCard::kWidth + kGridColumnSpacing));
  }
  void place() {
    if (cards_.empty()) return;
    const int columns = columnsFor(width());
    // The width left after the gaps is shared equally. At 800 with four columns a cell is (800 -
    // 36) / 4 = 191, so a card of 176 sits 7.5 in, and the first two are placed at 8 and 211 after
    // rounding.
    const double cell = double(width() - (columns - 1) * kGridColumnSpacing) / columns;
    const int height = cards_.front()->height();
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      const int column = int(i % std::size_t(columns)), row = int(i / std::size_t(columns));
      const int x = int(std::lround(column * (cell + kGridColumnSpacing) + (cell - SceneCard::kWidth) / 2));
      cards_[i]->move(x, row * (height + kGridRowSpacing));
    }
    // The minimum height makes the scroll area give the grid all its rows and scroll, rather than
    // squeeze it. It is set only when it differs, because setting it asks for a new layout, and
    // that can resize the grid and lead back here.
    if (minimumHeight() != heightForWidth(width())) setMinimumHeight(heightForWidth(width()));
  }
  std::vector<SceneCard*> cards_;
};

// A written beat with its candidates; lit while the pointer is over it.
class BeatGroup : public QWidget {
 public:
  BeatGroup(StoryBoardView& view, BeatId beat) : view_(view), beat_(beat) {
    setObjectName(QStringLiteral("beatGroup"));
    setAttribute(Qt::WA_Hover);
  }
  void refreshLook() {
    tint_.moveTo(view_.litBeat() == beat_ ? DesignColor::withOpacity(DesignColor::accent(palette()), 0.06)
                                          : QColor(Qt::transparent),
                 this);
  }
  BeatId beat() const { return beat_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint_.value());
    painter.drawPath(rounded(QRectF(rect()), 14));
  }
  void enterEvent(QEnterEvent*) override { view_.lightBeat(beat_, true); }
  void leaveEvent(QEvent*) override { view_.lightBeat(beat_, false); }

 private:
  StoryBoardView& view_;
  BeatId beat_;
  ColourFade tint_;
};

// A pick in the rough-cut strip: its first frame, a badge when it comes from
// another recording, and the accent border while its beat is lit.
class StripThumb : public QWidget {
 public:
  StripThumb(StoryBoardView& view, BeatId beat, StoryBoard::Scene scene, SceneFrames frames)
      : view_(view), beat_(beat), thumb_(new FrameThumb(std::move(scene), std::move(frames), this)) {
    setObjectName(QStringLiteral("stripThumb"));
    setAttribute(Qt::WA_Hover);
    // The extra 6 pixels of width leave room for the lit thumb to grow without being clipped.
    setFixedSize(kThumbWidth + 6, kStripHeight);
    connect(thumb_, &FrameThumb::changed, this, qOverload<>(&QWidget::update));
    // appear_ starts at 0, so a new thumb fades in as soon as it is made. With reduced motion it
    // uses the hover curve, and paintEvent leaves out the scaling.
    appear_.moveTo(1, ReduceMotion::isOn() ? Motion::hover : Motion::appear, this, [this] { update(); });
  }
  void set(StoryBoard::Scene scene, bool foreign, const QString& words) {
    // Called at each strip refresh, also for an unchanged pick. setScene starts over only for a
    // scene with another identifier.
    thumb_->setScene(std::move(scene));
    foreign_ = foreign;
    setToolTip(words);
    update();
  }
  void refreshLook() {
    const bool lit = view_.litBeat() == beat_;
    lit_.moveTo(lit ? 1 : 0, Motion::hover, this, [this] { update(); });
  }
  // Out of the strip: fades (and shrinks, unless motion is reduced) where it stands,
  // then goes.
  void leave() {
    // A thumb on its way out no longer takes the pointer, so it cannot light a beat that has lost
    // its pick or is gone.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const MotionCurve& curve = ReduceMotion::isOn() ? Motion::hover : Motion::appear;
    appear_.moveTo(0, curve, this, [this] { update(); });
    // Deletion waits for the whole curve plus 20 ms, so the last step of the fade is not cut off:
    // a curve of 0.15 s is followed by deletion after 170 ms. The thumb is the timer's context, so
    // nothing runs if it is destroyed earlier.
    QTimer::singleShot(int(std::ceil(curve.totalDuration() * 1000)) + 20, this, &QObject::deleteLater);
  }
  bool isLit() const { return lit_.target() > 0.5; }
  bool isForeign() const { return foreign_; }
  const FrameThumb& thumb() const { return *thumb_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The first frame is loaded at the first paint, so a thumb that has not been drawn has not
    // asked for a picture. Calls from later paints load nothing more.
    thumb_->start();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - kThumbWidth) / 2.0, (height() - kThumbHeight) / 2.0, kThumbWidth, kThumbHeight);
    const bool reduce = ReduceMotion::isOn();
    double scale = reduce ? 1 : 1 + (kLitScale - 1) * lit_.value();
    // The two effects multiply: a thumb that is just appearing starts at 0.9, rests at 1 and
    // reaches 1.08 when lit. With reduced motion the scale stays 1.
    if (!reduce) scale *= 0.9 + 0.1 * appear_.value();
    painter.setOpacity(std::clamp(appear_.value(), 0.0, 1.0));
    const QPointF centre = box.center();
    // Moving the centre to the origin, scaling and moving back makes the thumb grow evenly on all
    // sides instead of away from its top left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    // The rounded clip is for the picture alone. Restoring drops it before the badge and the
    // border are drawn, but keeps the scale and opacity set above.
    painter.save();
    painter.setClipPath(rounded(box, 4));
    thumb_->paint(painter, box, palette());
    painter.restore();
    if (foreign_) {
      constexpr double side = 8;
      // A square of 12, 2 pixels in from the right and bottom edges, holding a symbol of 8 with 2
      // around it.
      const QRectF badge(box.right() - 2 - side - 4, box.bottom() - 2 - side - 4, side + 4, side + 4);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55));
      painter.drawPath(rounded(badge, 3));
      painter.drawPixmap(badge.topLeft() + QPointF(2, 2),
                         Symbols::pixmap("rectangle.stack", int(side), Qt::white, devicePixelRatioF()));
    }
    if (lit_.value() > 0.001) {
      painter.setPen(QPen(DesignColor::withOpacity(DesignColor::accent(palette()), lit_.value()), 2));
      painter.setBrush(Qt::NoBrush);
      // The outline is moved in by half the 2 pixel pen, so it lies over the picture's edge rather
      // than outside the thumb.
      painter.drawPath(rounded(box.adjusted(1, 1, -1, -1), 3));
    }
  }
  void enterEvent(QEnterEvent*) override { view_.lightBeat(beat_, true); }
  void leaveEvent(QEvent*) override { view_.lightBeat(beat_, false); }

 private:
  StoryBoardView& view_;
  BeatId beat_;
  FrameThumb* thumb_;
  bool foreign_ = false;
  AnimatedValue lit_{0};
  AnimatedValue appear_{0};
};

// The cards in flight, over the whole sheet; never in the way of the pointer.
class FlightLayer : public QWidget {
 public:
  // The layer is a direct child of the sheet and not in its layout, so the sheet has to set its
  // geometry whenever it is shown or resized and when a flight begins.
  FlightLayer(StoryBoardView& view, SceneFrames frames) : QWidget(&view), view_(view), frames_(std::move(frames)) {
    setObjectName(QStringLiteral("flights"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Makes a flight's picture the first time it is painted and returns the same one afterwards.
  // Each entry stays until forget() is called with the flight's identifier.
  FrameThumb& thumbFor(const StoryBoardView::Flight& flight) {
    auto found = thumbs_.find(flight.id);
    if (found == thumbs_.end()) {
      auto* thumb = new FrameThumb(flight.scene, frames_, this);
      connect(thumb, &FrameThumb::changed, this, qOverload<>(&QWidget::update));
      thumb->start();
      found = thumbs_.emplace(flight.id, thumb).first;
    }
    return *found->second;
  }
  void forget(const QUuid& id) {
    if (const auto found = thumbs_.find(id); found != thumbs_.end()) {
      found->second->deleteLater();
      thumbs_.erase(found);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The target is read at each paint, so a flight under way bends towards the strip's end if
    // that moves.
    const QRectF end = view_.stripEnd();
    for (const auto& flight : view_.flights()) {
      const double t = flight.progress;
      // Size, centre and corner radius all follow the same progress, from the card's frame at 0 to
      // the strip's end at 1. Halfway the radius is 6.
      const QSizeF size(flight.from.width() + (end.width() - flight.from.width()) * t,
                        flight.from.height() + (end.height() - flight.from.height()) * t);
      const QPointF centre = QRectF(flight.from).center() + (end.center() - QRectF(flight.from).center()) * t;
      const QRectF box(centre - QPointF(size.width() / 2, size.height() / 2), size);
      const double radius = 8 + (4 - 8) * t;
      // A spring may carry the progress past 1, where 1 - t would be negative and not a valid
      // opacity.
      const double opacity = std::clamp(1 - t, 0.0, 1.0);
      painter.setOpacity(opacity);
      // The shadow: black at 0.35, 14 wide, 6 down, fading as the copy lands.
      const double shadow = 0.35 * std::clamp(1 - t, 0.0, 1.0);
      // Twelve shapes of equal faintness are laid over each other, about 0.029 each at the start.
      // The outermost reaches 14 pixels out and is covered once, the middle twelve times, which
      // gives a soft edge without a blur.
      constexpr int rings = 12;
      for (int ring = rings; ring >= 1; --ring) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(shadow / rings)));
        const double grow = ring * 14.0 / rings * (1 - t);
        painter.drawPath(rounded(box.translated(0, 6).adjusted(-grow, -grow, grow, grow), radius + grow));
      }
      painter.save();
      painter.setClipPath(rounded(box, radius));
      thumbFor(flight).paint(painter, box, palette());
      painter.restore();
    }
  }

 private:
  StoryBoardView& view_;
  SceneFrames frames_;
  std::map<QUuid, FrameThumb*> thumbs_;
};

}  // namespace storyboardsheet

using namespace storyboardsheet;

// ---------------------------------------------------------------------------------

StoryBoardView::StoryBoardView(StoryBoardModel& board, std::function<void()> close, SceneFrames frames, QWidget* parent)
    : QDialog(parent), board_(board), close_(std::move(close)), frames_(std::move(frames)) {
  // launchFlight calls `after` without testing it, so a caller that leaves it out gets the plain
  // timers. The frame loader is kept as given.
  if (!frames_.after) frames_.after = SceneFrames::timersOnly().after;
  setObjectName(QStringLiteral("storyBoardSheet"));
  setWindowTitle(QStringLiteral("Story Board"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kIdealWidth, kIdealHeight);
  setSizeGripEnabled(false);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  boardWidget_ = new QWidget;
  boardWidget_->setObjectName(QStringLiteral("board"));
  outer->addWidget(boardWidget_);
  auto* stack = new QVBoxLayout(boardWidget_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(buildHeader());
  stack->addWidget(divider());
  auto* columns = new QHBoxLayout;
  columns->setSpacing(0);
  columns->addWidget(buildStoryColumn());
  columns->addWidget(verticalDivider());
  paneScroll_ = new ClearScrollArea(Qt::Vertical);
  paneScroll_->setObjectName(QStringLiteral("scenePane"));
  paneScroll_->setWidgetResizable(true);
  paneScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  paneScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  columns->addWidget(paneScroll_, 1);
  stack->addLayout(columns, 1);
  stack->addWidget(divider());
  stack->addWidget(buildFooter());

  // Made after the board and raised, so that the flying copies are drawn over all of it.
  flightLayer_ = new FlightLayer(*this, frames_);
  flightLayer_->raise();

  // From here on the model drives the sheet: handlers change the model and leave the widgets to
  // these connections. The sheet is the receiver of each one, so they end when it is destroyed.
  connect(&board_, &StoryBoardModel::loadingChanged, this, [this] {
    refreshHeader();
    refreshPane();
  });
  connect(&board_, &StoryBoardModel::scenesChanged, this, [this] {
    refreshHeader();
    refreshPane();
  });
  connect(&board_, &StoryBoardModel::problemChanged, this, &StoryBoardView::refreshPane);
  // The strip is refreshed as well because its order and tooltips come from the beats, so moving
  // or rewording a beat changes it without any new pick.
  connect(&board_, &StoryBoardModel::beatsChanged, this, [this] {
    refreshRows();
    refreshPane();
    refreshStrip();
  });
  connect(&board_, &StoryBoardModel::candidatesChanged, this, &StoryBoardView::refreshPane);
  connect(&board_, &StoryBoardModel::picksChanged, this, [this] {
    refreshRows();
    refreshPane();
    refreshStrip();
  });
  connect(&board_, &StoryBoardModel::includeLibraryChanged, this, &StoryBoardView::refreshHeader);
  connect(&board_, &StoryBoardModel::assemblingChanged, this, &StoryBoardView::refreshFooter);
  // Has to come last, since the refresh methods use the labels, layouts and buttons made above
  // without testing for them.
  refreshAll();
}

StoryBoardView::~StoryBoardView() = default;

QSize StoryBoardView::sizeHint() const { return {kIdealWidth, kIdealHeight}; }

QWidget* StoryBoardView::buildHeader() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("storyBoardHeader"));
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(16, 12, 16, 12);
  line->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(label(QStringLiteral("Story Board"), DesignFont::system(15, QFont::DemiBold),
                          DesignColor::primary(palette()), QStringLiteral("storyBoardTitle")));
  subtitle_ = label({}, DesignFont::system(11, QFont::Normal), DesignColor::secondary(palette()),
                    QStringLiteral("storyBoardSubtitle"));
  titles->addWidget(subtitle_);
  line->addLayout(titles);
  line->addStretch(1);
  library_ = new QCheckBox(QStringLiteral("Other recordings too"));
  library_->setObjectName(QStringLiteral("otherRecordings"));
  library_->setToolTip(QStringLiteral("Also look in your 5 newest recordings"));
  library_->setFont(DesignFont::system(11, QFont::Normal));
  connect(library_, &QCheckBox::toggled, this, [this](bool on) {
    // The test ends the circle between the box and the model: a value the model already has is not
    // sent back to it.
    if (on != board_.includeLibrary()) board_.setIncludeLibrary(on);
  });
  line->addWidget(library_);
  auto* done = new QPushButton(QStringLiteral("Done"));
  done->setObjectName(QStringLiteral("storyBoardDone"));
  // Push buttons in a dialog can become the default on their own. This keeps Return with "Make the
  // Edit", which is set as the default in the footer.
  done->setAutoDefault(false);
  connect(done, &QPushButton::clicked, this, &StoryBoardView::endSheet);
  line->addWidget(done);
  return header;
}

QWidget* StoryBoardView::buildStoryColumn() {
  column_ = new StoryColumn(*this);
  column_->setFixedWidth(kStoryWidth);
  auto* stack = new QVBoxLayout(column_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  QLabel* caption = label(QStringLiteral("YOUR STORY"), upperCaption(), DesignColor::secondary(palette()));
  caption->setContentsMargins(16, 16, 16, 8);
  stack->addWidget(caption);
  auto* scroll = new ClearScrollArea(Qt::Vertical);
  scroll->setObjectName(QStringLiteral("beatList"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  auto* listStack = new QVBoxLayout(list);
  listStack->setContentsMargins(12, 0, 12, 0);
  listStack->setSpacing(4);
  // The rows have a layout to themselves, apart from the add button and the stretch. That makes a
  // row's index here equal to its beat's index, which refreshRows depends on.
  beatList_ = new QVBoxLayout;
  beatList_->setSpacing(4);
  beatList_->setContentsMargins(0, 0, 0, 0);
  listStack->addLayout(beatList_);
  auto* add = new QToolButton;
  add->setObjectName(QStringLiteral("addBeat"));
  add->setText(QStringLiteral("Add a beat"));
  add->setIcon(QIcon(Symbols::pixmap("plus", 11, DesignColor::accent(palette()), devicePixelRatioF())));
  add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  add->setAutoRaise(true);
  add->setFont(DesignFont::system(11, QFont::Normal));
  // Reachable with Tab, but a click does not take the focus away from the line being written.
  add->setFocusPolicy(Qt::TabFocus);
  auto* addLine = new QHBoxLayout;
  addLine->setContentsMargins(30 - 4, 4, 0, 0);
  addLine->addWidget(add);
  addLine->addStretch(1);
  listStack->addLayout(addLine);
  listStack->addStretch(1);
  connect(add, &QToolButton::clicked, this, &StoryBoardView::addBeat);
  scroll->setWidget(list);
  list->setAutoFillBackground(false);  // the column's drop tint shows through
  stack->addWidget(scroll, 1);
  hint_ = label(kHint, DesignFont::system(11, QFont::Normal), DesignColor::secondary(palette()),
                QStringLiteral("storyHint"));
  hint_->setWordWrap(true);
  hint_->setContentsMargins(16, 16, 16, 16);
  stack->addWidget(hint_);
  return column_;
}

QWidget* StoryBoardView::buildFooter() {
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("roughCut"));
  auto* line = new QHBoxLayout(footer);
  line->setContentsMargins(16, 12, 16, 12);
  line->setSpacing(12);
  line->addWidget(label(QStringLiteral("ROUGH CUT"), upperCaption(), DesignColor::secondary(palette())));
  auto* scroll = new ClearScrollArea(Qt::Horizontal);
  scroll->setObjectName(QStringLiteral("roughCutStrip"));
  scroll->setFixedHeight(kStripHeight);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* row = new QWidget;
  strip_ = new QHBoxLayout(row);
  strip_->setContentsMargins(0, 0, 0, 0);
  strip_->setSpacing(4);
  // An empty box that follows the last thumb and marks where flights land. refreshStrip inserts
  // thumbs at their own index, which keeps the box and the stretch behind them.
  stripEndBox_ = new QWidget;
  stripEndBox_->setObjectName(QStringLiteral("roughCutEnd"));
  stripEndBox_->setFixedSize(kStripEndWidth, kStripEndHeight);
  strip_->addWidget(stripEndBox_, 0, Qt::AlignVCenter);
  strip_->addStretch(1);
  scroll->setWidget(row);
  row->setAutoFillBackground(false);
  line->addWidget(scroll, 1);
  count_ = label(kNoPicks, DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette()),
                 QStringLiteral("roughCutCount"));
  line->addWidget(count_);
  problemLabel_ =
      label({}, DesignFont::system(11, QFont::Normal), QColor(255, 149, 0), QStringLiteral("roughCutProblem"));
  problemLabel_->setWordWrap(false);
  problemLabel_->setMaximumWidth(kProblemWidth);
  problemLabel_->hide();
  line->addWidget(problemLabel_);
  make_ = new QPushButton;
  make_->setObjectName(QStringLiteral("makeTheEdit"));
  make_->setDefault(true);
  make_->setToolTip(kMakeTip);
  // The button has no text of its own and holds a spinner and a label in a layout instead. Hence
  // the accessible name below, the label that lets the mouse through, and the minimum size that
  // refreshFooter takes from this layout.
  auto* inside = new QHBoxLayout(make_);
  inside->setContentsMargins(12, 4, 12, 4);
  inside->setSpacing(6);
  spinner_ = new MiniSpinner(12);
  spinner_->hide();
  inside->addWidget(spinner_);
  auto* words = new QLabel(QStringLiteral("Make the Edit"));
  words->setAttribute(Qt::WA_TransparentForMouseEvents);
  words->setFont(DesignFont::system(13, QFont::DemiBold));
  inside->addWidget(words);
  make_->setAccessibleName(QStringLiteral("Make the Edit"));
  connect(make_, &QPushButton::clicked, this, &StoryBoardView::makeTheEdit);
  line->addWidget(make_);
  return footer;
}

// ---------------------------------------------------------------------------------

QString StoryBoardView::subtitle(bool loading, std::size_t scenes) {
  return loading ? kReadingSubtitle : QString::number(scenes) + kScenesSubtitle;
}

QString StoryBoardView::countText(std::size_t picks, double pickedMs) {
  if (picks == 0) return kNoPicks;
  // A total that is infinite or not a number counts as 0, so the text stays readable. Otherwise
  // fractions of a millisecond are dropped before the change to seconds: 65400.7 becomes 65.4.
  const double ms = std::isfinite(pickedMs) ? std::trunc(pickedMs) : 0;
  return QString::number(picks) + QStringLiteral(" beat") + (picks == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" \u00B7 ") + text(formatElapsed(ms / 1000));
}

// One rule with the model's, so the sheet and the ranking agree on a blank beat.
bool StoryBoardView::isBlankLine(const std::string& line) { return StoryBoardModel::isBlank(line); }

// Written without braces, 36 characters after the prefix, which is exactly the length
// parseBeatItem demands. The two have to change together.
QString StoryBoardView::beatItem(const BeatId& beat) {
  return QString::fromLatin1(kBeatPrefix) + beat.toString(QUuid::WithoutBraces).toUpper();
}

void StoryBoardView::refreshAll() {
  refreshHeader();
  refreshRows();
  refreshPane();
  refreshStrip();
  refreshFooter();
}

void StoryBoardView::refreshHeader() {
  crossFade(subtitle_, subtitle(board_.loading(), board_.scenes().size()));
  if (library_->isChecked() != board_.includeLibrary()) {
    // setChecked would raise toggled as if someone had clicked. The blocker keeps the model's own
    // change from coming back as a request.
    const QSignalBlocker quiet(library_);
    library_->setChecked(board_.includeLibrary());
  }
}

void StoryBoardView::refreshRows() {
  const auto& beats = board_.beats();
  // Rows stay with their beats: only those of beats that went are removed.
  for (auto row = rows_.begin(); row != rows_.end();) {
    if (std::ranges::none_of(beats, [&](const Beat& b) { return b.id == row->first; })) {
      const bool hadFocus = row->second->field->hasFocus();
      row->second->hide();
      // Deletion is put off because this can run inside the row's own key handler: Backspace on an
      // empty line removes the beat, and the field is still on the call stack. Hiding it first
      // takes it off the screen at once.
      row->second->deleteLater();
      row = rows_.erase(row);
      (void)hadFocus;
    } else {
      ++row;
    }
  }
  for (std::size_t i = 0; i < beats.size(); ++i) {
    // A reference to the map's slot, so assigning to it stores a new row. A beat seen for the
    // first time finds a null pointer there.
    BeatRow*& row = rows_[beats[i].id];
    if (!row) row = new BeatRow(*this, beats[i].id);
    // Only rows whose place is wrong are moved. A row that stays put is not taken out of the
    // layout while someone types in it.
    if (beatList_->indexOf(row) != int(i)) {
      beatList_->removeWidget(row);
      beatList_->insertWidget(int(i), row);
    }
    row->show(int(i), beats[i].text, board_.picks().contains(beats[i].id));
    row->setVisible(true);
  }
  refreshRowLooks();
}

void StoryBoardView::refreshRowLooks() {
  // One method updates all the places that show a beat, so hovering a strip thumb lights the row
  // and the group too. The fades ignore a target they already have, which keeps frequent calls
  // cheap.
  for (auto& [id, row] : rows_) row->refreshLook();
  column_->refreshLook();
  crossFade(hint_, dropNewBeat_ ? kDropHint : kHint);
  setTextColour(hint_, dropNewBeat_ ? DesignColor::accent(palette())
                                    : DesignColor::withOpacity(DesignColor::secondary(palette()), 0.6));
  for (auto& [id, thumb] : thumbs_) thumb->refreshLook();
  // fillBeatGroups is the only place that adds to this list, and it adds only BeatGroups, which
  // the cast relies on. The pointers turn null if a group has been deleted.
  for (const auto& group : groups_)
    if (group) static_cast<BeatGroup*>(group.data())->refreshLook();
}

SceneCard* StoryBoardView::card(const std::string& key, const StoryBoard::Scene& scene, std::optional<std::string> why,
                                bool picked, bool dimmed, int order, std::function<void(QRect)> action,
                                std::map<std::string, QPointer<SceneCard>>& reused) {
  // A card is kept only when the key and the scene both match. It then keeps its hover state,
  // loaded frames and finished entrance through the rebuild, instead of flashing in again.
  if (const auto found = cards_.find(key);
      found != cards_.end() && found->second && found->second->scene().id() == scene.id()) {
    SceneCard* kept = found->second;
    kept->setPicked(picked);
    kept->setDimmed(dimmed);
    kept->setWhy(std::move(why));
    // What a click does follows the sheet's state: the old action goes.
    QObject::disconnect(kept, &QAbstractButton::clicked, this, nullptr);
    // The new action holds the scene and beat it was made for. The frame is measured at the moment
    // of the click, before the action changes the model and the pane with it.
    connect(kept, &QAbstractButton::clicked, this,
            [kept, action = std::move(action)] { action(kept->frameInWindow()); });
    // Taking the card out of cards_ is what saves it: refreshPane deletes whatever is still listed
    // there once the new pane is filled.
    cards_.erase(found);
    reused[key] = kept;
    return kept;
  }
  // The order is given only to new cards, and the constructor's own action stays empty because
  // clicks are connected below in the same way as for kept cards.
  auto* made = new SceneCard(scene, std::move(why), picked, dimmed, order, frames_, {});
  made->setProperty("storyKey", QString::fromStdString(key));
  connect(made, &QAbstractButton::clicked, this, [made, action = std::move(action)] { action(made->frameInWindow()); });
  reused[key] = made;
  return made;
}

// Builds a complete new pane beside the old one and then swaps them. The fill methods pull
// reusable cards out of cards_ into `reused` and give them parents in the new pane. While the
// scenes load no card is asked for, so all the old ones go.
void StoryBoardView::refreshPane() {
  std::map<std::string, QPointer<SceneCard>> reused;
  std::vector<QPointer<QWidget>> groups;
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("scenePaneContent"));
  auto* stack = new QVBoxLayout(pane);
  if (board_.loading())
    fillReading(pane, stack);
  else if (!board_.hasStory())
    fillContactSheet(pane, stack, reused);
  else
    fillBeatGroups(pane, stack, reused, groups);
  // Cards that are not shown any more go; the others moved into the new pane.
  for (auto& [key, old] : cards_)
    if (old) old->deleteLater();
  cards_ = std::move(reused);
  groups_ = std::move(groups);
  // Read before the old pane is taken out and put back after the new one is in, so a pick or a new
  // ranking does not throw the view back to the top. The bar limits the value when the new content
  // is shorter.
  const int scrolled = paneScroll_->verticalScrollBar()->value();
  // Taking the widget out leaves it to this method; setWidget alone would delete the old pane on
  // the spot. By now the kept cards have parents in the new pane, so they do not go with it.
  QWidget* previous = paneScroll_->takeWidget();
  paneScroll_->setWidget(pane);
  pane_ = pane;
  // Put off until control returns to the event loop, because a refresh can start from a click on a
  // card inside this very pane.
  if (previous) previous->deleteLater();
  paneScroll_->verticalScrollBar()->setValue(scrolled);
}

// A load that failed says so, rather than looking like a recording without scenes.
void StoryBoardView::addProblem(QVBoxLayout* into) {
  if (!board_.problem() || board_.loading()) return;
  QLabel* problem = label(text(*board_.problem()), DesignFont::system(11, QFont::Normal), QColor(255, 149, 0),
                          QStringLiteral("sceneProblem"));
  problem->setWordWrap(true);
  into->addWidget(problem);
}

// While the scenes are read: a spinner and the words under it.
void StoryBoardView::fillReading(QWidget* pane, QVBoxLayout* stack) {
  pane->setProperty("state", QStringLiteral("reading"));
  stack->setContentsMargins(16, 140, 16, 16);
  stack->setSpacing(12);
  auto* spin = new MiniSpinner(16);
  spin->setObjectName(QStringLiteral("readingSpinner"));
  stack->addWidget(spin, 0, Qt::AlignHCenter);
  QLabel* reading = label(kReading, DesignFont::system(11, QFont::Normal), DesignColor::secondary(palette()),
                          QStringLiteral("readingText"));
  reading->setWordWrap(true);
  reading->setAlignment(Qt::AlignHCenter);
  reading->setFixedWidth(360);
  // A wrapped label's height depends on its width. Fixing it for the 360 just set keeps the layout
  // from cutting off the lower lines.
  reading->setMinimumHeight(reading->heightForWidth(360));
  stack->addWidget(reading, 0, Qt::AlignHCenter);
  stack->addStretch(1);
}

// Without a story: every scene on a contact sheet; a click starts a beat with it.
void StoryBoardView::fillContactSheet(QWidget* pane, QVBoxLayout* stack,
                                      std::map<std::string, QPointer<SceneCard>>& reused) {
  pane->setProperty("state", QStringLiteral("contactSheet"));
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(12);
  addProblem(stack);
  QLabel* intro = label(kIntro, DesignFont::system(11, QFont::Normal), DesignColor::secondary(palette()),
                        QStringLiteral("contactIntro"));
  intro->setWordWrap(true);
  stack->addWidget(intro);
  auto* grid = new CardGrid;
  grid->setObjectName(QStringLiteral("contactSheet"));
  std::vector<SceneCard*> cards;
  const auto& scenes = board_.scenes();
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    // A copy, since the click runs long after this loop, when the model's list may have been
    // replaced.
    const StoryBoard::Scene scene = scenes[i];
    cards.push_back(card(
        "sheet#" + scene.id(), scene, std::nullopt, false, false, int(i),
        [this, scene](QRect from) {
          // The story changes first, and the flight follows from the frame measured at the click.
          // By then the contact sheet may already have given way to beat groups.
          board_.startBeat(scene);
          launchFlight(scene, from);
        },
        reused));
  }
  grid->setCards(std::move(cards));
  stack->addWidget(grid);
  stack->addStretch(1);
}

// With a story: a group for each beat that has words, its candidates in a row.
void StoryBoardView::fillBeatGroups(QWidget* pane, QVBoxLayout* stack,
                                    std::map<std::string, QPointer<SceneCard>>& reused,
                                    std::vector<QPointer<QWidget>>& groups) {
  pane->setProperty("state", QStringLiteral("beatGroups"));
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(24);
  addProblem(stack);
  const auto& beats = board_.beats();
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const Beat beat = beats[i];
    // A blank beat gets no group, but the number below still counts it. With "Hook", a blank line
    // and "Wrap up" the groups are numbered 1 and 3, the same as the badges on the left.
    if (isBlankLine(beat.text)) continue;
    auto* group = new BeatGroup(*this, beat.id);
    groups.emplace_back(group);
    auto* groupStack = new QVBoxLayout(group);
    groupStack->setContentsMargins(8, 8, 8, 8);
    groupStack->setSpacing(8);
    const auto found = board_.candidates().find(beat.id);
    // Declared next to the reference below because that may refer to it: a beat without an entry
    // in the map is treated as one with no candidates.
    const std::vector<StoryBoard::Ranked> none;
    const auto& candidates = found == board_.candidates().end() ? none : found->second;
    groupStack->addLayout(beatHead(beat, i + 1, candidates.empty()));
    groupStack->addWidget(candidateRow(beat, candidates, reused));
    stack->addWidget(group);
    group->refreshLook();
  }
  stack->addStretch(1);
}

// A beat group's first line: its number, its words, and a note when nothing matches.
QHBoxLayout* StoryBoardView::beatHead(const StoryBoardModel::Beat& beat, std::size_t number, bool nothingMatches) {
  const QColor secondary = DesignColor::secondary(palette());
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(
      label(QString::number(number), DesignFont::digits(11, QFont::Bold), secondary, QStringLiteral("groupNumber")));
  // A beat may hold line breaks typed with Shift and Return. The heading is one line, so they
  // become spaces.
  QLabel* line =
      label(text(beat.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), DesignFont::system(13, QFont::DemiBold),
            DesignColor::primary(palette()), QStringLiteral("groupText"));
  head->addWidget(line);
  head->addStretch(1);
  if (nothingMatches)
    head->addWidget(label(kNothingMatches, DesignFont::system(11, QFont::Normal), DesignColor::tertiary(palette()),
                          QStringLiteral("nothingMatches")));
  return head;
}

// A beat's candidates in a row that scrolls sideways, its pick first when the pick is
// not among them; a click picks a scene or takes the pick back.
QWidget* StoryBoardView::candidateRow(const StoryBoardModel::Beat& beat,
                                      const std::vector<StoryBoard::Ranked>& candidates,
                                      std::map<std::string, QPointer<SceneCard>>& reused) {
  std::vector<StoryBoard::Ranked> list;
  const auto pick = board_.picks().find(beat.id);
  const bool hasPick = pick != board_.picks().end();
  // A pick made by dropping a scene, or one that newer words no longer match, may be missing from
  // the ranking. Candidates A and B with pick C show as C, A, B; with pick B the order stays A, B.
  if (hasPick &&
      std::ranges::none_of(candidates, [&](const StoryBoard::Ranked& r) { return r.scene.id() == pick->second.id(); }))
    list.push_back({pick->second, 1, "picked"});
  list.insert(list.end(), candidates.begin(), candidates.end());
  auto* scroll = new ClearScrollArea(Qt::Horizontal);
  scroll->setObjectName(QStringLiteral("candidates"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* row = new QWidget;
  auto* rowLine = new QHBoxLayout(row);
  rowLine->setContentsMargins(0, 2, 0, 2);
  rowLine->setSpacing(12);
  int rowHeight = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const StoryBoard::Scene scene = list[k].scene;
    const bool picked = hasPick && pick->second.id() == scene.id();
    const BeatId id = beat.id;
    // The key holds the beat as well as the scene, so one scene can have a card in several groups,
    // each with its own picked and dimmed state. Cards are dimmed only when the beat has a pick
    // and it is another scene.
    SceneCard* shown = card(
        "beat#" + beat.id.toString().toStdString() + "#" + scene.id(), scene, list[k].why, picked, hasPick && !picked,
        int(k),
        [this, scene, id](QRect from) {
          // Has to be read before togglePick, which changes the answer. A scene that was already
          // the pick is being taken back, so no copy flies to the strip.
          const auto before = board_.picks().find(id);
          const bool wasPick = before != board_.picks().end() && before->second.id() == scene.id();
          board_.togglePick(scene, id);
          if (!wasPick) launchFlight(scene, from);
        },
        reused);
    rowLine->addWidget(shown, 0, Qt::AlignTop);
    shown->show();  // a kept card was hidden by its move
    rowHeight = std::max(rowHeight, shown->height());
  }
  rowLine->addStretch(1);
  scroll->setWidget(row);
  row->setAutoFillBackground(false);  // the group's light shows through
  // The row's margins add 2 above and 2 below the tallest card.
  scroll->setFixedHeight(rowHeight + 4);
  // With no cards the height would be 4 pixels. This leaves a gap of 33 under the heading instead.
  if (list.empty()) scroll->setFixedHeight(SceneCard::kThumbHeight / 3);
  return scroll;
}

void StoryBoardView::refreshStrip() {
  const auto picks = board_.orderedPicks();
  for (auto thumb = thumbs_.begin(); thumb != thumbs_.end();) {
    if (std::ranges::none_of(picks, [&](const auto& pair) { return pair.first.id == thumb->first; })) {
      // Once out of the layout and the map the leaving thumb is on its own: it fades where it
      // stands and deletes itself. If its beat gets a pick again in the meantime, a new thumb is
      // made.
      strip_->removeWidget(thumb->second);
      thumb->second->setObjectName(QStringLiteral("stripThumbLeaving"));
      thumb->second->leave();
      thumb = thumbs_.erase(thumb);
    } else {
      ++thumb;
    }
  }
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const auto& [beat, scene] = picks[i];
    StripThumb*& thumb = thumbs_[beat.id];
    if (!thumb) thumb = new StripThumb(*this, beat.id, scene, frames_);
    thumb->set(scene, !board_.isFromThisRecording(scene), text(beat.text));
    // Thumbs follow the story's order, so one is moved only when its place differs. Inserting at i
    // keeps the landing box behind all the picks.
    if (strip_->indexOf(thumb) != int(i)) {
      strip_->removeWidget(thumb);
      strip_->insertWidget(int(i), thumb, 0, Qt::AlignVCenter);
    }
    thumb->refreshLook();
  }
  refreshFooter();
  // The layout has not been applied yet at this point, so the landing box still has its old
  // position. The queued call measures it once control is back in the event loop.
  QMetaObject::invokeMethod(this, &StoryBoardView::measureStripEnd, Qt::QueuedConnection);
}

void StoryBoardView::refreshFooter() {
  const auto picks = board_.orderedPicks();
  count_->setText(countText(picks.size(), board_.pickedMs()));
  const bool anyHere =
      std::ranges::any_of(picks, [this](const auto& pair) { return board_.isFromThisRecording(pair.second); });
  // At least one pick has to come from this recording; picks from other recordings alone leave the
  // button disabled. It is also disabled while an edit is being assembled.
  make_->setEnabled(!board_.assembling() && !picks.empty() && anyHere);
  spinner_->setVisible(board_.assembling());
  make_->setMinimumSize(make_->layout()->sizeHint());
  // The message is shortened to two lines for the label, and the tooltip keeps all of it.
  problemLabel_->setText(problem_ ? twoLines(text(*problem_), problemLabel_->font(), kProblemWidth) : QString());
  problemLabel_->setToolTip(problem_ ? text(*problem_) : QString());
  problemLabel_->setVisible(problem_.has_value());
}

void StoryBoardView::measureStripEnd() {
  // Before the sheet is shown the box has no useful position, so the last measured one stays.
  if (!stripEndBox_ || !stripEndBox_->isVisible()) return;
  // Expressed in the sheet's coordinates, the same as the card frames that launchFlight receives,
  // so the two can be interpolated.
  const QRect end(stripEndBox_->mapTo(this, QPoint(0, 0)), stripEndBox_->size());
  if (end != stripEnd_) stripEnd_ = end;
}

// ---------------------------------------------------------------------------------

void StoryBoardView::lightBeat(const BeatId& beat, bool hovering) {
  if (hovering) {
    if (litBeat_ == beat) return;
    litBeat_ = beat;
  } else {
    // Moving between two widgets may bring the new one's enter before the old one's leave. A leave
    // clears the light only while it still belongs to its own beat.
    if (litBeat_ != beat) return;
    litBeat_.reset();
  }
  refreshRowLooks();
}

// Works in both directions: a field that gains the focus reports its beat here, and code that
// names a beat moves the focus to its field.
void StoryBoardView::setFocusedBeat(std::optional<BeatId> beat) {
  if (beat != focusedBeat_) {
    focusedBeat_ = beat;
    refreshRowLooks();
  }
  if (!beat) return;
  // This runs even when the beat was already the focused one, since the keyboard focus may have
  // gone elsewhere. Focusing the field calls back into this method, and the hasFocus test stops it
  // there. A beat that has no row yet is remembered but not focused.
  if (const auto row = rows_.find(*beat); row != rows_.end() && !row->second->field->hasFocus())
    row->second->field->setFocus(Qt::OtherFocusReason);
}

void StoryBoardView::setDropBeat(std::optional<BeatId> beat) {
  if (beat == dropBeat_) return;
  dropBeat_ = beat;
  refreshRowLooks();
}

void StoryBoardView::setDropNewBeat(bool on) {
  if (on == dropNewBeat_) return;
  dropNewBeat_ = on;
  refreshRowLooks();
}

void StoryBoardView::setBeats(std::vector<Beat> beats) { board_.setBeats(std::move(beats)); }

bool StoryBoardView::dropOnBeat(const QString& item, const BeatId& beat) {
  if (item.isEmpty()) return false;
  // Text that starts like a beat but cannot be read as one falls through to the scene lookup
  // below.
  if (const auto moving = parseBeatItem(item)) {
    // A beat dropped back on its own row stays where it is.
    if (*moving != beat) board_.moveBeat(*moving, beat);
    // Dropping a beat on itself also counts as handled, so the drag ends as accepted rather than
    // refused.
    return true;
  }
  const auto scene = board_.scene(item.toStdString());
  if (!scene) return false;
  board_.setPick(*scene, beat);
  return true;
}

bool StoryBoardView::dropOnColumn(const QString& item) {
  if (item.isEmpty()) return false;
  const auto scene = board_.scene(item.toStdString());
  if (!scene) return false;
  Beat made;
  made.text = scene->title;
  std::vector<Beat> beats = board_.beats();
  // Blank lines are cleared away before the new beat is added: "Hook" and an empty line become
  // "Hook" and the scene's title. The work is done on a copy and handed over in one piece.
  std::erase_if(beats, [](const Beat& b) { return isBlankLine(b.text); });
  beats.push_back(made);
  setBeats(std::move(beats));
  // The pick is made after the beats are handed over, because it refers to the new beat by its
  // identifier.
  board_.setPick(*scene, made.id);
  board_.scheduleRank();
  return true;
}

void StoryBoardView::insertBeatAfter(const BeatId& beat) {
  std::vector<Beat> beats = board_.beats();
  Beat made;
  const auto at = std::ranges::find_if(beats, [&](const Beat& b) { return b.id == beat; });
  // A beat that is not found, for instance because it has just been removed, puts the new one at
  // the end.
  beats.insert(at == beats.end() ? beats.end() : at + 1, made);
  setBeats(std::move(beats));
  // Comes after setBeats, whose signal creates the row that is about to take the focus.
  setFocusedBeat(made.id);
}

bool StoryBoardView::deleteEmptyBeat(const BeatId& beat) {
  std::vector<Beat> beats = board_.beats();
  // The last beat stays, so Backspace cannot leave the list without a line to write in.
  if (beats.size() < 2) return false;
  const auto at = std::ranges::find_if(beats, [&](const Beat& b) { return b.id == beat; });
  // The text has to be truly empty. A line holding only spaces counts as blank elsewhere, but is
  // not removed here.
  if (at == beats.end() || !at->text.empty()) return false;
  const std::size_t position = std::size_t(at - beats.begin());
  beats.erase(at);
  // The focus goes to the beat above, or to the new first one when the top line went: removing
  // index 1 of three leads to index 0. The list was not empty after the erase, because it held at
  // least two beats.
  const BeatId next = beats[position == 0 ? 0 : position - 1].id;
  setBeats(std::move(beats));
  // Un-picking the beat's own pick takes it away.
  if (const auto pick = board_.picks().find(beat); pick != board_.picks().end()) {
    // Copied first, because togglePick removes the entry that `pick` points to.
    const StoryBoard::Scene picked = pick->second;
    board_.togglePick(picked, beat);
  }
  setFocusedBeat(next);
  board_.scheduleRank();
  return true;
}

void StoryBoardView::addBeat() {
  std::vector<Beat> beats = board_.beats();
  Beat made;
  beats.push_back(made);
  setBeats(std::move(beats));
  setFocusedBeat(made.id);
}

void StoryBoardView::launchFlight(const StoryBoard::Scene& scene, const QRect& from) {
  // Measured at once, since the queued measurement from the latest refresh may not have run yet.
  measureStripEnd();
  // With reduced motion, or without a start or an end to fly between, the pick simply appears in
  // the strip.
  if (ReduceMotion::isOn() || from.isEmpty() || stripEnd_.isEmpty()) return;
  Flight flight{QUuid::createUuid(), scene, from};
  const QUuid id = flight.id;
  flights_.push_back(std::move(flight));
  flightLayer_->setGeometry(rect());
  flightLayer_->raise();
  flightLayer_->show();
  flightLayer_->update();
  // The callbacks below run later and may find the sheet gone. Each one tests this pointer before
  // it touches anything.
  QPointer<StoryBoardView> self(this);
  frames_.after(kFlightStart, this, [self, id] {
    if (!self) return;
    // Several flights can be under way and earlier ones are removed from the list meanwhile, so
    // each step finds its own by identifier instead of keeping an index or pointer.
    const auto found = std::ranges::find_if(self->flights_, [&](const Flight& f) { return f.id == id; });
    if (found == self->flights_.end()) return;
    // Set when the copy starts to move, not when it arrives; arrival is the removal below.
    found->landed = true;
    Motion::run(self, MotionCurve::spring(0.45, 0.85), [self, id](double progress) {
      if (!self) return;
      for (Flight& f : self->flights_)
        if (f.id == id) f.progress = progress;
      self->flightLayer_->update();
    });
    // Started inside the first callback, so the flight's length counts from the start of the
    // movement and not from the click.
    self->frames_.after(kFlightLength, self, [self, id] {
      if (!self) return;
      std::erase_if(self->flights_, [&](const Flight& f) { return f.id == id; });
      // The flight and its picture are kept in two places, so both have to be dropped here or the
      // layer would go on holding the frames.
      self->flightLayer_->forget(id);
      self->flightLayer_->update();
    });
  });
}

void StoryBoardView::makeTheEdit() {
  // The same conditions hold however the method is called: without a pick from this recording, or
  // during a running edit, nothing happens.
  if (!make_->isEnabled()) return;
  // The lambda captures nothing and gets the sheet as an argument, which the coroutine keeps in
  // its own frame. Captures would belong to the lambda object and be gone after the first
  // suspension.
  const auto run = [](QPointer<StoryBoardView> self) -> QCoro::Task<> {
    auto cutting = self->board_.assemble();
    std::optional<std::string> outcome = co_await std::move(cutting);
    // Assembling can take a while and the sheet may be closed and destroyed meanwhile, so nothing
    // of it is touched before this test.
    if (!self) co_return;
    self->problem_ = std::move(outcome);
    self->refreshFooter();
    // An outcome without a message is a success and closes the sheet. A failure keeps it open with
    // the message in the footer.
    if (!self->problem_) self->endSheet();
  };
  run(QPointer(this));
}

void StoryBoardView::endSheet() {
  // An owner that passed a close function decides how the sheet goes away; without one it ends as
  // an ordinary dialog.
  if (close_)
    close_();
  else
    accept();
}

// Escape arrives here, so it takes the same way out as the Done button.
void StoryBoardView::reject() { endSheet(); }

void StoryBoardView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  flightLayer_->setGeometry(rect());
  flightLayer_->raise();
  // A sheet that is hidden and shown again keeps its scenes and focus. Only the first showing
  // starts the load.
  if (shownOnce_) return;
  shownOnce_ = true;
  // As in makeTheEdit, the sheet is an argument rather than a capture. Nothing is done after the
  // wait, because the model's signals bring the scenes to the pane.
  const auto load = [](QPointer<StoryBoardView> self) -> QCoro::Task<> {
    auto loading = self->board_.load();
    co_await std::move(loading);
  };
  load(QPointer(this));
  if (!board_.beats().empty())
    setFocusedBeat(board_.beats().front().id);
  else
    setFocusedBeat(std::nullopt);
  // The first layout is not finished while the show event is handled, so the landing box is
  // measured afterwards.
  QMetaObject::invokeMethod(this, &StoryBoardView::measureStripEnd, Qt::QueuedConnection);
}

void StoryBoardView::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  flightLayer_->setGeometry(rect());
  QMetaObject::invokeMethod(this, &StoryBoardView::measureStripEnd, Qt::QueuedConnection);
}

bool StoryBoardView::event(QEvent* event) {
  // A layout request comes when something inside changes size, such as the count or the problem
  // text in the footer, and that can shift the landing box without resizing the sheet. Queued, so
  // that the base class handles the request first.
  if (event->type() == QEvent::LayoutRequest)
    QMetaObject::invokeMethod(this, &StoryBoardView::measureStripEnd, Qt::QueuedConnection);
  return QDialog::event(event);
}

}  // namespace brevanto
