/*
 * Pins down the language table, script detection, stored language choices and the labels made from
 * them. Identifiers are reduced to a lower-case code for table lookups, yet a stored choice keeps
 * its text exactly, so many tests set a lenient lookup against a strict comparison. Most tests are
 * plain functions over small case tables. The label tests use a fixture that fixes the ICU default
 * locale, because names of languages outside the table come from the system.
 */
#include <set>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "model/transcript/SpeechLanguage.h"
#include "speech/SpeechRouter.h"

namespace brevanto {
namespace {

// Display names depend on the current locale; pin it to US English for the test.
class EnglishLocale : public ::testing::Test {
 protected:
  // ICU's default locale belongs to the whole process, so the old one is saved first and put back
  // in TearDown, which googletest runs even when the assertion here fails.
  void SetUp() override {
    saved_ = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }

 private:
  icu::Locale saved_;
};

TEST(LanguageCode, TakesTheLowerCasedFirstPart) {
  // Separators at the front are skipped, so "_en-US" gives "en" and not an empty code; text made
  // of separators alone gives "".
  const std::pair<const char*, const char*> cases[] = {
      {"pt-BR", "pt"}, {"zh_Hant_TW", "zh"}, {"HI", "hi"}, {"", ""}, {"-_-", ""}, {"_en-US", "en"}, {"kok", "kok"},
  };
  for (const auto& [identifier, code] : cases) EXPECT_EQ(languageCode(identifier), code) << identifier;
}

TEST(SpeechLanguageTable, HoldsTheTwentyTwoLanguagesFoundByCodeOnly) {
  const auto& all = SpeechLanguage::all();
  ASSERT_EQ(all.size(), 22u);
  std::set<std::string> codes;
  for (std::size_t i = 0; i < all.size(); ++i) {
    codes.insert(all[i].code);
    // A strict comparison: it checks that the table is sorted by name and also that no name occurs
    // twice.
    if (i > 0) {
      EXPECT_LT(all[i - 1].name, all[i].name);
    }
    EXPECT_EQ(SpeechLanguage::find(all[i].code), all[i]);
    // A native name is written in the language's own script.
    EXPECT_EQ(detectScript(all[i].nativeName), all[i].script) << all[i].code;
  }
  EXPECT_EQ(codes.size(), 22u);

  for (const char* id : {"hi-IN", "hi_IN", "HI", "hi"}) EXPECT_EQ(SpeechLanguage::find(id)->name, "Hindi") << id;
  // A three-letter code for a listed language, its English name, and a valid code outside the
  // table all find nothing.
  for (const char* id : {"hin", "Hindi", "", "en-IN", "-"}) EXPECT_FALSE(SpeechLanguage::find(id)) << id;
  EXPECT_EQ(SpeechLanguage::find("mni-IN")->nativeName, "ꯃꯩꯇꯩꯂꯣꯟ");

  // The entry found by lookup must hash and compare equal to the one in the table, or the set
  // would grow to 23.
  std::unordered_set<SpeechLanguage> set(all.begin(), all.end());
  set.insert(*SpeechLanguage::find("ta"));
  EXPECT_EQ(set.size(), 22u);
}

TEST(SpeechScripts, ClassifiesCodePointsInTableOrder) {
  // Mostly the edges of Unicode blocks, where an off-by-one would show: 0x08FF is still Arabic and
  // 0x0900 already Devanagari, while 0x0D7F is Malayalam and 0x0D80 has no script.
  const std::pair<char32_t, std::optional<SpeechScript>> cases[] = {
      {U'a', std::nullopt},
      {U'5', std::nullopt},
      {0x08FF, SpeechScript::arabic},
      {0x0900, SpeechScript::devanagari},
      {0x097F, SpeechScript::devanagari},
      {0x0980, SpeechScript::bengali},
      {0x1CD0, SpeechScript::devanagari},
      {0x1CFF, SpeechScript::devanagari},
      {0xA8E0, SpeechScript::devanagari},
      {0x0A7F, SpeechScript::gurmukhi},
      {0x0AFF, SpeechScript::gujarati},
      {0x0B00, SpeechScript::oriya},
      {0x0B80, SpeechScript::tamil},
      {0x0C7F, SpeechScript::telugu},
      {0x0C80, SpeechScript::kannada},
      {0x0D7F, SpeechScript::malayalam},
      {0x0D80, std::nullopt},
      {0x1C50, SpeechScript::olChiki},
      {0x1C80, std::nullopt},
      {0xAAE0, SpeechScript::meeteiMayek},
      {0xABFF, SpeechScript::meeteiMayek},
      {0x0750, SpeechScript::arabic},
      {0x0780, std::nullopt},
      {0xFB50, SpeechScript::arabic},
      {0xFE70, SpeechScript::arabic},
      {0xFEFF, SpeechScript::arabic},
      {0xFF00, std::nullopt},
      {0x1F600, std::nullopt},
  };
  for (const auto& [scalar, script] : cases)
    EXPECT_EQ(scriptOf(scalar), script) << std::hex << static_cast<unsigned>(scalar);

  EXPECT_EQ(detectScript("hello नमस्ते"), SpeechScript::devanagari);
  // The first script met decides, not the most frequent: the Tamil word has 5 code points and the
  // Devanagari one 6. Latin letters are passed over because scriptOf gives them no script.
  EXPECT_EQ(detectScript("Ok, தமிழ் and हिन्दी"), SpeechScript::tamil);
  // Latin is the answer when no character has a script, which covers digits, punctuation and empty
  // text.
  EXPECT_EQ(detectScript("12, 34!"), SpeechScript::latin);
  EXPECT_EQ(detectScript(""), SpeechScript::latin);
  EXPECT_EQ(detectScript("\xff\xfe اردو"), SpeechScript::arabic);  // malformed bytes are skipped

  EXPECT_EQ(fromText<SpeechScript>("meeteiMayek"), SpeechScript::meeteiMayek);
  EXPECT_FALSE(fromText<SpeechScript>("Latin"));
  // The twelve scripts in the cases above, plus latin.
  EXPECT_EQ(allCases<SpeechScript>().size(), 13u);
}

TEST(SpeechLanguageChoiceText, ParsesStoredTextExactly) {
  using C = SpeechLanguageChoice;
  // The keywords match by exact text, so a capital or a leading space turns one into a language
  // identifier. Empty text means the computer's language. "automatic" and "detect" are read as
  // synonyms, but storedValue() writes "auto".
  const std::pair<const char*, C> cases[] = {
      {"device", C::device()},           {"", C::device()},
      {"auto", C::automatic()},          {"automatic", C::automatic()},
      {"detect", C::automatic()},        {"Auto", C::language("Auto")},
      {"Device", C::language("Device")}, {"hi-IN", C::language("hi-IN")},
      {" auto", C::language(" auto")},
  };
  for (const auto& [stored, choice] : cases) EXPECT_EQ(C::parse(stored), choice) << stored;
  EXPECT_FALSE(SpeechLanguage::find(*C::parse("Auto").languageIdentifier()));

  EXPECT_EQ(C::device().storedValue(), "device");
  EXPECT_EQ(C::automatic().storedValue(), "auto");
  EXPECT_EQ(C::language("zh_Hant_TW").storedValue(), "zh_Hant_TW");
  // Choices compare by their text, although both of these would find Hindi in the table.
  EXPECT_NE(C::language("hi-IN"), C::language("hi-in"));
  EXPECT_EQ(std::hash<C>{}(C::language("hi-IN")), std::hash<C>{}(C::parse("hi-IN")));
}

TEST(SpeechLanguageChoiceDefault, FollowsPreferredLanguagesThenRegion) {
  using C = SpeechLanguageChoice;
  using Langs = std::vector<std::string>;
  // The first preferred language found in the table wins and is given the region India: "en-GB" is
  // passed over for "mr-IN", and "HI_in" beats the later "bn". With no such language, "en-IN" in
  // region "in" gives automatic detection, while "en-US" in "US" gives the computer's language.
  EXPECT_EQ(C::defaultChoice(Langs{"en-GB", "mr-IN"}, "GB"), C::language("mr-IN"));
  EXPECT_EQ(C::defaultChoice(Langs{"ta"}, std::nullopt), C::language("ta-IN"));
  EXPECT_EQ(C::defaultChoice(Langs{"HI_in", "bn"}, "US"), C::language("hi-IN"));
  EXPECT_EQ(C::defaultChoice(Langs{"en-IN"}, "in"), C::automatic());
  EXPECT_EQ(C::defaultChoice(Langs{"en-US"}, "US"), C::device());
  EXPECT_EQ(C::defaultChoice(Langs{}, std::nullopt), C::device());
}

using SpeechLabels = EnglishLocale;

TEST_F(SpeechLabels, ChoiceLabels) {
  using C = SpeechLanguageChoice;
  EXPECT_EQ(C::device().label(), "This computer's language");
  EXPECT_EQ(C::automatic().label(), "Detect automatically");
  // A table language shows its English and native names without a region; the others get the
  // system's display name, region included.
  EXPECT_EQ(C::language("ta-IN").label(), "Tamil \u00B7 தமிழ்");
  EXPECT_EQ(C::language("HI").label(), "Hindi \u00B7 हिन्दी");
  EXPECT_EQ(C::language("en-US").label(), "English (United States)");
  EXPECT_EQ(C::language("fr_CA").label(), "French (Canada)");
  // No display name known to the system: the identifier itself.
  for (const char* id : {"Auto", "qq-ZZ", "xyz", "-"}) EXPECT_EQ(C::language(id).label(), id);
}

TEST_F(SpeechLabels, TranscriptLanguageLabels) {
  Transcript t;
  t.locale = "hi-IN";
  t.detected = true;
  EXPECT_EQ(t.languageLabel(), "Hindi (detected)");
  // False and unset both drop the suffix; only true adds "(detected)". Unlike a choice's label,
  // this one leaves out the native name.
  t.detected = false;
  EXPECT_EQ(t.languageLabel(), "Hindi");
  t.locale = "en-US";
  t.detected.reset();
  EXPECT_EQ(t.languageLabel(), "English (United States)");
  t.locale = "de";
  t.detected = true;
  EXPECT_EQ(t.languageLabel(), "German (detected)");
  t.locale = "qq";
  t.detected.reset();
  EXPECT_EQ(t.languageLabel(), "qq");
  t.locale = "";
  EXPECT_EQ(t.languageLabel(), "");
}

TEST(RouterErrors, NameTheLanguageThatNeedsTheModel) {
  const auto hindi = SpeechRouter::RouterError::modelMissing("Hindi");
  EXPECT_STREQ(hindi.what(),
               "Hindi needs the Indian-language speech model. Add it with brevanto models import indic FOLDER.");
  EXPECT_EQ(hindi.kind(), SpeechRouter::RouterError::Kind::modelMissing);
  EXPECT_EQ(hindi.subject(), "Hindi");
  // The constant fills the place of a language name, so the same sentence template still reads
  // properly.
  const auto engine = SpeechRouter::RouterError::modelMissing(std::string(SpeechRouter::RouterError::thisLanguage));
  EXPECT_STREQ(
      engine.what(),
      "This language needs the Indian-language speech model. Add it with brevanto models import indic FOLDER.");
}

}  // namespace
}  // namespace brevanto
