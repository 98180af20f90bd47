// The export job on pictures and sound made in memory: what the written movie holds
// (codec, size, rate, colour, fast start, sound in step with the picture), its
// progress, and how it ends when cancelled, when reading fails or when a file is
// already at the destination.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "export/ExportError.h"
#include "export/ExportFixtures.h"
#include "export/ExportJob.h"
#include "foundation/Files.h"
#include "foundation/Leftovers.h"
#include "picture/Picture.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::SolidPictures;
using testing::ToneSound;
using K = ExportPreset::Kind;

// These tests build an ExportJob from a picture source and, where wanted, a sound source, a
// preset, a plan, a destination with its replace flag and an optional gain. Most then call run and
// examine what stands on disk, or the error that came out of it; the limiter test calls limit
// directly without running a job. The fixture's render covers the common two-second movie, while
// tests that need their own destination, length or failure build the job themselves. Everything is
// written into the scratch directory, whose listing shows whether a partial file stayed behind.
class ExportJobTest : public testing::ScratchTest {
 protected:
  // A 2 s movie of 64 x 36 pictures at 10 fps with the given sound.
  fs::path render(ExportPreset preset, std::unique_ptr<SoundSource> sound, const std::string& name = "out.mp4",
                  std::optional<double> gain = std::nullopt) {
    // The 2 here, the 20 pictures at 10 fps and the MediaTime{2, 1} given to run all describe the
    // same two seconds, so they have to change together.
    const auto plan = preset.plan({64, 36}, 10, 2);
    EXPECT_TRUE(plan.has_value());
    // The false means an existing file is not replaced, so a test that calls render more than once
    // has to give each movie its own name.
    ExportJob job(std::make_unique<SolidPictures>(64, 36, 10, 20), std::move(sound), preset, *plan, {dir / name, false},
                  gain);
    return job.run(MediaTime{2, 1}, [&](double p) { reports.push_back(p); });
  }
  // Grows with each render call and is not cleared there; a test that renders several movies
  // clears it itself.
  std::vector<double> reports;
};

TEST_F(ExportJobTest, WritesThePresetsCodecWithColourTagsAndFastStart) {
  struct Case {
    ExportPreset preset;
    const char* file;
    const char* codec;
    const char* tag;
    const char* profile;
    const char* pixels;
  };
  // The pictures are far smaller than the 1080 presets' frame and are still expected at 64 x 36,
  // so these rows also show that such presets do not enlarge them here.
  const Case cases[] = {
      {K::universal1080, "h264.mp4", "h264", "avc1", "High", "yuv420p"},
      {ExportPreset::fitUnder(1), "fit.mp4", "h264", "avc1", "High", "yuv420p"},
      {K::small1080, "hevc.mp4", "hevc", "hvc1", "Main", "yuv420p"},
      {K::proRes, "prores.mov", "prores", "apcn", "Standard", "yuv422p10le"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    reports.clear();
    // 96000 frames at 48 kHz are two seconds, as long as the pictures, so no silence has to be
    // filled in.
    const fs::path out = render(
        c.preset, std::make_unique<ToneSound>(std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 96000}}), c.file);
    EXPECT_EQ(out, dir / c.file);
    const auto v = testing::stream(out, "v:0");
    EXPECT_EQ(v["codec_name"], c.codec);
    EXPECT_EQ(v["codec_tag_string"], c.tag);
    EXPECT_EQ(v["profile"], c.profile);
    EXPECT_EQ(v["pix_fmt"], c.pixels);
    EXPECT_EQ(v["width"], 64);
    EXPECT_EQ(v["height"], 36);
    EXPECT_EQ(v["r_frame_rate"], "10/1");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    // ffprobe prints the frame count, like the sample rate and the bit rates, as text, but width,
    // height and channels as numbers; the expected values have to match in type as well.
    EXPECT_EQ(v["nb_frames"], "20");
    const auto a = testing::stream(out, "a:0");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["profile"], "LC");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_TRUE(testing::indexFirst(out));
    const auto format = testing::ffprobe(out, {"-show_format"})["format"];
    // ffprobe gives this one name to both MP4 and QuickTime files, so the major brand has to tell
    // them apart. Brands are four characters long, hence the two spaces after qt.
    EXPECT_EQ(format["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(std::string(format["tags"]["major_brand"]), c.preset.kind() == K::proRes ? "qt  " : "isom");
  }
}

