// A voiceover made from a script: the refusals before anything is made, the stages,
// the three files of its folder on each engine, and a failed make leaving nothing.
// The open voice runs on a fake of the generate center's flows, runner and GPU wait.
#include <gtest/gtest.h>

#include <fstream>

#include <QDir>
#include <QTemporaryDir>

#include "foundation/Files.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "voice/StandInClient.h"
#include "voice/VoiceoverMaker.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::VoiceStandIn;

// Holds one of each kind of markup: a direction in round brackets, a beat, emphasis, a pause mark
// and a heading. The heading isn't spoken and the marks are stripped, which leaves three lines:
// "Welcome back to the studio.", "This part is slow." and "The end."
const std::string kScript =
    "(warm) Welcome back to the studio. [beat]\n\nThis part is *slow*. //\n# A heading\nThe end.";

struct Maker {
  explicit Maker(std::optional<std::string> key = "secret-key") {
    client.emplace(testing::standInEnvironment(standIn, key));
    environment.client = &*client;
    // Without a RunPod key the open voice is refused; OpenCenter replaces this callback when a
    // test wants it to run.
    environment.hasRunPodKey = [] { return false; };
    // This subfolder isn't created here, so its absence after a refused or failed make shows that
    // nothing was written.
    environment.voiceovers = voiceovers.path() / "Voiceovers";
    environment.stage = [this](const std::string& s) { stages.push_back(s); };
  }
  // Runs the make to its end and hands back either the result or the sentence that tells why there
  // is none.
  std::variant<VoiceoverResult, std::string> make(VoiceoverRequest request) {
    return testing::runTask(VoiceoverMaker::make(std::move(request), environment), testing::Waiting::throughout);
  }
  // The folder may not exist, and a directory_iterator on a missing path throws, hence the check
  // first.
  std::vector<fs::path> made() const {
    std::vector<fs::path> out;
    if (fs::exists(environment.voiceovers))
      for (const auto& e : fs::directory_iterator(environment.voiceovers)) out.push_back(e.path());
    return out;
  }
  VoiceStandIn standIn;
  testing::ScratchFolder voiceovers;
  std::optional<VoiceClient> client;
  VoiceoverMaker::Environment environment;
  std::vector<std::string> stages;
};

// Picks a voice that fits the engine. Sarvam's is given as the shown name "Ritu", so that the
// request can be checked for the lower-case form the service gets.
VoiceoverRequest request(VoiceoverEngine engine, std::string script = kScript, std::string language = "en-US") {
  VoiceoverRequest r;
  r.engine = engine;
  r.script = std::move(script);
  r.language = VoiceLanguage::find(language);
  r.voice = engine == VoiceoverEngine::sarvam ? "Ritu" : engine == VoiceoverEngine::elevenLabs ? "voice-1" : "";
  return r;
}

