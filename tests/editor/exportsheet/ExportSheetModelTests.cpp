// The export sheet's model without a window: defaults and what the settings keep,
// which options show, plans and their details, and exports run through a stand-in
// renderer (progress, cancelling, failures, subtitle files, the memory saved once)
// and through the real exporter (a clean check, no file left by a cancel).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <QSignalSpy>

#include "compositor/Compositor.h"
#include "compositor/ProjectFixtures.h"
#include "editor/exportsheet/ExportSheetModel.h"
#include "export/ExportError.h"
#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchTest.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using K = ExportPreset::Kind;
using T = ProjectBundle::Track;
using Model = ExportSheetModel;
using testing::seg;
using testing::waitUntil;

// Holds everything a model reaches through its environment: the project, a map of settings, a
// memory file in the scratch folder, a log of badge values and the renderer. A test changes these
// members, starts an export and waits with waitUntil for a phase or for the check's result, then
// reads back what the callbacks recorded.
class ExportSheetModelTest : public testing::ScratchTest {
 protected:
  // Describes a 10 s take, one segment from 0 to 10000 ms on a 1920×1080 canvas, without writing
  // any media. It resets only the project: a test that calls it again keeps its settings, badges,
  // requests and memory.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    project = {};
    // The colon in the name matters to the suggested file name, which has to come out as "Talk at
    // 10.30".
    project.bundle = ProjectBundle{dir / "Talk at 10:30.brevn"};
    project.manifest = testing::takeManifest(1920, 1080, {T::screen, T::microphone}, 10);
    project.document = testing::plainEdit(*project.manifest, {seg("s1", 0, 10000)});
    project.canvas = ExportSize{1920, 1080};
  }

  // Wires a model to the fixture's members by capturing this, so a model must not outlive the
  // fixture. The callbacks read the members at the time of the call, so a project or setting
  // changed later is what the next call returns.
  Model::Environment environment() {
    Model::Environment e;
    e.project = [this] { return project; };
    // An invalid QVariant stands for a setting that was never stored, which is the case where the
    // model must use its default.
    e.readSetting = [this](std::string_view key) {
      const auto it = settings.find(std::string(key));
      return it == settings.end() ? QVariant() : it->second;
    };
    e.writeSetting = [this](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; };
    e.memory = &memory;
    e.badge = [this](std::optional<int> percent) { badges.push_back(percent); };
    // Records the request, then hands over to the test's own renderer if one is set. Otherwise it
    // reports four fractions and writes one second of 64×36 pictures with no sound, a real file
    // that the check can open and find fault with.
    e.render = [this](const Model::Request& r, const std::function<void(double)>& progress, std::stop_token stop) {
      requests.push_back(r);
      if (renderer) return renderer(r, progress, stop);
      // 0.999 is there for the rounding: as a percentage it must show as 99, and 100 may appear
      // only with 1.0.
      for (const double p : {0.25, 0.5, 0.999, 1.0}) progress(p);
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=30:d=1", "-c:v", "png", r.destination.string()});
      return ExportedProject{r.destination, {}};
    };
    return e;
  }

  Model::Project project;
  std::map<std::string, QVariant> settings;
  // The path is formed while the fixture is being constructed, before SetUp runs, so the base
  // class must have its folder ready by then.
  MemoryStore memory{dir / "memory.json"};
  // Badge values in the order they were set; an empty optional is a badge being cleared.
  std::vector<std::optional<int>> badges;
  std::vector<Model::Request> requests;  // written on the worker, read once it ended
  // Empty means the short clip above. It is read on the worker, so assign it only while no render
  // is running.
  Model::Renderer renderer;
};

