/*
 * Shows a chat as a scrolling column of rows above a composer. ConversationList keeps one widget
 * in rows_ for each item of the ChatModel, at the same index, and follows the model's insert,
 * change and remove signals. Changes are gathered in dirty_ and drawn together when the frame
 * timer runs out, while an insert or a removal draws them first. ChatComposer and AttachmentChips
 * keep no draft or file list of their own: they write to the model and redraw from its signals, so
 * changes made elsewhere show up too.
 */
#include "chatpanel/ConversationView.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "assistant/chat/ChatModel.h"
#include "chatpanel/ComposerChip.h"
#include "design/DesignTokens.h"
#include "design/FlowLayout.h"
#include "design/ScrollAreas.h"

namespace brevanto {

namespace {

using Item = ChatModel::Item;

QString q(const std::string& text) { return QString::fromStdString(text); }

// Plain text format makes markup in a message appear as typed; the default would guess and might
// render it as rich text.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Gives "#AARRGGBB", the order Qt style sheets read, so a see-through colour keeps its alpha:
// black with an alpha of 128 becomes "#80000000".
QString cssColor(const QColor& c) { return c.name(QColor::HexArgb); }

// A row of chips that send their text when clicked.
QWidget* chipRow(ChatModel& chat, const std::vector<std::string>& texts, const std::string& symbol) {
  auto* row = new QWidget;
  auto* flow = new FlowLayout(row, 6);
  for (const auto& text : texts) {
    auto* chip = new ComposerChip(q(text), symbol);
    chip->setToolTip(q(text));
    // The text is captured by value because `texts` belongs to the caller and the click comes long
    // after this call.
    QObject::connect(chip, &QAbstractButton::clicked, &chat, [&chat, text] { chat.send(text); });
    flow->addWidget(chip);
  }
  return row;
}

}  // namespace

// ---- growing text ----------------------------------------------------------------------

namespace {

// The length of `text` without a character cut off at its end.
std::size_t wholeCharacters(std::string_view text) {
  // Steps back over the UTF-8 continuation bytes (10xxxxxx) at the end to the lead byte, which
  // tells how long the character should be. For a text ending in E2 82, back is 1 and the lead
  // asks for 3 bytes; 1 + 1 < 3, so both bytes are left off. With E2 82 AC, back is 2, 2 + 1 < 3
  // is false, and the whole length is returned.
  std::size_t end = text.size();
  std::size_t back = 0;
  while (back < 4 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
  // Reached for an empty text, or a short one of continuation bytes only. There is no lead byte to
  // look at, and reading one would go before the start.
  if (back == end) return end;
  const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return back + 1 < length ? end - 1 - back : end;
}

}  // namespace

StreamingText::StreamingText(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Like a selectable label: a click may select and copy, Tab passes it by.
  setFocusPolicy(Qt::ClickFocus);
  setTabChangesFocus(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  QPalette colors = palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, colors.color(QPalette::WindowText));
  setPalette(colors);
  document()->setDocumentMargin(0);
  // Every append would otherwise be kept for undoing.
  document()->setUndoRedoEnabled(false);
  // Fires when text is added and also when a new width wraps the lines differently, so the height
  // follows both.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          &StreamingText::fitHeight);
  fitHeight();
}

// Takes the whole answer so far, not just the new part. If it begins with what is shown, only the
// rest is inserted at the end, which spares a new layout of the full text and leaves a selection
// alone: "Hel" followed by "Hello" inserts "lo". Any other text replaces everything.
void StreamingText::showText(const std::string& text) {
  // Text can arrive cut in the middle of a character. The unfinished bytes are held back, as
  // decoding them would show a replacement mark, and they come with a later call once the
  // character is complete.
  const std::size_t whole = wholeCharacters(text);
  const std::string_view next(text.data(), whole);
  if (next.size() >= shown_.size() && next.compare(0, shown_.size(), shown_) == 0) {
    if (next.size() == shown_.size()) return;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8(next.data() + shown_.size(), qsizetype(next.size() - shown_.size())));
  } else {
    setPlainText(QString::fromUtf8(next.data(), qsizetype(next.size())));
  }
  // Holds the bytes really shown, without the part held back, so the next call inserts from the
  // right place.
  shown_.assign(next);
}

// The height is the one fitHeight fixed, not QTextEdit's own hint, which knows nothing of the
// text's length.
QSize StreamingText::sizeHint() const { return {QTextEdit::sizeHint().width(), height()}; }

QSize StreamingText::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 8, height()}; }

