/*
 * Pins how the results of a recipe's jobs are laid into an edit. place matches results to jobs by
 * id and returns a document, sentences on what was placed or skipped, and the files used; the
 * tests then find items in the timeline by title. Inserts open a freeze and sit at output times,
 * overlays are tied to source time, and mockups and close-ups split segments so that a stretch can
 * carry a design. Further tests call the helpers for framing, time labels and finding the corners
 * of a green screen directly.
 */
#include "model/recipes/RecipePlacer.h"

#include "support/Timelines.h"

namespace brevanto {
namespace {

using namespace RecipePlacer;
using ::brevanto::testing::seg;
using ::brevanto::testing::timelineOf;
using Job = RecipePlan::Job;
using Lane = RecipePlan::Lane;

Job job(std::string id, Lane lane, double sourceMs, std::string title = "") {
  Job j;
  j.id = id;
  j.flow = "flow";
  j.title = title.empty() ? id : title;
  j.lane = lane;
  j.sourceMs = sourceMs;
  j.volume = 0.5;
  return j;
}

// An empty ms stands for a result of unknown length, for which place uses a set length that
// depends on the lane.
Result media(std::string file, std::optional<double> ms = std::nullopt, bool sound = false) {
  Result r;
  r.file = std::move(file);
  r.mediaMs = ms;
  r.hasSound = sound;
  return r;
}

EditDocument documentOf(Timeline t) {
  EditDocument d;
  d.timeline = std::move(t);
  return d;
}

// Fixes the camera picture at 16:9 and the screen at 1920 by 1080. The order of arguments is not
// that of place: results and timeline come early here so that shots, faces and names can be left
// out.
Placement placing(const std::vector<Job>& jobs, const std::map<std::string, Result>& results, Timeline t,
                  const std::vector<RecipePlan::Shot>& shots = {}, const std::map<int, RecipeMoments::Face>& faces = {},
                  std::vector<std::string> names = {}) {
  return place(jobs, shots, results, faces, names, documentOf(std::move(t)), 16.0 / 9, {1920, 1080});
}

// The pointer leads into the timeline passed in, so that has to outlive it. The first match wins,
// which means titles have to differ within a test.
const TrackItem* itemTitled(const Timeline& t, const std::string& title) {
  for (const auto& track : t.tracks)
    for (const auto& item : track.items)
      if (item.title == title) return &item;
  return nullptr;
}

// Both inserts ask for 6300 and follow each other in job order. Replay opens a freeze of 2000 ms
// there, so Hero starts at 6300 + 2000 = 8300. As a still it has no length of its own and gets
// 4000, and the edit grows from 60000 to 66000.
TEST(RecipePlacer, InsertsFollowEachOtherAtOnePoint) {
  const auto t = timelineOf({seg("s1", 0, 60000)});
  const auto p = placing({job("replay", Lane::insert, 6300, "Replay"), job("hero", Lane::insert, 6300, "Hero")},
                         {{"replay", media("replay.mp4", 2000)}, {"hero", media("hero.png")}}, t);
  EXPECT_EQ(p.placed, (std::vector<std::string>{"Replay inserted at 0:06", "Hero inserted at 0:06"}));
  EXPECT_TRUE(p.skipped.empty());
  const Timeline& out = p.document.timeline;
  EXPECT_NEAR(out.durationMs(), 66000, 1e-6);
  const auto* replay = itemTitled(out, "Replay");
  const auto* hero = itemTitled(out, "Hero");
  ASSERT_TRUE(replay && hero);
  EXPECT_EQ(replay->anchor, Anchor::output(6300));
  EXPECT_EQ(replay->durationMs, 2000);
  EXPECT_EQ(replay->volume, 0);  // no sound of its own
  EXPECT_FALSE(hero->anchor.isSource());
  EXPECT_NEAR(hero->anchor.ms, 8300, 1e-6);
  EXPECT_EQ(hero->durationMs, 4000);
  EXPECT_EQ(replay->kind, TrackItem::Kind::video);
  EXPECT_EQ(replay->fit, TrackItem::Fit::cover);
  std::size_t freezes = 0;
  for (const auto& s : out.segments) freezes += s.isFreeze();
  EXPECT_EQ(freezes, 2u);
  EXPECT_EQ(p.usedFiles, (std::set<std::string>{"replay.mp4", "hero.png"}));
}

// If the second insert looked for the end of the first freeze by exact comparison, it could miss
// it by that rounding step and be skipped. The edit must grow by both lengths: 12000 + 2000 + 3000
// = 17000.
TEST(RecipePlacer, TheSecondInsertFollowsAFreezeWhoseEndIsNotAWholeNumber) {
  // A reveal found on a 30 fps camera: the freeze's length in the measures falls a
  // rounding step short of the length asked for.
  const double P = 8566.666666666668;
  const auto p = placing({job("replay", Lane::insert, P, "Replay"), job("hero", Lane::insert, P, "Hero")},
                         {{"replay", media("replay.mp4", 2000)}, {"hero", media("hero.mp4", 3000)}},
                         timelineOf({seg("s1", 0, 12000)}, 12000));
  EXPECT_EQ(p.placed, (std::vector<std::string>{"Replay inserted at 0:09", "Hero inserted at 0:09"}));
  EXPECT_TRUE(p.skipped.empty());
  EXPECT_NEAR(p.document.timeline.durationMs(), 17000, 1e-6);
  EXPECT_NEAR(itemTitled(p.document.timeline, "Hero")->anchor.ms, P + 2000, 1e-6);
}

// The segments leave out source time 5000 to 10000, so 7000 has no place in the edit. The insert
// is not moved to the nearest cut: it is reported as skipped, and the timeline stays as it was.
TEST(RecipePlacer, AnInsertAtACutPointIsSkipped) {
  const auto t = timelineOf({seg("s1", 0, 5000), seg("s2", 10000, 60000)});
  const auto p = placing({job("hero", Lane::insert, 7000, "Hero")}, {{"hero", media("hero.png")}}, t);
  EXPECT_TRUE(p.placed.empty());
  EXPECT_EQ(p.skipped, (std::vector<std::string>{"Hero: 0:07 was cut from the edit, so it wasn't inserted"}));
  EXPECT_EQ(p.document.timeline, t);
}

// Source time 0 is not in the edit either, as the first segment starts at 2000, but a moment
// before the first segment goes to output 0. The freeze of 5000 ms moves the item anchored in
// output time from 1000 to 6000. The item anchored to source time keeps its anchor, because its
// place follows from the segments.
TEST(RecipePlacer, AHookBeforeTheFirstSegmentGoesAtTheStartAndPushesEditItems) {
  auto t = timelineOf({seg("s1", 2000, 60000)});
  TrackItem pinned, atEdit;
  pinned.id = "i1";
  pinned.title = "pinned";
  pinned.anchor = Anchor::source(5000);
  pinned.durationMs = 1000;
  atEdit.id = "i2";
  atEdit.title = "edit";
  atEdit.anchor = Anchor::output(1000);
  atEdit.durationMs = 1000;
  t.tracks.push_back(::brevanto::testing::track("t1", Track::Kind::overlay, {pinned, atEdit}));
  const auto p = placing({job("hook", Lane::insert, 0, "Hook")}, {{"hook", media("hook.mp4", 5000, true)}}, t);
  EXPECT_EQ(p.placed, (std::vector<std::string>{"Hook inserted at 0:00"}));
  const Timeline& out = p.document.timeline;
  EXPECT_TRUE(out.segments.front().isFreeze());
  EXPECT_EQ(itemTitled(out, "Hook")->anchor, Anchor::output(0));
  EXPECT_EQ(itemTitled(out, "Hook")->volume, 0.5);  // it has sound: the job's volume
  EXPECT_EQ(itemTitled(out, "edit")->anchor, Anchor::output(6000));
  EXPECT_EQ(itemTitled(out, "pinned")->anchor, Anchor::source(5000));
}

// A length set on the job wins over that of the media. Without one, an insert takes the media's
// length held between 100 and 30000 ms, or 4000 if it is unknown. An overlay is not held to 30000
// and falls back to 3000.
TEST(RecipePlacer, ItemLengths) {
  struct Case {
    Lane lane;
    std::optional<double> jobMs, mediaMs;
    double expected;
  };
  const Case cases[] = {
      {Lane::insert, std::nullopt, 50, 100},
      {Lane::insert, std::nullopt, 45000, 30000},
      {Lane::insert, std::nullopt, std::nullopt, 4000},
      {Lane::insert, 2500, 45000, 2500},
      {Lane::overlay, std::nullopt, std::nullopt, 3000},
      {Lane::overlay, std::nullopt, 45000, 45000},
      {Lane::sfx, 1200, 4000, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.lane) << " " << c.expected);
    auto j = job("j", c.lane, 10000, "J");
    j.durationMs = c.jobMs;
    const auto p = placing({j}, {{"j", media("j.mp4", c.mediaMs)}}, timelineOf({seg("s1", 0, 60000)}));
    const auto* item = itemTitled(p.document.timeline, "J");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->durationMs, c.expected);
  }
}

