// The lyric languages' syllables and the script check, case by case where the
// program once answered otherwise.
#include <string>
#include <vector>

#include "voice/lyrics/EastAsian.h"
#include "voice/lyrics/English.h"
#include "voice/lyrics/LanguageGuesser.h"
#include "voice/lyrics/LyricChecks.h"
#include "voice/lyrics/LyricSheet.h"
#include "voice/lyrics/RussianArabic.h"
#include "voice/lyrics/Scansion.h"

namespace brevanto {
namespace {

// The silent endings are read on the word as written: a word that ends in a
// digit ends in no -ed or -es, so its vowel runs all count.
TEST(LyricLanguagesAsWritten, SpellingEndingsAreTheWordsOwn) {
  const struct {
    std::string_view word;
    std::vector<int> weights;
  } cases[] = {
      {"jumped2", {2, 0}},
      {"makes2", {2, 0}},
      {"jumped", {2}},
      {"makes", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(Scansion::englishWeights(c.word), c.weights);
  }
}

// Urdu spells its long i and e with its own letters (ی U+06CC, ے U+06D2), which
// make a syllable long as the Arabic ya does, and marks an aspirated consonant
// with ھ, which is no syllable; Arabic words keep their count.
TEST(LyricLanguagesAsWritten, UrduLongVowelsAndAspiratedConsonants) {
  const struct {
    std::string_view word;
    std::vector<int> weights;
  } cases[] = {
      {"میری", {2, 2}},  // meri
      {"تیرے", {2, 2}},  // tere
      {"كتاب", {1, 2}},  // Arabic kitab, unpointed
      {"ميري", {2, 2}},  // the same word in Arabic letters
      {"بھی", {2}},      // bhi: the do-chashmi he only aspirates the b
      {"کچھ", {2}},      // kuch
      {"کبھی", {1, 2}},  // ka-bhi
      {"مجھے", {1, 2}},  // mu-jhe
      {"ھم", {2}},       // a word that opens with it keeps it as its letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(Scansion::weights(Scansion::arabicWord(c.word)), c.weights);
  }
  EXPECT_EQ(Scansion::scan("میری دل", "ur", SongScript::arabic).syllables.size(), 3u);
}

// A Russian hint splits at hyphens as the line's words do, so a line holding
// где-то still takes its stresses from the hint.
TEST(LyricLanguagesAsWritten, RussianHintsSplitAtHyphensAsTheLineDoes) {
  const struct {
    std::string_view line, hint;
    bool stressKnown;
    std::vector<int> weights;
  } cases[] = {
      {"где-то далеко", "где\u0301-то далеко\u0301", true, {2, 2, 0, 0, 2}},
      {"кто-нибудь ждёт", "кто\u0301\u2010нибудь ждёт", true, {2, 1, 1, 2}},
      {"по-моему", "по-мо\u0301ему", true, {0, 2, 0, 0}},
      {"где-то далеко", "где\u0301 далеко\u0301", false, {1, 1, 1, 1, 1}},  // a word short: no marks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hint));
    const ScannedLine scan = Scansion::scan(c.line, "ru", SongScript::cyrillic, c.hint);
    EXPECT_EQ(scan.stressKnown, c.stressKnown);
    EXPECT_EQ(Scansion::weights(scan.syllables), c.weights);
  }
  EXPECT_EQ(Scansion::hintTokens("где\u0301-то - да"), (std::vector<std::string>{"где\u0301", "то", "да"}));
}

// The kanji repeat mark 々 is sung as the kanji it repeats, two morae.
TEST(LyricLanguagesAsWritten, JapaneseKanjiRepeatIsAKanji) {
  const struct {
    std::string_view line;
    std::size_t morae;
  } cases[] = {
      {"人々", 4},    // hi-to-bi-to
      {"時々", 4},    // to-ki-do-ki
      {"日々を", 5},  // two for each kanji, as for 東京
      {"東京", 4},   {"きょう。", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const auto syllables = Scansion::japaneseLine(c.line);
    EXPECT_EQ(syllables.size(), c.morae);
  }
  const auto repeat = Scansion::japaneseLine("人々");
  ASSERT_EQ(repeat.size(), 4u);
  EXPECT_EQ(repeat[2].text, "々");
  EXPECT_TRUE(repeat[2].wordStart);
  EXPECT_FALSE(repeat[3].wordStart);
}

// Lines are compared without regard to width as well as case and marks: a chorus
// written again in full-width letters or half-width kana is the same chorus, and a
// stock phrase in full-width letters is still the phrase.
TEST(LyricLanguagesAsWritten, LinesMatchWhateverTheirWidth) {
  const struct {
    std::string_view language, first, again;
  } choruses[] = {
      {"en", "[Chorus]\nI walk alone\nthe road is wide\nmy feet are sore\nthe sun is up",
       "[Chorus]\nI walk alone\nthe road is wide\nmy feet are sore\nthe sun is \uff35\uff50"},
      {"ja", "[Chorus]\n\u30ac\u30e9\u30b9\n\u3088\u308b\n\u307e\u3061\n\u3042\u3055",
       "[Chorus]\n\uff76\uff9e\uff97\uff7d\n\u3088\u308b\n\u307e\u3061\n\u3042\u3055"},
  };
  for (const auto& c : choruses) {
    SCOPED_TRACE(std::string(c.again));
    const SongLanguage language = SongLanguage::find(c.language);
    const LyricSheet sheet = LyricSheet::parse(std::string(c.first) + "\n\n" + std::string(c.again));
    std::vector<ScannedLine> scans;
    for (const auto& l : sheet.lines) scans.push_back(Scansion::scan(l.text, language.code, language.script));
    CheckReport report;
    LyricChecks::checkRhyme(sheet, scans, language, false, report);
    EXPECT_EQ(report.issues.size(), 1u);  // the chorus is judged once
  }

  LyricChecks::Input in;
  in.lyrics = "under the \uff2e\uff25\uff2f\uff2e \uff2c\uff29\uff27\uff28\uff34\uff33";
  CheckReport report;
  LyricChecks::checkCliches(in, LyricSheet::parse(in.lyrics), report);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].message,
            "\u201cneon lights\u201d is stock lyric imagery; say something only this song would say.");
}

class NoLanguageGuess final : public LanguageGuesser {
 public:
  std::optional<Guess> guess(std::string_view) const override { return std::nullopt; }
};

// The share of letters in the song's script is told as a whole percentage, cut
// down: 29 of 50 letters are 58%.
TEST(LyricLanguagesAsWritten, ScriptShareIsCutToAWholePercent) {
  const struct {
    int inScript, letters, percent;
  } cases[] = {
      {29, 50, 58}, {57, 100, 57}, {29, 100, 29}, {1, 3, 33}, {0, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inScript) + " of " + std::to_string(c.letters));
    std::string lyrics;
    for (int i = 0; i < c.inScript; ++i) lyrics += "\u0915";  // ka
    lyrics += " ";
    for (int i = c.inScript; i < c.letters; ++i) lyrics += "a";
    CheckReport report;
    LyricChecks::checkScript(LyricSheet::parse(lyrics), SongLanguage::find("hi"), NoLanguageGuess(), report);
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].message, "Only " + std::to_string(c.percent) +
                                            "% of the letters are in Devanagari script; write Hindi in its own "
                                            "script, never romanised.");
  }
}

}  // namespace
}  // namespace brevanto
