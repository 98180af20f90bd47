// Video plan records and plan.json: round trips with and without the optional keys,
// what fails to decode, the file's form and how it is read, and the table of plans
// kept per project folder.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/plans/PlanTable.h"
#include "model/plans/VideoPlan.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2026-01-05T09:30:12Z in seconds since 2001.
double kCreated() { return planSeconds(sys_days{year{2026} / January / 5} + hours{9} + minutes{30} + seconds{12}); }

PlanRange range(double from, double to, std::optional<bool> silent = std::nullopt) { return {from, to, silent}; }

// The smallest plan that decodes with an entry in each required place: the optional fields are
// unset and the lists of the brief empty. Tests compare it after a round trip, which works because
// created is a whole second.
VideoPlan minimalPlan() {
  VideoPlan plan;
  plan.id = "ab12cd34";
  plan.status = VideoPlan::Status::proposed;
  plan.brief = VideoBrief{"Launch", "Developers", 45, std::nullopt, {}, {}, std::nullopt};
  plan.storyboard.title = "Tour";
  plan.storyboard.hook = PlanHook{"Exports took an hour.", range(1, 3), std::nullopt};
  plan.storyboard.beats.push_back(
      PlanBeat{"Demo", {range(10, 20)}, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  plan.keptSeconds = 12;
  plan.created = kCreated();
  return plan;
}

// Sets the optional keys that minimalPlan leaves out, so that the round trip passes through them
// and the failure table has something to damage at each of its paths.
VideoPlan fullPlan() {
  VideoPlan plan = minimalPlan();
  plan.status = VideoPlan::Status::applied;
  plan.brief.aspect = CanvasStyle::Aspect::vertical;
  plan.brief.tone = {"calm", "clear"};
  plan.brief.mustInclude = {"logo", "brevanto.app"};
  plan.brief.direction = "Keep it short";
  auto& board = plan.storyboard;
  board.hook.onScreen = PlanOnScreen{"One hour", "title-card", {{{"headline", "One hour"}}}, 2.5};
  // The added silent range makes the plan longer than its keptSeconds of 12. Decoding must return
  // the stored number and not work it out again.
  board.beats[0].ranges.push_back(range(30, 34.5, true));
  // A graphic with nothing but its text, beside the hook's complete one, covers both forms of the
  // record.
  board.beats[0].onScreen = PlanOnScreen{"Fast", std::nullopt, std::nullopt, std::nullopt};
  board.beats[0].zoom = PlanZoom{11, 13, 1.6, 0.25, 0.75};
  board.beats[0].layout = SegmentLayout::pip;
  board.beats[0].transitionIn = Transition::Kind::dipBlack;
  board.music = PlanMusic{"upbeat", 120, "song.m4a"};
  board.endCard = PlanEndCard{"Try it", "Download now", "@brevanto", 3};
  board.targetSeconds = 40;
  return plan;
}

TEST(VideoPlanRecords, RoundTripsWithEveryKeyAndWithTheOptionalKeysLeftOut) {
  for (const VideoPlan& plan : {minimalPlan(), fullPlan()}) {
    // The first check passes through the JSON value, the second through the text of the file; a
    // number may survive one and be changed by the other.
    EXPECT_EQ(VideoPlan::fromJson(plan.toJson()), plan);
    EXPECT_EQ(VideoPlan::decode(plan.encoded()), plan);
  }
  const Json j = minimalPlan().toJson();
  EXPECT_EQ(j["created"], "2026-01-05T09:30:12Z");
  EXPECT_EQ(j["status"], "proposed");
  for (const char* key : {"aspect", "direction"}) EXPECT_FALSE(j["brief"].contains(key)) << key;
  for (const char* key : {"music", "endCard", "targetSeconds"}) EXPECT_FALSE(j["storyboard"].contains(key)) << key;
  EXPECT_FALSE(j["storyboard"]["hook"].contains("onScreen"));
  // Unset fields have to be absent, not present as null, so the keys are counted.
  EXPECT_EQ(j["storyboard"]["beats"][0].size(), 2u) << "purpose and ranges only";
  EXPECT_EQ(j["storyboard"]["hook"]["range"].size(), 2u) << "a range without silent has two keys";
  EXPECT_EQ(minimalPlan().encoded().find("null"), std::string::npos);

  const Json full = fullPlan().toJson();
  EXPECT_EQ(full["brief"]["aspect"], "vertical");
  EXPECT_EQ(full["storyboard"]["beats"][0]["transitionIn"], "dip-black");
  EXPECT_EQ(full["storyboard"]["hook"]["onScreen"]["template"], "title-card");
  // The bpm must stay an integer in the JSON; written as 120.0 it would still be equal as a
  // number, which is why the text is checked as well.
  EXPECT_TRUE(full["storyboard"]["music"]["bpm"].is_number_integer());
  EXPECT_NE(fullPlan().encoded().find("\"bpm\": 120,"), std::string::npos);
}

TEST(VideoPlanRecords, TheCreatedDateKeepsWholeSeconds) {
  VideoPlan plan = minimalPlan();
  // The three quarters of a second are cut off, not rounded up to the next second.
  plan.created = kCreated() + 0.75;
  VideoPlan back = VideoPlan::decode(plan.encoded());
  EXPECT_EQ(back.created, kCreated());
  // Dates inside the program count from the start of 2001, so zero is that moment and not 1970.
  back.created = 0;
  EXPECT_EQ(back.toJson()["created"], "2001-01-01T00:00:00Z");
  Json j;
  // Every date that reads writes again, to the last second the date type holds.
  for (const char* text : {"2260-01-05T09:30:12Z", "2262-04-11T23:47:16Z", "1677-09-21T00:12:44Z"}) {
    j = plan.toJson();
    j["created"] = text;
    // The last two texts are the outermost whole seconds that a signed 64-bit count of nanoseconds
    // from 1970 can hold. Reading and writing must both manage them without overflow.
    EXPECT_EQ(VideoPlan::fromJson(j).toJson()["created"], text);
  }
  // A numeric offset names the same moment.
  j = plan.toJson();
  // 10:30:12 at one hour ahead of UTC is 09:30:12Z, the same value that kCreated gives.
  j["created"] = "2026-01-05T10:30:12+01:00";
  EXPECT_EQ(VideoPlan::fromJson(j).created, kCreated());
}

TEST(VideoPlanRecords, SilentFalseAndAbsentDifferButAreBothSpoken) {
  // The flag has three states. Unset and false mean the same when the range is used but remain
  // different values, so a plan does not change by being read and written.
  const PlanRange unset = range(1, 2), spoken = range(1, 2, false), silent = range(1, 2, true);
  EXPECT_NE(unset, spoken);
  EXPECT_FALSE(unset.isSilent());
  EXPECT_FALSE(spoken.isSilent());
  EXPECT_TRUE(silent.isSilent());
  // To come back as false and not as unset, the flag has to be written even when it is false.
  EXPECT_EQ(PlanRange::fromJson(spoken.toJson()), spoken);
  // A null is read like a missing key, so it gives unset.
  EXPECT_EQ(PlanRange::fromJson(parseJson(R"({"fromSeconds":1,"toSeconds":2,"silent":null})")), unset);
}

TEST(VideoPlanRecords, AnyMissingKeyOrUnknownValueFailsTheWholePlan) {
  struct Case {
    const char* what;
    const char* path;  // JSON pointer of the value to change
    // Null stands for removal, so the table cannot express a key that is present with the value
    // null.
    Json value;        // null: the key is removed
  } cases[] = {
      {"status of another name", "/status", "done"},
      {"no mustInclude", "/brief/mustInclude", nullptr},
      {"no tone", "/brief/tone", nullptr},
      {"no goal", "/brief/goal", nullptr},
      {"no audience", "/brief/audience", nullptr},
      {"no lengthSeconds", "/brief/lengthSeconds", nullptr},
      {"no id", "/id", nullptr},
      {"no created", "/created", nullptr},
      {"no keptSeconds", "/keptSeconds", nullptr},
      {"keptSeconds as text", "/keptSeconds", "40"},
      {"created not a date", "/created", "yesterday"},
      {"created with a fraction", "/created", "2026-01-05T09:30:12.5Z"},
      {"an unknown aspect", "/brief/aspect", "tall"},
      {"an unknown layout", "/storyboard/beats/0/layout", "huge"},
      {"an unknown transition", "/storyboard/beats/0/transitionIn", "swirl"},
      {"a hook without range", "/storyboard/hook/range", nullptr},
      {"a range without its end", "/storyboard/beats/0/ranges/0/toSeconds", nullptr},
      {"a zoom without scale", "/storyboard/beats/0/zoom/scale", nullptr},
      {"a music without mood", "/storyboard/music/mood", nullptr},
      {"a bpm past 32 bits", "/storyboard/music/bpm", 1e12},
      {"a bpm with a fraction", "/storyboard/music/bpm", 120.5},
      {"a time beyond a year", "/storyboard/beats/0/ranges/0/fromSeconds", 1e20},
      {"a length beyond a year", "/brief/lengthSeconds", -4e7},
      {"a target beyond a year", "/storyboard/targetSeconds", 1e300},
      {"a variable that is not text", "/storyboard/hook/onScreen/variables/headline", 3},
  };
  const Json good = fullPlan().toJson();
  // The table proves something only if the undamaged plan decodes; otherwise each row would throw
  // for the wrong reason.
  ASSERT_NO_THROW(VideoPlan::fromJson(good));
  for (const auto& c : cases) {
    Json bad = good;
    const Json::json_pointer at(c.path);
    // A JSON pointer names the value itself, and removal has to happen in the object around it:
    // the parent is looked up first and the last part of the path is the key to erase.
    if (c.value.is_null())
      bad[at.parent_pointer()].erase(at.back());
    else
      bad[at] = c.value;
    // One bad value fails the whole plan, even in an optional part such as music. The limit of a
    // year, about 31.5 million seconds, also holds for negative numbers, as the row with -4e7
    // shows.
    EXPECT_THROW(VideoPlan::fromJson(bad), DecodingError) << c.what;
  }
}

TEST(VideoPlanRecords, ADateNoFileCanHoldIsRefusedWhenWritten) {
  // Two of the values are not finite; the other two are but lie outside the years a date can hold,
  // -1e12 s being more than 31,000 years before 2001. The error must come while encoding, before
  // text with a wrong date exists.
  for (double created : {double(NAN), double(INFINITY), 1e300, -1e12}) {
    VideoPlan plan = minimalPlan();
    plan.created = created;
    EXPECT_THROW(plan.encoded(), Error) << created;
  }
}

TEST(VideoPlanRecords, TemplateVariablesAreTheGivenOnesElseTheTextUnderTheKey) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::optional<Vars> variables;
    std::optional<std::string> key;
    Vars want;
  } cases[] = {
      {"given, with a key", Vars{{"a", "1"}}, "title", {{"a", "1"}}},
      {"given, no key", Vars{{"a", "1"}}, std::nullopt, {{"a", "1"}}},
      {"empty map and a key", Vars{}, "title", {{"title", "Hi"}}},
      {"empty map, no key", Vars{}, std::nullopt, {}},
      {"none and a key", std::nullopt, "title", {{"title", "Hi"}}},
      {"none, no key", std::nullopt, std::nullopt, {}},
  };
  // Given variables win whenever there are any, and the key then plays no part. An empty map
  // counts as none: with a key the text "Hi" goes under it, without one the result is empty.
  for (const auto& c : cases) EXPECT_EQ(planTemplateVariables("Hi", c.variables, c.key), c.want) << c.what;
}