// Source time 20000 to 30000 is cut, so the sound at 25000 is skipped. The sentences quote source
// time: the overlay at 35000 reads 0:35, though it lies at 20000 + 5000 = 25000 in the edit.
TEST(RecipePlacer, OverlaysAndSounds) {
  const auto t = timelineOf({seg("s1", 0, 20000), seg("s2", 30000, 60000)});
  const auto p = placing({job("broll1", Lane::overlay, 35000, "B-roll: kettle"), job("a", Lane::sfx, 4000, "Pop"),
                          job("b", Lane::sfx, 61000 - 2000, "Tap"), job("c", Lane::sfx, 25000, "Lost")},
                         {{"broll1", media("b.mp4", 5000)},
                          {"a", media("a.wav", 4000, true)},
                          {"b", media("b.wav", 4000, true)},
                          {"c", media("c.wav")}},
                         t);
  EXPECT_EQ(p.placed, (std::vector<std::string>{"B-roll: kettle at 0:35", "Pop at 0:04", "Tap at 0:59"}));
  EXPECT_EQ(p.skipped, (std::vector<std::string>{"Lost: 0:25 was cut from the edit, so it wasn't placed"}));
  const Timeline& out = p.document.timeline;
  // Both placed sounds have to share one track; a track of its own for each would fail the counts
  // below.
  std::size_t soundTracks = 0;
  for (const auto& track : out.tracks) {
    if (track.kind != Track::Kind::sfx) continue;
    ++soundTracks;
    EXPECT_EQ(track.name, "Sounds");
    EXPECT_EQ(track.items.size(), 2u);
  }
  EXPECT_EQ(soundTracks, 1u);
  const auto* broll = itemTitled(out, "B-roll: kettle");
  EXPECT_EQ(broll->anchor, Anchor::source(35000));
  EXPECT_EQ(broll->fadeInMs, 200);
  EXPECT_EQ(broll->kind, TrackItem::Kind::video);
  const auto* pop = itemTitled(out, "Pop");
  EXPECT_EQ(pop->kind, TrackItem::Kind::audio);
  EXPECT_EQ(pop->fadeInMs, 0);
  EXPECT_EQ(pop->volume, 0.5);
  EXPECT_EQ(pop->mediaDurationMs, 4000);
  // Only files that were really placed count as used.
  EXPECT_FALSE(p.usedFiles.contains("c.wav"));
}

