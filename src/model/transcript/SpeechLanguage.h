#pragma once
// Thread: any. The speech languages of the Indian-language recogniser, their
// scripts, the person's language choice and the plan for one recording. All pure
// functions and plain values; the choice is read from the settings on each call.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/EnumTable.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// The lower-cased language part of a locale identifier: "pt-BR" gives "pt",
// "zh_Hant_TW" gives "zh"; empty when the text has no part.
std::string languageCode(std::string_view identifier);

enum class SpeechScript {
  latin,
  devanagari,
  bengali,
  gurmukhi,
  gujarati,
  oriya,
  tamil,
  telugu,
  kannada,
  malayalam,
  olChiki,
  meeteiMayek,
  arabic,
};

template <>
struct EnumTable<SpeechScript> {
  using S = SpeechScript;
  static constexpr std::array<std::pair<S, std::string_view>, 13> entries{{
      {S::latin, "latin"},
      {S::devanagari, "devanagari"},
      {S::bengali, "bengali"},
      {S::gurmukhi, "gurmukhi"},
      {S::gujarati, "gujarati"},
      {S::oriya, "oriya"},
      {S::tamil, "tamil"},
      {S::telugu, "telugu"},
      {S::kannada, "kannada"},
      {S::malayalam, "malayalam"},
      {S::olChiki, "olChiki"},
      {S::meeteiMayek, "meeteiMayek"},
      {S::arabic, "arabic"},
  }};
};

// The script a code point belongs to; nothing for Latin letters and anything
// outside the Indian and Arabic blocks.
std::optional<SpeechScript> scriptOf(char32_t scalar);

// The script of the first scalar of a UTF-8 text that has one; latin when none
// has. Picks per-script fonts for captions and the transcript panel.
SpeechScript detectScript(std::string_view text);

struct SpeechLanguage {
  std::string code;  // the table key
  std::string name;  // English
  std::string nativeName;
  SpeechScript script = SpeechScript::latin;

  // The 22 languages, in the order of their English names.
  static const std::vector<SpeechLanguage>& all();

  // The table language whose code is the identifier's language part.
  static std::optional<SpeechLanguage> find(std::string_view identifier);

  bool operator==(const SpeechLanguage&) const = default;
};

// The person's choice of speech language, stored as text under settingsKey.
struct SpeechLanguageChoice {
  struct Language {  // a table code with a region ("hi-IN") or any system locale
    std::string identifier;
    bool operator==(const Language&) const = default;
  };
  struct Device {  // the computer's own language, system recogniser
    bool operator==(const Device&) const = default;
  };
  struct Automatic {  // identify the language from the audio
    bool operator==(const Automatic&) const = default;
  };

  static constexpr std::string_view settingsKey = "speechLanguage";

  std::variant<Language, Device, Automatic> value = Device{};

  static SpeechLanguageChoice language(std::string identifier) { return {Language{std::move(identifier)}}; }
  static SpeechLanguageChoice device() { return {Device{}}; }
  static SpeechLanguageChoice automatic() { return {Automatic{}}; }

  bool isDevice() const { return std::holds_alternative<Device>(value); }
  bool isAutomatic() const { return std::holds_alternative<Automatic>(value); }
  // The identifier of a `language` choice; null for the other cases.
  const std::string* languageIdentifier() const {
    const auto* language = std::get_if<Language>(&value);
    return language ? &language->identifier : nullptr;
  }

  // Stored text to choice; exact comparison, case included.
  static SpeechLanguageChoice parse(std::string_view stored);
  std::string storedValue() const;

  // The first preferred language found in the table, with the region "IN";
  // otherwise automatic in India and the device language elsewhere.
  static SpeechLanguageChoice defaultChoice(const std::vector<std::string>& preferredLanguages,
                                            const std::optional<std::string>& regionCode);

  std::string label() const;

  bool operator==(const SpeechLanguageChoice&) const = default;
};

// The router's plan for one recording.
struct SpeechPlan {
  SpeechEngineID engine = SpeechEngineID::apple;
  std::optional<std::string> language;  // absent: the computer's language
  bool detected = false;                // the language came from identification
  std::vector<std::string> scores;      // ranked identification scores, for display

  bool operator==(const SpeechPlan&) const = default;
};

// ---- the system's side -------------------------------------------------------------

// The display name of a locale identifier in the current locale ("English (United
// States)"); nothing when the system does not know its language.
std::optional<std::string> systemDisplayName(std::string_view identifier);

}  // namespace brevanto

template <>
struct std::hash<brevanto::SpeechLanguage> {
  std::size_t operator()(const brevanto::SpeechLanguage& l) const noexcept;
};

template <>
struct std::hash<brevanto::SpeechLanguageChoice> {
  std::size_t operator()(const brevanto::SpeechLanguageChoice& c) const noexcept;
};