TEST_F(ExportJobTest, ProgressRisesByHundredthsAndEndsAtOne) {
  render(K::universal1080, nullptr);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), 0.0);  // with the first picture
  EXPECT_EQ(reports.back(), 1.0);
  // A repeated or falling value fails here as well, since each report has to lie at least a
  // hundredth above the one before it.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 0.01) << i;
  // A movie without sound has only its picture.
  EXPECT_TRUE(testing::stream(dir / "out.mp4", "a:0").is_null());
}

// Sound that starts late, has a hole, or ends early is filled with silence so that
// it runs with the picture from 0 to 2 s.
TEST_F(ExportJobTest, SoundStaysInStepWithThePicture) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;  // 48 kHz frames
    std::vector<std::pair<double, double>> silent, sounding;       // seconds
  };
  // The limits stand about 20 ms inside each edge. In the first row the tone starts at 16800 /
  // 48000 = 0.35 s, so silence is checked up to 0.33 s and sound from 0.37 s. In the second the
  // hole runs from 24000 to 48000, that is from 0.5 to 1.0 s, and is checked from 0.52 to 0.98 s.
  const Case cases[] = {
      {"starts 0.35 s late", {{16800, 96000}}, {{0, 0.33}}, {{0.37, 1.95}}},
      {"a hole of half a second", {{0, 24000}, {48000, 96000}}, {{0.52, 0.98}}, {{0.05, 0.48}, {1.02, 1.95}}},
      {"ends 1 s early", {{0, 48000}}, {{1.02, 2.0}}, {{0.05, 0.98}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = render(K::proRes, std::make_unique<ToneSound>(c.stretches), std::string(c.name) + ".mov");
    const auto sound = testing::decodedSound(out);
    // AAC's frames and priming blur the edges by a few milliseconds.
    EXPECT_NEAR(double(sound.size()) / 48000, 2.0, 0.03);
    // The tone's amplitude is 0.5, so 0.4 leaves room for what AAC changes, while 0.01 is a
    // fiftieth of the tone and would catch sound leaking into the filled stretch.
    for (const auto& [a, b] : c.silent) EXPECT_LT(testing::peakBetween(sound, a, b), 0.01) << a;
    for (const auto& [a, b] : c.sounding) EXPECT_GT(testing::peakBetween(sound, a, b), 0.4) << a;
  }
}

TEST_F(ExportJobTest, TheLimiterActsOnlyWithAGain) {
  const ExportPlan plan = *ExportPreset(K::universal1080).plan({64, 36}, 10, 1);
  std::vector<float> loud(9600);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<float>(0.9 * std::sin(double(i) / 7));
  // Neither job in this test is run: limit is called on samples made here, so the sources only
  // satisfy the constructor.
  ExportJob plain(std::make_unique<SolidPictures>(64, 36, 10, 1), nullptr, K::universal1080, plan, {dir / "a.mp4"},
                  std::nullopt);
  auto unchanged = loud;
  // The count is in single float values, not stereo frames: all 9600 values are passed as 9600.
  // The comparison below is exact, so without a gain not even rounding may touch them.
  plain.limit(unchanged.data(), unchanged.size());
  EXPECT_EQ(unchanged, loud);
  ExportJob gained(std::make_unique<SolidPictures>(64, 36, 10, 1), nullptr, K::universal1080, plan, {dir / "b.mp4"},
                   30.0);
  auto limited = loud;
  // Both halves have to go through the same job, because the limiter keeps state between calls.
  // 4800 is even, so the cut does not separate the left and right value of a frame.
  gained.limit(limited.data(), limited.size() / 2);
  gained.limit(limited.data() + limited.size() / 2, limited.size() / 2);  // the envelope carries over
  for (const float v : limited) EXPECT_LE(std::fabs(double(v)), LoudnessLimiter::kCeiling);
  // Value 5000 goes in at about -0.82 (0.9 times the sine of 5000 / 7) and lies 200 values into
  // the second call. Staying under the ceiling alone would also be met by silence; this shows that
  // the sound is still loud.
  EXPECT_GT(std::fabs(double(limited[5000])), 0.7);
}

TEST_F(ExportJobTest, CancellingOrFailingLeavesNoFile) {
  const ExportPlan plan = *ExportPreset(K::universal1080).plan({64, 36}, 10, 10);
  {
    // Each job lives in its own block, so both are destroyed before the directory is listed at the
    // end.
    auto pictures = std::make_unique<SolidPictures>(64, 36, 10, 100);
    ExportJob job(std::move(pictures),
                  std::make_unique<ToneSound>(std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 480000}}),
                  K::universal1080, plan, {dir / "cancelled.mp4"}, std::nullopt);
    double last = 0;
    try {
      job.run(MediaTime{10, 1}, [&](double p) {
        last = p;
        // Cancels from inside the job's own progress call, and does so again on any later report,
        // so cancel has to bear both being called during run and being repeated.
        if (p >= 0.2) job.cancel();
      });
      ADD_FAILURE() << "the export finished";
    } catch (const ExportError& e) {
      EXPECT_EQ(e.kind(), ExportError::Kind::cancelled);
      EXPECT_STREQ(e.what(), "Export cancelled.");
    }
    // The job may finish what it has in hand, but it has to stop well before the end: less than
    // 0.3 of the movie may be reported after the cancel at 0.2.
    EXPECT_LT(last, 0.5);
  }
  {
    auto pictures = std::make_unique<SolidPictures>(64, 36, 10, 100);
    // Picture 30 of 100 is three seconds in, after pictures have already been handed over. The
    // error thrown inside the source has to come out of run with its kind and text intact.
    pictures->beforeEach = [](int i) {
      if (i == 30) throw ExportError::cannotRead("screen.mov could not be decoded");
    };
    ExportJob job(std::move(pictures), nullptr, K::universal1080, plan, {dir / "failed.mp4"}, std::nullopt);
    try {
      job.run(MediaTime{10, 1}, {});
      ADD_FAILURE() << "the export finished";
    } catch (const ExportError& e) {
      EXPECT_EQ(e.kind(), ExportError::Kind::cannotRead);
      EXPECT_STREQ(e.what(), "Couldn't read the recording: screen.mov could not be decoded");
    }
  }
  // No movie and no hidden partial file is left.
  EXPECT_TRUE(scratch.entries().empty()) << ::testing::PrintToString(scratch.entries());
}

