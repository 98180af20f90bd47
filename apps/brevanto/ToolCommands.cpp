// brevanto tools [--toolsets LIST]: the tools an outside agent would list, one a
// line, name and title, only those of the toolsets named (comma-separated).
// brevanto tool NAME [JSON]: one call through the tool dispatch as the person
// ("you"), with the arguments as a JSON object; prints the tool's answer, and ends
// with status 1 when the tool refused or failed (its sentence on stderr).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "Commands.h"
#include "app/Folders.h"
#include "config/Settings.h"
#include "app/SpeechSetup.h"
#include "assistant/ToolRegistry.h"
#include "memory/MemoryStore.h"
#include "model/project/ProjectBundle.h"
#include "tools/AgentBudget.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto::cli {

namespace {

constexpr const char* kToolsUsage = "Usage: brevanto tools [--toolsets LIST]";
constexpr const char* kToolUsage = "Usage: brevanto tool NAME [JSON]";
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

}  // namespace

int tools(const std::vector<std::string>& args) { return makeApplication(listTools, args); }

int tool(const std::vector<std::string>& args) { return makeApplication(runTool, args); }

}  // namespace brevanto::cli
