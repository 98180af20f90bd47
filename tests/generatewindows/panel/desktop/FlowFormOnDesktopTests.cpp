// A flow's form in the Flows sheet as a new person uses it on the desktop session,
// against one stand-in for RunPod and the pod's ComfyUI: the flow's card clicked on
// the home, a picture dropped on its slot, Ctrl+Return, the progress, Escape mid-run
// (the job is interrupted, the form stays), a second run to the end, "Add as a
// picture" and Ctrl+Z taking it off again. The timeline here is a stand-in: an undo
// stack of what was added. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTest>
#include <QUndoStack>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "editor/GenerateSheet.h"
#include "foundation/Files.h"
#include "generate/FlowCatalogStore.h"
#include "generate/ReadyPod.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "support/DesktopHands.h"
#include "support/FakeKeyring.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

void clickOn(QWidget* widget) {
  const QPoint p = widget->mapToGlobal(widget->rect().center());
  testing::hands::click(p.x(), p.y());
}

BVButton* button(QWidget& root, const QString& text) {
  for (auto* b : root.findChildren<BVButton*>())
    if (b->isVisible() && b->text() == text) return b;
  return nullptr;
}

const char* kFlow = R"({"id": "paint", "title": "Paint a sky", "summary": "A new sky over your photo",
  "category": "scenes", "symbol": "photo", "licence": {"name": "MIT"}, "modelSets": [], "output": "image",
  "estimatedSeconds": 30,
  "inputs": [{"key": "photo", "label": "Photo", "kind": "image"},
             {"key": "prompt", "label": "Prompt", "kind": "text", "defaultValue": "a red evening sky"}],
  "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "photo"}}},
            "3": {"class_type": "KSampler", "inputs": {"seed": 1, "positive": {"$in": "prompt"}}},
            "4": {"class_type": "SaveImage", "inputs": {"images": ["3", 0]}}}})";

