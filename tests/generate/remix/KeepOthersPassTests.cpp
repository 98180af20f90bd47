// Following the swapped person, choosing the others to keep, and the keep-others
// pass and step on small made-up clips whose people are boxes of one colour each.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <tuple>

#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/FlowRunner.h"
#include "generate/PersonLooks.h"
#include "generate/PodManager.h"
#include "generate/remix/KeepOthersStep.h"
#include "generate/remix/KeepOthersTracker.h"
#include "generate/remix/KeepOthersVideo.h"
#include "generate/remix/RemixFollowUp.h"
#include "platform/video/BgraVideo.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
namespace K = KeepOthersMath;
namespace T = KeepOthersTracker;
using K::Mask;

// The far edges x1 and y1 are excluded: block(2, 5, 10, 25) sets columns 2 to 9 and rows 5 to 24,
// 8 × 20 = 160 cells. Without a size given, the grid is 40 × 30.
Mask block(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t w = 40,
           std::int64_t h = 30) {
  Mask m(w, h);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) m.set(x, y);
  return m;
}

// The candidates of these tests share one shade and the same 0.3, so nothing but the mask can tell
// one from another.
T::Candidate person(const Mask& m, double shade = 0.5) { return {m, {shade, shade, shade}, 0.3}; }

// Points are shares of the picture, not cells: on the 40 × 30 grid {0.8, 0.5} is (32, 15), inside
// the right block.
TEST(KeepOthersTracker, PicksByPointsThenFollowsThroughGapsAndMerges) {
  const Mask left = block(2, 5, 10, 25), right = block(28, 5, 36, 25);
  // Points on the right person pick it; points on nobody pick the nearest centroid;
  // no points pick the largest.
  EXPECT_EQ(T::pickSwapped({person(left), person(right)}, {{0.8, 0.5}}), 1u);
  // {0.4, 0.5} is cell (16, 15), on nobody. The left centroid (6, 15) is 10 cells away and the
  // right one (32, 15) is 16, so the left person wins.
  EXPECT_EQ(T::pickSwapped({person(left), person(right)}, {{0.4, 0.5}}), 0u);
  // 160 cells against 2 × 3 = 6.
  EXPECT_EQ(T::pickSwapped({person(left), person(block(28, 5, 30, 8))}, {}), 0u);
  // A lone candidate is picked however far the point lies from it.
  EXPECT_EQ(T::pickSwapped({person(right)}, {{0.0, 0.0}}), 0u);
  EXPECT_TRUE(T::assign({}, {}).empty());

  // The right one is swapped: followed while it moves, kept through a frame without
  // anyone, and a frame where it merges with the left one says so.
  std::vector<std::vector<T::Candidate>> frames = {
      {person(left), person(right)},
      {person(block(27, 5, 35, 25)), person(left)},
      {},
      {person(left), person(block(26, 5, 34, 25))},
      {person(block(2, 5, 34, 25))},
  };
  // The point is for the start of the track. After that each frame is matched to the person
  // followed so far, and the result holds one entry per frame, empty frames included.
  const auto got = T::assign(frames, {{0.8, 0.5}});
  ASSERT_EQ(got.size(), frames.size());
  EXPECT_EQ(got[0], (T::Assignment{1, false}));
  // The number is a position in that frame's own list. It goes from 1 to 0 because the list is in
  // another order, while the person followed is the same.
  EXPECT_EQ(got[1], (T::Assignment{0, false}));
  EXPECT_EQ(got[2], (T::Assignment{std::nullopt, false}));
  // The empty frame before this one didn't lose the track: the block at 26 to 34 is matched to the
  // one last seen at 27 to 35, not to the left person.
  EXPECT_EQ(got[3], (T::Assignment{1, false}));
  // The single mask spans columns 2 to 33 and so covers both people. It is still assigned, and the
  // second member marks the merge.
  EXPECT_EQ(got[4], (T::Assignment{0, true}));
  // A first frame without anyone: the track starts on the largest of the next.
  const auto late = T::assign({{}, {person(block(28, 5, 30, 8)), person(left)}}, {{0.9, 0.2}});
  // {0.9, 0.2} is cell (36, 6), much nearer to the small block than to the left person. That the
  // 160-cell person is taken all the same shows that the points don't carry over to a later frame.
  EXPECT_EQ(late[1], (T::Assignment{1, false}));
}

