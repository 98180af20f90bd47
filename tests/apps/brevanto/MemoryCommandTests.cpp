/*
 * Runs the memory command as a separate program and checks its output, its exit status and the
 * memory.json it leaves. The helper memory() points the data and config folders into the test's
 * own dir, and file() names the place where the result must appear. Runs within one test share
 * that folder, so later steps build on the file left by earlier ones and their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// The command with a data folder of its own: memory.json is in dir/data/Brevanto.
class MemoryCommandTest : public CommandTest {
 protected:
  ProgramRun memory(std::vector<std::string> args) {
    // The pair goes in front in this order, so {"learn", "a", "b"} becomes the program, memory,
    // learn, a, b.
    args.insert(args.begin(), {BV_PROGRAM, "memory"});
    return StartedProgram(args,
                          {{"XDG_DATA_HOME", (dir / "data").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}})
        .wait(std::chrono::minutes(1));
  }
  fs::path file() const { return dir / "data" / "Brevanto" / "memory.json"; }
};

TEST_F(MemoryCommandTest, LearnsAWordAndShowsItInTheFileAndThePrompt) {
  const auto none = memory({});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(parseJson(none.out), parseJson(R"({"notes": [], "preferences": {}, "version": 1, "vocabulary": []})"));
  EXPECT_FALSE(fs::exists(file())) << "showing writes nothing";
  EXPECT_EQ(memory({"prompt"}).out, "");

  const auto learned = memory({"learn", "sore bit", "Zorbit!"});
  ASSERT_EQ(learned.status, 0) << learned.err;
  EXPECT_EQ(learned.out, "Zorbit: heard as sore bit; 1 use\n");
  // The spelling matches the stored word whatever its case, so the one entry keeps the text
  // Zorbit, gains a second heard form and goes from 1 use to 2.
  const auto again = memory({"learn", "sorbet", "zorbit"});
  EXPECT_EQ(again.out, "Zorbit: heard as sore bit, sorbet; 2 uses\n");
  EXPECT_EQ(parseJsonFile(file())["vocabulary"],
            parseJson(R"([{"heardAs": ["sore bit", "sorbet"], "text": "Zorbit", "uses": 2}])"));
  EXPECT_EQ(parseJson(memory({"show"}).out), parseJsonFile(file()));

  // The survey's answers head the prompt.
  Json stored = parseJsonFile(file());
  stored["profile"] = parseJson(R"({"appearance": "screenOnly", "delivery": "script", "destinations": ["youtube"],
                                    "making": ["tutorials"], "polish": "tight"})");
  writeFileAtomically(file(), dumpPretty(stored));
  EXPECT_EQ(memory({"prompt"}).out,
            "Profile: makes tutorials; posts to YouTube; just my screen; reads from a script; likes edits tight and "
            "snappy\nWords they use (spell them this way): Zorbit\n");
}

TEST_F(MemoryCommandTest, RefusalsSayWhyAndAnUnreadableMemoryIsKept) {
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  };
  for (const auto& c : {
           // Here the two words differ only in case, and in the next case the word is only
           // punctuation; both exit with 2, as the usage errors do.
           Case{{"learn", "ZORBIT", "zorbit"}, "Nothing to learn"},
           Case{{"learn", "sore bit", "?!"}, "Nothing to learn"},
           Case{{"learn", "sore bit"}, "Usage: brevanto memory"},
           Case{{"forget"}, "Usage: brevanto memory"},
       }) {
    const auto run = memory(c.args);
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(file())) << "a refusal writes nothing";

  fs::create_directories(file().parent_path());
  // This parses as JSON, but vocabulary has the wrong type, so it is the shape of the memory that
  // makes it unreadable.
  writeFileAtomically(file(), R"({"version": 1, "vocabulary": "not a list"})");
  const auto shown = memory({"show"});
  EXPECT_EQ(parseJson(shown.out)["vocabulary"], Json::array()) << "an unreadable memory reads as new";
  EXPECT_NE(shown.err.find("memory.json was kept as memory-unreadable-"), std::string::npos) << shown.err;
  const auto learned = memory({"learn", "sore bit", "Zorbit"});
  ASSERT_EQ(learned.status, 0) << learned.err;
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(file().parent_path()))
    if (entry.path().filename().string().starts_with("memory-unreadable-")) kept.push_back(entry.path());
  // The show run has already set the bad file aside, so learning starts from a new memory and must
  // not leave a second kept copy.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readFile(kept[0]), R"({"version": 1, "vocabulary": "not a list"})");
  EXPECT_EQ(parseJsonFile(file())["vocabulary"][0]["text"], "Zorbit");
}

}  // namespace
}  // namespace brevanto::testing