TEST_F(ExportSheetModelTest, AFreshSheetOpensWithItsDefaultsAndTheSettingsComeBack) {
  {
    // The inner scope ends this model before the next one is built, so what the second one knows
    // can only have come through the settings map.
    Model fresh(environment());
    EXPECT_EQ(fresh.preset(), ExportPreset(K::universal1080));
    EXPECT_EQ(fresh.preset().title(), "1080p, plays everywhere");
    EXPECT_EQ(fresh.fitMegabytes(), 25);
    EXPECT_EQ(fresh.loudness(), -14);
    EXPECT_FALSE(fresh.writesSubtitles());
    EXPECT_FALSE(fresh.halfFrameRate());
    EXPECT_FALSE(fresh.finestCutout());
    EXPECT_TRUE(std::holds_alternative<Model::Choosing>(fresh.phase()));
    EXPECT_FALSE(fresh.checkProblems());
    // Settings are written the moment a control changes; view state is not.
    fresh.setLoudness(-16);
    fresh.setWritesSubtitles(true);
    fresh.setHalfFrameRate(true);
    // The preset and the fit size are changed as well, so that the count of three settings below
    // proves neither was written.
    fresh.setPreset(K::proRes);
    fresh.chooseFitSize(50);
  }
  EXPECT_EQ(settings["exportLoudness"], QVariant(-16.0));
  EXPECT_EQ(settings["exportSubtitles"], QVariant(true));
  EXPECT_EQ(settings["export30fps"], QVariant(true));
  EXPECT_EQ(settings.size(), 3u);
  Model again(environment());
  EXPECT_EQ(again.loudness(), -16);
  EXPECT_TRUE(again.writesSubtitles());
  EXPECT_TRUE(again.halfFrameRate());
  EXPECT_EQ(again.preset(), ExportPreset(K::universal1080)) << "the preset is not a setting";
  EXPECT_EQ(again.fitMegabytes(), 25);

  // As an INI file reads them back: text. What is not a choice is the default.
  settings = {{"exportLoudness", QStringLiteral("0")},
              {"exportSubtitles", QStringLiteral("false")},
              {"export30fps", QStringLiteral("true")}};
  // Text has to be understood as well as typed values: "0" is the loudness 0, not a missing value
  // that would fall back to -14.
  Model text(environment());
  EXPECT_EQ(text.loudness(), 0);
  EXPECT_FALSE(text.writesSubtitles());
  EXPECT_TRUE(text.halfFrameRate());
  // "-20" is a number but not one of the choices, so it gives -14. "maybe" guards against a plain
  // QVariant::toBool, which takes text other than "", "0" and "false" as true.
  settings = {{"exportLoudness", QStringLiteral("-20")}, {"exportSubtitles", QStringLiteral("maybe")}};
  Model odd(environment());
  EXPECT_EQ(odd.loudness(), -14);
  EXPECT_FALSE(odd.writesSubtitles());
}

// Starts from another preset so that choosing a size is seen to change the preset too, not just
// the number of megabytes. The id carries the size, as in "fit50".
TEST_F(ExportSheetModelTest, TheSizePickerChoosesFitUnderWithItsSize) {
  Model model(environment());
  model.setPreset(K::tiny720);
  model.chooseFitSize(50);
  EXPECT_EQ(model.preset(), ExportPreset::fitUnder(50));
  EXPECT_EQ(model.fitMegabytes(), 50);
  EXPECT_EQ(model.preset().id(), "fit50");
}

