/*
 * Builds a side column of fixed navigation buttons above and below a scrolling list of chats,
 * imports and recent recordings. The HomeSidebarModel holds the data: clicks, menu entries and the
 * rename field call it, and its signals bring the widgets up to date through rebuild, showRename
 * and showProblem. A rebuild refills the item model, storing a kind and a key on the rows; the
 * delegate paints by the kind, and the handlers find the chat or recording by the key. syncing_
 * marks selection changes made by the code, and rebuildPending_ holds back a refill while a name
 * is being edited.
 */
#include "home/HomeSidebar.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "home/ImportingRow.h"

namespace brevanto {

namespace {

// Shared by the navigation buttons and the chat rows, and the least height an import row may have.
constexpr int kRowHeight = 28;
// The gap from the column's edge to a row's tinted shape. The delegate, the import rows and the
// rename field all use it, so that they line up.
constexpr int kRowInset = 8;

// A string_view need not end in a zero byte, so its length goes along with the pointer.
QString qtext(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Sections as small headers, chats as one line (the current one tinted), recordings
// as a name over a date and length.
class SidebarDelegate : public QStyledItemDelegate {
 public:
  // Colours come from this widget's palette at paint time, not from the view's option, so a
  // changed palette shows at the next repaint. The widget is borrowed and must outlive the
  // delegate.
  SidebarDelegate(QWidget* colours, QObject* parent) : QStyledItemDelegate(parent), colours_(colours) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    switch (kind(index)) {
      case HomeSidebar::RowKind::import:
        // An import's height depends on how its text wraps, so rebuild measures it and stores it
        // on the item; the other kinds have fixed heights.
        return index.data(Qt::SizeHintRole).toSize();
      case HomeSidebar::RowKind::section:
        return {option.rect.width(), 30};
      case HomeSidebar::RowKind::chat:
        return {option.rect.width(), kRowHeight};
      case HomeSidebar::RowKind::recording:
        return {option.rect.width(), 40};
    }
    return {};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QPalette& palette = colours_->palette();
    // In a list 240 wide the tinted shape runs from 8 to 232 and the text from 16 to 224. The one
    // pixel taken off above and below leaves a gap of two between the shapes of neighbouring rows.
    const QRect row = option.rect.adjusted(kRowInset, 1, -kRowInset, -1);
    const QRect inner = row.adjusted(8, 0, -8, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const HomeSidebar::RowKind rowKind = kind(index);
    if (rowKind == HomeSidebar::RowKind::import) {  // its row widget draws it
      painter->restore();
      return;
    }
    if (rowKind == HomeSidebar::RowKind::section) {
      painter->setFont(DesignFont::system(11, QFont::DemiBold));
      painter->setPen(DesignColor::secondary(palette));
      // Moving the top down by 8 centres the title in the lower part of its row, so a header sits
      // nearer to the rows it heads than to those above it.
      painter->drawText(inner.adjusted(0, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
      painter->restore();
      return;
    }
    // Only chat items are selectable, so the accent tint falls on chats alone; a recording gets at
    // most the fainter hover tint.
    if (selected || hovered) {
      QPainterPath shape;
      shape.addRoundedRect(row, 6, 6);
      painter->fillPath(shape, selected ? DesignColor::withOpacity(DesignColor::accent(palette), 0.14)
                                        : DesignColor::withOpacity(DesignColor::primary(palette), 0.06));
    }
    if (rowKind == HomeSidebar::RowKind::chat) {
      // The font has to be set before the title is shortened, because the painter's metrics follow
      // its current font.
      painter->setFont(DesignFont::body());
      painter->setPen(selected ? DesignColor::accent(palette) : DesignColor::primary(palette));
      const QString title = painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, inner.width());
      painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title);
    } else {
      const QFont name = DesignFont::body();
      const QFont sub = DesignFont::caption();
      const int nameHeight = QFontMetrics(name).height();
      const int subHeight = QFontMetrics(sub).height();
      // Centres the two lines and the one pixel between them as a block. A recording's row of 40
      // leaves 38 inside; with lines of 16 and 13 the name starts (38 - 16 - 1 - 13) / 2 = 4 below
      // the top.
      const int top = inner.top() + (inner.height() - nameHeight - 1 - subHeight) / 2;
      painter->setFont(name);
      painter->setPen(DesignColor::primary(palette));
      painter->drawText(QRect(inner.left(), top, inner.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, inner.width()));
      painter->setFont(sub);
      painter->setPen(DesignColor::secondary(palette));
      painter->drawText(QRect(inner.left(), top + nameHeight + 1, inner.width(), subHeight),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(index.data(HomeSidebar::subtitleRole).toString(),
                                                          Qt::ElideRight, inner.width()));
    }
    painter->restore();
  }

  // An invalid index gives an empty value, which reads as 0 and so looks like a real kind. Callers
  // that may hold an invalid index must test that themselves.
  static HomeSidebar::RowKind kind(const QModelIndex& index) {
    return static_cast<HomeSidebar::RowKind>(index.data(HomeSidebar::kindRole).toInt());
  }

 private:
  QWidget* colours_;
};

// Makes one button per row, in the order given. The block has no parent yet; the caller's layout
// takes it over. The set of buttons is fixed from here on, and rebuild only refreshes what they
// show.
QWidget* navigationBlock(const std::vector<SidebarRow>& rows, HomeSidebarModel& model, QMargins margins, bool divider) {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(margins);
  column->setSpacing(1);
  if (divider) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(127, 127, 127, 60);"));
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(8, 0, 8, 4);
    inset->addWidget(line);
    column->addLayout(inset);
  }
  for (const SidebarRow& row : rows) {
    auto* button = new SidebarRowButton(row, block);
    const SidebarRow::Kind kind = row.kind;
    // The model is the context of the connection, so the connection ends with the model even
    // though the buttons are destroyed after it. The kind captured here stays right because
    // rebuild gives a button only rows of its own kind.
    QObject::connect(button, &QAbstractButton::clicked, &model, [&model, kind] { model.activate(kind); });
    column->addWidget(button);
  }
  return block;
}

}  // namespace

// ---- the navigation row ----

SidebarRowButton::SidebarRowButton(SidebarRow row, QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Goes through setRow so that the first row and later updates set the text, tooltip and enabled
  // state in the same way.
  setRow(std::move(row));
}

// Replaces everything the button shows. The title is also kept as the button's own text, which
// paintEvent draws and assistive tools read, so the two can't drift apart.
void SidebarRowButton::setRow(SidebarRow row) {
  row_ = std::move(row);
  setText(QString::fromStdString(row_.title));
  setAccessibleName(text());
  setToolTip(QString::fromStdString(row_.tooltip));
  setEnabled(row_.enabled);
  update();
}

QSize SidebarRowButton::sizeHint() const { return {160, kRowHeight}; }

void SidebarRowButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SidebarRowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  QRectF area = rect();
  if (isDown()) {
    // Pressed rows shrink a little about their centre.
    const QPointF centre = area.center();
    area.setSize(area.size() * 0.98);
    area.moveCenter(centre);
  }
  // An active row keeps its accent tint under the pointer, and a disabled one gets no hover tint.
  // With neither, the colour stays transparent and no shape is drawn.
  QColor fill = Qt::transparent;
  if (row_.active)
    fill = DesignColor::withOpacity(DesignColor::accent(colours), 0.14);
  else if (hovered_ && isEnabled())
    fill = DesignColor::withOpacity(DesignColor::primary(colours), 0.06);
  if (fill.alpha() > 0) {
    QPainterPath shape;
    shape.addRoundedRect(area, 6, 6);
    painter.fillPath(shape, fill);
  }
  // Active is tested first, so an active row keeps the accent ink even when it is disabled.
  const QColor ink = row_.active   ? DesignColor::accent(colours)
                     : isEnabled() ? DesignColor::primary(colours)
                                   : DesignColor::secondary(colours);
  // Measured from the shrunken area, so the symbol and title move with a press: a button 200 wide
  // shrinks to 196, its left edge goes to 2 and the symbol frame from 8 to 10.
  const int symbolLeft = static_cast<int>(area.left()) + kRowInset;
  const QPixmap symbol = Symbols::pixmap(row_.symbol, 15, ink, devicePixelRatioF());
  const QRect symbolFrame(symbolLeft, 0, 18, height());
  // Centres the 15-pixel symbol in a frame 18 wide, where 7 is half of 15 rounded down. At rest,
  // in a row 28 high, the frame's centre is (16, 13) and the symbol's corner lands on (9, 6).
  painter.drawPixmap(QRect(QPoint(0, 0), QSize(15, 15)).translated(symbolFrame.center() - QPoint(7, 7)), symbol);
  painter.setFont(DesignFont::body());
  painter.setPen(ink);
  // The title starts 12 after the symbol frame, at 38 at rest, and gives up the same room on the
  // right as other rows do, being shortened to what is left.
  const QRect title(symbolFrame.right() + 1 + 12, 0, width() - symbolFrame.right() - 12 - kRowInset, height());
  painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
}

