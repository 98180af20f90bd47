// The plan screen's coach as a new person meets it on a desktop session of its own,
// driven through the X server (xdotool): a saved walk-and-talk plan opened from the
// start screen's shelf, "Locations & gear" clicked, the day moved on with the arrow
// key, a listed place clicked for a setup, two gear items ticked (kept in the shoot's
// file after the pause) and the call sheet saved as PDF and CSV through the save
// panel, typed into as a person does; the last setup's place is typed and looked up
// at a scripted Nominatim-compatible stand-in on 127.0.0.1. The PDF's pages are drawn with pdftoppm for a
// person to look at. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <optional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "DesktopProgram.h"
#include "capture/QtTestSupport.h"
#include "design/BVButton.h"
#include "design/SegmentedControl.h"
#include "director/DirectorModel.h"
#include "director/DroneImportModel.h"
#include "director/ShootPlanModel.h"
#include "director/views/DirectorSheet.h"
#include "director/views/ShootCoachPanel.h"
#include "foundation/Files.h"
#include "home/DirectorShelf.h"
#include "home/HomeView.h"
#include "support/DesktopHands.h"
#include "support/SseStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShootCoachOnDesktop : public DesktopProgramFixture {
 protected:
  // Answers the next save panel titled `title` by typing `path` into its name field
  // and pressing Return; the panel runs its own event loop, so this is driven from a
  // timer inside it.
  void answerPanel(QTimer& driver, const QString& title, const fs::path& path, const std::string& shot) {
    driver.disconnect();
    step_ = 0;
    const QString typed = QString::fromStdString(path.string());
    QObject::connect(&driver, &QTimer::timeout, [this, title, typed, shot] {
      auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!panel || !panel->isVisible() || panel->windowTitle() != title) return;
      auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return;
      const QAbstractItemView* completions = name->completer() ? name->completer()->popup() : nullptr;
      if (step_ == 0) {
        const QPoint at = name->mapToGlobal(name->rect().center());
        testing::hands::click(at.x(), at.y());
        step_ = 1;
      } else if (step_ == 1 && name->hasFocus()) {
        testing::hands::key("ctrl+a");
        testing::hands::type(typed.toStdString(), 5ms);
        step_ = 2;
      } else if (step_ == 2 && name->text() == typed) {
        if (completions && completions->isVisible()) {
          testing::hands::key("Escape");
        } else {
          testing::saveScreenshot(*panel, shot);
          testing::hands::key("Return");
          step_ = 3;
        }
      }
    });
    driver.start(100);
  }
  void clickSegment(SegmentedControl& picker, int index) {
    testing::clickHandled(picker, picker.segmentRect(index).center());
  }
  int step_ = 0;
};

