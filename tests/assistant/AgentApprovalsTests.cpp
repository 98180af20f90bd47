/*
 * Drives the queue in which tool calls wait for a person's yes or no, from the question to the
 * answer the caller gets back. A request leaves the queue as soon as it is answered or its time is
 * up, but the coroutine that asked resumes later from the event loop, so the tests check the queue
 * at once and wait for the answers. Most of them run on a clock they move by hand and call
 * expireDue() themselves. The panel and the text shown for a request's arguments are checked
 * separately.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ToolTesting.h"
#include "assistant/AgentApprovals.h"

namespace brevanto {
namespace {

using testing::fakeTool;
using Clock = AgentApprovals::Clock;

// A panel that only counts how the queue drives it.
struct CountingPanel : ApprovalPanel {
  // The counters belong to the test, because the queue owns the panel once it is made and the test
  // must still be able to read them.
  int* presented;
  int* concealed;
  bool shown = false;
  CountingPanel(int* p, int* c) : presented(p), concealed(c) {}
  bool isShown() const override { return shown; }
  void present() override {
    shown = true;
    ++*presented;
  }
  void conceal() override {
    shown = false;
    ++*concealed;
  }
};

class Approvals : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  AgentApprovals::Environment environment() {
    // With this clock time stands still until a test changes `now`, so deadlines can be checked to
    // the second without waiting. The timeout keeps its default, 120 s in the checks below.
    AgentApprovals::Environment e;
    e.now = [this] { return now; };
    return e;
  }

  // Asks and keeps the answer in `answers[slot]` when it comes.
  void ask(AgentApprovals& approvals, const std::string& tool, std::string client, std::size_t slot) {
    // The lambda captures nothing and takes everything as parameters: a coroutine keeps its
    // parameters, but captures would be gone with the temporary lambda after this statement. The
    // queue and the answer slot are references and must outlive the wait. The coroutine runs up to
    // its first suspension right here, so the request is queued when ask() returns.
    [](AgentApprovals& a, AgentTool t, Json arguments, std::string c, std::optional<bool>& out) -> QCoro::Task<> {
      out = co_await a.ask(t, std::move(arguments), std::move(c));
    }(approvals, fakeTool(tool), Json{{"n", 1}}, std::move(client), answers[slot]);
  }

  // An arbitrary fixed start, from which the expected expiry times are worked out.
  Clock::time_point now{std::chrono::hours(1)};
  std::array<std::optional<bool>, 10> answers;
};

TEST_F(Approvals, RequestsWaitInOrderAndEachIsSettledOnce) {
  AgentApprovals approvals(environment());
  QSignalSpy changes(&approvals, &AgentApprovals::queueChanged);
  ask(approvals, "delete_project", "Claude", 0);
  now += std::chrono::milliseconds(700);
  ask(approvals, "generate_run", "Claude", 1);
  ask(approvals, "transcribe", "Codex", 2);
  ASSERT_EQ(approvals.queue().size(), 3U);
  EXPECT_EQ(changes.count(), 3);
  const auto first = approvals.queue()[0];
  EXPECT_EQ(first.tool, "delete_project");
  EXPECT_EQ(first.title, "Title of delete_project");
  EXPECT_EQ(first.client, "Claude");
  // Counted from the moment of asking. The two later requests came 700 ms after this one and
  // expire 700 ms after it.
  EXPECT_EQ(first.expires, Clock::time_point(std::chrono::hours(1)) + std::chrono::seconds(120));
  EXPECT_EQ(approvals.queue()[1].expires, now + std::chrono::seconds(120)) << "each keeps its own time";
  EXPECT_NE(first.id, approvals.queue()[1].id);

  approvals.answer(first.id, true);
  EXPECT_FALSE(answers[0]) << "the caller goes on from the event loop";
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers[0].has_value(); }, 5000));
  EXPECT_EQ(answers[0], true);
  EXPECT_EQ(approvals.queue().size(), 2U);
  // The id was already settled with yes. The short wait gives a wrong second answer the chance to
  // arrive before the slot is checked again.
  approvals.answer(first.id, false);  // no longer waiting
  QTest::qWait(20);
  EXPECT_EQ(answers[0], true);

  // With the first request gone, index 1 is now "transcribe", whose answer goes to slot 2.
  approvals.answerFromPhone(approvals.queue()[1].id, "phone-1", false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers[2].has_value(); }, 5000));
  EXPECT_EQ(answers[2], false);
  approvals.answerFromPhone(approvals.queue()[0].id + "x", "phone-1", true);
  EXPECT_EQ(approvals.queue().size(), 1U) << "an unknown id changes nothing";

  // The last one is refused when its time is up, not before.
  now += std::chrono::seconds(119);
  // "generate_run" was asked at 0.7 s and is due at 120.7 s. The clock now reads 119.7 s, and the
  // next second brings it exactly to the deadline, which already counts as expired.
  approvals.expireDue();
  EXPECT_EQ(approvals.queue().size(), 1U);
  now += std::chrono::seconds(1);
  approvals.expireDue();
  EXPECT_TRUE(approvals.queue().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers[1].has_value(); }, 5000));
  EXPECT_EQ(answers[1], false);
}

TEST_F(Approvals, TheTimerRefusesOnTheRealClock) {
  AgentApprovals::Environment e;
  // No clock is given and expireDue() is not called, so the refusal has to come from the queue's
  // own timer. The 20 s below is only an upper bound for a slow machine.
  e.timeout = std::chrono::seconds(1);
  AgentApprovals approvals(e);
  ask(approvals, "delete_project", "Claude", 0);
  EXPECT_FALSE(answers[0]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers[0].has_value(); }, 20000));
  EXPECT_EQ(answers[0], false);
}

TEST_F(Approvals, AClientMayKeepEightWaiting) {
  AgentApprovals approvals(environment());
  for (std::size_t i = 0; i < 8; ++i) ask(approvals, "delete_project", "Claude", i);
  EXPECT_TRUE(approvals.isFull("Claude"));
  EXPECT_FALSE(approvals.isFull("Codex"));
  // The ninth request from one client gets its no without joining the queue and without the event
  // loop running. The limit is per client, so Codex can still ask.
  ask(approvals, "delete_project", "Claude", 8);
  ASSERT_TRUE(answers[8].has_value()) << "refused at once";
  EXPECT_EQ(answers[8], false);
  EXPECT_EQ(approvals.queue().size(), 8U);
  ask(approvals, "delete_project", "Codex", 9);
  EXPECT_EQ(approvals.queue().size(), 9U);
  // Nine requests expire together, and slot 8 was filled earlier, so all ten slots end up with an
  // answer.
  now += std::chrono::seconds(120);
  approvals.expireDue();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return std::ranges::all_of(answers, [](const auto& a) { return a.has_value(); }); }, 5000));
}

TEST_F(Approvals, ThePanelFollowsTheQueueOnlyWhereOneCanBeShown) {
  AgentApprovals approvals(environment());
  EXPECT_FALSE(approvals.showsWindow());
  ask(approvals, "delete_project", "Claude", 0);
  EXPECT_EQ(approvals.panel(), nullptr);

  int made = 0, presented = 0, concealed = 0;
  // Setting the maker is enough to bring up a panel when something is already waiting.
  approvals.setPanelMaker([&](AgentApprovals&) {
    ++made;
    return std::make_unique<CountingPanel>(&presented, &concealed);
  });
  EXPECT_TRUE(approvals.showsWindow());
  EXPECT_EQ(presented, 1) << "a request already waiting is shown";
  ask(approvals, "generate_run", "Claude", 1);
  EXPECT_EQ(presented, 1) << "already in front";
  // Each answer removes the front entry at once, so index 0 names the next request in the
  // following call. The panel stays up until the last one is gone.
  approvals.answer(approvals.queue()[0].id, true);
  EXPECT_EQ(concealed, 0);
  approvals.answer(approvals.queue()[0].id, true);
  EXPECT_EQ(concealed, 1) << "hidden when the queue empties";
  ask(approvals, "generate_run", "Claude", 2);
  EXPECT_EQ(presented, 2) << "shown again for the next one";
  EXPECT_EQ(made, 1) << "kept and reused";
  approvals.answer(approvals.queue()[0].id, false);
  // Lets the last caller finish while the queue still exists.
  EXPECT_TRUE(QTest::qWaitFor([&] { return answers[2].has_value(); }, 5000));
}

TEST(ApprovalDetail, OneLinePerArgumentAndTheProjectStays) {
  AgentTool tool = fakeTool("delete_project");
  struct Case {
    const char* arguments;
    const char* detail;
  };
  // Arguments come in key order with their values as JSON, and with none a sentence about the tool
  // is shown. Nested values are indented JSON whose line breaks have become spaces, hence the wide
  // gaps, so each argument keeps to one line. U+202E would make the text after it read right to
  // left and disguise a file name, so it is replaced by U+FFFD.
  const Case cases[] = {
      {R"({"b": "x", "a": 2})", "a: 2\nb: \"x\""},
      {R"({"project": "/Videos/Talk.brevn"})", "project: \"/Videos/Talk.brevn\""},
      {"{}", "Does delete_project."},
      {R"({"ops": [{"op": "cut_range", "sourceToMs": 2}], "path": "a/b"})",
       "ops: [   {     \"op\": \"cut_range\",     \"sourceToMs\": 2   } ]\npath: \"a/b\""},
      {R"({"text": "line\nbreak", "flag": true})", "flag: true\ntext: \"line\\nbreak\""},
      {R"({"name": "evil\u202Egpj.exe"})", "name: \"evil\uFFFDgpj.exe\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(AgentApprovals::detail(tool, Json::parse(c.arguments)), c.detail);
  }
}

}  // namespace
}  // namespace brevanto
