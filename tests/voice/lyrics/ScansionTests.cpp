/*
 * Follows a line of lyrics from text to a pattern of stresses. Text is cut into words, words into
 * syllables by the rules of their script and language, and the weights are drawn as a shape in
 * which "/" is strong, "\" medium and "x" weak. The last test runs the whole path through scan,
 * which picks the rules and may take a hint that supplies stress or vowel marks.
 */
#include "voice/lyrics/Scansion.h"

namespace brevanto {
namespace {

TEST(Scansion, WordsKeepTokensThatHoldALetter) {
  // A curly apostrophe becomes a straight one and stays inside its word, while a hyphen separates
  // words. Tokens of digits or punctuation alone are dropped, and so is an invalid byte, without
  // harm to the word after it. Vowel signs belong to their word, so "मेरा" is not split.
  const struct {
    std::string_view text;
    std::vector<std::string> words;
  } cases[] = {
      {"Don\u2019t stop", {"Don't", "stop"}},
      {"Don't stop", {"Don't", "stop"}},
      {"Party like it's 1999!", {"Party", "like", "it's"}},
      {"  -- ... 42 ", {}},
      {"", {}},
      {"Corazón, ¿dónde estás?", {"Corazón", "dónde", "estás"}},
      {"मेरा दिल", {"मेरा", "दिल"}},
      {"Я люблю тебя", {"Я", "люблю", "тебя"}},
      {"rock-n-roll", {"rock", "n", "roll"}},
      {"\xff oh", {"oh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Scansion::words(c.text), c.words);
  }
}

TEST(Scansion, IndicLinesFollowTheLanguagesSchwaRule) {
  // Marks a reduced syllable with "~", so the cut and the reduction are checked together.
  const auto texts = [](const std::vector<Syllable>& syllables) {
    std::vector<std::string> out;
    for (const auto& s : syllables) out.push_back(s.text + (s.reduced ? "~" : ""));
    return out;
  };
  // kamal in three scripts' languages: Hindi drops final and medial schwas, Bengali
  // the final one, Telugu none.
  EXPECT_EQ(texts(Scansion::indicLine({"कमल"}, "hi", SongScript::devanagari)), (std::vector<std::string>{"क", "मल"}));
  // The झ loses its vowel in the middle of the word and closes the syllable before it, giving
  // three syllables from four letters.
  EXPECT_EQ(texts(Scansion::indicLine({"समझना"}, "mr", SongScript::devanagari)),
            (std::vector<std::string>{"स", "मझ", "ना"}));
  // In "কমলা" the middle consonant keeps its vowel, since the Bengali rule touches the end of a
  // word alone; in "কমল" the last consonant closes the syllable before it.
  EXPECT_EQ(texts(Scansion::indicLine({"কমলা", "কমল"}, "bn", SongScript::bengali)),
            (std::vector<std::string>{"ক", "ম", "লা", "ক", "মল"}));
  EXPECT_EQ(texts(Scansion::indicLine({"కమల"}, "te", SongScript::telugu)), (std::vector<std::string>{"క", "మ", "ల"}));
  // Tamil (a virama joins the next consonant into one cluster): only the line's last syllable ending in the vowel sign
  // u is reduced.
  EXPECT_EQ(texts(Scansion::indicLine({"காது", "வந்து"}, "ta", SongScript::tamil)),
            (std::vector<std::string>{"கா", "து", "வ", "ந்து~"}));
  EXPECT_EQ(texts(Scansion::indicLine({"வந்து", "கா"}, "ta", SongScript::tamil)),
            (std::vector<std::string>{"வ", "ந்து", "கா"}));
  // Same script and same word as above but another language code, and no reduction: the rule hangs
  // on the language, not on the script.
  EXPECT_EQ(texts(Scansion::indicLine({"வந்து"}, "ml", SongScript::tamil)), (std::vector<std::string>{"வ", "ந்து"}));

  const auto line = Scansion::indicLine({"मेरा", "दिल"}, "hi", SongScript::devanagari);
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(line[0].word, "मेरा");
  EXPECT_EQ(line[2].word, "दिल");
  EXPECT_TRUE(line[2].wordStart);
  // Letters outside the given script yield no syllables, and neither does a script without Indic
  // rules.
  EXPECT_TRUE(Scansion::indicLine({"love"}, "hi", SongScript::devanagari).empty());
  EXPECT_TRUE(Scansion::indicLine({"कमल"}, "hi", SongScript::latin).empty());
}

TEST(Scansion, ShapeWeightsAndOptionalCount) {
  // Weights are set by hand, so these helpers are tested apart from any language rule.
  std::vector<Syllable> syllables(4);
  const int weights[] = {2, 0, 1, 0};
  for (std::size_t i = 0; i < syllables.size(); ++i) syllables[i].weight = weights[i];
  syllables[1].optional = syllables[3].optional = true;
  EXPECT_EQ(Scansion::shape(syllables), "/x\\x");
  EXPECT_EQ(Scansion::weights(syllables), (std::vector<int>{2, 0, 1, 0}));
  EXPECT_EQ(Scansion::optionalCount(syllables), 2u);
  // A weight outside 0 to 2 is drawn as weak and must not index past the symbols.
  syllables[0].weight = 5;
  EXPECT_EQ(Scansion::shape(syllables).front(), 'x');
  EXPECT_EQ(Scansion::shape({}), "");
  EXPECT_EQ(Scansion::optionalCount({}), 0u);
  EXPECT_EQ(fromText<EMuet>("elided"), EMuet::elided);
  EXPECT_EQ(fromText<EMuet>("Elided"), std::nullopt);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(Scansion, ScanDispatchesByScriptThenLanguage) {
  // Returns the stress pattern alone, which lets lines of different scripts be compared in one
  // form.
  const auto shapeOf = [](std::string_view text, std::string_view code, SongScript script,
                          std::optional<std::string_view> hint = std::nullopt) {
    return Scansion::shape(Scansion::scan(text, code, script, hint).syllables);
  };
  EXPECT_EQ(Scansion::scan("  Hello there\t ", "en", SongScript::latin).text, "Hello there");
  EXPECT_EQ(shapeOf("Don\u2019t stop", "en", SongScript::latin), shapeOf("Don't stop", "en", SongScript::latin));
  EXPECT_EQ(shapeOf("1999", "en", SongScript::latin), "");
  EXPECT_EQ(shapeOf("the fire", "en", SongScript::latin), "x/x");
  // Two symbols for three written syllables, because "mi" merges with the start of "alma".
  EXPECT_EQ(shapeOf("mi alma", "es", SongScript::latin), "/x");
  EXPECT_EQ(shapeOf("Je chante, mon amour", "fr", SongScript::latin), "\\/x\\\\/");
  // One syllable for each character, with 的 weak and the last one strong.
  EXPECT_EQ(shapeOf("我的爱", "zh", SongScript::han), "\\x/");
  EXPECT_EQ(Scansion::scan("我愛你", "yue", SongScript::han).syllables[0].tone, 5);
  EXPECT_EQ(shapeOf("ほん", "ja", SongScript::kana), "\\/");
  EXPECT_EQ(shapeOf("사랑해요", "en", SongScript::hangul), "\\/\\\\");  // the script decides first
  EXPECT_EQ(shapeOf("कमल", "hi", SongScript::devanagari), "\\/");
  EXPECT_EQ(shapeOf("কমল", "bn", SongScript::bengali), "\\/");
  EXPECT_EQ(shapeOf("కమల", "te", SongScript::telugu), "\\\\\\");
  // No row names this code and script: each word by the German rules, by its
  // spelling and without the English table.
  EXPECT_EQ(shapeOf("the table", "xx", SongScript::cyrillic), "//x");

  const auto russian = Scansion::scan("я тебя люблю", "ru", SongScript::cyrillic);
  EXPECT_FALSE(russian.stressKnown);
  const auto hinted = Scansion::scan("я тебя люблю", "ru", SongScript::cyrillic, "я тебя\u0301 люблю\u0301");
  EXPECT_TRUE(hinted.stressKnown);
  // The five symbols are я, те, бя, лю and блю; the hint's accents make the third and fifth strong
  // and the others weak.
  EXPECT_EQ(Scansion::shape(hinted.syllables), "xx/x/");

  // Arabic: a pointed hint of as many words is scanned instead of the line.
  const auto fromHint = Scansion::scan("كتاب جميل", "ar", SongScript::arabic, "كِتَابٌ جَمِيلٌ");
  ASSERT_FALSE(fromHint.syllables.empty());
  EXPECT_EQ(fromHint.syllables[0].text, "كِتَابٌ");
  // One hint word against two in the line, so the hint is set aside and the unpointed words are
  // scanned.
  const auto ownWords = Scansion::scan("كتاب جميل", "ar", SongScript::arabic, "كِتَابٌ");
  EXPECT_EQ(ownWords.syllables[0].text, "كتاب");
  // The flag stays true even with the hint set aside; in this test it is the Russian line without
  // marks that clears it.
  EXPECT_TRUE(ownWords.stressKnown);
}

}  // namespace
}  // namespace brevanto
