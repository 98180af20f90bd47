// A shoot's record and its folder: the JSON form with its defaults and what it
// refuses, the numbers held in range, listing newest first, and the files a listing
// skips without waiting on them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "director/DirectorModel.h"
#include "director/Shoot.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The smallest record these tests decode, and the starting point for altered ones. It has to
// decode as it stands, or the cases that expect a throw would pass for the wrong reason. The
// optional keys are left out, so a test can check that writing it back adds none of them.
constexpr const char* kMinimal = R"({"id":"a1","title":"T","formatID":"yc-launch","answers":{},"seconds":60,
  "aspect":"16:9","beats":[],"shots":[],"created":"2026-03-05T13:07:09Z","updated":"2026-03-05T13:07:09Z"})";

// Parses the text again on each call, so a test can set or erase keys without changing what the
// next caller gets.
Json minimal() { return parseJson(kMinimal); }

// Puts a file in place without going through save, so the test decides its name, its bytes and its
// updated date. The stream does not make folders, which is why the tests save a shoot first. The
// file is closed on return, so a listing right after sees the whole text.
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

TEST(ShootRecord, DefaultsOfAnswersAndShotsAndWhatIsWrittenBack) {
  Json j = minimal();
  // The first shot carries only its id and so takes a default for everything else. The second
  // mixes a null title with a real pick.
  j["shots"] = parseJson(R"([{"id":"s01"}, {"id":"s02","title":null,"status":"picked","picked":0,
      "takes":[{"project":"/p/a.brevn"}]}])");
  const Shoot shoot = Shoot::fromJson(j);
  // Compares with a default-built value, so the decoder and the type must agree on their defaults.
  // The lines below then pin some of the values themselves.
  EXPECT_EQ(shoot.answers, ShootAnswers{}) << "every answer has a default";
  EXPECT_EQ(shoot.answers.setting, "couch");
  EXPECT_EQ(shoot.answers.people, 1);
  EXPECT_EQ(shoot.answers.devices, std::vector<std::string>{"mac"});
  EXPECT_TRUE(shoot.answers.teaser);
  EXPECT_EQ(shoot.answers.drone, "none");
  const ShootShot& bare = shoot.shots[0];
  EXPECT_EQ(bare.title, "s01") << "no title: the id";
  EXPECT_EQ(bare.source, "screen");
  EXPECT_EQ(bare.status, ShootShot::Status::pending);
  EXPECT_TRUE(bare.lines.empty() && bare.takes.empty());
  EXPECT_EQ(shoot.shots[1].title, "s02") << "null counts as missing";
  // A take's unset fields are left out when written, so a take read from its project alone gives
  // back just that key.
  EXPECT_EQ(shoot.shots[1].takes[0].toJson(), parseJson(R"({"project":"/p/a.brevn"})"));
  // picked is an index into takes, counted from zero, not a take number. pickedTake points into
  // the shot's own list, so the addresses are compared.
  EXPECT_EQ(shoot.shots[1].pickedTake(), &shoot.shots[1].takes[0]);

  // Unset optional values must vanish from the output instead of being written as null. The search
  // for "null" in the encoded text checks that for the whole record.
  const Json written = shoot.toJson();
  for (const char* absent : {"linesBy", "note", "project", "coach"}) EXPECT_FALSE(written.contains(absent)) << absent;
  // Reading filled in the defaults and writing spells them out, so a shot that came in with one
  // key goes out with seven.
  EXPECT_EQ(written["shots"][0], parseJson(R"({"id":"s01","title":"s01","source":"screen","lines":"","actions":[],
      "status":"pending","takes":[]})"));
  EXPECT_EQ(Shoot::fromJson(written), shoot) << "round trip";
  const std::string text = shoot.encoded();
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_LT(text.find("\"aspect\""), text.find("\"beats\"")) << "keys sorted";
  // The space after the colon is part of the stored layout, and the date goes out in the same
  // whole-second UTC form that it was read from.
  EXPECT_NE(text.find("\"created\": \"2026-03-05T13:07:09Z\""), std::string::npos);
}