// An ignored wheel event goes on to the parent, so the conversation scrolls even with the pointer
// over an answer.
void StreamingText::wheelEvent(QWheelEvent* event) { event->ignore(); }

void StreamingText::fitHeight() {
  // Rounded up so that the last line is not cut by a fraction of a pixel, and at least one line
  // high, so an empty answer already has its place.
  const int tall = std::max(int(std::ceil(document()->size().height())) + 2 * frameWidth(), fontMetrics().height());
  // Setting an unchanged height again would only cause another layout pass, and this runs on each
  // change of the document's size.
  if (minimumHeight() != tall || maximumHeight() != tall) setFixedHeight(tall);
}

// ---- the rows ----------------------------------------------------------------------------

ConversationList::ConversationList(ChatModel& chat, QWidget* parent) : QWidget(parent), chat_(chat) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The design's thin, flat bar. It is redrawn every frame while an answer grows, and
  // the style's own bar is a gradient fill that the paint engine splits over worker
  // threads and waits for: on a busy machine that wait made frames late.
  scroll_ = new ClearScrollArea(Qt::Vertical);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("conversation"));
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(10);
  // The stretch stays the last entry of the column and takes up the spare height, so a few rows
  // sit at the top at their own height.
  column_->addStretch();
  scroll_->setWidget(content);
  scroll_->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  outer->addWidget(scroll_);
  // A row that arrives settles at its height over a few layout passes (its wrapped
  // lines first need the width): while the list keeps to its end, the bar follows
  // the range as it grows, so the new row ends up in view whole.
  QScrollBar* bar = scroll_->verticalScrollBar();
  // rangeChanged arrives before the value moves, so followsEnd_ still tells where the bar stood.
  // At 500 of 500, a range growing to 560 moves the bar to 560.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (followsEnd_) bar->setValue(maximum);
  });
  // Scrolling up to 300 of 560 ends the following, and reaching 560 again resumes it.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followsEnd_ = value >= bar->maximum(); });

  frame_.setSingleShot(true);
  frame_.setInterval(kFrameMs);
  connect(&frame_, &QTimer::timeout, this, &ConversationList::flush);
  connect(&chat_, &ChatModel::itemInserted, this, [this](int index) { insertRow(index); });
  connect(&chat_, &ChatModel::itemChanged, this, [this](int index) {
    // An index is noted once however often its item changes within a frame.
    if (std::ranges::find(dirty_, index) == dirty_.end()) dirty_.push_back(index);
    // A running timer is not started again: with a restart on each change, a fast stream would
    // push the drawing back for as long as it lasts.
    if (!frame_.isActive()) frame_.start();
  });
  connect(&chat_, &ChatModel::itemRemoved, this, [this](int index) {
    flush();
    if (index < 0 || std::size_t(index) >= rows_.size()) return;
    // Deleting the widget also takes it out of column_, so only the entry in rows_ is left to
    // erase.
    delete rows_[std::size_t(index)];
    rows_.erase(rows_.begin() + index);
  });
  // Items that were in the chat before this view existed sent no signal to it, so their rows are
  // made here.
  for (int i = 0; i < int(chat_.items().size()); ++i) insertRow(i);
}

void ConversationList::flush() {
  // flush is also called directly, and the timer would then run out with nothing left to draw.
  frame_.stop();
  // Empties dirty_ before drawing, so an index noted while the rows are refreshed starts a new
  // list instead of changing the one being walked.
  auto dirty = std::exchange(dirty_, {});
  for (const int index : dirty) refreshRow(index);
  if (!dirty.empty()) scrollToEnd();
}

void ConversationList::insertRow(int index) {
  // Drawn first because the noted indices count the rows as they stand now; after the insert,
  // those from `index` on would name a different row.
  flush();
  QWidget* row = makeRow(index);
  rows_.insert(rows_.begin() + index, row);
  // Rows are the column's first entries in the order of rows_, so one index serves both.
  column_->insertWidget(index, row);  // before the closing stretch
  scrollToEnd();
}