// A still where a clip was asked for goes in as a picture, which the edit can draw;
// laid as a clip it would be decoded as a movie and the project could not export.
TEST(RecipePlacer, StillResultsArePicturesAndNeverSounds) {
  const auto t = timelineOf({seg("s1", 0, 60000)});
  const auto p = placing({job("replay", Lane::insert, 6300, "Replay"), job("broll", Lane::overlay, 20000, "B-roll"),
                          job("asmr", Lane::sfx, 4000, "Tap")},
                         {{"replay", media("generated/replay.PNG")},
                          {"broll", media("assets/shot.jpeg")},
                          {"asmr", media("generated/tap.png")}},
                         t);
  // Replay comes first among the jobs but last in this list, so overlays are laid before inserts.
  EXPECT_EQ(p.placed, (std::vector<std::string>{"B-roll at 0:20", "Replay inserted at 0:06"}));
  EXPECT_EQ(p.skipped, (std::vector<std::string>{"Tap: its result is a picture, not a sound, so it wasn't placed"}));
  const Timeline& out = p.document.timeline;
  ASSERT_NE(itemTitled(out, "Replay"), nullptr);
  EXPECT_EQ(itemTitled(out, "Replay")->kind, TrackItem::Kind::image);
  EXPECT_EQ(itemTitled(out, "B-roll")->kind, TrackItem::Kind::image);
  EXPECT_EQ(itemTitled(out, "Tap"), nullptr);
  EXPECT_FALSE(p.usedFiles.contains("generated/tap.png"));

  // The extension is compared without regard to case, and only the one on the last part counts. A
  // folder named a.png makes no picture of the clip in it, and a bare png without a dot has no
  // extension.
  EXPECT_TRUE(isPicture("a/b.WebP"));
  EXPECT_FALSE(isPicture("a.png/clip.mov"));
  EXPECT_FALSE(isPicture("png"));
}

