// The editor window's periphery: the timeline's filmstrips and item waves, the
// draft banner, and generated media put on the timeline through the media tools.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "compositor/ProjectFixtures.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "editor/DraftBanner.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/GenerateSheet.h"
#include "editor/GeneratedMedia.h"
#include "editor/PlayerSurface.h"
#include "editor/RecipeSheetModel.h"
#include "editor/RecipeStrip.h"
#include "editor/RecordingRecipeSheet.h"
#include "editor/TimelineMediaLoading.h"
#include "editor/inspector/BoundControls.h"
#include "editor/timeline/TimelineView.h"
#include "foundation/Json.h"
#include "generate/GenerateCenter.h"
#include "generate/PodManager.h"
#include "generatewindows/form/FlowFormModel.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "player/Player.h"
#include "player/PlayerFixtures.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/ServiceStandIn.h"
#include "support/Timelines.h"
#include "support/qt/ViewTesting.h"
#include "tools/RecordingRecipeKitchen.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;

// A six-second take with a coloured test picture and a tone, and a sound file whose
// loudness swells and falls, for the timeline's pictures and waves.
fs::path makeTake(const fs::path& folder) {
  // The take is built with real encoded files, because the loaders under test open and decode what
  // they are given. The folder layout matters too: the recorded tracks lie directly in the project
  // and the extra sound lies in assets, which is how the edits below refer to it.
  const fs::path url = folder / "Periphery.brevn";
  fs::create_directories(url / "assets");
  // At 30 frames a second, a group of 30 frames puts keyframes at most a second apart, so reading
  // a picture at, say, 1500 ms never has to decode far.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=6", "-c:v", "libx264", "-preset",
                   "ultrafast", "-g", "30", (url / "screen.mov").string()});
  testing::makeSound(url / "mic.mov", 6);
  // The factor abs(sin(PI*t/4)) is 0 at the start, 1 at 2 s and 0 again at 4 s, so the file holds
  // one swell whose loudest point is exactly its middle. The waveform test relies on that shape.
  testing::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=sin(440*2*PI*t)*abs(sin(PI*t/4)):d=4", "-c:a", "aac",
                   (url / "assets" / "swell.m4a").string()});
  // The manifest lists the screen and the microphone alone, which makes mic.mov the recording's
  // sound. The swell is left out, so it is drawn only where an item on the timeline uses it.
  const Manifest m =
      testing::takeManifest(320, 180, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 6);
  // One segment covers the whole recording, so a time in the edit equals the same time in the
  // recording until a test changes the segments.
  testing::writeProject(url, m, testing::plainEdit(m, {testing::seg("s1", 0, 6000)}));
  return url;
}

// Builds a two-second sound item that starts at a given time of the finished video. Leaving
// mediaMs empty means the edit does not know how long the file itself is, and the timeline then
// has to measure it; giving it spares that measurement.
TrackItem sound(std::string id, std::string file, double startMs, std::optional<double> mediaMs = std::nullopt) {
  TrackItem item;
  item.id = std::move(id);
  item.kind = TrackItem::Kind::audio;
  item.file = std::move(file);
  item.anchor = Anchor::output(startMs);
  item.durationMs = 2000;
  item.mediaDurationMs = mediaMs;
  return item;
}

// Encoding the take is slow, so the suite makes it once and project() hands a test its own copy to
// change. open() then shows a window on that copy, wired to the tool registry and the host of the
// base fixture. Windows must be gone before the fixture is, because the callbacks they hold use
// it.
class EditorPeripheryTest : public testing::ToolsTest {
 protected:
  static void SetUpTestSuite() {
    testing::ensureOffscreenApplication();
    // Tests may read this folder but must not write to it: a file left here, such as a draft.json,
    // would show up in the copies that later tests make.
    take_ = new testing::ScratchFolder;
    makeTake(take_->path());
  }
  static void TearDownTestSuite() { delete take_; }

  fs::path project(const std::string& name = "Periphery.brevn") {
    // The copy lies under the test's own directory. Copying fails if the files are already there,
    // so a test that needs two projects has to pass different names.
    const fs::path url = dir / "Videos" / "Brevanto" / name;
    fs::create_directories(url.parent_path());
    fs::copy(take_->path() / "Periphery.brevn", url, fs::copy_options::recursive);
    return url;
  }

  // Returns a window that is already shown and whose document and playback plan exist, so callers
  // may read both straight away. On a timeout it records a failure but still returns the window.
  std::unique_ptr<EditorView> open(const fs::path& url, TimelineMediaLoaders loaders = {},
                                   GenerateCenter* generate = nullptr,
                                   const std::function<void(EditorView&)>& beforeShowing = {}) {
    EditorModel::Environment model;
    model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorView::Environment environment;
    // Reading gives an empty value and writing does nothing, so the window starts from its
    // defaults and leaves no trace in the settings of whoever runs the tests.
    environment.settings = {[](std::string_view) { return QVariant(); }, [](std::string_view, const QVariant&) {}};
    // The open model is entered under its project path so that tools working through the host
    // reach the same model the window shows. It is taken out again under that same path.
    environment.registerEditor = [this](const fs::path& p, EditorModel* m) { host.editors[p] = m; };
    environment.unregisterEditor = [this](const fs::path& p, EditorModel*) { host.editors.erase(p); };
    environment.tools = &registry();
    environment.timelineMedia = std::move(loaders);
    environment.generate = generate;
    auto view = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
    // A fixed size keeps the layout and the screenshots comparable from run to run.
    view->resize(1180, 760);
    // This has to come before show(), since afterwards the first picture may already be drawn and
    // a signal connected then could be missed.
    if (beforeShowing) beforeShowing(*view);
    view->show();
    EXPECT_TRUE(waitUntil([&] { return view->model().document().has_value() && view->model().plan() != nullptr; }));
    return view;
  }

  // A pointer rather than an object, so that the folder is created and removed with the suite and
  // not during static initialization and destruction.
  static inline testing::ScratchFolder* take_ = nullptr;
};

// ---- timeline media -----------------------------------------------------------------

TEST_F(EditorPeripheryTest, FilmstripTimesFollowTheLengthAndTheDensity) {
  using TimelineMediaLoading::filmstripTimes;
  // The longer rows fit one picture for two seconds, times the density: 20000 / 2000 gives 10, and
  // 6000 / 2000 * 4 gives 12. Four is the least for a usable length, so 6000 ms at density 1 gives
  // 4 and not 3, and an hour stops at 60 times the density. One second at 16 gives 4 where the
  // rule alone would say 8, so short files are held back further. Unusable lengths and densities
  // give an empty list.
  struct Case {
    double ms;
    int density;
    std::size_t count;
  } cases[] = {{6000, 1, 4},      {6000, 4, 12},
               {20000, 1, 10},    {3600000, 1, 60},
               {3600000, 4, 240}, {3600000, 16, 960},
               {1000, 16, 4},     {0, 1, 0},
               {-5, 4, 0},        {std::nan(""), 1, 0},
               {INFINITY, 16, 0}, {6000, 0, 0},
               {6000, -1, 0},     {3600000, std::numeric_limits<int>::max(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ms) + " at " + std::to_string(c.density));
    // An empty result is the answer for bad input, so callers need no separate check for NaN,
    // infinity, zero or negative values before they ask.
    const auto times = filmstripTimes(c.ms, c.density);
    ASSERT_EQ(times.size(), c.count);
    // Counts here are either 0 or at least 4, so reading the second entry is within bounds once
    // the list is not empty.
    if (!times.empty()) {
      EXPECT_EQ(times.front(), 0);
      // The step is the length divided by the count: 6000 ms and 4 pictures give 0, 1500, 3000 and
      // 4500. The last one thus lies a whole step before the end, where there is still a picture
      // to read.
      EXPECT_DOUBLE_EQ(times[1], c.ms / double(c.count));
    }
  }
}

TEST_F(EditorPeripheryTest, TheRecordingsWaveComesFromTheTracksTheManifestLists) {
  using Track = ProjectBundle::Track;
  // Nothing is created at this path, so the answer has to come from the manifest's track list and
  // not from looking at the disk.
  const ProjectBundle project{"/videos/Take.brevn"};
  struct Case {
    std::vector<Track> tracks;
    // With both sound tracks listed the microphone's file is expected. The system sound serves
    // when there is no microphone, and a take with pictures alone, or with no tracks at all, has
    // no wave.
    std::optional<std::string> file;
  } cases[] = {{{Track::screen, Track::microphone, Track::systemAudio}, "mic.mov"},
               {{Track::systemAudio, Track::screen}, "system.mov"},
               {{Track::screen, Track::camera}, std::nullopt},
               {{}, std::nullopt}};
  for (const auto& c : cases) {
    Manifest manifest = testing::takeManifest(320, 180, c.tracks, 6);
    const auto file = TimelineMediaLoading::recordingSoundFile(manifest, project);
    // Both sides are compared as optional names, so a file where none is expected fails the same
    // check as a wrong file.
    EXPECT_EQ(file ? std::optional(file->filename().string()) : std::nullopt, c.file);
    if (file) {
      EXPECT_EQ(file->parent_path(), project.url);
    }
  }
}

