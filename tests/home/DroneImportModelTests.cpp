// The drone import sheet and its model, offscreen, over the application's own tools:
// cards, scans and their rows, the flat-look question, tables, imports and their
// failures, the row's texts and badges, and the sheet's states. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTest>

#include "app/AppModel.h"
#include "design/BVButton.h"
#include "director/DroneImportModel.h"
#include "home/DroneClipRow.h"
#include "home/DroneImportSheet.h"
#include "platform/async/JobWatch.h"
#include "support/DroneLogs.h"
#include "support/MediaFiles.h"
#include "support/qt/AppFixture.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Phase = DroneImportModel::Phase;

// Runs the drone import from scan to finished project over real small video files, first through
// DroneImportModel alone and then through the sheet. The DroneSheet fixture makes the clips once
// for the suite and gives each test its own AppModel, whose tools and settings the import model
// borrows. Scans, table loads and imports go on in the background, so a test starts one, calls
// settle and then reads rows, phase and failure. Scans and imports are also jobs on the fixture's
// JobBoard, where tests listen to their progress and cancel them. The texts of rows and places are
// checked apart from this, on values built by hand.
void clip(const fs::path& file, double seconds, std::vector<std::string> extra = {}) {
  testing::makeTestPicture(file, seconds, extra);
}

// An ffmpeg filter that imitates log footage. Luma is halved and lifted, so video black 16 becomes
// 72 and white 235 about 181; chroma keeps a fifth of its distance from the neutral 128, so 228
// becomes 148.
const std::vector<std::string> kFlat{"-vf", "lutyuv=y=64+val/2:u=128+(val-128)/5:v=128+(val-128)/5"};

// Shared clips, an application per test, and helpers for the import model's rows and jobs. The
// clips are read by several tests, so a test that has to delete one copies it to its own folder
// first.
class DroneSheet : public testing::AppFixture {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's clips.
    clips_ = fs::path(::testing::TempDir()) / ("drone-sheet-" + std::to_string(getpid()));
    fs::remove_all(clips_);
    clip(clips_ / "Trip" / "DJI_0001.MP4", 1);
    // Only this clip gets a flight log, which gives it the D-Log M profile and a position.
    // DJI_0004 is a normal clip, and DJI_0007 can be recognised as flat only from its picture.
    std::ofstream(clips_ / "Trip" / "DJI_0001.SRT") << testing::droneFlightLog(30, "D_LOG_M", 47.3769, 8.5417);
    clip(clips_ / "Trip" / "DJI_0004.MP4", 0.5);
    clip(clips_ / "Trip" / "DJI_0007.MP4", 1, kFlat);
    clip(clips_ / "Phone" / "phone.mp4", 0.5);
    clip(clips_ / "Phone" / "walk.mp4", 0.5);
  }
  static void TearDownTestSuite() { fs::remove_all(clips_); }
  void SetUp() override {
    AppFixture::SetUp();
    // Set before makeModel, so that the application finds its data and config folders inside the
    // scratch folder, not in the home of whoever runs the tests.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    app = makeModel();
    // Projects to open are noted down in place of being shown; make hands this same function to
    // the import model.
    app->openProject = [this](const fs::path& project) { opened.push_back(project); };
  }
  void TearDown() override {
    // The model goes first, because it holds pointers to the application's tools and settings.
    model.reset();
    app->saveBeforeQuit = nullptr;
    app.reset();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
  }
  // Builds a new model on the same application and board, in place of the one before. Answers
  // stored in the settings therefore carry over, while rows and phase start afresh.
  std::shared_ptr<DroneImportModel> make(std::vector<fs::path> volumes = {}) {
    DroneImportModel::Environment e;
    e.tools = &app->tools();
    e.settings = &app->settings();
    e.openProject = app->openProject;
    e.volumes = [volumes] { return volumes; };
    e.board = &board;
    // Stands in for the file dialog: it notes the message and the button's text, and answers with
    // whatever chosen holds at that moment, so a test sets chosen before it clicks.
    e.chooseSources = [this](const QString& message, const QString& prompt) {
      asked.push_back(message + " | " + prompt);
      return chosen;
    };
    // An unset cube answers like a dialog closed without a choice.
    e.chooseLUT = [this](const QString& message, const QString& prompt) -> std::optional<fs::path> {
      asked.push_back(message + " | " + prompt);
      return cube;
    };
    model = std::make_shared<DroneImportModel>(std::move(e));
    return model;
  }
  // Keeps the event loop running until the model has no work left, for 20 seconds at most. A
  // time-out fails the test but returns only from this helper, so the checks after the call still
  // run.
  void settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->working(); }, 20000));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& row : model->rows()) out.push_back(row.candidate.parts.front().url.filename().string());
    return out;
  }
  // The reference points into the model's rows, so it is looked up anew after each scan and not
  // kept. An unknown name throws, which gtest reports as a failure of the test.
  const DroneImportModel::Row& row(const std::string& name) const {
    for (const auto& r : model->rows())
      if (r.candidate.parts.front().url.filename() == name) return r;
    throw std::runtime_error("no row " + name);
  }
  void snap(QWidget& widget, const std::string& name) { testing::saveScreenshot(widget, "drone-sheet-" + name); }

  // The model's newest job of a kind.
  std::optional<Job> job(std::string_view kind) const {
    // Jobs are looked up by the model's own id, so a job of an earlier model on the same board
    // isn't taken for this one's.
    return board.latest(kind, model->id().toString(QUuid::WithoutBraces).toStdString());
  }

  static inline fs::path clips_;
  // Declared before the application and the model, so it is destroyed after them; the model keeps
  // a pointer to it.
  JobBoard board;
  std::unique_ptr<AppModel> app;
  std::shared_ptr<DroneImportModel> model;
  std::vector<fs::path> opened;
  std::vector<fs::path> chosen;
  std::optional<fs::path> cube;
  std::vector<QString> asked;
};