// Builds a usable scene with 4 corners and a size, or an unusable one with fewer corners or
// without the size.
Result scene(std::size_t corners, bool sized = true) {
  Result r = media("scene.png");
  if (sized) r.sceneSize = Size{1024, 576};
  r.quad = std::vector<Point>{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.7}, {0.2, 0.7}};
  r.quad->resize(corners);
  return r;
}

// The look covers the first 6450 ms, so the single segment is split there and only the first part
// carries the design, entered with a hard cut. The sentence rounds 6450 to 6 s.
TEST(RecipePlacer, MockupScenes) {
  auto j = job("mockup", Lane::look, 0, "Laptop in a scene: a desk");
  j.durationMs = 6450;
  const auto t = timelineOf({seg("s1", 0, 60000)});
  const auto p = placing({j}, {{"mockup", scene(4)}}, t);
  EXPECT_EQ(p.placed, (std::vector<std::string>{"Laptop in a scene: a desk: the first 6 s"}));
  const Timeline& out = p.document.timeline;
  ASSERT_EQ(out.segments.size(), 2u);
  EXPECT_EQ(out.segments[0].sourceEndMs, 6450);
  ASSERT_TRUE(out.segments[0].design);
  EXPECT_EQ(out.segments[0].hardCut, true);
  const auto& design = *out.segments[0].design;
  EXPECT_EQ(design.id, "mockup");
  EXPECT_EQ(design.name, "Device mockup");
  EXPECT_EQ(design.summary, "Your screen in a device, in a scene");
  EXPECT_EQ(design.tall.screen, std::nullopt);
  EXPECT_EQ(design.wide, std::nullopt);
  // The corners are stored as one flat list of x and y pairs, in the order the result gave them.
  EXPECT_EQ(design.mockup->quad, (std::vector<double>{0.2, 0.2, 0.8, 0.2, 0.8, 0.7, 0.2, 0.7}));
  EXPECT_EQ(design.mockup->sceneWidth, 1024);
  EXPECT_FALSE(out.segments[1].design);

  // Three corners or a missing size rule the scene out. The timeline must then be untouched,
  // without even the split.
  for (const auto& bad : {scene(3), scene(4, false)}) {
    const auto q = placing({j}, {{"mockup", bad}}, t);
    EXPECT_TRUE(q.placed.empty());
    EXPECT_EQ(q.skipped, (std::vector<std::string>{"Laptop in a scene: a desk: the scene couldn't be used"}));
    EXPECT_EQ(q.document.timeline, t);
  }
}

// A shot becomes a close-up only if it names a speaker whose face is known, so the first one stays
// wide. The shots meet at 3000, 10000 and 20000, which makes four segments. Speaker 0 has two of
// the three close-ups, and both use the design id closeup-0.
TEST(RecipePlacer, CloseUps) {
  using Shot = RecipePlan::Shot;
  const auto t = timelineOf({seg("s1", 0, 60000)});
  const std::vector<Shot> shots{{0, 3000, std::nullopt}, {3000, 10000, 0}, {10000, 20000, 1}, {20000, 60000, 0}};
  const std::map<int, RecipeMoments::Face> faces{{0, {0.3, 0.4, 0.2}}, {1, {0.7, 0.4, 0.2}}};
  const auto p = placing({}, {}, t, shots, faces, {"Ann", "Ben"});
  EXPECT_EQ(p.placed, (std::vector<std::string>{"3 close-ups for 2 speakers"}));
  const Timeline& out = p.document.timeline;
  ASSERT_EQ(out.segments.size(), 4u);
  EXPECT_FALSE(out.segments[0].design);
  EXPECT_EQ(out.segments[1].design->id, "closeup-0");
  EXPECT_EQ(out.segments[1].design->name, "Close-up: Ann");
  EXPECT_EQ(out.segments[1].design->summary, "Ann, cut from the wide shot");
  EXPECT_EQ(out.segments[2].design->name, "Close-up: Ben");
  EXPECT_EQ(out.segments[3].design->id, "closeup-0");

  // The only face belongs to speaker 4, whom no shot names.
  EXPECT_TRUE(placing({}, {}, t, shots, {{4, {0.5, 0.5, 0.2}}}).placed.empty());
  // Speakers count from 0, so number 2 lies past the two names and is called Speaker 3.
  const auto third = placing({}, {}, t, {{0, 5000, 2}}, {{2, {0.5, 0.5, 0.2}}}, {"Ann", "Ben"});
  EXPECT_EQ(third.document.timeline.segments[0].design->name, "Close-up: Speaker 3");
}

