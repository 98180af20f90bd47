/*
 * Supplies the sidebar's rows and carries out what is chosen in them. Lists are read from the
 * chats, the library and the application model at each call and not cached, so the model's
 * changing state is just the rename: its key, its text and the sentence of a failure. Signals of
 * those sources are funnelled into one `changed`, upon which a listener reads the lists again.
 * Actions go out through SidebarChats, SidebarLibrary and the `openWindow_` callback. A rename
 * begins with `startRename`, takes its text through `setNewName` and ends in `commitRename` or
 * `cancelRename`.
 */
#include "home/HomeSidebarModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include "app/AppModel.h"
#include "capture/recorder/RecorderModel.h"
#include "home/HomeConversations.h"
#include "home/HomeModel.h"
#include "library/LibraryModel.h"
#include "log/Log.h"
#include "model/project/ProjectBundle.h"
#include "platform/desktop/FileReveal.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Qt counts in milliseconds while the clock may tick finer. The floor rounds towards the past on
// both sides of 1970, so half a millisecond before the epoch becomes -1 and not 0. The result is
// in the user's time zone, which the day comparison in `recordingSubtitle` relies on.
QDateTime local(Manifest::Date date) {
  return QDateTime::fromMSecsSinceEpoch(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// Passes the sidebar's requests on to the library model. It keeps a plain reference, so the
// library has to outlive it. What `rename` throws goes through untouched to `commitRename`, which
// turns it into the sentence shown.
class LibraryActions : public SidebarLibrary {
 public:
  explicit LibraryActions(LibraryModel& library) : library_(library) {}
  fs::path rename(const ProjectSummary& project, std::string_view name, bool openInEditor) override {
    return library_.rename(project, name, openInEditor);
  }
  // The library's Trash: refused while Zure Vavar works on the project, the list
  // and the index dropping it once it went.
  void moveToTrash(const ProjectSummary& project) override { library_.trash(project); }
  void reveal(const fs::path& bundle) override { revealInFileManager(bundle); }

 private:
  LibraryModel& library_;
};

}  // namespace

std::unique_ptr<SidebarLibrary> libraryActions(LibraryModel& library) {
  return std::make_unique<LibraryActions>(library);
}

// Only changes of the store's summaries are announced from here. A switch of the chat on screen
// has to be connected by whoever supplies the Screen, as `homeSidebarChats` does.
ConversationChats::ConversationChats(HomeConversations& store, Screen screen, QObject* parent)
    : SidebarChats(parent), store_(store), screen_(std::move(screen)) {
  connect(&store_, &HomeConversations::summariesChanged, this, &SidebarChats::changed);
}

std::vector<SidebarChats::Chat> ConversationChats::chats() const {
  std::vector<Chat> out;
  for (const HomeConversations::Summary& summary : store_.summaries())
    out.push_back({summary.id.text(), summary.title});
  return out;
}

// Calling an empty std::function throws, so each Screen callback is tested before use; without
// this one no chat counts as current.
std::optional<std::string> ConversationChats::current() const {
  return screen_.current ? screen_.current() : std::nullopt;
}

void ConversationChats::open(const std::string& id) {
  if (screen_.open) screen_.open(id);
}

void ConversationChats::newChat() {
  if (screen_.newChat) screen_.newChat();
}

// Exactly one side deletes: a Screen with its own `remove` gets the id and the store is not called
// from here. In the fallback an id that does not parse as a UUID is ignored.
void ConversationChats::remove(const std::string& id) {
  if (screen_.remove) {
    screen_.remove(id);
  } else if (const auto uuid = Uuid::parse(id)) {
    store_.remove(*uuid);
  }
}

void ConversationChats::rename(const std::string& id, const std::string& text) {
  if (const auto uuid = Uuid::parse(id)) store_.rename(*uuid, text);
}

// The callbacks capture `home` by reference, so the home model must outlive the returned object.
// The connection ends by itself when either object is destroyed.
std::unique_ptr<SidebarChats> homeSidebarChats(HomeModel& home) {
  ConversationChats::Screen screen;
  screen.current = [&home]() -> std::optional<std::string> {
    if (!home.conversationID()) return std::nullopt;
    return home.conversationID()->text();
  };
  screen.open = [&home](const std::string& id) {
    if (const auto uuid = Uuid::parse(id)) home.openConversation(*uuid);
  };
  screen.newChat = [&home] { home.newConversation(); };
  screen.remove = [&home](const std::string& id) {
    if (const auto uuid = Uuid::parse(id)) home.deleteConversation(*uuid);
  };
  auto chats = std::make_unique<ConversationChats>(home.conversations(), std::move(screen));
  QObject::connect(&home, &HomeModel::conversationIDChanged, chats.get(), &SidebarChats::changed);
  return chats;
}

std::string minutesAndSeconds(double seconds) {
  // Rounded half away from zero, and kept within what the count can hold.
  long long whole = 0;
  // The finite test comes first because NaN and infinity have no whole value to round to. The
  // bound 9.2e18 lies just under the largest long long (about 9.223e18), beyond which the result
  // of llround is unspecified. Rounding before the split carries into the minutes: 59.6 becomes 60
  // and shows as 1:00, and 3724.5 becomes 3725 and shows as 62:05.
  if (std::isfinite(seconds) && seconds > 0)
    whole = seconds >= 9.2e18 ? std::numeric_limits<long long>::max() : std::llround(seconds);
  return fmt::format("{}:{:02d}", whole / 60, whole % 60);
}

// Today means the same local calendar day, not the last 24 hours: seen at 00:10, a recording made
// at 23:50 already shows its date instead of its time.
std::string recordingSubtitle(Manifest::Date createdAt, double durationSeconds, Manifest::Date now) {
  const QDateTime made = local(createdAt);
  // The time as the program writes times everywhere (hours and minutes, without
  // the seconds that some locales' short form carries).
  const std::string date = formattedDate(createdAt, made.date() == local(now).date() ? u"jmm" : u"MMMd");
  return date + " · " + minutesAndSeconds(durationSeconds);
}

std::vector<ProjectSummary> recentRecordings(const std::vector<ProjectSummary>& projects, std::size_t count) {
  std::vector<ProjectSummary> sorted = projects;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ProjectSummary& a, const ProjectSummary& b) { return a.createdAt > b.createdAt; });
  // Cuts only a longer list; resizing a shorter one upwards would append blank projects.
  if (sorted.size() > count) sorted.resize(count);
  return sorted;
}