TEST_F(ExportJobTest, AnExistingFileIsReplacedOnlyWhenAsked) {
  const fs::path out = dir / "taken.mp4";
  writeFileAtomically(out, "the person's own file");
  const ExportPlan plan = *ExportPreset(K::universal1080).plan({64, 36}, 10, 1);
  ExportJob refused(std::make_unique<SolidPictures>(64, 36, 10, 10), nullptr, K::universal1080, plan, {out, false},
                    std::nullopt);
  try {
    refused.run(MediaTime{1, 1}, {});
    ADD_FAILURE() << "the file was replaced";
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kind(), ExportError::Kind::cannotWrite);
    EXPECT_EQ(std::string(e.what()), "Couldn't write the video: there is already a file at " + out.string());
  }
  // The refusal has to leave the old bytes untouched, not merely report an error.
  EXPECT_EQ(readFile(out), "the person's own file");
  ExportJob replacing(std::make_unique<SolidPictures>(64, 36, 10, 10), nullptr, K::universal1080, plan, {out, true},
                      std::nullopt);
  replacing.run(MediaTime{1, 1}, {});
  EXPECT_TRUE(testing::indexFirst(out));
  // The listing holds the one name, so replacing leaves neither a partial file nor a copy of the
  // old one.
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"taken.mp4"});
}

