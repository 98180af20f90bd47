/*
 * Runs the start screen: it holds the chat, the brief and the composer text, moves between saved
 * conversations, and turns opened videos into projects and opened notes into scripts. Most paths
 * meet in saveConversation: the end of a turn, a changed script draft, quitting and a switch of
 * conversation all lead there, and a switch goes ahead only if it succeeds. During a switch the
 * restoring_ flag holds back the saves its own steps would set off. Work that waits keeps a weak
 * reference to alive_ and stops touching the model once that has expired.
 */
#include "home/HomeModel.h"

#include <algorithm>
#include <set>

#include <QScopedValueRollback>
#include <cctype>
#include <utility>

#include "app/AppCompanionControls.h"
#include "app/AppModel.h"
#include "app/Dictation.h"
#include "assistant/IdeaSection.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "capture/devices/Permissions.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "home/PickedMovie.h"
#include "library/LibraryModel.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "model/directions/CustomDirections.h"
#include "prompter/PrompterModel.h"
#include "publishing/PostScheduler.h"
#include "scripts/ScriptDrafts.h"
#include "scripts/ScriptLibrary.h"
#include "tools/BrainTools.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Phones reach the start screen's assistant and its file opening, made for them when
// no window showed it yet.
const bool kPhonesReachTheChat = [] {
  // Both hooks are set as a side effect of initialising this constant, so no other code has to
  // call anything here first. They go through of, which builds the model if there is none.
  AppCompanionControls::setHomeChat([](AppModel& app) -> ChatModel& { return HomeModel::of(app)->chat(); });
  AppCompanionControls::setHomeFiles([](AppModel& app, const fs::path& file) -> std::optional<std::string> {
    const auto home = HomeModel::of(app);
    home->open({file});
    return home->problem();
  });
  return true;
}();

constexpr std::size_t kTitleCharacters = 60;

bool isVideo(const fs::path& file) {
  std::string extension = file.extension().string();
  if (extension.empty()) return false;
  // The dot goes and the letters are lowered before the lookup, so "Take.MOV" is looked up as
  // "mov". Only the name is judged; the file is not opened.
  extension.erase(0, 1);
  // The character is taken as unsigned because tolower is undefined for the negative values a
  // plain char can have.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::ranges::find(HomeModel::kVideoExtensions, extension) != std::end(HomeModel::kVideoExtensions);
}

std::string notesMessage(const ScriptImport::Loaded& notes) {
  return "Turn my notes from \"" + notes.title +
         "\" into a script. If they're already the words I'll read, keep them verbatim.\n\n" + notes.text;
}

}  // namespace

HomeModel::HomeModel(AppModel& app, QObject* parent) : HomeModel(app, parent, Environment()) {}

HomeModel::HomeModel(AppModel& app, QObject* parent, Environment environment)
    : QObject(parent), app_(app), environment_(std::move(environment)) {
  // Parts the caller left empty get their working form here, so the import or its folder can be
  // replaced on its own.
  if (!environment_.importVideo)
    environment_.importVideo = [host = &app_.toolHost()](fs::path video) -> QCoro::Task<fs::path> {
      const ProjectBundle bundle = co_await importVideo(*host, std::move(video));
      co_return bundle.url;
    };
  if (environment_.importsFolder.empty()) environment_.importsFolder = PickedMovie::importsFolder();

  conversations_ = std::make_unique<HomeConversations>(app_.supportFolder() / "Conversations");
  // A new, edited or discarded draft is saved with the chat.
  connect(&app_.scriptDrafts(), &ScriptDrafts::changed, this, [this] {
    // openConversation clears the script drafts after it has taken the new id, so without this
    // check that clearing would save the conversation without its script.
    if (!restoring_) saveConversation();
  });
  dictation_ = std::make_unique<Dictation>(std::string(kDictationName));
  brief_ = freshBrief();

  // The last save happens on the way out; a model gone by then saves nothing.
  app_.saveBeforeQuit = [alive = std::weak_ptr<bool>(alive_), this] {
    if (alive.lock()) saveConversation();
  };

  Settings& settings = app_.settings();
  const auto last = Uuid::parse(settings.text(kLastConversationKey, ""));
  // A stored key that doesn't parse, or an id the folder no longer lists, is passed over; the
  // model then starts with a new chat and the composer text kept for it.
  if (last && std::ranges::any_of(conversations_->summaries(), [&](const auto& s) { return s.id == *last; })) {
    openConversation(*last);
    return;
  }
  setDraft(settings.text(kNewChatTextKey, ""));
}

