// The walkthrough shot list in shots.json: what is written and read back, the files
// that read as no list, and which shot comes next.
#include "director/ShotList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/ScratchTest.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Reads and writes shots.json in dir directly, past ShotList, so a test can hold the raw text
// against what load and save make of it.
class ShotListTest : public ScratchTest {
 protected:
  // The stream is a temporary, so the file is flushed and closed when the statement ends and a
  // load right after it sees the whole text. Opening truncates, so each call replaces the text
  // before it.
  void write(const std::string& text) { std::ofstream(dir / "shots.json") << text; }
  std::string written() { return readFile(dir / "shots.json"); }
};

ShootShot shotWith(std::string id, ShootShot::Status status) {
  ShootShot shot;
  shot.id = std::move(id);
  shot.status = status;
  return shot;
}

TEST_F(ShotListTest, AListReadsBackAsWrittenWithOnlyTheMembersThatAreSet) {
  ShootShot first;
  first.id = "export";
  first.title = "Export a clip";
  first.app = "Files";
  first.actions = {"Open the menu", "Click Export"};
  first.seconds = 12.5;
  first.status = ShootShot::Status::recorded;
  first.recording = "/home/me/Videos/Brevanto/Take 2.brevn";
  first.note = "second try";
  ShootShot second;
  second.id = "shot-2";
  second.title = "Shot 2";
  ShotList::save({first, second}, dir);

  const std::string text = written();
  // Slashes are escaped as \/ in the written text, so the search needs the escaped form; the
  // parsed value further down has plain slashes again.
  EXPECT_NE(text.find(R"("recording": "\/home\/me\/Videos\/Brevanto\/Take 2.brevn")"), std::string::npos) << text;
  EXPECT_LT(text.find("\"actions\""), text.find("\"app\"")) << "keys are sorted";
  const Json j = parseJson(text);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  // The whole object is compared, so a stray key such as a null app would fail here. Source and
  // status were not set above and are written with their defaults, and empty lines, actions and
  // takes are still written.
  EXPECT_EQ(j[1], Json::parse(R"({"id": "shot-2", "title": "Shot 2", "source": "screen", "lines": "",
                                   "actions": [], "status": "pending", "takes": []})"))
      << "optional members are left out when not set";
  EXPECT_EQ(j[0]["recording"], "/home/me/Videos/Brevanto/Take 2.brevn");

  const auto back = ShotList::load(dir);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].id, "export");
  EXPECT_EQ(back[0].app, "Files");
  EXPECT_EQ(back[0].actions, first.actions);
  EXPECT_EQ(back[0].seconds, 12.5);
  EXPECT_EQ(back[0].status, ShootShot::Status::recorded);
  EXPECT_EQ(back[0].recording, first.recording);
  EXPECT_EQ(back[0].note, "second try");
  EXPECT_EQ(back[1].app, std::nullopt);
  EXPECT_EQ(back[1].seconds, std::nullopt);
}

TEST_F(ShotListTest, RecordsWithOnlyAnIdTakeTheDefaultsAndWhatIsKeptStaysWhole) {
  // The first record shows the defaults; the second carries nested and numeric members that must
  // survive a load followed by a save.
  write(R"([{"id": "a"}, {"id": "b", "status": "picked", "beat": 2,
            "spec": {"id": "b", "seconds": 4, "source": "camera", "size": "mcu", "camera": "A"},
            "takes": [{"number": 1, "project": "/takes/x.brevn"}], "slate": 4, "lines": "Hi."}])");
  const auto shots = ShotList::load(dir);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].source, "screen");
  EXPECT_EQ(shots[0].title, "a") << "a shot without a title is called by its id";
  EXPECT_EQ(shots[0].status, ShootShot::Status::pending);
  EXPECT_TRUE(shots[0].actions.empty());
  EXPECT_TRUE(shots[0].takes.empty());
  EXPECT_EQ(shots[1].status, ShootShot::Status::picked);
  ASSERT_TRUE(shots[1].spec);
  EXPECT_EQ(shots[1].spec->size, ShotSize::mcu);

  ShotList::save(shots, dir);
  const Json again = parseJson(written());
  EXPECT_EQ(again[1]["takes"], Json::parse(R"([{"number": 1, "project": "/takes/x.brevn"}])"));
  // Compared as a whole object: saving must not add spec members that the file did not give.
  EXPECT_EQ(again[1]["spec"],
            Json::parse(R"({"id": "b", "seconds": 4, "source": "camera", "size": "mcu", "camera": "A"})"));
  EXPECT_EQ(again[1]["beat"], 2);
  EXPECT_EQ(again[1]["slate"], 4);
  EXPECT_EQ(again[1]["lines"], "Hi.");
}