// Every case changes a single top-level key of the minimal record, so a throw can be put down to
// that key. Defaults cover a missing or null value, not one of the wrong kind: teaser given as
// "yes" is refused, not replaced by true.
TEST(ShootRecord, WhatMakesAFileUnreadable) {
  const struct Case {
    const char* name;
    const char* key;
    const char* value;  // JSON; nullptr removes the key
  } cases[] = {
      {"a status that is none of the four", "shots", R"([{"id":"x","status":"done"}])"},
      {"a shot without an id", "shots", R"([{"title":"x"}])"},
      {"a required key missing", "aspect", nullptr},
      {"a required key null", "title", "null"},
      {"a date with a fraction", "updated", R"("2026-03-05T13:07:09.5Z")"},
      {"a date in another form", "created", R"("5 March 2026")"},
      {"a defaulted key of the wrong kind", "answers", R"({"teaser":"yes"})"},
      {"a spec without its source", "shots", R"([{"id":"x","spec":{"id":"x","seconds":1}}])"},
      {"a take without its project", "shots", R"([{"id":"x","takes":[{"number":1}]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = minimal();
    // A null pointer and the JSON text "null" are different cases here. The pointer erases the
    // key, while the text stores a JSON null under it, and both must fail for a required key.
    if (c.value)
      j[c.key] = parseJson(c.value);
    else
      j.erase(c.key);
    EXPECT_THROW(Shoot::fromJson(j), JsonError);
  }
}

// Size and form are judged separately: a number too large or too small is moved to the nearest end
// of the 64-bit signed range, while a fraction is refused.
TEST(ShootRecord, NumbersBeyondRangeAreHeldNotRefused) {
  Json j = minimal();
  j["beats"] = parseJson(R"([{"role":"hook","seconds":5,"maxWords":1e30}])");
  // The beat is 2^64 - 1 and the take number is 2^63, one more than the signed maximum of 2^63 -
  // 1, so both come out as that maximum. The pick of -1e300 comes out as the minimum.
  j["shots"] = parseJson(R"([{"id":"x","beat":18446744073709551615,"picked":-1e300,"slate":7,
      "takes":[{"project":"p","number":9223372036854775808}]}])");
  const Shoot shoot = Shoot::fromJson(j);
  EXPECT_EQ(shoot.beats[0].maxWords, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(shoot.shots[0].beat, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(shoot.shots[0].picked, std::numeric_limits<std::int64_t>::min());
  // The held value is a huge negative index, so pickedTake has to check both ends of the range
  // before it looks into takes.
  EXPECT_EQ(shoot.shots[0].pickedTake(), nullptr) << "a pick outside the takes is none";
  EXPECT_EQ(shoot.shots[0].lastTakeNumber(), std::numeric_limits<std::int64_t>::max());
  // 2.5 lies well within range, yet it throws. The slate of 7 in the same place was accepted
  // above.
  j["shots"][0]["slate"] = 2.5;
  EXPECT_THROW(Shoot::fromJson(j), JsonError) << "not a whole number";
}

TEST(ShootRecord, LengthsPhoneTakesDroneAndLabels) {
  Shoot shoot;
  ShootShot a, b, c;
  a.id = "a", a.seconds = 5;
  b.id = "b", b.seconds = 7, b.spec = ShotSpec{.id = "b", .seconds = 7, .source = "drone", .over = true};
  b.source = "drone";
  c.id = "c";
  c.takes = {{.project = "p", .phoneItem = "i1"}, {.project = "q"}};
  shoot.shots = {a, b, c};
  // Only a's 5 seconds count. The 7 seconds of b, a drone shot whose spec has over set, are left
  // out, and c adds nothing.
  EXPECT_EQ(shoot.plannedSeconds(), 5);
  // A take counts as the phone's when it has a phoneItem, so one of c's two takes does.
  EXPECT_EQ(shoot.phoneTakeCount(), 1);
  EXPECT_TRUE(shoot.usesDrone());
  EXPECT_EQ(shoot.droneMoveCount(), 1);
  shoot.shots = {a};
  EXPECT_FALSE(shoot.usesDrone());
  EXPECT_EQ(shoot.droneMoveCount(), 0);
  // No drone shot is left in the list at this point, so the coach's flyDrone alone must turn
  // usesDrone on and bring the move count to 1.
  shoot.coach = ShootCoach::fromJson(parseJson(R"({"flyDrone":true,"gearTicks":["x"]})"));
  EXPECT_TRUE(shoot.usesDrone());
  EXPECT_EQ(shoot.droneMoveCount(), 1) << "the coach asks for a drone";

  // A known key gives its label and an unknown one comes back as it was, so "drone" stays "drone"
  // here.
  EXPECT_EQ(ShootAnswers::droneLabel("pilot"), "A hired pilot flies");
  EXPECT_EQ(ShootAnswers::droneLabel("drone"), "drone");
  EXPECT_EQ(ShootAnswers::deviceLabel("mac"), "This computer's camera");
  EXPECT_EQ(ShootAnswers::deviceLabel("webcam"), "webcam");
  EXPECT_EQ(ShootAnswers::settingPhrase("cafe"), "A caf\u00E9");
  // A setting with no phrase of its own is shown with each word capitalised.
  EXPECT_EQ(ShootAnswers::settingPhrase("rooftop bar"), "Rooftop Bar");
  // Repeats count once, and "mac" with "webcam" makes one camera, so three entries give 1. An
  // empty list also gives 1, while "mac" with "iphone" gives 2.
  EXPECT_EQ(ShootAnswers::cameraCount({"mac", "mac", "webcam"}), 1);
  EXPECT_EQ(ShootAnswers::cameraCount({}), 1);
  EXPECT_EQ(ShootAnswers::cameraCount({"mac", "iphone"}), 2);
  EXPECT_EQ((Shoot::SetupGroup{"park", "bench", {}}).id(), "park|bench");
}

TEST(ShootRecord, TheCoachIsReadAsItsOwnRecord) {
  Json j = minimal();
  j["coach"] = parseJson(R"({"date":"2026-04-01","places":{"couch":{"time":"09:00","location":{"id":"c","name":"Cafe",
      "kind":"cafe","latitude":37.7,"longitude":-122.4,"timeZone":"America/Los_Angeles",
      "drone":{"rule":"check","note":"Indoors."}}}},"gearTicks":["tripod"],"crew":3,"unknown":{"deep":true}})");
  const Shoot shoot = Shoot::fromJson(j);
  ASSERT_TRUE(shoot.coach);
  EXPECT_EQ(shoot.coach->date, "2026-04-01");
  EXPECT_EQ(shoot.coach->crew, 3);
  EXPECT_EQ(shoot.coach->places.at("couch").location.name, "Cafe");
  const Json written = shoot.toJson()["coach"];
  EXPECT_FALSE(written.contains("unknown")) << "keys the coach does not know are not kept";
  // Equality holds because the unknown key was already dropped by the first read, so writing loses
  // nothing more.
  EXPECT_EQ(Shoot::fromJson(shoot.toJson()), shoot);
  // A placement without its place fails the whole file.
  j["coach"]["places"]["couch"].erase("location");
  // The coach as a whole may be absent, but once present it must decode fully. Its error is passed
  // on, not turned into a shoot without a coach.
  EXPECT_THROW(Shoot::fromJson(j), JsonError);
}

