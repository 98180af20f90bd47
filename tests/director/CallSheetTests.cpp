/*
 * Checks how a shoot with a day, places and shots becomes a call sheet. Small helpers build the
 * shoot, CallSheet::make turns it into stops, setups and timed shots, and the tests compare the
 * resulting clock times, warnings, permits and CSV text. A place is attached to a role, and shots
 * reach it through the role in their spec, so a role without a place still gets a stop but no
 * times. Most times are worked out from fixed allowances for setting up, filming and moving, which
 * the expected values spell out.
 */
#include <gtest/gtest.h>

#include "director/CallSheet.h"

namespace brevanto {
namespace {

// By default all shots use camera A and last 6 s, so shots with the same role share a setup unless
// a test gives another camera.
ShootShot shot(std::string id, std::string role, std::string camera = "A", std::string source = "camera") {
  ShootShot s;
  s.id = id;
  s.title = "Shot " + id;
  s.source = std::move(source);
  s.seconds = 6;
  ShotSpec spec;
  spec.size = ShotSize::mcu;
  spec.angle = "eye";
  spec.movement = "static";
  spec.support = "tripod";
  spec.camera = std::move(camera);
  spec.locationRole = std::move(role);
  s.spec = spec;
  return s;
}

// The time zone is UTC, so no local offset enters the times. Places are indoors unless a test asks
// otherwise.
ShootLocation placeAt(std::string id, double latitude, double longitude, bool indoor = true) {
  ShootLocation p;
  p.id = id;
  p.name = "Place " + id;
  p.kind = ShootLocation::Kind::cafe;
  p.latitude = latitude;
  p.longitude = longitude;
  p.indoor = indoor;
  p.timeZone = "UTC";
  p.light = "window";
  return p;
}

Shoot shootOf(std::vector<ShootShot> shots, std::optional<std::string> date = "2026-06-20") {
  Shoot shoot;
  shoot.id = "s";
  shoot.title = "Launch";
  // No format has this id, so the sheet has to show the id itself in place of a name.
  shoot.formatID = "no-such-format";
  shoot.shots = std::move(shots);
  shoot.coach = ShootCoach{};
  shoot.coach->date = std::move(date);
  return shoot;
}

void place(Shoot& shoot, const std::string& role, ShootLocation where, std::optional<std::string> time = {}) {
  // Needs a coach, which shootOf creates. Placing the same role again replaces its earlier place.
  shoot.coach->places[role] = {std::move(where), std::move(time), std::nullopt};
}

std::vector<std::string> times(const CallSheet::Stop& stop) {
  std::vector<std::string> out;
  for (const auto& setup : stop.setups)
    for (const auto& s : setup.shots) out.push_back(s.at);
  return out;
}

TEST(CallSheetDay, WithoutADayIsRefusedWithItsSentence) {
  Shoot none = shootOf({});
  none.coach.reset();
  // Four ways to have no usable day: no coach at all, a coach without a date, a date in the right
  // form with month 13, and a date in words. All give the same sentence.
  for (const Shoot& shoot : {none, shootOf({}, std::nullopt), shootOf({}, "2026-13-40"), shootOf({}, "June 20")}) {
    try {
      CallSheet::make(shoot, nullptr);
      // Reached only if make returned normally. Without this line a sheet made by mistake would
      // pass unnoticed.
      ADD_FAILURE() << "made a sheet without a day";
    } catch (const CallSheet::MakeError& e) {
      EXPECT_STREQ(e.what(), "The shoot has no day yet: pick one in Locations (or pass `date` to suggest_locations).");
    }
  }
}

TEST(CallSheetDay, NoPlacesGiveStopsWithoutTimes) {
  Shoot shoot = shootOf({shot("a", "bench"), shot("b", "rooftop bar")});
  shoot.answers.people = 2;
  shoot.answers.names = {};
  // The first device has a readable label and the second is unknown, so it appears under its own
  // id. The people are counted in the same spirit: with no names given, the sheet falls back to
  // the number.
  shoot.answers.devices = {"mac", "drone-cam"};
  const auto sheet = CallSheet::make(shoot, nullptr);
  ASSERT_EQ(sheet.stops.size(), 2u);
  EXPECT_EQ(sheet.stops[0].place, "Bench: place not chosen");
  EXPECT_EQ(sheet.stops[1].place, "Rooftop Bar: place not chosen");
  for (const auto& stop : sheet.stops) {
    EXPECT_EQ(stop.call, "\u2014");
    EXPECT_EQ(stop.wrap, "");
    EXPECT_FALSE(stop.chosen);
    EXPECT_EQ(stop.permit, "Choose a place to see its permit rule.");
    // The shot is still listed, with an empty time, so a stop without a place does not lose its
    // shots.
    EXPECT_EQ(times(stop), std::vector<std::string>{""});
  }
  EXPECT_EQ(sheet.sunrise, "\u2014");
  EXPECT_EQ(sheet.golden, "\u2014");
  EXPECT_EQ(sheet.people, std::vector<std::string>{"2 on camera"});
  EXPECT_EQ(sheet.cameras, (std::vector<std::string>{"This computer's camera", "drone-cam"}));
  EXPECT_EQ(sheet.format, "no-such-format");
  EXPECT_EQ(sheet.dateLine, "Saturday 20 June 2026");
}

TEST(CallSheetDay, ShotClockTimesCallAndWrap) {
  Shoot one = shootOf({shot("a", "couch"), shot("b", "couch"), shot("c", "couch")});
  place(one, "couch", placeAt("cafe", 10, 10), "09:00");
  const auto sheet = CallSheet::make(one, nullptr);
  ASSERT_EQ(sheet.stops.size(), 1u);
  EXPECT_EQ(sheet.stops[0].call, "9:00 am");
  // The first shot comes 15 minutes after the call, and each shot takes 4 minutes: 9:15, 9:19,
  // 9:23, then the wrap at 9:27.
  EXPECT_EQ(times(sheet.stops[0]), (std::vector<std::string>{"9:15 am", "9:19 am", "9:23 am"}));
  EXPECT_EQ(sheet.stops[0].wrap, "9:27 am");
  EXPECT_EQ(sheet.stops[0].coordinates, "10.0000, 10.0000");
  EXPECT_EQ(sheet.stops[0].kind, std::string(ShootLocation::label(ShootLocation::Kind::cafe)));

  Shoot two = shootOf({shot("a", "couch", "A"), shot("b", "couch", "B")});
  place(two, "couch", placeAt("cafe", 10, 10));  // no time: 09:00
  const auto twoSetups = CallSheet::make(two, nullptr);
  ASSERT_EQ(twoSetups.stops[0].setups.size(), 2u);
  // The second camera makes a second setup, which costs another 15 minutes. The first shot ends at
  // 9:19, so the next starts at 9:34 and wraps at 9:38.
  EXPECT_EQ(times(twoSetups.stops[0]), (std::vector<std::string>{"9:15 am", "9:34 am"}));
  EXPECT_EQ(twoSetups.stops[0].wrap, "9:38 am");
}

// The sun times are the first outdoor place's also when an indoor stop planned earlier
// is filmed before it.
TEST(CallSheetDay, SunTimesStayTheOutdoorPlacesWhenAnIndoorStopIsFilmedFirst) {
  Shoot park = shootOf({shot("a", "park")});
  place(park, "park", placeAt("green", 60, 0, false), "15:00");
  const auto alone = CallSheet::make(park, nullptr);
  // Without a real time here, the comparisons below could pass by matching one dash with another.
  ASSERT_NE(alone.sunrise, "\u2014");

  Shoot both = shootOf({shot("a", "park"), shot("b", "couch")});
  place(both, "park", placeAt("green", 60, 0, false), "15:00");
  // The indoor place lies on the equator and the park at latitude 60, where a June day is much
  // longer. Taking the sun from the wrong place would therefore change the times.
  place(both, "couch", placeAt("cafe", 0, 0), "09:00");
  const auto sheet = CallSheet::make(both, nullptr);
  ASSERT_EQ(sheet.stops.size(), 2u);
  EXPECT_EQ(sheet.stops[0].place, "Place cafe");
  EXPECT_EQ(sheet.sunrise, alone.sunrise);
  EXPECT_EQ(sheet.sunset, alone.sunset);
  EXPECT_EQ(sheet.golden, alone.golden);
}

TEST(CallSheetDay, RolesAtOnePlaceShareAStopAndLaterStopsArePushed) {
  Shoot shared = shootOf({shot("a", "couch"), shot("b", "desk"), shot("c", "couch", "B")});
  place(shared, "couch", placeAt("cafe", 0, 0));
  place(shared, "desk", placeAt("cafe", 0, 0));
  const auto one = CallSheet::make(shared, nullptr);
  ASSERT_EQ(one.stops.size(), 1u);
  EXPECT_EQ(one.stops[0].role, "couch \u00B7 desk");
  // One place still means three setups: couch with camera A, desk with camera A, and couch with
  // camera B. A change of role or of camera starts a new one.
  EXPECT_EQ(one.stops[0].setups.size(), 3u);

  // Two untimed places both plan 09:00: the second waits for the first and the move.
  Shoot two = shootOf({shot("a", "couch"), shot("b", "desk")});
  place(two, "couch", placeAt("cafe", 0, 0));
  // A hundredth of a degree at the equator is about 1.1 km, which counts as a move of 15 minutes.
  // The first stop wraps at 9:19, so the second cannot be called before 9:34.
  place(two, "desk", placeAt("office", 0, 0.01));
  const auto pushed = CallSheet::make(two, nullptr);
  ASSERT_EQ(pushed.stops.size(), 2u);
  EXPECT_EQ(pushed.stops[0].wrap, "9:19 am");
  EXPECT_EQ(pushed.stops[1].call, "9:34 am");
  ASSERT_FALSE(pushed.stops[1].warnings.empty());
  EXPECT_EQ(pushed.stops[1].warnings[0],
            "Pushed from 9:00 am: Place cafe wraps at 9:19 am and the move takes about 15 min.");

  // The same place met again through another role's placement: no move to make.
  Shoot again = shootOf({shot("a", "couch"), shot("b", "desk")});
  place(again, "couch", placeAt("cafe", 0, 0));
  auto copy = placeAt("cafe", 0, 0);
  place(again, "desk", copy);
  EXPECT_EQ(CallSheet::make(again, nullptr).stops.size(), 1u);

  // A later planned start is kept when the previous stop wraps in time, pushed when not.
  for (const auto& [firstTime, call, note] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"09:41", "11:00 am", ""},
           {"10:11", "11:15 am",
            "Pushed from 11:00 am: Place cafe wraps at 10:50 am and the move takes about 25 min."}}) {
    // Six shots in one setup take 15 + 6 * 4 = 39 minutes. A start at 9:41 wraps at 10:20 and,
    // with a move of 25 minutes, leaves the 11:00 call as planned. A start at 10:11 wraps at 10:50
    // and pushes the call to 11:15.
    std::vector<ShootShot> shots;
    for (int i = 0; i < 6; ++i) shots.push_back(shot("c" + std::to_string(i), "couch"));
    shots.push_back(shot("d", "desk"));
    Shoot late = shootOf(shots);
    place(late, "couch", placeAt("cafe", 0, 0), firstTime);
    place(late, "desk", placeAt("office", 0.036, 0), "11:00");
    const auto sheet = CallSheet::make(late, nullptr);
    ASSERT_EQ(sheet.stops.size(), 2u);
    EXPECT_EQ(sheet.stops[1].call, call);
    // The first warning may be about something else, so its text is used only when it begins with
    // "Pushed". Otherwise the note is taken as empty, as the first case expects.
    const bool hasNote = !sheet.stops[1].warnings.empty() && sheet.stops[1].warnings[0].starts_with("Pushed");
    EXPECT_EQ(hasNote ? sheet.stops[1].warnings[0] : std::string(), note);
  }
}