void ConversationList::refreshRow(int index) {
  // Indices were noted up to a frame ago, so each is checked against both the rows and the items
  // before use.
  if (index < 0 || std::size_t(index) >= rows_.size() || std::size_t(index) >= chat_.items().size()) return;
  // A growing answer only changes its text; every other row is made anew.
  if (const auto* text = std::get_if<Item::Assistant>(&chat_.items()[std::size_t(index)].kind)) {
    // The text widget is found by the name makeRow gave it. If the row was built for another kind
    // of item, none is found and the row is made anew below.
    if (auto* shown = rows_[std::size_t(index)]->findChild<StreamingText*>(QStringLiteral("answerText"))) {
      shown->showText(text->text);
      return;
    }
  }
  QWidget* fresh = makeRow(index);
  column_->replaceWidget(rows_[std::size_t(index)], fresh);
  delete rows_[std::size_t(index)];
  // The new widget takes over the same index, which keeps rows_ in step with the items.
  rows_[std::size_t(index)] = fresh;
}

void ConversationList::scrollToEnd() {
  // Set at once, while the move itself waits for the event loop: a freshly added row has no final
  // height yet, and if the range grows in between, the rangeChanged handler already follows it.
  followsEnd_ = true;
  QTimer::singleShot(0, this, [this] {
    auto* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
  });
}

// Builds the widget for one item, picking the layout by the kind the item holds. The index has to
// be valid. The row comes back without a parent, and it is the caller that puts it into the
// column. A kind matching no branch gives an empty row, so the indices still agree with the items.
QWidget* ConversationList::makeRow(int index) {
  const Item& item = chat_.items()[std::size_t(index)];
  const QPalette& palette = this->palette();
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);

  if (const auto* user = std::get_if<Item::User>(&item.kind)) {
    row->setObjectName(QStringLiteral("userRow"));
    auto* bubble = textLabel(q(user->text), DesignFont::body());
    bubble->setObjectName(QStringLiteral("bubble"));
    bubble->setStyleSheet(
        QStringLiteral("QLabel#bubble { background: %1; color: white; border-radius: 12px; padding: 7px 11px; }")
            .arg(cssColor(DesignColor::accent(palette))));
    // A wrapping label asks for little width: short messages keep to one line.
    constexpr int kWidest = 300, kPadding = 36;
    int widest = 0;
    for (const auto& line : bubble->text().split('\n'))
      widest = std::max(widest, bubble->fontMetrics().horizontalAdvance(line));
    // Widths for two cases: a longest line of 100 gives a minimum of 136 and a maximum of 300, and
    // one of 500 gives 300 and 536. The first message stays on one line, and the second may wrap
    // down to 300.
    bubble->setMinimumWidth(std::min(widest + kPadding, kWidest));
    bubble->setMaximumWidth(std::max(kWidest, widest + kPadding));
    layout->addStretch();
    layout->addWidget(bubble, 0, Qt::AlignRight);
  } else if (const auto* answer = std::get_if<Item::Assistant>(&item.kind)) {
    row->setObjectName(QStringLiteral("assistantRow"));
    auto* text = new StreamingText;
    text->setObjectName(QStringLiteral("answerText"));
    text->setFont(DesignFont::body());
    text->showText(answer->text);
    layout->addWidget(text, 1);
  } else if (const auto* tool = std::get_if<Item::Tool>(&item.kind)) {
    row->setObjectName(QStringLiteral("toolRow"));
    // tool->ok has three states: no value while there is no result, then true or false. The glyph
    // and the tint below are chosen by the same test, so they have to change together.
    const QString glyph = !tool->ok   ? QStringLiteral("\u2026")
                          : *tool->ok ? QStringLiteral("\u2713")
                                      : QStringLiteral("\u2715");
    const QColor tint = !tool->ok   ? DesignColor::secondary(palette)
                        : *tool->ok ? DesignColor::success()
                                    : DesignColor::warning();
    auto* mark = new QLabel(glyph);
    mark->setObjectName(QStringLiteral("toolState"));
    mark->setFont(DesignFont::headline());
    // The fixed width lines up the titles of successive tool rows, though the glyphs differ in
    // width. The error row uses the same 18.
    mark->setFixedWidth(18);
    mark->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    mark->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(tint)));
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    auto* title = textLabel(q(tool->title), DesignFont::body());
    words->addWidget(title);
    if (tool->detail) {
      auto* detail = textLabel(q(*tool->detail), DesignFont::caption());
      detail->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(DesignColor::secondary(palette))));
      words->addWidget(detail);
    }
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addLayout(words, 1);
  } else if (const auto* card = std::get_if<Item::Confirm>(&item.kind)) {
    row->setObjectName(QStringLiteral("confirmRow"));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("card"));
    // The selector names the card, so the border and background don't spread to the labels and
    // buttons inside it.
    box->setStyleSheet(QStringLiteral("QFrame#card { border: 1px solid %1; border-radius: 10px; background: %2; }")
                           .arg(cssColor(DesignColor::withOpacity(DesignColor::primary(palette), 0.18)),
                                cssColor(DesignColor::withOpacity(DesignColor::accent(palette), 0.06))));
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 10, 12, 10);
    auto* title = textLabel(q(card->title), DesignFont::headline());
    auto* preview = textLabel(q(card->preview), DesignFont::caption());
    preview->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(DesignColor::secondary(palette))));
    auto* buttons = new QHBoxLayout;
    auto* decline = new QPushButton(QStringLiteral("Decline"));
    decline->setObjectName(QStringLiteral("decline"));
    auto* allow = new QPushButton(QStringLiteral("Allow"));
    allow->setObjectName(QStringLiteral("allow"));
    allow->setDefault(true);
    // Both buttons only report the answer to the chat; the row itself changes when the model
    // signals it.
    connect(allow, &QPushButton::clicked, &chat_, [this] { chat_.resolveConfirmation(true); });
    connect(decline, &QPushButton::clicked, &chat_, [this] { chat_.resolveConfirmation(false); });
    buttons->addStretch();
    buttons->addWidget(decline);
    buttons->addWidget(allow);
    inside->addWidget(title);
    inside->addWidget(preview);
    inside->addLayout(buttons);
    layout->addWidget(box, 1);
  } else if (const auto* choices = std::get_if<Item::Choices>(&item.kind)) {
    row->setObjectName(QStringLiteral("choicesRow"));
    auto* column = new QVBoxLayout;
    column->addWidget(textLabel(q(choices->question), DesignFont::body()));
    column->addWidget(chipRow(chat_, choices->options, {}));
    layout->addLayout(column, 1);
  } else if (const auto* steps = std::get_if<Item::NextSteps>(&item.kind)) {
    row->setObjectName(QStringLiteral("nextStepsRow"));
    layout->addWidget(chipRow(chat_, steps->suggestions, "wand.and.sparkles"), 1);
  } else if (const auto* error = std::get_if<Item::Error>(&item.kind)) {
    row->setObjectName(QStringLiteral("errorRow"));
    auto* mark = new QLabel(QStringLiteral("!"));
    mark->setFont(DesignFont::headline());
    mark->setFixedWidth(18);
    mark->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    mark->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(DesignColor::warning())));
    auto* text = textLabel(q(error->text), DesignFont::body());
    text->setObjectName(QStringLiteral("errorText"));
    text->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(DesignColor::warning())));
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
  }
  return row;
}

