// The skill library on folders of the tests' own: names, the instruction file's
// front matter, the readers' limits, file lists, the catalogue and saving and
// importing into a scratch skills folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>

#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Works upwards from plain functions on names and front matter, through loading, listing and
// finding files, to a library object and then saving and importing. Most tests call static
// functions on scratch folders filled by this helper, which creates parent folders and writes the
// bytes unchanged. A SkillLibrary object reads its folders asynchronously and publishes through
// the Qt event loop, so tests that use one have to let that loop run before they look. User skills
// are folders holding a SKILL.md, while built-in ones are single .skill.md files; merging puts
// both in one list.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Joins the names in the order given and marks built-in ones with a star, so that one comparison
// covers membership, order and origin.
std::string names(const std::vector<Skill>& skills) {
  std::string out;
  for (const auto& s : skills) out += (out.empty() ? "" : ",") + s.name + (s.builtIn ? "*" : "");
  return out;
}

TEST(SkillNames, FollowTheSkillNameAlphabet) {
  // Digits may lead, and dashes and underscores may stand inside, even doubled.
  for (const char* valid : {"brand-intro", "2nd_cut", "a", "a--b"}) EXPECT_TRUE(SkillLibrary::isValidName(valid));
  // A dash or underscore may not come first, and capitals, spaces and letters beyond ASCII are
  // refused outright here; turning them into something valid is folderName's work.
  for (const char* invalid : {"", "-intro", "_x", "Brand", "brand intro", "caf\xC3\xA9"})
    EXPECT_FALSE(SkillLibrary::isValidName(invalid)) << invalid;
  EXPECT_TRUE(SkillLibrary::isValidName(std::string(64, 'a')));
  EXPECT_FALSE(SkillLibrary::isValidName(std::string(65, 'a')));

  // A run of unusable characters becomes one dash, so the accented letter and the space after it
  // give "caf-notes". Dashes are merged though "a--b" is valid as it stands, while underscores are
  // kept unless nothing else is there. In the last row the cut to 64 would end on a dash, which is
  // dropped and leaves 63.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Brand Intro!", "brand-intro"},
      {"Caf\xC3\xA9 Notes", "caf-notes"},
      {"___", std::nullopt},
      {"!!!", std::nullopt},
      {"   ", std::nullopt},
      {"a--b", "a-b"},
      {"a__b", "a__b"},
      {std::string(100, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + " y", std::string(63, 'x')}};
  for (const auto& [free, name] : cases) EXPECT_EQ(SkillLibrary::folderName(free), name) << free;
}

TEST(SkillFrontMatter, ReadsFieldsBlocksQuotesAndBrokenFrontMatter) {
  struct Case {
    std::string text;
    std::optional<std::string> name, description;
    std::string body;
  };
  // Keys are read without regard to case, and "..." closes the block as "---" does. A ">" block is
  // joined with spaces and a "|" block keeps its line breaks. An empty value counts as missing.
  // Without a closing line there is no front matter, and the whole text becomes the body. Leading
  // blank lines, a byte order mark and Windows line ends are tolerated.
  const Case cases[] = {
      {"---\nname: intro\ndescription: Use for intros\n---\n\nDo this.\n", "intro", "Use for intros", "Do this."},
      {"---\ndescription: >\n  Use for intros\n  with a logo\n---\nBody", std::nullopt, "Use for intros with a logo",
       "Body"},
      {"---\ndescription: |\n  Use for intros\n  with a logo\n---\nBody", std::nullopt, "Use for intros\nwith a logo",
       "Body"},
      {"---\nDescription: 'It''s mine'\n...\nBody", std::nullopt, "It's mine", "Body"},
      {"---\ndescription: \"say \\\"hi\\\" \\\\ there\"\n---\n", std::nullopt, "say \"hi\" \\ there", ""},
      {"---\ndescription: \"\"\nname:\n---\nBody", std::nullopt, std::nullopt, "Body"},
      {"---\n# a comment\nname: x\nother: y\n---\nBody", "x", std::nullopt, "Body"},
      {"\n\n---\nname: late\n---\nBody", "late", std::nullopt, "Body"},
      {"---\nname: x\nno closing line\n", std::nullopt, std::nullopt, "---\nname: x\nno closing line"},
      {"---", std::nullopt, std::nullopt, "---"},
      {"Just text\n", std::nullopt, std::nullopt, "Just text"},
      {"\xEF\xBB\xBF---\r\nname: bom\r\n---\r\nLine one\r\nLine two", "bom", std::nullopt, "Line one\nLine two"},
  };
  for (const auto& c : cases) {
    const auto read = SkillFrontMatter::parse(c.text);
    EXPECT_EQ(read.name, c.name) << c.text;
    EXPECT_EQ(read.description, c.description) << c.text;
    EXPECT_EQ(read.body, c.body) << c.text;
  }
}

