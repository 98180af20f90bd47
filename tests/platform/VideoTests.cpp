// Exact media time, compositions of source ranges, probing files and decoding
// pictures, on small movies made with the ffmpeg command line (PNG pictures, so
// every pixel is exact).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/video/FrameGrabber.h"
#include "platform/video/MediaAsset.h"
#include "platform/video/MediaComposition.h"
#include "platform/video/VideoDecoder.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

MediaTime ms(double v) { return MediaTime::fromMs(v); }

TEST(MediaTime, ExactSumsComparisonsAndScaling) {
  EXPECT_EQ(MediaTime::fromMs(1000), (MediaTime{600000, 600000}));
  EXPECT_EQ((MediaTime{1, 2}), (MediaTime{300000, 600000}));
  EXPECT_LT((MediaTime{1, 30}), MediaTime::fromMs(33.34));
  // A third of a second at a timescale of 30 and at 600000 add up exactly.
  const MediaTime sum = MediaTime{10, 30} + MediaTime::fromMs(2000);
  EXPECT_EQ(sum.timescale, 600000);
  EXPECT_EQ(sum, (MediaTime{7, 3}));
  // Timescales whose common multiple does not fit take the larger one.
  EXPECT_EQ((MediaTime{1, 2147483629} + MediaTime{1, 2147483587}).timescale, 2147483629);
  // Ten seconds at speed 1.5, and half-way rounding away from zero.
  EXPECT_EQ(ms(10000).scaled(ms(6666.666666), ms(10000)).value, 4000000);
  EXPECT_EQ(MediaTime::fromSeconds(0.5 / 600000, 600000).value, 1);
  EXPECT_EQ(MediaTime::fromSeconds(-0.5 / 600000, 600000).value, -1);
  EXPECT_EQ((MediaTime{7, 10}).converted(4).value, 3);  // 2.8 -> 3
  const MediaTimeRange a{ms(0), ms(100)}, b{ms(50), ms(100)};
  EXPECT_EQ(a.intersection(b), (MediaTimeRange{ms(50), ms(50)}));
  EXPECT_TRUE(a.intersection({ms(200), ms(10)}).isEmpty());
}

// Sums, differences and comparisons across many pairs of scales in turn (more than
// are remembered at once), each against the exact rational worked out here.
TEST(MediaTime, SumsAcrossManyScalesInTurnStayExact) {
  const std::int32_t scales[] = {600000, 16384, 90000, 30, 1000, 48000, 44100, 153600000, 1};
  for (int round = 0; round < 3; ++round)
    for (const std::int32_t a : scales)
      for (const std::int32_t b : scales) {
        SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b));
        const MediaTime x{7 * std::int64_t{a} / 3 + round, a}, y{5 * std::int64_t{b} / 4 - round, b};
        // x + y and x - y as (numerator, denominator) at a * b.
        const __int128 n = static_cast<__int128>(x.value) * b, m = static_cast<__int128>(y.value) * a;
        const __int128 d = static_cast<__int128>(a) * b;
        const MediaTime sum = x + y, difference = x - y;
        EXPECT_EQ(x < y, n < m);
        EXPECT_EQ(x == y, n == m);
        if (std::lcm(std::int64_t{a}, std::int64_t{b}) > std::numeric_limits<std::int32_t>::max()) {
          EXPECT_EQ(sum.timescale, std::max(a, b));  // rounded at the larger scale
          continue;
        }
        EXPECT_TRUE(static_cast<__int128>(sum.value) * d == (n + m) * sum.timescale);
        EXPECT_TRUE(static_cast<__int128>(difference.value) * d == (n - m) * difference.timescale);
        EXPECT_EQ(x.converted(b) == x, (static_cast<__int128>(x.value) * b) % a == 0);
      }
  // Adding or taking zero() keeps the other side's value and scale.
  for (const MediaTime t : {MediaTime{-9, 16384}, MediaTime{0, 30}, MediaTime{123456789, 600000}}) {
    SCOPED_TRACE(t.text());
    EXPECT_EQ((t + MediaTime::zero()).text(), t.text());
    EXPECT_EQ((MediaTime::zero() + t).text(), t.text());
    EXPECT_EQ((t - MediaTime::zero()).text(), t.text());
    EXPECT_EQ((MediaTime::zero() - t).text(), (MediaTime{-t.value, t.timescale}).text());
  }
  // Against zero at any scale only the sign counts.
  EXPECT_LT((MediaTime{-1, 7}), MediaTime::zero());
  EXPECT_GT((MediaTime{1, 153600000}), MediaTime::zero());
  EXPECT_EQ((MediaTime{0, 16384}), MediaTime::zero());
  EXPECT_TRUE((MediaTimeRange{ms(5), MediaTime{0, 16384}}).isEmpty());
  EXPECT_TRUE((MediaTimeRange{ms(5), MediaTime{-3, 16384}}).isEmpty());
  EXPECT_FALSE((MediaTimeRange{ms(5), MediaTime{1, 16384}}).isEmpty());
}

