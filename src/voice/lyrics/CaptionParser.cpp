/*
 * Cleans and assembles comma-separated song captions. A caption is cut into pieces, each piece is
 * classified by regular expressions as an exclusion, key or tempo, arrangement, lead voice or
 * backing, and the unwanted ones are dropped. compose builds a caption from separate parts and
 * voiceParts filters an existing one; both end in deduplicated and then joinCapped, so repeats
 * don't use up the caps. Since the caps cut from the end, the order in which pieces are combined
 * decides what survives. The compiled patterns are the only shared state.
 */
#include "voice/lyrics/CaptionParser.h"

#include <memory>
#include <unordered_set>

#include <unicode/regex.h>

#include "foundation/Text.h"
#include "voice/lyrics/Scalars.h"

namespace brevanto::CaptionParser {

namespace {

constexpr std::size_t kMostPieces = 25;
constexpr std::size_t kMostCharacters = 400;

// The values index the pattern list in pattern(), so both must keep the same order.
enum class P {
  negation,
  tempo,
  key,
  backing,
  voiceWords,
  lead,
  placement,
  sections,
  vocalMention,
  mix,
  duet,
  choir,
  female,
  male,
  count
};

// Compiled once and shared (patterns are immutable); each search has a matcher of
// its own. A pattern that failed to compile matches nothing.
const icu::RegexPattern* pattern(P which) {
  static const auto all = [] {
    const char16_t* sources[] = {
        uR"(\b(without|no)\s+\w+)",
        uR"(\d+\s*bpm)",
        uR"((?i)\b[A-G](#|b|♯|♭)?\s*(major|minor|maj|min)\b)",
        uR"(\b(backing|chops|percussion|shout-outs)\b|answers the voice)",
        uR"(\b(vocals?|voice|singers?|singing|vocalist|crooner|baritone|tenor|soprano|fadista|cantadora|duet|duo|rap-singing)\b)",
        uR"(\blead\b(?!\s+(guitar|synths?|line|melody|piano|violin|riff)))",
        uR"(\b(before|after each|after every|between (lines|verses)|each line|every line|at the end|returns?|repeated|then)\b)",
        uR"(\b(hooks?|refrains?|mukhda|antara|pallavi|anupallavi|charanam|verses?|bridge|stanzas?|couplets?|sthayi|radif|qafiya|aaba|pre-chorus|post-chorus|chorus|dance break|drop|intro|outro|interlude)\b)",
        uR"(\b(vocals?|voice|shouts?|shout-outs|chants?|chanted|choir|chorus|harmonies|gang)\b)",
        uR"(\b(mix|production|recording|studio|room sound|radio-ready)\b)",
        uR"(\bduet\b|\bmale and female\b|\bfemale and male\b)",
        uR"(\bchoir\b)",
        uR"(\bfemale\b|\bwomen'?s\b|\bwoman\b)",
        uR"(\bmale\b|\bmen'?s\b|\bman\b)",
    };
    std::vector<std::unique_ptr<icu::RegexPattern>> compiled;
    for (const char16_t* source : sources) {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(icu::UnicodeString(source), 0, status));
      // A failed pattern still takes its slot as null; leaving it out would shift every later
      // pattern to the wrong P.
      compiled.push_back(U_SUCCESS(status) ? std::move(p) : nullptr);
    }
    return compiled;
  }();
  return all[static_cast<std::size_t>(which)].get();
}

// Whether the pattern matches anywhere in the text; the key pattern on the text as
// written, every other on the lower-cased text.
bool matches(P which, std::string_view text) {
  const icu::RegexPattern* p = pattern(which);
  if (!p) return false;
  // The matcher refers to this string instead of copying it, so it has to outlive the search
  // below.
  const icu::UnicodeString u = toUnicode(which == P::key ? std::string(text) : lowercased(text));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
  if (U_FAILURE(status)) return false;
  const bool hit = m->find(status);
  return U_SUCCESS(status) && hit;
}

// The lead pattern looks ahead, so "lead guitar" is not a voice piece while a plain "lead" is.
bool isVoicePiece(std::string_view piece) { return matches(P::voiceWords, piece) || matches(P::lead, piece); }

std::vector<std::string> withoutNoise(const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces)
    if (!isNoise(p)) out.push_back(p);
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || c == U'\n' || c == U'\r'; }

