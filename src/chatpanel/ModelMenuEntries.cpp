#include "chatpanel/ModelMenuEntries.h"

namespace brevanto {

std::vector<ModelMenuEntry> modelMenuEntries(const std::optional<ChatModel::ModelChoice>& current,
                                             const std::vector<ChatModel::ModelChoice>& choices) {
  using Kind = ModelMenuEntry::Kind;
  std::vector<ModelMenuEntry> entries;
  entries.push_back({Kind::asInSettings, ModelMenuText::kAsInSettings, !current.has_value(), std::nullopt});
  entries.push_back({Kind::divider, {}, false, std::nullopt});
  for (const auto& choice : choices) entries.push_back({Kind::model, choice.title, current == choice, choice});
  entries.push_back({Kind::divider, {}, false, std::nullopt});
  entries.push_back({Kind::addKey, ModelMenuText::kAddKey, false, std::nullopt});
  return entries;
}

}  // namespace brevanto