// The first argument lists which of the frame's candidates are remembered. With an empty list
// nothing is added and the entries already held grow older.
TEST(KeepOthersTracker, RememberedOthersAgeOut) {
  std::vector<T::Remembered> others;
  const std::vector<T::Candidate> first = {person(block(0, 0, 4, 4))};
  T::remember({0}, first, others);
  const std::vector<T::Candidate> elsewhere = {person(block(20, 20, 24, 24))};
  // The candidate stands in the opposite part of the grid, so it can't be taken for the remembered
  // person and reset the age. The entry is still there at age 24, and the next call drops it.
  for (int i = 0; i < 24; ++i) T::remember({}, elsewhere, others);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].age, 24);
  T::remember({}, elsewhere, others);
  EXPECT_TRUE(others.empty());
}

// The third argument of others() is the position of the swapped person in the source masks. The
// masks in the second list come from the swapped frame and widen the person they overlap, so that
// both the filmed and the generated outline are covered.
TEST(KeepOthersChoice, OthersWeightsAndFlags) {
  K::Tuning t;
  const Mask swapped = block(5, 5, 15, 25), near = block(14, 5, 17, 25), far = block(28, 5, 36, 25);
  // A swapped-frame mask adds to the source person it overlaps most.
  const auto found = KeepOthersVideo::others({swapped, far}, {block(5, 5, 16, 26), block(30, 4, 37, 26)}, 0, t);
  ASSERT_EQ(found.others.size(), 1u);
  EXPECT_EQ(found.others[0].second, 1.0);
  // The mask at 30 to 37 reaches one column and two rows beyond the far person, so joining the two
  // must give more cells than the 160 filmed ones.
  EXPECT_GT(found.others[0].first.count(), far.count());
  EXPECT_GT(found.person.count(), swapped.count());
  // A person mostly on the grown swapped one is not pasted.
  const auto touching = KeepOthersVideo::others({swapped, near}, {}, 0, t);
  // The near person has 3 columns and shares one with the swapped person, a third of its cells. It
  // is the growing of the swapped mask that takes it past the limit. It stays in the list with
  // weight 0 instead of being removed.
  EXPECT_EQ(touching.others[0].second, 0.0);
  // Position 3 is past the end of a list of one, and gives an empty 1 × 1 mask as the person.
  EXPECT_EQ(KeepOthersVideo::others({swapped}, {}, 3, t).person, Mask(1, 1));
  const std::vector<T::Assignment> assignments = {{0, false}, {std::nullopt, false}, {0, false}};
  // A frame counts when the swapped person was found in it and there is somebody else to keep. The
  // second frame fails on the first condition, the third on the second.
  EXPECT_EQ(KeepOthersVideo::frameFlags(assignments, t, {{swapped, far}, {swapped, far}, {swapped}}, {{}, {}, {}}),
            (std::vector<std::uint8_t>{1, 0, 0}));
  t.keepBackground = true;
  // With the background kept, a frame holding the swapped person alone counts too. A frame where
  // that person wasn't found still doesn't, since there is nothing to leave out of the paste.
  EXPECT_EQ(KeepOthersVideo::frameFlags(assignments, t, {{swapped, far}, {swapped, far}, {swapped}}, {{}, {}, {}}),
            (std::vector<std::uint8_t>{1, 0, 1}));
  const auto points = KeepOthersVideo::normalizedPoints({{0, 0}, {99, 49}}, 100, 50);
  // A point stands for the middle of its pixel: (0 + 0.5) / 100 = 0.005 and (49 + 0.5) / 50 =
  // 0.99. This keeps the first and last pixels off the very edges 0 and 1.
  EXPECT_EQ(points, (std::vector<K::Point>{{0.005, 0.01}, {0.995, 0.99}}));
  EXPECT_TRUE(KeepOthersVideo::normalizedPoints({{1, 1}}, 0, 50).empty());
  EXPECT_TRUE(KeepOthersVideo::normalizedPoints({{std::nan(""), 1}}, 10, 50).empty());
}