TEST_F(ExportSheetModelTest, OptionsShowOnlyWhereTheyMatter) {
  // One row of the table: a change made to a fresh 60 fps project, and which of the three options
  // must then show.
  struct Case {
    std::string name;
    std::function<void(Model::Project&)> change;
    bool cutout, halfRate, subtitles;
  };
  // Returns a change that gives the document a circular bubble with the given background, passed
  // as JSON text with one key naming its kind. The pointer is captured as it is, which is fine for
  // the string literals used here.
  const auto bubble = [](const char* background) {
    return [=](Model::Project& p) {
      p.document->bubble = BubbleLook::forgiving(Json{{"shape", "circle"}, {"background", Json::parse(background)}});
    };
  };
  // An option needs something to act on: a cutout needs a bubble whose background is not "none",
  // half rate needs more than 30 fps, and subtitles need words, so an empty transcript counts as
  // no transcript. With neither manifest nor document nothing shows.
  const std::vector<Case> cases{
      {"30 fps, no bubble, no transcript", [](Model::Project& p) { p.manifest->framesPerSecond = 30; }, false, false,
       false},
      {"60 fps", [](Model::Project& p) { p.manifest->framesPerSecond = 60; }, false, true, false},
      {"bubble without background", bubble(R"({"none": {}})"), false, true, false},
      {"bubble with blur", bubble(R"({"blur": {}})"), true, true, false},
      {"bubble with a gradient", bubble(R"({"gradient": {"_0": "dusk"}})"), true, true, false},
      {"empty transcript", [](Model::Project& p) { p.transcript = Transcript{}; }, false, true, false},
      {"transcript with words",
       [](Model::Project& p) {
         p.transcript = Transcript{};
         p.transcript->words = {testing::word("hello", 0, 400)};
       },
       false, true, true},
      {"still loading",
       [](Model::Project& p) {
         p.manifest.reset();
         p.document.reset();
       },
       false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand to undo the previous row's change to the project; without it a bubble or a
    // transcript would carry over into the next row.
    SetUp();
    // Set before the row's change, so rows that say nothing about the rate expect the half rate
    // option, and the 30 fps row can still lower it.
    project.manifest->framesPerSecond = 60;
    c.change(project);
    // Stored as true before the model is built, so the last expectation can tell a hidden option
    // from one that was switched off.
    settings["exportSubtitles"] = true;
    Model model(environment());
    EXPECT_EQ(model.showsFinestCutout(), c.cutout);
    EXPECT_EQ(model.showsHalfFrameRate(), c.halfRate);
    EXPECT_EQ(model.showsSubtitles(), c.subtitles);
    EXPECT_TRUE(model.writesSubtitles()) << "a hidden option keeps its stored value";
  }
}

TEST_F(ExportSheetModelTest, PlansDetailsAndTheSuggestedName) {
  // Without a canvas there is no size to plan for: a row gives the codec alone, and startExport
  // returns false and leaves the phase at Choosing.
  project.canvas.reset();
  {
    Model loading(environment());
    EXPECT_EQ(loading.presetDetail(K::universal1080), "H.264") << "before the edit has been built";
    EXPECT_EQ(loading.presetDetail(K::proRes), "ProRes 422");
    EXPECT_FALSE(loading.planNote());
    EXPECT_FALSE(loading.startExport(dir / "out.mp4"));
    EXPECT_TRUE(std::holds_alternative<Model::Choosing>(loading.phase()));
  }
  project.canvas = ExportSize{3840, 2160};
  project.manifest->framesPerSecond = 60;
  Model model(environment());
  // A 3840×2160 canvas at 60 fps is scaled down to 1920×1080 by this preset, while the frame rate
  // stays until the half rate option is turned on.
  const auto plan = model.plan(K::universal1080);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size, (ExportSize{1920, 1080}));
  EXPECT_EQ(plan->fps, 60);
  // The expected size text is made from the plan's own estimate, so this ties the row to the plan
  // and does not fix a number of bytes.
  EXPECT_EQ(model.presetDetail(K::universal1080),
            "H.264 \u00B7 1920\u00D71080 \u00B7 \u2248 " + formatByteCount(plan->estimatedBytes));
  model.setHalfFrameRate(true);
  EXPECT_EQ(model.plan(K::universal1080)->fps, 30);
  // The half rate option is still on here. A 24 fps take must stay at 24 and not drop to 12.
  project.manifest->framesPerSecond = 24;
  // A change to the project after the model was built is followed by refreshProject() before its
  // plans are looked at again.
  model.refreshProject();
  EXPECT_EQ(model.plan(K::universal1080)->fps, 24);
  // A canvas smaller than the preset's size is kept as it is: 1280×720 stays so even under the 4K
  // preset.
  project.canvas = ExportSize{1280, 720};
  model.refreshProject();
  EXPECT_EQ(model.plan(K::youtube4K)->size, (ExportSize{1280, 720}));
  // A fit-under plan that lowers the resolution says so.
  project.document->timeline.segments = {seg("s1", 0, 600'000)};
  // The edit is now 600 s long. Fitting it into 10 MB leaves about 80,000,000 / 600, or 133
  // kbit/s, for picture and sound together, far too little for 4K, so the plan has to lower the
  // resolution and carry a note.
  project.canvas = ExportSize{3840, 2160};
  model.refreshProject();
  model.chooseFitSize(10);
  EXPECT_TRUE(model.planNote().has_value());

  // The colon of the project's name turns into a dot, and the extension follows the preset: .mp4
  // for fit-under, .mov for ProRes.
  EXPECT_EQ(model.suggestedFileName(), "Talk at 10.30.mp4");
  model.setPreset(K::proRes);
  EXPECT_EQ(model.suggestedFileName(), "Talk at 10.30.mov");
  EXPECT_TRUE(model.savesQuickTime());
}

TEST_F(ExportSheetModelTest, AnExportReportsProgressRemembersThePresetOnceAndChecksTheFile) {
  Model model(environment());
  QSignalSpy saved(&memory, &MemoryStore::memoryChanged);
  std::vector<double> seen;
  // Collects the progress at each phase change while exporting. The leading 0 expected below comes
  // from the start itself, before the renderer has reported anything.
  QObject::connect(&model, &Model::phaseChanged, [&] {
    if (std::holds_alternative<Model::Exporting>(model.phase())) seen.push_back(model.progress());
  });
  ASSERT_TRUE(model.startExport(dir / "first.mp4"));
  // No event loop has run since the first start, so that export is still under way. The single
  // recorded request below shows that the refused one never reached the renderer.
  EXPECT_FALSE(model.startExport(dir / "second.mp4")) << "one export at a time";
  // The problems get a value only once the check has ended, which comes after Done, so this wait
  // covers the render and the check together.
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  EXPECT_EQ(seen, (std::vector<double>{0, 0.25, 0.5, 0.999, 1.0}));
  const auto& done = std::get<Model::Done>(model.phase());
  EXPECT_EQ(done.file, dir / "first.mp4");
  EXPECT_EQ(done.bytes, std::int64_t(fs::file_size(dir / "first.mp4")));
  EXPECT_EQ(badges, (std::vector<std::optional<int>>{25, 50, 99, 100, std::nullopt}))
      << "0.999 shows 99; cleared once the check ended";
  // The stand-in file is one second of pictures without sound against a ten-second
  // edit with a microphone: the check tells both, and the export stands.
  EXPECT_EQ(*model.checkProblems(),
            (std::vector<std::string>{"The file runs 1.0 s but the edit is 10.0 s.", "The file has no sound."}));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].loudnessTarget, -14.0);
  EXPECT_EQ(memory.memory().preferences.exportPreset, "universal1080");
  EXPECT_EQ(saved.count(), 1);
  EXPECT_TRUE(fs::exists(dir / "memory.json"));

  // The same preset again: nothing new to remember, nothing saved.
  const auto written = fs::last_write_time(dir / "memory.json");
  // Loudness is a setting and not part of the memory, so changing it must not cause a save either.
  // 0 is the "As recorded" choice and reaches the renderer as no target, not as a target of 0.
  model.setLoudness(0);
  ASSERT_TRUE(model.startExport(dir / "again.mp4"));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(fs::last_write_time(dir / "memory.json"), written);
  EXPECT_EQ(requests[1].loudnessTarget, std::nullopt) << "As recorded passes no target";
}

