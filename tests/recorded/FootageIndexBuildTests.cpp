// The footage index built from movies made with ffmpeg: the sampling schedule,
// which tracks a project's manifest asks for, the stored file's versions, the
// text Tesseract reads back from rendered lines, and one build per project.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/Manifest.h"
#include "platform/ocr/ScreenTextReader.h"
#include "recorded/FootageIndexBuild.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// drawtext opens this exact path, so the movies with text in them can be made only where the font
// is installed there.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A screen recording of a page: a menu bar at the very top, a large heading, a
// smaller line and a line of symbols.
fs::path screenMovie(const fs::path& file, double seconds) {
  // The prefix ends in a colon so that each drawtext filter can append its own size, place and
  // text directly.
  const std::string font = std::string("fontfile=") + kFont + ":fontcolor=black:";
  // The drawn lines each test a different rule. The menu bar starts 4 pixels down in a picture 720
  // high, about 0.006 of its height. The symbol line has the same font size as the readable line
  // above it, so size alone cannot be what keeps it out of the headings.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1280x720:r=10:d=" + std::to_string(seconds), "-vf",
                   "drawtext=" + font + "fontsize=20:x=20:y=4:text='File Edit View',drawtext=" + font +
                       "fontsize=72:x=80:y=200:text='Pricing Plans',drawtext=" + font +
                       "fontsize=36:x=80:y=380:text='Sync settings for every team',drawtext=" + font +
                       "fontsize=36:x=80:y=520:text='a+b=c {x} <y>'",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

fs::path cameraMovie(const fs::path& file, double seconds) {
  // testsrc draws a running counter into its pattern, so a camera frame's empty text list is not
  // explained by a blank picture.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x360:r=10:d=" + std::to_string(seconds), "-c:v", "libx264",
                   "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

void writeManifest(const fs::path& bundle, std::vector<ProjectBundle::Track> tracks) {
  // Only the tracks are set; everything else in the manifest keeps its default. A second call for
  // the same bundle replaces the tracks asked for, which the version test relies on.
  Manifest manifest;
  manifest.tracks = std::move(tracks);
  manifest.write(bundle);
}

TEST(FootageSchedule, SampleTimes) {
  // A movie shorter than one step still gets a sample, at its middle: 1500 / 2 = 750.
  EXPECT_EQ(footageSampleTimes(1500, 4000), std::vector<double>{750});
  // Longer movies start at 1000 ms and go on in whole steps while they stay inside the length:
  // 9000 fits into 10000, 13000 does not.
  EXPECT_EQ(footageSampleTimes(10000, 4000), (std::vector<double>{1000, 5000, 9000}));
  const auto long_ = footageSampleTimes(10'800'000, 4000);
  // Three hours at one sample per 4000 ms would need 2700 samples. The count stops at 2000 and the
  // step widens to 10,800,000 / 2000 = 5400 ms, so that the schedule still reaches across the
  // whole movie instead of ending early.
  ASSERT_EQ(long_.size(), 2000u);
  EXPECT_EQ(long_.front(), 1000);
  EXPECT_EQ(long_[1] - long_[0], 5400);
  // Without a usable length there is nothing to sample, so zero and NaN both give an empty
  // schedule.
  EXPECT_TRUE(footageSampleTimes(0, 4000).empty());
  EXPECT_TRUE(footageSampleTimes(std::nan(""), 4000).empty());
}

TEST(FootageSchedule, HeadingsLeaveOutTheTopAndUnreadableLines) {
  // Boxes are left, top, width and height as fractions of the picture. "a+b=c" has the tallest
  // box, 0.2, and still must not count, while the menu line is readable but touches the top edge.
  // "Billing history" is readable and well placed, yet its box is the lowest of the remaining four
  // at 0.04 and it stays out.
  const std::vector<ReadLine> lines{
      {"File Edit View Window", QRectF(0, 0.0, 0.3, 0.03)}, {"Sync settings", QRectF(0, 0.5, 0.3, 0.05)},
      {"Pricing Plans", QRectF(0, 0.2, 0.5, 0.1)},          {"a+b=c", QRectF(0, 0.6, 0.3, 0.2)},
      {"Team members", QRectF(0, 0.7, 0.3, 0.05)},          {"Billing history", QRectF(0, 0.8, 0.3, 0.04)}};
  EXPECT_EQ(footageHeadings(lines), (std::vector<std::string>{"Pricing Plans", "Sync settings", "Team members"}));
}

class FootageBuild : public testing::ScratchTest {
 protected:
  // dir belongs to the base class, which is constructed first, so it can be used in this
  // initializer.
  ProjectBundle project{dir / "take.brevn"};
  // The bundle's folder has to exist before a test writes movies or a manifest into it, as ffmpeg
  // does not create missing folders.
  void SetUp() override { fs::create_directories(project.url); }
  FootageReaders readers = FootageReaders::standard();
};

TEST_F(FootageBuild, ScreenTextComesBackFromTheReader) {
  screenMovie(project.url / "screen.mov", 10);
  cameraMovie(project.url / "camera.mov", 5);
  writeManifest(project.url, {ProjectBundle::Track::screen, ProjectBundle::Track::camera});
  // The 10 s screen is sampled every 4000 ms and the 5 s camera every 2000 ms, both from 1000 ms,
  // which gives three screen frames and two camera frames.
  const FootageIndex index = buildFootageIndex(project, readers);
  std::vector<double> screenTimes, cameraTimes;
  for (const auto& frame : index.frames) (frame.track == "screen" ? screenTimes : cameraTimes).push_back(frame.ms);
  EXPECT_EQ(screenTimes, (std::vector<double>{1000, 5000, 9000}));
  EXPECT_EQ(cameraTimes, (std::vector<double>{1000, 3000}));
  ASSERT_FALSE(index.frames.empty());
  const auto& first = index.frames.front();
  // headings is optional: a screen frame carries a list, while the camera frames below carry none
  // at all, which is not the same as an empty list.
  ASSERT_TRUE(first.headings);
  EXPECT_EQ(*first.headings, (std::vector<std::string>{"Pricing Plans", "Sync settings for every team"}))
      << "the menu bar and the symbols are no headings";
  // The menu bar is dropped from the headings only; it stays in the frame's full text.
  EXPECT_NE(std::ranges::find(first.text, "File Edit View"), first.text.end());
  for (const auto& frame : index.frames)
    if (frame.track == "camera") {
      EXPECT_TRUE(frame.text.empty());
      EXPECT_FALSE(frame.headings);
    }
  // Stored, and read back as stored.
  const auto stored = storedFootageIndex(project);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, index);
  // The lower-case query matches "Pricing Plans". All three screen samples show it, and they come
  // back joined as one moment from the first sample to the last, not as three.
  const auto moments = index.moments("pricing", {}, 5, 6000);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0].fromMs, 1000);
  EXPECT_EQ(moments[0].toMs, 9000);
}

