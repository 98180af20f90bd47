/*
 * Lets a person pin remarks to points of the video picture and turns them into one message. A
 * click on the layer adds or opens a comment, which becomes the one in editing_ and is shown in
 * the popover. When the popover hides, its text goes to draft_ and commit() stores it, or removes
 * the comment if the text is blank. Changes to the list end in relayout(), which places the bar
 * and cuts the layer's mask to what should take clicks. Sending first commits an edit still open,
 * then hands over the text and empties the list.
 */
#include "editor/FrameComments.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegion>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "editor/EditorModel.h"
#include "editor/FrameMarkup.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace FrameComments {

std::string messageLine(std::size_t position, const FrameComment& c) {
  // Position counts from 0, the printed number from 1. The fractions are cut, not rounded: x =
  // 0.999 reads 99%, and only a full 1.0 reads 100%.
  return fmt::format("{}. At {} (edited-video time), pointing at {}% across and {}% down the frame: {}", position + 1,
                     formatTenths(c.ms), static_cast<long long>(std::trunc(c.x * 100)),
                     static_cast<long long>(std::trunc(c.y * 100)), c.text);
}

std::optional<std::string> message(const std::vector<FrameComment>& comments) {
  std::vector<FrameComment> written;
  for (const auto& c : comments)
    if (!c.text.empty()) written.push_back(c);
  if (written.empty()) return std::nullopt;
  std::stable_sort(written.begin(), written.end(),
                   [](const FrameComment& a, const FrameComment& b) { return a.ms < b.ms; });
  std::string text = "Please make these changes from my comments on the video:";
  for (std::size_t i = 0; i < written.size(); ++i) text += "\n" + messageLine(i, written[i]);
  return text;
}

std::string countText(std::size_t count) { return fmt::format("{} comment{}", count, count == 1 ? "" : "s"); }

// A video top at 100 puts the bar at 56; a top at 30 would give -14, so the bar stays at 4 and
// lies over the picture.
double barOffset(double videoTop) { return std::max(videoTop - 44, 4.0); }

}  // namespace FrameComments

namespace {

constexpr double kPinSize = 20;

QString trimmed(const QString& text) { return text.trimmed(); }

// Spaces and tabs alone don't count as text, so they can't enable the send button.
bool hasWrittenText(const std::vector<FrameComment>& comments) {
  return std::any_of(comments.begin(), comments.end(), [](const FrameComment& c) {
    const auto first = c.text.find_first_not_of(" \t");
    return first != std::string::npos;
  });
}

}  // namespace

// ---- the popover -----------------------------------------------------------------------

FrameCommentPopover::FrameCommentPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
  // As a Qt::Popup the frame is a window of its own that closes on a click outside it. That is why
  // saving hangs on hiding and not on a button.
  setObjectName(QStringLiteral("frameCommentPopover"));
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  at_ = new QLabel;
  at_->setFont(DesignFont::caption());
  at_->setStyleSheet(QStringLiteral("color: palette(mid)"));
  field_ = new QPlainTextEdit;
  field_->setObjectName(QStringLiteral("commentField"));
  field_->setPlaceholderText(QStringLiteral("What should change here?"));
  field_->setFixedWidth(240);
  field_->setFont(DesignFont::body());
  // Tab leaves the field instead of putting a tab character into the comment.
  field_->setTabChangesFocus(true);
  field_->installEventFilter(this);
  // A plain text document gives its height in lines, not pixels, so it can be clamped directly and
  // multiplied by the line spacing. Six lines are held at four and the field scrolls.
  const auto fit = [this] {
    // One line to four, growing downwards.
    const int lines = std::clamp(int(field_->document()->size().height()), 1, 4);
    const int line = field_->fontMetrics().lineSpacing();
    field_->setFixedHeight(lines * line + 2 * int(field_->document()->documentMargin()) + 4);
    adjustSize();
  };
  connect(field_, &QPlainTextEdit::textChanged, this, fit);
  column->addWidget(at_);
  column->addWidget(field_);
  fit();
}

