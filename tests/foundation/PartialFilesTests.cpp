// The one writer of files at places a caller names: a taken name is numbered,
// refused or (the person's choice only) replaced; what was there keeps its bytes;
// nothing partial or held is left behind when the write does not happen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "foundation/Text.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class PartialFilesTest : public testing::ScratchTest {
 protected:
  // The names in the scratch folder, hidden ones too, sorted.
  std::vector<std::string> names() const {
    // The iterator lists dot files too but in no set order, so the names are sorted to let tests
    // compare whole lists. That is how a forgotten partial file comes to light.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PartialFilesTest, ATakenNameIsNumberedAndWhatWasThereKeepsItsBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> there;
    std::string wanted;
    std::string written;
  };
  // Numbering starts at 2 and takes the lowest free number, so the gap between "talk.mp4" and
  // "talk 3.mp4" is filled. The number goes before the extension, or at the end when there is
  // none.
  const Case cases[] = {
      {"free", {}, "talk.mp4", "talk.mp4"},
      {"taken", {"talk.mp4"}, "talk.mp4", "talk 2.mp4"},
      {"taken twice", {"talk.mp4", "talk 2.mp4"}, "talk.mp4", "talk 3.mp4"},
      {"a gap", {"talk.mp4", "talk 3.mp4"}, "talk.mp4", "talk 2.mp4"},
      {"no extension", {"notes"}, "notes", "notes 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, as names left by the one before would count as taken.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each file holds its own name, so overwriting one or swapping two would show in its bytes.
    for (const auto& file : c.there) writeFileAtomically(dir / file, "mine: " + file);
    const fs::path written = writeOutputFile(dir / c.wanted, "new", WhenTaken::numbered);
    EXPECT_EQ(written, dir / c.written);
    EXPECT_EQ(readFile(written), "new");
    for (const auto& file : c.there) EXPECT_EQ(readFile(dir / file), "mine: " + file);
    EXPECT_EQ(names().size(), c.there.size() + 1) << "nothing partial or held is left";
  }
}

TEST_F(PartialFilesTest, AFolderOrALinkAtTheNameCountsAsTaken) {
  fs::create_directories(dir / "cut.mov");
  // The link leads nowhere, so a check that follows links would call the name free. The entry
  // itself must count, which makes 3 the first free number after the folder and the link.
  fs::create_symlink(dir / "nowhere", dir / "cut 2.mov");
  EXPECT_EQ(writeOutputFile(dir / "cut.mov", "x", WhenTaken::numbered), dir / "cut 3.mov");
  EXPECT_TRUE(fs::is_symlink(dir / "cut 2.mov"));
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing is written through a link";
}

TEST_F(PartialFilesTest, FilesThatGoTogetherShareTheFirstNumberFreeForAll) {
  writeFileAtomically(dir / "Demo.mp4", "video");
  writeFileAtomically(dir / "Demo 2.srt", "subtitles");
  // One number has to suit all three extensions. Plain "Demo" fails on the .mp4, 2 fails on the
  // .srt although "Demo 2.mp4" is free, and 3 is free for all of them.
  auto names = OutputName::together(dir, "Demo", {".mp4", ".srt", ".vtt"}, WhenTaken::numbered);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].path(), dir / "Demo 3.mp4");
  EXPECT_EQ(names[1].path(), dir / "Demo 3.srt");
  EXPECT_EQ(names[2].path(), dir / "Demo 3.vtt");
  EXPECT_TRUE(fs::exists(dir / "Demo 3.vtt")) << "each name is held until written";
  EXPECT_FALSE(fs::exists(dir / "Demo 2.mp4")) << "a number tried and left is not held";
  writeOutputFile(names[0], "new video");
  // Destroying the names ends their hold. The .mp4 has been written and stays, while the .srt and
  // .vtt placeholders are removed.
  names.clear();
  EXPECT_EQ(readFile(dir / "Demo 3.mp4"), "new video");
  EXPECT_FALSE(fs::exists(dir / "Demo 3.srt")) << "a held name nothing filled goes again";
  EXPECT_EQ(readFile(dir / "Demo.mp4"), "video");
  EXPECT_EQ(readFile(dir / "Demo 2.srt"), "subtitles");
}

TEST_F(PartialFilesTest, ARefusedNameIsNamedAndLeftAsItWas) {
  writeFileAtomically(dir / "page.html", "mine");
  try {
    writeOutputFile(dir / "page.html", "new", WhenTaken::refused);
    ADD_FAILURE() << "no refusal";
  } catch (const FileError& e) {
    // The code lets a caller tell a taken name from other failures without reading the message.
    EXPECT_EQ(e.code(), EEXIST);
    EXPECT_EQ(std::string(e.what()),
              "Could not write the file: there is already a file at " + (dir / "page.html").string() + ".");
  }
  EXPECT_EQ(readFile(dir / "page.html"), "mine");
  EXPECT_EQ(names(), std::vector<std::string>{"page.html"});
  EXPECT_EQ(writeOutputFile(dir / "other.html", "new", WhenTaken::refused), dir / "other.html");
}

