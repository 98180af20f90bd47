// ElevenLabs' automatic dubbing: the service's replies read as its documented forms,
// the key terms as uploaded, job ids and their shapes, subtitle cues as words, the
// dubbed clip placed in a track of the recording's length, and whole jobs against
// the voice stand-in (its dubbing routes on 127.0.0.1, the dubbed file served over
// https): start, resume, remote failure, lost ids, the deadline and unsafe addresses.
#include <gtest/gtest.h>

#include <fstream>

#include <QCoro/QCoroTimer>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "dubbing/DubAudio.h"
#include "dubbing/DubAutomatic.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubError.h"
#include "dubbing/DubText.h"
#include "support/EventWait.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"
#include "support/VoiceStandIn.h"
#include "voice/ElevenLabs.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Kind = ElevenLabs::DubTargetState::Kind;

TEST(DubAutomatic, StateRepliesAsTheServiceWordsThem) {
  struct Case {
    std::string reply;
    ElevenLabs::DubTargetState state;
  };
  const QUrl u("https://files.example/u"), v("https://files.example/v");
  // Kind::done needs a status of completed or stale together with a usable audio address; the
  // subtitles may be missing. The status is matched by exact case. A finished status without
  // usable audio, an array or a numeric status give the same default state as dubbing, so a reply
  // that makes no sense is neither a failure nor an end.
  const std::vector<Case> cases = {
      {R"({"status":"completed","outputs":{"lossless_audio":"https://files.example/u","subtitles":"https://files.example/v"}})",
       {Kind::done, u, v, ""}},
      {R"({"status":"stale","outputs":{"lossless_audio":"https://files.example/u"}})", {Kind::done, u, {}, ""}},
      {R"({"status":"completed"})", {}},
      {R"({"status":"completed","outputs":{"lossless_audio":"not a url"}})", {}},
      {R"({"status":"failed"})", {Kind::failed, {}, {}, "the dub failed"}},
      {R"({"status":"failed","error":{"message":"no speech found"}})", {Kind::failed, {}, {}, "no speech found"}},
      {R"({"status":"Completed","outputs":{"lossless_audio":"https://files.example/u"}})", {}},
      {R"({"status":"dubbing"})", {}},
      {R"([1,2])", {}},
      {R"({"status":3})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ElevenLabs::readDubState(QByteArray::fromStdString(c.reply)), c.state);
  }
}

TEST(DubAutomatic, KeytermsJobIdsAndSubtitleCues) {
  // Surrounding blanks and brackets go, and the rest is cut to 50 characters. A term made of
  // brackets alone comes back empty.
  EXPECT_EQ(ElevenLabs::cleanKeyterm("  [Brevanto]\t"), "Brevanto");
  EXPECT_EQ(ElevenLabs::cleanKeyterm("{}"), "");
  EXPECT_EQ(ElevenLabs::cleanKeyterm(std::string(80, 'x')), std::string(50, 'x'));
  EXPECT_EQ(ElevenLabs::cleanKeyterm(std::string(60, 'e') + "\u00E9"), std::string(50, 'e'));

  struct Id {
    std::string id;
    bool valid;
  };
  // An id is a project and a language joined by a slash, and proj-1/hi is polled at
  // dubbing/project/proj-1/language/hi, so characters that could change that path, such as a
  // question mark, are refused. Empty parts are dropped before counting: p1//hi still has two
  // parts, while /hi and p1/ have one.
  for (const auto& c : std::vector<Id>{{"p1/hi", true},
                                       {"p1//hi", true},
                                       {"p1", false},
                                       {"/hi", false},
                                       {"p1/", false},
                                       {"a/b/c", false},
                                       {"p1/../x", false},
                                       {"p 1/hi", false},
                                       {"p1/hi?x=1", false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DubEngine::splitJobID(c.id).has_value(), c.valid);
  }

  // The second argument is a number of milliseconds added to the cue times. The text mixes CRLF
  // with LF and a comma with a dot before the milliseconds, and carries a tag, which is stripped.
  const auto words = DubText::parseSubtitles(
      "1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>Namaste</i> doston\r\n\r\n2\n00:01:00.500 --> 00:01:01.500\nphir\n",
      4800);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "Namaste");
  // The first cue runs from 1000 to 2000 ms and is shared by two words: the first starts at 1000 +
  // 4800 and the last ends at 2000 + 4800. The second cue starts at 60,500, so its word starts at
  // 65,300.
  EXPECT_DOUBLE_EQ(words[0].startMs, 5800);
  EXPECT_DOUBLE_EQ(words[1].endMs, 6800);
  EXPECT_EQ(words[2].text, "phir");
  EXPECT_DOUBLE_EQ(words[2].startMs, 65300);
}

class PlacedClip : public ::testing::Test {
 protected:
  // Writes a tone of the wanted length, places it and reads the track back. The two file names are
  // reused by every call, so the folder should hold two files however often this runs.
  std::vector<float> placed(double clipSeconds, double startMs, double totalMs) {
    const fs::path clip = testing::makeTone(scratch.path() / "clip.wav", clipSeconds, 48000, 1);
    const fs::path track = scratch.path() / "mix.caf";
    DubEngine::placeClip(clip, track, startMs, totalMs);
    return DubAudio::readAll(track);
  }
  // Counts samples clearly above silence. A tone passes through zero, so even a full second of it
  // counts somewhat fewer than 48,000, which is why the test asks for more than 9 seconds out of
  // 10.
  static std::int64_t loud(const std::vector<float>& s) {
    return std::ranges::count_if(s, [](float x) { return std::abs(x) > 0.01f; });
  }
  testing::ScratchFolder scratch;
};

TEST_F(PlacedClip, TheClipSitsAtItsStartInATrackOfTheRecordingsLength) {
  const auto track = placed(10, 2000, 60000);
  ASSERT_EQ(track.size(), 60u * 48000);
  EXPECT_EQ(loud(std::vector<float>(track.begin(), track.begin() + 2 * 48000)), 0) << "2 s of silence first";
  EXPECT_GT(loud(std::vector<float>(track.begin() + 2 * 48000, track.begin() + 12 * 48000)), 9 * 48000);
  // Starts 100 frames, about 2 ms, after the clip's end, so a short tail there is not counted.
  EXPECT_EQ(loud(std::vector<float>(track.begin() + 12 * 48000 + 100, track.end())), 0) << "then 48 s of silence";

  const auto beyond = placed(2, 70000, 3000);
  EXPECT_EQ(beyond.size(), 3u * 48000);
  EXPECT_EQ(loud(beyond), 0) << "a start past the end: only silence";
  const auto cut = placed(10, 1000, 4000);
  EXPECT_EQ(cut.size(), 4u * 48000) << "a clip longer than the room is cut at the end";
  EXPECT_EQ(std::ranges::count_if(fs::directory_iterator(scratch.path()), [](const auto&) { return true; }), 2)
      << "no temporary track left beside the mix";
}

// A project with a 20 s microphone and a dub planned for ElevenLabs' automatic dubbing.
class AutomaticDub : public ::testing::Test {
 protected:
  AutomaticDub()
      : files([this](const testing::TlsRequest& r) {
          std::lock_guard lock(mutex);
          testing::TlsAnswer answer;
          if (r.target == "/dubbed.wav") {
            answer.headers = {{"Content-Type", "audio/wav"}};
            answer.body = dubbed;
          } else if (r.target == "/dubbed.srt") {
            answer.body = "1\n00:00:00,500 --> 00:00:01,500\nnamaste doston\n";
          } else {
            // The expired link of the failure cases relies on this: any path but the two above is
            // a 404.
            answer.status = 404;
            answer.body = "gone";
          }
          return answer;
        }) {
    testing::ensureCoreApplication();
    trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = trusted;
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(files.caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(tls);
    bundle = scratch.path() / "Take.brevanto";
    fs::create_directories(bundle);
    fs::create_directories(temporary);
    testing::makeTone(bundle / "mic.mov", 20, 48000, 1, "aac");
    const fs::path wave = testing::makeTone(scratch.path() / "dubbed.wav", 6, 48000, 1);
    std::ifstream in(wave, std::ios::binary);
    dubbed.assign(std::istreambuf_iterator<char>(in), {});
    script.sourceLanguage = "en-US";
    script.targetLanguage = "hi-IN";
    script.translator = DubTranslator::automatic;
    script.keepAsIs = {"[Brevanto]", "Shorts"};
    DubLine a, b;
    // The two lines cover 5000 to 10000 ms. The clip uploaded for them runs from 4800 to 10400,
    // 200 ms before the first and 400 ms after the last, and the times the tests expect are
    // counted from that 4800.
    a.id = 0, a.sourceStartMs = 5000, a.sourceEndMs = 7000, a.original = "Hello there.";
    b.id = 1, b.sourceStartMs = 8000, b.sourceEndMs = 10000, b.original = "Thanks.";
    script.lines = {a, b};
    script.save(bundle);
    answerState(R"({"status":"dubbing"})");
  }
  ~AutomaticDub() override { QSslConfiguration::setDefaultConfiguration(trusted); }

  // Replaces the reply to the status poll. The first runningPolls polls answer dubbing and later
  // ones give reply: with 2, the third poll is the first to see it. Both counters are read when a
  // request comes in, so a test may set runningPolls before or after this call.
  void answerState(std::string reply) {
    voices.answer("dubbing/project/proj-1/language/hi", [this, reply](const testing::VoiceRequest&) {
      ++polls;
      if (polls <= runningPolls) return testing::VoiceAnswer{200, "application/json", R"({"status":"dubbing"})", {}};
      return testing::VoiceAnswer{200, "application/json", reply, {}};
    });
  }
  void completeWith(const std::string& audio, const std::string& subtitles = "") {
    Json outputs = {{"lossless_audio", audio}};
    if (!subtitles.empty()) outputs["subtitles"] = subtitles;
    answerState(Json{{"status", "completed"}, {"outputs", outputs}}.dump());
  }

  DubCenter::Environment environment() {
    DubCenter::Environment e;
    e.voices = [this] {
      VoiceClient::Environment v;
      v.key = [](VoiceServiceID) -> std::optional<std::string> { return "secret-key"; };
      const QUrl eleven(QString::fromStdString(voices.elevenLabsURL()));
      v.baseURL = [eleven](VoiceServiceID) { return eleven; };
      v.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
      return std::make_unique<VoiceClient>(std::move(v));
    };
    e.now = [this] { return clock; };
    // Nothing sleeps: a wait is noted and the clock that now() reads jumps by clockStep, or by the
    // wait's own length. A deadline of many minutes is thus reached at once.
    e.wait = [this](std::chrono::milliseconds ms) -> QCoro::Task<> {
      waits.push_back(ms);
      clock += clockStep.value_or(ms);
      co_return;
    };
    e.temporaryFolder = temporary;
    return e;
  }

  // The make as the dub tools run it, with the recording's 20 s.
  std::variant<DubScript, std::string> make(DubCenter& center) {
    // Goes through startJob because that supplies the cancel object and runs the make as a job of
    // its key. An error comes back as the string of the variant.
    return testing::runTask(center.startJob(bundle, "hi", [&](auto cancel) {
      return center.make(bundle, "hi", 20000, std::nullopt, EditDocument{}, made, cancel);
    }));
  }
  std::vector<fs::path> leftInTemporary() const {
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(temporary)) left.push_back(e.path());
    return left;
  }

  testing::ScratchFolder scratch;
  fs::path temporary = scratch.path() / "tmp";
  // This and dubbed stand above files so that they are built before the server whose handler uses
  // them and destroyed after it.
  std::mutex mutex;
  std::string dubbed;
  testing::TlsStandIn files;
  testing::VoiceStandIn voices;
  QSslConfiguration trusted;
  fs::path bundle;
  DubScript script;
  int polls = 0, runningPolls = 0;
  std::chrono::steady_clock::time_point clock{};
  // How far the clock moves in one wait (the wait's own length unless set).
  std::optional<std::chrono::steady_clock::duration> clockStep;
  std::vector<std::chrono::milliseconds> waits;
  std::shared_ptr<std::optional<EditVersion>> made = std::make_shared<std::optional<EditVersion>>();
};

TEST_F(AutomaticDub, UploadsTheSpanOncePollsAndLaysTheDubbedAudioIntoTheMix) {
  runningPolls = 2;
  completeWith(files.address("/dubbed.wav"), files.address("/dubbed.srt"));
  DubCenter center(environment());
  const auto outcome = make(center);
  // The message after the check is evaluated on failure alone, so std::get doesn't throw when the
  // outcome is a script.
  ASSERT_TRUE(std::holds_alternative<DubScript>(outcome)) << std::get<std::string>(outcome);
  const DubScript done = std::get<DubScript>(outcome);

  const auto uploads = voices.requestsTo("dubbing/project");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].formField("target_language"), std::optional<std::string>("hi"));
  EXPECT_EQ(uploads[0].formField("source_language"), std::optional<std::string>("en"));
  EXPECT_EQ(uploads[0].formField("model_id"), std::optional<std::string>("dubbing_v2"));
  EXPECT_NE(uploads[0].body.find("name=\"keyterms\"\r\n\r\nBrevanto\r\n"), std::string::npos) << "cleaned";
  EXPECT_NE(uploads[0].body.find("audio/mp4"), std::string::npos) << "the span as AAC in M4A";
  EXPECT_EQ(done.automaticJobID, std::optional<std::string>("proj-1/hi"));
  // Billed by the length of the span uploaded, 5.6 s, not by the 4 s the two lines last nor by the
  // 20 s of the recording.
  EXPECT_DOUBLE_EQ(done.billed.dubbedSeconds, (10400 - 4800) / 1000.0);
  // Three polls with a wait between them: the first goes out without waiting, so two running
  // replies make two waits.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(8))));
  EXPECT_TRUE(leftInTemporary().empty()) << "the clip and the download are gone";

  const auto requested = files.requests();
  ASSERT_EQ(requested.size(), 2u);
  for (const auto& r : requested) EXPECT_FALSE(r.header("xi-api-key")) << "the key never goes to a download address";

  const fs::path mix = bundle / "dub" / "hi" / "mix.caf";
  const auto probed = testing::probeAudio(mix);
  EXPECT_NEAR(probed.seconds, 20.0, 0.001) << "as long as the recording";
  EXPECT_EQ(probed.sampleRate, 48000);
  const auto samples = DubAudio::readAll(mix);
  // 4800 ms at 48 samples each: 230,400 samples that must be exactly zero, not merely quiet.
  EXPECT_EQ(std::ranges::count_if(samples.begin(), samples.begin() + 4800 * 48, [](float x) { return x != 0; }), 0)
      << "silent until the span starts";
  const auto words = Transcript::load(bundle / "dub" / "hi");
  ASSERT_TRUE(words);
  ASSERT_EQ(words->words.size(), 2u);
  // The cue's own 500 ms plus the 4800 ms at which the span starts.
  EXPECT_DOUBLE_EQ(words->words[0].startMs, 5300);
  ASSERT_TRUE(*made);
  EXPECT_EQ(done.versionID, std::optional<std::string>((*made)->id));
  EXPECT_EQ(DubScript::load(bundle, "hi")->versionID, done.versionID);
}

TEST_F(AutomaticDub, AStoredJobIsResumedWithoutASecondUploadOrCharge) {
  // With an id stored, the make goes to polling without an upload, so the 5.6 s already billed
  // must not become 11.2.
  script.automaticJobID = "proj-1/hi";
  script.billed.dubbedSeconds = 5.6;
  script.save(bundle);
  completeWith(files.address("/dubbed.wav"));
  DubCenter center(environment());
  const auto outcome = make(center);
  ASSERT_TRUE(std::holds_alternative<DubScript>(outcome)) << std::get<std::string>(outcome);
  EXPECT_TRUE(voices.requestsTo("dubbing/project").empty());
  EXPECT_DOUBLE_EQ(std::get<DubScript>(outcome).billed.dubbedSeconds, 5.6);
  EXPECT_TRUE(Transcript::load(bundle / "dub" / "hi")->words.empty()) << "no subtitles: no words";
}

TEST_F(AutomaticDub, LostAndFailedJobsForgetTheirIdOtherFailuresKeepIt) {
  struct Case {
    std::string name;
    std::optional<std::string> storedID;
    std::function<void()> arrange;
    std::string error;
    // True where the job may still be good and a later make can pick it up; false where the id is
    // of no more use and the next make has to upload afresh.
    bool keepsID;
  };
  const std::vector<Case> cases = {
      {"an id of another shape", "proj-1/../../x", [] {}, DubError::lostJob().what(), false},
      {"an id in three parts", "a/b/c", [] {}, DubError::lostJob().what(), false},
      {"the service gave up", std::nullopt,
       [this] { answerState(R"({"status":"failed","error":{"message":"no speech found"}})"); },
       DubError::automaticFailed("no speech found").what(), false},
      {"a plain http address", "proj-1/hi", [this] { completeWith("http://127.0.0.1:1/dubbed.wav"); },
       "ElevenLabs sent something unexpected: a download address that isn't https", true},
      {"an expired link", "proj-1/hi", [this] { completeWith(files.address("/expired.wav")); },
       "ElevenLabs said 404: download failed; the link may have expired", true},
      // Polls at 0, 9, 18, 27, 36 and 45 minutes still wait; the one at 54 gives up.
      {"45 minutes pass", "proj-1/hi",
       [this] {
         // More than will be polled here, so the reply stays at dubbing and the clock decides.
         runningPolls = 1'000'000;
         clockStep = std::chrono::minutes(9);
       },
       VoiceError::timedOut(VoiceServiceID::elevenLabs).what(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    polls = 0;
    runningPolls = 0;
    waits.clear();
    // Set before arrange(), which may put another reply in its place; this also clears the reply
    // left by the case before.
    answerState(R"({"status":"dubbing"})");
    script.automaticJobID = c.storedID;
    script.save(bundle);
    c.arrange();
    DubCenter center(environment());
    const auto outcome = make(center);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    EXPECT_EQ(std::get<std::string>(outcome), c.error);
    const auto saved = DubScript::load(bundle, "hi");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->automaticJobID.has_value(), c.keepsID);
    EXPECT_FALSE(fs::exists(bundle / "dub" / "hi" / "mix.caf"));
    EXPECT_TRUE(leftInTemporary().empty());
  }
  // Read after the loop, so both counts belong to the last case, which has to stay last: seven
  // polls have six waits between them.
  EXPECT_EQ(waits.size(), 6u) << "the first answer after the deadline ends the wait, not one before";
  EXPECT_EQ(polls, 7);
}

}  // namespace
}  // namespace brevanto
