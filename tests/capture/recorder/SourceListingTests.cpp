/*
 * Checks which windows, displays and cameras the recorder offers, and what happens to a choice
 * when its source goes away. The first tests call the static filter and sort functions with
 * hand-made content. The others change the fixture's `listed` or unplug a camera and then refresh,
 * since the recorder learns of a change only from a new listing. A successful listing drops a
 * target it no longer contains, a failed one leaves things alone, and a camera is not dropped
 * during a take.
 */
#include <gtest/gtest.h>

#include "capture/recorder/RecorderTestSupport.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::RecorderTest;
using Window = SourceContent::Window;
using App = SourceContent::Application;

constexpr std::string_view kOwn = RecorderModel::kOwnBundleID;

// An ordinary window that passes the filter unless a size is given that is too small: layer 0, on
// screen, from another application. The bundle identifier is derived, so \"Notes\" gives
// \"org.Notes\".
Window window(std::uint32_t id, std::string app, std::string title, double w = 800, double h = 600) {
  return Window{id, title, App{app, "org." + app}, 0, true, w, h};
}

TEST(WindowListing, OnlyOrdinaryWindowsOfOtherApplicationsLargeEnoughAreListed) {
  // Each rejected row breaks one rule, so a failure names the rule. The size limits include their
  // own values: 120 x 80 is listed, while 119.5 wide or 79 high is not.
  const struct {
    const char* name;
    Window window;
    bool listed;
  } cases[] = {
      {"exactly 120 x 80", window(1, "Notes", "a", 120, 80), true},
      {"119.5 wide", window(2, "Notes", "a", 119.5, 80), false},
      {"79 high", window(3, "Notes", "a", 200, 79), false},
      {"another layer", Window{4, "a", App{"Dock", "org.dock"}, 3, true, 800, 600}, false},
      {"off screen", Window{5, "a", App{"Notes", "org.Notes"}, 0, false, 800, 600}, false},
      {"our own", Window{6, "a", App{"Brevanto", std::string(kOwn)}, 0, true, 800, 600}, false},
      {"no application", Window{7, "a", std::nullopt, 0, true, 800, 600}, false},
      {"an application without a name", Window{8, "a", App{"", "org.x"}, 0, true, 800, 600}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecorderModel::isRecordableWindow(c.window, std::string(kOwn)), c.listed);
  }
  // Neither side has a bundle identifier: they count as the same application.
  EXPECT_FALSE(
      RecorderModel::isRecordableWindow(Window{9, "a", App{"Tool", std::nullopt}, 0, true, 800, 600}, std::nullopt));
}

// The key is the application's name, then the title, compared by code so that \"Zoo\" comes before
// \"apple\". Windows 1 and 6 are equal in both and stay in the order they came in, which needs a
// stable sort.
TEST(WindowListing, WindowsSortByApplicationThenTitleInScalarOrder) {
  SourceContent content;
  content.mainScreenScale = 2.0;
  content.windows = {window(1, "Notes", "Shopping"), window(2, "Mail", "Inbox"), window(3, "apple", "x"),
                     window(4, "Zoo", "b"),          window(5, "Zoo", "a"),      window(6, "Notes", "Shopping")};
  std::vector<std::uint32_t> ids;
  for (const auto& w : RecorderModel::windowOptions(content, std::string(kOwn))) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 1, 6, 5, 4, 3})) << "upper case first; equal ones keep their order";
  const auto options = RecorderModel::windowOptions(content, std::string(kOwn));
  // Window 2 is in front, and its 800 x 600 points at scale 2 give 1600 x 1200 pixels.
  EXPECT_EQ(options.front().pixels, (PixelSize{1600, 1200})) << "points times the main screen's scale";
  content.mainScreenScale.reset();
  EXPECT_EQ(RecorderModel::windowOptions(content, std::string(kOwn)).front().pixels, (PixelSize{1600, 1200}))
      << "no main screen: a scale of 2";
}