TEST_F(ShootCoachOnDesktop, APlanGetsADayAPlaceTicksAndACallSheetSavedAsPdfAndCsv) {
  settings->set(AppModel::kHasCompletedOnboardingKey, true);
  settings->set("agentServer.enabled", false);
  // Places are looked up at a scripted Nominatim-compatible stand-in.
  testing::SseStandIn geocoder;
  geocoder.script({testing::SseFixture::file(
      R"([{"name": "Sightglass Coffee", "display_name": "Sightglass Coffee, 270, 7th Street, San Francisco, United States",
           "lat": "37.7770", "lon": "-122.4085", "address": {"country_code": "us"}}])",
      200, "application/json")});
  settings->set(kGeocoderKey, QString::fromStdString(geocoder.address("/")));
  auto o = options();
  o.showMenuBarItem = false;
  program = std::make_unique<BrevantoApp>(std::move(o));
  QWidget& window = *mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));

  ShootAnswers answers;
  answers.product = "Brightly";
  answers.oneLine = "Meeting notes that write themselves";
  answers.names = {"Ada"};
  Shoot::plan("walk-talk", answers, nullptr, "walk1").save(app().director().folder());
  const fs::path file = Shoot::fileURL("walk1", app().director().folder());
  HomeView& home = *window.findChild<HomeView*>();
  DirectorShelf& shelf = *home.directorShelf();
  shelf.reload();
  testing::bringToFront(window);
  testing::shownAtRest(window);
  ASSERT_TRUE(testing::waitUntil([&] { return !shelf.rows().empty(); }, 10s));
  ShootRow& row = *shelf.rows().front();
  for (QWidget* up = row.parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(&row, 0, 40);
  testing::shownAtRest(window);
  testing::clickHandled(row);
  ASSERT_TRUE(testing::waitUntil([&] { return home.directorSheet() && home.directorSheet()->planView(); }, 10s));
  DirectorSheet& sheet = *home.directorSheet();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, 10000));
  ShootPlanView& plan = *sheet.planView();
  testing::shownAtRest(sheet);

  // "Locations & gear" opens the coach on Locations: a shoot without a day gets tomorrow.
  testing::clickHandled(*plan.coachButton());
  ASSERT_TRUE(testing::waitUntil([&] { return plan.coach() && plan.coach()->isVisible(); }, 10s));
  ShootCoachPanel& coach = *plan.coach();
  auto* locations = qobject_cast<ShootLocationsView*>(coach.content());
  ASSERT_TRUE(locations);
  const QDate tomorrow = QDate::currentDate().addDays(1);
  EXPECT_EQ(locations->dayEdit()->date(), tomorrow);
  shoot(sheet, "desktop-coach-locations");

  // The day after, by the arrow key on the day's field.
  QDateEdit& day = *locations->dayEdit();
  testing::clickHandled(day, QPoint(day.width() / 4, day.height() / 2));
  ASSERT_TRUE(testing::waitUntil([&] { return day.hasFocus(); }, 10s));
  testing::hands::key("Up");
  ASSERT_TRUE(testing::waitUntil([&] { return day.date() != tomorrow; }, 10s));
  const std::string picked = day.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  EXPECT_EQ(plan.plan().shoot().coach->date, picked);

  // A listed place for the first setup: its card comes.
  const std::string role = plan.plan().shoot().setupRoles().front();
  QPushButton* candidate = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        for (auto* button : locations->setups()->findChildren<QPushButton*>())
          if (button->objectName().startsWith(QString::fromStdString("candidate:" + role + ":")) && button->isVisible())
            candidate = button;
        return candidate != nullptr;
      },
      10s));
  for (QWidget* up = candidate->parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(candidate, 0, 40);
  testing::shownAtRest(sheet);
  testing::clickHandled(*candidate);
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        return locations->setups() &&
               locations->setups()->findChild<LocationCardView*>(QString::fromStdString("card:" + role)) &&
               locations->setups()->findChild<LocationCardView*>(QString::fromStdString("card:" + role))->isVisible();
      },
      10s));
  EXPECT_TRUE(plan.plan().shoot().coach->places.contains(role));
  shoot(sheet, "desktop-coach-listed");

  // The last setup's place typed and looked up: Return searches, a click on the answer places it.
  const std::string last = plan.plan().shoot().setupRoles().back();
  ASSERT_NE(last, role);
  PlaceSearchField* field = nullptr;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        field = locations->setups()->findChild<PlaceSearchField*>(QString::fromStdString("search:" + last));
        return field && field->isVisible();
      },
      10s));
  // Scrolled to, once the blocks are laid out: the field inside the panel's visible part.
  auto* scroll = coach.findChild<QScrollArea*>(QStringLiteral("coachScroll"));
  ASSERT_TRUE(scroll);
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        scroll->ensureWidgetVisible(field->queryField(), 0, 40);
        const QRect shown(field->queryField()->mapTo(scroll->viewport(), QPoint(0, 0)), field->queryField()->size());
        return scroll->viewport()->rect().contains(shown);
      },
      10s));
  testing::shownAtRest(sheet);
  testing::clickHandled(*field->queryField());
  ASSERT_TRUE(testing::waitUntil([&] { return field->queryField()->hasFocus(); }, 10s));
  testing::hands::type("sightglass");
  ASSERT_TRUE(testing::waitUntil([&] { return field->queryField()->text() == "sightglass"; }, 10s));
  testing::hands::key("Return");
  ASSERT_TRUE(testing::waitUntil([&] { return !field->rows().empty() && field->rows().front()->isVisible(); }, 15s));
  // The answer's row is scrolled into the panel's visible part, and waited on until
  // it stays put (the list settles after the answer), before it is clicked.
  QWidget* found = field->rows().front();
  const auto settled = [&] {
    std::optional<QRect> before;
    return testing::waitUntil(
        [&] {
          scroll->ensureWidgetVisible(found, 0, 60);
          const QRect shown(found->mapTo(scroll->viewport(), QPoint(0, 0)), found->size());
          const QRect onScreen(found->mapToGlobal(QPoint(0, 0)), found->size());
          const QRect frame(sheet.window()->mapToGlobal(QPoint(0, 0)), sheet.window()->size());
          const bool still = before == onScreen;
          before = onScreen;
          return still && scroll->viewport()->rect().contains(shown) && frame.contains(onScreen);
        },
        10s);
  };
  ASSERT_TRUE(settled());
  testing::shownAtRest(sheet);
  shoot(sheet, "desktop-coach-search");
  ASSERT_TRUE(settled());
  testing::clickHandled(*found);
  ASSERT_TRUE(testing::waitUntil([&] { return plan.plan().shoot().coach->places.contains(last); }, 10s));
  EXPECT_EQ(plan.plan().shoot().coach->places.at(last).location.name, "Sightglass Coffee");
  EXPECT_EQ(geocoder.requests().size(), 1u);
  scroll->verticalScrollBar()->setValue(0);
  shoot(sheet, "desktop-coach-place");

  // Two gear items ticked by clicking them: in the shoot's file after the pause.
  clickSegment(*coach.picker(), 1);
  ASSERT_TRUE(testing::waitUntil([&] { return coach.tab() == ShootCoachPanel::Tab::gear; }, 10s));
  auto* gear = qobject_cast<ShootGearView*>(coach.content());
  ASSERT_TRUE(gear);
  testing::shownAtRest(sheet);
  ASSERT_GE(gear->rows().size(), 2u);
  const std::string first = gear->rows()[0].first, second = gear->rows()[1].first;
  testing::clickHandled(*gear->rows()[0].second);
  ASSERT_TRUE(testing::waitUntil([&] { return gear->rows().size() > 1 && gear->rows()[1].second->isVisible(); }, 10s));
  testing::shownAtRest(sheet);
  testing::clickHandled(*gear->rows()[1].second);
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const auto stored = Shoot::load(file);
        return stored && stored->coach && stored->coach->gearTicks == std::vector<std::string>{first, second};
      },
      15s));
  EXPECT_TRUE(gear->countLabel()->text().startsWith(QStringLiteral("2 of ")));
  shoot(sheet, "desktop-coach-gear");

  // The call sheet saved as PDF, then as CSV, through the save panel.
  clickSegment(*coach.picker(), 2);
  ASSERT_TRUE(testing::waitUntil([&] { return coach.tab() == ShootCoachPanel::Tab::sheet; }, 10s));
  auto* tab = qobject_cast<CallSheetTab*>(coach.content());
  ASSERT_TRUE(tab);
  ASSERT_TRUE(tab->pdfButton()) << (tab->errorLabel() ? tab->errorLabel()->text().toStdString() : "");
  testing::shownAtRest(sheet);
  shoot(sheet, "desktop-coach-sheet");
  const fs::path out = dir / "Call sheets";
  fs::create_directories(out);
  QTimer driver;
  answerPanel(driver, QStringLiteral("Export PDF"), out / "walk.pdf", "desktop-coach-save-panel");
  testing::clickHandled(*tab->pdfButton());
  ASSERT_TRUE(testing::waitUntil([&] { return tab->message().has_value(); }, 30s));
  EXPECT_EQ(tab->message(), "Saved walk.pdf.");
  answerPanel(driver, QStringLiteral("Export CSV"), out / "walk.csv", "desktop-coach-save-panel-csv");
  testing::clickHandled(*tab->csvButton());
  ASSERT_TRUE(testing::waitUntil([&] { return tab->message() == "Saved walk.csv."; }, 30s)) << *tab->message();
  driver.stop();
  testing::shownAtRest(sheet);
  shoot(sheet, "desktop-coach-saved");

  // The files are the call sheet of the shoot as saved: Letter pages, and a CSV row a shot.
  const Shoot saved = *Shoot::load(file);
  const auto catalog = LocationCatalog::forCity(saved);
  const CallSheet made = CallSheet::make(saved, catalog ? &*catalog : nullptr);
  EXPECT_EQ(readFile(out / "walk.csv"), made.csv());
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {QString::fromStdString((out / "walk.pdf").string())});
  ASSERT_TRUE(info.waitForFinished(30000));
  EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("612 x 792 pts (letter)")));
  const fs::path pages =
      testing::saveScreenshot(QImage(1, 1, QImage::Format_ARGB32), "desktop-coach-pdf").parent_path();
  QProcess draw;
  draw.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                          QString::fromStdString((out / "walk.pdf").string()),
                                          QString::fromStdString((pages / "desktop-coach-pdf-page").string())});
  ASSERT_TRUE(draw.waitForFinished(60000));
  EXPECT_EQ(draw.exitCode(), 0);
  EXPECT_TRUE(fs::exists(pages / "desktop-coach-pdf-page-1.png"));
  fs::remove(pages / "desktop-coach-pdf.png");
}

}  // namespace
}  // namespace brevanto
