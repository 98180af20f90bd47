// The Flows sheet's pages offscreen: a flow picked on the home opens its form, a
// fresh one each time, back returns home; an id the catalogue does not hold changes
// nothing; any person-swap flow opens the Remix page, whose model the sheet keeps, and
// Escape there cancels a running swap before it closes; the Voiceover page keeps its
// model.
#include <gtest/gtest.h>

#include <fstream>

#include <QCoro/QCoroTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "editor/GenerateSheet.h"
#include "generate/GenerateCenter.h"
#include "generate/PodManager.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/remixview/RemixView.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Page = GenerateSheet::Page;

struct Sheet {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  int voiceovers = 0;
  std::unique_ptr<GenerateSheet> sheet;

  Sheet() {
    // Widgets need an application object, so this comes before the home and the sheet are made.
    testing::ensureOffscreenApplication();
    GenerateSheet::Environment e;
    e.center = &center;
    e.formServices = [this] {
      FlowFormModel::Services s;
      s.settings = settings.get();
      s.secrets = &secrets;
      s.scratch = dir / "scratch";
      return s;
    };
    e.home = [](std::function<void()>, std::function<void(RecordingRecipe)>) -> QWidget* {
      auto* home = new QWidget;
      home->setFixedSize(1000, 680);
      return home;
    };
    e.remixServices = [this] {
      RemixModel::Services s;
      s.settings = settings.get();
      s.secrets = &secrets;
      s.scratch = dir.path();
      // Answers for whatever id it is asked, so the Remix page does not depend on a catalogue
      // here.
      s.flow = [](const std::string& id) -> std::optional<ComfyFlow> {
        ComfyFlow f;
        f.id = id;
        return f;
      };
      // A swap that runs until it is stopped.
      s.run = [](ComfyFlow, RunValues, GenerateCenter::Files, std::vector<std::string>,
                 std::stop_token stop) -> QCoro::Task<std::vector<fs::path>> {
        while (!stop.stop_requested()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw RunCancelled();
      };
      // A fixed length for whatever path comes in, which lets a plain text file pass as a
      // recording.
      s.duration = [](fs::path) -> QCoro::Task<double> { co_return 6.0; };
      s.findPerson = [](fs::path, double, double) -> QCoro::Task<std::vector<std::pair<double, double>>> {
        co_return std::vector<std::pair<double, double>>{};
      };
      return s;
    };
    e.takes = {{"Monday", dir / "take.mp4"}};
    // Counts the requests and hands back no model, so a test can see both how often the sheet asks
    // and what it does with null.
    e.makeVoiceover = [this]() -> std::shared_ptr<VoiceoverModel> {
      ++voiceovers;
      return nullptr;
    };
    sheet = std::make_unique<GenerateSheet>(std::move(e));
    sheet->show();
    sheet->activateWindow();
    // Waits for activation before a test sends keys. It is an EXPECT because gtest's ASSERT macros
    // return from the function, which a constructor does not allow.
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  }
};

TEST(GenerateSheetPages, OpeningItemsTable) {
  const struct {
    const char* id;
    Page page;
  } cases[] = {{"mockupScene", Page::flow},
               {"no-such-flow", Page::home},
               {"remix-wan", Page::remix},
               {"remix-scail", Page::remix},
               {"", Page::home}};
  for (const auto& c : cases) {
    // A new bench for each row, so a row that expects home really started there and inherits no
    // page from the row before.
    Sheet s;
    s.sheet->open(c.id);
    EXPECT_EQ(s.sheet->page(), c.page) << c.id;
    // The form exists exactly on the flow page: the Remix rows must leave it null too.
    EXPECT_EQ(s.sheet->formView() != nullptr, c.page == Page::flow) << c.id;
    if (c.page == Page::flow) {
      EXPECT_EQ(s.sheet->formModel()->flow().id, c.id);
      EXPECT_TRUE(s.sheet->formView()->isVisible());
      EXPECT_FALSE(s.sheet->home()->isVisible());
    }
  }
}

TEST(GenerateSheetPages, EachOpeningGivesAFreshFormAndBackShowsTheHome) {
  Sheet s;
  s.sheet->open("mockupScene");
  ASSERT_EQ(s.sheet->page(), Page::flow);
  FlowFormModel* first = s.sheet->formModel();
  // An edit to look for later: if the form were reused, "Studio" would still be there after the
  // second opening.
  first->setValue("place", "Studio");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.sheet->size() == QSize(FlowFormView::kWidth, FlowFormView::kHeight); }))
      << "the sheet takes the form's size";
  testing::saveScreenshot(*s.sheet, "generate-sheet-form");
  // The form's back button (and Escape with nothing running) returns home.
  QTest::keyClick(s.sheet->formView(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.sheet->page() == Page::home; }));
  EXPECT_EQ(s.sheet->formView(), nullptr);
  EXPECT_TRUE(s.sheet->home()->isVisible());
  EXPECT_TRUE(s.sheet->isVisible()) << "the sheet stays open";
  s.sheet->open("mockupScene");
  ASSERT_NE(s.sheet->formModel(), nullptr);
  // Compares the value and not the pointer, since a new model may be allocated at the address the
  // first one had.
  EXPECT_NE(s.sheet->formModel()->text("place"), std::optional<std::string>("Studio")) << "a fresh form";
  // An unknown id leaves the open form as it is.
  FlowFormModel* second = s.sheet->formModel();
  s.sheet->open("gone");
  EXPECT_EQ(s.sheet->formModel(), second);
  EXPECT_EQ(s.sheet->page(), Page::flow);
}

