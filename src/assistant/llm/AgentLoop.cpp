/*
 * Drives a conversation with a streaming model in rounds: send the history, gather the streamed
 * turn, run the tools it called, add their results and ask again. Messages the loop adds go
 * through one helper into both the working history and the outcome's list, so the two stay in
 * step. Notes enter as user messages before the first request and between rounds, and can keep a
 * run going that would otherwise end. The final turn's text reaches the caller only through
 * onText, as the outcome does not hold it.
 */
#include "assistant/llm/AgentLoop.h"

#include "foundation/Text.h"

namespace brevanto {

namespace {

struct Turn {
  std::string text;
  std::vector<LLMToolCall> calls;
  std::optional<Usage> usage;
};

// Blank notes are dropped, so one made of spaces cannot keep the loop going where an answer
// without tool calls would end it.
std::vector<std::string> takeNotes(const AgentLoop::Closures& closures) {
  std::vector<std::string> notes;
  if (!closures.pendingNotes) return notes;
  for (const auto& note : closures.pendingNotes()) {
    const auto trimmed = trimWhitespace(note);
    if (!trimmed.empty()) notes.emplace_back(trimmed);
  }
  return notes;
}

LLMMessage userMessage(std::string text) { return {LLMRole::user, std::move(text), {}, {}, std::nullopt}; }

void append(std::vector<LLMMessage>& history, AgentLoop::Outcome& outcome, LLMMessage message) {
  history.push_back(message);
  outcome.appended.push_back(std::move(message));
}

// Owns the stream by value across suspensions but borrows the closures, which must live until the
// task is done; run keeps them in its own frame.
QCoro::Task<Turn> collectTurn(LLMStream<LLMStreamEvent> stream, const AgentLoop::Closures& closures) {
  Turn turn;
  while (auto event = co_await stream.next()) {
    if (auto* text = std::get_if<LLMStreamEvent::Text>(&event->value)) {
      turn.text += text->fragment;
      if (closures.onText) closures.onText(text->fragment);
    } else if (auto* calls = std::get_if<LLMStreamEvent::ToolCalls>(&event->value)) {
      // Text fragments add up, while a later batch of calls replaces an earlier one.
      turn.calls = std::move(calls->calls);
    } else {
      turn.usage = std::get<Usage>(event->value);
    }
  }
  co_return turn;
}

// The sum stays unset until some turn reports usage, so "not reported" differs from zero.
void addUsage(AgentLoop::Outcome& outcome, const std::optional<Usage>& usage) {
  if (!usage) return;
  if (outcome.usage)
    *outcome.usage += *usage;
  else
    outcome.usage = usage;
}

}  // namespace

QCoro::Task<std::vector<LLMToolOutput>> AgentLoop::runToolCalls(const std::vector<LLMToolCall>& calls,
                                                                const Closures& closures) {
  // One slot per call, filled by the call's position, so the outputs keep call order although the
  // concurrent calls run before the serial ones.
  std::vector<std::optional<LLMToolOutput>> outputs(calls.size());
  std::vector<std::size_t> concurrent, serial;
  // Without a canRunConcurrently closure every call is serial.
  for (std::size_t i = 0; i < calls.size(); ++i)
    (closures.canRunConcurrently && closures.canRunConcurrently(calls[i]) ? concurrent : serial).push_back(i);
  // A group starts only after the whole group before it is done: six concurrent calls run as four,
  // then two.
  for (std::size_t start = 0; start < concurrent.size(); start += kConcurrentGroup) {
    const std::size_t end = std::min(start + kConcurrentGroup, concurrent.size());
    // Tasks start at once and run until they first wait; then all are awaited.
    std::vector<QCoro::Task<LLMToolOutput>> group;
    for (std::size_t k = start; k < end; ++k) group.push_back(closures.runTool(calls[concurrent[k]]));
    for (std::size_t k = start; k < end; ++k) outputs[concurrent[k]] = co_await std::move(group[k - start]);
  }
  for (const auto i : serial) {
    auto task = closures.runTool(calls[i]);
    outputs[i] = co_await std::move(task);
  }
  std::vector<LLMToolOutput> out;
  out.reserve(outputs.size());
  for (auto& output : outputs) out.push_back(output ? std::move(*output) : LLMToolOutput{});
  co_return out;
}

QCoro::Task<AgentLoop::Outcome> AgentLoop::run(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                               int maxRounds, Closures closures) {
  Outcome outcome;
  std::vector<LLMMessage> history = std::move(messages);
  // Counts the rounds completed before the current one, so k + 1 is the number of requests made.
  int k = 0;
  // True in the last round that may offer tools. With maxRounds 3 it turns true at k = 2; if that
  // turn calls tools, a wrap-up follows and four requests are made in all. Values below 1 act like
  // 1.
  const auto budgetSpent = [&] { return maxRounds < 1 || k + 1 >= maxRounds; };

  for (auto& note : takeNotes(closures)) append(history, outcome, userMessage(std::move(note)));
  while (true) {
    // Named before the await: GCC 12 mishandles temporaries inside co_await expressions.
    auto stream = closures.stream(history, tools);
    Turn turn = co_await collectTurn(std::move(stream), closures);
    addUsage(outcome, turn.usage);
    if (!turn.calls.empty()) {
      // The calls go into the history before their results, which refer back to them by id.
      append(history, outcome, {LLMRole::assistant, turn.text, {}, turn.calls, std::nullopt});
      for (const auto& call : turn.calls) {
        if (closures.onToolCall) closures.onToolCall(call);
        outcome.called.push_back(call.name);
      }
      auto outputs = co_await runToolCalls(turn.calls, closures);
      for (std::size_t i = 0; i < turn.calls.size(); ++i)
        append(history, outcome,
               LLMMessage::toolResult(turn.calls[i].id, std::move(outputs[i].text), std::move(outputs[i].images)));
    } else {
      // An answer in the last allowed round ends the run without a wrap-up, and pending notes are
      // left untaken.
      if (budgetSpent()) break;
      auto notes = takeNotes(closures);
      if (notes.empty()) break;
      append(history, outcome, {LLMRole::assistant, turn.text, {}, {}, std::nullopt});
      for (auto& note : notes) append(history, outcome, userMessage(std::move(note)));
    }
    // The budget decides first; the caller's check is asked only when it has not.
    const bool wrapUp = budgetSpent() || (closures.shouldWrapUp && closures.shouldWrapUp());
    ++k;
    if (wrapUp) {
      // With no tools on offer the model has to answer in text; calls in this turn would not be
      // run.
      auto wrapUpStream = closures.stream(history, {});
      Turn last = co_await collectTurn(std::move(wrapUpStream), closures);
      addUsage(outcome, last.usage);
      outcome.rounds = k + 1;
      outcome.hitBudget = true;
      co_return outcome;
    }
    for (auto& note : takeNotes(closures)) append(history, outcome, userMessage(std::move(note)));
  }
  outcome.rounds = k + 1;
  co_return outcome;
}

QCoro::Task<AgentLoop::Outcome> AgentLoop::run(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                               int maxRounds, Stream stream, RunTextTool runTool,
                                               std::function<bool(const LLMToolCall&)> canRunConcurrently,
                                               std::function<void(const std::string&)> onText,
                                               std::function<void(const LLMToolCall&)> onToolCall) {
  Closures closures;
  closures.stream = std::move(stream);
  // The captured runTool lives in the lambda object, not in the coroutine's frame, so the lambda
  // must outlive its tasks. It does, because run holds the closures by value until it finishes.
  closures.runTool = [runTool = std::move(runTool)](LLMToolCall call) -> QCoro::Task<LLMToolOutput> {
    std::string text = co_await runTool(std::move(call));
    co_return LLMToolOutput{std::move(text), {}};
  };
  closures.canRunConcurrently = std::move(canRunConcurrently);
  closures.shouldWrapUp = [] { return false; };
  closures.pendingNotes = [] { return std::vector<std::string>{}; };
  closures.onText = std::move(onText);
  closures.onToolCall = std::move(onToolCall);
  return run(std::move(messages), std::move(tools), maxRounds, std::move(closures));
}

}  // namespace brevanto
