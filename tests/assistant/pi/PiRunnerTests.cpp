// The outside agent runner with a fake `pi`: a shell script on PATH under a
// temporary home that records what it was given and behaves as its mode says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "assistant/pi/PiRunner.h"
#include "foundation/Text.h"
#include "support/ScratchFolder.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

struct PiApp : ::testing::Environment {
  void SetUp() override {
    static int argc = 1;
    static char name[] = "pi-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};
::testing::Environment* const kApp = ::testing::AddGlobalTestEnvironment(new PiApp);

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The script: arguments one a line, the environment, the .mcp.json of its working
// directory, then the mode's behaviour.
constexpr const char* kFakePi = R"(#!/bin/sh
out="$FAKE_PI_RECORD"
printf '%s\n' "$@" > "$out/args"
env > "$out/env"
pwd > "$out/cwd"
cp .mcp.json "$out/mcp.json" 2>/dev/null
case "$FAKE_PI_MODE" in
  answer) printf '\n\n  The brain ran.\nTwo lines.  \n\n' ;;
  fail) printf 'noise to stdout\n'; head -c 500 /dev/zero | tr '\0' 'e' >&2; printf 'THE-END' >&2; exit 2 ;;
  stubborn) trap 'echo term >> "$out/signals"' TERM; while true; do sleep 0.05; done ;;
  slow) trap 'echo term >> "$out/signals"; exit 0' TERM; while true; do sleep 0.05; done ;;
esac
)";

class PiRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(record);
    fs::create_directories(home);
    skill = folder / "creator brain.skill.md";
    std::ofstream(skill) << "# Skill\n";
  }
  void installPi() {
    const fs::path pi = bin / "pi";
    std::ofstream(pi) << kFakePi;
    fs::permissions(pi, fs::perms::owner_all);
  }
  void installAdapter(const fs::path& agentFolder) {
    fs::create_directories(agentFolder / "npm/node_modules/pi-mcp-adapter");
  }
  PiRunner::Environment environment(const std::string& mode = "answer") {
    PiRunner::Environment e;
    e.baseAddress = "http://127.0.0.1:7879";
    e.token = [] { return std::string("local-passcode"); };
    e.workFolder = home / ".local/share/Brevanto/Brain";
    e.loadSettings = [this] { return settings; };
    e.readKey = [this](std::string_view account) -> std::optional<std::string> {
      const auto it = keys.find(std::string(account));
      if (it == keys.end()) return std::nullopt;
      return it->second;
    };
    QProcessEnvironment inherited;
    inherited.insert("PATH", QString::fromStdString(bin.string() + ":/usr/bin:/bin"));
    inherited.insert("HOME", QString::fromStdString(home.string()));
    inherited.insert("FAKE_PI_RECORD", QString::fromStdString(record.string()));
    inherited.insert("FAKE_PI_MODE", QString::fromStdString(mode));
    e.inherited = inherited;
    e.home = home;
    return e;
  }
  struct Outcome {
    std::optional<std::string> output;
    std::string error;
    bool cancelled = false;
    std::optional<PiRunner::Failure::Kind> failure;
  };
  Outcome run(const PiRunner& runner, std::optional<std::string> model = std::nullopt,
              LLMProviderPreset preset = LLMProviderPreset::anthropic, std::stop_token cancel = {},
              std::string prompt = "-Run the creator brain's pass now.") {
    std::optional<Outcome> out;
    [](const PiRunner& r, std::string text, fs::path file, LLMProviderPreset chosen, std::optional<std::string> id,
       std::stop_token stop, std::optional<Outcome>& o) -> QCoro::Task<> {
      Outcome result;
      try {
        auto running = r.run(std::move(text), std::move(file), chosen, std::move(id), "creator-brain", stop);
        result.output = co_await std::move(running);
      } catch (const PiRunner::Failure& f) {
        result.failure = f.kind();
        result.error = f.what();
      } catch (const PiRunner::Cancelled& c) {
        result.cancelled = true;
        result.error = c.what();
      } catch (const std::exception& e) {
        result.error = e.what();
      }
      o = std::move(result);
    }(runner, std::move(prompt), skill, preset, std::move(model), cancel, out);
    QElapsedTimer timer;
    timer.start();
    while (!out && timer.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(out.has_value());
    return out.value_or(Outcome{});
  }
  std::vector<std::string> recordedArgs() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(record / "args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::map<std::string, std::string> recordedEnv() const {
    std::map<std::string, std::string> out;
    std::istringstream in(readFile(record / "env"));
    for (std::string line; std::getline(in, line);)
      if (const auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
  }

  ScratchFolder folder;
  fs::path bin = folder / "bin", record = folder / "record", home = folder / "home";
  fs::path skill;
  LLMProviderSettings settings;
  std::map<std::string, std::string> keys;
};

TEST_F(PiRunnerTest, WithoutPiItSaysHowToInstallItAndWritesNothing) {
  installAdapter(home / ".pi/agent");
  const auto outcome = run(PiRunner(environment()));
  EXPECT_EQ(outcome.failure, PiRunner::Failure::Kind::notInstalled);
  EXPECT_EQ(outcome.error, "Pi isn't installed (npm install -g @earendil-works/pi-coding-agent).");
  EXPECT_FALSE(fs::exists(home / ".local/share/Brevanto/Brain"));
}

TEST_F(PiRunnerTest, WithoutTheAdapterItNamesAnInstallableVersion) {
  installPi();
  const auto outcome = run(PiRunner(environment()));
  EXPECT_EQ(outcome.failure, PiRunner::Failure::Kind::noMCPAdapter);
  EXPECT_EQ(outcome.error, "Pi needs its MCP adapter to reach Brevanto: pi install npm:pi-mcp-adapter@2.36.0");
  EXPECT_FALSE(fs::exists(record / "args"));

  // The agent folder the environment names is the one looked in.
  auto e = environment();
  e.inherited.insert("PI_CODING_AGENT_DIR", QString::fromStdString((folder / "agent").string()));
  installAdapter(home / ".pi/agent");
  EXPECT_EQ(run(PiRunner(e)).failure, PiRunner::Failure::Kind::noMCPAdapter);
  installAdapter(folder / "agent");
  EXPECT_TRUE(run(PiRunner(e)).output.has_value());
}

TEST_F(PiRunnerTest, ARunHandsPiItsArgumentsEnvironmentAndServer) {
  installPi();
  installAdapter(home / ".pi/agent");
  keys[*LLMProviderPreset(LLMProviderPreset::anthropic).apiKeyAccount()] = "sk-ant";
  const PiRunner runner(environment());
  const auto outcome = run(runner, std::string("claude-test"));
  ASSERT_TRUE(outcome.output) << outcome.error;
  EXPECT_EQ(*outcome.output, "The brain ran.\nTwo lines.");

  const fs::path work = home / ".local/share/Brevanto/Brain";
  EXPECT_EQ(recordedArgs(),
            (std::vector<std::string>{"-p", "--provider", "anthropic", "--model", "claude-test", "--session-dir",
                                      (work / "sessions").string(), "--session-id", "creator-brain", "--skill",
                                      skill.string(), "--no-builtin-tools", "--approve", "--no-context-files", "--",
                                      "-Run the creator brain's pass now."}));
  const auto env = recordedEnv();
  EXPECT_EQ(env.at("BREVANTO_TOKEN"), "local-passcode");
  EXPECT_EQ(env.at("ANTHROPIC_API_KEY"), "sk-ant");
  EXPECT_EQ(env.at("PATH"), "/usr/local/bin:/usr/bin:/bin:" + bin.string() + ":/usr/bin:/bin");
  EXPECT_EQ(std::string(trimWhitespace(readFile(record / "cwd"))), work.string());

  const auto mcp = nlohmann::json::parse(readFile(record / "mcp.json"));
  EXPECT_EQ(mcp, nlohmann::json::parse(R"({"mcpServers": {"brevanto": {
      "auth": "bearer", "bearerTokenEnv": "BREVANTO_TOKEN", "directTools": true,
      "includeTools": ["brain", "memory", "list_projects", "get_transcript"],
      "url": "http://127.0.0.1:7879/mcp"}}})"));
  EXPECT_EQ(readFile(work / ".mcp.json"), runner.mcpConfig());
  EXPECT_EQ(runner.mcpConfig().find("\\/"), std::string::npos);
}