// Copies of a source, and paths written alike, share one path; equal paths written
// otherwise still compare equal.
TEST(MediaSource, CopiesShareThePathAndEqualPathsCompareEqual) {
  const MediaSource a{std::filesystem::path("/take/camera.mov"), 0, false, {}};
  const MediaSource copy = a;
  const MediaSource alike{std::string("/take/camera.mov"), 0, false, {}};
  const MediaSource apart{std::string("/take//camera.mov"), 0, false, {}};
  EXPECT_TRUE(copy.file.sharedWith(a.file));
  EXPECT_TRUE(alike.file.sharedWith(a.file));
  EXPECT_FALSE(apart.file.sharedWith(a.file));
  EXPECT_EQ(apart.file.string(), "/take//camera.mov");  // kept as written
  EXPECT_EQ(copy, a);
  EXPECT_EQ(apart, a);  // as paths, component by component
  EXPECT_NE((MediaSource{std::string("/take/angle2.mov"), 0, false, {}}), a);
  EXPECT_EQ(MediaSource{}.file.path(), std::filesystem::path());
}

// Builds on several threads make their paths at once: each spelling is kept once,
// and none is lost or mixed up as the program's store of them grows.
TEST(MediaSource, PathsMadeOnManyThreadsAtOnceAreKeptOnce) {
  constexpr int kThreads = 8, kPaths = 2000;
  auto name = [](int k) { return "/threads/" + std::to_string(k) + ".mov"; };
  std::vector<std::vector<SharedPath>> made(kThreads, std::vector<SharedPath>(kPaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, &name, t] {
      // Each thread in an order of its own (7 and 2000 have no common factor).
      for (int i = 0; i < kPaths; ++i) {
        const int k = (i * 7 + t * 300) % kPaths;
        made[t][k] = SharedPath(name(k));
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kPaths; ++k) {
      ASSERT_EQ(made[t][k].string(), name(k));
      ASSERT_TRUE(made[t][k].sharedWith(made[0][k]));
    }
}

MediaSource file(const std::string& name) { return MediaSource{name, 0, false, {}}; }

TEST(MediaComposition, InsertsShiftLaterContentAndGapsAreEmptyEdits) {
  MediaComposition c;
  const auto video = c.addTrack(MediaType::video, 1);
  ASSERT_EQ(video, 1);
  EXPECT_FALSE(c.addTrack(MediaType::video, 1));  // taken
  const auto chosen = c.addTrack(MediaType::audio);
  ASSERT_TRUE(chosen);
  EXPECT_NE(*chosen, 1);
  c.insert(1, file("a"), {ms(0), ms(1000)}, ms(0));
  // Past the end: an empty edit fills the gap.
  c.insert(1, file("b"), {ms(5000), ms(500)}, ms(1200));
  const auto* t = c.track(1);
  ASSERT_EQ(t->segments.size(), 3u);
  EXPECT_FALSE(t->segments[1].source);
  EXPECT_EQ(t->segments[1].target, (MediaTimeRange{ms(1000), ms(200)}));
  EXPECT_FALSE(t->sampleAt(ms(1100)));
  EXPECT_EQ(t->sampleAt(ms(1300))->time, ms(5100));
  // Inside a segment: it is split and everything after moves later.
  c.insert(1, file("c"), {ms(0), ms(100)}, ms(400));
  ASSERT_EQ(t->segments.size(), 5u);
  EXPECT_EQ(t->segments[0].target, (MediaTimeRange{ms(0), ms(400)}));
  EXPECT_EQ(t->segments[1].source->media.file, "c");
  EXPECT_EQ(t->segments[2].source->range, (MediaTimeRange{ms(400), ms(600)}));
  EXPECT_EQ(t->segments[2].target.start, ms(500));
  EXPECT_EQ(t->sampleAt(ms(1400))->time, ms(5100));
  EXPECT_EQ(c.duration(), ms(1800));
  EXPECT_THROW(c.insert(1, file("d"), {ms(0), ms(0)}, ms(0)), MediaError);
  EXPECT_THROW(c.insert(7, file("d"), {ms(0), ms(10)}, ms(0)), MediaError);
}

TEST(MediaComposition, ScalingARangeChangesItsSpeedOnEveryTrack) {
  MediaComposition c;
  c.addTrack(MediaType::video, 1);
  c.addTrack(MediaType::audio, 2);
  for (std::int32_t id : {1, 2}) {
    c.insert(id, file("s"), {ms(0), ms(10000)}, ms(0));
    c.insert(id, file("s"), {ms(20000), ms(4000)}, ms(10000));
  }
  // Ten seconds played at speed 2 take five; what follows starts five seconds earlier.
  c.scale({ms(0), ms(10000)}, ms(5000));
  for (std::int32_t id : {1, 2}) {
    SCOPED_TRACE(id);
    const auto* t = c.track(id);
    EXPECT_EQ(t->segments[0].target, (MediaTimeRange{ms(0), ms(5000)}));
    EXPECT_EQ(t->segments[1].target.start, ms(5000));
    EXPECT_EQ(t->sampleAt(ms(2500))->time, ms(5000));
    EXPECT_EQ(t->sampleAt(ms(6000))->time, ms(21000));
  }
  EXPECT_EQ(c.duration(), ms(9000));
  // A scale that starts inside a segment splits it, keeping its source times.
  c.scale({ms(6000), ms(2000)}, ms(4000));
  const auto* t = c.track(1);
  EXPECT_EQ(t->sampleAt(ms(5999))->time.ms(), 20999);
  EXPECT_NEAR(t->sampleAt(ms(7000))->time.ms(), 21500, 1e-6);
  EXPECT_EQ(c.duration(), ms(11000));
}

TEST(MediaComposition, ScalingOneTrackLeavesTheOthers) {
  MediaComposition c;
  c.addTrack(MediaType::video, 1);
  c.addTrack(MediaType::video, 100);
  c.insert(1, file("s"), {ms(0), ms(4000)}, ms(0));
  c.insert(100, file("o"), {ms(0), ms(500)}, ms(1000));
  c.insert(100, file("o"), {ms(500), ms(500)}, ms(1500));
  // The first piece played at half speed; the second follows it.
  c.scale(100, {ms(1000), ms(500)}, ms(1000));
  const auto* o = c.track(100);
  EXPECT_EQ(o->segments[1].target, (MediaTimeRange{ms(1000), ms(1000)}));
  EXPECT_EQ(o->segments[2].target.start, ms(2000));
  EXPECT_EQ(o->sampleAt(ms(1500))->time, ms(250));
  EXPECT_EQ(c.track(1)->segments[0].target, (MediaTimeRange{ms(0), ms(4000)}));
  EXPECT_EQ(c.duration(), ms(4000));
}

TEST(MediaSource, ReversedSourcesReadTheFileBackwards) {
  const MediaSource r{"x", 0, true, ms(3000)};
  EXPECT_EQ(r.fileTime(ms(0)), ms(3000));
  EXPECT_EQ(r.fileTime(ms(1000)), ms(2000));
  EXPECT_EQ(r.fileTime(ms(5000)).value, 0);
}

// A 64 x 36 movie of `frames` pictures at 30 frames a second whose red is the
// picture's number, green 4 x and blue 4 y.
std::filesystem::path numberedMovie(const ScratchFolder& dir, const std::string& name, int frames,
                                    const std::vector<std::string>& extra = {}) {
  const auto path = dir / name;
  std::vector<std::string> args{
      "-f", "lavfi", "-i", "color=s=64x36:r=30,format=rgb24,geq=r=N:g=X*4:b=Y*4", "-frames:v", std::to_string(frames)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-c:v", "png", path.string()});
  testing::ffmpeg(args);
  return path;
}

int redOf(const VideoFrame& f) { return f.pixels[0]; }

TEST(MediaAsset, ReadsTracksStartsAndTheDisplayMatrix) {
  ScratchFolder dir;
  const auto plain = numberedMovie(dir, "plain.mov", 30);
  const auto asset = MediaAsset::open(plain);
  ASSERT_EQ(asset->tracks(MediaType::video).size(), 1u);
  EXPECT_TRUE(asset->tracks(MediaType::audio).empty());
  const MediaTrack v = asset->tracks(MediaType::video)[0];
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 36);
  EXPECT_DOUBLE_EQ(v.frameRate, 30);
  EXPECT_EQ(v.timeRange.end(), ms(1000));
  EXPECT_EQ(v.mediaStart.value, 0);
  EXPECT_EQ(v.transform, (std::array<double, 4>{1, 0, 0, 1}));

  // A file that begins with an empty edit starts its media later.
  const auto late = numberedMovie(dir, "late.mov", 30, {"-output_ts_offset", "0.04"});
  EXPECT_NEAR(MediaAsset::open(late)->tracks(MediaType::video)[0].mediaStart.ms(), 40, 1.5);

  // A turned recording says so in its display matrix.
  testing::ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", (dir / "turned.mov").string()});
  EXPECT_EQ(MediaAsset::open(dir / "turned.mov")->tracks(MediaType::video)[0].transform,
            (std::array<double, 4>{0, -1, 1, 0}));

  // Files that cannot be read are named in the error.
  std::ofstream(dir / "notes.mov") << "not a movie";
  for (const std::string name : {"missing.mov", "notes.mov"}) {
    SCOPED_TRACE(name);
    try {
      MediaAsset::open(dir / name);
      ADD_FAILURE() << "opened";
    } catch (const MediaError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(MediaAsset::open(dir.path()), MediaError);
}

TEST(MediaAsset, ReusesWhatItReadUntilTheFileChanges) {
  ScratchFolder dir;
  const auto file = numberedMovie(dir, "angle.mov", 30);
  const auto first = MediaAsset::openReused(file, dir.path());
  EXPECT_EQ(MediaAsset::openReused(file, dir.path()), first);
  EXPECT_EQ(first->tracks(MediaType::video)[0].timeRange.end(), ms(1000));

  // Written again, longer: read again, with its new length.
  numberedMovie(dir, "angle.mov", 60);
  const auto second = MediaAsset::openReused(file, dir.path());
  EXPECT_NE(second, first);
  EXPECT_EQ(second->tracks(MediaType::video)[0].timeRange.end(), ms(2000));

  // Same size, touched: read again too.
  const auto touched = std::filesystem::last_write_time(file) + std::chrono::seconds(5);
  std::filesystem::last_write_time(file, touched);
  EXPECT_NE(MediaAsset::openReused(file, dir.path()), second);

  // A file gone or leading out of its folder is refused, whatever was read before.
  ScratchFolder elsewhere;
  std::filesystem::rename(file, elsewhere.path() / "angle.mov");
  EXPECT_THROW(MediaAsset::openReused(file, dir.path()), MediaError);
  std::filesystem::create_symlink(elsewhere.path() / "angle.mov", file);
  EXPECT_THROW(MediaAsset::openReused(file, dir.path()), MediaError);
}

TEST(MediaAsset, AnotherSpellingOfTheSameFileReusesWhatWasRead) {
  ScratchFolder dir;
  const auto file = numberedMovie(dir, "cam.mov", 30);
  const auto first = MediaAsset::openReused(file, dir.path());
  const std::string folder = dir.path().string();
  for (const std::string& spelling :
       {folder + "/./cam.mov", folder + "//cam.mov", folder + "/../" + dir.path().filename().string() + "/cam.mov"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(MediaAsset::openReused(spelling, dir.path()), first);
    EXPECT_EQ(MediaAsset::findReused(spelling, dir.path()), first);
  }
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), first);
}

TEST(MediaAsset, FindsAFileReadBeforeInItsFolderOnlyWhileItIsTheSameFile) {
  namespace fs = std::filesystem;
  ScratchFolder dir;
  const auto file = numberedMovie(dir, "cam.mov", 30);
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), nullptr);  // never read
  const auto first = MediaAsset::openReused(file, dir.path());
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), first);
  for (const char* name : {"", ".", "..", "./cam.mov", "../cam.mov"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), name), nullptr);
  }

  // Another file put in its place with the same size and time is not the one read.
  ScratchFolder elsewhere;
  fs::copy_file(file, elsewhere.path() / "cam.mov");
  fs::last_write_time(elsewhere.path() / "cam.mov", fs::last_write_time(file));
  fs::copy_file(elsewhere.path() / "cam.mov", dir.path() / "copy.mov");
  fs::last_write_time(dir.path() / "copy.mov", fs::last_write_time(file));
  fs::rename(dir.path() / "copy.mov", file);
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), nullptr);
  const auto second = MediaAsset::openReused(file, dir.path());
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), second);

  // Rights taken away: checked again.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), nullptr);

  // A link in its place, even to the same pictures, is left to the full check.
  MediaAsset::openReused(file, dir.path());
  fs::remove(file);
  fs::create_symlink(elsewhere.path() / "cam.mov", file);
  EXPECT_EQ(MediaAsset::findReusedIn(dir.path(), "cam.mov"), nullptr);
  EXPECT_THROW(MediaAsset::findReused(file, dir.path()), MediaError);
}

