// What the voice-service clients put in their requests and read from their
// replies, case by case: the fields each request carries, and when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"
#include "voice/ElevenLabs.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(VoiceRequestsAsWritten, ALineIsSpokenWithItsLanguageItsSpeedAndTheEdgesOfItsNeighbours) {
  // The neighbours tell the possible ways of counting apart. The last 300 characters of before are
  // exactly its run of é, where 300 bytes would hold only 150 of them. The first 300 characters of
  // after are 300 clusters, where counting scalars would stop at 150.
  const std::string before = repeated("a", 50) + repeated("\u00E9", 300);  // ends in 300 two-byte characters
  const std::string after = repeated("\u0939\u093F", 350);                 // 350 clusters of two scalars
  struct Case {
    std::string name;
    ElevenLabs::LineSpeech line;
    std::string path;
    Json expected;  // the whole body
  };
  // The bodies are compared whole, so a field that should be left out fails a case just as a
  // missing one does. Speed is sent as 1.1, but not when it is 1.0 or not given. The eleven_v4
  // request moves the voice id from the path into inputs, names the following text future_text
  // instead of next_text, and keeps 100 characters of context rather than 300.
  const std::vector<Case> cases = {
      {"v3 at its speed, in its language, with both neighbours cut",
       {"v1", "eleven_v3", "namaste", 1.1, before, after, "hi"},
       "text-to-speech/v1/with-timestamps?output_format=mp3_44100_128",
       {{"text", "namaste"},
        {"model_id", "eleven_v3"},
        {"language_code", "hi"},
        {"voice_settings", {{"speed", 1.1}}},
        {"previous_text", repeated("\u00E9", 300)},
        {"next_text", repeated("\u0939\u093F", 300)}}},
      {"at normal speed no speed is sent",
       {"v1", "eleven_v3", "ek", 1.0, std::nullopt, std::nullopt, "hi"},
       "text-to-speech/v1/with-timestamps?output_format=mp3_44100_128",
       {{"text", "ek"}, {"model_id", "eleven_v3"}, {"language_code", "hi"}}},
      {"the multilingual model takes no language",
       {"v1", "eleven_multilingual_v2", "ek", std::nullopt, "short", std::nullopt, "hi"},
       "text-to-speech/v1/with-timestamps?output_format=mp3_44100_128",
       {{"text", "ek"}, {"model_id", "eleven_multilingual_v2"}, {"previous_text", "short"}}},
      {"v4 speaks through dialogue, with its language and 100 characters of context",
       {"v2", "eleven_v4", "do", std::nullopt, before, after, "hi"},
       "text-to-dialogue/with-timestamps?output_format=mp3_44100_128",
       {{"inputs", Json::array({{{"text", "do"}, {"voice_id", "v2"}}})},
        {"model_id", "eleven_v4"},
        {"language_code", "hi"},
        {"previous_text", repeated("\u00E9", 100)},
        {"future_text", repeated("\u0939\u093F", 100)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [path, body] = ElevenLabs::lineSpeechRequest(c.line);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(body, c.expected) << body.dump();
  }
}

TEST(VoiceRequestsAsWritten, ATranslationAsksForInternationalNumeralsAndTheSpeakersGenderWhenGiven) {
  struct Case {
    std::string name;
    std::optional<Sarvam::Gender> gender;
    // None means the field must be absent from the body, not sent empty.
    std::optional<std::string> sentGender;
  };
  for (const auto& c : std::vector<Case>{{"no gender", std::nullopt, std::nullopt},
                                         {"female", Sarvam::Gender::female, "Female"},
                                         {"male", Sarvam::Gender::male, "Male"}}) {
    SCOPED_TRACE(c.name);
    // Of 2500 characters the first 2000 are sent. "or" has to become od-IN, so the tag can't be
    // made by adding -IN to the code alone.
    const Json body = Sarvam::translationBody(std::string(2500, 'x'), "en", "or", c.gender);
    EXPECT_EQ(body["input"], std::string(2000, 'x'));
    EXPECT_EQ(body["source_language_code"], "en-IN");
    EXPECT_EQ(body["target_language_code"], "od-IN");
    EXPECT_EQ(body["model"], "sarvam-translate:v1");
    EXPECT_EQ(body["numerals_format"], "international");
    EXPECT_EQ(body.contains("speaker_gender"), c.sentGender.has_value());
    if (c.sentGender) {
      EXPECT_EQ(body["speaker_gender"], *c.sentGender);
    }
  }
  EXPECT_EQ(Sarvam::readTranslation(R"({"translated_text":"namaste"})"), "namaste");
  // A missing field, a reply that isn't an object and a field of the wrong type must all end in
  // the same sentence.
  for (const char* reply : {R"({"text":"namaste"})", "[1]", R"({"translated_text":3})"}) {
    SCOPED_TRACE(reply);
    try {
      Sarvam::readTranslation(reply);
      // Reached only if nothing was thrown. Without it, a bad reply that was read quietly would
      // pass the test.
      ADD_FAILURE() << "read";
    } catch (const VoiceError& e) {
      EXPECT_STREQ(e.what(), "Sarvam sent something unexpected: no translated_text");
    }
  }
}

TEST(VoiceRequestsAsWritten, APhrasesWordsShareItsSpanByTheCharactersAPersonSees) {
  struct Case {
    std::string name;
    Sarvam::Phrase phrase;
    // Moves the whole phrase along: with 50, a phrase that starts at 0 has its first word at 50.
    double offsetMs;
    std::vector<std::pair<double, double>> spans;  // each word's start and end
  };
  // A word gets a share of the span by its characters and ends after 92% of that share. Four words
  // need 4 × 120 = 480 ms, so the 100 ms span is widened and each share is 120, spoken for 110.4.
  // In the second case 300 ms over three characters gives shares of 100 and 200, hence 50 to 142
  // and 150 to 334. Counting code points would split it evenly and start the second word at 200.
  const std::vector<Case> cases = {
      {"four one-letter words widen to 120 ms each",
       {"a b c d", 0, 100},
       0,
       {{0, 110.4}, {120, 230.4}, {240, 350.4}, {360, 470.4}}},
      // "कि" is one character written with two code points.
      {"a letter with its vowel sign is one character", {"\u0915\u093F ab", 0, 300}, 50, {{50, 142}, {150, 334}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = Sarvam::words(c.phrase, c.offsetMs);
    // Stops the test on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(words.size(), c.spans.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_NEAR(words[i].startMs, c.spans[i].first, 1e-9) << i;
      EXPECT_NEAR(words[i].endMs, c.spans[i].second, 1e-9) << i;
    }
  }
}

TEST(VoiceRequestsAsWritten, TheKeyPageIsASettingAndOutOfCreditNamesItsHost) {
  // Declared before the settings so that it outlives them: QSettings writes pending changes when
  // it is destroyed.
  const testing::ScratchFolder scratch;
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((scratch.path() / "s.conf").string()), QSettings::IniFormat));
  struct Case {
    std::optional<std::string> page;  // none: the setting's default
    std::string site;
  };
  // The cases share one settings object and run in order. The default has to come first, because a
  // page that has been set stays set for the cases after it. "keys" has no host to name, so the
  // sentence falls back to "their site".
  for (const auto& c : std::vector<Case>{{std::nullopt, "elevenlabs.io"},
                                         {"https://keys.example.test/make", "keys.example.test"},
                                         {"keys", "their site"}}) {
    SCOPED_TRACE(c.page.value_or("(default)"));
    if (c.page) settings.set(voice_settings::elevenLabsKeyPage, QString::fromStdString(*c.page));
    const std::string page = keyPage(settings, VoiceServiceID::elevenLabs);
    EXPECT_EQ(page, c.page.value_or(std::string(voice_settings::elevenLabsDefaultKeyPage)));
    EXPECT_EQ(keyPageSite(page), c.site);
  }
  // By now the ElevenLabs page has been changed twice, so this also shows that the two services
  // don't share a setting.
  EXPECT_EQ(keyPage(settings, VoiceServiceID::sarvam), voice_settings::sarvamDefaultKeyPage);
}

}  // namespace
}  // namespace brevanto
