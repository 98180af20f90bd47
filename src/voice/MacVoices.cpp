/*
 * Decides which voices to offer for a language and which one to speak with. The list from
 * candidates is filtered, sorted and labelled by choices; defaultVoiceID takes the first of that
 * order that isn't personal, and voice falls back on it when the wanted identifier isn't in the
 * list. Overloads that take only a code fetch the list anew on each call, while the others work on
 * the list they are given.
 */
#include "voice/MacVoices.h"

#include <algorithm>

#include <QLocale>
#include <QString>

#include "generate/writing/film/FilmMaker.h"

namespace brevanto::MacVoices {

namespace {

std::string languageName(const std::string& tag) {
  const QLocale locale(QString::fromStdString(tag));
  // QLocale falls back to C for a tag it doesn't know, so the tag itself is shown.
  if (locale.language() == QLocale::C) return tag;
  const QString language = QLocale::languageToString(locale.language());
  const std::string base = VoiceLanguage::baseCode(tag);
  // A tag without a region names the language only.
  if (tag.size() <= base.size()) return language.toStdString();
  return (language + " (" + QLocale::territoryToString(locale.territory()) + ")").toStdString();
}

std::string label(const Candidate& c) {
  const std::string kind = c.personal       ? "Your Personal Voice"
                           : c.quality == 3 ? "Premium"
                           : c.quality == 2 ? "Enhanced"
                                            : "Standard";
  return kind + " \u00B7 " + languageName(c.language);
}

// Sort order of the kinds: ordinary voices, then novelty ones, then personal ones. A voice that is
// both counts as personal.
int group(const Candidate& c) { return c.personal ? 2 : c.novelty ? 1 : 0; }
// A quality other than 2 or 3 ranks as 1, matching the "Standard" of label.
int rank(const Candidate& c) { return c.quality == 3 || c.quality == 2 ? c.quality : 1; }

}  // namespace

// Raises two-letter parts after the first: "en-us" becomes "en-US", while "zh-hant-tw" becomes
// "zh-hant-TW".
std::string bcp47Case(std::string_view tag) {
  std::string out;
  std::size_t at = 0;
  for (int part = 0; at <= tag.size(); ++part) {
    std::size_t end = tag.find('-', at);
    if (end == std::string_view::npos) end = tag.size();
    std::string piece(tag.substr(at, end - at));
    if (piece == "x" || piece == "X") {  // private use: the rest as written
      out += (part ? "-" : "") + std::string(tag.substr(at));
      break;
    }
    if (part > 0 && piece.size() == 2)
      std::transform(piece.begin(), piece.end(), piece.begin(), [](unsigned char ch) { return std::toupper(ch); });
    out += (part ? "-" : "") + piece;
    at = end + 1;
  }
  return out;
}

std::vector<Candidate> candidates() {
  std::vector<Candidate> out;
  // Flags and quality are the same for each voice, so this list ends up sorted by name alone.
  for (const auto& v : FilmMaker::computerVoices())
    if (!v.language.empty()) out.push_back({v.identifier, v.name, bcp47Case(v.language), false, false, 1});
  return out;
}

std::vector<VoiceChoice> choices(const std::vector<Candidate>& all, std::string_view code) {
  const std::string base = VoiceLanguage::baseCode(code);
  const bool exact = std::any_of(all.begin(), all.end(), [&](const Candidate& c) { return c.language == code; });
  std::vector<Candidate> kept;
  for (const Candidate& c : all) {
    // For "en-US" a plain "en" voice is always kept. An "en-GB" one is kept only if no voice is
    // exactly "en-US" or if it is personal.
    if (c.language == code || c.language == base || (c.language.starts_with(base + "-") && (!exact || c.personal)))
      kept.push_back(c);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (group(a) != group(b)) return group(a) < group(b);
    // Quality matters among ordinary voices only; the other groups go straight to the name.
    if (group(a) == 0 && rank(a) != rank(b)) return rank(a) > rank(b);
    return a.name < b.name;
  });
  std::vector<VoiceChoice> out;
  for (const Candidate& c : kept) out.push_back({c.id, c.name, label(c), c.personal});
  return out;
}

std::vector<VoiceChoice> choices(std::string_view code) { return choices(candidates(), code); }

std::optional<std::string> defaultVoiceID(const std::vector<Candidate>& all, std::string_view code) {
  for (const VoiceChoice& c : choices(all, code))
    if (!c.isMine) return c.id;
  return std::nullopt;
}

std::optional<std::string> defaultVoiceID(std::string_view code) { return defaultVoiceID(candidates(), code); }

std::optional<std::string> voice(const std::vector<Candidate>& all, std::string_view identifier,
                                 std::string_view code) {
  const auto known = [&](std::string_view id) {
    return std::any_of(all.begin(), all.end(), [&](const Candidate& c) { return c.id == id; });
  };
  // A known identifier wins even if its language differs from the code.
  if (!identifier.empty() && known(identifier)) return std::string(identifier);
  if (auto fallback = defaultVoiceID(all, code)) return fallback;
  // The synthesiser's own voice for the language, unless it is the person's own.
  for (const Candidate& c : all)
    if (c.language == code) return c.personal ? std::nullopt : std::optional<std::string>(c.id);
  return std::nullopt;
}

PersonalVoice requestPersonalVoice() { return PersonalVoice::unsupported; }

}  // namespace brevanto::MacVoices
