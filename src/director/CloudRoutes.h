#pragma once
// Thread: main. The cloud models that shoot planning asks, in order: Anthropic's
// first model, then the provider and model saved in the AI settings. A route needs
// a ready client (no on-device model, no provider without its key), and a provider
// and model already listed is not listed again.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/chat/ChatModel.h"

namespace brevanto::CloudRoutes {

// The provider settings and a ready client for a model choice (or, given none, for
// the assistant's current provider); none without a usable cloud provider.
using ClientSettingsFor =
    std::function<std::optional<ChatModel::ClientSettings>(const std::optional<ChatModel::ModelChoice>&)>;

struct Route {
  std::shared_ptr<LLMToolClient> client;
  std::string model;
};

// The routes one after the other: the settings are asked for a candidate only when
// the route before it has been tried.
class Routes {
 public:
  Routes(ClientSettingsFor settings, std::string_view firstModel);
  // The next route to ask; none when every candidate has been listed.
  std::optional<Route> next();

 private:
  ClientSettingsFor settings_;
  std::string firstModel_;
  int candidate_ = 0;
  std::set<std::pair<std::string, std::string>> listed_;
};

}  // namespace brevanto::CloudRoutes
