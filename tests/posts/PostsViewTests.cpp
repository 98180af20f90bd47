/*
 * Drives the Posts window through its widgets and checks what reaches the post store, the settings
 * and the list of opened links. A test fills the store, calls show(), finds widgets by object
 * names that carry a post's id or a day's number, and then clicks, switches tabs or sends drag
 * events. Store changes can reach the window later through the event loop, so tests poll for new
 * widgets instead of looking once. The clock and the time zone are fixed, which keeps days and
 * labels the same on any machine.
 */
#include <ctime>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTest>

#include "PostsFixture.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "posts/views/PostsView.h"
#include "publishing/PostScheduler.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Time = std::chrono::system_clock::time_point;
using Status = SocialPost::Status;
using std::chrono::hours;

const CalendarPlace kNewYork{"en_US", "America/New_York"};
const Time kNow = testing::kPostsNow;  // Wed 4 March 2026, noon in New York

// Two accounts are enough: the ids YT and BS are what post() takes as its account.
class PostsViewTest : public testing::PostsFixture {
 protected:
  PostsViewTest()
      : PostsFixture(
            {{"YT", SocialPlatform::youtube, "Sam's Studio"}, {"BS", SocialPlatform::bluesky, "sam.bsky.social"}}) {}
  // The platform is looked up from the account, so the account has to be one that the fixture
  // connected. The fixed id replaces the one from make(), because rows and chips are found by it.
  // Everything but a draft counts as approved.
  SocialPost post(std::string id, std::string account, Status status, std::optional<Time> at, std::string title) {
    SocialPost p = SocialPost::make(account, accounts.account(account)->platform, "/videos/launch.mp4",
                                    std::move(title), "How I cut a launch video in ten minutes", kNow - hours(20));
    p.id = std::move(id);
    p.status = status;
    p.approved = status != Status::draft;
    p.scheduledAt = at;
    return p;
  }
  std::unique_ptr<PostsView> show() {
    // Links go into the opened list instead of a browser. The settings are the fixture's, so a
    // second window made in the same test sees what the first one saved.
    auto view = std::make_unique<PostsView>(
        scheduler, settings,
        PostsView::Environment{[] { return kNow; }, kNewYork, [this](const QUrl& url) { opened.push_back(url); }});
    view->resize(760, 820);
    view->show();
    // Lets the shown window handle its first events before a test looks for widgets.
    QApplication::processEvents();
    return view;
  }
  // Searches the whole tree below the given widget and gives null when nothing matches, so it also
  // serves to check that a widget is absent. Passing a row or a day narrows the search to it.
  template <class W>
  W* find(QWidget& in, const QString& name) {
    return in.findChild<W*>(name);
  }

  std::vector<QUrl> opened;
};

