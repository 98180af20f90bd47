/*
 * Runs the program's skills subcommands as child processes and checks both what they print and
 * what they leave on disk. The fixture gives the test process a scratch HOME, which the started
 * programs inherit, so the skills folder and the Trash land inside it and go with it. Sources to
 * install are built in a second scratch folder, apart from the data folder. Within a test the
 * order matters: the list and remove steps work on the skill that the install step put there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "RunProgram.h"
#include "support/ScratchFolder.h"
#include "support/ZipFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;
using testing::ScratchFolder;

// The skills folder and the Trash live under the person's data folder: here, a
// HOME of the test's own.
class SkillsCommand : public ::testing::Test {
 protected:
  // XDG_DATA_HOME has to be unset as well as HOME replaced: when set it takes precedence over
  // HOME/.local/share, and skills() would then look in the wrong place. The old values are saved
  // before either variable changes.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      if (const char* old = std::getenv(name))
        saved.emplace_back(name, old);
      else
        saved.emplace_back(name, std::nullopt);
    }
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  // A variable that was unset before is unset again, not set to an empty string, since a program
  // can tell the two apart.
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  fs::path skills() const { return home / ".local" / "share" / "Brevanto" / "skills"; }
  ScratchFolder home;
  ScratchFolder files;
  // Name and earlier value of each changed variable; nullopt means it was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(SkillsCommand, InstallsListsAndMovesToTheTrash) {
  fs::create_directories(files / "Brand Folder");
  // The name in the front matter differs from the folder's name, so the expected brand-intro can
  // only come from "Brand Intro", in lower case with a hyphen for the space. The temporary stream
  // closes at the end of the statement, which puts the text on disk before the program runs.
  std::ofstream(files / "Brand Folder" / "SKILL.md")
      << "---\nname: Brand Intro\ndescription: Use for intros\n---\nDo it.";
  std::ofstream(files / "Brand Folder" / "logo.png") << "png";

  const auto installed = runProgram({"skills", "install", (files / "Brand Folder").string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, "Installed brand-intro\n  " + (skills() / "brand-intro").string() + "\n");
  EXPECT_TRUE(fs::exists(skills() / "brand-intro" / "logo.png"));

  const auto listed = runProgram({"skills", "list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("brand-intro\n  Use for intros\n  " + (skills() / "brand-intro").string() + "\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("human-script (built in)\n"), std::string::npos) << listed.out;

  // The capitals differ from the installed name: removal finds brand-intro all the same.
  const auto removed = runProgram({"skills", "remove", "Brand-Intro"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Moved to the Trash.\n");
  EXPECT_FALSE(fs::exists(skills() / "brand-intro"));
  EXPECT_TRUE(fs::exists(home / ".local" / "share" / "Trash" / "files" / "brand-intro" / "SKILL.md"));
  EXPECT_EQ(runProgram({"skills"}).out.find("brand-intro"), std::string::npos);
}

TEST_F(SkillsCommand, InstallsAZipNamedByItsFileAndRefusesOneThatClimbsOut) {
  // This front matter has no name, so the zip's own file name decides: "Lower Thirds.zip" becomes
  // lower-thirds.
  testing::writeZip(files / "Lower Thirds.zip",
                    {{"SKILL.md", "---\ndescription: Use for names on screen\n---\nDo it."}, {"bar.png", "png"}});
  const auto installed = runProgram({"skills", "install", (files / "Lower Thirds.zip").string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, "Installed lower-thirds\n  " + (skills() / "lower-thirds").string() + "\n");
  EXPECT_TRUE(fs::exists(skills() / "lower-thirds" / "bar.png"));

  // Joined to skills/evil, this entry would resolve to evil.txt beside the skills folder, two
  // levels up.
  testing::writeZip(files / "evil.zip", {{"SKILL.md", "x"}, {"../../evil.txt", "x"}});
  const auto refused = runProgram({"skills", "install", (files / "evil.zip").string()});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("evil.zip has a file outside its folder (../../evil.txt); not installed."),
            std::string::npos)
      << refused.err;
  std::vector<std::string> left;
  // The whole listing is compared, so a partly unpacked evil folder left behind fails the test
  // too.
  for (const auto& entry : fs::directory_iterator(skills())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"lower-thirds"});
}

TEST_F(SkillsCommand, RefusesWithTheLibrarysSentences) {
  fs::create_directories(files / "empty");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"skills", "install", (files / "empty").string()}, "empty has no SKILL.md, so it isn't a skill."},
      {{"skills", "remove", "human-script"}, "\"human-script\" is built into Brevanto and can't be removed."},
      {{"skills", "remove", "nowhere"}, "No skill \"nowhere\". See list_skills."},
      {{"skills", "remove", "two words"}, "\"two words\" isn't a skill name. See list_skills."},
      {{"skills", "install"}, "Usage: brevanto skills [list] | skills install PATH | skills remove NAME"},
  };
  // The sentence is searched for within the error output, so other text around it is allowed, and
  // any non-zero status passes.
  for (const auto& [args, sentence] : cases) {
    const auto run = runProgram(args);
    EXPECT_NE(run.status, 0) << args.back();
    EXPECT_NE(run.err.find(sentence), std::string::npos) << run.err;
  }
  const auto help = runProgram({"--help"});
  EXPECT_NE(help.out.find("skills install PATH"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace brevanto
