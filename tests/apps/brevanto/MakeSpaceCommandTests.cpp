/*
 * Runs make-space on a copy of the demo project with generated camera and microphone files. The
 * plain command only prints its plan, and the same command with --run rewrites the files. The
 * refusals cover a project locked by an editor and a wrong number of arguments.
 */
#include <fstream>
#include <iterator>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::CommandTest;
using testing::runProgram;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MakeSpaceCommandTest : public CommandTest {
 protected:
  // The example project (6.4 s, its edit keeps 0.3–1.54 s and 1.95–5.5 s) with a
  // camera and raw microphone sound.
  fs::path project() {
    // Works on a copy, since the rewrite changes the project's files in place.
    const fs::path p = copyOfDemo("demo.brevn");
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "6.4", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", (p / "camera.mov").string()});
    // Uncompressed PCM, so that the ALAC codec found after the run shows the file was really
    // converted.
    testing::makeTone(p / "mic.mov", 6.4, 48000, 1, "pcm_s16le");
    return p;
  }
};

TEST_F(MakeSpaceCommandTest, SaysWhatItWouldDoThenDoesIt) {
  const fs::path p = project();
  // Taken before the dry run, to compare byte for byte afterwards.
  const std::string camera = bytesOf(p / "camera.mov");
  const auto dry = runProgram({"make-space", p.string()});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("Camera footage your edits don't use becomes a still frame"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("  camera.mov  re-encoded around the footage the edits use\n"), std::string::npos);
  EXPECT_NE(dry.out.find("  mic.mov  to Apple Lossless\n"), std::string::npos);
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing two whole video files.
  EXPECT_TRUE(bytesOf(p / "camera.mov") == camera) << "a dry run writes nothing";

  const auto run = runProgram({"make-space", p.string(), "--run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("camera.mov  rewritten\nmic.mov  rewritten\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" 2 rewritten, 0 left as they were."), std::string::npos) << run.out;
  EXPECT_EQ(testing::ffprobe(p / "mic.mov", {"-show_streams"}).at("streams").at(0).at("codec_name"), "alac");
}

TEST_F(MakeSpaceCommandTest, RefusesWhileAnEditorHasTheProjectOpen) {
  const fs::path p = project();
  // Held in a variable so the lock lasts while the program runs; it plays the part of the open
  // editor.
  const auto editor = FileLock::tryLock(p / ".open.lock", FileLock::Kind::shared);
  const auto run = runProgram({"make-space", p.string(), "--run"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Close the project's editor first: Zure Vavar rewrites its camera files.\n");
  // The refusal must come before any work starts, so no half-made file is left beside the
  // camera's.
  EXPECT_FALSE(fs::exists(p / "camera.compacting.mov"));
}

TEST_F(MakeSpaceCommandTest, Usage) {
  // PROJECT is required and single: none and two are both refused with the same line.
  for (const auto& args : std::vector<std::vector<std::string>>{{"make-space"}, {"make-space", "a.brevn", "b.brevn"}}) {
    const auto run = runProgram(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Usage: brevanto make-space PROJECT.brevn [--run]\n");
  }
}

}  // namespace
}  // namespace brevanto