// Lower case with punctuation (but not apostrophes) taken off both ends.
std::string bare(std::string_view word) {
  std::u32string s = lyrics::scalars(lowercased(word));
  const auto strip = [](char32_t c) { return c != U'\'' && u_ispunct(static_cast<UChar32>(c)); };
  std::size_t a = 0, b = s.size();
  while (a < b && strip(s[a])) ++a;
  while (b > a && strip(s[b - 1])) --b;
  // Apostrophes survive so that "women's" can match its gender phrase, while "(Female)" becomes
  // "female".
  return lyrics::utf8(std::u32string_view(s).substr(a, b - a));
}

bool isOneOf(const std::string& word, std::initializer_list<std::string_view> set) {
  const std::string lower = lowercased(word);
  for (auto s : set)
    if (lower == s) return true;
  return false;
}

}  // namespace

std::vector<std::string> pieces(std::string_view caption) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes size() so that an empty remainder after a final comma is handled like any
  // other empty piece and skipped; the last piece sets start to size() + 1, which ends the loop.
  while (start <= caption.size()) {
    std::size_t end = caption.find(',', start);
    if (end == std::string_view::npos) end = caption.size();
    std::string piece(trimWhitespace(caption.substr(start, end - start)));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

bool isExclusion(std::string_view piece) {
  // The prefixes catch "not" and "non-" at the start only; the pattern also finds "no" or
  // "without" further in, as in "piano without drums".
  const std::string lower = lowercased(piece);
  for (std::string_view prefix : {"no ", "without ", "not ", "non-"})
    if (lower.starts_with(prefix)) return true;
  return matches(P::negation, piece);
}

bool isKeyOrTempo(std::string_view piece) { return matches(P::tempo, piece) || matches(P::key, piece); }

// Backing is tested first because "backing vocals" also contains a voice word and would otherwise
// count as the lead.
bool isLeadVoice(std::string_view piece) { return !matches(P::backing, piece) && isVoicePiece(piece); }

bool isArrangement(std::string_view piece) {
  // The order decides mixed pieces: a placement word makes even a voice piece arrangement, whereas
  // a section word does not, so "chorus vocals" is kept and "chorus" alone is dropped.
  if (matches(P::placement, piece)) return true;
  if (isLeadVoice(piece)) return false;
  return matches(P::sections, piece);
}

bool isNoise(std::string_view piece) { return isExclusion(piece) || isKeyOrTempo(piece) || isArrangement(piece); }

std::vector<std::string> deduplicated(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& piece : list) {
    std::string key;
    bool space = false;
    for (char32_t c : lyrics::scalars(lowercased(piece))) {
      if (isWhiteSpace(c)) {
        space = true;
        continue;
      }
      // A run of white space becomes one space, written only before a following character, so the
      // key has none at either end. "Warm  Pads" and "warm pads" share a key, and the first
      // spelling is the one kept.
      if (space && !key.empty()) key += ' ';
      space = false;
      key += lyrics::utf8(std::u32string(1, c));
    }
    if (seen.insert(key).second) out.push_back(piece);
  }
  return out;
}

std::string joinCapped(const std::vector<std::string>& list) {
  // Takes the first 25 pieces at most, then drops whole pieces from the end until the joined text
  // fits 400 code points. One piece is kept even if it is longer by itself, and an empty list
  // gives an empty string.
  std::vector<std::string> kept(list.begin(),
                                list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), kMostPieces)));
  while (kept.size() > 1 && lyrics::scalars(join(kept, ", ")).size() > kMostCharacters) kept.pop_back();
  return join(kept, ", ");
}

