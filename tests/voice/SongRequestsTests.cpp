// A song flow's values as the song writer's brief, and a written song merged back
// into the values a song run goes with.

#include <gtest/gtest.h>

#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "voice/SongRequests.h"

namespace brevanto {
namespace {

// Style and tempo are the inputs with a default, \"Pop\" and 100, and the tests rely on it: these
// defaults must not pass for something the person chose. The style and key options are also the
// lists the writer is expected to receive.
ComfyFlow songFlow() {
  return ComfyFlow::fromJson(parseJson(R"({"id": "song", "title": "Song", "summary": "s", "category": "music",
    "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "audio", "estimatedSeconds": 60,
    "inputs": [{"key": "about", "label": "About", "kind": "text", "required": false},
               {"key": "lyrics", "label": "Lyrics", "kind": "longText", "required": false},
               {"key": "style", "label": "Style", "kind": "choice", "options": ["Pop", "Rock"], "defaultValue": "Pop"},
               {"key": "key", "label": "Key", "kind": "choice", "options": ["C major"], "required": false},
               {"key": "voice", "label": "Voice", "kind": "choice", "required": false},
               {"key": "language", "label": "Language", "kind": "text", "required": false},
               {"key": "tradition", "label": "Tradition", "kind": "choice", "required": false},
               {"key": "seconds", "label": "Seconds", "kind": "number", "required": false},
               {"key": "bpm", "label": "Tempo", "kind": "number", "defaultValue": 100}]})"));
}

// The scripted answer differs from the flow's defaults in style and tempo, so a merged value shows
// where it came from: \"Rock\" and 140 are the writer's, \"Pop\" and 100 the flow's.
SongWriter::Song written() {
  SongWriter::Song song;
  song.title = "Rain";
  song.lyrics = "[Verse]\nRain";
  song.style = "Rock";
  song.tags = "rock";
  song.bpm = 140;
  song.key = "C major";
  song.seconds = 90;
  song.timeSignature = "3";
  return song;
}

TEST(SongRequests, TheBriefTakesWhatThePersonGave) {
  struct Case {
    const char* name;
    RunValues values;
    SongWriter::Brief brief;
  };
  SongWriter::Brief plain;  // "Female", "English", nothing else
  SongWriter::Brief given = plain;
  given.style = "Rock";
  // The values hold 120.9 and 95.7, and the brief has 120 and 95: fractions are cut off, not
  // rounded, or the seconds would be 96.
  given.bpm = 120;
  given.seconds = 95;
  given.voice = "Male";
  given.language = "Hindi";
  // An infinite or huge number has no int to become, so it must be dropped before the conversion,
  // which C++ leaves undefined for such values. A voice given as a number is dropped too, and the
  // brief keeps its own default.
  const Case cases[] = {
      {"nothing given: no default style or tempo", {}, plain},
      {"a tradition of Any is none", {{"tradition", "Any"}}, plain},
      {"given",
       {{"style", "Rock"}, {"bpm", 120.9}, {"seconds", 95.7}, {"voice", "Male"}, {"language", "Hindi"}},
       given},
      {"wrong kinds and bad numbers count as absent",
       {{"voice", 3}, {"seconds", std::numeric_limits<double>::infinity()}, {"bpm", 1e300}},
       plain},
  };
  for (const Case& c : cases) {
    SongWriter::Brief expected = c.brief;
    EXPECT_EQ(SongRequests::briefFor(songFlow(), c.values, std::nullopt, std::nullopt), expected) << c.name;
  }
}

TEST(SongRequests, AWrittenSongKeepsWhatThePersonChose) {
  testing::ensureOffscreenApplication();
  int writes = 0;
  std::optional<std::string> question;
  // The count and the question are captured by reference, so setting the question further down
  // changes what the next call answers. The brief and the lists are taken by value, so the
  // coroutine holds its own copies while it runs.
  const SongRequests::Writer writer = [&](SongWriter::Brief, std::vector<std::string> styles,
                                          std::vector<std::string> keys) -> QCoro::Task<SongWriter::Song> {
    ++writes;
    EXPECT_EQ(styles, (std::vector<std::string>{"Pop", "Rock"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"C major"}));
    SongWriter::Song song = written();
    song.needsAnswer = question;
    co_return song;
  };
  const auto values = [&](RunValues given) {
    return testing::runTask(SongRequests::songValues(songFlow(), std::move(given), writer));
  };
  // An instrumental comes back with exactly the values that went in: nothing is merged and no
  // defaults are filled in.
  auto out = values({{"voice", "Instrumental"}});
  EXPECT_EQ(std::get<RunValues>(out), (RunValues{{"voice", "Instrumental"}}));
  out = values({{"lyrics", "mine"}});
  EXPECT_EQ(writes, 0) << "an instrumental or given lyrics need no writer";

  // Only the tempo counts as the person's choice here. Lyrics of nothing but white space are
  // replaced, and so are the old tags, which belong to the song that was there before.
  out = values({{"lyrics", " \n "}, {"bpm", 96}, {"tags", "old"}});
  // The message is evaluated only if the check fails, so the error text is read only when there is
  // one.
  ASSERT_TRUE(std::holds_alternative<RunValues>(out)) << std::get<std::string>(out);
  const RunValues v = std::get<RunValues>(out);
  EXPECT_EQ(writes, 1) << "blank lyrics are none";
  EXPECT_EQ(v.at("lyrics"), "[Verse]\nRain");
  EXPECT_EQ(v.at("tags"), "rock");
  EXPECT_EQ(v.at("bpm"), 96) << "the person's tempo stays";
  // No style was given, so the writer's is taken and not the flow's default \"Pop\".
  EXPECT_EQ(v.at("style"), "Rock");
  EXPECT_EQ(v.at("time_signature"), "3") << "under the key the Song flow reads";
  EXPECT_EQ(v.at("song_title"), "Rain");

  // A question from the writer ends the run: the result is then the error's text in place of
  // values, even though the song came with lyrics.
  question = "Which dialect?";
  out = values({});
  EXPECT_EQ(std::get<std::string>(out), SongWriter::WriterError::needsAnswer("Which dialect?").what());
  // Lyrics are needed here but the writer is empty, which must give a message and not a call
  // through an empty function.
  out = testing::runTask(SongRequests::songValues(songFlow(), {}, {}));
  EXPECT_EQ(std::get<std::string>(out), SongWriter::WriterError::noModel().what());
}

}  // namespace
}  // namespace brevanto