TEST_F(EditorPeripheryTest, ThumbnailsAndWavesAreReadFromTheFilesAndFailQuietly) {
  // This reads the suite's shared take directly, which is fine because nothing below writes to it.
  const fs::path url = take_->path() / "Periphery.brevn";
  // The loaders watch a flag that their owner may raise from another thread. One flag stays down
  // for normal reading; the other is up from the start, so that load must give up and return
  // nothing although its file is good.
  const std::atomic<bool> running{false}, cancelled{true};
  const auto strip = TimelineMediaLoading::loadFilmstrip(url / "screen.mov", 6000, 4, running);
  ASSERT_TRUE(strip);
  // 6000 ms at density 4 means twelve pictures, 500 ms apart, so index 3 lies at 1500 ms and index
  // 6 at 3000 ms.
  ASSERT_EQ(strip->frames.size(), 12u);
  for (const auto& frame : strip->frames) {
    EXPECT_FALSE(frame.image.isNull());
    // The source is 320 by 180, larger than this box in both directions, so these two limits fail
    // if the pictures are kept at full size.
    EXPECT_LE(frame.image.width(), 284);
    EXPECT_LE(frame.image.height(), 160);
  }
  EXPECT_EQ(strip->frames[3].t, 1500);
  // The test picture changes over time. Equal images at 0 and 3000 ms would mean that the
  // requested times were ignored and one frame was repeated.
  EXPECT_NE(strip->frames[0].image, strip->frames[6].image) << "the picture moves";
  EXPECT_FALSE(TimelineMediaLoading::loadFilmstrip(url / "screen.mov", 6000, 4, cancelled));
  EXPECT_FALSE(TimelineMediaLoading::loadFilmstrip(url / "missing.mov", 6000, 1, running));

  // A thousand buckets over 4000 ms are 4 ms each, so bucket 10 lies at 40 ms and bucket 500 at
  // 2000 ms, the loudest point of the swell.
  const auto wave = TimelineMediaLoading::loadWaveform(url / "assets" / "swell.m4a", 4000, 1000, running);
  ASSERT_TRUE(wave);
  ASSERT_EQ(wave->levels.size(), 1000u);
  EXPECT_EQ(wave->durationMs, 4000);
  // The swell: quiet at the start (a peak under 0.1; levels are square roots of
  // the peaks), loud in the middle.
  EXPECT_LT(wave->levels[10], std::sqrt(0.1f));
  // The peak in the middle is close to 1, and so is its square root. The bound of 0.8 leaves room
  // for what the lossy encoding changes.
  EXPECT_GT(wave->levels[500], 0.8f);
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(url / "missing.m4a", 4000, 1000, running));
  // The file exists here, so it is the NaN length alone that makes the load fail.
  EXPECT_FALSE(TimelineMediaLoading::loadWaveform(url / "mic.mov", std::nan(""), 1000, running));
  EXPECT_EQ(TimelineMediaLoading::assetDurationMs(url / "missing.m4a"), std::nullopt);
  // AAC stores sound in whole frames and adds padding, so the length read back is near 4000 ms but
  // need not equal it; hence the tolerance of 60 ms.
  EXPECT_NEAR(TimelineMediaLoading::assetDurationMs(url / "assets" / "swell.m4a").value_or(0), 4000, 60);
}

// The loaders are wrapped, not replaced: they note what was asked for and then do the real
// reading. That lets the test check the results and also that nothing was read twice or read
// without need.
TEST_F(EditorPeripheryTest, TheTimelineLoadsDenserFilmstripsAndEachSoundFileOnce) {
  const fs::path url = project();
  // The copy sits beside the project, where the item path "../outside.m4a" leads. The file is
  // therefore there and readable, and an absent wave can only come from its place outside the
  // project.
  fs::copy_file(url / "assets" / "swell.m4a", url.parent_path() / "outside.m4a");  // never opened
  std::vector<int> densities;
  std::vector<std::string> waves, durations;
  TimelineMediaLoaders loaders;
  loaders.filmstrip = [&densities](const fs::path& f, double ms, int density, const std::atomic<bool>& c) {
    // Posting to qApp moves the push onto the application's thread, whichever thread the loader
    // runs on. The list is then touched by one thread and needs no lock. The three lists are
    // declared before the window so that they outlive it.
    QMetaObject::invokeMethod(qApp, [&densities, density] { densities.push_back(density); });
    return TimelineMediaLoading::loadFilmstrip(f, ms, density, c);
  };
  loaders.waveform = [&waves](const fs::path& f, double ms, int buckets, const std::atomic<bool>& c) {
    QMetaObject::invokeMethod(qApp, [&waves, name = f.filename().string()] { waves.push_back(name); });
    return TimelineMediaLoading::loadWaveform(f, ms, buckets, c);
  };
  // Measuring a length is noted apart from reading a wave, because an item may need the first, the
  // second, both or neither.
  loaders.duration = [&durations](const fs::path& f) {
    QMetaObject::invokeMethod(qApp, [&durations, name = f.filename().string()] { durations.push_back(name); });
    return TimelineMediaLoading::assetDurationMs(f);
  };
  auto window = open(url, loaders);
  // The window looked up the inspector's caption fonts meanwhile, once a process.
  EXPECT_FALSE(warmUpCaptionFonts()) << "the first window started it";
  EXPECT_TRUE(waitUntil(captionFontsKnown));
  TimelineMediaLoader& media = window->timelineMedia();
  // At the starting zoom the coarsest strip is wanted: 6000 / 2000 would be 3 pictures, raised to
  // the least of 4.
  ASSERT_TRUE(waitUntil([&] { return media.filmstripDensity() == 1; }));
  EXPECT_EQ(media.filmstrip().frames.size(), 4u);
  // The recording's wave came first, in 3000 buckets over the manifest's length,
  // and the timeline draws that one.
  ASSERT_EQ(media.waveform().levels.size(), 3000u);
  // Over 6000 ms the 3000 buckets are 2 ms each, finer than the 1000 that an item's file gets
  // below.
  EXPECT_EQ(media.waveform().durationMs, 6000);
  EXPECT_EQ(window->timelineView()->waveform().levels, media.waveform().levels);
  // No items exist yet, so the recording's own sound is the one wave read so far. The list is
  // emptied next so that it counts the items' files from here on.
  EXPECT_EQ(waves, (std::vector<std::string>{"mic.mov"}));
  waves.clear();

  // Zooming in loads denser ones; zooming back below 2.5 keeps the denser one.
  window->state().setTimelineZoom(3);
  ASSERT_TRUE(waitUntil([&] { return media.filmstripDensity() == 4; }));
  window->state().setTimelineZoom(1);
  // A load that must not happen cannot be waited for, so the test lets events run for a while and
  // then checks that nothing changed.
  testing::spin(200ms);
  EXPECT_EQ(media.filmstripDensity(), 4);
  // Twelve pictures prove that the strip itself was kept, and not just the number that describes
  // it.
  EXPECT_EQ(media.filmstrip().frames.size(), 12u);
  window->state().setTimelineZoom(9);
  ASSERT_TRUE(waitUntil([&] { return media.filmstripDensity() == 16; }));
  // The exact list shows one load per density on the way up. A second 1 after the 4 would mean
  // that zooming out had thrown away the denser strip and read the coarse one again.
  EXPECT_EQ(densities, (std::vector<int>{1, 4, 16}));

  // Two items of one file, one of a missing file, one outside the project, one
  // whose length the edit gives.
  QUndoStack& undo = window->undoStack();
  // The stack is passed so that the added tracks form one step, which the test takes back and
  // repeats further down.
  window->model().edit("Add Sound", &undo, [](EditDocument& d) {
    d.timeline.tracks.push_back(
        testing::track("sfx", Track::Kind::sfx,
                       {sound("a", "assets/swell.m4a", 500), sound("b", "assets/gone.m4a", 2500),
                        sound("c", "../outside.m4a", 3000), sound("d", "mic.mov", 4000, 6000)}));
    d.timeline.tracks.push_back(testing::track("more", Track::Kind::sfx, {sound("e", "assets/swell.m4a", 3000)}));
  });
  // Five items lead to two waves. Items a and e share swell.m4a, d uses mic.mov, gone.m4a cannot
  // be measured and the file outside the project is refused.
  ASSERT_TRUE(waitUntil([&] { return media.itemWaveforms().size() == 2; }))
      << ::testing::PrintToString(waves) << ::testing::PrintToString(durations)
      << window->model().document()->timeline.tracks.size();
  // Waiting for two waves ends as soon as the second arrives; this pause gives a third, unwanted
  // one the time to show up in the lists.
  testing::spin(200ms);
  // One entry for swell.m4a although two items on different tracks use it: loading goes by file
  // and not by item.
  EXPECT_EQ(waves, (std::vector<std::string>{"swell.m4a", "mic.mov"}));
  // The missing file was asked for its length once and then dropped before any wave was read. The
  // outside file is in neither list, so it was turned away before anything touched it.
  EXPECT_EQ(durations, (std::vector<std::string>{"swell.m4a", "gone.m4a"})) << "the edit gave mic.mov's length";
  EXPECT_EQ(media.itemWaveforms().at("assets/swell.m4a").levels.size(), 1000u);
  // The waves are kept under the path as the edit writes it, so mic.mov has no folder in front
  // while the asset has one. The length is the 6000 that the item itself gave.
  EXPECT_EQ(media.itemWaveforms().at("mic.mov").durationMs, 6000);

  // Taken away and put back: nothing loads again.
  undo.undo();
  // Undo and redo follow each other directly, so the items vanish and return. The count of two
  // afterwards shows that the waves already read were used again.
  undo.redo();
  testing::spin(200ms);
  EXPECT_EQ(waves.size(), 2u);

  // Coming from zoom 9, this does bring the density down from 16 to 4, unlike the earlier step
  // from 3 to 1, which kept the denser strip.
  window->state().setTimelineZoom(3);
  ASSERT_TRUE(waitUntil([&] { return media.filmstripDensity() == 4; }));
  testing::spin(100ms);
  testing::saveScreenshot(*window, "editor-timeline-filmstrip-waves");
  testing::saveScreenshot(*window->timelineView(), "editor-timeline-filmstrip-waves-close");
}

