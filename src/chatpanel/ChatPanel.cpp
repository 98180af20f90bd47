/*
 * Lays out the conversation in one column: the empty state or the row list, the storyboard card,
 * the ideas while they are open, and the composer last. Chat signals decide which of the first two
 * is visible and whether the working indicator shows. Requests reach the chat directly from a
 * starter or an approved storyboard, while ideas and storyboard changes only fill the draft, and
 * chosen or dropped files go to the composer. Keys pass through two stages: a ShortcutOverride
 * claims a key without acting, and the key press that follows acts. Rows are painted, so the list
 * keeps its own (row, button) focus for Tab.
 */
#include "chatpanel/ChatPanel.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "assistant/IdeaSection.h"
#include "chatpanel/ChatRowDelegate.h"
#include "chatpanel/ComposerActions.h"
#include "chatpanel/ComposerChip.h"
#include "chatpanel/MessageComposer.h"
#include "chatpanel/PanelButtons.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Motion.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "storyboard/views/StoryboardCard.h"

namespace brevanto {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The opening scale and offset handed to riseIn, so the ideas start slightly small and displaced
// and settle into place; closing only fades.
constexpr double kIdeasFromScale = 0.98;
constexpr int kIdeasFromOffset = 8;
// The fraction of the panel's height the storyboard may take when the panel is tall; resizeEvent
// weighs it against the two limits below.
constexpr double kStoryboardShare = 0.45;
// In a short panel the storyboard may take up to this much, to show a few of its
// rows, while this much of the conversation stays in sight above it.
constexpr int kStoryboardRoom = 230;
constexpr int kLeastConversation = 56;

// Returns a reference, so the reduced curve has to be static: a plain local would be gone before
// the caller read it. With Reduce Motion on, opening and closing share that curve.
const MotionCurve& ideasCurve(bool opening) {
  static constexpr MotionCurve reduced = MotionCurve::easeOut(0.15);
  if (ReduceMotion::isOn()) return reduced;
  return opening ? Motion::appear : Motion::dismiss;
}

// Keeps only URLs that name local files, in the order they were dropped. Null data or a drop of
// nothing but remote addresses gives an empty list.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
  std::vector<std::filesystem::path> files;
  if (!data) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  return files;
}

// The open panel's filter: every picture, sound and video type the system knows.
QString mediaFilter() {
  QStringList patterns;
  // Types are picked by the family in front of the slash, so image/png passes and text/plain does
  // not. The patterns come from the system's MIME database, so the filter can differ between
  // machines.
  for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("audio/")) ||
        name.startsWith(QLatin1String("video/")))
      patterns << type.globPatterns();
  }
  // Several MIME types can share a pattern; each should appear once in the filter.
  patterns.removeDuplicates();
  // Qt reads the space-separated patterns inside the parentheses as one filter entry, so all the
  // media types are offered together.
  return QStringLiteral("Pictures, sound and video (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// A cancelled dialog returns no names, so the result is empty and chooseFiles attaches nothing.
std::vector<std::filesystem::path> openPanel(QWidget* parent) {
  std::vector<std::filesystem::path> files;
  for (const QString& file : QFileDialog::getOpenFileNames(parent, QStringLiteral("Attach"), QString(), mediaFilter()))
    files.emplace_back(file.toStdString());
  return files;
}

}  // namespace

const std::vector<std::string>& ChatPanel::suggestions() {
  static const std::vector<std::string> list{"Remove the ums and long pauses", "Add bold captions at the bottom",
                                             "Zoom in where I clicked", "Export a version under 25 MB"};
  return list;
}

// An unknown command gets an empty list, which matchesKeys treats as matching no key.
QList<QKeySequence> ChatPanel::defaultKeys(std::string_view command) {
  if (command == "assistant.send") return {QKeySequence(Qt::Key_Return)};
  if (command == "assistant.newLine")
    return {QKeySequence(Qt::ShiftModifier | Qt::Key_Return), QKeySequence(Qt::AltModifier | Qt::Key_Return)};
  if (command == "assistant.stop") return {QKeySequence(Qt::Key_Escape)};
  return {};
}

