// The request layer (the key in its header, refusals as sentences, a busy service
// asked again) and what the clients send and read, against the stand-in.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/Json.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "voice/ElevenLabs.h"
#include "voice/Sarvam.h"
#include "voice/VoiceService.h"

namespace brevanto {
namespace {

using testing::VoiceStandIn;

template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

VoiceClient::Environment environment(const VoiceStandIn& standIn, std::optional<std::string> key = "secret-key") {
  VoiceClient::Environment e;
  e.key = [key](VoiceServiceID) { return key; };
  const QUrl eleven(QString::fromStdString(standIn.elevenLabsURL())),
      sarvam(QString::fromStdString(standIn.sarvamURL()));
  e.baseURL = [eleven, sarvam](VoiceServiceID s) { return s == VoiceServiceID::elevenLabs ? eleven : sarvam; };
  e.retryPause = [](int) { return std::chrono::milliseconds(5); };
  return e;
}

TEST(VoiceError, FailedRepliesReadAsOneSentenceByProviderCodeThenStatus) {
  const auto eleven = VoiceServiceID::elevenLabs;
  struct Case {
    int status;
    std::string body;
    VoiceServiceID service;
    VoiceError::Case expected;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {400, R"({"detail":{"status":"quota_exceeded","message":"No credits"}})", eleven, VoiceError::Case::outOfCredit,
       "Your ElevenLabs account is out of credit (No credits). Add credit on elevenlabs.io, then carry on: nothing "
       "already made is paid for twice."},
      {400, R"({"error":{"code":"invalid_api_key_error","message":"x"}})", VoiceServiceID::sarvam,
       VoiceError::Case::keyRefused,
       "Sarvam refused the API key. Check it in Settings \u203A AI \u203A Voice and languages (it may have been "
       "revoked or lack this permission)."},
      {401, "nope", eleven, VoiceError::Case::keyRefused, ""},
      {402, "", eleven, VoiceError::Case::outOfCredit, ""},
      {503, "", VoiceServiceID::sarvam, VoiceError::Case::rateLimited,
       "Sarvam is busy or rate-limiting this key. Wait a minute and carry on; finished lines are kept."},
      {500, "exploded", eleven, VoiceError::Case::http, "ElevenLabs said 500: exploded"},
      // An unknown code falls through to the status.
      {404, R"({"detail":{"status":"voice_not_found","message":"gone"}})", eleven, VoiceError::Case::http,
       "ElevenLabs said 404: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const VoiceError e = VoiceError::fromReply(c.status, QByteArray::fromStdString(c.body), c.service);
    EXPECT_EQ(e.which(), c.expected);
    if (!c.sentence.empty()) {
      EXPECT_EQ(e.what(), c.sentence);
    }
  }
}

TEST(VoiceClient, SendsTheKeyInItsHeaderAndAsksABusyServiceAgain) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  int asked = 0;
  standIn.answer("sound-generation", [&](const testing::VoiceRequest&) {
    return ++asked < 3 ? testing::VoiceAnswer{429, "application/json", "{}", {}}
                       : testing::VoiceAnswer{200, "audio/mpeg", "MP3", {}};
  });
  VoiceClient client(environment(standIn));
  const auto audio = run(ElevenLabs::soundEffect(client, "soft whoosh", 45));
  ASSERT_TRUE(std::holds_alternative<QByteArray>(audio)) << std::get<std::string>(audio);
  EXPECT_EQ(std::get<QByteArray>(audio), "MP3");
  const auto sent = standIn.requestsTo("sound-generation");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("xi-api-key"), "secret-key");
  EXPECT_EQ(sent[0].path, "/v1/sound-generation?output_format=mp3_44100_128");
  EXPECT_EQ(sent[0].json("duration_seconds"), "30.0");  // clamped to 30
  EXPECT_EQ(sent[0].json("text"), "soft whoosh");

  // Always busy: four requests, then the sentence.
  standIn.refuse("music", 429);
  const auto busy = run(ElevenLabs::music(client, "lo-fi", 1000, true));
  ASSERT_TRUE(std::holds_alternative<std::string>(busy));
  EXPECT_EQ(standIn.requestsTo("music").size(), 4u);
  EXPECT_EQ(standIn.requestsTo("music")[0].json("music_length_ms"), "3000");
  EXPECT_EQ(standIn.requestsTo("music")[0].json("force_instrumental"), "true");
}

TEST(VoiceClient, WithoutAKeyNothingIsSent) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  VoiceClient client(environment(standIn, std::string()));
  const auto result = run(ElevenLabs::soundEffect(client, "clack", std::nullopt));
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result),
            "Add your ElevenLabs API key in Settings \u203A AI \u203A Voice and languages.");
  EXPECT_TRUE(standIn.requests().empty());
}

TEST(Sarvam, PhrasesShareTheirSpanByCharactersAndUntimedRepliesStayOnePhrase) {
  const auto words = Sarvam::words({"ab abcd", 1000, 1600}, 25000);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_DOUBLE_EQ(words[0].startMs, 26000);
  EXPECT_DOUBLE_EQ(words[0].endMs, 26000 + 0.92 * 200);
  EXPECT_DOUBLE_EQ(words[1].startMs, 26200);
  EXPECT_DOUBLE_EQ(words[1].endMs, 26200 + 0.92 * 400);
  // A phrase shorter than 120 ms a word is widened.
  EXPECT_DOUBLE_EQ(Sarvam::words({"a b", 0, 0}, 0)[1].startMs, 120);

  EXPECT_EQ(Sarvam::readTranscription(R"({"transcript":"  namaste duniya "})"),
            (std::vector<Sarvam::Phrase>{{"namaste duniya", 0, 0}}));
  EXPECT_TRUE(Sarvam::readTranscription(R"({"transcript":""})").empty());
  EXPECT_THROW(Sarvam::readTranscription("[1]"), VoiceError);
  for (const auto& [code, tag] :
       std::vector<std::pair<std::string, std::string>>{{"hi", "hi-IN"}, {"or", "od-IN"}, {"en-US", "en-US"}})
    EXPECT_EQ(Sarvam::languageCode(code), tag);
}

TEST(ElevenLabs, TimedSpeechGroupsCharactersIntoWords) {
  const Json reply = {{"audio_base64", QByteArray("MP3").toBase64().toStdString()},
                      {"alignment",
                       {{"characters", {"h", "i", " ", "y", "o"}},
                        {"character_start_times_seconds", {0.0, 0.1, 0.2, 0.3, 0.4}},
                        {"character_end_times_seconds", {0.1, 0.2, 0.3, 0.4, 0.5}}}}};
  const auto speech = ElevenLabs::decodeTimedSpeech(QByteArray::fromStdString(reply.dump()));
  EXPECT_EQ(speech.audio, "MP3");
  ASSERT_EQ(speech.words.size(), 2u);
  EXPECT_EQ(speech.words[1].text, "yo");
  EXPECT_DOUBLE_EQ(speech.words[1].startMs, 300);
  EXPECT_DOUBLE_EQ(speech.durationMs, 500);
  EXPECT_THROW(ElevenLabs::decodeTimedSpeech("{}"), VoiceError);
}

}  // namespace
}  // namespace brevanto
