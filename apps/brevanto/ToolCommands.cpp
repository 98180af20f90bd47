// brevanto tools [--toolsets LIST]: the tools an outside agent would list, one a
// line, name and title, only those of the toolsets named (comma-separated).
// brevanto tool NAME [JSON]: one call through the tool dispatch as the person
// ("you"), with the arguments as a JSON object; prints the tool's answer, and ends
// with status 1 when the tool refused or failed (its sentence on stderr).
// brevanto serve [--port N]: the tools and the agent server without windows, until
// Ctrl+C, with the program's services that need none: the posts scheduled, the
// iPhone link when it is on, the relay. No one can allow a call that needs the
// person, so those are refused at once, saying where they can be allowed.
// brevanto agents: the addresses agents are given, those the running program serves
// when it runs (asked over its single-instance socket), else those brevanto serve
// serves (asked over a socket of its own), else those the next start will serve.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "CommandLineTools.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "app/Folders.h"
#include "app/PostScheduling.h"
#include "app/SingleInstance.h"
#include "app/SpeechSetup.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Version.h"
#include "link/CompanionService.h"
#include "memory/MemoryStore.h"
#include "model/project/ProjectBundle.h"
#include "platform/net/Web.h"
#include "platform/wake/SystemWake.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostStore.h"
#include "publishing/SocialAccounts.h"
#include "stock/OpenMedia.h"
#include "tools/AgentBudget.h"
#include "tools/ProjectContext.h"
#include "tools/RelayTools.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto::cli {

