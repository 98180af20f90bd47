#pragma once
// Thread: any. The kinds of language-model provider the person can choose, with
// the fixed facts of each: title, whether a key is needed and under which keyring
// account, default address, key page, key placeholder, reasoning effort, a small
// fast model and the built-in model suggestions.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto {

class LLMProviderPreset {
 public:
  enum Case { onDevice, anthropic, openai, gemini, openrouter, xai, custom, thisMac };

  struct Suggestion {
    std::string_view label;
    std::string_view id;
    bool operator==(const Suggestion&) const = default;
  };

  constexpr LLMProviderPreset(Case value) : value_(value) {}  // NOLINT: a preset is its case
  constexpr operator Case() const { return value_; }

  static const std::array<LLMProviderPreset, 8>& allCases();
  // The preset a stored text names; nothing for any other text.
  static std::optional<LLMProviderPreset> fromRawValue(std::string_view text);
  // The preset a name typed on the command line names: its command-line name or
  // its stored text.
  static std::optional<LLMProviderPreset> fromName(std::string_view text);

  // The stored text (settings files keep it).
  std::string_view rawValue() const;
  // The name the command line gives it: the stored text, but "local" for the
  // server on this computer.
  std::string_view name() const;
  std::string_view id() const { return rawValue(); }
  std::string_view title() const;
  bool needsAPIKey() const;
  // The keyring account of the preset's key; nothing for a preset that needs none.
  std::optional<std::string> apiKeyAccount() const;
  std::optional<std::string_view> defaultBaseURL() const;
  std::optional<std::string_view> keyPageURL() const;
  std::string_view keyPlaceholder() const;
  std::optional<std::string_view> defaultReasoningEffort() const;
  std::string_view quickModelId() const;
  // The built-in model suggestions; the first is the default model.
  const std::vector<Suggestion>& entry() const;
  std::string_view defaultModelId() const;

 private:
  Case value_;
};

}  // namespace brevanto
