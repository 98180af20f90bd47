/*
 * Answers questions about language tags from two constant tables, one of dub languages and one of
 * speaking rates. Most lookups first reduce the tag to its lower-case base code with Odia under a
 * single spelling, then search the language table, so regional tags and either Odia code reach the
 * same entry. The rate lookup skips that step and compares the code exactly as given. Nothing here
 * changes after start, so no order of calls is needed.
 */
#include "dubbing/DubLanguages.h"

#include <algorithm>
#include <cctype>

namespace brevanto::DubLanguages {

namespace {

// Callers see this order through all(). Codes must be lower-case base codes, and Odia must stay
// "or", because language() compares them with the output of dubCode().
constexpr Language kLanguages[] = {
    {"te", "Telugu", "\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41", true},
    {"hi", "Hindi", "\u0939\u093F\u0928\u094D\u0926\u0940", true},
    {"ta", "Tamil", "\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD", true},
    {"kn", "Kannada", "\u0C95\u0CA8\u0CCD\u0CA8\u0CA1", true},
    {"ml", "Malayalam", "\u0D2E\u0D32\u0D2F\u0D3E\u0D33\u0D02", true},
    {"bn", "Bengali", "\u09AC\u09BE\u0982\u09B2\u09BE", true},
    {"mr", "Marathi", "\u092E\u0930\u093E\u0920\u0940", true},
    {"gu", "Gujarati", "\u0A97\u0AC1\u0A9C\u0AB0\u0ABE\u0AA4\u0AC0", true},
    {"pa", "Punjabi", "\u0A2A\u0A70\u0A1C\u0A3E\u0A2C\u0A40", true},
    {"or", "Odia", "\u0B13\u0B21\u0B3C\u0B3F\u0B06", true},
    {"as", "Assamese", "\u0985\u09B8\u09AE\u09C0\u09AF\u09BC\u09BE", true},
    {"ur", "Urdu", "\u0627\u0631\u062F\u0648", true},
    {"ne", "Nepali", "\u0928\u0947\u092A\u093E\u0932\u0940", true},
    {"en", "English", "English", false},
    {"es", "Spanish", "Espa\u00F1ol", false},
    {"pt", "Portuguese", "Portugu\u00EAs", false},
    {"fr", "French", "Fran\u00E7ais", false},
    {"de", "German", "Deutsch", false},
    {"it", "Italian", "Italiano", false},
    {"ja", "Japanese", "\u65E5\u672C\u8A9E", false},
    {"ko", "Korean", "\uD55C\uAD6D\uC5B4", false},
    {"zh", "Chinese", "\u4E2D\u6587", false},
    {"ar", "Arabic", "\u0627\u0644\u0639\u0631\u0628\u064A\u0629", false},
    {"id", "Indonesian", "Bahasa Indonesia", false},
    {"tr", "Turkish", "T\u00FCrk\u00E7e", false},
    {"ru", "Russian", "\u0420\u0443\u0441\u0441\u043A\u0438\u0439", false},
    {"vi", "Vietnamese", "Ti\u1EBFng Vi\u1EC7t", false},
};

struct Rate {
  std::string_view code;
  double charactersPerSecond;
};

// Not the same set as kLanguages: "sa" has a rate but no entry there, while "id", "tr", "ru" and
// "vi" have an entry but no rate. Odia is listed under both codes because typicalRate() doesn't
// normalise.
constexpr Rate kTypicalRates[] = {
    {"en", 14.5}, {"hi", 13.0}, {"te", 11.5}, {"ta", 11.0}, {"kn", 11.5}, {"ml", 10.5}, {"bn", 12.5},
    {"mr", 12.5}, {"gu", 13.0}, {"pa", 13.0}, {"od", 12.0}, {"or", 12.0}, {"as", 12.0}, {"ur", 13.0},
    {"ne", 12.5}, {"sa", 10.5}, {"es", 15.0}, {"fr", 15.0}, {"de", 13.5}, {"it", 15.0}, {"pt", 15.0},
    {"ja", 8.0},  {"ko", 7.5},  {"zh", 5.5},  {"ar", 12.5},
};

}  // namespace

std::span<const Language> all() { return kLanguages; }

std::string baseCode(std::string_view tag) {
  // Without a separator find_first_of gives npos, and substr then takes the whole tag.
  std::string code(tag.substr(0, tag.find_first_of("-_")));
  // The unsigned char matters: std::tolower is undefined for negative values other than EOF, which
  // bytes above 127 could be as plain char.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return code;
}

std::string dubCode(std::string_view tag) {
  std::string code = baseCode(tag);
  return code == "od" ? std::string("or") : code;
}

// The copy returned can be kept for any time, as its views point at string literals.
std::optional<Language> language(std::string_view tag) {
  const std::string code = dubCode(tag);
  for (const auto& l : kLanguages)
    if (l.code == code) return l;
  return std::nullopt;
}

std::string nameOf(std::string_view tag) {
  if (const auto l = language(tag)) return std::string(l->name);
  return std::string(tag);
}

// "pt-BR/x" gives "pt", since the rest is cut off first; "te/x" has no separator, stays four
// characters long and is refused.
std::optional<std::string> folderCode(std::string_view tag) {
  const std::string code = dubCode(tag);
  if (code.size() < 2 || code.size() > 3) return std::nullopt;
  for (unsigned char c : code)
    if (c < 'a' || c > 'z') return std::nullopt;
  if (!language(code)) return std::nullopt;
  return code;
}

bool sarvamTranslates(std::string_view source, std::string_view target) {
  // Comparing the entries' codes, not the tags, makes "od" to "or" or "en-US" to "en-GB" count as
  // the same language and gives false. Hindi to English passes; Hindi to French doesn't, as French
  // is neither Indian nor English.
  const auto from = language(source), to = language(target);
  if (!from || !to || from->code == to->code) return false;
  const auto takes = [](const Language& l) { return l.indian || l.code == "en"; };
  return takes(*from) && takes(*to);
}

bool automaticDubbingSupports(std::string_view target) {
  const auto l = language(target);
  // "od" is refused too, since language() has already turned it into "or". An unknown tag gives
  // false.
  return l && l->code != "bn" && l->code != "or";
}

// Pass a lower-case base code: "pt-BR" or "EN" finds nothing here.
std::optional<double> typicalRate(std::string_view code) {
  for (const auto& r : kTypicalRates)
    if (r.code == code) return r.charactersPerSecond;
  return std::nullopt;
}

}  // namespace brevanto::DubLanguages
