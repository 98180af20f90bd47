#pragma once
// Shoots whose lines are written by a model behind the scripted stand-in server on
// 127.0.0.1: a chat model whose provider is a custom, OpenAI-compatible one with a
// key of the test's own in its keyring (and none for Anthropic, so the writer's
// first choice is passed over), a Shoots folder of the test's own, and the model's
// answers as the writer's schema asks for them.

#include <memory>
#include <string>

#include "assistant/brain/BrainTesting.h"
#include "assistant/chat/ChatTesting.h"
#include "director/DirectorModel.h"
#include "support/ScratchFolder.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {

inline constexpr const char* kLinesKey = "lines-canary-key";

struct LinesWorld {
  SseStandIn server;
  ChatWorld world;
  FakeTools fakes;
  ToolRegistry registry{registryEnvironment(fakes, {})};
  std::unique_ptr<ChatModel> chat;
  ScratchFolder scratch;
  std::filesystem::path folder = scratch.path() / "Brevanto" / "Shoots";

  LinesWorld() {
    world.settings.preset = LLMProviderPreset::custom;
    world.settings.modelId = "house-model";
    world.settings.baseURL = server.address("/v1");
    world.keys[*LLMProviderPreset(LLMProviderPreset::custom).apiKeyAccount()] = kLinesKey;
    chat = std::make_unique<ChatModel>(registry, std::nullopt, world.environment());
  }

  ShootWriter::ClientSettingsFor settings() {
    return [this](const std::optional<ChatModel::ModelChoice>& choice) { return chat->clientSettings(choice); };
  }
  std::unique_ptr<DirectorModel> model() { return std::make_unique<DirectorModel>(folder, settings()); }
  Json requestBody(std::size_t index = 0) const { return parseJson(server.requests().at(index).body); }
};

// A written answer naming the shots and one graphic.
inline std::string writtenAnswer(const std::string& note = "Assumed a small team.") {
  return Json{{"shots", Json::array({{{"id", "s01"}, {"lines", "  Hi, I'm Ada. This is Acme.\n"}},
                                     {{"id", "s99"}, {"lines", "nobody"}}})},
              {"graphics", Json::array({{{"beat", 2},
                                         {"vars", Json::array({{{"key", "items"}, {"value", "Cuts\nCaptions"}},
                                                               {{"key", "color"}, {"value", "red"}}})}}})},
              {"note", note}}
      .dump();
}

}  // namespace brevanto::testing