TEST(VideoDecoder, KeepsDecodingOnwardAndSeeksOnlyWhenItMust) {
  ScratchFolder dir;
  const auto movie = numberedMovie(dir, "n.mov", 150);
  VideoDecoder decoder(movie, 0, {});
  for (int k = 0; k < 40; ++k) {
    const auto f = decoder.frameAt(MediaTime{k, 30});
    ASSERT_TRUE(f);
    EXPECT_EQ(redOf(*f), k);
    EXPECT_EQ(f->width, 64);
  }
  // Between two pictures the earlier one shows; a time a hair before a picture
  // (rounded on its way through a speed change) already finds it.
  EXPECT_EQ(redOf(*decoder.frameAt(ms(41 * 1000.0 / 30 + 20))), 41);
  EXPECT_EQ(redOf(*decoder.frameAt(ms(42 * 1000.0 / 30 - 0.1))), 42);
  EXPECT_EQ(decoder.seeks(), 0);
  // Back in time, or far ahead, it seeks.
  EXPECT_EQ(redOf(*decoder.frameAt(MediaTime{3, 30})), 3);
  EXPECT_EQ(decoder.seeks(), 1);
  EXPECT_EQ(redOf(*decoder.frameAt(MediaTime{140, 30})), 140);
  EXPECT_EQ(decoder.seeks(), 2);
  // Past the end the last picture stays.
  EXPECT_EQ(redOf(*decoder.frameAt(ms(60000))), 149);
  // The pixels themselves: green and blue count across and down from the top left.
  const auto f = decoder.frameAt(MediaTime{1, 30});
  EXPECT_EQ(f->pixels[f->bytesPerRow * 5 + 4 * 7 + 1], 28);
  EXPECT_EQ(f->pixels[f->bytesPerRow * 5 + 4 * 7 + 2], 20);
  EXPECT_EQ(f->pixels[f->bytesPerRow * 5 + 4 * 7 + 3], 255);
}