// The picture is enlarged until the face, 0.25 high, takes up 0.32 of the frame: 0.32 / 0.25 =
// 1.28. Its centre goes to the middle across and 0.42 down, so x = 0.5 − 0.5 × 1.28 = −0.14 and y
// = 0.42 − 0.5 × 1.28 = −0.22.
TEST(RecipePlacer, CloseUpFraming) {
  const RecipeMoments::Face face{0.5, 0.5, 0.25};
  const auto wide = closeUpSlot(face, 1920, 1080, 16.0 / 9);
  EXPECT_NEAR(wide.x, -0.14, 1e-9);
  EXPECT_NEAR(wide.y, -0.22, 1e-9);
  EXPECT_NEAR(wide.w, 1.28, 1e-9);
  EXPECT_NEAR(wide.h, 1.28, 1e-9);
  EXPECT_EQ(wide.radius, 0);
  EXPECT_EQ(wide.fit, LayoutDesign::Slot::Fit::fill);
  // A frame without width gives the slot that fills the frame, so no division by zero can happen.
  EXPECT_EQ(closeUpSlot(face, 0, 1080, 1.5), LayoutDesign::Slot::at(0, 0, 1, 1, 0));
  // A face far to the side is held so that the picture still covers the frame.
  const auto edge = closeUpSlot({0.98, 0.5, 0.25}, 1920, 1080, 16.0 / 9);
  // Centring this face would put the picture's right edge at 0.5 + 0.02 × 1.28 = 0.5256 and leave
  // the rest of the frame empty, so the slot is moved until that edge is at 1.
  EXPECT_NEAR(edge.x + edge.w, 1, 1e-9);

  // A square screen: the tall frame is 1080 wide, the wide one 1920.
  const auto square = place({}, {{0, 5000, 0}}, {}, {{0, face}}, {}, documentOf(timelineOf({seg("s1", 0, 60000)})),
                            16.0 / 9, {1080, 1080});
  const auto& design = *square.document.timeline.segments[0].design;
  // The picture is 1.28 × 1080 = 1382.4 high and, at 16:9, 2457.6 wide. Centred, it starts at 540
  // − 1228.8 = −688.8. Slots are fractions of the frame, hence the division by 1080.
  EXPECT_NEAR(design.tall.camera->w, 2457.6 / 1080, 1e-9);
  EXPECT_NEAR(design.tall.camera->x, -688.8 / 1080, 1e-9);
  EXPECT_NEAR(design.wide->camera->w, 1.28, 1e-9);
}

TEST(RecipePlacer, DesignStretchesAndPushedItems) {
  LayoutDesign d;
  d.id = "x";
  const auto t = timelineOf({seg("s1", 0, 10000), seg("s2", 10000, 20000)});
  // An end within 1 ms of a boundary makes no split.
  const auto near = applyDesign(d, 10000.5, 20000, t);
  ASSERT_EQ(near.segments.size(), 2u);
  EXPECT_FALSE(near.segments[0].design);
  EXPECT_TRUE(near.segments[1].design);
  // Both ends fall inside a segment, so two segments become four: 0 to 2000, 2000 to 10000, 10000
  // to 15000 and 15000 to 20000. The middle two get the design.
  const auto inside = applyDesign(d, 2000, 15000, t);
  ASSERT_EQ(inside.segments.size(), 4u);
  EXPECT_EQ(inside.segments[0].sourceEndMs, 2000);
  EXPECT_FALSE(inside.segments[0].design);
  EXPECT_TRUE(inside.segments[1].design && inside.segments[2].design);
  EXPECT_FALSE(inside.segments[3].design);
  auto locked = t;
  // A locked segment takes no design, even when the stretch covers it completely.
  locked.segments[1].locked = true;
  EXPECT_FALSE(applyDesign(d, 0, 20000, locked).segments[1].design);

  auto items = t;
  TrackItem a, b;
  a.anchor = Anchor::output(999.6);
  b.anchor = Anchor::output(999.4);
  items.tracks.push_back(::brevanto::testing::track("t1", Track::Kind::overlay, {a, b}));
  // An anchor 0.4 ms before the point counts as being at it and moves by 500; one 0.6 ms before it
  // stays. The shifted anchor is not rounded.
  const auto shifted = shiftOutputItems(1000, 500, items);
  EXPECT_EQ(shifted.tracks[0].items[0].anchor, Anchor::output(1499.6));
  EXPECT_EQ(shifted.tracks[0].items[1].anchor, Anchor::output(999.4));
}