// The strict comparison keeps the first of equal dates, matching the stable sort in
// `recentRecordings`. The Editor row therefore opens the recording that heads the recent list.
std::optional<ProjectSummary> newestProject(const std::vector<ProjectSummary>& projects) {
  const ProjectSummary* newest = nullptr;
  for (const ProjectSummary& project : projects)
    if (!newest || project.createdAt > newest->createdAt) newest = &project;
  if (!newest) return std::nullopt;
  return *newest;
}

// With the error_code overload a path that cannot be examined counts as absent instead of
// throwing.
bool isAvailable(const ProjectSummary& project) {
  std::error_code error;
  return !project.isPendingMove && fs::exists(project.url, error);
}

// Showing needs only the bundle on disk, so a project waiting for its move can still be revealed,
// while renaming and trashing it are held back.
RecordingActions recordingActions(const ProjectSummary& project) {
  std::error_code error;
  const bool available = isAvailable(project);
  return {.rename = available, .show = fs::exists(project.url, error), .trash = available};
}

// `app_` is declared before `library_` and so is ready when the default actions are built from it.
// `chats` is not owned and must stay alive as long as the model uses it.
HomeSidebarModel::HomeSidebarModel(HomeModel& home, OpenWindow openWindow, SidebarChats* chats,
                                   std::unique_ptr<SidebarLibrary> library, QObject* parent)
    : QObject(parent),
      home_(home),
      app_(home.app()),
      openWindow_(std::move(openWindow)),
      chats_(chats),
      library_(library ? std::move(library) : libraryActions(app_.library())) {
  AppModel& app = app_;
  const auto tell = [this] { emit changed(); };
  connect(&app.library(), &LibraryModel::projectsChanged, this, tell);
  connect(&app.recorder(), &RecorderModel::phaseChanged, this, tell);
  connect(&app.recorder(), &RecorderModel::lastRecordingChanged, this, tell);
  connect(&app, &AppModel::recorderStagedChanged, this, tell);
  connect(&home_, &HomeModel::importingChanged, this, tell);
  if (chats_) connect(chats_, &SidebarChats::changed, this, tell);
}