// The filmstrip and the recording's wave are read once the player has drawn its
// first picture.
TEST_F(EditorPeripheryTest, TheTimelinesMediaIsReadAfterThePlayersFirstPicture) {
  // The flag is set by a signal handler and read inside the loaders, which may run on other
  // threads, so it and the counters are atomic.
  std::atomic<bool> drawn{false};
  std::atomic<int> loads{0}, early{0};
  TimelineMediaLoaders loaders;
  loaders.filmstrip = [&](const fs::path& f, double ms, int density, const std::atomic<bool>& c) {
    ++loads;
    // Counting early reads instead of asserting here keeps the check itself on the test's thread
    // and gives one clear number at the end.
    if (!drawn) ++early;
    return TimelineMediaLoading::loadFilmstrip(f, ms, density, c);
  };
  loaders.waveform = [&](const fs::path& f, double ms, int buckets, const std::atomic<bool>& c) {
    ++loads;
    if (!drawn) ++early;
    return TimelineMediaLoading::loadWaveform(f, ms, buckets, c);
  };
  int pictures = 0;
  auto window = open(project(), loaders, nullptr, [&](EditorView& view) {
    // The loader starts out held, before the window is shown. If it did not, a fast machine could
    // begin reading before the player had drawn anything.
    EXPECT_TRUE(view.timelineMedia().held());
    // Connected before the window is shown, so the very first picture is seen. The captured
    // variables are declared before the window and therefore live longer than the connection.
    QObject::connect(view.playerSurface(), &PlayerSurface::firstPictureShown, [&] {
      ++pictures;
      drawn = true;
    });
  });
  TimelineMediaLoader& media = window->timelineMedia();
  // Both results are waited for, because the strip and the wave are loaded separately and may
  // finish in either order.
  ASSERT_TRUE(waitUntil([&] { return media.filmstripDensity() == 1 && media.waveform().levels.size() == 3000; }));
  EXPECT_FALSE(media.held());
  // The signal tells of the first picture, so it must come once and not again for later frames.
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(early, 0) << "read before the first picture";
  // One strip and one wave: letting the loader go does not start a second round of reading.
  EXPECT_EQ(loads, 2);
}

// The preview is drawn at the size it is shown (within the player's largest), and
// a larger window asks for a larger picture.
TEST_F(EditorPeripheryTest, ThePreviewIsDrawnAtTheSizeItIsShownAndGrowsWithTheWindow) {
  auto window = open(project());
  Player& player = window->model().player();
  PlayerSurface* surface = window->playerSurface();
  // Tells whether the player's current frame is as large as the surface allows while keeping its
  // shape. A 16:9 picture in an 800 by 600 surface would be 800 by 450: the width meets the
  // surface and the height stays below it. Without a frame the answer is no, so it can be polled
  // from the start.
  auto fits = [&] {
    const auto frame = player.frame();
    if (!frame) return false;
    // Frames are measured in real pixels and widgets in logical ones, so the surface is scaled by
    // the device ratio before the two are compared.
    const QSizeF shown = QSizeF(surface->size()) * surface->devicePixelRatioF();
    // Fitted into the surface: one side meets it (to the even pixel), neither passes it.
    return frame->width <= shown.width() + 1 && frame->height <= shown.height() + 1 &&
           (std::abs(frame->width - shown.width()) <= 2 || std::abs(frame->height - shown.height()) <= 2);
  };
  // The small size comes first to get a width to compare with, so that the later growth is
  // measured against a settled frame.
  window->resize(700, 600);
  ASSERT_TRUE(waitUntil(fits));
  const int small = player.frame()->width;
  window->resize(1500, 1000);
  // The frame must both fit the larger surface and be wider than before. Stretching the old frame
  // on screen would leave its width unchanged and fail here.
  ASSERT_TRUE(waitUntil([&] { return player.frame()->width > small && fits(); }))
      << small << " " << player.frame()->width << " in " << surface->width();
}

// ---- draft banner -------------------------------------------------------------------

ProjectSummary summary(const fs::path& url, Manifest::Date created, double seconds, bool camera = true) {
  // The name is taken from the folder without its extension, so "Take6.brevn" is listed as
  // "Take6". Having a camera is the default because a take without one is not offered.
  ProjectSummary s;
  s.url = url;
  s.name = url.stem().string();
  s.createdAt = created;
  s.duration = seconds;
  s.hasCamera = camera;
  return s;
}

TEST_F(EditorPeripheryTest, TheDraftOffersItsNewestCameraTakesThatAreNoDrafts) {
  using DraftBannerRules::recentTakes;
  using DraftBannerRules::takeLabel;
  // A fixed day keeps the ages exact; the offsets below are all counted from the moment the draft
  // was made.
  const auto t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  const fs::path draft = dir / "Draft.brevn";
  Manifest manifest = testing::takeManifest(320, 180, {ProjectBundle::Track::screen}, 6);
  // The draft's age comes from its manifest, so this is the moment a take has to be newer than.
  manifest.createdAt = t0;
  fs::create_directories(draft);
  manifest.write(draft);
  std::ofstream(draft / "draft.json") << R"({"stage":"cut","shape":"talk","placeholder":true})";

  // These two folders exist so that their draft.json can be read. The other summaries name folders
  // that are never created, and having no such file makes them ordinary takes.
  const fs::path other = dir / "OtherDraft.brevn", damaged = dir / "Damaged.brevn";
  fs::create_directories(other);
  fs::create_directories(damaged);
  std::ofstream(other / "draft.json") << R"({"stage":"cut","shape":"talk","placeholder":true})";
  std::ofstream(damaged / "draft.json") << "{not json";

  std::vector<ProjectSummary> projects{
      summary(draft, t0 + 1h, 10),                // the draft itself
      summary(dir / "Older.brevn", t0 - 1h, 10),  // recorded before it
      summary(dir / "NoCamera.brevn", t0 + 2h, 10, false),
      summary(other, t0 + 3h, 10),    // a draft too
      summary(damaged, t0 + 4h, 10),  // its draft.json does not decode: a take
  };
  // Take1 to Take6 follow the draft by 10 to 60 minutes. Together with Damaged, four hours later,
  // that makes seven candidates for six places, so the oldest of them, Take1, falls off the end.
  for (int i = 1; i <= 6; ++i)
    projects.push_back(summary(dir / ("Take" + std::to_string(i) + ".brevn"), t0 + i * 10min, i));
  const auto names = [](const std::vector<ProjectSummary>& takes) {
    std::vector<std::string> out;
    for (const auto& t : takes) out.push_back(t.name);
    return out;
  };
  // Newest first: Damaged at four hours, then Take6 at one hour, down to Take2 at twenty minutes.
  EXPECT_EQ(names(recentTakes(draft, projects)),
            (std::vector<std::string>{"Damaged", "Take6", "Take5", "Take4", "Take3", "Take2"}));
  EXPECT_EQ(names(recentTakes(draft, {projects[0], projects[1], projects[2]})), std::vector<std::string>{})
      << "no newer camera take";

  // Without a manifest the draft is older than every take.
  const fs::path bare = dir / "Bare.brevn";
  fs::create_directories(bare);
  // Older was turned away above for being recorded an hour before the draft. It is accepted here
  // because this folder has no manifest to give it an age.
  EXPECT_EQ(names(recentTakes(bare, {projects[1]})), std::vector<std::string>{"Older"});

  // Seconds are cut and not rounded, so 59.9 stays 0:59. Hours appear when there are any: 3725 is
  // 3600 + 2 * 60 + 5, hence 1:02:05. A length that is no finite number leaves just the name.
  struct Label {
    double seconds;
    const char* text;
  } labels[] = {{125, "T \u00B7 2:05"}, {59.9, "T \u00B7 0:59"}, {3725, "T \u00B7 1:02:05"},
                {0, "T \u00B7 0:00"},   {std::nan(""), "T"},     {INFINITY, "T"}};
  for (const auto& l : labels) EXPECT_EQ(takeLabel(summary(dir / "T.brevn", t0, l.seconds)), l.text) << l.seconds;
}

