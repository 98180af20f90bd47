// The takes of a song run: what a run's files and values give, the header's
// subtitle, the take names, and keeping one take of a finished song job.

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "generate/FlowRunner.h"
#include "generate/SongTakes.h"
#include "generate/inputs/TakeSet.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary destroyed at the end of the statement, so the bytes are flushed and
// the file is closed before the path is returned.
fs::path touch(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Stream-buffer iterators copy the bytes as they are, whitespace included. A file that can't be
// opened gives an empty string and no error, so a comparison with expected text also fails when
// the file is missing.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An empty style, or one that isn't text, gives way to the mood, while " pop " stays untrimmed at
// this stage. A tempo must be a positive number that fits: 120.7 is cut to 120, but 1e300,
// infinity, NaN and the text "120" give none.
TEST(TakeSet, FromFilesReadsStyleTempoAndLyricsOnlyWhenUsable) {
  struct Case {
    RunValues values;
    std::optional<std::string> style;
    std::optional<long long> bpm;
    std::optional<std::string> lyrics;
  } cases[] = {
      {{{"style", ""}, {"mood", "calm"}}, "calm", std::nullopt, std::nullopt},
      {{{"style", 4}, {"mood", "calm"}}, "calm", std::nullopt, std::nullopt},
      {{{"style", " pop "}, {"mood", "calm"}}, " pop ", std::nullopt, std::nullopt},
      {{{"bpm", 0}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"bpm", -5}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"bpm", "120"}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"bpm", 120.7}}, std::nullopt, 120, std::nullopt},
      {{{"bpm", 1e300}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"bpm", std::numeric_limits<double>::infinity()}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"bpm", std::numeric_limits<double>::quiet_NaN()}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"lyrics", ""}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"lyrics", "la la"}}, std::nullopt, std::nullopt, "la la"},
  };
  for (const Case& c : cases) {
    const TakeSet set = TakeSet::fromFiles({"/a.flac", "/b.flac"}, c.values);
    EXPECT_EQ(set.style, c.style) << Json(c.values).dump();
    EXPECT_EQ(set.bpm, c.bpm) << Json(c.values).dump();
    EXPECT_EQ(set.lyrics, c.lyrics) << Json(c.values).dump();
    EXPECT_TRUE(set.labels.empty());
    EXPECT_FALSE(set.keep);
  }
}

// Trimming happens here and not when the style is read. Spaces and tabs go from the ends but a
// line break stays. A style of blanks alone counts as none, so with a tempo of 80 only "80 BPM" is
// left.
TEST(TakeSet, SubtitleJoinsTheTrimmedStyleAndTheTempo) {
  struct Case {
    std::optional<std::string> style;
    std::optional<long long> bpm;
    std::optional<std::string> subtitle;
  } cases[] = {
      {"   ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"pop", 96, "pop \u00B7 96 BPM"},
      {"\t pop \t", std::nullopt, "pop"},
      {"   ", 80, "80 BPM"},
      {"pop\n", std::nullopt, "pop\n"},
      // Every kind of space goes from the ends, whatever the order they come in.
      {"\u00A0 pop \u00A0", std::nullopt, "pop"},
      {"\u2003pop\u205F\t", 96, "pop \u00B7 96 BPM"},
  };
  for (const Case& c : cases) {
    TakeSet set;
    set.style = c.style;
    set.bpm = c.bpm;
    EXPECT_EQ(set.subtitle(), c.subtitle) << c.style.value_or("(none)");
  }
}

TEST(TakeSet, TakesAreNamedByLabelElseByLetterUpToZ) {
  TakeSet set;
  // 27 takes are one more than there are letters, so index 26 shows that naming stops at Z.
  for (int i = 0; i < 27; ++i) set.takes.push_back("/t" + std::to_string(i));
  EXPECT_EQ(set.nameOf(0), "Take A");
  EXPECT_EQ(set.nameOf(1), "Take B");
  EXPECT_EQ(set.nameOf(25), "Take Z");
  EXPECT_EQ(set.nameOf(26), "Take Z");
  set.labels = {"C", "D"};
  EXPECT_EQ(set.nameOf(0), "Take C");
  // Take 2 has no label, so its letter comes from its own index, 0 for A up to 2 for C. The two
  // labels don't shift it, so it can share a name with a labelled take.
  EXPECT_EQ(set.nameOf(2), "Take C") << "past the labels the letters count from A again";
}

TEST(TakeSet, KeepingASongTakeSavesItsMasteredFileAndRefusesOtherFiles) {
  testing::ScratchFolder dir;
  const fs::path job = dir / "Generate" / "job5";
  fs::create_directories(job);
  const fs::path a = touch(job / "song_take-a_00001_.flac", "raw a");
  touch(job / "song_take-a_00001_-mastered.m4a", "mastered a");
  const fs::path b = touch(job / "song_take-b_00001_.flac", "raw b");
  SongResult::Made made;
  made.title = "Night drive";
  made.style = "Synthwave";
  made.bpm = 0;
  made.save(job);
  SongResult song;
  song.jobID = "job5";
  song.made = made;
  // B comes first to show that labels and takes keep the song's order and aren't sorted. Index 1
  // is therefore take A, whose path is the mastered file.
  song.takes = {{"B", b, 0, std::nullopt}, {"A", job / "song_take-a_00001_-mastered.m4a", 0, std::nullopt}};
  const TakeSet set = TakeSet::fromSong(song, dir / "Songs", job);
  EXPECT_EQ(set.labels, (std::vector<std::string>{"B", "A"}));
  EXPECT_FALSE(set.bpm) << "a tempo of 0 is none";
  ASSERT_TRUE(set.keep);

  // QCoreApplication holds on to argc and argv, so they are declared before it and outlive it.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> app;
  // Qt allows one application object at a time, so this makes one only if the process has none
  // yet.
  if (QCoreApplication::instance() == nullptr) app.emplace(argc, argv);
  const auto keptOrError = testing::runTask(set.keep(set.takes[1]));
  ASSERT_TRUE(std::holds_alternative<fs::path>(keptOrError)) << std::get<std::string>(keptOrError);
  const fs::path kept = std::get<fs::path>(keptOrError);
  EXPECT_EQ(kept, dir / "Songs" / "Night drive \u2013 take A.m4a");
  EXPECT_EQ(readAll(kept), "mastered a");
  EXPECT_EQ(std::get<fs::path>(testing::runTask(set.keep(set.takes[1]))),
            dir / "Songs" / "Night drive \u2013 take A 2.m4a")
      << "never over a saved take";

  // This path is not among the set's takes, so keep must answer with a sentence instead of a path.
  const auto other = testing::runTask(set.keep(dir / "elsewhere.flac"));
  ASSERT_TRUE(std::holds_alternative<std::string>(other)) << "a file that is no take was kept";
  EXPECT_TRUE(std::get<std::string>(other).starts_with("There's no take ")) << std::get<std::string>(other);
  // Two entries are the two copies kept above: the refused call left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Songs"), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::exists(a));
}

TEST(TakeSet, JobFoldersTakeOnlyPlainNames) {
  for (const char* good : {"job5", "a.b", "x_y-z"})
    EXPECT_EQ(generateFolder("/s", good), fs::path("/s/Generate") / good);
  // The length 3 matters in the last name: without it the string would end at the zero byte and
  // become "a", a plain name.
  for (const std::string& bad : {std::string("../job"), std::string(".."), std::string("."), std::string(""),
                                 std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(isPlainJobName(bad)) << bad;
    EXPECT_THROW(generateFolder("/s", bad), FlowError) << bad;
  }
}

}  // namespace
}  // namespace brevanto
