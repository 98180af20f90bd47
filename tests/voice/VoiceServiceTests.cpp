// The request layer (the key in its header, refusals as sentences, a busy service
// asked again) and what the clients send and read, against the stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include <QTest>

#include "foundation/Json.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "voice/ElevenLabs.h"
#include "voice/Sarvam.h"
#include "voice/StandInClient.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

using testing::VoiceStandIn;

// Waits for a task and gives either its value or the sentence it failed with, so a test can check
// a failure without a try block.
template <class T>
std::variant<T, std::string> run(QCoro::Task<T> task) {
  return testing::runTask(std::move(task));
}

// The default key is the one the header checks look for. An empty string passed here stays a key
// that is present but empty.
VoiceClient::Environment environment(const VoiceStandIn& standIn, std::optional<std::string> key = "secret-key") {
  return testing::standInEnvironment(standIn, std::move(key));
}

// Answers requests from a list, the last answer over again, and keeps what was sent.
class FakeTransport final : public VoiceTransport {
 public:
  struct Sent {
    QNetworkRequest request;
    QByteArray method, body;
  };
  // Needs at least one reply, since send() has to have a last one to repeat.
  explicit FakeTransport(std::vector<VoiceReply> replies) : replies_(std::move(replies)) {}
  // Never suspends, so a caller awaiting it carries on at once without an event loop. FakeClient
  // relies on this.
  QCoro::Task<VoiceReply> send(QNetworkRequest request, QByteArray method, VoiceBody body) override {
    sent.push_back({request, method, body.bytes});
    // The request was recorded just above, so the size is at least 1 and the subtraction can't
    // wrap. With the replies busy and ok, the first request reads index 0, and the second and
    // later ones index 1.
    const VoiceReply reply = replies_[std::min(sent.size() - 1, replies_.size() - 1)];
    co_return reply;
  }
  std::vector<Sent> sent;

 private:
  std::vector<VoiceReply> replies_;
};

// A client on the fake transport whose pauses are recorded, never waited out.
struct FakeClient {
  explicit FakeClient(std::vector<VoiceReply> replies, std::optional<std::string> key = "stored-key",
                      std::optional<std::string> keyOverride = std::nullopt)
      : transport(std::make_shared<FakeTransport>(std::move(replies))) {
    VoiceClient::Environment e;
    e.key = [key](VoiceServiceID) { return key; };
    // Nothing connects to these addresses, because the transport is the fake. They only give the
    // expected URLs their start, with v1 for ElevenLabs alone.
    e.baseURL = [](VoiceServiceID s) {
      return QUrl(s == VoiceServiceID::elevenLabs ? "http://127.0.0.1:9/v1/" : "http://127.0.0.1:9/");
    };
    // Records the wait and returns without suspending, so the 12 seconds of a full retry cost no
    // time. It keeps a pointer to this object, so a FakeClient must stay where it was made.
    e.pause = [this](std::chrono::milliseconds p) -> QCoro::Task<> {
      pauses.push_back(p.count());
      co_return;
    };
    e.transport = transport;
    e.keyOverride = std::move(keyOverride);
    // Built last, once the environment is complete; that is why the member is an optional.
    client.emplace(std::move(e));
  }
  std::shared_ptr<FakeTransport> transport;
  std::vector<long> pauses;
  std::optional<VoiceClient> client;
};

// The body of a 2xx reply, else the failure's case and sentence.
struct Outcome {
  std::optional<QByteArray> body;
  // Stays empty on success, and also when the failure was not a VoiceError. In that second case
  // only the sentence tells what happened.
  std::optional<VoiceError::Case> error;
  std::string sentence;
};

// Writes its result through references, so out and done must live until it has finished. Done is
// set after a failure as well as after a reply.
QCoro::Task<> outcomeOf(QCoro::Task<QByteArray> task, Outcome& out, bool& done) {
  try {
    out.body = co_await std::move(task);
  } catch (const VoiceError& e) {
    // Only this handler can keep the case, so it comes before the general one.
    out.error = e.which();
    out.sentence = e.what();
  } catch (const std::exception& e) {
    out.sentence = e.what();
  }
  done = true;
}