TEST_F(DroneSheet, CardsAreVolumesWithADronesMediaFolder) {
  // What counts is a drone's folder name under DCIM: 100MEDIA and dji_001 make a card, in either
  // case of letters. A phone's Camera folder doesn't, nor does a volume without DCIM.
  fs::create_directories(dir / "vol" / "DRONE" / "DCIM" / "100MEDIA");
  fs::create_directories(dir / "vol" / "DJICARD" / "DCIM" / "dji_001");
  fs::create_directories(dir / "vol" / "PHONE" / "DCIM" / "Camera");
  fs::create_directories(dir / "vol" / "EMPTY");
  const std::vector<fs::path> volumes{dir / "vol" / "PHONE", dir / "vol" / "DRONE", dir / "vol" / "EMPTY",
                                      dir / "vol" / "DJICARD"};
  make(volumes);
  // Cards keep the order of the volumes, with the others left out.
  EXPECT_EQ(model->cards(), (std::vector<fs::path>{dir / "vol" / "DRONE", dir / "vol" / "DJICARD"}));
  fs::create_directories(dir / "vol" / "PHONE" / "DCIM" / "101MEDIA");
  EXPECT_EQ(model->cards().size(), 2U) << "cards are looked for once";
  EXPECT_EQ(model->phase(), Phase::empty);
}

TEST_F(DroneSheet, ScansKeepDroneClipsAndThoseChosenByHand) {
  make();
  model->scan({clips_ / "Trip"});
  // scan returns at once; the phase and the folder's name are set before any clip is read.
  EXPECT_EQ(model->phase(), Phase::scanning);
  EXPECT_EQ(model->folderName(), "Trip");
  settle();
  EXPECT_EQ(model->phase(), Phase::ready);
  EXPECT_EQ(names(), (std::vector<std::string>{"DJI_0001.MP4", "DJI_0004.MP4", "DJI_0007.MP4"}));
  EXPECT_TRUE(row("DJI_0001.MP4").selected);
  EXPECT_TRUE(row("DJI_0001.MP4").convert) << "D-Log M";
  EXPECT_FALSE(row("DJI_0004.MP4").convert) << "normal colour";
  // There is no log to name this clip's profile. Its look is only a guess, so it isn't converted
  // until the person has answered.
  EXPECT_EQ(row("DJI_0007.MP4").candidate.profile, DroneProfile::looksFlat);
  EXPECT_FALSE(row("DJI_0007.MP4").convert) << "never asked";
  EXPECT_FALSE(row("DJI_0001.MP4").poster.isNull()) << "posters come after the rows";
  // Posters are scaled down to at most 320 pixels on the longer side.
  EXPECT_LE(std::max(row("DJI_0001.MP4").poster.width(), row("DJI_0001.MP4").poster.height()), 320);
  EXPECT_EQ(row("DJI_0001.MP4").place, "Z\u00FCrich, Switzerland") << "the gazetteer's nearest city";

  // A folder without drone evidence fails; its clips chosen one by one come in unselected.
  model->scan({clips_ / "Phone"});
  settle();
  EXPECT_EQ(model->phase(), Phase::failed);
  EXPECT_EQ(model->failure(), DroneImportModel::kNoClips);
  EXPECT_TRUE(model->rows().empty());
  // Files picked by hand are kept even without signs of a drone, unlike those found in a folder:
  // two phone clips and Trip's three make five rows.
  model->scan({clips_ / "Phone" / "phone.mp4", clips_ / "Phone" / "walk.mp4", clips_ / "Trip"});
  EXPECT_EQ(model->folderName(), "3 items");
  settle();
  ASSERT_EQ(model->rows().size(), 5U);
  EXPECT_FALSE(row("phone.mp4").selected);
  EXPECT_EQ(DroneClipTexts::tag(row("phone.mp4")), "not recognised");
  // Selecting an unrecognised clip is how the person says it came from a drone, and the tag
  // follows.
  model->toggle(row("phone.mp4").id());
  EXPECT_EQ(DroneClipTexts::tag(row("phone.mp4")), "marked as drone");

  // A newer scan empties the rows at once, and the older one's result never shows.
  model->scan({clips_ / "Trip"});
  model->scan({clips_ / "Phone" / "walk.mp4"});
  EXPECT_TRUE(model->rows().empty());
  settle();
  EXPECT_EQ(names(), std::vector<std::string>{"walk.mp4"});

  // A scan stopped when the sheet closes shows nothing.
  model->scan({clips_ / "Trip"});
  model->cancelScan();
  // The stopped scan may still be running in the background; waiting for it shows that a late
  // result is dropped.
  settle();
  EXPECT_TRUE(model->rows().empty());
  EXPECT_EQ(model->phase(), Phase::scanning) << "a stopped scan changes no state";
}

