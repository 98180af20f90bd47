// A voiceover made from a script: the refusals before anything is made, the stages,
// the three files of its folder on each engine, and a failed make leaving nothing.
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
#include "voice/VoiceService.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::VoiceStandIn;

const std::string kScript =
    "(warm) Welcome back to the studio. [beat]\n\nThis part is *slow*. //\n# A heading\nThe end.";

struct Maker {
  explicit Maker(std::optional<std::string> key = "secret-key") {
    client.emplace(testing::standInEnvironment(standIn, key));
    environment.client = &*client;
    environment.hasRunPodKey = [] { return false; };
    environment.voiceovers = voiceovers.path() / "Voiceovers";
    environment.stage = [this](const std::string& s) { stages.push_back(s); };
  }
  std::variant<VoiceoverResult, std::string> make(VoiceoverRequest request) {
    return testing::runTask(VoiceoverMaker::make(std::move(request), environment), testing::Waiting::throughout);
  }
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
  static const QTemporaryDir own;
  if (QDir::tempPath() != own.path()) qputenv("TMPDIR", own.path().toLocal8Bit());
  return int(QDir(own.path()).entryList({"voiceover-*"}, QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(VoiceoverMaker, WhatCantBeMadeIsRefusedBeforeAnythingIsMade) {
  testing::ensureOffscreenApplication();
  const int before = workFolders();
  struct Case {
    VoiceoverRequest request;
    std::optional<std::string> key;
    std::string sentence;
  };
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

TEST(VoiceoverMaker, EachCloudEngineWritesItsFolderWithAudioRecordAndCaptions) {
  testing::ensureOffscreenApplication();
  for (const VoiceoverEngine engine : {VoiceoverEngine::elevenLabs, VoiceoverEngine::sarvam}) {
    SCOPED_TRACE(std::string(rawValue(engine)));
    Maker maker;
    auto asked = request(engine, kScript, engine == VoiceoverEngine::sarvam ? "hi-IN" : "en-US");
    asked.pace = VoiceScript::Pace::faster;
    const auto made = maker.make(asked);
    ASSERT_TRUE(std::holds_alternative<VoiceoverResult>(made)) << std::get<std::string>(made);
    const auto& result = std::get<VoiceoverResult>(made);
    EXPECT_EQ(maker.stages,
              (std::vector<std::string>{"Line 1 of 3", "Line 2 of 3", "Line 3 of 3", "Joining the lines"}));
    ASSERT_EQ(maker.made().size(), 1u);
    const fs::path folder = maker.made()[0];
    EXPECT_TRUE(VoiceoverMaker::isVoiceoverAudio(result.audio));
    EXPECT_EQ(result.audio.parent_path(), folder);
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
    EXPECT_NEAR(probed.seconds * 1000, result.timing.totalMs, 30);

    const auto sent = maker.standIn.requests();
    ASSERT_EQ(sent.size(), 3u);
    if (engine == VoiceoverEngine::sarvam) {
      EXPECT_EQ(sent[1].json("speaker"), "ritu");
      EXPECT_EQ(sent[1].json("pace"), "1.1");
      EXPECT_EQ(sent[1].json("language_code"), "hi-IN");
      EXPECT_EQ(sent[1].json("text"), "This part is slow.");
    } else {
      EXPECT_EQ(sent[0].path, "/v1/text-to-speech/voice-1/with-timestamps?output_format=mp3_44100_128");
    }
  }
}

TEST(VoiceoverMaker, AFailedLineLeavesNeitherWorkNorOutputFolder) {
  testing::ensureOffscreenApplication();
  Maker maker;
  int asked = 0;
  maker.standIn.answer("sarvam/text-to-speech", [&](const testing::VoiceRequest&) {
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
  const int before = workFolders();
  const auto made = maker.make(request(VoiceoverEngine::sarvam, kScript, "hi-IN"));
  EXPECT_EQ(made, (std::variant<VoiceoverResult, std::string>("Sarvam sent something unexpected: no audio")));
  EXPECT_TRUE(maker.made().empty());
  EXPECT_EQ(workFolders(), before);
}

TEST(VoiceoverMaker, AStoppedMakeEndsBeforeItsNextStepAndLeavesNoFolder) {
  testing::ensureOffscreenApplication();
  // Stopped while a line is spoken: the next line, or the joining after the last,
  // is never begun.
  for (const std::string at : {"Line 1 of 3", "Line 3 of 3"}) {
    SCOPED_TRACE(at);
    Maker maker;
    std::stop_source stop;
    maker.environment.stop = stop.get_token();
    maker.environment.stage = [&](const std::string& s) {
      maker.stages.push_back(s);
      if (s == at) stop.request_stop();
    };
    const int before = workFolders();
    const auto made = maker.make(request(VoiceoverEngine::elevenLabs));
    EXPECT_EQ(made, (std::variant<VoiceoverResult, std::string>("The voiceover was cancelled.")));
    EXPECT_EQ(maker.stages.back(), at);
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
  for (const auto& p : result.timing.lines) EXPECT_GT(p.endMs - p.startMs, 300) << p.text;
  EXPECT_EQ(testing::probeAudio(result.audio).channels, 1);
  EXPECT_TRUE(maker.standIn.requests().empty());
}

}  // namespace
}  // namespace brevanto
