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
  } cases[] = {
      {"english.txt", "en", 16, "cliche,cliche,duration"},   {"spanish.txt", "Spanish", 8, "chorus,repetition"},
      {"french.txt", "fr", 8, "chorus,repetition"},          {"hindi.txt", "hi", 8, "chorus,repetition"},
      {"mandarin.txt", "zh", 8, "length,chorus,repetition"}, {"japanese.txt", "ja", 8, "chorus,repetition"},
      {"russian.txt", "ru", 8, "length,chorus,repetition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = testing::runProgram({"lyrics", "check", (kSamples / c.file).string(), "--language", c.language,
                                          "--seconds", "60", "--caption", "pop, warm, female vocals"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = dir / (c.file + ".json");
    writeFileAtomically(out, run.out);
    const auto read = testing::runCommand(
        {"jq", "-r",
         "[(.lines | length), ([.issues[].rule] | join(\",\")), (.fit >= 0 and .fit <= 100), "
         "(.neededSeconds > 0), ([.lines[] | .syllables > 0 and (.shape | length) == .syllables] | all)] | @tsv",
         out.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, std::to_string(c.lines) + "\t" + c.rules + "\ttrue\ttrue\ttrue\n");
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
