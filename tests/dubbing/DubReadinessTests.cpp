// Whether a translator can work for a pair of languages with the keys and model at
// hand, the first unmet need named; the speaking rate measured from the takes or
// taken from the language's typical one; and what each service is told it gets.
#include <gtest/gtest.h>

#include "dubbing/DubCenter.h"
#include "dubbing/DubCost.h"
#include "dubbing/DubError.h"
#include "support/EventWait.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

// Each case builds a DubCenter whose keys and model are plain flags, calls checkReady and compares
// the text of whatever it throws. An empty string means nothing was thrown, so a case expecting
// readiness fails with the message of the unexpected error.
TEST(DubReadiness, TheFirstUnmetNeedIsNamed) {
  testing::ensureCoreApplication();
  struct Case {
    std::string name;
    bool eleven, sarvam, model;
    DubTranslator translator;
    std::string from, to;
    std::string error;  // empty: ready
  };
  // Expected texts come from the same error factories the code throws from, so rewording a message
  // does not break this table; the wording itself is pinned elsewhere.
  const std::string noSarvam = VoiceError::noKey(VoiceServiceID::sarvam).what();
  const std::string noEleven = VoiceError::noKey(VoiceServiceID::elevenLabs).what();
  // Languages in the table are named in the error ("od-IN" reads as Odia), while a tag it lacks is
  // shown as given, such as "xx-YY" or "sw". "hi-IN" to "hi" is refused because both reduce to the
  // same language.
  const std::vector<Case> cases = {
      {"Sarvam English to Hindi", false, true, false, DubTranslator::sarvam, "en-IN", "hi-IN", ""},
      {"Sarvam English to French", false, true, false, DubTranslator::sarvam, "en-IN", "fr",
       DubError::noTranslator("English to French").what()},
      {"Sarvam Hindi to Hindi", false, true, false, DubTranslator::sarvam, "hi-IN", "hi",
       DubError::noTranslator("Hindi to Hindi").what()},
      {"Sarvam without a key, the pair fine", true, false, true, DubTranslator::sarvam, "en", "hi", noSarvam},
      {"an unknown source stands for itself", false, true, false, DubTranslator::sarvam, "xx-YY", "hi",
       DubError::noTranslator("xx-YY to Hindi").what()},
      {"a language model", false, false, true, DubTranslator::languageModel, "en", "fr", ""},
      {"no language model", true, true, false, DubTranslator::languageModel, "en", "fr", DubNoModel().what()},
      {"automatic into Spanish", true, false, false, DubTranslator::automatic, "en", "es", ""},
      {"automatic without a key", false, true, true, DubTranslator::automatic, "en", "es", noEleven},
      {"automatic into Bengali", true, false, false, DubTranslator::automatic, "en", "bn",
       DubError::noTranslator("English to Bengali with ElevenLabs dubbing").what()},
      {"automatic into Odia", true, false, false, DubTranslator::automatic, "en", "od-IN",
       DubError::noTranslator("English to Odia with ElevenLabs dubbing").what()},
      {"automatic into a language not in the table", true, false, false, DubTranslator::automatic, "en", "sw",
       DubError::noTranslator("English to sw with ElevenLabs dubbing").what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DubCenter::Environment e;
    // The case is captured by copy at each level, so the callbacks stay valid wherever the center
    // and its client keep them, whatever happens to the loop's reference.
    e.voices = [c] {
      VoiceClient::Environment v;
      v.key = [c](VoiceServiceID s) -> std::optional<std::string> {
        // The conditional picks the flag first and the if then tests it: ElevenLabs answers with
        // one flag, any other service with the Sarvam one.
        if (s == VoiceServiceID::elevenLabs ? c.eleven : c.sarvam) return "k";
        return std::nullopt;
      };
      return std::make_unique<VoiceClient>(std::move(v));
    };
    e.hasLanguageModel = [c] { return c.model; };
    const DubCenter center(std::move(e));
    std::string error;
    try {
      // Catching std::exception lets one comparison cover errors of different types, here
      // VoiceError, DubError and DubNoModel.
      center.checkReady(c.translator, c.from, c.to);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    EXPECT_EQ(error, c.error);
  }
}

// Makes a line whose take says exactly its translation, so the take belongs to the current text;
// the length in milliseconds is what the cases vary.
DubLine spoken(const std::string& text, double ms) {
  DubLine l;
  l.translation = text;
  DubTake t;
  t.text = text;
  t.spokenMs = ms;
  l.take = t;
  return l;
}

TEST(DubReadiness, TheRateIsMeasuredFromFourSecondsOfTakesElseTheLanguagesOwn) {
  struct Case {
    std::string name, language;
    std::vector<DubLine> lines;
    double rate;
  };
  // Four seconds of speech is the least that is measured: at 3999 ms Tamil keeps its table rate of
  // 11. At 4000 ms the trimmed Latin text gives 10 characters and the Devanagari word 3, although
  // it has six code points, so the rate is 13 / 4 = 3.25 a second. Nine seconds of blanks still
  // count no characters and fall back to the table, and an unlisted language gets 13.
  const std::vector<Case> cases = {
      {"3999 ms of takes: the table", "ta", {spoken("abcdefghij", 3999)}, 11.0},
      {"4000 ms: measured",
       "ta",
       {spoken("  abcdefghij  ", 2000), spoken("\u0928\u092E\u0938\u094D\u0924\u0947", 2000)},
       13.0 / 4.0},
      {"takes of spaces only give no characters", "hi", {spoken("   ", 9000)}, 13.0},
      {"od and or are both in the table", "od-IN", {}, 12.0},
      {"Japanese", "ja_JP", {}, 8.0},
      {"a code the table lacks", "sw", {}, 13.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DubScript s;
    s.targetLanguage = c.language;
    s.lines = c.lines;
    EXPECT_DOUBLE_EQ(s.speakingRate(), c.rate);
  }
}

TEST(DubReadiness, EachServiceIsToldWhatItGets) {
  DubScript s;
  s.translator = DubTranslator::sarvam;
  // The voice's id and name are both lower case here, yet the note must show "Shubh".
  s.voice = {DubVoiceKind::indian, "shubh", "shubh", "bulbul:v3"};
  DubLine a, b;
  // The first line starts at 1 s and the last ends at 91 s, so the dub spans 90 s, the 1:30
  // expected below. The 78 s of silence between them counts; the lines alone last 12 s.
  a.sourceStartMs = 1000, a.sourceEndMs = 2000, b.sourceStartMs = 80000, b.sourceEndMs = 91000;
  s.lines = {a, b};
  const std::string local =
      "Separating your voice from the music and room sound, fitting and mixing happen on this computer.";
  EXPECT_EQ(DubCost::dataSharingNotes(s, false),
            (std::vector<std::string>{"Sarvam gets the text of your 2 sentences to translate (no audio).",
                                      "Sarvam gets the translated text, a line at a time, and sends back speech in "
                                      "Bulbul's Shubh.",
                                      local}));
  s.translator = DubTranslator::languageModel;
  // With the person's own voice and the flag set, a cloning note comes between translating and
  // speaking, and the speaking note says "your voice" instead of using the name field.
  s.voice = {DubVoiceKind::myVoice, "", "Your voice", "eleven_v4"};
  EXPECT_EQ(DubCost::dataSharingNotes(s, true),
            (std::vector<std::string>{
                "Your language model (Settings \u203A AI) gets the text of your 2 sentences to translate (no audio).",
                "ElevenLabs gets up to 2 minutes of your microphone once, to make your voice clone (kept on your "
                "ElevenLabs account until you delete it).",
                "ElevenLabs gets the translated text, a line at a time, and sends back speech in your voice.", local}));
  // A stock voice needs no clone, so the speaking note moves up to index 1, straight after the
  // translation's.
  s.voice = {DubVoiceKind::elevenStock, "v1", "Aria", "eleven_v4"};
  EXPECT_EQ(DubCost::dataSharingNotes(s, false)[1],
            "ElevenLabs gets the translated text, a line at a time, and sends back speech in Aria.");
  // Automatic dubbing replaces the whole list with one note: audio is sent instead of text, and
  // the note about separating and mixing on this computer is gone.
  s.translator = DubTranslator::automatic;
  EXPECT_EQ(DubCost::dataSharingNotes(s, true),
            std::vector<std::string>{"ElevenLabs gets your microphone audio for the 1:30 being dubbed, and returns the "
                                     "dubbed audio and its subtitles. Nothing else (no picture, no other projects)."});
  const auto items = DubCost::estimate(s, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].what, "Dub 1:30 of speech (ElevenLabs dubbing)");
  // 1.5 minutes at 3000 credits a minute.
  EXPECT_EQ(items[0].credits, 4500);
  s.automaticJobID = "p/hi";
  EXPECT_TRUE(DubCost::estimate(s, {}).empty()) << "a dub paid for and only resumed costs nothing more";
}

}  // namespace
}  // namespace brevanto
