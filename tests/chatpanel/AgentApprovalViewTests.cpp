/*
 * Checks what a person sees and can do when an agent asks to run a tool. Each request is a
 * coroutine waiting in AgentApprovals; the view shows the front of that queue, and a button,
 * Escape, the phone or expiry resumes the coroutine, which writes the answer into the fixture's
 * slot. Time is the fixture's own clock: tests move it by hand, then call refresh to redraw or
 * expireDue to refuse what is overdue. Real waiting happens only to let the event loop deliver
 * answers.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "assistant/AgentTool.h"
#include "chatpanel/AgentApprovalView.h"
#include "design/BVButton.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Clock = AgentApprovals::Clock;
using namespace std::chrono_literals;

AgentTool tool(const std::string& name, const std::string& title) {
  AgentTool t;
  t.name = name;
  t.title = title;
  t.description = "Moves a project to the Trash (the user can put it back from there).";
  return t;
}

class ApprovalView : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }

  // The clock reads the fixture's now through this, so adding to now ages all the requests at once
  // without any waiting.
  AgentApprovals::Environment environment() {
    AgentApprovals::Environment e;
    e.now = [this] { return now; };
    return e;
  }
  // The lambda captures nothing on purpose: it is gone at the end of the statement while its
  // coroutine still waits, and only parameters live on in the coroutine. The tool and arguments
  // are therefore taken by value; the approvals and the answer slot are references and must
  // outlive the wait.
  void ask(AgentApprovals& approvals, const AgentTool& t, Json arguments, std::string client, std::size_t slot) {
    [](AgentApprovals& a, AgentTool asked, Json args, std::string c, std::optional<bool>& out) -> QCoro::Task<> {
      out = co_await a.ask(asked, std::move(args), std::move(c));
    }(approvals, t, std::move(arguments), std::move(client), answers[slot]);
  }
  // Runs the event loop for up to five real seconds, as the answer may arrive only after events
  // are handled. It returns at once if the slot already holds a value.
  bool settled(std::size_t slot) {
    return QTest::qWaitFor([&] { return answers[slot].has_value(); }, 5000);
  }

  Clock::time_point now{std::chrono::hours(2)};
  // An empty slot means the request is still waiting, which differs from false, a refusal.
  std::array<std::optional<bool>, 4> answers;
};

TEST(ApprovalCountdown, WholeSecondsNeverBelowZero) {
  const Clock::time_point at{std::chrono::hours(1)};
  // Pins rounding to the nearest second: 119.4 s becomes 119, shown as 1:59, while 59.5 s becomes
  // 60, shown as 1:00. A deadline three seconds past still reads 0:00.
  const std::pair<std::chrono::milliseconds, const char*> cases[] = {
      {120s, "Refused automatically in 2:00"},     {119'400ms, "Refused automatically in 1:59"},
      {59'500ms, "Refused automatically in 1:00"}, {9s, "Refused automatically in 0:09"},
      {400ms, "Refused automatically in 0:00"},    {-3s, "Refused automatically in 0:00"},
  };
  for (const auto& [left, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(AgentApprovalView::countdownText(at + left, at), QString::fromUtf8(text));
  }
}

TEST_F(ApprovalView, ShowsTheOldestRequestAndHowManyMoreWait) {
  // Declared before the view, so it is destroyed after the view that refers to it.
  AgentApprovals approvals(environment());
  AgentApprovalView view(approvals);
  EXPECT_TRUE(view.shownRequest().empty());
  ask(approvals, tool("delete_project", "Move a recording to the Trash"),
      Json{{"project", "/home/ana/Videos/Brevanto/Launch final.brevn"}}, "Claude Code", 0);
  view.show();
  EXPECT_EQ(view.titleText(), "An agent wants to: Move a recording to the Trash");
  EXPECT_EQ(view.clientText(), "Asked by an agent that calls itself \u201CClaude Code\u201D.");
  EXPECT_EQ(view.detailText(), "project: \"/home/ana/Videos/Brevanto/Launch final.brevn\"") << "the target shows";
  EXPECT_EQ(view.countdownText(), "Refused automatically in 2:00");
  EXPECT_EQ(view.moreText(), "");
  EXPECT_EQ(view.width(), AgentApprovalView::kWidth);
  EXPECT_EQ(view.denyButton()->kind(), BVButtonStyle::Kind::secondary);
  EXPECT_EQ(view.allowButton()->kind(), BVButtonStyle::Kind::primary);
  testing::saveScreenshot(view, "approval-one-request");

  now += 30s;
  ask(approvals, tool("generate_run", "Run a generation flow"),
      Json{{"flow", "product-hero"}, {"steps", 30}, {"prompt", "A phone on a desk at golden hour"}}, "Cursor", 1);
  ask(approvals, tool("transcribe", "Transcribe"), Json{{"engine", "sarvam"}}, "Claude Code", 2);
  ask(approvals, tool("set_captions", "Captions"), Json::object(), "Claude Code", 3);
  // Four requests are queued and one is shown, so three more wait. The countdown belongs to the
  // oldest, 30 s into its 120 s, not to the new ones.
  view.refresh();
  EXPECT_EQ(view.moreText(), "\u00B7 3 more waiting");
  EXPECT_EQ(view.countdownText(), "Refused automatically in 1:30");
  testing::saveScreenshot(view, "approval-three-waiting");

  now += 80s;
  view.refresh();
  EXPECT_EQ(view.countdownText(), "Refused automatically in 0:10");
  testing::saveScreenshot(view, "approval-last-seconds");
  // The first request is now 230 s old and the others 200 s, all past 120 s, so a single call
  // settles the four of them.
  now += 120s;
  approvals.expireDue();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return std::ranges::all_of(answers, [](const auto& a) { return a.has_value(); }); }, 5000));
}

TEST_F(ApprovalView, ButtonsAndEscapeSettleTheShownRequestOnly) {
  AgentApprovals approvals(environment());
  AgentApprovalView view(approvals);
  view.show();
  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "A"}}, "Claude", 0);
  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "B"}}, "Claude", 1);
  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "C"}}, "Claude", 2);
  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "D"}}, "Claude", 3);

  // Clicks count only some time after a request appears, so the clock moves on before the first
  // one.
  now += 1s;
  QTest::mouseClick(view.allowButton(), Qt::LeftButton);
  ASSERT_TRUE(settled(0));
  EXPECT_EQ(answers[0], true);
  EXPECT_EQ(view.detailText(), "project: \"B\"");

  // A click right after the shown request changed was meant for the one before.
  QTest::mouseClick(view.allowButton(), Qt::LeftButton);
  // Gives a click that was wrongly accepted the time to reach its coroutine before the slot is
  // checked.
  QTest::qWait(20);
  EXPECT_FALSE(answers[1]);
  now += 600ms;
  QTest::mouseClick(view.denyButton(), Qt::LeftButton);
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(answers[1], false);

  // The shown request expires: the next one slides in and a click on its way is ignored.
  EXPECT_EQ(view.detailText(), "project: \"C\"");
  // C and D were asked at the same moment and are both 121.6 s old here, so one call refuses both
  // and empties the queue.
  now += 120s;
  approvals.expireDue();
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(answers[2], false);
  ASSERT_TRUE(settled(3)) << "D was asked as long ago as C";
  EXPECT_TRUE(approvals.queue().empty());
  EXPECT_TRUE(view.shownRequest().empty());

  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "E"}}, "Claude", 0);
  // The slot still holds the answer for A; left there, settled(0) would succeed before E is
  // answered.
  answers[0].reset();
  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "F"}}, "Claude", 1);
  answers[1].reset();
  QTest::mouseClick(view.allowButton(), Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(approvals.queue().size(), 2U) << "E was just drawn";
  // Past the delay for clicks, so if Return does nothing it is because of the key and not because
  // E is too new.
  now += 1s;
  view.activateWindow();
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_EQ(approvals.queue().size(), 2U) << "Return allows nothing";
  QTest::keyClick(&view, Qt::Key_Escape);
  ASSERT_TRUE(settled(0));
  EXPECT_EQ(answers[0], false);
  EXPECT_EQ(view.detailText(), "project: \"F\"");
  // F came up without the clock moving since, yet this answer counts: the delay holds for clicks
  // in the view, not for an answer given by id.
  approvals.answerFromPhone(approvals.queue().front().id, "phone", true);
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(answers[1], true);
}

TEST_F(ApprovalView, ThePanelIsAFloatingToolWindowThatDoesNotTakeTheFocus) {
  AgentApprovals approvals(environment());
  // Set before the request, because its arrival is what brings up the panel; nothing else in this
  // test shows it.
  approvals.setPanelMaker([](AgentApprovals& a) { return std::make_unique<AgentApprovalPanel>(a); });
  ask(approvals, tool("delete_project", "Move a recording to the Trash"), Json{{"project", "A"}}, "Claude", 0);
  auto* panel = dynamic_cast<AgentApprovalPanel*>(approvals.panel());
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowTitle(), "Agent request");
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Qt then shows the window without making it active, so typing stays where the person was
  // working.
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
  testing::saveScreenshot(*panel, "approval-panel");
  approvals.answer(approvals.queue().front().id, true);
  // Checked before any event runs, so answer itself must hide the panel. It is hidden rather than
  // deleted, as the pointer is still used here.
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(settled(0));
}

}  // namespace
}  // namespace brevanto
