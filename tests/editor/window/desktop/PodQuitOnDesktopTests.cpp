// The rented GPU pod at quit, with the whole program on a desktop session of its own:
// a pod from last time on the RunPod stand-in, its record in "remix-pod.json" and its
// token in the program's keyring. Quitting with Ctrl+Q or SIGTERM deletes it, and the
// program ends within the quit's bound; with RunPod silent it ends anyway, keeps the
// file, and the next launch finds the pod (and deletes it at its own quit).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "EditorPanels.h"
#include "support/GenerationStandIns.h"
#include "support/TlsStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPodID = "podQuit1";
constexpr const char* kPodToken = "quitwalktoken0123456789abcdefghi";

// The RunPod account behind an https stand-in the program is made to trust; its
// REST API and the pod's proxy are both at the stand-in's address.
struct RunPodOnDesktop {
  explicit RunPodOnDesktop(KeyringScratch& scratch) : test(scratch) {
    account->addPod(kPodID, "brevanto-remix-0000quit", kPodToken);
    const std::string base = server->address("");
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf",
                        "[General]\nrunpod.restHost=" + base + "\nrunpod.graphQLHost=" + base +
                            "\nrunpod.podAddress=" + base + "/{pod}-{port}\n");
    // Made a minute ago and used then: neither the spending cap nor the idle time
    // deletes it before the quit.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                       978'307'200;  // seconds since 2001-01-01
    const fs::path state = stateFile();
    fs::create_directories(state.parent_path());
    writeFileAtomically(state, Json{{"id", kPodID},
                                    {"ratePerHour", 0.59},
                                    {"createdAt", now - 60},
                                    {"lastActivity", now - 60},
                                    {"sets", Json::array({"wan"})},
                                    {"secure", true},
                                    {"loaded", Json::array()}}
                                   .dump());
    keyStored = test.keyring.store(std::string(secret_keys::runpodApiKey), "rp_key") &&
                test.keyring.store(tokenKey(), kPodToken);
  }
  fs::path stateFile() const { return test.home / ".local/share/Brevanto" / "remix-pod.json"; }
  std::string program() const { return trustingProgram(test.scratch.path() / "trust", server->caCertificatePem()); }
  static std::string tokenKey() { return std::string(secret_keys::runpodPodTokenPrefix) + kPodID; }
  bool podOnAccount() const { return !account->pods().empty(); }

  KeyringScratch& test;
  std::shared_ptr<testing::RunPodAccount> account = std::make_shared<testing::RunPodAccount>(testing::RunPodScript{});
  std::unique_ptr<testing::TlsStandIn> server = std::make_unique<testing::TlsStandIn>(
      [account = account](const testing::TlsRequest& r) { return account->answer(r); });
  bool keyStored = false;
};

// Asks the open program to quit: the person's Ctrl+Q, or the system's SIGTERM.
void quit(PanelProgram& program, const std::string& how) {
  if (how == "CtrlQ")
    program.key("ctrl+q");
  else
    program.signal(SIGTERM);
}

// The keyring with the RunPod key and the pod's token, and the account with the pod.
class PodQuitOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    ASSERT_TRUE(runpod.keyStored);
  }
  KeyringScratch test;
  RunPodOnDesktop runpod{test};
};

class PodAtQuit : public PodQuitOnDesktop, public ::testing::WithParamInterface<std::string> {};

TEST_P(PodAtQuit, QuittingDeletesThePodAndEndsWithinTheBound) {
  PanelProgram program(test.scratch.path(), {test.keyring.variable()}, runpod.program());
  ASSERT_TRUE(program.open()) << program.errors();

  quit(program, GetParam());
  const auto ended = std::chrono::steady_clock::now();
  const auto status = program.exitStatus(30s);
  ASSERT_TRUE(status) << "the program is still running:\n" << program.errors();
  EXPECT_EQ(status, std::optional(0)) << program.errors();
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 20s) << "the quit's bound is 14 s";
  EXPECT_NE(program.errors().find("Remix pod podQuit1 deleted (quit)"), std::string::npos) << program.errors();
  EXPECT_EQ(runpod.account->deletes(), 1);
  EXPECT_FALSE(runpod.podOnAccount()) << "the pod is deleted";
  EXPECT_FALSE(fs::exists(runpod.stateFile())) << "and its record with it";
  EXPECT_EQ(test.keyring.lookup(runpod.tokenKey()), std::nullopt) << "and its token";
}

INSTANTIATE_TEST_SUITE_P(PodQuitOnDesktop, PodAtQuit, ::testing::Values("CtrlQ", "Sigterm"));

TEST_F(PodQuitOnDesktop, ASilentRunPodLeavesThePodForTheNextLaunchToFind) {
  testing::RunPodScript silent;
  silent.remove = testing::RunPodScript::Delete::silent;
  silent.silenceMs = 25'000;
  runpod.account->setScript(silent);
  {
    PanelProgram program(test.scratch.path(), {test.keyring.variable()}, runpod.program());
    ASSERT_TRUE(program.open()) << program.errors();
    quit(program, "CtrlQ");
    const auto ended = std::chrono::steady_clock::now();
    const auto status = program.exitStatus(30s);
    ASSERT_TRUE(status) << "the program is still running:\n" << program.errors();
    EXPECT_EQ(status, std::optional(0)) << program.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - ended, 20s) << "the quit's bound is 14 s";
  }
  EXPECT_EQ(runpod.account->deletes(), 1) << "the deletion was sent";
  EXPECT_TRUE(runpod.podOnAccount());
  ASSERT_TRUE(fs::exists(runpod.stateFile())) << "the record stays for the next launch";
  EXPECT_EQ(Json::parse(readFile(runpod.stateFile())).at("id"), kPodID);
  EXPECT_EQ(test.keyring.lookup(runpod.tokenKey()), kPodToken) << "so is its token";

  // The next launch finds the pod from its record and, RunPod answering again,
  // deletes it when it quits.
  runpod.account->setScript(testing::RunPodScript{});
  testing::ScratchFolder second;
  PanelProgram again(
      second.path(),
      {test.keyring.variable(), "HOME=" + test.home.string(), "XDG_CONFIG_HOME=" + (test.home / ".config").string(),
       "XDG_DATA_HOME=" + (test.home / ".local/share").string()},
      runpod.program());
  ASSERT_TRUE(again.open()) << again.errors();
  quit(again, "Sigterm");
  EXPECT_EQ(again.exitStatus(30s), std::optional(0)) << again.errors();
  EXPECT_EQ(runpod.account->deletes(), 2);
  EXPECT_FALSE(runpod.podOnAccount()) << "the next launch found the pod and deleted it";
  EXPECT_FALSE(fs::exists(runpod.stateFile()));
  EXPECT_EQ(test.keyring.lookup(runpod.tokenKey()), std::nullopt);
}

}  // namespace
}  // namespace brevanto