// ---- the composer ---------------------------------------------------------------------------

ComposerBox::ComposerBox(QWidget* parent) : QPlainTextEdit(parent) { setAcceptDrops(true); }

void ComposerBox::keyPressEvent(QKeyEvent* event) {
  // Return and the keypad's Enter count alike. Only Shift turns them into a line break, so Ctrl
  // with Enter sends as well.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
    emit sendRequested();
    return;
  }
  if (enter) {
    insertPlainText(QStringLiteral("\n"));
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ComposerBox::dragEnterEvent(QDragEnterEvent* event) {
  // A drag with URLs is taken here before the base class can treat it as text. Web addresses pass
  // this test too and are sorted out on the drop.
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragEnterEvent(event);
}

void ComposerBox::dragMoveEvent(QDragMoveEvent* event) {
  // Moves are answered separately from the entry, so the same test is needed here or the base
  // class would decide while the pointer is over the box.
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragMoveEvent(event);
}

void ComposerBox::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  // A drop holding only web addresses is accepted but reports nothing, so no text lands in the box
  // either.
  if (!files.empty()) emit filesDropped(std::move(files));
}

ChatComposer::ChatComposer(ChatModel& chat, QWidget* parent) : QWidget(parent), chat_(chat) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 6, 10, 10);
  column->setSpacing(6);
  chips_ = new AttachmentChips(chat_);
  column->addWidget(chips_);

  auto* line = new QHBoxLayout;
  box_ = new ComposerBox;
  box_->setObjectName(QStringLiteral("composerBox"));
  box_->setPlaceholderText(QString::fromUtf8(kPlaceholder));
  box_->setFont(DesignFont::body());
  box_->setFixedHeight(64);
  // Filled before textChanged is connected, so the stored draft is not written back to the chat.
  box_->setPlainText(q(chat_.composerDraft()));
  stop_ = new QPushButton(QStringLiteral("Stop"));
  stop_->setObjectName(QStringLiteral("stop"));
  line->addWidget(box_, 1);
  line->addWidget(stop_, 0, Qt::AlignBottom);
  column->addLayout(line);

  connect(box_, &QPlainTextEdit::textChanged, this, [this] {
    const std::string text = box_->toPlainText().toStdString();
    // This comparison and the one in the handler below end the round trip between box and chat.
    // Typing writes the draft, the chat's signal comes back, the texts are equal, and the box is
    // left alone; setting the text again would move the cursor on each key.
    if (text != chat_.composerDraft()) chat_.setComposerDraft(text);
  });
  connect(&chat_, &ChatModel::composerDraftChanged, this, [this] {
    const QString text = q(chat_.composerDraft());
    if (box_->toPlainText() != text) {
      box_->setPlainText(text);
      // setPlainText leaves the cursor at the start, while typing should go on after text put in
      // from outside, such as a reference.
      box_->moveCursor(QTextCursor::End);
    }
  });
  connect(box_, &ComposerBox::sendRequested, this, &ChatComposer::sendDraft);
  connect(box_, &ComposerBox::filesDropped, chips_, &AttachmentChips::addFiles);
  connect(stop_, &QPushButton::clicked, &chat_, [this] { chat_.stop(); });
  connect(&chat_, &ChatModel::isWorkingChanged, this, &ChatComposer::refreshWorking);
  refreshWorking();
}

