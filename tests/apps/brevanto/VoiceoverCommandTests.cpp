// brevanto voiceover SCRIPT.txt: each stage on standard error, the folder with the
// narration, its record and its captions on standard output; an engine without its
// key or a script without lines is refused and leaves no folder. With their keys in a
// keyring of the test's own (VoiceoverCommand.withKeyring.*), ElevenLabs and Sarvam
// speak on their stand-in, and the open voice runs the cached catalog's "voiceover"
// flow on a ComfyUI stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <thread>

#include <QTest>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "voice/VoiceScript.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::CommandTest;

class VoiceoverCommand : public CommandTest {};

// The folder's captions hold a cue at each placement of its record, and its audio is
// mono AAC as long as the record says.
void expectCaptionsAndAudioOfTheRecord(const fs::path& folder, const Json& record) {
  const std::string srt = readFile(folder / "voiceover.srt");
  for (const Json& line : record["timing"]["lines"])
    EXPECT_NE(srt.find(VoiceScript::srtTime(line["startMs"].get<double>()) + " --> " +
                       VoiceScript::srtTime(line["endMs"].get<double>())),
              std::string::npos)
        << srt;
  const auto probed = testing::probeAudio(folder / "voiceover.m4a");
  EXPECT_EQ(probed.codec, "aac");
  EXPECT_EQ(probed.channels, 1);
  EXPECT_NEAR(probed.seconds * 1000, record["timing"]["totalMs"].get<double>(), 30);
}

TEST_F(VoiceoverCommand, ThisComputersVoiceSpeaksAThreeLineScriptIntoItsFolder) {
  writeFileAtomically(dir / "script.txt", "(warm) Welcome back. [beat]\n\nToday we edit by words. //\nThank you.\n");
  const auto run = inOwnHome({"voiceover", (dir / "script.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Line 1 of 3\nLine 2 of 3\nLine 3 of 3\nJoining the lines\n");
  const fs::path folder = std::string(run.out.substr(0, run.out.size() - 1));
  EXPECT_EQ(folder.parent_path(), dir / "data" / "Brevanto" / "Voiceovers");
  const Json record = parseJson(readFile(folder / "voiceover.json"));
  EXPECT_EQ(record["engine"], "mac");
  EXPECT_EQ(record["language"], "en-US");
  ASSERT_EQ(record["timing"]["lines"].size(), 3u);
  expectCaptionsAndAudioOfTheRecord(folder, record);
}

TEST_F(VoiceoverCommand, WhatCantBeMadeIsRefusedAndLeavesNoFolder) {
  writeFileAtomically(dir / "script.txt", "Hello there.\n");
  writeFileAtomically(dir / "headings.txt", "# Only a heading\n");
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  };
  for (const auto& c : std::vector<Case>{
           {{"voiceover", (dir / "script.txt").string(), "--engine", "sarvam", "--language", "hi-IN"},
            "Add your Sarvam key to use Sarvam."},
           {{"voiceover", (dir / "script.txt").string(), "--engine", "elevenlabs", "--voice", "v1"},
            "Add your ElevenLabs key to use ElevenLabs."},
           {{"voiceover", (dir / "headings.txt").string()}, "The script has no lines to speak."},
           {{"voiceover", (dir / "script.txt").string(), "--engine", "loud"}, "There is no voiceover engine \"loud\""},
           {{"voiceover", (dir / "script.txt").string(), "--language", "Klingon"}, "Voiceovers aren't made in"},
           {{"voiceover"}, "Usage: brevanto voiceover"},
       }) {
    const auto run = inOwnHome(c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  EXPECT_FALSE(fs::exists(dir / "data" / "Brevanto" / "Voiceovers"));
}

// ComfyUI's HTTP API as it documents it, below "/comfy": the node catalogue, a queued
// prompt "p-1", its history with one audio output, and the output's bytes at /view,
// each download a tone 300 ms longer than the one before.
void scriptComfyUI(testing::VoiceStandIn& comfy) {
  const Json node = {{"input", {{"required", {{"text", {"STRING"}}, {"voice", {"STRING"}}}}}}};
  comfy.answer("comfy/object_info", [node](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", Json{{"VoiceLine", node}, {"SaveAudio", node}}.dump(), {}};
  });
  comfy.answer("comfy/prompt", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", R"({"prompt_id": "p-1", "number": 1, "node_errors": {}})", {}};
  });
  comfy.answer("comfy/history/p-1", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200,
                                "application/json",
                                R"({"p-1": {"status": {"status_str": "success"},
      "outputs": {"2": {"audio": [{"filename": "voice_0001.flac", "subfolder": "", "type": "output"}]}}}})",
                                {}};
  });
  auto downloads = std::make_shared<int>(0);
  comfy.answer("comfy/view", [downloads](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "audio/wav", testing::VoiceStandIn::toneWave(600 + 300 * (*downloads)++), {}};
  });
}