// ---- the rename field ----

SidebarRenameField::SidebarRenameField(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("sidebarRename"));
  setFrame(false);
  setPlaceholderText(qtext(SidebarText::kNamePlaceholder));
  setFont(DesignFont::body());
}

// Reports the end of the edit once. Return makes the field go away, which can also take its focus;
// without done_ that focus loss would follow the commit with a cancel.
void SidebarRenameField::finish(bool commit) {
  if (done_) return;
  done_ = true;
  if (commit)
    emit committed();
  else
    emit cancelled();
}

void SidebarRenameField::keyPressEvent(QKeyEvent* event) {
  // Return and Escape end here and are not passed on, so neither the line edit nor a parent widget
  // acts on them as well.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    finish(true);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    finish(false);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// Losing the focus for any reason, switching windows included, drops the typed name; only Return
// or Enter commits it. The base class goes first, so that the field has settled before listeners
// take it away.
void SidebarRenameField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  finish(false);
}

// ---- the sidebar ----

HomeSidebar::HomeSidebar(std::unique_ptr<HomeSidebarModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("homeSidebar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  top_ = navigationBlock(model_->topRows(), *model_, QMargins(12, 8, 12, 4), false);
  column->addWidget(top_);

  rows_ = new QStandardItemModel(this);
  list_ = new QTreeView;
  list_->setObjectName(QStringLiteral("sidebarList"));
  list_->setModel(rows_);
  list_->setHeaderHidden(true);
  // Without arrows, indentation or folding by the person, the two-level tree reads as a flat list
  // under headers. Clearing the rows loses their expanded state, so rebuild expands them again.
  list_->setRootIsDecorated(false);
  list_->setIndentation(0);
  list_->setItemsExpandable(false);
  list_->setExpandsOnDoubleClick(false);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMouseTracking(true);
  list_->setAttribute(Qt::WA_MacShowFocusRect, false);
  // A click in the list leaves the keyboard focus where it was.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setItemDelegate(new SidebarDelegate(this, list_));
  list_->viewport()->setAutoFillBackground(false);
  // Turns off the view's own highlight, which would otherwise show behind the rounded shapes the
  // delegate paints.
  list_->setStyleSheet(
      QStringLiteral("QTreeView { background: transparent; }"
                     "QTreeView::item:selected, QTreeView::item:hover { background: transparent; }"));
  column->addWidget(list_, 1);

  bottom_ = navigationBlock(model_->bottomRows(), *model_, QMargins(12, 0, 12, 12), true);
  column->addWidget(bottom_);

  auto* home = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
  // Works wherever the focus is within this window, not just in the sidebar.
  home->setContext(Qt::WindowShortcut);
  connect(home, &QShortcut::activated, model_.get(), [this] { model_->activate(SidebarRow::Kind::home); });

  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Changes made by rebuild and syncSelection come through here too; without this test, they
    // would be taken for the person picking a chat.
    if (syncing_) return;
    const QModelIndexList picked = list_->selectionModel()->selectedIndexes();
    // A selection cleared to nothing is no choice (a click on a recording clears it).
    if (!picked.isEmpty() && SidebarDelegate::kind(picked.first()) == RowKind::chat)
      model_->selectChat(picked.first().data(keyRole).toString().toStdString());
    syncSelection();  // the current chat shows selected, also when another can't be read
  });
  // Recordings can't be selected, so they open on the click itself, while chats go through the
  // selection handler above.
  connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    if (SidebarDelegate::kind(index) == RowKind::recording)
      model_->openRecording(index.data(keyRole).toString().toStdString());
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    // The point is in the viewport's coordinates, so both the lookup and the mapping to the screen
    // use the viewport. No menu comes back for empty space or a header.
    if (QMenu* menu = contextMenu(list_->indexAt(point))) menu->popup(list_->viewport()->mapToGlobal(point));
  });
  connect(model_.get(), &HomeSidebarModel::changed, this, &HomeSidebar::rebuild);
  connect(model_.get(), &HomeSidebarModel::renamingChanged, this, &HomeSidebar::showRename);
  connect(model_.get(), &HomeSidebarModel::renameProblemChanged, this, &HomeSidebar::showProblem);
  // The signals tell only of later changes, so the first fill is made here.
  rebuild();
}

