#pragma once
// Thread: any for the lookups and the cache (one lock); the live loads on the
// transport's thread (main).
//
// Which models the person can pick, per provider: a list just loaded, else the
// process-wide cache the model-catalogue refresh fills, else the provider's
// built-in suggestions. Lists are loaded live from each provider's model-list
// endpoint, without the models that cannot chat, newest first. A model list
// never follows a redirect, so a key never travels to another host.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMProviderPreset.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct LLMModelOption {
  std::string id;
  std::string label;

  static LLMModelOption fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LLMModelOption&) const = default;
  auto operator<=>(const LLMModelOption&) const = default;
};

struct LLMModelCatalog {
  static constexpr std::string_view kCursorModelsURL = "https://api.cursor.com/v1/models";
  static constexpr std::string_view kDeepSeekModelsURL = "https://api.deepseek.com/models";
  static constexpr std::string_view kNoChatModels = "the provider listed no chat models.";
  static constexpr std::string_view kNoCatalog = " has no model catalog to load.";
  static constexpr std::chrono::milliseconds kTimeout{30'000};
  static constexpr std::chrono::milliseconds kOtherServiceTimeout{20'000};
  // A model list larger than this is refused rather than held.
  static constexpr std::size_t kLargestList = 32 * 1024 * 1024;

  using Transport = std::shared_ptr<HttpLineTransport>;
  using Pairs = std::vector<LLMProviderPreset::Suggestion>;

  // Live loading: one GET (two for Anthropic after a 401). Throws LLMError, or the
  // transport's error unchanged. Nothing is cached.
  static QCoro::Task<std::vector<LLMModelOption>> fetch(LLMProviderPreset preset, std::string baseURL,
                                                        std::string apiKey, Transport transport);
  static QCoro::Task<std::vector<LLMModelOption>> fetchCursorModels(std::string apiKey, Transport transport);
  static QCoro::Task<std::vector<LLMModelOption>> fetchDeepSeekModels(std::string apiKey, Transport transport);

  // Lookups.
  static std::vector<LLMModelOption> options(LLMProviderPreset preset, const std::vector<LLMModelOption>& fetched);
  static std::vector<LLMModelOption> quickFirst(LLMProviderPreset preset, const std::vector<LLMModelOption>& fetched);
  static std::vector<LLMModelOption> options(const std::string& key, const Pairs& fallback);
  static std::vector<LLMModelOption> options(const std::vector<LLMModelOption>& fetched, const std::string& key,
                                             const Pairs& fallback);

  // The cache: lists stored under their keys; an empty list never replaces one.
  static void store(const std::map<std::string, std::vector<LLMModelOption>>& lists);
  static void clearCache();
  static bool hasCachedModels(LLMProviderPreset preset);
  static std::vector<LLMModelOption> cachedModels(const std::string& key);

  // The steps of a load.
  static bool hasModelCatalog(LLMProviderPreset preset);
  static HttpLineTransport::Request modelListRequest(LLMProviderPreset preset, std::string_view baseURL,
                                                     const std::string& apiKey, bool retry);
  static std::vector<LLMModelOption> parseModels(std::string_view body);
  static std::vector<LLMModelOption> parseCursorModels(std::string_view body);
  static bool isChatModel(std::string_view id);
  static double createdTime(const Json& item);
};

}  // namespace brevanto
