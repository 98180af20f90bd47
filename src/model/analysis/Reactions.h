#pragma once
// Thread: any. Reaction stickers: the moments of a take where a viewer would react
// (a blunder, a win, a dubious claim, a long wait), found by a language model or by
// a fixed keyword table, and the few of them an edit style gives a sticker. Nothing
// here asks the model itself: it builds the request and checks the answer.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/analysis/TakeMoments.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

namespace Reactions {

enum class Kind {
  facepalm,
  mindBlown,
  shocked,
  sideEye,
  celebrate,
  dealWithIt,
  confused,
  crying,
  waiting,
  money,
  cringe,
  respect,
  thinking,
  dead,
};

struct KindInfo {
  Kind kind;
  std::string_view rawValue;   // stored and exchanged as this
  std::string_view emojiName;  // the picture is "emoji-" + emojiName + ".png"
  std::string_view meaning;    // shown to the model
};

// Every kind, in the order kinds are listed.
const std::array<KindInfo, 14>& kinds();
const KindInfo& info(Kind kind);
// Only an exact raw value (case-sensitive) names a kind.
std::optional<Kind> kindNamed(std::string_view rawValue);

struct Moment {
  Kind kind = Kind::facepalm;
  WordRange words;  // one sentence: its first and last word
  int confidence = 0;
  bool operator==(const Moment&) const = default;
};

struct Rule {
  Kind kind;
  std::vector<std::string_view> keywords;  // lower case
};
const std::vector<Rule>& ruleTable();

// The sentences a take is cut into for reactions.
std::vector<WordRange> sentences(std::span<const Word> words);

// Whether a keyword of the rule starts a word of the text, which is lower case
// with one space on either side.
bool containsKeyword(const Rule& rule, std::string_view spacedText);
// One sentence through the rule table: the first matching row's kind, 85 sure when
// the sentence ends with "!", else 75.
std::optional<Moment> ruleMoment(WordRange sentence, std::span<const Word> words);
std::vector<Moment> ruleMoments(std::span<const Word> words, std::span<const WordRange> sentences);

// The prompt's characters of text per sentence: 8000 shared out, at least 60.
std::size_t sentenceBudget(std::size_t sentenceCount);
// "[number] " and the sentence's first `limit` characters.
std::string sentenceLine(std::size_t number, WordRange sentence, std::span<const Word> words, std::size_t limit);
// What the model is told, and asked, about a take.
std::string instructions();
std::string prompt(std::span<const Word> words, std::span<const WordRange> sentences);
// The JSON schema of the model's answer: {"picks": [{sentence, reaction, confidence}]}.
Json draftSchema();
// The model's picks as moments, in their order; picks naming no sentence or no kind
// are dropped and confidences clamped to 0...100. Throws DecodingError when the
// answer is not of the draft's shape.
std::vector<Moment> moments(const Json& draft, std::span<const WordRange> sentences);

// Whether a full-frame graphic (a composition item that is no caption or lower
// third) plays somewhere in the edit-time span fromMs...toMs.
bool overlapsGraphicItem(std::span<const Track> tracks, const Timeline& timeline, double fromMs, double toMs);
// Whether endMs lies at least gapMs (source time) from the end of the last word of
// every chosen moment.
bool isFarEnough(std::span<const Moment> chosen, std::span<const Word> words, double endMs, double gapMs);
// The moments that get a sticker under the style ("kinetic": 3, 30 s apart;
// "story": 2, 45 s apart; any other none), in the order of their sentences.
std::vector<Moment> plan(std::span<const Moment> found, std::span<const Word> words, std::string_view style,
                         const Timeline& timeline, std::span<const Track> tracks);

// How long a sticker is given to stay on screen when planning, and the least room
// it needs at the end of the edit.
inline constexpr double kStickerSpanMs = 3000;

}  // namespace Reactions

}  // namespace brevanto