TEST(GenerateSheetPages, AnyRemixFlowOpensTheRemixPageWhoseModelTheSheetKeeps) {
  Sheet s;
  // Set after the bench is built, so the key has to be read through the shared keyring when the
  // swap needs it.
  s.keyring.items["runpod.apiKey"] = "rp_key";
  // Fills the path that the "Monday" take already names. The temporary stream closes at the end of
  // the statement, so the file is complete before the page opens.
  std::ofstream(s.dir / "take.mp4") << "take";
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString((s.dir / "knight.png").string()));
  s.sheet->open("remix-scail");
  ASSERT_EQ(s.sheet->page(), Page::remix);
  ASSERT_TRUE(s.sheet->remixView());
  EXPECT_TRUE(s.sheet->remixView()->isVisible());
  EXPECT_FALSE(s.sheet->home()->isVisible());
  RemixModel* model = s.sheet->remixModel();
  EXPECT_EQ(model->engine(), RemixModel::Engine::scail);
  model->setPrompt("A knight");
  // Back to the flows and in again: the same model, the prompt kept.
  s.sheet->showHome();
  EXPECT_EQ(s.sheet->remixView(), nullptr);
  // Enters by the other swap id on purpose: the kept model must not depend on which of the two
  // flows opened the page.
  s.sheet->open("remix-wan");
  EXPECT_EQ(s.sheet->remixModel(), model);
  EXPECT_EQ(s.sheet->remixView()->promptField()->toPlainText(), "A knight");
  // The sheet's takes are the page's.
  auto* takes = s.sheet->remixView()->findChild<QToolButton*>("remixTakes");
  ASSERT_TRUE(takes && takes->menu());
  ASSERT_EQ(takes->menu()->actions().size(), 1);
  EXPECT_EQ(takes->menu()->actions()[0]->text(), "Monday");
  takes->menu()->actions()[0]->trigger();
  // The reference is set after asynchronous work, so the event loop has to turn before a swap can
  // be made from it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->reference().has_value(); }));
  model->addCharacters({s.dir / "knight.png"});
  model->make();
  ASSERT_TRUE(model->working());
  // Escape cancels the swap and the sheet stays; a second Escape closes it.
  QTest::keyClick(s.sheet->remixView()->promptField(), Qt::Key_Escape);
  // Checked without waiting: the model stops working at the key press itself, even though the
  // runner may notice the stop up to 5 ms later.
  EXPECT_FALSE(model->working());
  EXPECT_TRUE(s.sheet->isVisible());
  QTest::keyClick(s.sheet->remixView()->promptField(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !s.sheet->isVisible(); }));
}

TEST(GenerateSheetPages, TheVoiceoverPageAsksForItsModelOnce) {
  Sheet s;
  s.sheet->open("voiceover");
  EXPECT_EQ(s.voiceovers, 1);
  EXPECT_EQ(s.sheet->page(), Page::home) << "without a model the page does not open";
}

TEST(GenerateSheetPages, TakesAreTheRecordingsOfTheNewestTwelveProjects) {
  testing::ScratchFolder dir;
  // Makes a project folder holding the named files. A greater age means an earlier creation time:
  // Take 0 is at hour 500,000 and Take 19 at hour 499,981.
  const auto project = [&](const std::string& name, int age, std::vector<std::string> files) {
    ProjectSummary p;
    p.url = dir / (name + ".brevn");
    p.name = name;
    p.createdAt = std::chrono::system_clock::time_point(std::chrono::hours(500'000 - age));
    fs::create_directories(p.url);
    for (const std::string& file : files) std::ofstream(p.url / file) << "x";
    return p;
  };
  // Twenty projects; only the newest three have recordings, and one older one beyond
  // the twelve newest.
  std::vector<ProjectSummary> library;
  for (int i = 0; i < 20; ++i) {
    std::vector<std::string> files;
    if (i == 0) files = {"camera.mov", "screen.mov"};
    if (i == 1) files = {"screen.mov"};
    if (i == 2) files = {"camera.mov"};
    // The limit counts projects, not recordings. The twelve newest are Take 0 to Take 11, so Take
    // 15 stays out although just three takes are found before it.
    if (i == 15) files = {"camera.mov"};
    library.push_back(project("Take " + std::to_string(i), i, files));
  }
  // Oldest first now, so the expected order of Take 0, 1, 2 must come from the creation times and
  // not from the order of the input.
  std::reverse(library.begin(), library.end());
  const std::vector<GenerateSheet::Take> takes = GenerateSheet::recordingTakes(library);
  ASSERT_EQ(takes.size(), 3u);
  EXPECT_EQ(takes[0], (GenerateSheet::Take{"Take 0", dir / "Take 0.brevn" / "camera.mov"}))
      << "the camera file wins over the screen file";
  EXPECT_EQ(takes[1], (GenerateSheet::Take{"Take 1", dir / "Take 1.brevn" / "screen.mov"}));
  EXPECT_EQ(takes[2].name, "Take 2");
  // A folder named like a recording is no recording.
  ProjectSummary odd = project("Odd", 0, {});
  // The name matches but it is a directory, so a check for mere existence would wrongly give a
  // take.
  fs::create_directories(odd.url / "camera.mov");
  EXPECT_FALSE(GenerateSheet::recordingTake(odd));
}

}  // namespace
}  // namespace brevanto