namespace {

constexpr const char* kToolsUsage = "Usage: brevanto tools [--toolsets LIST]";
constexpr const char* kToolUsage = "Usage: brevanto tool NAME [JSON]";
constexpr const char* kServeUsage = "Usage: brevanto serve [--port N] (N from 1024 to 65535)";
constexpr const char* kAgentsUsage = "Usage: brevanto agents";
constexpr const char* kRunningUnanswered =
    "Brevanto is running but did not say what it serves; these are the addresses its settings give.";
constexpr int kCouldNotServe = 1;

// Set by the signal handler, read by the event loop's poll: all a handler may touch.
std::atomic<bool> gStopServing{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void onStopSignal(int) { gStopServing.store(true); }
constexpr int kRefused = 1;

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string part(
        trimWhitespace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

int listTools(const std::vector<std::string>& args) {
  std::set<std::string, std::less<>> wanted(ToolRegistry::kToolsets.begin(), ToolRegistry::kToolsets.end());
  if (!args.empty()) {
    if (args.size() != 2 || args[0] != "--toolsets") return fail(kToolsUsage);
    wanted.clear();
    for (const auto& name : splitList(args[1])) {
      if (std::ranges::find(ToolRegistry::kToolsets, name) == ToolRegistry::kToolsets.end())
        return fail(
            fmt::format("There is no toolset \"{}\". The toolsets are core, edit, media, graphics, script, "
                        "publish and admin.",
                        printable(name)));
      wanted.insert(name);
    }
  }
  CommandLineToolHost host;
  const ToolRegistry registry(commandLineEnvironment(host));
  std::size_t widest = 0;
  for (const auto& tool : registry.tools())
    if (wanted.contains(tool.toolset)) widest = std::max(widest, tool.name.size());
  for (const auto& tool : registry.tools())
    if (wanted.contains(tool.toolset)) fmt::print("{:<{}}  {}\n", tool.name, widest, tool.title);
  return 0;
}

// The prompter's tools act on the prompter of the running program (its window and
// pill), the recorder's and the camera check on its recorder and cameras: this
// process has none of them.
bool prompterTool(std::string_view name) {
  return name == "prompter" || name == "prompter_status" || name == "list_scripts" || name == "prompter_load" ||
         name == "prompter_control";
}
bool recorderTool(std::string_view name) {
  return name == "recorder" || name.starts_with("recorder_") || name == "check_setup";
}

constexpr const char* kNoPrompter = "The prompter lives in Brevanto's window: start Brevanto, then run this again.";
constexpr const char* kNoRecorder =
    "The recorder and the cameras live in Brevanto's window: start Brevanto, then run this again.";

// The tools that run flows on the pod. A command is a process of its own: a pod an
// earlier one started is taken over and waited for before such a tool runs, and what
// the tool starts (the job, the passes after a swap) is followed to its end.
bool podTool(std::string_view name) {
  return name == "generate_run" || name == "make_song" || name == "remix_run" || name == "face_refine";
}
bool followedTool(std::string_view name) { return podTool(name) || name == "keep_others"; }

void waitForPod(PodManager& pods) {
  using Kind = PodManager::Phase::Kind;
  if (pods.record() && pods.phase().kind == Kind::found) pods.startFollowing();
  const auto getting = [&pods] {
    const Kind kind = pods.phase().kind;
    return (pods.record() || pods.isStarting()) &&
           (kind == Kind::found || kind == Kind::creating || kind == Kind::settingUp);
  };
  while (getting()) {
    QEventLoop wait;
    QObject::connect(&pods, &PodManager::phaseChanged, &wait, &QEventLoop::quit);
    QObject::connect(&pods, &PodManager::recordChanged, &wait, &QEventLoop::quit);
    QTimer::singleShot(200, &wait, &QEventLoop::quit);
    wait.exec();
  }
}

// The iPhone link runs in the application (or brevanto serve): its tools are asked
// there when it runs, else this process answers that the link is not running here.
bool companionTool(std::string_view name) { return name == "companion_status" || name == "companion_pairing_code"; }

// Guided filming of a Director shoot lives in the running program (its recorder,
// prompter and session): filming calls go there when it runs; without it they work
// on the shoot's file alone, with no shoot being filmed.
bool shootingTool(std::string_view name, const Json& arguments) {
  if (name == "shoot_status" || name == "end_shooting") return true;
  if (name != "next_shot" && name != "shot_done" && name != "shots") return false;
  const auto shoot = arguments.find("shoot");
  return shoot != arguments.end() && shoot->is_string() && !shoot->get<std::string>().empty();
}

// Open-media results are remembered by the tools that found them, so that an add
// tool takes only a result whose licence was checked: with the program running, its
// tools search and add them, and a search and the addition of one of its results,
// made by two commands, meet there (and land in its open editor as one step).
bool openMediaTool(std::string_view name, const Json& arguments) {
  if (name == "media_search") return true;
  if (name != "add_image" && name != "add_clip" && name != "add_sound") return false;
  for (const char* key : {"image_id", "clip_id", "sound_id"})
    if (const auto id = arguments.find(key);
        id != arguments.end() && id->is_string() && OpenMedia::providerOfResultID(id->get<std::string>()))
      return true;
  return false;
}

constexpr std::chrono::seconds kProgramCallLimit{120};
// The most of a tool's answer read from the program.
constexpr long long kLargestToolAnswer = 64LL * 1000 * 1000;

// Where brevanto serve answers what it serves, for a data folder: a socket of its
// own beside the program's, so that a launch of the program never hands itself to it.
std::filesystem::path serveSocket() {
  return runtimeFile(runtimeFolder(), applicationSupportFolder(), ".serve.socket");
}

std::optional<AgentServer::Addresses> askServer(const std::filesystem::path& socket) {
  const auto asked = SingleInstance::ask(socket, AgentServer::kAddressesQuestion);
  const Json answer = asked.answer ? tryParseJson(*asked.answer).value_or(Json()) : Json();
  auto served = AgentServer::Addresses::fromJson(answer);
  if (!served || !served->running || served->base.empty()) return std::nullopt;
  return served;
}

// The running program's agent server, when it runs one.
std::optional<AgentServer::Addresses> programServer() {
  return askServer(SingleInstance::socketPath(runtimeFolder(), applicationSupportFolder()));
}

// Where a call goes that only a running process can answer: the program's server,
// else brevanto serve's.
struct Served {
  AgentServer::Addresses addresses;
  bool program = false;  // the program, with a window to ask the person in
};
std::optional<Served> runningServer(bool serveToo) {
  if (auto program = programServer()) return Served{std::move(*program), true};
  if (!serveToo) return std::nullopt;
  if (auto serve = askServer(serveSocket())) return Served{std::move(*serve), false};
  return std::nullopt;
}

// How long the program waits for the person's answer: its approval queue's own
// limit, in words.
std::string approvalWait() {
  const auto seconds = AgentApprovals::Environment{}.timeout.count();
  if (seconds % 60 == 0) return fmt::format("{} minute{}", seconds / 60, seconds == 60 ? "" : "s");
  return fmt::format("{} seconds", seconds);
}

// Hands the call to a running server on this computer, with its local passcode (what
// `brevanto agents` prints), and prints its answer. A call that waits for the
// person's approval in the program's window says so first.
int runInProgram(const std::string& name, const Json& arguments, const char* noProgram,
                 const std::optional<Served>& served, const ToolRegistry& registry) {
  if (!served) return fail(noProgram);
  const std::string& mcp = served->addresses.mcp;
  const std::size_t slash = mcp.find_last_of('/');
  const std::string passcode = slash == std::string::npos ? std::string() : mcp.substr(slash + 1);
  const AgentTool* known = registry.resolve(name, arguments);
  const bool needsPerson = known && ToolRegistry::needsApproval(*known, arguments);
  // brevanto serve would refuse it: it has no window to ask in.
  if (needsPerson && !served->program) {
    std::fprintf(stderr,
                 "%s needs your approval, and brevanto serve, which runs it here, has no window to ask in: start "
                 "Brevanto and run this again.\n",
                 printable(name).c_str());
    return kRefused;
  }
  const bool waits = needsPerson;
  if (waits) {
    std::fprintf(stderr,
                 "Waiting for you in Brevanto: allow or refuse %s in its window (no answer within %s counts as "
                 "no).\n",
                 printable(name).c_str(), approvalWait().c_str());
    std::fflush(stderr);
  }
  WebRequest request;
  request.method = "POST";
  request.url = QUrl(QString::fromStdString(served->addresses.base + "/tools/" + name));
  request.header("Content-Type", "application/json").header("User-Agent", "brevanto-tool").bearer(passcode);
  request.body = QByteArray::fromStdString(arguments.dump());
  // The person's answer may take all of its time before the tool runs.
  const auto limit = kProgramCallLimit + (waits ? AgentApprovals::Environment{}.timeout : std::chrono::seconds(0));
  request.idleTimeout = std::chrono::milliseconds(limit);
  request.largestAnswer = kLargestToolAnswer;
  const WebAnswer answer = cli::awaited(sendWebRequest(std::move(request)));
  const Json said = tryParseJson(answer.body.toStdString()).value_or(Json());
  if (!said.is_object() || !said.contains("text") || !said.at("text").is_string()) {
    std::string why = answer.tooLarge           ? std::string("its answer was too long")
                      : answer.transportFailure ? *answer.transportFailure
                      : answer.status           ? fmt::format("it answered {}", *answer.status)
                                                : webFailureText(answer.failure);
    return fail("Brevanto didn't answer the call: " + why);
  }
  const std::string text = said.at("text").get<std::string>();
  if (!said.value("ok", false)) {
    std::fprintf(stderr, "%s\n", terminalText(text).c_str());
    return kRefused;
  }
  std::printf("%s\n", terminalText(text).c_str());
  return 0;
}

int runTool(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || args[0].empty()) return fail(kToolUsage);
  Json arguments = Json::object();
  if (args.size() == 2) {
    JsonFailure failure;
    std::optional<Json> parsed = tryParseJson(args[1], &failure);
    if (failure.tooDeep)
      return fail(fmt::format("The arguments nest arrays and objects more than {} levels deep.", kDeepestJson));
    if (!parsed || !parsed->is_object()) return fail("The arguments must be one JSON object.");
    arguments = std::move(*parsed);
  }
  // A project named by a path relative to this shell's folder: the tools take
  // folders by absolute path only, since an agent's working folder means nothing to them.
  if (auto project = arguments.find("project"); project != arguments.end() && project->is_string()) {
    const std::string given = project->get<std::string>();
    std::error_code ec;
    if (!given.empty() && !given.starts_with('/') && !given.starts_with('~') &&
        std::filesystem::is_regular_file(std::filesystem::path(given) / ProjectBundle::manifestFile, ec))
      *project = std::filesystem::absolute(given, ec).lexically_normal().string();
  }
  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  if (prompterTool(args[0])) return runInProgram(args[0], arguments, kNoPrompter, runningServer(false), registry);
  if (recorderTool(args[0])) return runInProgram(args[0], arguments, kNoRecorder, runningServer(false), registry);
  // The iPhone link and open media's results live where the program or brevanto
  // serve runs them (brevanto serve runs no link while it is off); guided filming
  // in the program alone.
  const bool linkOn = host.settings().boolean(CompanionService::kEnabledKey, false);
  if ((companionTool(args[0]) && linkOn) || openMediaTool(args[0], arguments))
    if (const auto served = runningServer(true)) return runInProgram(args[0], arguments, "", served, registry);
  if (companionTool(args[0]) && !linkOn)
    if (const auto served = runningServer(false)) return runInProgram(args[0], arguments, "", served, registry);
  if (shootingTool(args[0], arguments))
    if (const auto served = runningServer(false)) return runInProgram(args[0], arguments, "", served, registry);
  if (podTool(args[0]) && host.generateCenter() != nullptr) waitForPod(host.generateCenter()->pods());
  std::optional<ToolResult> result;
  QEventLoop loop;
  [](ToolRegistry& tools, std::string name, Json given, std::optional<ToolResult>& out,
     QEventLoop& done) -> QCoro::Task<> {
    out = co_await tools.call(std::move(name), std::move(given), ToolCallContext::person());
    done.quit();
  }(registry, args[0], std::move(arguments), result, loop);
  if (!result) loop.exec();
  if (!result->ok) {
    std::fprintf(stderr, "%s\n", terminalText(result->text).c_str());
    return kRefused;
  }
  std::printf("%s\n", terminalText(result->text).c_str());
  const bool generating = args[0] == "generate_run";
  if (generating || (followedTool(args[0]) && (host.generateCenter()->runningSteps() > 0 ||
                                               (host.flowRunner().job() && host.flowRunner().job()->underWay())))) {
    // A command can't leave a render running behind it: it follows the run (the pod
    // made ready, the job, the passes after it, the outputs copied) to its end and
    // prints it as generate_status tells it.
    FlowRunner& runner = host.flowRunner();
    GenerateCenter& center = *host.generateCenter();
    while (center.runningSteps() > 0 || (runner.job() && runner.job()->underWay())) {
      QEventLoop wait;
      QObject::connect(&runner, &FlowRunner::jobChanged, &wait, &QEventLoop::quit);
      QTimer::singleShot(200, &wait, &QEventLoop::quit);
      wait.exec();
    }
    std::optional<ToolResult> status;
    [](ToolRegistry& tools, std::optional<ToolResult>& out, QEventLoop& done) -> QCoro::Task<> {
      out = co_await tools.call("generate_status", Json::object(), ToolCallContext::person());
      done.quit();
    }(registry, status, loop);
    if (!status) loop.exec();
    std::printf("%s\n", terminalText(status->text).c_str());
    const bool done = runner.job() && runner.job()->phase == FlowRunner::Job::Phase::done;
    if (generating ? !done : runner.job() && !done) return kRefused;
  }
  if (args[0] == "run_recipe" && host.recipeKitchen()->phase().kind != RecipeKitchen::Phase::Kind::idle) {
    // Likewise a recording recipe it started: followed to its end, then its status.
    RecipeKitchen& kitchen = *host.recipeKitchen();
    while (kitchen.phase().busy()) {
      QEventLoop wait;
      QObject::connect(&kitchen, &RecipeKitchen::phaseChanged, &wait, &QEventLoop::quit);
      wait.exec();
    }
    std::optional<ToolResult> status;
    [](ToolRegistry& tools, std::optional<ToolResult>& out, QEventLoop& done) -> QCoro::Task<> {
      out = co_await tools.call("recipe_status", Json::object(), ToolCallContext::person());
      done.quit();
    }(registry, status, loop);
    if (!status) loop.exec();
    std::printf("%s\n", terminalText(status->text).c_str());
    if (kitchen.phase().kind != RecipeKitchen::Phase::Kind::done) return kRefused;
  }
  return 0;
}

std::optional<std::uint16_t> portArgument(const std::vector<std::string>& args, bool& usable) {
  usable = true;
  if (args.empty()) return std::nullopt;
  usable = false;
  if (args.size() != 2 || args[0] != "--port") return std::nullopt;
  const std::string& text = args[1];
  if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1024 || port > 65535) return std::nullopt;
  usable = true;
  return static_cast<std::uint16_t>(port);
}

// `serving`: printed by the server itself, which is on whatever the setting says.
void printAddresses(const AgentServer::Addresses& server, bool serving) {
  std::printf("MCP: %s\n", printable(server.mcp).c_str());
  std::printf(
      "Tools: GET %s/tools \u00B7 OpenAI format: GET /tools/openai \u00B7 call: POST /tools/<name> {arguments}\n",
      printable(server.base).c_str());
  std::printf("Passcode as a header instead of in the address: Authorization: Bearer <the 48 digits after /mcp/>\n");
  if (server.notice) std::printf("%s\n", printable(*server.notice, kLongestSentence).c_str());
  if (!serving && !server.enabled)
    std::printf(
        "The agent server is turned off in the settings (agentServer.enabled): the application does not "
        "start it; brevanto serve does.\n");
  else if (!serving && server.error)
    std::printf("%s\n", printable(*server.error, kLongestSentence).c_str());
  std::fflush(stdout);
}

// What an outside agent is told when its call needs the person's approval, which
// no window here can give.
std::string noOneToAsk(const AgentTool& tool) {
  return tool.name +
         " needs the person's approval, and brevanto serve has no window to ask in: they can allow it in Brevanto's "
         "window when the call comes through Brevanto's own agent server, or run it themselves with brevanto tool " +
         tool.name + ".";
}

// The posts as the application keeps them while it runs: uploads that a stop broke
// off marked to be checked, the missed ones marked and the due ones posted, unless
// another process (the application) schedules them.
struct ServedPosts {
  std::unique_ptr<SystemWake> wake;
  std::unique_ptr<PostStore> posts;
  std::unique_ptr<AccountStore> accounts;
  std::unique_ptr<PostScheduler> scheduler;

