// brevanto voiceover SCRIPT.txt: each stage on standard error, the folder with the
// narration, its record and its captions on standard output; an engine without its
// key or a script without lines is refused and leaves no folder.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "voice/VoiceScript.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::CommandTest;

class VoiceoverCommand : public CommandTest {};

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
  const Json& lines = record["timing"]["lines"];
  ASSERT_EQ(lines.size(), 3u);
  const std::string srt = readFile(folder / "voiceover.srt");
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NE(srt.find(VoiceScript::srtTime(lines[i]["startMs"].get<double>()) + " --> " +
                       VoiceScript::srtTime(lines[i]["endMs"].get<double>())),
              std::string::npos)
        << srt;
  const auto probed = testing::probeAudio(folder / "voiceover.m4a");
  EXPECT_EQ(probed.codec, "aac");
  EXPECT_EQ(probed.channels, 1);
  EXPECT_NEAR(probed.seconds * 1000, record["timing"]["totalMs"].get<double>(), 30);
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

}  // namespace
}  // namespace brevanto
