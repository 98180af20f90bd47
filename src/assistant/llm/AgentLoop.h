#pragma once
// Thread: main. One tool-using exchange with a model: ask for a turn, run the tools
// it called, hand the results back, and repeat until it answers without tools, or
// until the round budget or the caller's check ends the run with one more turn
// offered no tools. The loop knows no provider and no tool: it reaches both only
// through the caller's closures, and makes no cancellation check of its own (a
// cancelled model stream ends the run with its error).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/llm/LLMMessage.h"
#include "assistant/llm/LLMStream.h"
#include "assistant/llm/LLMStreamEvent.h"

namespace brevanto {

class AgentLoop {
 public:
  struct Outcome {
    int rounds = 0;                    // model requests made, the last and a wrap-up turn included
    std::vector<std::string> called;   // every tool call run, by name, in order
    bool hitBudget = false;            // ended with the wrap-up turn
    std::vector<LLMMessage> appended;  // what the loop added to the history; not the final answer
    std::optional<Usage> usage;        // summed over the turns that reported usage
    bool operator==(const Outcome&) const = default;
  };

  using Stream = std::function<LLMStream<LLMStreamEvent>(const std::vector<LLMMessage>& history,
                                                         const std::vector<LLMToolSpec>& tools)>;
  // Never fails: a failing tool reports its failure in the output's text.
  using RunTool = std::function<QCoro::Task<LLMToolOutput>(LLMToolCall call)>;
  using RunTextTool = std::function<QCoro::Task<std::string>(LLMToolCall call)>;

  struct Closures {
    Stream stream;
    RunTool runTool;
    std::function<bool(const LLMToolCall&)> canRunConcurrently;
    std::function<bool()> shouldWrapUp;
    // The notes the person typed since last asked; each handed over once.
    std::function<std::vector<std::string>()> pendingNotes;
    std::function<void(const std::string&)> onText;
    std::function<void(const LLMToolCall&)> onToolCall;
  };

  // At most this many concurrent calls are in progress at once.
  static constexpr std::size_t kConcurrentGroup = 4;

  static QCoro::Task<Outcome> run(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, int maxRounds,
                                  Closures closures);

  // For tools that answer only text: no wrap-up check and no notes.
  static QCoro::Task<Outcome> run(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, int maxRounds,
                                  Stream stream, RunTextTool runTool,
                                  std::function<bool(const LLMToolCall&)> canRunConcurrently,
                                  std::function<void(const std::string&)> onText,
                                  std::function<void(const LLMToolCall&)> onToolCall);

  // The outputs of one turn's calls, in call order: the concurrent ones in groups
  // of kConcurrentGroup, then the others one at a time.
  static QCoro::Task<std::vector<LLMToolOutput>> runToolCalls(const std::vector<LLMToolCall>& calls,
                                                              const Closures& closures);
};

}  // namespace brevanto
