#pragma once
// What the chat model's tests share: a registry of the tests' own tools with the
// flags the chat reads, a chat over it with saved settings and keys of the test's
// own, and calls driven on the event loop with the person's answers to cards.

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LlmTesting.h"

namespace brevanto::testing {

// Runs the event loop until the predicate holds or the patience runs out.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > patience.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

struct ToolFlags {
  std::string name;
  bool readOnly = false;
  bool confirm = false;
  bool hasProject = true;
  ToolConsent consent = {};
};

// The tools' behaviour, shared by every tool of a registry.
struct FakeTools {
  std::map<std::string, int> runs;
  std::map<std::string, Json> seen;  // the last arguments per tool
  std::map<std::string, ToolValue> answers;
  int running = 0, mostRunning = 0;
  std::chrono::milliseconds work{0};  // how long each run waits on the loop
  std::function<void(const std::string&)> onRun;
  std::vector<std::stop_token> stops;  // the stop each run was given, in order

  AgentTool tool(const ToolFlags& flags) {
    AgentTool t;
    t.name = flags.name;
    t.title = "Title " + flags.name;
    t.description = "Does " + flags.name + ".";
    t.readOnly = flags.readOnly;
    t.confirm = flags.confirm;
    t.consent = flags.consent;
    if (flags.hasProject) t.properties = {{"project", projectProperty()}};
    const std::string name = flags.name;
    t.run = [this, name](Json arguments) -> QCoro::Task<ToolValue> {
      ++runs[name];
      seen[name] = arguments;
      ++running;
      mostRunning = std::max(mostRunning, running);
      if (onRun) onRun(name);
      if (work.count() > 0) {
        auto nap = QCoro::sleepFor(work);
        co_await std::move(nap);
      }
      --running;
      if (const auto a = answers.find(name); a != answers.end()) {
        ToolValue value = a->second;
        co_return value;
      }
      Json value = Json{{"message", "Ran " + name + "."}};
      co_return value;
    };
    t.run = [this, run = t.run](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      const std::stop_token stop = call.stop;
      stops.push_back(stop);
      auto pending = run(std::move(arguments), call);
      ToolValue value = co_await std::move(pending);
      co_return value;
    };
    return t;
  }
};

inline ToolRegistry::Environment registryEnvironment(FakeTools& fakes, std::vector<ToolFlags> flags) {
  ToolRegistry::Environment e;
  e.families = {{"projectTools", [&fakes, flags](ToolRegistry&) {
                   std::vector<AgentTool> out;
                   for (const auto& f : flags) out.push_back(fakes.tool(f));
                   return out;
                 }}};
  e.resolveProject = [](const Json&, const ToolCallContext&) -> std::filesystem::path {
    throw ToolError("No project here.");
  };
  return e;
}

// The chat's settings and keys as a test sets them.
struct ChatWorld {
  LLMProviderSettings settings;
  std::map<std::string, std::string, std::less<>> keys;
  std::int64_t nowMs = 0;
  bool hostedDecisionModel = false;
  CreatorMemory memory;
  std::filesystem::path brainFile;
  std::string skills;
  int keyReads = 0;

  ChatModel::Environment environment() {
    ChatModel::Environment e;
    e.loadSettings = [this] { return settings; };
    e.readKey = [this](std::string_view account) -> std::optional<std::string> {
      ++keyReads;
      const auto it = keys.find(account);
      if (it == keys.end()) return std::nullopt;
      return it->second;
    };
    e.memory = [this] { return memory; };
    e.brainFile = brainFile;
    e.skillCatalogLines = [this](int, int) { return skills; };
    e.hostedDecisionModel = [this] { return hostedDecisionModel; };
    e.monotonicMs = [this] { return nowMs; };
    e.referer = "https://example.org/brevanto";
    e.transport = std::make_shared<LoopbackOnlyTransport>();
    return e;
  }
};

inline QCoro::Task<> startToolCall(ChatModel& chat, LLMToolCall call, int limit, bool images,
                                   std::optional<LLMToolOutput>& out) {
  auto running = chat.performToolCall(std::move(call), limit, images);
  out = co_await std::move(running);
}

// One call to its end; a card, when one appears, answered with `answer` (no
// answer: the test fails). `asked` tells whether a card appeared.
inline LLMToolOutput callAnswering(ChatModel& chat, LLMToolCall call, std::optional<bool> answer, bool* asked = nullptr,
                                   int limit = ChatModel::kCloudResultLimit, bool images = true) {
  std::optional<LLMToolOutput> out;
  startToolCall(chat, std::move(call), limit, images, out);
  if (asked) *asked = false;
  EXPECT_TRUE(waitUntil([&] { return out.has_value() || chat.pendingConfirmation().has_value(); }));
  if (!out && chat.pendingConfirmation()) {
    if (asked) *asked = true;
    EXPECT_TRUE(answer.has_value()) << "a card appeared unasked for";
    chat.resolveConfirmation(answer.value_or(false));
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
  }
  return out.value_or(LLMToolOutput{"no answer", {}});
}

}  // namespace brevanto::testing