// Replacing is for regular files only: a FIFO, a link or a place inside a project is
// refused before anything is written, and so is one that appears while the movie is
// being written.
TEST_F(ExportJobTest, OnlyARegularFileOutsideAProjectIsEverReplaced) {
  const ExportPlan plan = *ExportPreset(K::universal1080).plan({64, 36}, 10, 1);
  // Replacing is asked for in each of these runs, so a refusal comes from what stands at the
  // destination and not from the flag.
  const auto run = [&](const fs::path& out, const std::function<void(double)>& progress = {}) {
    ExportJob job(std::make_unique<SolidPictures>(64, 36, 10, 10), nullptr, K::universal1080, plan, {out, true},
                  std::nullopt);
    job.run(MediaTime{1, 1}, progress);
  };
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directories(dir / "Talk.brevn");
  writeFileAtomically(dir / "Talk.brevn" / "edit.json", "{}");
  // The link leads to a regular file inside the project, yet the expected reason is the link
  // itself: the destination is judged without following it.
  fs::create_symlink(dir / "Talk.brevn" / "edit.json", dir / "link.mp4");
  const struct {
    fs::path out;
    std::string reason;
  } cases[] = {
      {dir / "pipe.mp4", (dir / "pipe.mp4").string() + " is not a regular file"},
      {dir / "link.mp4", (dir / "link.mp4").string() + " is a link"},
      {dir / "Talk.brevn" / "edit.json",
       (dir / "Talk.brevn" / "edit.json").string() + " is inside the project " + (dir / "Talk.brevn").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out.string());
    try {
      run(c.out);
      ADD_FAILURE() << "written";
    } catch (const ExportError& e) {
      EXPECT_EQ(std::string(e.what()), "Couldn't write the video: " + c.reason);
    }
  }
  // A FIFO put in place of the file while the movie is written is kept as well.
  const fs::path out = dir / "out.mp4";
  writeFileAtomically(out, "an earlier export");
  try {
    // The destination passes the check at the start because it is a regular file then. The first
    // report comes with the first picture, when the swap happens; afterwards the path is a FIFO,
    // the condition is false and the swap is not repeated.
    run(out, [&](double) {
      if (fs::is_regular_file(fs::symlink_status(out))) {
        fs::remove(out);
        ::mkfifo(out.c_str(), 0600);
      }
    });
    ADD_FAILURE() << "written";
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kind(), ExportError::Kind::cannotWrite);
  }
  // The kinds are read with symlink_status, which neither follows a link nor opens the FIFO;
  // opening a FIFO for reading would wait for a writer.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe.mp4")));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mp4")));
  EXPECT_EQ(readFile(dir / "Talk.brevn" / "edit.json"), "{}");
  auto names = scratch.entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Talk.brevn", "link.mp4", "out.mp4", "pipe.mp4"}))
      << "no partial file left";
}