// Counts the pictures handed to Tesseract.
class CountingReader : public ScreenTextReader {
 public:
  // The counter belongs to the test and is held by reference, so it must outlive the readers.
  // Counts from several readers add up in it.
  explicit CountingReader(std::atomic<int>& reads) : reads_(reads) {}
  std::vector<ReadLine> lines(const QImage& image) override {
    ++reads_;
    return tesseract_.lines(image);
  }

 private:
  std::atomic<int>& reads_;
  TesseractTextReader tesseract_;
};

TEST_F(FootageBuild, AStillPictureIsReadOnceAChangedOneAgain) {
  // "Pricing Plans" until 23 s, then "Export Settings": samples every 4 s from 1 s.
  const std::string font = std::string("fontfile=") + kFont + ":fontcolor=black:fontsize=72:x=80:y=200:";
  // The two enable conditions exclude each other, so each picture shows one text. The 40 s give
  // samples at 1, 5, and so on up to 37 s: six before the change at 23 s and four after it. No
  // manifest is written, and the screen is sampled by default.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1280x720:r=10:d=40", "-vf",
                   "drawtext=" + font + "text='Pricing Plans':enable='lt(t,23)',drawtext=" + font +
                       "text='Export Settings':enable='gte(t,23)'",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   (project.url / "screen.mov").string()});
  std::atomic<int> reads{0};
  FootageReaders counting;
  counting.threads = 1;
  // Each reader the build asks for shares the one counter, so the total holds however many are
  // made.
  counting.makeTextReader = [&] { return std::make_unique<CountingReader>(reads); };
  const FootageIndex index = buildFootageIndex(project, counting);
  ASSERT_EQ(index.frames.size(), 10u);
  for (const auto& frame : index.frames) {
    SCOPED_TRACE(frame.ms);
    // A frame whose picture was not read again must still carry the text and headings of the
    // picture it repeats, so all ten are checked.
    const std::vector<std::string> expected{frame.ms < 23000 ? "Pricing Plans" : "Export Settings"};
    EXPECT_EQ(frame.text, expected);
    ASSERT_TRUE(frame.headings);
    EXPECT_EQ(*frame.headings, expected);
  }
  // Two different texts need at least two reads. The bound is loose on purpose of the check: it
  // rules out one read per frame without fixing which compressed pictures count as equal.
  EXPECT_LT(reads.load(), 10) << "pictures that did not change are not read again";
}

