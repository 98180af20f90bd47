/*
 * Runs `brevanto versions` as a separate program and checks its exit status, its listing and its
 * error text. The example project gives the exact listing, and copies of it in a scratch folder
 * are damaged or renamed to see what the command does with them. A listing goes to standard output
 * with status 0, and bad input gives one sentence on standard error with status 2.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "RunProgram.h"
#include "foundation/Files.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

// The source folder is compiled in, so the test doesn't depend on the working directory.
const std::string kDemo = BV_SOURCE_DIR "/examples/demo.brevn";

TEST(VersionsCommand, ListsTheExampleProjectsVersionsNewestFirst) {
  auto run = runProgram({"versions", kDemo});
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole output is compared, which also fixes the order, the singular "1 piece" and the final
  // newline.
  EXPECT_EQ(run.out,
            "Project:  demo\n"
            "Versions: 2\n"
            "  c07b93fe  2026-03-05T13:24:10Z  \"Tighter wording\"  0:05 \u00b7 2 pieces \u00b7 0 items\n"
            "  5d1e8a42  2026-03-05T13:20:00Z  \"First cut\"  0:05 \u00b7 1 piece \u00b7 0 items\n");
  EXPECT_TRUE(run.err.empty());
}

using VersionsCommandFolders = testing::CommandTest;

TEST_F(VersionsCommandFolders, DamagedFilesAreLeftOutAndNamesCannotReachTheTerminal) {
  const fs::path project = copyOfDemo("p.brevn");
  std::string version = readFile(project / "versions" / "5d1e8a42.json");
  // Half of a valid file is broken JSON. The count below stays at 2, so it is neither listed nor
  // counted.
  writeFileAtomically(project / "versions" / "broken.json", version.substr(0, version.size() / 2));
  // 11 is the length of "First cut" with its quotes. The new name is written with JSON escapes, so
  // the file stays valid and the escape character and line break appear only once it is parsed.
  version.replace(version.find("\"First cut\""), 11, "\"Evil\\u001b[2J\\nname\"");
  writeFileAtomically(project / "versions" / "5d1e8a42.json", version);

  auto run = runProgram({"versions", project.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Versions: 2\n"), std::string::npos) << run.out;
  // The escape character is printed as U+FFFD and the line break as a space, which keeps the name
  // on its row.
  EXPECT_NE(run.out.find("\"Evil\uFFFD[2J name\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

TEST_F(VersionsCommandFolders, AProjectWithoutVersionsSaysSo) {
  const fs::path empty = dir / "empty.brevn";
  fs::create_directories(empty);
  auto run = runProgram({"versions", empty.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Project:  empty\nVersions: none\n");
}

TEST_F(VersionsCommandFolders, BadInputIsOneSentenceStatusTwoAndChangesNothing) {
  const fs::path plain = copyOfDemo("plain");
  writeFileAtomically(dir / "file.brevn", "x");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"versions", plain.string()}, plain.string() + ": A project folder's name ends in .brevn.\n"},
      {{"versions", (dir / "file.brevn").string()}, (dir / "file.brevn").string() + ": This is not a folder.\n"},
      {{"versions", (dir / "gone.brevn").string()}, (dir / "gone.brevn").string() + ": There is no such folder.\n"},
      {{"versions"}, "Usage: brevanto versions PROJECT.brevn\n"},
      {{"versions", "a.brevn", "b.brevn"}, "Usage: brevanto versions PROJECT.brevn\n"},
  };
  for (const auto& c : cases) {
    auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // Asking about a missing project must not create it.
  EXPECT_FALSE(fs::exists(dir / "gone.brevn"));
  EXPECT_EQ(readFile(dir / "file.brevn"), "x");
}

}  // namespace
}  // namespace brevanto
