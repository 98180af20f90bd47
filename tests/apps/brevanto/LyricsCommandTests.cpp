// Lyric sheets checked from the command line: the report's JSON, read back with jq,
// for short songs in seven languages, and clear refusals of bad input.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using LyricsCommand = testing::CommandTest;

const fs::path kSamples = BV_FIXTURES_DIR "/lyrics";

TEST_F(LyricsCommand, ReportsOnSongsInSevenLanguages) {
  const struct {
    std::string file, language;
    int lines;
    std::string rules;  // the rules of its findings, in order, as jq joins them
    int fit;
  } cases[] = {
      {"english.txt", "en", 16, "cliche,cliche,duration", 99},
      {"spanish.txt", "Spanish", 8, "chorus,repetition", 100},
      {"french.txt", "fr", 8, "chorus,repetition", 100},
      {"hindi.txt", "hi", 8, "chorus,repetition", 92},
      {"mandarin.txt", "zh", 8, "length,chorus,repetition", 100},
      // Sung by morae, a well-fitted Japanese song is not marked down for stresses.
      {"japanese.txt", "ja", 8, "chorus,repetition", 100},
      {"russian.txt", "ru", 8, "length,chorus,repetition", 100},
      // The Spanish song labelled English reads as Spanish.
      {"spanish.txt", "en", 8, "chorus,repetition,script", 98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " as " + c.language);
    const auto run = testing::runProgram({"lyrics", "check", (kSamples / c.file).string(), "--language", c.language,
                                          "--seconds", "60", "--caption", "pop, warm, female vocals"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = dir / (c.language + "-" + c.file + ".json");
    writeFileAtomically(out, run.out);
    const auto read = testing::runCommand(
        {"jq", "-r",
         "[(.lines | length), ([.issues[].rule] | join(\",\")), .fit, "
         "(.neededSeconds > 0), ([.lines[] | .syllables > 0 and (.shape | length) == .syllables] | all)] | @tsv",
         out.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, std::to_string(c.lines) + "\t" + c.rules + "\t" + std::to_string(c.fit) + "\ttrue\ttrue\n");
  }
  // The English song's findings name its stock phrases and the lines to cut.
  const auto english =
      testing::runProgram({"lyrics", "check", (kSamples / "english.txt").string(), "--seconds", "60", "--bpm", "90"});
  writeFileAtomically(dir / "en.json", english.out);
  const auto messages = testing::runCommand({"jq", "-r", ".issues[].message", (dir / "en.json").string()});
  EXPECT_NE(messages.out.find("\u201cneon lights\u201d is stock lyric imagery"), std::string::npos);
  EXPECT_NE(messages.out.find("These lines need about 85 s at 90 BPM, more than a 60 s song holds"), std::string::npos);
}

TEST_F(LyricsCommand, RefusesBadInput) {
  const fs::path sheet = kSamples / "english.txt";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"lyrics", "check", (dir / "none.txt").string()}, "no such file"},
      {{"lyrics", "check", sheet.string(), "--bpm", "fast"}, "The tempo is a number of beats a minute above 0."},
      {{"lyrics", "check", sheet.string(), "--bpm", "nan"}, "The tempo is a number of beats a minute above 0."},
      {{"lyrics", "check", sheet.string(), "--seconds", "0"}, "The song length is a whole number of seconds above 0."},
      {{"lyrics", "check", sheet.string(), "--language", "klingon"}, "is no song language this program knows."},
      {{"lyrics", "check"}, "Usage: brevanto lyrics check FILE"},
      {{"lyrics", "rhyme", sheet.string()}, "Usage: brevanto lyrics check FILE"},
  };
  for (const auto& c : cases) {
    const auto run = testing::runProgram(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace brevanto