// ---- plan.json --------------------------------------------------------------------------

using PlanFile = testing::ScratchTest;

TEST_F(PlanFile, SavedTwiceIsByteIdenticalWithSortedKeysAndReadsBackEqual) {
  const VideoPlan plan = fullPlan();
  plan.save(dir);
  const std::string first = readFile(dir / "plan.json");
  plan.save(dir);
  EXPECT_EQ(readFile(dir / "plan.json"), first);
  // The searches find the first place each key occurs. Sorted keys are what make two saves of an
  // equal plan identical byte for byte.
  EXPECT_LT(first.find("\"brief\""), first.find("\"created\""));
  EXPECT_LT(first.find("\"keptSeconds\""), first.find("\"status\""));
  EXPECT_NE(first.find("\n  "), std::string::npos) << "pretty-printed";
  EXPECT_EQ(VideoPlan::load(dir), plan);
  // The folder's full listing is compared, so any extra file beside plan.json fails the test.
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"plan.json"}) << "no temporary file left";
}

TEST_F(PlanFile, AFailedWriteLeavesTheEarlierPlan) {
  const VideoPlan plan = minimalPlan();
  plan.save(dir);
  VideoPlan broken = plan;
  broken.created = NAN;
  // The date makes the encoding throw. The plan loaded afterwards must be the earlier one, so the
  // old file may not be emptied or replaced before the new text is complete.
  EXPECT_ANY_THROW(broken.save(dir));
  EXPECT_EQ(VideoPlan::load(dir), plan);
  // Saving does not create a missing folder; it fails.
  EXPECT_ANY_THROW(plan.save(dir / "gone"));
}