// What a killed export left: only our hidden partial names, only regular files, and
// only once nothing has written to them for a day.
TEST_F(ExportJobTest, PartialFilesOfKilledExportsGoAfterADay) {
  const auto now = std::chrono::system_clock::now();
  // last_write_time takes the file clock's time, whose epoch may differ from system_clock's, so
  // this is not derived from now. 25 hours is one hour past the limit.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  const auto make = [&](const std::string& name, bool aged) {
    writeFileAtomically(dir / name, "half a movie");
    // The time has to be set after the content, since writing the file sets it to the present.
    if (aged) fs::last_write_time(dir / name, old);
  };
  // A name goes when it begins with a dot and ends in .partial- and six letters or digits. The
  // rows that stay each miss one thing: the age, the dot, two of the six characters, letters and
  // digits throughout, or the word partial.
  const struct {
    const char* name;
    bool old;
    bool goes;
  } cases[] = {
      {".talk.mp4.partial-Ab12Cd", true, true},   {".My Talk (2).mov.partial-zzzzzz", true, true},
      {".talk.mp4.partial-Xy34Zw", false, false},  // an export still writing it
      {"talk.mp4.partial-Ab12Cd", true, false},    // not hidden: not our name
      {".talk.mp4.partial-Ab12", true, false},    {".talk.mp4.partial-Ab_2Cd", true, false},
      {".talk.mp4.tmp-Ab12Cd", true, false},      {"talk.mp4", true, false},
  };
  for (const auto& c : cases) make(c.name, c.old);
  fs::create_directories(dir / ".folder.mp4.partial-Ab12Cd");
  fs::last_write_time(dir / ".folder.mp4.partial-Ab12Cd", old);
  fs::create_symlink(dir / "talk.mp4", dir / ".linked.mp4.partial-Ab12Cd");
  // last_write_time would follow the link and age talk.mp4 instead. utimensat with
  // AT_SYMLINK_NOFOLLOW sets the link's own access and modification times, here two days back, so
  // that its kind and not its age is what keeps it.
  const timespec aged[2] = {{std::time(nullptr) - 2 * 86'400, 0}, {std::time(nullptr) - 2 * 86'400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / ".linked.mp4.partial-Ab12Cd").c_str(), aged, AT_SYMLINK_NOFOLLOW), 0);

  // Two is the number of rows marked as going; the folder and the link have matching names and are
  // old enough, but are not counted.
  EXPECT_EQ(removeLeftovers(dir, now), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir / c.name), !c.goes);
  }
  EXPECT_TRUE(fs::is_directory(dir / ".folder.mp4.partial-Ab12Cd"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / ".linked.mp4.partial-Ab12Cd")));
  EXPECT_EQ(readFile(dir / "talk.mp4"), "half a movie");
  EXPECT_EQ(removeLeftovers(dir / "missing", now), 0);
}

// Pictures of another shape are fitted in on black; the colour comes through the
// BT.709 matrix as it went in.
TEST_F(ExportJobTest, PicturesOfAnotherShapeAreFittedIn) {
  // The plan is square and the pictures are 64 x 32, which leaves (64 - 32) / 2 = 16 black rows
  // above and below. The rows read later, 4, 32 and 60, lie well inside the upper bar, the picture
  // and the lower bar.
  const ExportPlan plan = *ExportPreset(K::proRes).plan({64, 64}, 10, 1);
  ExportJob job(std::make_unique<SolidPictures>(64, 32, 10, 10, 0xFF2080E0u), nullptr, K::proRes, plan,
                {dir / "square.mov"}, std::nullopt);
  job.run(MediaTime{1, 1}, {});
  const fs::path png = dir / "frame.png";
  // The matrix and range are named so that the conversion back to RGB does not depend on ffmpeg's
  // own choice; another matrix would shift the colours beyond the tolerance of 3.
  testing::ffmpeg({"-i", (dir / "square.mov").string(), "-frames:v", "1", "-vf",
                   "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", png.string()});
  testing::ffmpeg({"-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", (dir / "frame.rgb").string()});
  const std::string rgb = readFile(dir / "frame.rgb");
  ASSERT_EQ(rgb.size(), 64u * 64 * 3);
  auto at = [&](int x, int y, int c) {
    // char may be signed, and 0xE0 would then read as -32, so the byte is made unsigned before it
    // is compared.
    return static_cast<unsigned char>(rgb[static_cast<std::size_t>((y * 64 + x) * 3 + c)]);
  };
  for (int c = 0; c < 3; ++c) EXPECT_LE(at(32, 4, c), 3) << c;  // the bar above
  EXPECT_NEAR(at(32, 32, 0), 0xE0, 3);  // RGBA bytes E0 80 20 FF in memory: red E0, green 80, blue 20
  EXPECT_NEAR(at(32, 32, 1), 0x80, 3);
  EXPECT_NEAR(at(32, 32, 2), 0x20, 3);
  for (int c = 0; c < 3; ++c) EXPECT_LE(at(32, 60, c), 3) << c;  // the bar below
}

