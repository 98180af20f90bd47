/*
 * Yields at most two routes, one per call, keeping its place in candidate_ between calls, so the
 * second lookup runs only if the caller comes back or the first gave no client.
 */
#include "director/CloudRoutes.h"

namespace brevanto::CloudRoutes {

Routes::Routes(ClientSettingsFor settings, std::string_view firstModel)
    : settings_(std::move(settings)), firstModel_(firstModel) {}

std::optional<Route> Routes::next() {
  while (settings_ && candidate_ < 2) {
    const std::optional<ChatModel::ModelChoice> choice =
        candidate_++ == 0 ? std::optional<ChatModel::ModelChoice>(
                                ChatModel::ModelChoice{LLMProviderPreset::anthropic, firstModel_, "Claude Opus 5.5"})
                          : std::nullopt;
    const auto route = settings_(choice);
    if (!route || !route->client) continue;
    const auto& s = route->settings;
    const std::string model = s.preset == LLMProviderPreset::anthropic ? firstModel_
                              : !s.modelId.empty()                     ? s.modelId
                                                                       : std::string(s.preset.defaultModelId());
    // Anthropic settings are given firstModel_ whatever model they carry, so when the saved
    // provider is Anthropic too, its pair equals one already listed and insert reports it.
    if (!listed_.insert({std::string(s.preset.rawValue()), model}).second) continue;
    return Route{route->client, model};
  }
  return std::nullopt;
}

}  // namespace brevanto::CloudRoutes