// The keys of RunPod, ElevenLabs and Sarvam kept in the test's keyring, one stand-in
// playing ElevenLabs, Sarvam and the ComfyUI server in the settings, and the cached
// catalog's "voiceover" flow; each engine is a test of its own (the open voice waits
// for each line's history), run as VoiceoverCommand.withKeyring.<engine>.
class VoiceoverWithKeys : public VoiceoverCommand {
 protected:
  struct Case {
    std::vector<std::string> options;
    std::string engine, voice, reaches, header, key;
  };

  void SetUp() override {
    VoiceoverCommand::SetUp();
    const char* keyring = std::getenv("BV_SECRET_SERVICE");
    if (!keyring || std::string_view(keyring) != "present")
      GTEST_SKIP() << "runs as VoiceoverCommand.withKeyring.*, where the keys are kept";
    testing::ensureOffscreenApplication();
    services = std::make_unique<testing::VoiceStandIn>();
    scriptComfyUI(*services);
    home = {{"XDG_CONFIG_HOME", (dir / "config").string()}, {"XDG_DATA_HOME", (dir / "data").string()}};
    fs::create_directories(dir / "config" / "Brevanto");
    writeFileAtomically(dir / "config" / "Brevanto" / "Brevanto.conf",
                        "[General]\ncomfy.localAddress=" + services->baseURL() + "/comfy\nvoice.elevenLabs.baseURL=" +
                            services->elevenLabsURL() + "\nvoice.sarvam.baseURL=" + services->sarvamURL() + "\n");
    fs::create_directories(dir / "data" / "Brevanto");
    writeFileAtomically(dir / "data" / "Brevanto" / "comfy-flows.json", R"({"version": 90, "modelSets": {}, "flows": [
    {"id": "voiceover", "title": "Voiceover", "summary": "Speaks a line.", "category": "voice", "symbol": "mic",
     "licence": {"name": "MIT"}, "modelSets": [], "output": "audio", "estimatedSeconds": 20,
     "inputs": [{"key": "script", "label": "Script", "kind": "longText"},
                {"key": "voice", "label": "Voice", "kind": "choice", "options": ["Aria", "Basil"], "defaultValue": "Aria",
                 "expands": {"Aria": {"voice_sample": "Hello, I'm Aria."}, "Basil": {"voice_sample": "Basil here."}}}],
     "graph": {"1": {"class_type": "VoiceLine", "inputs": {"text": {"$in": "script"}, "voice": {"$in": "voice"}}},
               "2": {"class_type": "SaveAudio", "inputs": {"text": "", "voice": ["1", 0]}}}}]})");
    for (const auto& [command, key] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"llm", "key", "runpod"}, "check-runpod-key"},
             {{"voice", "key", "elevenlabs"}, "check-elevenlabs-key"},
             {{"voice", "key", "sarvam"}, "check-sarvam-key"}}) {
      std::vector<std::string> args{BV_PROGRAM};
      args.insert(args.end(), command.begin(), command.end());
      ASSERT_EQ(testing::StartedProgram(args, home, key + "\n").wait().status, 0) << command[2];
    }
    writeFileAtomically(dir / "script.txt", "(warm) Welcome back. [beat]\n\nToday we edit by words. //\nThank you.\n");
  }

  // The script spoken by the case's engine into its folder: each line its own request
  // with the line's words and the key where it goes, the record, captions and audio.
  void speaks(const Case& c) {
    std::vector<std::string> args{BV_PROGRAM, "voiceover", (dir / "script.txt").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The program runs beside the stand-in, which answers on this thread.
    std::atomic<bool> ended = false;
    testing::ProgramRun run;
    std::thread waiting([&] {
      run = testing::StartedProgram(args, home).wait(std::chrono::minutes(1));
      ended = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, 70000));
    waiting.join();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Line 1 of 3\nLine 2 of 3\nLine 3 of 3\nJoining the lines\n");
    const fs::path folder = std::string(run.out.substr(0, run.out.size() - 1));
    EXPECT_EQ(folder.parent_path(), dir / "data" / "Brevanto" / "Voiceovers");

    // Each line was its own request, with the line's words, and the key where it goes.
    const auto sent = services->requestsTo(c.reaches);
    ASSERT_EQ(sent.size(), 3u);
    if (c.engine == "open") {
      const Json second = parseJson(sent[1].body);
      EXPECT_EQ(second["prompt"]["1"]["inputs"]["text"], "Today we edit by words.");
      EXPECT_EQ(second["prompt"]["1"]["inputs"]["voice"], "Basil");
    } else {
      EXPECT_EQ(sent[1].json("text"), "Today we edit by words.");
      for (const auto& r : sent) EXPECT_EQ(r.header(c.header), c.key);
    }

    const Json record = parseJson(readFile(folder / "voiceover.json"));
    EXPECT_EQ(record["engine"], c.engine);
    EXPECT_EQ(record["voice"], c.voice);
    const Json& lines = record["timing"]["lines"];
    ASSERT_EQ(lines.size(), 3u);
    if (c.engine == "open") {
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(lines[i]["endMs"].get<double>() - lines[i]["startMs"].get<double>(), 600.0 + 300 * i, 2) << i;
    }
    expectCaptionsAndAudioOfTheRecord(folder, record);
  }

  std::unique_ptr<testing::VoiceStandIn> services;
  std::map<std::string, std::string> home;
};