TEST(CallSheetDay, StopsOrderedByPlannedStartUnplacedLast) {
  // The shots are listed in another order than the stops should take: the unplaced street comes
  // first here and must end up last. The two places share coordinates but differ in id, so they
  // stay separate stops.
  Shoot shoot = shootOf({shot("a", "street"), shot("b", "couch"), shot("c", "desk")});
  place(shoot, "couch", placeAt("cafe", 0, 0), "14:00");
  place(shoot, "desk", placeAt("office", 0, 0), "08:00");
  const auto sheet = CallSheet::make(shoot, nullptr);
  ASSERT_EQ(sheet.stops.size(), 3u);
  EXPECT_EQ(sheet.stops[0].place, "Place office");
  EXPECT_EQ(sheet.stops[1].place, "Place cafe");
  EXPECT_EQ(sheet.stops[2].place, "Street: place not chosen");
}

TEST(CallSheetTravel, MinutesBetweenPlaces) {
  EXPECT_EQ(CallSheet::travelMinutes(placeAt("a", 0, 0), placeAt("b", 0, 0.01)), 15);
  // A degree of latitude is about 111.195 km, so this places the second point 2.5 km away.
  EXPECT_EQ(CallSheet::travelMinutes(placeAt("a", 0, 0), placeAt("b", 2.5 / 111.195, 0)), 20);
  // The same id means the same place, so there is no move even though the coordinates differ.
  EXPECT_EQ(CallSheet::travelMinutes(placeAt("a", 0, 0), placeAt("a", 5, 5)), 0);
  // Two places with different ids cost 10 minutes even at zero distance.
  EXPECT_EQ(CallSheet::travelMinutes(placeAt("a", 0, 0), placeAt("b", 0, 0)), 10);
}

