// A finished video published as a new user does it, through the whole program on the
// desktop session: the example project opened in its editor, exported from the export
// sheet, the result's "Publish…" pressed, YouTube and Bluesky chosen in the publish
// sheet (which has no thumbnail row for an export), both scheduled minutes ahead on the
// program's posts clock; the
// Calendar window shows both chips, the Bluesky chip is dragged to another day with
// the real pointer (xdotool), YouTube's post goes out at its time and Bluesky's at its
// new one, each with its address; posts.json read with jq. YouTube and Bluesky answer
// on one https stand-in on 127.0.0.1 in the forms their documentation gives.
// Screenshots go to <build>/screenshots.
#include <atomic>
#include <fstream>
#include <future>
#include <stdexcept>

#include <QApplication>
#include <QDateTimeEdit>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "DesktopProgram.h"
#include "design/GalleryChip.h"
#include "design/SegmentedControl.h"
#include "editor/exportsheet/ExportSheet.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "posts/views/PostsView.h"
#include "posts/views/PublishSheet.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostsCalendar.h"
#include "publishing/SocialAccounts.h"
#include "scenes/WindowRegistry.h"
#include "settings/AccountsSettingsView.h"
#include "settings/SettingsTabs.h"
#include "settings/SettingsView.h"
#include "support/DesktopHands.h"
#include "support/Processes.h"
#include "support/TlsStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::clickHandled;
using testing::TlsAnswer;
using testing::TlsRequest;
using Time = std::chrono::system_clock::time_point;

