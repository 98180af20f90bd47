/*
 * Tests the publish sheet at two levels: the model on its own, then the sheet driven by mouse and
 * keys on top of it. Choosing an account makes a card, a draft post filled from the shared fields,
 * and later changes to those fields overwrite the chosen cards. Sending hands the cards to the
 * scheduler, which stores the accepted ones; refused cards stay chosen, and the model is done once
 * none is left. prepare() fetches the thumbnail and the video's length, so tests that need them
 * wait for it.
 */
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "PostsFixture.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/GalleryChip.h"
#include "posts/PublishSheetModel.h"
#include "posts/views/PublishSheet.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Time = std::chrono::system_clock::time_point;
using When = PublishSheetModel::When;
using std::chrono::hours;
using std::chrono::minutes;

// The same moment as the scheduler's clock in the fixture, so the model and the scheduler agree on
// what is now.
const Time kNow = testing::kPostsNow;

class PublishSheetModelTest : public testing::PostsFixture {
 protected:
  // TikTok is connected as well so that the tests can see it left out of the accounts offered.
  PublishSheetModelTest()
      : PostsFixture({{"YT", SocialPlatform::youtube, "Sam's Studio"},
                      {"TT", SocialPlatform::tiktok, "samcuts"},
                      {"X", SocialPlatform::x, "@samcuts"},
                      {"IG", SocialPlatform::instagram, "samcuts.ig"},
                      {"BS", SocialPlatform::bluesky, "sam.bsky.social"}}) {}
  // The probe reads probeAnswer when it is called, not when the sheet is made, so a test sets the
  // answer before prepare(). An empty answer makes it throw, as for a file that can't be read as a
  // video.
  std::unique_ptr<PublishSheetModel> sheet(std::optional<std::filesystem::path> project = {}) {
    PublishSheetModel::Environment env;
    env.now = [] { return kNow; };
    env.probe = [this](const std::filesystem::path&) -> double {
      if (!probeAnswer) throw std::runtime_error("not a video");
      return *probeAnswer;
    };
    return std::make_unique<PublishSheetModel>(scheduler, "/videos/launch.mp4", std::move(project), env);
  }
  // The spy is in place before prepare(), so signals sent from inside the call are counted. If
  // both have come there is nothing to wait for; otherwise wait() ends at the next one.
  void prepared(PublishSheetModel& model) {
    QSignalSpy spy(&model, &PublishSheetModel::changed);
    model.prepare();
    // The thumbnail is found at once; the length comes back from the worker.
    ASSERT_TRUE(spy.count() == 2 || spy.wait(5000));
  }

  // Read by the probe on the worker, so it must not be changed while a prepare() is still running.
  std::optional<double> probeAnswer = 40;
};

// Number signs are trimmed at both ends and what is then empty is dropped: "#a,#b ##" splits into
// "#a", "#b" and "##", and the last leaves nothing. Repeated tags are kept, as "x x #x#" shows.
TEST(PublishSheetTags, SplitAtSpacesAndCommasWithNumberSignsTrimmed) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"brevanto maps", {"brevanto", "maps"}},
      {"#a,#b ##", {"a", "b"}},
      {"#brevanto,maps  #", {"brevanto", "maps"}},
      {"a\tb", {"a\tb"}},  // other white space does not split
      {"x x #x#", {"x", "x", "x"}},
      {"", {}},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(PublishSheetModel::tags(typed), expected) << typed;
  // Known values get a readable label; an unknown one comes back unchanged.
  EXPECT_EQ(PublishSheetModel::privacyLabel("unlisted"), "Anyone with the link");
  EXPECT_EQ(PublishSheetModel::privacyLabel("SELF_ONLY"), "Only me");
  EXPECT_EQ(PublishSheetModel::privacyLabel("odd"), "odd");
}

