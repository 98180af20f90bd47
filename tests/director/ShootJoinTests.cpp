// Joining a cut's pieces into a new bundle: the bundle's name and folder, the
// stretches each joined track reads, and the takes' words moved onto the cut.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <QCoreApplication>
#include <QTimer>

#include "director/ShootJoin.h"
#include "foundation/Files.h"
#include "model/project/CaptureEvent.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/TaskTesting.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using namespace ShootJoin;
using ShootAssembly::Piece;
using ShootAssembly::StageSource;
using ShootAssembly::TakeSource;

// Slashes, colons and control characters become dashes, blanks at both ends go, and at most 70
// characters stay. A title of blanks alone becomes "Shoot", so a bundle never lacks a name. The
// writer's detail goes into its message as it is, with the blank at its end.
TEST(ShootJoin, BundleNames) {
  const struct {
    std::string title;
    std::string name;
  } cases[] = {
      {"Launch: day 1/2", "Launch- day 1-2"},
      {"   \t ", "Shoot"},
      {std::string(90, 'x'), std::string(70, 'x')},
      {"Two\nlines\x7f", "Two-lines-"},
      {"  Caf\u00e9 \u00b7 launch  ", "Caf\u00e9 \u00b7 launch"},
  };
  for (const auto& c : cases) EXPECT_EQ(bundleName(c.title), c.name) << c.title;
  EXPECT_EQ(JoinError::noPieces().what(), std::string("There's nothing to assemble."));
  EXPECT_EQ(JoinError::writer("the voice: no room ").what(),
            std::string("Couldn't write the assembled recording (the voice: no room )."));
}

class ShootJoinBundle : public testing::ScratchTest {};

// The first call also makes the folder and its parent, which the plain file written below relies
// on. Any entry of the wanted name counts as taken, so the file called Cut 3 moves the next bundle
// on to 4.
TEST_F(ShootJoinBundle, NumberedWhenTakenAndWithinTheLongestFileName) {
  const fs::path folder = dir / "Movies" / "Brevanto";
  EXPECT_EQ(makeBundle("Launch: day 1/2", folder).url.filename(), "Launch- day 1-2 \u00b7 Cut.brevn");
  EXPECT_EQ(makeBundle("Launch: day 1/2", folder).url.filename(), "Launch- day 1-2 \u00b7 Cut 2.brevn");
  { std::ofstream(folder / "Launch- day 1-2 \u00b7 Cut 3.brevn") << "a file, not a bundle"; }
  EXPECT_EQ(makeBundle("Launch: day 1/2", folder).url.filename(), "Launch- day 1-2 \u00b7 Cut 4.brevn");
  EXPECT_TRUE(fs::is_directory(folder / "Launch- day 1-2 \u00b7 Cut 4.brevn"));

  // 70 four-byte characters would not fit in 255 bytes with the suffix
  std::string wide;
  // Seventy of these characters take 280 bytes, so here the byte limit cuts the title before the
  // limit of 70 characters does.
  for (int i = 0; i < 80; ++i) wide += "\U0001F3AC";
  const std::string name = makeBundle(wide, folder).url.filename().string();
  EXPECT_LE(name.size(), kLongestFileNameBytes);
  EXPECT_TRUE(name.ends_with(" \u00b7 Cut.brevn"));
  // The suffix is taken off before the division because its own length, 13 bytes with a two-byte
  // dot, is not a multiple of four.
  EXPECT_EQ((name.size() - std::string(" \u00b7 Cut.brevn").size()) % 4, 0u) << "cut at a character";
}

// Each track gets one span for every piece, with no file where the piece has nothing to read, so
// the three tracks keep the same places and lengths. The camera reads from the stretch's start
// less the camera's offset, held at 0: piece "b" gives 1000 - 400 = 600, while "a" would give 250
// - 400 and starts at 0. Screen and voice read from the stretch's start itself.
TEST(ShootJoin, SpansOfEachTrack) {
  const std::vector<Piece> pieces{
      {"a", 0, TakeSource{"/t/a", "cam.mov", true, true, 400, 250, 2000}, 0, 1750, "camera"},
      {"b", 0, TakeSource{"/t/b", "cam.mov", false, false, 400, 1000, 3000}, 1750, 2000, "camera"},
      {"c", 0, TakeSource{"/t/c", std::nullopt, false, true, 0, 500, 900}, 3750, 400, "camera"},
      {"d", 0, StageSource{}, 4150, 500, "screen"},
      {"e", 0, TakeSource{"/t/e", "../other/cam.mov", false, false, 0, 500, 900}, 4650, 400, "camera"},
  };
  EXPECT_EQ(screenSpans(pieces), (std::vector<Span>{{fs::path("/t/a/screen.mov"), 250, 0, 1750},
                                                    {std::nullopt, 0, 1750, 2000},
                                                    {std::nullopt, 0, 3750, 400},
                                                    {std::nullopt, 0, 4150, 500},
                                                    {std::nullopt, 0, 4650, 400}}));
  EXPECT_EQ(cameraSpans(pieces), (std::vector<Span>{{fs::path("/t/a/cam.mov"), 0, 0, 1750},
                                                    {fs::path("/t/b/cam.mov"), 600, 1750, 2000},
                                                    {std::nullopt, 0, 3750, 400},
                                                    {std::nullopt, 0, 4150, 500},
                                                    {std::nullopt, 0, 4650, 400}}))
      << "a camera file named outside its take is not read";
  EXPECT_EQ(voiceSpans(pieces), (std::vector<Span>{{fs::path("/t/a/mic.mov"), 250, 0, 1750},
                                                   {std::nullopt, 0, 1750, 2000},
                                                   {fs::path("/t/c/mic.mov"), 500, 3750, 400},
                                                   {std::nullopt, 0, 4150, 500},
                                                   {std::nullopt, 0, 4650, 400}}));
}

