/*
 * Maps locale identifiers and text to speech languages and scripts, and turns the person's
 * language choice into stored text, a default and a label. Identifiers are first reduced to their
 * language part by languageCode, which is then looked up in one fixed table of languages. Labels
 * try that table first, then ICU's display name, then fall back to the raw identifier. Script
 * detection works apart from the table, on code point ranges alone. The hashes at the end cover
 * the same data as the defaulted equality, so the types can serve as keys in unordered containers.
 */
#include "model/transcript/SpeechLanguage.h"

#include <algorithm>
#include <cctype>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace brevanto {

namespace {

// The system's own texts.
constexpr std::string_view kStoredDevice = "device";
constexpr std::string_view kStoredAutomatic = "auto";
// These spellings are accepted on reading, but only "auto" is written back, so a stored "detect"
// becomes "auto" the next time the choice is saved.
constexpr std::array<std::string_view, 3> kAutomaticSpellings = {"auto", "automatic", "detect"};
constexpr std::string_view kDeviceLabel = "This computer's language";
constexpr std::string_view kAutomaticLabel = "Detect automatically";
constexpr std::string_view kNameSeparator = " \u00B7 ";
constexpr std::string_view kDetectedSuffix = " (detected)";
constexpr std::string_view kIndiaRegion = "IN";
constexpr std::string_view kIndiaSuffix = "-IN";

// Both ends belong to the range, as scriptOf compares with >= and <=. A script spread over several
// blocks has one entry for each block.
struct ScriptRange {
  SpeechScript script;
  char32_t low;
  char32_t high;
};

// First match wins, in this order.
constexpr std::array<ScriptRange, 19> kScriptRanges{{
    {SpeechScript::devanagari, 0x1CD0, 0x1CFF},  {SpeechScript::devanagari, 0x0900, 0x097F},
    {SpeechScript::devanagari, 0xA8E0, 0xA8FF},  {SpeechScript::bengali, 0x0980, 0x09FF},
    {SpeechScript::gurmukhi, 0x0A00, 0x0A7F},    {SpeechScript::gujarati, 0x0A80, 0x0AFF},
    {SpeechScript::oriya, 0x0B00, 0x0B7F},       {SpeechScript::tamil, 0x0B80, 0x0BFF},
    {SpeechScript::telugu, 0x0C00, 0x0C7F},      {SpeechScript::kannada, 0x0C80, 0x0CFF},
    {SpeechScript::malayalam, 0x0D00, 0x0D7F},   {SpeechScript::olChiki, 0x1C50, 0x1C7F},
    {SpeechScript::meeteiMayek, 0xABC0, 0xABFF}, {SpeechScript::meeteiMayek, 0xAAE0, 0xAAFF},
    {SpeechScript::arabic, 0x0600, 0x06FF},      {SpeechScript::arabic, 0x0750, 0x077F},
    {SpeechScript::arabic, 0x08A0, 0x08FF},      {SpeechScript::arabic, 0xFB50, 0xFDFF},
    {SpeechScript::arabic, 0xFE70, 0xFEFF},
}};

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// bytes above 0x7F become where char is signed.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Folds one more value into a running hash. The old hash is shifted into the sum, so the order of
// the calls matters.
void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

}  // namespace

