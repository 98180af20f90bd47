// What each voiceover engine speaks and needs, the engine suggested for a language,
// the language table, the open engine's voices and the estimate's labels.
#include <gtest/gtest.h>

#include "generate/ComfyFlow.h"
#include "voice/VoiceoverEngine.h"

namespace brevanto {
namespace {

using E = VoiceoverEngine;

// Each table runs its rows through one function with EXPECT, so a wrong row is reported with its
// input and the later rows are still checked.
TEST(VoiceoverEngine, LanguagesSupportAndSuggestions) {
  struct Find {
    std::optional<std::string> text;
    std::string code;
  };
  // The text may be a base code, a full code, a display name in another letter case, or missing.
  // "en" settles on en-US although en-IN has the same base, while a full "en-IN" keeps its region.
  // Missing text gives en-US.
  for (const auto& f : std::vector<Find>{{"en", "en-US"},
                                         {"hi", "hi-IN"},
                                         {"English (India)", "en-IN"},
                                         {"en-IN", "en-IN"},
                                         {"english", "en-US"},
                                         {"Chinese (Mandarin)", "zh-CN"},
                                         {std::nullopt, "en-US"}}) {
    EXPECT_EQ(VoiceLanguage::find(f.text).code, f.code) << f.text.value_or("(none)");
  }
  // The size is pinned, so adding a language to the table means changing this number too.
  EXPECT_EQ(VoiceLanguage::all().size(), 21u);
  EXPECT_EQ(VoiceLanguage::baseCode("pt-BR"), "pt");
  EXPECT_EQ(VoiceLanguage::baseCode("pt"), "pt");

  struct Support {
    E engine;
    std::string code;
    bool speaks;
  };
  // Support goes by the full code, not the base language: Sarvam speaks en-IN but not en-US. The
  // last row shows that the match is case-sensitive: "EN-us" is refused, although the open engine
  // is the one suggested for en-US further down.
  for (const auto& s : std::vector<Support>{{E::sarvam, "en-US", false},
                                            {E::sarvam, "en-IN", true},
                                            {E::sarvam, "de-DE", false},
                                            {E::sarvam, "te-IN", true},
                                            {E::elevenLabs, "te-IN", false},
                                            {E::elevenLabs, "ta-IN", true},
                                            {E::mac, "te-IN", true},
                                            {E::open, "ta-IN", false},
                                            {E::open, "EN-us", false}}) {
    EXPECT_EQ(supports(s.engine, s.code), s.speaks) << rawValue(s.engine) << " " << s.code;
  }
  // The counts stand in the order of kVoiceoverEngines, so reordering that array, or giving an
  // engine another language, changes this row. The loop bound of 4 has to stay equal to the number
  // of entries here.
  const std::size_t sizes[] = {12, 20, 13, 10};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(languageCodes(kVoiceoverEngines[i]).size(), sizes[i]);

  struct Suggest {
    std::string code;
    bool runPod, sarvam;
    E engine;
  };
  // The two flags say whether RunPod and Sarvam are set up. With both, en-US goes to the open
  // engine but te-IN to Sarvam. A Sarvam setup alone wins hi-IN but not en-IN, which goes to this
  // computer's voice even though Sarvam speaks it. With neither flag, te-IN also falls back to
  // this computer.
  for (const auto& s : std::vector<Suggest>{{"en-US", true, true, E::open},
                                            {"te-IN", true, true, E::sarvam},
                                            {"en-IN", false, true, E::mac},
                                            {"te-IN", false, false, E::mac},
                                            {"hi-IN", false, true, E::sarvam}}) {
    EXPECT_EQ(suggestedEngine(s.code, s.runPod, s.sarvam), s.engine) << s.code;
  }
}

TEST(VoiceoverEngine, NamesHintsAndVoices) {
  // The raw names are checked in both directions, so a name that is written can be read back as
  // the same engine.
  const std::vector<std::pair<E, std::string>> raws = {
      {E::open, "open"}, {E::mac, "mac"}, {E::elevenLabs, "elevenlabs"}, {E::sarvam, "sarvam"}};
  for (const auto& [engine, raw] : raws) {
    EXPECT_EQ(rawValue(engine), raw);
    EXPECT_EQ(voiceoverEngineFromRaw(raw), engine);
  }
  // Reading a raw name doesn't fold case: the enumerator's own spelling, with its capital L, is
  // unknown and gives no engine instead of a default.
  EXPECT_EQ(voiceoverEngineFromRaw("elevenLabs"), std::nullopt);
  EXPECT_EQ(title(E::mac), "On this computer");
  EXPECT_EQ(title(E::open), "Open voice");

  // The flags in the second argument stand for the GPU, ElevenLabs and Sarvam, in that order;
  // empty braces mean that none is set up. An engine looks at its own flag: in the last Sarvam row
  // the first two are false and there is still no hint.
  EXPECT_EQ(setupHint(E::open, {}), "Connect your GPU");
  EXPECT_EQ(setupHint(E::mac, {}), std::nullopt);
  EXPECT_EQ(setupHint(E::elevenLabs, {true, false, true}), "Add your ElevenLabs key");
  EXPECT_EQ(setupHint(E::sarvam, {true, true, false}), "Add your Sarvam key");
  EXPECT_EQ(setupHint(E::sarvam, {false, false, true}), std::nullopt);

  EXPECT_EQ(VoiceChoice::sarvamVoices().size(), 5u);
  // Index 2 pins the order of the list as well as this voice's texts. The extra parentheses are
  // needed because the preprocessor would otherwise split the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(VoiceChoice::sarvamVoices()[2], (VoiceChoice{"ritu", "Ritu", "Female, warm and calm.", false}));

  // A null flow and a flow without a "voice" input both give an empty list, so a caller needs no
  // check of its own before asking.
  EXPECT_TRUE(VoiceChoice::openVoices(nullptr).empty());
  ComfyFlow flow;
  EXPECT_TRUE(VoiceChoice::openVoices(&flow).empty());
  ComfyFlow::Input voice;
  voice.key = "voice";
  voice.options = std::vector<std::string>{"Nova", "Ash"};
  flow.inputs.push_back(voice);
  // The option's text serves as both the id and the shown name, in the order of the options; the
  // sample stays empty while the input has no expansions.
  EXPECT_EQ(VoiceChoice::openVoices(&flow),
            (std::vector<VoiceChoice>{{"Nova", "Nova", "", false}, {"Ash", "Ash", "", false}}));
  // Expansions are looked up by the option's text. A voice_sample that is a number, as Ash has
  // here, counts as no sample and doesn't throw.
  flow.inputs[0].expands =
      std::map<std::string, RunValues>{{"Nova", {{"voice_sample", "Bright."}}}, {"Ash", {{"voice_sample", 3}}}};
  EXPECT_EQ(VoiceChoice::openVoices(&flow)[0].sample, "Bright.");
  EXPECT_EQ(VoiceChoice::openVoices(&flow)[1].sample, "");  // not text
}

TEST(VoiceoverEstimate, PriceAndTimeLabels) {
  using C = VoiceoverEstimate::Currency;
  // An amount below the smallest shown unit, one cent or one rupee, gets the "<" form, and exactly
  // one unit gets "~". Rupees round up to a whole number, 3.2 to 4, while 0.123 dollars shows as
  // 0.12.
  for (const auto& [currency, amount, label] :
       std::vector<std::tuple<C, double, std::string>>{{C::free, 0, "Free"},
                                                       {C::usd, 0.01, "~$0.01"},
                                                       {C::usd, 0.004, "< $0.01"},
                                                       {C::usd, 0.123, "~$0.12"},
                                                       {C::inr, 1, "~\u20B91"},
                                                       {C::inr, 0.5, "< \u20B91"},
                                                       {C::inr, 3.2, "~\u20B94"}}) {
    EXPECT_EQ((VoiceoverEstimate{currency, 0, amount}.priceLabel()), label) << amount;
  }
  // Below 3 seconds the label is "instant". From there to just under 90 the seconds go up to the
  // next multiple of five, so 21 gives 25 and not the nearer 20. From 90 on it is the nearest
  // minute with halves going up: 149 / 60 is 2.48 and gives 2, 150 / 60 is 2.5 and gives 3.
  for (const auto& [seconds, label] : std::vector<std::pair<double, std::string>>{{2.9, "instant"},
                                                                                  {3, "~5 s"},
                                                                                  {21, "~25 s"},
                                                                                  {87, "~90 s"},
                                                                                  {89, "~90 s"},
                                                                                  {90, "~2 min"},
                                                                                  {149, "~2 min"},
                                                                                  {150, "~3 min"}}) {
    EXPECT_EQ((VoiceoverEstimate{C::free, seconds, 0}.timeLabel()), label) << seconds;
  }
}

}  // namespace
}  // namespace brevanto