// Confidence and speaker are set so that the merge can be seen to keep the one and clear the
// other.
Word word(std::string text, double startMs, double endMs, std::optional<int> speaker = std::nullopt) {
  Word w;
  w.text = std::move(text);
  w.startMs = startMs;
  w.endMs = endMs;
  w.confidence = 0.9;
  w.speaker = speaker;
  return w;
}

// A word is kept when it lies inside the stretch its piece reads, with 1 ms of slack at both ends.
// For 1000 to 2000 this lets in "edge" from 999 and "late" up to 2001, but neither "early" from
// 998 nor "gone" up to 2400.
TEST_F(ShootJoinBundle, WordsMovedOntoTheCutInsideTheirPieces) {
  const fs::path a = dir / "a.brevn", b = dir / "b.brevn";
  fs::create_directories(a);
  fs::create_directories(b);
  Transcript first;
  first.locale = "de-DE";
  first.words = {word("early", 998, 1200), word("edge", 999, 1500, 1), word("inside", 1600, 1900),
                 word("late", 2000, 2001), word("gone", 2000, 2400)};
  first.save(a);
  Transcript second;
  second.locale = "fr-FR";
  second.words = {word("bonjour", 0, 300)};
  second.save(b);
  const std::vector<Piece> pieces{
      // the plan keeps the piece 800 ms long, 200 ms short of the stretch it reads
      {"a", 0, TakeSource{a.string(), std::nullopt, false, true, 0, 1000, 2000}, 500, 800, "camera"},
      {"s", 0, StageSource{}, 1300, 500, "screen"},
      {"b", 0, TakeSource{b.string(), std::nullopt, false, true, 0, 0, 300}, 1800, 300, "camera"},
      {"x", 0, TakeSource{(dir / "missing.brevn").string(), std::nullopt, false, true, 0, 0, 300}, 2100, 300, "camera"},
  };
  // Times move by the piece's place less the stretch's start, here 500 - 1000, and are then held
  // within the piece, 500 to 1300. So "edge" moves from 499 to 500, "inside" ends at 1300 and not
  // 1400, and "late" shrinks to no length at 1300. The take that is missing is passed over without
  // an error.
  const Transcript merged = mergeTranscript(pieces);
  EXPECT_EQ(merged.locale, "fr-FR") << "the last readable transcript";
  std::vector<std::tuple<std::string, double, double>> got;
  for (const Word& w : merged.words) {
    got.emplace_back(w.text, w.startMs, w.endMs);
    EXPECT_FALSE(w.speaker);
    EXPECT_EQ(w.confidence, 0.9);
  }
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, double, double>>{
                     {"edge", 500, 1000}, {"inside", 1100, 1300}, {"late", 1300, 1300}, {"bonjour", 1800, 2100}}));
  EXPECT_TRUE(mergeTranscript({}).words.empty());
  EXPECT_EQ(mergeTranscript({}).locale, "en-US");
}