Outcome sendThrough(FakeClient& fake, VoiceServiceID service) {
  Outcome out;
  bool done = false;
  // The returned task is dropped: a QCoro task starts running when it is called, and neither the
  // fake transport nor the fake pause suspends. The result is therefore complete on the next line,
  // and the check of done would show it if that stopped being true.
  outcomeOf(fake.client->send(service, QNetworkRequest(fake.client->url(service, "probe"))), out, done);
  EXPECT_TRUE(done) << "the fake answers at once";
  return out;
}

TEST(VoiceClient, BusyRepliesAreAskedAgainAfterOneThreeAndEightSecondsThenGiveUp) {
  const auto eleven = VoiceServiceID::elevenLabs, sarvam = VoiceServiceID::sarvam;
  const VoiceReply busy{429, "{}"}, ok{200, "done"};
  struct Case {
    std::string name;
    VoiceServiceID service;
    std::vector<VoiceReply> replies;
    // Counts the first request too, so it is one more than the number of pauses.
    std::size_t requests;
    std::vector<long> pauses;
    std::optional<VoiceError::Case> error;  // none: the body "done"
    std::string sentence;
  };
  // One busy reply is enough for the first case, because the fake repeats its last answer. After
  // the waits of 1, 3 and 8 seconds the fourth refusal is final. A code in the body can make a 400
  // count as busy, while a 500 is reported after one request. In sentences, a line break's two
  // characters become two spaces, other control characters become U+FFFD, and the key, here
  // FakeClient's default, becomes three bullets.
  const std::vector<Case> cases = {
      {"always busy",
       eleven,
       {busy},
       4,
       {1000, 3000, 8000},
       VoiceError::Case::rateLimited,
       "ElevenLabs is busy or rate-limiting this key. Wait a minute and carry on; finished lines are kept."},
      {"busy then answered", eleven, {busy, ok}, 2, {1000}, std::nullopt, ""},
      {"unavailable is busy", sarvam, {{503, ""}, {503, ""}, ok}, 3, {1000, 3000}, std::nullopt, ""},
      {"a server fault is not retried",
       eleven,
       {{500, "exploded"}},
       1,
       {},
       VoiceError::Case::http,
       "ElevenLabs said 500: exploded"},
      {"a provider's rate-limit code on 400",
       sarvam,
       {{400, R"({"error":{"code":"rate_limit_exceeded_error"}})"}, ok},
       2,
       {1000},
       std::nullopt,
       ""},
      {"no HTTP reply is status 0", eleven, {{0, ""}}, 1, {}, VoiceError::Case::http, "ElevenLabs said 0: "},
      {"control characters never reach the sentence",
       eleven,
       {{418, "tea\x1b[31m\r\nparty\x07"}},
       1,
       {},
       VoiceError::Case::http,
       "ElevenLabs said 418: tea\uFFFD[31m  party\uFFFD"},
      {"a reply echoing the key does not show it",
       eleven,
       {{400, "bad header xi-api-key: stored-key"}},
       1,
       {},
       VoiceError::Case::http,
       "ElevenLabs said 400: bad header xi-api-key: \u2022\u2022\u2022"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient fake(c.replies);
    const Outcome out = sendThrough(fake, c.service);
    EXPECT_EQ(fake.transport->sent.size(), c.requests);
    EXPECT_EQ(fake.pauses, c.pauses);
    EXPECT_EQ(out.error, c.error);
    // The sentence is compared only for failures; a success must have brought the body of the last
    // reply.
    if (c.error) {
      EXPECT_EQ(out.sentence, c.sentence);
    } else {
      EXPECT_EQ(out.body, QByteArray("done")) << out.sentence;
    }
  }
}

TEST(VoiceClient, TheKeyComesFromTheOverrideElseTheStoreAndAnEmptyKeyIsNone) {
  struct Case {
    std::optional<std::string> stored, override;
    std::optional<std::string> sent;  // none: refused before sending
  };
  for (const auto& c : std::vector<Case>{{"stored-key", std::nullopt, "stored-key"},
                                         {"stored-key", "caller-key", "caller-key"},
                                         {std::nullopt, "caller-key", "caller-key"},
                                         {std::string(), std::nullopt, std::nullopt},
                                         {std::nullopt, std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.stored.value_or("(none)") + " / " + c.override.value_or("(none)"));
    // A good answer is ready even in the cases without a key, so an empty list of requests means
    // the client itself held back.
    FakeClient fake({{200, "ok"}}, c.stored, c.override);
    // hasKey() has to agree with what send() does, including for a stored key that is empty.
    EXPECT_EQ(fake.client->hasKey(VoiceServiceID::sarvam), c.sent.has_value());
    const Outcome out = sendThrough(fake, VoiceServiceID::sarvam);
    if (!c.sent) {
      EXPECT_EQ(out.error, VoiceError::Case::noKey);
      EXPECT_EQ(out.sentence, "Add your Sarvam API key in Settings \u203A AI \u203A Voice and languages.");
      EXPECT_TRUE(fake.transport->sent.empty());
      // Nothing was sent, so there is no first request for the checks below to look at.
      continue;
    }
    ASSERT_EQ(fake.transport->sent.size(), 1u);
    // Each service has a header of its own for the key; a Sarvam request must not carry the
    // ElevenLabs one.
    EXPECT_EQ(fake.transport->sent[0].request.rawHeader("api-subscription-key").toStdString(), *c.sent);
    EXPECT_FALSE(fake.transport->sent[0].request.hasRawHeader("xi-api-key"));
  }
}

TEST(VoiceError, FailedRepliesReadAsOneSentenceByProviderCodeThenStatus) {
  const auto eleven = VoiceServiceID::elevenLabs;
  struct Case {
    int status;
    std::string body;
    VoiceServiceID service;
    VoiceError::Case expected;
    // Empty means that only the failure's case is checked.
    std::string sentence;
  };
  // The code is read from detail.status or detail.code for ElevenLabs and from error.code for
  // Sarvam, and one that is known outranks the status: quota_exceeded on a 401 is about credit,
  // not the key. Without a message of its own, the start of the body is quoted, up to 160
  // characters in the credit sentence and 300 in the plain one. An empty body drops the
  // parentheses altogether.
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
      // The code wins over the status.
      {401, R"({"detail":{"status":"quota_exceeded","message":"m"}})", eleven, VoiceError::Case::outOfCredit,
       "Your ElevenLabs account is out of credit (m). Add credit on elevenlabs.io, then carry on: nothing already "
       "made is paid for twice."},
      {401, R"({"detail":{"code":"quota_exceeded"}})", eleven, VoiceError::Case::outOfCredit,
       "Your ElevenLabs account is out of credit ({\"detail\":{\"code\":\"quota_exceeded\"}}). Add credit on "
       "elevenlabs.io, then carry on: nothing already made is paid for twice."},
      // A detail that is text has no code: the body's start is the message.
      {422, R"({"detail":"text is too long"})", eleven, VoiceError::Case::http,
       R"(ElevenLabs said 422: {"detail":"text is too long"})"},
      {402, "", VoiceServiceID::sarvam, VoiceError::Case::outOfCredit,
       "Your Sarvam account is out of credit. Add credit on dashboard.sarvam.ai, then carry on: nothing already made "
       "is paid for twice."},
      {402, std::string(200, 'x'), eleven, VoiceError::Case::outOfCredit,
       "Your ElevenLabs account is out of credit (" + std::string(160, 'x') +
           "). Add credit on elevenlabs.io, then carry on: nothing already made is paid for twice."},
      {400, std::string(400, 'y'), eleven, VoiceError::Case::http, "ElevenLabs said 400: " + std::string(300, 'y')},
      {402, "no\x1b]0;credit\x07", eleven, VoiceError::Case::outOfCredit,
       "Your ElevenLabs account is out of credit (no\uFFFD]0;credit\uFFFD). Add credit on elevenlabs.io, then carry "
       "on: nothing already made is paid for twice."},
  };
  for (const auto& c : cases) {
    // Names the case by its body, as the cases have no names. Two of the bodies are empty and 402
    // comes with both services, so the status and service may be needed to tell them apart.
    SCOPED_TRACE(c.body);
    const VoiceError e = VoiceError::fromReply(c.status, QByteArray::fromStdString(c.body), c.service);
    EXPECT_EQ(e.which(), c.expected);
    if (!c.sentence.empty()) {
      EXPECT_EQ(e.what(), c.sentence);
    }
  }
}

TEST(VoiceError, TimedOutNamesTheService) {
  EXPECT_STREQ(VoiceError::timedOut(VoiceServiceID::elevenLabs).what(), "ElevenLabs took too long. Try again.");
  EXPECT_EQ(VoiceError::timedOut(VoiceServiceID::sarvam).which(), VoiceError::Case::timedOut);
}

TEST(VoiceClient, SendsTheKeyInItsHeaderAndAsksABusyServiceAgain) {
  // These requests go through a real local connection, and Qt needs an application object to run
  // the event loop behind it.
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  // Captured by reference, so it counts across calls: the first two requests are refused and the
  // third gets the audio.
  int asked = 0;
  standIn.answer("sound-generation", [&](const testing::VoiceRequest&) {
    return ++asked < 3 ? testing::VoiceAnswer{429, "application/json", "{}", {}}
                       : testing::VoiceAnswer{200, "audio/mpeg", "MP3", {}};
  });
  VoiceClient client(environment(standIn));
  const auto audio = run(ElevenLabs::soundEffect(client, "soft whoosh", 45));
  // The message is evaluated only when the check fails. On success the variant holds no string,
  // and std::get would throw.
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
  // 1000 ms is below the shortest length that is sent, so the request has to say 3000.
  const auto busy = run(ElevenLabs::music(client, "lo-fi", 1000, true));
  ASSERT_TRUE(std::holds_alternative<std::string>(busy));
  // The first request and three repeats, the same limit the fake client shows above.
  EXPECT_EQ(standIn.requestsTo("music").size(), 4u);
  EXPECT_EQ(standIn.requestsTo("music")[0].json("music_length_ms"), "3000");
  EXPECT_EQ(standIn.requestsTo("music")[0].json("force_instrumental"), "true");
}

// The key rides in a header: it goes over https, or plain http to this computer
// only. A reply larger than its cap is cut off with a sentence.
TEST(VoiceClient, TheKeyGoesOnlyOverHttpsOrToThisComputerAndRepliesHaveACap) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  VoiceClient::Environment plain = environment(standIn);
  // Plain http to a host that isn't this computer. The rest of the environment is unchanged, key
  // included, so the address alone causes the refusal.
  plain.baseURL = [](VoiceServiceID) { return QUrl("http://192.0.2.1/v1/"); };
  VoiceClient elsewhere(plain);
  const auto refused = run(ElevenLabs::soundEffect(elsewhere, "clack", std::nullopt));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "Couldn't reach 192.0.2.1: the address isn't one Brevanto sends to (https, or http on this computer).");

  // 3 × 1048576 bytes, chosen to lie between the two caps of 2 and 4 MB tried below.
  const std::string dubbed(3 << 20, 'x');
  standIn.answer("dubbed.mp3", [dubbed](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "audio/mpeg", dubbed, {}};
  });
  VoiceClient client(environment(standIn));
  QNetworkRequest request(QUrl(QString::fromStdString(standIn.baseURL() + "/dubbed.mp3")));
  // The cap travels with the request as an attribute. The explicit qint64 fixes the type stored in
  // the variant, which a plain int expression would change.
  request.setAttribute(kLargestReplyAttribute, qint64(2 << 20));
  const auto cut = run(client.fetchWithoutKey(request));
  ASSERT_TRUE(std::holds_alternative<std::string>(cut));
  EXPECT_EQ(std::get<std::string>(cut), "The file at 127.0.0.1 is larger than 2 MB.");
  // Setting the attribute again replaces the old cap, so the only difference from the first fetch
  // is the limit.
  request.setAttribute(kLargestReplyAttribute, qint64(4 << 20));
  const auto whole = run(client.fetchWithoutKey(request));
  ASSERT_TRUE(std::holds_alternative<VoiceReply>(whole)) << std::get<std::string>(whole);
  EXPECT_EQ(std::get<VoiceReply>(whole).body.size(), qsizetype(dubbed.size()));
}

