/*
 * Answers the phone link's questions about the running program and carries out its commands. The
 * state queries copy what the models of AppModel hold into plain values at the moment of the call,
 * and nothing is cached here. Commands go straight to the model concerned, while imports and tool
 * calls run as coroutines that report through a callback. The chat and the opening of documents
 * depend on two functions that the start screen installs, shared by all instances, so both must be
 * in place before those calls can do anything.
 */
#include "app/AppCompanionControls.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>
#include <QPointer>

#include "app/AppModel.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "capture/recorder/RecorderModel.h"
#include "director/DirectorModel.h"
#include "library/LibraryModel.h"
#include "prompter/PrompterModel.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

CompanionService::Controls::Recorder AppCompanionControls::recorder() const {
  const RecorderModel& r = app_.recorder();
  Recorder out;
  using K = RecorderModel::Phase::Kind;
  // Each kind is named and there is no default, so a compiler that checks enum switches can point
  // out a phase added to RecorderModel but not mapped here.
  switch (r.phase().kind) {
    case K::countdown:
      out.phase = Phase::countdown;
      break;
    case K::idle:
      out.phase = Phase::idle;
      break;
    case K::recording:
      out.phase = Phase::recording;
      break;
    case K::paused:
      out.phase = Phase::paused;
      break;
    case K::saving:
      out.phase = Phase::saving;
      break;
  }
  out.secondsLeft = r.phase().secondsLeft;
  out.elapsed = r.stats().elapsed.count();
  out.markers = r.markerCount();
  out.target = r.targetDescription();
  // Only whether a camera is chosen is passed on, not which one.
  out.camera = r.cameraID().has_value();
  out.microphone = r.captureMicrophone();
  // Stays at its default until there is a finished take, and again after trashRecording clears it.
  if (r.lastRecording()) out.lastRecording = r.lastRecording()->url.string();
  out.moving = r.movingTo().has_value();
  out.errorMessage = r.errorMessage();
  out.warning = r.warning();
  out.stalledCameras = r.stats().stalledCameras;
  out.compactPreset = r.preset() == RecordingPreset::compact;
  return out;
}

std::optional<CompanionService::Controls::Prompter> AppCompanionControls::prompter() const {
  const PrompterModel& p = app_.prompter();
  // A script that is set but not yet parsed counts as no prompter, since the title, beats and
  // words below all come from the parsed form.
  if (!p.script() || !p.parsed()) return std::nullopt;
  const Script& script = *p.parsed();
  Prompter out;
  out.title = script.title;
  out.isPlaying = p.isPlaying();
  out.countingDown = p.countdown().has_value();
  out.cursor = p.cursor();
  out.currentBeat = p.currentBeat();
  out.speed = p.speed();
  for (const auto& beat : script.beats) out.beatTitles.push_back(beat.title);
  // Only the number of words goes into this state; the words themselves are fetched in ranges
  // through words().
  out.wordCount = static_cast<std::int64_t>(script.words.size());
  return out;
}

// Returns the tokens from first up to, but not including, first + count, cut to the script. With
// 10 words, first 8 and count 5 give words 8 and 9; first -2 and count 5 give words 0 to 2,
// because the end is still reckoned from -2. A start past the end gives an empty list.
std::vector<std::string> AppCompanionControls::words(std::int64_t first, std::int64_t count) const {
  std::vector<std::string> out;
  const PrompterModel& p = app_.prompter();
  if (!p.parsed()) return out;
  const auto& words = p.parsed()->words;
  const auto size = static_cast<std::int64_t>(words.size());
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i < std::min(size, first + count); ++i)
    out.push_back(words[static_cast<std::size_t>(i)].token);
  return out;
}

std::vector<ApprovalRequest> AppCompanionControls::approvals() const {
  std::vector<ApprovalRequest> out;
  // Both clocks are read once, before the loop, so all requests are converted from the same
  // instant and keep their order in time.
  const auto now = AgentApprovals::Clock::now();
  const double wallNow = LinkDate::now().seconds;
  for (const auto& r : app_.tools().approvals().queue()) {
    const auto id = Uuid::parse(r.id);
    if (!id) continue;
    // The queue keeps its deadlines on the steady clock; phones are sent wall-clock dates.
    const double left = std::chrono::duration<double>(r.expires - now).count();
    // Rounded down to a whole second, so the date sent is not later than the real deadline: 1000.7
    // now with 29.6 seconds left gives 1030. A deadline already past gives a negative remainder
    // and so an earlier date.
    out.push_back({*id, r.tool, r.title, r.detail, r.client, LinkDate{std::floor(wallNow + left)}});
  }
  return out;
}