TEST(SkillFrontMatter, SummaryIsTheFirstProseParagraphOnOneLine) {
  // The heading and the fenced code are passed over, and the paragraph after the first is left
  // out.
  EXPECT_EQ(SkillFrontMatter::summary("# Title\n\n```\ncode\n```\n\nFirst line\nsecond line\n\nLater"),
            "First line second line");
  EXPECT_EQ(SkillFrontMatter::summary("# Only a heading"), "");
  // Cut to 300 characters, with no mark to show the cut.
  EXPECT_EQ(SkillFrontMatter::summary(std::string(400, 'w')), std::string(300, 'w'));
}

TEST(SkillMarkdown, WritesOneLineDescriptionsThatReadBack) {
  const std::string text =
      SkillLibrary::skillMarkdown("intro", "Use \"this\"\nfor \\ intros\xE2\x80\xA8now", "\n  Do it.  \n");
  // Line breaks within the description, the Unicode line separator among them, become spaces,
  // since the value has to stay on one line. Quotes and backslashes are escaped, and the body is
  // trimmed and ends in one line break.
  EXPECT_EQ(text, "---\nname: intro\ndescription: \"Use \\\"this\\\" for \\\\ intros now\"\n---\n\nDo it.\n");
  // The writer and the parser have to agree: what one escapes, the other has to undo.
  const auto read = SkillFrontMatter::parse(text);
  EXPECT_EQ(read.name, "intro");
  EXPECT_EQ(read.description, "Use \"this\" for \\ intros now");
  EXPECT_EQ(read.body, "Do it.");
  // An empty description is written as an empty value, which reads back as none.
  EXPECT_EQ(SkillFrontMatter::parse(SkillLibrary::skillMarkdown("x", "", "b")).description, std::nullopt);
}