static bool matchesKeys(const QKeyEvent& event, const QList<QKeySequence>& keys) {
  // The keypad's Enter counts as Return.
  QKeyCombination pressed = event.keyCombination();
  // Only the keypad flag is dropped; Shift, Alt and the rest still count. Keypad Enter becomes
  // plain Return and matches the default send key, while Shift with keypad Enter becomes
  // Shift+Return and matches the default new line instead.
  Qt::KeyboardModifiers modifiers = pressed.keyboardModifiers() & ~Qt::KeypadModifier;
  const Qt::Key key = pressed.key() == Qt::Key_Enter ? Qt::Key_Return : pressed.key();
  const QKeySequence sequence(QKeyCombination(modifiers, key));
  // The whole sequence has to be equal, so a binding made of several successive key strokes does
  // not match a single press.
  return std::ranges::any_of(keys, [&](const QKeySequence& k) { return k == sequence; });
}

// ---- the list ------------------------------------------------------------------------

ChatListView::ChatListView(ChatModel& chat, QWidget* parent) : QListView(parent), chat_(chat) {
  setObjectName(QStringLiteral("conversation"));
  delegate_ = new ChatRowDelegate(chat, this);
  setItemDelegate(delegate_);
  setModel(&chat.itemsModel());
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Rows are laid out again when the view is resized, because their layout depends on the width.
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(false);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The delegate is not a widget and cannot repaint itself, so it asks the viewport to.
  connect(delegate_, &ChatRowDelegate::repaintNeeded, viewport(), qOverload<>(&QWidget::update));
  // A new row scrolls the conversation so the last row sits at the bottom; a row
  // whose content changes does not.
  connect(&chat.itemsModel(), &QAbstractItemModel::rowsInserted, this,
          [this] { QTimer::singleShot(0, this, [this] { scrollToBottom(); }); });
}

// Builds the Tab order by laying out each row that can have buttons. A confirmation in row 3 with
// two buttons adds (3, 0) and (3, 1). The width must be computed as in keyPressEvent, so that a
// button's index means the same in both places.
std::vector<std::pair<int, int>> ChatListView::buttons() const {
  std::vector<std::pair<int, int>> out;
  const int width = viewport()->width() - 2 * ChatRowDelegate::kPadding;
  for (int row = 0; row < int(chat_.items().size()); ++row) {
    // Only cards and questions have buttons: the other rows are not laid out here.
    const auto& kind = chat_.items()[std::size_t(row)].kind;
    if (!std::holds_alternative<ChatModel::Item::Confirm>(kind) &&
        !std::holds_alternative<ChatModel::Item::Choices>(kind) &&
        !std::holds_alternative<ChatModel::Item::NextSteps>(kind))
      continue;
    const auto count = ChatRowDelegate::layout(chat_.items()[std::size_t(row)], width, palette()).buttons.size();
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(row, int(i));
  }
  return out;
}

// Keeps the view's record and the delegate's highlight in step, so a focus change that has to be
// seen goes through here. Passing nothing clears both.
void ChatListView::setFocused(std::optional<std::pair<int, int>> button) {
  focused_ = button;
  delegate_->setFocusedButton(button);
  // The button may belong to a row that is scrolled out of sight, and the person must see what
  // Return would press.
  if (button) scrollTo(model()->index(button->first, 0));
  viewport()->update();
}

bool ChatListView::focusNextPrevChild(bool next) {
  // Tab walks the rows' painted buttons before it leaves the conversation.
  if (hasFocus()) {
    // The list is rebuilt on each Tab, since rows may have come, gone or changed since the last
    // one.
    const auto all = buttons();
    auto at = focused_ ? std::ranges::find(all, *focused_) : all.end();
    // The remembered button no longer exists. Forgetting it lets the walk start again from an end
    // below, instead of stepping from a position that is not in the list.
    if (focused_ && at == all.end()) focused_.reset();
    // The first Tab inside the list goes to the first button and Shift+Tab to the last. With
    // buttons (1, 0), (3, 0) and (3, 1), Tab visits them in that order and a fourth Tab leaves the
    // list.
    if (!focused_ && !all.empty()) {
      setFocused(next ? all.front() : all.back());
      return true;
    }
    if (at != all.end()) {
      if (next && at + 1 != all.end()) {
        setFocused(*(at + 1));
        return true;
      }
      if (!next && at != all.begin()) {
        setFocused(*(at - 1));
        return true;
      }
    }
    // Past either end, or with no buttons at all, the highlight is cleared and Qt moves the focus
    // to the neighbouring widget.
    setFocused(std::nullopt);
  }
  return QListView::focusNextPrevChild(next);
}