HomeSidebarModel::~HomeSidebarModel() = default;

// Home is lit only on an empty start screen: no chat open, the recorder idle, no finished take on
// show and nothing staged. A new condition here also needs its signal connected in the
// constructor, or the row keeps its old tint.
bool HomeSidebarModel::homeIsActive() const {
  const RecorderModel& recorder = app_.recorder();
  return !currentChat() && recorder.phase().isIdle() && !recorder.lastRecording() && !app_.recorderStaged();
}

std::vector<SidebarRow> HomeSidebarModel::topRows() const {
  using K = SidebarRow::Kind;
  const auto newest = newestProject(app_.library().projects());
  return {
      {K::home, "Home", "house", "Start screen: what are we making today? (Ctrl+Shift+N)", homeIsActive(), true},
      {K::editor, "Editor", "film.stack",
       newest ? "Edit " + newest->displayName() : std::string(SidebarText::kNoRecordingTip), false, newest.has_value()},
      {K::calendar, "Calendar", "calendar", "Scheduled and posted videos", false, true},
      {K::flows, "Flows", "wand.and.sparkles", "Remix, reframe, clean up, product shots and more, on your own GPU",
       false, true},
      {K::data, "Data", "chart.bar.xaxis", "Charts from your spreadsheets and numbers, analysed on this computer",
       false, true},
  };
}

std::vector<SidebarRow> HomeSidebarModel::bottomRows() const {
  using K = SidebarRow::Kind;
  return {
      {K::library, "Library", "square.grid.2x2", "Every recording", false, true},
      {K::settings, "Settings", "gearshape", "Settings (Ctrl+,)", false, true},
  };
}

void HomeSidebarModel::activate(SidebarRow::Kind row) {
  const auto open = [this](std::string_view scene) {
    if (openWindow_) openWindow_(scene, std::nullopt);
  };
  switch (row) {
    case SidebarRow::Kind::home:
      if (chats_) {
        chats_->newChat();
      } else {
        // Without saved chats, Home only leaves the recorder's stage.
        home_.resetRecorderStage();
      }
      break;
    case SidebarRow::Kind::editor:
      // The newest recording is looked up again on activation, as the library may have changed
      // since the row was built; an empty library opens nothing.
      if (const auto newest = newestProject(app_.library().projects())) openRecording(newest->url);
      break;
    case SidebarRow::Kind::calendar:
      open(SceneID::posts);
      break;
    case SidebarRow::Kind::flows:
      open(SceneID::flows);
      break;
    case SidebarRow::Kind::data:
      open(SceneID::data);
      break;
    case SidebarRow::Kind::library:
      open(SceneID::library);
      break;
    case SidebarRow::Kind::settings:
      open(SceneID::settings);
      break;
  }
  // Sent for every row, even when nothing opened, so that listeners read the row states again.
  emit changed();
}

std::vector<SidebarChats::Chat> HomeSidebarModel::chats() const {
  return chats_ ? chats_->chats() : std::vector<SidebarChats::Chat>{};
}

std::optional<std::string> HomeSidebarModel::currentChat() const { return chats_ ? chats_->current() : std::nullopt; }

std::vector<ProjectSummary> HomeSidebarModel::recent() const {
  return recentRecordings(app_.library().projects(), kRecentCount);
}

std::vector<Job> HomeSidebarModel::importing() const { return home_.importing(); }

void HomeSidebarModel::dismissImport(std::uint64_t job) { home_.dismissImport(job); }

// Paths are compared as written, without resolving links or relative parts, so callers must pass
// the URL as the library lists it. The result is a copy and stays usable when the library's list
// changes, which `commitRename` depends on.
std::optional<ProjectSummary> HomeSidebarModel::recording(const fs::path& bundle) const {
  for (const ProjectSummary& project : app_.library().projects())
    if (project.url == bundle) return project;
  return std::nullopt;
}

std::string HomeSidebarModel::subtitle(const ProjectSummary& project) const {
  return recordingSubtitle(project.createdAt, project.duration, now());
}