// The sheet's export is one job on the board: its fraction while rendering, then
// checking, then the file; a cancel from the board stops it as the sheet's own does,
// and the sheet shows the record the board holds.
TEST_F(ExportSheetModelTest, EachExportIsAJobOnTheBoardThatACancelThereStops) {
  // Declared before the model so that it outlives the model that holds a pointer to it.
  JobBoard board;
  Model::Environment e = environment();
  e.board = &board;
  std::atomic<bool> checking = false;
  // Replaces the real check with one that finds nothing, so the job can end without complaints
  // about the short silent clip.
  e.check = [&](const Model::Request&, const fs::path&, const Transcript*, bool, std::stop_token) {
    checking = true;
    return ExportCheck{};
  };
  Model model(std::move(e));
  ASSERT_TRUE(model.startExport(dir / "first.mp4"));
  // A job is looked up by its kind and the path of the file it writes. Nothing has run the event
  // loop yet, so the record is seen in its first phase.
  const auto started = board.latest("export", (dir / "first.mp4").string());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->title, "first.mp4");
  EXPECT_EQ(started->phase, "rendering");
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  const auto done = board.job(started->id);
  ASSERT_TRUE(done);
  EXPECT_TRUE(checking);
  EXPECT_EQ(done->state, Job::State::succeeded);
  // The phase keeps the name of the last step after the job has ended; the state is what tells
  // that it is over.
  EXPECT_EQ(done->phase, "checking");
  EXPECT_EQ(done->fraction, 1.0);
  EXPECT_EQ(done->result,
            (Json{{"file", (dir / "first.mp4").string()}, {"bytes", std::int64_t(fs::file_size(dir / "first.mp4"))}}));
  EXPECT_EQ(model.job(), done);

  // Reports once, then waits to be stopped. Throwing cancelled is what sets a stop apart from a
  // failure: the sheet goes back to Choosing and not to Failed.
  renderer = [](const Model::Request&, const std::function<void(double)>& progress,
                std::stop_token stop) -> ExportedProject {
    progress(0.4);
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    throw ExportError::cancelled();
  };
  ASSERT_TRUE(model.startExport(dir / "second.mp4"));
  // Waiting for the report of 0.4 makes sure the cancel lands while the renderer is running, not
  // before it started.
  ASSERT_TRUE(waitUntil([&] { return model.job() && model.job()->fraction == 0.4; }));
  // What the sheet shows is the board's record, not a count of its own.
  EXPECT_EQ(model.job(), board.job(model.job()->id));
  EXPECT_EQ(model.progress(), 0.4);
  EXPECT_TRUE(std::holds_alternative<Model::Exporting>(model.phase()));
  // Cancelled through the board alone; the model's own cancel() is not called, so the stop has to
  // reach the renderer by way of the job.
  EXPECT_TRUE(board.cancel(model.job()->id));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Choosing>(model.phase()); }));
  // The sheet is back at its options, yet the job it shows stays on record as cancelled, with its
  // message.
  EXPECT_EQ(model.job()->state, Job::State::cancelled);
  EXPECT_EQ(model.job()->failure, "Export cancelled.");

  renderer = [](const Model::Request&, const std::function<void(double)>&, std::stop_token) -> ExportedProject {
    throw ExportError::cannotWrite("the disk is full");
  };
  ASSERT_TRUE(model.startExport(dir / "third.mp4"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Failed>(model.phase()); }));
  EXPECT_EQ(model.job()->state, Job::State::failed);
  EXPECT_EQ(model.job()->failure, "Couldn't write the video: the disk is full");
  // Each export has its own record, and ended ones stay on the board: one succeeded, one
  // cancelled, one failed.
  EXPECT_EQ(board.jobs("export").size(), 3u);
}