// People by key colour: red or blue is the swapped person, green the other one.
std::vector<Mask> keyColourMasks(const K::Frame& f, std::int64_t gw, std::int64_t gh) {
  Mask swapped(gw, gh), other(gw, gh);
  for (std::int64_t i = 0; i < gh; ++i)
    for (std::int64_t j = 0; j < gw; ++j) {
      // Each grid cell reads the one pixel near its middle. For a width of 160 on 40 columns,
      // column 0 reads pixel 80 / 40 = 2 and column 39 reads 6320 / 40 = 158.
      const auto x = std::min<std::int64_t>(f.width - 1, (j * f.width + f.width / 2) / gw);
      const auto y = std::min<std::int64_t>(f.height - 1, (i * f.height + f.height / 2) / gh);
      const std::uint8_t* p = f.bytes.data() + (y * f.width + x) * 4;
      // Pixels are four bytes in the order blue, green, red, alpha, and rows follow each other
      // without padding.
      const int b = p[0], g = p[1], r = p[2];
      // Red is the person as filmed and blue the same person after the swap, so one rule serves
      // both clips. The grey background has three equal channels and can't pass, and the margins
      // leave room for what the video coding does to the colours.
      if ((r > 150 && g < 90 && b < 90) || (b > 150 && r < 90 && g < 90)) swapped.set(j, i);
      // The limit of 60 lies below both greens drawn by Clips, 0xA0 = 160 in the reference and
      // 0x50 = 80 in the swap.
      if (g > 60 && r < 50 && b < 50) other.set(j, i);
    }
  std::vector<Mask> out;
  // The red or blue person comes first when present. Empty masks are left out, so the length of
  // the list is the number of people seen, which peopleCount relies on.
  for (const Mask& m : {swapped, other})
    if (!m.empty()) out.push_back(m);
  return out;
}

struct Clips {
  // The folder must stay declared above the two paths: members are initialised in the order of
  // declaration, and both paths are built from it.
  testing::ScratchFolder dir;
  fs::path reference = dir / "reference.mp4";
  fs::path swapped = dir / "swap.mov";
  // The reference at 25 a second: a red person on the left and, when asked, a green
  // one on the right; the swap at 16 a second with the red one drawn blue and the
  // green one darker, with a tone of its own.
  explicit Clips(bool other = true) {
    const std::string second = other ? ",drawbox=x=110:y=20:w=30:h=60:color=0x00A000:t=fill" : "";
    // 40 frames at 25 a second last 1.6 s, longer than the swap's 1.25 s, so there is a filmed
    // frame for every moment of the swap.
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=25", "-vf",
                     "drawbox=x=20:y=20:w=30:h=60:color=red:t=fill" + second, "-frames:v", "40", "-c:v", "libx264",
                     "-pix_fmt", "yuv420p", reference.string()});
    const std::string darker = other ? ",drawbox=x=110:y=20:w=30:h=60:color=0x005000:t=fill" : "";
    // The sine source has no end of its own. -t 1.25 cuts it to the length of the picture, 20
    // frames / 16 = 1.25 s.
    testing::ffmpeg({"-f",
                     "lavfi",
                     "-i",
                     "color=c=gray:s=160x90:r=16",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=500:sample_rate=48000",
                     "-vf",
                     "drawbox=x=20:y=20:w=30:h=60:color=blue:t=fill" + darker,
                     "-frames:v",
                     "20",
                     "-t",
                     "1.25",
                     "-c:v",
                     "libx264",
                     "-pix_fmt",
                     "yuv420p",
                     "-c:a",
                     "pcm_s16le",
                     swapped.string()});
  }
};

// Returns blue, green, red, in that order. Frames are counted from 0 by decoding from the start,
// and the clip must have the frame asked for, because the result is used without a check.
std::array<int, 3> pixel(const fs::path& video, int x, int y, int frame = 0) {
  BgraVideoReader reader(video);
  std::optional<BgraVideoReader::Timed> f;
  for (int i = 0; i <= frame; ++i) f = reader.next();
  const std::uint8_t* p = f->frame.bytes.data() + (static_cast<std::size_t>(y) * f->frame.width + x) * 4;
  return {p[0], p[1], p[2]};
}