TEST_F(DroneSheet, TheFlatQuestionIsAnsweredOncePerDrone) {
  make();
  model->scan({clips_ / "Trip"});
  settle();
  ASSERT_EQ(model->flatQuestionRows().size(), 1U);
  const std::string flat = row("DJI_0007.MP4").id();
  // Taking the clip out and putting it back shows that the question follows the selection and
  // isn't used up by it.
  model->toggle(flat);
  EXPECT_TRUE(model->flatQuestionRows().empty()) << "only selected clips ask";
  model->toggle(flat);
  const int revision = model->revision();
  model->answer(true);
  EXPECT_TRUE(model->flatQuestionRows().empty());
  EXPECT_TRUE(row("DJI_0007.MP4").convert);
  EXPECT_GT(model->revision(), revision);
  // The answer is kept in the settings for each drone. This clip names no model, so its answer is
  // filed under std::nullopt.
  EXPECT_EQ(DroneColor::FlatAnswers(app->settings()).flatIsLog(std::nullopt), true);

  // A later scan starts the same drone's flat clips converted.
  model->scan({clips_ / "Trip"});
  settle();
  EXPECT_TRUE(row("DJI_0007.MP4").convert);
  EXPECT_TRUE(model->flatQuestionRows().empty());
}

TEST_F(DroneSheet, TablesGoThroughTheToolAndTheirFailureShows) {
  make();
  model->scan({clips_ / "Trip"});
  settle();
  // DJI_0001 is to be converted and no table is stored yet, so the approximate curve would be
  // used.
  EXPECT_TRUE(model->needsLUT());
  EXPECT_FALSE(model->lutModel());
  EXPECT_EQ(model->lutMessage(), "Choose DJI's D-Log M to Rec. 709 LUT (.cube)");
  cube = dir / "exact.cube";
  // The smallest useful table: two points a side, so 2 x 2 x 2 = 8 lines with red changing
  // fastest. Each corner maps to itself.
  std::ofstream(*cube) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  model->addLUT();
  settle();
  EXPECT_FALSE(model->needsLUT()) << "the table is stored for every drone";
  EXPECT_EQ(asked.back(), "Choose DJI's D-Log M to Rec. 709 LUT (.cube) | Add LUT");
  // Writes over the same file, so the second addLUT reads text that isn't a table.
  std::ofstream(*cube) << "not a table";
  model->addLUT();
  settle();
  EXPECT_EQ(model->phase(), Phase::failed);
  EXPECT_EQ(model->failure(), "That isn't a .cube LUT file.") << "set_drone_lut's sentence";
  EXPECT_EQ(model->rows().size(), 3U) << "the rows stay";
}

TEST_F(DroneSheet, ImportsMakeAProjectPerClipAndOpenTheLast) {
  make();
  model->scan({clips_ / "Trip"});
  settle();
  model->toggle(row("DJI_0007.MP4").id());  // the flat one stays on the card
  int done = 0;
  model->importSelected([&] { ++done; });
  // A second call while the first is at work does nothing, not even calling its own callback
  // later: done ends at 1.
  model->importSelected([&] { ++done; });
  EXPECT_EQ(model->phase(), Phase::importing);
  settle();
  EXPECT_EQ(done, 1) << "one import, once";
  EXPECT_EQ(model->imported(), 2);
  const fs::path library = dir / "Videos" / "Brevanto";
  // Clips to convert and clips to keep go to the tool in two calls, the converted ones first. Two
  // projects are made, but only the last one is opened.
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened.front(), library / "DJI_0004.brevn") << "the normal clips' call comes last";
  const Json logged = Json::parse(readFile(library / "DJI_0001.brevn" / "edit.json"));
  EXPECT_EQ(logged.at("grade").at("inputCurve"), "d-log-m-approx") << "converted: the first call said yes";
  EXPECT_FALSE(fs::exists(library / "DJI_0007.brevn"));
}