TEST_F(ExportSheetModelTest, AMemoryThatDoesNotLearnIsLeftAlone) {
  memory.setLearns(false);
  Model model(environment());
  model.setPreset(K::tiny720);
  ASSERT_TRUE(model.startExport(dir / "out.mp4"));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  // The export itself went through. Only the remembering is off, so there is neither a preference
  // nor a memory file.
  EXPECT_FALSE(memory.memory().preferences.exportPreset);
  EXPECT_FALSE(fs::exists(dir / "memory.json"));
}

TEST_F(ExportSheetModelTest, CancellingReturnsToTheOptionsAndFailuresAreTold) {
  renderer = [](const Model::Request&, const std::function<void(double)>& progress,
                std::stop_token stop) -> ExportedProject {
    progress(0.3);
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    throw ExportError::cancelled();
  };
  Model model(environment());
  model.setPreset(K::small1080);
  ASSERT_TRUE(model.startExport(dir / "out.mp4"));
  ASSERT_TRUE(
      waitUntil([&] { return std::holds_alternative<Model::Exporting>(model.phase()) && model.progress() == 0.3; }));
  // The render has reported 30 percent by now, so the badge is showing and the cancel has
  // something to clear.
  model.cancel();
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Choosing>(model.phase()); }));
  EXPECT_EQ(badges, (std::vector<std::optional<int>>{30, std::nullopt}));
  EXPECT_FALSE(memory.memory().preferences.exportPreset) << "nothing was exported";
  EXPECT_EQ(model.preset(), ExportPreset(K::small1080));

  // The log still holds the cancelled export's entries; emptied here so that the next expectation
  // speaks of the failing export alone.
  badges.clear();
  renderer = [](const Model::Request&, const std::function<void(double)>&, std::stop_token) -> ExportedProject {
    throw ExportError::cannotWrite("the disk is full");
  };
  ASSERT_TRUE(model.startExport(dir / "out.mp4"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Failed>(model.phase()); }));
  EXPECT_EQ(std::get<Model::Failed>(model.phase()).message, "Couldn't write the video: the disk is full");
  EXPECT_TRUE(badges.empty()) << "no progress, nothing to clear";
  // A failure stays on the sheet until back() is called, unlike a cancel, which returns to the
  // options by itself.
  model.back();
  EXPECT_TRUE(std::holds_alternative<Model::Choosing>(model.phase()));
  EXPECT_EQ(model.preset(), ExportPreset(K::small1080)) << "the choices as they were";
}