// Samples far apart, on a movie with B-frames and a key frame every second, show
// the very pictures decoding every picture on the way shows, at less cost.
TEST(VideoDecoder, FarApartSamplesShowThePicturesOfThePlainPath) {
  ScratchFolder dir;
  const auto movie = dir / "b.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=s=64x36:r=30,format=rgb24,geq=r=N:g=X*4:b=Y*4", "-frames:v", "450",
                   "-c:v", "libx264", "-g", "30", "-bf", "3", "-qp", "0", "-pix_fmt", "yuv444p", movie.string()});
  // Far apart, near (within one key-frame distance), twice the same, back, between
  // two pictures, before the first and past the end.
  const std::vector<double> times{0,    4.5,  4.6,  4.6,  7.05, 2.2, 9.99, 12.34,         12.9,
                                  14.0, 14.9, 0.51, 13.5, 1.0,  -1,  60,   5.0 + 1.0 / 60};
  // Every picture, decoded one after another from the start.
  std::vector<std::shared_ptr<const VideoFrame>> every;
  {
    VideoDecoder walk(movie, 0, {});
    for (int k = 0; k < 450; ++k) every.push_back(walk.frameAt(MediaTime{k, 30}));
    ASSERT_EQ(walk.seeks(), 0);
  }
  VideoDecoder plain(movie, 0, {});
  VideoDecoder apart(movie, 0, {.farApart = true});
  for (const double t : times) {
    SCOPED_TRACE(t);
    const MediaTime at = MediaTime::fromSeconds(t, 600);
    const auto& expected = every[std::clamp(static_cast<int>(std::floor(t * 30 + 1e-9)), 0, 449)];
    const auto held = plain.frameAt(at);
    const auto got = apart.frameAt(at);
    ASSERT_TRUE(expected && held && got);
    EXPECT_EQ(got->time, expected->time);
    EXPECT_EQ(held->time, expected->time);
    ASSERT_EQ(got->width, expected->width);
    ASSERT_EQ(got->height, expected->height);
    for (int y = 0; y < got->height; ++y)
      ASSERT_TRUE(std::equal(got->pixels + y * got->bytesPerRow, got->pixels + y * got->bytesPerRow + got->width * 4,
                             expected->pixels + y * expected->bytesPerRow))
          << "row " << y;
  }
  EXPECT_LT(apart.decodedFrames() * 3, plain.decodedFrames() * 2)
      << apart.decodedFrames() << " against " << plain.decodedFrames();
}

