/*
 * Pins the behaviour of the song language table, its free-text lookup, the script ranges and the
 * stress model helpers. The lookup and range tests walk arrays of input and expected result, with
 * a trace naming the failing row. Table order matters as much as content, because some checks
 * address entries by index.
 */
#include "voice/lyrics/SongLanguage.h"

namespace brevanto {
namespace {

TEST(SongLanguage, TableHoldsTheTwentyOneLanguagesInOrder) {
  const auto& all = SongLanguage::all();
  // ASSERT rather than EXPECT: a shorter table ends the test here, before all[19] could read past
  // the end.
  ASSERT_EQ(all.size(), 21u);
  std::vector<std::string> codes;
  for (const auto& l : all) codes.push_back(l.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "es", "pt", "it", "fr", "de", "ru", "ar", "zh", "yue", "hi",
                                             "mr", "ur", "pa", "bn", "ta", "te", "kn", "ml", "ja", "ko"}));
  EXPECT_EQ(all[0], SongLanguage::english());
  const SongLanguage cantonese{"yue", "Cantonese", SongScript::han, StressModel::tonalStrict};
  EXPECT_EQ(all[9], cantonese);
  EXPECT_EQ(all[19].script, SongScript::kana);
  EXPECT_EQ(all[19].stressModel, StressModel::moraTimed);
  // Equal values must hash equally, or lookups in unordered containers would miss entries.
  EXPECT_EQ(std::hash<SongLanguage>{}(all[0]), std::hash<SongLanguage>{}(SongLanguage::english()));
}

// Spaces and tabs around the text are ignored, as is case, so "\tHI\t" gives hi, yet "hi\n" falls
// back to en. A known name may be followed by more words, and the leading one decides: "Chinese
// (Cantonese)" gives zh, not yue. Codes get no such leniency, so "es-MX" gives en. Absent, blank,
// unmatched and malformed UTF-8 input also ends at English.
TEST(SongLanguage, FindResolvesCodesNamesAndPrefixes) {
  const struct {
    std::optional<std::string_view> text;
    std::string_view code;
  } cases[] = {
      {std::nullopt, "en"},
      {"", "en"},
      {"   ", "en"},
      {" HI ", "hi"},
      {"\tHI\t", "hi"},
      {"hindi", "hi"},
      {"Hindi film song", "hi"},
      {"yue", "yue"},
      {"Cantonese", "yue"},
      {"Chinese (Cantonese)", "zh"},
      {"chinese", "zh"},
      {"Chinese (Mandarin)", "zh"},
      {"Mandarin ballad", "zh"},
      {"es-MX", "en"},
      {"pt-br", "en"},
      {"español", "en"},
      {"日本語", "en"},
      {"English (UK)", "en"},
      {"hi\n", "en"},
      {"Japanese city pop", "ja"},
      {"KO", "ko"},
      {"Portuguese", "pt"},
      {"\xff\xfe", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? std::string(*c.text) : std::string("(none)"));
    EXPECT_EQ(SongLanguage::find(c.text).code, c.code);
  }
}

// Several rows sit just past a block's edge: 0x0980 follows Devanagari's last scalar 0x097F, and
// 0xD7A4 follows the last Hangul syllable 0xD7A3. Han and kana are asymmetric: kana accepts the
// ideograph 0x65E5, while han rejects the hiragana 0x3042.
TEST(SongScript, ContainsTestsTheScalarRanges) {
  const struct {
    SongScript script;
    char32_t scalar;
    bool inside;
  } cases[] = {
      {SongScript::latin, U'A', true},         {SongScript::latin, 0x00E9, true},
      {SongScript::latin, 0x00DF, true},       {SongScript::latin, 0x1EC7, true},
      {SongScript::latin, 0x00D7, true},  // only the ranges are tested
      {SongScript::latin, 0x00F7, true},       {SongScript::latin, U'3', false},
      {SongScript::latin, U' ', false},        {SongScript::latin, U'!', false},
      {SongScript::cyrillic, 0x0416, true},    {SongScript::devanagari, 0x0915, true},
      {SongScript::devanagari, 0x0980, false}, {SongScript::bengali, 0x0995, true},
      {SongScript::gurmukhi, 0x0A15, true},    {SongScript::tamil, 0x0B95, true},
      {SongScript::telugu, 0x0C15, true},      {SongScript::kannada, 0x0C95, true},
      {SongScript::malayalam, 0x0D15, true},   {SongScript::arabic, 0x0628, true},
      {SongScript::arabic, 0xFEFF, true},      {SongScript::arabic, 0x0700, false},
      {SongScript::han, 0x65E5, true},         {SongScript::han, 0x20000, true},
      {SongScript::han, 0x3042, false},        {SongScript::kana, 0x3042, true},
      {SongScript::kana, 0x65E5, true},        {SongScript::hangul, 0xAC00, true},
      {SongScript::hangul, 0xD7A4, false},
  };
  for (const auto& c : cases) {
    // The scalar is printed in decimal, so a failure on 0x0980 shows as 2432.
    SCOPED_TRACE(std::string(toText(c.script)) + " " + std::to_string(static_cast<unsigned>(c.scalar)));
    EXPECT_EQ(scriptContains(c.script, c.scalar), c.inside);
  }
  EXPECT_EQ(brahmicBlockStart(SongScript::malayalam), U'\x0D00');
  EXPECT_EQ(brahmicBlockStart(SongScript::arabic), std::nullopt);
}

TEST(StressModel, RawValuesRoundTripAndDerivedTestsHold) {
  const auto models = allCases<StressModel>();
  ASSERT_EQ(models.size(), 8u);
  for (auto m : models) EXPECT_EQ(fromText<StressModel>(toText(m)), m);
  // Unknown text yields nullopt here, unlike SongLanguage::find, which falls back to English.
  EXPECT_EQ(fromText<StressModel>("tonal"), std::nullopt);
  EXPECT_EQ(fromText<SongScript>("cjk"), std::nullopt);
  EXPECT_EQ(allCases<SongScript>().size(), 13u);
  // Both lists fill in allCases order, so the comparisons below also fix the relative order of the
  // enumerators.
  std::vector<StressModel> tonal, counting;
  for (auto m : models) {
    if (isTonal(m)) tonal.push_back(m);
    if (isSyllableCounting(m)) counting.push_back(m);
  }
  EXPECT_EQ(tonal, (std::vector{StressModel::tonalStrict, StressModel::tonalLoose}));
  EXPECT_EQ(counting, (std::vector{StressModel::syllableTimed, StressModel::quantity}));
}

}  // namespace
}  // namespace brevanto