TEST(SkillReading, AppliesTheLimitsAndIgnoresBadFolders) {
  ScratchFolder root;
  const std::string head = "---\nname: x\n---\n";
  // The head's length is taken off, so the files are 65,536 and 65,537 bytes in full: the largest
  // that loads and the first that does not.
  write(root / "exact" / "SKILL.md", head + std::string(65536 - head.size(), 'a'));
  write(root / "over" / "SKILL.md", head + std::string(65537 - head.size(), 'a'));
  write(root / "long" / "SKILL.md", "---\ndescription: " + std::string(2000, 'd') + "\n---\nBody");
  write(root / "plain" / "SKILL.md", "# Heading\n\nWhat it is for.\n\nMore.");
  write(root / "latin" / "SKILL.md", "caf\xE9");
  // The text is fine here and below; it is the folder's own name that keeps these two from
  // loading.
  write(root / "My Skill" / "SKILL.md", head);
  write(root / ".hidden" / "SKILL.md", head);
  fs::create_directories(root / "fifo");
  // Opening a pipe without a writer would block, and /dev/zero never ends, so these must be turned
  // down before their contents are read.
  ASSERT_EQ(::mkfifo((root / "fifo" / "SKILL.md").c_str(), 0600), 0);
  fs::create_directories(root / "zero");
  fs::create_symlink("/dev/zero", root / "zero" / "SKILL.md");

  EXPECT_TRUE(SkillLibrary::loadSkill(root / "exact"));
  EXPECT_FALSE(SkillLibrary::loadSkill(root / "over"));
  // An overlong description is shortened to 1,024 characters, whereas an overlong file is refused.
  EXPECT_EQ(SkillLibrary::loadSkill(root / "long")->description, std::string(1024, 'd'));
  const auto plain = SkillLibrary::loadSkill(root / "plain");
  // With no description given, the first prose paragraph stands in for it, and the instructions
  // still keep the full text.
  EXPECT_EQ(plain->description, "What it is for.");
  EXPECT_EQ(plain->instructions, "# Heading\n\nWhat it is for.\n\nMore.");
  for (const char* bad : {"latin", "My Skill", ".hidden", "fifo", "zero", "missing"})
    EXPECT_FALSE(SkillLibrary::loadSkill(root / bad)) << bad;
  // A scan skips the folders that do not load instead of failing, and gives the rest in order of
  // name.
  EXPECT_EQ(names(SkillLibrary::scanUserSkills(root.path())), "exact,long,plain");
}

TEST(SkillReading, ListsSupportingFilesUpToTwoHundred) {
  ScratchFolder root;
  const fs::path skill = root / "many";
  write(skill / "SKILL.md", "Body");
  write(skill / "notes" / "SKILL.md", "deeper");
  write(skill / ".DS_Store", "x");
  write(skill / ".git" / "config", "x");
  fs::create_symlink("/etc/passwd", skill / "link.txt");
  // These 199 and notes/SKILL.md make exactly 200. The skill's own SKILL.md, the hidden entries
  // and the link are not counted.
  for (int i = 0; i < 199; ++i) write(skill / ("f" + std::to_string(1000 + i) + ".txt"), "x");
  auto [files, truncated] = SkillLibrary::listFiles(skill);
  EXPECT_EQ(files.size(), 200u);
  // A full list is not a cut one: the flag is for a file beyond the 200th.
  EXPECT_FALSE(truncated);
  EXPECT_TRUE(std::ranges::is_sorted(files));
  // Only the SKILL.md at the top is left out; one deeper down is an ordinary file.
  EXPECT_NE(std::ranges::find(files, skill / "notes" / "SKILL.md"), files.end());
  EXPECT_EQ(std::ranges::find(files, skill / "link.txt"), files.end());
  write(skill / "extra.txt", "x");
  std::tie(files, truncated) = SkillLibrary::listFiles(skill);
  EXPECT_EQ(files.size(), 200u);
  EXPECT_TRUE(truncated);
}

TEST(SkillReading, FindsFilesOnlyInsideTheSkill) {
  ScratchFolder root;
  const fs::path skill = root / "s";
  write(skill / "logo.png", "x");
  write(skill / "assets" / "intro.html", "x");
  // By its text "out/passwd" stays inside the skill, but the link leads to /etc, so the path has
  // to be resolved before it is judged.
  fs::create_symlink("/etc", skill / "out");
  // The answer is the resolved path, hence the canonical form here, which matters where the
  // scratch folder itself lies behind a link.
  EXPECT_EQ(SkillLibrary::fileInside("logo.png", skill), fs::canonical(skill / "logo.png"));
  EXPECT_EQ(SkillLibrary::fileInside("assets/intro.html", skill), fs::canonical(skill / "assets" / "intro.html"));
  // "a/../../x" goes down one level and up two, and "." is the skill's folder, not a file in it.
  for (const char* outside : {"", "/etc/passwd", "~/x", "../x", "a/../../x", ".", "out/passwd"})
    EXPECT_FALSE(SkillLibrary::fileInside(outside, skill)) << outside;
}