void FrameCommentPopover::open(const QString& at, const QString& text, QPoint pinBottom) {
  at_->setText(at);
  field_->setPlainText(text);
  field_->moveCursor(QTextCursor::End);
  // The size must be settled before the move, which uses the width to centre the popover under the
  // pin: 264 wide, it starts 132 left of the pin's centre and 4 below its lower edge.
  adjustSize();
  move(pinBottom - QPoint(width() / 2, -4));
  // Arms the one commit of this opening. hideEvent() sets the flag again, so a further hide event
  // before the next open() reports nothing.
  committing_ = false;
  show();
  field_->setFocus();
}

QString FrameCommentPopover::text() const { return field_->toPlainText(); }

bool FrameCommentPopover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return and Enter finish the comment; with Shift held they go through to the field and start
    // a new line.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      hide();  // hiding commits
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void FrameCommentPopover::hideEvent(QHideEvent* event) {
  // However it closes (Return, a click elsewhere, Escape), what was typed is kept.
  QFrame::hideEvent(event);
  if (committing_) return;
  committing_ = true;
  emit committed();
}

// ---- the layer -------------------------------------------------------------------------

FrameCommentLayer::FrameCommentLayer(EditorModel& model, std::function<void(const std::string&)> send, QWidget* player)
    : QWidget(player), model_(&model), send_action_(std::move(send)) {
  setObjectName(QStringLiteral("frameCommentLayer"));
  // Without tracking, move events come only while a button is held, and the pins' tooltips would
  // not appear on a plain hover.
  setMouseTracking(true);
  // The layer is no part of a layout of the player, so it watches the player's resize events and
  // follows them in relayout().
  player->installEventFilter(this);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("commentBar"));
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  auto* glass = new QWidget;
  glass->setObjectName(QStringLiteral("commentGlass"));
  glass->setAttribute(Qt::WA_StyledBackground);
  glass->setStyleSheet(QStringLiteral("#commentGlass { background: rgba(28,28,30,0.85); border-radius: 16px; }"));
  // The bar is dark whatever the window's scheme.
  QPalette dark = glass->palette();
  dark.setColor(QPalette::Window, QColor(28, 28, 30));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Button, QColor(58, 58, 60));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Base, QColor(28, 28, 30));

  auto* inner = new QHBoxLayout(glass);
  inner->setContentsMargins(12, 8, 12, 8);
  inner->setSpacing(8);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("commentCount"));
  QFont semibold = DesignFont::caption();
  semibold.setWeight(QFont::DemiBold);
  count_->setFont(semibold);
  count_->setStyleSheet(QStringLiteral("color: white"));
  auto* clear = new BVButton(QStringLiteral("Clear"), BVButtonStyle::Kind::secondary);
  clear->setObjectName(QStringLiteral("clearComments"));
  auto* sendButton = new BVButton(QStringLiteral("Send to Assistant"), BVButtonStyle::Kind::primary);
  sendButton->setObjectName(QStringLiteral("sendComments"));
  send_ = nullptr;
  glass->setPalette(dark);
  // The glass's style sheet stops the palette at the glass: the buttons take it too.
  for (QWidget* button : {static_cast<QWidget*>(clear), static_cast<QWidget*>(sendButton)}) button->setPalette(dark);
  inner->addWidget(count_);
  inner->addWidget(clear);
  inner->addWidget(sendButton);
  row->addWidget(glass);
  row->addStretch(1);
  connect(clear, &QAbstractButton::clicked, this, &FrameCommentLayer::clear);
  connect(sendButton, &QAbstractButton::clicked, this, &FrameCommentLayer::sendToAssistant);
  sendButtonWidget_ = sendButton;

  popover_ = new FrameCommentPopover(this);
  connect(popover_, &FrameCommentPopover::committed, this, [this] {
    // The draft has to be taken over first, because commit() reads draft_ and not the popover.
    draft_ = popover_->text();
    if (editing_) commit(*editing_);
  });
  // The video's rectangle comes from the plan's canvas size, so a new plan can move the pins and
  // the bar.
  connect(&model, &EditorModel::planChanged, this, &FrameCommentLayer::relayout);
  relayout();
}