void AppCompanionControls::answerApproval(const Uuid& id, bool allow, const Uuid& device) {
  // The queue's ids are lower case, a phone's in the link's upper case.
  AgentApprovals& approvals = app_.tools().approvals();
  // Comparing parsed ids ignores the difference in case. A queue id that does not parse is an
  // empty optional and matches nothing, and an id no longer in the queue is silently ignored.
  for (const auto& r : approvals.queue())
    if (Uuid::parse(r.id) == id) {
      // The queue's own spelling of the id is handed on, not the phone's. The return that follows
      // matters: answering may change the queue this loop is walking.
      approvals.answerFromPhone(r.id, device.text(), allow);
      return;
    }
}

void AppCompanionControls::toggleRecording() { app_.toggleRecording(); }
void AppCompanionControls::cancelCountdown() { app_.recorder().cancelCountdownTask(); }
void AppCompanionControls::stopRecording() { app_.recorder().stop(); }

void AppCompanionControls::setPaused(bool paused) {
  RecorderModel& r = app_.recorder();
  r.setPhase(paused ? RecorderModel::Phase::paused() : RecorderModel::Phase::recording());
  r.setPaused(paused);
}

void AppCompanionControls::addMarker(const std::string& label) { app_.recorder().addMarker(label); }
void AppCompanionControls::playPrompter() { app_.prompter().play(false); }
void AppCompanionControls::stopPrompter() { app_.prompter().stop(); }
void AppCompanionControls::rewindPrompter() { app_.prompter().rewind(); }
void AppCompanionControls::previousBeat() { app_.prompter().previousBeat(); }
void AppCompanionControls::goToBeat(std::int64_t index) { app_.prompter().goToBeat(index); }
void AppCompanionControls::setPrompterSpeed(double speed) { app_.prompter().setSpeed(speed); }

void AppCompanionControls::trashRecording(const std::string& folder) {
  RecorderModel& r = app_.recorder();
  // The phones are no longer told of a take that went to the Trash.
  if (r.lastRecording() && r.lastRecording()->url == std::filesystem::path(folder)) r.setLastRecording(std::nullopt);
  ProjectSummary project;
  // The summary carries nothing but the folder.
  project.url = folder;
  app_.library().trash(project);
  app_.library().refresh();
}

// Looks in the library's list as it last stood. If two projects share a name, the first in the
// list wins.
std::optional<std::string> AppCompanionControls::projectFolder(const std::string& name) const {
  for (const auto& project : app_.library().projects())
    if (project.name == name) return project.url.string();
  return std::nullopt;
}

void AppCompanionControls::refreshLibrary() { app_.library().refresh(); }

void AppCompanionControls::importVideo(const std::filesystem::path& file, Imported done) {
  // The start screen's import: the project goes into the videos folder.
  [](QPointer<AppModel> app, std::filesystem::path video, Imported finish) -> QCoro::Task<> {
    std::optional<std::filesystem::path> project;
    // The answer if the model is already gone when this starts. The text is not cleared on
    // success, so the receiver must look at the project first and read the failure only when there
    // is none.
    std::string failure = "Brevanto is quitting.";
    if (app) {
      try {
        project = (co_await brevanto::importVideo(app->toolHost(), std::move(video))).url;
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    finish(std::move(project), std::move(failure));
  }(QPointer<AppModel>(&app_), file, std::move(done));
}

// An empty result means the file was opened; otherwise the text is the sentence to show.
std::optional<std::string> AppCompanionControls::openDocument(const std::filesystem::path& file) {
  if (!homeFiles()) return "The start screen isn't there to read it.";
  return homeFiles()(app_, file);
}

DirectorModel* AppCompanionControls::director() { return &app_.director(); }

// A function-local static, made at first use and empty until setHomeFiles() fills it. An empty
// std::function tests false, which is how openDocument() notices that nothing is installed.
AppCompanionControls::HomeFiles& AppCompanionControls::homeFiles() {
  static HomeFiles open;
  return open;
}

void AppCompanionControls::setHomeFiles(HomeFiles open) { homeFiles() = std::move(open); }

AppCompanionControls::HomeChat& AppCompanionControls::homeChat() {
  static HomeChat chat;
  return chat;
}

// Replaces whatever was installed; an empty function makes chat() return null again.
void AppCompanionControls::setHomeChat(HomeChat chat) { homeChat() = std::move(chat); }

// Asking can create the assistant, since the installed function makes one when there is none.
// Callers must handle null, which means no start screen has installed it.
ChatModel* AppCompanionControls::chat() const { return homeChat() ? &homeChat()(app_) : nullptr; }

std::vector<CompanionService::Controls::ChatItem> AppCompanionControls::chatItems(std::size_t last) const {
  std::vector<ChatItem> out;
  ChatModel* model = chat();
  if (!model) return out;
  const auto& items = model->items();
  // Starts at the last items without letting the unsigned subtraction wrap: 12 items with last 5
  // start at index 7, while 3 items start at 0.
  for (std::size_t i = items.size() > last ? items.size() - last : 0; i < items.size(); ++i) {
    ChatItem item;
    // QUuid writes braces by default, so they are left out before parsing. An id that still does
    // not parse becomes a default Uuid rather than dropping the item.
    item.id = Uuid::parse(items[i].id.toString(QUuid::WithoutBraces).toStdString()).value_or(Uuid{});
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          using Kind = ChatItem::Kind;
          if constexpr (std::is_same_v<K, ChatModel::Item::User>) {
            item.kind = Kind::user;
            item.text = k.text;
          } else if constexpr (std::is_same_v<K, ChatModel::Item::Assistant>) {
            item.kind = Kind::assistant;
            item.text = k.text;
          } else if constexpr (std::is_same_v<K, ChatModel::Item::Tool>) {
            item.kind = Kind::tool;
            item.text = k.title;
            item.detail = k.detail;
            item.ok = k.ok;
          } else if constexpr (std::is_same_v<K, ChatModel::Item::Confirm>) {
            item.kind = Kind::confirm;
            item.text = k.title;
            item.detail = k.preview;
          } else if constexpr (std::is_same_v<K, ChatModel::Item::Choices>) {
            item.kind = Kind::choices;
            item.text = k.question;
            item.list = k.options;
          } else if constexpr (std::is_same_v<K, ChatModel::Item::NextSteps>) {
            item.kind = Kind::nextSteps;
            item.list = k.suggestions;
          } else {
            // Takes whatever alternative is not named above. A new kind of item with a text member
            // would compile and reach phones as an error, so give it a branch of its own.
            item.kind = Kind::error;
            item.text = k.text;
          }
        },
        items[i].kind);
    out.push_back(std::move(item));
  }
  return out;
}

