// A project folder or file shaped by someone else: special files where files are
// expected, links out of the project, text meant to act on the terminal, input that
// exhausts memory. Every command ends promptly with its result or one printable
// sentence and status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(30);

testing::ProgramRun runWithin(std::vector<std::string> args) {
  args.insert(args.begin(), BV_PROGRAM);
  return testing::runCommand(args, kPatience);
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class OutsideFiles : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    project = copyOfDemo("P.brevn");
    fs::copy(BV_SOURCE_DIR "/examples/demo-ops.json", dir / "ops.json");
    fs::copy(BV_SOURCE_DIR "/examples/timeline.json", dir / "timeline.json");
  }
  fs::path project;
};

// The example of the issue that found it: a FIFO as edit.json made `apply` wait for
// ever. Each special file is refused at once where the command needs the file, and
// passed over where the command can do without it.
TEST_F(OutsideFiles, SpecialFilesAreRefusedAtOnceNeverWaitedOnOrReadWithoutEnd) {
  struct Case {
    std::string name;
    fs::path place;      // replaced by the special file
    std::string target;  // "fifo", or a device the place links to
    std::vector<std::string> args;
    int status;
    std::string why = "it is not a regular file";  // in the sentence when refused
  };
  const std::string p = project.string();
  const std::string out = "it leads out of its folder";  // a link to a device leaves the project
  const std::vector<Case> cases{
      {"edit.json as a FIFO", project / "edit.json", "fifo", {"apply", p, (dir / "ops.json").string()}, 2},
      {"edit.json linked to /dev/zero",
       project / "edit.json",
       "/dev/zero",
       {"apply", p, (dir / "ops.json").string()},
       2,
       out},
      {"edit.json linked to /dev/urandom",
       project / "edit.json",
       "/dev/urandom",
       {"apply", p, (dir / "ops.json").string()},
       2,
       out},
      {"manifest.json as a FIFO", project / "manifest.json", "fifo", {"info", p}, 2},
      {"manifest.json linked to /dev/zero",
       project / "manifest.json",
       "/dev/zero",
       {"apply", p, (dir / "ops.json").string()},
       2,
       out},
      {"transcript.json as a FIFO counts as none", project / "transcript.json", "fifo", {"info", p}, 0},
      {"transcript.json to /dev/zero counts as none",
       project / "transcript.json",
       "/dev/zero",
       {"apply", p, (dir / "ops.json").string()},
       0},
      {"a version file as a FIFO is left out", project / "versions" / "v9.json", "fifo", {"versions", p}, 0},
      {"the operations as a FIFO", dir / "ops.json", "fifo", {"apply", p, (dir / "ops.json").string()}, 2},
      {"a timeline as a FIFO", dir / "timeline.json", "fifo", {"timeline", (dir / "timeline.json").string()}, 2},
      {"a timeline linked to /dev/zero",
       dir / "timeline.json",
       "/dev/zero",
       {"timeline", (dir / "timeline.json").string()},
       2},
      {"the device itself", "/dev/zero", "", {"timeline", "/dev/zero"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : {"P.brevn", "ops.json", "timeline.json"}) fs::remove_all(dir / name);
    copyOfDemo("P.brevn");
    fs::copy(BV_SOURCE_DIR "/examples/demo-ops.json", dir / "ops.json");
    fs::copy(BV_SOURCE_DIR "/examples/timeline.json", dir / "timeline.json");
    if (!c.target.empty()) {
      fs::remove(c.place);
      if (c.target == "fifo")
        ASSERT_EQ(::mkfifo(c.place.c_str(), 0600), 0);
      else
        fs::create_symlink(c.target, c.place);
    }
    const auto run = runWithin(c.args);
    ASSERT_FALSE(run.timedOut) << "the command waited";
    EXPECT_EQ(run.signal, 0) << "the command was ended by signal " << run.signal;
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(lines(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
  }
}

// Links that leave the project are followed only where that is the point: the
// project's own files never lead out of it, and nothing outside is changed.
TEST_F(OutsideFiles, TheProjectsOwnFilesNeverLeadOutOfIt) {
  writeFileAtomically(dir / "elsewhere.json", R"({"timeline": {"sourceDurationMs": 1000, "segments": []}})");
  fs::create_symlink("../elsewhere.json", project / "edit.json");
  const auto run = runWithin({"apply", project.string(), (dir / "ops.json").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Could not read " + (project / "edit.json").string() + ": it leads out of its folder.\n");
  EXPECT_EQ(readFile(dir / "elsewhere.json"), R"({"timeline": {"sourceDurationMs": 1000, "segments": []}})");
  EXPECT_TRUE(fs::is_symlink(project / "edit.json"));

  // A file named on the command line is the person's choice: its link is followed.
  fs::create_symlink(dir / "timeline.json", dir / "linked-timeline.json");
  EXPECT_EQ(runWithin({"timeline", (dir / "linked-timeline.json").string()}).status, 0);
}

// Text from files reaches the terminal printable and short: no escape sequence,
// no forged line, no value of 100 KB.
TEST_F(OutsideFiles, TextFromFilesCannotActOnTheTerminalOrForgeLines) {
  Json timeline = parseJson(readFile(dir / "timeline.json"));
  timeline["tracks"][0]["name"] = "\x1b]0;owned\x07\x1b[2J\nSegments: 0";
  timeline["markers"][0]["label"] = "\u202Eevil\u009b2J" + std::string(100'000, 'x');
  writeFileAtomically(dir / "timeline.json", timeline.dump());
  auto run = runWithin({"timeline", (dir / "timeline.json").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find("\u009b"), std::string::npos);
  EXPECT_EQ(run.out.find("\u202E"), std::string::npos);
  EXPECT_EQ(lines(run.out), 9u) << run.out;  // no line more than the timeline has
  EXPECT_LT(run.out.size(), 2000u);

  writeFileAtomically(dir / "ops.json",
                      Json::array({Json{{"op", "\x1b[31mcut\nDone." + std::string(100'000, 'y')}}}).dump());
  run = runWithin({"apply", project.string(), (dir / "ops.json").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(lines(run.err), 1u) << run.err.substr(0, 300);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_LT(run.err.size(), 1000u);
  EXPECT_NE(run.err.find("Unknown op \uFFFD[31mcut Done.yyy"), std::string::npos) << run.err.substr(0, 300);
}

// JSON printed for the terminal keeps every value, with what could act on the
// terminal written as escapes.
TEST_F(OutsideFiles, PrintedJsonEscapesWhatCouldActOnTheTerminal) {
  Json timeline = parseJson(readFile(dir / "timeline.json"));
  const std::string name = "Music\u009b2J\u202Egnp.exe\x7f \u00e9t\u00e9 \U000E0001";
  timeline["tracks"][0]["name"] = name;
  writeFileAtomically(dir / "timeline.json", timeline.dump());
  writeFileAtomically(dir / "ops.json", "[]");
  const auto run =
      runWithin({"apply", "--timeline", (dir / "timeline.json").string(), "--ops", (dir / "ops.json").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* raw : {"\u009b", "\u202E", "\x7f", "\U000E0001"})
    EXPECT_EQ(run.out.find(raw), std::string::npos) << raw;
  EXPECT_NE(run.out.find(R"(Music\u009b2J\u202egnp.exe\u007f )"
                         "\u00e9t\u00e9"
                         R"( \udb40\udc01)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(parseJson(run.out)["timeline"]["tracks"][0]["name"], name);
}

// Input that needs more memory than the process may have ends as one sentence
// and status 2, not as an abort. The limit leaves room for the program's libraries (the
// web engine's among them) and not for the input. (Address sanitizer builds reserve far
// more address space than the limit allows.)
TEST_F(OutsideFiles, RunningOutOfMemoryIsOneSentenceNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit cannot apply under the address sanitizer";
#endif
  std::string big = R"({"sourceDurationMs": 1, "segments": [], "zooms": [)";
  for (int i = 0; i < 8'000'000; ++i) big += "[],";
  big += "[]]}";
  writeFileAtomically(dir / "big.json", big);
  const auto run = testing::runCommand(
      {"prlimit", "--as=1000000000", "--", BV_PROGRAM, "timeline", (dir / "big.json").string()}, kPatience);
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "There was not enough memory to finish the command.\n");
}

}  // namespace
}  // namespace brevanto