// Work folders of voiceovers still in the temporary folder.
// The work folders a make leaves in the temporary folder. The test's own temporary
// folder, so that makes of tests running beside it are not counted.
int workFolders() {
  // Static, so the folder is made at the first call and lasts until the program ends.
  static const QTemporaryDir own;
  // On Unix, QDir::tempPath follows TMPDIR, so makes after this call put their work folders in
  // here. A test therefore has to call workFolders before its make: that call moves the temporary
  // folder and also gives the count to compare with.
  if (QDir::tempPath() != own.path()) qputenv("TMPDIR", own.path().toLocal8Bit());
  return int(QDir(own.path()).entryList({"voiceover-*"}, QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The refusals are decided from the request and the environment alone: no stage is reported, no
// request sent, and no folder made.
TEST(VoiceoverMaker, WhatCantBeMadeIsRefusedBeforeAnythingIsMade) {
  testing::ensureOffscreenApplication();
  const int before = workFolders();
  struct Case {
    VoiceoverRequest request;
    std::optional<std::string> key;
    std::string sentence;
  };
  // A missing key and an empty one are refused alike. The Sarvam key row asks for en-US, which
  // Sarvam doesn't speak, yet the sentence is about the key, so the key is checked before the
  // language. In the language rows the engine to try fits what is set up: this computer for
  // German, Sarvam for Telugu, as its key is there.
  for (const auto& c : std::vector<Case>{
           {request(VoiceoverEngine::mac, "# only a heading\n[beat]\n\n"), "k", "The script has no lines to speak."},
           {request(VoiceoverEngine::elevenLabs), std::nullopt, "Add your ElevenLabs key to use ElevenLabs."},
           {request(VoiceoverEngine::sarvam), std::string(), "Add your Sarvam key to use Sarvam."},
           {request(VoiceoverEngine::open), "k", "Connect your GPU to use Open voice."},
           {request(VoiceoverEngine::sarvam, kScript, "de-DE"), "k",
            "Sarvam doesn't speak German. Try On this computer."},
           {request(VoiceoverEngine::elevenLabs, kScript, "te-IN"), "k",
            "ElevenLabs doesn't speak Telugu. Try Sarvam."},
       }) {
    Maker maker(c.key);
    EXPECT_EQ(maker.make(c.request), (std::variant<VoiceoverResult, std::string>(c.sentence)));
    EXPECT_TRUE(maker.made().empty());
    EXPECT_TRUE(maker.stages.empty());
    EXPECT_TRUE(maker.standIn.requests().empty());
  }
  EXPECT_EQ(workFolders(), before);
}

// Takes the same script through both cloud engines and compares the result in memory, the files on
// disk and the requests that were sent.
TEST(VoiceoverMaker, EachCloudEngineWritesItsFolderWithAudioRecordAndCaptions) {
  testing::ensureOffscreenApplication();
  for (const VoiceoverEngine engine : {VoiceoverEngine::elevenLabs, VoiceoverEngine::sarvam}) {
    SCOPED_TRACE(std::string(rawValue(engine)));
    Maker maker;
    // Sarvam gets Hindi because it doesn't speak en-US and would refuse the request.
    auto asked = request(engine, kScript, engine == VoiceoverEngine::sarvam ? "hi-IN" : "en-US");
    asked.pace = VoiceScript::Pace::faster;
    const auto made = maker.make(asked);
    // The text after << is evaluated only when the assertion fails, so std::get doesn't throw on a
    // successful make.
    ASSERT_TRUE(std::holds_alternative<VoiceoverResult>(made)) << std::get<std::string>(made);
    const auto& result = std::get<VoiceoverResult>(made);
    EXPECT_EQ(maker.stages,
              (std::vector<std::string>{"Line 1 of 3", "Line 2 of 3", "Line 3 of 3", "Joining the lines"}));
    // An assertion and not an expectation, because the next line reads the first entry.
    ASSERT_EQ(maker.made().size(), 1u);
    const fs::path folder = maker.made()[0];
    EXPECT_TRUE(VoiceoverMaker::isVoiceoverAudio(result.audio));
    EXPECT_EQ(result.audio.parent_path(), folder);
    // Eight date digits, a T, six time digits, a hyphen and four more characters add up to 20.
    EXPECT_EQ(folder.filename().string().size(), 20u);  // 20250314T093015-1A2B

    // The record on disk is the result; the captions are its placements.
    EXPECT_EQ(VoiceoverResult::fromJson(parseJson(readFile(result.timingFile))), result);
    EXPECT_EQ(readFile(result.captions), VoiceScript::srt(result.timing.lines));
    ASSERT_EQ(result.timing.lines.size(), 3u);
    EXPECT_EQ(result.timing.lines[1].text, "This part is slow.");
    EXPECT_DOUBLE_EQ(result.timing.lines[0].startMs, 300);
    const auto probed = testing::probeAudio(result.audio);
    EXPECT_EQ(probed.codec, "aac");
    EXPECT_EQ(probed.channels, 1);
    // AAC is written in whole frames of 1024 samples, about 21 ms at 48 kHz, so the file's length
    // can differ a little from the planned total.
    EXPECT_NEAR(probed.seconds * 1000, result.timing.totalMs, 30);

    const auto sent = maker.standIn.requests();
    // One request for each spoken line; the heading and the marks cost nothing at the service.
    ASSERT_EQ(sent.size(), 3u);
    if (engine == VoiceoverEngine::sarvam) {
      // The shown name goes out in lower case, the faster pace as 1.1, and the text without its
      // asterisks.
      EXPECT_EQ(sent[1].json("speaker"), "ritu");
      EXPECT_EQ(sent[1].json("pace"), "1.1");
      EXPECT_EQ(sent[1].json("language_code"), "hi-IN");
      EXPECT_EQ(sent[1].json("text"), "This part is slow.");
    } else {
      // For ElevenLabs the voice is part of the path, not of the body.
      EXPECT_EQ(sent[0].path, "/v1/text-to-speech/voice-1/with-timestamps?output_format=mp3_44100_128");
    }
  }
}

// The failure comes on the second line, when the first is already spoken and lies in the work
// folder, so there is something to clean away.
TEST(VoiceoverMaker, AFailedLineLeavesNeitherWorkNorOutputFolder) {
  testing::ensureOffscreenApplication();
  Maker maker;
  int asked = 0;
  maker.standIn.answer("sarvam/text-to-speech", [&](const testing::VoiceRequest&) {
    // The first answer holds a 300 ms tone. The second is also a 200 reply with valid JSON, but
    // its list of audios is empty, so the failure has to be found in the body and not in the
    // status.
    return ++asked < 2 ? testing::VoiceAnswer{200,
                                              "application/json",
                                              nlohmann::json{{"audios",
                                                              {QByteArray::fromStdString(VoiceStandIn::toneWave(300))
                                                                   .toBase64()
                                                                   .toStdString()}}}
                                                  .dump(),
                                              {}}
                       : testing::VoiceAnswer{200, "application/json", R"({"audios":[]})", {}};
  });
  // Read before the make, both for the count and because the first call moves the temporary
  // folder.
  const int before = workFolders();
  const auto made = maker.make(request(VoiceoverEngine::sarvam, kScript, "hi-IN"));
  EXPECT_EQ(made, (std::variant<VoiceoverResult, std::string>("Sarvam sent something unexpected: no audio")));
  EXPECT_TRUE(maker.made().empty());
  EXPECT_EQ(workFolders(), before);
}

// A stop is looked for between steps. The line in progress is still finished, and what was spoken
// so far is thrown away.
TEST(VoiceoverMaker, AStoppedMakeEndsBeforeItsNextStepAndLeavesNoFolder) {
  testing::ensureOffscreenApplication();
  // Stopped while a line is spoken: the next line, or the joining after the last,
  // is never begun.
  for (const std::string at : {"Line 1 of 3", "Line 3 of 3"}) {
    SCOPED_TRACE(at);
    Maker maker;
    std::stop_source stop;
    maker.environment.stop = stop.get_token();
    // Replaces the recording callback of Maker, so it has to store the stage itself. The stop
    // comes from inside the stage report, before that line's request is sent, which makes the
    // moment the same on each run.
    maker.environment.stage = [&](const std::string& s) {
      maker.stages.push_back(s);
      if (s == at) stop.request_stop();
    };
    const int before = workFolders();
    const auto made = maker.make(request(VoiceoverEngine::elevenLabs));
    EXPECT_EQ(made, (std::variant<VoiceoverResult, std::string>("The voiceover was cancelled.")));
    // No stage follows the one that asked for the stop; after the third line that means "Joining
    // the lines" is not reported.
    EXPECT_EQ(maker.stages.back(), at);
    // The line whose stage asked for the stop is still sent, so the counts are 1 and 3, not 0 and
    // 2.
    EXPECT_EQ(maker.standIn.requests().size(), at == "Line 1 of 3" ? 1u : 3u);
    EXPECT_TRUE(maker.made().empty());
    EXPECT_EQ(workFolders(), before);
  }
}

TEST(VoiceoverMaker, ThisComputersVoiceSpeaksEveryLine) {
  testing::ensureOffscreenApplication();
  Maker maker;
  const auto made = maker.make(request(VoiceoverEngine::mac));
  ASSERT_TRUE(std::holds_alternative<VoiceoverResult>(made)) << std::get<std::string>(made);
  const auto& result = std::get<VoiceoverResult>(made);
  ASSERT_EQ(result.timing.lines.size(), 3u);
  // More than 300 ms a line rules out an empty or cut-off file; even the short "The end." has to
  // reach it.
  for (const auto& p : result.timing.lines) EXPECT_GT(p.endMs - p.startMs, 300) << p.text;
  EXPECT_EQ(testing::probeAudio(result.audio).channels, 1);
  EXPECT_TRUE(maker.standIn.requests().empty());
}

// The generate center as the open voice sees it: a "voiceover" flow, a runner whose
// job the test sets, runs that write their output into a run folder of their own,
// and a GPU wait on a clock that moves only when the maker sleeps.
struct OpenCenter {
  // Fills the open part of a Maker's environment and turns the RunPod key on. The callbacks hold
  // this object's address, so it must stay in place and outlive the makes that use it.
  explicit OpenCenter(Maker& maker) {
    maker.environment.hasRunPodKey = [] { return true; };
    auto& open = maker.environment.open;
    open.flow = [this](const std::string& id) -> std::optional<ComfyFlow> {
      if (!hasFlow || id != "voiceover") return std::nullopt;
      return ComfyFlow::fromJson(parseJson(R"({"id": "voiceover", "title": "Voiceover", "summary": "",
        "category": "audio", "symbol": "mic", "licence": {"name": "MIT"}, "modelSets": [], "output": "audio",
        "estimatedSeconds": 20, "inputs": [], "graph": {}})"));
    };
    // The job callback gets the number of runs so far, which lets a test make the GPU busy at a
    // chosen point, such as after the first line. When it isn't set, the GPU is idle.
    open.job = [this] { return job ? job(int(runs.size())) : std::nullopt; };
    open.generateFolder = generate.path();
    open.run = [this](ComfyFlow, RunValues values,
                      std::map<std::string, fs::path> files) -> QCoro::Task<std::vector<fs::path>> {
      // Recorded before the failures below, so a run that throws or gives no outputs still counts
      // as one that was started.
      runs.push_back({values, files});
      const int n = int(runs.size());
      if (failure) throw Error(*failure);
      if (noOutputs) co_return std::vector<fs::path>{};
      // names gives the file name for the first three runs; later runs fall back to out.wav.
      const std::string name = n <= int(names.size()) ? names[n - 1] : "out.wav";
      // For the first two runs the empty last part adds just a separator, so the file lies
      // directly in run-1 or run-2. The third run's file lies one level deeper, to show which
      // folders the maker clears away.
      const fs::path folder = generate.path() / ("run-" + std::to_string(n)) / (n == 3 ? "nested" : "");
      fs::create_directories(folder);
      // The tone lasts 200 ms times the run's number, so a line's measured length tells which run
      // it came from. The bytes are a WAVE file whatever the name's extension says.
      writeFileAtomically(folder / name, VoiceStandIn::toneWave(200 * n));
      // The second path is not written, so a maker that took another output than the first would
      // fail to find it.
      co_return std::vector<fs::path>{folder / name, generate.path() / "elsewhere.wav"};
    };
    maker.environment.now = [this] { return clock; };
    // Moves the clock forward by the pause instead of waiting, so a long wait for the GPU ends at
    // once in real time while the maker still sees the time go by.
    maker.environment.sleep = [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
      clock += pause;
      ++sleeps;
      co_return;
    };
  }
  struct Run {
    RunValues values;
    std::map<std::string, fs::path> files;
  };
  // The title "Song" is what the waiting stages and the refusal sentences quote.
  static FlowRunner::Job jobIn(FlowRunner::Job::Phase phase) {
    FlowRunner::Job j;
    j.title = "Song";
    j.phase = phase;
    return j;
  }
  testing::ScratchFolder generate;
  bool hasFlow = true, noOutputs = false;
  std::optional<std::string> failure;
  std::vector<std::string> names{"take.flac", "take", "take.wav"};
  // The runner's job, told how many lines have been run.
  std::function<std::optional<FlowRunner::Job>(int)> job;
  std::vector<Run> runs;
  // Starts at zero, so its time since the epoch is the sum of the pauses slept.
  std::chrono::steady_clock::time_point clock{};
  int sleeps = 0;
};

// Follows three lines through the flow: the values of the first run, the length each output gives
// its line, and which folders are left.
TEST(VoiceoverMaker, TheOpenVoiceRunsTheFlowForEachLineAndKeepsItsFirstOutput) {
  testing::ensureOffscreenApplication();
  Maker maker;
  OpenCenter center(maker);
  auto asked = request(VoiceoverEngine::open);
  asked.voice = "Aria";
  asked.style = "calm";
  asked.pace = VoiceScript::Pace::faster;
  asked.seed = 7;
  const int before = workFolders();
  const auto made = maker.make(asked);
  ASSERT_TRUE(std::holds_alternative<VoiceoverResult>(made)) << std::get<std::string>(made);
  const auto& result = std::get<VoiceoverResult>(made);
  EXPECT_EQ(maker.stages, (std::vector<std::string>{"Line 1 of 3", "Line 2 of 3", "Line 3 of 3", "Joining the lines"}));
  ASSERT_EQ(center.runs.size(), 3u);
  // The flow gets names for people, "English" and "Faster", not codes. The direction joins the
  // request's style and pace with the "(warm)" written in the line itself, which is taken out of
  // the script text.
  const RunValues first{{"script", "Welcome back to the studio."},
                        {"voice", "Aria"},
                        {"style", "calm"},
                        {"language", "English"},
                        {"pace", "Faster"},
                        {"seed", 7.0},
                        {"direction", VoiceScript::instruction("calm", VoiceScript::Pace::faster, "warm")}};
  EXPECT_EQ(center.runs[0].values, first);
  // The comparison above can't tell 7 from 7.0, because nlohmann's JSON compares numbers across
  // types, so the type is checked on its own.
  EXPECT_TRUE(center.runs[0].values.at("seed").is_number_float());
  EXPECT_TRUE(center.runs[0].files.empty()) << "no own voice, no file and no use_my_voice";
  // Each line lasts as long as its run's output: 200, 400 and 600 ms.
  ASSERT_EQ(result.timing.lines.size(), 3u);
  // The tolerance of 1 ms covers the rounding when the decoded samples are measured.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(result.timing.lines[i].endMs - result.timing.lines[i].startMs, 200.0 * (i + 1), 1) << i;
  EXPECT_EQ(VoiceoverResult::fromJson(parseJson(readFile(result.timingFile))).engine, VoiceoverEngine::open);
  EXPECT_NEAR(testing::probeAudio(result.audio).seconds * 1000, result.timing.totalMs, 30);
  // The run folders directly in the Generate folder are gone; a nested one and the
  // Generate folder itself stay.
  EXPECT_FALSE(fs::exists(center.generate.path() / "run-1"));
  EXPECT_FALSE(fs::exists(center.generate.path() / "run-2"));
  // The output of the third run isn't directly inside its run folder, and the maker leaves that
  // folder alone with its file still there.
  EXPECT_TRUE(fs::exists(center.generate.path() / "run-3" / "nested" / "take.wav"));
  EXPECT_TRUE(fs::exists(center.generate.path()));
  EXPECT_EQ(workFolders(), before);
  EXPECT_EQ(center.sleeps, 0) << "an idle GPU is not waited for";
}

// Calls speakLine directly, because a whole make removes its work folder and the names of the line
// files couldn't be seen afterwards.
TEST(VoiceoverMaker, TheOpenVoiceNamesEachLineFileByItsOutputAndSendsTheOwnVoice) {
  testing::ensureOffscreenApplication();
  Maker maker;
  OpenCenter center(maker);
  testing::ScratchFolder work;
  // A copy, but its callbacks still point to the maker and the center, so the runs are recorded
  // there.
  VoiceoverMaker::Environment environment = maker.environment;
  auto asked = request(VoiceoverEngine::open, "Hello.");
  // The file isn't created; its path is just passed on to the run.
  asked.myVoice = work.path() / "me.wav";
  const std::vector<VoiceScript::Line> lines = VoiceScript::lines("Hello.");
  // The index gives the number in the name, counted from 0, and the output gives the extension:
  // take.flac makes line-0.flac, "take" has none and falls back to .wav, and take.wav keeps its
  // own.
  for (const auto& [index, file] :
       std::vector<std::pair<int, std::string>>{{0, "line-0.flac"}, {1, "line-1.wav"}, {2, "line-2.wav"}}) {
    const auto spoken = testing::runTask(VoiceoverMaker::speakLine(lines[0], index, asked, environment, work.path()),
                                         testing::Waiting::throughout);
    ASSERT_TRUE(std::holds_alternative<fs::path>(spoken)) << std::get<std::string>(spoken);
    EXPECT_EQ(std::get<fs::path>(spoken), work.path() / file);
    EXPECT_TRUE(fs::exists(work.path() / file));
  }
  // The flag and the file go together: with an own voice both are sent, without one neither is, as
  // the test above checks.
  EXPECT_EQ(center.runs[0].values.at("use_my_voice"), true);
  EXPECT_EQ(center.runs[0].files, (std::map<std::string, fs::path>{{"my_voice", work.path() / "me.wav"}}));
  // With no style, no pace set and no direction in the line, a neutral phrase is sent and not an
  // empty text.
  EXPECT_EQ(center.runs[0].values.at("direction"), "natural narration");
}

// Each row changes one thing in a center that would otherwise work, and gives the exact sentence
// and how many runs were started by then.
TEST(VoiceoverMaker, TheOpenVoiceIsRefusedOrFailsWithoutLeavingAFolder) {
  testing::ensureOffscreenApplication();
  using Phase = FlowRunner::Job::Phase;
  struct Case {
    const char* name;
    std::function<void(OpenCenter&)> set;
    std::string sentence;
    std::size_t runs;
  };
  // A missing flow and a job already under way are found before the first line, so nothing is run.
  // The other rows fail after one run: an empty output list is told with its line number, and the
  // text of a thrown error is passed on unchanged.
  for (const Case& c : std::vector<Case>{
           {"no flow", [](OpenCenter& o) { o.hasFlow = false; },
            "The Voiceover flow isn't in the catalog yet. Refresh Flows.", 0},
           {"a job under way", [](OpenCenter& o) { o.job = [](int) { return OpenCenter::jobIn(Phase::rendering); }; },
            "\u201CSong\u201D is still running; wait for it or cancel it.", 0},
           {"a run without outputs", [](OpenCenter& o) { o.noOutputs = true; }, "Line 1 came back without sound.", 1},
           {"a failed run", [](OpenCenter& o) { o.failure = "The render failed: out of memory"; },
            "The render failed: out of memory", 1},
           {"a GPU busy for good",
            [](OpenCenter& o) {
              o.job = [](int ran) { return ran ? std::optional(OpenCenter::jobIn(Phase::queued)) : std::nullopt; };
            },
            "\u201CSong\u201D kept the GPU busy; try the voiceover again.", 1},
       }) {
    SCOPED_TRACE(c.name);
    Maker maker;
    OpenCenter center(maker);
    c.set(center);
    const int before = workFolders();
    EXPECT_EQ(maker.make(request(VoiceoverEngine::open)), (std::variant<VoiceoverResult, std::string>(c.sentence)));
    EXPECT_EQ(center.runs.size(), c.runs);
    EXPECT_TRUE(maker.made().empty());
    EXPECT_EQ(workFolders(), before);
  }
}

// A job that appears between lines is waited for, unlike one that is there at the start, which
// refuses the make.
TEST(VoiceoverMaker, TheOpenVoiceWaitsForAJobStartedBetweenLines) {
  testing::ensureOffscreenApplication();
  using Phase = FlowRunner::Job::Phase;
  Maker maker;
  OpenCenter center(maker);
  // Someone starts a song after the first line; it renders for three looks, then ends.
  center.job = [&center](int ran) -> std::optional<FlowRunner::Job> {
    // A finished job is still reported here, but it doesn't count as busy, so the first line
    // starts without a wait.
    if (ran == 0) return OpenCenter::jobIn(Phase::done);
    // sleeps grows with each pause, so the job renders on the looks at 0, 1 and 2 and has ended on
    // the fourth. It ends as failed, which frees the GPU just as well.
    if (ran == 1 && center.sleeps < 3) return OpenCenter::jobIn(Phase::rendering);
    return OpenCenter::jobIn(Phase::failed);
  };
  const auto made = maker.make(request(VoiceoverEngine::open));
  ASSERT_TRUE(std::holds_alternative<VoiceoverResult>(made)) << std::get<std::string>(made);
  EXPECT_EQ(maker.stages, (std::vector<std::string>{"Line 1 of 3", "Waiting for \u201CSong\u201D",
                                                    "Waiting for \u201CSong\u201D", "Waiting for \u201CSong\u201D",
                                                    "Line 2 of 3", "Line 3 of 3", "Joining the lines"}));
  EXPECT_EQ(center.clock.time_since_epoch(), std::chrono::milliseconds(1200));
}

}  // namespace
}  // namespace brevanto