HomeSidebar::~HomeSidebar() {
  // The field's focus-out as the sidebar goes must not reach a half-destroyed model.
  if (field_) field_->disconnect(this);
}

// A faint column of its own, edged on the side of the detail area.
void HomeSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), DesignColor::withOpacity(DesignColor::primary(palette()), 0.035));
  painter.fillRect(QRect(width() - 1, 0, 1, height()), DesignColor::withOpacity(DesignColor::primary(palette()), 0.1));
}

QList<SidebarRowButton*> HomeSidebar::navigationButtons() const {
  return top_->findChildren<SidebarRowButton*>() + bottom_->findChildren<SidebarRowButton*>();
}

SidebarRowButton* HomeSidebar::navigationButton(SidebarRow::Kind kind) const {
  for (SidebarRowButton* button : navigationButtons())
    if (button->row().kind == kind) return button;
  return nullptr;
}

// Searches below the section headers as well. The key alone doesn't tell a chat from a recording
// or an import, so the kind is checked too; an invalid index means the chat isn't listed.
QModelIndex HomeSidebar::chatIndex(const std::string& id) const {
  const QModelIndexList found =
      rows_->match(rows_->index(0, 0), keyRole, QString::fromStdString(id), 1, Qt::MatchExactly | Qt::MatchRecursive);
  for (const QModelIndex& index : found)
    if (SidebarDelegate::kind(index) == RowKind::chat) return index;
  return {};
}

