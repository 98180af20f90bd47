/*
 * Compares the system prompt of the chat, for an open project and for the home screen, with stored
 * texts, and checks the pieces it is made of. A test fills the ChatWorld with memory, a brain file
 * and skills, builds a ChatModel from that world's environment and reads the prompt, without
 * sending anything. The remaining tests cover a brain file that can't be decoded and the order and
 * limits of the words and lines taken from the creator's data.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ChatTesting.h"
#include "foundation/Files.h"
#include "memory/CreatorBrain.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using testing::ChatWorld;
using testing::FakeTools;
namespace fs = std::filesystem;

// BV_FIXTURES_DIR has to be defined as a string when this is compiled.
const fs::path kFixtures = fs::path(BV_FIXTURES_DIR) / "assistant";

std::string fixture(const std::string& name) { return readFile(kFixtures / name); }

CreatorMemory someMemory() {
  CreatorMemory memory;
  memory.vocabulary = {{"QCoro", {}, 1}, {"Brevanto", {"brave onto"}, 3}};
  memory.preferences.cleanup = CreatorMemory::Cleanup{true, false, 600.9, true};
  memory.preferences.exportPreset = "youtube-1080p";
  return memory;
}

class ChatPrompts : public testing::ScratchTest {
 protected:
  // Declared before the registry because the registry's initialiser uses it, and members are
  // initialised in the order of their declaration.
  FakeTools fakes;
  // The home screen's script tool, which its part of the prompt names.
  ToolRegistry registry{testing::registryEnvironment(fakes, {{"propose_script"}})};
  ChatWorld world;

  // Overwrites the memory, brain file and skills of the shared world on each call, and they stay
  // that way afterwards. A test that goes on to build its own ChatModel starts from what the last
  // call left.
  std::string prompt(bool home, bool full) {
    world.memory = full ? someMemory() : CreatorMemory{};
    world.brainFile = full ? kFixtures / "brain.json" : dir / "missing-brain.json";
    world.skills = full ? "- human-script: Writes spoken scripts\n- shorts: Cuts vertical shorts" : "";
    // A model without a project is the home screen's; the home context is then set before the
    // prompt is read.
    ChatModel chat(registry, home ? std::nullopt : std::optional<fs::path>("/projects/Demo take.brevn"),
                   world.environment());
    if (home) chat.homeContext = [] { return std::string("Length: 60 s\nTone: friendly"); };
    return chat.systemPrompt();
  }
};

TEST_F(ChatPrompts, EqualTheFixtureTexts) {
  struct Case {
    bool home, full;
    const char* file;
  };
  for (const auto& c : {Case{false, false, "prompt-editor-bare.txt"}, Case{false, true, "prompt-editor-full.txt"},
                        Case{true, false, "prompt-home-bare.txt"}, Case{true, true, "prompt-home-full.txt"}}) {
    SCOPED_TRACE(c.file);
    // The fixtures hold only what follows the registry's instructions, so a change to those
    // instructions needs no new fixture files.
    EXPECT_EQ(prompt(c.home, c.full), registry.instructions() + fixture(c.file));
  }
}

// The headings name the tool that reads more only while the registry holds it,
// as agents see it.
TEST_F(ChatPrompts, TheHeadingsNameTheirToolsOnlyWhileThereIsOne) {
  FakeTools more;
  // The registry knows the tools as creator_context and read_skill, while the prompt has to write
  // them as calls of brain and skill with an action.
  ToolRegistry withTools{testing::registryEnvironment(more, {{"creator_context"}, {"read_skill"}})};
  world.memory = someMemory();
  world.brainFile = kFixtures / "brain.json";
  world.skills = "- shorts: Cuts vertical shorts";
  ChatModel chat(withTools, std::filesystem::path("/projects/Demo take.brevn"), world.environment());
  const std::string text = chat.systemPrompt();
  EXPECT_NE(text.find("Their work, from Brevanto's creator brain (brain(action: context) has more):\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Skills you can use (when a request matches one, call skill(action: read) with its name and "
                      "follow it):\n- shorts"),
            std::string::npos)
      << text;
  for (const bool home : {false, true}) {
    // This helper uses the fixture's registry, which holds only the script tool, so neither
    // reading tool may be named although memory, brain and skills are filled in.
    const std::string bare = prompt(home, true);
    EXPECT_EQ(bare.find("creator_context"), std::string::npos);
    EXPECT_EQ(bare.find("read_skill"), std::string::npos);
  }
}

// The path has both a real space and a literal %20; encoding or decoding it would change one of
// the two.
TEST_F(ChatPrompts, TheOnDeviceProjectLineNamesThePathAsItIs) {
  EXPECT_EQ(ChatModel::onDeviceProjectLine("/projects/Demo take%20.brevn"),
            "The open project is /projects/Demo take%20.brevn.");
}

TEST_F(ChatPrompts, AnUndecodableBrainReadsAsNone) {
  // Besides giving the text to compare with, this call leaves memory and skills empty, so the
  // brain file set next is the only difference.
  const auto bare = prompt(false, false);
  world.brainFile = kFixtures / "brain-fractional-date.json";
  ChatModel chat(registry, fs::path("/projects/Demo take.brevn"), world.environment());
  EXPECT_EQ(chat.systemPrompt(), bare);
  for (const std::string body : {"{", "[]", R"({"version":1,"takes":[],"signals":[],"learned":[],"insights":[]})"}) {
    SCOPED_TRACE(body);
    // Opening the stream empties the file from the round before, and the temporary closes it
    // before the load on the next line reads it.
    std::ofstream(dir / "brain.json") << body;
    EXPECT_EQ(CreatorBrain::load(dir / "brain.json"), CreatorBrain{});
  }
  // A good file does load, so the checks above don't pass merely because loading finds nothing at
  // all.
  EXPECT_EQ(CreatorBrain::load(kFixtures / "brain.json").takes.size(), 2u);
}

TEST(CreatorMemoryPrompt, LinesInOrderOnlyWhenKnown) {
  EXPECT_EQ(CreatorMemory{}.promptText(), "");
  CreatorMemory many;
  // Only w40 has a count, 9, and the other 44 tie at zero. The line therefore begins with w40 and
  // goes on in the order of insertion from w0 to w28, which makes 30 words before the list is cut.
  for (int i = 0; i < 45; ++i) many.vocabulary.push_back({"w" + std::to_string(i), {}, i == 40 ? 9 : 0});
  const auto line = many.promptText();
  EXPECT_TRUE(line.starts_with("Words they use (spell them this way): w40, w0, w1,"));
  EXPECT_TRUE(line.ends_with(", w28"));
  CreatorMemory cleanup;
  // The length of the pause is cut to whole milliseconds, so 450.9 is written as 450.
  cleanup.preferences.cleanup = CreatorMemory::Cleanup{false, true, 450.9, false};
  EXPECT_EQ(cleanup.promptText(), "Usual cleanup: fillers kept, pauses over 450 ms removed");
}

TEST(CreatorBrainPrompt, MostFrequentCountsThenTextOrder) {
  // Here a and b occur twice, c and d once. Equal counts are ordered by text, which gives a, b, c,
  // d, and the limit of three drops d.
  EXPECT_EQ(CreatorBrain::mostFrequent({"b", "a", "b", "c", "a", "d"}, 3), (std::vector<std::string>{"a", "b", "c"}));
  // Canonically equivalent texts count as one.
  EXPECT_EQ(CreatorBrain::mostFrequent({"caf\u00E9", "cafe\u0301", "tea"}, 1), (std::vector<std::string>{"caf\u00E9"}));
}

}  // namespace
}  // namespace brevanto