HomeModel::~HomeModel() { *alive_ = false; }

ChatModel& HomeModel::chat() {
  // Built on first use. The settings and the memory are handed over as functions, so they are read
  // when the chat asks for them, while the referer and the brain file's path are fixed now.
  if (!chat_) {
    ChatModel::Environment environment;
    Settings* settings = &app_.settings();
    environment.loadSettings = [settings] { return LLMProviderSettings::load(*settings); };
    environment.referer = settings->text(ChatModel::kRefererKey, "");
    MemoryStore* memory = &app_.memory();
    environment.memory = [memory] { return memory->memory(); };
    // What the brain knows of the person's takes and choices reaches its instructions.
    environment.brainFile = CreatorBrain::fileURL(app_.supportFolder());
    environment.brainYouTube = brainYouTubeLines;
    chat_ = std::make_unique<ChatModel>(app_.tools(), std::nullopt, std::move(environment));
    installHomeContext();
    // A turn that ended, however it ended, is saved.
    ChatModel* chat = chat_.get();
    connect(chat, &ChatModel::isWorkingChanged, this, [this, chat] {
      // The comparison silences a retired chat, whose turn may end after another took its place.
      // restoring_ covers the stop in replaceChat, when the old chat is still the current one.
      if (chat == chat_.get() && !chat->isWorking() && !restoring_) saveConversation();
    });
  }
  return *chat_;
}

void HomeModel::installHomeContext() {
  // Every request of the home chat carries the brief as it stands when it is sent.
  std::weak_ptr<bool> alive = alive_;
  chat_->homeContext = [this, alive] {
    if (!alive.lock()) return std::string();
    return brief_.promptText();
  };
}

void HomeModel::replaceChat() {
  if (chat_) chat_->stop();
  // Views and a turn that is still finishing may hold the old chat: it stays, stopped,
  // for as long as the model does.
  if (chat_) retiredChats_.push_back(std::move(chat_));
  // The move left chat_ empty, so this call builds the new chat. The signal follows it, so
  // listeners that ask for the chat get the new one.
  chat();
  emit chatChanged();
}

void HomeModel::sendDraft() {
  const std::string text = draft_;
  ChatModel& chat = this->chat();
  // This is a copy. While the chat works only the copy is emptied and the chat keeps its
  // attachments; otherwise the copy is sent and the chat's own list is cleared.
  auto files = chat.composerAttachments();
  if (trimWhitespace(text).empty() && files.empty()) return;
  // Dictation stops before the composer is emptied because its text callback writes into the same
  // draft.
  dictation_->stop();
  setDraft({});
  // While the chat works only the text goes: the files wait for the next message.
  if (chat.isWorking())
    files.clear();
  else
    chat.setComposerAttachments({});
  chat.send(text, std::move(files), {});
}

std::shared_ptr<HomeModel> HomeModel::of(AppModel& app) {
  // The app holds the one model that callers share. app.homeModel is set only after the
  // constructor returns, so nothing the constructor runs may call this, or it would build a second
  // model.
  if (!app.homeModel) app.homeModel = std::make_shared<HomeModel>(app);
  return app.homeModel;
}

void HomeModel::setDraft(std::string draft) {
  if (draft == draft_) return;
  draft_ = std::move(draft);
  emit draftChanged();
}

void HomeModel::setIdeasOpen(bool open) {
  if (open == ideasOpen_) return;
  ideasOpen_ = open;
  emit ideasOpenChanged(open);
}

void HomeModel::pickIdea(const std::string& request) {
  setDraft(prependNote(request, draft_));
  setIdeasOpen(false);
  emit focusDraftRequested();
}

void HomeModel::setBrief(Brief brief) {
  if (brief == brief_) return;
  brief_ = std::move(brief);
  emit briefChanged();
}

void HomeModel::pickDirection(const Direction& direction) {
  Brief brief = brief_;
  // Picking the chosen direction again takes it off, and the composer text stays as it is.
  if (brief.direction && brief.direction->id == direction.id) {
    brief.direction.reset();
    setBrief(std::move(brief));
    return;
  }
  brief.choose(direction);
  setBrief(std::move(brief));
  // Only a blank composer gets opening words, so nothing typed is overwritten. A direction titled
  // "Product Demo" gives "A product demo about ", with the space at the end for typing on.
  if (trimWhitespace(draft_).empty()) setDraft("A " + lowercased(direction.title) + " about ");
}