QModelIndex HomeSidebar::recordingIndex(const std::filesystem::path& bundle) const {
  // Asks for all matches, not just the first, so a row of another kind with the same key can't
  // hide the recording.
  const QModelIndexList found = rows_->match(rows_->index(0, 0), keyRole, QString::fromStdString(bundle.string()), -1,
                                             Qt::MatchExactly | Qt::MatchRecursive);
  for (const QModelIndex& index : found)
    if (SidebarDelegate::kind(index) == RowKind::recording) return index;
  return {};
}

void HomeSidebar::rebuild() {
  const auto top = model_->topRows();
  const auto bottom = model_->bottomRows();
  // The navigation buttons are updated in place, even during a rename, because the field covers a
  // list row and not these. The parent block tells which of the two sets a button belongs to.
  for (SidebarRowButton* button : navigationButtons()) {
    for (const SidebarRow& row : button->parentWidget() == top_ ? top : bottom)
      if (row.kind == button->row().kind) button->setRow(row);
  }
  // A rename under way keeps its row; the list catches up once it ends.
  if (model_->isRenaming()) {
    rebuildPending_ = true;
    return;
  }
  rebuildPending_ = false;
  // Held until the rows are back, so that emptying and refilling the list picks no chat.
  syncing_ = true;
  rows_->clear();
  const auto section = [this](std::string_view title) {
    auto* item = new QStandardItem(qtext(title));
    item->setData(static_cast<int>(RowKind::section), kindRole);
    // Enabled but not selectable, so a header is drawn normally and a click can't make it the
    // selection.
    item->setFlags(Qt::ItemIsEnabled);
    rows_->appendRow(item);
    return item;
  };
  const auto chats = model_->chats();
  if (!chats.empty()) {
    QStandardItem* chatsSection = section(SidebarText::kChats);
    for (const SidebarChats::Chat& chat : chats) {
      auto* item = new QStandardItem(QString::fromStdString(chat.title));
      item->setData(static_cast<int>(RowKind::chat), kindRole);
      item->setData(QString::fromStdString(chat.id), keyRole);
      item->setToolTip(QString::fromStdString(chat.title));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      chatsSection->appendRow(item);
    }
  }
  const auto recent = model_->recent();
  const std::vector<Job> importing = model_->importing();
  std::vector<std::pair<QStandardItem*, ImportingRow*>> importRows;
  if (!recent.empty() || !importing.empty()) {
    QStandardItem* recordings = section(SidebarText::kRecentRecordings);
    for (const Job& job : importing) {
      // Captures the job's id by value, since the list of jobs is local to this call and the row
      // outlives it.
      auto* row = new ImportingRow(job, [this, id = job.id] { model_->dismissImport(id); });
      auto* item = new QStandardItem(QString::fromStdString(job.title));
      item->setData(static_cast<int>(RowKind::import), kindRole);
      item->setData(QString::number(job.id), keyRole);
      // As tall as its wrapped sentence needs at the list's width.
      const int width = std::max(list_->viewport()->width() - 2 * kRowInset - 4, 150);
      // Applies the style and its fonts now; measured before that, the text could wrap differently
      // from how it is shown.
      row->ensurePolished();
      const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
      item->setData(QSize(width, std::max(height, kRowHeight)), Qt::SizeHintRole);
      item->setFlags(Qt::ItemIsEnabled);
      recordings->appendRow(item);
      importRows.emplace_back(item, row);
    }
    for (const ProjectSummary& project : recent) {
      auto* item = new QStandardItem(QString::fromStdString(project.displayName()));
      item->setData(static_cast<int>(RowKind::recording), kindRole);
      item->setData(QString::fromStdString(project.url.string()), keyRole);
      item->setData(QString::fromStdString(model_->subtitle(project)), subtitleRole);
      item->setToolTip(qtext(SidebarText::kOpenTip));
      item->setFlags(Qt::ItemIsEnabled);  // a click opens it; it is never the selection
      recordings->appendRow(item);
    }
  }
  list_->expandAll();
  // New jobs fade in; the rows of jobs already shown come back as they were.
  std::set<std::uint64_t> shown;
  for (const auto& [item, row] : importRows) {
    // Inset as the other rows are.
    auto* inset = new QWidget;
    auto* frame = new QHBoxLayout(inset);
    frame->setContentsMargins(kRowInset + 4, 0, kRowInset, 0);
    frame->addWidget(row);
    // The view takes ownership of the widget placed on the index and drops it when the rows are
    // cleared, which is why each rebuild makes new ones.
    list_->setIndexWidget(item->index(), inset);
    const std::uint64_t id = row->job().id;
    if (!shownImports_.contains(id)) fadeIn(row, ReduceMotion::isOn() ? MotionCurve::easeOut(0.15) : Motion::appear);
    shown.insert(id);
  }
  // Replaces the old set instead of adding to it, so the ids of jobs no longer listed are
  // forgotten.
  shownImports_ = std::move(shown);
  syncing_ = false;
  // Comes after syncing_ is released, since syncSelection raises and lowers that flag itself.
  syncSelection();
}