TEST(KeepOthersPass, PutsTheOtherPersonBackAsFilmedWithTheSwapsTimingAndSound) {
  Clips clips;
  const fs::path out = clips.dir / "swap-others.mp4";
  std::vector<double> progress;
  // No points are given and the two people are drawn the same size. The checks below expect the
  // red one to be followed, which keyColourMasks lists first.
  const auto report = KeepOthersVideo::render(
      clips.swapped, clips.reference, {}, KeepOthersStep::tuning(false), keyColourMasks,
      [&](double p) { progress.push_back(p); }, out);
  EXPECT_EQ(report.frames, 20);
  EXPECT_EQ(report.kept, 20);
  EXPECT_EQ(report.withOthers, 20);
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  const auto probe = testing::ffprobe(out, {"-show_streams", "-count_frames"});
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "20");
  EXPECT_EQ(probe["streams"][0]["r_frame_rate"], "16/1");
  // The swap carries PCM sound, so AAC here shows that the sound was encoded anew for the new file
  // and not copied.
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  // The other person is the reference's green; the swapped one stays as generated.
  const auto other = pixel(out, 125, 50, 10), swapped = pixel(out, 35, 50, 10);
  // Frame 10 of the swap is at 10 / 16 = 0.625 s. At 25 a second that is 15.6 frames into the
  // reference, so frame 15 is the one on screen.
  const auto filmed = pixel(clips.reference, 125, 50, 15), generated = pixel(clips.swapped, 125, 50, 10);
  EXPECT_NEAR(other[1], filmed[1], 8);
  // Guards the check above: if the filmed and generated greens were close, that check would pass
  // even with nothing pasted.
  EXPECT_GT(std::abs(filmed[1] - generated[1]), 40);
  EXPECT_GT(swapped[0], 180);
  EXPECT_LT(swapped[2], 60);
}

TEST(KeepOthersPass, TheBackgroundToo) {
  Clips clips;
  const fs::path out = clips.dir / "swap-others.mp4";
  const auto report = KeepOthersVideo::render(clips.swapped, clips.reference, {}, KeepOthersStep::tuning(true),
                                              keyColourMasks, {}, out);
  EXPECT_EQ(report.kept, 20);
  // Frame 5 is at 0.3125 s, between reference frames 7 and 8. Nothing moves in the clip, so either
  // gives the same colour.
  EXPECT_NEAR(pixel(out, 125, 50, 5)[1], pixel(clips.reference, 125, 50, 8)[1], 8);
  // Even with the whole background taken from the reference, the swapped person must stay blue.
  EXPECT_GT(pixel(out, 35, 50, 5)[0], 180);
}

// The center is built on the pod manager. Members are destroyed in reverse order, so pods must
// stay declared first to outlive it.
struct CenterFixture {
  testing::ScratchFolder dir;
  std::unique_ptr<PodManager> pods = std::make_unique<PodManager>(
      fs::path{}, [] { return std::optional<std::string>(); }, std::vector<std::chrono::seconds>{}, nullptr,
      [] { return false; });
  std::unique_ptr<GenerateCenter> center = std::make_unique<GenerateCenter>(*pods, false, dir / "support");
};