TEST_F(RecorderTest, TheTargetIsDescribedAndFallsBackToTheMainDisplay) {
  // Display 2 has no name, so its description must come from the fallback word.
  listed.displays.push_back({2, std::nullopt, {2560, 1440}, {2560, 1440}, 2560});
  listed.windows = {window(40, "Notes", ""), window(41, "Mail", "Inbox")};
  auto& r = make();
  // Nothing is chosen and nothing is listed, so there is no target to fall back to, though the
  // description still has a word to show.
  EXPECT_EQ(r.effectiveTarget(), std::nullopt);
  EXPECT_EQ(r.targetDescription(), "Display") << "nothing listed";
  testing::finish(r.refreshSources());
  EXPECT_EQ(r.displays()[1].name, "Display") << "a display without a name";
  // No target has been set; the main display stands in for it without being stored as the choice.
  EXPECT_EQ(r.effectiveTarget(), (CaptureTarget{CaptureTarget::Display{1}}));
  EXPECT_EQ(r.targetDescription(), "Studio");

  // A window is described by its title, by its application when the title is empty, and by a plain
  // word when it is not listed. The area's sides are cut to whole numbers, not rounded: 1280.7
  // becomes 1280.
  const struct {
    CaptureTarget target;
    std::string description;
  } cases[] = {
      {CaptureTarget{CaptureTarget::Window{40}}, "Notes"},
      {CaptureTarget{CaptureTarget::Window{41}}, "Inbox"},
      {CaptureTarget{CaptureTarget::Window{99}}, "Window"},
      {CaptureTarget{CaptureTarget::Area{2, {0, 0, 1280.7, 720.2}}}, "Area 1280\u00D7720"},
      {CaptureTarget{CaptureTarget::Display{2}}, "Display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    r.setTarget(c.target);
    EXPECT_EQ(r.targetDescription(), c.description);
  }

  // The chosen display is unplugged: the next listing drops the target.
  r.setTarget(CaptureTarget{CaptureTarget::Display{2}});
  listed.displays.pop_back();
  testing::finish(r.refreshSources());
  // The choice itself is cleared, not just passed over, so plugging the display in again would not
  // bring it back.
  EXPECT_EQ(r.target(), std::nullopt);
  EXPECT_EQ(r.targetDescription(), "Studio");

  // No main display listed: the first display.
  listed.mainDisplay = 77;
  testing::finish(r.refreshSources());
  // Display 77 is not in the list, so the main display can't be used and the first entry is.
  EXPECT_EQ(r.effectiveTarget(), (CaptureTarget{CaptureTarget::Display{1}}));
}

TEST_F(RecorderTest, AFailedListingChangesNothing) {
  listed.windows = {window(40, "Notes", "List")};
  auto& r = listed_();
  r.setTarget(CaptureTarget{CaptureTarget::Window{40}});
  // The window is removed together with the failure, so keeping the target shows that the recorder
  // did not act on an empty list.
  listed.windows.clear();
  listingFails = true;
  testing::finish(r.refreshSources());
  EXPECT_EQ(r.target(), (CaptureTarget{CaptureTarget::Window{40}})) << "the window may have closed, but nobody knows";
  EXPECT_EQ(r.windows().size(), 1u);
  listingFails = false;
  testing::finish(r.refreshSources());
  // The first listing that succeeds again applies what the failed one could not tell.
  EXPECT_EQ(r.target(), std::nullopt);
}

TEST_F(RecorderTest, WindowsThatOpenOrCloseAreListedAgainOnceForABurst) {
  // Shared with the recorder, which the fixture may end after the test's locals.
  std::function<void()> changed;
  auto watching = std::make_shared<bool>(false);
  auto listings = std::make_shared<int>(0);
  auto env = environment();
  // Replaces the fixture's listing with one that counts its calls; it must be in place before the
  // recorder is made from `env`.
  env.listContent = [this, listings] {
    ++*listings;
    return listed;
  };
  // Keeps the recorder's callback so that the test can announce changes itself. The subscription's
  // end clears the flag, which shows whether the recorder still watches.
  env.watchContent = [&changed, watching](std::function<void()> tell) {
    changed = std::move(tell);
    *watching = true;
    return Subscription([watching] { *watching = false; });
  };
  hub = std::make_unique<CameraHub>(cameras);
  recorder = std::make_unique<RecorderModel>(storage(), *hub, env);
  ASSERT_TRUE(*watching);
  // Finished before the counter is set to zero, so that this listing is not counted with the
  // burst.
  testing::finish(recorder->refreshSources());  // the start-up listing
  EXPECT_TRUE(recorder->windows().empty());

  *listings = 0;
  listed.windows = {window(40, "Notes", "Shopping")};
  changed();
  changed();
  changed();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder->windows().size() == 1; }, 10s));
  // The condition never holds, so this just lets three relist delays pass; a second listing caused
  // by the burst would show up in that time.
  testing::waitUntil([] { return false; }, 3 * RecorderModel::kRelistDelay);
  EXPECT_EQ(*listings, 1) << "a burst is listed once";

  recorder->setTarget(CaptureTarget{CaptureTarget::Window{40}});
  listed.windows.clear();
  changed();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder->windows().empty(); }, 10s));
  EXPECT_EQ(recorder->target(), std::nullopt) << "a window that closed is no longer what the next take records";

  // Ended here rather than by the fixture, so that the end of the watch can be checked.
  recorder.reset();
  EXPECT_FALSE(*watching) << "the watch ends with the recorder";
}

TEST_F(RecorderTest, AVanishedMainCameraIsDroppedOnlyWhileIdle) {
  auto& r = make();
  r.setCameraID("cam-b");
  r.setPhase(RecorderModel::Phase::recording());
  cameras.unplug("cam-b");
  // Devices are read again only on request here; unplugging alone does not change the recorder's
  // list.
  r.refreshDevices();
  EXPECT_EQ(r.cameraID(), "cam-b") << "during a take the camera stays chosen";
  r.setPhase(RecorderModel::Phase::idle());
  r.refreshDevices();
  EXPECT_EQ(r.cameraID(), std::nullopt);
  EXPECT_EQ(r.cameras().size(), 1u);
  // The other camera is still connected but is not chosen in place of the lost one.
  EXPECT_EQ(r.selectedCamera(), std::nullopt);
}

}  // namespace
}  // namespace brevanto