TEST_F(FootageBuild, TracksByManifest) {
  struct Case {
    const char* name;
    // nullopt means that no manifest is written, which differs from a manifest with an empty track
    // list.
    std::optional<std::vector<ProjectBundle::Track>> tracks;
    std::vector<std::string> sampled;
  };
  screenMovie(dir / "screen.mov", 2);
  cameraMovie(dir / "camera.mov", 2);
  const std::vector<Case> cases{
      {"camera only", std::vector{ProjectBundle::Track::camera}, {"camera"}},
      {"no manifest", std::nullopt, {"screen"}},
      {"both", std::vector{ProjectBundle::Track::screen, ProjectBundle::Track::camera}, {"screen", "camera"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own bundle, so an index stored by one case cannot answer the next. Both
    // movies are copied into each bundle, which leaves the manifest as the one difference.
    const ProjectBundle take{dir / (std::string(c.name) + ".brevn")};
    fs::create_directories(take.url);
    fs::copy_file(dir / "screen.mov", take.url / "screen.mov");
    fs::copy_file(dir / "camera.mov", take.url / "camera.mov");
    if (c.tracks) writeManifest(take.url, *c.tracks);
    std::vector<std::string> sampled;
    // The loop binds to a member of the returned index, which keeps that temporary alive until the
    // loop ends. Track names are collected in order of first appearance, so the "both" case also
    // fixes that screen frames come before camera frames.
    for (const auto& frame : buildFootageIndex(take, readers).frames)
      if (std::ranges::find(sampled, frame.track) == sampled.end()) sampled.push_back(frame.track);
    EXPECT_EQ(sampled, c.sampled);
  }
}

TEST_F(FootageBuild, VersionsAndUnreadableTracks) {
  cameraMovie(project.url / "camera.mov", 3);
  // The manifest lists a screen that is not there: the index is not stored.
  writeManifest(project.url, {ProjectBundle::Track::screen, ProjectBundle::Track::camera});
  // The missing screen does not fail the build: the 3 s camera still gives its one frame, at 1000
  // ms.
  EXPECT_EQ(buildFootageIndex(project, readers).frames.size(), 1u);
  EXPECT_FALSE(fs::exists(project.url / "footage-index.json"));

  writeManifest(project.url, {ProjectBundle::Track::camera});
  // With the manifest now complete, an index of an older version is put in place; it must be
  // rebuilt and overwritten, not returned with its empty frame list.
  writeFileAtomically(project.url / "footage-index.json", R"({"version":1,"frames":[]})");
  const FootageIndex rebuilt = buildFootageIndex(project, readers);
  EXPECT_EQ(rebuilt.version, 2);
  EXPECT_EQ(rebuilt.frames.size(), 1u);
  EXPECT_EQ(parseJsonFile(project.url / "footage-index.json").at("version"), 2);

  // A build stopped before its last frame is not kept either.
  fs::remove(project.url / "footage-index.json");
  std::stop_source stop;
  // The stop is requested before the build begins, so no frame can be sampled. The stored index
  // had to be removed first, or it would have been returned without sampling.
  stop.request_stop();
  EXPECT_TRUE(buildFootageIndex(project, readers, stop.get_token()).frames.empty());
  EXPECT_FALSE(fs::exists(project.url / "footage-index.json"));

  // Sampling this camera gives a frame at 1000 ms, so a frame at 5 ms can only have come from the
  // file.
  const std::string current = R"({"version":2,"frames":[{"ms":5,"track":"camera","labels":[],"text":[]}]})";
  writeFileAtomically(project.url / "footage-index.json", current);
  EXPECT_EQ(buildFootageIndex(project, readers).frames.at(0).ms, 5) << "a current index is not sampled again";
}

TEST_F(FootageBuild, SimultaneousRequestsBuildOnce) {
  FootageIndexBuilds& builds = FootageIndexBuilds::shared();
  std::atomic<int> started{0};
  builds.setBuilder([&](const ProjectBundle&, std::stop_token) {
    ++started;
    // The pause keeps the first build running while the other requests arrive, so that they meet a
    // build in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FootageIndex index;
    index.frames.push_back(FootageIndex::Frame{1, "camera", {}, {}, {}});
    return index;
  });
  // The builds object is shared by the whole process and its count runs on, so the test compares
  // the difference.
  const int before = builds.builds();
  std::vector<FootageIndex> results(4);
  {
    // The threads join when this block ends, before the results are read. Each writes its own
    // element of a vector that is already at full size.
    std::vector<std::jthread> requests;
    for (auto& result : results) requests.emplace_back([&] { result = builds.build(project); });
  }
  // The builder outlives the test unless it is cleared, and it refers to the local counter.
  builds.setBuilder({});
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(builds.builds() - before, 1);
  for (const auto& result : results) EXPECT_EQ(result.frames.size(), 1u);
}

// A build is a job on the board: the track being sampled with the share of samples read,
// then the index's file and frame count; a cancel there stops the build as the caller's
// stop does, and a builder's failure is the job's sentence.
TEST_F(FootageBuild, ABuildReportsThroughItsJobAndACancelThereStopsIt) {
  FootageIndexBuilds& builds = FootageIndexBuilds::shared();
  JobBoard board;
  builds.setBoard(&board);
  // The shared object must not keep a pointer to the local board. A destructor clears it even when
  // an ASSERT leaves the test early, and as reset is declared after board, it runs before the
  // board is gone.
  struct Reset {
    FootageIndexBuilds& builds;
    ~Reset() {
      builds.setBoard(nullptr);
      builds.setBuilder({});
    }
  } reset{builds};
  cameraMovie(project.url / "camera.mov", 5);
  writeManifest(project.url, {ProjectBundle::Track::camera});
  std::mutex mutex;
  std::vector<std::pair<std::string, double>> reports;
  auto listening = board.subscribe([&](const Job& job) {
    std::lock_guard lock(mutex);
    // A report without a fraction is noted as -1, which no real share can be.
    if (job.running()) reports.emplace_back(job.phase, job.fraction.value_or(-1));
  });
  const FootageIndex index = builds.build(project);
  ASSERT_FALSE(index.frames.empty());
  const auto done = board.latest("footage", project.url.string());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->title, "take");
  EXPECT_EQ(done->state, Job::State::succeeded);
  EXPECT_EQ(done->result,
            (nlohmann::json{{"file", (project.url / "footage-index.json").string()}, {"frames", index.frames.size()}}));
  EXPECT_EQ(done->fraction, 1.0);
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(reports.size(), 3u);
    // The first report comes before a track is chosen, so it names no track and has no share. It
    // is skipped below, as its -1 is not part of the rising shares.
    EXPECT_EQ(reports.front(), (std::pair<std::string, double>{"sampling", -1}));
    std::vector<double> shares;
    for (const auto& [phase, fraction] : reports) {
      if (phase == "sampling") continue;
      EXPECT_EQ(phase, "sampling camera");
      shares.push_back(fraction);
    }
    ASSERT_GE(shares.size(), 2u);
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_TRUE(std::ranges::is_sorted(shares));
  }

  std::atomic<bool> sawStop{false};
  builds.setBuilder([&](const ProjectBundle&, std::stop_token stop) {
    // The deadline ends the builder even if no stop arrives; otherwise joining the thread would
    // hang the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    sawStop = stop.stop_requested();
    return FootageIndex{};
  });
  const ProjectBundle other{dir / "other.brevn"};
  fs::create_directories(other.url);
  // build blocks until the builder returns, so it runs on its own thread while this one cancels
  // the job.
  std::jthread building([&] { builds.build(other); });
  std::optional<Job> running;
  // The job appears some time after the thread starts, so the test polls for it, for 20 s at most.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !running && std::chrono::steady_clock::now() < until; std::this_thread::yield())
    running = board.latest("footage", other.url.string());
  ASSERT_TRUE(running && running->running());
  EXPECT_TRUE(board.cancel(running->id));
  building.join();
  EXPECT_TRUE(sawStop);
  const auto cancelled = board.latest("footage", other.url.string());
  EXPECT_EQ(cancelled->state, Job::State::cancelled);
  EXPECT_EQ(cancelled->failure, "The footage index build was stopped.");

  builds.setBuilder([](const ProjectBundle&, std::stop_token) -> FootageIndex { throw Error("The disk went away."); });
  // The builder's exception does not reach the caller, who gets an empty index; the message is
  // found on the job alone.
  EXPECT_TRUE(builds.build(other).frames.empty());
  const auto failed = board.latest("footage", other.url.string());
  EXPECT_EQ(failed->state, Job::State::failed);
  EXPECT_EQ(failed->failure, "The disk went away.");
}

}  // namespace
}  // namespace brevanto
