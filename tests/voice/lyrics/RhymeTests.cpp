/*
 * Decides whether two lyric lines rhyme perfectly, loosely or not at all. The word-level rules are
 * pinned first: folding accents, cutting the rime, stemming French, finding the stressed Romance
 * tail and classing Mandarin syllables. Whole lines follow, each scanned for its language and then
 * compared by that language's rules. Stress hints come last, since they can overturn what spelling
 * alone suggests.
 */
#include "voice/lyrics/Rhyme.h"

#include "foundation/EnumTable.h"
#include "voice/lyrics/PronunciationData.h"

namespace brevanto {
namespace {

// Takes code and script from one language row, so both lines are scanned and compared under the
// same rules. A hint belongs to its own line and may be given for one of them alone.
RhymeKind rhymeOf(std::string_view a, std::string_view b, std::string_view language,
                  std::optional<std::string_view> hintA = std::nullopt,
                  std::optional<std::string_view> hintB = std::nullopt) {
  const SongLanguage lang = SongLanguage::find(language);
  return Rhyme::between(Scansion::scan(a, lang.code, lang.script, hintA),
                        Scansion::scan(b, lang.code, lang.script, hintB), lang);
}

TEST(Rhyme, KindsCarryTheirNames) {
  EXPECT_EQ(toText(RhymeKind::perfect), "perfect");
  EXPECT_EQ(toText(RhymeKind::slant), "slant");
  EXPECT_EQ(toText(RhymeKind::none), "none");
  // Membership goes by whole upper-case symbols, so NG is one entry and not N followed by G.
  EXPECT_EQ(Rhyme::consonants().size(), 22u);
  EXPECT_FALSE(Rhyme::consonants().contains("W"));
  EXPECT_TRUE(Rhyme::consonants().contains("NG"));
}

TEST(Rhyme, WordLevelRules) {
  EXPECT_EQ(Rhyme::fold("Été Über Ā"), "ete uber a");
  // The rime runs from the last group of vowels to the end: "bleu" keeps both letters of "eu". A
  // word without vowels is its own rime, which matters for "brr" in the Latin rules.
  const struct {
    std::string_view word, rime;
  } rimes[] = {{"chant", "ant"}, {"bleu", "eu"}, {"brr", "brr"}, {"aimer", "er"}, {"cœur", "œur"}, {"", ""}};
  for (const auto& c : rimes) EXPECT_EQ(Rhyme::rime(c.word), c.rime) << c.word;

  // Silent endings go, so that spelling does not hide a rhyme: "chantent" loses "ent" and "enfant"
  // its t. The two-letter "et" is left alone, and "aimer" keeps its r.
  const struct {
    std::string_view word, stem;
  } stems[] = {{"chantent", "chant"}, {"mes", "me"},    {"et", "et"},   {"aimer", "aimer"},
               {"enfant", "enfan"},   {"Fêtes", "fet"}, {"doux", "dou"}};
  for (const auto& c : stems) EXPECT_EQ(Rhyme::frenchStem(c.word), c.stem) << c.word;

  // Each of these letters folds to the plain vowel it shares a sound with, so ё can match о and я
  // can match а.
  EXPECT_EQ(Rhyme::russianFold("ЁЭЯЮЫ"), "оеауи");
  EXPECT_EQ(Rhyme::romanceTail("amor", "es"), "or");
  EXPECT_EQ(Rhyme::romanceTail("canción", "es"), "on");  // the i before the stress glides
  EXPECT_EQ(Rhyme::romanceTail("brr", "es"), "");
}

TEST(Rhyme, LatinAndRomanceRules) {
  // Equal rimes are perfect, and equal vowels with other consonants are slant: "ant" and "an"
  // share the a. The arguments here are already stems, as "enfan" shows.
  const struct {
    std::string_view a, b;
    RhymeKind kind;
  } latin[] = {
      {"erz", "erz", RhymeKind::perfect}, {"chant", "enfan", RhymeKind::slant}, {"chant", "mot", RhymeKind::none},
      {"brr", "grr", RhymeKind::slant},  // no vowels in either rime, the first not empty
      {"", "", RhymeKind::perfect},
  };
  for (const auto& c : latin) EXPECT_EQ(Rhyme::latin(c.a, c.b), c.kind) << c.a << " " << c.b;

  // Works on stressed tails instead of rimes. Here a first tail without vowels gives no rhyme,
  // where the Latin rules call "brr" and "grr" slant.
  EXPECT_EQ(Rhyme::romance("amor", "calor", "es"), RhymeKind::perfect);
  EXPECT_EQ(Rhyme::romance("amor", "sol", "es"), RhymeKind::slant);  // tails "or" and "ol"
  EXPECT_EQ(Rhyme::romance("amor", "mar", "es"), RhymeKind::none);   // "or" and "ar"
  EXPECT_EQ(Rhyme::romance("brr", "amor", "es"), RhymeKind::none);   // a first tail without vowels
}

TEST(Rhyme, MandarinClasses) {
  // Tone marks are ignored, but ü must stay apart from u: "lǜ" and "lù" fall into different
  // classes. After j the written u does not keep "juān" from joining "shān". An unknown final is
  // returned as it stands, without its initial.
  const struct {
    std::string_view pinyin, cls;
  } cases[] = {
      {"xue", "mie-xie"},   {"yue", "mie-xie"},   {"jie", "mie-xie"}, {"ye", "mie-xie"}, {"hǎo", "yao-tiao"},
      {"biāo", "yao-tiao"}, {"lǜ", "yi-qi"},      {"lü", "yi-qi"},    {"lù", "gu-su"},   {"zhōng", "zhong-dong"},
      {"shān", "yan-qian"}, {"juān", "yan-qian"}, {"ài", "huai-lai"}, {"xyzzy", "yzzy"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rhyme::mandarinClass(c.pinyin), c.cls) << c.pinyin;
}

TEST(Rhyme, BetweenLinesByLanguage) {
  // Rows marked needsTable depend on the English table; the rest must hold even when it is empty,
  // such as the invented "zorblat", which has to rhyme by its spelling.
  const bool haveCmu = !PronunciationData::cmu().empty();
  const struct {
    std::string_view a, b, language;
    RhymeKind kind;
    bool needsTable;
  } cases[] = {
      // The same last word rhymes in every language, Cantonese too.
      {"I walk at night", "we talk all NIGHT", "en", RhymeKind::perfect, false},
      {"我愛你", "我愛你", "yue", RhymeKind::perfect, false},
      {"我愛你", "我愛佢", "yue", RhymeKind::none, false},
      {"...!", "the night", "en", RhymeKind::none, false},
      {"it is time", "a little rhyme", "en", RhymeKind::perfect, true},
      {"it is time", "walk the line", "en", RhymeKind::slant, true},
      {"hold", "fled", "en", RhymeKind::slant, true},
      {"the zorblat", "a splat", "en", RhymeKind::perfect, false},
      {"mein Herz", "der Schmerz", "de", RhymeKind::perfect, false},
      {"mi amor", "el calor", "es", RhymeKind::perfect, false},
      {"mi amor", "el sol", "es", RhymeKind::slant, false},
      {"je veux aimer", "je veux chanter", "fr", RhymeKind::perfect, false},
      {"ils chantent", "un enfant", "fr", RhymeKind::slant, false},
      {"она поёт", "и снова ждёт", "ru", RhymeKind::slant, false},  // no hint: the last two letters
      {"мама", "рама", "ru", RhymeKind::perfect, false},
      {"дома", "слова", "ru", RhymeKind::none, false},
      {"молоко", "далеко", "ru", RhymeKind::slant, false},
      {"город", "голод", "ru", RhymeKind::slant, false},  // same two last letters, no stress known
      {"我想你", "下雪", "zh", RhymeKind::none, false},
      {"我的妈", "一朵花", "zh", RhymeKind::slant, false},  // mā and huā: fa-hua
      {"我爱她", "我的妈", "zh", RhymeKind::slant, false},
      {"दिल", "मिल", "hi", RhymeKind::perfect, false},
      {"कमल", "नकल", "hi", RhymeKind::slant, false},    // last syllables मल and कल
      {"राजा", "माला", "hi", RhymeKind::slant, false},  // only the vowel sign aa in common
      {"사랑", "바람", "ko", RhymeKind::none, false},
  };
  for (const auto& c : cases) {
    // Passes over just the dependent rows, so the other languages are still checked.
    if (c.needsTable && !haveCmu) continue;
    EXPECT_EQ(rhymeOf(c.a, c.b, c.language), c.kind) << c.a << " / " << c.b << " (" << c.language << ")";
  }
}

TEST(Rhyme, RussianStressDecidesWhenBothLinesKnowIt) {
  // Stress on different vowels: the stressed tails differ, so no rhyme even though the
  // last two letters agree.
  EXPECT_EQ(rhymeOf("замок", "замок", "ru", "за́мок", "замо́к"), RhymeKind::perfect);  // same word
  // The same pair is slant in the table above, where no stress is given. Marks on the first and
  // the second vowel turn it into no rhyme.
  EXPECT_EQ(rhymeOf("город", "голод", "ru", "го́род", "голо́д"), RhymeKind::none);
  // With the stress on matching vowels, the letters after it need not all agree: р against л still
  // counts as perfect here.
  EXPECT_EQ(rhymeOf("город", "холод", "ru", "го́род", "хо́лод"), RhymeKind::perfect);
  EXPECT_EQ(rhymeOf("ветер", "вечер", "ru", "ве́тер", "ве́чер"), RhymeKind::perfect);
  EXPECT_EQ(rhymeOf("руки", "духи", "ru", "ру́ки", "ду́хи"), RhymeKind::slant);
}

}  // namespace
}  // namespace brevanto
