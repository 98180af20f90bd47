// The Remix page in the Flows sheet as a new person uses it on the desktop session,
// against one stand-in for RunPod and the pod's ComfyUI, with both steps after the
// swap on (everyone else kept as filmed, the face sharpened by an echoing refiner):
// the Remix card clicked on the home, a video and a picture dropped on their slots,
// the person clicked, Make; the stages move, the result plays under the wipe, "Save…"
// writes a copy, "Add to timeline" places it on a copy of the example project through
// the assistant's media tools (the saved edit holds it), and a second
// swap is cancelled with Escape before a second Escape closes the sheet.
// Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "editor/GenerateSheet.h"
#include "editor/GeneratedMedia.h"
#include "foundation/Files.h"
#include "generate/FlowCatalogStore.h"
#include "generate/ReadyPod.h"
#include "generate/RemixFakes.h"
#include "generate/SwapNodes.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/remixpage/RemixSteps.h"
#include "generatewindows/remixview/RemixTiles.h"
#include "generatewindows/remixview/RemixView.h"
#include "support/DesktopHands.h"
#include "support/FakeKeyring.h"
#include "support/MediaFiles.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

void clickAt(QWidget* widget, QPoint at) {
  const QPoint p = widget->mapToGlobal(at);
  testing::hands::click(p.x(), p.y());
}
void clickOn(QWidget* widget) { clickAt(widget, widget->rect().center()); }

ComfyFlow swapFlow() {
  return ComfyFlow::fromJson(parseJson(R"({"id": "remix-wan", "title": "Swap", "summary": "s",
    "category": "remix", "symbol": "person", "licence": {"name": "Apache 2.0"}, "modelSets": [], "output": "video",
    "estimatedSeconds": 300, "builder": "remix-wan",
    "inputs": [{"key": "video", "label": "Video", "kind": "video"},
               {"key": "image", "label": "Character", "kind": "image"},
               {"key": "prompt", "label": "Prompt", "kind": "text", "required": false},
               {"key": "aspect", "label": "Shape", "kind": "text", "required": false},
               {"key": "points", "label": "Person", "kind": "points", "required": false}]})"));
}

