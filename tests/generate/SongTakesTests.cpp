// A song job's take files: found by their markers, their mastered versions
// preferred, every file of one take, and a take kept under a readable name that is
// never written over another file.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "foundation/Files.h"
#include "generate/SongTakes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using SongTakesTest = testing::ScratchTest;

// Creates missing parent folders and overwrites an existing file. The bytes let a test tell which
// of several files was copied.
fs::path touch(const fs::path& file, const std::string& bytes = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::vector<std::string> lettersAndNames(const std::vector<SongTakes::Take>& takes) {
  std::vector<std::string> out;
  for (const auto& [letter, file] : takes) out.push_back(letter + " " + file.filename().string());
  return out;
}

TEST_F(SongTakesTest, TakesAreFoundByMarkerAndTheirMasteredVersionsPreferred) {
  const fs::path job = dir / "job";
  touch(job / "take-a_00001_.flac");
  // Carries the marker of take A but isn't audio, so neither listing nor scan may return it.
  touch(job / "take-a_00001_.json");
  touch(job / "take-a_00001_-mastered.m4a");
  // Two files share marker B and only take-b_10.wav may be listed, although as text its name sorts
  // before take-b_2.wav.
  touch(job / "take-b_2.wav");
  touch(job / "take-b_10.wav");
  // A hidden file is no take, so the expected lists go from B straight to D.
  touch(job / ".take-c.wav");
  touch(job / "take-d.mp3");
  touch(job / "song.json");
  EXPECT_EQ(lettersAndNames(SongTakes::generatedFiles(job)),
            (std::vector<std::string>{"A take-a_00001_.flac", "B take-b_10.wav", "D take-d.mp3"}));
  // Only take A has a mastered version; B and D fall back to the generated files.
  EXPECT_EQ(lettersAndNames(SongTakes::files(job)),
            (std::vector<std::string>{"A take-a_00001_-mastered.m4a", "B take-b_10.wav", "D take-d.mp3"}));
  EXPECT_TRUE(SongTakes::generatedFiles(dir / "missing").empty());

  std::vector<std::string> scanned;
  // Given one file of a take, the scan finds the others beside it, here the raw file of the
  // mastered one.
  for (const fs::path& p : SongTakes::scan(job / "take-a_00001_-mastered.m4a"))
    scanned.push_back(p.filename().string());
  std::ranges::sort(scanned);
  EXPECT_EQ(scanned, (std::vector<std::string>{"take-a_00001_-mastered.m4a", "take-a_00001_.flac"}));
  // A name without a take marker yields just that path, even though mix.wav was never created.
  EXPECT_EQ(SongTakes::scan(job / "mix.wav"), std::vector<fs::path>{job / "mix.wav"});
}

TEST_F(SongTakesTest, SafeNamesAndFileNamesTable) {
  struct Case {
    std::string text;
    std::string safe;
  };
  // Slashes and colons become dashes, leading dots and spaces go, and runs of white space shrink
  // to one space. A zero-width space counts as white space, but the zero-width joiners must stay,
  // or the family emoji would fall apart into three people.
  const std::vector<Case> cases{
      {"AC/DC: live", "AC-DC- live"},
      {"Night\ndrive", "Night drive"},
      {"...hidden", "hidden"},
      {". . dots", "dots"},
      {"  tabs\t\tand  spaces ", "tabs and spaces"},
      {"zero\u200Bwidth", "zero width"},
      {"family \U0001F468\u200D\U0001F469\u200D\U0001F467", "family \U0001F468\u200D\U0001F469\u200D\U0001F467"},
  };
  for (const Case& c : cases) EXPECT_EQ(SongTakes::safeName(c.text, 200), c.safe) << c.text;
  std::string long300;
  while (long300.size() < 300) long300 += "\u00E9";  // two bytes each
  // The limit counts bytes. Byte 201 would be the first half of the 101st two-byte character, so
  // the cut falls back to 100 characters, 200 bytes.
  const std::string cut = SongTakes::safeName(long300, 201);
  EXPECT_EQ(cut.size(), 200u) << "whole characters only";

  SongResult::Made made;
  EXPECT_EQ(SongTakes::fileName(std::nullopt, "a", "flac"), "My song \u2013 take A.flac");
  made.style = "lo-fi";
  EXPECT_EQ(SongTakes::fileName(made, "a", "wav"), "lo-fi song \u2013 take A.wav");
  // A blank title doesn't count as absent: the name becomes "My song", not the "lo-fi song" that
  // the style gives when there is no title.
  made.title = "   ";
  EXPECT_EQ(SongTakes::fileName(made, "a", "wav"), "My song \u2013 take A.wav");
  made.title = "Night drive";
  // The extension is cut to eight characters.
  EXPECT_EQ(SongTakes::fileName(made, "b", "m4aaaaaaaaa"), "Night drive \u2013 take B.m4aaaaaa");
  EXPECT_FALSE(SongTakes::nonBlank(" \t "));
  // Text that isn't blank comes back untrimmed.
  EXPECT_EQ(SongTakes::nonBlank(" a "), " a ");
}

TEST_F(SongTakesTest, SavingKeepsEveryEarlierSaveAndRefusesJobsOutsideTheirFolder) {
  const fs::path job = dir / "Generate" / "job7";
  touch(job / "take-b_00001_.flac", "raw");
  touch(job / "take-b_00001_-mastered.m4a", "mastered");
  SongResult::Made made;
  made.title = "Night drive";
  // The save calls below pass no title, so the name can only come from the song.json written here.
  made.save(job);
  const fs::path songs = dir / "Music" / "Brevanto Songs";
  const fs::path first = SongTakes::save("b", "job7", job, songs);
  EXPECT_EQ(first.filename(), "Night drive \u2013 take B.m4a");
  EXPECT_EQ(readFile(first), "mastered");
  // The letter's case doesn't matter, and a taken name gets a number starting at 2.
  EXPECT_EQ(SongTakes::save("B", "job7", job, songs).filename(), "Night drive \u2013 take B 2.m4a");
  EXPECT_EQ(SongTakes::save("b", "job7", job, songs).filename(), "Night drive \u2013 take B 3.m4a");

  // Saves at once each get a file of their own.
  std::vector<fs::path> made4(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of a vector sized beforehand, so the results need no
  // lock; they are read after the joins.
  for (std::size_t i = 0; i < made4.size(); ++i)
    threads.emplace_back([&, i] { made4[i] = SongTakes::save("b", "job7", job, songs); });
  for (auto& t : threads) t.join();
  // Sorting puts equal paths side by side, which unique needs to find duplicates.
  std::ranges::sort(made4);
  EXPECT_EQ(std::ranges::unique(made4).begin(), made4.end());
  // Three saves in turn and four at once make seven; a lost save or a leftover temporary file
  // would change the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(songs), fs::directory_iterator()), 7);

  try {
    // Must throw, as the job has no such take; the message names the letter in upper case.
    SongTakes::save("c", "job7", job, songs);
    ADD_FAILURE();
  } catch (const SongTakes::SaveError& e) {
    EXPECT_STREQ(e.what(), "There's no take C for job job7 (yet): check generate_status.");
  }
  // The job folder passed is valid each time, so it is the id itself that is refused: it must be a
  // plain, non-empty folder name.
  for (const char* bad : {"../job7", "job7/..", "a/b", "..", ""})
    EXPECT_THROW(SongTakes::save("b", bad, job, songs), SongTakes::SaveError) << bad;
}

}  // namespace
}  // namespace brevanto