// In each case load must answer with no plan instead of throwing. The FIFO would also hang a plain
// read, since opening one for reading normally waits for a writer, so load has to cope with it
// without waiting.
TEST_F(PlanFile, WhatIsNotARegularPlanFileInsideTheBundleIsNoPlan) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& bundle);
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"not JSON", [](const fs::path& b) { std::ofstream(b / "plan.json") << "{ not json"; }},
      {"a storyboard only", [](const fs::path& b) { std::ofstream(b / "plan.json") << R"({"storyboard":{}})"; }},
      {"a folder", [](const fs::path& b) { fs::create_directories(b / "plan.json"); }},
      {"a FIFO", [](const fs::path& b) { ASSERT_EQ(::mkfifo((b / "plan.json").c_str(), 0600), 0); }},
      {"a link out of the bundle",
       [](const fs::path& b) {
         // The plan behind the link is a good one, so the refusal can only come from the link
         // leading out of the bundle.
         minimalPlan().save(b.parent_path());
         fs::create_symlink(b.parent_path() / "plan.json", b / "plan.json");
       }},
      {"larger than a plan can be",
       [](const fs::path& b) {
         Json j = minimalPlan().toJson();
         // The padding alone is as long as the limit, so with the rest of the plan around it the
         // file is certain to exceed it.
         j["padding"] = std::string(VideoPlan::largestFileBytes, 'x');
         std::ofstream(b / "plan.json") << j.dump();
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a parent folder of its own, because the link case writes a plan.json beside
    // its bundle.
    const fs::path bundle = dir / ("p" + std::to_string(n++)) / "Film.brevn";
    fs::create_directories(bundle);
    c.make(bundle);
    EXPECT_EQ(VideoPlan::load(bundle), std::nullopt) << c.what;
  }
}

