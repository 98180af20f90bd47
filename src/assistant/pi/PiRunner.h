#pragma once
// Thread: main (the process is watched from the event loop). Runs one task through
// pi, the outside coding agent the person installs from npm, pointed at this
// program's agent server as an MCP server. Keeps nothing between runs but the
// .mcp.json it writes and the sessions pi keeps in the work folder; runs share that
// folder, so callers keep to one run at a time.
//
// The passcode handed to pi opens every local tool of the agent server: the tool
// list in .mcp.json only filters what pi offers its model.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>

#include "assistant/llm/LLMProviderPreset.h"
#include "assistant/llm/LLMProviderSettings.h"

class QProcess;

namespace brevanto {

struct ProviderCredentials {
  std::string provider;  // pi's name for it
  std::string model;
  std::string apiKey;
  std::string keyVariable;  // the environment variable that carries the key
  bool operator==(const ProviderCredentials&) const = default;
};

class PiRunner {
 public:
  static constexpr std::string_view kTokenVariable = "BREVANTO_TOKEN";
  static constexpr std::string_view kServerName = "brevanto";
  static constexpr std::string_view kAdapterPackage = "pi-mcp-adapter";
  static constexpr std::string_view kLeadingPath = "/usr/local/bin:/usr/bin:/bin:";

  class Failure : public std::runtime_error {
   public:
    enum class Kind { failed, notInstalled, noMCPAdapter, timedOut };
    static Failure failed(std::int32_t status, const std::string& text);
    static Failure notInstalled();
    static Failure noMCPAdapter();
    static Failure timedOut();
    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }

   private:
    Failure(Kind kind, std::int32_t status, const std::string& message);
    Kind kind_;
    std::int32_t status_ = 0;
  };

  // Thrown when the caller cancelled the run.
  class Cancelled : public std::runtime_error {
   public:
    Cancelled() : std::runtime_error("The run was cancelled.") {}
  };

  // What the runner reads of the rest of the program.
  struct Environment {
    // The agent server's address on the loopback interface, "http://127.0.0.1:PORT".
    std::string baseAddress;
    // The agent server's local passcode; read on the main thread just before pi starts.
    std::function<std::string()> token;
    std::filesystem::path workFolder;  // the support folder's "Brain"
    std::function<LLMProviderSettings()> loadSettings;
    std::function<std::optional<std::string>(std::string_view account)> readKey;
    // The environment pi and `which` inherit.
    QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    std::filesystem::path home;
    std::chrono::milliseconds deadline = std::chrono::minutes(10);
    std::chrono::milliseconds poll = std::chrono::milliseconds(250);
    int stopPolls = 12;  // polls between the termination request and the kill
  };

  explicit PiRunner(Environment environment) : environment_(std::move(environment)) {}

  // Pi's trimmed standard output (a stop requested through `cancel` stops pi) on exit status 0; otherwise throws a
  // Failure, Cancelled, or the error of preparing the folder, the file or the process.
  QCoro::Task<std::string> run(std::string prompt, std::filesystem::path skill, LLMProviderPreset preset,
                               std::optional<std::string> model, std::string sessionID,
                               std::stop_token cancel = {}) const;

  std::optional<std::filesystem::path> locateExecutable() const;
  // The installed pi as the person's own environment and home find it. It starts a
  // process and looks at files: callers run it off the main thread.
  static std::optional<std::filesystem::path> locate();
  std::optional<std::string> which(const std::string& name) const;
  bool hasMCPAdapter() const;
  std::optional<ProviderCredentials> providerCredentials(LLMProviderPreset preset,
                                                         const std::optional<std::string>& model) const;
  // .mcp.json in the work folder, written atomically; throws std::runtime_error.
  void writeMCPConfig() const;
  // The text of .mcp.json.
  std::string mcpConfig() const;
  // Pi's arguments for one run.
  std::vector<std::string> arguments(const std::optional<ProviderCredentials>& credentials,
                                     const std::filesystem::path& skill, const std::string& sessionID,
                                     const std::string& prompt) const;
  // The environment pi runs with (without the passcode, set just before the start).
  QProcessEnvironment processEnvironment(const std::optional<ProviderCredentials>& credentials) const;

 private:
  // The termination request, then the kill once `stopPolls` polls have passed.
  QCoro::Task<void> stop(QProcess& process) const;
  Environment environment_;
};

}  // namespace brevanto