TEST_F(ExportSheetModelTest, ClosingCancelsAndAReportThatComesLateLeavesTheBadgeClear) {
  renderer = [](const Model::Request&, const std::function<void(double)>& progress,
                std::stop_token stop) -> ExportedProject {
    progress(0.2);
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    progress(0.6);  // the renderer's last word before it notices
    throw ExportError::cancelled();
  };
  {
    Model model(environment());
    ASSERT_TRUE(model.startExport(dir / "out.mp4"));
    // One entry means the 20 percent report has arrived, so close() comes while the renderer is
    // waiting to be stopped.
    ASSERT_TRUE(waitUntil([&] { return badges.size() == 1; }));
    model.close();
    // Lets the event loop run for a while with the model still alive, so that a late report of 0.6
    // has its chance to arrive. Without this a wrong 60 after the cleared badge could go unseen.
    testing::spin(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(badges, (std::vector<std::optional<int>>{20, std::nullopt}));
}

TEST_F(ExportSheetModelTest, ClosingWhileTheFileIsCheckedAbandonsTheCheck) {
  // Half an hour of sound: a check read to its end would hold the closing sheet.
  renderer = [](const Model::Request& r, const std::function<void(double)>&, std::stop_token) -> ExportedProject {
    // 1800 s of mono sound at 8000 samples a second and 2 bytes each is about 29 MB: quick to
    // write, but long enough to be stopped partway through a check.
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1800", "-c:a", "pcm_s16le",
                     r.destination.string()});
    return ExportedProject{r.destination, {}};
  };
  // Declared outside the model's scope, as the check may still set them while the model is being
  // destroyed.
  std::atomic<bool> started = false, abandoned = false;
  auto e = environment();
  // Runs the real check and notes whether it was broken off. The error is only looked at and then
  // thrown on, so the model sees the same outcome as without this wrapper.
  e.check = [&](const Model::Request& r, const fs::path& file, const Transcript* transcript, bool subtitles,
                std::stop_token stop) {
    started = true;
    try {
      return ExportCheck::run(file, r.document, r.manifest, transcript, r.loudnessTarget, subtitles, stop);
    } catch (const ExportError&) {
      abandoned = true;
      throw;
    }
  };
  {
    Model model(e);
    ASSERT_TRUE(model.startExport(dir / "long.mov"));
    ASSERT_TRUE(waitUntil([&] { return started.load(); }, std::chrono::seconds(60)));
    // Done comes as soon as the file is written, with the check still running; an empty
    // checkProblems() means no verdict yet, not a good one.
    EXPECT_TRUE(std::holds_alternative<Model::Done>(model.phase()));
    EXPECT_FALSE(model.checkProblems());
  }
  // Read right after the model's destructor, with no wait, so the destructor must both ask the
  // check to stop and stay until it has.
  EXPECT_TRUE(abandoned) << "the sheet waited for the whole check";
}

TEST_F(ExportSheetModelTest, SubtitleFilesAreWrittenBesideTheVideoOnlyWhenThereArePages) {
  settings["exportSubtitles"] = true;
  {
    // The option is on but the project has no transcript, so there are no pages to write and the
    // missing files must not count as a problem.
    Model none(environment());
    ASSERT_TRUE(none.startExport(dir / "plain.mp4"));
    ASSERT_TRUE(waitUntil([&] { return none.checkProblems().has_value(); }));
    EXPECT_FALSE(fs::exists(dir / "plain.srt"));
    EXPECT_EQ(std::count(none.checkProblems()->begin(), none.checkProblems()->end(),
                         std::string("The subtitle files weren't written.")),
              0)
        << "no pages: the check is told none were meant";
  }
  project.transcript = Transcript{};
  // The edit starts at the take's beginning, so the first word at 500 ms gives a first cue at
  // 00:00:00,500, and the two words share one page.
  project.transcript->words = {testing::word("Hello", 500, 900), testing::word("there.", 900, 1400)};
  Model model(environment());
  ASSERT_TRUE(model.startExport(dir / "talk.mp4"));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  const std::string srt = readFile(dir / "talk.srt");
  EXPECT_NE(srt.find("00:00:00,500 --> "), std::string::npos) << srt;
  EXPECT_NE(srt.find("Hello there."), std::string::npos) << srt;
  EXPECT_EQ(readFile(dir / "talk.vtt").rfind("WEBVTT", 0), 0u);

  // A renderer that wrote elsewhere: the files, the sheet and the check follow it.
  renderer = [this](const Model::Request&, const std::function<void(double)>&, std::stop_token) -> ExportedProject {
    // Ignores the destination it was asked for and returns another path. From then on the returned
    // path counts: Done, the .srt beside it and the check all use written.mp4, not asked.mp4.
    const fs::path written = dir / "written.mp4";
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=30:d=1", "-c:v", "png", written.string()});
    return ExportedProject{written, {}};
  };
  ASSERT_TRUE(model.startExport(dir / "asked.mp4"));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  EXPECT_EQ(std::get<Model::Done>(model.phase()).file, dir / "written.mp4");
  EXPECT_TRUE(fs::exists(dir / "written.srt"));
  EXPECT_EQ(*model.checkProblems(),
            (std::vector<std::string>{"The file runs 1.0 s but the edit is 10.0 s.", "The file has no sound."}))
      << "the subtitle files were found";
}

