// The shoot planning windows held against what they are written to show: one row
// per case where a window once showed or allowed otherwise.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "director/lines/LinesTesting.h"
#include "director/views/ShootPlanView.h"
#include "director/views/ShootQuestionnaire.h"
#include "director/views/ShotDetail.h"
#include "support/FakeShootPorts.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// The line writer's test support makes a plain application before the first test
// of the program; these windows need the widgets' one, made first.
const bool kPlanningWidgetsApplication = (testing::ensureOffscreenApplication(), true);

ShootShot plannedShot(std::string id, std::string source, ShootShot::Status status = ShootShot::Status::pending) {
  ShootShot shot;
  shot.id = std::move(id);
  // Copied from the member because the parameter has already been moved from.
  shot.title = shot.id;
  shot.source = std::move(source);
  shot.status = status;
  shot.seconds = 4;
  return shot;
}

// Members are built in this order and destroyed in reverse: the director takes its folder and
// model settings from world, and the session holds a pointer to the director, so neither may be
// moved above what it uses.
class PlanningViewsAsWritten : public ::testing::Test {
 protected:
  testing::LinesWorld world;
  std::unique_ptr<DirectorModel> director = world.model();
  ShootSession session{director.get()};
  testing::FakeShootPorts ports;

  std::unique_ptr<ShootPlanView> screen(Shoot shoot) {
    // The plan goes through the disk: it is saved, the director reads the folder again, and the
    // view is made from the director's copy. Without the reload the lookup below could find no
    // plan to dereference.
    shoot.save(world.folder);
    director->reload();
    ShootPlanView::Services services{director.get(), nullptr, world.scratch.path() / "Scripts", [] { return false; }};
    services.shooting = &session;
    services.shootPorts = &ports;
    auto view = std::make_unique<ShootPlanView>(*director->shoot(shoot.id), services, [] {});
    // A fixed size keeps the layout the same from run to run for the tests that compare widths.
    view->resize(1080, 760);
    view->show();
    return view;
  }
};

TEST_F(PlanningViewsAsWritten, StartShootingWantsSomethingToFilm) {
  const struct {
    const char* what;
    std::vector<ShootShot> shots;
    bool enabled;
  } rows[] = {
      {"no shots", {}, false},
      {"graphics and a generated shot only", {plannedShot("g", "graphic"), plannedShot("x", "generate")}, false},
      {"every filmed shot skipped",
       {plannedShot("c", "camera", ShootShot::Status::skipped), plannedShot("g", "graphic")},
       false},
      {"a camera shot", {plannedShot("g", "graphic"), plannedShot("c", "camera")}, true},
  };
  // The button needs at least one shot that is filmed and not skipped: graphics and generated
  // shots do not count. Each row saves its plan under the same id and so replaces the one before.
  for (const auto& row : rows) {
    Shoot shoot;
    shoot.id = "plan";
    shoot.title = "Plan";
    shoot.formatID = "yc-launch";
    shoot.shots = row.shots;
    auto view = screen(shoot);
    EXPECT_EQ(view->shootButton()->isEnabled(), row.enabled) << row.what;
    EXPECT_EQ(view->shootButton()->symbol(), "video") << row.what;
    // The explanation is the same whether the button is enabled or not.
    EXPECT_EQ(view->shootButton()->toolTip().toStdString(),
              "Film the shots one at a time, in the order shown: each shot's lines on the prompter, its cameras set, "
              "Keep / Retake / Next after each take")
        << row.what;
  }
}

TEST_F(PlanningViewsAsWritten, TheLinesButtonShowsASpinnerWhileTheModelWrites) {
  SseFixture slow = SseFixture::chatAnswer(testing::writtenAnswer());
  // The answer pauses for 1.5 seconds shortly after its start, which leaves time to look at the
  // button while the model is still writing.
  slow.stallAt = 10;
  slow.stall = 1500ms;
  world.server.script({slow});
  ShootAnswers answers;
  answers.product = "Acme";
  auto view = screen(Shoot::plan("yc-launch", answers, nullptr, "p1"));
  // Measured with the "Write lines" label, before the spinner takes over; an emptied button would
  // otherwise shrink and shift its neighbours.
  const int width = view->linesButton()->width();
  // The spinner is part of the button from the start and is shown or hidden, so this pointer stays
  // good for the checks during and after the writing.
  auto* spinner = view->linesButton()->findChild<QWidget*>(QStringLiteral("linesSpinner"));
  ASSERT_TRUE(spinner);
  EXPECT_FALSE(spinner->isVisible());

  view->writeLines();
  ASSERT_TRUE(view->isRewriting());
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_EQ(view->linesButton()->text(), "") << "the spinner is the whole label";
  EXPECT_EQ(view->linesButton()->symbol(), "");
  EXPECT_EQ(view->linesButton()->width(), width) << "the bar keeps its place";

  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRewriting(); }, 15000));
  EXPECT_FALSE(spinner->isVisible());
  // The plan now has written lines, so the label differs from the one the button began with.
  EXPECT_EQ(view->linesButton()->text(), "Rewrite lines");
  EXPECT_EQ(view->linesButton()->symbol(), "text.badge.star");
}

