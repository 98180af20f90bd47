#pragma once
// The shared words of voiceover: the four engines that speak a script and what each
// needs first, the languages they speak and the one to suggest, the voiceover
// languages, one offered voice, and the labels of a price and time estimate.
// Plain values and pure functions, any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct ComfyFlow;

enum class VoiceoverEngine { open, mac, elevenLabs, sarvam };
inline constexpr VoiceoverEngine kVoiceoverEngines[] = {VoiceoverEngine::open, VoiceoverEngine::mac,
                                                        VoiceoverEngine::elevenLabs, VoiceoverEngine::sarvam};

// Which keys are stored.
struct VoiceoverKeys {
  bool runPod = false, elevenLabs = false, sarvam = false;
  bool operator==(const VoiceoverKeys&) const = default;
};

// "open", "mac", "elevenlabs", "sarvam".
std::string_view rawValue(VoiceoverEngine engine);
std::optional<VoiceoverEngine> voiceoverEngineFromRaw(std::string_view raw);
// "Open voice", "On this computer", "ElevenLabs", "Sarvam".
std::string_view title(VoiceoverEngine engine);
// The two-letter bases of the languages the engine speaks.
const std::set<std::string>& languageCodes(VoiceoverEngine engine);
bool supports(VoiceoverEngine engine, std::string_view languageCode);
// The open engine with a GPU key, else Sarvam for an Indian language with its key, else this computer.
VoiceoverEngine suggestedEngine(std::string_view languageCode, bool runPod, bool sarvam);
// Why the engine can't speak yet, if it can't.
std::optional<std::string> setupHint(VoiceoverEngine engine, const VoiceoverKeys& keys);

struct VoiceLanguage {
  std::string name, code;
  bool operator==(const VoiceLanguage&) const = default;
  // The 21 voiceover languages, in the order every picker shows them.
  static const std::vector<VoiceLanguage>& all();
  // The text before the first "-".
  static std::string baseCode(std::string_view code);
  // The row whose name, code or code's base is the text (exactly); English otherwise.
  static const VoiceLanguage& find(const std::optional<std::string>& nameOrCode);
};

struct VoiceChoice {
  std::string id, name, sample;
  bool isMine = false;
  bool operator==(const VoiceChoice&) const = default;
  static const std::vector<VoiceChoice>& sarvamVoices();
  // The options of the flow's "voice" input, each with its "voice_sample".
  static std::vector<VoiceChoice> openVoices(const ComfyFlow* flow);
};

struct VoiceoverEstimate {
  enum class Currency { free, usd, inr };
  Currency currency = Currency::free;
  double seconds = 0;
  double amount = 0;
  // "Free", "~$0.12", "< $0.01", "~₹4", "< ₹1".
  std::string priceLabel() const;
  // "instant", "~25 s", "~2 min".
  std::string timeLabel() const;
};

}  // namespace brevanto
