#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runCommand;
using testing::runProgram;

const std::string kDemo = BV_SOURCE_DIR "/examples/demo.brevn";

TEST(InfoCommand, DescribesTheExampleProject) {
  auto run = runProgram({"info", kDemo});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Project:    demo\n"
            "Recorded:   6.40 s\n"
            "Edit:       6.40 s\n"
            "Tracks:     screen, camera, microphone\n"
            "Cameras:    1\n"
            "  Integrated Webcam (camera.mov, 1920x1080, main)\n"
            "Transcript: yes (14 words, en-US)\n");
  EXPECT_TRUE(run.err.empty());
}

// Reading a project, the datasets, the settings and keys, or asking a model over
// the network needs none of the media, speech or window libraries: loading them is
// most of what a short command costs, so the program a person runs must not bring
// them in.
TEST(InfoCommand, IsAnsweredWithoutLoadingTheHeavyLibraries) {
  const auto run = runCommand({"readelf", "-d", BV_PROGRAM});
  ASSERT_EQ(run.status, 0) << run.err;
  // Qt's core and network are light (a few milliseconds between them); its windows,
  // drawing, sound and web engine are not.
  for (const char* heavy : {"libQt6Gui", "libQt6Widgets", "libQt6Web", "libQt6Multimedia", "libQt6Quick", "libav",
                            "libsw", "libopencv", "libpocketsphinx", "libopenblas", "libx26", "libtesseract"}) {
    SCOPED_TRACE(heavy);
    EXPECT_EQ(run.out.find(std::string("[") + heavy), std::string::npos) << run.out;
  }
  // What it hands on still works: the whole program answers the rest.
  const auto help = runProgram({"--version"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("brevanto ")) << help.out;
}

// The front answers help, refusals and the light commands by itself: a copy of it
// with no whole program beside it still does, and says the program is incomplete
// only for a command that needs the rest.
TEST(InfoCommand, TheFrontAnswersTheLightCommandsByItself) {
  testing::ScratchFolder scratch;
  const fs::path alone = scratch / "brevanto";
  fs::copy_file(BV_PROGRAM, alone);
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    fs::create_directories(scratch / name);
  auto inScratch = [&](std::vector<std::string> args) {
    std::vector<std::string> command{"env"};
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      command.push_back(std::string(name) + "=" + (scratch / name).string());
    command.push_back(alone.string());
    command.insert(command.end(), args.begin(), args.end());
    return runCommand(command);
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* begins;  // of standard output, or of standard error when the status is not 0
  };
  const Case cases[] = {
      {{"info", kDemo}, 0, "Project:"},
      {{"--version"}, 0, "brevanto "},
      {{"--help"}, 0, "Brevanto "},
      {{"export", "--help"}, 0, "Usage: brevanto export"},
      {{"export", kDemo, "--no-such-option"}, 2, "brevanto export has no option --no-such-option"},
      {{"llm", "show"}, 0, "Provider:"},
      {{"data", "list"}, 0, ""},
      {{"memory", "show"}, 0, "{"},
      {{"export", kDemo}, 2, "The program is not complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
    const auto run = inScratch(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE((c.status == 0 ? run.out : run.err).starts_with(c.begins)) << run.out << run.err;
  }
}

// The whole program answers every command that draws no page, so the web engine (and
// Qt Quick, which comes with it) is loaded only by the page program and, in a window
// that shows ComfyUI, by the page's module (tests/generatewindows/comfyui shows it loaded).
TEST(InfoCommand, TheWholeProgramLeavesTheWebEngineToWhatDrawsAPage) {
  const auto run = runCommand({"readelf", "-d", BV_WHOLE_PROGRAM});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.out.find("[libQt6Widgets"), std::string::npos) << "the windows are still there\n" << run.out;
  for (const char* heavy : {"libQt6WebEngine", "libQt6WebChannel", "libQt6Quick", "libQt6Qml", "libQt6Positioning"}) {
    SCOPED_TRACE(heavy);
    EXPECT_EQ(run.out.find(std::string("[") + heavy), std::string::npos) << run.out;
  }
  // Its commands still run.
  const auto version = runCommand({BV_WHOLE_PROGRAM, "--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_TRUE(version.out.starts_with("brevanto ")) << version.out;
}

using InfoCommandFolders = testing::CommandTest;

// A transcript that is there but cannot be read is told as such, with the reason;
// only one that is not there at all is "no".
TEST_F(InfoCommandFolders, ATranscriptThatIsThereButUnreadableSaysWhy) {
  const fs::path project = copyOfDemo("p.brevn");
  const fs::path file = project / "transcript.json";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string line;
  } cases[] = {
      {"no source", [&] { writeFileAtomically(file, R"({"version":1,"locale":"en-US","words":[]})"); },
       "Transcript: there, but unreadable: Key \"source\" is missing.\n"},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/urandom", file); },
       "Transcript: there, but unreadable: Could not read " + file.string() + ": it leads out of its folder.\n"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "Transcript: there, but unreadable: Could not read " + file.string() + ": it is not a regular file.\n"},
      {"a folder", [&] { fs::create_directory(file); },
       "Transcript: there, but unreadable: Could not read " + file.string() + ": it is a folder.\n"},
      {"none at all", [] {}, "Transcript: no\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    c.make();
    auto run = runProgram({"info", project.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(c.line)) << run.out;
  }
}

// The take's length and the edit's are two lines: cuts make the edit shorter, and an
// edit that is there but cannot be read says why.
TEST_F(InfoCommandFolders, TheEditsLengthIsToldApartFromTheTakes) {
  const fs::path project = copyOfDemo("p.brevn");
  const struct {
    const char* name;
    std::string edit;  // empty: no edit.json
    std::string line;
  } cases[] = {
      {"two cuts",
       R"({"timeline": {"sourceDurationMs": 6400, "segments": [)"
       R"({"id": "a", "sourceStartMs": 1000, "sourceEndMs": 3000, "speed": 1},)"
       R"({"id": "b", "sourceStartMs": 4000, "sourceEndMs": 6000, "speed": 2}]}})",
       "Recorded:   6.40 s\nEdit:       3.00 s\n"},
      {"no edit yet", "", "Recorded:   6.40 s\nEdit:       6.40 s\n"},
      {"unreadable", "{", "Recorded:   6.40 s\nEdit:       there, but unreadable: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(project / "edit.json");
    if (!c.edit.empty()) writeFileAtomically(project / "edit.json", c.edit);
    const auto run = runProgram({"info", project.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Duration:"), std::string::npos) << run.out;
  }
  EXPECT_EQ(readFile(project / "edit.json"), "{") << "only read";
}

TEST_F(InfoCommandFolders, CameraFilesThatLeaveTheProjectAreNotShown) {
  const fs::path project = copyOfDemo("p.brevn");
  std::string manifest = readFile(project / "manifest.json");
  manifest.replace(manifest.find("\"createdAt\""), 0,
                   R"("cameras": [{"deviceID": "x", "file": "../../etc/passwd", "isContinuity": false,
                      "isDeskView": false, "isMain": true, "name": "Cam", "size": {"height": 2, "width": 4}}],)");
  writeFileAtomically(project / "manifest.json", manifest);
  auto run = runProgram({"info", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  Cam (refused file name, 4x2, main)\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("passwd"), std::string::npos) << run.out;
}

TEST_F(InfoCommandFolders, NamesCannotReachTheTerminalAsControls) {
  const fs::path project = copyOfDemo("p.brevn");
  std::string manifest = readFile(project / "manifest.json");
  manifest.replace(manifest.find("\"createdAt\""), 0,
                   R"("cameras": [{"deviceID": "x", "file": "camera.mov", "isContinuity": false,
                      "isDeskView": false, "isMain": true, "name": "Cam\u001b[2J\nX", "size": {"height": 2, "width": 4}}],)");
  writeFileAtomically(project / "manifest.json", manifest);
  auto run = runProgram({"info", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  Cam\uFFFD[2J X (camera.mov, 4x2, main)\n"), std::string::npos) << run.out;
}

TEST_F(InfoCommandFolders, ANonProjectIsOneSentenceAndStatusTwo) {
  const fs::path broken = copyOfDemo("broken.brevn");
  std::string manifest = readFile(broken / "manifest.json");
  manifest.replace(manifest.find("\"droppedFrames\": 0,"), 19, "");
  writeFileAtomically(broken / "manifest.json", manifest);
  const fs::path empty = dir / "empty.brevn";
  fs::create_directories(empty);
  const fs::path plain = copyOfDemo("plain");
  writeFileAtomically(dir / "file.brevn", "x");
  fs::create_symlink("loop.brevn", dir / "loop.brevn");  // there, but cannot be opened

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"info", broken.string()}, (broken / "manifest.json").string() + ": Key \"droppedFrames\" is missing.\n"},
      {{"info", empty.string()}, empty.string() + ": The project has no manifest.json.\n"},
      {{"info", plain.string()}, plain.string() + ": A project folder's name ends in .brevn.\n"},
      {{"info", (dir / "file.brevn").string()}, (dir / "file.brevn").string() + ": This is not a folder.\n"},
      {{"info", (dir / "gone.brevn").string()}, (dir / "gone.brevn").string() + ": There is no such folder.\n"},
      {{"info", (dir / "loop.brevn").string()},
       (dir / "loop.brevn").string() + ": Could not open the folder: too many levels of symbolic links.\n"},
      {{"info"}, "Usage: brevanto info PROJECT.brevn\n"},
  };
  for (const auto& c : cases) {
    auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
}  // namespace brevanto