TEST_F(DroneSheet, AFailedClipKeepsTheSheetOpenWithItsLine) {
  fs::create_directories(dir / "card");
  // A copy, because this test deletes the clip and the others still need the shared one.
  fs::copy_file(clips_ / "Trip" / "DJI_0004.MP4", dir / "card" / "DJI_0004.MP4");
  make();
  model->scan({dir / "card"});
  settle();
  // Deleted between the scan and the import: the row is still there, but the tool finds no file.
  fs::remove(dir / "card" / "DJI_0004.MP4");
  int done = 0;
  model->importSelected([&] { ++done; });
  settle();
  // The callback means a whole import, so it isn't called when a clip fails.
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(model->phase(), Phase::failed);
  EXPECT_EQ(model->failure(), "Nothing at " + (dir / "card" / "DJI_0004.MP4").string() + ".")
      << "the tool's sentence for the call";
  EXPECT_EQ(model->rows().size(), 1U);
}

// A scan is a job on the board: finding the clips, then the posters and places counted,
// then the clip count; no clips is its failure, and a cancel there stops it as the
// sheet's closing does, as does a newer scan.
TEST_F(DroneSheet, AScanReportsThroughItsJobAndACancelThereStopsIt) {
  make();
  std::vector<std::pair<std::string, std::optional<Job::Steps>>> reports;
  // The subscription lasts as long as the returned object. Only reports of a running scan are
  // kept, so the finished state doesn't end up in the list.
  auto listening = board.subscribe([&](const Job& job) {
    if (job.running() && job.kind == DroneImportModel::kScanKind) reports.emplace_back(job.phase, job.steps);
  });
  model->scan({clips_ / "Trip"});
  settle();
  auto done = job(DroneImportModel::kScanKind);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, Job::State::succeeded);
  EXPECT_EQ(done->title, "Trip");
  // Trip holds three clips, and the count includes the flat one that still awaits an answer.
  EXPECT_EQ(done->result, (Json{{"clips", 3}}));
  EXPECT_EQ(done->fraction, 1.0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), (std::pair<std::string, std::optional<Job::Steps>>{"finding clips", std::nullopt}));
  std::vector<Job::Steps> posters;
  bool places = false;
  for (const auto& [phase, counted] : reports) {
    // Poster reports carry a count. The flag set in the other branch catches a poster reported
    // after the places have begun.
    if (phase == "reading posters") {
      EXPECT_FALSE(places) << "posters come before places";
      ASSERT_TRUE(counted);
      posters.push_back(*counted);
    } else if (phase == "finding places") {
      places = true;
    }
  }
  // The count starts at 0 of 3, before the first poster is read, and goes up by one for each clip.
  EXPECT_EQ(posters, (std::vector<Job::Steps>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(places);

  model->scan({clips_ / "Phone"});
  settle();
  const auto none = job(DroneImportModel::kScanKind);
  EXPECT_EQ(none->state, Job::State::failed);
  EXPECT_EQ(none->failure, DroneImportModel::kNoClips);

  // Cancelled on the board: the scan ends as the closing sheet's does, its rows never shown.
  model->scan({clips_ / "Trip"});
  const auto running = job(DroneImportModel::kScanKind);
  // Checked while the scan is still running, or the cancel below would have nothing to stop.
  ASSERT_TRUE(running && running->running());
  EXPECT_TRUE(board.cancel(running->id));
  settle();
  EXPECT_TRUE(model->rows().empty());
  // Cancelling isn't a failure of the scan: the phase stays as it was when the scan began, the
  // same as after cancelScan.
  EXPECT_EQ(model->phase(), Phase::scanning);
  const auto cancelled = board.job(running->id);
  EXPECT_EQ(cancelled->state, Job::State::cancelled);
  EXPECT_EQ(cancelled->failure, "The scan was stopped.");

  // A newer scan cancels the older one's job.
  model->scan({clips_ / "Trip"});
  // The id is noted before the second scan starts, because the lookup by kind gives the newest job
  // from then on.
  const std::uint64_t older = job(DroneImportModel::kScanKind)->id;
  model->scan({clips_ / "Phone" / "walk.mp4"});
  settle();
  EXPECT_EQ(board.job(older)->state, Job::State::cancelled);
  EXPECT_EQ(job(DroneImportModel::kScanKind)->state, Job::State::succeeded);
  EXPECT_EQ(names(), std::vector<std::string>{"walk.mp4"});
}

// An import is a job on the board: the clips brought in of those chosen, then the
// projects made; a cancel there stops the import tool, and the job ends cancelled
// with the sentence the sheet shows.
TEST_F(DroneSheet, AnImportReportsThroughItsJobAndACancelThereStopsIt) {
  make();
  model->scan({clips_ / "Trip"});
  settle();
  // With the flat clip out, two clips are left, one to convert and one to keep, so the job's steps
  // must be counted across both calls to the tool.
  model->toggle(row("DJI_0007.MP4").id());
  std::vector<Job::Steps> counted;
  auto listening = board.subscribe([&](const Job& job) {
    if (job.running() && job.kind == DroneImportModel::kImportKind) {
      EXPECT_EQ(job.phase, "importing");
      // Repeated reports of the same count are dropped, which leaves 0, 1 and 2 of 2 however many
      // times the board reports.
      if (job.steps && (counted.empty() || counted.back() != *job.steps)) counted.push_back(*job.steps);
    }
  });
  int done = 0;
  model->importSelected([&] { ++done; });
  settle();
  ASSERT_EQ(done, 1);
  const fs::path library = dir / "Videos" / "Brevanto";
  const auto imported = job(DroneImportModel::kImportKind);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->state, Job::State::succeeded);
  EXPECT_EQ(imported->title, "Trip");
  EXPECT_EQ(imported->result, (Json{{"projects", Json::array({(library / "DJI_0001.brevn").string(),
                                                              (library / "DJI_0004.brevn").string()})}}));
  EXPECT_EQ(imported->steps, (Job::Steps{2, 2}));
  EXPECT_EQ(counted, (std::vector<Job::Steps>{{0, 2}, {1, 2}, {2, 2}}));

  // Cancelled at once, as the job is listed and before the tool is called: nothing
  // is brought in. (Cancelled after the call returns, the tool's worker may already
  // have begun its first clip.)
  model->scan({clips_ / "Trip"});
  settle();
  bool cancelledAtStart = false;
  auto cancelling = board.subscribe([&](const Job& job) {
    // Cancels from inside the board's first report of the job. The flag keeps later reports from
    // cancelling again.
    if (!cancelledAtStart && job.running() && job.kind == DroneImportModel::kImportKind)
      cancelledAtStart = board.cancel(job.id);
  });
  model->importSelected([&] { ++done; });
  // Ends this subscription, so that it doesn't take part in the next import.
  cancelling = {};
  EXPECT_TRUE(cancelledAtStart);
  const auto running = job(DroneImportModel::kImportKind);
  ASSERT_TRUE(running);
  settle();
  EXPECT_EQ(done, 1);
  // The count is that of the newest import, so it is 0 here although the first one brought in two.
  EXPECT_EQ(model->imported(), 0);
  EXPECT_EQ(model->phase(), Phase::failed);
  const auto cancelled = board.job(running->id);
  EXPECT_EQ(cancelled->state, Job::State::cancelled);
  EXPECT_EQ(cancelled->failure, DroneImportModel::kImportStopped) << "the tool was never called";
  EXPECT_EQ(model->failure(), cancelled->failure) << "the sheet shows the job's sentence";

  // Cancelled once the first clip is in: the second is not brought in.
  model->scan({clips_ / "Trip"});
  settle();
  model->toggle(row("DJI_0007.MP4").id());
  // Counts the library's entries. Both clips already have projects from the first import, so a
  // file name alone couldn't show whether a new one was made.
  const auto projects = [&] { return std::distance(fs::directory_iterator(library), fs::directory_iterator()); };
  const auto before = projects();
  // Cancels when the first of two clips is reported done, which falls between the clips.
  const JobWatch watch(board, [&](const Job& job) {
    if (job.running() && job.kind == DroneImportModel::kImportKind && job.steps && job.steps->done == 1)
      board.cancel(job.id);
  });
  model->importSelected([&] { ++done; });
  settle();
  EXPECT_EQ(done, 1);
  // What was brought in before the cancel stays: one project is kept and counted, although the job
  // ends cancelled.
  EXPECT_EQ(model->imported(), 1);
  const auto stopped = job(DroneImportModel::kImportKind);
  EXPECT_EQ(stopped->state, Job::State::cancelled);
  EXPECT_EQ(stopped->steps, (Job::Steps{1, 2}));
  EXPECT_FALSE(stopped->failure.empty());
  EXPECT_EQ(model->failure(), stopped->failure);
  EXPECT_EQ(projects(), before + 1) << "only the first clip's project was made";
}