// The grid has 30 frames a second. The total is rounded up so that a started frame is still
// written: 1001 ms are 30.03 frames and give 31. The end of a span is rounded to the nearest frame
// instead, and 49.9 ms are 1.497 frames, which gives 1.
TEST(ShootJoin, FramesOnTheGrid) {
  EXPECT_EQ(totalFrames(1000), 30);
  EXPECT_EQ(totalFrames(1001), 31);
  EXPECT_EQ(totalFrames(0), 0);
  EXPECT_EQ(totalFrames(2400), 72);
  EXPECT_EQ(endFrame({std::nullopt, 0, 0, 50}, 100), 2) << "1.5 rounds up";
  EXPECT_EQ(endFrame({std::nullopt, 0, 0, 49.9}, 100), 1);
  EXPECT_EQ(endFrame({std::nullopt, 0, 900, 5000}, 72), 72) << "cut at the last frame";

  // Picture times in ms at an even rate. The shift puts the first picture later, or before the
  // span when negative.
  const auto pictures = [](double fps, int count, double shiftMs = 0) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(k * 1000.0 / fps + shiftMs);
    return out;
  };
  // In these rows a frame takes the first picture that is no more than half a frame older than
  // itself, if that one also comes no more than half a frame later. Otherwise the picture before
  // it is held, or the first one shown when there is none before. At 60 a second, frame 1 at 33.3
  // ms takes picture 1 at 16.7, not picture 2. At 24, frames 2 and 3 at 66.7 and 100 ms both take
  // picture 2 at 83.3.
  const struct {
    const char* what;
    std::vector<double> pictureMs;
    std::int64_t next, end;
    std::vector<int> shown;
  } cases[] = {
      {"30 on the grid maps one to one", pictures(30, 6), 0, 6, {0, 1, 2, 3, 4, 5}},
      {"24 shows one picture twice in five", pictures(24, 10), 0, 10, {0, 1, 2, 2, 3, 4, 5, 6, 6, 7}},
      {"60 keeps every second, the one half a frame early", pictures(60, 12), 0, 6, {0, 1, 3, 5, 7, 9}},
      {"the last picture repeats", pictures(30, 2), 0, 4, {0, 1, 1, 1}},
      {"no picture: filler", {}, 0, 3, {-1, -1, -1}},
      {"frames before the first picture show it", {70}, 0, 3, {0, 0, 0}},
      {"early pictures are held, not shown", {-100, -50, -20}, 0, 2, {2, 2}},
      {"a picture held before a gap fills it", {-40, 60}, 0, 3, {0, 0, 1}},
      {"half a frame before counts", {1000.0 / 60}, 1, 2, {0}},
      {"half a frame after counts", {50}, 1, 2, {0}},
      {"later spans start where the grid stands", pictures(30, 3, 1000), 30, 33, {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(frameSources(c.pictureMs, c.next, c.end), c.shown) << c.what;
}

// A screen is scaled by the smaller ratio so that all of it shows, a camera by the larger so that
// it fills the frame. For 2880 by 1800 the ratios are 0.667 and 0.6: the screen becomes 1728 wide
// and leaves (1920 - 1728) / 2 = 96 on either side. The 4:3 camera stays 1440 high and loses 180
// at the top and at the bottom. A quarter turn swaps width and height before this. A width of 0
// gives a scale of 1, not a division by zero.
TEST(ShootJoin, PicturesFitAndFillTheFrame) {
  const std::array<double, 4> upright{1, 0, 0, 1}, quarter{0, 1, -1, 0};
  const struct {
    const char* what;
    double w, h;
    std::array<double, 4> transform;
    bool camera;
    Placement placed;
  } cases[] = {
      {"a wide screen between bars", 2880, 1800, upright, false, {2880, 1800, 0.6, 96, 0}},
      {"a 4:3 camera cut at top and bottom", 1920, 1440, upright, true, {1920, 1440, 1, 0, -180}},
      {"a 4:3 screen with bars", 1920, 1440, upright, false, {1920, 1440, 0.75, 240, 0}},
      {"a phone held upright",
       1920,
       1080,
       quarter,
       true,
       {1080, 1920, 1920.0 / 1080, 0, (1080 - 1920 * (1920.0 / 1080)) / 2}},
      {"nothing to show", 0, 1080, upright, true, {0, 1080, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    const Placement p = placement(c.w, c.h, c.transform, c.camera, 1920, 1080);
    EXPECT_DOUBLE_EQ(p.displayWidth, c.placed.displayWidth) << c.what;
    EXPECT_DOUBLE_EQ(p.displayHeight, c.placed.displayHeight) << c.what;
    EXPECT_DOUBLE_EQ(p.scale, c.placed.scale) << c.what;
    EXPECT_NEAR(p.offsetX, c.placed.offsetX, 1e-9) << c.what;
    EXPECT_NEAR(p.offsetY, c.placed.offsetY, 1e-9) << c.what;
  }
  EXPECT_DOUBLE_EQ(placement(1920, 1080, quarter, true, 1920, 1080).scale, 1.7777777777777777);
  // Brightness uses the narrow video range, with black at 16 and white at 235, and greys have both
  // colour parts at 128. The luma checks of the joined movies count on these values.
  EXPECT_EQ(yuv(kCameraFill), (std::array<std::uint8_t, 3>{16, 128, 128}));
  EXPECT_EQ(yuv({1, 1, 1}), (std::array<std::uint8_t, 3>{235, 128, 128}));
  EXPECT_EQ(yuv(screenFill())[0], 24);
}

// The track has 48 samples a millisecond and times are rounded to the nearest sample: 0.01 ms is
// 0.48 of a sample and gives 0, 0.011 ms is 0.528 and gives 1.
TEST(ShootJoin, SamplesOnTheJoinedTrack) {
  EXPECT_EQ(sampleAt(2500), 120000);
  EXPECT_EQ(sampleAt(1000), 48000);
  EXPECT_EQ(sampleAt(0.01), 0);
  EXPECT_EQ(sampleAt(0.011), 1);
}

// A pass that fails with a plain exception comes out as a writer error that names the pass. A
// JoinError goes through untouched, otherwise a stop would be reported as a failure to write.
TEST(ShootJoin, StepsNameTheirPass) {
  try {
    step("the voice", [] { throw std::runtime_error("The disk is full."); });
    FAIL();
  } catch (const JoinError& e) {
    EXPECT_EQ(e.kind(), JoinError::Kind::writer);
    EXPECT_STREQ(e.what(), "Couldn't write the assembled recording (the voice: The disk is full. ).");
  }
  try {
    step("the screen", [] { throw JoinError::cancelled(); });
    FAIL();
  } catch (const JoinError& e) {
    EXPECT_EQ(e.kind(), JoinError::Kind::cancelled) << "passed on unchanged";
  }
}

// Makes the parent folders first, so a test can write straight into a take's cursors folder.
// Binary mode keeps the line ends as given.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

Manifest takeManifest(std::int64_t width, std::int64_t height, std::optional<CaptureGeometry> geometry) {
  Manifest m;
  m.screenSize = {width, height};
  m.geometry = geometry;
  m.tracks = {ProjectBundle::Track::screen};
  m.duration = 10;
  return m;
}

// Follows input events from two screen takes into one log. An event is kept when its time lies in
// the stretch its piece reads, both ends included, and moves by the piece's place less the
// stretch's start: 1 s becomes 1 - 1 + 0.5 = 0.5. Markers, slates, blank lines and lines that are
// not JSON are left out, which leaves three events from the first take and one from the second.
TEST_F(ShootJoinBundle, EventsMovedAndFittedOntoTheCut) {
  const fs::path a = dir / "a.brevn", b = dir / "b.brevn", c = dir / "c.brevn", out = dir / "cut.brevn";
  for (const fs::path& folder : {a, b, c, out}) fs::create_directories(folder);
  CaptureGeometry retina;
  retina.screenRect = {0, 0, 1440, 900};
  retina.videoSize = {2880, 1800};
  takeManifest(2880, 1800, retina).write(a);
  writeText(a / "events.jsonl",
            "{\"kind\":\"move\",\"t\":0.999,\"x\":1,\"y\":1}\n"
            "{\"kind\":\"move\",\"t\":1,\"x\":100,\"y\":100}\n"
            "{\"kind\":\"marker\",\"t\":1.5}\n"
            "{\"kind\":\"slate\",\"t\":1.5}\n"
            "not json\n\n"
            "{\"kind\":\"cursor\",\"t\":1.5,\"cursor\":\"arrow\",\"hotX\":10,\"hotY\":20,\"width\":40,"
            "\"height\":50}\n"
            "{\"kind\":\"down\",\"t\":2,\"x\":100.04,\"y\":0,\"button\":0}\n"
            "{\"kind\":\"up\",\"t\":2.001,\"x\":5,\"y\":5,\"button\":0}\n");
  writeText(a / "cursors" / "arrow.png", "first");
  fs::create_symlink(dir / "secret", a / "cursors" / "linked.png");
  writeText(dir / "secret", "not a cursor");
  // A later take: a screen rectangle of no width, a cursor of the same name.
  CaptureGeometry flat;
  flat.videoSize = {1920, 1080};
  takeManifest(1920, 1080, flat).write(b);
  writeText(b / "events.jsonl", "{\"kind\":\"move\",\"t\":0.2,\"x\":10,\"y\":20}\n");
  writeText(b / "cursors" / "arrow.png", "second");
  writeText(b / "cursors" / "ibeam.png", "beam");
  // A camera take brings no events even with a log.
  takeManifest(1920, 1080, std::nullopt).write(c);
  writeText(c / "events.jsonl", "{\"kind\":\"move\",\"t\":0.2,\"x\":10,\"y\":20}\n");

  // The second take's movie already has the size of the cut, so its positions stay as they are.
  // The last piece names a folder that does not exist and is passed over.
  const std::vector<Piece> pieces{
      {"a", 0, TakeSource{a.string(), std::nullopt, true, false, 0, 1000, 2000}, 500, 1000, "screen"},
      {"s", 0, StageSource{}, 1500, 500, "screen"},
      {"b", 0, TakeSource{b.string(), std::nullopt, true, false, 0, 0, 300}, 2000, 300, "screen"},
      {"c", 0, TakeSource{c.string(), std::nullopt, false, false, 0, 0, 300}, 2300, 300, "camera"},
      {"x", 0, TakeSource{(dir / "missing.brevn").string(), std::nullopt, true, false, 0, 0, 300}, 2600, 300, "screen"},
  };
  const std::optional<CaptureGeometry> geometry = mergeEvents(pieces, out);
  ASSERT_TRUE(geometry);
  // The first take's backing of 2 at a scale of 0.6.
  EXPECT_DOUBLE_EQ(geometry->screenRect.width, 1920 / 1.2);
  EXPECT_DOUBLE_EQ(geometry->screenRect.height, 1080 / 1.2);
  EXPECT_EQ(geometry->videoSize, (CaptureGeometry::Size{1920, 1080}));

  std::vector<CaptureEvent> events;
  std::istringstream lines(readFile(out / "events.jsonl"));
  for (std::string line; std::getline(lines, line);)
    events.push_back(CaptureEvent::fromJson(nlohmann::json::parse(line)));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_DOUBLE_EQ(events[0].t, 0.5);
  // Positions take the same scale and bars as the picture: 100 * 0.6 + 96 = 156 across and 100 *
  // 0.6 = 60 down. The later press at 100.04 gives 156.024 and is rounded to 156.0. A cursor's hot
  // spot and size are scaled only, without the bar, so 10 becomes 6 and 50 becomes 30.
  EXPECT_EQ(events[0].x, 156.0);
  EXPECT_EQ(events[0].y, 60.0);
  EXPECT_EQ(events[1].kind, CaptureEvent::Kind::cursor);
  EXPECT_DOUBLE_EQ(*events[1].hotX, 6);
  EXPECT_DOUBLE_EQ(*events[1].height, 30);
  EXPECT_DOUBLE_EQ(events[2].t, 1.5) << "an event at the stretch's end is kept";
  EXPECT_EQ(events[2].x, 156.0);
  EXPECT_EQ(events[2].button, 0);
  EXPECT_DOUBLE_EQ(events[3].t, 2.2);
  EXPECT_EQ(events[3].x, 10.0);
  EXPECT_EQ(readFile(out / "cursors" / "arrow.png"), "first") << "the first take's picture stays";
  EXPECT_EQ(readFile(out / "cursors" / "ibeam.png"), "beam");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "cursors" / "linked.png"))) << "links are not followed";

  // A first take whose screen rectangle has no width counts a backing of 2.
  const fs::path flatFirst = dir / "flat-first.brevn";
  fs::create_directories(flatFirst);
  const auto flatGeometry = mergeEvents({pieces[2]}, flatFirst);
  ASSERT_TRUE(flatGeometry);
  EXPECT_DOUBLE_EQ(flatGeometry->screenRect.width, 960);
  EXPECT_DOUBLE_EQ(flatGeometry->screenRect.height, 540);

  // No screen take to read: an empty log and no geometry.
  const fs::path other = dir / "other.brevn";
  fs::create_directories(other);
  EXPECT_FALSE(mergeEvents({pieces[1], pieces[3], pieces[4]}, other));
  EXPECT_EQ(readFile(other / "events.jsonl"), "");
}

// The id and the format are the two values the joined bundle's director.json is expected to hold;
// the title goes into its name.
Shoot shootNamed(const std::string& title) {
  Shoot shoot;
  shoot.id = "launch-day";
  shoot.title = title;
  shoot.formatID = "explainer";
  return shoot;
}

// Every file of a folder with its bytes.
std::map<fs::path, std::string> contents(const fs::path& folder) {
  // Taken before and after a join and compared, this shows that the takes were not written to.
  // Links are left out, so nothing outside the folder is read through them.
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink()) out[entry.path()] = readFile(entry.path());
  return out;
}