TEST_F(PublishSheetModelTest, SharedFieldsOverwriteEveryChosenCardAndReselectingStartsAfresh) {
  auto model = sheet();
  std::vector<std::string> offered;
  for (const auto& a : model->postableAccounts()) offered.push_back(a.id);
  // Accounts keep the order in which they were connected.
  EXPECT_EQ(offered, (std::vector<std::string>{"YT", "X", "IG", "BS"}));  // no TikTok here

  model->toggle("YT");
  model->toggle("X");
  // This is a copy: editing it changes nothing until setCard() puts it back.
  SocialPost yt = model->card("YT");
  EXPECT_EQ(yt.privacy, "public");
  EXPECT_EQ(yt.status, SocialPost::Status::draft);
  EXPECT_EQ(yt.mediaPath, "/videos/launch.mp4");
  EXPECT_FALSE(model->card("X").privacy);
  yt.title = "Edited on the card";
  model->setCard("YT", yt);
  model->toggle("BS");
  model->toggle("BS");  // off again: its card no longer follows the shared fields
  // Setting one shared field writes the others too: the title edited on the YouTube card is
  // replaced by the shared title, still empty, although only the hashtags changed.
  model->setHashtags("#brevanto,maps  #");
  for (const auto* id : {"YT", "X"}) {
    EXPECT_EQ(model->card(id).title, "") << id;
    EXPECT_EQ(model->card(id).hashtags, (std::vector<std::string>{"brevanto", "maps"})) << id;
  }
  // A card can still be read after its account is dropped; it just stays as it was.
  EXPECT_TRUE(model->card("BS").hashtags.empty());

  model->setTitle("Launch day");
  yt = model->card("YT");
  yt.text = "Mine";
  model->setCard("YT", yt);
  model->toggle("YT");
  model->toggle("YT");  // chosen again: a new card from the shared fields
  EXPECT_EQ(model->card("YT").text, "");
  EXPECT_EQ(model->card("YT").title, "Launch day");
  // yt still holds the old card, so the two ids can be compared: choosing again makes a new post
  // instead of bringing the old one back.
  EXPECT_NE(model->card("YT").id, yt.id);
  // An account chosen again goes to the end of the order.
  EXPECT_EQ(model->selected(), (std::vector<std::string>{"X", "YT"}));
}

TEST_F(PublishSheetModelTest, TheCounterCountsTheBodyThePlatformReceives) {
  auto model = sheet();
  model->toggle("X");
  model->toggle("IG");
  model->setTitle("Launch");  // X sends it as the body's first paragraph; Instagram leaves it out
  model->setText("Cut in ten minutes");
  // The expected count comes from the function that composes the body, so the counter is held to
  // what is posted and not to the text field alone.
  EXPECT_EQ(model->counter("X").count, composedBody(model->card("X")).size());
  EXPECT_GT(model->counter("X").count, model->counter("IG").count);
  // "Cut in ten minutes" is 18 characters; the title adds nothing here.
  EXPECT_EQ(model->counter("IG").count, 18u);
  model->setText(std::string(300, 'a'));
  // Without clearing the title, X's body would be longer than the 300 letters expected next.
  model->setTitle("");
  EXPECT_EQ(model->counter("X").count, 300u);
  EXPECT_EQ(model->counter("X").limit, 280);
  EXPECT_TRUE(model->counter("X").over());
  EXPECT_FALSE(model->cardProblems("X").empty());  // shown, yet sending is not blocked

  // Counted as the person sees characters.
  model->setText("caf\u00e9 \U0001F3AC");
  // Three plain letters, an accented one, a space and an emoji make 6. Counting UTF-8 bytes would
  // give 10, and UTF-16 units 7.
  EXPECT_EQ(model->counter("IG").count, 6u);
}

TEST_F(PublishSheetModelTest, SendingSubmitsEachCardAndKeepsTheRefusedWithTheirProblems) {
  auto model = sheet();
  model->setWhen(When::later);
  model->setAt(kNow + hours(2));
  model->toggle("YT");  // YouTube needs a title
  model->toggle("BS");
  model->setText("Cut in ten minutes");
  // The outcome is there when send() returns: Bluesky's post is stored and its account no longer
  // chosen, while YouTube's card is refused for its missing title and stays.
  model->send();
  EXPECT_FALSE(model->done());
  EXPECT_EQ(model->selected(), (std::vector<std::string>{"YT"}));
  const auto problems = model->cardProblems("YT");
  ASSERT_FALSE(problems.empty());
  ASSERT_EQ(posts.posts().size(), 1u);
  // Refers into the store's own list, so it is read before the second send adds another post.
  const SocialPost& stored = posts.posts().front();
  EXPECT_EQ(stored.accountID, "BS");
  EXPECT_EQ(stored.status, SocialPost::Status::scheduled);
  EXPECT_TRUE(stored.approved);
  // Posts sent from the sheet count as approved by the person who sent them, unlike the draft the
  // card was.
  EXPECT_EQ(stored.createdBy, "you");
  EXPECT_EQ(stored.scheduledAt, kNow + hours(2));
  EXPECT_EQ(stored.text, "Cut in ten minutes");

  // The shared title fills the card that is left. Bluesky was taken out of the selection by the
  // first send, so it isn't posted twice: the store ends with two posts, not three.
  model->setTitle("Launch day");  // sent again: only the one left
  model->send();
  EXPECT_TRUE(model->done());
  EXPECT_TRUE(model->selected().empty());
  ASSERT_EQ(posts.posts().size(), 2u);
  EXPECT_EQ(posts.posts().back().title, "Launch day");
  EXPECT_FALSE(model->sending());
  model->toggle("IG");  // done is final
  EXPECT_TRUE(model->selected().empty());
}

