/*
 * Exercises the card that shows how a take was delivered and saves the person's review beside it.
 * The fixture makes an application model and a bare bundle folder, and swaps the card's delivery
 * builder, a static hook shared by all cards, for one that answers at once with prepared figures.
 * A test adjusts the figures or the hook first, calls show(), works the card through its
 * accessors, then reads the outcome from the labels or from the review loaded back from disk. One
 * test uses the application's own builder and compares the card with a report built directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QTest>

#include "app/Dictation.h"
#include "capture/QtTestSupport.h"
#include "capture/TakeInProgress.h"
#include "design/BVButton.h"
#include "foundation/Files.h"
#include "library/LibraryModel.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "recorded/DeliveryMeasure.h"
#include "recorded/RecordedFixtures.h"
#include "recorder/TakeDelivery.h"
#include "recorder/TakeReviewCard.h"
#include "support/Words.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// The pace, fillers and tips go in twice, as fields and as the JSON report that the trend test
// writes into earlier reviews, so the two have to agree. The share of looking away goes into the
// field alone.
DeliverySummary summary(int wpm, int fillers, std::optional<double> away = {}, std::vector<std::string> tips = {}) {
  DeliverySummary d{wpm, fillers, away, tips, {}};
  d.report = nlohmann::json{{"wordsPerMinute", wpm},
                            {"fillers", fillers},
                            {"parts", nlohmann::json::array()},
                            {"fillerWords", nlohmann::json::array()},
                            {"tips", tips}};
  return d;
}

// The card laid out at its full width and the height that width needs.
void snap(TakeReviewCard& card, const std::string& name) {
  // The condition never holds, so this is a plain 30 ms pause that gives the layout time to settle
  // before the height is asked for.
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(30));
  // Wrapped text makes the height depend on the width, so the height is asked for at 520; a layout
  // without that dependence falls back to its size hint.
  card.resize(520, card.hasHeightForWidth() ? card.heightForWidth(520) : card.sizeHint().height());
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(30));
  testing::saveScreenshot(card, name);
}

TEST(TakeReviewCardLine, ReadsPaceFillersAndLookingAway) {
  // 0.125 is 12.5 %, which reads as 13.
  EXPECT_EQ(TakeReviewCard::deliveryLine(summary(148, 3, 0.125)), "148 words a minute · 3 fillers · looked away ~13 %");
  // No share was measured here, so that part is left out; one filler takes the singular.
  EXPECT_EQ(TakeReviewCard::deliveryLine(summary(120, 1)), "120 words a minute · 1 filler");
  // A measured 0.4 % rounds to 0 but is still shown, unlike a share that was not measured.
  EXPECT_EQ(TakeReviewCard::deliveryLine(summary(90, 0, 0.004)), "90 words a minute · 0 fillers · looked away ~0 %");
}

class ReviewCard : public testing::AppFixture {
 protected:
  // The take is a folder with nothing in it. The hook reads the report member when it is called,
  // so a test can change or clear that member up to show().
  void SetUp() override {
    AppFixture::SetUp();
    model = makeModel();
    take = model->library().scanFolders().front() / "Take.brevn";
    std::filesystem::create_directories(take);
    TakeReviewCard::deliveryBuilder() = [this](const std::filesystem::path&) {
      return QtFuture::makeReadyFuture(report);
    };
  }
  // The hook captures the fixture and is static, so it is emptied before the fixture goes. The
  // card was built on the model and is destroyed before it.
  void TearDown() override {
    TakeReviewCard::deliveryBuilder() = {};
    card.reset();
    model.reset();
  }
  // Builds a fresh card for the take, so calling it again tests what is restored from disk. The
  // second resize is needed because the size hint can change once the card is visible and the
  // delivery has arrived during the wait.
  TakeReviewCard& show() {
    card = std::make_unique<TakeReviewCard>(*model, take);
    card->resize(520, card->sizeHint().height());
    card->show();
    testing::waitUntil([] { return false; }, 50ms);
    card->resize(520, card->sizeHint().height());
    return *card;
  }
  std::unique_ptr<AppModel> model;
  std::filesystem::path take;
  // What the hook answers by default; the expected lines with 148 words, 3 fillers and ~13 % come
  // from here.
  std::optional<DeliverySummary> report = summary(148, 3, 0.125, {"Pause after each point.", "Look up at the lens."});
  std::unique_ptr<TakeReviewCard> card;
};

TEST_F(ReviewCard, SavesTheReviewAndRestoresItWithTheTrend) {
  auto& c = show();
  EXPECT_TRUE(c.delivery().has_value());
  EXPECT_EQ(c.deliveryLabel()->text(), "148 words a minute · 3 fillers · looked away ~13 %");
  EXPECT_FALSE(c.saveButton()->isEnabled()) << "nothing entered";
  c.setText("  \n \n");
  EXPECT_FALSE(c.saveButton()->isEnabled()) << "blank lines are nothing";
  c.setText("\n\nI meant to show the export.\n\n");
  // The last press decides: 4, 4 again, 2 and then 5 must save 5.
  c.pressConfidence(4);
  c.pressConfidence(4);
  c.pressConfidence(2);
  c.pressConfidence(5);
  c.setTakeTwo(TakeReview::TakeTwo::maybe);
  // Chosen as Rushed, then Confident, but expected back as Confident, Rushed: the saved order is
  // not the order of choosing.
  c.setFeeling("Rushed", true);
  c.setFeeling("Confident", true);
  snap(c, "review-card-filled");
  c.saveButton()->click();
  const auto saved = TakeReview::load(take);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text, "I meant to show the export.");
  EXPECT_EQ(saved->confidence, 5);
  EXPECT_EQ(saved->takeTwo, TakeReview::TakeTwo::maybe);
  EXPECT_EQ(saved->feelings, (std::vector<std::string>{"Confident", "Rushed"}));
  ASSERT_TRUE(saved->delivery);
  EXPECT_EQ(saved->delivery->wordsPerMinute(), 148);
  // One reviewed take is too few for a trend, so the label gives this hint instead.
  EXPECT_EQ(c.savedLabel()->text(), "Saved. Review a few takes to see your trend.");
  const auto first = saved->createdAt;
  // Review dates are kept in whole seconds, so the second save has to fall in a later second for a
  // rewritten date to show up as different.
  QTest::qWait(1100);
  c.saveButton()->click();
  EXPECT_EQ(TakeReview::load(take)->createdAt, first) << "later saves keep the first date";

  // Shown again: restored, with the trend label at once.
  card.reset();
  auto& again = show();
  EXPECT_EQ(again.reflection()->toPlainText(), "I meant to show the export.");
  ASSERT_TRUE(again.savedTrend());
  EXPECT_TRUE(again.savedLabel()->isVisible());
  snap(again, "review-card-restored");
}

TEST_F(ReviewCard, ThreeReviewedTakesShowATrendLine) {
  int n = 0;
  // With n counting 1 and 2, the earlier takes are dated 9 and 8 hours ago and get 5 - n fillers,
  // 4 and then 3. That puts them in the order the trend line must show.
  for (const auto& [confidence, wpm] : std::vector<std::pair<int, int>>{{2, 150}, {3, 158}}) {
    const auto other = model->library().scanFolders().front() / ("Earlier " + std::to_string(++n) + ".brevn");
    std::filesystem::create_directories(other);
    TakeReview r;
    r.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) -
                  std::chrono::hours(10 - n);
    r.confidence = confidence;
    r.delivery = TakeReview::Delivery{summary(wpm, 5 - n).report};
    r.write(other);
    Manifest().write(other);  // the library lists bundles with a manifest
  }
  model->library().refresh();
  // Both earlier bundles have to be listed before the card looks for past reviews. The take under
  // test has no manifest yet, so it is not waited for.
  testing::waitUntil([&] { return model->library().projects().size() >= 2; }, 5s);
  auto& c = show();
  c.pressConfidence(4);
  c.saveButton()->click();
  // The third figure in each group is this take: confidence 4 from the press, 148 and 3 from the
  // fixture's report.
  EXPECT_EQ(c.savedLabel()->text(), "Confidence 2 → 3 → 4 · pace 150 → 158 → 148 wpm · fillers 4 → 3 → 3");
  snap(c, "review-card-trend");
}

TEST_F(ReviewCard, AFailedSaveSaysSoAndKeepsTheOldFile) {
  auto& c = show();
  c.pressConfidence(3);
  c.saveButton()->click();
  const std::string before = readFile(take / "review.json");
  // The bundle's folder is moved away and a file stands in its place: nothing can
  // be written there.
  std::filesystem::rename(take, dir / "moved.brevn");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // save is tried.
  std::ofstream(take) << "not a folder";
  c.pressConfidence(5);
  c.saveButton()->click();
  ASSERT_TRUE(c.problem());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // message has this prefix.
  EXPECT_EQ(c.problem()->rfind("Couldn't save the review: ", 0), 0u) << *c.problem();
  EXPECT_TRUE(c.problemLabel()->isVisible());
  snap(c, "review-card-save-failed");
  // The earlier review moved along with its folder and must be unchanged, and the file now in the
  // folder's place must not be overwritten either.
  EXPECT_EQ(readFile(dir / "moved.brevn" / "review.json"), before);
  EXPECT_EQ(readFile(take), "not a folder");
}

TEST_F(ReviewCard, ATakeWithoutWordsIsTooShortToCoach) {
  // The hook now answers with an empty result, which the card has to tell apart from one that is
  // still pending.
  report.reset();
  auto& c = show();
  EXPECT_TRUE(c.deliveryMissing());
  EXPECT_TRUE(c.takeTwoButton()->isVisible());
  EXPECT_FALSE(c.reflection()->isVisible());
  snap(c, "review-card-too-short");
  // An old message is planted so that the click can be seen to clear it.
  model->recorder().setErrorMessage("old");
  c.takeTwoButton()->click();
  EXPECT_FALSE(model->recorder().lastRecording());
  EXPECT_FALSE(model->recorder().errorMessage());
}

TEST_F(ReviewCard, WaitsForTheTranscriptThenShowsTheReport) {
  // Started but not finished, this keeps the card waiting for as long as the test wants.
  QPromise<std::optional<DeliverySummary>> pending;
  pending.start();
  TakeReviewCard::deliveryBuilder() = [&](const std::filesystem::path&) { return pending.future(); };
  auto& c = show();
  snap(c, "review-card-listening");
  EXPECT_FALSE(c.deliveryLabel()->isVisible());
  // The result goes in before finish(), so the finished future already holds the report.
  pending.addResult(report);
  pending.finish();
  testing::waitUntil([&] { return c.delivery().has_value(); }, 2s);
  EXPECT_TRUE(c.deliveryLabel()->isVisible());
}

// The application's own builder over a real take: a camera movie in which the
// speaker's face leaves the frame after two of its three seconds, and a transcript
// with a filler.
TEST_F(ReviewCard, ListensBackToARealTakeAndSavesItsReport) {
  Transcript transcript;
  transcript.locale = "en-US";
  // Words start 400 apart and last 300, so "um" runs from 400 to 700 and is the one filler counted
  // below.
  int i = 0;
  for (const char* text : {"So", "um", "today", "we", "export", "the", "movie", "now"})
    transcript.words.push_back(testing::word(text, i * 400.0, i * 400.0 + 300)), ++i;
  transcript.save(take);
  Manifest manifest;
  manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
  manifest.write(take);
  testing::movingAstronaut(take / "camera.mov");
  writeFileAtomically(take / "script.md", "# Talk\n\n## Intro\nSo today we export the movie now\n");
  // Replaces the fixture's prepared answer and has to happen before show() builds the card.
  TakeReviewCard::deliveryBuilder() = takeDeliveryBuilder();
  // The expected values come from the same analysis called directly, so the test checks what the
  // card does with a report and not fixed measurements.
  const auto expected = buildDeliveryReport(take);
  ASSERT_TRUE(expected);

  auto& c = show();
  ASSERT_TRUE(testing::waitUntil([&] { return c.delivery().has_value(); }, 30s));
  EXPECT_EQ(c.delivery()->report.get(), expected->toJson());
  EXPECT_EQ(c.deliveryLabel()->text().toStdString(), TakeReviewCard::deliveryLine(deliverySummary(*expected)));
  EXPECT_TRUE(c.deliveryLabel()->isVisible());
  const auto labels = c.findChildren<QLabel*>();
  const auto listening =
      std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Listening back to your take…"; });
  ASSERT_NE(listening, labels.end());
  EXPECT_FALSE((*listening)->isVisible());
  EXPECT_EQ(c.delivery()->fillers, 1);
  ASSERT_TRUE(c.delivery()->lookingAway) << "the shared face detector measured the camera";
  c.pressConfidence(3);
  snap(c, "review-card-measured");
  c.saveButton()->click();
  const auto saved = TakeReview::load(take);
  ASSERT_TRUE(saved && saved->delivery);
  EXPECT_EQ(saved->delivery->report.get(), expected->toJson());
}

TEST_F(ReviewCard, DictationWhileATakeRecordsShowsWhyNot) {
  auto& c = show();
  setTakeInProgress(true);
  c.talkButton()->click();
  // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
  // flag, which belongs to no object here, would stay set for later tests.
  setTakeInProgress(false);
  ASSERT_TRUE(c.problem());
  EXPECT_EQ(*c.problem(), Dictation::kWhileRecording);
  EXPECT_TRUE(c.problemLabel()->isVisible());
}

}  // namespace
}  // namespace brevanto
