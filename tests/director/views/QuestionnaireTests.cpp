// The ten questions that plan a shoot, on the offscreen platform: the rules of each
// step (Next, the lengths, the cameras hint, the monogram, the backers' caption),
// the answers filled in once from the format and the brand, logos by their files,
// what planning sends, a plan made and handed on, a failed one said on the last
// step, and a screenshot of every question.
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "design/BVButton.h"
#include "director/DirectorModel.h"
#include "director/ShootPlanModel.h"
#include "director/views/DirectorSheet.h"
#include "director/views/ShootQuestionnaire.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Q = ShootQuestionnaire;
using Step = Q::Step;

// Drives the questionnaire in two ways: its static rules are called on hand-built answers and
// formats, and a live widget is typed into and clicked through. The widget tests share a fixture
// whose director model writes into a scratch folder and whose callbacks record finished plans.
// Planning is asynchronous, so those tests call startPlanning and then run the event loop until a
// plan arrives, planning stops or the sheet changes screen. Each walk begins by typing a product,
// and steps are then taken in order by the Next button or by go.
Direction format(const std::string& id) {
  auto found = Direction::find(id);
  EXPECT_TRUE(found) << id;
  // An unknown id is recorded as a test failure, and the caller goes on with a default Direction
  // instead of dereferencing an empty optional.
  return found.value_or(Direction{});
}

// The rows fit half, one and one and a half times the format's length, rounded to the nearest 15
// seconds with halves going up.
TEST(QuestionRules, LengthChoicesAroundTheFormatsOwn) {
  const struct {
    double d;
    // For 45 the half is 22.5, which becomes 30, and 67.5 becomes 75. For 20 both 10 and 20 become
    // 15, so the duplicate goes and two choices remain. The row for 1e300 shows a ceiling of 86400
    // on the base length.
    std::vector<double> choices;
  } cases[] = {
      {60, {30, 60, 90}}, {45, {30, 45, 75}}, {20, {15, 30}}, {50, {30, 45, 75}}, {1e300, {43200, 86400, 129600}}};
  for (const auto& c : cases) EXPECT_EQ(Q::lengthChoices(c.d), c.choices) << c.d;
}

TEST(QuestionRules, NextWaitsForAProductAndACamera) {
  ShootAnswers answers;
  answers.product = " \t ";
  EXPECT_FALSE(Q::canAdvance(Step::product, answers));
  // One character that is not blank is enough; the leading spaces do not count against it.
  answers.product = "  x";
  EXPECT_TRUE(Q::canAdvance(Step::product, answers));
  // Emptied first, so the check does not depend on the devices that fresh answers start with.
  answers.devices.clear();
  EXPECT_FALSE(Q::canAdvance(Step::cameras, answers));
  answers.devices = {"iphone"};
  EXPECT_TRUE(Q::canAdvance(Step::cameras, answers));
  // These eight steps, with product and cameras above, make up the ten. A step added later is not
  // covered until it is named here.
  for (const Step other :
       {Step::audience, Step::logo, Step::backers, Step::url, Step::place, Step::people, Step::length, Step::shape})
    EXPECT_TRUE(Q::canAdvance(other, ShootAnswers{}));
}

TEST(QuestionRules, HintsFollowTheFormatAndTheCameras) {
  Direction two;
  // The director data is optional and has to be present before its fields can be set.
  two.director = DirectorInfo{};
  two.director->minCameras = 2;
  two.director->people = 2;
  two.director->reframe = "Reframed for vertical.";
  // Searching backwards from position 0 is a test for a prefix, so the advice after the first
  // sentence can be reworded freely.
  EXPECT_EQ(Q::camerasNote(two, {"mac"}).rfind("This format wants 2. ", 0), 0u);
  // Two devices meet the minimum of 2, so the note drops the demand and gives general advice.
  EXPECT_EQ(Q::camerasNote(two, {"mac", "iphone-angle"}),
            "An iPhone as this computer's camera looks best; a second device gives the cut a second angle.");
  EXPECT_EQ(Q::hint(Step::people, two, {}), "This format has someone asking the questions.");
  EXPECT_EQ(Q::hint(Step::shape, two, {}), "Reframed for vertical.");
  const Direction plain;
  EXPECT_EQ(Q::camerasNote(plain, {"mac"}).rfind("An iPhone", 0), 0u) << "a format without director data wants 1";
  EXPECT_EQ(Q::hint(Step::people, plain, {}), "Names go on the lower thirds.");
  EXPECT_EQ(Q::hint(Step::shape, plain, {}), "");
  // Steps count from zero in the enum and from one in the label.
  EXPECT_EQ(Q::stepLabel(Step::product), "Step 1 of 10");
  EXPECT_EQ(Q::stepLabel(Step::shape), "Step 10 of 10");
}

