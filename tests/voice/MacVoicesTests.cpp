// The voices of this computer offered for a language, their order and labels, the
// default and the speaking voice; and the voiceover's result record.
#include <gtest/gtest.h>

#include "voice/MacVoices.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {
namespace {

using MacVoices::Candidate;

// Checks how a list of voice candidates becomes the choices offered for a language, and how a
// default or a wanted voice is picked from them. Most checks pass a fixed candidate list, so they
// don't depend on the machine; one test uses the voices installed here and is skipped when there
// are none. The last test covers the voiceover record's JSON, the paths taken for voiceover audio
// and two error sentences.
std::vector<std::string> ids(const std::vector<VoiceChoice>& choices) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(c.id);
  return out;
}

TEST(MacVoices, ChoicesForALanguageAreRankedAndLabelled) {
  const std::vector<Candidate> voices = {
      {"alex", "Alex", "en-US", false, false, 1},     {"zoe", "Zoe", "en-US", false, false, 3},
      {"daniel", "Daniel", "en-GB", false, false, 2}, {"bells", "Bells", "en-US", false, true, 1},
      {"me", "Me", "en-US", true, false, 1},          {"amy", "Amy", "en-US", false, false, 2},
      {"lekha", "Lekha", "hi-IN", false, false, 1}};
  // Higher quality comes first (3, 2, 1), then the voice with the second flag set, then the
  // person's own. Daniel is left out because en-US has voices of its own. In the wider list below,
  // amy precedes daniel at equal quality although it is listed after it.
  EXPECT_EQ(ids(MacVoices::choices(voices, "en-US")), (std::vector<std::string>{"zoe", "amy", "alex", "bells", "me"}));
  // No voice for the exact code: every voice of the language.
  EXPECT_EQ(ids(MacVoices::choices(voices, "en-IN")),
            (std::vector<std::string>{"zoe", "amy", "daniel", "alex", "bells", "me"}));
  // With no voice of the language at all the list is empty; other languages are not offered
  // instead.
  EXPECT_TRUE(MacVoices::choices(voices, "ta-IN").empty());

  // The person's own voice of another region still comes, last.
  auto withMine = voices;
  withMine.push_back({"mine-gb", "Mine", "en-GB", true, false, 1});
  const auto choices = MacVoices::choices(withMine, "en-US");
  ASSERT_EQ(choices.back().id, "mine-gb");
  EXPECT_TRUE(choices.back().isMine);
  EXPECT_EQ(choices.back().sample, "Your Personal Voice \u00B7 English (United Kingdom)");
  EXPECT_EQ(choices.front().sample, "Premium \u00B7 English (United States)");
  EXPECT_EQ(MacVoices::choices(voices, "hi-IN")[0].sample, "Standard \u00B7 Hindi (India)");

  EXPECT_EQ(MacVoices::defaultVoiceID(voices, "en-US"), "zoe");
  // The person's own voice is never made the default, even when it is the only one.
  EXPECT_EQ(MacVoices::defaultVoiceID({{"me", "Me", "en-US", true, false, 1}}, "en-US"), std::nullopt);

  // A wanted voice is kept when it is among the candidates, even though daniel is en-GB and en-US
  // was asked for; an unknown id falls back to the default.
  EXPECT_EQ(MacVoices::voice(voices, "daniel", "en-US"), "daniel");
  EXPECT_EQ(MacVoices::voice(voices, "gone", "en-US"), "zoe");
  // The fallback is the default, and here there is none.
  EXPECT_EQ(MacVoices::voice({{"me", "Me", "en-US", true, false, 1}}, "", "en-US"), std::nullopt);
  EXPECT_EQ(MacVoices::requestPersonalVoice(), MacVoices::PersonalVoice::unsupported);
}

TEST(MacVoices, ThisComputersVoicesSpeakTheirLanguagesInStandardQuality) {
  for (const auto& [tag, cased] : std::vector<std::pair<std::string, std::string>>{
           {"en-us", "en-US"}, {"en-gb-x-rp", "en-GB-x-rp"}, {"hi", "hi"}, {"en-029", "en-029"}, {"yue", "yue"}})
    EXPECT_EQ(MacVoices::bcp47Case(tag), cased);
  const auto all = MacVoices::candidates();
  if (all.empty()) GTEST_SKIP() << "no voice on this computer";
  const auto english = MacVoices::choices("en-US");
  ASSERT_FALSE(english.empty());
  for (const auto& c : english) {
    // Every installed English voice must be labelled Standard, whichever region it has.
    EXPECT_TRUE(c.sample.starts_with("Standard \u00B7 English")) << c.sample;
    EXPECT_FALSE(c.isMine);
  }
  EXPECT_TRUE(MacVoices::defaultVoiceID("en-US").has_value());
}

TEST(VoiceoverResult, TheRecordReadsBackAndNeedsEveryKey) {
  VoiceoverResult r;
  // The space in the folder name shows that the path is percent-encoded in the JSON and decoded on
  // the way back.
  r.audio = "/tmp/vo 1/voiceover.m4a";
  r.timingFile = "/tmp/vo 1/voiceover.json";
  r.captions = "/tmp/vo 1/voiceover.srt";
  r.timing = {{{0, "Hi.", 300, 800.5}}, 1300.5};
  r.engine = VoiceoverEngine::elevenLabs;
  r.voice = "v1";
  r.language = "en-US";
  r.script = "Hi.";
  const Json j = r.toJson();
  EXPECT_EQ(j["engine"], "elevenlabs");
  EXPECT_EQ(j["audio"], "file:///tmp/vo%201/voiceover.m4a");
  EXPECT_EQ(j.dump().find("\"audio\""), 1u);  // keys in alphabetical order
  EXPECT_EQ(VoiceoverResult::fromJson(j), r);
  // Removes one key at a time from a complete record, so each failure is down to that key alone.
  for (const char* key : {"audio", "captions", "engine", "language", "script", "timing", "timingFile", "voice"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(VoiceoverResult::fromJson(missing), Error) << key;
  }
  // Only the path is judged, as none of these files exists: the file name must match in case, and
  // a folder must stand between it and Voiceovers.
  for (const auto& [file, made] :
       std::vector<std::pair<std::string, bool>>{{"/d/Brevanto/Voiceovers/20250314T093015-1A2B/voiceover.m4a", true},
                                                 {"/d/Brevanto/Voiceovers/20250314T093015-1A2B/Voiceover.m4a", false},
                                                 {"/d/Brevanto/Generate/20250314T093015-1A2B/voiceover.m4a", false},
                                                 {"/d/Brevanto/Voiceovers/voiceover.m4a", false}})
    EXPECT_EQ(VoiceoverMaker::isVoiceoverAudio(file), made) << file;
  EXPECT_STREQ(VoiceoverError::noAudio(1).what(), "Line 1 came back without sound.");
  EXPECT_STREQ(VoiceoverError::noLines().what(), "The script has no lines to speak.");
}

}  // namespace
}  // namespace brevanto
