// The person's own directions in directions.json: saving, replacing, what a broken
// file means to readers and to the next save, and saves at the same time.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/directions/CustomDirections.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace ReferenceAnalyzer;

// Only the id, the title and one four-word hook beat are set; the rest keeps the type's defaults.
// Two records made with the same id therefore differ by title alone, which is how the tests tell a
// replaced record from the old one.
Direction own(std::string id, std::string title = "Mine") {
  Direction d;
  d.id = std::move(id);
  d.title = std::move(title);
  Direction::BeatSlot hook;
  hook.role = "hook";
  hook.maxWords = 4;
  d.beatTemplate = {hook};
  return d;
}

std::vector<std::string> ids(const std::vector<Direction>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

class CustomDirections : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  // Must stay below scratch: members are initialised in declaration order, and this path is built
  // from scratch.path().
  fs::path file = directionsURL(scratch.path() / "support" / "Brevanto");
  // Bypasses saveDirection, so a test can store what saving would not leave behind: two records
  // with one id, or text that is not valid JSON. The folder is made first because the broken-file
  // test deletes it before each case.
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
  }
};

TEST_F(CustomDirections, SavesReplaceByIdAndMoveToTheEnd) {
  EXPECT_TRUE(customDirections(file).empty()) << "no file, no directions";
  saveDirection(file, own("ref-a"));
  EXPECT_EQ(ids(customDirections(file)), (std::vector<std::string>{"ref-a"})) << "the folder was made";
  saveDirection(file, own("ref-b"));
  saveDirection(file, own("ref-a", "Again"));
  const auto list = customDirections(file);
  // Saving ref-a again drops the stored copy and appends the new one, so ref-b moves to the front.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"ref-b", "ref-a"}));
  EXPECT_EQ(list.back().title, "Again");

  // Two stored copies of an id (a file edited by hand) both go; ids compare
  // normalised ("é" written as e and a combining accent is the same id).
  write(dumpPretty(Json::array({own("caf\u00e9").toJson(), own("x").toJson(), own("cafe\u0301").toJson()})));
  // The stored order is é, x, e plus accent. Both spellings match the new id, so x is left and the
  // new record goes behind it.
  saveDirection(file, own("caf\u00e9", "New"));
  EXPECT_EQ(ids(customDirections(file)), (std::vector<std::string>{"x", "caf\u00e9"}));

  const std::string text = readFile(file);
  // Positions in the raw text show that keys are written in alphabetical order and that an unset
  // palette gets no key at all.
  EXPECT_LT(text.find("\"aspect\""), text.find("\"beatTemplate\""));
  EXPECT_LT(text.find("\"beatTemplate\""), text.find("\"captionStyle\""));
  EXPECT_EQ(text.find("\"palette\""), std::string::npos);
  EXPECT_NE(text.find("\n  "), std::string::npos) << "indented";
}

TEST_F(CustomDirections, ABrokenFileHoldsNoneAndIsSetAsideBeforeTheNextSave) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  } cases[] = {
      {"no music: its defaults", R"([{"id":"a","title":"A","beatTemplate":[{"role":"hook","maxWords":3}]}])", true},
      {"music without duck", R"([{"id":"a","title":"A","beatTemplate":[],"music":{"mood":"m","bpmRange":[1,2]}}])",
       false},
      {"no cue types", R"([{"id":"a","title":"A","beatTemplate":[{"role":"hook","maxWords":3}]}])", true},
      {"not JSON", "[{", false},
      {"an object", R"({"id":"a"})", false},
      {"one bad record among good ones", R"([{"id":"a","title":"A","beatTemplate":[]},{"id":"b","beatTemplate":[]}])",
       false},
      {"a pace of 0", R"([{"id":"a","title":"A","beatTemplate":[],"wpm":0}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty folder; a file set aside by the case before would otherwise
    // be counted in kept.
    fs::remove_all(file.parent_path());
    write(c.text);
    const auto read = customDirections(file);
    // One bad record makes the whole file count as unreadable: the case with a good "a" and a "b"
    // without a title reads as 0 directions, not 1.
    EXPECT_EQ(read.size(), c.readable ? 1u : 0u);
    if (c.readable) {
      EXPECT_EQ(read[0].music, (Direction::Music{"light", {90, 110}, true}));
      EXPECT_TRUE(read[0].beatTemplate[0].cueTypes.empty());
    }
    // The same call has two outcomes: it appends to a readable file, and moves an unreadable one
    // aside before writing a list that holds only the new record.
    saveDirection(file, own("new"));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().starts_with(kUnreadablePrefix)) kept.push_back(entry.path());
    if (c.readable) {
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(ids(customDirections(file)), (std::vector<std::string>{"a", "new"}));
    } else {
      // Has to be an ASSERT, since kept[0] is read next and would be out of range if nothing had
      // been set aside.
      ASSERT_EQ(kept.size(), 1u) << "the unreadable file is kept beside the new one";
      EXPECT_EQ(readFile(kept[0]), c.text);
      EXPECT_EQ(ids(customDirections(file)), (std::vector<std::string>{"new"}));
    }
  }
}

TEST_F(CustomDirections, SavesAtTheSameTimeAllLand) {
  std::vector<std::thread> threads;
  // i is captured by value because the loop goes on changing it while the threads run. Each save
  // must keep what the others stored; two saves starting from the same old list would lose a
  // record and leave fewer than 8.
  for (int i = 0; i < 8; ++i) threads.emplace_back([this, i] { saveDirection(file, own("ref-" + std::to_string(i))); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(customDirections(file).size(), 8u);
}

TEST_F(CustomDirections, ListingsAndLookup) {
  write(dumpPretty(Json::array({own("ref-mine").toJson(), own("freestyle", "Shadow").toJson()})));
  const auto all = allDirections(file);
  // Order is 14 built-ins, then 5 Director formats, then the 2 own ones, so the groups start at 0,
  // 14 and 19. The own "freestyle" is listed although its id is taken; only the lookup below
  // prefers the built-in.
  ASSERT_EQ(all.size(), 14u + 5u + 2u);
  EXPECT_EQ(all[14].id, Direction::directorFormats()[0].id);
  EXPECT_EQ(all[19].id, "ref-mine");
  const auto cards = cardDirections(file);
  ASSERT_EQ(cards.size(), 16u) << "the cards leave the Director's formats out";
  EXPECT_EQ(cards[14].id, "ref-mine");
  EXPECT_EQ(findDirection(file, "ref-mine")->title, "Mine");
  EXPECT_EQ(findDirection(file, "freestyle")->title, "Freestyle") << "the built-in one comes first";
  EXPECT_FALSE(findDirection(file, "nothing"));
  // With an empty path reading quietly gives no directions, while saving throws, so that a
  // direction that was not stored is not taken for saved.
  EXPECT_TRUE(customDirections(fs::path()).empty());
  EXPECT_THROW(saveDirection(fs::path(), own("x")), FileError);
}

}  // namespace
}  // namespace brevanto
