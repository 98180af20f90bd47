// The program's command line as a person and a script meet it: help and version
// for the program and every command word, options nobody knows refused in one
// sentence, project folders however the shell completed them, and the commands the
// program's sentences send the person to.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "apps/brevanto/RunProgram.h"
#include "foundation/Json.h"
#include "foundation/Version.h"
#include "speech/SpeechRouter.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;
using testing::runProgram;

// Runs the program without any display, as on a server or in a text console.
testing::ProgramRun runWithoutDisplay(std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", BV_PROGRAM});
  return runCommand(args);
}

// The command words the program's help lists ("  brevanto WORD ...").
std::vector<std::string> listedWords(const std::string& help) {
  std::vector<std::string> words;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("  brevanto ")) continue;
    const std::string word = line.substr(11, line.find(' ', 11) - 11);
    if (!word.empty() && word != "PROJECT.brevn" && std::find(words.begin(), words.end(), word) == words.end())
      words.push_back(word);
  }
  return words;
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const auto help = runProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Brevanto " + std::string(programVersion()))) << help.out;
  EXPECT_EQ(runProgram({"-h"}).out, help.out);

  const std::string version = "brevanto " + std::string(programVersion()) + "\n";
  EXPECT_NE(programVersion(), "0");
  const auto shown = runProgram({"--version"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, version);

  const auto words = listedWords(help.out);
  ASSERT_GE(words.size(), 13u) << help.out;
  // Each word's --help, -h and --version, side by side: a run is mostly the loading
  // of the program's libraries.
  const std::vector<std::string> flags = {"--help", "-h", "--version"};
  std::vector<std::vector<std::string>> commands;
  for (const auto& word : words)
    for (const auto& flag : flags) commands.push_back({BV_PROGRAM, word, flag});
  const auto runs = testing::runSideBySide(commands);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string& word = commands[i][1];
    const std::string& flag = commands[i][2];
    SCOPED_TRACE(word + " " + flag);
    const auto& run = runs[i];
    EXPECT_EQ(run.status, 0);
    if (flag == "--version") {
      EXPECT_EQ(run.out, version);
      continue;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Usage: brevanto " + word)) << run.out;
    EXPECT_NE(run.out.find("--help"), std::string::npos) << run.out;
  }
  // A command's help names each of its options.
  const auto exportHelp = runProgram({"export", "--help"}).out;
  for (const char* option : {"--preset NAME", "--loudness LUFS|as-recorded", "--out FILE", "--overwrite"})
    EXPECT_NE(exportHelp.find(option), std::string::npos) << option << "\n" << exportHelp;
}

// The README is what a person reads first: it fits in about two screens, and every
// command it shows is one the program has, with options that command takes, and
// every preset it names is one `llm use` knows.
TEST(CommandLine, TheReadmeIsShortAndItsCommandsExist) {
  std::ifstream in(fs::path(BV_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(in) << "README.md";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t words = 0;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 700u) << line;
    std::istringstream split(line);
    for (std::string word; split >> word;) ++words;
  }
  EXPECT_LE(lines.size(), 90u);
  EXPECT_LE(words, 1200u);

  const auto listed = listedWords(runProgram({"--help"}).out);
  std::map<std::string, std::string> helps;
  const std::regex command(R"(\bbrevanto ([a-z][a-z-]*)((?: [^`#\n]*)?))");
  std::size_t seen = 0;
  for (const auto& line : lines) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), command); it != std::sregex_iterator(); ++it) {
      const std::string word = (*it)[1];
      if (word == "is" || word == "on" || word == "records" || word == "does") continue;  // prose
      ++seen;
      SCOPED_TRACE(line);
      ASSERT_NE(std::find(listed.begin(), listed.end(), word), listed.end()) << word;
      if (!helps.contains(word)) helps[word] = runProgram({word, "--help"}).out;
      const std::string rest = (*it)[2];
      const std::regex option(R"((--[a-z][a-z-]*))");
      for (auto o = std::sregex_iterator(rest.begin(), rest.end(), option); o != std::sregex_iterator(); ++o)
        EXPECT_NE(helps[word].find((*o)[1].str()), std::string::npos) << word << " " << (*o)[1];
      std::smatch preset;
      if (word == "llm" && std::regex_search(rest, preset, std::regex(R"(^ use ([a-zA-Z]+))"))) {
        const testing::ScratchFolder home;
        std::vector<std::string> use = {"env",
                                        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.path() / "no-bus").string(),
                                        BV_PROGRAM,
                                        "llm",
                                        "use",
                                        preset[1].str()};
        if (rest.find("--base-url") != std::string::npos)
          use.insert(use.end(), {"--base-url", "http://127.0.0.1:9/v1"});
        const auto chosen = runCommand(use);
        EXPECT_EQ(chosen.status, 0) << preset[1] << ": " << chosen.err;
      }
    }
  }
  EXPECT_GE(seen, 5u);
}