// Rounding to whole seconds comes before the split into minutes and seconds, so 59500 becomes 60 s
// and reads 1:00, never 0:60.
TEST(RecipePlacer, TimeLabels) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"}, {59499, "0:59"}, {59500, "1:00"}, {61500, "1:02"}, {600000, "10:00"}};
  for (const auto& [ms, text] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(timeLabel(ms), text);
  }
}

std::vector<std::uint8_t> grey(int w, int h) {
  // Four bytes per pixel. The cast comes first so that the product is worked out in size_t and not
  // in int.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 128);
  return px;
}

// w is the width of the picture, needed to find the row: the pixel starts at byte (y × w + x) × 4.
// x and y must lie inside the picture, as nothing is checked here.
void paintGreen(std::vector<std::uint8_t>& px, int w, int x, int y) {
  auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
  p[0] = 20, p[1] = 200, p[2] = 30, p[3] = 255;
}

TEST(RecipePlacer, ScreenQuad) {
  const int W = 200, H = 100;
  auto px = grey(W, H);
  for (int y = 25; y < 75; ++y)
    for (int x = 50; x < 150; ++x) paintGreen(px, W, x, y);
  const auto quad = screenQuad(px, W, H, 0.006);
  ASSERT_TRUE(quad);
  // Corners at the pixel centres, pushed 1.2 % of their distance away from the middle.
  const double cx = 100, cy = 50;
  // The painted columns run from 50 to 149 and the rows from 25 to 74; a pixel's centre lies half
  // a pixel further. The order is clockwise from the top left. For that corner, x is 50.5 + 0.012
  // × (50.5 − 100) = 49.906, and divided by 200 that is 0.24953.
  const std::pair<double, double> corners[] = {{50.5, 25.5}, {149.5, 25.5}, {149.5, 74.5}, {50.5, 74.5}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR((*quad)[i].x, (corners[i].first + 0.012 * (corners[i].first - cx)) / W, 1e-12);
    EXPECT_NEAR((*quad)[i].y, (corners[i].second + 0.012 * (corners[i].second - cy)) / H, 1e-12);
  }

  // The disc covers about a quarter of the picture, so it is its shape that rules it out and not
  // its size.
  auto round = grey(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((x - 100) * (x - 100) + (y - 50) * (y - 50) < 40 * 40) paintGreen(round, W, x, y);
  EXPECT_FALSE(screenQuad(round, W, H, 0.006));

  // 25 of 20000 pixels are 0.125 %.
  auto speck = grey(W, H);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) paintGreen(speck, W, x, y);
  EXPECT_FALSE(screenQuad(speck, W, H, 0.006));  // under 2 % of the picture

  EXPECT_FALSE(screenQuad(grey(2, 100), 2, 100, 0.006));
  // Sizes that do not fit the bytes are refused before any byte is read.
  const std::vector<std::uint8_t> small(64, 0);
  EXPECT_FALSE(screenQuad(small, 3, 6, 0.006));
  EXPECT_FALSE(screenQuad(small, -4, -4, 0.006));
  EXPECT_FALSE(screenQuad(small, std::int64_t{1} << 32, std::int64_t{1} << 31, 0.006));
  EXPECT_FALSE(screenQuad(small, std::int64_t{1} << 62, 4, 0.006));
}

}  // namespace
}  // namespace brevanto
