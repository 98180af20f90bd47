#pragma once
// Thread: main. What the composer's model menu lists: "As in Settings", the models
// the settings' provider lists (the first few, the rest under "More models"), the
// suggested models of the other providers whose keys are stored, and the way to
// add a key, with the checkmark on the chat's current choice, which stays in the
// menu when no list holds it.

#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatModel.h"

namespace brevanto {

struct ModelMenuEntry {
  enum class Kind { asInSettings, divider, model, more, addKey };
  Kind kind = Kind::divider;
  std::string title;
  bool checked = false;
  std::optional<ChatModel::ModelChoice> choice;  // for a model
  std::vector<ModelMenuEntry> more;              // for "More models": its models
};

namespace ModelMenuText {
inline constexpr const char* kAsInSettings = "As in Settings";
inline constexpr const char* kMoreModels = "More models";
inline constexpr const char* kAddKey = "Add a provider key\u2026";
inline constexpr const char* kHelpTail = " \u00B7 each edit is also saved as a version named for the model";
}  // namespace ModelMenuText

// The listed models shown before the rest go under "More models".
inline constexpr std::size_t kShownListedModels = 12;

// `listed`: the settings' provider's own list (ChatModel::listedModels), which
// takes the place of that provider's suggestions among `choices`.
std::vector<ModelMenuEntry> modelMenuEntries(const std::optional<ChatModel::ModelChoice>& current,
                                             const std::vector<ChatModel::ModelChoice>& choices,
                                             const std::vector<ChatModel::ModelChoice>& listed = {});

}  // namespace brevanto