// ---- the table of plans -------------------------------------------------------------------

class PlanTableTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    bundle = dir / "Film.brevn";
    fs::create_directories(bundle);
    // Records the path of every change the table reports, in order; the tests compare the number
    // of entries to show that a lookup or a failed save reported nothing.
    table.onChange([this](const std::string& path) { changes.push_back(path); });
  }
  fs::path bundle;
  PlanTable table;
  std::vector<std::string> changes;
};

TEST_F(PlanTableTest, ReadsTheDiskOnceAndSeesItsOwnSavesAtOnce) {
  VideoPlan plan = minimalPlan();
  plan.save(bundle);
  EXPECT_EQ(table.plan(bundle), plan);
  // The first lookup that finds a plan reports a change too, because the table's entry for the
  // bundle is new.
  EXPECT_EQ(changes, std::vector<std::string>{bundle.string()});

  // Another program's change is not seen: the table answers without the disk.
  VideoPlan other = plan;
  other.id = "ffff0000";
  // This goes past the table straight to the file, as another program would. The folder and the
  // file are still there, so the entry stays valid and no change is reported.
  other.save(bundle);
  EXPECT_EQ(table.plan(bundle), plan);
  EXPECT_EQ(changes.size(), 1u);

  // Saving a proposed plan over an applied one resets the status.
  VideoPlan applied = plan;
  applied.status = VideoPlan::Status::applied;
  table.save(applied, bundle);
  table.save(plan, bundle);
  EXPECT_EQ(table.plan(bundle)->status, VideoPlan::Status::proposed);
  EXPECT_EQ(VideoPlan::load(bundle)->status, VideoPlan::Status::proposed);
  // One change from the first lookup and one from each of the two saves; the lookups in between
  // add none.
  EXPECT_EQ(changes.size(), 3u);

  // A plan that cannot be written changes neither the file nor the entry.
  VideoPlan broken = applied;
  broken.created = NAN;
  // The file has to be written first and the entry changed afterwards. In the other order a failed
  // save would leave the table showing a plan that is not on disk.
  EXPECT_ANY_THROW(table.save(broken, bundle));
  EXPECT_ANY_THROW(table.save(applied, dir / "gone.brevn"));
  EXPECT_EQ(table.plan(bundle), plan);
  EXPECT_EQ(VideoPlan::load(bundle), plan);
  EXPECT_EQ(changes.size(), 3u);
  // The failed save into a missing folder must not leave an entry for that path either.
  EXPECT_FALSE(table.holds(dir / "gone.brevn"));
}