// The subtitle files follow the rule of every written file: a file of the person's
// is replaced only with the video they confirmed replacing, and never a link or a
// place inside a project. A refusal comes before anything is rendered.
TEST_F(ExportSheetModelTest, SubtitleFilesReplaceOnlyWhatThePersonConfirmed) {
  settings["exportSubtitles"] = true;
  project.transcript = Transcript{};
  project.transcript->words = {testing::word("Hello", 500, 900), testing::word("there.", 900, 1400)};
  // mine.srt exists but mine.mp4 does not, so nobody has confirmed replacing anything under that
  // name.
  writeFileAtomically(dir / "mine.srt", "my own subtitles");
  writeFileAtomically(dir / "target.vtt", "elsewhere");
  // Only the .vtt name is a link and linked.srt is free, so one bad name out of the two must be
  // enough to refuse the export.
  fs::create_symlink(dir / "target.vtt", dir / "linked.vtt");
  // Each row names a video that does not exist yet and the reason its subtitle files are refused,
  // worded as it appears inside the failure message.
  const struct {
    const char* name;
    fs::path video;
    std::string reason;
  } refused[] = {
      {"the person's own subtitles", dir / "mine.mp4", "there is already a file at " + (dir / "mine.srt").string()},
      {"a link", dir / "linked.mp4", (dir / "linked.vtt").string() + " is a link"},
      {"inside a project", project.bundle.url / "inside.mp4",
       (project.bundle.url / "inside.srt").string() + " is inside the project " + project.bundle.url.string()},
  };
  fs::create_directories(project.bundle.url);
  Model model(environment());
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // The start is accepted even here: the refusal arrives later as a Failed phase, not as false
    // from startExport. The next row starts straight from Failed, without back().
    ASSERT_TRUE(model.startExport(c.video));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Failed>(model.phase()); }));
    EXPECT_EQ(std::get<Model::Failed>(model.phase()).message, "Could not write the file: " + c.reason + ".");
    EXPECT_FALSE(fs::exists(c.video));
  }
  EXPECT_TRUE(requests.empty()) << "nothing rendered";
  EXPECT_EQ(readFile(dir / "mine.srt"), "my own subtitles");
  EXPECT_EQ(readFile(dir / "target.vtt"), "elsewhere");
  EXPECT_TRUE(fs::is_empty(project.bundle.url));

  // The person confirmed replacing talk.mp4: its subtitle files go with it.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=30:d=1", "-c:v", "png", (dir / "talk.mp4").string()});
  writeFileAtomically(dir / "talk.srt", "an earlier export's");
  // The video is already there, so exporting to its name counts as the confirmed replacement and
  // covers talk.srt too. That is the difference from mine.srt above, which had no video beside it.
  ASSERT_TRUE(model.startExport(dir / "talk.mp4"));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }));
  EXPECT_NE(readFile(dir / "talk.srt").find("Hello there."), std::string::npos);
}

// ---- the real exporter ------------------------------------------------------------

class ExportSheetRealTest : public ExportSheetModelTest {
 protected:
  // A take of four coloured quarters with a tone as its microphone.
  void makeTake(double seconds, int width, int height) {
    fs::create_directories(project.bundle.url);
    // The movie takes a number of frames, at 30 a second: 3 s makes 90.
    testing::makeMovie(project.bundle.url / "screen.mov", testing::quartersSource(width, height), int(seconds * 30));
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-ac",
                     "2", "-c:a", "aac", (project.bundle.url / "mic.mov").string()});
    project.manifest = testing::takeManifest(width, height, {T::screen, T::microphone}, seconds);
    project.document = testing::plainEdit(*project.manifest, {seg("s1", 0, seconds * 1000)});
    testing::writeProject(project.bundle.url, *project.manifest, *project.document);
    project.canvas = ExportSize{double(width), double(height)};
  }
  Model::Environment realEnvironment() {
    auto e = environment();
    e.render = nullptr;
    return e;
  }
};

TEST_F(ExportSheetRealTest, AProjectExportsAndPassesItsCheck) {
  makeTake(3, 160, 90);
  fs::create_directories(dir / "out");
  Model model(realEnvironment());
  ASSERT_TRUE(model.startExport(dir / "out" / "Talk.mp4"));
  // Waits for the end of Exporting and not for Done, so a failed export is reported at once by the
  // next line and not after a full minute.
  ASSERT_TRUE(
      waitUntil([&] { return !std::holds_alternative<Model::Exporting>(model.phase()); }, std::chrono::seconds(60)));
  ASSERT_TRUE(std::holds_alternative<Model::Done>(model.phase()));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }, std::chrono::seconds(30)));
  // An empty list, as opposed to no value, means the check ran to its end and found nothing.
  EXPECT_EQ(*model.checkProblems(), std::vector<std::string>{});
  const auto streams = testing::ffprobe(dir / "out" / "Talk.mp4", {"-show_streams"})["streams"];
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[1]["codec_name"], "aac");
}