class SkillLibraryFolders : public ::testing::Test {
 protected:
  // Scans and lookups come back through the event loop.
  void SetUp() override { testing::ensureOffscreenApplication(); }
  // Only a path: the folder does not exist until a test writes into it or a save creates it, which
  // the save test relies on.
  fs::path root() const { return home / "skills"; }
  fs::path builtIn() const { return home / "builtin"; }
  ScratchFolder home;
  ScratchFolder sources;
};

TEST_F(SkillLibraryFolders, MergesLooksUpCataloguesAndDeletes) {
  write(builtIn() / "creator-brain.skill.md", "---\ndescription: Built in brain\n---\nB");
  write(builtIn() / "human-script.skill.md", "---\ndescription: Built in script\n---\nB");
  write(builtIn() / "notes.txt", "not a skill");
  // The same name as a built-in skill, to show which of the two wins.
  write(root() / "human-script" / "SKILL.md", "---\ndescription: Mine\n---\nM");
  write(root() / "brand-intro" / "SKILL.md", "---\ndescription: " + std::string(300, 'i') + "\n---\nM");
  write(root() / "Capital" / "SKILL.md", "M");

  SkillLibrary library(root(), builtIn());
  // The constructor returns before anything has been read, so the list is empty until the first
  // scan publishes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !library.skills().empty(); }, 20000));
  // human-script has no star: the user's skill has replaced the built-in one. Capital is missing
  // because its name is not valid.
  EXPECT_EQ(names(library.skills()), "brand-intro,creator-brain*,human-script");
  // The first number limits the skills listed and the second the characters of each description,
  // so the 300 i's are cut to 200.
  EXPECT_EQ(library.catalogLines(30, 200),
            "- brand-intro: " + std::string(200, 'i') + "\n- creator-brain: Built in brain\n- human-script: Mine");
  EXPECT_EQ(library.catalogLines(1, 3), "- brand-intro: iii");
  // This library has had no turn of the event loop, so its catalogue is empty although the folder
  // holds skills.
  EXPECT_EQ(SkillLibrary(root(), std::nullopt).catalogLines(30, 200), "");
  EXPECT_EQ(names(SkillLibrary::merge(SkillLibrary::scanUserSkills(root()), SkillLibrary::listBuiltIns(std::nullopt))),
            "brand-intro,human-script");

  using Found = std::variant<Skill, std::string>;
  // Lookups trim the name and lower its case.
  EXPECT_EQ(std::get<Skill>(testing::runTask(library.skill("  Brand-Intro \n"))).name, "brand-intro");
  EXPECT_FALSE(std::get<Skill>(testing::runTask(library.skill("human-script"))).builtIn);
  // A space inside is not turned into a dash, so this is refused as a name and quoted as typed.
  // The unknown name after it is quoted in its lowered form.
  EXPECT_EQ(testing::runTask(library.skill("brand intro")),
            Found("\"brand intro\" isn't a skill name. See list_skills."));
  EXPECT_EQ(testing::runTask(library.skill("Nowhere")), Found("No skill \"nowhere\". See list_skills."));

  // Wraps the removal, which yields nothing, in a task with a value, so that runTask has something
  // to return when it succeeds.
  const auto removal = [&](std::string name) -> QCoro::Task<bool> {
    co_await library.remove(std::move(name));
    co_return true;
  };
  EXPECT_EQ(testing::runTask(removal("creator-brain")),
            (std::variant<bool, std::string>("\"creator-brain\" is built into Brevanto and can't be removed.")));
  EXPECT_TRUE(fs::exists(builtIn() / "creator-brain.skill.md"));
}

