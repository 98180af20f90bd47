// Every row of the clean-up word lists, each entry tried in a sentence where it is
// filler, and every guard word where it stops a hit that would otherwise be made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/analysis/Cleanup.h"

namespace brevanto {
namespace {

using Kind = CleanupHit::Kind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Words spoken 300 ms long and 50 ms apart: no pause is a boundary.
std::vector<Word> spoken(const std::vector<std::string>& texts) {
  // The n-th word, counted from 0, starts at 350 * n: three words run 0-300, 350-650 and 700-1000.
  // With every gap at 50 ms, the boundaries in a test come from its punctuation and from the two
  // ends of the list.
  std::vector<Word> words;
  double at = 0;
  for (const auto& text : texts) {
    words.push_back({text, at, at + 300, {}, {}});
    at += 350;
  }
  return words;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A language added to the detector needs a row here as well, because the first test compares the
// number of rows, plus one for English, with the number of word sets. Entries stand as they are
// written in a transcript, so the hyphen in "ну-у" stays although words are compared normalised.
const Rows kHesitations{
    {"es", {"eh", "em", "mmm"}},
    {"fr", {"euh", "heu", "bah", "beh"}},
    {"de", {"\u00E4h", "\u00E4hm", "\u00F6hm", "hm"}},
    {"pt", {"h\u00E3", "\u00E3h", "\u00E9h", "hum"}},
    {"it", {"ehm", "mmh", "beh"}},
    {"nl", {"eh", "ehm", "uhm"}},
    {"hi",
     {"\u0909\u092E", "\u0905\u0902", "\u0939\u092E\u094D\u092E", "\u0909\u092E\u094D\u092E",
      "\u0905\u092E\u094D\u092E"}},
    {"te", {"\u0C05\u0C2E\u0C4D", "\u0C09\u0C2E\u0C4D", "\u0C39\u0C4D\u0C2E\u0C4D", "\u0C2E\u0C4D\u0C2E\u0C4D"}},
    {"ta", {"\u0BAE\u0BCD\u0BAE\u0BCD", "\u0BB9\u0BCD\u0BAE\u0BCD", "\u0B89\u0BAE\u0BCD", "\u0B85\u0BAE\u0BCD"}},
    {"ja",
     {"\u3048\u30FC", "\u3048\u30FC\u3068", "\u3048\u3063\u3068", "\u3042\u306E\u30FC", "\u3046\u30FC\u3093",
      "\u3048\u3048\u3068"}},
    {"zh", {"\u55EF", "\u5443", "\u989D", "\u554A"}},
    {"ko", {"\uC74C", "\uC5B4"}},
    {"ru", {"\u044D", "\u044D\u043C", "\u044D\u044D", "\u043D\u0443-\u0443"}},
};

// Some entries are also openers, such as "bueno" and "pues" for Spanish or "also" for German. The
// tests tell the two roles apart by position: these are tried after "x,", in the middle of a
// sentence, where no opener starts.
const Rows kDiscourseWords{
    {"en", {"like", "basically", "literally", "actually"}},
    {"es", {"pues", "bueno", "este", "tipo"}},
    {"fr", {"genre", "ben", "voil\u00E0", "quoi"}},
    {"de", {"halt", "also", "sozusagen"}},
    {"pt", {"tipo", "n\u00E9", "ent\u00E3o"}},
    {"it", {"cio\u00E8", "tipo", "allora", "praticamente"}},
    {"nl", {"zeg", "maar", "eigenlijk"}},
    {"hi",
     {"\u092E\u0924\u0932\u092C", "\u092F\u093E\u0928\u0940", "\u0935\u0948\u0938\u0947",
      "\u092C\u0947\u0938\u093F\u0915\u0932\u0940", "\u090F\u0915\u094D\u091A\u0941\u0905\u0932\u0940"}},
    {"te", {"\u0C05\u0C02\u0C1F\u0C47", "\u0C05\u0C38\u0C32\u0C41", "\u0C0F\u0C02\u0C1F\u0C02\u0C1F\u0C47"}},
    {"ta",
     {"\u0B85\u0BA4\u0BBE\u0BB5\u0BA4\u0BC1", "\u0BB5\u0BA8\u0BCD\u0BA4\u0BC1",
      "\u0BAA\u0BC7\u0B9A\u0BBF\u0B95\u0BCD\u0B95\u0BB2\u0BBF", "\u0B86\u0B95\u0BCD\u0B9A\u0BC1\u0BB5\u0BB2\u0BBF"}},
};

const Rows kPhrases{
    {"en", {"you know", "i mean", "kind of", "sort of", "you see"}},
    {"es", {"o sea"}},
    {"fr", {"tu vois"}},
    {"de", {"wei\u00DFt du"}},
    {"pt", {"sabe n\u00E9"}},
    {"nl", {"weet je"}},
    {"hi",
     {"\u0915\u094D\u092F\u093E \u092C\u094B\u0932\u0924\u0947 \u0939\u0948\u0902",
      "\u0915\u094D\u092F\u093E \u0915\u0939\u0924\u0947 \u0939\u0948\u0902"}},
};

const Rows kOpeners{
    {"en", {"so", "well", "okay", "ok", "alright", "anyway", "now"}},
    {"es", {"bueno", "pues", "entonces"}},
    {"fr", {"alors", "bon", "donc"}},
    {"de", {"also", "naja", "so"}},
    {"pt", {"ent\u00E3o", "bom", "enfim"}},
    {"it", {"allora", "dunque", "ecco"}},
    {"nl", {"dus", "nou", "ok\u00E9"}},
    {"hi", {"\u0924\u094B", "\u0905\u091A\u094D\u091B\u093E", "\u0913\u0915\u0947", "\u0938\u094B"}},
    {"te", {"\u0C38\u0C4B", "\u0C38\u0C30\u0C47", "\u0C13\u0C15\u0C47", "\u0C2E\u0C30\u0C3F"}},
    {"ta", {"\u0B9A\u0BB0\u0BBF", "\u0B9A\u0BCB", "\u0B93\u0B95\u0BC7", "\u0B85\u0BAA\u0BCD\u0BAA\u0BCB"}},
};

const std::vector<std::string> kLikeGuard{
    "i",     "you",    "we",      "they",  "he",     "she",    "would", "i'd",       "you'd",   "we'd",     "they'd",
    "don't", "didn't", "doesn't", "do",    "does",   "did",    "to",    "look",      "looks",   "looked",   "looking",
    "feel",  "feels",  "felt",    "sound", "sounds", "seem",   "seems", "something", "nothing", "anything", "more",
    "less",  "much",   "exactly", "just",  "really", "people", "kids",  "would've",
};

const std::vector<std::string> kPhraseGuard{"do",    "did",  "don't", "didn't", "if", "would", "should",
                                            "could", "will", "to",    "what",   "as", "i"};

// Doubling these is ordinary speech, as in "very very good" or "knock knock", so cutting one would
// change what was said.
const std::vector<std::string> kRepeatable{
    "very",  "no",   "yes", "yeah", "really", "so",     "bye",  "ha",   "haha",  "go",   "much", "more", "many", "now",
    "again", "that", "had", "is",   "hey",    "please", "wait", "come", "knock", "tick", "tock", "boom", "la",   "na"};

TEST(CleanupTablesTest, EveryHesitationSoundIsAFillerInItsLanguage) {
  for (const auto& [language, entries] : kHesitations) {
    EXPECT_TRUE(Cleanup::supports(language)) << language;
    // The region is made up, so this holds only if the part before the hyphen alone picks the
    // list: "pt-XX" gives "pt".
    EXPECT_EQ(Cleanup::language(language + "-XX"), language);
    for (const auto& entry : entries) {
      SCOPED_TRACE(language + " " + entry);
      EXPECT_TRUE(Cleanup::isHesitation(entry, language));
      // No mark follows the entry and the next word comes after 50 ms, so the hit shows that a
      // hesitation needs no boundary after it, unlike the discourse words and openers below. The
      // range is half-open: {0, 1} is the first word alone.
      EXPECT_THAT(Cleanup::fillers(spoken({entry, "x", "y"}), language),
                  ElementsAre(CleanupHit{0, 1, Kind::filler, entry}));
      // Hesitations are never stutters: said twice, nothing is cut as a repeat.
      EXPECT_THAT(Cleanup::stutters(spoken({entry, entry, "y"}), language), IsEmpty());
    }
  }
  // English has no list of its own: the pattern covers it.
  EXPECT_THAT(Cleanup::fillerWords("en"), IsEmpty());
  // The extra one is English, which has a key with an empty set rather than no key at all.
  EXPECT_EQ(Cleanup::fillerWordSets().size(), kHesitations.size() + 1);
}

TEST(CleanupTablesTest, EveryDiscourseWordIsAFillerBetweenClauseMarks) {
  for (const auto& [language, entries] : kDiscourseWords) {
    EXPECT_TRUE(Cleanup::supports(language)) << language;
    for (const auto& entry : entries) {
      SCOPED_TRACE(language + " " + entry);
      // The comma on "x," makes the boundary before the entry, and the entry's own comma the one
      // after it. The hit reports the word as spoken, so its text keeps that comma, as in "pues,".
      EXPECT_THAT(Cleanup::fillers(spoken({"x,", entry + ",", "y"}), language),
                  ElementsAre(CleanupHit{1, 2, Kind::filler, entry + ","}));
      // Inside a sentence, with no boundary on either side, it is meant.
      EXPECT_THAT(Cleanup::fillers(spoken({"x", entry, "y"}), language), IsEmpty());
    }
  }
}

TEST(CleanupTablesTest, EveryPhraseIsAFillerBetweenClauseMarks) {
  for (const auto& [language, phrases] : kPhrases) {
    for (const auto& phrase : phrases) {
      SCOPED_TRACE(language + " " + phrase);
      std::vector<std::string> words = splitWords(phrase);
      words.back() += ",";
      // The hit starts at 1, behind "x,", and ends after the last word of the phrase: two words
      // give {1, 3}, the three-word Hindi phrases {1, 4}.
      const auto count = static_cast<int>(words.size());
      std::string text;
      for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
      EXPECT_THAT(Cleanup::fillers(spoken(joined(joined({"x,"}, words), {"y"})), language),
                  ElementsAre(CleanupHit{1, 1 + count, Kind::phrase, text}));
    }
  }
  // The lists of the other languages hold no phrases.
  for (const char* language : {"it", "te", "ta"})
    EXPECT_THAT(Cleanup::fillers(spoken({"x,", "you", "know,", "y"}), language), IsEmpty()) << language;
}

TEST(CleanupTablesTest, EverySentenceOpenerIsAFillerOnlyAtTheStart) {
  for (const auto& [language, entries] : kOpeners) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(language + " " + entry);
      EXPECT_THAT(Cleanup::fillers(spoken({entry + ",", "x", "y"}), language),
                  ElementsAre(CleanupHit{0, 1, Kind::filler, entry + ","}));
      // The full stop on "Done." makes index 1 a new start, so an opener counts after a sentence
      // end and not just at the first word of the list.
      EXPECT_THAT(Cleanup::fillers(spoken({"Done.", entry + ",", "x"}), language),
                  ElementsAre(CleanupHit{1, 2, Kind::filler, entry + ","}));
      // Without a boundary after it, or as the last word, it stays.
      EXPECT_THAT(Cleanup::fillers(spoken({entry, "x", "y"}), language), IsEmpty());
      // The full stop is a boundary as well, so it is the place at the end of the list that keeps
      // the word here. Entries that are discourse words too, such as "pues", must not come back
      // through that rule either.
      EXPECT_THAT(Cleanup::fillers(spoken({"Done.", entry + "."}), language), IsEmpty());
    }
  }
}

TEST(CleanupTablesTest, EveryGuardWordKeepsWhatFollowsIt) {
  // "like like" would be filler, but not after a like guard word.
  EXPECT_THAT(Cleanup::fillers(spoken({"cats", "like", "like", "it"}), "en"),
              ElementsAre(CleanupHit{1, 2, Kind::filler, "like"}));
  // Without the guard the first "like" would be the hit, {2, 3} here. The empty result also shows
  // that "well" is not taken for filler: it opens the sentence but has no boundary after it.
  for (const auto& guard : kLikeGuard)
    EXPECT_THAT(Cleanup::fillers(spoken({"well", guard, "like", "like", "it"}), "en"), IsEmpty()) << guard;

  // "you know," at a clause end is filler, but not after a phrase guard word.
  EXPECT_THAT(Cleanup::fillers(spoken({"well", "cats", "you", "know,", "it"}), "en"),
              ElementsAre(CleanupHit{2, 4, Kind::phrase, "you know,"}));
  // A boundary after "you know," is enough for a hit, since nothing parts "cats" from "you" in the
  // case above. That leaves the word before it as the one thing that can save "do you know,".
  for (const auto& guard : kPhraseGuard)
    EXPECT_THAT(Cleanup::fillers(spoken({"well", guard, "you", "know,", "it"}), "en"), IsEmpty()) << guard;

  // A word said twice is a stutter, unless it is said twice on purpose.
  EXPECT_THAT(Cleanup::stutters(spoken({"cats", "cats", "end"}), "en"),
              ElementsAre(CleanupHit{0, 1, Kind::stutter, "cats"}));
  for (const auto& word : kRepeatable)
    EXPECT_THAT(Cleanup::stutters(spoken({word, word, "end"}), "en"), IsEmpty()) << word;
}

}  // namespace
}  // namespace brevanto