TEST_F(EditorPeripheryTest, TheBannerRecordsTheTakeAndRetimesThroughTheTools) {
  // These lists and flags are written by the tools below through references, so they are declared
  // ahead of the registry and the banner that use them.
  std::vector<Json> prompter, retimes;
  std::vector<std::string> retimeCallers;
  bool failRetime = true;
  ToolRegistry::Environment e;
  // The two families are given tools of their own here, under the names the banner calls, so the
  // test sees the exact arguments and decides whether a call succeeds.
  e.families["prompterTools"] = [&](ToolRegistry&) {
    AgentTool load;
    load.name = "prompter_load";
    load.readOnly = true;
    // This is a coroutine whose captures live in the function object, not in its frame. The object
    // must therefore stay alive until the call has ended, which holds while the registry does.
    load.run = [&](Json arguments) -> QCoro::Task<ToolValue> {
      prompter.push_back(arguments);
      if (arguments.value("path", "").find("Missing") != std::string::npos)
        throw ToolError("There is no script at that path.");
      co_return ToolValue(std::string("Loaded."));
    };
    return std::vector<AgentTool>{load};
  };
  e.families["draftRetimeTools"] = [&](ToolRegistry&) {
    AgentTool retime;
    retime.name = "retime_to_take";
    retime.readOnly = true;
    retime.run = [&](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      retimes.push_back(arguments);
      retimeCallers.push_back(call.caller);
      // The wait of 100 ms keeps the call open, so the checks made right after the click find the
      // banner still at work.
      QTimer wait;
      wait.setSingleShot(true);
      wait.start(100);
      co_await wait;
      // The flag is read after the wait, so what counts is its value when the call ends, not when
      // it starts.
      if (failRetime) throw ToolError("The take has no transcript yet; wait for it, then try again.");
      co_return ToolValue(std::string("Re-timed."));
    };
    return std::vector<AgentTool>{retime};
  };
  e.resolveProject = [this](const Json&, const ToolCallContext&) { return dir; };
  ToolRegistry tools(std::move(e));

  const fs::path draft = dir / "Draft.brevn";
  fs::create_directories(draft);
  const auto t0 = std::chrono::system_clock::now();
  int staged = 0;
  std::vector<fs::path> opened;
  DraftBanner::Environment environment;
  // The list is a function, so the takes are fetched when the banner needs them and not fixed when
  // it is built.
  environment.projects = [&] { return std::vector<ProjectSummary>{summary(dir / "Take.brevn", t0, 125)}; };
  environment.tools = &tools;
  environment.stageRecorder = [&] { ++staged; };
  environment.openProject = [&](const fs::path& p) { opened.push_back(p); };
  DraftBanner banner(draft, environment);
  banner.resize(900, 56);
  banner.show();
  auto* text = banner.findChild<QLabel*>(QStringLiteral("draftText"));
  EXPECT_EQ(text->text().toStdString(), DraftBannerRules::kDefaultText);
  testing::saveScreenshot(banner, "editor-draft-banner");

  // The spy has to exist before the first click. Its count runs on through the whole test, which
  // is why the later waits ask for 2 and then 3.
  QSignalSpy ended(&banner, &DraftBanner::callEnded);
  banner.recordButton()->click();
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
  // Recording first loads the draft's own script into the prompter and also stages the recorder,
  // once for the click. With both done there is no message.
  ASSERT_EQ(prompter.size(), 1u);
  EXPECT_EQ(prompter[0].value("path", ""), (draft / "script.md").string());
  EXPECT_EQ(prompter[0].value("show", ""), "pill");
  EXPECT_EQ(staged, 1);
  EXPECT_FALSE(banner.message());

  // The menu is filled on request, so the entries reflect the takes known at this moment.
  banner.fillMenu();
  ASSERT_EQ(banner.retimeMenu()->actions().size(), 1);
  EXPECT_EQ(banner.retimeMenu()->actions()[0]->text(), QStringLiteral("Take \u00B7 2:05"));
  banner.retimeMenu()->actions()[0]->trigger();
  // These checks come straight after the trigger, with no events run in between. The banner must
  // therefore block a second re-timing at once, while recording stays possible.
  EXPECT_TRUE(banner.isWorking());
  EXPECT_FALSE(banner.retimeButton()->isEnabled()) << "one re-timing at a time";
  EXPECT_EQ(banner.retimeButton()->text().toStdString(), DraftBannerRules::kRetimingTitle);
  EXPECT_TRUE(banner.recordButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 2; }));
  // The whole object is compared, so an extra or a missing argument fails as well. Both paths are
  // full ones.
  EXPECT_EQ(retimes.at(0), (Json{{"draft", draft.string()}, {"take", (dir / "Take.brevn").string()}}));
  EXPECT_EQ(retimeCallers.at(0), "you") << "in the person's name";
  EXPECT_FALSE(banner.isWorking());
  EXPECT_TRUE(banner.retimeButton()->isEnabled());
  // The tool's own sentence reaches the person unchanged, and after a failure no project is
  // opened.
  EXPECT_EQ(text->text(), QStringLiteral("The take has no transcript yet; wait for it, then try again."));
  EXPECT_TRUE(opened.empty());
  testing::saveScreenshot(banner, "editor-draft-banner-failed");

  // A success clears the sentence and opens the take.
  failRetime = false;
  // Called directly here, which takes the same take as the menu entry without going through the
  // menu.
  banner.retimeTo(environment.projects().front());
  // The old failure disappears as soon as the new attempt begins, before its result is known.
  EXPECT_EQ(text->text().toStdString(), DraftBannerRules::kDefaultText);
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 3; }));
  EXPECT_EQ(opened, std::vector<fs::path>{dir / "Take.brevn"});

  // No take since: the menu says so.
  environment.projects = [] { return std::vector<ProjectSummary>{}; };
  DraftBanner empty(draft, environment);
  empty.fillMenu();
  // The empty list still gives one entry, which is disabled because it is a message and not a
  // choice.
  ASSERT_EQ(empty.retimeMenu()->actions().size(), 1);
  EXPECT_EQ(empty.retimeMenu()->actions()[0]->text().toStdString(), DraftBannerRules::kNoTakesText);
  EXPECT_FALSE(empty.retimeMenu()->actions()[0]->isEnabled());
}

TEST_F(EditorPeripheryTest, TheWindowShowsTheBannerWhileTheDraftFileIsThere) {
  // A copy is needed here, since the test writes a draft.json into the project.
  const fs::path url = project();
  auto window = open(url);
  // The parent is what gets shown and hidden, so the banner's own flag would not tell. isVisibleTo
  // asks whether it would show within the window, whatever the state of the window itself.
  QWidget* strip = window->draftBanner()->parentWidget();
  EXPECT_FALSE(strip->isVisibleTo(window.get()));
  // The file appears while the window is already open, so the window has to notice the change by
  // itself; the removal below checks the other direction.
  std::ofstream(url / "draft.json") << R"({"stage":"cut","shape":"talk","placeholder":true})";
  ASSERT_TRUE(waitUntil([&] { return strip->isVisibleTo(window.get()); }));
  testing::spin(100ms);
  testing::saveScreenshot(*window, "editor-window-draft-banner");
  fs::remove(url / "draft.json");
  ASSERT_TRUE(waitUntil([&] { return !strip->isVisibleTo(window.get()); }));
}

// ---- generated media --------------------------------------------------------------

