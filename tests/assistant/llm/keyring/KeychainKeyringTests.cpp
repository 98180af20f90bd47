// Provider keys in the desktop's keyring, run by run-with-keyring.sh: "present"
// talks to a real GNOME Keyring on a private bus; "absent" has no keyring service.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "support/Processes.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

std::string mode() {
  const char* m = std::getenv("BV_SECRET_SERVICE");
  return m ? m : "";
}

// What secret-tool finds under the provider keys' service: the stored text, or none.
std::optional<std::string> secretTool(const std::string& account) {
  QProcess tool;
  tool.start("secret-tool", {"lookup", "server", QString::fromUtf8(KeychainService::service.data(), KeychainService::service.size()),
                             "user", QString::fromStdString(account)});
  if (!tool.waitForFinished(10'000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
  return tool.readAllStandardOutput().toStdString();
}

TEST(KeychainKeyring, StatusesAndReplaceOnSaveHoldInARealKeyring) {
  if (mode() != "present") GTEST_SKIP() << "needs run-with-keyring.sh present";
  const auto account = *LLMProviderPreset(LLMProviderPreset::openrouter).apiKeyAccount();
  EXPECT_EQ(KeychainService::notice(), std::nullopt);
  EXPECT_FALSE(KeychainService::exists(account));
  EXPECT_EQ(KeychainService::save("sk-or-first", account), KeychainService::kSuccess);
  EXPECT_EQ(KeychainService::save("sk-or-second", account), KeychainService::kSuccess);
  EXPECT_EQ(secretTool(account), "sk-or-second");
  EXPECT_EQ(KeychainService::read(account), "sk-or-second");
  EXPECT_EQ(KeychainService::remove(account), KeychainService::kSuccess);
  EXPECT_EQ(secretTool(account), std::nullopt);
  EXPECT_EQ(KeychainService::remove(account), KeychainService::kSuccess);
  EXPECT_EQ(KeychainService::save("", account), KeychainService::kSuccess);
}

TEST(KeychainKeyring, WithoutAKeyringKeysStayInMemoryWithANotice) {
  if (mode() != "absent") GTEST_SKIP() << "needs run-with-keyring.sh absent";
  EXPECT_EQ(KeychainService::notice(), std::string(SecretStore::kNoKeyringNotice));
  EXPECT_EQ(KeychainService::save("sk-mem", "tessaran.llm.xai.apiKey"), KeychainService::kSuccess);
  EXPECT_EQ(KeychainService::read("tessaran.llm.xai.apiKey"), "sk-mem");
}

namespace fs = std::filesystem;

// Every file under the run's private root (home, settings, keyring, temporary
// files) that holds the text.
std::vector<fs::path> filesHolding(const std::string& text) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(std::getenv("BV_PRIVATE_ROOT"),
                                                  fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

// A marker key goes through every command with every debug category on, reaches
// the server as the bearer, and shows up in no output, log or file.
TEST(KeychainKeyring, AMarkerKeyIsFoundInNoOutputLogOrFile) {
  if (mode() != "present") GTEST_SKIP() << "needs run-with-keyring.sh present";
  const std::string marker = "sk-marker-" + std::to_string(QCoreApplication::applicationPid()) + "-c0ffee";
  testing::SseStandIn server;
  std::string seen;
  const auto llm = [&](std::vector<std::string> args, const std::string& input = {}) {
    std::vector<std::string> command{"sh", "-c", "exec \"$0\" llm \"$@\"" + std::string(input.empty() ? "" : " < \"$BV_INPUT\""),
                                     BV_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    std::map<std::string, std::string> environment{{"QT_LOGGING_RULES", "*.debug=true"}};
    const fs::path inputFile = fs::path(std::getenv("BV_PRIVATE_ROOT")) / "tmp" / "key-input";
    if (!input.empty()) {
      std::ofstream(inputFile) << input << "\n";
      environment["BV_INPUT"] = inputFile.string();
    }
    const auto run = testing::StartedProgram(command, environment).wait(std::chrono::minutes(2));
    fs::remove(inputFile);
    seen += run.out + run.err;
    return run;
  };

  ASSERT_EQ(llm({"use", "custom", "--base-url", server.address("/v1"), "--model", "m"}).status, 0);
  const auto saved = llm({"key", "custom"}, marker);
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_NE(llm({"show"}).out.find("Key: saved"), std::string::npos);

  server.script({testing::SseFixture::named("local-text.sse")});
  const auto answered = llm({"test"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer " + marker);

  testing::SseFixture echoing;
  echoing.status = 401;
  echoing.body = "{\"error\":{\"message\":\"Incorrect API key provided: " + marker + "\"}}";
  server.script({echoing});
  const auto refused = llm({"test"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("[key hidden]"), std::string::npos) << refused.err;

  EXPECT_EQ(seen.find(marker), std::string::npos) << seen;
  EXPECT_EQ(filesHolding(marker), std::vector<fs::path>{});

  EXPECT_EQ(llm({"key", "custom", "--remove"}).status, 0);
  EXPECT_EQ(secretTool("tessaran.llm.custom.apiKey"), std::nullopt);
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
