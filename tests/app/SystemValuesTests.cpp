// What the application shell reads from the system and hands down as values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "app/Folders.h"
#include "app/NameStyle.h"
#include "compositor/BuiltInTemplates.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  // Passing no value unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change saves the old value: a second one would otherwise record what the test
    // itself had set.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string, since the pointer from getenv may not outlive the next change. An
      // unset variable is saved as no value, so that it is unset again later and not left empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  // Also runs when a failed ASSERT leaves the test early, so later tests see the old environment.
  ~Environment() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Folders, FollowThePersonsDataAndVideosFolders) {
  testing::ScratchFolder scratch;
  // The cache, the videos folder and the program's own data folder are left out, so the checks
  // below can show that asking for a folder does not create it.
  fs::create_directories(scratch / "config");
  fs::create_directories(scratch / "data");
  // The stream is a temporary that closes with this statement, so the file is complete before it
  // is read.
  std::ofstream(scratch / "config" / "user-dirs.dirs")
      << "XDG_VIDEOS_DIR=\"" << (scratch / "My Videos").string() << "\"\n";
  Environment environment;
  environment.set("XDG_CONFIG_HOME", (scratch / "config").string());
  environment.set("XDG_DATA_HOME", (scratch / "data").string());
  environment.set("XDG_CACHE_HOME", (scratch / "cache").string());

  EXPECT_EQ(applicationSupportFolder(), scratch / "data" / "Brevanto");
  EXPECT_EQ(cacheFolder(), scratch / "cache" / "Brevanto");
  EXPECT_FALSE(fs::exists(scratch / "cache"));
  EXPECT_EQ(videosFolder(), scratch / "My Videos");
  EXPECT_FALSE(fs::exists(scratch / "data" / "Brevanto"));
  EXPECT_FALSE(fs::exists(scratch / "My Videos"));
}

// Run from the build, the program finds its own skills where the command line does.
TEST(Folders, TheProgramsResourcesAreFoundInTheBuild) {
  const fs::path resources = applicationResourcesFolder();
  ASSERT_FALSE(resources.empty());
  EXPECT_EQ(resources, programResourcesFolder());
  EXPECT_TRUE(fs::is_regular_file(resources / "human-script.skill.md")) << resources;
}

TEST(NameStyle, TheLocaleComesFromTheFirstSetVariableLessItsCodeSet) {
  // LC_ALL goes before LC_TIME, and that before LANG. In the second row LC_ALL is unset, so
  // "fr_FR.UTF-8@euro" is used and loses all from the dot on, which leaves "fr_FR". A "C" ends the
  // search even with "fr_FR" after it, but names no locale.
  struct Case {
    std::optional<std::string> all, time, lang;
    std::string expected;  // empty: ICU's default locale
  } cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE"},
      {std::nullopt, "fr_FR.UTF-8@euro", "en_US.UTF-8", "fr_FR"},
      {"", "", "ko_KR.UTF-8", "ko_KR"},
      {"C", "fr_FR", "en_US", ""},
      {std::nullopt, std::nullopt, "POSIX", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Made anew for each row, so the variables are put back before the next one.
    Environment environment;
    environment.set("LC_ALL", c.all);
    environment.set("LC_TIME", c.time);
    environment.set("LANG", c.lang);
    const ProjectBundle::NameStyle style = currentNameStyle();
    // ICU's default depends on the machine, so for those rows the test can only ask that there is
    // one.
    if (!c.expected.empty())
      EXPECT_EQ(style.locale, c.expected);
    else
      EXPECT_FALSE(style.locale.empty());
    EXPECT_FALSE(style.timeZone.empty());
  }
}

}  // namespace
}  // namespace brevanto