// A file's name goes into the form quoted as browsers quote it: a quote or a line
// break in it can't close the name and add a field of its own.
TEST(VoiceForm, AFileNameCantAddFieldsOfItsOwn) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const auto folder = std::filesystem::temp_directory_path() / ("voice-form-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // If the name went in unescaped, its quote would end the filename, the blank line would end the
  // part's headers, and the rest would be read as content.
  const auto clip = folder / "a\"\r\n\r\nname=\"x.wav";
  { std::ofstream(clip, std::ios::binary) << VoiceStandIn::toneWave(50); }
  VoiceClient client(environment(standIn));
  // The name and the list of files live in the coroutine's frame, so they last until cloneVoice()
  // has finished, even across its suspensions. The file comes in as a parameter for the same
  // reason; the client is a reference and is declared outside.
  const auto id = run([](VoiceClient& c, std::filesystem::path file) -> QCoro::Task<std::optional<std::string>> {
    std::string name("mine");
    std::vector<std::filesystem::path> files{file};
    co_return co_await ElevenLabs::cloneVoice(c, name, files);
  }(client, clip));
  // Cleared before the assertions, since a failed ASSERT leaves the test at once and would skip
  // it.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(id)) << std::get<std::string>(id);
  const auto sent = standIn.requestsTo("voices/add");
  ASSERT_EQ(sent.size(), 1u);
  // The quote becomes %22, the carriage return %0D and the line feed %0A; the other characters
  // stay readable.
  EXPECT_NE(sent[0].body.find("filename=\"a%22%0D%0A%0D%0Aname=%22x.wav\""), std::string::npos);
  // The name must not have turned into a field, while the file's bytes still arrive whole under
  // files.
  EXPECT_FALSE(sent[0].formField("x.wav"));
  EXPECT_EQ(sent[0].formField("files"), VoiceStandIn::toneWave(50));
  // The length announced has to match the body that arrived, with the escaped name counted in its
  // longer form.
  EXPECT_EQ(sent[0].header("content-length"), std::to_string(sent[0].body.size()));
}