// Makes the selection follow the model's current chat. With no current chat, or one that isn't
// listed, nothing is selected.
void HomeSidebar::syncSelection() {
  syncing_ = true;
  const auto current = model_->currentChat();
  const QModelIndex index = current ? chatIndex(*current) : QModelIndex();
  if (index.isValid())
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  else
    list_->selectionModel()->clearSelection();
  syncing_ = false;
}

QMenu* HomeSidebar::contextMenu(const QModelIndex& index) {
  const RowKind kind = SidebarDelegate::kind(index);
  if (!index.isValid() || kind == RowKind::section) return nullptr;
  auto* menu = new QMenu(this);
  // The menu is shown without waiting for a choice, so it deletes itself on closing; the caller
  // has nothing to free.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const std::string key = index.data(keyRole).toString().toStdString();
  if (kind == RowKind::chat) {
    const SidebarChats::Chat chat{key, index.data().toString().toStdString()};
    menu->addAction(qtext(SidebarText::kRename), this, [this, chat] { model_->startRename(chat); });
    menu->addSeparator();
    menu->addAction(qtext(SidebarText::kDelete), this, [this, key] { model_->deleteChat(key); });
    return menu;
  }
  const std::filesystem::path bundle = key;
  const auto project = model_->recording(bundle);
  const RecordingActions allowed = project ? recordingActions(*project) : RecordingActions{};
  menu->addAction(qtext(SidebarText::kOpenInEditor), this, [this, bundle] { model_->openRecording(bundle); });
  // Wraps a model action so that the recording is looked up again when the entry is picked. The
  // list may have changed while the menu was open, and a recording that has gone by then makes the
  // entry do nothing.
  const auto act = [this, bundle](void (HomeSidebarModel::*action)(const ProjectSummary&)) {
    return [this, bundle, action] {
      if (const auto now = model_->recording(bundle)) (model_.get()->*action)(*now);
    };
  };
  menu->addAction(qtext(SidebarText::kRename), this,
                  [this, bundle] {
                    if (const auto now = model_->recording(bundle)) model_->startRename(*now);
                  })
      ->setEnabled(allowed.rename);
  menu->addAction(qtext(SidebarText::kShowInFiles), this, act(&HomeSidebarModel::reveal))->setEnabled(allowed.show);
  menu->addSeparator();
  menu->addAction(qtext(SidebarText::kMoveToTrash), this, act(&HomeSidebarModel::moveToTrash))
      ->setEnabled(allowed.trash);
  return menu;
}