void ChatComposer::sendDraft() {
  // Read before the draft is cleared, since clearing it also empties the box through
  // composerDraftChanged.
  const std::string text = box_->toPlainText().toStdString();
  auto files = chat_.composerAttachments();
  // While working only the text counts: files wait for the next message.
  if (chat_.isWorking()) files.clear();
  chat_.setComposerDraft({});
  if (!chat_.isWorking()) chat_.setComposerAttachments({});
  chat_.send(text, std::move(files), {});
}

AttachmentChips::AttachmentChips(ChatModel& chat, QWidget* parent) : QWidget(parent), chat_(chat) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(6);
  connect(&chat_, &ChatModel::composerAttachmentsChanged, this, &AttachmentChips::refresh);
  refresh();
}

void AttachmentChips::addFiles(std::vector<std::filesystem::path> files) {
  auto attached = chat_.composerAttachments();
  // `attached` grows as the loop runs, so a file listed twice in one drop is added once. Files of
  // no known kind are passed over.
  for (auto& f : files)
    if (ChatAttachment::kindOf(f) && std::ranges::find(attached, f) == attached.end()) attached.push_back(std::move(f));
  chat_.setComposerAttachments(std::move(attached));
}

void AttachmentChips::refresh() {
  // Takes out everything, the closing stretch included; its item has no widget, and deleting null
  // does nothing.
  while (QLayoutItem* item = row_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& file : chat_.composerAttachments()) {
    const auto kind = ChatAttachment::kindOf(file);
    const char* symbol = !kind                                  ? ""
                         : *kind == ChatAttachment::Kind::image ? "photo"
                         : *kind == ChatAttachment::Kind::audio ? "waveform"
                                                                : "film";
    const auto label = chat_.attachmentLabels().find(file);
    // A label the chat holds for the file wins over the bare file name.
    auto* chip =
        new ComposerChip(q(label != chat_.attachmentLabels().end() ? label->second : file.filename().string()), symbol);
    chip->setObjectName(QStringLiteral("attachmentChip"));
    chip->setToolTip(QStringLiteral("Remove"));
    // Captures the path rather than a position, as positions shift when other files are removed.
    connect(chip, &QAbstractButton::clicked, this, [this, file] {
      auto attached = chat_.composerAttachments();
      std::erase(attached, file);
      chat_.setComposerAttachments(std::move(attached));
    });
    row_->addWidget(chip);
  }
  row_->addStretch();
  // Shown with its parent; showing it before it has one would make it a window.
  const bool any = !chat_.composerAttachments().empty();
  // With no files the strip is hidden outright, which lasts when a layout later takes it in, so it
  // claims no space in the composer.
  if (parentWidget() || !any) setVisible(any);
}

void ChatComposer::refreshWorking() { stop_->setVisible(chat_.isWorking()); }

ConversationView::ConversationView(ChatModel& chat, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  list_ = new ConversationList(chat);
  composer_ = new ChatComposer(chat);
  // Only the list has a stretch factor, so it takes the spare height and the composer keeps to
  // what it needs.
  column->addWidget(list_, 1);
  column->addWidget(composer_);
}

}  // namespace brevanto
