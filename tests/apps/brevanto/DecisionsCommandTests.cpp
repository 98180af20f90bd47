/*
 * Runs the program's `decisions` command as a process of its own and checks its exit status and
 * its printed text, with a fake service in the test playing the model. Every call starts a new
 * process, so a provider picked with `use` has to be stored before a later `test` can find it, and
 * the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "support/FakeDecisionService.h"

namespace brevanto::testing {
namespace {

// The command with settings of its own and no keyring service: no bus answers (the
// missing keyring is logged on standard error before the command's own lines).
class DecisionsCommandTest : public CommandTest {
 protected:
  ProgramRun decisions(std::vector<std::string> args) {
    // The program and its subcommand go in front, so callers pass only what follows `decisions`.
    args.insert(args.begin(), {BV_PROGRAM, "decisions"});
    return StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}})
        .wait(std::chrono::minutes(1));
  }
};

TEST_F(DecisionsCommandTest, TeyoOnThisComputerIsSetUpAndAnswersTheTestQuestion) {
  const auto shown = decisions({});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Provider: Varnex Ozi (ozi)\nSet up: no, it needs a Varnex API key"), std::string::npos)
      << shown.out;

  FakeDecisionService service;
  service.script(FakeDecisionService::answering([](const std::string&, const nlohmann::json&) {
    return nlohmann::json{{"type", "noul"}, {"noul", 0.92}};
  }));
  const auto used = decisions({"use", "teyo", "--endpoint", service.address(), "--model", "tiny"});
  ASSERT_EQ(used.status, 0) << used.err;
  EXPECT_NE(used.out.find("Provider: Teyo on this computer (teyo)\nSet up: yes\nEndpoint: " + service.address() +
                          "\nModel: tiny\n"),
            std::string::npos)
      << used.out;

  const auto tested = decisions({"test", "Is the sky blue?"});
  ASSERT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(tested.out, "Is the sky blue?\nAnswer: yes (probability of yes 0.92)\n");
  // One request in all: choosing the provider sent nothing, and the question was asked once.
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].body["model"], "tiny");
  EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer local");
}

TEST_F(DecisionsCommandTest, RefusalsSaySoInASentence) {
  const auto unknown = decisions({"use", "lemur"});
  EXPECT_EQ(unknown.status, 2);
  // Only the end of standard error is compared, because the log line about the missing keyring
  // comes before it.
  EXPECT_TRUE(unknown.err.ends_with("There is no decision model \"lemur\". Choose one of: ozi, mirn, teyo.\n"))
      << unknown.err;
  // The refused `use` changed nothing: the provider is still the first one, which has no key.
  const auto notSetUp = decisions({"test"});
  EXPECT_EQ(notSetUp.status, 2);
  EXPECT_NE(notSetUp.err.find("Varnex Ozi is not set up: it needs a Varnex API key"), std::string::npos)
      << notSetUp.err;

  FakeDecisionService service;
  // Every request gets a 403, yet `use` below succeeds; the refusal shows only once a question is
  // asked.
  service.script([](const DecisionRequest&, int) { return DecisionReply{403, {}, "no", {}}; });
  ASSERT_EQ(decisions({"use", "teyo", "--endpoint", service.address()}).status, 0);
  const auto refused = decisions({"test"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.err.ends_with("The decision model refused the key or token. Check it in Settings \u203A AI.\n"))
      << refused.err;
}

}  // namespace
}  // namespace brevanto::testing
