// The Director as a new person meets it on a desktop session of its own, driven
// through the X server (xdotool): a format card of the start screen opens its
// questions, the product is typed and the steps walked with Next, Plan my shoot
// plans against a scripted model server on 127.0.0.1, a shot's lines are edited
// and written after the pause, Open in prompter loads them in the prompter's
// window, and Delete shoot plan… (the … menu's entry, confirmed in its dialog with
// the pointer) removes the plan from the shelf and the disk.
// Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "DesktopProgram.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "capture/QtTestSupport.h"
#include "design/BVButton.h"
#include "director/DirectorModel.h"
#include "director/ShootPlanModel.h"
#include "director/views/DirectorSheet.h"
#include "director/views/ShotDetail.h"
#include "foundation/Json.h"
#include "home/DirectorShelf.h"
#include "home/HomeView.h"
#include "prompter/PrompterModel.h"
#include "support/DesktopHands.h"
#include "support/SseStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DirectorOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    settings->set("agentServer.enabled", false);
    server = std::make_unique<testing::SseStandIn>();
    // The lines are a cloud model's work: an OpenAI-compatible one at the stand-in,
    // its key in the program's store.
    LLMProviderSettings chosen;
    chosen.preset = LLMProviderPreset::custom;
    chosen.baseURL = server->address("/v1");
    chosen.modelId = "house-model";
    chosen.save(*settings);
    secrets.set(std::string("lines-canary-key"), *LLMProviderPreset(LLMProviderPreset::custom).apiKeyAccount());
  }
  void TearDown() override {
    DesktopProgramFixture::TearDown();
    server.reset();
  }
  std::unique_ptr<testing::SseStandIn> server;
};

TEST_F(DirectorOnDesktop, AFormatIsPlannedEditedSentToThePrompterAndDeleted) {
  const std::string answer =
      Json{{"shots", Json::array({{{"id", "s01"}, {"lines", "Hi, I'm Ada. Brightly writes your meeting notes."}}})},
           {"graphics", Json::array()},
           {"note", "Written for a small team."}}
          .dump();
  server->script({testing::SseFixture::chatAnswer(answer)});
  auto o = options();
  o.showMenuBarItem = false;
  o.secrets = &secrets;
  program = std::make_unique<BrevantoApp>(std::move(o));
  QWidget& window = *mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  testing::bringToFront(window);
  testing::shownAtRest(window);
  HomeView& home = *window.findChild<HomeView*>();
  DirectorShelf& shelf = *home.directorShelf();
  ASSERT_FALSE(shelf.cards().empty());
  FormatCard& card = *shelf.cards().front();
  for (QWidget* up = card.parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(&card, 0, 40);
  testing::shownAtRest(window);
  shoot(window, "desktop-director-shelf");

  // A format card opens its questions.
  testing::clickHandled(card);
  ASSERT_TRUE(testing::waitUntil([&] { return home.directorSheet() && home.directorSheet()->isVisible(); }, 10s));
  DirectorSheet& sheet = *home.directorSheet();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, 10000));
  ASSERT_EQ(sheet.screen(), DirectorSheet::Screen::questionnaire);
  ShootQuestionnaire& questions = *sheet.questionnaire();
  testing::clickHandled(*questions.textFields().front());
  testing::hands::type("Brightly");
  ASSERT_TRUE(testing::waitUntil([&] { return questions.answers().product == "Brightly"; }, 10s));
  shoot(sheet, "desktop-director-question");
  for (int step = 1; step < ShootQuestionnaire::kSteps; ++step) {
    testing::clickHandled(*questions.nextButton());
    ASSERT_TRUE(testing::waitUntil([&] { return static_cast<int>(questions.step()) == step; }, 10s)) << step;
  }
  EXPECT_EQ(questions.nextButton()->text(), "Plan my shoot");

  // Planned against the model server: the plan opens in the same sheet.
  testing::clickHandled(*questions.nextButton());
  ASSERT_TRUE(testing::waitUntil([&] { return sheet.screen() == DirectorSheet::Screen::plan; }, 30s));
  ShootPlanView& plan = *sheet.planView();
  const std::string id = plan.plan().shoot().id;
  const fs::path file = Shoot::fileURL(id, app().director().folder());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(server->requests().empty()) << "the lines were asked of the model";
  testing::shownAtRest(sheet);
  shoot(sheet, "desktop-director-plan");

  // A shot's lines edited by typing: written once the typing pauses.
  ASSERT_TRUE(plan.detail());
  QPlainTextEdit& lines = *plan.detail()->linesEditor();
  testing::clickHandled(lines);
  ASSERT_TRUE(testing::waitUntil([&] { return lines.hasFocus(); }, 10s));
  testing::hands::key("ctrl+a");
  testing::hands::type("We built Brightly so nobody takes notes.");
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const auto stored = Shoot::load(file);
        return stored && stored->shots.front().lines == "We built Brightly so nobody takes notes.";
      },
      15s))
      << lines.toPlainText().toStdString();

  // The lines in the prompter's window.
  testing::clickHandled(*plan.prompterButton());
  ASSERT_TRUE(testing::waitUntil([&] { return app().prompter().script().has_value(); }, 10s));
  ASSERT_TRUE(plan.message());
  EXPECT_EQ(plan.message()->rfind("On the prompter: ", 0), 0u) << *plan.message();
  shoot(sheet, "desktop-director-prompter");

  // Deleted from the screen's menu, confirmed in the dialog with the pointer, once
  // the prompter's window is closed again.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == "Prompter") top->close();
  testing::shownAtRest(sheet);
  // The … menu's one entry (its popup is not driven here).
  ASSERT_EQ(plan.moreButton()->menu()->actions().size(), 1);
  EXPECT_EQ(plan.moreButton()->menu()->actions().front()->text(), "Delete shoot plan…");
  plan.moreButton()->menu()->actions().front()->trigger();
  ASSERT_TRUE(testing::waitUntil([&] { return plan.deleteBox() && plan.deleteBox()->isVisible(); }, 10s));
  auto* confirm = plan.deleteBox()->findChild<QPushButton*>(QStringLiteral("confirmDelete"));
  ASSERT_TRUE(confirm);
  testing::clickHandled(*confirm);
  ASSERT_TRUE(testing::waitUntil([&] { return !home.directorSheet(); }, 10s)) << "the sheet closes";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(std::ranges::none_of(app().director().shoots(), [&](const Shoot& s) { return s.id == id; }));
  QTest::qWait(600);
  EXPECT_FALSE(fs::exists(file)) << "nothing writes it back";
}

}  // namespace
}  // namespace brevanto
