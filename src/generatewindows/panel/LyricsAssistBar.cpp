/*
 * Draws the lyrics action line and, below it, a status row; the widgets are built once in the
 * constructor and from then on only shown, hidden or refilled. The form pushes its lyrics state
 * and whether lyrics exist through setState and setHasLyrics, and the note field adds its own open
 * flag and text. Each of these changes ends in refresh(), which works out the whole display again
 * from those values. Requests leave through the write callback: with no note from the write
 * button, with the trimmed note from send(). The bar doesn't change the lyrics state itself, so
 * the spinner appears only once the form reports that writing began.
 */
#include "generatewindows/panel/LyricsAssistBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Both roles are set because labels draw their text with WindowText and buttons with ButtonText,
// so one helper serves the labels and the link buttons here.
void tint(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::ButtonText, colour);
  widget->setPalette(p);
}

}  // namespace

PressPill::PressPill(const QString& text, std::string symbol, QWidget* parent)
    : GeneratePressButton(text, parent), symbol_(std::move(symbol)) {
  setFont(DesignFont::system(11, QFont::Medium));
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
}

// The extra 20 and 8 are the insets paintLabel() takes off, 10 at each side and 4 above and below,
// and the symbol takes a square of the font's height plus a gap of 4. With a font 14 high and a
// text 60 wide, a pill with a symbol is 60 + 18 + 20 = 98 wide and 22 high. Change these numbers
// in both methods together, or the text is cut off or sits off centre.
QSize PressPill::sizeHint() const {
  const QFontMetrics metrics(font());
  const int symbolRoom = symbol_.empty() ? 0 : metrics.height() + 4;
  return {metrics.horizontalAdvance(text()) + symbolRoom + 20, metrics.height() + 8};
}

void PressPill::paintLabel(QPainter& painter, const QRect& rect) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
  const QColor ink = DesignColor::primary(palette());
  painter.fillPath(capsule, DesignColor::withOpacity(ink, isEnabled() ? 0.07 : 0.04));
  const QColor shown = isEnabled() ? ink : DesignColor::tertiary(palette());
  // Whatever the symbol uses is taken from the left of this rectangle, so the text starts right
  // after it, or at the inset when there is none.
  QRect room = rect.adjusted(10, 4, -10, -4);
  if (!symbol_.empty()) {
    const int side = QFontMetrics(font()).height();
    painter.drawPixmap(QPoint(room.x(), room.center().y() - side / 2 + 1),
                       Symbols::pixmap(symbol_, side, shown, devicePixelRatioF()));
    room.setLeft(room.x() + side + 4);
  }
  painter.setPen(shown);
  painter.setFont(font());
  painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The order of the tests is the priority. Writing hides an open note field without closing it, so
// the field and its text come back if the state leaves writing while the flag is still set. An
// open note also stays when the lyrics become empty, until it is sent or cancelled.
LyricsAssistBar::Face LyricsAssistBar::face(FlowFormModel::LyricsAssist state, bool rewriting, bool hasLyrics) {
  if (state == FlowFormModel::LyricsAssist::writing) return Face::writing;
  if (rewriting) return Face::note;
  return hasLyrics ? Face::rewrite : Face::write;
}