TEST_F(PiRunnerTest, CredentialsFollowThePreferredPresetThenTheFixedOrder) {
  const auto account = [](LLMProviderPreset p) { return *p.apiKeyAccount(); };
  struct Case {
    std::string name;
    LLMProviderPreset settingsPreset;
    std::string settingsModel;
    LLMProviderPreset given;
    std::optional<std::string> model;
    std::vector<LLMProviderPreset> keyed;
    std::optional<ProviderCredentials> expected;
  };
  const auto xai = LLMProviderPreset(LLMProviderPreset::xai);
  const auto openai = LLMProviderPreset(LLMProviderPreset::openai);
  const auto gemini = LLMProviderPreset(LLMProviderPreset::gemini);
  const std::vector<Case> cases{
      {"no key anywhere",
       LLMProviderPreset::anthropic,
       "",
       LLMProviderPreset::anthropic,
       std::nullopt,
       {},
       std::nullopt},
      {"only xai keyed, on-device preferred",
       LLMProviderPreset::openai,
       "gpt-x",
       LLMProviderPreset::onDevice,
       std::string("m"),
       {xai},
       ProviderCredentials{"xai", std::string(xai.defaultModelId()), "key", "XAI_API_KEY"}},
      {"the given model for the given preset",
       LLMProviderPreset::openai,
       "gpt-x",
       LLMProviderPreset::gemini,
       std::string("gem-1"),
       {gemini, openai},
       ProviderCredentials{"google", "gem-1", "key", "GEMINI_API_KEY"}},
      {"the given preset unkeyed: the settings' model for the settings' preset",
       LLMProviderPreset::openai,
       "gpt-x",
       LLMProviderPreset::gemini,
       std::string("gem-1"),
       {openai},
       ProviderCredentials{"openai", "gpt-x", "key", "OPENAI_API_KEY"}},
      {"no model given: the settings' preset",
       LLMProviderPreset::openai,
       "",
       LLMProviderPreset::xai,
       std::nullopt,
       {openai, xai},
       ProviderCredentials{"openai", std::string(openai.defaultModelId()), "key", "OPENAI_API_KEY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.preset = c.settingsPreset;
    settings.modelId = c.settingsModel;
    keys.clear();
    for (const auto p : c.keyed) keys[account(p)] = "key";
    keys[account(LLMProviderPreset::anthropic)] = "";  // an empty key counts as none
    EXPECT_EQ(PiRunner(environment()).providerCredentials(c.given, c.model), c.expected);
  }
}

TEST_F(PiRunnerTest, WithoutCredentialsPiChoosesItsOwnProvider) {
  installPi();
  installAdapter(home / ".pi/agent");
  ASSERT_TRUE(run(PiRunner(environment())).output);
  const auto args = recordedArgs();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(args[1], "--session-dir");
  EXPECT_EQ(recordedEnv().count("ANTHROPIC_API_KEY"), 0u);
}

TEST_F(PiRunnerTest, ANonZeroExitGivesTheTailOfTheErrorText) {
  installPi();
  installAdapter(home / ".pi/agent");
  const auto outcome = run(PiRunner(environment("fail")));
  EXPECT_EQ(outcome.failure, PiRunner::Failure::Kind::failed);
  const std::string tail = std::string(293, 'e') + "THE-END";
  EXPECT_EQ(outcome.error, "Pi stopped (2): " + tail);
}

TEST_F(PiRunnerTest, PastTheDeadlinePiIsAskedToStopThenKilled) {
  installPi();
  installAdapter(home / ".pi/agent");
  for (const std::string mode : {"slow", "stubborn"}) {
    SCOPED_TRACE(mode);
    fs::remove(record / "signals");
    auto e = environment(mode);
    e.deadline = std::chrono::milliseconds(300);
    e.poll = std::chrono::milliseconds(50);
    const auto outcome = run(PiRunner(e));
    EXPECT_EQ(outcome.failure, PiRunner::Failure::Kind::timedOut);
    EXPECT_EQ(outcome.error, "Pi took longer than 10 minutes and was stopped.");
    EXPECT_EQ(readFile(record / "signals"), "term\n") << "one termination request, then the kill";
  }
}

TEST_F(PiRunnerTest, CancellingStopsPiAndSaysSo) {
  installPi();
  installAdapter(home / ".pi/agent");
  auto e = environment("slow");
  e.poll = std::chrono::milliseconds(50);
  std::stop_source stop;
  QTimer::singleShot(300, [&stop] { stop.request_stop(); });
  const auto outcome = run(PiRunner(e), std::nullopt, LLMProviderPreset::anthropic, stop.get_token());
  EXPECT_TRUE(outcome.cancelled) << outcome.error;
  EXPECT_EQ(readFile(record / "signals"), "term\n");
}

}  // namespace
}  // namespace brevanto::testing