TEST_F(EditorPeripheryTest, GeneratedMediaGoesOnTheTimelineByItsKind) {
  const fs::path url = project();
  // The settings live in a file of the test's own directory, so the user's real ones are neither
  // read nor changed.
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods(dir / "remix-pod.json", {}, {}, {}, &settings, {}, {});
  // Declared before the window, which keeps a pointer to it and must be destroyed first.
  GenerateCenter center(pods, true, dir / "support", &settings);
  auto window = open(url, {}, &center);
  EditorModel& model = window->model();
  const fs::path made = dir / "made";
  fs::create_directories(made / "Voiceovers" / "take-1");
  // The capital extension is deliberate: the kind has to be recognized whatever the case, and the
  // copied file has to keep its name as it was.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", (made / "PIC.PNG").string()});
  // 9.9 s and 10 s lie on the two sides of the border between a sound effect and music.
  testing::makeSound(made / "blip.m4a", 9.9);
  testing::makeSound(made / "song.m4a", 10);
  // At 12 s this would count as music by its length. Its place, a folder of its own under
  // Voiceovers, is what marks it as a voiceover.
  testing::makeSound(made / "Voiceovers" / "take-1" / "voiceover.m4a", 12);
  // Two clips of the same picture, one with a sound track and one without, to see that the volume
  // follows what the file holds.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=2", "-f", "lavfi", "-i",
                   "sine=duration=2", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                   (made / "talking.mp4").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=2", "-c:v", "libx264", "-preset",
                   "ultrafast", (made / "silent.mp4").string()});
  // The content is a good video; it is just the extension that says nothing.
  fs::copy_file(made / "silent.mp4", made / "clip.weird");

  // Moves the playhead, runs the window's own coroutine to its end and returns whether the file
  // was placed. A timeout is reported with the file's name and counts as not placed.
  const auto add = [&](const fs::path& file, double playheadMs) {
    model.seek(playheadMs);
    std::optional<bool> placed;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in
    // the coroutine's frame, whereas captures would vanish with the temporary lambda at the end of
    // this statement, while the coroutine may still be waiting.
    [](EditorView* view, fs::path f, std::optional<bool>& out) -> QCoro::Task<> {
      out = co_await view->addToTimeline(std::move(f));
    }(window.get(), file, placed);
    EXPECT_TRUE(waitUntil([&] { return placed.has_value(); }, 20s)) << file;
    return placed.value_or(false);
  };
  // The item the last call added, with its track's kind.
  std::set<std::string> seen;
  // An id that has not been seen before marks the new item. This must be called after each
  // successful add, or the next call may return the item that was skipped. The item is returned as
  // a copy, so it stays valid when the document changes.
  const auto added = [&]() -> std::pair<Track::Kind, TrackItem> {
    for (const Track& track : model.document()->timeline.tracks)
      for (const TrackItem& item : track.items)
        if (seen.insert(item.id).second) return {track.kind, item};
    ADD_FAILURE() << "nothing added";
    return {};
  };

  ASSERT_TRUE(add(made / "PIC.PNG", 1000));
  auto [kind, item] = added();
  EXPECT_EQ(item.kind, TrackItem::Kind::image);
  // The path is relative to the project, with a prefix before the original name, so the project
  // keeps working when the made file is deleted.
  EXPECT_EQ(item.file, "assets/generated-PIC.PNG") << "copied into the project first";
  EXPECT_EQ(item.anchor.ms, 1000);

  ASSERT_TRUE(add(made / "blip.m4a", 1500));
  std::tie(kind, item) = added();
  EXPECT_EQ(kind, Track::Kind::sfx);
  EXPECT_EQ(item.file, "assets/generated-blip.m4a");
  EXPECT_EQ(item.anchor.ms, 1500);

  ASSERT_TRUE(add(made / "Voiceovers" / "take-1" / "voiceover.m4a", 2000));
  std::tie(kind, item) = added();
  EXPECT_EQ(kind, Track::Kind::sfx) << "a made voiceover plays at the playhead, however long";
  EXPECT_EQ(item.volume, 1);
  EXPECT_EQ(item.anchor.ms, 2000);

  ASSERT_TRUE(add(made / "song.m4a", 2500));
  // The position is not checked here: a sound that counts as music is passed on without a time.
  std::tie(kind, item) = added();
  EXPECT_EQ(kind, Track::Kind::music) << "ten seconds and more is music";

  ASSERT_TRUE(add(made / "talking.mp4", 3000));
  std::tie(kind, item) = added();
  EXPECT_EQ(item.kind, TrackItem::Kind::video);
  EXPECT_EQ(item.volume, 1);
  EXPECT_EQ(item.anchor.ms, 3000);
  ASSERT_TRUE(add(made / "silent.mp4", 3500));
  std::tie(kind, item) = added();
  EXPECT_EQ(item.volume, 0) << "a clip without sound";
  ASSERT_TRUE(add(made / "clip.weird", 4000));
  std::tie(kind, item) = added();
  EXPECT_EQ(item.kind, TrackItem::Kind::video) << "an unknown extension is taken for a video";
  EXPECT_EQ(item.file, "assets/generated-clip.weird");

  // A file that cannot be copied runs no tool.
  const EditDocument before = *model.document();
  // This file was never made, so the copy fails first. Comparing whole documents shows that
  // nothing else was touched either.
  EXPECT_FALSE(add(made / "gone.png", 0));
  EXPECT_EQ(*model.document(), before);

  // The toolbar's Flows opens the sheet; a flow's form there shows a result in its
  // panel, whose Add puts it on the timeline as one undo step and says how it went.
  window->action("flows")->trigger();
  // The sheet is looked up as a child of the window because the toolbar action does not return it.
  auto* sheet = window->findChild<GenerateSheet*>();
  ASSERT_NE(sheet, nullptr);
  for (auto* b : sheet->findChildren<QPushButton*>()) EXPECT_NE(b->text(), "Add a File\u2026") << "no file row";
  sheet->open("mockupScene");
  FlowFormView* form = sheet->formView();
  ASSERT_NE(form, nullptr);
  FlowFormModel* formModel = sheet->formModel();
  // The form's result panel once it shows the file.
  const auto panel = [&](const fs::path& file) -> FlowResultPanel* {
    // Starts over at each poll, since the form may replace its panel meanwhile. A panel counts
    // once it is visible, shows this file and has buttons. On a timeout the result is null, which
    // the callers check before using it.
    FlowResultPanel* shown = nullptr;
    waitUntil([&] {
      shown = nullptr;
      for (auto* p : form->findChildren<FlowResultPanel*>("resultPanel"))
        if (p->isVisible() && p->file() == file && !p->actions().empty()) shown = p;
      return shown != nullptr;
    });
    return shown;
  };
  // The note is how the form reports that the add has ended, so waiting for the expected text also
  // waits for the work behind it.
  const auto noted = [&](const char* note) {
    return waitUntil([&] { return form->note() == std::optional<std::string>(note); }, 20s);
  };
  // The run's result, as the form shows one that a run made.
  formModel->setShown(made / "song.m4a");
  FlowResultPanel* song = panel(made / "song.m4a");
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->kind(), ResultKind::audio);
  EXPECT_EQ(song->actions()[0]->text(), QString::fromUtf8(FlowResultPanel::kAddToTimeline));
  // Taken after the earlier adds, so the comparison covers this one result alone.
  const EditDocument beforeSong = *model.document();
  const int steps = window->undoStack().count();
  song->actions()[0]->click();
  ASSERT_TRUE(noted(FlowFormView::kAdded));
  // Exactly one step more: copying, creating a track and placing the item must not leave several
  // things to undo.
  EXPECT_EQ(window->undoStack().count(), steps + 1);
  window->undoStack().undo();
  EXPECT_EQ(*model.document(), beforeSong) << "one undo takes it off";

  // A result that cannot be copied runs no tool and says so.
  formModel->setShown(made / "gone.png");
  FlowResultPanel* gone = panel(made / "gone.png");
  ASSERT_NE(gone, nullptr);
  gone->actions()[0]->click();
  // The failure is told in the form and the document is still the one from before the song, which
  // had been undone.
  ASSERT_TRUE(noted(FlowFormView::kNotAdded));
  EXPECT_EQ(*model.document(), beforeSong);

  formModel->setShown(made / "PIC.PNG");
  FlowResultPanel* picture = panel(made / "PIC.PNG");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->actions()[0]->text(), QString::fromUtf8(FlowResultPanel::kAddPicture));
  // The note belongs to the result it was about. Left standing, it would say that this picture had
  // failed to be added.
  EXPECT_EQ(form->note(), std::nullopt) << "another result shows without the last add's note";
  testing::spin(300ms);
  testing::saveScreenshot(*sheet, "editor-generate-sheet");
}

TEST(GenerateSheet, WithTheFlowsHomeItIsTheFirstPageWhoseCloseClosesTheSheet) {
  testing::ensureOffscreenApplication();
  std::function<void()> closeSheet;
  bool recipesGiven = false;
  // The home is given as a function that receives what it may call: one function to close the
  // sheet and one to open a recipe. The test keeps the first to call it later, as a button on that
  // page would.
  GenerateSheet::Environment e;
  e.openRecipe = [](RecordingRecipe) {};
  e.home = [&](std::function<void()> close, std::function<void(RecordingRecipe)> openRecipe) -> QWidget* {
    closeSheet = std::move(close);
    // It is enough to know that a callable function was passed; calling it is not part of this
    // test.
    recipesGiven = bool(openRecipe);
    auto* home = new QWidget;
    home->setObjectName("flowsHome");
    home->setFixedSize(1000, 680);
    return home;
  };
  GenerateSheet sheet(std::move(e));
  sheet.show();
  // Being hidden at the end proves something only if the window was really on screen before.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  ASSERT_NE(sheet.home(), nullptr);
  EXPECT_EQ(sheet.home()->objectName(), "flowsHome");
  EXPECT_TRUE(recipesGiven);
  for (auto* b : sheet.findChildren<QPushButton*>()) EXPECT_NE(b->text(), "Add a File\u2026") << "no file row";
  // The home's shelf has the recipes: the sheet's own row is gone.
  for (auto* b : sheet.findChildren<QPushButton*>()) EXPECT_FALSE(b->objectName().startsWith("recipe-"));
  ASSERT_TRUE(closeSheet);
  // Called from outside the sheet, through the function handed to the home.
  closeSheet();
  EXPECT_FALSE(sheet.isVisible());
}

TEST_F(EditorPeripheryTest, TheToolsArgumentsReadThePlayheadAfterEachWait) {
  using namespace GeneratedMedia;
  EXPECT_EQ(kindOf("a/PIC.PNG"), Kind::image);
  EXPECT_EQ(kindOf("a/x.WAV"), Kind::audio);
  EXPECT_EQ(kindOf("a/x.mov"), Kind::video);
  EXPECT_EQ(kindOf("a/x"), Kind::video);
  // All three parts of the path count: the Voiceovers folder, one folder below it and the file
  // name. The next two lines each take one of them away.
  EXPECT_TRUE(isVoiceoverFile("/m/Voiceovers/one/voiceover.m4a"));
  EXPECT_FALSE(isVoiceoverFile("/m/Voiceovers/voiceover.m4a"));
  EXPECT_FALSE(isVoiceoverFile("/m/Other/one/voiceover.m4a"));

  double playhead = 100;
  std::vector<std::pair<std::string, Json>> calls;
  Environment e;
  e.project = "/p";
  // The playhead is passed as a function and not as a number, so that its value can be read late,
  // after the waiting is over.
  e.playheadMs = [&] { return playhead; };
  // No file is touched; the answer is simply the path a copy would have. So the files named below
  // need not exist.
  e.copy = [](const fs::path& f, const fs::path& p) { return p / "assets" / f.filename(); };
  e.call = [&](std::string tool, Json arguments) -> QCoro::Task<bool> {
    calls.emplace_back(tool, arguments);
    co_return true;
  };
  // The playhead moves while the file is measured.
  e.soundSeconds = [&](fs::path) -> QCoro::Task<std::optional<double>> {
    // The three seconds returned below stay under the ten that make music, so the call is
    // add_sound. It must carry 700; a 100 would mean the playhead was read before the wait.
    playhead = 700;
    co_return 3.0;
  };
  e.soundTracks = [&](fs::path) -> QCoro::Task<int> {
    // Moves the playhead once more during the other kind of measuring. No sound tracks means that
    // the clip is added with volume 0.
    playhead = 900;
    co_return 0;
  };
  // The environment is copied for each run, so changing e further down affects the runs that
  // follow and not one already begun.
  const auto run = [&](const char* file) {
    std::optional<bool> out;
    [](fs::path f, Environment env, std::optional<bool>& o) -> QCoro::Task<> {
      o = co_await addToTimeline(std::move(f), std::move(env));
    }(file, e, out);
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
  };
  run("/g/beep.wav");
  run("/g/clip.mp4");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "add_sound");
  EXPECT_EQ(calls[0].second, (Json{{"project", "/p"}, {"file", "/p/assets/beep.wav"}, {"output_ms", 700.0}}));
  EXPECT_EQ(calls[1].first, "add_clip");
  EXPECT_EQ(calls[1].second.value("output_ms", 0.0), 900);
  // The default of -1 tells a missing volume apart from one that is really 0.
  EXPECT_EQ(calls[1].second.value("volume", -1), 0);

  // A sound that cannot be measured becomes music; a failed copy runs nothing.
  e.soundSeconds = [](fs::path) -> QCoro::Task<std::optional<double>> { co_return std::nullopt; };
  run("/g/odd.ogg");
  // Music is passed on without output_ms, and comparing the whole object makes sure that none
  // slips in.
  EXPECT_EQ(calls.back(),
            (std::pair<std::string, Json>{"add_music", Json{{"project", "/p"}, {"file", "/p/assets/odd.ogg"}}}));
  e.copy = [](const fs::path&, const fs::path&) -> fs::path { throw std::runtime_error("disk full"); };
  // The copy throws, yet run() still gets an answer, so the error is caught inside and turned into
  // a result. The count stays at the three calls for beep, clip and odd.
  run("/g/late.png");
  EXPECT_EQ(calls.size(), 3u);
}