// The command line's assistant reloads the library as soon as it is made and waits
// for that reading: the library's own first reading must not outdate it.
TEST_F(SkillLibraryFolders, AReloadBegunAtOnceIsTheOneThatPublishes) {
  write(root() / "first" / "SKILL.md", "A");
  SkillLibrary library(root(), std::nullopt);
  bool done = false;
  // The library and the flag are parameters, not captures: the lambda is gone at the end of this
  // statement, while the coroutine resumes later and would be left with dangling captures. Both
  // references are to locals that outlive the wait.
  [](SkillLibrary& l, bool& d) -> QCoro::Task<> {
    co_await l.reload();
    d = true;
  }(library, done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  EXPECT_EQ(names(library.skills()), "first");
  // Gives a reading still queued by the constructor its chance to begin, so that the count below
  // would show it.
  QCoreApplication::processEvents();
  EXPECT_EQ(library.scanGeneration(), 1) << "no second reading was begun";
}

TEST_F(SkillLibraryFolders, OnlyTheLastReloadBegunPublishes) {
  write(root() / "first" / "SKILL.md", "A");
  SkillLibrary library(root(), std::nullopt);
  // The library's own first reading is begun at the next turn of the event loop:
  // it is let begin first, so that the second reload below is the last begun.
  QCoreApplication::processEvents();
  // The one counted here is the library's own first reading.
  ASSERT_EQ(library.scanGeneration(), 1);
  bool firstDone = false, secondDone = false;
  [](SkillLibrary& l, bool& d) -> QCoro::Task<> {
    co_await l.reload();
    d = true;
  }(library, firstDone);
  // Written between the two reloads. Whether the first one sees it does not matter, as only the
  // second may publish.
  write(root() / "second" / "SKILL.md", "B");
  [](SkillLibrary& l, bool& d) -> QCoro::Task<> {
    co_await l.reload();
    d = true;
  }(library, secondDone);
  // A reload that has been overtaken must still finish, or whoever awaits it would hang.
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstDone && secondDone; }, 20000));
  // The library's own reading and the two reloads.
  EXPECT_EQ(library.scanGeneration(), 3);
  EXPECT_EQ(names(library.skills()), "first,second");
}

