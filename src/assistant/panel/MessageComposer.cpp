/*
 * Builds the message box: a strip of attachment chips, a text field and a row of controls, all
 * working on one ChatModel. The model holds the draft and the attachments: typing is written to
 * it, and its change signals come back through the sync methods, which refresh the widgets.
 * Sending, attaching, removing files and inserting references are handed to ComposerActions. Apart
 * from that, the class chooses between a wide and a compact control row by the width it has, and
 * paints its own rounded frame, which depends on the field's focus.
 */
#include "assistant/panel/MessageComposer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "assistant/panel/ComposerActions.h"
#include "assistant/panel/ComposerChip.h"
#include "assistant/panel/PanelButtons.h"
#include "design/DesignTokens.h"

namespace brevanto {

namespace {

constexpr int kSpacing = 8;
constexpr int kChipSpacing = 4;
constexpr int kRadius = 16;

}  // namespace

// ---- the field -----------------------------------------------------------------------

ComposerTextField::ComposerTextField(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("composerField"));
  setFrameShape(QFrame::NoFrame);
  setFont(DesignFont::body());
  setPlaceholderText(QString::fromUtf8(kPlaceholder));
  // Tab moves on to the controls below instead of typing a tab into the message.
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  // Files dropped here go to the panel, which attaches them.
  setAcceptDrops(false);
  // The viewport is a widget of its own over the text area, so it has to refuse drops too before
  // they can reach a parent.
  viewport()->setAcceptDrops(false);
  // The vertical size policy is fixed, so the field grows only when the layout asks for sizeHint
  // again. Both signals are needed: a long line that wraps changes the document's size without
  // adding a block.
  connect(this, &QPlainTextEdit::blockCountChanged, this, &QWidget::updateGeometry);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &QWidget::updateGeometry);
}

QSize ComposerTextField::sizeHint() const {
  const QFontMetrics metrics(font());
  // A plain text edit's layout reports its height in lines, not pixels, which is why it can be
  // clamped to a line count. With a line spacing of 17, three lines give 3 * 17 + 8 = 59 pixels,
  // unless kMinimumHeight is larger; beyond kMostLines the field scrolls.
  const int lines = std::clamp(int(document()->documentLayout()->documentSize().height()), 1, kMostLines);
  const int height = std::max(kMinimumHeight, lines * metrics.lineSpacing() + 8);
  return {200, height};
}

