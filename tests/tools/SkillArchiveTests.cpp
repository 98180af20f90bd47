// Skills in .zip archives: the checks that refuse an archive before anything is
// unpacked, the archives that lie about what they hold, where the skill's folder is
// found once unpacked, and importing an archive into a scratch skills folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/ScratchFolder.h"
#include "support/ZipFiles.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::ZipEntry;
using Kind = ZipEntry::Kind;

// Builds small .zip files, some with a false size written into them, and puts them through
// SkillLibrary. The first tests take the two steps apart, unpackArchive and then
// archiveSkillFolder on the result; the last goes through importSkill, which also names the skill
// and places it in the skills folder. Refusals arrive as SkillError and are compared by their full
// message, together with what is left on disk. This SKILL.md text has a description but no name,
// so an import that uses it has to find the name elsewhere.
constexpr std::string_view kSkill = "---\ndescription: Use for intros\n---\nDo it.";
// The rest of a 200 MB total beside SKILL.md.
constexpr std::uint32_t kLimitBesideSkill = 209'715'200 - kSkill.size();

// SKILL.md is part of the count, so the loop starts at 1: manyFiles(500) holds SKILL.md and 499
// text files.
std::vector<ZipEntry> manyFiles(int count) {
  std::vector<ZipEntry> entries{{"SKILL.md", std::string(kSkill)}};
  for (int i = 1; i < count; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", "x"});
  return entries;
}

struct Case {
  std::string what;
  std::vector<ZipEntry> entries;
  std::string outcome;  // the skill's folder below the unpacked one ("." for itself), or the refusal
  // An entry's name and the size the archive is made to claim for it, whatever it really holds.
  std::optional<std::pair<std::string, std::uint32_t>> declared = std::nullopt;
  bool writesNothing = true;  // refused before the destination exists
};

TEST(SkillArchives, AreCheckedBeforeAnythingIsWrittenAndHeldToWhatTheyDeclare) {
  const std::string big = std::string(100'000, 'z');
  // Backslashes count as separators, both when an entry climbs out and when a skill is found in
  // "kit". A missing SKILL.md is noticed only by archiveSkillFolder, after unpacking, so those
  // rows expect the destination to exist. The size rows add up with SKILL.md: kLimitBesideSkill
  // brings the claim to exactly 209,715,200 bytes, which passes the first check, and one byte more
  // does not.
  const std::vector<Case> cases{
      {"climbing entry",
       {{"SKILL.md", std::string(kSkill)}, {"../evil.txt", "x"}},
       "kit.zip has a file outside its folder (../evil.txt); not installed."},
      {"absolute entry",
       {{"SKILL.md", std::string(kSkill)}, {"/tmp/evil.txt", "x"}},
       "kit.zip has a file outside its folder (/tmp/evil.txt); not installed."},
      {"climbing with backslashes",
       {{"SKILL.md", std::string(kSkill)}, {"notes\\..\\..\\evil.txt", "x"}},
       "kit.zip has a file outside its folder (notes\\..\\..\\evil.txt); not installed."},
      {"absolute with a backslash",
       {{"SKILL.md", std::string(kSkill)}, {"\\evil.txt", "x"}},
       "kit.zip has a file outside its folder (\\evil.txt); not installed."},
      {"link entry",
       {{"SKILL.md", std::string(kSkill)}, {"passwd", "/etc/passwd", Kind::link}},
       "kit.zip has a file outside its folder (passwd); not installed."},
      {"skill at the top", {{"SKILL.md", std::string(kSkill)}, {"logo.png", "png"}}, "."},
      {"one folder with the macOS litter",
       {{"brand-intro/", "", Kind::folder},
        {"brand-intro/SKILL.md", std::string(kSkill)},
        {"__MACOSX/brand-intro/._SKILL.md", "x"}},
       "brand-intro"},
      {"backslashes as separators", {{"kit\\SKILL.md", std::string(kSkill)}, {"kit\\notes\\a.txt", "a"}}, "kit"},
      {"two folders",
       {{"a/SKILL.md", std::string(kSkill)}, {"b/SKILL.md", std::string(kSkill)}},
       "The .zip has no SKILL.md at its top, so it isn't a skill.",
       std::nullopt,
       false},
      {"one folder without SKILL.md",
       {{"a/readme.txt", "x"}},
       "The .zip has no SKILL.md at its top, so it isn't a skill.",
       std::nullopt,
       false},
      {"500 entries", manyFiles(500), "."},
      {"501 entries", manyFiles(501), "kit.zip is too big: a skill can hold up to 500 files and 200 MB."},
      {"declaring one byte over 200 MB",
       {{"SKILL.md", std::string(kSkill)}, {"big.bin", big}},
       "kit.zip is too big: a skill can hold up to 500 files and 200 MB.",
       std::pair<std::string, std::uint32_t>{"big.bin", kLimitBesideSkill + 1}},
      // Exactly 200 MB passes the check; the bytes then fall short of the claim.
      {"declaring exactly 200 MB",
       {{"SKILL.md", std::string(kSkill)}, {"big.bin", big}},
       "Couldn't open the .zip.",
       std::pair<std::string, std::uint32_t>{"big.bin", kLimitBesideSkill},
       false},
      {"unpacking to more than it declares",
       {{"SKILL.md", std::string(kSkill)}, {"big.bin", big}},
       "Couldn't open the .zip.",
       std::pair<std::string, std::uint32_t>{"big.bin", 10},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so nothing unpacked earlier can satisfy or upset the checks on
    // what exists.
    ScratchFolder folder;
    const fs::path archive = folder / "kit.zip";
    testing::writeZip(archive, c.entries);
    // Done on the finished archive, so the stored bytes stay as they were and only the claim
    // changes.
    if (c.declared) testing::declareSize(archive, c.declared->first, c.declared->second);
    const fs::path unpacked = folder / "unpacked";
    try {
      SkillLibrary::unpackArchive(archive, unpacked);
      const fs::path found = SkillLibrary::archiveSkillFolder(unpacked);
      // This also catches a refusal that did not come, since a relative path cannot equal the
      // expected message.
      EXPECT_EQ(found.lexically_relative(unpacked).string(), c.outcome);
    } catch (const SkillError& e) {
      EXPECT_EQ(e.message(), c.outcome);
      if (c.writesNothing) {
        EXPECT_FALSE(fs::exists(unpacked));
      }
    }
    // A late refusal may or may not leave this file behind; if it is there, it must have its real
    // 100,000 bytes.
    if (fs::exists(unpacked / "big.bin")) {
      EXPECT_EQ(fs::file_size(unpacked / "big.bin"), big.size());
    }
  }
}

TEST(SkillArchives, UnpackFilesAndFoldersUnderTheirPaths) {
  ScratchFolder folder;
  const fs::path archive = folder / "kit.zip";
  // Both kinds of separator lead to the same "kit" folder, the "." step disappears from the path,
  // and a folder entry with nothing in it is still created.
  testing::writeZip(archive, {{"kit\\SKILL.md", std::string(kSkill)},
                              {"kit/assets/", "", Kind::folder},
                              {"kit/./notes/a.txt", "a"},
                              {".hidden", "h"}});
  SkillLibrary::unpackArchive(archive, folder / "out");
  std::ifstream a(folder / "out" / "kit" / "notes" / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "a");
  EXPECT_TRUE(fs::is_directory(folder / "out" / "kit" / "assets"));
  // The hidden file at the top does not stop "kit" from being taken as the only folder.
  EXPECT_EQ(SkillLibrary::archiveSkillFolder(folder / "out"), folder / "out" / "kit");
}

TEST(SkillArchives, ThatCantBeReadEndAsCouldntOpen) {
  ScratchFolder folder;
  std::ofstream(folder / "notes.zip") << "This is not an archive.";
  // The end of a central directory that lists nothing.
  std::ofstream(folder / "empty.zip", std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
  // Plain text, a 22-byte archive without entries, and a file that does not exist get the same
  // message.
  for (const char* name : {"notes.zip", "empty.zip", "missing.zip"}) {
    try {
      SkillLibrary::unpackArchive(folder / name, folder / "out");
      // Without this an unpacking that wrongly succeeds would pass unnoticed.
      ADD_FAILURE() << name << " was unpacked";
    } catch (const SkillError& e) {
      EXPECT_EQ(e.message(), "Couldn't open the .zip.") << name;
    }
    EXPECT_FALSE(fs::exists(folder / "out")) << name;
  }
}

// The temporary folders of the unpacking go to a folder of the test's own.
class SkillArchiveImports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before the variable is changed, as the pointer from getenv need not
    // stay valid. An empty optional means it was not set at all.
    if (const char* old = std::getenv("TMPDIR")) saved = old;
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
  }
  // Puts the variable back for the tests that run later in this process, removing it where there
  // was none.
  void TearDown() override {
    if (saved)
      ::setenv("TMPDIR", saved->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  fs::path root() const { return home / "skills"; }
  // Gives the refusal's message, or "imported", so that an unexpected success shows up as a plain
  // mismatch.
  std::string importFailure(const fs::path& archive) const {
    try {
      SkillLibrary::importSkill(archive, root());
    } catch (const SkillError& e) {
      return e.message();
    }
    return "imported";
  }
  // Holds whatever unpacking creates in TMPDIR, so finding it empty afterwards shows that the
  // imports cleaned up.
  ScratchFolder temporary;
  ScratchFolder home;
  ScratchFolder files;
  std::optional<std::string> saved;
};

TEST_F(SkillArchiveImports, NameTheSkillByFrontMatterOrArchiveAndLeaveNoFoldersBehind) {
  testing::writeZip(files / "Brand Intro.zip", {{"SKILL.md", std::string(kSkill)}, {"logo.png", "png"}});
  // With SKILL.md at the top and no name in it, the archive's own file name is used: "Brand Intro"
  // becomes "brand-intro".
  const Skill byArchive = SkillLibrary::importSkill(files / "Brand Intro.zip", root());
  EXPECT_EQ(byArchive.name, "brand-intro");
  EXPECT_EQ(byArchive.description, "Use for intros");
  EXPECT_TRUE(fs::exists(root() / "brand-intro" / "logo.png"));

  // The name in the front matter comes before the folder's and the archive's. The upper-case
  // extension is accepted, and the __MACOSX folder does not count as a second one.
  testing::writeZip(files / "kit.ZIP", {{"Kit Folder/SKILL.md", "---\nname: Lower Thirds\n---\nUse it."},
                                        {"__MACOSX/Kit Folder/._SKILL.md", "x"}});
  EXPECT_EQ(SkillLibrary::importSkill(files / "kit.ZIP", root()).name, "lower-thirds");
  // Without a name in SKILL.md, the folder inside comes before the archive: "my-notes", not
  // "folder".
  testing::writeZip(files / "folder.zip", {{"My Notes/SKILL.md", "Plain."}});
  EXPECT_EQ(SkillLibrary::importSkill(files / "folder.zip", root()).name, "my-notes");

  testing::writeZip(files / "bare.zip", {{"readme.txt", "x"}, {"other/readme.txt", "y"}});
  testing::writeZip(files / "evil.zip", {{"SKILL.md", std::string(kSkill)}, {"../evil.txt", "x"}});
  // Nothing usable for a name is left of "!!!", and the text offers none.
  testing::writeZip(files / "!!!.zip", {{"SKILL.md", "No name."}});
  testing::writeZip(files / "crowded.zip", manyFiles(501));
  std::ofstream(files / "broken.zip") << "not a zip";
  EXPECT_EQ(importFailure(files / "bare.zip"), "The .zip has no SKILL.md at its top, so it isn't a skill.");
  EXPECT_EQ(importFailure(files / "evil.zip"), "evil.zip has a file outside its folder (../evil.txt); not installed.");
  EXPECT_EQ(importFailure(files / "!!!.zip"), "Give the skill a name (letters, digits and dashes) in its SKILL.md.");
  EXPECT_EQ(importFailure(files / "crowded.zip"),
            "crowded.zip is too big: a skill can hold up to 500 files and 200 MB.");
  EXPECT_EQ(importFailure(files / "broken.zip"), "Couldn't open the .zip.");

  // Checked after successes and refusals alike, so a failed import has to remove its temporary
  // folder too.
  EXPECT_TRUE(temporary.entries().empty());
  // The climbing entry must have landed neither beside the archive nor beside the skills folder.
  EXPECT_FALSE(fs::exists(files / "evil.txt"));
  EXPECT_FALSE(fs::exists(home / "evil.txt"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root())) left.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. The listing would also show hidden or half-made
  // folders that refused imports had left.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"brand-intro", "lower-thirds", "my-notes"}));
}

}  // namespace
}  // namespace brevanto
