/*
 * Runs the captions command on the demo project and on altered copies of it, and compares the SRT
 * or WebVTT text to the byte. The copies vary one input at a time: the edit, which moves the cue
 * times and sets the page size, or the transcript, which supplies the words. Without --out the
 * subtitles go to standard output; with it they go to the file and only a confirmation is printed.
 * Bad arguments or unusable input end with status 2 and a sentence on standard error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

// BV_SOURCE_DIR has to be a string literal, since it is joined to the path at compile time. This
// folder is the shared original, so tests that change a project take a copy instead.
const std::string kDemo = BV_SOURCE_DIR "/examples/demo.brevn";

// The demo's words with "this is a" cut and the end played at double speed, in
// the Bold look: three words or 18 characters a page.
constexpr const char* kCutEdit = R"({
  "timeline": {"sourceDurationMs": 6400, "segments": [
    {"id": "s1", "sourceStartMs": 0, "sourceEndMs": 700, "speed": 1},
    {"id": "s2", "sourceStartMs": 1550, "sourceEndMs": 3300, "speed": 1},
    {"id": "s3", "sourceStartMs": 3300, "sourceEndMs": 6400, "speed": 2}]},
  "captions": {"preset": "bold", "size": 1}
})";

TEST(CaptionsCommand, WritesTheExampleProjectsSubtitles) {
  auto srt = runProgram({"captions", kDemo, "--srt"});
  EXPECT_EQ(srt.status, 0) << srt.err;
  // The cues touch: the first ends at 3,100, where the second begins. SRT numbers its cues and
  // puts a comma before the milliseconds; the WebVTT below has a header line, no numbers and a
  // dot.
  EXPECT_EQ(srt.out,
            "1\n00:00:00,400 --> 00:00:03,100\nHi, this is a short demo of editing\n\n"
            "2\n00:00:03,100 --> 00:00:05,780\na recording by editing its words.\n");
  auto vtt = runProgram({"captions", kDemo, "--vtt"});
  EXPECT_EQ(vtt.status, 0) << vtt.err;
  EXPECT_EQ(vtt.out,
            "WEBVTT\n\n00:00:00.400 --> 00:00:03.100\nHi, this is a short demo of editing\n\n"
            "00:00:03.100 --> 00:00:05.780\na recording by editing its words.\n");
  EXPECT_TRUE(vtt.err.empty());
}

using CaptionsCommandFolders = testing::CommandTest;

TEST_F(CaptionsCommandFolders, TimesFollowTheEditAndPagesItsCaptionLook) {
  const fs::path project = copyOfDemo("p.brevn");
  writeFileAtomically(project / "edit.json", kCutEdit);
  const fs::path out = dir / "out.srt";
  auto run = runProgram({"captions", project.string(), "--out", out.string(), "--srt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + out.string() + " (4 captions).\n");
  // Times are those of the edited video. s1 fills 0 to 700 ms, s2 700 to 2450, and s3, 3100 ms at
  // double speed, 2450 to 4000. The third cue starts at 2463, which is 13 ms into s3 and so 26 ms
  // into its source: 3326 ms of the recording.
  EXPECT_EQ(readFile(out),
            "1\n00:00:00,400 --> 00:00:01,485\nHi, short demo\n\n"
            "2\n00:00:01,485 --> 00:00:02,463\nof editing a\n\n"
            "3\n00:00:02,463 --> 00:00:02,890\nrecording by\n\n"
            "4\n00:00:02,890 --> 00:00:03,890\nediting its words.\n");

  // A player reads the same cues.
  auto probe = testing::runCommand({"ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=pts,duration",
                                    "-of", "csv=p=0", out.string()});
  EXPECT_EQ(probe.status, 0) << probe.err;
  // Each line is a start and a duration in milliseconds: 400 + 1085 = 1485, the start of the next
  // cue.
  EXPECT_EQ(probe.out, "400,1085\n1485,978\n2463,427\n2890,1000\n");
  // The project is only read.
  EXPECT_EQ(readFile(project / "edit.json"), kCutEdit);
}

TEST_F(CaptionsCommandFolders, AnUnreadableCaptionStyleFailsAndTheEditStays) {
  const fs::path project = copyOfDemo("p.brevn");
  std::string edit = kCutEdit;
  // The searched text is exactly 10 characters, closing brace included, so the replacement has to
  // bring its own brace to keep the JSON valid. If kCutEdit no longer held that text, replace
  // would throw on npos.
  edit.replace(edit.find(R"("size": 1})"), 10, R"("size": 1, "entrance": "sparkle"})");
  writeFileAtomically(project / "edit.json", edit);
  auto run = runProgram({"captions", project.string(), "--vtt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            (project / "edit.json").string() + ": Key \"captions.entrance\" has the unknown value \"sparkle\".\n");
  EXPECT_EQ(readFile(project / "edit.json"), edit);
  // Counts the project folder's top-level entries after the failed run; a backup or renamed edit
  // would make it five.
  EXPECT_EQ(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 4);  // nothing set aside
}

TEST_F(CaptionsCommandFolders, WordsCarryNoControlsOrMarkupIntoTheFile) {
  const fs::path project = copyOfDemo("p.brevn");
  writeFileAtomically(project / "transcript.json", R"({"version": 1, "locale": "en-US", "source": "microphone",
    "words": [{"text": "Hi\n\n2\n00:00:09,000 --> 00:00:10,000", "startMs": 400, "endMs": 600},
              {"text": "<font color=red>there</font>\u001b[2J", "startMs": 700, "endMs": 900}]})");
  auto run = runProgram({"captions", project.string(), "--srt"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Line breaks inside a word become single spaces, so the first word can't end its cue and start
  // a forged one. An invisible word joiner (U+2060) splits the arrow and follows each "<", which
  // leaves the text readable but no longer timing or markup. The escape character also turns into
  // a space. The last cue stays 400 ms after its word ends: 900 + 400 = 1300.
  EXPECT_EQ(run.out,
            "1\n00:00:00,400 --> 00:00:00,700\nHi 2 00:00:09,000 --\u2060> 00:00:10,000\n\n"
            "2\n00:00:00,700 --> 00:00:01,300\n<\u2060font color=red>there<\u2060/font> [2J\n");
}

TEST_F(CaptionsCommandFolders, RefusesWhatItCannotUse) {
  const fs::path project = copyOfDemo("p.brevn");
  const std::string usage = "Usage: brevanto captions PROJECT.brevn --srt|--vtt [--out FILE [--overwrite]]\n";
  // The project is still intact here, so the arguments alone cause each refusal: no format, no
  // project, both formats, --out without a value, two projects, and --overwrite without --out.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"captions", project.string()},
                                             {"captions", "--srt"},
                                             {"captions", project.string(), "--srt", "--vtt"},
                                             {"captions", project.string(), "--srt", "--out"},
                                             {"captions", project.string(), "x.brevn", "--srt"},
                                             {"captions", project.string(), "--srt", "--overwrite"}}) {
    auto run = runProgram(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, usage);
  }

  fs::remove(project / "transcript.json");
  auto run = runProgram({"captions", project.string(), "--srt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, project.string() + ": The project has no transcript.json.\n");

  auto missing = runProgram({"captions", (dir / "none.brevn").string(), "--srt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, (dir / "none.brevn").string() + ": There is no such folder.\n");

  // A file that cannot be written leaves nothing behind.
  auto unwritable = runProgram({"captions", kDemo, "--srt", "--out", (dir / "no" / "such" / "x.srt").string()});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("x.srt"), std::string::npos) << unwritable.err;
}

}  // namespace
}  // namespace brevanto
