// What a song job was made from (song.json) and how generate_status reports a
// song job's takes.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Files.h"
#include "generate/SongResult.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using SongResultTest = testing::ScratchTest;

// Voice, title and caption are parameters because they decide what the record leaves out; the
// other values stay the same for each test.
RunValues values(std::string voice, std::string title, std::string caption) {
  return {{"voice", voice},      {"lyrics", "[Chorus]\nla la"},
          {"style", "Pop"},      {"language", "English"},
          {"tags", "pop, warm"}, {"bpm", 100.7},
          {"key", "C major"},    {"seconds", 90},
          {"song_title", title}, {"caption", caption}};
}

TEST_F(SongResultTest, SongJsonIsWrittenCompactlyAndReadBack) {
  // The values do hold lyrics, but the voice "Instrumental" drops them, and an empty title is
  // recorded as no title at all.
  const auto instrumental = SongResult::Made::fromValues(values("Instrumental", "", ""));
  EXPECT_EQ(instrumental.lyrics, "");
  EXPECT_FALSE(instrumental.title);
  // The tempo is cut to a whole number, not rounded: 100.7 gives 100, where rounding would give
  // 101.
  EXPECT_EQ(instrumental.bpm, 100);
  instrumental.save(dir / "a");
  const std::string written = readFile(dir / "a" / "song.json");
  EXPECT_EQ(written.find('\n'), std::string::npos) << "compact";
  EXPECT_FALSE(parseJson(written).contains("title"));
  EXPECT_EQ(SongResult::Made::read(dir / "a"), instrumental);

  const auto sung = SongResult::Made::fromValues(values("Female", "Night Bus", "warm pop"));
  // Neither folder of this path exists yet, so saving has to create both.
  sung.save(dir / "b" / "deeper");
  EXPECT_EQ(SongResult::Made::read(dir / "b" / "deeper"), sung);
  EXPECT_EQ(sung.title, "Night Bus");
}

TEST_F(SongResultTest, ASongJsonOfAnotherFormIsNothingRecorded) {
  const Json whole = SongResult::Made::fromValues(values("Female", "T", "c")).toJson();
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  // Each case changes a copy of one valid record, so the result can be put down to that change
  // alone.
  Json noTags = whole;
  noTags.erase("tags");
  Json bpmText = whole;
  bpmText["bpm"] = "100";
  Json bare = whole;
  // Title and caption may be absent and an unknown key is ignored, while absent tags or a bpm of
  // the wrong type void the whole record.
  bare.erase("title");
  bare.erase("caption");
  bare["extra"] = 1;
  const std::vector<Case> cases{
      {"without tags", noTags.dump(), false},
      {"with bpm as text", bpmText.dump(), false},
      {"without title and caption", bare.dump(), true},
      {"not json", "{", false},
      {"an array", "[]", false},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(dir / c.name);
    std::ofstream(dir / c.name / "song.json") << c.text;
    const auto made = SongResult::Made::read(dir / c.name);
    EXPECT_EQ(made.has_value(), c.read) << c.name;
    if (made) {
      EXPECT_FALSE(made->title) << c.name;
    }
  }
  EXPECT_FALSE(SongResult::Made::read(dir / "missing"));
}

TEST_F(SongResultTest, TheStatusDictionaryTable) {
  // Seconds are reported to one decimal, so 12.34 becomes 12.3 and 59.96 becomes 60.0. Take B has
  // no diction score, and its entry omits the key instead of holding null.
  SongResult result{
      "job1", std::nullopt, {{"A", "/g/job1/take-a-mastered.m4a", 12.34, 87}, {"B", "/g/b c.m4a", 59.96, {}}}};
  EXPECT_EQ(result.statusDictionary(), Json::parse(R"({"job": "job1", "takes": [
      {"take": "A", "path": "/g/job1/take-a-mastered.m4a", "seconds": 12.3, "dictionScore": 87},
      {"take": "B", "path": "/g/b c.m4a", "seconds": 60.0}]})"));
  SongResult::Made made = SongResult::Made::fromValues(values("Female", "", ""));
  // Title and tags are both emptied but reported differently: an empty title stays in the status,
  // empty tags are left out.
  made.title = "";
  made.tags = "";
  result.made = made;
  const Json status = result.statusDictionary();
  EXPECT_EQ(status.at("title"), "");
  EXPECT_FALSE(status.contains("tags"));
  EXPECT_FALSE(status.contains("caption"));
  // The values gave 90 seconds, yet the status has no length for the song as a whole; lengths
  // stand with the takes.
  EXPECT_FALSE(status.contains("seconds"));
  EXPECT_EQ(status.at("bpm"), 100);
  EXPECT_EQ(SongResult::fromJson(result.toJson()), result);
  // A result without its record still loads, but one without takes throws.
  Json noMade = result.toJson();
  noMade.erase("made");
  EXPECT_FALSE(SongResult::fromJson(noMade).made);
  Json noTakes = result.toJson();
  noTakes.erase("takes");
  EXPECT_THROW(SongResult::fromJson(noTakes), JsonError);
}

}  // namespace
}  // namespace brevanto
