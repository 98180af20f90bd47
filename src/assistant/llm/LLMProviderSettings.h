#pragma once
// Thread: any for the value; load and save on any thread (the settings are locked),
// the change signal delivered directly on the saving thread.
//
// The person's choice of language model: the provider, the chat model, a server
// address, model overrides per role and a few switches. Stored as one JSON value
// in the settings, with the limits of a streamed answer under keys of their own
// beside it, and announced after every save.

#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "assistant/llm/LLMProviderPreset.h"
#include "assistant/llm/LLMStreamLimits.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class Settings;

// Announces saved provider settings; listeners load them anew.
class LLMProviderSettingsCenter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void didChange();
};

struct LLMProviderSettings {
  static constexpr std::string_view kSettingsKey = "tessaran.llm.providerSettings";
  static constexpr std::string_view didChangeNotification = "tessaran.llm.providerSettingsDidChange";
  static constexpr std::string_view kPlainHttpWarning =
      "This key would travel unencrypted: the server address uses http:// to a computer other than this one.";

  // Names a server on this computer that the anthropic preset talks to instead of
  // its own address (a stand-in for development and tests); other hosts are ignored.
  static constexpr std::string_view kAnthropicStandInVariable = "BREVANTO_ANTHROPIC_BASE_URL";

  enum class Role { chat, brief, listenScript, curation };

  LLMProviderPreset preset = LLMProviderPreset::onDevice;
  std::string modelId;
  std::string baseURL;
  bool preferOnDevice = true;
  std::string voiceModelId;
  std::string briefModelId;
  std::string listenModelId;
  std::string curationModelId;
  std::string briefReasoningEffort;
  bool liveVoiceEnabled = true;
  std::string liveVoice;
  // Not part of the JSON value: stored beside it.
  LLMStreamLimits limits;

  static const LLMProviderSettings& defaults();
  static std::string_view title(Role role);

  // The stored settings, or the defaults when nothing readable is stored.
  static LLMProviderSettings load(const Settings& settings);
  // Stores the value and announces it (also when it could not be stored).
  void save(Settings& settings) const;
  static void postDidChange();
  // Where announcements come from; made on first use.
  static LLMProviderSettingsCenter& center();

  // The address the client talks to: the preset's own for the cloud presets; the
  // typed one for a custom server; for this computer's server the typed one when
  // it names this computer, else none (the empty text).
  std::string effectiveBaseURL() const;
  std::string effectiveModelId() const;
  std::string effectiveVoiceModelId() const;
  std::string modelOverride(Role role) const;
  std::string modelIdFor(Role role) const;
  std::string reasoningEffort(Role role) const;

  // Whether a call cannot go without the provider's key: every preset that takes
  // one, but a custom server on this computer, which may run without (a key saved
  // for it is still sent).
  bool needsAPIKey() const;

  // Set when a key would go over plain http to another computer.
  std::optional<std::string_view> plainHttpWarning() const;

  static LLMProviderSettings fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LLMProviderSettings&) const = default;
};

// Whether an address names this computer (a loopback host).
bool isLoopbackAddress(std::string_view url);

}  // namespace brevanto