TEST(ShootTakes, AddingPickingAndThePhonesTakesOnce) {
  Shoot s;
  ShootShot shot;
  shot.id = "s01";
  // Starts as skipped so that the first take shows the status moving to recorded.
  shot.status = ShootShot::Status::skipped;
  s.shots = {shot};
  EXPECT_EQ(s.addTake({.project = "/p/1.brevn"}, "s01"), 1);
  EXPECT_EQ(s.shots[0].status, ShootShot::Status::recorded);
  EXPECT_EQ(s.shots[0].recording, "/p/1.brevn");
  // A number that comes with the take is kept if it is free. The next unnumbered take then gets
  // the highest number plus one, 7 + 1 = 8, and not the count plus one, which would be 3.
  EXPECT_EQ(s.addTake({.project = "/p/7.brevn", .number = 7}, "s01"), 7);
  EXPECT_EQ(s.addTake({.project = "/p/8.brevn"}, "s01"), 8);
  EXPECT_THROW(s.addTake({.project = "x"}, "s99"), Shoot::TakeError);

  // pickTake is given a take number but stores an index: take 7 is second in the list, so picked
  // becomes 1.
  s.pickTake("s01", 7, true);
  EXPECT_EQ(s.shots[0].picked, 1);
  EXPECT_EQ(s.shots[0].status, ShootShot::Status::picked);
  s.pickTake("s01", 1, false);
  EXPECT_EQ(s.shots[0].picked, 1) << "another take's verdict leaves the pick";
  // A bad verdict on the picked take itself clears the pick, and the shot falls back to recorded
  // because its takes are still there.
  s.pickTake("s01", 7, false);
  EXPECT_EQ(s.shots[0].picked, std::nullopt);
  EXPECT_EQ(s.shots[0].status, ShootShot::Status::recorded);
  // The takes are numbered 1, 7 and 8, so 3 names none of them even though the list holds three.
  EXPECT_THROW(s.pickTake("s01", 3, true), Shoot::TakeError);

  // The phone shares the same take twice: it is added once; a new verdict applies.
  const auto first = s.addPhoneTake({.project = "/p/phone.brevn", .number = 7, .phoneItem = "item-1"}, "s01");
  EXPECT_TRUE(first.added);
  // Number 7 is in use, so the phone's take is renumbered to the highest plus one, 8 + 1 = 9. The
  // caller has to use the returned number, not the one it sent.
  EXPECT_EQ(first.number, 9) << "its own number was taken";
  // The phoneItem is what identifies a take shared again. This one adds nothing and reports the
  // number given the first time, but its good mark now makes that take the pick.
  const auto again = s.addPhoneTake({.project = "/p/phone.brevn", .good = true, .phoneItem = "item-1"}, "s01");
  EXPECT_FALSE(again.added);
  EXPECT_EQ(again.number, 9);
  EXPECT_EQ(s.shots[0].takes.size(), 4u);
  EXPECT_EQ(s.phoneTakeCount(), 1);
  EXPECT_EQ(s.shots[0].pickedTake()->phoneItem, "item-1");
  const auto good = s.addPhoneTake({.project = "/p/p2.brevn", .good = true, .phoneItem = "item-2"}, "s01");
  EXPECT_TRUE(good.added);
  // A new phone take that arrives already marked good is picked at once, replacing the earlier
  // pick.
  EXPECT_EQ(s.shots[0].pickedTake()->number, good.number);

  // Numbers read from a file can be used up: the take is refused, never wrapped.
  s.shots[0].takes.back().number = std::numeric_limits<std::int64_t>::max();
  EXPECT_THROW(s.addTake({.project = "x"}, "s01"), Shoot::TakeError);
}

