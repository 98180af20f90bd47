// brevanto tools [--toolsets LIST]: the tools an outside agent would list, one a
// line, name and title, only those of the toolsets named (comma-separated).
// brevanto tool NAME [JSON]: one call through the tool dispatch as the person
// ("you"), with the arguments as a JSON object; prints the tool's answer, and ends
// with status 1 when the tool refused or failed (its sentence on stderr).
// brevanto serve [--port N]: the tools and the agent server without windows, until
// Ctrl+C; no one can allow a call that needs the person, so those are refused when
// their time is up. brevanto agents: the addresses agents are given.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Commands.h"
#include "app/Folders.h"
#include "app/Settings.h"
#include "app/SpeechSetup.h"
#include "app/config/SecretStore.h"
#include "assistant/server/AgentServer.h"
#include "foundation/Version.h"
#include "assistant/ToolRegistry.h"
#include "memory/MemoryStore.h"
#include "tools/AgentBudget.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto::cli {

namespace {

constexpr const char* kToolsUsage = "Usage: brevanto tools [--toolsets LIST]";
constexpr const char* kToolUsage = "Usage: brevanto tool NAME [JSON]";
constexpr const char* kServeUsage = "Usage: brevanto serve [--port N] (N from 1024 to 65535)";
constexpr const char* kAgentsUsage = "Usage: brevanto agents";
constexpr int kCouldNotServe = 1;

// Set by the signal handler, read by the event loop's poll: all a handler may touch.
std::atomic<bool> gStopServing{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void onStopSignal(int) { gStopServing.store(true); }
constexpr int kRefused = 1;

// The program without its windows: the library folder in the videos folder, no
// open editors, no recorder; transcription as the application does it.
class CommandLineToolHost : public ToolHost {
 public:
  CommandLineToolHost() : settings_(Settings::standard()), support_(applicationSupportFolder()), videos_(brevanto::videosFolder()) {
    refreshLibrary();
  }

  std::vector<ProjectSummary> projects() const override { return projects_; }
  void refreshLibrary() override { projects_ = ProjectSummary::scan(libraryRoots()); }
  std::optional<ProjectBundle> lastRecording() const override { return std::nullopt; }
  std::vector<std::filesystem::path> libraryRoots() const override {
    return {ProjectBundle::defaultFolder(videos_)};
  }
  std::filesystem::path videosFolder() const override { return videos_; }
  EditorModel* editor(const std::filesystem::path&) const override { return nullptr; }
  std::optional<TranscriptionService::Status> transcriptionStatus(const std::filesystem::path& folder) const override {
    return transcription_ ? transcription_->status(folder) : std::nullopt;
  }
  void transcribeIfNeeded(const std::filesystem::path& folder) override { service().transcribeIfNeeded(folder); }
  void transcribe(const std::filesystem::path& folder, std::optional<SpeechLanguageChoice> language) override {
    service().transcribe(folder, std::move(language));
  }
  std::vector<std::string> vocabulary() const override {
    std::vector<std::string> words;
    if (support_.empty()) return words;
    for (const auto& term : MemoryStore::load(MemoryStore::fileURL(support_)).vocabulary) words.push_back(term.text);
    return words;
  }
  Settings& settings() const { return *settings_; }

 private:
  TranscriptionService& service() {
    if (!transcription_) transcription_ = std::make_unique<TranscriptionService>(speechSetup(*settings_, support_).transcription);
    return *transcription_;
  }

  std::unique_ptr<Settings> settings_;
  std::filesystem::path support_;
  std::filesystem::path videos_;
  std::vector<ProjectSummary> projects_;
  std::unique_ptr<TranscriptionService> transcription_;
};

ToolRegistry::Environment commandLineEnvironment(CommandLineToolHost& host) {
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.resolveProject = [&host](const Json& arguments) { return resolveProject(host, arguments).url; };
  e.estimateCost = estimateCost;
  e.requireRoom = [&host](double cost) {
    AgentBudget::requireRoom(cost, host.settings().real(AgentBudget::kSpendCapKey, AgentBudget::kDefaultSpendCap));
  };
  e.spend = AgentBudget::spend;
  return e;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string part(trimWhitespace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A tool's answer made safe for a terminal: JSON with its unsafe characters
// escaped, any other text line by line.
std::string terminalText(const std::string& text) {
  const Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) return dumpForTerminal(parsed, false);
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    out += printable(text.substr(start, end == std::string::npos ? std::string::npos : end - start), kLongestSentence * 50);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

int makeApplication(int (*body)(const std::vector<std::string>&), const std::vector<std::string>& args) {
  if (QCoreApplication::instance()) return body(args);
  static int argc = 1;
  static char name[] = "brevanto";
  static char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationVersion(QString::fromUtf8(programVersion().data(), static_cast<qsizetype>(programVersion().size())));
  return body(args);
}

int listTools(const std::vector<std::string>& args) {
  std::set<std::string, std::less<>> wanted(ToolRegistry::kToolsets.begin(), ToolRegistry::kToolsets.end());
  if (!args.empty()) {
    if (args.size() != 2 || args[0] != "--toolsets") return fail(kToolsUsage);
    wanted.clear();
    for (const auto& name : splitList(args[1])) {
      if (std::ranges::find(ToolRegistry::kToolsets, name) == ToolRegistry::kToolsets.end())
        return fail(fmt::format("There is no toolset \"{}\". The toolsets are core, edit, media, graphics, script, "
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

int runTool(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || args[0].empty()) return fail(kToolUsage);
  Json arguments = Json::object();
  if (args.size() == 2) {
    arguments = Json::parse(args[1], nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object()) return fail("The arguments must be one JSON object.");
  }
  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  std::optional<ToolResult> result;
  QEventLoop loop;
  [](ToolRegistry& tools, std::string name, Json given, std::optional<ToolResult>& out, QEventLoop& done) -> QCoro::Task<> {
    out = co_await tools.call(std::move(name), std::move(given), ToolCallContext::person());
    done.quit();
  }(registry, args[0], std::move(arguments), result, loop);
  if (!result) loop.exec();
  if (!result->ok) {
    std::fprintf(stderr, "%s\n", terminalText(result->text).c_str());
    return kRefused;
  }
  std::printf("%s\n", terminalText(result->text).c_str());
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

void printAddresses(AgentServer& server, bool serving) {
  std::printf("MCP: %s\n", server.localMCPAddress().c_str());
  std::printf("Tools: GET %s/tools \u00B7 OpenAI format: GET /tools/openai \u00B7 call: POST /tools/<name> {arguments}\n",
              server.localBaseAddress().c_str());
  std::printf("Passcode as a header instead of in the address: Authorization: Bearer <the 48 digits after /mcp/>\n");
  if (const auto notice = server.passcodeNotice()) std::printf("%s\n", notice->c_str());
  if (!serving && !server.isEnabled())
    std::printf("The agent server is turned off in the settings (agentServer.enabled): the application does not "
                "start it; brevanto serve does.\n");
  std::fflush(stdout);
}

// Requests that would wait for the person: said as they come and as they end, since
// no window can answer them here.
class ApprovalLog : public QObject {
 public:
  explicit ApprovalLog(AgentApprovals& approvals) : approvals_(approvals) {
    connect(&approvals_, &AgentApprovals::queueChanged, this, [this] { update(); });
  }

 private:
  void update() {
    std::map<std::string, AgentApprovals::Request> now;
    for (const auto& request : approvals_.queue()) now.emplace(request.id, request);
    for (const auto& [id, request] : now)
      if (!seen_.contains(id))
        std::fprintf(stderr, "%s asks to run %s, which needs your approval: no window can give it here, so it is "
                             "refused in %lld s.\n",
                     printable(request.client).c_str(), printable(request.tool).c_str(),
                     static_cast<long long>(approvals_.timeout().count()));
    for (const auto& [id, request] : seen_)
      if (!now.contains(id))
        std::fprintf(stderr, "%s's call of %s was refused: no one allowed it.\n", printable(request.client).c_str(),
                     printable(request.tool).c_str());
    std::fflush(stderr);
    seen_ = std::move(now);
  }

  AgentApprovals& approvals_;
  std::map<std::string, AgentApprovals::Request> seen_;
};

int serveTools(const std::vector<std::string>& args) {
  bool usable = true;
  const auto port = portArgument(args, usable);
  if (!usable) return fail(kServeUsage);
  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  AgentServer server(registry, host.settings(), SecretStore::shared());
  server.setPortOverride(port);
  server.enableForThisRun();
  server.start();
  if (!server.isRunning()) {
    server.stop();
    std::fprintf(stderr, "%s\n", printable(server.error().value_or("The agent server couldn't start."), kLongestSentence).c_str());
    return kCouldNotServe;
  }
  std::printf("Brevanto agent server, until Ctrl+C\n");
  printAddresses(server, true);
  const ApprovalLog approvals(registry.approvals());

  gStopServing.store(false);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous[3] {};
  const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(stopSignals[i], &action, &previous[i]);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
    if (gStopServing.load()) loop.quit();
  });
  poll.start(100);
  loop.exec();
  for (int i = 0; i < 3; ++i) sigaction(stopSignals[i], &previous[i], nullptr);
  server.stop();
  return 0;
}

int showAgents(const std::vector<std::string>& args) {
  if (!args.empty()) return fail(kAgentsUsage);
  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  AgentServer server(registry, host.settings(), SecretStore::shared());
  printAddresses(server, false);
  return 0;
}

}  // namespace

int serve(const std::vector<std::string>& args) { return makeApplication(serveTools, args); }

int agents(const std::vector<std::string>& args) { return makeApplication(showAgents, args); }

int tools(const std::vector<std::string>& args) { return makeApplication(listTools, args); }

int tool(const std::vector<std::string>& args) { return makeApplication(runTool, args); }

}  // namespace brevanto::cli