// Pictures of one colour as YUV 4:2:0 planes, as the compositor draws them for an
// encoder.
class SolidYuvPictures : public PictureSource {
 public:
  SolidYuvPictures(int width, int height, int count, picture::Color color)
      : width_(width), height_(height), count_(count), color_(color) {}
  // One buffer holds all three planes and is shared by every picture, which keeps it alive through
  // its shared pointer after read returns. For 64 x 36 it is 3456 bytes: Y takes 2304, U starts at
  // 2304 and V at 2880, 576 bytes each. Width and height have to be even for these offsets to fit.
  // The pictures are a tenth of a second apart.
  void read(const std::function<void(SourcePicture)>& sink) override {
    const auto w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
    auto planes = std::make_shared<std::vector<std::uint8_t>>(w * h * 3 / 2);
    std::uint8_t* y = planes->data();
    picture::renderYuv420(picture::Picture::color(color_), {0, 0, width_, height_},
                          {y, width_, y + w * h, y + w * h * 5 / 4, width_ / 2});
    for (int i = 0; i < count_; ++i) {
      SourcePicture p{width_, height_, width_, y, planes, MediaTime{i, 10}};
      p.chromaU = y + w * h;
      p.chromaV = y + w * h * 5 / 4;
      p.chromaBytesPerRow = width_ / 2;
      sink(std::move(p));
    }
  }

 private:
  int width_, height_, count_;
  picture::Color color_;
};

TEST_F(ExportJobTest, YuvPicturesReachEveryEncoderInTheirColours) {
  // Handed over as they are (H.264 at their own size), or converted (ProRes takes
  // 4:2:2 at ten bits; a picture of another shape is fitted in).
  struct Case {
    K kind;
    int width, height;
    const char* file;
  };
  for (const Case& c : {Case{K::universal1080, 64, 36, "same.mp4"}, Case{K::proRes, 64, 36, "prores.mov"},
                        Case{K::proRes, 64, 32, "fitted.mov"}}) {
    SCOPED_TRACE(c.file);
    // The plan stays 64 x 36 for all three, so the 64 x 32 picture gets two black rows above and
    // below.
    const ExportPlan plan = *ExportPreset(c.kind).plan({64, 36}, 10, 1);
    ExportJob job(std::make_unique<SolidYuvPictures>(c.width, c.height, 10,
                                                     picture::Color::srgb(0xE0 / 255.0, 0x80 / 255.0, 0x20 / 255.0)),
                  nullptr, c.kind, plan, {dir / c.file}, std::nullopt);
    job.run(MediaTime{1, 1}, {});
    const fs::path raw = dir / (std::string(c.file) + ".rgb");
    testing::ffmpeg({"-i", (dir / c.file).string(), "-frames:v", "1", "-vf",
                     "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", "-f", "rawvideo", raw.string()});
    const std::string rgb = readFile(raw);
    ASSERT_EQ(rgb.size(), 64u * 36 * 3);
    // Row 18, column 32 lies inside the picture even in the fitted case, where it fills rows 2 to
    // 33. The offset is (18 * 64 + 32) * 3 = 3552.
    const std::size_t middle = (18 * 64 + 32) * 3;
    EXPECT_NEAR(static_cast<unsigned char>(rgb[middle]), 0xE0, 3);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[middle + 1]), 0x80, 3);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[middle + 2]), 0x20, 3);
  }
}

}  // namespace
}  // namespace brevanto