bool samePixels(const VideoFrame& a, const VideoFrame& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (!std::equal(a.pixels + y * a.bytesPerRow, a.pixels + y * a.bytesPerRow + a.width * 4,
                    b.pixels + y * b.bytesPerRow))
      return false;
  return true;
}

// A still where any picture near the time will do: the key picture at or before the
// time, decoded alone, the very picture decoding the way there shows; asking for
// pictures afterwards starts afresh and finds them exactly. The frame grabber takes
// the key picture only while it lies within its tolerance, and otherwise decodes
// the way to the time.
TEST(VideoDecoder, AKeyPictureAloneIsThePictureOfThePlainPath) {
  ScratchFolder dir;
  const auto movie = dir / "keys.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=s=64x36:r=30,format=rgb24,geq=r=N:g=X*4:b=Y*4", "-frames:v", "300",
                   "-c:v", "libx264", "-g", "60", "-sc_threshold", "0", "-bf", "3", "-qp", "0", "-pix_fmt", "yuv444p",
                   movie.string()});
  VideoDecoder plain(movie, 0, {});
  VideoDecoder keys(movie, 0, {.frameThreads = false});
  struct Case {
    double at, key;
  };
  for (const auto [at, key] : {Case{7.0, 6.0}, Case{6.0, 6.0}, Case{1.99, 0.0}, Case{0.0, 0.0}, Case{9.4, 8.0},
                               Case{3.1, 2.0}, Case{60.0, 8.0}}) {
    SCOPED_TRACE(at);
    const MediaTime t = MediaTime::fromSeconds(at, 600);
    ASSERT_TRUE(keys.keyPictureTimeAt(t));
    EXPECT_EQ(*keys.keyPictureTimeAt(t), MediaTime::fromSeconds(key, 600));
    const long before = keys.decodedFrames();
    const auto got = keys.keyPictureAt(t);
    ASSERT_TRUE(got);
    EXPECT_EQ(keys.decodedFrames(), before + 1) << "the key picture alone";
    EXPECT_EQ(got->time, MediaTime::fromSeconds(key, 600));
    const auto expected = plain.frameAt(MediaTime::fromSeconds(key, 600));
    ASSERT_TRUE(expected);
    EXPECT_TRUE(samePixels(*got, *expected));
    // The picture at the time itself, right after.
    const auto exact = keys.frameAt(t);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->time, plain.frameAt(t)->time);
    EXPECT_TRUE(samePixels(*exact, *plain.frameAt(t)));
  }

  FrameGrabber grabber(movie, {.toleranceSeconds = 1.5, .largestSide = 64, .keyPicture = true});
  const auto near = grabber.frame(7.4);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->time, MediaTime::fromSeconds(6, 600));
  EXPECT_EQ(grabber.decodedFrames(), 1);
  const auto far = grabber.frame(7.9);  // the key picture lies 1.9 s before
  ASSERT_TRUE(far);
  EXPECT_EQ(far->time, (MediaTime{237, 30}));
  EXPECT_NEAR(redOf(*far), 237, 1);
}

