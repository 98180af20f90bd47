// `brevanto pi --skill FILE [--session ID] PROMPT`: one task through the outside
// pi coding agent, pointed at this program's agent server; prints pi's answer, or
// the one sentence of what went wrong.
#include <algorithm>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>

#include <fmt/format.h>

#include "CommandApplication.h"
#include "CommandLineTools.h"
#include "Commands.h"
#include "StopOnSignals.h"
#include "app/Folders.h"
#include "assistant/ToolRegistry.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/pi/PiRunner.h"
#include "assistant/server/AgentServer.h"
#include "config/SecretStore.h"

namespace brevanto::cli {

namespace {

// Bad arguments return before anything is built. After that, one call sets up a tool host, a
// registry on its environment, a server on that registry, and a runner that is told the server's
// address and token. The runner's coroutine is awaited under the Qt application that the entry
// point makes sure exists. Its result comes back as a plain value that decides the exit code: 0
// for an answer, 1 for a failed or stopped run, while bad input leaves through fail() with 2.
constexpr const char* kUsage = "Usage: brevanto pi --skill FILE [--session ID] PROMPT";
constexpr const char* kDefaultSession = "command-line";
// Room for the failure sentence and the tail of pi's error text.
constexpr std::size_t kLongestSentence = 400;

std::filesystem::path brainFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "Brevanto" / "Brain";
}

int run(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> skill;
  std::string session = kDefaultSession;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The next argument is taken as the value whatever it looks like, so "--session --skill" names
    // a session "--skill". A repeated option replaces the earlier value.
    if (a == "--skill" || a == "--session") {
      if (i + 1 >= args.size()) return fail(a + " needs a value. " + kUsage);
      if (a == "--skill")
        skill = std::filesystem::absolute(args[++i]).lexically_normal();
      else
        session = args[++i];
    } else if (a == "--") {
      // Everything after "--" is prompt text, which lets a prompt begin with dashes.
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.starts_with("--")) {
      return fail("Unknown option \"" + a + "\". " + kUsage);
    } else {
      words.push_back(a);
    }
  }
  // The prompt must be one argument: an unquoted fix the title arrives as three words and ends in
  // the usage line.
  if (!skill || words.size() != 1 || trimWhitespace(words[0]).empty() || trimWhitespace(session).empty())
    return fail(kUsage);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*skill, ec))
    return fail("No skill file at " + printable(skill->string()) + ".");

  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  AgentServer server(registry, host.settings(), SecretStore::shared(), agentPasscodeFile());
  PiRunner::Environment environment;
  environment.baseAddress = server.localBaseAddress();
  // The callbacks keep a reference to the server and a pointer to the host's settings, so both
  // must be declared before the runner and outlive it.
  environment.token = [&server] { return server.localToken(); };
  environment.workFolder = brainFolder();
  Settings* settings = &host.settings();
  environment.loadSettings = [settings] { return LLMProviderSettings::load(*settings); };
  environment.readKey = [](std::string_view account) { return KeychainService::read(account); };
  environment.home = QDir::homePath().toStdString();
  const PiRunner runner(std::move(environment));
  const LLMProviderSettings chosen = LLMProviderSettings::load(*settings);

  std::stop_source stop;
  StopOnSignals cancelling(stop);
  // The failure travels as a value: an exception leaving the awaited task would
  // leave the waiting loop running.
  struct Outcome {
    std::optional<std::string> answer;
    std::string error;
    bool cancelled = false;
  };
  // The prompt, path, session and token are passed by value and so live in the coroutine's own
  // frame. Only the runner is a reference, and it outlasts the wait.
  const auto outcome =
      awaited([](const PiRunner& r, std::string prompt, std::filesystem::path file, LLMProviderPreset preset,
                 std::string id, std::stop_token token) -> QCoro::Task<Outcome> {
        Outcome out;
        try {
          auto running = r.run(std::move(prompt), std::move(file), preset, std::nullopt, std::move(id), token);
          out.answer = co_await std::move(running);
        } catch (const PiRunner::Cancelled&) {
          out.cancelled = true;
        } catch (const std::exception& e) {
          out.error = e.what();
        }
        co_return out;
      }(runner, words[0], *skill, chosen.preset, session, stop.get_token()));
  if (outcome.cancelled) {
    fmt::print(stderr, "Stopped.\n");
    return 1;
  }
  if (!outcome.answer) {
    fmt::print(stderr, "{}\n", printable(outcome.error, kLongestSentence));
    return 1;
  }
  // Line by line: the answer keeps its lines, and nothing in it acts on the terminal.
  const std::string& answer = *outcome.answer;
  // For "a\nb" the line ends are 1 and 3, then start becomes 4 and the loop ends. Because of <=,
  // an empty answer still prints one empty line.
  for (std::size_t start = 0; start <= answer.size();) {
    const auto end = std::min(answer.find('\n', start), answer.size());
    fmt::print("{}\n", printable(std::string_view(answer).substr(start, end - start), answer.size()));
    start = end + 1;
  }
  return 0;
}

}  // namespace

// An application that already exists is reused, since Qt allows only one at a time.
int pi(const std::vector<std::string>& args) {
  if (QCoreApplication::instance()) return run(args);
  const CommandApplication application;
  return run(args);
}

}  // namespace brevanto::cli