TEST(QuestionRules, MonogramCaptionAndTidying) {
  EXPECT_EQ(Q::monogram("  brightly"), "B");
  EXPECT_EQ(Q::monogram(""), "");
  EXPECT_EQ(Q::backersCaption({}), "None: the lockup shows just your name.");
  // The nameless backer is skipped together with its separator, so A and C are joined by a single
  // dot.
  EXPECT_EQ(Q::backersCaption({{"A", {}}, {"", {}}, {"C", {}}}), "Shown as \u201CBacked by A · C\u201D.");
  // The "None" caption depends on the list being empty, not on the names in it.
  EXPECT_EQ(Q::backersCaption({{"", {}}}), "Shown as \u201CBacked by \u201D.");

  ShootAnswers answers;
  answers.names = {"", "  Ada  ", "   "};
  answers.backers = {{"   ", {}}, {" Seed Fund ", std::string("/l.png")}};
  // Names are trimmed and blank ones dropped, while backers are dropped for a blank name but
  // otherwise left untouched. The result is a new value, and the answers passed in stay as they
  // were.
  const ShootAnswers tidy = Q::tidied(answers);
  EXPECT_EQ(tidy.names, std::vector<std::string>{"Ada"});
  ASSERT_EQ(tidy.backers.size(), 1u);
  EXPECT_EQ(tidy.backers[0].name, " Seed Fund ") << "a named backer is kept as typed";
  EXPECT_EQ(tidy.backers[0].logo, "/l.png");
}

TEST(QuestionRules, ThePrefillTakesTheFormatAndTheBrand) {
  Direction vertical;
  vertical.defaultDurationS = 60;
  // The first aspect in the list is the one taken.
  vertical.aspect = {"9:16", "16:9"};
  const ShootAnswers filled = Q::prefilled({}, vertical, std::nullopt);
  EXPECT_EQ(filled.seconds, 60);
  EXPECT_EQ(filled.aspect, "9:16");
  EXPECT_EQ(filled.people, 1);
  EXPECT_EQ(filled.product, "");
  Direction empty;
  CreatorBrand brand;
  brand.name = "Brightly";
  // A format that lists no aspect falls back to 16:9.
  EXPECT_EQ(Q::prefilled({}, empty, brand).aspect, "16:9");
  EXPECT_EQ(Q::prefilled({}, empty, brand).product, "Brightly");
  EXPECT_EQ(Q::prefilled({}, empty, CreatorBrand{}).product, "");
  const Direction interview = format("couch-interview");
  // The expected number is read from the format itself, so editing that format's data does not
  // break the test.
  EXPECT_EQ(Q::prefilled({}, interview, std::nullopt).people, interview.director->people);
}

// Member order matters: the folder path is made from scratch, and the director from the folder. A
// questionnaire held in a test body is destroyed before the fixture, so its callbacks never
// outlive the members they write to.
class Questions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  testing::ScratchFolder scratch;
  fs::path folder = scratch.path() / "Shoots";
  DirectorModel director{folder, {}};
  std::vector<Shoot> planned;
  int cancelled = 0;
  std::optional<fs::path> chosen;
  std::unique_ptr<ShootQuestionnaire> questions(const std::string& id = "yc-launch") {
    // The brand service answers with none, so the product field starts empty and typed text is the
    // whole answer.
    auto made = std::make_unique<ShootQuestionnaire>(
        format(id),
        ShootQuestionnaire::Services{
            &director, [] { return std::optional<CreatorBrand>(); }, {}, [this] { return chosen; }},
        [this] { ++cancelled; }, [this](const Shoot& shoot) { planned.push_back(shoot); });
    made->resize(1080, 760);
    made->show();
    return made;
  }
  fs::path picture(const std::string& name) {
    const fs::path file = scratch.path() / name;
    // The pixels of a new QImage are uninitialised until it is filled. The format is passed to
    // save explicitly, so the file is a PNG whatever its name says.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    return file;
  }
};