TEST_F(PublishSheetModelTest, NextFreeSlotPostsAtOnceBelowTheLimitAndAtTheNextFreeTimeAtIt) {
  auto model = sheet();
  model->setWhen(When::next);
  model->toggle("X");
  // No time means that the post goes out at once.
  EXPECT_EQ(model->scheduledAt(model->card("X")), std::nullopt);
  std::vector<SocialPost> full;
  const int limit = PostRules(SocialPlatform::x).postsPerDay;
  for (int i = 0; i < limit; ++i) {
    SocialPost p = SocialPost::make("X", SocialPlatform::x, "/videos/a.mp4", "", "t", kNow - hours(30));
    p.status = SocialPost::Status::live;
    // Posted from 20 hours ago, a minute apart, so they count towards the limit at kNow. The
    // number comes from the rules, so the test follows if the limit changes.
    p.postedAt = kNow - hours(20) + minutes(i);
    full.push_back(p);
  }
  posts.setPosts(full);
  const auto slot = PostRules(SocialPlatform::x).slot(kNow, posts.postTimes("X"));
  // Makes sure the limit really is reached; otherwise there would be no next free time to compare
  // with.
  ASSERT_FALSE(slot.ok);
  EXPECT_EQ(model->scheduledAt(model->card("X")), slot.nextFree);
  model->setWhen(When::now);
  // Posting now pays no heed to the limit when the time is worked out.
  EXPECT_EQ(model->scheduledAt(model->card("X")), std::nullopt);
}

TEST_F(PublishSheetModelTest, TheThumbnailGoesToChosenAndLaterCardsOnlyWithAProject) {
  const auto project = scratch / "Launch.brevn";
  std::filesystem::create_directories(project);
  // The word "jpeg" is no real picture: the thumbnail is found by its name, without being decoded.
  std::ofstream(project / "cover.jpg") << "jpeg";
  // A folder by the thumbnail's name is no picture: the cover is the thumbnail.
  std::filesystem::create_directories(project / "thumbs" / "thumbnail.png");
  auto model = sheet(project);
  model->toggle("YT");  // chosen before the project's thumbnail is known: none
  prepared(*model);
  EXPECT_EQ(model->seconds(), 40);
  EXPECT_EQ(model->thumbnail(), project / "cover.jpg");
  // prepare() does not go back to cards already made, but the project's path was known from the
  // start and is on the card.
  EXPECT_FALSE(model->card("YT").thumbnailPath);
  EXPECT_EQ(model->card("YT").projectPath, project.string());

  model->toggle("X");
  model->toggle("IG");
  const auto made = project / "thumbs" / "thumbnail.png";
  // Unlike prepare(), this writes to the cards already chosen, YouTube's included, and it replaces
  // the cover as the thumbnail for cards made later.
  model->useThumbnail(made);
  for (const auto* id : {"YT", "X", "IG"}) EXPECT_EQ(model->card(id).thumbnailPath, made.string()) << id;
  model->toggle("BS");
  EXPECT_EQ(model->card("BS").thumbnailPath, made.string());

  probeAnswer.reset();  // not a video, and no project: no length, no thumbnail
  // The first model's length has already arrived, so the cleared answer affects just this one.
  auto bare = sheet();
  prepared(*bare);
  EXPECT_FALSE(bare->seconds());
  EXPECT_FALSE(bare->thumbnail());
  bare->toggle("YT");
  EXPECT_FALSE(bare->card("YT").thumbnailPath);
  EXPECT_FALSE(bare->card("YT").projectPath);
}

