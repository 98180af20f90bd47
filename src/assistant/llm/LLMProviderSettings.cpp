#include "assistant/llm/LLMProviderSettings.h"

#include <cstdlib>

#include <QHostAddress>
#include <QUrl>

#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

struct PresetCodec {
  static LLMProviderPreset decode(const Json& j) {
    if (!j.is_string()) throw DecodingError::typeMismatch("a string");
    const auto& text = j.get_ref<const std::string&>();
    if (auto preset = LLMProviderPreset::fromRawValue(text)) return *preset;
    throw DecodingError::unknownValue(text);
  }
  static Json encode(LLMProviderPreset preset) { return Json(std::string(preset.rawValue())); }
};

const auto kFields = std::tuple{
    fieldOr("preset", &LLMProviderSettings::preset, PresetCodec{}),
    fieldOr("modelId", &LLMProviderSettings::modelId),
    fieldOr("baseURL", &LLMProviderSettings::baseURL),
    fieldOr("preferOnDevice", &LLMProviderSettings::preferOnDevice),
    fieldOr("voiceModelId", &LLMProviderSettings::voiceModelId),
    fieldOr("briefModelId", &LLMProviderSettings::briefModelId),
    fieldOr("listenModelId", &LLMProviderSettings::listenModelId),
    fieldOr("curationModelId", &LLMProviderSettings::curationModelId),
    fieldOr("briefReasoningEffort", &LLMProviderSettings::briefReasoningEffort),
    fieldOr("liveVoiceEnabled", &LLMProviderSettings::liveVoiceEnabled),
    fieldOr("liveVoice", &LLMProviderSettings::liveVoice),
};

std::string trimmed(const std::string& text) {
  std::string_view v = text;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

QUrl parsedAddress(std::string_view url) {
  return QUrl(QString::fromStdString(trimmed(std::string(url))), QUrl::StrictMode);
}

}  // namespace

bool isLoopbackAddress(std::string_view url) {
  const QUrl parsed = parsedAddress(url);
  if (!parsed.isValid() || (parsed.scheme() != "http" && parsed.scheme() != "https")) return false;
  const QString host = parsed.host();
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

const LLMProviderSettings& LLMProviderSettings::defaults() {
  static const LLMProviderSettings value;
  return value;
}

std::string_view LLMProviderSettings::title(Role role) {
  switch (role) {
    case Role::chat:
      return "Chat";
    case Role::brief:
      return "Brief";
    case Role::listenScript:
      return "Listen script";
    case Role::curation:
      return "Curation";
  }
  return {};
}

LLMProviderSettings LLMProviderSettings::fromJson(const Json& j) {
  requireObject(j);
  return decodeFields<LLMProviderSettings>(j, kFields);
}

Json LLMProviderSettings::toJson() const { return encodeFields(*this, kFields); }

namespace {

LLMProviderSettings storedChoice(const Settings& settings) {
  if (!settings.contains(LLMProviderSettings::kSettingsKey)) return LLMProviderSettings::defaults();
  const auto stored = Settings::toText(settings.value(LLMProviderSettings::kSettingsKey));
  if (!stored) return LLMProviderSettings::defaults();
  try {
    return LLMProviderSettings::fromJson(parseJson(*stored));
  } catch (const JsonError&) {
    return LLMProviderSettings::defaults();  // left as it is until the next save replaces it
  }
}

}  // namespace

LLMProviderSettings LLMProviderSettings::load(const Settings& settings) {
  LLMProviderSettings out = storedChoice(settings);
  out.limits = LLMStreamLimits::load(settings);
  return out;
}

void LLMProviderSettings::save(Settings& settings) const {
  try {
    settings.set(kSettingsKey, QString::fromStdString(dumpCompact(toJson())));
  } catch (const JsonError&) {
  }
  limits.save(settings);
  settings.sync();
  postDidChange();
}

LLMProviderSettingsCenter& LLMProviderSettings::center() {
  static auto* made = [] {
    auto* center = new LLMProviderSettingsCenter;
    center->setObjectName(QString::fromUtf8(didChangeNotification.data(), didChangeNotification.size()));
    return center;
  }();
  return *made;
}

void LLMProviderSettings::postDidChange() { emit center().didChange(); }

std::string LLMProviderSettings::effectiveBaseURL() const {
  switch (preset) {
    case LLMProviderPreset::custom:
    case LLMProviderPreset::onDevice:
      return baseURL;
    // A key-less server on this computer: an address elsewhere is not used.
    case LLMProviderPreset::thisMac:
      return isLoopbackAddress(baseURL) ? baseURL : std::string();
    case LLMProviderPreset::anthropic: {
      // For developers: a stand-in server on this computer in place of the vendor's.
      const char* standIn = std::getenv(kAnthropicStandInVariable.data());
      if (standIn != nullptr && isLoopbackAddress(standIn)) return standIn;
      return std::string(preset.defaultBaseURL().value_or(""));
    }
    default:
      return std::string(preset.defaultBaseURL().value_or(""));
  }
}

std::string LLMProviderSettings::effectiveModelId() const {
  return modelId.empty() ? std::string(preset.defaultModelId()) : modelId;
}

std::string LLMProviderSettings::effectiveVoiceModelId() const {
  if (!voiceModelId.empty()) return voiceModelId;
  return effectiveModelId();
}

std::string LLMProviderSettings::modelOverride(Role role) const {
  switch (role) {
    case Role::chat:
      return {};
    case Role::brief:
      return trimmed(briefModelId);
    case Role::listenScript:
      return trimmed(listenModelId);
    case Role::curation:
      return trimmed(curationModelId);
  }
  return {};
}

std::string LLMProviderSettings::modelIdFor(Role role) const {
  auto chosen = modelOverride(role);
  return chosen.empty() ? modelId : chosen;
}

std::string LLMProviderSettings::reasoningEffort(Role role) const {
  if (role == Role::brief || role == Role::listenScript) {
    auto effort = trimmed(briefReasoningEffort);
    return effort.empty() ? "low" : effort;
  }
  return "low";
}

bool LLMProviderSettings::needsAPIKey() const {
  if (preset == LLMProviderPreset::custom && isLoopbackAddress(effectiveBaseURL())) return false;
  return preset.needsAPIKey();
}

std::optional<std::string_view> LLMProviderSettings::plainHttpWarning() const {
  if (!preset.needsAPIKey()) return std::nullopt;
  const QUrl address = parsedAddress(effectiveBaseURL());
  if (!address.isValid() || address.scheme() != "http" || isLoopbackAddress(effectiveBaseURL())) return std::nullopt;
  return kPlainHttpWarning;
}

}  // namespace brevanto