TEST_F(ShotListTest, AFileThatDoesNotDecodeReadsAsNoList) {
  // One bad record empties the whole result: in the fourth text shot a is valid, yet the id 7
  // after it makes load return nothing. The same goes for an unknown status, a wrongly typed
  // member and an object where the array belongs.
  const char* const files[] = {
      "not json at all",
      R"({"id": "a"})",
      R"([{"title": "no id"}])",
      R"([{"id": "a"}, {"id": 7}])",
      R"([{"id": "a", "status": "filmed"}])",
      R"([{"id": "a", "actions": ["open", 3]}])",
      R"([{"id": "a", "seconds": "12"}])",
      "",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_TRUE(ShotList::load(dir).empty());
  }
  // The file from the last round has to go first, because a directory cannot be created under a
  // name that a file holds.
  fs::remove(dir / "shots.json");
  EXPECT_TRUE(ShotList::load(dir).empty()) << "no file";
  fs::create_directory(dir / "shots.json");
  EXPECT_TRUE(ShotList::load(dir).empty()) << "a folder in its place";
}

TEST_F(ShotListTest, ASaveThatCannotBeWrittenFailsAndLeavesTheOldList) {
  ShotList::save({shotWith("a", ShootShot::Status::pending)}, dir);
  // The target folder does not exist, and save throws FileError instead of creating it.
  EXPECT_THROW(ShotList::save({shotWith("b", ShootShot::Status::pending)}, dir / "missing"), FileError);
  ASSERT_EQ(ShotList::load(dir).size(), 1u);
  EXPECT_EQ(ShotList::load(dir)[0].id, "a");
}

// next gives an index, so 0 is a real answer and "none left" is nullopt. For recorded, pending,
// skipped, pending it is 1, and remaining is 2 because only the pending shots count; picked and
// skipped ones are passed over like recorded ones.
TEST(ShotListOrder, TheNextShotIsTheFirstPendingOneAndTheRestAreCounted) {
  using S = ShootShot::Status;
  struct Case {
    std::vector<S> statuses;
    std::optional<std::size_t> next;
    std::size_t remaining;
  } cases[] = {
      {{S::recorded, S::pending, S::skipped, S::pending}, 1, 2},
      {{S::recorded, S::picked, S::skipped}, std::nullopt, 0},
      {{S::pending}, 0, 1},
      {{}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    std::vector<ShootShot> shots;
    // The id is built before the push, so the shots are called s0, s1 and so on.
    for (const S status : c.statuses) shots.push_back(shotWith("s" + std::to_string(shots.size()), status));
    SCOPED_TRACE(shots.size());
    EXPECT_EQ(ShotList::next(shots), c.next);
    EXPECT_EQ(ShotList::remaining(shots), c.remaining);
  }
}

TEST(ShotSteps, SixLinesNameTheAppTheProjectAndTheShot) {
  ShootShot shot = shotWith("export", ShootShot::Status::pending);
  auto steps = shot.walkthroughSteps("/v/Film.brevn");
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_TRUE(steps[0].starts_with("Prepare: open the app on this computer, ")) << steps[0];
  EXPECT_EQ(steps[5], "shot_done with project /v/Film.brevn, shot export and recording (that path). Then next_shot.");
  shot.app = "Files";
  // Asked for again because steps still holds the text made while the shot had no app.
  steps = shot.walkthroughSteps("/v/Film.brevn");
  EXPECT_TRUE(steps[0].starts_with("Prepare: open Files on this computer, ")) << steps[0];
  EXPECT_NE(steps[0].find("about 1440\u00D7900"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::testing