// Both ends give a path as the result, so a caller can go on with whatever file comes back. The
// status tells them apart.
TEST(KeepOthersStep, PublishesItsEndsAndNobodyElseGivesNoFile) {
  testing::ensureOffscreenApplication();
  struct Case {
    bool other;
    KeepOthersStatus::Stage::Kind kind;
  } cases[] = {{true, KeepOthersStatus::Stage::Kind::done}, {false, KeepOthersStatus::Stage::Kind::skipped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    Clips clips(c.other);
    CenterFixture f;
    std::vector<double> seenProgress;
    // Progress is recorded from the working stage alone. The first value must be 0, so the status
    // is published before any frame is done.
    f.center->keepOthers().observe([&](const std::optional<KeepOthersStatus>& s) {
      if (s && s->stage.kind == KeepOthersStatus::Stage::Kind::working) seenProgress.push_back(s->progress);
    });
    const auto result =
        testing::runTask(KeepOthersStep::run(*f.center, clips.swapped, clips.reference, {}, false, keyColourMasks),
                         testing::Waiting::throughout);
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
    const auto& status = f.center->keepOthers().get();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->stage.kind, c.kind);
    ASSERT_TRUE(status->report);
    EXPECT_EQ(status->report->frames, 20);
    const Json d = status->dictionary();
    EXPECT_EQ(d["frames"], 20);
    EXPECT_FALSE(seenProgress.empty());
    EXPECT_EQ(seenProgress.front(), 0);
    if (c.other) {
      EXPECT_EQ(std::get<fs::path>(result), clips.dir / "swap-others.mp4");
      EXPECT_EQ(d["status"], "Done");
      EXPECT_EQ(status->progress, 1.0);
    } else {
      // With nobody else in the picture the step hands back the swapped video itself and writes no
      // file.
      EXPECT_EQ(std::get<fs::path>(result), clips.swapped);
      EXPECT_EQ(d["status"], std::string("Skipped: ") + KeepOthersStep::kNobodyElse);
      EXPECT_EQ(d["framesKept"], 0);
      EXPECT_FALSE(fs::exists(clips.dir / "swap-others.mp4"));
    }
    // A name starting with a dot would be a hidden working file left in the user's folder.
    for (const auto& e : fs::directory_iterator(clips.dir.path()))
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

TEST(KeepOthersStep, StatusTextsAndAFailureKeepsItsSentence) {
  testing::ensureOffscreenApplication();
  KeepOthersStatus working{KeepOthersStatus::Stage::working(), 0.125, "/v/clip.mov", std::nullopt};
  // 0.125 is 12.5 percent and rounds up to 13. Without a report the dictionary has no frame
  // counts.
  EXPECT_EQ(working.dictionary(),
            (Json{{"source", "/v/clip.mov"}, {"status", "Keeping everyone else as filmed…"}, {"percent", 13}}));
  working.progress = 0;
  EXPECT_EQ(working.dictionary()["percent"], 0);
  KeepOthersStatus a = working, b = working;
  a.report = KeepOthersReport{10, 5, 5, KeepOthersTiming::frameIndexed(16)};
  b.report = KeepOthersReport{10, 5, 5, KeepOthersTiming::frameIndexed(15)};
  // The two reports differ in nothing but the timing, so comparing statuses must look at that as
  // well.
  EXPECT_NE(a, b);
  b.report->timing = KeepOthersTiming::frameIndexed(16);
  EXPECT_EQ(a, b);
  struct Names {
    const char* in;
    const char* out;
  } names[] = {{"/F/clip.mov", "/F/clip-others.mp4"},
               {"/F/clip.final.mp4", "/F/clip.final-others.mp4"},
               {"/F/take", "/F/take-others.mp4"}};
  for (const Names& n : names) EXPECT_EQ(KeepOthersStep::outputFor(n.in), fs::path(n.out));

  // A swapped video that is not a video fails the step with its own sentence.
  CenterFixture f;
  writeFileAtomically(f.dir / "not-a-video.mp4", "nothing here");
  const auto result = testing::runTask(
      KeepOthersStep::run(*f.center, f.dir / "not-a-video.mp4", f.dir / "not-a-video.mp4", {}, false, keyColourMasks),
      testing::Waiting::throughout);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  // A failure stays published so that it can be shown, unlike a stop, which clears the status.
  ASSERT_TRUE(f.center->keepOthers().get());
  EXPECT_EQ(f.center->keepOthers().get()->stage.kind, KeepOthersStatus::Stage::Kind::failed);
}

TEST(KeepOthersStep, ASecondRunLeavesTheLiveOneAloneAndAStopClearsIt) {
  testing::ensureOffscreenApplication();
  Clips clips;
  CenterFixture f;
  std::stop_source stop;
  std::optional<fs::path> out;
  std::string error;
  // The pass holds at its first frame until the stop: the second run certainly meets a live one.
  const std::stop_token held = stop.get_token();
  // The 20 s limit ends the wait even if the stop never comes, so a broken test fails instead of
  // hanging.
  const KeepOthersVideo::PersonMasks holding = [held](const K::Frame& frame, std::int64_t gw, std::int64_t gh) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held.stop_requested() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return keyColourMasks(frame, gw, gh);
  };
  // Starts the run and returns while it is still held; out or error is filled in later. The status
  // must already be there at this point, since it is what the second run is refused by.
  testing::taskInto(
      KeepOthersStep::run(*f.center, clips.swapped, clips.reference, {}, false, holding, stop.get_token()), out, error);
  ASSERT_TRUE(f.center->keepOthers().get());
  const auto live = f.center->keepOthers().get();
  const auto second =
      testing::runTask(KeepOthersStep::run(*f.center, clips.swapped, clips.reference, {}, true, keyColourMasks));
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(second), KeepOthersStep::kAlreadyRunning);
  // Stage and source are compared, not the whole status, because the second run asks for other
  // settings and must leave no trace in the live one's entry.
  EXPECT_EQ(f.center->keepOthers().get()->stage, live->stage);
  EXPECT_EQ(f.center->keepOthers().get()->source, live->source);
  stop.request_stop();
  // Waits for either outcome, so a run that finishes in spite of the stop shows up at once in the
  // checks below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return out || !error.empty(); }, 20000));
  EXPECT_EQ(error, "Cancelled.");
  EXPECT_FALSE(f.center->keepOthers().get());
  EXPECT_FALSE(fs::exists(clips.dir / "swap-others.mp4"));
  for (const auto& e : fs::directory_iterator(clips.dir.path()))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST(RemixFollowUp, WaitsForTheJobThenKeepsOthersAndSharpensWhatItGave) {
  testing::ensureOffscreenApplication();
  // The first MP4 in the list is taken, whatever the case of its extension. Pictures and .mov
  // files are passed over, which is why the swap is copied to swap.MP4 below.
  EXPECT_EQ(RemixFollowUp::videoOf({"/j/a.png", "/j/b.MP4", "/j/c.mp4"}), fs::path("/j/b.MP4"));
  EXPECT_FALSE(RemixFollowUp::videoOf({"/j/a.png", "/j/b.mov"}));
  Clips clips;
  const fs::path swapMp4 = clips.dir / "swap.MP4";
  fs::copy_file(clips.swapped, swapMp4);
  struct Case {
    const char* name;
    FlowRunner::Job::Phase phase;
    std::vector<fs::path> files;
    std::optional<bool> keepOthers;
    bool keepStatus;
    // The video the face step must be given: the keep-others result when that step ran, the job's
    // own video when it was off, and nothing when the job failed or gave no video.
    std::optional<fs::path> faceSource;
  } cases[] = {
      {"failed job", FlowRunner::Job::Phase::failed, {}, true, false, std::nullopt},
      {"no mp4", FlowRunner::Job::Phase::done, {clips.dir / "a.png"}, true, false, std::nullopt},
      {"keep off", FlowRunner::Job::Phase::done, {clips.dir / "a.png", swapMp4}, false, false, swapMp4},
      {"keep on", FlowRunner::Job::Phase::done, {swapMp4}, true, true, clips.dir / "swap-others.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CenterFixture f;
    // A catalogue without a refiner: the face step ends at once, saying so.
    f.center->catalog().setCatalogDocument(FlowCatalog::Document{});
    FlowRunner::Job job;
    job.id = "abcd1234";
    // The job is still rendering when the follow-up begins, so it has to wait for the change made
    // further down.
    job.phase = FlowRunner::Job::Phase::rendering;
    f.center->runner().setJob(job);
    RemixFollowUp::Asked asked{job.id, clips.reference, {}, c.keepOthers, true, std::nullopt, {}};
    RemixFollowUp::follow(*f.center, asked, {{}, keyColourMasks, std::chrono::milliseconds(10)});
    // The step is counted as soon as follow() returns. Otherwise the wait for 0 below could pass
    // before anything had begun.
    ASSERT_EQ(f.center->runningSteps(), 1u);
    job.phase = c.phase;
    job.files = c.files;
    f.center->runner().setJob(job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.center->runningSteps() == 0; }, 20000));
    EXPECT_EQ(f.center->keepOthers().get().has_value(), c.keepStatus);
    if (c.keepStatus) {
      EXPECT_EQ(f.center->keepOthers().get()->stage.kind, KeepOthersStatus::Stage::Kind::done);
    }
    // Must stop the case on a mismatch, since the lines below read the status without checking it.
    ASSERT_EQ(f.center->faceRefine().get().has_value(), c.faceSource.has_value());
    if (c.faceSource) {
      EXPECT_EQ(f.center->faceRefine().get()->source, *c.faceSource);
      EXPECT_EQ(f.center->faceRefine().get()->stage, FaceRefineStatus::Stage::skipped(FaceRefineStep::kNoRefiner));
    }
  }
}