TEST_F(Questions, LogosComeFromRealPictureFiles) {
  const fs::path png = picture("logo.PNG");
  std::ofstream(scratch.path() / "brief.pdf") << "%PDF-1.4";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is checked.
  std::ofstream(scratch.path() / "fake.png") << "not a picture";
  fs::create_directory(scratch.path() / "folder.png");
  EXPECT_TRUE(Q::isLogoFile(png)) << "the extension is compared in lower case";
  EXPECT_FALSE(Q::isLogoFile(scratch.path() / "brief.pdf"));
  EXPECT_FALSE(Q::isLogoFile(scratch.path() / "fake.png")) << "checked by what the file holds";
  EXPECT_FALSE(Q::isLogoFile(scratch.path() / "folder.png"));
  EXPECT_FALSE(Q::isLogoFile(scratch.path() / "missing.png"));

  auto view = questions();
  EXPECT_FALSE(view->acceptDroppedLogo({}));
  // The first dropped file decides: a brief ahead of the picture refuses the drop, and the same
  // two files the other way round are accepted.
  EXPECT_FALSE(view->acceptDroppedLogo({scratch.path() / "brief.pdf", png}));
  EXPECT_FALSE(view->answers().logo);
  EXPECT_TRUE(view->acceptDroppedLogo({png, scratch.path() / "brief.pdf"}));
  EXPECT_EQ(view->answers().logo, png.string());
}

TEST_F(Questions, TheAnswersAreFilledInOnceNotOnEveryShow) {
  auto view = questions();
  EXPECT_EQ(view->answers().seconds, format("yc-launch").defaultDurationS);
  QLineEdit* product = view->textFields().front();
  QTest::keyClicks(product, "Brightly");
  // Hiding and showing sends a second show event, which must not run the prefill over typed text.
  view->hide();
  view->show();
  EXPECT_EQ(view->answers().product, "Brightly");
}