TEST(VoiceClient, WithoutAKeyNothingIsSent) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  // The empty key has to be passed explicitly, because leaving the argument out would use
  // secret-key.
  VoiceClient client(environment(standIn, std::string()));
  const auto result = run(ElevenLabs::soundEffect(client, "clack", std::nullopt));
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result),
            "Add your ElevenLabs API key in Settings \u203A AI \u203A Voice and languages.");
  EXPECT_TRUE(standIn.requests().empty());
}

TEST(Sarvam, PhrasesShareTheirSpanByCharactersAndUntimedRepliesStayOnePhrase) {
  // 600 ms over six characters is 100 ms a character. "ab" gets 200 and "abcd" 400, and a word
  // ends after 92% of its share. The 25000 is added to every time, as for a later piece of a
  // longer recording.
  const auto words = Sarvam::words({"ab abcd", 1000, 1600}, 25000);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_DOUBLE_EQ(words[0].startMs, 26000);
  EXPECT_DOUBLE_EQ(words[0].endMs, 26000 + 0.92 * 200);
  EXPECT_DOUBLE_EQ(words[1].startMs, 26200);
  EXPECT_DOUBLE_EQ(words[1].endMs, 26200 + 0.92 * 400);
  // A phrase shorter than 120 ms a word is widened.
  EXPECT_DOUBLE_EQ(Sarvam::words({"a b", 0, 0}, 0)[1].startMs, 120);

  // A reply without timings becomes one phrase from 0 to 0 with its outer blanks trimmed. An empty
  // transcript gives no phrase at all.
  EXPECT_EQ(Sarvam::readTranscription(R"({"transcript":"  namaste duniya "})"),
            (std::vector<Sarvam::Phrase>{{"namaste duniya", 0, 0}}));
  EXPECT_TRUE(Sarvam::readTranscription(R"({"transcript":""})").empty());
  EXPECT_THROW(Sarvam::readTranscription("[1]"), VoiceError);
  // A bare language code gets the Indian region, "or" changes to od, and a code that already has a
  // region passes unchanged.
  for (const auto& [code, tag] :
       std::vector<std::pair<std::string, std::string>>{{"hi", "hi-IN"}, {"or", "od-IN"}, {"en-US", "en-US"}})
    EXPECT_EQ(Sarvam::languageCode(code), tag);
}

