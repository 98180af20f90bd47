/*
 * Answers from fixed tables and switches which engine can speak a language, which key it still
 * lacks and how it is named on screen and in saved files. A code is cut to its base by baseCode
 * and looked up through supports, which suggestedEngine asks in order of preference. setupHint
 * looks at the keys alone, so a caller needs both its answer and that of supports before speaking.
 * The tables are built on first use and handed out by reference.
 */
#include "voice/VoiceoverEngine.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "generate/ComfyFlow.h"

namespace brevanto {

std::string_view rawValue(VoiceoverEngine engine) {
  switch (engine) {
    case VoiceoverEngine::open:
      return "open";
    case VoiceoverEngine::mac:
      return "mac";
    case VoiceoverEngine::elevenLabs:
      return "elevenlabs";
    case VoiceoverEngine::sarvam:
      return "sarvam";
  }
  return "mac";
}

// Compares against rawValue, so reading a name can't drift from writing it. "elevenLabs" with its
// capital gives none.
std::optional<VoiceoverEngine> voiceoverEngineFromRaw(std::string_view raw) {
  for (VoiceoverEngine e : kVoiceoverEngines)
    if (rawValue(e) == raw) return e;
  return std::nullopt;
}

std::string_view title(VoiceoverEngine engine) {
  switch (engine) {
    case VoiceoverEngine::open:
      return "Open voice";
    case VoiceoverEngine::mac:
      return "On this computer";
    case VoiceoverEngine::elevenLabs:
      return "ElevenLabs";
    case VoiceoverEngine::sarvam:
      return "Sarvam";
  }
  return "";
}

const std::set<std::string>& languageCodes(VoiceoverEngine engine) {
  static const std::set<std::string> open = {"en", "es", "pt", "it", "fr", "ru", "ar", "zh", "hi", "de", "ja", "ko"},
                                     mac = {"en", "es", "pt", "it", "fr", "ru", "ar", "zh", "hi", "te",
                                            "ta", "kn", "ml", "bn", "mr", "gu", "pa", "de", "ja", "ko"},
                                     eleven = {"en", "es", "pt", "it", "fr", "ru", "ar",
                                               "zh", "hi", "ta", "de", "ja", "ko"},
                                     sarvam = {"en", "hi", "te", "ta", "kn", "ml", "bn", "mr", "gu", "pa"};
  switch (engine) {
    case VoiceoverEngine::open:
      return open;
    case VoiceoverEngine::mac:
      return mac;
    case VoiceoverEngine::elevenLabs:
      return eleven;
    case VoiceoverEngine::sarvam:
      return sarvam;
  }
  return mac;
}

// The region counts for just one case: Sarvam has "en" in its set, yet "en-US" and a bare "en" are
// refused and "en-IN" is accepted. Elsewhere the base decides, so "pt-PT" passes wherever "pt" is
// listed.
bool supports(VoiceoverEngine engine, std::string_view code) {
  const std::string base = VoiceLanguage::baseCode(code);
  if (engine == VoiceoverEngine::sarvam && base == "en") return code == "en-IN";
  return languageCodes(engine).contains(base);
}

// With both keys, Hindi goes to the open engine, while Telugu, missing from that engine's set,
// goes to Sarvam. "en-IN" without a GPU key stays on this computer even though Sarvam supports it.
VoiceoverEngine suggestedEngine(std::string_view code, bool runPod, bool sarvam) {
  if (runPod && supports(VoiceoverEngine::open, code)) return VoiceoverEngine::open;
  if (sarvam && supports(VoiceoverEngine::sarvam, code) && VoiceLanguage::baseCode(code) != "en")
    return VoiceoverEngine::sarvam;
  return VoiceoverEngine::mac;
}

// None means that no key is missing. The hint is worded so that make() can add " to use " and the
// engine's title after it.
std::optional<std::string> setupHint(VoiceoverEngine engine, const VoiceoverKeys& keys) {
  switch (engine) {
    case VoiceoverEngine::open:
      if (!keys.runPod) return "Connect your GPU";
      break;
    case VoiceoverEngine::mac:
      break;
    case VoiceoverEngine::elevenLabs:
      if (!keys.elevenLabs) return "Add your ElevenLabs key";
      break;
    case VoiceoverEngine::sarvam:
      if (!keys.sarvam) return "Add your Sarvam key";
      break;
  }
  return std::nullopt;
}

// The order carries meaning for find(): English stands first as its fallback, and "en-US" comes
// before "en-IN", so a bare "en" means the former.
const std::vector<VoiceLanguage>& VoiceLanguage::all() {
  static const std::vector<VoiceLanguage> table = {
      {"English", "en-US"},   {"Spanish", "es-ES"}, {"Portuguese", "pt-BR"},      {"Italian", "it-IT"},
      {"French", "fr-FR"},    {"Russian", "ru-RU"}, {"Arabic", "ar-SA"},          {"Chinese (Mandarin)", "zh-CN"},
      {"Hindi", "hi-IN"},     {"Telugu", "te-IN"},  {"Tamil", "ta-IN"},           {"Kannada", "kn-IN"},
      {"Malayalam", "ml-IN"}, {"Bengali", "bn-IN"}, {"English (India)", "en-IN"}, {"Marathi", "mr-IN"},
      {"Gujarati", "gu-IN"},  {"Punjabi", "pa-IN"}, {"German", "de-DE"},          {"Japanese", "ja-JP"},
      {"Korean", "ko-KR"},
  };
  return table;
}

// Without a "-", find gives npos and substr keeps the whole text: "pt-BR" becomes "pt" and "pt"
// stays as it is.
std::string VoiceLanguage::baseCode(std::string_view code) { return std::string(code.substr(0, code.find('-'))); }

// The text is compared whole and its own region is not cut off, so "es" finds Spanish but "es-MX"
// matches no row and gives English. The result refers into the static table and stays valid.
const VoiceLanguage& VoiceLanguage::find(const std::optional<std::string>& text) {
  const auto& table = all();
  if (text) {
    for (const VoiceLanguage& row : table)
      if (*text == row.name || *text == row.code || *text == baseCode(row.code)) return row;
  }
  return table.front();
}

const std::vector<VoiceChoice>& VoiceChoice::sarvamVoices() {
  static const std::vector<VoiceChoice> voices = {
      {"shubh", "Shubh", "Male, clear and friendly.", false}, {"aditya", "Aditya", "Male, confident presenter.", false},
      {"ritu", "Ritu", "Female, warm and calm.", false},      {"priya", "Priya", "Female, bright and lively.", false},
      {"roopa", "Roopa", "Female, soft, measured.", false},
  };
  return voices;
}

// A missing flow, "voice" input or option list gives an empty list. An option without a text
// "voice_sample" is still offered, with an empty sample.
std::vector<VoiceChoice> VoiceChoice::openVoices(const ComfyFlow* flow) {
  std::vector<VoiceChoice> voices;
  if (!flow) return voices;
  const auto input = std::find_if(flow->inputs.begin(), flow->inputs.end(),
                                  [](const ComfyFlow::Input& i) { return i.key == "voice"; });
  if (input == flow->inputs.end() || !input->options) return voices;
  for (const std::string& option : *input->options) {
    std::string sample;
    if (input->expands) {
      if (const auto values = input->expands->find(option); values != input->expands->end()) {
        if (const auto s = values->second.find("voice_sample"); s != values->second.end() && s->second.is_string())
          sample = s->second.get<std::string>();
      }
    }
    voices.push_back({option, option, sample, false});
  }
  return voices;
}

// Dollars are rounded to cents and rupees up to whole ones: 3.2 rupees show as 4. Amounts below
// the smallest shown unit get the "<" form, so a small charge never reads as zero.
std::string VoiceoverEstimate::priceLabel() const {
  switch (currency) {
    case Currency::free:
      return "Free";
    case Currency::usd:
      return amount < 0.01 ? "< $0.01" : fmt::format("~${:.2f}", amount);
    case Currency::inr:
      return amount < 1 ? "< \u20B91" : fmt::format("~\u20B9{:.0f}", std::ceil(amount));
  }
  return "Free";
}

// Seconds go up to the next multiple of 5, so 21 shows as 25. From 90 on, whole minutes are shown,
// rounded to the nearest: 90 s is 1.5 and shows as 2, 140 s also as 2.
std::string VoiceoverEstimate::timeLabel() const {
  if (seconds < 3) return "instant";
  if (seconds < 90) return fmt::format("~{:.0f} s", std::ceil(seconds / 5) * 5);
  return fmt::format("~{:.0f} min", std::round(seconds / 60));
}

}  // namespace brevanto