TEST_F(PublishSheetModelTest, TheSheetDrawsCardsForTheChosenAccountsAndTheQueuedMessageOnceSent) {
  const auto project = scratch / "Launch.brevn";
  std::filesystem::create_directories(project);
  // A real picture this time, since the sheet is drawn and saved as a screenshot.
  QImage cover(320, 180, QImage::Format_RGB32);
  cover.fill(QColor(40, 90, 160));
  ASSERT_TRUE(cover.save(QString::fromStdString((project / "cover.jpg").string()), "JPG"));
  PublishSheetModel::Environment env;
  env.now = [] { return kNow; };
  env.probe = [](const std::filesystem::path&) { return 40.0; };
  int postsOpened = 0;
  // The first of the three callbacks is for opening the posts window, counted here; the other two
  // stay empty.
  PublishSheet sheet(scheduler, "/videos/launch-final.mp4", project, {[&] { ++postsOpened; }, {}, {}}, env);
  sheet.show();
  QApplication::processEvents();
  auto* yt = sheet.findChild<GalleryChip*>("account-YT");
  auto* bs = sheet.findChild<GalleryChip*>("account-BS");
  ASSERT_TRUE(yt && bs);
  EXPECT_FALSE(sheet.findChild<GalleryChip*>("account-TT"));
  QTest::mouseClick(yt, Qt::LeftButton);
  QTest::mouseClick(bs, Qt::LeftButton);
  EXPECT_TRUE(yt->isOn());
  QTest::keyClicks(sheet.findChild<QLineEdit*>("sharedTitle"), "Launch day");
  sheet.findChild<QPlainTextEdit*>("sharedText")->setPlainText("How I cut a launch video in ten minutes");
  QTest::keyClicks(sheet.findChild<QLineEdit*>("sharedHashtags"), "#brevanto, editing");
  // The cards are looked up after the clicks and typing have been handled, so the widgets found
  // are the current ones.
  QApplication::processEvents();
  QWidget* ytCard = sheet.findChild<QWidget*>("card-YT");
  QWidget* bsCard = sheet.findChild<QWidget*>("card-BS");
  ASSERT_TRUE(ytCard && bsCard);
  EXPECT_EQ(ytCard->findChild<QLineEdit*>("cardTitle")->text(), "Launch day");
  EXPECT_FALSE(bsCard->findChild<QLineEdit*>("cardTitle"));  // Bluesky has no title field
  // The count covers the body with its hashtags, not just the text typed. Bluesky's limit is 300.
  EXPECT_EQ(bsCard->findChild<QLabel*>("counter")->text(),
            QStringLiteral("%1/300").arg(composedBody(sheet.model().card("BS")).size()));
  // The test never calls prepare(): the sheet does so itself.
  QTRY_VERIFY(sheet.model().thumbnail().has_value());
  EXPECT_EQ(sheet.findChild<QLabel*>("thumbnailNote")->text(), QString::fromUtf8(PublishSheetModel::kThumbnailUse));
  // Changed on the model, not through a widget, to see that the sheet follows it and shows the
  // time field.
  sheet.model().setWhen(When::later);
  QApplication::processEvents();
  EXPECT_TRUE(sheet.findChild<QWidget*>("at")->isVisible());
  testing::saveScreenshot(sheet, "publish-sheet");

  sheet.model().setAt(kNow + hours(3));
  // Return sends the sheet, just as its button would.
  QTest::keyClick(&sheet, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(sheet.model().done());
  ASSERT_EQ(posts.posts().size(), 2u);
  // Both accounts were clicked after the sheet was shown and the cover found, so the card carries
  // it, unlike one made before prepare().
  EXPECT_EQ(posts.posts().front().thumbnailPath, (project / "cover.jpg").string());
  EXPECT_TRUE(sheet.findChild<QWidget*>("queued")->isVisible());
  EXPECT_FALSE(sheet.findChild<QWidget*>("editing")->isVisible());
  testing::saveScreenshot(sheet, "publish-sheet-queued");
  QTest::mouseClick(sheet.findChild<QWidget*>("openPosts"), Qt::LeftButton);
  EXPECT_EQ(postsOpened, 1);
}

TEST_F(PublishSheetModelTest, WithoutAPostableAccountTheSheetSendsToTheSettings) {
  // TikTok stays connected, yet it can't be posted to from here, so the sheet acts as if there
  // were no account.
  for (const auto* id : {"YT", "X", "IG", "BS"}) accounts.remove(id);
  PublishSheet sheet(scheduler, "/videos/launch.mp4", std::nullopt, {});
  sheet.show();
  QApplication::processEvents();
  EXPECT_TRUE(sheet.findChild<QWidget*>("noAccounts")->isVisible());
  EXPECT_FALSE(sheet.findChild<QWidget*>("send")->isVisible());
  EXPECT_TRUE(sheet.findChild<QWidget*>("cancel")->isVisible());
  // Without a project the thumbnail row is not built at all, while the send button exists but is
  // hidden.
  EXPECT_FALSE(sheet.findChild<QWidget*>("thumbnailRow"));
}

}  // namespace
}  // namespace brevanto