TEST(Sarvam, SpeechCarriesTheFirst2500CharactersAndNeedsItsAudio) {
  std::string text;
  // é takes two bytes, so cutting at 2500 bytes would keep half as much text. The size check below
  // counts bytes and expects 5000.
  for (int i = 0; i < 2600; ++i) text += "\u00E9";
  const Json body = Sarvam::speechBody(text, "or", "Ritu", 0.9);
  EXPECT_EQ(body["text"].get<std::string>().size(), 2 * 2500u);
  // The speaker's name is sent in lower case, whatever case the caller used.
  EXPECT_EQ(body["speaker"], "ritu");
  EXPECT_EQ(body["language_code"], "od-IN");
  EXPECT_EQ(body["pace"], 0.9);
  EXPECT_EQ(body["model"], "bulbul:v3");
  EXPECT_EQ(body["speech_sample_rate"], 24000);
  EXPECT_EQ(Sarvam::readSpeech(R"({"audios":["TVAz"]})"), "MP3");
  // No audio, audio that isn't a list, a reply that isn't an object, text that isn't JSON and
  // audio that isn't base64 all have to raise the same type of error.
  for (const char* reply : {R"({"audios":[]})", R"({"audios":"TVAz"})", "[1]", "not json", R"({"audios":["!!"]})"})
    EXPECT_THROW(Sarvam::readSpeech(reply), VoiceError) << reply;
}