// Samples lie at 0, 0.5, 1 s and so on, and the limit itself is excluded: 3 s ends at 2.5 and
// misses a person arriving at 2.8, while 3.5 s still looks at 3.0. The first frame is looked at
// even when the limit is 0.
TEST(KeepOthersPass, PeopleAreCountedEveryHalfSecondUpToTheLimit) {
  testing::ScratchFolder dir;
  struct Case {
    const char* name;
    double seconds;     // length of the clip
    double secondFrom;  // when the second person steps in
    double limit;
    int count;
  } cases[] = {
      {"a short clip is looked at only at 0", 0.2, 0.1, 5, 1},      {"the second person seen at 1.5 s", 4, 1.2, 3, 2},
      {"the last sample of a 3 s limit is at 2.5 s", 4, 2.8, 3, 1}, {"a 3.5 s limit also looks at 3 s", 4, 2.8, 3.5, 2},
      {"a limit of 0 looks at the first frame", 4, 0.05, 0, 1},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = dir / ("people-" + std::to_string(made++) + ".mp4");
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=10", "-vf",
                     "drawbox=x=20:y=20:w=30:h=60:color=red:t=fill,drawbox=x=110:y=20:w=30:h=60:color=0x00A000:t=fill:"
                     "enable='gte(t," +
                         std::to_string(c.secondFrom) + ")'",
                     "-t", std::to_string(c.seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
    EXPECT_EQ(KeepOthersVideo::peopleCount(clip, c.limit, keyColourMasks), c.count);
  }
}

// Looks that say where the swapped person stands, and record what they were asked.
class PointingLooks : public PersonLooks {
 public:
  std::optional<Frame> frame;
  // In pixels of the width and height handed to findPerson, not in shares of the picture.
  std::vector<std::pair<double, double>> found;
  bool nobody = false;
  std::vector<fs::path> framesAsked;
  std::vector<std::tuple<fs::path, double, double>> findsAsked;
  QCoro::Task<bool> photoNeedsFullBody(fs::path) override { co_return false; }
  QCoro::Task<std::optional<Frame>> firstFrame(fs::path video) override {
    framesAsked.push_back(video);
    co_return frame;
  }
  QCoro::Task<bool> firstFrameShowsLegs(fs::path) override { co_return false; }
  QCoro::Task<std::vector<std::pair<double, double>>> findPerson(fs::path video, double width, double height) override {
    // Noted before the throw, so a search that finds nobody still counts as asked.
    findsAsked.emplace_back(video, width, height);
    if (nobody) throw Error("Nobody is in the picture.");
    co_return found;
  }
};

TEST(KeepOthersStep, WithoutPointsTheReferencesPersonIsFoundAtTheSwappedFramesSize) {
  testing::ensureOffscreenApplication();
  struct Case {
    const char* name;
    std::vector<K::Point> given;
    std::optional<PersonLooks::Frame> frame;
    bool nobody;
    bool asksFrame, asksFinder;
    bool greenIsSwapped;  // the points name the right-hand person, so the left one is put back
  } cases[] = {
      {"points given are passed on untouched", {{0.8, 0.5}}, PersonLooks::Frame{160, 90}, false, false, false, true},
      {"no points: the finder on the reference", {}, PersonLooks::Frame{160, 90}, false, true, true, true},
      {"an unreadable swapped frame goes on without points", {}, std::nullopt, false, true, false, false},
      {"nobody found goes on without points", {}, PersonLooks::Frame{160, 90}, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clips clips;
    CenterFixture f;
    const auto looks = std::make_shared<PointingLooks>();
    looks->frame = c.frame;
    looks->nobody = c.nobody;
    // (125, 50) lies in the green box, which spans 110 to 140 across and 20 to 80 down. If the
    // finder's answer is used, the green person is therefore the swapped one.
    looks->found = {{125, 50}};
    f.center->setPersonLooks(looks);
    const auto result =
        testing::runTask(KeepOthersStep::run(*f.center, clips.swapped, clips.reference, c.given, false, keyColourMasks),
                         testing::Waiting::throughout);
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
    EXPECT_EQ(looks->framesAsked, c.asksFrame ? std::vector<fs::path>{clips.swapped} : std::vector<fs::path>{});
    if (c.asksFinder) {
      ASSERT_EQ(looks->findsAsked.size(), 1u);
      // The search runs on the reference, but the size comes from the first frame of the swapped
      // video.
      EXPECT_EQ(looks->findsAsked[0], std::make_tuple(fs::path(clips.reference), 160.0, 90.0));
    } else {
      EXPECT_TRUE(looks->findsAsked.empty());
    }
    // Which person was taken for the swapped one shows in what is put back on the left.
    const auto left = pixel(std::get<fs::path>(result), 35, 50, 10);
    // Index 2 is red and index 0 is blue. With green taken for the swapped person, the one on the
    // left counts as somebody else and comes back as filmed.
    if (c.greenIsSwapped)
      EXPECT_GT(left[2], 150) << "the filmed red person is put back";
    else
      EXPECT_GT(left[0], 180) << "the swapped blue person stays";
  }
}

}  // namespace
}  // namespace brevanto