TEST(FlowFormOnDesktop, ANewPersonMakesAPictureCancelsOnceAddsItAndTakesItBack) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  static int argc = 1;
  static char name[] = "test_generatewindows_panel_desktop";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start());
  pod.center->runner().setPollInterval(std::chrono::milliseconds(50));
  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  pod.center->catalog().setCatalogDocument(FlowCatalog::Document::fromJson(
      {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array({parseJson(kFlow)})}}));
  // ComfyUI on the pod: the first run never finishes (it is cancelled), the second does.
  const auto comfy = [&pod](int misses) {
    testing::ComfyRunScript run;
    run.objectInfo = {{"LoadImage", testing::comfyNode({"image"})},
                      {"KSampler", testing::comfyNode({"seed", "positive"})},
                      {"SaveImage", testing::comfyNode({"images"})}};
    run.outputs = {
        {"4", {{"images", Json::array({{{"filename", "sky_00001_.png"}, {"subfolder", ""}, {"type", "output"}}})}}}};
    run.files = {{"sky_00001_.png", readFile(pod.dir / "made.png")}};
    run.historyMisses = misses;
    testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), run);
  };
  {
    QImage made(320, 180, QImage::Format_RGB32);
    made.fill(QColor(200, 60, 40));
    ASSERT_TRUE(made.save(QString::fromStdString((pod.dir / "made.png").string())));
    QImage photo(320, 180, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    ASSERT_TRUE(photo.save(QString::fromStdString((pod.dir / "photo.png").string())));
  }
  comfy(1'000'000);

  // The timeline's stand-in: what was added, each an undo step.
  QUndoStack undo;
  std::vector<fs::path> timeline;
  GenerateSheet::Environment e;
  e.center = pod.center.get();
  e.formServices = [&] {
    FlowFormModel::Services s;
    s.settings = pod.settings.get();
    s.secrets = &secrets;
    s.scratch = pod.dir / "scratch";
    return s;
  };
  e.addToTimeline = [&undo, &timeline](fs::path file) -> QCoro::Task<bool> {
    struct Add : QUndoCommand {
      std::vector<fs::path>& list;
      fs::path file;
      Add(std::vector<fs::path>& l, fs::path f) : list(l), file(std::move(f)) {}
      void redo() override { list.push_back(file); }
      void undo() override { list.pop_back(); }
    };
    undo.push(new Add(timeline, std::move(file)));
    co_return true;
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
  auto* undoKey = new QShortcut(QKeySequence::Undo, &sheet, [&undo] { undo.undo(); });
  undoKey->setContext(Qt::WindowShortcut);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  sheet.activateWindow();
  testing::shootWindow(sheet, "desktop-flow-form-1-home");

  // The flow's card on the home opens its form.
  auto* card = sheet.findChild<FlowCard*>("card-paint");
  ASSERT_NE(card, nullptr);
  for (QWidget* up = card->parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      scroll->ensureWidgetVisible(card);
      break;
    }
  QTest::qWait(200);
  clickOn(card);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.formView() != nullptr; }, 5000));
  FlowFormView* form = sheet.formView();
  FlowFormModel* model = sheet.formModel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, 5000));
  EXPECT_EQ(form->actionButton()->text(), QStringLiteral("Add photo")) << "the picture is what is missing";
  testing::shootWindow(sheet, "desktop-flow-form-2-empty");

  // A picture dropped on its slot.
  ASSERT_TRUE(testing::dropLocalFile(*form->dropSlot("photo"), pod.dir / "photo.png"));
  EXPECT_EQ(model->files().at("photo"), pod.dir / "photo.png");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->actionButton()->isEnabled(); }, 5000));
  EXPECT_TRUE(form->actionButton()->text().startsWith(QStringLiteral("Make \u00B7")));
  testing::shootWindow(sheet, "desktop-flow-form-3-filled");

  // Ctrl+Return makes it; the progress shows; Escape mid-run cancels and the form stays.
  clickOn(form->header());
  testing::hands::key("ctrl+Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running(); }, 5000)) << model->error().value_or("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pod.service.requestsTo(pod.comfyPrefix() + "/prompt").empty(); }, 15000))
      << model->error().value_or("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->actionButton()->text() == QStringLiteral("Cancel"); }, 5000));
  testing::shootWindow(sheet, "desktop-flow-form-4-running");
  testing::hands::key("Escape");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->running(); }, 20000));
  EXPECT_FALSE(model->error()) << *model->error();
  EXPECT_EQ(sheet.formView(), form) << "the form stays";
  EXPECT_TRUE(sheet.isVisible());
  // The server is asked to drop the prompt (still queued there) or to stop it.
  EXPECT_TRUE(!pod.service.requestsTo(pod.comfyPrefix() + "/queue").empty() ||
              !pod.service.requestsTo(pod.comfyPrefix() + "/interrupt").empty())
      << "the server was told";
  EXPECT_EQ(pod.center->runner().job()->phase, FlowRunner::Job::Phase::cancelled);
  testing::shootWindow(sheet, "desktop-flow-form-5-cancelled");

  // Again, to the end: the picture is on show with its actions.
  comfy(1);
  testing::hands::key("ctrl+Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->running(); }, 20000));
  ASSERT_FALSE(model->error()) << *model->error();
  ASSERT_EQ(model->outputs().size(), 1u);
  EXPECT_EQ(form->statusText()->text(), QStringLiteral("Done."));
  BVButton* add = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (add = button(*form, FlowResultPanel::kAddPicture)) != nullptr; }, 5000));
  testing::shootWindow(sheet, "desktop-flow-form-6-done");

  // Added to the timeline, then Ctrl+Z takes it off.
  clickOn(add);
  ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.size() == 1; }, 5000));
  EXPECT_EQ(timeline.front(), model->outputs().front());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->note() == std::optional<std::string>("Added."); }, 5000));
  testing::shootWindow(sheet, "desktop-flow-form-7-added");
  testing::hands::key("ctrl+z");
  ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.empty(); }, 5000)) << "Ctrl+Z takes the result off";
}

}  // namespace
}  // namespace brevanto