std::filesystem::path HomeModel::directionsFile() const {
  return ReferenceAnalyzer::directionsURL(app_.supportFolder());
}

void HomeModel::setProblem(std::optional<std::string> problem) {
  if (problem == problem_) return;
  problem_ = std::move(problem);
  emit problemChanged();
}

void HomeModel::setConversationID(std::optional<Uuid> id) {
  if (id == conversationID_) return;
  conversationID_ = std::move(id);
  emit conversationIDChanged();
}

HomeModel::Brief HomeModel::freshBrief() const {
  Brief brief;
  if (const auto& brand = app_.memory().memory().preferences.brand) brief.brandName = brand->name;
  return brief;
}

HomeConversation::Date HomeModel::now() const {
  if (environment_.now) return environment_.now();
  // The time is cut to whole seconds, the form the conversation files use, so a date read back
  // equals the one written.
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

void HomeModel::startDictation() {
  const bool granted = app_.permissions().microphone() == PermissionState::granted;
  std::weak_ptr<bool> alive = alive_;
  dictation_->start(
      draft_, granted,
      [this, alive](const std::string& text) {
        if (alive.lock()) setDraft(text);
      },
      [this, alive](const std::optional<std::string>& problem) {
        if (alive.lock()) setProblem(problem);
      });
}

// ---- saved conversations ------------------------------------------------------------------

bool HomeModel::saveConversation() {
  Settings& settings = app_.settings();
  ChatModel& chat = this->chat();
  // A chat without entries makes no file: only its composer text is kept, in the settings. This
  // counts as success, so a switch can go ahead.
  if (chat.items().empty()) {
    if (draft_.empty())
      settings.remove(kNewChatTextKey);
    else
      settings.set(kNewChatTextKey, QString::fromStdString(draft_));
    return true;
  }
  // A first save draws a new id here, but conversationID_ takes it only after the write has
  // worked.
  const Uuid id = conversationID_.value_or(Uuid::random());
  std::optional<HomeConversation> stored;
  // The stored form supplies what the model itself doesn't hold: the creation time and a title
  // given by rename. Without it a save would replace both.
  if (conversationID_) stored = conversations_->load(id);

  HomeConversation c;
  c.id = id;
  // The title comes from the script draft, else from the first user message, cut to 60 characters,
  // else from a fixed text. A title the person gave replaces all three further down.
  if (const auto& draft = app_.scriptDrafts().current()) {
    c.title = draft->title;
  } else {
    const auto first = std::ranges::find_if(
        chat.items(), [](const auto& item) { return std::holds_alternative<ChatModel::Item::User>(item.kind); });
    c.title = first == chat.items().end()
                  ? std::string(kNewVideoTitle)
                  : firstCharacters(std::get<ChatModel::Item::User>(first->kind).text, kTitleCharacters);
  }
  // Comparing the optional with true makes an absent flag count as not custom.
  if (stored && stored->titleIsCustom == true) {
    c.title = stored->title;
    c.titleIsCustom = true;
  }
  c.createdAt = stored ? stored->createdAt : now();
  c.updatedAt = now();
  for (const auto& item : chat.items())
    if (auto saved = HomeConversation::SavedItem::of(item)) c.items.push_back(std::move(*saved));
  c.history = chat.history;
  if (const auto& draft = app_.scriptDrafts().current()) c.draft = StoredJson(draft->toJson());
  if (brief_.direction) c.directionID = brief_.direction->id;
  if (brief_.format) c.formatID = brief_.format->id;
  // Written only when true; openConversation reads an absent flag as false.
  if (brief_.archive) c.archive = true;
  c.lengthSeconds = brief_.length.seconds();
  c.aspect = brief_.aspect;
  c.cameraOn = brief_.cameraOn;
  if (!draft_.empty()) c.composerText = draft_;

  // The save time is left out of this comparison. Otherwise just opening and leaving an old chat
  // would rewrite its file and move it to the top of the list.
  if (stored && c.sameContent(*stored)) {
    // Saved already (a turn's end or the draft saved it): the keys still follow it.
    settings.set(kLastConversationKey, QString::fromStdString(id.text()));
    settings.remove(kNewChatTextKey);
    return true;
  }
  if (const auto failure = conversations_->save(c)) {
    // The keys still name what is on disk, so nothing the person had is lost.
    setProblem(std::string(kCouldNotSave) + *failure);
    return false;
  }
  setConversationID(id);
  settings.set(kLastConversationKey, QString::fromStdString(id.text()));
  settings.remove(kNewChatTextKey);
  return true;
}

void HomeModel::openConversation(const Uuid& id) {
  // This runs before the early returns, so choosing the conversation that is already open still
  // leaves the recorder stage.
  resetRecorderStage();
  if (conversationID_ == id) return;
  // The file is read before the current chat is saved or replaced, so one that can't be read
  // leaves that chat in place.
  const auto saved = conversations_->load(id);
  if (!saved) return;
  // A chat that could not be saved stays on screen rather than being lost.
  if (!saveConversation()) return;
  // From here the chat, its id, the brief and the script change one after another, and a save in
  // between would store a mixture. The guard puts the flag back on whichever way the method ends.
  const QScopedValueRollback guard(restoring_, true);
  dictation_->stop();
  replaceChat();
  // Entries go back in their saved order, and those of an unknown kind are skipped.
  for (const auto& item : saved->items)
    if (auto restored = item.chatItem()) chat_->appendItem(std::move(restored->kind));
  chat_->history = saved->history;
  setConversationID(id);

  Brief brief;
  // A direction or format that is no longer known leaves the brief without one.
  if (saved->directionID) brief.direction = ReferenceAnalyzer::findDirection(directionsFile(), *saved->directionID);
  brief.length = HomeLength::ofSeconds(saved->lengthSeconds);
  brief.aspect = saved->aspect;
  brief.cameraOn = saved->cameraOn;
  if (saved->formatID) brief.format = ScriptFormat::find(*saved->formatID);
  brief.archive = saved->archive == true;
  // The brand name is not part of the saved conversation, so it is carried over from the brief now
  // in use.
  brief.brandName = brief_.brandName;
  setBrief(std::move(brief));
  setDraft(saved->composerText.value_or(""));
  setProblem(std::nullopt);
  app_.settings().set(kLastConversationKey, QString::fromStdString(id.text()));

  ScriptDrafts& drafts = app_.scriptDrafts();
  // Cleared even when the saved chat has no script; otherwise the previous chat's script would
  // stay and be saved with this one later.
  drafts.clear();
  if (saved->draft) {
    try {
      drafts.setCurrent(ScriptDraft::fromJson(saved->draft->get()));
    } catch (const Error&) {
      // A draft that no longer reads leaves the chat without one.
    }
  }
}

void HomeModel::newConversation() {
  resetRecorderStage();
  // A failed save ends the method here, with the current chat still on screen and its id
  // unchanged, which deleteConversation relies on.
  if (!saveConversation()) return;
  const QScopedValueRollback guard(restoring_, true);
  dictation_->stop();
  replaceChat();
  setConversationID(std::nullopt);
  setBrief(freshBrief());
  setDraft({});
  setProblem(std::nullopt);
  app_.scriptDrafts().clear();
  // With the key gone the next start begins with a new chat rather than the conversation just
  // left.
  app_.settings().remove(kLastConversationKey);
}

void HomeModel::deleteConversation(const Uuid& id) {
  if (conversationID_ == id) {
    // The open chat is left before its file goes: newConversation saves it and lets go of its id,
    // so a later save can't write the removed file again.
    newConversation();
    if (conversationID_ == id) return;  // it could not be left
  }
  conversations_->remove(id);
}

// ---- the script draft -----------------------------------------------------------------------

void HomeModel::setDraftMarkdown(std::string markdown) {
  ScriptDrafts& drafts = app_.scriptDrafts();
  if (!drafts.current()) return;
  ScriptDraft draft = *drafts.current();
  draft.markdown = std::move(markdown);
  drafts.setCurrent(std::move(draft));
}

void HomeModel::useScript() {
  setProblem(std::nullopt);
  try {
    app_.sendToPrompter(true);
  } catch (const std::exception& e) {
    setProblem(std::string(e.what()));
  }
}

void HomeModel::regenerateScript() {
  chat().send("Write the script again with a different angle. Keep the same length and direction.");
}

void HomeModel::discardScript() { app_.scriptDrafts().clear(); }

bool HomeModel::showsWelcome() { return chat().items().empty() && !app_.scriptDrafts().current(); }

std::vector<HomeSuggestions::Suggestion> HomeModel::suggestions() const {
  std::set<std::string> posted;
  for (const auto& post : app_.publisher().posts().posts()) {
    using Status = SocialPost::Status;
    // Posts without a project or in another state add nothing, and a project with several posts
    // stands in the set once.
    if (post.projectPath &&
        (post.status == Status::live || post.status == Status::scheduled || post.status == Status::posting))
      posted.insert(*post.projectPath);
  }
  // Read from the file at each call, so the suggestions follow what was last written there.
  const CreatorBrain brain = CreatorBrain::load(CreatorBrain::fileURL(app_.supportFolder()));
  return HomeSuggestions::make(brain, posted, std::chrono::system_clock::now());
}

std::string_view HomeModel::draftShape(const std::optional<std::string>& aspect) {
  if (aspect == "16:9") return "wide";
  if (aspect == "1:1") return "square";
  // A missing aspect and any other one count as vertical: "9:16" ends here, and so does "4:3".
  return "vertical";
}

void HomeModel::setIsMakingDraft(bool making) {
  if (making == isMakingDraft_) return;
  isMakingDraft_ = making;
  emit isMakingDraftChanged();
}

void HomeModel::makeDraft() {
  const auto& current = app_.scriptDrafts().current();
  // One draft is made at a time: the flag is set before the tool call starts and cleared at the
  // end of runDraft.
  if (!current || isMakingDraft_) return;
  setProblem(std::nullopt);
  setIsMakingDraft(true);
  // The script goes over as a copy, so editing or discarding it while the tool runs doesn't change
  // what is being made.
  runDraft(*current, std::string(draftShape(current->aspect)));
}

void HomeModel::sendToPrompter() {
  // The script waits on the prompter's pill for the take; a failure to keep it
  // there does not stop the draft.
  try {
    app_.sendToPrompter(true);
  } catch (const std::exception&) {
  }
}

QCoro::Task<> HomeModel::runDraft(ScriptDraft draft, std::string shape) {
  std::weak_ptr<bool> alive = alive_;
  const Json arguments{{"title", draft.title}, {"script", draft.markdown}, {"shape", shape}, {"placeholder", true}};
  const ToolResult result = co_await app_.tools().call("new_film", arguments, ToolCallContext::person());
  // The model may have gone during the wait, so no member is touched before this check.
  if (!alive.lock()) co_return;
  // The call counts as a success only when the result is ok and holds an object with a string
  // under "project". Anything else shows the result's text as the problem.
  const Json* project = result.ok && result.structured && result.structured->is_object()
                            ? findKey(*result.structured, "project")
                            : nullptr;
  if (project && project->is_string()) {
    const std::string path = project->get<std::string>();
    sendToPrompter();
    if (app_.openProject) app_.openProject(fs::path(path));
    chat().send("Build the draft at " + path +
                " into a finished-looking video: a layout per beat (apply_plan or set_layout) and graphics on the "
                "words they belong to (add_composition with at_word). Keep it simple; the person will record the real "
                "take and retime_to_take moves it all onto their timing.");
  } else {
    setProblem(result.text);
  }
  setIsMakingDraft(false);
}

// ---- files ------------------------------------------------------------------------------------

void HomeModel::open(const std::vector<fs::path>& files) {
  std::vector<fs::path> videos;
  std::ranges::copy_if(files, std::back_inserter(videos), isVideo);
  // One video is enough for the other files to be passed over: two videos and a text file import
  // just the two. Without a video only the first file is read.
  if (!videos.empty()) {
    importVideos(videos);
    return;
  }
  if (files.empty()) return;
  setProblem(std::nullopt);
  ScriptImport::Loaded imported;
  try {
    imported = ScriptImport::load(files.front());
  } catch (const std::exception& e) {
    setProblem(std::string(e.what()));
    return;
  }
  // Text that still needs beats goes to the chat as a request for a script. Other text skips the
  // chat and becomes the draft word for word, with its length, aspect and camera taken from the
  // brief.
  if (imported.needsBeats) {
    chat().send(notesMessage(imported));
    return;
  }
  ScriptDraft draft;
  draft.title = imported.title;
  draft.markdown = imported.text;
  if (brief_.direction) draft.directionID = brief_.direction->id;
  draft.targetSeconds = brief_.length.seconds();
  draft.aspect = brief_.aspect;
  draft.cameraOn = brief_.cameraOn;
  draft.verbatim = true;
  draft.sourceText = imported.text;
  app_.scriptDrafts().setCurrent(std::move(draft));
}

std::vector<Job> HomeModel::importing() const {
  std::vector<Job> records;
  records.reserve(importing_.size());
  for (const ImportHandle& job : importing_) records.push_back(job->record());
  return records;
}

void HomeModel::importVideos(const std::vector<fs::path>& videos) {
  if (videos.empty()) return;
  JobBoard& board = environment_.board ? *environment_.board : JobBoard::shared();
  std::vector<std::pair<ImportHandle, fs::path>> jobs;
  for (const auto& video : videos) {
    // Each video gets its job before the first import starts, so those waiting are listed too. The
    // handle is shared by the list and the coroutine, so dismissing it from one doesn't end it in
    // the other.
    auto job = std::make_shared<JobHandle>(
        board.start(std::string(kImportKind), video.stem().string(), video.string(), std::string(kWaitingPhase)));
    importing_.push_back(job);
    jobs.emplace_back(std::move(job), video);
  }
  emit importingChanged();
  runImports(std::move(jobs));
}

QCoro::Task<> HomeModel::runImports(std::vector<std::pair<ImportHandle, fs::path>> jobs) {
  std::weak_ptr<bool> alive = alive_;
  std::optional<fs::path> opened;
  // The videos are imported one by one, in the order given.
  for (auto& [job, video] : jobs) {
    // A cancel asked for while the video waited is honoured here, before any work on it begins.
    if (job->cancelRequested()) {
      job->cancelled(std::string(kImportCancelled));
      if (std::erase(importing_, job) > 0) emit importingChanged();
      PickedMovie::deleteOwnCopy(video, environment_.importsFolder);
      continue;
    }
    // A dismissed job is still imported, but its progress no longer signals a change of the list.
    const bool shown = std::ranges::find(importing_, job) != importing_.end();
    job->setPhase(std::string(kImportingPhase));
    if (shown) emit importingChanged();
    std::optional<std::string> failure;
    std::optional<fs::path> project;
    try {
      project = co_await environment_.importVideo(video);
    } catch (const std::exception& e) {
      // The message is only noted here, so success and failure both pass the same check that the
      // model still exists.
      failure = e.what();
    }
    if (!alive.lock()) co_return;
    if (project) {
      job->succeed({{"project", project->string()}});
      // A finished import leaves the start screen.
      if (std::erase(importing_, job) > 0) emit importingChanged();
      app_.library().refresh();
      // Each success replaces the one before, so a single project opens at the end: if the last of
      // three videos fails, it is the second one's.
      opened = project;
    } else {
      // A failed job stays in the list, unlike a finished or cancelled one, until dismissImport
      // takes it off.
      job->fail(failure.value_or(std::string()));
      if (std::ranges::find(importing_, job) != importing_.end()) emit importingChanged();
    }
    // Copies the program made for this import go either way; the person's own
    // files never do, wherever they lie.
    PickedMovie::deleteOwnCopy(video, environment_.importsFolder);
  }
  if (opened && app_.openProject) app_.openProject(*opened);
}

void HomeModel::dismissImport(std::uint64_t job) {
  // This only takes the job off the list; no cancel is asked for, and runImports goes on with its
  // own handle.
  if (std::erase_if(importing_, [&](const ImportHandle& shown) { return shown->id() == job; }) == 0) return;
  emit importingChanged();
}

// ---- the recorder stage ---------------------------------------------------------------------

void HomeModel::showDirector() {
  // newConversation resets the stage as well, but it is skipped when the welcome already shows, so
  // the reset has to stand here too.
  resetRecorderStage();
  if (!showsWelcome()) newConversation();
  emit directorRequested();
}

void HomeModel::stageRecorder() {
  // Staged first, so that the page stays while the last take goes.
  app_.setRecorderStaged(true);
  RecorderModel& recorder = app_.recorder();
  // A recorder in use keeps its last recording and its message; only an idle one is cleared.
  if (!recorder.phase().isIdle()) return;
  recorder.setLastRecording(std::nullopt);
  recorder.setErrorMessage(std::nullopt);
}

void HomeModel::resetRecorderStage() {
  // The stage is left at once, even while the recorder is busy. Its last recording and error are
  // cleared only when it is idle, so switching chats during a take leaves them alone.
  app_.setRecorderStaged(false);
  RecorderModel& recorder = app_.recorder();
  if (!recorder.phase().isIdle()) return;
  recorder.setLastRecording(std::nullopt);
  recorder.setErrorMessage(std::nullopt);
}

}  // namespace brevanto