TEST(DroneClipTexts, SummaryPillsAndBadges) {
  DroneImportModel::Row row;
  // Two files of one recording make one row, which the summary calls "2 parts joined".
  for (const char* name : {"/c/DJI_0001.MP4", "/c/DJI_0002.MP4"}) {
    DroneClip::Part part;
    part.url = name;
    row.candidate.parts.push_back(part);
  }
  // 75.4 seconds read 1:15 and 29.97 frames a second read 30. The comparison stops after the
  // parts, so the text that follows isn't checked here.
  row.candidate.seconds = 75.4;
  row.candidate.fps = 29.97;
  row.candidate.width = 3840;
  row.candidate.height = 2160;
  row.candidate.model = "Mini 4 Pro";
  row.candidate.bytes = 5'000'000'000;
  const std::string summary = DroneClipTexts::summary(row.candidate);
  EXPECT_TRUE(
      summary.starts_with("1:15 \u00B7 30 fps \u00B7 3840\u00D72160 \u00B7 Mini 4 Pro \u00B7 2 parts joined \u00B7 "))
      << summary;

  // The switch matters only for the profiles that may be converted or not. Normal stays Normal
  // even with converting on, and HLG shows its conversion even with it off, which is why HLG has
  // no switch. A flat clip that is converted reads "Log", since its exact profile isn't known.
  struct Pill {
    DroneProfile profile;
    bool converting;
    const char* text;
  };
  for (const Pill p :
       {Pill{DroneProfile::normal, true, "Normal"}, Pill{DroneProfile::hlg, false, "HLG \u2192 Rec. 709"},
        Pill{DroneProfile::dLogM, false, "D-Log M"}, Pill{DroneProfile::dLogM, true, "D-Log M \u2192 Rec. 709"},
        Pill{DroneProfile::dLog, true, "D-Log \u2192 Rec. 709"}, Pill{DroneProfile::looksFlat, false, "Looks flat"},
        Pill{DroneProfile::looksFlat, true, "Log \u2192 Rec. 709"}})
    EXPECT_EQ(DroneClipTexts::pill(p.profile, p.converting), p.text);
  EXPECT_FALSE(DroneClipTexts::hasSwitch(DroneProfile::hlg));
  EXPECT_TRUE(DroneClipTexts::hasSwitch(DroneProfile::looksFlat));

  EXPECT_TRUE(DroneClipTexts::badges(row).empty()) << "no flight log, no badges";
  DroneTelemetry telemetry;
  // 120.5 is rounded up to 121 m, and the position to four decimals.
  telemetry.summary.maxAltitude = 120.5;
  telemetry.summary.centerLatitude = 47.37689;
  telemetry.summary.centerLongitude = 8.541694;
  // Captured at 59.94 and played at 29.97 is twice the speed, so the clip counts as slowed. The
  // badge cuts the rate to 59.
  telemetry.summary.captureFps = 59.94;
  row.candidate.telemetry = telemetry;
  using B = DroneClipTexts::Badge;
  EXPECT_EQ(DroneClipTexts::badges(row),
            (std::vector<B>{{"arrow.up", "121 m"}, {"mappin", "47.3769, 8.5417"}, {"tortoise", "59 fps slowed"}}));
  row.place = "Zurich, Switzerland";
  // 1.5 times 50 is 75, and 59.94 stays below it, so the badge goes. The place's name now stands
  // where the coordinates were.
  row.candidate.fps = 50;
  EXPECT_EQ(DroneClipTexts::badges(row), (std::vector<B>{{"arrow.up", "121 m"}, {"mappin", "Zurich, Switzerland"}}))
      << "59.94 is not 1.5 times 50";
}