TEST(CallSheetLines, ShotLinesWithAndWithoutASpec) {
  // Without a spec the size column shows the label of the source, and the other camera columns
  // stay empty. The spoken lines lose the blank space around them.
  ShootShot bare;
  bare.id = "g";
  bare.title = "Gap";
  bare.source = "broll";
  bare.lines = "  \n hello there \n";
  const auto line = CallSheet::Shot::of(bare, "9:00 am");
  EXPECT_EQ(line.size, shotSourceLabel("broll"));
  EXPECT_EQ(line.angle, "");
  EXPECT_EQ(line.movement, "");
  EXPECT_EQ(line.camera, "");
  EXPECT_EQ(line.seconds, 0);
  EXPECT_EQ(line.lines, "hello there");
  EXPECT_EQ(line.at, "9:00 am");

  auto noSize = shot("n", "couch", "B");
  // The spec is still there but has no size. Only that column falls back to the source label;
  // movement and camera are read as usual.
  noSize.spec->size.reset();
  noSize.spec->movement = "walk-side";
  const auto sized = CallSheet::Shot::of(noSize, "");
  EXPECT_EQ(sized.size, shotSourceLabel("camera"));
  EXPECT_EQ(sized.movement, shotCodeLabel("walk-side"));
  EXPECT_EQ(sized.camera, "B");
  EXPECT_EQ(CallSheet::Shot::of(shot("m", "couch"), "").size, "MCU");
}

