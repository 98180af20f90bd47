// brevanto export on the example project with real media (what ffprobe and ffmpeg's
// loudness meter read in the movie), its refusals, and Ctrl+C in the middle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using ExportCommand = testing::CommandTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

fs::path exampleProject() {
  const fs::path folder = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  return folder / "example.brevn";
}

// A copy of the example project in `folder` whose edit plays 9 s, not 24, so that
// its export renders little: the same three segments, the middle one still at 1.5
// times, each cut to its first stretch of speech (3 s, 4.5 s and 3 s of the take).
fs::path shortExample(const fs::path& folder, const std::string& name) {
  const fs::path project = folder / name;
  fs::copy(exampleProject(), project, fs::copy_options::recursive);
  Json edit = parseJsonFile(project / "edit.json");
  auto& segments = edit["timeline"]["segments"];
  EXPECT_EQ(segments.size(), 3u);
  for (auto& segment : segments)
    segment["sourceEndMs"] = segment["sourceStartMs"].get<double>() + (segment["speed"] == 1 ? 3000 : 4500);
  writeFileAtomically(project / "edit.json", edit.dump());
  return project;
}

// The integrated loudness ffmpeg's own meter reads in a file.
double ffmpegLoudness(const fs::path& file) {
  const auto run = testing::runCommand(
      {"ffmpeg", "-nostdin", "-hide_banner", "-i", file.string(), "-af", "ebur128=peak=sample", "-f", "null", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::smatch m;
  const std::regex summary(R"(Integrated loudness:\s*I:\s*(-?[0-9.]+) LUFS)");
  if (!std::regex_search(run.err, m, summary)) {
    ADD_FAILURE() << run.err;
    return 0;
  }
  return std::stod(m[1]);
}

TEST_F(ExportCommand, ExportsTheExampleProjectForDelivery) {
  const fs::path project = shortExample(dir, "example.brevn");
  const fs::path out = dir / "example.mp4";
  const auto run = runProgram({"export", project.string(), "--out", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Wrote " + out.string())) << run.out;
  EXPECT_TRUE(contains(run.err, "100%")) << run.err;
  EXPECT_TRUE(contains(run.err, "Export loudness: mix ")) << run.err;

  const auto streams = testing::ffprobe(out, {"-show_streams", "-show_format"});
  const auto& video = streams["streams"][0];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["profile"], "High");
  EXPECT_EQ(video["width"], 1920);
  EXPECT_EQ(video["height"], 1080);
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  EXPECT_EQ(video["color_space"], "bt709");
  EXPECT_EQ(video["color_transfer"], "bt709");
  EXPECT_EQ(video["color_primaries"], "bt709");
  const auto& audio = streams["streams"][1];
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], 2);
  // The edit plays 9 s: 3 s, 4.5 s at 1.5 times, 3 s.
  EXPECT_NEAR(std::stod(std::string(streams["format"]["duration"])), 9.0, 0.1);
  EXPECT_TRUE(testing::indexFirst(out));
  EXPECT_NEAR(ffmpegLoudness(out), -14.0, 0.5);
}

// As recorded, at 720p, beside the project under its own name: no loudness passes.
TEST_F(ExportCommand, ExportsAsRecordedAt720pBesideTheProject) {
  const fs::path copy = shortExample(dir, "copy.brevn");
  // Its first 3 s alone: the file's kind is what counts here.
  Json edit = parseJsonFile(copy / "edit.json");
  edit["timeline"]["segments"] = Json::array({edit["timeline"]["segments"][0]});
  writeFileAtomically(copy / "edit.json", edit.dump());
  const auto small = runProgram({"export", copy.string(), "--preset", "tiny720", "--loudness", "as-recorded"});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_FALSE(contains(small.err, "Export loudness")) << small.err;
  const auto tiny = testing::ffprobe(dir / "copy.mp4", {"-show_streams"})["streams"][0];
  EXPECT_EQ(tiny["codec_name"], "hevc");
  EXPECT_EQ(tiny["codec_tag_string"], "hvc1");
  EXPECT_EQ(tiny["height"], 720);
}

TEST_F(ExportCommand, RefusesWhatItCannotUse) {
  const fs::path project = copyOfDemo("demo.brevn");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  writeFileAtomically(dir / "taken.mp4", "mine");
  const std::vector<Case> cases = {
      {{"export"}, "Usage: brevanto export"},
      {{"export", project.string(), "--preset", "huge"}, "The preset \"huge\" is not one of universal1080"},
      {{"export", project.string(), "--loudness", "loud"}, "The loudness \"loud\" is not as-recorded"},
      {{"export", project.string(), "--loudness", "6"}, "from -70 to 0"},
      {{"export", project.string(), "--out"}, "Usage: brevanto export"},
      {{"export", (dir / "nothing.brevn").string()}, "There is no such folder."},
      {{"export", project.string(), "--out", (dir / "taken.mp4").string()},
       "Couldn't write the video: there is already a file at " + (dir / "taken.mp4").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  }
  EXPECT_EQ(readFile(dir / "taken.mp4"), "mine");
}

// Everything under a folder without following links: bytes, "<folder>", "<fifo>" or
// "-> target", by path.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const auto status = fs::symlink_status(e.path());
    std::string& entry = tree[e.path().lexically_relative(folder).string()];
    if (fs::is_symlink(status))
      entry = "-> " + fs::read_symlink(e.path()).string();
    else if (fs::is_directory(status))
      entry = "<folder>";
    else if (fs::is_fifo(status))
      entry = "<fifo>";
    else
      entry = readFile(e.path());
  }
  return tree;
}

