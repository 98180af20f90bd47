#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroNetworkReply>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include "design/GalleryChip.h"
#include "design/SegmentedControl.h"
#include "foundation/Json.h"
#include "platform/net/Web.h"
#include "posts/views/PostsView.h"
#include "posts/views/PublishSheet.h"
#include "posts/views/ThumbnailSheet.h"
#include "publishing/PostScheduler.h"
#include "publishing/PublishingStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;
using Time = std::chrono::system_clock::time_point;

// A fixed locale and zone keep the calendar's day numbers independent of the machine.
const CalendarPlace kPlace{"en_US", "UTC"};

QByteArray picture(QColor colour, QSize size = {1280, 720}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class PublishOnDesktop : public testing::PublishingTest {
 protected:
  // Runs before the first fixture is constructed. It leaves without an application when there is
  // no desktop session, and the test then skips itself.
  static void SetUpTestSuite() {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr || QCoreApplication::instance()) return;
    // QApplication keeps references to argc and argv for its whole life, so they are static. The
    // platform plugin is chosen when it is constructed, so the variable is set first.
    static int argc = 1;
    static char name[] = "test_posts_desktop";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);
  }
  // The stores receive a clock to call, not a time, so they see the value set in the body below
  // and the later jump in the test.
  PublishOnDesktop()
      : accounts(scratch / "Brevanto", settings, secrets, [this] { return now; }),
        posts(scratch / "Brevanto", [this] { return now; }) {
    // The present, to the minute (the calendar keeps a post's minute): the sheet's time
    // picker starts from the real clock.
    now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
    settings.set(publishing_settings::googleClientID, "client-1.apps");
    SocialAccount yt;
    yt.id = "YT";
    yt.platform = SocialPlatform::youtube;
    yt.name = "Sam Makes";
    yt.handle = "@sammakes";
    yt.remoteID = "UC42";
    // The time in both credentials is two hours past now, while the test's clock moves on just six
    // minutes, so it stays ahead throughout.
    accounts.upsert(yt, SocialCredential{"ya29.token", std::string("1//refresh"), now + 2h, {}});
    SocialAccount bs;
    bs.id = "BS";
    bs.platform = SocialPlatform::bluesky;
    bs.name = "sam.bsky.social";
    bs.handle = "@sam.bsky.social";
    bs.remoteID = "did:plc:abc";
    accounts.upsert(bs, SocialCredential{"access-1",
                                         std::string("refresh-1"),
                                         now + 2h,
                                         {{"did", "did:plc:abc"}, {"pds", standIn.address("/pds")}}});
    // YouTube's resumable upload as its documentation gives it: the session's address
    // in Location, then the whole file in one PUT.
    route([this](const TlsRequest& r) {
      // The first match answers. starts_with lets a query string follow the path, while the
      // session's address and the image path are compared whole.
      if (r.method == "POST" && r.target.starts_with("/upload/youtube/v3/videos")) {
        TlsAnswer a = TlsAnswer::json("{}");
        a.headers.emplace_back("Location", standIn.address("/upload/session/launch"));
        return a;
      }
      if (r.method == "PUT" && r.target == "/upload/session/launch")
        return TlsAnswer::json(R"({"kind": "youtube#video", "id": "VIDLAUNCH"})");
      if (r.method == "POST" && r.target.starts_with("/upload/youtube/v3/thumbnails/set"))
        return TlsAnswer::json(R"({"kind": "youtube#thumbnailSetResponse", "items": []})");
      // OpenAI's image edits: the pictures made, in base64.
      if (r.method == "POST" && r.target == "/openai/v1/images/edits") {
        // One picture comes back, so the thumbnail sheet gets a made-0 and the test looks for no
        // other.
        const std::string made = picture(QColor(30, 120, 200)).toBase64().toStdString();
        return TlsAnswer::json(Json{{"created", 1}, {"data", Json::array({{{"b64_json", made}}})}}.dump());
      }
      // A request that no branch expects fails with a readable message instead of passing
      // unnoticed.
      return TlsAnswer::json(R"({"error": {"message": "no route"}})", 404);
    });
  }
  PostScheduler::Environment environment() {
    PostScheduler::Environment env;
    env.now = [this] { return now; };
    // The provider is built from context() at the moment the scheduler asks for it.
    env.provider = [this](SocialPlatform platform) { return providerFor(platform, context()); };
    return env;
  }
  // The thumbnail sheet's maker on the OpenAI stand-in, and a make as make_thumbnail
  // runs it: the maker's request sent, its pictures decoded and saved in the project.
  ThumbnailSheetModel::Environment thumbnails() {
    ThumbnailSheetModel::Environment env;
    env.maker = [this] {
      ThumbnailMaker::Environment e;
      e.key = [](ThumbnailMaker::Provider p) -> std::optional<std::string> {
        if (p == ThumbnailMaker::Provider::openai) return "sk-test";
        return std::nullopt;
      };
      // Puts each provider under its own path: openai gets the address of "/openai", and the
      // maker's request then arrives at "/openai/v1/images/edits", the path the route matches.
      e.baseURL = [this](ThumbnailMaker::Provider p) {
        return standIn.address("/" + std::string(ThumbnailMaker::rawValue(p)));
      };
      e.storedAt = []() -> std::optional<std::int64_t> { return std::int64_t(std::time(nullptr)); };
      e.now = [] { return std::int64_t(std::time(nullptr)); };
      return ThumbnailMaker(e);
    };
    // Captures a copy of env taken while maker is set and make is still empty, so maker has to be
    // assigned first. After the co_await just locals and the parameter are used, and those live in
    // the coroutine's frame, so the wait doesn't depend on the capture.
    env.make = [env](Json arguments) -> QCoro::Task<std::vector<fs::path>> {
      const ThumbnailMaker maker = env.maker();
      const auto provider = *ThumbnailMaker::provider(arguments["provider"].get<std::string>());
      std::vector<ThumbnailMaker::Reference> references;
      for (const Json& file : arguments["references"]) {
        QFile f(QString::fromStdString(file.get<std::string>()));
        // A file that can't be opened is left out without an error. The fixed type fits because
        // the one reference in this test is the cover, saved as a JPEG.
        if (f.open(QIODevice::ReadOnly)) references.push_back({f.readAll(), "image/jpeg"});
      }
      ThumbnailMaker::Request request =
          maker.makeRequest(provider, *maker.apiKey(provider), arguments["model"].get<std::string>(),
                            ThumbnailMaker::prompt(arguments["prompt"].get<std::string>(), "Launch day",
                                                   arguments["aspect"].get<std::string>(), !references.empty()),
                            references, arguments["aspect"].get<std::string>(), 2);
      // The frame owns the reply across the wait and deletes it when the coroutine ends. The body
      // is read after the wait, when the reply has finished.
      std::unique_ptr<QNetworkReply> reply(webNetwork().post(request.request, request.body));
      co_await reply.get();
      const auto decoded = ThumbnailMaker::decodeImages(reply->readAll());
      co_return ThumbnailMaker::save(arguments["project"].get<std::string>(), decoded.pictures);
    };
    return env;
  }
  // Gives the account's first post, or null when there is none. The pointer leads into the store's
  // own list, so the test looks the post up again each time instead of keeping it.
  const SocialPost* postOf(const std::string& account) const {
    for (const auto& p : posts.posts())
      if (p.accountID == account) return &p;
    return nullptr;
  }
  // Grabs the window's area from the screen, frame included, so it shows what has really been
  // painted. That is why callers wait for exposure or call repaint() first.
  static void screenshot(QWidget& window, const std::string& name) {
    const QRect frame = window.frameGeometry();
    testing::saveScreenshot(
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(), name);
  }

  // Both stores are built on the same scratch folder, and the posts.json in it is what jq reads at
  // the end.
  AccountStore accounts;
  PostStore posts;
};

// Three times matter, all counted from the starting minute: with a start of 10:00, both posts are
// set for 10:05, Bluesky's is moved to 10:05 two days later, and the clock then jumps to 10:06.
TEST_F(PublishOnDesktop, TheSheetSchedulesTwoCardsTheCalendarMovesOneAndYouTubeHoldsTheOtherForItsTime) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  const fs::path file = video("320x180", 20, 400'000, "Launch.mp4");
  const fs::path project = scratch / "Launch.brevn";
  // QImage::save doesn't create folders, so the project's folder has to exist before the cover is
  // saved.
  fs::create_directories(project);
  ASSERT_TRUE(QImage::fromData(picture(QColor(200, 60, 40), {640, 360}))
                  .save(QString::fromStdString((project / "cover.jpg").string()), "JPG"));
  PostScheduler scheduler(posts, accounts, environment());
  PublishSheetModel::Environment sheetEnvironment;
  sheetEnvironment.now = [this] { return now; };
  int postsOpened = 0;
  // Becomes null when the sheet is deleted, which is how the test later knows that it has closed.
  QPointer<ThumbnailSheet> thumbnailSheet;
  PublishSheet::Hooks hooks{[&] { ++postsOpened; }, {}, {}};
  // The hook captures this function's locals by reference. They are declared before the publish
  // sheet that holds it, so they are destroyed after it.
  hooks.makeThumbnail = [&](QWidget* over, const fs::path& folder, std::function<void(const fs::path&)> chosen) {
    auto model = std::make_shared<ThumbnailSheetModel>(folder, thumbnails());
    // The model is the connection's context, so the connection ends with it. This must come before
    // the next line, which moves the pointer away.
    QObject::connect(model.get(), &ThumbnailSheetModel::pictureChosen, model.get(), chosen);
    thumbnailSheet = new ThumbnailSheet(std::move(model), {}, over);
    thumbnailSheet->setAttribute(Qt::WA_DeleteOnClose);
    thumbnailSheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the test can go on clicking. exec() would hold it in a nested
    // event loop until the sheet closed.
    thumbnailSheet->open();
  };
  auto sheet = std::make_unique<PublishSheet>(scheduler, file, project, std::move(hooks), sheetEnvironment);
  sheet->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), 10000));

  QTest::mouseClick(sheet->findChild<GalleryChip*>("account-YT"), Qt::LeftButton);
  QTest::mouseClick(sheet->findChild<GalleryChip*>("account-BS"), Qt::LeftButton);
  QTest::keyClicks(sheet->findChild<QLineEdit*>("sharedTitle"), "Launch day");
  QTest::keyClicks(sheet->findChild<QPlainTextEdit*>("sharedText"), "How I cut a launch video in ten minutes");
  // The # and the comma don't become part of the tags: the post ends up with "brevanto" and
  // "editing".
  QTest::keyClicks(sheet->findChild<QLineEdit*>("sharedHashtags"), "#brevanto, editing");
  // The thumbnail: made on the image service's stand-in from the cover and a prompt,
  // then chosen for the cards.
  QTest::mouseClick(sheet->findChild<QWidget*>("makeThumbnail"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailSheet && thumbnailSheet->isVisible(); }, 5000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(thumbnailSheet.data(), 10000));
  ThumbnailSheet& maker = *thumbnailSheet;
  ASSERT_TRUE(QTest::qWaitFor([&] { return maker.model().hasKey(); }, 5000));
  // The fixture gives a key for openai alone, and the make function reads the key without a
  // fallback.
  maker.model().setProvider(ThumbnailMaker::Provider::openai);
  QTest::keyClicks(maker.findChild<QPlainTextEdit*>("prompt"), "me pointing at the timeline");
  QTest::mouseClick(maker.findChild<QWidget*>("make"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return maker.findChild<QWidget*>("made-0"); }, 20000))
      << maker.model().problem().value_or("no picture");
  EXPECT_EQ(requestsTo("/openai/v1/images/edits").size(), 1u);  // the cover went with the prompt
  QTest::mouseClick(maker.findChild<QWidget*>("made-0"), Qt::LeftButton);
  // The choice goes from the thumbnail sheet's model through the chosen callback into the publish
  // sheet's model, and from there to the YouTube card checked next.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().thumbnail() == project / "thumbs" / "thumbnail.png"; }));
  EXPECT_EQ(sheet->model().card("YT").thumbnailPath, (project / "thumbs" / "thumbnail.png").string());
  maker.repaint();
  screenshot(maker, "desktop-thumbnail-sheet");
  QTest::mouseClick(maker.findChild<QWidget*>("done"), Qt::LeftButton);
  // Closing deletes the sheet, so maker refers to nothing from here on and must not be used again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !thumbnailSheet; }));

  auto* when = sheet->findChild<SegmentedControl*>("when");
  // A click without a position lands in the middle of the whole control, so the centre of the
  // segment at index 1, the one for later, is given.
  QTest::mouseClick(when, Qt::LeftButton, {}, when->segmentRect(1).center());
  ASSERT_EQ(sheet->model().when(), PublishSheetModel::When::later);
  // now is a whole minute, so this time goes through the picker's seconds unchanged and can be
  // compared exactly below.
  const Time at = now + 5min;
  auto* picker = sheet->findChild<QDateTimeEdit*>("at");
  ASSERT_TRUE(picker->isVisible());
  picker->setDateTime(QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(at)));
  QApplication::processEvents();
  EXPECT_EQ(sheet->model().at(), at);
  sheet->repaint();
  screenshot(*sheet, "desktop-publish-sheet");
  QTest::mouseClick(sheet->findChild<QWidget*>("send"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().done(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->findChild<QWidget*>("queued")->isVisible(); }, 5000));
  screenshot(*sheet, "desktop-publish-sheet-queued");

  // YouTube takes the upload at once and makes it public itself at its time; Bluesky
  // waits here for its time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return postOf("YT") && postOf("YT")->status == SocialPost::Status::live; }, 30000))
      << (postOf("YT") ? postOf("YT")->error.value_or("") : "no YouTube post");
  // The post is live while the clock is still five minutes short of at: the status follows the
  // finished upload, and goesLiveAt keeps the time it becomes public.
  EXPECT_EQ(postOf("YT")->goesLiveAt, at);
  EXPECT_EQ(postOf("YT")->remoteID, "VIDLAUNCH");
  ASSERT_TRUE(postOf("YT")->url);
  EXPECT_NE(postOf("YT")->url->find("VIDLAUNCH"), std::string::npos) << *postOf("YT")->url;
  // Counts the request that opens the upload. The file itself goes to the session's address, so it
  // isn't among these.
  const auto uploads = requestsTo("/upload/youtube/v3/videos");
  ASSERT_EQ(uploads.size(), 1u);
  const Json metadata = Json::parse(uploads[0].body);
  EXPECT_EQ(metadata["snippet"]["title"], "Launch day");
  // YouTube accepts a publishing time just for a video that is private until then.
  EXPECT_EQ(metadata["status"]["privacyStatus"], "private");
  // The thumbnail is a separate request that may still be on its way when the post turns live, so
  // it is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo("/upload/youtube/v3/thumbnails/set").empty(); }));
  EXPECT_EQ(requestsTo("/upload/youtube/v3/thumbnails/set")[0].header("content-type"), "image/png");
  ASSERT_TRUE(postOf("BS"));
  EXPECT_EQ(postOf("BS")->status, SocialPost::Status::scheduled);
  EXPECT_EQ(postOf("BS")->scheduledAt, at);
  EXPECT_EQ(postOf("BS")->hashtags, (std::vector<std::string>{"brevanto", "editing"}));
  // The ids are copied because they name widgets below, after the store's posts may have changed.
  const std::string bsID = postOf("BS")->id, ytID = postOf("YT")->id;

  QTest::mouseClick(sheet->findChild<QWidget*>("openPosts"), Qt::LeftButton);
  EXPECT_EQ(postsOpened, 1);
  // The last function receives links to open and does nothing, so no browser starts.
  PostsView view(scheduler, settings, {[this] { return now; }, kPlace, [](const QUrl&) {}});
  view.resize(760, 820);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 10000));
  ASSERT_TRUE(view.showsCalendar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<QWidget*>(QString::fromStdString("chip-" + bsID)); }));
  ASSERT_TRUE(view.findChild<QWidget*>(QString::fromStdString("chip-" + ytID)));
  screenshot(view, "desktop-posts-calendar");

  // The Bluesky chip carried to the day after tomorrow keeps its time of day.
  const Time later = at + 48h;
  // UTC has no clock changes, so 48 hours are exactly two calendar days: 10:05 on the 10th becomes
  // 10:05 on the 12th, and the cell sought is "day-12".
  const std::string day = "day-" + std::to_string(posts_calendar::dayOfMonth(later, kPlace));
  QWidget* target = view.findChild<QWidget*>(QString::fromStdString(day));
  if (!target) target = view.findChild<QWidget*>(QString::fromStdString(day + "-other"));
  ASSERT_TRUE(target) << day;
  // The chip's payload is the post's id as plain text. Both events keep a pointer to it, so it
  // must outlive them.
  QMimeData carried;
  carried.setText(QString::fromStdString(bsID));
  QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &carried, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &carried, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers straight away, so the post can be checked on the next line without waiting.
  // The enter event comes first, as in a real drag.
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(postOf("BS")->scheduledAt, later) << postOf("BS")->error.value_or("no error") << " on " << day;
  EXPECT_EQ(postOf("BS")->status, SocialPost::Status::scheduled);
  // The window draws again with the chip on its new day.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    // The cell is looked up afresh on each try, since a redraw may have replaced the one that took
    // the drop.
    QWidget* cell = view.findChild<QWidget*>(QString::fromStdString(day));
    if (!cell) cell = view.findChild<QWidget*>(QString::fromStdString(day + "-other"));
    return cell && cell->findChild<QWidget*>(QString::fromStdString("chip-" + bsID));
  }));
  view.repaint();
  screenshot(view, "desktop-posts-calendar-moved");

  // At its time YouTube's post is the one out, with its address, in Posted.
  now = at + 1min;
  // At one minute past at, Bluesky's post is still almost two days from its new time, so this run
  // must leave it scheduled.
  scheduler.runDue();
  view.findChild<QTabBar*>("postsMode")->setCurrentIndex(1);
  // The filter bar is waited for because it may not be there until the list has replaced the
  // calendar.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<QTabBar*>("postsFilter"); }));
  view.findChild<QTabBar*>("postsFilter")->setCurrentIndex(2);  // Posted
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<QWidget*>(QString::fromStdString("row-" + ytID)); }));
  EXPECT_FALSE(view.findChild<QWidget*>(QString::fromStdString("row-" + bsID)));
  view.repaint();
  screenshot(view, "desktop-posts-list");

  // Reads the file on disk rather than the store in memory, which shows that the changes were
  // saved. A field that is missing or null is printed as "-".
  const std::string jq =
      testing::runCommand({"jq", "-r",
                           ".[] | [.accountID, .status, (.url // \"-\"), (.scheduledAt // \"-\")] | join(\" \")",
                           (scratch / "Brevanto" / "posts.json").string()})
          .out;
  EXPECT_NE(jq.find("YT live " + *postOf("YT")->url), std::string::npos) << jq;
  // Bluesky's post has no address yet, so its line has "-" in third place. The space after it
  // separates that from the scheduled time.
  EXPECT_NE(jq.find("BS scheduled - "), std::string::npos) << jq;
}

}  // namespace
}  // namespace brevanto