TEST(CallSheetPaperwork, PermitsGearAndDrone) {
  LocationCatalog catalog;
  catalog.airspace = "Class B above";
  // The two parks below share this owner, so the sheet must list its permit once and not once per
  // stop.
  catalog.owners = {{"parks",
                     "City Parks",
                     "Permit for crews",
                     "yes",
                     std::nullopt,
                     std::nullopt,
                     {{"Apply", "https://x.test/a"}},
                     false}};
  Shoot shoot = shootOf({shot("a", "bench"), shot("b", "rail"), shot("c", "couch")});
  auto zed = placeAt("z", 0, 0, false);
  zed.name = "Zed Park";
  zed.owner = "parks";
  auto alp = placeAt("a", 0, 0.001, false);
  alp.name = "Alp Park";
  alp.owner = "parks";
  auto home = placeAt("h", 0, 0.002);
  home.owner = "private";
  place(shoot, "bench", zed);
  place(shoot, "rail", alp);
  place(shoot, "couch", home);
  const auto sheet = CallSheet::make(shoot, &catalog);
  ASSERT_EQ(sheet.permits.size(), 1u);  // the private-ground fallback adds no permit
  EXPECT_EQ(sheet.permits[0].name, "City Parks");
  EXPECT_EQ(sheet.permits[0].rule, "Permit for crews [unverified]");
  EXPECT_EQ(sheet.permits[0].links, std::vector<std::string>{"https://x.test/a"});
  // The catalogue does have an airspace text, but it stays off the sheet as long as nobody plans
  // to fly.
  EXPECT_FALSE(sheet.drone);
  EXPECT_FALSE(sheet.airspace);
  std::vector<std::string> groups;
  for (const auto& g : sheet.gear) groups.push_back(g.group);
  EXPECT_EQ(groups,
            (std::vector<std::string>{"Camera", "Support", "Audio", "Light", "Power and storage", "Paperwork"}));
  EXPECT_NE(sheet.sunrise, "\u2014");

  // This flag alone adds the drone section, the airspace text and a last group of gear.
  shoot.coach->flyDrone = true;
  const auto flying = CallSheet::make(shoot, &catalog);
  ASSERT_TRUE(flying.drone);
  EXPECT_EQ(flying.drone->title, "Is this commercial?");
  EXPECT_EQ(flying.drone->links.size(), 6u);
  EXPECT_EQ(flying.airspace, "Class B above");
  EXPECT_EQ(flying.gear.back().group, "Drone pre-flight");
  // The airspace text comes from the catalogue, so without one it is missing even when the drone
  // flies.
  EXPECT_FALSE(CallSheet::make(shoot, nullptr).airspace);
}