bool ChatListView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && focusedButton()) {
      // Accepting the override makes Qt deliver the key as an ordinary press, which keyPressEvent
      // turns into a button press, rather than trigger a shortcut bound to the same key.
      event->accept();
      return true;
    }
  }
  return QListView::event(event);
}

void ChatListView::keyPressEvent(QKeyEvent* event) {
  const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
  // Rows can be removed while a button is focused, so the stored row is checked against the
  // current items, and the button index against a fresh layout. If either is out of range, the key
  // gets the list's normal handling.
  if (press && focused_ && std::size_t(focused_->first) < chat_.items().size()) {
    const int width = viewport()->width() - 2 * ChatRowDelegate::kPadding;
    const auto lay = ChatRowDelegate::layout(chat_.items()[std::size_t(focused_->first)], width, palette());
    if (std::size_t(focused_->second) < lay.buttons.size()) {
      const auto button = lay.buttons[std::size_t(focused_->second)];
      // The row and the button are copied out first, because the next call empties focused_. The
      // focus is cleared before the press because the press may change the rows.
      const int row = focused_->first;
      setFocused(std::nullopt);
      delegate_->press(row, button);
      event->accept();
      return;
    }
  }
  QListView::keyPressEvent(event);
}

// Gives the copied text for each kind of row: a tool's detail follows its title on a new line when
// it has one, a question is copied without its options, and next steps take one line each. A kind
// not handled here gives an empty string.
QString ChatListView::rowText(const ChatModel::Item& item) {
  using Item = ChatModel::Item;
  if (const auto* user = std::get_if<Item::User>(&item.kind)) return q(user->text);
  if (const auto* answer = std::get_if<Item::Assistant>(&item.kind))
    return AnswerDocument(q(answer->text), 400).toPlainText();
  if (const auto* tool = std::get_if<Item::Tool>(&item.kind))
    return q(tool->title) + (tool->detail ? QStringLiteral("\n") + q(*tool->detail) : QString());
  if (const auto* card = std::get_if<Item::Confirm>(&item.kind))
    return q(card->title) + QStringLiteral("\n") + q(card->preview);
  if (const auto* choices = std::get_if<Item::Choices>(&item.kind)) return q(choices->question);
  if (const auto* steps = std::get_if<Item::NextSteps>(&item.kind)) {
    QStringList lines;
    for (const auto& step : steps->suggestions) lines << q(step);
    return lines.join(QLatin1Char('\n'));
  }
  if (const auto* error = std::get_if<Item::Error>(&item.kind)) return q(error->text);
  return {};
}

void ChatListView::contextMenuEvent(QContextMenuEvent* event) {
  // Rows are painted, not text fields: their text is copied whole from here.
  const QModelIndex index = indexAt(event->pos());
  // A click below the last row hits no item, so no menu opens.
  if (!index.isValid() || std::size_t(index.row()) >= chat_.items().size()) return;
  // The text is taken before the menu opens. The menu runs its own event loop, during which the
  // chat can change its rows, so the action holds a copy and not a reference to the item.
  const QString text = rowText(chat_.items()[std::size_t(index.row())]);
  QMenu menu(this);
  menu.addAction(QStringLiteral("Copy"), this, [text] { QGuiApplication::clipboard()->setText(text); });
  menu.exec(event->globalPos());
}

void ChatListView::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  // A painted button is only focused while the list itself is; otherwise its highlight would stay
  // behind after the keyboard had moved elsewhere.
  if (focused_) setFocused(std::nullopt);
}