// Whether the label shows that symbol in that colour, as tall as itself.
bool showsSymbol(const QLabel* icon, const char* symbol, const QColor& colour) {
  // A hidden label fails even if it still holds the right picture.
  if (!icon || !icon->isVisible()) return false;
  const QImage shown = icon->pixmap().toImage();
  // The null check comes first because two null images compare equal, so an unknown symbol would
  // otherwise pass for a match. The expected picture is drawn at the label's own height and pixel
  // ratio, since the comparison is pixel by pixel.
  return !shown.isNull() &&
         shown == Symbols::pixmap(symbol, icon->height(), colour, icon->devicePixelRatioF()).toImage();
}

TEST_F(PlanningViewsAsWritten, StatusNoteAndGraphicLinesCarryTheirSymbols) {
  ShootAnswers answers;
  answers.product = "Acme";
  Shoot planned = Shoot::plan("yc-launch", answers, nullptr, "p1");
  Shoot noted;
  noted.id = "p2";
  noted.title = "Noted";
  noted.formatID = "not-a-format";
  noted.note = "Assumed a small team.";
  noted.shots = {plannedShot("c", "camera")};
  noted.shots[0].lines = "Hello there.";
  noted.shots[0].note = "Look in.";

  {
    auto view = screen(planned);
    // The first plan must have warnings, or the status line would have no reason to show the
    // warning symbol.
    ASSERT_FALSE(planned.planWarnings().empty());
    EXPECT_TRUE(showsSymbol(view->statusSymbol(), "exclamationmark.circle", DesignColor::warning())) << "warnings";
    // Which shots carry a graphic depends on the format, so the first one with a graphic title is
    // looked up instead of naming an id.
    const auto withGraphic = std::ranges::find_if(
        planned.shots, [&](const ShootShot& shot) { return ShotDetail::graphicTitle(planned, shot).has_value(); });
    ASSERT_NE(withGraphic, planned.shots.end());
    view->select(withGraphic->id);
    auto* title = view->detail()->findChild<QWidget*>(QStringLiteral("graphicTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(showsSymbol(title->findChild<QLabel*>(QStringLiteral("symbol")), "sparkles.rectangle.stack",
                            DesignColor::accent(view->palette())));
  }
  auto view = screen(noted);
  // Taken from this view's palette, as the symbols are drawn in a colour that depends on it.
  const QColor secondary = DesignColor::secondary(view->palette());
  EXPECT_TRUE(showsSymbol(view->statusSymbol(), "sparkles", secondary)) << "the plan's note";
  auto* note = view->detail()->findChild<QWidget*>(QStringLiteral("shotNote"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(showsSymbol(note->findChild<QLabel*>(QStringLiteral("symbol")), "megaphone", secondary));
  // Leaves a message in the status line, which takes the place of the plan's note and brings its
  // own symbol.
  view->openInPrompter();
  ASSERT_TRUE(view->message());
  EXPECT_TRUE(showsSymbol(view->statusSymbol(), "info.circle", secondary)) << *view->message();
}

TEST_F(PlanningViewsAsWritten, TheStepDotsHoldTheirPlaceWhereBackCannotBeUsed) {
  const auto format = Direction::find("yc-launch");
  ASSERT_TRUE(format);
  ShootQuestionnaire view(
      *format, ShootQuestionnaire::Services{director.get(), [] { return std::optional<CreatorBrand>(); }, {}, {}},
      [] {}, [](const Shoot&) {});
  view.resize(1080, 760);
  view.show();
  // Finds the dots by their accessible name, which changes with the step, and gives their left
  // edge in the window's coordinates. No visible match gives nullopt, so a missing label fails the
  // comparison instead of passing as position 0.
  const auto dotsAt = [&](const char* label) -> std::optional<int> {
    // Applies a pending layout now; right after go() the widgets could still be at their old
    // positions.
    view.layout()->activate();
    for (QWidget* child : view.findChildren<QWidget*>())
      if (child->accessibleName() == QString::fromUtf8(label) && child->isVisible())
        return child->mapTo(&view, QPoint(0, 0)).x();
    return std::nullopt;
  };
  const auto first = dotsAt("Step 1 of 10");
  ASSERT_TRUE(first);
  EXPECT_FALSE(view.backButton()->isVisible()) << "no Back on the first step";
  view.go(1);
  ASSERT_TRUE(view.backButton()->isVisible());
  // The same left edge with and without a visible Back button shows that its room is kept while it
  // is hidden.
  EXPECT_EQ(dotsAt("Step 2 of 10"), first);
}

TEST_F(PlanningViewsAsWritten, ABackersRemoveButtonIsTheFilledMinus) {
  const auto format = Direction::find("yc-launch");
  ASSERT_TRUE(format);
  ShootQuestionnaire view(
      *format, ShootQuestionnaire::Services{director.get(), [] { return std::optional<CreatorBrand>(); }, {}, {}},
      [] {}, [](const Shoot&) {});
  view.show();
  while (view.step() != ShootQuestionnaire::Step::backers) view.go(1);
  // The remove button belongs to a backer's row, so there has to be a backer before it can be
  // found.
  view.addBacker("Y Combinator");
  auto* remove = view.page()->findChild<QToolButton*>(QStringLiteral("removeBacker"));
  ASSERT_TRUE(remove);
  // Drawn at the button's own pixel ratio, so that the images can match on a scaled screen too.
  const QPixmap drawn =
      Symbols::pixmap("minus.circle.fill", 16, DesignColor::secondary(view.palette()), remove->devicePixelRatioF());
  ASSERT_FALSE(drawn.isNull()) << "the symbol is one the program has";
  // QIcon is asked in logical units, so the pixel size is divided by the ratio: at a ratio of 2, a
  // picture 32 pixels wide is requested as 16.
  EXPECT_EQ(remove->icon().pixmap(drawn.size() / drawn.devicePixelRatio()).toImage(), drawn.toImage());
}

TEST_F(PlanningViewsAsWritten, ABackersLogoIsTheLogoButtonsLabel) {
  const auto format = Direction::find("yc-launch");
  ASSERT_TRUE(format);
  const auto file = world.scratch.path() / "backer.png";
  // Twice as wide as high, so the width is what limits the fit: 44 / 40 = 1.1 is less than 24 / 20
  // = 1.2, and 40 by 20 becomes 44 by 22.
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  // Stands in for the file dialog's answer. The callback holds it by reference, so it is declared
  // before the view and outlives it.
  std::optional<std::filesystem::path> chosen = file;
  ShootQuestionnaire view(
      *format,
      ShootQuestionnaire::Services{
          director.get(), [] { return std::optional<CreatorBrand>(); }, {}, [&] { return chosen; }},
      [] {}, [](const Shoot&) {});
  view.show();
  while (view.step() != ShootQuestionnaire::Step::backers) view.go(1);
  view.addBacker("Y Combinator");
  view.addBacker("Angels");
  // Sets the logo of the first backer only; the second keeps none and serves as the comparison
  // below.
  view.chooseBackerLogo(0);
  ASSERT_EQ(view.answers().backers[0].logo, file.string());

  const auto buttons = view.page()->findChildren<BVButton*>(QStringLiteral("backerLogo"));
  // One logo button for each backer, in the order they were added. The count is asserted because
  // both are indexed below.
  ASSERT_EQ(buttons.size(), 2);
  auto* picture = buttons[0]->findChild<QLabel*>(QStringLiteral("backerLogoPicture"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), QSize(44, 22)) << "fitted into 44 by 24, its shape kept";
  EXPECT_FALSE(picture->pixmap().isNull());
  EXPECT_EQ(buttons[0]->text(), "");
  EXPECT_EQ(buttons[0]->symbol(), "");
  EXPECT_FALSE(buttons[1]->findChild<QLabel*>(QStringLiteral("backerLogoPicture")));
  EXPECT_EQ(buttons[1]->text(), "Logo") << "no logo: the word and the symbol";
  EXPECT_EQ(buttons[1]->symbol(), "photo");
}

}  // namespace
}  // namespace brevanto