std::optional<std::string> voiceGender(std::string_view text) {
  // The widest meaning is tested first: "male and female" also matches both single patterns, and a
  // "female choir" is reported as a choir. The word boundaries keep "male" from matching inside
  // "female".
  if (matches(P::duet, text)) return "male and female duet";
  if (matches(P::choir, text)) return "choir";
  if (matches(P::female, text)) return "female";
  if (matches(P::male, text)) return "male";
  return std::nullopt;
}

std::string mergeVoice(std::string_view phrase, const std::optional<std::string>& gender) {
  // Puts the wanted gender where the phrase named its own, or else before its first voice word.
  // With "female", "warm male baritone vocals" loses "male" at index 1, then "baritone", and
  // becomes "warm female vocals".
  if (!gender) return std::string(phrase);
  std::vector<std::string> words = lyrics::splitAtSpaces(phrase);

  std::optional<std::size_t> point;
  // Longer phrases come before their parts; if "female" were tried first, "male and female duet"
  // would leave a stray "and" behind.
  const std::vector<std::vector<std::string_view>> genderPhrases{{"male", "and", "female", "duet"},
                                                                 {"female", "and", "male", "duet"},
                                                                 {"male", "and", "female"},
                                                                 {"female", "and", "male"},
                                                                 {"female"},
                                                                 {"male"},
                                                                 {"women's"},
                                                                 {"men's"},
                                                                 {"womens"},
                                                                 {"mens"}};
  for (const auto& g : genderPhrases) {
    for (std::size_t i = 0; i + g.size() <= words.size() && !point; ++i) {
      bool all = true;
      for (std::size_t k = 0; k < g.size() && all; ++k) all = bare(words[i + k]) == g[k];
      if (all) {
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                    words.begin() + static_cast<std::ptrdiff_t>(i + g.size()));
        point = i;
      }
    }
    if (point) break;
  }

  // Only the first match was cut above, so further gender words in the phrase are removed here.
  std::erase_if(words, [](const std::string& w) { return isOneOf(w, {"male", "female", "duet"}); });

  // Baritone and tenor are taken as male voices, so they can't stand beside another gender. Next
  // to a voice word the first one is simply removed; without one it becomes "voice", so "smoky
  // baritone" turns into "smoky female voice".
  if (*gender != "male") {
    bool voiceWord = false;
    for (const auto& w : words)
      voiceWord = voiceWord || isOneOf(w, {"vocal", "vocals", "voice", "singer", "lead", "crooner", "vocalist"});
    if (voiceWord) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (isOneOf(words[i], {"baritone", "tenor"})) {
          words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
          // Removing a word before the insertion point moves the point left: "tenor lead male
          // voice" has it at 2, then at 1 once "tenor" is gone, giving "lead female voice".
          if (point && *point > i) --*point;
          break;
        }
      }
    } else {
      for (auto& w : words)
        if (isOneOf(w, {"baritone", "tenor"})) w = "voice";
    }
  }

  // The phrase named no gender, so the new one goes before the first voice word, or to the front
  // if there is none.
  if (!point) {
    point = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (isOneOf(words[i], {"playback", "lead", "vocal", "vocals", "voice", "singer", "singers", "crooner", "vocalist",
                             "rap", "baritone", "tenor", "duo"})) {
        point = i;
        break;
      }
    }
  }
  // The removals can leave fewer words than the point assumed, and inserting past the end would be
  // undefined behaviour.
  words.insert(words.begin() + static_cast<std::ptrdiff_t>(std::min(*point, words.size())), *gender);
  std::string merged = join(words, " ");
  // The phrase may have consisted of gender words alone: "duet" with "female" leaves just
  // "female", which becomes "female vocals" so that it still reads as a lead voice.
  if (!isLeadVoice(merged)) merged += " vocals";
  return merged;
}