void HomeSidebarModel::selectChat(const std::string& id) {
  if (chats_ && !id.empty()) chats_->open(id);
}

void HomeSidebarModel::deleteChat(const std::string& id) {
  if (chats_) chats_->remove(id);
}

void HomeSidebarModel::openRecording(const fs::path& bundle) {
  if (app_.openProject) app_.openProject(bundle);
}

void HomeSidebarModel::reveal(const ProjectSummary& project) {
  if (recordingActions(project).show) library_->reveal(project.url);
}

void HomeSidebarModel::moveToTrash(const ProjectSummary& project) {
  // Checked again here because the state on disk may have changed since the menu was made.
  if (!recordingActions(project).trash) return;
  if (const OpenEditor* editor = app_.editor(project.url)) {
    // The window that still shows the project goes first (its close saves); one
    // that refuses to close keeps its project where it is.
    const QPointer<QObject> window = editor->window;
    // Closing can run code that unregisters the editor or deletes the window. `editor` is
    // therefore not touched after this point, and the QPointer turns null if the window went.
    if (auto* widget = qobject_cast<QWidget*>(window.data()); widget && !widget->close()) return;
    // Asks anew whether the editor is still registered, since the close may already have removed
    // it.
    if (app_.editor(project.url)) app_.removeEditor(project.url, window.data());
  }
  library_->moveToTrash(project);
  // The recorder page lets go of a take that went to the Trash.
  RecorderModel& recorder = app_.recorder();
  std::error_code error;
  // `moveToTrash` reports no failure to its caller, so the bundle's absence from disk stands for
  // success. If it is still there, the recorder keeps its take.
  if (recorder.phase().isIdle() && recorder.lastRecording() && recorder.lastRecording()->url == project.url &&
      !fs::exists(project.url, error))
    recorder.setLastRecording(std::nullopt);
}

// Text and key are both set before the signal, so a listener that opens the name field finds them
// ready. Starting another rename replaces the one under way.
void HomeSidebarModel::startRename(const SidebarChats::Chat& chat) {
  newName_ = chat.title;
  renaming_ = chat.id;
  emit renamingChanged();
}

void HomeSidebarModel::startRename(const ProjectSummary& project) {
  // A refusal emits nothing and leaves a rename already under way as it was.
  if (!recordingActions(project).rename) return;
  newName_ = project.displayName();
  renaming_ = project.url;
  emit renamingChanged();
}

void HomeSidebarModel::commitRename() {
  // Key and text are copied first because `endRename` clears the key and its signal may run
  // listeners that change either. With no rename under way the key holds neither alternative, and
  // the method does nothing further.
  const RenameKey key = renaming_;
  const std::string name = newName_;
  endRename();
  if (const auto* id = std::get_if<std::string>(&key)) {
    if (chats_) chats_->rename(*id, name);
    return;
  }
  const auto* bundle = std::get_if<fs::path>(&key);
  if (!bundle) return;
  const auto project = recording(*bundle);
  // A recording that left the library during the typing, or a name left unchanged, ends the rename
  // without a message.
  if (!project || name == project->displayName()) return;
  fs::path renamed;
  try {
    renamed = library_->rename(*project, name, app_.editor(project->url) != nullptr);
  } catch (const std::exception& error) {
    renameProblem_ = error.what();
    emit renameProblemChanged();
    return;
  }
  RecorderModel& recorder = app_.recorder();
  // `project` is the copy taken before the rename, so its URL is still the old place and can be
  // matched against the recorder's take.
  if (!renamed.empty() && renamed != project->url && recorder.lastRecording() &&
      recorder.lastRecording()->url == project->url)
    recorder.setLastRecording(ProjectBundle{renamed});
}

void HomeSidebarModel::cancelRename() { endRename(); }

void HomeSidebarModel::endRename() {
  // Makes a second ending silent: a cancel arriving after a commit emits no further signal.
  if (!isRenaming()) return;
  renaming_ = std::monostate{};
  emit renamingChanged();
}

void HomeSidebarModel::clearRenameProblem() {
  if (!renameProblem_) return;
  renameProblem_.reset();
  emit renameProblemChanged();
}

}  // namespace brevanto