// Skips leading separators, then takes the text up to the next one: "_kok-IN" starts at 1, ends at
// 4 and gives "kok". For "--" the start reaches the size of the text, where substr is still valid
// and gives an empty code.
std::string languageCode(std::string_view identifier) {
  std::size_t start = 0;
  while (start < identifier.size() && (identifier[start] == '-' || identifier[start] == '_')) ++start;
  std::size_t end = identifier.find_first_of("-_", start);
  std::string code(identifier.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

// ---- scripts ----------------------------------------------------------------------

std::optional<SpeechScript> scriptOf(char32_t scalar) {
  for (const auto& r : kScriptRanges)
    if (scalar >= r.low && scalar <= r.high) return r.script;
  return std::nullopt;
}

// Latin letters, digits, spaces and punctuation have no script here and are passed over, so "Hi
// नमस्ते" gives devanagari although it begins with Latin letters.
SpeechScript detectScript(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i forward even over malformed input, which is why the `continue` below cannot
    // loop forever.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // a malformed byte has no script
    if (auto script = scriptOf(static_cast<char32_t>(c))) return *script;
  }
  return SpeechScript::latin;
}

// ---- languages --------------------------------------------------------------------

const std::vector<SpeechLanguage>& SpeechLanguage::all() {
  using S = SpeechScript;
  // Built once, on the first call; the language makes that initialisation thread-safe, and the
  // returned reference stays valid until the program ends.
  static const std::vector<SpeechLanguage> table{
      {"as", "Assamese", "অসমীয়া", S::bengali},
      {"bn", "Bengali", "বাংলা", S::bengali},
      {"brx", "Bodo", "बड़ो", S::devanagari},
      {"doi", "Dogri", "डोगरी", S::devanagari},
      {"gu", "Gujarati", "ગુજરાતી", S::gujarati},
      {"hi", "Hindi", "हिन्दी", S::devanagari},
      {"kn", "Kannada", "ಕನ್ನಡ", S::kannada},
      {"ks", "Kashmiri", "کٲشُر", S::arabic},
      {"kok", "Konkani", "कोंकणी", S::devanagari},
      {"mai", "Maithili", "मैथिली", S::devanagari},
      {"ml", "Malayalam", "മലയാളം", S::malayalam},
      {"mni", "Manipuri", "ꯃꯩꯇꯩꯂꯣꯟ", S::meeteiMayek},
      {"mr", "Marathi", "मराठी", S::devanagari},
      {"ne", "Nepali", "नेपाली", S::devanagari},
      {"or", "Odia", "ଓଡ଼ିଆ", S::oriya},
      {"pa", "Punjabi", "ਪੰਜਾਬੀ", S::gurmukhi},
      {"sa", "Sanskrit", "संस्कृतम्", S::devanagari},
      {"sat", "Santali", "ᱥᱟᱱᱛᱟᱲᱤ", S::olChiki},
      {"sd", "Sindhi", "सिन्धी", S::devanagari},
      {"ta", "Tamil", "தமிழ்", S::tamil},
      {"te", "Telugu", "తెలుగు", S::telugu},
      {"ur", "Urdu", "اردو", S::arabic},
  };
  return table;
}

// Region and script subtags play no part: "HI_Deva_IN" is reduced to "hi" and finds Hindi. An
// empty code matches no row.
std::optional<SpeechLanguage> SpeechLanguage::find(std::string_view identifier) {
  const std::string code = languageCode(identifier);
  for (const auto& language : all())
    if (language.code == code) return language;
  return std::nullopt;
}

// ---- the person's choice ------------------------------------------------------------

SpeechLanguageChoice SpeechLanguageChoice::parse(std::string_view stored) {
  if (stored.empty() || stored == kStoredDevice) return device();
  if (std::find(kAutomaticSpellings.begin(), kAutomaticSpellings.end(), stored) != kAutomaticSpellings.end())
    return automatic();
  // Other text is kept as an identifier without being checked against the table, so even "Auto"
  // with a capital becomes a language choice.
  return language(std::string(stored));
}

std::string SpeechLanguageChoice::storedValue() const {
  if (isDevice()) return std::string(kStoredDevice);
  if (isAutomatic()) return std::string(kStoredAutomatic);
  // The pointer cannot be null here, since the two returns above have dealt with the other cases.
  // The same holds in label().
  return *languageIdentifier();
}

SpeechLanguageChoice SpeechLanguageChoice::defaultChoice(const std::vector<std::string>& preferredLanguages,
                                                         const std::optional<std::string>& regionCode) {
  // The person's order decides, not the table's. With "en-US" then "ta-LK", English is not in the
  // table and Tamil is, so the result is "ta-IN": the region of the match is replaced.
  for (const auto& identifier : preferredLanguages) {
    const std::string code = languageCode(identifier);
    for (const auto& language : SpeechLanguage::all())
      if (language.code == code) return SpeechLanguageChoice::language(language.code + std::string(kIndiaSuffix));
  }
  // The region counts only when no preferred language matched. It is upper-cased first, so "in" is
  // accepted; an absent region leads to the device language.
  if (regionCode && upper(*regionCode) == kIndiaRegion) return automatic();
  return device();
}

// A table language shows both names, as in "Hindi · हिन्दी", whatever region the identifier
// carries.
std::string SpeechLanguageChoice::label() const {
  if (isDevice()) return std::string(kDeviceLabel);
  if (isAutomatic()) return std::string(kAutomaticLabel);
  const std::string& identifier = *languageIdentifier();
  if (auto language = SpeechLanguage::find(identifier))
    return language->name + std::string(kNameSeparator) + language->nativeName;
  if (auto display = systemDisplayName(identifier)) return *display;
  return identifier;
}

// Unlike the label of a choice, this one leaves out the native name. An unset `detected` counts as
// false and adds no suffix.
std::string Transcript::languageLabel() const {
  std::string label;
  if (auto language = SpeechLanguage::find(locale))
    label = language->name;
  else
    label = systemDisplayName(locale).value_or(locale);
  if (detected.value_or(false)) label += kDetectedSuffix;
  return label;
}

// ---- the system's side -------------------------------------------------------------

std::optional<std::string> systemDisplayName(std::string_view identifier) {
  std::string name(identifier);
  // ICU's own locale names separate their parts with underscores.
  std::replace(name.begin(), name.end(), '-', '_');
  const icu::Locale locale(name.c_str());
  if (locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
  // Names come out in the process's default locale as it is at the time of the call.
  const icu::Locale& display = icu::Locale::getDefault();
  // ICU falls back to the code itself for a language it has no name for.
  icu::UnicodeString languageName;
  locale.getDisplayLanguage(display, languageName);
  std::string languageText;
  languageName.toUTF8String(languageText);
  // The test looks at the language name alone, because a full name may add a region and would then
  // differ from the bare code even for an unknown language.
  if (languageText.empty() || languageText == locale.getLanguage()) return std::nullopt;
  icu::UnicodeString full;
  locale.getDisplayName(display, full);
  std::string out;
  full.toUTF8String(out);
  return out;
}

}  // namespace brevanto

// Mixes all four fields that equality compares. mix lies in the unnamed namespace, yet the
// qualified name brevanto::mix still finds it within this source file.
std::size_t std::hash<brevanto::SpeechLanguage>::operator()(const brevanto::SpeechLanguage& l) const noexcept {
  std::size_t h = std::hash<std::string>{}(l.code);
  brevanto::mix(h, std::hash<std::string>{}(l.name));
  brevanto::mix(h, std::hash<std::string>{}(l.nativeName));
  brevanto::mix(h, static_cast<std::size_t>(l.script));
  return h;
}

std::size_t std::hash<brevanto::SpeechLanguageChoice>::operator()(
    const brevanto::SpeechLanguageChoice& c) const noexcept {
  // Starting from the index of the variant tells the device and automatic choices apart, as
  // neither carries data; a language choice also mixes in its identifier.
  std::size_t h = c.value.index();
  if (const auto* identifier = c.languageIdentifier()) brevanto::mix(h, std::hash<std::string>{}(*identifier));
  return h;
}