bool AppCompanionControls::chatBusy() const { return chat() && chat()->isWorking(); }

bool AppCompanionControls::chatWaitsForConfirmation() const {
  return chat() && chat()->pendingConfirmation().has_value();
}

void AppCompanionControls::sendChat(const std::string& text, const std::string& note) {
  if (ChatModel* model = chat()) model->send(text, {}, note);
}

void AppCompanionControls::stopChat() {
  if (ChatModel* model = chat()) model->stop();
}

void AppCompanionControls::resolveConfirmation(bool allow) {
  if (ChatModel* model = chat()) model->resolveConfirmation(allow);
}

namespace {

// Runs a tool on the program's registry; `done` is given the outcome on the main thread.
void runTool(AppModel& appModel, const std::string& name, Json arguments, ToolCallContext context,
             std::function<void(CompanionService::Controls::ToolOutcome)> done) {
  using ToolOutcome = CompanionService::Controls::ToolOutcome;
  // Captures nothing, for the same reason as in importVideo(): all that is needed after the wait
  // travels as parameters.
  [](QPointer<AppModel> app, std::string tool, Json args, ToolCallContext callContext,
     std::function<void(ToolOutcome)> finish) -> QCoro::Task<> {
    // Stands as the outcome when the model is gone; otherwise the call's result or the exception's
    // message replaces it, so the callback hears of failures too.
    ToolResult result = ToolResult::failure("Brevanto is quitting.");
    if (app) {
      try {
        result = co_await app->tools().call(std::move(tool), std::move(args), std::move(callContext));
      } catch (const std::exception& e) {
        result = ToolResult::failure(e.what());
      }
    }
    finish({result.ok, result.text, result.structured});
  }(QPointer<AppModel>(&appModel), name, std::move(arguments), std::move(context), std::move(done));
}

}  // namespace

void AppCompanionControls::callTool(const std::string& name, Json arguments, const std::string& client,
                                    std::function<void(ToolOutcome)> done) {
  // An outside agent's call, reached from afar: the registry's remote rules and its
  // approval apply, as they do to the agent server's callers.
  runTool(app_, name, std::move(arguments), ToolCallContext::agent(client, true), std::move(done));
}

void AppCompanionControls::callOwnTool(const std::string& name, Json arguments, const std::string& caller,
                                       std::function<void(ToolOutcome)> done) {
  // The person's own paired phone, as the start screen's own button: not remote and
  // not waiting for an approval.
  ToolCallContext context;
  // Apart from the caller's name the context keeps its defaults, unlike callTool(), which builds
  // an agent's context.
  context.caller = caller;
  runTool(app_, name, std::move(arguments), std::move(context), std::move(done));
}

}  // namespace brevanto
