/*
 * Drives the agent loop with a scripted model and recording callbacks, so no model server is
 * needed. Harness turns its own fields into the loop's closures: each request takes the next
 * scripted turn, tool calls log their start and end, and notes are handed out batch by batch. A
 * test fills in the turns, notes or wrap-up check first, runs the loop to its end, then compares
 * the returned Outcome with what the callbacks recorded.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <QCoro/QCoroTimer>

#include "LlmTesting.h"
#include "assistant/llm/AgentLoop.h"

namespace brevanto {
namespace {

using testing::run;
using namespace std::chrono_literals;

using Events = std::vector<LLMStreamEvent>;

LLMToolCall call(std::string id, std::string name = "tool") { return {std::move(id), std::move(name), "{}"}; }
Events calling(std::vector<LLMToolCall> calls) { return {LLMStreamEvent::toolCalls(std::move(calls))}; }
// Completion is fixed at 1 and the total at prompt + 1, so sums over several turns are easy to
// check: prompts 1, 2 and 4 add up to {7, 3, 10, 0, 0}.
Usage usage(std::int64_t prompt) { return {prompt, 1, prompt + 1, 0, 0}; }
LLMMessage user(std::string text) { return {LLMRole::user, std::move(text), {}, {}, std::nullopt}; }
LLMMessage assistant(std::string text, std::vector<LLMToolCall> calls = {}) {
  return {LLMRole::assistant, std::move(text), {}, std::move(calls), std::nullopt};
}

// A model that answers request i with turns[i] (the last one repeats) and keeps
// what each request was given.
struct ScriptedModel {
  std::vector<Events> turns;
  std::vector<std::exception_ptr> errors;  // by request, after the turn's events
  std::vector<std::vector<LLMMessage>> histories;
  std::vector<std::size_t> toolCounts;

  AgentLoop::Stream stream() {
    // The lambda holds a pointer to this model, so the model must stay alive and in place while
    // the loop runs. At least one turn must be scripted, because turns.size() - 1 wraps round on
    // an empty vector.
    return [this](const std::vector<LLMMessage>& history, const std::vector<LLMToolSpec>& tools) {
      // Read before the push, the size is the index of the current request: the first request gets
      // turns[0] and errors[0].
      const std::size_t i = histories.size();
      histories.push_back(history);
      toolCounts.push_back(tools.size());
      return LLMStream<LLMStreamEvent>::of(turns[std::min(i, turns.size() - 1)],
                                           i < errors.size() ? errors[i] : nullptr);
    };
  }
};

struct Harness {
  ScriptedModel model;
  std::vector<std::vector<std::string>> notes;  // handed out one batch per ask
  std::size_t asked = 0;
  std::string text;
  std::vector<std::string> announced;
  std::vector<std::string> started, finished, log;  // log: "+id" at a start, "-id" at an end
  std::size_t inProgress = 0, mostInProgress = 0;
  std::function<bool()> wrapUp = [] { return false; };
  int wrapUpAsked = 0;

  AgentLoop::Closures closures() {
    AgentLoop::Closures c;
    c.stream = model.stream();
    // The call is taken by value so that the coroutine's frame owns it across the sleep; a
    // reference could dangle by the time the end is logged.
    c.runTool = [this](LLMToolCall call) -> QCoro::Task<LLMToolOutput> {
      started.push_back(call.id);
      log.push_back("+" + call.id);
      // The count rises before the sleep and falls after it, so calls started together overlap,
      // and the maximum shows how many the loop let run at once.
      mostInProgress = std::max(mostInProgress, ++inProgress);
      co_await QCoro::sleepFor(5ms);
      --inProgress;
      finished.push_back(call.id);
      log.push_back("-" + call.id);
      co_return LLMToolOutput{"out " + call.id, {}};
    };
    c.canRunConcurrently = [](const LLMToolCall& call) { return call.name == "read"; };
    c.shouldWrapUp = [this] {
      ++wrapUpAsked;
      return wrapUp();
    };
    // The index moves only while a batch is left, so it counts batches handed out, not every time
    // the loop asked.
    c.pendingNotes = [this] { return asked < notes.size() ? notes[asked++] : std::vector<std::string>{}; };
    c.onText = [this](const std::string& fragment) { text += fragment; };
    c.onToolCall = [this](const LLMToolCall& call) { announced.push_back(call.id); };
    return c;
  }

  // One tool is offered, so a tool count of 1 marks a normal turn and 0 a wrap-up turn. An error
  // that ends the run is thrown from here.
  AgentLoop::Outcome runLoop(int maxRounds) {
    return run(AgentLoop::run({user("hi")}, {LLMToolSpec{"tool", "A tool."}}, maxRounds, closures()));
  }
};

TEST(AgentLoopTests, ATextAnswerEndsTheRunAtOnce) {
  Harness h;
  h.model.turns = {{LLMStreamEvent::text("Hel"), LLMStreamEvent::text("lo"), LLMStreamEvent::usage(usage(10))}};
  const auto outcome = h.runLoop(10);
  // The final answer is not part of the Outcome's messages; its text reaches the caller only
  // through onText.
  EXPECT_EQ(outcome, (AgentLoop::Outcome{1, {}, false, {}, usage(10)}));
  EXPECT_EQ(h.text, "Hello");
}

TEST(AgentLoopTests, NotesWaitingBeforeTheFirstTurnGoFirstAndBlankOnesAreDropped) {
  Harness h;
  // Both strings belong to one batch, handed out before the first request. The blank one vanishes
  // and the other loses its outer white space.
  h.notes = {{"  \n", "  make it short\n"}};
  h.model.turns = {{LLMStreamEvent::text("ok")}};
  const auto outcome = h.runLoop(10);
  EXPECT_EQ(outcome.appended, std::vector<LLMMessage>{user("make it short")});
  EXPECT_EQ(h.model.histories[0], (std::vector<LLMMessage>{user("hi"), user("make it short")}));
}

TEST(AgentLoopTests, TheBudgetEndsWithAWrapUpTurnWithoutTools) {
  Harness h;
  h.model.turns = {
      {LLMStreamEvent::text("a"), LLMStreamEvent::toolCalls({call("1")}), LLMStreamEvent::usage(usage(1))},
      {LLMStreamEvent::toolCalls({call("2")}), LLMStreamEvent::usage(usage(2))},
      {LLMStreamEvent::text("done"), LLMStreamEvent::toolCalls({call("3")}), LLMStreamEvent::usage(usage(4))}};
  // A budget of 2 allows two turns with tools, then one more without them, which is counted as
  // well and makes 3 rounds.
  const auto outcome = h.runLoop(2);
  EXPECT_EQ(outcome.rounds, 3);
  EXPECT_TRUE(outcome.hitBudget);
  EXPECT_EQ(outcome.called, (std::vector<std::string>{"tool", "tool"}));
  // Neither the wrap-up turn's text "done" nor its call "3" is appended, so no call is left in the
  // history without a result.
  EXPECT_EQ(outcome.appended,
            (std::vector<LLMMessage>{assistant("a", {call("1")}), LLMMessage::toolResult("1", "out 1"),
                                     assistant("", {call("2")}), LLMMessage::toolResult("2", "out 2")}));
  EXPECT_EQ(outcome.usage, (Usage{7, 3, 10, 0, 0}));
  EXPECT_EQ(h.model.toolCounts, (std::vector<std::size_t>{1, 1, 0}));
  EXPECT_EQ(h.started, (std::vector<std::string>{"1", "2"})) << "the wrap-up turn's calls are not run";
  EXPECT_EQ(h.wrapUpAsked, 1) << "not asked once the budget decided";
  EXPECT_EQ(h.text, "adone");
}

TEST(AgentLoopTests, RoundBudgetsAtTheirEdges) {
  // A budget below 1 acts as 1: for 0, -3 and 1 there is one turn with tools and one wrap-up turn.
  // The single scripted turn repeats, so the model never stops calling and only the budget ends
  // the run.
  const struct {
    int maxRounds;
    int rounds;
    bool hitBudget;
  } cases[] = {{0, 2, true}, {-3, 2, true}, {1, 2, true}, {3, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxRounds);
    Harness h;
    h.model.turns = {calling({call("x")})};
    const auto outcome = h.runLoop(c.maxRounds);
    EXPECT_EQ(outcome.rounds, c.rounds);
    EXPECT_EQ(outcome.hitBudget, c.hitBudget);
    EXPECT_EQ(h.model.toolCounts.front(), 1u) << "the first turn always offers the tools";
  }
}

TEST(AgentLoopTests, NotesDuringATextTurnAskTheModelAgainWhileTheBudgetAllows) {
  Harness h;
  // The empty batch answers the ask before the first turn, so the note arrives only after the
  // model has answered. That first turn has no events at all and still counts as an answer, kept
  // as an empty assistant message before the note.
  h.notes = {{}, {"also add captions"}};
  h.model.turns = {{}, {LLMStreamEvent::text("Done with captions.")}};
  const auto outcome = h.runLoop(5);
  EXPECT_EQ(outcome.rounds, 2);
  EXPECT_FALSE(outcome.hitBudget);
  EXPECT_EQ(outcome.appended, (std::vector<LLMMessage>{assistant(""), user("also add captions")}));

  Harness one;
  one.notes = {{}, {"waiting"}};
  one.model.turns = {{LLMStreamEvent::text("hi")}};
  const auto single = one.runLoop(1);
  EXPECT_EQ(single.rounds, 1);
  // A second batch was still waiting, so a count of 1 proves that the loop did not ask again after
  // its only round.
  EXPECT_EQ(one.asked, 1u) << "the note stays with the caller";
}

TEST(AgentLoopTests, TheCallersCheckCanEndTheRunEarly) {
  Harness h;
  h.wrapUp = [] { return true; };
  h.model.turns = {calling({call("1")}), {LLMStreamEvent::text("summary")}};
  const auto outcome = h.runLoop(40);
  EXPECT_EQ(outcome.rounds, 2);
  // The flag also reports a wrap-up that the caller asked for, here after 2 rounds of a budget of
  // 40.
  EXPECT_TRUE(outcome.hitBudget);
  EXPECT_EQ(h.model.toolCounts, (std::vector<std::size_t>{1, 0}));
}

TEST(AgentLoopTests, OnlyTheLastCallListAndUsageOfATurnCount) {
  Harness h;
  // Within one turn a later list or usage replaces the earlier one, so the usage is 9 and not 14.
  // Only across turns is usage added up.
  h.model.turns = {{LLMStreamEvent::toolCalls({call("a")}), LLMStreamEvent::usage(usage(5)),
                    LLMStreamEvent::toolCalls({call("b")}), LLMStreamEvent::usage(usage(9))},
                   {LLMStreamEvent::text("end")}};
  const auto outcome = h.runLoop(10);
  EXPECT_EQ(h.started, std::vector<std::string>{"b"});
  EXPECT_EQ(outcome.usage, usage(9));
}

TEST(AgentLoopTests, ConcurrentCallsRunInGroupsAndAnswersKeepTheModelsOrder) {
  Harness h;
  std::vector<LLMToolCall> calls{call("w1", "write")};
  for (int i = 1; i <= 6; ++i) calls.push_back(call("r" + std::to_string(i), "read"));
  calls.push_back(call("w2", "write"));
  h.model.turns = {calling(calls), {LLMStreamEvent::text("end")}};
  const auto outcome = h.runLoop(10);
  EXPECT_EQ(h.announced, (std::vector<std::string>{"w1", "r1", "r2", "r3", "r4", "r5", "r6", "w2"}));
  // The reads run first, at most four at a time, and the writes follow one by one, although the
  // model listed w1 first. Announcements and answers still keep the model's order.
  EXPECT_EQ(h.started, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6", "w1", "w2"}));
  EXPECT_EQ(h.mostInProgress, 4u);
  // The fifth starts only after the first four have all finished.
  const auto at = [&](const std::string& entry) {
    // An entry that is not in the log gets the log's size as its position, so a read that never
    // finished fails the comparisons below.
    return std::find(h.log.begin(), h.log.end(), entry) - h.log.begin();
  };
  for (const char* first : {"-r1", "-r2", "-r3", "-r4"}) EXPECT_LT(at(first), at("+r5")) << first;
  EXPECT_LT(at("+r4"), at("-r1")) << "the first four overlap";
  std::vector<std::string> answered;
  for (const auto& m : outcome.appended)
    if (m.toolCallID) answered.push_back(*m.toolCallID);
  EXPECT_EQ(answered, (std::vector<std::string>{"w1", "r1", "r2", "r3", "r4", "r5", "r6", "w2"}));
  // Index 0 is the assistant message with the calls and index 1 answers w1, so r1's answer sits at
  // index 2.
  EXPECT_EQ(outcome.appended[2].content, "out r1");
}

TEST(AgentLoopTests, AStreamErrorEndsTheRunAfterTheToolsThatRan) {
  Harness h;
  h.model.turns = {calling({call("1")}), {LLMStreamEvent::text("par")}};
  // An error follows the events of its own turn, so the second request delivers "par" before it
  // fails.
  h.model.errors = {nullptr, std::make_exception_ptr(LLMError::http(500, "boom"))};
  try {
    h.runLoop(10);
    ADD_FAILURE() << "no error";
  } catch (const LLMError& e) {
    EXPECT_EQ(e.status(), 500);
  }
  EXPECT_EQ(h.finished, std::vector<std::string>{"1"});
  EXPECT_EQ(h.text, "par");
}

TEST(AgentLoopTests, TheTextFormWrapsToolTextsWithoutNotesOrWrapUp) {
  ScriptedModel model;
  model.turns = {calling({call("1")}), {LLMStreamEvent::text("end")}};
  std::string text;
  const auto outcome = run(AgentLoop::run(
      {user("hi")}, {}, 10, model.stream(),
      [](LLMToolCall c) -> QCoro::Task<std::string> { co_return "text of " + c.id; },
      [](const LLMToolCall&) { return false; }, [&](const std::string& f) { text += f; }, [](const LLMToolCall&) {}));
  // The tool result is the last message because the closing text "end" is not appended.
  EXPECT_EQ(outcome.appended.back(), LLMMessage::toolResult("1", "text of 1"));
  EXPECT_EQ(outcome.rounds, 2);
  EXPECT_EQ(text, "end");
}

}  // namespace
}  // namespace brevanto