TEST(ElevenLabs, TimedSpeechGroupsCharactersIntoWords) {
  // The timings arrive in seconds for single characters, and the results are in milliseconds. The
  // space ends "hi", and "yo" runs from its y at 0.3 s. The length of 500 ms is the last
  // character's end.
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
  // Missing timings can be accepted, but a reply without audio can't.
  EXPECT_THROW(ElevenLabs::decodeTimedSpeech("{}"), VoiceError);
}

TEST(ElevenLabs, CreditAndVoicesReadTheirRepliesAndRefuseOtherShapes) {
  testing::ensureOffscreenApplication();
  {
    // The count is written as text on purpose, to show that it is not converted. The tier is left
    // out and has to read as empty.
    FakeClient fake({{200, R"({"character_count":"12","character_limit":10000,"next_character_count_reset_unix":)"
                           R"(1767225600})"}});
    const auto credit = run(ElevenLabs::credit(*fake.client));
    ASSERT_TRUE(std::holds_alternative<ElevenLabs::Credit>(credit)) << std::get<std::string>(credit);
    const auto& c = std::get<ElevenLabs::Credit>(credit);
    EXPECT_EQ(c.used, 0);  // a text is not a number
    EXPECT_EQ(c.limit, 10000);
    EXPECT_EQ(c.resetsAt, QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    EXPECT_EQ(c.tier, "");
    EXPECT_EQ(fake.transport->sent[0].request.url().path(), "/v1/user/subscription");
    EXPECT_EQ(fake.transport->sent[0].method, "GET");
  }
  {
    FakeClient fake({{200, R"({"character_count":5,"tier":"creator"})"}});
    const auto credit = std::get<ElevenLabs::Credit>(run(ElevenLabs::credit(*fake.client)));
    // A missing limit reads as 0, but a missing reset time stays none, so it can't be taken for a
    // real date.
    EXPECT_EQ(credit, (ElevenLabs::Credit{5, 0, std::nullopt, "creator"}));
  }
  // A reply that isn't an object is refused, whereas missing fields in an object only fall back to
  // defaults.
  FakeClient list({{200, "[1]"}});
  EXPECT_EQ(std::get<std::string>(run(ElevenLabs::credit(*list.client))),
            "ElevenLabs sent something unexpected: no subscription");

  using Voices = std::vector<ElevenLabs::Voice>;
  struct Case {
    std::string reply;
    std::variant<Voices, std::string> expected;
  };
  // A voice without an id is skipped, and one without a name uses its id as the name. An empty
  // list is a good answer; a missing list, or one that is text, is an error.
  for (const auto& c : std::vector<Case>{
           {R"({"voices":[]})", Voices{}},
           {R"({"voices":[{"voice_id":"a1","name":"Ada"},{"name":"no id"},{"voice_id":"b2"}]})",
            Voices{{"a1", "Ada"}, {"b2", "b2"}}},
           {R"({"voices":"x"})", "ElevenLabs sent something unexpected: no voices"},
           {R"({})", "ElevenLabs sent something unexpected: no voices"},
       }) {
    SCOPED_TRACE(c.reply);
    FakeClient fake({{200, QByteArray::fromStdString(c.reply)}});
    // Comparing the variants checks both whether the call succeeded and the value or sentence it
    // gave.
    EXPECT_EQ(run(ElevenLabs::voices(*fake.client)), c.expected);
  }
}

TEST(ElevenLabs, VoiceIdsGoIntoPathsAsOneSegmentAndAGoneVoiceIsDeleted) {
  testing::ensureOffscreenApplication();
  // For a deletion, a voice that no longer exists counts as done, so this 404 must not become an
  // error.
  FakeClient fake({{404, R"({"detail":{"status":"voice_not_found","message":"gone"}})"}});
  // The deletion gives no value, and a variant can't hold void. Returning true gives the test
  // something to find when no error was raised.
  const auto gone = testing::runTask([](VoiceClient& c) -> QCoro::Task<bool> {
    co_await ElevenLabs::deleteVoice(c, "../user/subscription?x=1");
    co_return true;
  }(*fake.client));
  EXPECT_TRUE(std::holds_alternative<bool>(gone));
  ASSERT_EQ(fake.transport->sent.size(), 1u);
  EXPECT_EQ(fake.transport->sent[0].method, "DELETE");
  // Fully encoded, so the slashes and the question mark of the id show as %2F and %3F. Left as
  // they are, they would lead to another path and start a query.
  EXPECT_EQ(fake.transport->sent[0].request.url().toString(QUrl::FullyEncoded),
            "http://127.0.0.1:9/v1/voices/..%2Fuser%2Fsubscription%3Fx%3D1");

  // Only the voice being gone is forgiven; a refused key still has to reach the caller.
  FakeClient refused({{401, "{}"}});
  const auto failed = testing::runTask([](VoiceClient& c) -> QCoro::Task<bool> {
    co_await ElevenLabs::deleteVoice(c, "v");
    co_return true;
  }(*refused.client));
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  // Finding the text at position 0 with a search limited to that position tests for a prefix.
  EXPECT_EQ(std::get<std::string>(failed).rfind("ElevenLabs refused the API key.", 0), 0u);

  FakeClient speaking({{200, R"({"audio_base64":"TVAz"})"}});
  // The result is ignored; the call is made only for the URL it leaves in the transport.
  run(ElevenLabs::speech(*speaking.client, "a/b c", "Hi"));
  EXPECT_EQ(speaking.transport->sent[0].request.url().toString(QUrl::FullyEncoded),
            "http://127.0.0.1:9/v1/text-to-speech/a%2Fb%20c/with-timestamps?output_format=mp3_44100_128");
}

TEST(ElevenLabs, WordTimingsComeFromCharacterTimings) {
  // Builds a reply around an alignment, with the same small audio, so that the cases differ only
  // in their timings.
  const auto reply = [](Json alignment, std::string key = "alignment") {
    Json j = {{"audio_base64", "TVAz"}, {key, alignment}};
    return QByteArray::fromStdString(j.dump());
  };
  const Json chars = {"H", "i", " ", "y", "o", "u"}, starts = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5},
             ends = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const Json record = {
      {"characters", chars}, {"character_start_times_seconds", starts}, {"character_end_times_seconds", ends}};
  const auto speech = ElevenLabs::decodeTimedSpeech(reply(record));
  // The space at 0.2 to 0.3 s belongs to neither word: "Hi" ends at 200 and "you" starts at 300.
  ASSERT_EQ(speech.words.size(), 2u);
  EXPECT_EQ(speech.words[0].text, "Hi");
  EXPECT_DOUBLE_EQ(speech.words[0].startMs, 0);
  EXPECT_DOUBLE_EQ(speech.words[0].endMs, 200);
  EXPECT_EQ(speech.words[1].text, "you");
  EXPECT_DOUBLE_EQ(speech.words[1].startMs, 300);
  EXPECT_DOUBLE_EQ(speech.words[1].endMs, 600);
  EXPECT_DOUBLE_EQ(speech.durationMs, 600);

  // Ten characters and eight end times: the first eight only.
  const auto short_ = ElevenLabs::words(Json{"a", "b", " ", "c", "d", " ", "e", "f", "g", "h"},
                                        Json{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Json{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(short_.size(), 3u);
  EXPECT_EQ(short_[2].text, "ef");

  // A null alignment falls back to the normalized one.
  Json j = {{"audio_base64", "TVAz"}, {"alignment", nullptr}, {"normalized_alignment", record}};
  EXPECT_EQ(ElevenLabs::decodeTimedSpeech(QByteArray::fromStdString(j.dump())).words.size(), 2u);
  // No timings: no words, no length.
  EXPECT_DOUBLE_EQ(ElevenLabs::decodeTimedSpeech(R"({"audio_base64":"TVAz"})").durationMs, 0);
  // Audio that can't be decoded is an error, even though missing timings are not.
  EXPECT_THROW(ElevenLabs::decodeTimedSpeech(R"({"audio_base64":"not base64!"})"), VoiceError);
}

TEST(ElevenLabs, UploadsStreamTheirFilesAndRefuseOneTooLarge) {
  testing::ensureOffscreenApplication();
  VoiceStandIn standIn;
  standIn.answer("voices/add", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", R"({"voice_id":"new-voice"})", {}};
  });
  const auto folder = std::filesystem::temp_directory_path() / ("voice-upload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto clip = folder / "take one.wav";
  { std::ofstream(clip, std::ios::binary) << VoiceStandIn::toneWave(200); }
  VoiceClient client(environment(standIn));
  const auto id = run([](VoiceClient& c, std::filesystem::path file) -> QCoro::Task<std::optional<std::string>> {
    std::string name(ElevenLabs::kCloneName);
    std::vector<std::filesystem::path> files{file};
    co_return co_await ElevenLabs::cloneVoice(c, name, files);
  }(client, clip));
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(id)) << std::get<std::string>(id);
  EXPECT_EQ(std::get<std::optional<std::string>>(id), "new-voice");
  const auto sent = standIn.requestsTo("voices/add");
  ASSERT_EQ(sent.size(), 1u);
  // The field has to arrive with its middle dot intact, which shows that text fields are sent as
  // UTF-8.
  EXPECT_EQ(sent[0].formField("name"), "Brevanto \u00B7 my voice");
  EXPECT_EQ(sent[0].formField("remove_background_noise"), "true");
  EXPECT_EQ(sent[0].formField("files"), VoiceStandIn::toneWave(200));
  // The boundary is quoted in the header. The fallback to an empty string makes a missing header
  // fail the check instead of the access.
  EXPECT_NE(sent[0].header("content-type").value_or("").find("boundary=\"Brevanto-"), std::string::npos);

  // Past the cap: a sentence, and nothing sent.
  const auto huge = folder / "mic.mov";
  // Creates an empty file, because resize_file() needs one that exists.
  std::ofstream{huge}.close();
  // One byte over the limit is the smallest size that must be refused. The sentence rounds it up
  // to 501 MB, so it doesn't read as equal to the 500 MB allowed.
  std::filesystem::resize_file(huge, ElevenLabs::kLargestIsolation + 1);  // sparse: nothing written
  const auto refused = run(ElevenLabs::isolateVoice(client, huge));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "mic.mov is too large to upload (501 MB; at most 500 MB). Export a shorter clip and try again.");
  // A file that isn't there gives its own sentence with just the file's name, not the folder it
  // was looked for in.
  const auto missing = run(ElevenLabs::isolateVoice(client, folder / "gone.wav"));
  EXPECT_EQ(std::get<std::string>(missing), "Couldn't read gone.wav.");
  // Covers both calls above: neither the oversized file nor the missing one may cause a request.
  EXPECT_TRUE(standIn.requestsTo("audio-isolation").empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace brevanto