std::optional<std::string> LyricsAssistBar::noteToSend(const std::string& note) {
  const std::string_view trimmed = trimHorizontalWhitespace(note);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

LyricsAssistBar::LyricsAssistBar(FlowFormModel::LyricsState state, bool hasLyrics,
                                 std::function<void(std::optional<std::string>)> write,
                                 std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent),
      state_(std::move(state)),
      hasLyrics_(hasLyrics),
      write_(std::move(write)),
      openSettings_(std::move(openSettings)) {
  setMaximumWidth(kMaxWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* actions = new QWidget(this);
  actions->setMinimumHeight(24);
  auto* line = new QHBoxLayout(actions);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);

  writing_ = new QWidget(actions);
  auto* writingRow = new QHBoxLayout(writing_);
  writingRow->setContentsMargins(0, 0, 0, 0);
  writingRow->setSpacing(8);
  writingRow->addWidget(new MiniSpinner(12, writing_));
  auto* writingText = new QLabel(QString::fromUtf8(kWriting), writing_);
  writingText->setFont(DesignFont::system(11, QFont::Medium));
  tint(writingText, DesignColor::secondary(palette()));
  writingRow->addWidget(writingText);
  line->addWidget(writing_);

  noteRow_ = new QWidget(actions);
  auto* noteRow = new QHBoxLayout(noteRow_);
  noteRow->setContentsMargins(0, 0, 0, 0);
  noteRow->setSpacing(8);
  note_ = new QLineEdit(noteRow_);
  note_->setObjectName(QStringLiteral("rewriteNote"));
  note_->setPlaceholderText(QString::fromUtf8(kNotePlaceholder));
  note_->setFont(DesignFont::caption());
  note_->setMaximumWidth(340);
  note_->setMinimumWidth(240);
  noteRow->addWidget(note_);
  send_ = new PressPill(QString::fromUtf8(kRewrite), {}, noteRow_);
  send_->setObjectName(QStringLiteral("sendRewrite"));
  noteRow->addWidget(send_);
  cancel_ = linkButton(QStringLiteral("Cancel"), noteRow_);
  cancel_->setObjectName(QStringLiteral("cancelRewrite"));
  tint(cancel_, DesignColor::secondary(palette()));
  noteRow->addWidget(cancel_);
  line->addWidget(noteRow_);
  // Typing runs the full refresh so that the send pill is enabled as soon as the note holds more
  // than spaces and tabs.
  connect(note_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(note_, &QLineEdit::returnPressed, this, [this] { send(); });
  connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // The flag drops before the field is cleared, because clearing a non-empty field emits
    // textChanged and so refreshes at once. The explicit refresh() is still needed: an empty field
    // emits nothing when cleared.
    rewriting_ = false;
    note_->clear();
    refresh();
  });

  rewriteOpen_ = new PressPill(QString::fromUtf8(kRewriteOpen), "pencil", actions);
  rewriteOpen_->setObjectName(QStringLiteral("openRewrite"));
  rewriteOpen_->setToolTip(QString::fromUtf8(kRewriteHelp));
  line->addWidget(rewriteOpen_);
  connect(rewriteOpen_, &QAbstractButton::clicked, this, [this] {
    rewriting_ = true;
    // The note row has to be visible before its field can take the keyboard focus straight away.
    refresh();
    note_->setFocus();
  });
  write__ = new PressPill(QString::fromUtf8(kWrite), "sparkles", actions);
  write__->setObjectName(QStringLiteral("writeLyrics"));
  write__->setToolTip(QString::fromUtf8(kWriteHelp));
  line->addWidget(write__);
  connect(write__, &QAbstractButton::clicked, this, [this] {
    if (write_) write_(std::nullopt);
  });
  line->addStretch(1);
  column->addWidget(actions);

  statusRow_ = new QWidget(this);
  auto* status = new QGridLayout(statusRow_);
  status->setContentsMargins(0, 0, 0, 0);
  status->setHorizontalSpacing(4);
  status->setVerticalSpacing(2);
  status_ = new QLabel(statusRow_);
  status_->setObjectName(QStringLiteral("lyricsStatus"));
  // Questions and failure messages arrive as text from outside the bar, so plain format keeps any
  // angle brackets in them from being read as rich text.
  status_->setTextFormat(Qt::PlainText);
  status_->setFont(DesignFont::caption());
  status_->setWordWrap(true);
  status->addWidget(status_, 0, 0);
  settings_ = linkButton(QString::fromUtf8(kOpenSettings), statusRow_);
  settings_->setObjectName(QStringLiteral("openSettings"));
  tint(settings_, DesignColor::accent(palette()));
  connect(settings_, &QPushButton::clicked, this, [this] {
    if (openSettings_) openSettings_();
  });
  status->addWidget(settings_, 0, 1, Qt::AlignLeft);
  follow_ = new QLabel(QString::fromUtf8(kQuestionAfter), statusRow_);
  follow_->setFont(DesignFont::caption());
  follow_->setWordWrap(true);
  tint(follow_, DesignColor::secondary(palette()));
  status->addWidget(follow_, 1, 0, 1, 2);
  status->setColumnStretch(0, 1);
  column->addWidget(statusRow_);
  refresh();
}

void LyricsAssistBar::setState(FlowFormModel::LyricsState state) {
  // An unchanged state returns early, so a caller may pass the state on every model change without
  // relayout.
  if (state == state_) return;
  state_ = std::move(state);
  refresh();
}

void LyricsAssistBar::setHasLyrics(bool hasLyrics) {
  if (hasLyrics == hasLyrics_) return;
  hasLyrics_ = hasLyrics;
  refresh();
}

// Return in the field gets here even while the send pill is disabled, so the empty note is refused
// again. The note is copied out before the field is cleared, and the callback runs last, when the
// bar is already closed and consistent, since it may lead straight back into setState().
void LyricsAssistBar::send() {
  const std::optional<std::string> note = noteToSend(note_->text().toStdString());
  if (!note) return;
  rewriting_ = false;
  note_->clear();
  refresh();
  if (write_) write_(*note);
}

QAbstractButton* LyricsAssistBar::writeButton() const { return write__; }
QAbstractButton* LyricsAssistBar::rewriteOpenButton() const { return rewriteOpen_; }
QAbstractButton* LyricsAssistBar::rewriteButton() const { return send_; }

// Exactly one of the four action widgets is visible afterwards, as each compares itself with the
// same face. The status row depends on the lyrics state alone, so a failure or a question can
// stand under an open note field.
void LyricsAssistBar::refresh() {
  const Face shown = shownFace();
  writing_->setVisible(shown == Face::writing);
  noteRow_->setVisible(shown == Face::note);
  rewriteOpen_->setVisible(shown == Face::rewrite);
  write__->setVisible(shown == Face::write);
  send_->setEnabled(noteToSend(note_->text().toStdString()).has_value());
  using A = FlowFormModel::LyricsAssist;
  const A state = state_.state;
  statusRow_->setVisible(state == A::needsKey || state == A::question || state == A::failed);
  settings_->setVisible(state == A::needsKey);
  follow_->setVisible(state == A::question);
  // A failure message is held to two lines, for example 26 px at a line spacing of 13, so a long
  // one can't push the form down. The other states lift the limit again because the label is
  // shared.
  status_->setMaximumHeight(state == A::failed ? QFontMetrics(status_->font()).lineSpacing() * 2 : QWIDGETSIZE_MAX);
  switch (state) {
    case A::needsKey:
      status_->setText(QString::fromUtf8(kNeedsKey));
      tint(status_, DesignColor::secondary(palette()));
      break;
    case A::question:
      status_->setText(QString::fromUtf8(kQuestionLead) + QString::fromStdString(state_.text));
      tint(status_, DesignColor::primary(palette()));
      break;
    case A::failed:
      status_->setText(QString::fromStdString(state_.text));
      tint(status_, DesignColor::secondary(palette()));
      break;
    default:
      status_->clear();
  }
}

}  // namespace brevanto