TEST_F(DroneSheet, TheSheetShowsEachState) {
  fs::create_directories(dir / "vol" / "DRONE" / "DCIM" / "100MEDIA");
  const auto withCard = make({dir / "vol" / "DRONE"});
  // withCard holds this model for as long as the sheet needs it, although make is called again
  // below.
  DroneImportSheet carded(withCard, true);
  ASSERT_EQ(carded.cardButtons().size(), 1U);
  EXPECT_EQ(carded.cardButtons().front()->text(), "Use DRONE");
  EXPECT_EQ(carded.emptyHint(), "A drone card is in: use it above, or choose another folder.");

  make();
  DroneImportSheet sheet(model, true);
  std::vector<QUrl> links;
  // Catches the link in place of opening a browser.
  sheet.setLinkOpener([&](const QUrl& url) { links.push_back(url); });
  sheet.show();
  EXPECT_TRUE(sheet.cardButtons().empty());
  EXPECT_EQ(sheet.centre(), DroneImportSheet::Centre::empty);
  EXPECT_EQ(sheet.emptyHint(), "Insert your drone's SD card, or choose a folder.");
  EXPECT_EQ(sheet.subtitle(), "An SD card, a folder, or clips. Flight logs (.SRT) and previews (.LRF) come along.");
  EXPECT_EQ(sheet.importLabel(), "Import 0 Clips");
  EXPECT_FALSE(sheet.importButton()->isEnabled());
  snap(sheet, "1-empty");

  chosen = {clips_ / "Trip"};
  QTest::mouseClick(sheet.chooseButton(), Qt::LeftButton);
  EXPECT_EQ(asked.back(),
            "Choose a drone's SD card, a folder of drone clips, or the clips themselves | Look for Clips");
  // Read straight after the click, before the event loop can bring in the scan's result.
  EXPECT_EQ(sheet.centre(), DroneImportSheet::Centre::scanning);
  snap(sheet, "2-scanning");
  settle();
  // Lets the sheet take up what the model has just finished before its widgets are read.
  QApplication::processEvents();
  EXPECT_EQ(sheet.centre(), DroneImportSheet::Centre::list);
  EXPECT_EQ(sheet.subtitle(), "From Trip");
  ASSERT_EQ(sheet.rowWidgets().size(), 3U);
  // Rows fade in, and arrival reaches 1.0 at the end; a screenshot taken sooner would show them
  // half faded.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::ranges::all_of(sheet.rowWidgets(), [](const DroneClipRow* r) { return r->arrival() == 1.0; });
      },
      5000))
      << "the rows faded in";
  EXPECT_TRUE(sheet.bannerShown());
  EXPECT_EQ(sheet.bannerTitle(), "This clip looks flat, like D-Log M.");
  // The flat clip is counted, but the import stays disabled until the question about it is
  // answered.
  EXPECT_EQ(sheet.importLabel(), "Import 3 Clips");
  EXPECT_FALSE(sheet.importButton()->isEnabled()) << "the question comes first";
  EXPECT_EQ(sheet.footerText(), "Converting with Brevanto's approximate D-Log M curve. For DJI's exact one:");
  EXPECT_TRUE(sheet.downloadLink()->isVisible());
  snap(sheet, "3-question");

  QTest::mouseClick(sheet.yesLogButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet.bannerShown());
  EXPECT_TRUE(sheet.importButton()->isEnabled());
  QTest::mouseClick(sheet.downloadLink(), Qt::LeftButton);
  EXPECT_EQ(links, std::vector<QUrl>{QUrl("https://www.dji.com/downloads")});
  cube = dir / "exact.cube";
  // The same smallest table as in the test of the tables: each corner maps to itself.
  std::ofstream(*cube) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  QTest::mouseClick(sheet.addCubeLink(), Qt::LeftButton);
  settle();
  QApplication::processEvents();
  EXPECT_EQ(sheet.footerText(), "\u2713 Converting with your DJI LUT");
  snap(sheet, "4-ready");

  // Unchecking a clip through its row; without converting rows the footer offers Select All.
  for (DroneClipRow* r : sheet.rowWidgets()) {
    // A switch that isn't shown belongs to a row that can't be converted, so it is passed over.
    if (r->convertSwitch()->isVisible() && r->convertSwitch()->isChecked()) r->convertSwitch()->click();
  }
  EXPECT_TRUE(model->convertingRows().empty());
  EXPECT_TRUE(sheet.selectAllLink()->isVisible());
  // With nothing to convert, the footer has no curve to explain. All three clips are selected, so
  // the link offers to clear them, and unchecking one turns it back to Select All.
  EXPECT_EQ(sheet.selectAllLink()->text(), "Select None");
  sheet.rowWidgets().front()->checkBox()->click();
  EXPECT_FALSE(model->rows().front().selected);
  EXPECT_EQ(sheet.selectAllLink()->text(), "Select All");
  EXPECT_EQ(sheet.importLabel(), "Import 2 Clips");
  snap(sheet, "5-unchecked");

  QTest::mouseClick(sheet.importButton(), Qt::LeftButton);
  // The label changes and the button is disabled as soon as it is clicked, so a second click can't
  // start another import.
  EXPECT_EQ(sheet.importLabel(), "Importing\u2026");
  EXPECT_FALSE(sheet.importButton()->isEnabled());
  snap(sheet, "6-importing");
  settle();
  EXPECT_EQ(sheet.result(), QDialog::Accepted) << "a whole import closes the sheet";
  EXPECT_EQ(opened.size(), 1U);
}