// ---- recording recipes ---------------------------------------------------------------

namespace recipes {

// A preparation that answers after a while with a plan of one job for the recipe
// asked, choosing a reveal when none is given; "fail" as the product fails.
struct FakeKitchen {
  // Written when a preparation starts, in the order they start, so it also holds those whose
  // answers are later thrown away.
  std::vector<RecipePlanner::Options> asked;
  std::vector<std::string> blocked;
  // Read when a preparation begins its wait. Changing it afterwards affects the next one, which is
  // how a test makes an older answer arrive after a newer one.
  std::chrono::milliseconds delay{40};

  RecipeSheetModel::Prepare prepare() {
    // Runs up to its first wait as soon as it is called, so the request is recorded before the
    // caller continues.
    return [this](RecordingRecipe recipe, RecipePlanner::Options options) -> QCoro::Task<RecipePreparation> {
      asked.push_back(options);
      // Nothing of the closure is read after the wait: the sheet may be gone by then.
      const std::vector<std::string> reasons = blocked;
      co_await QCoro::sleepFor(delay);
      RecipePreparation outcome;
      // The failure also comes after the wait, as an answer with an error text and no plan, not as
      // an exception.
      if (options.product == "fail") {
        outcome.error = "That take has no camera recording.";
        co_return outcome;
      }
      PreparedRecipe p;
      p.recipe = recipe;
      p.options = options;
      // Handing back options that differ from those asked for is what lets the model take over the
      // chosen reveal.
      if (!p.options.revealMs) p.options.revealMs = 7000;
      RecipePlan::Job job;
      job.id = "j1";
      job.flow = "deviceMockup";
      job.title = "Laptop on a desk";
      job.sourceMs = 1500;
      p.plan.jobs = {job};
      p.blocked = reasons;
      p.estimateSeconds = 540;
      p.estimateDollars = 1.349;
      outcome.prepared = std::move(p);
      co_return outcome;
    };
  }
};

}  // namespace recipes

TEST_F(EditorPeripheryTest, TheRecipeSheetPreparesOnceForEachSettledChoiceAndDropsStalePlans) {
  recipes::FakeKitchen fake;
  std::vector<bool> runs;
  bool refuse = false;
  // The run callback can refuse by throwing before it notes anything, so the list holds accepted
  // runs alone.
  RecipeSheetModel model({}, RecordingRecipe::deviceMockup, fake.prepare(), [&](const PreparedRecipe&, bool accept) {
    if (refuse) throw Error("A recipe is already running; see recipe_status.");
    runs.push_back(accept);
  });
  // The key joins the choices with bars: -1.0 stands where no reveal is set, and the empty end is
  // the unset about text.
  EXPECT_EQ(model.key(), "deviceMockup|Laptop|Desk by a window|false|the product|-1.0|true|3|");
  model.startPreparing([] { return true; });
  EXPECT_EQ(fake.asked.size(), 1u) << "the first preparation starts at once";
  EXPECT_TRUE(model.preparing());
  model.runPrepared();
  EXPECT_TRUE(runs.empty()) << "nothing to run while it prepares";
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));

  // Three quick clicks on the topics: one preparation, for the last.
  for (int topics : {4, 5, 6}) {
    // The pauses of 60 ms are shorter than the time the model waits for the choices to settle, so
    // the clicks on 4 and 5 are overtaken.
    auto o = model.options();
    o.topics = topics;
    model.setOptions(o);
    testing::spin(60ms);
  }
  EXPECT_FALSE(model.preparedIsCurrent()) << "the old plan is not runnable meanwhile";
  EXPECT_TRUE(model.preparedForSelected()) << "but stays on screen";
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));
  // One request from the start and one for the last click.
  ASSERT_EQ(fake.asked.size(), 2u);
  EXPECT_EQ(fake.asked.back().topics, 6);

  // Choices whose joined texts are the same are still other choices: the plan made
  // for the one is not current for the other.
  auto joinedAlike = model.options();
  // With six topics, this product and an empty about end in "p|-1.0|true|6|x|-1.0|true|6|". The
  // product "p" with the about text used below gives exactly the same. Whether a plan is current
  // must therefore be decided on the options themselves and not on the key.
  joinedAlike.product = "p|-1.0|true|6|x";
  joinedAlike.about.reset();
  model.setOptions(joinedAlike);
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));
  const std::string joined = model.key();
  auto other = model.options();
  other.product = "p";
  other.about = "x|-1.0|true|6|";
  model.setOptions(other);
  EXPECT_EQ(model.key(), joined) << "the texts are alike";
  EXPECT_FALSE(model.preparedIsCurrent()) << "the plan is for the other choices";
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));
  // The two alike choices added a request each: 2 + 2.
  ASSERT_EQ(fake.asked.size(), 4u);
  EXPECT_EQ(fake.asked.back().about, "x|-1.0|true|6|");
  // Returning to the usual product makes the fifth request, so the count after the change of
  // recipe starts from five.
  auto back = model.options();
  back.product = "the product";
  back.about.reset();
  model.setOptions(back);
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));

  // Another recipe: the old plan is no longer its; the reveal the planner chose is
  // filled in and prepared once more with it given.
  model.setSelected(RecordingRecipe::unboxingPolish);
  EXPECT_FALSE(model.preparedForSelected());
  // The plan alone is not enough to wait for: the reveal must also have reached the options.
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent() && model.options().revealMs; }));
  // Long enough for a further preparation to start and end. If the filled-in reveal kept counting
  // as a new choice, preparing would go on and the count would pass seven.
  testing::spin(500ms);
  EXPECT_TRUE(model.preparedIsCurrent());
  // The sixth request asks for the new recipe without a reveal, and the seventh repeats it with
  // the 7000 that the sixth answer chose.
  ASSERT_EQ(fake.asked.size(), 7u);
  EXPECT_EQ(fake.asked[6].revealMs, 7000);
  EXPECT_NE(model.key().find("|7000.0|"), std::string::npos);

  // A failure clears the plan and says why; the next change clears the sentence.
  auto o = model.options();
  o.product = "fail";
  model.setOptions(o);
  ASSERT_TRUE(waitUntil([&] { return model.error().has_value(); }));
  EXPECT_EQ(*model.error(), "That take has no camera recording.");
  // A failed preparation leaves no plan on screen, so nothing could be run that does not match the
  // choices.
  EXPECT_FALSE(model.prepared());
  o.product = "the phone";
  model.setOptions(o);
  EXPECT_EQ(model.error(), std::nullopt) << "no pause after a failure";
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));

  // A stale answer is dropped: an older preparation that ends after a newer one began.
  fake.delay = 600ms;
  // With a settling pause of P ms, the watch starts at P and answers at P + 600. The tablet is
  // chosen at 400, starts by 400 + P and answers 20 ms later, about 180 ms ahead of the watch. The
  // last pause of 400 ms therefore covers the late answer.
  o.product = "the watch";
  model.setOptions(o);
  testing::spin(400ms);  // its preparation has begun
  fake.delay = 20ms;
  o.product = "the tablet";
  model.setOptions(o);
  ASSERT_TRUE(waitUntil([&] { return model.preparedIsCurrent(); }));
  EXPECT_EQ(model.prepared()->options.product, "the tablet");
  testing::spin(400ms);
  EXPECT_EQ(model.prepared()->options.product, "the tablet") << "the older answer came later and was dropped";

  // The acceptance is handed to the run as it is, which the recorded true confirms.
  model.setAcceptLicence(true);
  model.runPrepared();
  EXPECT_EQ(runs, std::vector<bool>{true});
  refuse = true;
  // The exception stops at the model and becomes its error text.
  model.runPrepared();
  EXPECT_EQ(model.error(), "A recipe is already running; see recipe_status.");
  EXPECT_TRUE(model.prepared()) << "a refused run keeps the plan";
}