class PublishRoad : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    services = std::make_unique<testing::TlsStandIn>([this](const TlsRequest& r) { return answer(r); });
    trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = trusted;
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(services->caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(tls);
    for (const char* name : {"google.token", "google.authorize", "youtube.api", "youtube.upload", "youtube.analytics",
                             "youtube.web", "bluesky.entry", "bluesky.video", "bluesky.web"})
      settings->set(std::string(publishing_settings::endpointPrefix) + name,
                    QString::fromStdString(services->address("")));
    settings->set(publishing_settings::googleClientID, "client-1.apps");
  }
  void TearDown() override {
    DesktopProgramFixture::TearDown();
    if (services) QSslConfiguration::setDefaultConfiguration(trusted);
    services.reset();
  }

  // YouTube's resumable upload, Bluesky's XRPC (the PDS below /pds,
  // the video service at the root).
  TlsAnswer answer(const TlsRequest& r) const {
    const std::string& t = r.target;
    if (r.method == "POST" && t.starts_with("/upload/youtube/v3/videos")) {
      TlsAnswer a = TlsAnswer::json("{}");
      a.headers.emplace_back("Location", services->address("/upload/session/launch"));
      return a;
    }
    if (r.method == "PUT" && t == "/upload/session/launch")
      return TlsAnswer::json(R"({"kind": "youtube#video", "id": "VIDLAUNCH"})");
    if (t == "/pds/xrpc/com.atproto.server.refreshSession")
      return TlsAnswer::json(R"({"accessJwt": "access-2", "refreshJwt": "refresh-2"})");
    if (t.starts_with("/pds/xrpc/com.atproto.server.getServiceAuth"))
      return TlsAnswer::json(R"({"token": "service-token"})");
    if (t.starts_with("/xrpc/app.bsky.video.uploadVideo"))
      return TlsAnswer::json(R"({"did": "did:plc:abc", "jobId": "job-1", "state": "JOB_STATE_CREATED"})");
    if (t.starts_with("/xrpc/app.bsky.video.getJobStatus"))
      return TlsAnswer::json(
          R"({"jobStatus": {"jobId": "job-1", "did": "did:plc:abc", "state": "JOB_STATE_COMPLETED", "blob": {"$type": "blob", "ref": {"$link": "bafkrei"}, "mimeType": "video/mp4", "size": 1000}}})");
    if (t == "/pds/xrpc/com.atproto.repo.createRecord")
      return TlsAnswer::json(R"({"uri": "at://did:plc:abc/app.bsky.feed.post/3kxyz", "cid": "bafy"})");
    return TlsAnswer::json(R"({"error": "no route"})", 404);
  }
  std::vector<TlsRequest> requestsTo(const std::string& prefix) const {
    std::vector<TlsRequest> out;
    for (const auto& r : services->requests())
      if (r.target.starts_with(prefix) && r.method != "HEAD") out.push_back(r);
    return out;
  }

  // The program's posts clock: the system's, moved on by the test.
  Time now() const { return std::chrono::system_clock::now() + std::chrono::seconds(ahead.load()); }
  void moveClockTo(Time t) {
    ahead = std::chrono::duration_cast<std::chrono::seconds>(t - std::chrono::system_clock::now()).count() + 1;
  }

  void connectAccounts() {
    const Time at = now();
    SocialAccount yt;
    yt.id = "YT";
    yt.platform = SocialPlatform::youtube;
    yt.name = "Sam Makes";
    yt.handle = "@sammakes";
    yt.remoteID = "UC42";
    app().accounts().upsert(yt, SocialCredential{"ya29.token", std::string("1//refresh"), at + 2h, {}});
    SocialAccount bs;
    bs.id = "BS";
    bs.platform = SocialPlatform::bluesky;
    bs.name = "sam.bsky.social";
    bs.handle = "@sam.bsky.social";
    bs.remoteID = "did:plc:abc";
    app().accounts().upsert(
        bs,
        SocialCredential{"access-1",
                         std::string("refresh-1"),
                         at + 2h,
                         {{"did", "did:plc:abc"}, {"pds", services->address("/pds")}, {"handle", "sam.bsky.social"}}});
  }
  const SocialPost* postOf(const std::string& account) const {
    for (const auto& p : program->app().publisher().posts().posts())
      if (p.accountID == account) return &p;
    return nullptr;
  }

  std::unique_ptr<testing::TlsStandIn> services;
  QSslConfiguration trusted;
  std::atomic<std::int64_t> ahead{0};
};

// The Calendar window's day cell of a time, in this month or beside it.
QWidget* dayCell(QWidget& view, Time t) {
  const std::string day = "day-" + std::to_string(posts_calendar::dayOfMonth(t, CalendarPlace{}));
  if (QWidget* cell = view.findChild<QWidget*>(QString::fromStdString(day))) return cell;
  return view.findChild<QWidget*>(QString::fromStdString(day + "-other"));
}

// The widget of that name inside `in`; throws when there is none.
QWidget& child(QWidget& in, const char* name) {
  if (auto* found = in.findChild<QWidget*>(QString::fromUtf8(name))) return *found;
  throw std::runtime_error(std::string("no widget \"") + name + "\" in " + in.metaObject()->className());
}

TEST_F(PublishRoad, AnExportIsPublishedToYouTubeAndBlueskyThroughTheSheetsAndTheCalendar) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Launch.brevn";
  copyExampleProject(project);
  {  // An edit of seconds, so that the export renders quickly: each segment's first stretch.
    Json edit = parseJson(readFile(project / "edit.json"));
    for (Json& segment : edit["timeline"]["segments"])
      segment["sourceEndMs"] = segment["sourceStartMs"].get<double>() + 2000;
    std::ofstream(project / "edit.json") << edit.dump();
  }
  auto o = options();
  o.secrets = &secrets;
  o.showMenuBarItem = false;
  o.postsClock = [this] { return now(); };
  program = std::make_unique<BrevantoApp>(std::move(o));
  connectAccounts();

  // The project in its editor; Ctrl+E, Export, then the result's Publish….
  app().openProject(project);
  QWidget* editorWindow = nullptr;
  ASSERT_TRUE(
      waitFor([&] { return (editorWindow = program->windows().window(SceneID::editor, project)) != nullptr; }, 20s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editorWindow, 10000));
  testing::bringToFront(*editorWindow);
  testing::shownAtRest(*editorWindow);
  testing::hands::key("ctrl+e");
  ExportSheet* exporting = nullptr;
  ASSERT_TRUE(waitFor([&] { return (exporting = editorWindow->findChild<ExportSheet*>()) != nullptr; }, 20s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exporting, 10000));
  testing::shownAtRest(*exporting);
  const fs::path out = dir / "Launch.mp4";
  exporting->hooks().chooseFile = [&](const QString&, bool) -> std::optional<fs::path> { return out; };
  clickHandled(child(*exporting, "export"));
  QWidget* publish = nullptr;
  ASSERT_TRUE(
      waitFor([&] { return (publish = exporting->findChild<QWidget*>(QStringLiteral("publish"))) != nullptr; }, 120s))
      << "the export did not finish with a Publish… button";
  ASSERT_TRUE(fs::exists(out));
  shoot(*editorWindow, "publish-road-exported");
  clickHandled(*publish);
  PublishSheet* sheet = nullptr;
  ASSERT_TRUE(waitFor([&] { return (sheet = exporting->findChild<PublishSheet*>()) != nullptr; }, 10s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
  testing::shownAtRest(*sheet);
  EXPECT_EQ(sheet->model().file(), out);

  // Both accounts, the shared words typed.
  ASSERT_TRUE(waitFor([&] { return sheet->findChild<GalleryChip*>("account-BS") != nullptr; }, 10s));
  clickHandled(child(*sheet, "account-YT"));
  clickHandled(child(*sheet, "account-BS"));
  clickHandled(child(*sheet, "sharedTitle"));
  testing::hands::type("Launch day");
  clickHandled(child(*sheet, "sharedText"));
  testing::hands::type("How I cut a launch video in ten minutes");
  clickHandled(child(*sheet, "sharedHashtags"));
  testing::hands::type("#brevanto, editing");
  ASSERT_TRUE(waitFor([&] { return sheet->model().title() == "Launch day"; }, 10s));

  // The export sheet hands the publish sheet the file alone, without its project: no
  // thumbnail row (the shorts sheet's road has one).
  EXPECT_FALSE(sheet->findChild<QWidget*>("thumbnailRow"));
  EXPECT_FALSE(sheet->model().thumbnail());

  // Later: three minutes ahead, to the minute.
  auto* when = sheet->findChild<SegmentedControl*>("when");
  ASSERT_TRUE(when);
  clickHandled(*when, when->segmentRect(1).center());
  ASSERT_TRUE(waitFor([&] { return sheet->model().when() == PublishSheetModel::When::later; }, 10s));
  const Time at = std::chrono::floor<std::chrono::minutes>(now()) + 3min;
  auto* picker = sheet->findChild<QDateTimeEdit*>("at");
  ASSERT_TRUE(picker->isVisible());
  picker->setDateTime(QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(at)));
  ASSERT_TRUE(waitFor([&] { return sheet->model().at() == at; }, 10s));
  shoot(*sheet, "publish-road-sheet");
  clickHandled(child(*sheet, "send"));
  ASSERT_TRUE(waitFor([&] { return sheet->model().done(); }, 30s));
  ASSERT_TRUE(waitFor([&] { return postOf("YT") && postOf("BS"); }, 10s));
  const std::string ytID = postOf("YT")->id, bsID = postOf("BS")->id;
  EXPECT_EQ(postOf("BS")->status, SocialPost::Status::scheduled);
  EXPECT_EQ(postOf("BS")->scheduledAt, at);
  ASSERT_TRUE(waitFor([&] { return sheet->findChild<QWidget*>("queued")->isVisible(); }, 10s));
  shoot(*sheet, "publish-road-sheet-queued");

  // The Posts window from the sheet: both chips on the calendar.
  clickHandled(child(*sheet, "openPosts"));
  QWidget* posts = nullptr;
  ASSERT_TRUE(waitFor([&] { return (posts = program->windows().window(SceneID::posts)) != nullptr; }, 10s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(posts, 10000));
  posts->resize(760, 820);
  testing::bringToFront(*posts);
  QWidget* bsChip = nullptr;
  ASSERT_TRUE(waitFor(
      [&] { return (bsChip = posts->findChild<QWidget*>(QString::fromStdString("chip-" + bsID))) != nullptr; }, 10s));
  ASSERT_TRUE(posts->findChild<QWidget*>(QString::fromStdString("chip-" + ytID)));
  testing::shownAtRest(*posts);
  shoot(*posts, "publish-road-calendar");

  // The Bluesky chip dragged with the pointer to the day after tomorrow, once YouTube
  // has taken its upload (the calendar draws its chips again then). The drag runs its
  // own loop in this process, so the hands carry the pointer on from a thread of their
  // own once it has started, while the test waits for the post to move.
  ASSERT_TRUE(waitFor([&] { return postOf("YT")->status == SocialPost::Status::live; }, 60s))
      << postOf("YT")->error.value_or("");
  testing::shownAtRest(*posts);
  bsChip = posts->findChild<QWidget*>(QString::fromStdString("chip-" + bsID));
  ASSERT_TRUE(bsChip);
  const Time later = at + 48h;
  QWidget* target = dayCell(*posts, later);
  ASSERT_TRUE(target);
  const QPoint from = bsChip->mapToGlobal(bsChip->rect().center()), to = target->mapToGlobal(target->rect().center());
  namespace hands = testing::hands;
  std::future<void> pressing = hands::meanwhile([from] {
    hands::moveTo(from.x(), from.y());
    hands::press();
    hands::moveTo(from.x() + 12, from.y() + 12);
  });
  std::future<void> carrying;
  QTimer dragging;
  QObject::connect(&dragging, &QTimer::timeout, [&] {
    if (pressing.wait_for(0s) != std::future_status::ready || !bsChip->findChild<QDrag*>()) return;
    dragging.stop();
    // The page is asked to draw itself again mid-drag, as a post's change makes it do:
    // the chip carrying the drag must outlive that.
    auto* view = qobject_cast<PostsView*>(posts);
    if (!view) view = posts->findChild<PostsView*>();
    if (view) view->refresh();
    carrying = hands::meanwhile([from, to] {
      for (int step = 1; step <= 10; ++step)
        hands::moveTo(from.x() + (to.x() - from.x()) * step / 10, from.y() + (to.y() - from.y()) * step / 10);
      hands::release();
    });
  });
  dragging.start(50);
  EXPECT_TRUE(waitFor([&] { return postOf("BS")->scheduledAt == later; }, 20s))
      << postOf("BS")->error.value_or("not moved");
  pressing.get();
  if (carrying.valid()) carrying.get();
  EXPECT_EQ(postOf("BS")->status, SocialPost::Status::scheduled);
  EXPECT_TRUE(waitFor(
      [&] {
        QWidget* cell = dayCell(*posts, later);
        return cell && cell->findChild<QWidget*>(QString::fromStdString("chip-" + bsID));
      },
      10s));
  shoot(*posts, "publish-road-calendar-moved");

  // YouTube's post out at its time, with its address, in Posted; Bluesky's not yet.
  moveClockTo(at + 1min);
  app().publisher().runDue();
  ASSERT_TRUE(postOf("YT")->url);
  EXPECT_NE(postOf("YT")->url->find("VIDLAUNCH"), std::string::npos) << *postOf("YT")->url;
  EXPECT_EQ(postOf("YT")->goesLiveAt, at);
  EXPECT_TRUE(requestsTo("/xrpc/app.bsky.video.uploadVideo").empty());
  posts->findChild<QTabBar*>("postsMode")->setCurrentIndex(1);
  ASSERT_TRUE(waitFor([&] { return posts->findChild<QTabBar*>("postsFilter") != nullptr; }, 10s));
  posts->findChild<QTabBar*>("postsFilter")->setCurrentIndex(2);  // Posted
  ASSERT_TRUE(
      waitFor([&] { return posts->findChild<QWidget*>(QString::fromStdString("row-" + ytID)) != nullptr; }, 10s));
  EXPECT_FALSE(posts->findChild<QWidget*>(QString::fromStdString("row-" + bsID)));
  shoot(*posts, "publish-road-list-youtube");

  // Two days on, Bluesky's post goes out at its new time.
  moveClockTo(later + 1min);
  app().publisher().runDue();
  ASSERT_TRUE(waitFor([&] { return postOf("BS")->status == SocialPost::Status::live; }, 30s))
      << postOf("BS")->error.value_or("");
  ASSERT_TRUE(postOf("BS")->url);
  EXPECT_NE(postOf("BS")->url->find("3kxyz"), std::string::npos) << *postOf("BS")->url;
  ASSERT_EQ(requestsTo("/pds/xrpc/com.atproto.repo.createRecord").size(), 1u);
  const Json record = parseJson(requestsTo("/pds/xrpc/com.atproto.repo.createRecord")[0].body)["record"];
  EXPECT_NE(record["text"].get<std::string>().find("#brevanto"), std::string::npos) << record.dump();
  ASSERT_TRUE(
      waitFor([&] { return posts->findChild<QWidget*>(QString::fromStdString("row-" + bsID)) != nullptr; }, 10s));
  shoot(*posts, "publish-road-list-both");

  const auto jq = testing::runCommand({"jq", "-r", ".[] | [.accountID, .status, (.url // \"-\")] | join(\" \")",
                                       (dir / "support" / "posts.json").string()});
  EXPECT_NE(jq.out.find("YT live " + *postOf("YT")->url), std::string::npos) << jq.out << jq.err;
  EXPECT_NE(jq.out.find("BS live " + *postOf("BS")->url), std::string::npos) << jq.out << jq.err;
}

// Without an account the sheet says which platforms post and where to connect one,
// and its link opens Settings at Accounts, whichever tab was shown last.
TEST_F(PublishRoad, WithNoAccountTheSheetNamesThePlatformsThatPostAndOpensSettingsAtAccounts) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Launch.brevn";
  copyExampleProject(project);
  settings->set(kSettingsTabKey, QStringLiteral("recording"));
  auto o = options();
  o.secrets = &secrets;
  o.showMenuBarItem = false;
  program = std::make_unique<BrevantoApp>(std::move(o));
  app().openProject(project);
  QWidget* editorWindow = nullptr;
  ASSERT_TRUE(
      waitFor([&] { return (editorWindow = program->windows().window(SceneID::editor, project)) != nullptr; }, 20s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editorWindow, 10000));
  testing::bringToFront(*editorWindow);
  testing::hands::key("ctrl+e");
  ExportSheet* exporting = nullptr;
  ASSERT_TRUE(waitFor([&] { return (exporting = editorWindow->findChild<ExportSheet*>()) != nullptr; }, 20s));
  ASSERT_TRUE(exporting->hooks().publish) << "the export sheet offers posting";
  // A finished file, as the export's Publish… hands it on.
  exporting->hooks().publish(exporting, project / "screen.mov");
  PublishSheet* sheet = nullptr;
  ASSERT_TRUE(waitFor([&] { return (sheet = exporting->findChild<PublishSheet*>()) != nullptr; }, 10s));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
  QWidget& none = child(*sheet, "noAccounts");
  ASSERT_TRUE(waitFor([&] { return none.isVisible(); }, 10s));
  QString words;
  for (auto* label : none.findChildren<QLabel*>()) words += label->text() + QLatin1Char('\n');
  for (const SocialPlatform platform : kAllSocialPlatforms)
    EXPECT_EQ(words.contains(QString::fromUtf8(displayName(platform).data())), PublishSheetModel::postable(platform))
        << displayName(platform) << ": " << words.toStdString();
  EXPECT_TRUE(words.contains(QStringLiteral("Settings \u203A Accounts"))) << words.toStdString();
  shoot(*sheet, "publish-sheet-no-accounts");

  auto* link = sheet->findChild<QLabel*>("openSettings");
  ASSERT_NE(link, nullptr);
  // The link's words sit at the label's left.
  const QPoint at = link->mapToGlobal(QPoint(12, link->height() / 2));
  testing::hands::click(at.x(), at.y());
  QWidget* settingsWindow = nullptr;
  ASSERT_TRUE(waitFor([&] { return (settingsWindow = program->windows().window(SceneID::settings)) != nullptr; }, 10s));
  auto* tabs = settingsWindow->findChild<SettingsView*>()->tabs();
  ASSERT_TRUE(waitFor([&] { return tabs->currentWidget()->property("settingsTab").toString() == "accounts"; }, 10s))
      << tabs->currentWidget()->property("settingsTab").toString().toStdString();
  EXPECT_NE(qobject_cast<AccountsSettingsView*>(tabs->currentWidget()), nullptr);
  shoot(*settingsWindow, "publish-sheet-open-settings");
}

}  // namespace
}  // namespace brevanto