TEST(CallSheetCsv, FieldsAreQuotedAndNeverFormulas) {
  struct Case {
    std::string in, out;
  };
  // A line break becomes one space, and a carriage return with its line feed counts as a single
  // break. Quotes inside a field are doubled. A field that starts with =, +, - or @ gets an
  // apostrophe in front and is quoted, because a spreadsheet would otherwise run it as a formula.
  // The sign matters in first place only, so "a-b" stays as it is.
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"say \"hi\", then go", "\"say \"\"hi\"\", then go\""},
      {"two\nlines", "two lines"},
      {"two\n,lines", "\"two ,lines\""},
      {"crlf\r\nend\rcr", "crlf end cr"},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"'+1\""},
      {"-2", "\"'-2\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"a-b", "a-b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CallSheet::csvField(c.in), c.out) << c.in;

  CallSheet empty;
  // A sheet without stops still has its header line, so a reader of the file always finds the
  // columns.
  EXPECT_EQ(empty.csv(), "date,time,location,setup,shot,title,size,angle,movement,camera,seconds,lines,permit,drone\n");

  Shoot shoot = shootOf({shot("a", "couch"), shot("g", "", "A", "graphic")});
  shoot.shots[0].lines = "Hi, it's us";
  // With no spec and no role, the graphic needs no place. Its row has no time, names the app as
  // its location, and shows the source label as its size.
  shoot.shots[1].spec.reset();
  // Lies exactly between two tenths and prints as 2.2, the even one.
  shoot.shots[1].seconds = 2.25;
  place(shoot, "couch", placeAt("cafe", 0, 0), "09:00");
  const auto sheet = CallSheet::make(shoot, nullptr);
  const auto& stop = sheet.stops[0];
  const std::string csv = sheet.csv();
  // Permit, drone and label texts are taken from the code itself, so this pins the order of
  // columns, the quoting and the empty cells without fixing that wording.
  const std::string expected =
      "date,time,location,setup,shot,title,size,angle,movement,camera,seconds,lines,permit,drone\n"
      "2026-06-20,9:15 am,Place cafe," +
      CallSheet::csvField(stop.setups[0].title) + ",a,Shot a,MCU," + shotCodeLabel("eye") + "," +
      shotCodeLabel("static") + ",A,6.0,\"Hi, it's us\"," + CallSheet::csvField(stop.permit) + "," +
      CallSheet::csvField(stop.drone) + "\n" + "2026-06-20,,made in Brevanto,Graphics,g,Shot g," +
      shotSourceLabel("graphic") + ",,,,2.2,,,\n";
  EXPECT_EQ(csv, expected);
}

}  // namespace
}  // namespace brevanto
