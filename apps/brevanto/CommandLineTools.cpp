#include "CommandLineTools.h"

#include "Commands.h"
#include "app/Folders.h"
#include "app/PrivacyMenuItems.h"
#include "app/RecordingTools.h"
#include "assistant/brain/BrainModel.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "capture/TakeInProgress.h"
#include "config/SecretStore.h"
#include "foundation/OutsideJson.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"
#include "generate/person/PersonFinder.h"
#include "layouts/LayoutStore.h"
#include "library/LibraryModel.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "prompter/PrompterSettings.h"
#include "publishing/Loopback.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostStore.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialProvider.h"
#include "storage/StorageNames.h"
#include "tools/AgentBudget.h"
#include "tools/BrainTools.h"
#include "tools/ComfyTools.h"
#include "tools/DirectorTools.h"
#include "tools/ProjectContext.h"
#include "tools/PublishingTools.h"
#include "tools/Recipes.h"
#include "tools/RelayTools.h"
#include "tools/SongTools.h"
#include "tools/ToolFamilies.h"

namespace brevanto::cli {

std::optional<std::filesystem::path> builtInSkillsFolder() {
  const std::filesystem::path folder = applicationResourcesFolder();
  if (folder.empty()) return std::nullopt;
  return folder;
}

CommandLineToolHost::CommandLineToolHost()
    : settings_(Settings::standard()),
      support_(applicationSupportFolder()),
      videos_(brevanto::videosFolder()),
      prompter_(std::make_unique<PrompterModel>()) {
  refreshLibrary();
  keepPrompterSettings(*prompter_, *settings_);
  scriptDrafts_ = std::make_unique<ScriptDrafts>([prompter = prompter_.get()] { return prompter->wordsPerMinute(); });
}

bool CommandLineToolHost::takeInProgress() const { return brevanto::takeInProgress(); }

std::filesystem::path CommandLineToolHost::stagingFolder() const { return support_ / kStagingFolderName; }

std::string CommandLineToolHost::agentServerAddress() const {
  return agentServer_ ? agentServer_->localBaseAddress() : ToolHost::agentServerAddress();
}

CommandLineToolHost::~CommandLineToolHost() = default;

LayoutStore* CommandLineToolHost::layoutStore() const {
  if (!layouts_) layouts_ = std::make_unique<LayoutStore>(support_);
  return layouts_.get();
}

void CommandLineToolHost::refreshLibrary() { rescan(); }

void CommandLineToolHost::rescan() const {
  projects_ = ProjectSummary::scan(libraryRoots());
  scanned_ = std::chrono::steady_clock::now();
}

std::vector<ProjectSummary> CommandLineToolHost::projects() const {
  // A tool reading the list many times a second scans the folder about once a second.
  constexpr auto kQuiet = std::chrono::seconds(1);
  if (std::chrono::steady_clock::now() - scanned_ >= kQuiet) rescan();
  return projects_;
}

std::filesystem::path CommandLineToolHost::renameProject(const ProjectSummary& project, const std::string& name) {
  // No editor is open where the command line runs the tools.
  const auto to = LibraryModel::renameFolder(project, name, false);
  refreshLibrary();
  return to;
}

std::vector<std::filesystem::path> CommandLineToolHost::libraryRoots() const {
  return {ProjectBundle::defaultFolder(videos_)};
}

std::optional<TranscriptionService::Status> CommandLineToolHost::transcriptionStatus(
    const std::filesystem::path& folder) const {
  return transcription_ ? transcription_->status(folder) : std::nullopt;
}

void CommandLineToolHost::transcribeIfNeeded(const std::filesystem::path& folder) {
  service().transcribeIfNeeded(folder);
}

void CommandLineToolHost::transcribe(const std::filesystem::path& folder,
                                     std::optional<SpeechLanguageChoice> language) {
  service().transcribe(folder, std::move(language));
}

std::vector<Shoot> CommandLineToolHost::shoots() const {
  if (support_.empty()) return {};
  return Shoot::loadAll(Shoot::folderURL(support_));
}

DirectorModel* CommandLineToolHost::director() {
  if (support_.empty()) return nullptr;
  if (!director_)
    director_ = std::make_unique<DirectorModel>(
        Shoot::folderURL(support_),
        [chat = lineChat_,
         this](const std::optional<ChatModel::ModelChoice>& choice) -> std::optional<ChatModel::ClientSettings> {
          if (!*chat) {
            if (!lineRegistry_) return std::nullopt;
            *chat = std::make_unique<ChatModel>(*lineRegistry_, std::nullopt, ChatModel::Environment{});
          }
          return (*chat)->clientSettings(choice);
        });
  return director_.get();
}

std::optional<std::filesystem::path> CommandLineToolHost::brainFile() const {
  if (support_.empty()) return std::nullopt;
  return CreatorBrain::fileURL(support_);
}

std::optional<SkillFolders> CommandLineToolHost::skillFolders() const {
  if (support_.empty()) return std::nullopt;
  return SkillFolders{SkillLibrary::defaultRoot(support_), builtInSkillsFolder()};
}

std::vector<std::string> CommandLineToolHost::vocabulary() const {
  std::vector<std::string> words;
  if (support_.empty()) return words;
  for (const auto& term : MemoryStore::load(MemoryStore::fileURL(support_)).vocabulary) words.push_back(term.text);
  return words;
}

void CommandLineToolHost::learnCorrection(std::string_view heard, std::string_view corrected) {
  if (support_.empty() || !settings_->boolean(MemoryStore::learnsKey, true)) return;
  MemoryStore memory(MemoryStore::fileURL(support_), true);
  memory.learnCorrection(heard, corrected);
}

RecipeStore& CommandLineToolHost::recipes() {
  if (!recipes_) recipes_ = std::make_unique<RecipeStore>(support_);
  return *recipes_;
}

CreatorMemory CommandLineToolHost::creatorMemory() const {
  if (support_.empty()) return {};
  return MemoryStore::load(MemoryStore::fileURL(support_));
}

MemoryStore* CommandLineToolHost::memoryStore() {
  if (support_.empty()) return nullptr;
  if (!memory_)
    memory_ =
        std::make_unique<MemoryStore>(MemoryStore::fileURL(support_), settings_->boolean(MemoryStore::learnsKey, true));
  return memory_.get();
}

GenerateCenter* CommandLineToolHost::generateCenter() {
  if (!generate_) {
    using namespace std::chrono_literals;
    Settings& settings = *settings_;
    auto api =
        std::make_shared<LiveRunPodAPI>([&settings] { return RunPod::standard(settings, SecretStore::shared()); },
                                        [&settings] { return ComfyServer::podAddressForm(settings); });
    PodManager::Secrets secrets{[] { return SecretStore::shared().huggingFaceToken(); },
                                [] { return SecretStore::shared().string(secret_keys::civitaiToken); },
                                &SecretStore::shared()};
    pods_ = std::make_unique<PodManager>(
        support_ / PodManager::kStateFile, [] { return PodManager::bundledSetupScript(); },
        std::vector<std::chrono::seconds>{0s, 5s, 15s}, std::move(api), &settings, std::move(secrets),
        PodManager::Timing{});
    const auto token = SecretStore::shared().string(secret_keys::huggingFaceToken);
    // The center watches its runner's jobs on the pod.
    generate_ = std::make_unique<GenerateCenter>(*pods_, token.has_value() && !token->empty(), support_, &settings);
    // The person in a Remix reference is found on this computer, as in the window.
    generate_->setPersonLooks(FramePersonLooks::standard());
    // The lyrics assistant and song runs write with the person's model.
    generate_->setSongWriting(settingsSongWriting(settings));
    // A song run without lyrics has them written by the person's model first.
    generate_->setSongValues([&settings](ComfyFlow flow, RunValues values) {
      return SongRequests::songValues(std::move(flow), std::move(values), settingsSongWriter(settings));
    });
  }
  return generate_.get();
}

TranscriptionService& CommandLineToolHost::service() {
  if (!transcription_)
    transcription_ = std::make_unique<TranscriptionService>(speechSetup(*settings_, support_).transcription);
  return *transcription_;
}

ToolRegistry::Environment commandLineEnvironment(CommandLineToolHost& host) {
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  // A command that runs one tool keeps no connection: its relay client is made for
  // the first call that needs it and only changes what is saved and deployed.
  e.families["relayTools"] = [&host](ToolRegistry& registry) {
    struct Made {
      std::unique_ptr<AgentServer> server;
      std::unique_ptr<RelayClient> client;
    };
    auto made = std::make_shared<Made>();
    RelayTools relay;
    relay.settings = &host.settings();
    relay.secrets = &SecretStore::shared();
    relay.client = [made, &registry, &host]() -> RelayClient* {
      if (!made->client) {
        made->server =
            std::make_unique<AgentServer>(registry, host.settings(), SecretStore::shared(), agentPasscodeFile());
        made->client =
            std::make_unique<RelayClient>(*made->server, host.settings(), SecretStore::shared(), nullptr, false);
      }
      return made->client.get();
    };
    return relayTools(std::move(relay));
  };
  // Posts drafted or changed here are stored in posts.json; the application's
  // scheduler runs them, so this one never starts a post itself. brevanto serve
  // schedules them as the application does: its tools use its scheduler.
  e.families["publishingTools"] = [&host](ToolRegistry&) {
    struct Made {
      std::unique_ptr<PostStore> posts;
      std::unique_ptr<AccountStore> accounts;
      std::unique_ptr<PostScheduler> scheduler;
      DesktopBrowserOpener browser;
    };
    auto made = std::make_shared<Made>();
    const auto context = [made, &host] {
      return PublishingContext{host.settings(), made->browser, realSleeper(), realClock(), &SecretStore::shared()};
    };
    PublishingTools services;
    services.settings = &host.settings();
    services.secrets = &SecretStore::shared();
    services.scheduler = [made, &host]() -> PostScheduler* {
      if (PostScheduler* running = host.postScheduler()) return running;
      if (!made->scheduler) {
        made->posts = std::make_unique<PostStore>(applicationSupportFolder(), PostStore::Clock{}, false);
        // The running program's store would save over what this one writes.
        if (PostScheduler::anotherProcessSchedules(*made->posts)) {
          made->posts.reset();
          throw ToolError(
              "Brevanto or brevanto serve is running and keeps the posts; ask it through its agent server (brevanto "
              "agents), or use Brevanto's Posts window.");
        }
        made->accounts =
            std::make_unique<AccountStore>(applicationSupportFolder(), host.settings(), SecretStore::shared());
        PostScheduler::Environment environment;
        environment.takeInProgress = [] { return true; };
        made->scheduler = std::make_unique<PostScheduler>(*made->posts, *made->accounts, std::move(environment));
      }
      return made->scheduler.get();
    };
    services.libraryRoots = [&host] { return host.libraryRoots(); };
    services.project = [&host](const Json& arguments,
                               const ToolCallContext& call) -> std::optional<std::filesystem::path> {
      return resolveProject(host, arguments, call).url;
    };
    services.connect = [context](SocialPlatform platform, std::map<std::string, std::string> values) {
      return connectAccount(context(), platform, std::move(values));
    };
    services.connectMeta = [made, context, &host] {
      PostScheduler* running = host.postScheduler();
      return (running ? running : made->scheduler.get())->connectMeta(context());
    };
    return publishingTools(std::move(services));
  };
  // Recording recipes run on this run's kitchen; one confirmed by an outside agent
  // costs its estimate.
  e.recipeStatus = [&host](Json, ToolCallContext) { return recordingRecipeStatus(host); };
  // The pod's rate and state and the catalog's flows price the GPU tools.
  e.estimateCost = [&host](std::string tool, Json arguments) -> QCoro::Task<double> {
    if (tool == "run_recipe") co_return co_await recordingRecipeCost(host, std::move(arguments));
    PricingSources sources;
    sources.pods = [&host]() -> const PodManager* { return &host.pods(); };
    sources.catalog = [&host]() -> const FlowCatalogStore* { return &host.flowCatalog(); };
    co_return co_await estimateCost(host, std::move(tool), std::move(arguments), std::move(sources));
  };
  // A pod runpod_stop_pod stops or deletes is told to this run's pod manager, which
  // keeps the state file the program reads.
  e.families["comfyTools"] = [&host](ToolRegistry&) {
    ComfyToolServices services;
    services.pods = [&host] { return &host.pods(); };
    return comfyTools(host, std::move(services));
  };
  e.families["generateTools"] = [&host](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&host] { return &host.flowCatalog(); };
    services.runner = [&host] { return &host.flowRunner(); };
    services.settings = [&host] { return &host.settings(); };
    services.pods = [&host] { return &host.pods(); };
    // Runs on the pod go through the generate center.
    services.center = [&host] { return host.generateCenter(); };
    // remix_setup rents nothing while a take is recording.
    services.takeInProgress = [&host] { return host.takeInProgress(); };
    return generateTools(host, std::move(services));
  };
  e.families["workflowTools"] = [&host](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&host] { return &host.flowCatalog(); };
    services.settings = [&host] { return &host.settings(); };
    services.center = [&host] { return host.generateCenter(); };
    // test_flow tests on this run's pod and renders with its runner.
    services.pods = [&host] { return &host.pods(); };
    services.runner = [&host] { return &host.flowRunner(); };
    services.takeInProgress = [&host] { return host.takeInProgress(); };
    return workflowTools(std::move(services));
  };
  // What the next takes leave out lives in the settings the program's own windows
  // read, so it may be changed from here too.
  e.families["recordingPrivacyTools"] = [&host](ToolRegistry&) {
    return std::vector{recordingPrivacyTool(host.settings(), [] { return PrivacyMenuItems::runningApps(); })};
  };
  e.families["directorTools"] = [&host](ToolRegistry& registry) {
    host.setLineRegistry(&registry);
    return directorTools(host);
  };
  // The creator brain asks the brain's model through an assistant of its own, made
  // at the first question (it needs the registry this environment makes).
  e.families["brainTools"] = [&host](ToolRegistry& registry) {
    struct Asker {
      std::unique_ptr<ChatModel> chat;
      std::unique_ptr<BrainModel> model;
    };
    auto asker = std::make_shared<Asker>();
    BrainServices services;
    services.model = [&host, &registry, asker]() -> const BrainModel* {
      if (!asker->model) {
        asker->chat = std::make_unique<ChatModel>(registry, std::nullopt, ChatModel::Environment{});
        asker->model = std::make_unique<BrainModel>(BrainModel::standard(host.settings(), *asker->chat));
      }
      return asker->model.get();
    };
    services.runtimeSetting = [&host] { return host.settings().text(CreatorBrain::kRuntimeKey, ""); };
    services.resources = builtInSkillsFolder().value_or(std::filesystem::path());
    // accounts.json is read at each refresh, so an account connected with
    // brevanto accounts connect while the server runs is found.
    services.youtube = connectedYouTube(
        [&host] {
          return std::make_shared<AccountStore>(applicationSupportFolder(), host.settings(), SecretStore::shared());
        },
        host.settings());
    return brainTools(host, std::make_shared<CreatorBrainPass>(host, std::move(services)));
  };
  e.resolveProject = [&host](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  e.requireRoom = [&host](double cost) { AgentBudget::requireRoom(cost, host.settings()); };
  e.spend = AgentBudget::spend;
  return e;
}

std::string printableLines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    out += printable(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                     kLongestSentence * 50);
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string terminalText(const std::string& text) {
  const Json parsed = tryParseJson(text).value_or(Json());
  if (parsed.is_object() || parsed.is_array()) return dumpForTerminal(parsed, false);
  return printableLines(text);
}

}  // namespace brevanto::cli