TEST_F(EditorPeripheryTest, TheRecipeSheetsFooterAndStepsFollowThePlanAndTheKitchen) {
  PreparedRecipe p;
  // A single empty job is enough for the plan to count as work for the GPU; the text depends on
  // the jobs being there and on the two estimates.
  p.plan.jobs = {RecipePlan::Job{}};
  struct Estimate {
    // Minutes are rounded up and never below one: 0 s gives 1, 61 s gives 2 and exactly 120 s
    // stays 2. Dollars are rounded to cents, so 1.349 shows as 1.35.
    double seconds, dollars;
    const char* text;
  } estimates[] = {{0, 0, "\u2248 1 min \u00b7 ~$0.00 on your GPU"},
                   {61, 0.01, "\u2248 2 min \u00b7 ~$0.01 on your GPU"},
                   {120, 0, "\u2248 2 min \u00b7 ~$0.00 on your GPU"},
                   {540, 1.349, "\u2248 9 min \u00b7 ~$1.35 on your GPU"}};
  for (const auto& e : estimates) {
    p.estimateSeconds = e.seconds;
    p.estimateDollars = e.dollars;
    EXPECT_EQ(RecordingRecipeSheet::estimateText(p).toStdString(), e.text);
  }
  // The estimates still hold the 540 s and 1.349 of the last row, so it is the empty job list that
  // makes the line say it is free.
  p.plan.jobs.clear();
  EXPECT_EQ(RecordingRecipeSheet::estimateText(p), QStringLiteral("Free \u00b7 runs on this computer"));

  using M = RecordingRecipeSheet::StepMark;
  using Phase = RecipeKitchen::Phase;
  // The phase counts steps from 1 while the marks count from 0. Step 2 of 3 therefore gives index
  // 0 finished, 1 working and 2 waiting, and step 0 means that none has begun.
  const auto marks = [](const Phase& phase) {
    std::vector<M> out;
    for (std::size_t i = 0; i < 3; ++i) out.push_back(RecordingRecipeSheet::mark(phase, i));
    return out;
  };
  EXPECT_EQ(marks(Phase::running(0, 3, "Starting")), (std::vector<M>{M::waiting, M::waiting, M::waiting}));
  EXPECT_EQ(marks(Phase::running(2, 3, "B")), (std::vector<M>{M::finished, M::working, M::waiting}));
  EXPECT_EQ(marks(Phase::placing()), (std::vector<M>{M::finished, M::finished, M::finished}));
  EXPECT_EQ(marks(Phase::failed("x")), (std::vector<M>{M::waiting, M::waiting, M::waiting}));

  // The GPU lines the sheet is given.
  FlowRunner::Job job;
  struct Line {
    FlowRunner::Job::Phase phase;
    const char* text;
  } lines[] = {{FlowRunner::Job::Phase::queued, "Queued"},
               {FlowRunner::Job::Phase::checking, "Checking the graph against the server"},
               {FlowRunner::Job::Phase::rendering, "Rendering 43%"},
               {FlowRunner::Job::Phase::cancelled, "Cancelled"}};
  // Set once for all the rows: the progress shows up while rendering and is left out of the other
  // texts. 0.426 is rounded to 43%.
  job.progress = 0.426;
  for (const auto& l : lines) {
    job.phase = l.phase;
    EXPECT_EQ(job.statusText(), l.text);
  }
  job.phase = FlowRunner::Job::Phase::rendering;
  // A named stage takes the place of the percentage, although the progress is still set.
  job.stage = "Sampling";
  EXPECT_EQ(job.statusText(), "Sampling");
}

// A new user's walk: the Recipes menu opens the sheet, the device mockup is
// prepared with the built-in flows, Run on GPU runs its flow on a ComfyUI stand-in,
// the scene lands on the timeline, and Ctrl+Z takes the whole recipe off again.
TEST_F(EditorPeripheryTest, ARecordingRecipeRunsFromTheSheetAndOneUndoTakesItOff) {
  const fs::path url = project("Walk.brevn");
  const fs::path scene = dir / "scene.png";
  testing::ffmpeg({"-f", "lavfi", "-i",
                   "color=c=0x505050:s=640x360,drawbox=x=200:y=100:w=240:h=150:color=0x00FF00:t=fill", "-frames:v", "1",
                   scene.string()});
  testing::ServiceStandIn comfy;
  testing::ComfyRunScript script;
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods(dir / "remix-pod.json", {}, {}, {}, &settings, {}, {});
  GenerateCenter center(pods, true, dir / "support", &settings);
  const auto flow = center.catalog().flow("mockupScene");
  ASSERT_TRUE(flow);
  // The graph is checked against the server before it renders, so the service has to know the node
  // classes of this flow together with the inputs they are given. Taking them from the flow itself
  // keeps the test in step with changes to the graph.
  for (const auto& [id, node] : *flow->graph) {
    std::vector<std::string> inputs;
    for (const auto& [name, _] : node["inputs"].items()) inputs.push_back(name);
    script.objectInfo[node["class_type"].get<std::string>()] = testing::comfyNode({}, inputs);
  }
  // The run ends with one image from node 8. Its name must match the entry in script.files, or the
  // result could not be fetched.
  script.outputs = {{"8", {{"images", {{{"filename", "mockup_00001_.png"}, {"subfolder", ""}, {"type", "output"}}}}}}};
  script.files["mockup_00001_.png"] = readFile(scene);
  testing::scriptComfyRuns(comfy, "", script);
  // Asking every 50 ms keeps the test short.
  center.runner().setPollInterval(50ms);
  const ComfyServer server{QUrl(QString::fromStdString(comfy.address())), std::nullopt, "Stand-in"};

  RecipeKitchen kitchen;
  RecordingRecipeKitchen::Services services;
  services.generate = &center;
  services.host = &host;
  services.settings = &settings;
  // Sends the run straight to the local service. The rest of the path, from the plan to the placed
  // item, is the real one.
  services.runFlow = [&](ComfyFlow f, RunValues values, std::map<std::string, fs::path> files, std::vector<std::string>,
                         std::function<bool()>) {
    return center.run(std::move(f), std::move(values), std::move(files), server);
  };
  EditorModel::Environment modelEnvironment;
  modelEnvironment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView::Environment environment;
  environment.settings = {[](std::string_view) { return QVariant(); }, [](std::string_view, const QVariant&) {}};
  environment.registerEditor = [this](const fs::path& p, EditorModel* m) { host.editors[p] = m; };
  environment.unregisterEditor = [this](const fs::path& p, EditorModel*) { host.editors.erase(p); };
  environment.tools = &registry();
  environment.kitchen = &kitchen;
  environment.generate = &center;
  // Preparing and starting use the real kitchen here, in contrast to the fake one of the sheet's
  // own tests.
  environment.prepareRecipe = [&](RecordingRecipe r, RecipePlanner::Options o, Json a) {
    return RecordingRecipeKitchen::prepare(host, services, r, std::move(o), std::move(a), "you");
  };
  environment.startRecipe = [&](const PreparedRecipe& p, bool accept) {
    RecordingRecipeKitchen::start(kitchen, services, p, accept);
  };
  // Built by hand because open() has no way to pass a kitchen or the two recipe functions. What
  // those functions capture is declared earlier and so outlives the window.
  EditorView window(std::make_unique<EditorModel>(ProjectBundle{url}, modelEnvironment), environment);
  window.resize(1180, 760);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.model().document().has_value(); }));
  // The whole document is kept, since the undo at the end has to bring back exactly this state.
  const EditDocument before = *window.model().document();

  window.action(QStringLiteral("recipes"))->menu()->popup(window.mapToGlobal(QPoint(100, 40)));
  QMenu* menu = window.action(QStringLiteral("recipes"))->menu();
  // The entries are waited for after the menu has been opened, and the action can be looked up
  // only once they exist.
  ASSERT_TRUE(waitUntil([&] { return !menu->actions().isEmpty(); }));
  QAction* mockup = menu->findChild<QAction*>(QStringLiteral("deviceMockup"));
  ASSERT_NE(mockup, nullptr);
  menu->hide();
  mockup->trigger();
  RecipeSheetModel* model = window.recordingRecipe();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(waitUntil([&] { return model->preparedIsCurrent(); }));
  // Stops with the reason in words if the plan cannot run; otherwise the wait for the Run button
  // would just time out.
  ASSERT_TRUE(model->prepared()->blocked.empty()) << model->prepared()->blocked.front();
  RecordingRecipeSheet* sheet = window.recordingRecipeSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->runButton()->isEnabled(); }));
  testing::spin(100ms);
  testing::saveScreenshot(*sheet, "editor-recipe-walk-plan");
  sheet->runButton()->click();
  ASSERT_TRUE(waitUntil(
      [&] {
        // Waiting for either end makes a failed run stop here at once, with its message printed
        // below, and not after the full 20 s.
        return kitchen.phase().kind == RecipeKitchen::Phase::Kind::done ||
               kitchen.phase().kind == RecipeKitchen::Phase::Kind::failed;
      },
      20s));
  ASSERT_EQ(kitchen.phase().kind, RecipeKitchen::Phase::Kind::done) << kitchen.phase().message;
  EXPECT_FALSE(kitchen.phase().placed.empty());
  testing::spin(200ms);
  testing::saveScreenshot(*sheet, "editor-recipe-walk-done");
  ASSERT_EQ(comfy.requestsTo("/prompt").size(), 1u) << "the scene flow ran on the stand-in";
  // The document may change a little after the kitchen reports that it is done, so the change is
  // waited for.
  ASSERT_TRUE(waitUntil([&] { return !(*window.model().document() == before); }));
  const std::string placed = window.model().document()->toJson().dump();
  // Looking for the copied file's path in the saved form shows that the scene came into the
  // project and is used by the edit.
  EXPECT_NE(placed.find("assets/generated-"), std::string::npos);
  sheet->doneButton()->click();
  ASSERT_TRUE(waitUntil([&] { return window.recordingRecipeSheet() == nullptr; }));
  testing::spin(200ms);
  testing::saveScreenshot(window, "editor-recipe-walk-placed");

  // One Ctrl+Z takes the whole recipe off.
  QApplication::setActiveWindow(&window);
  // A key press goes to the focused widget of the active window, so the window has to be active
  // first.
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  EXPECT_EQ(window.undoStack().undoText(), QStringLiteral("Device mockup"));
  QAction* undo = window.action(QStringLiteral("undo"));
  ASSERT_NE(undo, nullptr);
  // Sent to the widget that has the focus, as a real key press would be, or to the window if none
  // has it.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Z, Qt::ControlModifier);
  // The offscreen platform may not route the key to the window; its Undo action then.
  if (!window.undoStack().canRedo()) undo->trigger();
  // Something to redo proves that an undo took place, whether by the key or by the action.
  // Checking it before the fallback also keeps a second step from being undone.
  ASSERT_TRUE(waitUntil([&] { return window.undoStack().canRedo(); })) << "Ctrl+Z undid nothing";
  ASSERT_TRUE(waitUntil([&] { return *window.model().document() == before; }));
  EXPECT_EQ(window.undoStack().redoText(), QStringLiteral("Device mockup")) << "the step is named after the recipe";
}

