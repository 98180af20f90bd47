#pragma once
// Thread: main. Which language model serves the creator brain (the setting
// "brain.model": a model choice's id, empty to follow the assistant's provider), and
// the brain's one way of asking that model for an answer shaped by a JSON schema.
// It keeps no state: every call reads the setting and the provider settings anew.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "memory/CreatorBrain.h"

namespace brevanto {

class Settings;

class BrainModel {
 public:
  static constexpr std::string_view kSettingKey = CreatorBrain::kModelKey;

  // Where the brain's model is read from; the program's own with standard().
  struct Environment {
    // The text stored under "brain.model" (empty when none is).
    std::function<std::string()> storedChoice;
    // The model choices offered for picking, for their titles.
    std::function<std::vector<ChatModel::ModelChoice>()> available;
    // The provider settings and a ready client for a choice (or, given none, for
    // the assistant's stored provider); nothing without a usable cloud provider.
    std::function<std::optional<ChatModel::ClientSettings>(const std::optional<ChatModel::ModelChoice>&)>
        clientSettings;
  };
  // The setting in `settings`, the titles of the choices offered and the client
  // settings of `chat`; both must outlive the brain model.
  static Environment standard(const Settings& settings, const ChatModel& chat);

  // The cloud provider and model the brain uses.
  struct CloudModel {
    LLMProviderPreset preset = LLMProviderPreset::custom;
    std::string modelId;
    bool operator==(const CloudModel&) const = default;
  };

  explicit BrainModel(Environment environment);

  // The choice the setting names; nothing when it is empty or its first part names
  // no provider.
  std::optional<ChatModel::ModelChoice> choice() const;
  // The provider and model the brain asks, an empty model id given as the preset's
  // default; nothing when the brain has no cloud model.
  std::optional<CloudModel> clientSettings() const;
  // One complete answer to the prompt, constrained by the schema (a JSON Schema
  // object, as JSON text) under `name`, with a fence around it removed: nothing when
  // the brain has no cloud model or the schema is not an object (nothing is sent
  // then). Throws the JSON parser's error for a schema that is not JSON, and the
  // client's errors as they come.
  QCoro::Task<std::optional<std::string>> structuredAnswer(std::string prompt, std::string name,
                                                           std::string schema) const;

  // The answer's text without the white space at its ends and without a fence of
  // three backquotes (with its language tag) at its very start and end.
  static std::string unfenced(std::string_view answer);

 private:
  Environment environment_;
};

}  // namespace brevanto