TEST_F(DroneSheet, ClosingMidImportLeavesTheImportToFinish) {
  make();
  model->scan({clips_ / "Trip"});
  settle();
  model->toggle(row("DJI_0007.MP4").id());
  auto sheet = std::make_unique<DroneImportSheet>(model, true);
  QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
  // Closes and destroys the sheet while the import is at work. The import must not need the widget
  // again.
  sheet->reject();
  sheet.reset();
  std::weak_ptr<DroneImportModel> weak = model;
  // Gives up the test's own reference. A model that is still there is held by the import alone, so
  // its end shows that the import is over.
  model.reset();
  ASSERT_FALSE(weak.expired()) << "the import holds the model";
  ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 20000));
  EXPECT_TRUE(fs::exists(dir / "Videos" / "Brevanto" / "DJI_0004.brevn"));
  // The last project is opened even though the sheet is gone.
  EXPECT_EQ(opened.size(), 1U);
}

}  // namespace
}  // namespace brevanto

#include "support/ServiceStandIn.h"

namespace brevanto {
namespace {

// A Nominatim reverse answer in its documented jsonv2 form.
constexpr std::string_view kReverse = R"({"place_id": 1, "lat": "47.3730", "lon": "8.5410", "category": "tourism",
  "type": "viewpoint", "name": "Lindenhof", "display_name": "Lindenhof, Altstadt, Zürich, Switzerland",
  "address": {"tourism": "Lindenhof", "city": "Zürich", "country": "Switzerland", "country_code": "ch"}})";