// A recording that held one picture for a long while (a screen that did not change,
// frames dropped on a busy machine) shows it all that while: the grabber finds it at
// every time up to the next frame, and nothing past the track's end.
TEST(FrameGrabber, AFrameHeldUntilTheNextIsTheOneShownAtEveryTimeBetween) {
  ScratchFolder dir;
  const auto movie = dir / "held.mov";
  // Frames 0 to 14 at 30 a second, then a jump of 1.5 s: frame 14 (0.467 s) is held
  // until frame 15 at 2.0 s.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=s=64x36:r=30,format=rgb24,geq=r=N*8:g=X*4:b=Y*4", "-frames:v", "30",
                   "-vf", "setpts='if(gte(N,15),N+45,N)/30/TB'", "-fps_mode", "passthrough", "-c:v", "libx264", "-qp",
                   "0", "-pix_fmt", "yuv444p", movie.string()});
  FrameGrabber grabber(movie, {.toleranceSeconds = 0.1, .largestSide = 64});
  struct Case {
    double at;
    std::optional<int> frame;  // the number of the frame shown; nothing: none
  };
  for (const auto& [at, frame] : {Case{0.0, 0}, Case{0.45, 13}, Case{0.6, 14}, Case{1.2, 14}, Case{1.98, 14},
                                  Case{2.0, 15}, Case{2.45, 28}, Case{2.6, 29}, Case{3.5, std::nullopt}}) {
    SCOPED_TRACE(at);
    const auto got = grabber.frame(at);
    ASSERT_EQ(got.has_value(), frame.has_value());
    if (!frame) continue;
    const int number = *frame < 15 ? *frame : *frame + 45;
    EXPECT_EQ(got->time, (MediaTime{number, 30}));
    EXPECT_NEAR(redOf(*got), *frame * 8, 2);
  }
}