QAbstractButton* FrameCommentLayer::sendButton() const { return sendButtonWidget_; }

void FrameCommentLayer::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  setCursor(active ? Qt::CrossCursor : Qt::ArrowCursor);
  relayout();
  emit activeChanged(active);
}

void FrameCommentLayer::setDraft(QString draft) { draft_ = std::move(draft); }

QRectF FrameCommentLayer::videoRect() const {
  // The rectangle is in the player's coordinates. They are the layer's too, since relayout() gives
  // the layer the player's whole area.
  if (!model_ || !parentWidget()) return {};
  return playerVideoRect(*model_, QSizeF(parentWidget()->size()));
}

QRectF FrameCommentLayer::pinRect(const FrameComment& c) const {
  // Fractions become pixels here, so a pin keeps its place in the picture at any player size. With
  // a video from 100 and 800 wide, x = 0.25 is centred at 300 and the pin spans 290 to 310.
  const QRectF video = videoRect();
  return {video.left() + c.x * video.width() - kPinSize / 2, video.top() + c.y * video.height() - kPinSize / 2,
          kPinSize, kPinSize};
}

bool FrameCommentLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void FrameCommentLayer::relayout() {
  if (!parentWidget()) return;
  const QRectF video = videoRect();
  if (video.isEmpty()) {
    hide();  // before the first composition plan: nothing drawn, no click caught
    return;
  }
  setGeometry(parentWidget()->rect());
  // The bar is placed before the region is built, as its geometry becomes part of the mask.
  bar_->setGeometry(0, int(FrameComments::barOffset(video.top())), width(), bar_->sizeHint().height());
  refreshBar();
  // Only the pins, the bar and (in comment mode) the video take clicks; the player's
  // own overlay keeps the rest.
  QRegion region;
  if (active_) region += video.toAlignedRect();
  for (const auto& c : comments_) region += pinRect(c).toAlignedRect().adjusted(-2, -2, 2, 2);
  if (!comments_.empty()) region += bar_->geometry();
  if (region.isEmpty()) {
    hide();
    return;
  }
  // The mask limits painting as well as clicks, so whatever the layer is to draw must lie inside
  // the region. The 2 pixels added round each pin leave room for its edge.
  setMask(region);
  show();
  raise();
  update();
}

void FrameCommentLayer::refreshBar() {
  bar_->setVisible(!comments_.empty());
  count_->setText(QString::fromStdString(FrameComments::countText(comments_.size())));
  // A comment just placed has no text yet, so it shows the bar but does not enable sending.
  sendButtonWidget_->setEnabled(hasWrittenText(comments_));
}

void FrameCommentLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF video = videoRect();
  const QColor accent = DesignColor::accent(palette());
  if (active_) {
    QColor wash = accent;
    wash.setAlphaF(0.06f);
    p.fillRect(video, wash);
  }
  QFont number = DesignFont::digits(11, QFont::Bold);
  p.setFont(number);
  for (std::size_t i = 0; i < comments_.size(); ++i) {
    const QRectF pin = pinRect(comments_[i]);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(accent);
    // Drawn in by half the 1.5 pen, the white ring stays inside the pin's 20 pixels instead of
    // spilling over them.
    p.drawEllipse(pin.adjusted(0.75, 0.75, -0.75, -0.75));
    p.setPen(Qt::white);
    p.drawText(pin, Qt::AlignCenter, QString::number(i + 1));
  }
}

void FrameCommentLayer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF point = event->position();
  // Later pins are painted over earlier ones, so the search runs from the back and the pin seen on
  // top gets the click. Pins come before the video: a click on one opens it even in comment mode.
  for (auto it = comments_.rbegin(); it != comments_.rend(); ++it)
    if (pinRect(*it).contains(point)) {
      openComment(it->id);
      return;
    }
  if (active_ && videoRect().contains(point)) addComment(point);
}