std::string voiceParts(std::string_view caption) {
  std::vector<std::string> kept;
  bool leadKept = false;
  for (const auto& piece : withoutNoise(pieces(caption))) {
    // Every backing piece is kept, but only the first lead voice; later leads are dropped. Testing
    // backing first keeps "backing vocals" from using up the single lead.
    if (matches(P::backing, piece)) {
      kept.push_back(piece);
    } else if (isVoicePiece(piece)) {
      if (!leadKept) kept.push_back(piece);
      leadKept = true;
    } else {
      kept.push_back(piece);
    }
  }
  return joinCapped(deduplicated(kept));
}

std::string compose(const SongCaption::Parts& parts) {
  const std::vector<std::string> voicePieces = pieces(parts.voice);
  bool instrumental = false;
  for (const auto& v : voicePieces) instrumental = instrumental || lowercased(v) == "instrumental";

  const std::vector<std::string> tradition = withoutNoise(pieces(parts.tradition));
  std::vector<std::string> head, tail, voicePart;
  const auto dropLead = [](std::vector<std::string> list) {
    std::erase_if(list, [](const std::string& p) { return isLeadVoice(p); });
    return list;
  };
  // A tradition with anything left after the noise is removed replaces both genre and sound, which
  // are then not read.
  if (!tradition.empty()) {
    std::optional<std::size_t> firstLead;
    std::optional<std::string> best;
    for (std::size_t i = 0; i < tradition.size(); ++i) {
      if (!isLeadVoice(tradition[i])) continue;
      if (!firstLead) firstLead = i;
      // The longest lead, counted in code points, is taken as the most detailed one; on a tie the
      // earlier stays.
      if (!best || lyrics::scalars(tradition[i]).size() > lyrics::scalars(*best).size()) best = tradition[i];
    }
    // The voice goes where the tradition first names a lead, or after its first two pieces if it
    // names none. "qawwali, harmonium, male lead vocals, tabla" with a female voice gives
    // "qawwali, harmonium, female lead vocals, tabla".
    const std::size_t split = firstLead.value_or(std::min<std::size_t>(2, tradition.size()));
    // All leads are dropped from both halves, since the chosen one comes back through voicePart.
    head = dropLead({tradition.begin(), tradition.begin() + static_cast<std::ptrdiff_t>(split)});
    tail = dropLead({tradition.begin() + static_cast<std::ptrdiff_t>(split), tradition.end()});
    if (instrumental)
      voicePart = {"instrumental"};
    else if (best)
      voicePart = {mergeVoice(*best, voiceGender(join(voicePieces, ", ")))};
    else
      voicePart = withoutNoise(voicePieces);
  } else {
    head = dropLead(withoutNoise(pieces(parts.genre)));
    tail = dropLead(withoutNoise(pieces(parts.sound)));
    voicePart = instrumental ? std::vector<std::string>{"instrumental"} : withoutNoise(voicePieces);
  }
  if (instrumental) std::erase_if(tail, [](const std::string& p) { return matches(P::vocalMention, p); });

  // Extra pieces are added after these, so they are the first to go when joinCapped shortens the
  // list.
  std::vector<std::string> combined = head;
  combined.insert(combined.end(), voicePart.begin(), voicePart.end());
  combined.insert(combined.end(), tail.begin(), tail.end());
  bool hasMix = false;
  for (const auto& p : combined) hasMix = hasMix || matches(P::mix, p);

  for (const auto& p : pieces(parts.extra)) {
    // The voice is already settled, so extra can't add another lead, and a mix description from
    // the main parts wins over one given here.
    if (isNoise(p) || isLeadVoice(p)) continue;
    if (hasMix && matches(P::mix, p)) continue;
    if (instrumental && matches(P::vocalMention, p)) continue;
    combined.push_back(p);
  }
  return joinCapped(deduplicated(combined));
}

}  // namespace brevanto::CaptionParser