TEST_F(SkillLibraryFolders, SavesWithinTheLimitsAndKeepsOtherFiles) {
  write(sources / "logo.PNG", "png");
  write(sources / "run.sh", "#!/bin/sh");
  write(sources / "SKILL.md", "ignored");
  // Has an allowed extension but is a folder; the link below has one too, and leads to a good
  // file. Both must be turned down for what they are.
  fs::create_directories(sources / "folder.png");
  fs::create_symlink(sources / "logo.PNG", sources / "linked.png");

  // Each call tries the same skill with one thing varied and gives the refusal's message, or
  // "saved".
  const auto failure = [&](const std::vector<fs::path>& files, std::string instructions = "Do it.") {
    try {
      SkillLibrary::save("intro", "Use for intros", instructions, files, root());
    } catch (const SkillError& e) {
      return e.message();
    }
    return std::string("saved");
  };
  EXPECT_EQ(failure({sources / "run.sh"}),
            "run.sh can't go in a skill: only images, audio, video, fonts, HTML/CSS and text files can.");
  EXPECT_EQ(failure({sources / "folder.png"}), (sources / "folder.png").string() + " isn't a file.");
  EXPECT_EQ(failure({sources / "linked.png"}), (sources / "linked.png").string() + " isn't a file.");
  // The size of everything around the instructions, less the final line break. With n characters
  // the file is frame + n + 1 bytes, so the two long calls give 65,537, one too many, and 65,536,
  // which fits.
  const std::size_t frame = SkillLibrary::skillMarkdown("intro", "Use for intros", "").size() - 1;
  EXPECT_EQ(failure({}, std::string(65537 - frame - 1, 'x')),
            "The instructions are too long (SKILL.md is capped at 64 KB).");
  // The refusals so far came before anything was written, so not even the skills folder was made.
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(failure({}, std::string(65536 - frame - 1, 'x')), "saved");

  write(root() / "intro" / "old.txt", "old");
  write(root() / "intro" / "logo.PNG", "older");
  // Saving over a skill adds to its folder: old.txt stays and logo.PNG is replaced. The SKILL.md
  // passed among the files is passed over, so the new instructions stand. The upper-case extension
  // is allowed.
  const Skill saved =
      SkillLibrary::save("intro", "Second", "New.", {sources / "logo.PNG", sources / "SKILL.md"}, root());
  EXPECT_EQ(saved.description, "Second");
  EXPECT_EQ(saved.instructions, "New.");
  EXPECT_TRUE(fs::exists(root() / "intro" / "old.txt"));
  std::ifstream logo(root() / "intro" / "logo.PNG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logo), {}), "png");
  EXPECT_EQ(names(SkillLibrary::scanUserSkills(root())), "intro");
  // No working folder may be left beside the skill.
  for (const auto& entry : fs::directory_iterator(root())) EXPECT_EQ(entry.path().filename(), "intro");
}

TEST_F(SkillLibraryFolders, ImportsFoldersByTheirNamesAndRefusesBadOnes) {
  write(sources / "Folder" / "SKILL.md", "---\nname: Brand Intro\n---\nUse it.");
  write(sources / "Folder" / ".DS_Store", "x");
  write(sources / "Folder" / "notes" / "SKILL.md", "deeper");
  fs::create_symlink("/etc/passwd", sources / "Folder" / "passwd");
  const Skill imported = SkillLibrary::importSkill(sources / "Folder", root());
  // The name in the front matter comes before the folder's own.
  EXPECT_EQ(imported.name, "brand-intro");
  EXPECT_TRUE(fs::exists(root() / "brand-intro" / "notes" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(root() / "brand-intro" / ".DS_Store"));
  // Looks at the link itself; exists() alone would follow it, and report a dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "brand-intro" / "passwd")));

  write(root() / "my-notes" / "stale.txt", "old");
  write(root() / "my-notes" / "SKILL.md", "old");
  write(sources / "My Notes" / "SKILL.md", "Fresh.");
  EXPECT_EQ(SkillLibrary::importSkill(sources / "My Notes", root()).instructions, "Fresh.");
  // Unlike a save, an import replaces a skill of the same name whole, so files of the old one do
  // not linger.
  EXPECT_FALSE(fs::exists(root() / "my-notes" / "stale.txt"));

  write(sources / "huge" / "SKILL.md", std::string(70000, 'x'));
  write(sources / "latin" / "SKILL.md", "caf\xE9");
  fs::create_directories(sources / "empty");
  write(sources / "!!!" / "SKILL.md", "No name.");
  write(sources / "crowded" / "SKILL.md", "Crowded.");
  // With SKILL.md these make 501 files, one over the limit.
  for (int i = 0; i < 500; ++i) write(sources / "crowded" / ("f" + std::to_string(i) + ".txt"), "x");
  const std::pair<const char*, std::string> refusals[] = {
      {"huge", "SKILL.md must be UTF-8 text under 64 KB."},
      {"latin", "SKILL.md must be UTF-8 text under 64 KB."},
      {"empty", "empty has no SKILL.md, so it isn't a skill."},
      {"!!!", "Give the skill a name (letters, digits and dashes) in its SKILL.md."},
      {"crowded", "A skill can hold up to 500 files and 200 MB."},
  };
  for (const auto& [folder, message] : refusals) {
    try {
      SkillLibrary::importSkill(sources / folder, root());
      ADD_FAILURE() << folder << " was imported";
    } catch (const SkillError& e) {
      EXPECT_EQ(e.message(), message) << folder;
    }
  }
  EXPECT_EQ(names(SkillLibrary::scanUserSkills(root())), "brand-intro,my-notes");
  std::vector<std::string> left;
  // Lists the raw folder, because the scan above skips hidden or invalid names and would not show
  // leftovers of a refused import.
  for (const auto& entry : fs::directory_iterator(root())) left.push_back(entry.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"brand-intro", "my-notes"}));
}

}  // namespace
}  // namespace brevanto