TEST_F(EditorPeripheryTest, TheRecipesMenuOpensTheSheetAtThePlayheadsRecordingTimeAndStopsTheKitchen) {
  const fs::path url = project("Recipes.brevn");
  recipes::FakeKitchen fake;
  // One reason is enough to block the plan; the sheet's Run button is checked against it below.
  fake.blocked = {"Laptop on a desk: this app's flow catalog has no \u201cdeviceMockup\u201d."};
  RecipeKitchen kitchen;
  PodManager pods(dir / "remix-pod.json", {}, {}, {}, {});
  GenerateCenter center(pods);
  std::vector<Json> arguments;
  EditorModel::Environment modelEnvironment;
  modelEnvironment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView::Environment environment;
  environment.settings = {[](std::string_view) { return QVariant(); }, [](std::string_view, const QVariant&) {}};
  environment.tools = &registry();
  environment.kitchen = &kitchen;
  environment.generate = &center;
  auto prepare = fake.prepare();
  // Keeps the third argument, which the fake kitchen does not take, and passes the rest on to it.
  environment.prepareRecipe = [&](RecordingRecipe r, RecipePlanner::Options o, Json a) {
    arguments.push_back(a);
    return prepare(r, std::move(o));
  };
  // Starting does nothing, as this test sets the kitchen's phases by hand.
  environment.startRecipe = [](const PreparedRecipe&, bool) {};
  EditorView window(std::make_unique<EditorModel>(ProjectBundle{url}, modelEnvironment), environment);
  window.resize(1180, 760);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.model().document().has_value(); }));

  // The edit starts 2 s into the recording: the playhead at 1 s is 3 s of it.
  window.model().edit("Cut", &window.undoStack(),
                      [](EditDocument& d) { d.timeline.segments = {testing::seg("s1", 2000, 6000)}; });
  // 1000 ms into the edit lies 1000 ms after the segment's start at 2000 ms, so the sheet has to
  // be given 3000.
  window.model().seek(1000);
  // Leaves the kitchen as a stopped run would, to see that opening the sheet does not show the old
  // failure.
  kitchen.setPhase(RecipeKitchen::Phase::failed("Stopped."));
  window.action(QStringLiteral("recipes"))->menu()->popup(window.mapToGlobal(QPoint(100, 40)));
  QMenu* menu = window.action(QStringLiteral("recipes"))->menu();
  ASSERT_TRUE(waitUntil([&] { return !menu->actions().isEmpty(); }));
  QAction* mockup = menu->findChild<QAction*>(QStringLiteral("deviceMockup"));
  ASSERT_NE(mockup, nullptr);
  menu->hide();
  mockup->trigger();
  EXPECT_EQ(kitchen.phase(), RecipeKitchen::Phase::idle()) << "a finished kitchen is cleared on opening";
  RecipeSheetModel* model = window.recordingRecipe();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->selected(), RecordingRecipe::deviceMockup);
  EXPECT_EQ(model->playheadSourceMs(), 3000);
  EXPECT_EQ(model->options(), RecipeSheetModel::defaultOptions());
  EXPECT_FALSE(model->suggestions().empty()) << "the take has a manifest";
  ASSERT_TRUE(waitUntil([&] { return model->preparedIsCurrent(); }));
  // Opening leads to a single preparation, whose arguments name the project and nothing else.
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_EQ(arguments[0], (Json{{"project", url.string()}}));
  RecordingRecipeSheet* sheet = window.recordingRecipeSheet();
  ASSERT_NE(sheet, nullptr);
  testing::spin(100ms);
  EXPECT_FALSE(sheet->runButton()->isEnabled()) << "a blocked plan cannot run";
  EXPECT_EQ(sheet->runButton()->text(), QStringLiteral("Run on GPU"));
  // Under "What goes where", the plan as a strip of the lanes it uses.
  auto* strip = sheet->findChild<RecipeStrip*>(QStringLiteral("recipeStrip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->height(), 26 + 18);
  EXPECT_EQ(strip->accessibleName(), QStringLiteral("Laptop on a desk, Inserted"));
  testing::saveScreenshot(*sheet, "editor-recipe-sheet-plan");

  // The GPU line: the flow job's while one is under way, else the machine's.
  FlowRunner::Job queued;
  queued.phase = FlowRunner::Job::Phase::queued;
  center.runner().setJob(queued);
  // A queued job speaks for itself. Once it is cancelled it is no longer under way, so the line
  // falls back to the machine, and there is none.
  EXPECT_EQ(window.recipeStatusLine(), QStringLiteral("Queued"));
  queued.phase = FlowRunner::Job::Phase::cancelled;
  center.runner().setJob(queued);
  EXPECT_EQ(window.recipeStatusLine(), QStringLiteral("No pod"));

  // A run under way shows its steps and Stop; Stop gives "Stopped.".
  center.runner().setJob(std::nullopt);
  // The task is the flag by which a run is told to stop, shared between the kitchen and the run.
  // The test keeps its own pointer because stopping clears the kitchen's, and the raised flag
  // could not be seen afterwards.
  kitchen.setTask(std::make_shared<std::atomic<bool>>(false));
  const auto task = kitchen.task();
  kitchen.setPhase(RecipeKitchen::Phase::running(1, 1, "Laptop on a desk"));
  // Read straight after the phase was set, so the sheet has to follow the kitchen without waiting
  // for anything.
  EXPECT_TRUE(sheet->stopButton()->isVisible());
  EXPECT_FALSE(sheet->runButton()->isVisible());
  // Gives the status line more than a second to be filled in before it is read.
  testing::spin(1100ms);
  ASSERT_NE(sheet->statusLine(), nullptr);
  EXPECT_EQ(sheet->statusLine()->text(), QStringLiteral("No pod"));
  testing::saveScreenshot(*sheet, "editor-recipe-sheet-running");
  sheet->stopButton()->click();
  EXPECT_TRUE(*task) << "the run was cancelled";
  EXPECT_EQ(kitchen.task(), nullptr);
  EXPECT_EQ(kitchen.phase(), RecipeKitchen::Phase::failed("Stopped."));
  // After a stop the sheet stays open with the reason and a Done button, so the person sees what
  // happened before closing it.
  EXPECT_TRUE(sheet->doneButton()->isVisible());
  auto* failure = sheet->findChild<QLabel*>(QStringLiteral("kitchenFailure"));
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->text(), QStringLiteral("Stopped."));
  testing::spin(50ms);
  testing::saveScreenshot(*sheet, "editor-recipe-sheet-stopped");
  sheet->doneButton()->click();
  ASSERT_TRUE(waitUntil([&] { return window.recordingRecipeSheet() == nullptr; }));
  // Closing the sheet also drops its model; the next opening starts with a new one.
  EXPECT_EQ(window.recordingRecipe(), nullptr);

  // From the generate sheet: it closes, and the recipe sheet follows a third of a second later.
  window.openGenerate();
  auto* generate = window.findChild<GenerateSheet*>();
  ASSERT_NE(generate, nullptr);
  // The generate sheet has no flows home in this window, so it shows its own row of recipe
  // buttons.
  auto* hook = generate->findChild<QPushButton*>(QStringLiteral("recipe-hookIntro"));
  ASSERT_NE(hook, nullptr);
  hook->click();
  EXPECT_FALSE(generate->isVisible());
  // 150 ms is well inside the third of a second, so the recipe sheet must still be missing here.
  // It is then waited for without a fixed time.
  testing::spin(150ms);
  EXPECT_EQ(window.recordingRecipeSheet(), nullptr) << "not yet";
  ASSERT_TRUE(waitUntil([&] { return window.recordingRecipeSheet() != nullptr; }));
  EXPECT_EQ(window.recordingRecipe()->selected(), RecordingRecipe::hookIntro);
  EXPECT_EQ(kitchen.phase(), RecipeKitchen::Phase::idle()) << "the stopped run was cleared";
}

}  // namespace
}  // namespace brevanto