// Holding the key for a frame back: with pictures kept behind, each step back shows
// the picture an exact seek shows, and only running out of kept pictures seeks.
// Frames read ahead come out in order, the missing ones passed over, never more than
// `ahead` read beyond those taken; a failure comes out after the frames before it.
TEST(FramesAhead, HandsFramesOutInOrderAndReadsBoundedlyAhead) {
  constexpr std::size_t count = 40, ahead = 3;
  std::atomic<std::size_t> begun{0};
  const auto frameOf = [](std::size_t i) {
    VideoFrame f;
    f.width = static_cast<int>(i) + 1;
    return f;
  };
  {
    SCOPED_TRACE("bounded");
    FramesAhead frames([&](std::size_t i) { return ++begun, std::optional(frameOf(i)); }, count, ahead);
    std::size_t taken = 0;
    while (auto t = frames.next()) {
      EXPECT_EQ(t->index, taken);
      ++taken;
      // Those taken, those waiting and the one in the reader's hands.
      EXPECT_LE(begun.load(), taken + ahead + 1);
    }
    EXPECT_EQ(taken, count);
  }
  {
    SCOPED_TRACE("passed over, then a failure");
    begun = 0;
    FramesAhead frames(
        [&](std::size_t i) -> std::optional<VideoFrame> {
          ++begun;
          if (i == 30) throw std::runtime_error("unreadable");
          if (i % 7 == 3) return std::nullopt;
          return frameOf(i);
        },
        count, ahead);
    std::vector<std::size_t> taken;
    EXPECT_THROW(
        while (auto t = frames.next()) {
          EXPECT_EQ(t->frame.width, static_cast<int>(t->index) + 1);
          taken.push_back(t->index);
        },
        std::runtime_error);
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < 30; ++i)
      if (i % 7 != 3) want.push_back(i);
    EXPECT_EQ(taken, want);
    EXPECT_EQ(begun.load(), 31u);  // nothing is read after the failure
  }
  {
    SCOPED_TRACE("stopped");
    FramesAhead frames([&](std::size_t i) { return std::optional(frameOf(i)); }, count, ahead);
    ASSERT_TRUE(frames.next());
    frames.stop();
    EXPECT_FALSE(frames.next());
  }
}

TEST(VideoDecoder, StepsBackAmongKeptPicturesShowTheExactPictureAndSeekOnlyWhenTheyRunOut) {
  ScratchFolder dir;
  const auto movie = dir / "sparse.mov";
  // One key frame in 300 and B-frames: every step back would seek to the start.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=s=64x36:r=30,format=rgb24,geq=r=N:g=X*4:b=Y*4", "-frames:v", "150",
                   "-c:v", "libx264", "-g", "300", "-bf", "3", "-qp", "0", "-pix_fmt", "yuv444p", movie.string()});
  constexpr std::size_t kKeep = 10;
  VideoDecoder decoder(movie, 0, {});
  decoder.keepFramesBehind(kKeep);
  ASSERT_TRUE(decoder.frameAt(MediaTime{120, 30}));
  const int seeksAtStart = decoder.seeks();
  EXPECT_EQ(decoder.framesKept(), kKeep);
  // Back one frame at a time, a step forward among them, then back again; times
  // between two pictures and a hair before one as well.
  std::vector<MediaTime> steps;
  for (int k = 119; k >= 100; --k) steps.push_back(MediaTime{k, 30});
  steps.push_back(MediaTime{101, 30});
  steps.push_back(ms(102 * 1000.0 / 30 + 20));
  steps.push_back(ms(99 * 1000.0 / 30 - 0.1));
  for (int k = 98; k >= 85; --k) steps.push_back(MediaTime{k, 30});
  for (const MediaTime t : steps) {
    SCOPED_TRACE(t.ms());
    const auto got = decoder.frameAt(t);
    VideoDecoder exact(movie, 0, {});
    const auto expected = exact.frameAt(t);
    ASSERT_TRUE(got && expected);
    EXPECT_EQ(got->time, expected->time);
    EXPECT_NEAR(redOf(*got), std::lround(expected->time.seconds() * 30), 1);  // the picture's number
    EXPECT_TRUE(samePixels(*got, *expected));
    EXPECT_LE(decoder.framesKept(), kKeep);
  }
  // 37 steps back over 35 pictures with 10 kept: a seek every 11 pictures or so.
  EXPECT_LE(decoder.seeks() - seeksAtStart, 4);
  EXPECT_GE(decoder.seeks() - seeksAtStart, 3);
  // Letting them go frees them, and steps back seek again.
  decoder.keepFramesBehind(0);
  EXPECT_EQ(decoder.framesKept(), 0u);
  EXPECT_EQ(decoder.bytesKept(), 0u);
  const int seeks = decoder.seeks();
  EXPECT_EQ(decoder.frameAt(MediaTime{84, 30})->time, (MediaTime{84, 30}));
  EXPECT_EQ(decoder.frameAt(MediaTime{83, 30})->time, (MediaTime{83, 30}));
  EXPECT_EQ(decoder.seeks(), seeks + 2);
  // Passing over pictures keeps none: the ones kept must follow each other.
  VideoDecoder apart(movie, 0, {.farApart = true});
  apart.keepFramesBehind(kKeep);
  apart.frameAt(MediaTime{120, 30});
  EXPECT_EQ(apart.framesKept(), 0u);
}