TEST_F(ShootJoinBundle, RefusedPlansAndFailedPassesLeaveNoBundle) {
  const fs::path folder = dir / "Movies";
  // Expects the plan to be turned down before the target folder is even made, so a refusal has
  // nothing to clear away.
  const auto refused = [&](const ShootAssembly::Plan& plan, JoinError::Kind kind) {
    try {
      join(plan, shootNamed("Launch"), folder);
      ADD_FAILURE() << "joined";
    } catch (const JoinError& e) {
      EXPECT_EQ(e.kind(), kind) << e.what();
    }
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made";
  };
  refused({}, JoinError::Kind::noPieces);
  refused({.pieces = {{"a", 0, StageSource{}, 0, 7.0 * 3600 * 1000, "screen"}}}, JoinError::Kind::tooLong);
  // A length that is not a number compares false with any limit, so a plain "longer than" test
  // would let it through. The infinite piece comes second to show that more than the first length
  // is looked at.
  refused({.pieces = {{"a", 0, StageSource{}, 0, std::nan(""), "screen"}}}, JoinError::Kind::tooLong);
  refused({.pieces = {{"a", 0, StageSource{}, 0, 1000, "screen"}, {"b", 0, StageSource{}, 1000, INFINITY, "screen"}}},
          JoinError::Kind::tooLong);

  // A take whose screen is not a movie fails the screen pass.
  const fs::path take = dir / "take.brevn";
  writeText(take / "screen.mov", "not a movie at all");
  writeText(take / "transcript.json", "{}");
  const auto before = contents(take);
  const ShootAssembly::Plan plan{
      .pieces = {{"a", 0, TakeSource{take.string(), std::nullopt, true, false, 0, 0, 500}, 0, 500, "screen"}}};
  try {
    join(plan, shootNamed("Launch"), folder);
    ADD_FAILURE() << "joined";
  } catch (const JoinError& e) {
    EXPECT_EQ(e.kind(), JoinError::Kind::writer);
    // The name of the pass in the message comes from step(), which wraps the reader's own error.
    EXPECT_TRUE(std::string(e.what()).starts_with("Couldn't write the assembled recording (the screen: ")) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(folder)) << "the bundle is removed";
  EXPECT_EQ(contents(take), before) << "the take is untouched";

  // Stopped while the frames are written.
  std::stop_source stop;
  stop.request_stop();
  try {
    join({.pieces = {{"a", 0, StageSource{}, 0, 500, "screen"}}}, shootNamed("Launch"), folder, stop.get_token());
    ADD_FAILURE() << "joined";
  } catch (const JoinError& e) {
    EXPECT_EQ(e.kind(), JoinError::Kind::cancelled);
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

// The ticks need the main thread's event loop. If the join held that thread, the timer would not
// fire, the stop would not be asked for, and the tick count below would fall short.
TEST_F(ShootJoinBundle, OnAWorkerTheMainThreadGoesOnAndAStopEndsTheJoin) {
  if (!QCoreApplication::instance()) {
    // Qt keeps referring to argc and argv for as long as the application lives, so they are
    // static. The application is not deleted, and later tests in this process can use it.
    static int argc = 1;
    static char name[] = "test_director";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  const fs::path folder = dir / "Movies";
  std::stop_source stop;
  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  // The third tick comes about 15 ms in, while 600,000 ms of stage mean 18,000 frames to write, so
  // the stop arrives in the middle of the work.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 3) stop.request_stop();
  });
  timer.start();
  // Ten minutes of stage: far longer than the stop takes to come.
  const auto outcome = testing::runTask(joinOffMainThread({.pieces = {{"a", 0, StageSource{}, 0, 600'000, "screen"}}},
                                                          shootNamed("Long"), folder, stop.get_token()));
  timer.stop();
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  // The task's error arrives as its message, held as a string in the outcome.
  EXPECT_EQ(std::get<std::string>(outcome), "The assembly was stopped.");
  EXPECT_GE(ticks, 3) << "the main thread ran while the join worked";
  EXPECT_TRUE(fs::is_empty(folder)) << "the stopped join leaves no bundle";
}

// Gives a movie's first track the display matrix of a quarter turn clockwise, as
// a phone held upright records: the matrix of the track header rewritten in place.
void turnQuarter(const fs::path& movie, int storedHeight) {
  std::string bytes = readFile(movie);
  // Works on the first track header in the file, which is enough for these clips with their single
  // video track.
  const std::size_t at = bytes.find("tkhd");
  ASSERT_NE(at, std::string::npos);
  const bool wide = bytes[at + 4] == 1;  // version 1 has 64-bit times
  // Steps over the name, then version and flags, then the times, track number and duration (20
  // bytes, or 32 in the wide form), then two groups of 8 bytes, and so lands on the matrix.
  std::size_t offset = at + 4 + 4 + (wide ? 32 : 20) + 8 + 8;
  // Sends a stored point (x, y) to (height - y, x), so the stored left edge ends up on top. The
  // shift by the stored height brings the turned picture back to positive positions. Entries have
  // 16 bits after the point, the last of each row 30.
  const std::uint32_t matrix[9] = {
      0, 1u << 16, 0, static_cast<std::uint32_t>(-(1 << 16)), 0, 0, static_cast<std::uint32_t>(storedHeight) << 16,
      0, 1u << 30};
  // The file format stores numbers with the highest byte first, whatever the machine does.
  for (std::uint32_t value : matrix)
    for (int shift = 24; shift >= 0; shift -= 8) bytes[offset++] = static_cast<char>((value >> shift) & 0xff);
  std::ofstream(movie, std::ios::binary | std::ios::trunc) << bytes;
}

// The luma of every frame of a movie at a quarter of 1920 by 1080, each pixel taken
// from the frame as it is (no blending across an edge).
constexpr int kLumaWidth = 480, kLumaHeight = 270;
// In this pixel format a frame is its luma plane followed by two colour planes of a quarter the
// size each, so it takes 480 * 270 * 1.5 = 194,400 bytes, of which the first 129,600 are kept. An
// incomplete frame at the end is ignored.
std::vector<std::vector<std::uint8_t>> lumaFrames(const fs::path& movie, const fs::path& raw) {
  testing::ffmpeg({"-i", movie.string(), "-vf", "scale=480:270:flags=neighbor", "-pix_fmt", "yuv420p", "-f", "rawvideo",
                   raw.string()});
  const std::string bytes = readFile(raw, {std::uintmax_t{1} << 30});
  const std::size_t frame = kLumaWidth * kLumaHeight * 3 / 2;
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame)
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + kLumaWidth * kLumaHeight));
  return out;
}
int luma(const std::vector<std::uint8_t>& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y) * kLumaWidth + x];
}