  explicit ServedPosts(CommandLineToolHost& host) {
    const std::filesystem::path folder = applicationSupportFolder();
    if (folder.empty() || PostScheduler::anotherProcessSchedules(PostStore(folder, {}, false))) return;
    posts = std::make_unique<PostStore>(folder);
    accounts = std::make_unique<AccountStore>(folder, host.settings(), SecretStore::shared());
    wake = std::make_unique<SystemWake>();
    scheduler = std::make_unique<PostScheduler>(
        *posts, *accounts, programPostScheduling(host.settings(), SecretStore::shared(), {}, *wake));
    if (!scheduler->start()) {
      // The application took the lock meanwhile: its scheduler keeps them.
      scheduler.reset();
      return;
    }
    host.setPostScheduler(scheduler.get());
  }
};

// The iPhone link's state, said at the start and again whenever it changes
// (brevanto companion on and off while this runs).
class CompanionLine {
 public:
  explicit CompanionLine(const CompanionService& companion) : companion_(companion) {}
  void update() {
    std::string line;
    if (companion_.isRunning())
      line = fmt::format("iPhone link: listening on UDP port {}", companion_.port() ? *companion_.port() : 0);
    else if (companion_.error())
      line = "iPhone link: " + printable(*companion_.error(), kLongestSentence);
    else
      line = "iPhone link: off (brevanto companion on turns it on)";
    if (line == said_) return;
    said_ = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  const CompanionService& companion_;
  std::string said_;
};

int serveTools(const std::vector<std::string>& args) {
  bool usable = true;
  const auto port = portArgument(args, usable);
  if (!usable) return fail(kServeUsage);
  CommandLineToolHost host;
  ToolRegistry::Environment environment = commandLineEnvironment(host);
  environment.noOneToAsk = noOneToAsk;
  // The relay tools reach the relay client this server keeps, made below.
  RelayClient* served = nullptr;
  environment.families["relayTools"] = [&host, &served](ToolRegistry&) {
    RelayTools relay;
    relay.client = [&served] { return served; };
    relay.settings = &host.settings();
    relay.secrets = &SecretStore::shared();
    return relayTools(std::move(relay));
  };
  // The iPhone link, when the person turned it on, as the application runs it.
  CompanionService companion(host.settings());
  host.setCompanion(&companion);
  ToolRegistry registry(std::move(environment));
  AgentServer server(registry, host.settings(), SecretStore::shared(), agentPasscodeFile());
  server.setPortOverride(port);
  server.enableForThisRun();
  server.start();
  if (!server.isRunning()) {
    server.stop();
    std::fprintf(stderr, "%s\n",
                 printable(server.error().value_or("The agent server couldn't start."), kLongestSentence).c_str());
    return kCouldNotServe;
  }
  // The posts are the server's to keep once it serves.
  const ServedPosts posts(host);
  // app_status names the port this server listens on, and brevanto agents asks it.
  host.setAgentServer(&server);
  SingleInstance answering(serveSocket());
  const bool answers = answering.claim({}) == SingleInstance::Claim::first;
  if (answers)
    answering.answer(std::string(AgentServer::kAddressesQuestion),
                     [&server] { return dumpCompact(server.addresses().toJson()); });
  std::printf("Brevanto agent server, until Ctrl+C\n");
  printAddresses(server.addresses(), true);
  // The relay saved and turned on, as the application connects to it.
  RelayClient relay(server, host.settings(), SecretStore::shared());
  served = &relay;
  if (relay.isEnabled() && relay.isConfigured()) std::printf("Reach from anywhere: connecting to the relay\n");
  std::printf(posts.scheduler ? "Posts: scheduled from here while this runs\n"
                              : "Posts: Brevanto is running and schedules them\n");
  CompanionLine companionLine(companion);
  companionLine.update();

  gStopServing.store(false);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous[3]{};
  const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(stopSignals[i], &action, &previous[i]);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &companionLine] {
    if (gStopServing.load()) loop.quit();
    companionLine.update();
  });
  poll.start(100);
  loop.exec();
  for (int i = 0; i < 3; ++i) sigaction(stopSignals[i], &previous[i], nullptr);
  // Nothing is asked of a server on its way out.
  if (answers) answering.answer(std::string(AgentServer::kAddressesQuestion), {});
  host.setAgentServer(nullptr);
  server.stop();
  return 0;
}