TEST_F(PlanTableTest, AProjectWithoutAPlanKeepsNoEntrySoALaterFileIsSeen) {
  EXPECT_EQ(table.plan(bundle), std::nullopt);
  // Finding nothing is not remembered. An entry saying "no plan" would hide a file that appears
  // later, as the steps below would show.
  EXPECT_FALSE(table.holds(bundle));
  EXPECT_TRUE(changes.empty());
  std::ofstream(bundle / "plan.json") << "{ broken";
  EXPECT_EQ(table.plan(bundle), std::nullopt);
  // A file that does not decode is treated like a missing one and leaves no entry, so the repaired
  // file is read at the next lookup.
  EXPECT_FALSE(table.holds(bundle));
  minimalPlan().save(bundle);
  EXPECT_EQ(table.plan(bundle), minimalPlan());
  EXPECT_EQ(table.plan(dir / "nowhere"), std::nullopt);
}

TEST_F(PlanTableTest, ANewProjectAtTheSamePathNeverInheritsTheOldPlan) {
  table.save(fullPlan(), bundle);
  ASSERT_EQ(table.plan(bundle), fullPlan());

  // The old project moved away (to the trash, say) and a new one made under its name.
  fs::rename(bundle, dir / "Old.brevn");
  fs::create_directories(bundle);
  // The path is the same and the table still has an entry for it, so the path alone cannot decide
  // whether the entry holds.
  EXPECT_EQ(table.plan(bundle), std::nullopt) << "a fresh folder without plan.json";
  EXPECT_FALSE(table.holds(bundle));
  // Dropping the stale entry is reported as well, so a listener learns that the plan is gone.
  EXPECT_EQ(changes.back(), bundle.string());

  table.save(fullPlan(), bundle);
  fs::rename(bundle, dir / "Older.brevn");
  fs::create_directories(bundle);
  // Now the new folder has a plan file of its own, so finding some plan.json at the path is not
  // enough to keep the old entry. In the earlier test a file changed within the same folder was
  // not noticed; a replaced folder has to be.
  minimalPlan().save(bundle);
  EXPECT_EQ(table.plan(bundle), minimalPlan()) << "the new folder's own plan";

  // The plan file removed behind the table's back.
  fs::remove(bundle / "plan.json");
  // A removed file is noticed even though the folder is still the same one.
  EXPECT_EQ(table.plan(bundle), std::nullopt);
  // The folder itself gone.
  table.save(minimalPlan(), bundle);
  // Saves an entry first, so the lookup after the removal has something stale to discard.
  fs::remove_all(bundle);
  EXPECT_EQ(table.plan(bundle), std::nullopt);
  EXPECT_FALSE(table.holds(bundle));
}

}  // namespace
}  // namespace brevanto
