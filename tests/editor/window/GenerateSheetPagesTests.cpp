// The Flows sheet's pages offscreen: a flow picked on the home opens its form, a
// fresh one each time, back returns home; an id the catalogue does not hold and the
// person-swap flows change nothing; the Voiceover page keeps its model.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "editor/GenerateSheet.h"
#include "generate/GenerateCenter.h"
#include "generate/PodManager.h"
#include "generate/panel/FlowFormView.h"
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
    e.makeVoiceover = [this]() -> std::shared_ptr<VoiceoverModel> {
      ++voiceovers;
      return nullptr;
    };
    sheet = std::make_unique<GenerateSheet>(std::move(e));
    sheet->show();
    sheet->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  }
};

TEST(GenerateSheetPages, OpeningItemsTable) {
  const struct {
    const char* id;
    Page page;
  } cases[] = {{"mockupScene", Page::flow},
               {"no-such-flow", Page::home},
               {"remix-wan", Page::home},
               {"remix-scail", Page::home},
               {"", Page::home}};
  for (const auto& c : cases) {
    Sheet s;
    s.sheet->open(c.id);
    EXPECT_EQ(s.sheet->page(), c.page) << c.id;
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
  EXPECT_NE(s.sheet->formModel()->text("place"), std::optional<std::string>("Studio")) << "a fresh form";
  // An unknown id leaves the open form as it is.
  FlowFormModel* second = s.sheet->formModel();
  s.sheet->open("gone");
  EXPECT_EQ(s.sheet->formModel(), second);
  EXPECT_EQ(s.sheet->page(), Page::flow);
}

TEST(GenerateSheetPages, TheVoiceoverPageAsksForItsModelOnce) {
  Sheet s;
  s.sheet->open("voiceover");
  EXPECT_EQ(s.voiceovers, 1);
  EXPECT_EQ(s.sheet->page(), Page::home) << "without a model the page does not open";
}

}  // namespace
}  // namespace brevanto