// Gives each test a folder path of its own inside a scratch folder. The path is not created here,
// so the first save has to make both of its levels.
class ShootFolder : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  // Built from scratch, so it must stay declared after it: members are initialised in order of
  // declaration.
  fs::path folder = scratch.path() / "Brevanto" / "Shoots";

  // Only the id differs from the minimal record. The updated date stays the fixed one until save
  // stamps a copy.
  Shoot named(const std::string& id) {
    Shoot s = Shoot::fromJson(minimal());
    s.id = id;
    return s;
  }
};

TEST_F(ShootFolder, SavingMakesTheFolderStampsTheCopyAndListsNewestFirst) {
  EXPECT_TRUE(Shoot::loadAll(folder).empty()) << "no folder yet";
  const Shoot first = named("first");
  // save returns the stamped copy, and a caller that wants the stored date must keep that result.
  const Shoot saved = first.save(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(first.updated, Shoot::fromJson(minimal()).updated) << "the caller's value is unchanged";
  EXPECT_GT(saved.updated, first.updated);
  // The stored date form refuses fractions, so a stamp with parts of a second could not read back
  // equal to the returned value.
  EXPECT_EQ(saved.updated, std::chrono::time_point_cast<std::chrono::seconds>(saved.updated)) << "whole seconds";
  EXPECT_EQ(*Shoot::load(Shoot::fileURL("first", folder)), saved);

  // Saved in the same second: equal times keep the name order.
  named("b-same").save(folder);
  named("a-same").save(folder);
  auto listed = Shoot::loadAll(folder);
  ASSERT_EQ(listed.size(), 3u);
  // The three saves may fall on either side of a second's change, so the name order is checked
  // only if all three stamps came out equal.
  if (listed[0].updated == listed[1].updated && listed[1].updated == listed[2].updated) {
    EXPECT_EQ(listed[0].id, "a-same");
    EXPECT_EQ(listed[1].id, "b-same");
  }
  // A later save comes first.
  Shoot older = named("older");
  older.updated = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
  // Written directly because save would replace the 2020 date with the current time.
  writeText(Shoot::fileURL("older", folder), older.encoded());
  listed = Shoot::loadAll(folder);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.back().id, "older");
  named("first").save(folder);
  // Counts every entry in the folder, so saving "first" again must neither add a second file nor
  // leave a temporary one behind.
  EXPECT_EQ(std::ranges::count_if(fs::directory_iterator(folder), [](auto&) { return true; }), 4) << "one file per id";

  Shoot::remove("older", folder);
  EXPECT_EQ(Shoot::loadAll(folder).size(), 3u);
  EXPECT_THROW(Shoot::remove("older", folder), FileError) << "a missing file fails";
}