// The root mean square of the samples between two times, at 48 samples a millisecond. A window
// past the end of the sound gives 0 and so reads as silence, which is why the track's length is
// checked on its own.
double loudness(const std::vector<float>& samples, double fromMs, double toMs) {
  double sum = 0;
  std::size_t n = 0;
  for (auto i = static_cast<std::size_t>(fromMs * 48); i < static_cast<std::size_t>(toMs * 48) && i < samples.size();
       ++i, ++n)
    sum += double(samples[i]) * samples[i];
  return n == 0 ? 0 : std::sqrt(sum / double(n));
}

// Small made takes: a screen take at 24 frames a second (2880 by 1800 in shape)
// with a 4:3 camera at 60 and a voice that starts late, a phone take held upright
// whose microphone file holds no sound, and a stage piece.
TEST_F(ShootJoinBundle, TakesJoinedIntoUprightFilledTracks) {
  // The plan below lasts 900 + 1000 + 500 = 2400 ms, which is 72 frames with borders at frames 27
  // and 57. The made clips carry their frame numbers or halves in their brightness, so single
  // pixels of the joined tracks tell which picture was shown and how it was placed.
  const fs::path a = dir / "a.brevn", b = dir / "b.brevn", folder = dir / "Movies";
  fs::create_directories(a);
  fs::create_directories(b);
  // Frame k of each grey clip carries its index in its brightness.
  testing::ffmpeg({"-f", "lavfi", "-i",
                   "color=c=black:s=288x180:r=24:d=1.5,format=yuv420p,geq=lum='40+5*N':cb=128:cr=128", "-c:v",
                   "libx264", "-qp", "0", (a / "screen.mov").string()});
  // The top 18 of the 144 rows are white. Scaled by 10 to fill the frame, the camera loses 180
  // rows at the top, exactly this band, so any white there means the picture was placed wrongly.
  testing::ffmpeg({"-f", "lavfi", "-i",
                   "color=c=black:s=192x144:r=60:d=1.5,format=yuv420p,geq=lum='if(lt(Y,18),235,40+2*N)':cb=128:cr=128",
                   "-c:v", "libx264", "-qp", "0", (a / "camera.mov").string()});
  testing::makeTone(dir / "tone.wav", 1.5, 48000, 1);
  testing::makeTakeSound(a / "mic.mov", dir / "tone.wav", 0.5);
  // White on the stored left half and black on the right. After the quarter turn the white half
  // must lie on top, which a join that ignores the matrix would not give.
  testing::ffmpeg({"-f", "lavfi", "-i",
                   "color=c=black:s=64x36:r=30:d=1,format=yuv420p,geq=lum='if(lt(X,32),235,16)':cb=128:cr=128", "-c:v",
                   "libx264", "-qp", "0", (b / "camera.mov").string()});
  turnQuarter(b / "camera.mov", 36);
  // A microphone file without an audio track must give silence for its piece and not stop the
  // join.
  testing::makeSilentVideo(b / "mic.mov");
  const auto takesBefore = std::make_pair(contents(a), contents(b));

  const ShootAssembly::Plan plan{
      .pieces = {
          {"a", 0, TakeSource{a.string(), "camera.mov", true, true, 0, 300, 1200}, 0, 900, "corner-card"},
          {"b", 0, TakeSource{b.string(), "camera.mov", false, true, 0, 0, 1000}, 900, 1000, "camera"},
          {"c", 0, StageSource{}, 1900, 500, "screen"},
      }};
  const ProjectBundle bundle = join(plan, shootNamed("Launch: day 1/2"), folder);
  EXPECT_EQ(bundle.url.filename(), "Launch- day 1-2 \u00b7 Cut.brevn");

  for (const char* track : {"screen.mov", "camera.mov"}) {
    const auto probe = testing::ffprobe(bundle.url / track, {"-count_frames", "-show_streams"});
    ASSERT_EQ(probe["streams"].size(), 1u) << track;
    const auto& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264") << track;
    EXPECT_EQ(stream["width"], 1920);
    EXPECT_EQ(stream["height"], 1080);
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["color_space"], "bt709");
    EXPECT_EQ(stream["r_frame_rate"], "30/1");
    EXPECT_EQ(stream["nb_read_frames"], "72") << track;
  }
  const testing::AudioProbe voice = testing::probeAudio(bundle.url / "mic.mov");
  EXPECT_EQ(voice.codec, "aac");
  EXPECT_EQ(voice.channels, 1);
  EXPECT_EQ(voice.sampleRate, 48000);
  EXPECT_NEAR(voice.seconds, 2.4, 0.05);

  // The screen: the 24-a-second pictures on the grid, read from 300 ms, between bars.
  std::vector<double> screenTimes, cameraTimes;
  // Clips of 1.5 seconds have 36 and 90 pictures. Taking off 300 ms counts their times from the
  // start of the piece, and 27 frames cover its 900 ms.
  for (int k = 0; k < 36; ++k) screenTimes.push_back(k * 1000.0 / 24 - 300);
  for (int k = 0; k < 90; ++k) cameraTimes.push_back(k * 1000.0 / 60 - 300);
  const std::vector<int> screenShown = frameSources(screenTimes, 0, 27), cameraShown = frameSources(cameraTimes, 0, 27);
  const auto screen = lumaFrames(bundle.url / "screen.mov", dir / "screen.yuv");
  const auto camera = lumaFrames(bundle.url / "camera.mov", dir / "camera.yuv");
  ASSERT_EQ(screen.size(), 72u);
  ASSERT_EQ(camera.size(), 72u);
  const int fill = yuv(screenFill())[0];
  // At a quarter of the size the 96-pixel bars are 24 wide, so columns 10 and 470 lie in the bars
  // and column 30 just inside the picture. Row 4 of the camera would be white if its top had not
  // been cut.
  for (int n = 0; n < 27; ++n) {
    EXPECT_NEAR(luma(screen[n], 240, 135), 40 + 5 * screenShown[n], 2) << "screen frame " << n;
    EXPECT_NEAR(luma(screen[n], 10, 135), fill, 2) << "the bar left of the screen, frame " << n;
    EXPECT_NEAR(luma(screen[n], 470, 135), fill, 2) << "the bar right of the screen, frame " << n;
    EXPECT_NEAR(luma(screen[n], 30, 135), 40 + 5 * screenShown[n], 2) << "the screen's left edge, frame " << n;
    EXPECT_NEAR(luma(camera[n], 240, 135), 40 + 2 * cameraShown[n], 2) << "camera frame " << n;
    EXPECT_NEAR(luma(camera[n], 240, 4), 40 + 2 * cameraShown[n], 3) << "the camera's top is cut, frame " << n;
  }
  // Picture 7 at 291.7 ms is the first within half a frame of 300; picture 6 at 250 is too early.
  // This fixed number does not depend on frameSources, which the loop above uses for its expected
  // values.
  EXPECT_EQ(screenShown[0], 7) << "300 ms into a 24-a-second clip";
  for (int n = 27; n < 72; ++n) {
    EXPECT_NEAR(luma(screen[n], 240, 135), fill, 2) << "no screen after the first piece, frame " << n;
    EXPECT_NEAR(luma(screen[n], 10, 10), fill, 2) << n;
  }
  for (int n = 27; n < 57; ++n) {
    // Upright: what was stored on the left shows at the top.
    EXPECT_NEAR(luma(camera[n], 60, 40), 235, 3) << "phone frame " << n;
    EXPECT_NEAR(luma(camera[n], 420, 40), 235, 3) << "phone frame " << n;
    EXPECT_NEAR(luma(camera[n], 60, 230), 16, 3) << "phone frame " << n;
    EXPECT_NEAR(luma(camera[n], 420, 230), 16, 3) << "phone frame " << n;
  }
  for (int n = 57; n < 72; ++n) EXPECT_NEAR(luma(camera[n], 240, 135), 16, 2) << "the stage's camera is black";

  // The voice starts 200 ms in, where the take's late sound lies after 300 ms.
  const std::vector<float> sound = testing::monoSamples(bundle.url / "mic.mov", dir / "mic.raw");
  // The windows stay 30 to 50 ms clear of the borders at 200, 900, 1900 and 2400 ms, because AAC
  // does not start and stop sound exactly on a sample.
  EXPECT_LT(loudness(sound, 0, 170), 0.01);
  EXPECT_GT(loudness(sound, 250, 850), 0.2);
  EXPECT_LT(loudness(sound, 950, 1850), 0.01) << "the phone take has no sound";
  EXPECT_LT(loudness(sound, 1950, 2350), 0.01) << "the stage is silent";

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(bundle.url)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"camera.mov", "director.json", "events.jsonl", "manifest.json", "mic.mov",
                                          "screen.mov", "script.md", "transcript.json"}))
      << "no silence or partial file stays";
  EXPECT_EQ(readFile(bundle.url / "director.json"), R"({"format":"explainer","shoot":"launch-day"})");
  const Manifest manifest = Manifest::load(bundle.url);
  // The manifest keeps the title with its colon and slash; only the folder's name had to be
  // changed.
  EXPECT_EQ(manifest.displayName, "Launch: day 1/2");
  EXPECT_DOUBLE_EQ(manifest.duration, 2.4);
  EXPECT_EQ(manifest.framesPerSecond, 30);
  EXPECT_EQ(manifest.screenSize, (Manifest::Size{1920, 1080}));
  EXPECT_EQ(manifest.tracks.size(), 3u);
  ASSERT_TRUE(manifest.cameras);
  EXPECT_EQ(manifest.cameras->at(0).file, "camera.mov");
  EXPECT_EQ(manifest.cameras->at(0).name, "Director");
  ASSERT_TRUE(manifest.canvas);
  EXPECT_EQ(manifest.canvas->aspect, CanvasStyle::Aspect::wide);
  EXPECT_FALSE(manifest.geometry) << "the screen take has no manifest of its own";
  EXPECT_EQ(std::make_pair(contents(a), contents(b)), takesBefore) << "the takes are only read";

  // Joined again: a second bundle, numbered.
  Shoot tall = shootNamed("Launch: day 1/2");
  // The shoot's shape goes into the canvas, so the second bundle opens as a vertical one.
  tall.aspect = "9:16";
  const ProjectBundle again = join({.pieces = {{"c", 0, StageSource{}, 0, 100, "screen"}}}, tall, folder);
  EXPECT_EQ(again.url.filename(), "Launch- day 1-2 \u00b7 Cut 2.brevn");
  EXPECT_EQ(Manifest::load(again.url).canvas->aspect, CanvasStyle::Aspect::vertical);
}

}  // namespace
}  // namespace brevanto