TEST_F(PostsViewTest, TheCalendarShowsChipsByDayAndADropMovesThePost) {
  SocialPost live = post("LIVE", "YT", Status::live, kNow - hours(48), "Launch teaser");
  live.postedAt = kNow - hours(48);
  live.url = "https://youtu.be/abc";
  std::vector<SocialPost> list = {live, post("YT1", "YT", Status::scheduled, kNow + hours(3), "Launch day"),
                                  post("BS1", "BS", Status::scheduled, kNow + hours(3), ""),
                                  post("DRAFT", "BS", Status::draft, kNow + hours(30), "Behind the scenes")};
  // At 4 PM and 5 PM, these bring 4 March to four posts with the two at 3 PM. The live post lies
  // on 2 March and the draft, 30 hours on, on the 5th, so neither counts towards that day.
  for (int i = 0; i < 2; ++i)
    list.push_back(post("MORE" + std::to_string(i), "BS", Status::scheduled, kNow + hours(4 + i), "More"));
  posts.setPosts(list);
  auto view = show();
  ASSERT_TRUE(view->showsCalendar());
  EXPECT_EQ(find<QLabel>(*view, "monthTitle")->text(), "March 2026");
  EXPECT_TRUE(find<QWidget>(*view, "chip-YT1"));
  EXPECT_FALSE(find<QWidget>(*view, "chip-LIVE")->isEnabled());  // live: it can't be dragged
  EXPECT_FALSE(find<QWidget>(*view, "chip-MORE1"));              // a fourth post of the day: "+1 more"
  EXPECT_TRUE(find<QWidget>(*view, "row-MORE1"));                // but the day's detail lists it
  testing::saveScreenshot(*view, "posts-calendar");

  QWidget* target = find<QWidget>(*view, "day-20");
  ASSERT_TRUE(target);
  // What is dragged is the post's id as plain text. The events are sent straight to the day's
  // widget, the enter before the drop as in a real drag.
  QMimeData carried;
  carried.setText("YT1");
  QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &carried, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &carried, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // The drop also selects the day. The hour of the day is kept, not the distance in hours:
  // daylight saving starts in between, so the post moves by 383 hours, one fewer than 16 times 24.
  EXPECT_EQ(view->calendar().selected(),
            posts_calendar::startOfDay(std::chrono::system_clock::from_time_t(1'774'033'200), kNewYork));
  // 3 PM in New York carries over to the 20th.
  EXPECT_EQ(posts.post("YT1")->scheduledAt, std::chrono::system_clock::from_time_t(1'774'033'200));
  // The chip shows on its new day, which is now the selected one with the post's row under the grid.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The day is looked up again on every try, so the wait holds even if the grid was rebuilt
        // after the drop. The chip is sought inside that day, as one elsewhere would prove
        // nothing.
        QWidget* day = find<QWidget>(*view, "day-20");
        return day && find<QWidget>(*day, "chip-YT1") && find<QWidget>(*view, "row-YT1");
      },
      2000));
  testing::saveScreenshot(*view, "posts-calendar-moved");
}

TEST_F(PostsViewTest, TheListShowsEachFilterWithItsActionsAndKeepsItsMode) {
  SocialPost unsure = post("UNSURE", "BS", Status::unconfirmed, kNow - hours(2), "");
  unsure.error = "Brevanto stopped while this was uploading, so it may or may not have gone out.";
  SocialPost uploading = post("UP", "YT", Status::posting, kNow, "Launch day");
  uploading.progress = 0.4;
  SocialPost live = post("LIVE", "YT", Status::live, kNow - hours(48), "Launch teaser");
  live.postedAt = kNow - hours(48);
  live.url = "https://youtu.be/abc";
  posts.setPosts({post("DRAFT", "BS", Status::draft, kNow + hours(24), "Behind the scenes"), unsure, uploading, live});
  auto view = show();
  find<QTabBar>(*view, "postsMode")->setCurrentIndex(1);
  QApplication::processEvents();
  // The mode is saved as soon as the tab changes, not when the window closes.
  EXPECT_EQ(settings.text("postsMode", ""), "list");
  // The switches show no label, but are named for those who hear the window.
  EXPECT_EQ(find<QTabBar>(*view, "postsMode")->accessibleName(), "View");
  EXPECT_EQ(find<QTabBar>(*view, "postsFilter")->accessibleName(), "Show");
  ASSERT_TRUE(find<QWidget>(*view, "row-UP"));
  testing::saveScreenshot(*view, "posts-list-coming-up");

  find<QTabBar>(*view, "postsFilter")->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(*view, "row-DRAFT") != nullptr; }, 2000));
  // The draft waiting for approval and the post that may or may not have gone out make two; the
  // uploading and the live one need nothing.
  EXPECT_EQ(find<QTabBar>(*view, "postsFilter")->tabText(1), "Needs you (2)");
  testing::saveScreenshot(*view, "posts-list-needs-you");
  QWidget* draftRow = find<QWidget>(*view, "row-DRAFT");
  EXPECT_EQ(find<QLabel>(*draftRow, "badge")->text(), "Waiting for approval");
  // draftRow is not used after this click, since approving changes the post's place in the
  // filters.
  find<QPushButton>(*draftRow, "approve")->click();
  EXPECT_EQ(posts.post("DRAFT")->status, Status::scheduled);

  find<QTabBar>(*view, "postsFilter")->setCurrentIndex(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(*view, "row-LIVE") != nullptr; }, 2000));
  find<QPushButton>(*find<QWidget>(*view, "row-LIVE"), "open")->click();
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://youtu.be/abc")});

  // The first window is gone before the second is made, so the mode can only come from the
  // settings.
  view.reset();
  auto again = show();  // the mode is kept across windows
  EXPECT_FALSE(again->showsCalendar());
}

TEST_F(PostsViewTest, AnEmptyFilterSaysSoAndAFailedSaveShows) {
  settings.set("postsMode", QStringLiteral("list"));
  auto view = show();
  EXPECT_EQ(find<QLabel>(*view, "emptyTitle")->text(), "No posts here");
  const auto* symbol = find<QLabel>(*view, "emptySymbol");
  ASSERT_TRUE(symbol) << "the panel shows the calendar symbol";
  EXPECT_FALSE(symbol->pixmap().isNull());
  // The label is there from the start but hidden; the wait below is for it to become visible.
  EXPECT_FALSE(find<QLabel>(*view, "saveProblem")->isVisible());
  std::filesystem::remove_all(scratch / "Brevanto");
  // A plain file now stands where the store keeps its folder, so the next save, set off by add(),
  // can't write there.
  writeFileAtomically(scratch / "Brevanto", "not a folder");
  posts.add(post("P", "BS", Status::draft, std::nullopt, "x"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return find<QLabel>(*view, "saveProblem")->isVisible(); }, 2000));
  EXPECT_TRUE(find<QLabel>(*view, "saveProblem")->text().startsWith("Brevanto couldn't save your posts"));
}

}  // namespace
}  // namespace brevanto