TEST(RemixOnDesktop, ANewPersonSwapsThemselvesSavesAndAddsTheResultAndCancelsASecondSwap) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  static int argc = 1;
  static char name[] = "test_generatewindows_remixview_desktop";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start({"face"}));
  pod.center->runner().setPollInterval(std::chrono::milliseconds(50));
  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  FlowCatalog::Document document = FlowCatalog::Document::fromJson(
      Json{{"version", 1}, {"modelSets", Json::object()}, {"flows", Json::array({testing::savingRefinerFlow()})}});
  document.flows.push_back(swapFlow());
  pod.center->catalog().setCatalogDocument(document);
  // The pod's ComfyUI hands back the latest uploaded video: the swap returns the take,
  // the refiner its face crops.
  const auto comfy = [&pod](int misses) {
    testing::ComfyRunScript script;
    script.objectInfo = testing::swapNodeCatalogue();
    if (!script.objectInfo.contains("LoadVideo")) script.objectInfo["LoadVideo"] = testing::comfyNode({"file"});
    script.echoUploadsEnding = ".mp4";
    script.echoAs = "out.mp4";
    script.outputs = parseJson(R"({"19": {"videos": [{"filename": "out.mp4", "subfolder": "", "type": "output"}]}})");
    script.historyMisses = misses;
    testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), script);
  };
  comfy(1);

  // The take: a red person with a white face on the left, a green one on the right.
  const fs::path take = pod.dir / "take.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=320x180:r=16", "-vf",
                   "drawbox=x=40:y=60:w=60:h=110:color=red:t=fill,drawbox=x=50:y=16:w=40:h=40:color=white:t=fill,"
                   "drawbox=x=220:y=40:w=60:h=120:color=0x00A000:t=fill",
                   "-frames:v", "32", "-c:v", "libx264", "-pix_fmt", "yuv420p", take.string()});
  QImage knight(120, 160, QImage::Format_RGB32);
  knight.fill(QColor(200, 120, 60));
  const fs::path picture = pod.dir / "knight.png";
  ASSERT_TRUE(knight.save(QString::fromStdString(picture.string())));

  // The project the result goes to, with the assistant's tools placing it as the
  // editor's sheet has them do.
  testing::FakeToolHost host;
  host.videos = pod.dir / "Videos";
  host.roots = {pod.dir / "Videos" / "Brevanto"};
  const fs::path project = pod.dir / "Videos" / "Brevanto" / "Demo.brevn";
  fs::create_directories(project.parent_path());
  fs::copy(testing::kDemoProject, project, fs::copy_options::recursive);
  ToolRegistry::Environment tools;
  tools.families = toolFamilies(host);
  tools.resolveProject = [&host](const Json& arguments, const ToolCallContext& call) {
    return resolveProject(host, arguments, call).url;
  };
  ToolRegistry registry(std::move(tools));
  std::vector<fs::path> timeline;
  GenerateSheet::Environment e;
  e.center = pod.center.get();
  e.remixServices = [&] {
    RemixModel::Services s;
    s.settings = pod.settings.get();
    s.secrets = &secrets;
    s.scratch = pod.dir / "scratch";
    fs::create_directories(s.scratch);
    RemixSteps::Environment steps;
    steps.faces.settings = pod.settings.get();
    steps.faces.faces = std::make_shared<testing::GreenBoxFaces>();
    steps.faces.poll = std::chrono::milliseconds(20);
    steps.masks = testing::keyColourMasks;
    return RemixSteps::withSteps(std::move(s), *pod.center, steps);
  };
  e.addToTimeline = [&timeline, &registry, project](fs::path file) -> QCoro::Task<bool> {
    timeline.push_back(file);
    auto call = [&registry](std::string tool, Json arguments) -> QCoro::Task<bool> {
      const ToolResult result =
          co_await registry.call(std::move(tool), std::move(arguments), ToolCallContext::person());
      co_return result.ok;
    };
    co_return co_await GeneratedMedia::addToTimeline(std::move(file),
                                                     GeneratedMedia::standard(
                                                         project, [] { return 1000.0; }, std::move(call)));
  };
  e.chooseDestination = [&pod](QWidget*, const fs::path&, const QString&) {
    return std::optional<fs::path>(pod.dir / "saved.mp4");
  };
  e.home = [&](std::function<void()> close, std::function<void(RecordingRecipe)>) -> QWidget* {
    GenerateHome::Environment shown;
    shown.settings = pod.settings.get();
    shown.secrets = &secrets;
    shown.close = std::move(close);
    return new GenerateHome(*pod.center, std::move(shown));
  };
  GenerateSheet sheet(std::move(e));
  sheet.setWindowTitle("Flows");
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  sheet.activateWindow();

  // The Remix card on the home opens the page.
  auto* hero = sheet.findChild<QWidget*>("remixHero");
  ASSERT_NE(hero, nullptr);
  QTest::qWait(200);
  clickOn(hero);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.remixView() != nullptr && sheet.remixView()->isVisible(); }, 5000));
  RemixView* page = sheet.remixView();
  RemixModel* model = sheet.remixModel();
  std::vector<RemixModel::Display> seen;
  QObject::connect(model, &RemixModel::progressChanged, [&] {
    const RemixModel::Display d = model->display();
    if (seen.empty() || !(seen.back() == d)) seen.push_back(d);
  });
  testing::shootWindow(sheet, "desktop-remix-1-empty");

  // A video and a picture dropped; the person clicked.
  ASSERT_TRUE(testing::dropLocalFile(*page->referenceSlot(), take));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->reference() && !model->reference()->frame.isNull(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->manyPeople(); }, 10000)) << "two people are counted";
  ASSERT_TRUE(testing::dropLocalFile(*page->charactersSlot(), picture));
  ASSERT_EQ(model->characters().size(), 1u);
  QTest::qWait(200);
  QWidget* frame = page->referenceFrame();
  ASSERT_NE(frame, nullptr);
  clickAt(frame, QPoint(frame->width() * 70 / 320, frame->height() * 115 / 180));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->points().empty(); }, 5000));
  EXPECT_EQ(page->hintLabel()->text(), "The dot marks who's replaced; click to move it.");
  EXPECT_TRUE(model->flowValues()["__keepOthers"].get<bool>());
  ASSERT_TRUE(page->makeButtonWidget()->isEnabled());
  testing::shootWindow(sheet, "desktop-remix-2-filled");

  // Make: the stages move; the swap, everyone else kept, the face sharpened.
  clickOn(page->makeButtonWidget());
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->working(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->progressRow() != nullptr; }, 5000));
  testing::shootWindow(sheet, "desktop-remix-3-running");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->working(); }, 25000));
  ASSERT_FALSE(model->error()) << model->error()->message;
  ASSERT_TRUE(model->shown());
  const fs::path output = model->shown()->output;
  EXPECT_TRUE(output.filename().string().ends_with("-others-sharp.mp4")) << output;
  bool keeping = false, sharpening = false;
  for (const RemixModel::Display& d : seen) {
    keeping |= d.kind == RemixModel::Display::Kind::working && d.stage == 4;
    sharpening |= d.kind == RemixModel::Display::Kind::working && d.stage == 3 &&
                  d.detail == std::optional<std::string>("Sharpening the face\u2026");
  }
  EXPECT_TRUE(keeping) << "keeping everyone else showed";
  EXPECT_TRUE(sharpening) << "sharpening the face showed";

  // The result plays under the wipe: the result's player draws its pictures.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->resultPanel() != nullptr; }, 5000));
  ResultPanel* panel = page->resultPanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->afterPicture()->shown().isNull(); }, 15000))
      << "the result's player drew a picture";
  EXPECT_TRUE(panel->players().after()->playing());
  EXPECT_TRUE(panel->players().before()->muted());
  testing::shootWindow(sheet, "desktop-remix-4-result");

  // "Save…" writes a whole copy; "Add to timeline" places the result.
  clickOn(panel->findChild<QWidget*>("remixSave"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->note() == "Saved."; }, 5000));
  const auto probe = testing::ffprobe(pod.dir / "saved.mp4", {"-show_streams", "-count_frames"});
  ASSERT_GE(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "32");
  clickOn(panel->findChild<QWidget*>("remixAddToTimeline"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.size() == 1; }, 5000));
  EXPECT_EQ(timeline.front(), output);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->note().startsWith("Saved"); }, 10000));
  ASSERT_EQ(page->note(), "Added to the timeline.");
  // The saved edit holds a clip of the result's copy inside the project.
  const Json edit = parseJson(readFile(project / "edit.json"));
  std::vector<std::string> files;
  const std::function<void(const Json&)> collect = [&](const Json& j) {
    if (j.is_string() && j.get<std::string>().ends_with(".mp4")) files.push_back(j.get<std::string>());
    if (j.is_object() || j.is_array())
      for (const auto& item : j) collect(item);
  };
  collect(edit);
  bool placed = false;
  for (const std::string& f : files) placed |= f.find(output.stem().string()) != std::string::npos;
  EXPECT_TRUE(placed) << edit.dump();
  testing::shootWindow(sheet, "desktop-remix-5-added");

  // A second swap that the pod never finishes: Escape cancels it, the page stays;
  // Ctrl+Return from the prompt starts it.
  comfy(1'000'000);
  const std::size_t promptsBefore = pod.service.requestsTo(pod.comfyPrefix() + "/prompt").size();
  clickOn(page->promptField());
  testing::hands::key("ctrl+Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->working(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return pod.service.requestsTo(pod.comfyPrefix() + "/prompt").size() > promptsBefore; }, 15000));
  testing::shootWindow(sheet, "desktop-remix-6-second-running");
  testing::hands::key("Escape");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->working(); }, 5000));
  EXPECT_FALSE(model->error());
  EXPECT_TRUE(sheet.isVisible()) << "the first Escape only cancels";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return pod.center->runner().job() && !pod.center->runner().job()->underWay(); }, 20000));
  testing::shootWindow(sheet, "desktop-remix-7-cancelled");
  testing::hands::key("Escape");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5000)) << "the second Escape closes";
}

}  // namespace
}  // namespace brevanto
