/*
 * Shows the library's projects as a searchable grid of cards, or an empty state, and carries out
 * what is asked of a card. LibraryModel holds the projects and the search text; ProjectCards turns
 * them into rows, and the view follows both through their signals. The picked project is
 * remembered as a path, not a row, so it survives model resets. Making space runs in stages: a
 * refusal check, a plan computed on a worker, a confirmation, then the job on a worker, with each
 * result coming back to the main thread through a QFutureWatcher.
 */
#include "library/view/LibraryView.h"

#include <algorithm>

#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <QAction>
#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "foundation/Formatting.h"
#include "foundation/Text.h"
#include "library/LibraryModel.h"
#include "library/view/ProjectCardDelegate.h"
#include "library/view/ProjectCards.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kMargin = 24;
constexpr int kMascotSide = 150;

// Looks at the entry itself without following it, so a symbolic link whose target is gone still
// counts as there. The error_code form reports a missing path as false instead of throwing.
bool itemExists(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder, ec));
}

}  // namespace

// Only NotAProject becomes the message box; any other exception from the summary or from `open`
// goes on to the caller. An unset `open` still answers true, since the answer tells whether a
// project was read.
bool openIfProject(LibraryModel& library, const fs::path& folder, const OpenProject& open, QWidget* front) {
  try {
    const ProjectSummary project = library.summary(folder);
    if (open) open(project.url);
    return true;
  } catch (const NotAProject& refused) {
    auto* box = new QMessageBox(QMessageBox::Warning, qtext(LibraryView::kOpenRefusedTitle),
                                QString::fromUtf8(refused.what()), QMessageBox::Ok, front ? front->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("openRefused"));
    // open() returns at once, so the rescan starts and the caller gets its answer while the box is
    // still up. That is why the box lives on the heap and deletes itself on closing.
    box->open();
    library.refresh();
    return false;
  }
}

// Wires up opening alone. The braces follow the order of Environment's members, so a member added
// or moved there has to be matched here.
LibraryView::LibraryView(LibraryModel& library, OpenProject open, QWidget* parent)
    : LibraryView(library, Environment{std::move(open), {}, {}, {}, {}, {}}, parent) {}

LibraryView::LibraryView(LibraryModel& library, Environment environment, QWidget* parent)
    : QWidget(parent), library_(library), env_(std::move(environment)) {
  setMinimumSize(560, 380);
  // The cards and the delegate come before makeGrid(), which reads the delegate's card size and
  // hands both to the grid.
  cards_ = new ProjectCards(library_, 0, this);
  delegate_ = new ProjectCardDelegate(kStillWidth, this, ProjectCardDelegate::Look::library);
  makeSearch();
  makeGrid();
  makeEmptyState();

  stack_ = new QStackedWidget(this);
  stack_->addWidget(grid_);
  stack_->addWidget(emptyState_);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(kMargin, 12, kMargin, 0);
  bar->addStretch(1);
  bar->addWidget(search_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(bar);
  auto* content = new QVBoxLayout;
  content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  content->addWidget(stack_);
  layout->addLayout(content, 1);
  // Has to follow makeGrid(): it connects to the grid's selection model, which setModel() creates.
  // Setting another model later would bring a new selection model without these connections.
  followGrid();

  // The signals connected above only tell of later changes, so the first choice between grid and
  // empty state is made by hand.
  showCardsOrNote();
}

// The search field, kept in step with the library's search text both ways.
void LibraryView::makeSearch() {
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("librarySearch"));
  search_->setPlaceholderText(qtext(kSearchPrompt));
  search_->setClearButtonEnabled(true);
  search_->setMinimumWidth(240);
  search_->setMaximumWidth(320);
  search_->setText(QString::fromStdString(library_.searchText()));
  connect(search_, &QLineEdit::textChanged, this,
          [this](const QString& text) { library_.setSearchText(text.toStdString()); });
  // Typing comes back here through the library's signal. The comparison ends that round trip, and
  // it spares the field a setText(), which would move the cursor to the end in the middle of
  // typing.
  connect(&library_, &LibraryModel::searchTextChanged, this, [this] {
    const QString text = QString::fromStdString(library_.searchText());
    if (search_->text() != text) search_->setText(text);
  });
}

// The grid of project cards.
void LibraryView::makeGrid() {
  grid_ = new QListView(this);
  grid_->setObjectName(QStringLiteral("libraryGrid"));
  grid_->setViewMode(QListView::IconMode);
  grid_->setFlow(QListView::LeftToRight);
  grid_->setWrapping(true);
  grid_->setMovement(QListView::Static);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setUniformItemSizes(true);
  grid_->setDragEnabled(false);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_->viewport()->setAttribute(Qt::WA_Hover);  // the card under the pointer is marked
  grid_->viewport()->setAutoFillBackground(false);
  grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  grid_->setSpacing(0);
  // The gap between cards is part of the cell size, which is why the view's own spacing is 0.
  // fitColumns() replaces this size when the grid is resized.
  grid_->setGridSize(delegate_->cardSize() + QSize(kSpacing, kSpacing));
  // Brings the grid's resizes and key presses to eventFilter() before the grid handles them.
  grid_->installEventFilter(this);
  grid_->setItemDelegate(delegate_);
  grid_->setModel(cards_);
}

// The empty state: the mascot, its note and the button that starts a recording.
void LibraryView::makeEmptyState() {
  emptyState_ = new QWidget(this);
  emptyState_->setObjectName(QStringLiteral("libraryEmptyState"));
  auto* mascot = new MascotView(Mascot::welcome, kMascotSide, emptyState_);
  mascot->setObjectName(QStringLiteral("libraryMascot"));
  empty_ = new QLabel(qtext(kEmptyText), emptyState_);
  empty_->setObjectName(QStringLiteral("libraryEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFont(DesignFont::title());
  auto* detail = new QLabel(qtext(kEmptyDetailText), emptyState_);
  detail->setAlignment(Qt::AlignCenter);
  detail->setFont(DesignFont::body());
  QPalette palette = detail->palette();
  palette.setColor(QPalette::WindowText, DesignColor::secondary(palette));
  detail->setPalette(palette);
  auto* record = new BVButton(qtext(kRecordText), BVButtonStyle::Kind::record, emptyState_);
  record->setObjectName(QStringLiteral("libraryRecord"));
  record->setSymbol("record.circle");
  connect(record, &QAbstractButton::clicked, this, [this] {
    if (env_.showMainWindow) env_.showMainWindow();
  });
  auto* emptyLayout = new QVBoxLayout(emptyState_);
  emptyLayout->setSpacing(16);
  emptyLayout->addStretch(1);
  emptyLayout->addWidget(mascot, 0, Qt::AlignHCenter);
  emptyLayout->addWidget(empty_);
  emptyLayout->addWidget(detail);
  emptyLayout->addSpacing(8);
  emptyLayout->addWidget(record, 0, Qt::AlignHCenter);
  emptyLayout->addStretch(1);
}

// Opening, picking, the menu of a card, and what a rescan or a load changes.
void LibraryView::followGrid() {
  connect(grid_, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { open(cards_->project(index.row()).url); });
  // The selection is the current card; a rescan or a search that hides it keeps it.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (index.isValid()) selection_ = cards_->project(index.row()).url;
  });
  // Nothing here clears the pick: a click on the grid's empty space (or a Control
  // click on the picked card) leaves its ring on, as Return and Delete still act on it.
  connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Selecting the row again emits this same signal once more; by then there is a selection, so
    // the second call returns here and the recursion ends. A pick hidden by the search has no row,
    // and nothing is selected.
    if (grid_->selectionModel()->hasSelection() || !selection_) return;
    if (const auto row = cards_->row(*selection_))
      grid_->selectionModel()->select(cards_->index(*row), QItemSelectionModel::Select);
  });
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = grid_->indexAt(at);
    if (!index.isValid()) return;
    QMenu* shown = menu(cards_->project(index.row()), this);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // The position arrives in the viewport's coordinates, as scroll areas report it, so the
    // viewport maps it to the screen. popup() doesn't wait for a choice; the menu frees itself
    // when it closes.
    shown->popup(grid_->viewport()->mapToGlobal(at));
  });
  // A reset drops the view's current index, so the pick is looked up again by path, as its row may
  // have changed. When the search hides it, `selection_` stays as it is and the ring returns with
  // a later reset that lists it.
  connect(cards_, &QAbstractItemModel::modelReset, this, [this] {
    if (const auto row = selection_ ? cards_->row(*selection_) : std::nullopt)
      grid_->setCurrentIndex(cards_->index(*row));
    showCardsOrNote();
  });
  connect(&library_, &LibraryModel::isLoadingChanged, this, &LibraryView::showCardsOrNote);
  connect(&library_, &LibraryModel::refreshEnded, this, &LibraryView::showCardsOrNote);
}

LibraryView::~LibraryView() = default;

// The path is stored even when no card shows it yet; the next model reset that lists the project
// then marks its card.
void LibraryView::select(const fs::path& project) {
  selection_ = project;
  if (const auto row = cards_->row(project)) grid_->setCurrentIndex(cards_->index(*row));
}

void LibraryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as a minimised window being
  // restored. Only a show made by the program rescans.
  if (!event->spontaneous()) library_.refresh();
}

// Answering true keeps the event from the grid. Resizes are acted on and then passed along, so the
// cells already have their new size when the grid lays itself out. Delete and Backspace are
// swallowed even when nothing can be trashed.
bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::Resize) fitColumns();
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const auto project = selectedProject();
      if (!project) return false;  // on to whoever else wants it
      open(project->url);
      return true;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      trashSelected();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Looks the path up in the library's current list, so a pick whose project has left the list gives
// nothing although `selection_` still holds it.
std::optional<ProjectSummary> LibraryView::selectedProject() const {
  if (!selection_) return std::nullopt;
  // Among every project, also one the search hides.
  for (const auto& project : library_.projects())
    if (project.url == *selection_) return project;
  return std::nullopt;
}

void LibraryView::trashSelected() {
  const auto project = selectedProject();
  if (!project || project->isPendingMove || !itemExists(project->url)) return;
  library_.trash(*project);
}

void LibraryView::open(const fs::path& project) {
  if (!itemExists(project)) {
    library_.refresh();  // it went since the scan: the list catches up, quietly
    return;
  }
  openIfProject(library_, project, env_.open, this);
}

// The actions capture their path or summary by value, because a rescan may replace the library's
// list while the menu is open. Enabled states are fixed when the menu is built, so opening and
// trashing test the folder again when chosen.
QMenu* LibraryView::menu(const ProjectSummary& project, QWidget* parent) {
  auto* shown = new QMenu(parent);
  shown->setObjectName(QStringLiteral("projectMenu"));
  shown->setToolTipsVisible(true);
  const bool there = itemExists(project.url);
  const bool compacting = ProjectCompactor::Activity::shared().contains(project.url);
  const fs::path url = project.url;
  QAction* openAction = shown->addAction(qtext(kOpenText), this, [this, url] { open(url); });
  openAction->setEnabled(there);
  QAction* reveal = shown->addAction(qtext(kShowInFilesText), this, [this, url] {
    if (env_.showInFiles) env_.showInFiles(url);
  });
  reveal->setEnabled(there);
  QAction* space = shown->addAction(qtext(compacting ? kMakingSpaceText : kMakeSpaceText), this,
                                    [this, project] { askToMakeSpace(project); });
  space->setToolTip(qtext(kMakeSpaceHelp));
  space->setEnabled(there && !compacting);
  shown->addSeparator();
  QAction* trash = shown->addAction(qtext(kTrashText), this, [this, project] {
    if (itemExists(project.url)) library_.trash(project);
  });
  trash->setEnabled(there && !project.isPendingMove);
  return shown;
}

void LibraryView::showMessage(const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, window()->windowTitle(), QString::fromStdString(text),
                              QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("makeSpaceResult"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  box->open();
}

void LibraryView::askToMakeSpace(const ProjectSummary& project) {
  std::optional<std::string> refusal;
  if (ProjectCompactor::Activity::shared().contains(project.url))
    refusal = std::string(ProjectCompactor::kAlreadyRunning);
  else if (env_.makeSpaceRefusal)
    refusal = env_.makeSpaceRefusal(project.url);
  if (refusal) {
    showMessage(*refusal);
    return;
  }
  using Planned = std::variant<ProjectCompactor::Plan, std::string>;
  // The watcher belongs to the view, so if the view is destroyed during planning the result is
  // dropped and no box appears. It is connected before setFuture(), so that even a plan that
  // finishes at once is noticed.
  auto* watcher = new QFutureWatcher<Planned>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, project] {
    watcher->deleteLater();
    const Planned planned = watcher->result();
    if (const auto* failure = std::get_if<std::string>(&planned)) {
      showMessage(*failure);
      return;
    }
    makingSpace_ = project;
    plan_ = std::get<ProjectCompactor::Plan>(planned);
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("makeSpaceConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(window()->windowTitle());
    box->setText(QString::fromStdString(fmt::format(fmt::runtime(kConfirmTitle), project.name)));
    box->setInformativeText(QString::fromStdString(plan_->summary()));
    QPushButton* go = box->addButton(qtext(kConfirmButton), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, go] {
      // Cancel, Escape and closing the box all count as no. makeSpace() reads `makingSpace_`, so
      // it has to run before the reset below.
      const bool confirmed = box->clickedButton() == go;
      if (confirmed) makeSpace();
      makingSpace_.reset();
      plan_.reset();
    });
    box->open();
  });
  // The worker gets copies of the path and the plan function and never touches the view, which may
  // go away meanwhile. A failure travels back as the string alternative of the variant, which the
  // handler above shows as a message.
  watcher->setFuture(QtConcurrent::run([url = project.url, plan = env_.plan]() -> Planned {
    try {
      return plan ? plan(url) : ProjectCompactor::plan(ProjectBundle{url});
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }));
}

// A run that ended larger than it began counts as zero: 1000 bytes before and 1200 after give
// -200, raised to 0. The second sentence is added only when something was left, with names joined
// as "a, b".
std::string LibraryView::outcomeText(const ProjectCompactor::Outcome& outcome) {
  std::string text = fmt::format(fmt::runtime(kGaveBackText),
                                 formatByteCount(std::max<std::int64_t>(0, outcome.bytesBefore - outcome.bytesAfter)));
  if (!outcome.leftAsTheyWere.empty())
    text += fmt::format(fmt::runtime(kLeftAsTheyWereText), fmt::join(outcome.leftAsTheyWere, ", "));
  return text;
}

// Does nothing unless a confirmation is pending. The watcher and its handler hang on the library,
// not the view, and the QPointer turns null when the view is destroyed, so the result is then
// shown to nobody but the rescan still happens.
void LibraryView::makeSpace() {
  if (!makingSpace_) return;
  using Ran = std::variant<ProjectCompactor::Outcome, std::string>;
  // The run goes on when the window closes; the library rescans after it.
  auto* watcher = new QFutureWatcher<Ran>(&library_);
  QPointer<LibraryView> view(this);
  LibraryModel* library = &library_;
  connect(watcher, &QFutureWatcherBase::finished, &library_, [view, library, watcher] {
    watcher->deleteLater();
    const Ran ran = watcher->result();
    if (const auto* outcome = std::get_if<ProjectCompactor::Outcome>(&ran)) {
      library->refresh();
      if (view) view->showMessage(outcomeText(*outcome));
    } else if (view) {
      view->showMessage(std::get<std::string>(ran));
    }
  });
  std::function<ProjectCompactor::Outcome()> job;
  // Asked here, on the main thread, while `makingSpace_` is still set; only the job it returns
  // goes to the worker.
  if (env_.makeSpace) job = env_.makeSpace(makingSpace_->url);
  watcher->setFuture(QtConcurrent::run([job = std::move(job)]() -> Ran {
    try {
      // An empty job fails inside the worker, so its sentence reaches the person by the same path
      // as any other failure.
      if (!job) throw Error("Zure Vavar isn't available here.");
      return job();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }));
}

// Finds how many of the narrowest cells fit, then widens the stills to share out the rest. Were a
// narrowest card 240 wide (a 220 still and 10 of padding a side), its cell would be 264; a room of
// 1000 holds 3 columns of 333, and the still becomes 220 + 333 - 240 - 24 = 289.
void LibraryView::fitColumns() {
  // Back to the narrowest first, because cardSize() follows the still width and would otherwise
  // measure the cards as the last resize left them.
  delegate_->setStillWidth(kStillWidth);
  const QSize narrowest = delegate_->cardSize();
  // The room the view lays the cards out in: its own less a scroll bar's, and less
  // the last column of pixels, which a cell may not reach.
  const int bar = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_->verticalScrollBar());
  const int room = grid_->contentsRect().width() - bar - 1;
  // At least one column, also when the room is narrower than a card; this keeps the division below
  // from dividing by zero, and the clamp then holds the cell at its narrowest width.
  const int columns = std::max(1, room / (narrowest.width() + kSpacing));
  // At most 320 wide a still; wider rooms leave space at the end.
  const int width =
      std::clamp(room / columns, narrowest.width() + kSpacing, 320 + 2 * ProjectCardDelegate::kPadding + kSpacing);
  delegate_->setStillWidth(kStillWidth + width - narrowest.width() - kSpacing);
  const QSize cell = delegate_->cardSize() + QSize(kSpacing, kSpacing);
  // Setting the grid size lays the cards out again, so a resize that leaves the cell as it was,
  // such as one in height alone, skips it.
  if (grid_->gridSize() != cell) grid_->setGridSize(cell);
}

// Judged by the library's whole list, not by the cards shown, so a search without matches leaves
// an empty grid and not the note that there are no recordings.
void LibraryView::showCardsOrNote() {
  // While the first scan runs there is nothing yet, but not "nothing at all".
  const bool none = library_.projects().empty() && !library_.isLoading();
  stack_->setCurrentWidget(none ? emptyState_ : static_cast<QWidget*>(grid_));
}

}  // namespace brevanto