// A label is the place's name followed by its town. If both are the same, it is given once; an
// empty name leaves the town, and a missing town leaves the name. An error answer or text that
// isn't JSON gives no label, so the caller can fall back on something else.
TEST(DronePlaces, LabelsOfReverseAnswers) {
  struct Case {
    std::string answer;
    std::optional<std::string> label;
  };
  for (const Case& c : std::vector<Case>{
           {std::string(kReverse), "Lindenhof, Z\u00FCrich"},
           {R"({"name": "Zürich", "address": {"city": "Zürich"}})", "Z\u00FCrich"},
           {R"({"name": "", "address": {"village": "Flims"}})", "Flims"},
           {R"({"name": "Col du Galibier", "address": {}})", "Col du Galibier"},
           {R"({"error": "Unable to geocode"})", std::nullopt},
           {"not json", std::nullopt},
       })
    EXPECT_EQ(NominatimPlaces::label(QByteArray::fromStdString(c.answer)), c.label) << c.answer;
}

TEST_F(DroneSheet, ThePlaceComesFromTheGeocoderTheSettingsName) {
  testing::ServiceStandIn geocoder;
  geocoder.json("/nominatim/reverse", std::string(kReverse));
  // The geocoder's address is a setting; /reverse is added to it for the request.
  app->settings().set(kGeocoderKey, QString::fromStdString(geocoder.address("/nominatim")));
  make();
  model->scan({clips_ / "Trip" / "DJI_0001.MP4"});
  settle();
  ASSERT_EQ(model->rows().size(), 1U);
  EXPECT_EQ(model->rows().front().place, "Lindenhof, Z\u00FCrich");
  const auto requests = geocoder.requestsTo("/nominatim/reverse");
  // One clip with a position means one request. The log's 47.3769 and 8.5417 are sent with six
  // decimals.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_NE(requests.front().target.find("lat=47.376900&lon=8.541700"), std::string::npos) << requests.front().target;

  // An address that is not https is not asked; the gazetteer answers.
  app->settings().set(kGeocoderKey, QStringLiteral("http://127.0.0.1:9/"));
  make();
  model->scan({clips_ / "Trip" / "DJI_0001.MP4"});
  settle();
  EXPECT_EQ(model->rows().front().place, "Z\u00FCrich, Switzerland");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST_F(DroneSheet, FailuresShowInTheCentreOrTheFooter) {
  make();
  DroneImportSheet sheet(model, true);
  sheet.show();
  // Scanned through the model and not by the sheet's button: the sheet must follow the model's
  // state whoever changes it.
  model->scan({clips_ / "Phone"});
  settle();
  QApplication::processEvents();
  EXPECT_EQ(sheet.centre(), DroneImportSheet::Centre::failed) << "no rows: the message in the middle";
  EXPECT_EQ(sheet.footerText(), "");
  snap(sheet, "7-no-clips");

  fs::create_directories(dir / "card");
  fs::copy_file(clips_ / "Trip" / "DJI_0004.MP4", dir / "card" / "DJI_0004.MP4");
  model->scan({dir / "card"});
  settle();
  // Deleted after the scan, so the import fails while a row is on show. The message then goes to
  // the footer and the list stays in the centre.
  fs::remove(dir / "card" / "DJI_0004.MP4");
  QTest::mouseClick(sheet.importButton(), Qt::LeftButton);
  settle();
  QApplication::processEvents();
  EXPECT_TRUE(sheet.isVisible()) << "a failed import keeps the sheet open";
  EXPECT_EQ(sheet.centre(), DroneImportSheet::Centre::list);
  EXPECT_EQ(sheet.footerText(),
            QString::fromStdString("\u26A0 Nothing at " + (dir / "card" / "DJI_0004.MP4").string() + "."));
  EXPECT_TRUE(sheet.importButton()->isEnabled()) << "the person may try again";
  snap(sheet, "8-import-failed");
}

}  // namespace
}  // namespace brevanto