// Runs whenever a rename starts, changes or ends. The old field always goes first, then a new one
// is placed if a rename is still under way.
void HomeSidebar::showRename() {
  if (field_) {
    SidebarRenameField* old = field_;
    // Order matters: hiding the field can take its focus and so report a cancel, which must find
    // field_ empty and the connection gone. Deletion is put off because this may run inside the
    // field's own signal.
    field_ = nullptr;
    old->disconnect(this);
    old->hide();
    old->deleteLater();
  }
  if (!model_->isRenaming()) {
    // Catches up on list changes that were held back while the field was open.
    if (rebuildPending_) rebuild();
    return;
  }
  QModelIndex index;
  if (const auto* id = std::get_if<std::string>(&model_->renaming())) index = chatIndex(*id);
  if (const auto* bundle = std::get_if<std::filesystem::path>(&model_->renaming())) index = recordingIndex(*bundle);
  if (!index.isValid()) {
    // The row to rename isn't in the list, so the rename is called off; left open, it would have
    // no field to end it and would keep holding back every rebuild.
    model_->cancelRename();
    return;
  }
  // Scrolls first, because the field is placed from the row's position in the viewport as it is at
  // that moment.
  list_->scrollTo(index);
  auto* field = new SidebarRenameField(list_->viewport());
  field->setText(QString::fromStdString(model_->newName()));
  field->selectAll();
  const QRect row = list_->visualRect(index).adjusted(kRowInset, 2, -kRowInset, -2);
  field->setGeometry(row);
  field->setStyleSheet(QStringLiteral("QLineEdit { border-radius: 6px; padding: 0 6px; }"));
  // textEdited reports only the person's typing, so filling in the starting name above doesn't
  // write back to the model.
  connect(field, &QLineEdit::textEdited, this, [this](const QString& name) { model_->setNewName(name.toStdString()); });
  connect(field, &SidebarRenameField::committed, this, [this] { model_->commitRename(); });
  connect(field, &SidebarRenameField::cancelled, this, [this] { model_->cancelRename(); });
  field_ = field;
  field->show();
  field->setFocus(Qt::OtherFocusReason);
}

// Brings the warning in line with the model: closed when there is no problem, otherwise opened or,
// if it is already up, given the new sentence.
void HomeSidebar::showProblem() {
  const auto& problem = model_->renameProblem();
  if (!problem) {
    if (alert_) alert_->close();
    return;
  }
  if (!alert_) {
    alert_ = new QMessageBox(QMessageBox::Warning, qtext(SidebarText::kRenameFailedTitle), {}, QMessageBox::Ok, this);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // However the box is closed, the model's problem is cleared with it, so the same failure isn't
    // left standing.
    connect(alert_, &QMessageBox::finished, model_.get(), [this] { model_->clearRenameProblem(); });
  }
  alert_->setText(qtext(SidebarText::kRenameFailedTitle));
  alert_->setInformativeText(QString::fromStdString(*problem));
  // Opens the box over its window and returns at once; the answer arrives through finished.
  alert_->open();
}

}  // namespace brevanto