TEST_F(Questions, EveryQuestionInTurnAsAPersonSeesIt) {
  auto view = questions();
  EXPECT_FALSE(view->backButton()->isVisible());
  EXPECT_FALSE(view->nextButton()->isEnabled());
  QTest::keyClicks(view->textFields().front(), "   ");
  EXPECT_FALSE(view->nextButton()->isEnabled()) << "spaces are no product";
  QTest::keyClicks(view->textFields().front(), "Brightly");
  EXPECT_TRUE(view->nextButton()->isEnabled());
  // Indexed by step number for the screenshot names, so the order must match the enum.
  const char* names[] = {"product", "audience", "logo",    "backers", "url",
                         "place",   "people",   "cameras", "length",  "shape"};
  for (int i = 0; i < Q::kSteps; ++i) {
    EXPECT_EQ(static_cast<int>(view->step()), i);
    auto* title = view->page()->findChild<QLabel*>(QStringLiteral("questionTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(), Q::question(view->step()));
    if (view->step() == Step::people) {
      view->chipSet()->chip("2")->click();
      EXPECT_EQ(view->answers().people, 2);
      EXPECT_EQ(view->textFields().size(), 2u);
      // Typing in the second field leaves an empty first name, which keeps the position of the
      // second; tidied drops such blanks.
      QTest::keyClicks(view->textFields()[1], "Grace");
      EXPECT_EQ(view->answers().names, (std::vector<std::string>{"", "Grace"}));
    }
    if (view->step() == Step::cameras) {
      // The computer's camera is already chosen, so this click removes it and leaves no device.
      view->chipSet()->chip("mac")->click();
      EXPECT_TRUE(view->answers().devices.empty());
      EXPECT_FALSE(view->nextButton()->isEnabled());
      view->chipSet()->chip("mac")->click();
      view->chipSet()->chip("iphone-angle")->click();
      EXPECT_EQ(view->answers().devices, (std::vector<std::string>{"mac", "iphone-angle"}));
      EXPECT_TRUE(view->nextButton()->isEnabled());
    }
    if (view->step() == Step::backers) {
      // Nameless backers count towards the limit of three, and removing one brings the add button
      // back.
      for (int n = 0; n < 3; ++n) view->addBacker("");
      EXPECT_FALSE(view->page()->findChild<QWidget*>(QStringLiteral("addBacker"))) << "three at most";
      view->removeBacker(0);
      EXPECT_TRUE(view->page()->findChild<QWidget*>(QStringLiteral("addBacker")));
      view->addBacker(Q::kPresetBacker);
      EXPECT_FALSE(view->page()->findChild<QWidget*>(QStringLiteral("addBacker"))) << "three again";
    }
    if (view->step() == Step::place) view->chipSet()->chip("park")->click();
    testing::saveScreenshot(*view, std::string("director-question-") + std::to_string(i + 1) + "-" + names[i]);
    // Next is not clicked on the last step, where it becomes the planning button.
    if (i + 1 < Q::kSteps) view->nextButton()->click();
  }
  EXPECT_EQ(view->step(), Step::shape);
  EXPECT_EQ(view->nextButton()->text(), "Plan my shoot");
  view->go(1);
  EXPECT_EQ(view->step(), Step::shape) << "nothing past the last step";
  EXPECT_EQ(view->answers().setting, "park");
}

TEST_F(Questions, PlanMyShootSavesThePlanAndHandsItOn) {
  auto view = questions();
  QTest::keyClicks(view->textFields().front(), "Brightly");
  for (int i = 0; i < Q::kSteps - 1; ++i) view->go(1);
  view->startPlanning();
  EXPECT_TRUE(view->isPlanning());
  EXPECT_FALSE(view->backButton()->isVisible());
  // Waiting runs the event loop, which lets the result be delivered; ten seconds is the limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !planned.empty(); }, 10000));
  EXPECT_EQ(planned.size(), 1u);
  EXPECT_TRUE(view->isPlanning()) << "the questions stay until the sheet takes them away";
  EXPECT_TRUE(fs::exists(Shoot::fileURL(planned.front().id, folder)));
  EXPECT_EQ(planned.front().answers.product, "Brightly");
}

TEST_F(Questions, AFailedPlanIsSaidOnTheLastStepWithTheAnswersKept) {
  // Something that is not a folder stands where the plans go.
  std::ofstream(folder) << "in the way";
  auto view = questions();
  QTest::keyClicks(view->textFields().front(), "Brightly");
  for (int i = 0; i < Q::kSteps - 1; ++i) view->go(1);
  view->startPlanning();
  // A failure is awaited by planning coming to an end, since after a success the questionnaire
  // stays in its planning state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPlanning(); }, 10000));
  EXPECT_TRUE(planned.empty());
  ASSERT_TRUE(view->problem());
  EXPECT_TRUE(view->page()->findChild<QLabel*>(QStringLiteral("planProblem")));
  EXPECT_EQ(view->answers().product, "Brightly");
  // Stepping back clears the message, so an old failure does not follow the person around.
  view->go(-1);
  EXPECT_FALSE(view->problem());
}

TEST_F(Questions, TheSheetOpensThePlanTheQuestionsMade) {
  int closed = 0;
  // The brand and picker services are left empty, so the sheet has to manage without them.
  DirectorSheet sheet({DirectorSheet::Start::Kind::format, "yc-launch"},
                      ShootPlanView::Services{&director, nullptr, scratch.path() / "Scripts", {}},
                      ShootQuestionnaire::Services{&director, {}, {}, {}}, [&] { ++closed; });
  sheet.show();
  ASSERT_EQ(sheet.screen(), DirectorSheet::Screen::questionnaire);
  ShootQuestionnaire* view = sheet.questionnaire();
  QTest::keyClicks(view->textFields().front(), "Brightly");
  for (int i = 0; i < Q::kSteps - 1; ++i) view->go(1);
  view->startPlanning();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.screen() == DirectorSheet::Screen::plan; }, 10000));
  ASSERT_TRUE(sheet.planView());
  EXPECT_EQ(sheet.planView()->plan().shoot().answers.product, "Brightly");
  testing::saveScreenshot(sheet, "director-sheet-planned");
  // The sheet has moved on from the questionnaire to the plan, so the old pointer is given up
  // here.
  view = nullptr;
  sheet.planView()->askToDelete();
  sheet.planView()->confirmDelete();
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace brevanto
