// A song flow's form in the Flows sheet on the desktop session, against one stand-in
// for RunPod and the pod's ComfyUI: Ctrl+Return makes two takes, the takes panel
// shows both, and a click on the second one's Save keeps it in the songs folder (what
// ffprobe reads there) while the other take goes. Screenshots of the screen go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "editor/GenerateSheet.h"
#include "foundation/Files.h"
#include "generate/FlowCatalogStore.h"
#include "generate/ReadyPod.h"
#include "generatewindows/editors/TakesPanel.h"
#include "generatewindows/panel/FlowFormView.h"
#include "support/DesktopHands.h"
#include "support/FakeKeyring.h"
#include "support/MediaFiles.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The click is made at a point on the screen, not sent to the widget, so the widget must already
// be laid out and uncovered there. The centre is mapped to global coordinates for that reason.
void clickOn(QWidget* widget) {
  const QPoint p = widget->mapToGlobal(widget->rect().center());
  testing::hands::click(p.x(), p.y());
}

// The only input has a default, so the form can run with nothing typed. Node 3 takes the words
// through the "$in" placeholder, and node 4 saves output 0 of node 3.
const char* kSong = R"({"id": "song", "title": "Make a song", "summary": "A song from your words",
  "category": "music", "symbol": "music.note", "licence": {"name": "MIT"}, "modelSets": [], "output": "audio",
  "estimatedSeconds": 30,
  "inputs": [{"key": "tags", "label": "Style", "kind": "text", "defaultValue": "bossa nova, soft voice"}],
  "graph": {"3": {"class_type": "KSampler", "inputs": {"seed": 1, "positive": {"$in": "tags"}}},
            "4": {"class_type": "SaveAudio", "inputs": {"audio": ["3", 0]}}}})";

TEST(SongTakesOnDesktop, ASongRunShowsTwoTakesAndSavingOneKeepsItInTheSongsFolder) {
  // Skipped before QApplication is made, because the xcb platform needs a display to connect to.
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  // QApplication keeps references to argc and argv, so they must outlive it; static storage sees
  // to that.
  static int argc = 1;
  static char name[] = "test_generatewindows_panel_desktop";
  static char* argv[] = {name, nullptr};
  // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start());
  pod.center->runner().setPollInterval(std::chrono::milliseconds(50));
  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  pod.center->catalog().setCatalogDocument(FlowCatalog::Document::fromJson(
      {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array({parseJson(kSong)})}}));
  // Two takes of three seconds, at different pitches, as the pod's ComfyUI saves them.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-ac", "2", "-c:a", "flac",
                   (pod.dir / "a.flac").string()});
  // The length set here, three seconds, is what the probe of the kept file is compared with at the
  // end.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=550:duration=3", "-ac", "2", "-c:a", "flac",
                   (pod.dir / "b.flac").string()});
  {
    testing::ComfyRunScript run;
    run.objectInfo = {{"KSampler", testing::comfyNode({"seed", "positive"})},
                      {"SaveAudio", testing::comfyNode({"audio"})}};
    // The key "4" is the id of the SaveAudio node in kSong, and each filename has to match a key
    // in run.files, where its bytes are found.
    run.outputs = {
        {"4",
         {{"audio", Json::array({{{"filename", "song_take-a_00001_.flac"}, {"subfolder", ""}, {"type", "output"}},
                                 {{"filename", "song_take-b_00001_.flac"}, {"subfolder", ""}, {"type", "output"}}})}}}};
    run.files = {{"song_take-a_00001_.flac", readFile(pod.dir / "a.flac")},
                 {"song_take-b_00001_.flac", readFile(pod.dir / "b.flac")}};
    testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), run);
  }
  // Nothing here creates this folder, so listing it later throws unless saving a take has made it.
  const fs::path songs = pod.dir / "Music" / "Brevanto Songs";

  GenerateSheet::Environment e;
  e.center = pod.center.get();
  e.formServices = [&] {
    FlowFormModel::Services s;
    s.settings = pod.settings.get();
    s.secrets = &secrets;
    s.scratch = pod.dir / "scratch";
    s.songLibrary = songs;
    return s;
  };
  // Declared after the pod, the store and the songs path, so it is destroyed before them; the
  // services lambda holds references to all three.
  GenerateSheet sheet(std::move(e));
  sheet.setWindowTitle("Flows");
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  sheet.activateWindow();
  sheet.open("song");
  FlowFormView* form = sheet.formView();
  ASSERT_NE(form, nullptr);
  FlowFormModel* model = sheet.formModel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible() && form->actionButton()->isEnabled(); }, 5000));

  // Ctrl+Return makes it; the run ends with two takes in the panel.
  clickOn(form->header());
  testing::hands::key("ctrl+Return");
  // The start is waited for first: before the run begins running() is already false, and the next
  // wait would pass at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running(); }, 5000)) << model->error().value_or("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->running(); }, 25000));
  ASSERT_FALSE(model->error()) << *model->error();
  ASSERT_TRUE(model->takes());
  ASSERT_EQ(model->takes()->takes.size(), 2u);
  EXPECT_TRUE(model->takes()->keep) << "a song job's takes are kept through its job folder";
  TakesPanel* panel = nullptr;
  // findChild gives null until the panel is built, so the assignment is tested before isVisible is
  // called on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = form->findChild<TakesPanel*>()) && panel->isVisible(); }, 5000));
  EXPECT_EQ(panel->header()->text(), QStringLiteral("2 takes"));
  ASSERT_EQ(panel->rowCount(), 2u);
  // A copy, because the model's takes are empty once one is saved and the paths are still needed
  // after that.
  const std::vector<fs::path> takes = model->takes()->takes;
  for (const fs::path& take : takes) EXPECT_TRUE(fs::is_regular_file(take)) << take;
  testing::shootWindow(sheet, "desktop-song-takes-1-two");

  // The second take's Save keeps it; the other goes.
  const QString second = panel->nameLabel(1)->text();
  // Rows count from 0, so 1 is the second take. Its name was read beforehand, while the panel
  // still existed.
  clickOn(panel->saveButton(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->keptNote().has_value(); }, 15000)) << model->error().value_or("");
  EXPECT_EQ(*model->keptNote(), "Saved " + second.toStdString() + ".");
  EXPECT_FALSE(model->takes()) << "the takes panel gives way to the kept take";
  // Row 1 was saved, so index 0 is the take that has to go.
  EXPECT_FALSE(fs::exists(takes[0])) << "the other take is deleted";
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(songs)) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u) << "one song in the songs folder";
  EXPECT_EQ(model->shown(), std::optional<fs::path>(kept.front())) << "the kept take is the form's result";
  const Json probe = testing::ffprobe(kept.front(), {"-show_format", "-show_streams"});
  // Stops here on an empty list, since the next line indexes its first element.
  ASSERT_FALSE(probe["streams"].empty());
  EXPECT_EQ(probe["streams"][0]["codec_type"], "audio");
  // ffprobe writes the duration as a JSON string, hence stod. Anything from 2.7 to 3.3 seconds
  // passes.
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.0, 0.3);
  // findChild also finds hidden widgets, so null means the panel has left the form, not just been
  // hidden.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->findChild<TakesPanel*>() == nullptr; }, 5000));
  testing::shootWindow(sheet, "desktop-song-takes-2-kept");
}

}  // namespace
}  // namespace brevanto