// ---- the drop highlight --------------------------------------------------------------

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dropHighlight"));
  // The highlight covers the whole panel, so the mouse has to pass through to the widgets beneath
  // it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void DropHighlight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = DesignColor::accent(palette());
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  QPainterPath shape;
  shape.addRoundedRect(box, 14, 14);
  painter.fillPath(shape, DesignColor::withOpacity(accent, 0.06));
  QPen dash(DesignColor::withOpacity(accent, 0.8), 1.5);
  // Qt measures dashes in pen widths, so dividing by the 1.5 pen gives dashes of 5 pixels and gaps
  // of 4.
  dash.setDashPattern({5 / 1.5, 4 / 1.5});
  painter.setPen(dash);
  painter.drawPath(shape);
  const QFont font = DesignFont::system(11, QFont::Medium);
  const QString label = QString::fromUtf8(kLabel);
  const int symbol = 12, gap = 5;
  // Symbol, gap and label are centred as one group. A label 123 pixels wide makes 12 + 5 + 123 =
  // 140, so the group starts 70 pixels left of the centre.
  const int width = symbol + gap + QFontMetrics(font).horizontalAdvance(label);
  const QPointF at(box.center().x() - width / 2.0, box.center().y());
  painter.drawPixmap(QPointF(at.x(), at.y() - symbol / 2.0),
                     Symbols::pixmap("paperclip", symbol, accent, devicePixelRatioF()));
  painter.setFont(font);
  painter.setPen(accent);
  painter.drawText(QRectF(at.x() + symbol + gap, at.y() - 10, width, 20), Qt::AlignLeft | Qt::AlignVCenter, label);
}

// ---- the panel -----------------------------------------------------------------------

