#pragma once
// Thread: any. The client of the language-model provider the AI settings choose:
// Anthropic's Messages client for Anthropic, the chat-completions client for every
// other server. The chat, the command line and the tools that draft text all make
// theirs here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMClient.h"
#include "assistant/llm/LLMProviderSettings.h"

namespace brevanto {

inline constexpr std::int64_t kLLMMaxTokens = 16384;
// How the program names itself to the providers (the app-title header).
inline constexpr std::string_view kLLMAppTitle = "Brevanto";

// The client for the settings' provider talking with `key`; requests go through
// `transport` (the program's own when null). Nothing for the on-device model.
std::shared_ptr<LLMToolClient> makeLLMClient(const LLMProviderSettings& settings, std::optional<std::string> key,
                                             const std::string& referer, const std::string& appTitle,
                                             std::shared_ptr<HttpLineTransport> transport = nullptr);

// The provider's key from the keyring: nothing for a provider that has none (or
// a server that runs without one and has none saved); the sentence of what is
// missing when it needs one and none is at hand.
struct StoredLLMKey {
  std::optional<std::string> key;
  std::optional<std::string> failure;
};
StoredLLMKey storedLLMKey(const LLMProviderSettings& settings);

// The settings' client with the provider's key from the keyring, and the model to
// ask; else the sentence of what is missing (the on-device model, no key, no keyring).
struct StoredLLMClient {
  std::shared_ptr<LLMToolClient> client;
  std::string model;
  std::string failure;
};
StoredLLMClient storedLLMClient(const LLMProviderSettings& settings, const std::string& appTitle);

}  // namespace brevanto