// Every command that writes where it is told: never into a project (also through a
// link), never over a link or a special file, over a file only with --overwrite.
TEST_F(ExportCommand, NoCommandWritesIntoAProjectOrOverWhatItMustNot) {
  const fs::path project = dir / "P.brevn";
  fs::copy(exampleProject(), project, fs::copy_options::recursive);
  const std::string p = project.string();
  writeFileAtomically(dir / "style.json", R"({"backdrop": {"gradient": {"_0": "ocean"}}, "padding": 0.06,
                                              "cornerRadius": 0.02, "shadow": true, "aspect": "source"})");
  writeFileAtomically(dir / "taken.png", "mine");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(project, dir / "shortcut");
  fs::create_symlink(project / "edit.json", dir / "pointer.mp4");
  const auto inside = [](const fs::path& file, const fs::path& bundle) {
    return file.string() + " is inside the project " + bundle.string();
  };
  const std::string taken = "there is already a file at " + (dir / "taken.png").string();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"captions", p, "--srt", "--out", p + "/transcript.json", "--overwrite"},
       inside(project / "transcript.json", project)},
      {{"render-frame", p, "--at", "0", "--out", p + "/screen.mov", "--overwrite"},
       inside(project / "screen.mov", project)},
      {{"render-backdrop", (dir / "style.json").string(), p + "/transcript.json", "--overwrite"},
       inside(project / "transcript.json", project)},
      {{"export", p, "--out", p + "/edit.json", "--overwrite"}, inside(project / "edit.json", project)},
      {{"export", p, "--out", (dir / "shortcut" / "thumbs.mp4").string(), "--overwrite"},
       inside(dir / "shortcut" / "thumbs.mp4", fs::canonical(project))},
      {{"export", p, "--out", (dir / "pipe").string(), "--overwrite"},
       (dir / "pipe").string() + " is not a regular file"},
      {{"export", p, "--out", (dir / "pointer.mp4").string(), "--overwrite"},
       (dir / "pointer.mp4").string() + " is a link"},
      {{"captions", p, "--vtt", "--out", (dir / "taken.png").string()}, taken},
      {{"render-frame", p, "--at", "0", "--out", (dir / "taken.png").string()}, taken},
      {{"render-backdrop", (dir / "style.json").string(), (dir / "taken.png").string()}, taken},
  };
  const auto before = treeOf(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  }
  EXPECT_EQ(treeOf(dir), before);

  // Asked to: the file is replaced.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"captions", p, "--vtt", "--out", (dir / "taken.png").string(), "--overwrite"},
           {"render-backdrop", (dir / "style.json").string(), (dir / "taken.png").string(), "--overwrite"}}) {
    SCOPED_TRACE(args[0]);
    writeFileAtomically(dir / "taken.png", "mine");
    const auto run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(dir / "taken.png"), "mine");
  }
}

// An export killed outright leaves its hidden partial file; the next export into the
// folder removes it once it is a day old, and only ours.
TEST_F(ExportCommand, AnExportClearsWhatAKilledExportLeftADayAgo) {
  const fs::path project = copyOfDemo("demo.brevn");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const char* name : {".talk.mp4.partial-Ab12Cd", ".talk.mp4.partial-Fresh1", ".notes.txt"})
    writeFileAtomically(dir / name, "left");
  fs::last_write_time(dir / ".talk.mp4.partial-Ab12Cd", old);
  fs::last_write_time(dir / ".notes.txt", old);
  runProgram({"export", project.string(), "--out", (dir / "demo.mp4").string()});
  EXPECT_FALSE(fs::exists(dir / ".talk.mp4.partial-Ab12Cd"));
  EXPECT_TRUE(fs::exists(dir / ".talk.mp4.partial-Fresh1")) << "an export may still be writing it";
  EXPECT_TRUE(fs::exists(dir / ".notes.txt"));
}

TEST_F(ExportCommand, CtrlCCancelsAndLeavesNoFile) {
  const fs::path project = exampleProject();
  const fs::path out = dir / "cancelled.mp4";
  // The program's own output goes to a folder of its own: the test's must end empty.
  const testing::ScratchFolder logs;
  const fs::path errFile = logs / "err";
  const int pid =
      testing::startCommand({BV_PROGRAM, "export", project.string(), "--out", out.string()}, "/dev/null", errFile);

  // Interrupted once the movie is being written: its hidden partial file is there.
  bool writing = false;
  for (int i = 0; i < 600 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& name : scratch.entries()) writing = writing || contains(name, ".cancelled.mp4.partial-");
  }
  EXPECT_TRUE(writing);
  ::kill(pid, SIGINT);
  const int status = testing::waitForCommand(pid);
  const std::string err = readFile(errFile);
  EXPECT_EQ(status, 130) << err;
  EXPECT_TRUE(contains(err, "Export cancelled.")) << err;
  EXPECT_TRUE(scratch.entries().empty()) << ::testing::PrintToString(scratch.entries());
}

}  // namespace
}  // namespace brevanto
