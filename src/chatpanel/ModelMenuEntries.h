#pragma once
// Thread: main. What the composer's model menu lists: "As in Settings", the models
// of the providers whose keys are stored, and the way to add a key, with the
// checkmark on the chat's current choice.

#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatModel.h"

namespace brevanto {

struct ModelMenuEntry {
  enum class Kind { asInSettings, divider, model, addKey };
  Kind kind = Kind::divider;
  std::string title;
  bool checked = false;
  std::optional<ChatModel::ModelChoice> choice;  // for a model
};

namespace ModelMenuText {
inline constexpr const char* kAsInSettings = "As in Settings";
inline constexpr const char* kAddKey = "Add a provider key\u2026";
inline constexpr const char* kHelpTail = " \u00B7 each edit is also saved as a version named for the model";
}  // namespace ModelMenuText

std::vector<ModelMenuEntry> modelMenuEntries(const std::optional<ChatModel::ModelChoice>& current,
                                             const std::vector<ChatModel::ModelChoice>& choices);

}  // namespace brevanto