// A row tells the size its preset writes: no preset enlarges a take, the 4K one
// included, so its row gives the take's own size.
TEST_F(ExportSheetRealTest, ARowsSizeIsTheSizeItsExportWrites) {
  // 320×180 is smaller than both presets' sizes, so each row and each file must keep it.
  makeTake(1, 320, 180);
  Model model(realEnvironment());
  const std::pair<ExportPreset, std::string> rows[] = {{K::youtube4K, "320\u00D7180"}, {K::tiny720, "320\u00D7180"}};
  for (const auto& [preset, size] : rows) {
    SCOPED_TRACE(preset.id());
    model.setPreset(preset);
    // Named after the preset so that the two exports do not write over each other.
    const fs::path out = dir / (preset.id() + ".mp4");
    ASSERT_TRUE(model.startExport(out));
    ASSERT_TRUE(
        waitUntil([&] { return !std::holds_alternative<Model::Exporting>(model.phase()); }, std::chrono::seconds(60)));
    ASSERT_TRUE(std::holds_alternative<Model::Done>(model.phase()));
    ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }, std::chrono::seconds(30)));
    const auto video = testing::ffprobe(out, {"-show_streams", "-select_streams", "v"})["streams"][0];
    const std::string written = fmt::format("{}\u00D7{}", video["width"].get<int>(), video["height"].get<int>());
    EXPECT_EQ(written, size);
    // The separators on both sides make sure the whole size is matched and not a part of a longer
    // number.
    EXPECT_NE(model.presetDetail(preset).find(" \u00B7 " + written + " \u00B7 "), std::string::npos)
        << model.presetDetail(preset);
  }
}

TEST_F(ExportSheetRealTest, TheItemsTheRenderLeftOutAreToldFirst) {
  makeTake(2, 160, 90);
  TrackItem sound;
  sound.id = "i1";
  sound.kind = TrackItem::Kind::audio;
  sound.title = "Ding";
  sound.file = "/usr/share/sounds/ding.wav";
  sound.durationMs = 500;
  Track effects;
  effects.id = "t1";
  effects.kind = Track::Kind::sfx;
  effects.items = {sound};
  // Added after makeTake wrote the project, so it exists only in memory. The export must work from
  // the document it is handed, not from the one on disk.
  project.document->timeline.tracks = {effects};
  Model model(realEnvironment());
  ASSERT_TRUE(model.startExport(dir / "Ding.mp4"));
  ASSERT_TRUE(waitUntil([&] { return model.checkProblems().has_value(); }, std::chrono::seconds(60)));
  // An item that cannot be used does not fail the export. It is left out, and the reason appears
  // among the check's problems.
  EXPECT_TRUE(std::holds_alternative<Model::Done>(model.phase()));
  EXPECT_EQ(*model.checkProblems(),
            std::vector<std::string>{
                "The sound \"Ding\" was left out: its file \"/usr/share/sounds/ding.wav\" lies outside the project."});
}

TEST_F(ExportSheetRealTest, CancellingTheExporterLeavesNoFile) {
  makeTake(6, 320, 180);
  Model model(realEnvironment());
  // Cancelled at its first report, in the middle of rendering.
  QObject::connect(&model, &Model::phaseChanged, [&] {
    // The phase change at the start has progress 0 and is passed over, so the cancel comes only
    // after the exporter has rendered something. Further reports before it stops call cancel()
    // again.
    if (std::holds_alternative<Model::Exporting>(model.phase()) && model.progress() > 0) model.cancel();
  });
  ASSERT_TRUE(model.startExport(dir / "long.mp4"));
  ASSERT_TRUE(
      waitUntil([&] { return !std::holds_alternative<Model::Exporting>(model.phase()); }, std::chrono::seconds(60)));
  EXPECT_TRUE(std::holds_alternative<Model::Choosing>(model.phase()));
  EXPECT_FALSE(fs::exists(dir / "long.mp4"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find("long") != std::string::npos) left.push_back(entry.path().string());
  // Looks for any name containing "long" and not just long.mp4, so that leftovers named after the
  // target are found too, while the project and other scratch files are ignored.
  EXPECT_EQ(left, std::vector<std::string>{}) << "no partial or hidden file";
  EXPECT_EQ(badges.back(), std::nullopt);
}

}  // namespace
}  // namespace brevanto
