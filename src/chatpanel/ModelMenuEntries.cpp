/*
 * Builds the menu as a flat list from its three inputs and keeps no state between calls. The
 * listed models are gathered first, then the suggestions of providers the list does not cover, and
 * one pass over the merged vector turns them into entries. A model's position in that vector
 * decides whether it goes into the nested list, so the listed models must stay in front.
 */
#include "chatpanel/ModelMenuEntries.h"

#include <algorithm>

namespace brevanto {

std::vector<ModelMenuEntry> modelMenuEntries(const std::optional<ChatModel::ModelChoice>& current,
                                             const std::vector<ChatModel::ModelChoice>& choices,
                                             const std::vector<ChatModel::ModelChoice>& listed) {
  using Kind = ModelMenuEntry::Kind;
  // One model, whatever title a list gives it.
  const auto same = [](const ChatModel::ModelChoice& a, const ChatModel::ModelChoice& b) {
    return a.preset == b.preset && a.modelId == b.modelId;
  };
  const auto isCurrent = [&](const ChatModel::ModelChoice& choice) { return current && same(*current, choice); };
  const auto entry = [&](const ChatModel::ModelChoice& choice) {
    return ModelMenuEntry{Kind::model, choice.title, isCurrent(choice), choice, {}};
  };
  std::vector<ChatModel::ModelChoice> models;
  for (const auto& choice : listed)
    if (std::ranges::find(models, choice) == models.end()) models.push_back(choice);
  // Marks where the listed models end. The suggestions appended after it are not folded away,
  // however many there are.
  const std::size_t fromList = models.size();
  for (const auto& choice : choices) {
    const bool listedProvider =
        std::ranges::any_of(listed, [&](const ChatModel::ModelChoice& l) { return l.preset == choice.preset; });
    if (!listedProvider && std::ranges::find(models, choice) == models.end()) models.push_back(choice);
  }
  std::vector<ModelMenuEntry> entries;
  entries.push_back({Kind::asInSettings, ModelMenuText::kAsInSettings, !current.has_value(), std::nullopt, {}});
  entries.push_back({Kind::divider, {}, false, std::nullopt, {}});
  if (current && std::ranges::none_of(models, isCurrent)) entries.push_back(entry(*current));
  ModelMenuEntry more{Kind::more, ModelMenuText::kMoreModels, false, std::nullopt, {}};
  for (std::size_t i = 0; i < models.size(); ++i) {
    // With 15 listed models, indexes 0 to 11 are shown directly and 12 to 14 are nested.
    if (i >= kShownListedModels && i < fromList)
      more.more.push_back(entry(models[i]));
    else
      entries.push_back(entry(models[i]));
    // True at one index at most, so the moved-from entry is not used again. With an empty list
    // fromList is 0 and this never holds.
    if (i + 1 == fromList && !more.more.empty()) entries.push_back(std::move(more));
  }
  entries.push_back({Kind::divider, {}, false, std::nullopt, {}});
  entries.push_back({Kind::addKey, ModelMenuText::kAddKey, false, std::nullopt, {}});
  return entries;
}

}  // namespace brevanto