TEST_F(VoiceoverWithKeys, TheOpenVoiceWritesItsFolder) {
  speaks({{"--engine", "open", "--voice", "Basil"}, "open", "Basil", "comfy/prompt", "", ""});
  // The open voice's runs left no folder in the Generate folder.
  EXPECT_TRUE(!fs::exists(dir / "data" / "Brevanto" / "Generate") ||
              fs::is_empty(dir / "data" / "Brevanto" / "Generate"));
}

TEST_F(VoiceoverWithKeys, ElevenLabsWritesItsFolder) {
  speaks({{"--engine", "elevenlabs", "--voice", "voice-1"},
          "elevenlabs",
          "voice-1",
          "with-timestamps",
          "xi-api-key",
          "check-elevenlabs-key"});
}

TEST_F(VoiceoverWithKeys, SarvamWritesItsFolder) {
  speaks({{"--engine", "sarvam", "--language", "hi-IN"},
          "sarvam",
          "shubh",
          "sarvam/text-to-speech",
          "api-subscription-key",
          "check-sarvam-key"});
}

// Ctrl+C while the server renders a line cancels the job, withdraws its prompt and
// leaves no folder.
TEST_F(VoiceoverWithKeys, CtrlCWhileTheOpenVoiceRendersLeavesNoFolder) {
  services->answer("comfy/history/p-1", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", "{}", {}};
  });
  const fs::path voiceovers = dir / "data" / "Brevanto" / "Voiceovers";
  const std::size_t polls = services->requestsTo("comfy/history/p-1").size();
  testing::StartedProgram stopped(
      {BV_PROGRAM, "voiceover", (dir / "script.txt").string(), "--engine", "open", "--voice", "Aria"}, home);
  std::atomic<bool> ended = false;
  testing::ProgramRun run;
  std::thread waiting([&] {
    run = stopped.wait(std::chrono::minutes(1));
    ended = true;
  });
  // Rendering: the job's id has come back and the program asks after it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return services->requestsTo("comfy/history/p-1").size() > polls; }, 30000));
  stopped.sendSignal(SIGINT);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, 40000));
  waiting.join();
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("The voiceover was cancelled."), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
  auto deletions = services->requestsTo("comfy/queue");
  std::erase_if(deletions, [](const testing::VoiceRequest& r) { return r.method != "POST"; });
  ASSERT_EQ(deletions.size(), 1u);
  EXPECT_EQ(parseJson(deletions[0].body), parseJson(R"({"delete": ["p-1"]})"));
  EXPECT_TRUE(!fs::exists(voiceovers) || fs::is_empty(voiceovers));
}

}  // namespace
}  // namespace brevanto