TEST_F(ShootFolder, ListingSkipsWhatIsNotAShootWithoutWaitingOnIt) {
  named("good").save(folder);
  writeText(folder / "damaged.json", "{\"id\":");
  writeText(folder / "notes.txt", "hello");
  // This record and the two after it would decode. It is the file name that keeps them out: the
  // extension's case, the leading dots, the space.
  writeText(folder / "CAPS.JSON", named("CAPS").encoded());
  writeText(folder / "..hidden.json", named("hidden").encoded());
  writeText(folder / "has space.json", named("x").encoded());
  fs::create_directory(folder / "folder.json");
  ASSERT_EQ(mkfifo((folder / "fifo.json").c_str(), 0600), 0);  // would block a plain read
  // Over the size bound: a sparse file of 17 MB.
  {
    std::ofstream big(folder / "big.json", std::ios::binary);
    // Seeking past the end and writing one byte gives a file of 17,000,001 bytes without writing
    // out the gap.
    big.seekp(17'000'000);
    big.put('}');
  }
  writeText(folder / "locked.json", named("locked").encoded());
  fs::permissions(folder / "locked.json", fs::perms::none);

  const auto listed = Shoot::loadAll(folder);
  // Root reads a file whatever its permissions, so locked.json is listed as well when the tests
  // run as root. "good" still comes first, since save gave it a newer date than the fixed one in
  // locked.json.
  ASSERT_EQ(listed.size(), geteuid() == 0 ? 2u : 1u);
  EXPECT_EQ(listed[0].id, "good");
  // One that does not decode is kept beside it under a name no shoot is read from;
  // what cannot be read at all is left as it is.
  EXPECT_FALSE(fs::exists(folder / "damaged.json"));
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("damaged-unreadable-")) kept.push_back(readFile(entry.path()));
  // Exactly one copy, with its bytes unchanged, so the damaged text can still be recovered by
  // hand.
  EXPECT_EQ(kept, std::vector<std::string>{"{\"id\":"});
  EXPECT_EQ(Shoot::loadAll(folder).size(), listed.size()) << "and never read as a shoot";
  // symlink_status looks at the entry without opening it, so the check cannot block on the pipe or
  // fail on the locked file.
  for (const char* left : {"folder.json", "fifo.json", "big.json", "locked.json"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / left))) << left;
  fs::permissions(folder / "locked.json", fs::perms::owner_all);
}

TEST_F(ShootFolder, IdsNameOnlyPlainFilesOfTheFolder) {
  // The 64-character id is the longest accepted; the list below has one of 65 that is refused.
  const std::vector<std::string> good{"a", "0f3c9b2e", "launch_v2.final-1", std::string(64, 'x')};
  for (const auto& id : good) EXPECT_TRUE(Shoot::isValidID(id)) << id;
  const std::vector<std::string> bad{"",    ".",   "..",       ".hidden", "../x",
                                     "a/b", "a b", "\xC3\xA9", "a\nb",    std::string(65, 'x')};
  for (const auto& id : bad) EXPECT_FALSE(Shoot::isValidID(id)) << id;
  EXPECT_THROW(named("../escape").save(folder), Error);
  // Joined to the folder, the id "../escape" would land one level up, so that is where a stray
  // file is looked for.
  EXPECT_FALSE(fs::exists(scratch.path() / "Brevanto" / "escape.json"));
  EXPECT_THROW(Shoot::remove("../Shoots", folder), Error);
}