int showAgents(const std::vector<std::string>& args) {
  if (!args.empty()) return fail(kAgentsUsage);
  // The running program's own, so that the passcode printed is the one it serves.
  const auto asked = SingleInstance::ask(SingleInstance::socketPath(runtimeFolder(), applicationSupportFolder()),
                                         AgentServer::kAddressesQuestion);
  if (asked.answer) {
    const Json answer = tryParseJson(*asked.answer).value_or(Json());
    if (const auto served = AgentServer::Addresses::fromJson(answer)) {
      printAddresses(*served, false);
      return 0;
    }
  }
  if (asked.running) std::fprintf(stderr, "%s\n", kRunningUnanswered);
  // Else brevanto serve's, on the port it was given.
  if (const auto serving = askServer(serveSocket())) {
    printAddresses(*serving, false);
    return 0;
  }
  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  AgentServer server(registry, host.settings(), SecretStore::shared(), agentPasscodeFile());
  printAddresses(server.addresses(), false);
  return 0;
}

}  // namespace

int makeApplication(int (*body)(const std::vector<std::string>&), const std::vector<std::string>& args) {
  if (QCoreApplication::instance()) return body(args);
  // Tools export, grab frames and draw captions and graphics into them, which needs a
  // GUI application; it is an offscreen one, so no display is needed.
  const TextDrawing drawing;
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(programVersion().data(), static_cast<qsizetype>(programVersion().size())));
  return body(args);
}

int serve(const std::vector<std::string>& args) { return makeApplication(serveTools, args); }

int agents(const std::vector<std::string>& args) { return makeApplication(showAgents, args); }

int tools(const std::vector<std::string>& args) { return makeApplication(listTools, args); }

int tool(const std::vector<std::string>& args) { return makeApplication(runTool, args); }

}  // namespace brevanto::cli