void ComposerTextField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The field never breaks a line itself: the composer decides, and puts a line
    // break only at the end of the draft.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key_Return));
    // With no keys configured, Shift or Alt breaks the line. Once keys are configured only they
    // count, so Shift+Return sends unless it is among them.
    const bool newLine = newLineKeys_.isEmpty() ? bool(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
                                                : newLineKeys_.contains(pressed);
    if (newLine)
      emit newLineRequested();
    else
      emit returnPressed();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// ---- the composer --------------------------------------------------------------------

MessageComposer::MessageComposer(ChatModel& chat, Parts parts, QWidget* parent)
    : QWidget(parent), chat_(chat), parts_(std::move(parts)) {
  setObjectName(QStringLiteral("composer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 8);
  column->setSpacing(kSpacing);

  // Made without a parent, like the widgets below: the layout gives it one, and that parent then
  // deletes it.
  strip_ = new QScrollArea;
  strip_->setObjectName(QStringLiteral("attachmentStrip"));
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setWidgetResizable(false);
  strip_->setFixedHeight(AttachmentChip::kHeight);
  strip_->viewport()->setAutoFillBackground(false);
  auto* chips = new QWidget;
  chips->setAutoFillBackground(false);
  chipRow_ = new QHBoxLayout(chips);
  chipRow_->setContentsMargins(0, 0, 0, 0);
  chipRow_->setSpacing(kChipSpacing);
  // The stretch stays last and holds the chips to the left; syncChips inserts in front of it.
  chipRow_->addStretch();
  strip_->setWidget(chips);
  column->addWidget(strip_);

  field_ = new ComposerTextField;
  field_->setNewLineKeys(parts_.newLineKeys);
  // The frame around the field is painted by this widget, so it has to hear of the field's focus
  // changes to repaint.
  field_->installEventFilter(this);
  column->addWidget(field_);

  controls_ = new QHBoxLayout;
  controls_->setSpacing(kSpacing);
  attach_ = new ComposerChip({}, "paperclip");
  attach_->setObjectName(QStringLiteral("attach"));
  attach_->setToolTip(QString::fromUtf8(kAttachTip));
  attach_->setAccessibleName(QStringLiteral("Attach"));
  attach_->setFocusPolicy(Qt::StrongFocus);
  controls_->addWidget(attach_);
  // Either button may be null. Both go into the row, the compact one hidden at first, and fitRow
  // swaps them.
  for (ComposerChip* ideas : {parts_.ideasWide, parts_.ideasCompact}) {
    if (!ideas) continue;
    ideas->setFocusPolicy(Qt::StrongFocus);
    controls_->addWidget(ideas);
  }
  if (parts_.ideasCompact) parts_.ideasCompact->hide();
  // Without a reference source there is no button and reference_ stays null, which fitRow checks.
  if (parts_.references) {
    reference_ = new ReferenceMenuButton(*parts_.references, [this](const std::string& r) { insertReference(r); });
    controls_->addWidget(reference_);
  }
  model_ = new ModelMenuButton(chat_, parts_.availableModels, parts_.openSettings);
  controls_->addWidget(model_);
  autoApply_ = new ComposerChip(QString::fromUtf8(kAutoApply), "circle");
  autoApply_->setObjectName(QStringLiteral("autoApply"));
  autoApply_->setToolTip(QString::fromUtf8(kAutoApplyTip));
  autoApply_->setFocusPolicy(Qt::StrongFocus);
  controls_->addWidget(autoApply_);
  controls_->addStretch(1);
  send_ = new SendButton;
  send_->setObjectName(QStringLiteral("send"));
  controls_->addWidget(send_);
  column->addLayout(controls_);

  connect(attach_, &QAbstractButton::clicked, this, &MessageComposer::attachRequested);
  connect(autoApply_, &QAbstractButton::clicked, this,
          [this] { chat_.setApplyWithoutAsking(!chat_.applyWithoutAsking()); });
  // One button does both jobs, and the face it shows at the click decides. Return in the field
  // goes to sendDraft whatever the face is.
  connect(send_, &QAbstractButton::clicked, this, [this] {
    if (send_->face() == ComposerActions::SendButton::stop)
      chat_.stop();
    else
      sendDraft();
  });
  connect(field_, &ComposerTextField::returnPressed, this, &MessageComposer::sendDraft);
  // The line break is added to the model's draft, not to the field; syncDraft copies it across
  // when the model reports the change.
  connect(field_, &ComposerTextField::newLineRequested, this, [this] {
    chat_.setComposerDraft(chat_.composerDraft() + "\n");
    field_->moveCursor(QTextCursor::End);
  });
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    // syncing_ is set while syncDraft fills the field, so text that came from the model isn't
    // written back to it.
    if (!syncing_) chat_.setComposerDraft(field_->toPlainText().toStdString());
  });

  connect(&chat_, &ChatModel::composerDraftChanged, this, &MessageComposer::syncDraft);
  connect(&chat_, &ChatModel::composerAttachmentsChanged, this, &MessageComposer::syncChips);
  connect(&chat_, &ChatModel::attachmentLabelsChanged, this, &MessageComposer::syncChips);
  connect(&chat_, &ChatModel::isWorkingChanged, this, &MessageComposer::syncSend);
  // The model's name decides whether the wide row fits.
  connect(&chat_, &ChatModel::modelChoiceChanged, this, &MessageComposer::fitRow);
  connect(&chat_, &ChatModel::applyWithoutAskingChanged, this, [this] {
    autoApply_->setOn(chat_.applyWithoutAsking());
    autoApply_->setSymbol(chat_.applyWithoutAsking() ? "checkmark.circle.fill" : "circle");
  });
  // The connections report later changes only, so the first state is set by hand. The send button
  // is covered as well, since both calls end in syncSend; the row is fitted by the first resize.
  syncDraft();
  syncChips();
  autoApply_->setOn(chat_.applyWithoutAsking());
  autoApply_->setSymbol(chat_.applyWithoutAsking() ? "checkmark.circle.fill" : "circle");
}

QList<AttachmentChip*> MessageComposer::chips() const {
  return strip_->widget()->findChildren<AttachmentChip*>(Qt::FindDirectChildrenOnly);
}

void MessageComposer::syncDraft() {
  const QString draft = QString::fromStdString(chat_.composerDraft());
  // After typing, the field already holds the draft. Setting the same text again would throw the
  // cursor to the end and clear the undo history at each key.
  if (field_->toPlainText() != draft) {
    syncing_ = true;
    field_->setPlainText(draft);
    field_->moveCursor(QTextCursor::End);
    syncing_ = false;
  }
  syncSend();
}

void MessageComposer::syncChips() {
  for (AttachmentChip* chip : chips()) delete chip;
  int at = 0;
  for (const auto& file : chat_.composerAttachments()) {
    // A file with no entry among the labels gets a chip with an empty label.
    const auto label = chat_.attachmentLabels().find(file);
    auto* chip = new AttachmentChip(
        file, label == chat_.attachmentLabels().end() ? QString() : QString::fromStdString(label->second));
    connect(chip, &AttachmentChip::removeRequested, this,
            [this](const std::filesystem::path& f) { ComposerActions::removeAttachment(chat_, f); });
    // Counting up from 0 keeps the model's order: two files take places 0 and 1, and the stretch
    // moves to 2.
    chipRow_->insertWidget(at++, chip);
    // A layout leaves hidden widgets out of its size hint, so the chip must be shown before the
    // row's width is read below.
    chip->show();
  }
  // The row is as wide as its chips; the strip scrolls along it.
  strip_->widget()->resize(strip_->widget()->sizeHint().width(), AttachmentChip::kHeight);
  strip_->setVisible(!chat_.composerAttachments().empty());
  syncSend();
}

void MessageComposer::syncSend() { send_->setFace(ComposerActions::sendButton(chat_)); }

void MessageComposer::sendDraft() { ComposerActions::sendDraft(chat_); }

void MessageComposer::insertReference(const std::string& reference) {
  ComposerActions::insertReference(chat_, reference);
  focusField();
}

bool MessageComposer::attach(const std::vector<std::filesystem::path>& files) {
  // When nothing was attached the focus stays where it was, and the caller learns of it from the
  // result.
  if (!ComposerActions::attach(chat_, files)) return false;
  focusField();
  return true;
}

void MessageComposer::focusField() {
  field_->setFocus(Qt::OtherFocusReason);
  field_->moveCursor(QTextCursor::End);
}

// Compares the width the full row would need with the width inside the margins, and switches to
// the compact row when it doesn't fit. A box 400 wide with side margins of 12 has room for 376, so
// a row needing 380 turns compact.
void MessageComposer::fitRow() {
  const QMargins margins = layout()->contentsMargins();
  const int room = width() - margins.left() - margins.right();
  // The wide row's width: every control at its wide size, the name on the model chip.
  const QFontMetrics metrics(DesignFont::caption());
  int wide = attach_->sizeHint().width() + autoApply_->sizeHint().width() + send_->sizeHint().width();
  // The name is measured from its text, not from the button, so it counts even while the button
  // hides it. Otherwise a compact row would seem to fit and flip back.
  wide += 2 * ComposerChip::kPadding +
          metrics.horizontalAdvance(QString::fromStdString(chat_.modelTitle()) + QStringLiteral(" \u25BE"));
  if (parts_.ideasWide) wide += parts_.ideasWide->sizeHint().width() + kSpacing;
  if (reference_) wide += reference_->sizeHint().width() + kSpacing;
  wide += 4 * kSpacing;
  const bool compact = wide > room;
  // Resizing calls this at each step, so nothing is touched while the flag and the button already
  // agree with the answer.
  if (compact == compact_ && model_->showsName() == !compact) return;
  compact_ = compact;
  model_->setShowsName(!compact);
  if (parts_.ideasWide && parts_.ideasCompact) {
    parts_.ideasWide->setVisible(!compact);
    parts_.ideasCompact->setVisible(compact);
  }
}

// Reports a fixed small width in place of the sum of the controls, so a parent layout can make the
// box narrower than the wide row and fitRow gets to react.
QSize MessageComposer::minimumSizeHint() const {
  constexpr int kNarrowest = 160;
  return {kNarrowest, QWidget::minimumSizeHint().height()};
}

void MessageComposer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitRow();
}

void MessageComposer::mousePressEvent(QMouseEvent* event) {
  // A click on the box outside its controls goes to the field.
  focusField();
  QWidget::mousePressEvent(event);
}

bool MessageComposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void MessageComposer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  // Half a pixel inwards, a line one pixel wide falls on whole pixels and isn't cut off at the
  // edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  QColor fill = DesignColor::withOpacity(DesignColor::quaternary(colours), 0.35);
  // Doubles the opacity but stops at fully opaque: 0.3 becomes 0.6, and 0.7 becomes 1.
  fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2.0f));
  painter.fillPath(shape, fill);
  const bool focused = field_->hasFocus();
  painter.setPen(QPen(focused ? DesignColor::withOpacity(DesignColor::accent(colours), 0.6)
                              : DesignColor::withOpacity(DesignColor::primary(colours), 0.1),
                      1));
  painter.drawPath(shape);
}

}  // namespace brevanto