ChatPanel::ChatPanel(ChatModel& chat, Environment environment, QWidget* parent)
    : QWidget(parent), chat_(chat), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("chatPanel"));
  setAcceptDrops(true);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  // The empty state: the mascot, the title, the line and the starter requests.
  empty_ = new QWidget;
  empty_->setObjectName(QStringLiteral("emptyState"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(12, 20, 12, 12);
  emptyColumn->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->setContentsMargins(0, 0, 0, 4);
  header->addWidget(new MascotView(Mascot::director, 48), 0, Qt::AlignVCenter);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* title = new QLabel(QString::fromUtf8(kTitle));
  title->setTextFormat(Qt::PlainText);
  title->setFont(DesignFont::headline());
  auto* line = new QLabel(QString::fromUtf8(kExplanation));
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setFont(DesignFont::caption());
  QPalette secondary = line->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  line->setPalette(secondary);
  words->addStretch();
  words->addWidget(title);
  words->addWidget(line);
  words->addStretch();
  header->addLayout(words, 1);
  emptyColumn->addLayout(header);
  for (const std::string& request : suggestions()) {
    auto* starter = new SuggestionButton(q(request), DesignFont::caption());
    starter->setObjectName(QStringLiteral("starter"));
    connect(starter, &QAbstractButton::clicked, this, [this, request] { chat_.send(request, {}, {}); });
    emptyColumn->addWidget(starter);
  }
  emptyColumn->addStretch(1);
  // In a short sidebar the empty state scrolls rather than squeezing its lines.
  emptyScroll_ = new QScrollArea;
  emptyScroll_->setObjectName(QStringLiteral("emptyScroll"));
  emptyScroll_->setFrameShape(QFrame::NoFrame);
  emptyScroll_->setWidgetResizable(true);
  emptyScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  emptyScroll_->viewport()->setAutoFillBackground(false);
  empty_->setAutoFillBackground(false);
  emptyScroll_->setWidget(empty_);
  column_->addWidget(emptyScroll_, 1);

  list_ = new ChatListView(chat_);
  // The filter offers the list's key presses to panelKey before the list handles them.
  list_->installEventFilter(this);
  column_->addWidget(list_, 1);

  storyboard_ = new StoryboardCard(
      chat_.projectURL(), [this] { approveStoryboard(); }, [this](const std::string& text) { changeStoryboard(text); },
      environment_.storyboardPlans);
  column_->addWidget(storyboard_);
  // A turn may have proposed or rewritten the plan: look again when one ends.
  connect(&chat_, &ChatModel::isWorkingChanged, this, [this] {
    // Only the end of a turn reloads the card; the same signal at the start of one is ignored.
    if (!chat_.isWorking()) storyboard_->reload();
  });

  // The composer, 12 pixels inside the panel.
  MessageComposer::Parts parts;
  // Without a factory both chips stay null, which is why later code checks each chip before using
  // it.
  if (environment_.makeIdeasButton) {
    ideasWide_ = environment_.makeIdeasButton(true);
    ideasCompact_ = environment_.makeIdeasButton(false);
    for (ComposerChip* chip : {ideasWide_, ideasCompact_})
      if (chip) connect(chip, &QAbstractButton::clicked, this, [this] { showIdeas(!showingIdeas()); });
  }
  parts.ideasWide = ideasWide_;
  parts.ideasCompact = ideasCompact_;
  parts.references = environment_.references;
  parts.availableModels = environment_.availableModels;
  parts.openSettings = environment_.openSettings;
  parts.newLineKeys = (environment_.keys ? environment_.keys : &ChatPanel::defaultKeys)("assistant.newLine");
  composer_ = new MessageComposer(chat_, std::move(parts));
  composerHost_ = new QWidget;
  auto* hostLayout = new QVBoxLayout(composerHost_);
  hostLayout->setContentsMargins(12, 12, 12, 12);
  hostLayout->addWidget(composer_);
  // The composer must stay the last item of the column: showIdeas inserts the ideas just before
  // the last position.
  column_->addWidget(composerHost_);
  connect(composer_, &MessageComposer::attachRequested, this, &ChatPanel::chooseFiles);

  // The highlight is a child of the panel but not part of the column, so its geometry is set by
  // hand on a resize and when a drag begins.
  highlight_ = new DropHighlight(this);

  connect(&chat_, &ChatModel::itemInserted, this, &ChatPanel::refreshEmpty);
  connect(&chat_, &ChatModel::itemRemoved, this, &ChatPanel::refreshEmpty);
  connect(&chat_, &ChatModel::isWorkingChanged, this, &ChatPanel::refreshWorking);
  connect(&chat_, &ChatModel::itemChanged, this, &ChatPanel::refreshWorking);
  connect(&chat_, &ChatModel::itemInserted, this, &ChatPanel::refreshWorking);
  // The signals report only later changes, and the chat may already hold rows or be working when
  // the panel is built.
  refreshEmpty();
  refreshWorking();
}

QList<SuggestionButton*> ChatPanel::starters() const { return empty_->findChildren<SuggestionButton*>(); }

// Exactly one of the two is visible, so the one shown takes all the stretch they both ask for.
void ChatPanel::refreshEmpty() {
  const bool empty = chat_.items().empty();
  emptyScroll_->setVisible(empty);
  list_->setVisible(!empty);
}

void ChatPanel::refreshWorking() {
  // The indicator waits while a card does: the person is the one to act.
  // A card is announced before the chat marks it as waiting: look again once it has.
  QTimer::singleShot(0, this, [this] {
    list_->rows().setShowsWorking(chat_.isWorking() && !chat_.pendingConfirmation());
    list_->viewport()->update();
  });
  // This pass updates the indicator at once; the queued one above corrects it if a card has been
  // marked as waiting by then.
  list_->rows().setShowsWorking(chat_.isWorking() && !chat_.pendingConfirmation());
  list_->viewport()->update();
}

void ChatPanel::showIdeas(bool open) {
  // Both chips are set before the early return, so a call that changes nothing else still brings
  // them in line with the requested state.
  for (ComposerChip* chip : {ideasWide_, ideasCompact_})
    if (chip) chip->setOn(open);
  if (open == showingIdeas() || !environment_.makeIdeasPanel) return;
  if (open) {
    ideas_ = environment_.makeIdeasPanel([this](const std::string& phrase) { pickIdea(phrase); },
                                         [this] { showIdeas(false); });
    if (!ideas_) return;
    ideas_->setObjectName(QStringLiteral("ideasPanel"));
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("ideasHost"));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(ideas_);
    column_->insertWidget(column_->count() - 1, host);
    // The height limit is applied before the animation starts, so the ideas do not rise at one
    // size and then jump to another.
    fitIdeas();
    // It grows up out of the composer; with Reduce Motion it only fades in.
    riseIn(host, ideasCurve(true), kIdeasFromScale, kIdeasFromOffset);
    ideas_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // ideas_ is emptied before the fade begins, so showingIdeas() is false at once and the ideas can
  // be reopened as a new panel while the old one fades. The parent is the host, which carries the
  // margins and takes the ideas with it when deleted.
  QWidget* host = std::exchange(ideas_, nullptr)->parentWidget();
  // Closing can be called from within the ideas panel's own callback, so deletion is left to the
  // event loop after the fade.
  fadeOut(host, ideasCurve(false), [host] { host->deleteLater(); });
}

void ChatPanel::pickIdea(const std::string& phrase) {
  // The phrase is combined with the draft already there, so picking an idea does not lose what was
  // typed, and nothing is sent yet.
  chat_.setComposerDraft(prependNote(phrase, chat_.composerDraft()));
  showIdeas(false);
  composer_->focusField();
}

void ChatPanel::approveStoryboard() {
  // The card has stored the approval already: a running turn takes the request in
  // or queues it, so an approved plan is never left unbuilt.
  chat_.send(kStoryboardApproved, {}, {});
}

// The text becomes the whole draft and the field takes the focus, so the person can edit it before
// sending.
void ChatPanel::changeStoryboard(const std::string& text) {
  chat_.setComposerDraft(text);
  composer_->focusField();
}

void ChatPanel::chooseFiles() {
  const auto files = environment_.chooseFiles ? environment_.chooseFiles(this) : openPanel(this);
  if (!files.empty()) composer_->attach(files);
}

void ChatPanel::dropFiles(const std::vector<std::filesystem::path>& files) {
  // Qt sends no leave event after a drop, so the highlight has to be ended here.
  setDropTargeted(false);
  composer_->attach(files);
}

void ChatPanel::setDropTargeted(bool targeted) {
  // Drag moves arrive continuously; without this check each one would start the fade again.
  if (targeted == dropTargeted_) return;
  dropTargeted_ = targeted;
  if (targeted) {
    highlight_->setGeometry(rect());
    // Widgets added later, such as the ideas, are stacked above the highlight until it is raised.
    highlight_->raise();
    fadeIn(highlight_, Motion::hover);
  } else {
    fadeOut(highlight_, Motion::hover, [this] {
      // A drag may have come back while the highlight was fading out; hiding it then would remove
      // it from under the new drag.
      if (!dropTargeted_) highlight_->hide();
    });
  }
}

void ChatPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Leaving the event unaccepted refuses a drag without URLs, such as plain text.
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  setDropTargeted(true);
}

void ChatPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  setDropTargeted(true);
}

void ChatPanel::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void ChatPanel::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  dropFiles(localFiles(event->mimeData()));
}

void ChatPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  highlight_->setGeometry(rect());
  // The storyboard never takes more than its share (in a short panel, the room for a
  // few rows): its beats scroll inside it.
  const int room = height() - composerHost_->sizeHint().height() - kLeastConversation;
  // With a composer of 100 pixels, a panel of 800 allows max(360, min(230, 644)) = 360, one of 400
  // allows max(180, min(230, 244)) = 230, and one of 300 allows max(135, min(230, 144)) = 144.
  // When the room turns negative, the share still applies.
  storyboard_->setMaximumHeight(std::max(int(height() * kStoryboardShare), std::min(kStoryboardRoom, room)));
  fitIdeas();
}

void ChatPanel::fitIdeas() {
  if (!ideas_ || !environment_.fitIdeas) return;
  // The ideas take what the composer leaves; the conversation scrolls behind them.
  environment_.fitIdeas(ideas_, height() - composerHost_->sizeHint().height());
}

bool ChatPanel::panelKey(QKeyEvent* event, bool act) {
  // While the person types, the send key belongs to the composer and must not approve a waiting
  // card.
  const bool inField = QApplication::focusWidget() == composer_->textField();
  const auto keys = environment_.keys ? environment_.keys : &ChatPanel::defaultKeys;
  // Stop is taken only during a turn and with the ideas closed. While they are open the key is
  // left to other handlers, so Escape does not end the turn.
  if (matchesKeys(*event, keys("assistant.stop")) && chat_.isWorking() && !showingIdeas()) {
    if (act) chat_.stop();
    return true;
  }
  // The send key applies the waiting change only when no painted button has the focus. If Tab has
  // reached a button on the card, such as a refusal, Return must press that button and not
  // approve.
  if (matchesKeys(*event, keys("assistant.send")) && !inField && !list_->focusedButton() &&
      chat_.pendingConfirmation()) {
    if (act) chat_.resolveConfirmation(true);
    return true;
  }
  return false;
}

bool ChatPanel::event(QEvent* event) {
  // Passing false matters: the key press follows this event, and acting on both would stop or
  // approve twice.
  if (event->type() == QEvent::ShortcutOverride && panelKey(static_cast<QKeyEvent*>(event), false)) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void ChatPanel::keyPressEvent(QKeyEvent* event) {
  if (panelKey(event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps the key from the list once the panel has acted on it. When panelKey
  // declines, as it does for Return on a focused button, the list goes on to handle the key
  // itself.
  if (watched == list_ && event->type() == QEvent::KeyPress && panelKey(static_cast<QKeyEvent*>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevanto
