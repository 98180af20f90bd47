/*
 * Builds the editor window's content around one model: toolbar, banners, player with its floating
 * cards, tabbed side panel, tool strip and timeline. The model and the window state hold the
 * facts; their change signals lead to refresh functions that read them anew and set the widgets.
 * Construction builds and connects, and the first show queues prepare(), which loads the edit and
 * starts the automatic steps. Key presses pass through an application-wide filter that claims only
 * those meant for this window, and closing asks first when the edit cannot be saved.
 */
#include "editor/EditorView.h"

#include "editor/SpeechServices.h"

#include <limits>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "compositor/BuiltInTemplates.h"
#include "compositor/CompositionPlan.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Motion.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "editor/AssistantTab.h"
#include "editor/CutBanners.h"
#include "editor/Divider.h"
#include "editor/DraftBanner.h"
#include "editor/EditorModel.h"
#include "editor/FeedbackBar.h"
#include "editor/FrameComments.h"
#include "editor/FrameMarkup.h"
#include "editor/GenerateSheet.h"
#include "editor/GeneratedMedia.h"
#include "editor/PlayerSurface.h"
#include "editor/RecipeHUD.h"
#include "editor/RecipesMenu.h"
#include "editor/RecordingRecipeSheet.h"
#include "editor/SidebarResizeHandle.h"
#include "editor/ToolStripBinding.h"
#include "editor/ToolbarIcon.h"
#include "editor/TranscriptPanel.h"
#include "editor/VersionsMenu.h"
#include "editor/exportsheet/ExportSheet.h"
#include "editor/exportsheet/LauncherBadge.h"
#include "editor/exportsheet/ShortsSheet.h"
#include "editor/gallery/FootageStills.h"
#include "editor/gallery/GalleryPanel.h"
#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorView.h"
#include "editor/inspector/InstantVersionsCard.h"
#include "editor/inspector/PlayerOverlayView.h"
#include "editor/inspector/SessionCard.h"
#include "editor/timeline/MediaDrop.h"
#include "editor/timeline/TimelineView.h"
#include "foundation/Json.h"
#include "generate/PodManager.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "library/ProjectSummary.h"
#include "memory/MemoryStore.h"
#include "storyboard/views/StoryBoardView.h"
#include "voice/VoiceoverFilm.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {

using namespace EditorWindowRules;

namespace {

// Keeps widgets centred at the bottom of their parent, stacked upwards from `margin`
// above its bottom edge, as the parent and the widgets change size.
class BottomFloat : public QObject {
 public:
  // The parent owns this object, so it needs no other owner and goes with the area it watches.
  // Both the parent and the widgets are watched, because a change in either moves the stack.
  BottomFloat(QWidget* parent, std::vector<QWidget*> widgets, int margin)
      : QObject(parent), widgets_(std::move(widgets)), margin_(margin) {
    parent->installEventFilter(this);
    for (QWidget* w : widgets_) w->installEventFilter(this);
    place();
  }

 protected:
  // The placing is queued so that it runs after the widget has dealt with the event and its size
  // is settled. Placing can itself cause a resize and so another round; that ends once the
  // geometry no longer changes. The event is passed on, never consumed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::Resize || type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Hide)
      QMetaObject::invokeMethod(
          this, [this] { place(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

 private:
  // Works upwards from the bottom. In a parent 600 high with margin 12, a first widget 40 high
  // spans 548 to 588, and the next one ends at 540, after the gap of 8.
  void place() {
    auto* parent = static_cast<QWidget*>(this->parent());
    int bottom = parent->height() - margin_;
    for (QWidget* w : widgets_) {
      const QSize size = w->sizeHint().expandedTo(w->minimumSizeHint()).boundedTo(w->maximumSize());
      // A hidden widget takes no room, so the ones after it move down into its place. Its Show or
      // Hide event brings the stack here again.
      if (w->isHidden()) continue;
      // Stacked where they were made: over the player, under the cards over it.
      w->setGeometry((parent->width() - size.width()) / 2, bottom - size.height(), size.width(), size.height());
      bottom -= size.height() + 8;
    }
  }
  std::vector<QWidget*> widgets_;
  int margin_;
};

}  // namespace

namespace {

// An area whose content comes later: its title, on an empty surface.
QWidget* titledArea(const QString& title, QWidget** body = nullptr) {
  auto* area = new QWidget;
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(12, 10, 12, 10);
  auto* label = new QLabel(title);
  label->setFont(DesignFont::headline());
  column->addWidget(label);
  auto* inner = new QWidget;
  inner->setLayout(new QVBoxLayout);
  inner->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(inner, 1);
  if (body) *body = inner;
  return area;
}

// A string_view need not end in a zero byte, so its length is passed along.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QIcon symbol(std::string_view name, const QPalette& palette) {
  return QIcon(Symbols::pixmap(name, 18, palette.color(QPalette::WindowText), 2));
}

QIcon toolbarSymbol(std::string_view name, const QPalette& palette) {
  return ToolbarIcon::icon(name, palette.color(QPalette::WindowText), 2);
}

// Unlike editingText(), this counts read-only texts too. It decides whether the window may take
// the focus, and someone selecting text in a read-only panel should keep it.
bool typingInTextView() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
}

// A text field or editor whose text can be typed into (a read-only text, such as
// the transcript, is not being edited).
bool editingText(QWidget* focus) {
  // With no focused widget every cast gives null and the answer is false, so callers may pass the
  // focus unchecked. An editable combo box counts, a plain one does not.
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) return !spin->isReadOnly();
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  return false;
}

// Whether a focused widget, or a panel around it, takes the key itself: asked the
// way the desktop asks before a shortcut acts.
bool claimedByFocus(QWidget* focus, const QKeyEvent& event) {
  if (!focus) return false;
  // A copy of the key press is sent as a ShortcutOverride, so the real event stays untouched. Qt
  // creates events already accepted; without the ignore() below, every key would seem to be
  // claimed.
  QKeyEvent query(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                  ushort(event.count()));
  query.ignore();
  QApplication::sendEvent(focus, &query);
  return query.isAccepted();
}

// Runs a tool for the window without waiting for it.
QCoro::Task<> callTool(ToolRegistry& tools, std::string name, Json arguments, ToolCallContext context) {
  // The name, arguments and context are taken by value, so they live in the coroutine for as long
  // as the call runs. The registry is only referred to and must outlive it.
  co_await tools.call(std::move(name), std::move(arguments), std::move(context));
}

// The automatic camera cut; its banner shows when it made at least one cut.
QCoro::Task<> callAutoCut(QPointer<EditorWindowState> state, ToolRegistry& tools, Json arguments,
                          ToolCallContext context, int cameras) {
  const ToolResult result = co_await tools.call("multicam_autocut", std::move(arguments), std::move(context));
  // The window may have closed during the wait, so the state is tested before anything else. A
  // failed call, a result of another form or a count below 1 leaves the banner away.
  if (!state || !result.ok || !result.structured || !result.structured->is_object()) co_return;
  const auto cuts = result.structured->find("cuts");
  if (cuts == result.structured->end() || !cuts->is_number_integer()) co_return;
  const std::int64_t count = cuts->get<std::int64_t>();
  if (count < 1) co_return;
  state->setAutoCut(
      EditorWindowState::AutoCut{cameras, int(std::min<std::int64_t>(count, std::numeric_limits<int>::max()))});
}

// The caller of the program's own automatic steps.
constexpr std::string_view kAutomaticCaller = "Brevanto";

// These follow the order in which buildPlayerArea() adds the pages: progress, error, player.
// Adding or moving a page there means changing them too.
constexpr int kPlayerPage = 2, kProgressPage = 0, kErrorPage = 1;

// The timeline's media waits this long at most for the player's first picture.
constexpr int kLongestMediaHoldMs = 3000;

// What the export sheet reads of the open project, as it is when asked.
ExportSheetModel::Project exportProject(const EditorModel& model) {
  ExportSheetModel::Project project{model.project(), model.manifest(), model.document(), model.transcript(), {}};
  // The canvas size is known only once there is a plan; until then the field keeps its default.
  if (const auto& plan = model.plan()) project.canvas = ExportSize{plan->canvasSize.width, plan->canvasSize.height};
  return project;
}

}  // namespace

// The commands hold references to the model, the state and the undo stack, so those members must
// be constructed before commands_ is. The view owns the model for its whole life.
EditorView::EditorView(std::unique_ptr<EditorModel> model, Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      environment_(std::move(environment)),
      state_(environment_.settings),
      commands_(*model_, state_, undoStack_, environment_.keys) {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setFocusPolicy(Qt::StrongFocus);
  runner_ = new RecipeRunner(environment_.recipeTimers, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  buildToolbar();
  column->addWidget(toolbar_);
  column->addWidget(buildDraftBanner());
  // The draft file is watched rather than looked up on every redraw.
  draftWatch_ = new QFileSystemWatcher(this);
  // The project's folder is watched, not the draft file itself, because the file may not exist
  // yet: the folder's signal comes when an entry appears in it or goes away.
  draftWatch_->addPath(QString::fromStdString(model_->project().url.string()));
  connect(draftWatch_, &QFileSystemWatcher::directoryChanged, this, &EditorView::refreshDraftBanner);
  column->addWidget(buildSaveBar());
  // The main row comes before the timeline because it creates the player surface, whose first
  // picture releases the timeline's media. The strip also comes first, since the timeline's add
  // menu is filled by it.
  column->addWidget(buildMainRow(), 1);
  column->addWidget(divider());
  EditToolStrip* strip = buildToolStrip();
  column->addWidget(strip);
  column->addWidget(buildTimeline(strip));

  // The signals are connected after the widgets are built, because the refresh functions use the
  // toolbar, the side panel and the comment layer without testing for them.
  followState();
  followModel();
  // The recipe capsule floats over everything, centred at the top of the window's
  // content, under the toolbar, whose buttons stay in sight.
  hud_ = new RecipeHUD(*runner_, environment_.reveal, this,
                       [this] { return toolbar_->mapTo(this, QPoint(0, toolbar_->height())).y(); });
  // One key handler for the whole window, ahead of the widget with the focus.
  qApp->installEventFilter(this);
  // Sets the first appearance from the still unloaded model, so the window opens on the progress
  // page unless a plan or an error is already there.
  refresh();
  refreshSaveBar();
  // A toolbar keeps its buttons out of the Tab order; here each is a stop.
  for (QToolButton* button : toolbar_->findChildren<QToolButton*>()) button->setFocusPolicy(Qt::TabFocus);
}

QWidget* EditorView::buildDraftBanner() {
  draftBanner_ = new QWidget;
  auto* bannerColumn = new QVBoxLayout(draftBanner_);
  bannerColumn->setContentsMargins(0, 0, 0, 0);
  bannerColumn->setSpacing(0);
  DraftBanner::Environment draft;
  draft.projects = environment_.projects;
  draft.tools = environment_.tools;
  draft.stageRecorder = environment_.stageRecorder;
  draft.openProject = environment_.openProject;
  draftContent_ = new DraftBanner(model_->project().url, std::move(draft));
  bannerColumn->addWidget(draftContent_);
  // The divider sits inside the same widget as the banner, so refreshDraftBanner() hides the two
  // together and leaves no stray line.
  bannerColumn->addWidget(divider());
  return draftBanner_;
}

// What the person must know about the edit's file: a failed save (until one
// succeeds), else a notice they can dismiss.
QWidget* EditorView::buildSaveBar() {
  saveBar_ = new QWidget;
  saveBar_->setObjectName(QStringLiteral("saveBar"));
  auto* saveRow = new QHBoxLayout(saveBar_);
  saveRow->setContentsMargins(16, 6, 10, 6);
  saveText_ = new QLabel;
  saveText_->setObjectName(QStringLiteral("saveText"));
  saveText_->setWordWrap(true);
  saveText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  saveRow->addWidget(saveText_, 1);
  saveCopyButton_ = new QToolButton;
  saveCopyButton_->setObjectName(QStringLiteral("saveCopy"));
  saveCopyButton_->setText(qtext(kSaveCopyTitle));
  // The button ignores whether the copy was made: saveCopy() reports a failure itself, and
  // mayClose() is the caller that needs the answer.
  connect(saveCopyButton_, &QToolButton::clicked, this, [this] { saveCopy(); });
  saveRow->addWidget(saveCopyButton_);
  dismissButton_ = new QToolButton;
  dismissButton_->setObjectName(QStringLiteral("dismissNotice"));
  dismissButton_->setIcon(symbol("xmark", palette()));
  dismissButton_->setToolTip(QStringLiteral("Dismiss"));
  dismissButton_->setAutoRaise(true);
  connect(dismissButton_, &QToolButton::clicked, model_.get(), &EditorModel::clearNotice);
  saveRow->addWidget(dismissButton_);
  return saveBar_;
}

// The player area, the handle that resizes the side panel, and the side panel.
QWidget* EditorView::buildMainRow() {
  auto* main = new QWidget;
  auto* row = new QHBoxLayout(main);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(buildPlayerArea(), 1);
  // The handle reads and writes the stored width, not the one on screen. sidebarWidth() fits the
  // stored width to the window, so the person's choice survives a spell in a narrow window.
  handle_ = new SidebarResizeHandle(
      {[this] { return state_.storedSidebarWidth(); }, [this](double w) { state_.setStoredSidebarWidth(w); }},
      [this] { return double(width()); });
  row->addWidget(handle_);
  row->addWidget(buildSidebar());
  return main;
}

EditToolStrip* EditorView::buildToolStrip() {
  auto* tools =
      new ToolStripBinding(*model_, state_, undoStack_, environment_.runTool, environment_.savedDesigns, this);
  tools->setKeys(environment_.keys);
  tools->setSpeechServices(speechServices());
  EditToolStrip* strip = tools->makeStrip();
  strip->setObjectName(QStringLiteral("editToolStrip"));
  return strip;
}

QWidget* EditorView::buildTimeline(EditToolStrip* strip) {
  auto* timeline = new QWidget;
  timeline->setObjectName(QStringLiteral("timeline"));
  auto* timelineBox = new QVBoxLayout(timeline);
  timelineBox->setContentsMargins(16, 8, 16, 12);
  timelineView_ = new TimelineView(*model_, state_, &undoStack_);
  timelineBox->addWidget(timelineView_);
  followTimelineMedia();
  // The plus on the playhead offers what the strip adds, the same way.
  timelineView_->setAddMenu([strip = QPointer(strip)](QMenu& menu) {
    if (strip) strip->fillAddMenu(menu);
  });
  acceptMediaDrops();
  return timeline;
}

// The filmstrip and the sound waves, from the loader into the timeline.
void EditorView::followTimelineMedia() {
  // The loader is made for this timeline only and belongs to the view. Its three signals carry no
  // data; each lambda below reads the current result from the loader and passes it on.
  media_ = new TimelineMediaLoader(*model_, state_, environment_.timelineMedia, this);
  // The filmstrip and the waves are read once the player shows its first picture
  // (or after a while without one: a recording that cannot be read), so that their
  // decoding does not hold it up.
  media_->hold();
  connect(surface_, &PlayerSurface::firstPictureShown, media_, &TimelineMediaLoader::release, Qt::QueuedConnection);
  // Whichever comes first, the picture or the timeout, calls release(). The timer has the loader
  // as its context, so it does nothing if the loader is gone by then.
  QTimer::singleShot(kLongestMediaHoldMs, media_, &TimelineMediaLoader::release);
  // The recording's wave comes from the loader, in the buckets the window asks for.
  timelineView_->setMeasuresRecordingSound(false);
  connect(media_, &TimelineMediaLoader::waveformChanged, timelineView_,
          [this] { timelineView_->setWaveform(media_->waveform()); });
  connect(media_, &TimelineMediaLoader::filmstripChanged, timelineView_,
          [this] { timelineView_->setFilmstrip(media_->filmstrip()); });
  connect(media_, &TimelineMediaLoader::itemWaveformsChanged, timelineView_,
          [this] { timelineView_->setItemWaveforms(media_->itemWaveforms()); });
}

// Dropped media is added by the media tools, as the assistant adds it; without
// the tools the timeline takes no drops.
void EditorView::acceptMediaDrops() {
  if (!environment_.tools) return;
  connect(timelineView_, &TimelineView::mediaDropped, this, [this](const QList<QUrl>& urls, double atMs) {
    std::vector<QString> files;
    for (const QUrl& url : urls) {
      // Links to things that are not local files are left out, since the tools are given file
      // paths. A drop of only such links still calls drop(), with an empty list.
      if (url.isLocalFile()) files.push_back(url.toLocalFile());
    }
    ToolRegistry* registry = environment_.tools;  // the application's, outliving every window
    // The callback holds the registry alone, not the view, and reduces the tool's result to
    // whether it worked. Each call gets a fresh context, because the context is moved away.
    MediaDrop::ToolCall call = [registry](std::string tool, Json arguments) -> QCoro::Task<bool> {
      ToolCallContext context;
      context.caller = std::string(ToolRegistry::kAssistantCaller);
      const ToolResult result = co_await registry->call(std::move(tool), std::move(arguments), std::move(context));
      co_return result.ok;
    };
    MediaDrop::drop(std::move(files), model_->project().url.string(), atMs, std::move(call), model_.get(), &state_);
  });
}

void EditorView::followState() {
  connect(&state_, &EditorWindowState::changed, this, &EditorView::refresh);
  // The state can ask for the focus after a command, but a person who is in a text keeps it there.
  connect(&state_, &EditorWindowState::focusRequested, this, [this] {
    if (!typingInTextView()) takeFocus();
  });
  connect(&state_, &EditorWindowState::undoTickChanged, this, &EditorView::refreshUndo);
  // The state follows the window's one undo stack and tells of changes through undoTickChanged,
  // which refreshes the two toolbar buttons connected above.
  state_.followUndoStack(undoStack_);
  bindUndoKeys(*this, undoStack_, environment_.keys);
}

void EditorView::followModel() {
  connect(model_.get(), &EditorModel::planChanged, this, &EditorView::refresh);
  connect(model_.get(), &EditorModel::loadErrorChanged, this, &EditorView::refresh);
  connect(model_.get(), &EditorModel::transcriptChanged, this, &EditorView::refresh);
  connect(model_.get(), &EditorModel::manifestChanged, this, &EditorView::refresh);
  connect(model_.get(), &EditorModel::saveStateChanged, this, &EditorView::refreshSaveBar);
  // The automatic cut is tried again once the transcript arrives.
  connect(model_.get(), &EditorModel::transcriptChanged, this, [this] {
    // The signal also comes when an existing transcript changes. Only a step between having one
    // and having none goes further, so editing words does not try the cut again.
    if (model_->transcript().has_value() == hadTranscript_) return;
    hadTranscript_ = model_->transcript().has_value();
    // Before prepare() this only notes the transcript; prepare() itself makes the first attempt,
    // after the model is loaded.
    if (prepared_) runAutoCut();
  });
  // A clean-up the person makes here teaches the memory their way; the offer of that
  // way does not then arrive above the rows they are reading (it would push them
  // down in its place): the take is being cleaned up already.
  connect(&model_->session(), &ProjectSession::teachingCleanup, this, [this] {
    // An offer that is already on screen is left there; only one not yet shown is called off.
    if (!shownUsualCut_) state_.setOffersUsualCut(false);
  });
  if (environment_.memory) connect(environment_.memory, &MemoryStore::memoryChanged, this, &EditorView::refreshBanners);
  connect(model_.get(), &EditorModel::isNewChanged, this, &EditorView::refreshBanners);
}

SpeechServices EditorView::speechServices() const {
  SpeechServices services;
  services.tools = environment_.tools;
  services.readSetting = environment_.settings.read;
  services.writeSetting = environment_.settings.write;
  services.hasKey = environment_.hasKey;
  services.openSettings = environment_.openSettings;
  services.indianModelComplete = environment_.indianModelComplete;
  services.dubbing = environment_.dubbing;
  if (environment_.transcribe) {
    // The function and the path are copied into the closure, so it does not reach back into this
    // view. Without a transcribe function, retranscribe stays empty.
    const auto transcribe = environment_.transcribe;
    const std::filesystem::path project = model_->project().url;
    services.retranscribe = [transcribe, project](std::optional<SpeechLanguageChoice> choice) {
      transcribe(project, std::move(choice));
    };
  }
  return services;
}

EditorView::~EditorView() {
  // The editor is unregistered before the model closes, so that nobody can look up a model that is
  // shutting down. The body runs before the members are destroyed, so the model is still whole
  // here.
  if (environment_.unregisterEditor) environment_.unregisterEditor(model_->project().url, model_.get());
  model_->close();
}

QString EditorView::title() const { return QString::fromStdString(projectDisplayName(model_->project().url)); }
QString EditorView::subtitle() const { return EditorWindowRules::subtitle(model_->manifest()); }

void EditorView::buildToolbar() {
  toolbar_ = new QToolBar;
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize({ToolbarIcon::kFrame, ToolbarIcon::kFrame});
  const QPalette& colours = palette();
  const auto add = [&](const QString& name, const QString& label, std::string_view icon, const QString& help) {
    QAction* action = toolbar_->addAction(icon.empty() ? QIcon() : toolbarSymbol(icon, colours), label);
    // The object name is the key by which action() finds the button later, so it must match the
    // strings used in refresh() and refreshUndo().
    action->setObjectName(name);
    action->setToolTip(help);
    // The action is also added to the view itself, so its shortcut does not hang on the toolbar
    // alone.
    addAction(action);
    return action;
  };
  connect(add("undo", QStringLiteral("Undo"), "arrow.uturn.backward", {}), &QAction::triggered, &undoStack_,
          &QUndoStack::undo);
  connect(add("redo", QStringLiteral("Redo"), "arrow.uturn.forward", {}), &QAction::triggered, &undoStack_,
          &QUndoStack::redo);
  toolbar_->addSeparator();
  connect(add("data", QStringLiteral("Data"), "cylinder", QStringLiteral("Open the project's data")),
          &QAction::triggered, this, [this] {
            if (environment_.openData) environment_.openData();
          });
  connect(add("storyBoard", QStringLiteral("Story Board"), "rectangle.3.group",
              QStringLiteral("Write your story as beats and pick a scene from your footage for each")),
          &QAction::triggered, this, &EditorView::openStoryBoard);
  VersionsMenuModel::Environment versions;
  versions.tools = environment_.tools;
  versions.recordSignal = environment_.recordSignal;
  versions.building = environment_.instantVersionsBuilding;
  versions.markBuilding = environment_.markInstantVersionsBuilding;
  versions.unmarkBuilding = environment_.unmarkInstantVersionsBuilding;
  versions.writeSetting = environment_.settings.write;
  versionsMenu_ = new VersionsMenu(*model_, &undoStack_, std::move(versions));
  // A toolbar wraps a widget in an action; it is that action, not the menu button, that gets the
  // name.
  toolbar_->addWidget(versionsMenu_)->setObjectName(QStringLiteral("versions"));
  {
    // The recipes of tool steps, and above them the recording recipes that suit
    // this recording, best first.
    QAction* recipes =
        add("recipes", QStringLiteral("Recipes"), "wand.and.stars", QStringLiteral("Run a saved workflow in one go"));
    RecipesMenu::Sources sources;
    sources.suggestions = [this] { return recipeSuggestions(); };
    // Recording recipes need both the tools and the preparing function, the same two that
    // openRecordingRecipe() asks for. Without them the menu gets no way to open one.
    if (environment_.tools && environment_.prepareRecipe)
      sources.openRecordingRecipe = [this](RecordingRecipe recipe) { openRecordingRecipe(recipe); };
    sources.recipes = environment_.recipes.all;
    sources.run = [this](const RecipeEntry& recipe) {
      RecipeRunner::HandOff handOff;
      // The hand-off sends text to the assistant's chat, so it is given only where a chat can be
      // made; otherwise the runner receives an empty function.
      if (environment_.makeChat) handOff = [this](const QString& text) { this->handOff(text); };
      runner_->run(recipe, model_->project().url, std::move(handOff));
    };
    recipesMenu_ = new RecipesMenu(std::move(sources), this);
    recipes->setMenu(recipesMenu_);
    // Clicking the button itself opens its menu too, so the person need not hit the small arrow.
    connect(recipes, &QAction::triggered, this, [this, recipes] {
      if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(recipes))) button->showMenu();
    });
    // Nothing can be picked while a recipe runs.
    connect(runner_, &RecipeRunner::stateChanged, recipes,
            [this, recipes] { recipes->setEnabled(!runner_->isRunning()); });
    // The watcher is tied to the menu, and the callback refills only a menu that is open.
    if (environment_.recipes.watch) environment_.recipes.watch(recipesMenu_, [this] { refreshRecipesMenu(); });
    if (environment_.memory)
      connect(environment_.memory, &MemoryStore::memoryChanged, recipesMenu_, [this] { refreshRecipesMenu(); });
  }
  QAction* comment =
      add("comment", QStringLiteral("Comment"), "text.bubble",
          QStringLiteral("Comment on the video for the assistant") +
              (keyText(environment_.keys, EditorCommand::comment).isEmpty()
                   ? QString()
                   : QStringLiteral(" (") + keyText(environment_.keys, EditorCommand::comment) + QLatin1Char(')')) +
              QStringLiteral(": click where, say what"));
  // The button and the state mirror each other: toggling sets the state, and refresh() sets the
  // button back from the state with its signals blocked.
  comment->setCheckable(true);
  connect(comment, &QAction::toggled, &state_, &EditorWindowState::setCommenting);
  connect(add("flows", QStringLiteral("Flows"), "wand.and.sparkles",
              QStringLiteral("Remix yourself into a character, and other generation on your own GPU")),
          &QAction::triggered, this, &EditorView::openGenerate);
  connect(add("shorts", QStringLiteral("Shorts\u2026"), "rectangle.portrait.on.rectangle.portrait", {}),
          &QAction::triggered, this, [this] { openShorts(); });
  QAction* exporting = add("export", QStringLiteral("Export\u2026"), "square.and.arrow.up",
                           withKey(QStringLiteral("Export"), environment_.keys, EditorCommand::exportVideo));
  if (environment_.keys) exporting->setShortcuts(environment_.keys(EditorCommand::exportVideo));
  exporting->setShortcutContext(Qt::WindowShortcut);
  connect(exporting, &QAction::triggered, this, [this] {
    // There is nothing to export without a plan, and an open sheet is found among the children so
    // that a second one is not put over it. The shortcut arrives here as well, so the guard cannot
    // rest on the button being disabled.
    if (!model_->plan() || findChild<ExportSheet*>()) return;
    ExportSheetModel::Environment sheet;
    // The sheet asks for the project each time rather than keeping a copy, and the connection
    // below tells it when the plan changed, so edits made while it is open are seen.
    sheet.project = [this] { return exportProject(*model_); };
    sheet.readSetting = environment_.settings.read;
    sheet.writeSetting = environment_.settings.write;
    sheet.memory = environment_.memory;
    sheet.badge = setLauncherProgress;
    sheet.tools = environment_.tools;
    sheet.hasKey = environment_.hasKey;
    sheet.revealFiles = environment_.revealFiles;
    ExportSheet::Hooks hooks{environment_.reveal, {}, {}, {}};
    if (environment_.publish)
      hooks.publish = [publish = environment_.publish](QWidget* parent, const std::filesystem::path& file) {
        publish(parent, file, std::nullopt);
      };
    auto* dialog = new ExportSheet(std::move(sheet), std::move(hooks), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(model_.get(), &EditorModel::planChanged, &dialog->model(), &ExportSheetModel::refreshProject);
    dialog->open();
  });
  connect(add("help", QStringLiteral("Help"), "questionmark.circle", QStringLiteral("How to use Brevanto")),
          &QAction::triggered, this, [this] {
            if (environment_.openHelp) environment_.openHelp(QStringLiteral("editing"));
          });
  connect(add("inspector", QStringLiteral("Inspector"), "sidebar.right", QStringLiteral("Show or hide the inspector")),
          &QAction::triggered, this, [this] { state_.setShowsInspector(!state_.showsInspector()); });
  // Puts undo and redo into their first state; until then both would be enabled with no help text.
  refreshUndo();
}

void EditorView::openShorts() {
  // The sheet needs its tool to be registered, not just a registry. A sheet that is already open
  // ends the call without a second one.
  if (!environment_.tools || !environment_.tools->contains(ShortsSheetModel::kTool) || findChild<ShortsSheet*>())
    return;
  ShortsSheetModel::Environment sheet;
  sheet.tools = environment_.tools;
  sheet.bundle = model_->project();
  // The model is held weakly, so a question that comes after the editor has gone is answered with
  // no manifest.
  sheet.manifest = [model = QPointer<EditorModel>(model_.get())]() -> std::optional<Manifest> {
    return model ? model->manifest() : std::nullopt;
  };
  sheet.readSetting = environment_.settings.read;
  sheet.writeSetting = environment_.settings.write;
  ShortsSheet::Publish publish;
  if (environment_.publish)
    publish = [publish = environment_.publish](QWidget* parent, const std::filesystem::path& file,
                                               const std::filesystem::path& project) {
      publish(parent, file, project);
    };
  auto* dialog = new ShortsSheet(std::move(sheet), environment_.reveal, this, std::move(publish));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  connect(model_.get(), &EditorModel::manifestChanged, &dialog->model(), &ShortsSheetModel::refreshProject);
  dialog->open();
}

void EditorView::openStoryBoard() {
  if (!environment_.tools || !environment_.storyScenes || findChild<StoryBoardView*>()) return;
  // The unique pointer keeps the model from leaking while the frames and the sheet are being made;
  // only then does the sheet take it over.
  auto model =
      std::make_unique<StoryBoardModel>(model_->project().url.string(), *environment_.tools, environment_.storyScenes);
  // Stills of the footage from the one cache of them, cut when first shown.
  SceneFrames frames = SceneFrames::fromStills(
      [](std::string project, std::string track, double atMs) -> QCoro::Task<std::optional<std::filesystem::path>> {
        return footageThumbnail(std::move(project), std::move(track), atMs);
      });
  auto* sheet = new StoryBoardView(*model, {}, std::move(frames), this);
  model->setParent(sheet);  // goes with the sheet, after its views
  // The sheet owns the model as its Qt parent now. Without the release, the unique pointer would
  // delete it at the end of this function, under the open sheet.
  model.release();
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->open();
}

QWidget* EditorView::buildPlayerArea() {
  auto* area = new QWidget;
  area->setAutoFillBackground(true);
  QPalette grey = area->palette();
  grey.setColor(QPalette::Window, PlayerSurface::backdrop());
  area->setPalette(grey);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(24, 24, 24, 12);
  playerStack_ = new QStackedWidget;
  column->addWidget(playerStack_, 1);

  // The first page added is number 0, the busy bar, then the error, then the player.
  // refreshPlayerArea() switches between them by the numbers in kProgressPage, kErrorPage and
  // kPlayerPage.
  auto* progressPage = new QWidget;
  auto* progressColumn = new QVBoxLayout(progressPage);
  auto* progress = new QProgressBar;
  progress->setRange(0, 0);  // busy
  progress->setFixedWidth(120);
  progress->setTextVisible(false);
  progressColumn->addStretch();
  progressColumn->addWidget(progress, 0, Qt::AlignCenter);
  progressColumn->addStretch();
  playerStack_->addWidget(progressPage);

  auto* errorPage = new QWidget;
  auto* errorColumn = new QVBoxLayout(errorPage);
  errorColumn->setSpacing(12);
  errorColumn->addStretch();
  errorColumn->addWidget(new MascotView(Mascot::errors, 130), 0, Qt::AlignCenter);
  auto* errorRow = new QHBoxLayout;
  auto* warning = new QLabel;
  warning->setPixmap(Symbols::pixmap("exclamationmark.triangle", 16, QColor(170, 170, 170), devicePixelRatioF()));
  errorText_ = new QLabel;
  errorText_->setObjectName(QStringLiteral("loadError"));
  errorText_->setWordWrap(true);
  errorText_->setStyleSheet(QStringLiteral("color: #aaaaaa"));
  errorRow->addStretch();
  errorRow->addWidget(warning);
  errorRow->addWidget(errorText_);
  errorRow->addStretch();
  errorColumn->addLayout(errorRow);
  errorColumn->addStretch();
  playerStack_->addWidget(errorPage);

  surface_ = new PlayerSurface(model_->player());
  playerStack_->addWidget(surface_);
  // The click takes the focus away from a text field before it selects, so that the editor's keys
  // act on the item just picked.
  connect(surface_, &PlayerSurface::clicked, this, [this](QPointF point) {
    takeFocus();
    pickItem(point, false);
  });
  connect(surface_, &PlayerSurface::doubleClicked, this, [this](QPointF point) { pickItem(point, true); });
  // Boxes, the seam and the captions are moved on the player itself.
  overlay_ = new PlayerOverlayView(*model_, state_, &undoStack_, surface_);

  // Frame feedback: drawing on the frame and comments pinned to it, over the
  // player; the bar and the drawing's tools under it.
  markup_ = new FrameMarkup(this);
  // The drawing can ask for the time without knowing the model; once the model is gone the answer
  // is 0.
  markup_->currentTimeMs = [model = QPointer<EditorModel>(model_.get())] {
    return model ? model->currentTimeMs() : 0.0;
  };
  markupLayer_ = new FrameMarkupLayer(*model_, *markup_, surface_);
  commentLayer_ = new FrameCommentLayer(
      *model_, [this](const std::string& message) { sendComments(message); }, surface_);
  // The layer can end commenting by itself. Telling the state keeps the toolbar button in step, as
  // refresh() reads it from there.
  connect(commentLayer_, &FrameCommentLayer::activeChanged, &state_, &EditorWindowState::setCommenting);
  markupToolbar_ = new FrameMarkupToolbar(*markup_, area);
  markupToolbar_->hide();
  FeedbackBar::Environment feedback;
  // The tab is looked up at each call because it does not exist yet: the player area is built
  // before the side panel. Until then, and before a chat is made, the bar sees none.
  feedback.chat = [this]() -> ChatModel* { return assistantTab_ ? assistantTab_->chat() : nullptr; };
  feedback.openAssistant = [this] { openAssistant(); };
  feedback.microphoneAllowed = environment_.microphoneAllowed;
  feedback.makeDictation = environment_.makeFeedbackDictation;
  feedback.markedFolder = environment_.markedFramesFolder;
  feedbackBar_ = new FeedbackBar(*model_, *markup_, std::move(feedback), area);
  // Both float over the bottom of the player area, 12 points above its edge.
  new BottomFloat(area, {feedbackBar_, markupToolbar_}, 12);
  // Starting or stopping to draw switches the layer that takes the strokes and the tools under the
  // player together. The toolbar's Show or Hide then makes the float place both bars again.
  connect(feedbackBar_, &FeedbackBar::drawingChanged, this, [this](bool drawing) {
    markupLayer_->setActive(drawing);
    markupToolbar_->setVisible(drawing);
  });
  // The answer tells the caller whether there was feedback to take back: false without a running
  // session, so the command can go on to something else.
  commands_.takeBackFeedback = [this] {
    if (!feedbackBar_->session()) return false;
    feedbackBar_->stopAndTakeBack();
    return true;
  };

  // The take's instant versions float over the player.
  InstantVersionsCard::Environment card;
  card.readSetting = environment_.settings.read;
  card.writeSetting = environment_.settings.write;
  card.building = environment_.instantVersionsBuilding;
  card.reduceMotion = ReduceMotion::isOn();
  // The card's first argument is dropped, and the pick is always recorded as instantPicked, with
  // the project it was made in.
  if (environment_.recordSignal)
    card.recordSignal = [record = environment_.recordSignal](const std::string&, const std::string& value,
                                                             const std::filesystem::path& project) {
      record(CreatorBrain::Signal::Kind::instantPicked, value, project);
    };
  instantCard_ = new InstantVersionsCard(*model_, &undoStack_, std::move(card), area);
  // The card is both the watcher's context and a weak pointer in the callback, so a late report
  // about a build finds either a living card or nothing to do.
  if (environment_.watchInstantVersionsBuilding)
    environment_.watchInstantVersionsBuilding(instantCard_, [card = QPointer(instantCard_)](const std::string& path) {
      if (card) card->buildingChanged(path);
    });

  // An agent's pending edit session, beside the instant versions.
  if (const auto& sessions = environment_.sessions; sessions.find) {
    const std::string path = model_->project().url.string();
    SessionCard::Environment session;
    session.session = [find = sessions.find, path] { return find(path); };
    session.discard = [discard = sessions.discard, path] {
      if (discard) discard(path);
    };
    // Unlike discard, which is always set and does nothing without a function, apply is left empty
    // when the program gives none, so the card can tell the difference.
    if (sessions.apply) session.apply = [apply = sessions.apply, path] { return apply(path); };
    session.reduceMotion = ReduceMotion::isOn();
    // The geometry is read when asked, since the instant versions come and go and change size. An
    // empty rectangle means that there is nothing to stand beside.
    session.beside = [card = QPointer(instantCard_)] { return card && card->isVisible() ? card->geometry() : QRect(); };
    sessionCard_ = new SessionCard(std::move(session), area);
    if (sessions.watch)
      sessions.watch(sessionCard_, [card = QPointer(sessionCard_)] {
        if (card) card->refresh();
      });
  }
  return area;
}

QWidget* EditorView::buildSidebar() {
  sidebar_ = new QWidget;
  auto* column = new QVBoxLayout(sidebar_);
  column->setContentsMargins(0, 8, 0, 0);
  tabs_ = new QTabBar;
  // The picker shows no title; its name is for assistive technology.
  tabs_->setAccessibleName(QStringLiteral("Sidebar"));
  tabs_->setExpanding(true);
  tabPages_ = new QStackedWidget;
  // The order must be that of the EditorSidebar values. refresh() uses the value as the index of
  // both the tab and its page, and the handler below turns an index back into a value, so a
  // swapped row would open the wrong panel.
  const std::pair<EditorSidebar, QString> tabs[] = {{EditorSidebar::transcript, QStringLiteral("Transcript")},
                                                    {EditorSidebar::gallery, QStringLiteral("Gallery")},
                                                    {EditorSidebar::style, QStringLiteral("Style")},
                                                    {EditorSidebar::assistant, QStringLiteral("Assistant")}};
  for (const auto& [tab, name] : tabs) {
    tabs_->addTab(name);
    if (tab == EditorSidebar::transcript) {
      // The tab names it: the panel fills the page.
      transcriptSlot_ = new QWidget;
      transcriptSlot_->setObjectName(QStringLiteral("transcriptSlot"));
      auto* layout = new QVBoxLayout(transcriptSlot_);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      // The banners have a place of their own above the transcript. It starts hidden and empty;
      // refreshBanners() fills it and shows it when there is something to say.
      banners_ = new QWidget;
      banners_->setObjectName(QStringLiteral("cutBanners"));
      auto* bannerColumn = new QVBoxLayout(banners_);
      bannerColumn->setContentsMargins(0, 0, 0, 0);
      bannerColumn->setSpacing(0);
      banners_->hide();
      layout->addWidget(banners_);
      auto* panel = new TranscriptPanel(model_.get());
      panel->setKeys(environment_.keys);
      panel->setServices(speechServices());
      connect(panel, &TranscriptPanel::tryAgainRequested, this, [this] {
        if (environment_.transcribeIfNeeded) environment_.transcribeIfNeeded(model_->project().url);
      });
      layout->addWidget(panel);
      tabPages_->addWidget(transcriptSlot_);
      continue;
    }
    if (tab == EditorSidebar::style) {
      InspectorView::Graphics graphics;
      graphics.runTool = environment_.runTool;
      graphics.memory = environment_.memory;
      graphics.templates = builtInTemplates();
      auto* inspector = new InspectorView(model_.get(), &state_, &undoStack_, std::move(graphics));
      inspector->setDroneEditing(environment_.drone);
      inspector->setTools(environment_.tools);
      if (environment_.musicLibrary)
        inspector->setMusicBrowser(
            [tools = environment_.tools, project = model_->project().url, library = environment_.musicLibrary] {
              // The library is asked for each time a browser is made, so one opened later sees the
              // music as it is then. Every browser also gets a player of its own.
              auto browser = LibraryBrowser::standard(tools, project, library());
              browser.player = makeMediaPreviewPlayer();
              return browser;
            });
      tabPages_->addWidget(inspector);
      continue;
    }
    if (tab == EditorSidebar::gallery) {
      tabPages_->addWidget(new GalleryPanel(*model_, state_, environment_.tools, environment_.layouts));
      continue;
    }
    if (tab == EditorSidebar::assistant) {
      AssistantTab::Environment assistant;
      if (environment_.makeChat) {
        const std::filesystem::path project = model_->project().url;
        // Only the factory and the path are handed over. The chat itself is made on the first
        // ensureChat(), so an editor whose assistant is never opened does not start one.
        assistant.makeChat = [make = environment_.makeChat, project] { return make(project); };
      }
      assistant.availableModels = environment_.availableModels;
      assistant.openSettings = environment_.openSettings;
      assistant.keys = environment_.keys;
      assistant.storyboardPlans = environment_.storyboardPlans;
      assistantTab_ = new AssistantTab(*model_, std::move(assistant));
      tabPages_->addWidget(assistantTab_);
      continue;
    }
    tabPages_->addWidget(titledArea(name));
  }
  // Connected after the tabs are in: a tab bar selects its first tab as it is added and reports
  // that, which would overwrite the remembered tab with the transcript. A bar without a selection
  // reports -1, hence the test.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) state_.setSidebar(EnumTable<EditorSidebar>::entries[std::size_t(index)].first);
  });
  column->addWidget(tabs_);
  column->addWidget(tabPages_, 1);
  return sidebar_;
}

// The tab is shown first, then its chat is made, and last the feedback bar is attached; the bar
// asks the tab for the chat, so it has to exist by then.
void EditorView::openAssistant() {
  state_.openAssistant();
  if (assistantTab_) assistantTab_->ensureChat();
  if (feedbackBar_) feedbackBar_->attachChat();
}

void EditorView::sendComments(const std::string& message) {
  openAssistant();
  // The chat is made first, so the comments never go nowhere.
  if (ChatModel* chat = assistantTab_ ? assistantTab_->ensureChat() : nullptr) chat->send(message);
}

// Searches the toolbar's children by the name given in buildToolbar(). An unknown name gives null,
// and callers here use the result without a test, so names must be kept in step.
QAction* EditorView::action(const QString& name) const { return toolbar_->findChild<QAction*>(name); }

double EditorView::sidebarWidth() const {
  return EditorWindowRules::sidebarWidth(state_.storedSidebarWidth(), width());
}

bool EditorView::showsDraftBanner() const {
  // With an error code the check does not throw: a folder that cannot be read counts as having no
  // draft.
  std::error_code error;
  return std::filesystem::exists(model_->project().url / kDraftFile, error);
}

void EditorView::refreshDraftBanner() {
  // Visibility is asked relative to this view, because isVisible() would be false for every child
  // while the window itself is hidden, and the comparison would then be wrong.
  const bool shown = showsDraftBanner();
  if (draftBanner_->isVisibleTo(this) != shown) draftBanner_->setVisible(shown);
}

QCoro::Task<bool> EditorView::addToTimeline(std::filesystem::path file) {
  if (!environment_.tools) co_return false;
  ToolRegistry* registry = environment_.tools;  // the application's, outliving every window
  // The model is held weakly for the playhead, which is read during the run and may be asked for
  // after the window has closed.
  const QPointer<EditorModel> model(model_.get());
  auto call = [registry](std::string tool, Json arguments) -> QCoro::Task<bool> {
    // Here the call is made in the person's name, since they asked for the addition; dropped media
    // goes in under the assistant's.
    const ToolResult result = co_await registry->call(std::move(tool), std::move(arguments), ToolCallContext::person());
    co_return result.ok;
  };
  // The playhead as it is when each tool's arguments are made; 0 once the window is gone.
  auto playhead = [model] { return model ? model->currentTimeMs() : 0.0; };
  co_return co_await GeneratedMedia::addToTimeline(
      std::move(file), GeneratedMedia::standard(model_->project().url, std::move(playhead), std::move(call)));
}

void EditorView::openGenerate() {
  // One sheet at a time, as with export and shorts. What follows fills only the functions the
  // program can back, so an empty one means that the ability is missing.
  if (findChild<GenerateSheet*>()) return;
  GenerateSheet::Environment sheet;
  if (environment_.tools)
    sheet.addToTimeline = [view = QPointer(this)](std::filesystem::path file) -> QCoro::Task<bool> {
      // The file may be finished long after the sheet was opened; if the editor has gone by then,
      // the addition is reported as failed.
      if (!view) co_return false;
      co_return co_await view->addToTimeline(std::move(file));
    };
  if (environment_.revealFiles)
    sheet.reveal = [reveal = environment_.revealFiles](const std::filesystem::path& file) { reveal({file}); };
  // A voiceover maker given by the program comes first. Without one it is put together from the
  // generate center, and without a center the sheet gets none.
  if (environment_.makeVoiceover) {
    sheet.makeVoiceover = [make = environment_.makeVoiceover, project = model_->project().url] {
      return make(project);
    };
  } else if (GenerateCenter* center = environment_.generate) {
    sheet.makeVoiceover = [center, project = model_->project().url] {
      // The voiceover's settings live as long as the program, like the center.
      static const std::unique_ptr<Settings> settings = Settings::standard();
      SecretStore& secrets = SecretStore::shared();
      return VoiceoverModel::create(VoiceoverModel::standardEnvironment(*center, *settings, secrets), project,
                                    VoiceoverModel::storedKeys(secrets));
    };
  }
  sheet.openSettings = environment_.openSettings;
  if (GenerateCenter* center = environment_.generate)
    sheet.showGPUSetup = [center](QWidget* parent) {
      auto* setup = new GPUSetupSheet(center->pods(), SecretStore::shared(), {}, parent);
      setup->setAttribute(Qt::WA_DeleteOnClose);
      setup->open();
    };
  // The function given for several files is preferred and was wrapped above to take one; the plain
  // one fills in only when that is missing.
  if (!sheet.reveal) sheet.reveal = environment_.reveal;
  sheet.keys = environment_.keys;
  if (environment_.filmsFolder)
    sheet.makeFilm = [folder = environment_.filmsFolder,
                      open = environment_.openProject](VoiceoverResult made) -> QCoro::Task<bool> {
      FilmMaker::FilmRequest film;
      // The folder is asked for when the film is made, not when the sheet opens. A film that
      // cannot be made gives false instead of an exception, and then no project is opened.
      film.parent = folder();
      film.title = std::string(FilmMaker::kUntitled);
      film.shape = FilmMaker::Shape::wide;
      film.stage = FilmMaker::stageColour("dark");
      try {
        const ProjectBundle bundle = co_await filmOfVoiceover(std::move(made), std::move(film));
        if (open) open(bundle.url);
        co_return true;
      } catch (const std::exception&) {
        co_return false;
      }
    };
  if (environment_.tools && environment_.prepareRecipe)
    sheet.openRecipe = [view = QPointer(this)](RecordingRecipe recipe) {
      if (view) view->openRecordingRecipeAfterGenerate(recipe);
    };
  sheet.home = environment_.makeFlowsHome;
  sheet.center = environment_.generate;
  sheet.project = model_->project().url;
  // The Remix page's takes are this project's own recordings.
  ProjectSummary project;
  project.url = model_->project().url;
  project.name = model_->project().url.stem().string();
  if (auto take = GenerateSheet::recordingTake(project)) sheet.takes.push_back(std::move(*take));
  auto* dialog = new GenerateSheet(std::move(sheet), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

std::vector<RecipeSuggestion> EditorView::recipeSuggestions() const {
  const auto& manifest = model_->manifest();
  const auto& document = model_->document();
  if (!manifest || !document) return {};
  const auto& transcript = model_->transcript();
  // An empty list that takes the place of the words when there is no transcript, so suggestions
  // can still be drawn from the tracks and the length alone.
  const std::vector<Word> none;
  return RecipeSuggestion::suggestions(RecipeSuggestion::signalsOf(
      manifest->tracks, transcript ? transcript->words : none, transcript ? transcript->speakers : std::nullopt,
      document->timeline.sourceDurationMs));
}

void EditorView::openRecordingRecipe(RecordingRecipe recipe) {
  RecipeKitchen* kitchen = environment_.kitchen;
  using K = RecipeKitchen::Phase::Kind;
  // A run that ended, well or badly, is cleared away so that the sheet opens fresh. A run still
  // under way keeps its phase, and the sheet then shows that one.
  if (kitchen && (kitchen->phase().kind == K::done || kitchen->phase().kind == K::failed))
    kitchen->setPhase(RecipeKitchen::Phase::idle());
  if (!environment_.tools || !environment_.prepareRecipe) return;
  if (recipeSheet_) recipeSheet_->close();
  // The closure holds copies of the function and the path and adds the project to every request,
  // so the sheet's model needs to know neither.
  RecipeSheetModel::Prepare prepare = [prepareRecipe = environment_.prepareRecipe, project = model_->project().url](
                                          RecordingRecipe r, RecipePlanner::Options o) {
    return prepareRecipe(r, std::move(o), Json{{"project", project.string()}});
  };
  auto model =
      std::make_unique<RecipeSheetModel>(recipeSuggestions(), recipe, std::move(prepare), environment_.startRecipe);
  // Recipes work in the recording's own time, not the edit's, so the playhead is translated
  // through the timeline. It stays 0 without a document or where the playhead matches no place in
  // the source.
  double sourceMs = 0;
  if (const auto& document = model_->document())
    if (const auto position = document->timeline.sourcePosition(model_->currentTimeMs())) sourceMs = position->sourceMs;
  model->setPlayhead(sourceMs);
  recordingRecipe_ = std::move(model);
  RecordingRecipeSheet::Inputs inputs;
  inputs.model = recordingRecipe_.get();
  inputs.kitchen = kitchen;
  inputs.status = [this] { return recipeStatusLine(); };
  inputs.stop = [this] { stopRecipe(); };
  inputs.close = [this] { closeRecordingRecipe(); };
  auto* sheet = new RecordingRecipeSheet(std::move(inputs), this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  recipeSheet_ = sheet;
  sheet->open();
}

// The generate sheet has to close before the recipe's opens, so the opening waits for a short
// pause. The recipe is copied into the timer's function, because the call has long returned by
// then.
void EditorView::openRecordingRecipeAfterGenerate(RecordingRecipe recipe) {
  if (auto* generate = findChild<GenerateSheet*>()) generate->close();
  // A second request during the pause replaces the first, so that only the latest recipe opens.
  if (recipeHandOver_) recipeHandOver_->deleteLater();
  auto* wait = new QTimer(this);
  wait->setSingleShot(true);
  connect(wait, &QTimer::timeout, this, [this, wait, recipe] {
    wait->deleteLater();
    openRecordingRecipe(recipe);
  });
  recipeHandOver_ = wait;
  wait->start(RecipeSheetModel::kPauseMs);
}

RecordingRecipeSheet* EditorView::recordingRecipeSheet() const { return recipeSheet_; }

std::optional<QString> EditorView::recipeStatusLine() const {
  if (!environment_.generate) return std::nullopt;
  const auto& job = environment_.generate->runner().job();
  // A job under way has the say; otherwise the line tells the state of the GPU pods. Without a
  // generate center there is no line at all.
  if (job && job->underWay()) return QString::fromStdString(job->statusText());
  return QString::fromStdString(environment_.generate->pods().statusText());
}

void EditorView::stopRecipe() {
  if (!environment_.kitchen) return;
  // The task is cancelled before the phase is set. The failed phase stays in the kitchen until the
  // next openRecordingRecipe() puts it back to idle.
  environment_.kitchen->cancelTask();
  environment_.kitchen->setPhase(RecipeKitchen::Phase::failed("Stopped."));
}

void EditorView::closeRecordingRecipe() {
  // The sheet goes with its model; a run goes on in the kitchen.
  if (recipeSheet_) {
    // The sheet calls this through its own close hook, so it is hidden at once but deleted only
    // when control is back in the event loop.
    recipeSheet_->hide();
    recipeSheet_->deleteLater();
  }
  recipeSheet_ = nullptr;
  // The model's deletion is queued after the sheet's, and Qt carries them out in that order, so
  // the sheet does not outlive the model it refers to.
  if (recordingRecipe_) recordingRecipe_.release()->deleteLater();
}

// Many signals lead here, so it must be fit to run at any time and any number of times: it reads
// the current facts and sets the widgets, keeping nothing of its own.
void EditorView::refresh() {
  const bool hasPlan = model_->plan() != nullptr;
  action(QStringLiteral("export"))->setEnabled(exportEnabled(hasPlan));
  const bool hasShortsTool = environment_.tools && environment_.tools->contains(ShortsSheetModel::kTool);
  QAction* shorts = action(QStringLiteral("shorts"));
  shorts->setEnabled(shortsEnabled(hasPlan, model_->transcript().has_value(), hasShortsTool));
  shorts->setToolTip(qtext(shortsHelp(hasShortsTool)));
  QAction* comment = action(QStringLiteral("comment"));
  {
    // Without the blocker, setting the button would emit toggled and write the same value back to
    // the state, which in turn leads here.
    const QSignalBlocker quiet(comment);
    comment->setChecked(state_.commenting());
  }
  comment->setIcon(toolbarSymbol(state_.commenting() ? "text.bubble.fill" : "text.bubble", palette()));
  commentLayer_->setActive(state_.commenting());
  handle_->setVisible(state_.showsInspector());
  sidebar_->setVisible(state_.showsInspector());
  sidebar_->setFixedWidth(int(sidebarWidth()));
  const int tab = int(state_.sidebar());
  // The tab bar is quiet while it is set, for the same reason. The page is set directly on the
  // next step, because the blocked signal cannot be relied on to do it.
  if (tabs_->currentIndex() != tab) {
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(tab);
  }
  tabPages_->setCurrentIndex(tab);
  refreshPlayerArea();
  refreshDraftBanner();
  refreshBanners();
  // When the view is itself the window, it leaves the title alone. Otherwise the window gets the
  // project's name, followed by the subtitle if there is one.
  if (QWidget* top = window(); top != this && top) {
    const QString sub = subtitle();
    top->setWindowTitle(sub.isEmpty() ? title() : title() + QStringLiteral(" \u2014 ") + sub);
  }
}

void EditorView::refreshPlayerArea() {
  // A plan wins over an error, so a model that has something to show keeps showing it. With
  // neither, the model still counts as loading.
  if (model_->plan()) {
    playerStack_->setCurrentIndex(kPlayerPage);
  } else if (const auto& error = model_->loadError()) {
    errorText_->setText(QString::fromStdString(*error));
    playerStack_->setCurrentIndex(kErrorPage);
  } else {
    playerStack_->setCurrentIndex(kProgressPage);
  }
}

void EditorView::refreshSaveBar() {
  const auto& problem = model_->saveProblem();
  const std::string& notice = model_->notice();
  saveBar_->setVisible(problem || !notice.empty());
  // A tool button stays shown when its action is hidden: the buttons are hidden themselves.
  saveCopyButton_->setVisible(problem.has_value());
  // A problem has no dismiss button, since only a successful save ends it. A notice that arrives
  // meanwhile is not lost: it shows once the problem is gone.
  dismissButton_->setVisible(!problem && !notice.empty());
  if (problem) {
    saveText_->setText(saveProblemText(*problem));
    saveText_->setStyleSheet(QStringLiteral("color: %1").arg(DesignColor::warning().name()));
  } else {
    saveText_->setText(QString::fromStdString(notice));
    saveText_->setStyleSheet({});
  }
}

// True means that the copy was written. A cancelled choice gives false silently and a failed save
// gives false after a warning, so mayClose() can keep the window open in both cases.
bool EditorView::saveCopy() {
  const QString suggested = QString::fromStdString(model_->name()) + QStringLiteral(" copy.brevn");
  std::optional<std::filesystem::path> where;
  if (environment_.chooseCopy) {
    where = environment_.chooseCopy(this, suggested);
  } else {
    // Beside the project when its folder takes files, else in the videos folder.
    const QString beside = QString::fromStdString(model_->project().url.parent_path().string());
    const QString folder =
        QFileInfo(beside).isWritable() ? beside : QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString chosen = QFileDialog::getSaveFileName(this, qtext(kSaveCopyTitle), folder + '/' + suggested,
                                                        QStringLiteral("Projects (*.brevn)"));
    if (!chosen.isEmpty()) where = std::filesystem::path(chosen.toStdString());
  }
  if (!where) return false;
  // The ending is added, not swapped in: "cut.v2" becomes "cut.v2.brevn" and keeps its own dot,
  // while "cut.brevn" stays as it is.
  if (where->extension() != ".brevn") *where += ".brevn";
  try {
    model_->saveCopy(*where);
    return true;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, qtext(kSaveCopyTitle), QString::fromStdString(e.what()));
    return false;
  }
}

bool EditorView::mayClose() {
  // A save is tried first, so the question comes only when it fails or still leaves changes
  // behind.
  if (model_->saveNow() && !model_->hasUnsavedChanges()) return true;
  QMessageBox ask(QMessageBox::Warning, title(), unsavedQuestion(title()), QMessageBox::NoButton, this);
  if (const auto& problem = model_->saveProblem()) ask.setInformativeText(QString::fromStdString(*problem));
  QPushButton* copy = ask.addButton(qtext(kSaveCopyTitle), QMessageBox::AcceptRole);
  QPushButton* discard = ask.addButton(qtext(kDiscardTitle), QMessageBox::DestructiveRole);
  ask.addButton(QMessageBox::Cancel);
  // The Enter key goes to the choice that keeps the work, not to the one that throws it away.
  ask.setDefaultButton(copy);
  ask.exec();
  // Either way the window closes without writing the project's own edit again.
  const bool closes = ask.clickedButton() == discard || (ask.clickedButton() == copy && saveCopy());
  // The changes are given up only after the person chose to or a copy was written. After Cancel,
  // or a copy that was not made, the edit stays unsaved and the window open.
  if (closes) model_->discardUnsavedChanges();
  return closes;
}

bool EditorView::isWindowKey(QObject* receiver, const QKeyEvent& event) const {
  auto* widget = qobject_cast<QWidget*>(receiver);
  // The filter sees the key presses of the whole program, so widgets outside this view, such as
  // those of other editors, are turned away first.
  if (!widget || (widget != this && !isAncestorOf(widget))) return false;
  QWidget* focus = QApplication::focusWidget();
  const bool focusHere = focus && (focus == this || isAncestorOf(focus));
  // Once, as the key reaches the focused widget; not again as it travels to the
  // parents. (With the focus elsewhere, a key ignored here is ignored again above.)
  if (!focusHere) return true;
  // A focused field that is being edited keeps its keys, and so does a widget that claims this
  // one. The claim is asked last, because asking sends an event.
  return widget == focus && !editingText(focus) && !claimedByFocus(focus, event);
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The key is consumed only if the commands say that they handled it. In every other case false
    // lets it travel on to its widget as if there were no filter.
    if (isWindowKey(watched, *key) && handleKey(key->keyCombination()) == EditorCommands::Reply::handled) {
      key->accept();
      return true;
    }
    return false;
  }
  // Inside a larger window the close event goes to that window, which is why showEvent() puts a
  // filter on it. Before prepare() there is no loaded edit to ask about.
  if (watched == watchedWindow_ && event->type() == QEvent::Close && prepared_ && !mayClose()) {
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void EditorView::closeEvent(QCloseEvent* event) {
  // Only when the view is a window of its own; inside one, its filter asks.
  if (isWindow() && prepared_ && !mayClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void EditorView::refreshUndo() {
  QAction* undo = action(QStringLiteral("undo"));
  QAction* redo = action(QStringLiteral("redo"));
  undo->setEnabled(undoStack_.canUndo());
  // The text names the step that would be undone, so it is made again after every change of the
  // stack, together with the enabled state.
  undo->setToolTip(
      undoHelp(undoStack_.canUndo(), undoStack_.undoText(), keyText(environment_.keys, EditorCommand::undo)));
  redo->setEnabled(undoStack_.canRedo());
  redo->setToolTip(
      redoHelp(undoStack_.canRedo(), undoStack_.redoText(), keyText(environment_.keys, EditorCommand::redo)));
}

void EditorView::takeFocus() { setFocus(Qt::OtherFocusReason); }

void EditorView::pickItem(QPointF point, bool editText) {
  // While commenting, a click on the player places a comment and must not change the selection.
  if (state_.commenting()) return;
  const auto& plan = model_->plan();
  const auto& document = model_->document();
  if (!plan || !document) return;
  const QSizeF render(plan->canvasSize.width, plan->canvasSize.height);
  // The point is in the surface's coordinates and the items lie on the plan's canvas, so both
  // sizes go along, with the time, since only what is on screen at that moment can be hit.
  const auto picked =
      EditorWindowRules::pickItem(*document, render, QSizeF(surface_->size()), model_->currentTimeMs(), point);
  if (!picked) return;
  const TrackItem& item = **picked;
  // Setting the same selection again is avoided, so a second click on an item does not set off
  // another round of changes. A click that hits nothing returned above and keeps the selection.
  if (state_.selectedItems() != std::set<std::string>{item.id}) state_.setSelectedItems({item.id});
  // Only compositions open for text editing; a double click on any other kind of item just selects
  // it.
  if (editText && item.kind == TrackItem::Kind::composition) state_.setEditingText(true);
}

void EditorView::prepare() {
  // Set first, so that whatever the following steps cause already finds the editor prepared and a
  // second queued call does nothing. The undo stack and the memory are given to the model before
  // it loads.
  prepared_ = true;
  model_->setUndoStack(&undoStack_);
  model_->setMemory(environment_.memory);
  if (environment_.registerEditor) environment_.registerEditor(model_->project().url, model_.get());
  // The assistant chat and timeline media come with their panels; the caption fonts
  // the inspector offers are looked up meanwhile, once a process.
  model_->load();
  warmUpCaptionFonts();
  if (environment_.transcribeIfNeeded) environment_.transcribeIfNeeded(model_->project().url);
  state_.followSelectionRequests(*model_);
  // A storyboard that waits for the person's approval is put in front of them: its
  // card is in the assistant's tab.
  if (StoryboardCard::waitsForApproval(model_->project().url, environment_.storyboardPlans)) openAssistant();
  // Notes whether the transcript is already there, so that its later signal is not taken for an
  // arrival; the attempt it would have caused is made right here.
  hadTranscript_ = model_->transcript().has_value();
  runAutoCut();
  refresh();
  // The editor's keys reach it from the start.
  if (!typingInTextView()) takeFocus();
}

void EditorView::runAutoCut() {
  // The cut is for a new edit with a transcript, and it is tried once. If the transcript is still
  // missing nothing is marked, so followModel() can call again when it comes.
  if (state_.triedAutoCut() || !model_->isNew() || !model_->transcript()) return;
  const auto& manifest = model_->manifest();
  if (!manifest || !manifest->cameras || manifest->cameras->size() < 2) return;
  // An edit that already has camera switches, made by hand or by an earlier run, is left alone.
  if (const auto& document = model_->document();
      document && document->multicam && !document->multicam->switches.empty())
    return;
  // Marked before the call starts, because the call runs on after this function returns and a
  // second transcript signal could otherwise start another cut.
  state_.setTriedAutoCut();
  if (!environment_.tools) return;
  const int cameras = int(manifest->cameras->size());
  ToolCallContext context;
  context.caller = kAutomaticCaller;
  Json arguments{{"project", model_->project().url.string()}, {"preset", "calm"}, {"match_colors", true}};
  // The call never throws: a failed or empty cut shows nothing.
  callAutoCut(QPointer<EditorWindowState>(&state_), *environment_.tools, std::move(arguments), std::move(context),
              cameras);
}

void EditorView::undoAutoCut() {
  // The banner goes at once, without waiting for the tool that clears the camera angles.
  state_.setAutoCut(std::nullopt);
  if (!environment_.tools) return;
  Json arguments{{"project", model_->project().url.string()}, {"colours", true}};
  // Its result is not read: the tool's change arrives as an undo step of its own.
  callTool(*environment_.tools, "clear_angles", std::move(arguments), ToolCallContext::person());
}

void EditorView::dismissAutoCut() { state_.setAutoCut(std::nullopt); }

bool EditorView::showsUsualCutOffer() const {
  // All the sources have to be there: an offer not declined, a new edit, a transcript, a memory
  // and the recipe itself. refreshBanners() relies on this when it calls usualCut without a test.
  if (!state_.offersUsualCut() || !model_->isNew() || !model_->transcript() || !environment_.memory ||
      !environment_.recipes.usualCut)
    return false;
  const auto& learned = environment_.memory->memory().preferences;
  // One learned habit is enough, in cleaning up or in captions; with neither there is no usual way
  // to offer.
  return learned.cleanup.has_value() || learned.captions.has_value();
}

void EditorView::applyUsualCut() {
  if (!environment_.recipes.usualCut) return;
  // Made now, from the memory as it is; its run is one undo step of the window. A
  // run already under way leaves this one out.
  if (const auto usual = environment_.recipes.usualCut()) runner_->run(*usual, model_->project().url);
}

void EditorView::refreshRecipesMenu() {
  if (recipesMenu_ && recipesMenu_->isVisible()) recipesMenu_->refill();
}

void EditorView::handOff(const QString& text) { sendComments(text.toStdString()); }

namespace {

// A banner with the divider below it, opening or leaving as one.
OpeningFrame* bannerEntry(QWidget* banner) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(banner);
  column->addWidget(divider());
  // The frame holds the banner and its divider as one content, so both open together and
  // removeEntry() takes both away.
  return new OpeningFrame(content);
}

// A banner that goes leaves at once, without waiting for its deletion.
void removeEntry(QWidget*& entry) {
  if (!entry) return;
  // Hidden first, so the layout closes the gap immediately, and then deleted from the event loop.
  // The pointer is a reference and is cleared, so a second call finds nothing to remove.
  entry->hide();
  entry->deleteLater();
  entry = nullptr;
}

}  // namespace

void EditorView::refreshBanners() {
  // The state's signals can ask for banners before the side panel has built the place for them.
  if (!banners_) return;
  const auto cut = state_.autoCut();
  std::optional<QString> usual;
  if (showsUsualCutOffer())
    if (const auto recipe = environment_.recipes.usualCut()) usual = QString::fromStdString(recipe->summary);
  auto* column = static_cast<QVBoxLayout*>(banners_->layout());
  banners_->setVisible(cut || usual);
  // Only a banner that arrives opens; the one already there stays as it is.
  if (cut != shownAutoCut_) {
    // Nothing was shown before, so the banner is new and opens with a movement. When one replaces
    // another, the value below changes but the new banner simply stands in the old one's place.
    const bool arriving = !shownAutoCut_;
    shownAutoCut_ = cut;
    removeEntry(autoCutEntry_);
    if (cut) {
      // Both answers are put off to the next turn of the event loop. They change the state, which
      // leads back here and removes the banner, and that should not happen inside the click
      // handler of its own button.
      OpeningFrame* entry = bannerEntry(new AutoCutBanner(
          cut->cameras, cut->cuts, [this] { QTimer::singleShot(0, this, [this] { undoAutoCut(); }); },
          [this] { QTimer::singleShot(0, this, [this] { dismissAutoCut(); }); }));
      entry->setObjectName(QStringLiteral("autoCutEntry"));
      // The cut's banner goes to the top; the usual-cut offer is appended below it, whichever of
      // them arrives first.
      column->insertWidget(0, entry);
      entry->show();
      if (arriving) entry->open(Motion::appear);
      autoCutEntry_ = entry;
    }
  }
  // An offer that changes (the memory learned more) is told anew in place.
  if (usual != shownUsualCut_) {
    const bool arriving = !shownUsualCut_;
    shownUsualCut_ = usual;
    removeEntry(usualCutEntry_);
    if (usual) {
      const auto dismiss = [this] { QTimer::singleShot(0, this, [this] { state_.setOffersUsualCut(false); }); };
      OpeningFrame* entry = bannerEntry(new UsualCutBanner(
          *usual, [this] { applyUsualCut(); }, dismiss));
      entry->setObjectName(QStringLiteral("usualCutEntry"));
      column->addWidget(entry);
      entry->show();
      if (arriving) entry->open(Motion::appear);
      usualCutEntry_ = entry;
    }
  }
}

void EditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Closing the window asks first when the edit cannot be saved.
  if (QWidget* top = window(); top != this && top != watchedWindow_) {
    // The view can be moved to another window between two shows, so the filter follows it and the
    // former window no longer asks on its behalf.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
  }
  if (!prepared_)
    QTimer::singleShot(0, this, [this] {
      // Two shows before the first turn of the event loop queue two timers, so the flag is tested
      // again inside. Putting the work off lets the window appear before the loading begins.
      if (!prepared_) prepare();
    });
  refresh();
}

void EditorView::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }

void EditorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width on screen depends on the window's width, so it is worked out again from the stored
  // one at every resize; the stored value does not change.
  sidebar_->setFixedWidth(int(sidebarWidth()));
}

}  // namespace brevanto
