/*
 * Runs the program's pi command as a child process and checks its exit status, its output and what
 * it passed to the agent it starts. The fixture gives each run a home inside the test's folder,
 * and a shell script installed there leaves what it received in files that the test reads back.
 * Only a test that calls installPi has that script; the others run without one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "RunProgram.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty, so the failure shows in the caller's comparison.
std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `brevanto pi` with a home of its own and a fake `pi` first on PATH that records
// its arguments and passcode and answers.
class PiCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "skill.md") << "# Skill\n";
  }
  void installPi() const {
    // One argument per line lets a test match neighbours by newline, while the passcode gets no
    // newline, so its file size is its length. The temporary stream closes at the end of this
    // statement, before the script is made executable and run.
    std::ofstream(dir / "bin" / "pi") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/args\"\n"
                                         "printf '%s' \"$BREVANTO_TOKEN\" > \"$HOME/token\"\n"
                                         "printf '\\n  Done with the pass.\\n\\n'\n";
    fs::permissions(dir / "bin" / "pi", fs::perms::owner_all);
    fs::create_directories(dir / ".pi/agent/npm/node_modules/pi-mcp-adapter");
  }
  ProgramRun pi(std::vector<std::string> args) const {
    args.insert(args.begin(), {BV_PROGRAM, "pi"});
    return StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"XDG_DATA_HOME", (dir / "data").string()},
                                 {"HOME", dir.string()},
                                 {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}})
        .wait(std::chrono::minutes(1));
  }
};

TEST_F(PiCommandTest, WithoutPiItSaysHowToInstallIt) {
  const auto run = pi({"--skill", (dir / "skill.md").string(), "Run the pass."});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.ends_with("Pi isn't installed (npm install -g @earendil-works/pi-coding-agent).\n")) << run.err;
}

TEST_F(PiCommandTest, RunsOneTaskAndPrintsTheAnswer) {
  installPi();
  const auto run = pi({"--skill", (dir / "skill.md").string(), "--session", "creator-brain", "Run the pass."});
  ASSERT_EQ(run.status, 0) << run.err;
  // The script's answer has blank lines and an indent around it; only the trimmed sentence and one
  // newline may remain.
  EXPECT_EQ(run.out, "Done with the pass.\n");
  const std::string args = contents(dir / "args");
  EXPECT_NE(args.find("--session-id\ncreator-brain\n--skill\n" + (dir / "skill.md").string() + "\n"), std::string::npos)
      << args;
  EXPECT_TRUE(args.ends_with("--\nRun the pass.\n")) << args;
  EXPECT_EQ(contents(dir / "token").size(), 48u) << "the agent server's local passcode";
  const auto mcp = nlohmann::json::parse(contents(dir / "data/Brevanto/Brain/.mcp.json"));
  EXPECT_EQ(mcp["mcpServers"]["brevanto"]["url"], "http://127.0.0.1:7879/mcp");
}

TEST_F(PiCommandTest, UsageMistakesAreOneSentence) {
  // The script isn't installed here either, so status 2 instead of 1 shows that the arguments are
  // judged first.
  EXPECT_EQ(pi({"Run the pass."}).status, 2);
  EXPECT_EQ(pi({"--skill", (dir / "missing.md").string(), "Run"}).status, 2);
}

}  // namespace
}  // namespace brevanto::testing