// A sentence that sends the person to what the settings window does not offer yet
// names the command that does it, and that command takes those words.
TEST(CommandLine, SentencesNameCommandsThatExist) {
  const struct {
    std::string sentence;
    std::vector<std::string> command;
  } cases[] = {
      {SpeechRouter::RouterError::modelMissing("Hindi").what(), {"models", "import", "indic"}},
  };
  for (const auto& c : cases) {
    std::string named = "brevanto";
    for (const auto& word : c.command) named += " " + word;
    SCOPED_TRACE(named);
    EXPECT_NE(c.sentence.find(named), std::string::npos) << c.sentence;
    const auto help = runProgram({c.command.front(), "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    for (const auto& word : c.command) EXPECT_NE(help.out.find(word), std::string::npos) << help.out;
  }
}

TEST(CommandLine, OptionsNobodyKnowsAreRefusedInOneSentence) {
  const struct {
    std::vector<std::string> args;
    std::string sentence;
  } cases[] = {
      {{"--fast"}, "brevanto has no option --fast: see brevanto --help.\n"},
      {{"-x"}, "brevanto has no option -x: see brevanto --help.\n"},
      {{"info", "p.brevn", "--verbose"}, "brevanto info has no option --verbose: see brevanto info --help.\n"},
      {{"apply", "--timeline", "t.json", "--ops", "a.json", "--speed", "2"},
       "brevanto apply has no option --speed: see brevanto apply --help.\n"},
      {{"captions", "p.brevn", "--srt", "--fast"},
       "brevanto captions has no option --fast: see brevanto captions --help.\n"},
      {{"record", "--mic"}, "brevanto record has no option --mic: see brevanto record --help.\n"},
      {{"export", "p.brevn", "--out=x.mp4", "--quality=9"},
       "brevanto export has no option --quality: see brevanto export --help.\n"},
      {{"frobnicate"}, "There is no command \"frobnicate\": see brevanto --help.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const auto run = runWithoutDisplay(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.sentence);
    EXPECT_EQ(run.out, "");
  }
}

class CommandLineFolders : public testing::CommandTest {};

TEST_F(CommandLineFolders, ProjectsAreFoundWithATrailingSlashAndValuesAfterAnEqualsSign) {
  const fs::path project = copyOfDemo("take.brevn");
  // Without a display the project is recognised, and only the display is missing.
  for (const std::string& given : {project.string(), project.string() + "/", project.string() + "//"}) {
    SCOPED_TRACE(given);
    const auto run = runWithoutDisplay({given});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Opening a project needs a display.\n");
  }
  const auto missing = runWithoutDisplay({(dir / "gone.brevn/").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, (dir / "gone.brevn/").string() + ": There is no such folder.\n");

  // Without a display and without arguments: the usage, as --help gives it.
  const auto alone = runWithoutDisplay({});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, runProgram({"--help"}).out);

  // --name=value reads as --name value.
  const auto written = runProgram({"captions", (project.string() + "/"), "--srt", "--out=" + (dir / "c.srt").string()});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "c.srt"));
}

}  // namespace
}  // namespace brevanto