TEST_F(PartialFilesTest, AFileThatTakesTheNameWhileTheWriterWorksIsNeverReplaced) {
  for (const WhenTaken rule : {WhenTaken::numbered, WhenTaken::refused}) {
    SCOPED_TRACE(static_cast<int>(rule));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
      // Constructing the name puts a placeholder on disk, which is why it can be removed next. The
      // inner block matters: the name is destroyed before the checks below, so they also prove
      // that its cleanup leaves the other program's file alone.
      OutputName name(dir / "late.gif", rule);
      // Another program puts its own file at the name meanwhile.
      fs::remove(dir / "late.gif");
      writeFileAtomically(dir / "late.gif", "theirs");
      // A file now stands at the name, but it is not the one that was held. Both rules must fail
      // here, and even the numbered rule does not move on to another number this late.
      EXPECT_THROW(writeOutputFile(name, "mine"), FileError);
    }
    EXPECT_EQ(readFile(dir / "late.gif"), "theirs");
    EXPECT_EQ(names(), std::vector<std::string>{"late.gif"}) << "no partial file is left";
  }
}

TEST_F(PartialFilesTest, OnlyTheReplacedRuleWritesOverAFile) {
  writeFileAtomically(dir / "sheet.pdf", "old");
  EXPECT_EQ(writeOutputFile(dir / "sheet.pdf", "new", WhenTaken::replaced), dir / "sheet.pdf");
  EXPECT_EQ(readFile(dir / "sheet.pdf"), "new");
  writeFileAtomically(dir / "from.bin", "copied");
  // Copying follows the same rules as writing: the name is taken, so the copy becomes "sheet
  // 2.pdf" and the sheet replaced just before keeps its new bytes.
  EXPECT_EQ(copyOutputFile(dir / "from.bin", dir / "sheet.pdf", WhenTaken::numbered), dir / "sheet 2.pdf");
  EXPECT_EQ(readFile(dir / "sheet 2.pdf"), "copied");
  EXPECT_EQ(readFile(dir / "sheet.pdf"), "new");
}

TEST_F(PartialFilesTest, AFailedWriteLeavesNeitherItsPartialNorItsHeldName) {
  writeFileAtomically(dir / "clip.mov", "mine");
  // The target name is taken and the source is missing, so the failure must leave neither a
  // numbered placeholder nor a partial copy beside clip.mov.
  EXPECT_THROW(copyOutputFile(dir / "missing.mov", dir / "clip.mov", WhenTaken::numbered), FileError);
  EXPECT_EQ(names(), std::vector<std::string>{"clip.mov"});
  EXPECT_EQ(readFile(dir / "clip.mov"), "mine");
  EXPECT_THROW(writeOutputFile(dir / "no folder" / "clip.mov", "x", WhenTaken::numbered), FileError);
}

TEST_F(PartialFilesTest, ALongNameStillFitsWhenNumberedAndWhileItIsPartial) {
  const std::string stem(120, 'x');
  std::string accented;
  for (int i = 0; i < 63; ++i) accented += "\u00E9";                 // two bytes each: 246 bytes with the stem below
  const std::string name = std::string(4, 'y') + accented + ".mp4";  // 4 + 126 + 4 = 134 bytes
  const std::string longest = stem + name;                           // 254 bytes
  // Even the hidden name of a whole-file write beside it would not fit.
  EXPECT_THROW(writeFileAtomically(dir / longest, "mine"), FileError);
  // This works where the whole-file write failed, so the partial file's name can't simply be the
  // full name with more added to it.
  EXPECT_EQ(writeOutputFile(dir / longest, "mine", WhenTaken::refused), dir / longest);
  // Adding " 2" to 254 bytes gives 256, one over the limit checked below, so the stem has to be
  // shortened. With " 2.mp4" taking 6 bytes, 249 remain for the stem, but byte 249 falls inside a
  // two-byte character: they start after byte 124, so cuts are clean only at even lengths. The
  // stem can keep 248 bytes at most, and a cut by bytes alone would fail the UTF-8 check.
  const fs::path written = writeOutputFile(dir / longest, "new", WhenTaken::numbered);
  const std::string numbered = written.filename().string();
  EXPECT_LE(numbered.size(), 255u);
  // The shortening must come out of the stem, so that the number and the extension both survive
  // whole.
  EXPECT_TRUE(numbered.ends_with(" 2.mp4"));
  EXPECT_TRUE(wellFormedUtf8(numbered));
  EXPECT_EQ(readFile(written), "new");
  EXPECT_EQ(readFile(dir / longest), "mine");
}

}  // namespace
}  // namespace brevanto