void FrameCommentLayer::mouseMoveEvent(QMouseEvent* event) {
  for (const auto& c : comments_)
    if (pinRect(c).contains(event->position())) {
      QToolTip::showText(event->globalPosition().toPoint(), QString::fromStdString(c.text), this);
      return;
    }
  QToolTip::hideText();
}

void FrameCommentLayer::addComment(QPointF point) {
  const QRectF video = videoRect();
  if (video.isEmpty()) return;
  FrameComment c;
  c.id = QUuid::createUuid();
  // A click at 300 in a video from 100 and 800 wide gives (300 - 100) / 800 = 0.25. The clamp
  // keeps a point outside the video on its edge.
  c.x = std::clamp((point.x() - video.left()) / video.width(), 0.0, 1.0);
  c.y = std::clamp((point.y() - video.top()) / video.height(), 0.0, 1.0);
  c.ms = model_ ? model_->currentTimeMs() : 0.0;
  // The comment joins the list before it has text, so its pin shows while the person types. If the
  // field is left blank, commit() takes it out again.
  comments_.push_back(c);
  draft_.clear();
  editing_ = c.id;
  relayout();
  emit commentsChanged();
  showPopover();
}

void FrameCommentLayer::openComment(const QUuid& id) {
  const auto it = std::find_if(comments_.begin(), comments_.end(), [&](const FrameComment& c) { return c.id == id; });
  if (it == comments_.end()) return;
  // Brings back the moment the comment was placed at, so the pin is seen over the picture it is
  // about.
  if (model_) model_->seek(it->ms);
  draft_ = QString::fromStdString(it->text);
  editing_ = id;
  showPopover();
}

void FrameCommentLayer::showPopover() {
  // The comment is looked up by id because its place in the list can change; without an edited
  // comment, or with one already gone, nothing opens.
  if (!editing_) return;
  const auto it =
      std::find_if(comments_.begin(), comments_.end(), [&](const FrameComment& c) { return c.id == *editing_; });
  if (it == comments_.end()) return;
  const QRectF pin = pinRect(*it);
  popover_->open(QStringLiteral("At ") + QString::fromStdString(formatTenths(it->ms)), draft_,
                 mapToGlobal(QPointF(pin.center().x(), pin.bottom()).toPoint()));
}

void FrameCommentLayer::commit(const QUuid& id) {
  // Only the comment being edited can be committed, as draft_ belongs to it alone.
  if (editing_ != id) return;
  const QString t = trimmed(draft_);
  // Blank text means removal, both for a new pin left empty and for an old one whose text was
  // deleted.
  if (!t.isEmpty()) {
    for (auto& c : comments_)
      if (c.id == id) c.text = t.toStdString();
  } else {
    std::erase_if(comments_, [&](const FrameComment& c) { return c.id == id; });
  }
  // The id can be a reference into editing_, which closeEditing() resets, so it must not be read
  // after this call.
  closeEditing();
}

void FrameCommentLayer::clear() {
  // closeEditing() then drops the edit, lays out again and reports the change, also when no
  // popover was open.
  comments_.clear();
  closeEditing();
}

void FrameCommentLayer::closeEditing() {
  editing_.reset();
  if (popover_->isVisible()) {
    // Closing the popover would commit again: what it holds is dealt with already.
    const QSignalBlocker quiet(popover_);
    popover_->hide();
  }
  relayout();
  emit commentsChanged();
}

void FrameCommentLayer::sendToAssistant() {
  // Text still in an open popover is taken first, so it gets into the message. A blank one is
  // removed by the commit instead.
  if (editing_) {
    if (popover_->isVisible()) draft_ = popover_->text();
    commit(*editing_);
  }
  const auto text = FrameComments::message(comments_);
  // With no text there is nothing to send, and the remaining comments and comment mode stay as
  // they are.
  if (!text) return;
  if (send_action_) send_action_(*text);
  comments_.clear();
  editing_.reset();
  setActive(false);
  // setActive() lays out only when the mode really changes. Pins can be sent with comment mode
  // off, and then this call is what removes them from view.
  relayout();
  emit commentsChanged();
}

}  // namespace brevanto
