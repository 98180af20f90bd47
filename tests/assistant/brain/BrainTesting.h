#pragma once
// A brain model over a real chat model whose provider is the scripted stand-in
// server on 127.0.0.1 (a custom, OpenAI-compatible provider with a key of the
// test's own), with "brain.model" and the offered choices as each test sets them.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/brain/BrainModel.h"
#include "assistant/chat/ChatTesting.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {

inline constexpr const char* kCanaryKey = "brain-canary-key";

struct BrainWorld {
  SseStandIn server;
  std::string stored;  // what "brain.model" holds
  std::vector<ChatModel::ModelChoice> offered;
  ChatWorld world;
  FakeTools fakes;
  ToolRegistry registry{registryEnvironment(fakes, {})};
  std::unique_ptr<ChatModel> chat;

  BrainWorld() {
    world.settings.preset = LLMProviderPreset::custom;
    world.settings.modelId = "house-model";
    world.settings.baseURL = server.address("/v1");
    world.keys[*LLMProviderPreset(LLMProviderPreset::custom).apiKeyAccount()] = kCanaryKey;
    chat = std::make_unique<ChatModel>(registry, std::nullopt, world.environment());
  }

  BrainModel model() {
    BrainModel::Environment e;
    e.storedChoice = [this] { return stored; };
    e.available = [this] { return offered; };
    e.clientSettings = [this](const std::optional<ChatModel::ModelChoice>& choice) {
      return chat->clientSettings(choice);
    };
    return BrainModel(std::move(e));
  }

  Json requestBody(std::size_t index = 0) const { return parseJson(server.requests().at(index).body); }
};

// The task's result, the event loop run meanwhile; what the task throws is thrown
// here (out of the loop: an exception leaving a task that is waited for would leave
// the loop running).
template <class T>
T awaited(QCoro::Task<T>&& task) {
  auto caught = QCoro::waitFor([](QCoro::Task<T> t) -> QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> {
    try {
      co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(t), nullptr};
    } catch (...) {
      co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
  }(std::move(task)));
  if (caught.second) std::rethrow_exception(caught.second);
  return std::move(*caught.first);
}

}  // namespace brevanto::testing