// Large pictures are kept up to the bytes bound, not the count asked for.
TEST(VideoDecoder, PicturesKeptBehindStayWithinTheirBytes) {
  ScratchFolder dir;
  const auto movie = dir / "large.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=3840x2160:r=30", "-frames:v", "40", "-c:v", "libx264",
                   "-preset", "ultrafast", "-g", "300", "-pix_fmt", "yuv444p", movie.string()});
  VideoDecoder decoder(movie, 0, {});
  decoder.keepFramesBehind(32);
  ASSERT_TRUE(decoder.frameAt(MediaTime{39, 30}));
  EXPECT_GT(decoder.framesKept(), 0u);
  EXPECT_LT(decoder.framesKept(), 32u);
  EXPECT_LE(decoder.bytesKept(), VideoDecoder::kKeptBytes);
  EXPECT_GT(decoder.bytesKept() + decoder.bytesKept() / decoder.framesKept(), VideoDecoder::kKeptBytes);
  const int seeks = decoder.seeks();
  EXPECT_TRUE(decoder.frameAt(MediaTime{38, 30}));
  EXPECT_EQ(decoder.seeks(), seeks);
}

TEST(TrackFrameSource, FollowsTheCompositionIncludingGapsSpeedsAndReversal) {
  ScratchFolder dir;
  const auto movie = numberedMovie(dir, "n.mov", 60);
  MediaComposition c;
  c.addTrack(MediaType::video, 1);
  const MediaSource forward{movie, 0, false, {}};
  c.insert(1, forward, {MediaTime{0, 30}, MediaTime{10, 30}}, MediaTime::zero());
  c.scale({MediaTime::zero(), MediaTime{10, 30}}, MediaTime{5, 30});  // speed 2
  // A reversed stretch of pictures 50 down to 41, after a gap of two pictures.
  const MediaSource backward{movie, 0, true, MediaTime{50, 30}};
  c.insert(1, backward, {MediaTime::zero(), MediaTime{10, 30}}, MediaTime{7, 30});
  TrackFrameSource source(*c.track(1), {});
  EXPECT_EQ(redOf(*source.frameAt(MediaTime{2, 30})), 4);
  EXPECT_FALSE(source.frameAt(MediaTime{6, 30}));
  EXPECT_EQ(redOf(*source.frameAt(MediaTime{7, 30})), 50);
  EXPECT_EQ(redOf(*source.frameAt(MediaTime{9, 30})), 48);
  EXPECT_FALSE(source.frameAt(MediaTime{20, 30}));
  // A missing file is an error naming it.
  MediaComposition broken;
  broken.addTrack(MediaType::video, 1);
  broken.insert(1, MediaSource{dir / "gone.mov", 0, false, {}}, {MediaTime::zero(), MediaTime{1, 1}},
                MediaTime::zero());
  TrackFrameSource gone(*broken.track(1), {});
  EXPECT_THROW(gone.frameAt(MediaTime::zero()), MediaError);
}

}  // namespace
}  // namespace brevanto
