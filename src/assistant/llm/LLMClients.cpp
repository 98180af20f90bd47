#include "assistant/llm/LLMClients.h"

#include "assistant/llm/AnthropicMessagesClient.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/OnDeviceLLM.h"
#include "assistant/llm/OpenAICompatibleClient.h"

namespace brevanto {

std::shared_ptr<LLMToolClient> makeLLMClient(const LLMProviderSettings& settings, std::optional<std::string> key,
                                             const std::string& referer, const std::string& appTitle,
                                             std::shared_ptr<HttpLineTransport> transport) {
  if (settings.preset == LLMProviderPreset::onDevice) return nullptr;
  if (!transport) transport = HttpLineTransport::standard();
  if (settings.preset == LLMProviderPreset::anthropic) {
    auto client = std::make_shared<AnthropicMessagesClient>(settings.effectiveBaseURL(), key.value_or(""),
                                                            kLLMMaxTokens, nullptr);
    client->transport = std::move(transport);
    client->limits = settings.limits;
    return client;
  }
  std::optional<std::string> effort;
  if (const auto preset = settings.preset.defaultReasoningEffort()) effort = std::string(*preset);
  auto client = std::make_shared<OpenAICompatibleClient>(settings.effectiveBaseURL(), std::move(key), referer, appTitle,
                                                         effort, kLLMMaxTokens, nullptr);
  client->transport = std::move(transport);
  client->limits = settings.limits;
  return client;
}

StoredLLMKey storedLLMKey(const LLMProviderSettings& settings) {
  const auto account = settings.preset.apiKeyAccount();
  if (!account) return {};
  const auto found = KeychainService::lookup(*account);
  if (found.value && !found.value->empty()) return {found.value, std::nullopt};
  if (!settings.needsAPIKey()) return {};
  if (found.state == SecretStore::Lookup::State::unavailable)
    return {std::nullopt, "The keyring cannot be read, so the provider's key is not at hand."};
  return {std::nullopt, LLMError::missingAPIKey(std::string(settings.preset.name())).what()};
}

StoredLLMClient storedLLMClient(const LLMProviderSettings& settings, const std::string& appTitle) {
  if (settings.preset == LLMProviderPreset::onDevice)
    return {nullptr, {}, OnDeviceLLM::unavailableMessage().value_or("")};
  auto found = storedLLMKey(settings);
  if (found.failure) return {nullptr, {}, *found.failure};
  return {makeLLMClient(settings, std::move(found.key), "", appTitle), settings.effectiveModelId(), {}};
}

}  // namespace brevanto