// The model's list is the folder as Shoot::loadAll reads it, whatever changed since
// its last reading: a file rewritten in place at the same size, one replaced, one
// removed, one damaged, one added.
TEST_F(ShootFolder, TheModelsListIsTheFolderAsItIsNow) {
  named("kept").save(folder);
  named("rewritten").save(folder);
  named("replaced").save(folder);
  named("removed").save(folder);
  named("damaged").save(folder);
  DirectorModel model(folder, {});
  EXPECT_EQ(model.shoots(), Shoot::loadAll(folder));
  ASSERT_EQ(model.shoots().size(), 5u);

  // The same number of bytes, written over the file itself.
  Shoot rewritten = *Shoot::load(Shoot::fileURL("rewritten", folder));
  // The new title is as long as the old one and the date is not stamped again, so the encoded text
  // keeps its size. A reload that compared sizes alone would miss this change.
  rewritten.title = std::string(rewritten.title.size(), 'Z');
  const std::string text = rewritten.encoded();
  ASSERT_EQ(text.size(), fs::file_size(Shoot::fileURL("rewritten", folder)));
  {
    // Opening for both reading and writing keeps the existing file and does not cut it to zero
    // first. The block closes it, so the bytes are written out before the reload.
    std::fstream file(Shoot::fileURL("rewritten", folder), std::ios::in | std::ios::out | std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  Shoot replaced = named("replaced");
  replaced.title = "New";
  replaced.save(folder);
  Shoot::remove("removed", folder);
  writeText(Shoot::fileURL("damaged", folder), "{\"id\":");
  named("added").save(folder);

  model.reload();
  EXPECT_EQ(model.shoots(), Shoot::loadAll(folder));
  // Five at the start, less the removed and the damaged one, plus the added one.
  ASSERT_EQ(model.shoots().size(), 4u);
  EXPECT_EQ(model.shoot("rewritten")->title, rewritten.title);
  EXPECT_EQ(model.shoot("replaced")->title, "New");
  EXPECT_FALSE(model.shoot("removed"));
  EXPECT_FALSE(model.shoot("damaged"));
}

TEST_F(ShootFolder, ASaveThatKeepsProgressTakesInWhatFilmingStoredMeanwhile) {
  Shoot planned = named("kept");
  ShootShot shot;
  shot.id = "s01";
  shot.title = "Hello";
  planned.shots = {shot};
  planned.save(folder);
  // The model reads its list here, before the filming below, so what it holds is out of date when
  // it saves.
  DirectorModel model(folder, {});
  ASSERT_EQ(model.shoots().size(), 1u);

  // Filming adds a take and links the project while the plan is open elsewhere.
  Shoot filmed = *Shoot::load(Shoot::fileURL("kept", folder));
  filmed.addTake({.project = "/p/take.brevn"}, "s01");
  filmed.project = "/p/edit.brevn";
  filmed.save(folder);

  // Copied from the plan as it was before filming, so it has no takes and no project link. Saving
  // it plainly would wipe both.
  Shoot changed = planned;
  changed.shots[0].title = "Hello again";
  changed.coach = ShootCoach{};
  changed.coach->crew = 3;
  // The stored file is read again and its progress carried into the changed shoot. Takes, status
  // and project link come from the file; the title and the coach come from the caller.
  const Shoot saved = model.saveKeepingProgress(changed);
  EXPECT_EQ(saved.shots[0].title, "Hello again");
  EXPECT_EQ(saved.shots[0].takes.size(), 1u) << "the take filmed meanwhile stays";
  EXPECT_EQ(saved.shots[0].status, ShootShot::Status::recorded);
  EXPECT_EQ(saved.project, "/p/edit.brevn");
  EXPECT_EQ(saved.coach->crew, 3);
  EXPECT_EQ(*Shoot::load(Shoot::fileURL("kept", folder)), saved);
  EXPECT_EQ(model.shoots(), std::vector<Shoot>{saved}) << "the list is read again";

  // Nothing stored (or nothing readable): the changed shoot as it is.
  writeText(Shoot::fileURL("kept", folder), "{");
  // The stored text no longer decodes, so there is no progress to carry over and the save goes
  // ahead with the shoot as given.
  EXPECT_TRUE(model.saveKeepingProgress(changed).shots[0].takes.empty());
  changed.id = "../out";
  EXPECT_THROW(model.saveKeepingProgress(changed), Error) << "the save's own failure";
}

}  // namespace
}  // namespace brevanto
