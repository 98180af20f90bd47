/*
 * Checks the functions that turn recorder values into the texts, icons and flags of the status
 * page, without a window or a running take. Most tests are tables whose rows hold the inputs and
 * the exact expected result, and each loop names its row with SCOPED_TRACE so that a failure says
 * which one broke. The notice table works by removal instead: it starts from inputs where many
 * rules apply at once and takes some away, which pins down their order. Texts are compared whole,
 * so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "recorder/RecorderStatus.h"

namespace brevanto {
namespace {

using Phase = RecorderModel::Phase;
using Route = RecordingRoute;

// The rate comes in bytes per second and is told per minute in decimal units: 1'000'000 × 60 is 60
// MB and 25'000'000 × 60 is 1.5 GB. The time left is in seconds and is cut, not rounded: 3599 s
// reads 59 min, and 7650 s reads 2 h 7 min with the last 30 s dropped. At 6000 minutes, which is
// 100 hours, the exact figure gives way to "100+ h". Without a time left the line ends after the
// rate.
TEST(RecorderStatusText, DataRateLine) {
  const struct {
    double bytesPerSecond;
    std::optional<double> remaining;
    const char* line;
  } cases[] = {
      {1'000'000, std::nullopt, "≈ 60 MB per minute"},
      {1'000'000, 30, "≈ 60 MB per minute · under a minute of space left"},
      {1'000'000, 59 * 60 + 59, "≈ 60 MB per minute · 59 min of space left"},
      {1'000'000, 2 * 3600 + 7 * 60 + 30, "≈ 60 MB per minute · 2 h 7 min of space left"},
      {1'000'000, 6000 * 60, "≈ 60 MB per minute · 100+ h of space left"},
      {25'000'000, 0, "≈ 1.5 GB per minute · under a minute of space left"},
      {0, std::nullopt, "≈ 0 KB per minute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dataRateLine(c.bytesPerSecond, c.remaining), c.line);
  }
}

// One notice is returned at most, so the order of the rules decides what is told: the error, then
// the camera's permission, its effect, the staging reason and last the Bluetooth microphone.
TEST(RecorderStatusText, NoticePrecedence) {
  // The last field marks a Bluetooth device: the microphone with true raises the quality notice,
  // the one with false raises none.
  const DeviceOption airpods{"bt", "AirPods", true};
  const DeviceOption usb{"usb", "USB Mic", false};
  const auto granted = PermissionState::granted;
  // Everything that can raise a notice at once; each case takes away the rules above it.
  const auto all = [&] {
    IdleNoticeInputs in;
    in.errorMessage = "Recording couldn't start: no screen.";
    in.cameraChosen = true;
    in.cameraPermission = PermissionState::denied;
    in.cameraEffect = "Portrait";
    in.stagingReason = Route::notConnected;
    in.captureMicrophone = true;
    in.microphonePermission = granted;
    in.selectedMicrophone = airpods;
    // defaultLocationHasBookmark keeps its default here, and the two record-then-move cases differ
    // in that field alone.
    return in;
  };
  const struct {
    const char* name;
    std::function<void(IdleNoticeInputs&)> change;
    std::optional<IdleNotice> notice;
  } cases[] = {
      {"the recorder's error first", [](IdleNoticeInputs&) {},
       IdleNotice{"Recording couldn't start: no screen.", "exclamationmark.triangle.fill", true}},
      {"camera not allowed", [](IdleNoticeInputs& in) { in.errorMessage.reset(); },
       IdleNotice{"Allow the camera in Settings › Permissions to record it.", "web.camera", true}},
      {"camera never asked counts as not allowed",
       [](IdleNoticeInputs& in) {
         // The error has to go as well, or it would hide the permission notice this case is about.
         in.errorMessage.reset();
         in.cameraPermission = PermissionState::notDetermined;
       },
       IdleNotice{"Allow the camera in Settings › Permissions to record it.", "web.camera", true}},
      {"camera effect",
       [&](IdleNoticeInputs& in) {
         in.errorMessage.reset();
         // With the permission granted, the camera rule falls through to the effect that all() has
         // set.
         in.cameraPermission = granted;
       },
       IdleNotice{"Portrait is on in the camera's settings and will be baked into the camera recording.",
                  "camera.filters", false}},
      {"no camera: staging, a warning only when not connected",
       [](IdleNoticeInputs& in) {
         in.errorMessage.reset();
         // No chosen camera silences both camera rules, although the permission is still denied
         // and the effect still set.
         in.cameraChosen = false;
       },
       IdleNotice{"Not connected: records to this computer and moves it when it's back.",
                  "arrow.triangle.turn.up.right.circle", true}},
      {"network drive",
       [](IdleNoticeInputs& in) {
         in.errorMessage.reset();
         in.cameraChosen = false;
         // Same icon as for a location that is not connected, but the last field is false: the
         // move is expected here and not a warning.
         in.stagingReason = Route::networkDrive;
       },
       IdleNotice{"Network drive: records to this computer first, then moves it there.",
                  "arrow.triangle.turn.up.right.circle", false}},
      {"record-then-move with a bookmarked location",
       [](IdleNoticeInputs& in) {
         in.errorMessage.reset();
         in.cameraChosen = false;
         in.stagingReason = Route::alwaysMoves;
         // The alwaysMoves route is told only together with this flag; the next case drops it and
         // gets another notice.
         in.defaultLocationHasBookmark = true;
       },
       IdleNotice{"Records to this computer first, then moves it.", "arrow.triangle.turn.up.right.circle", false}},
      {"record-then-move into the built-in location says nothing of it",
       [](IdleNoticeInputs& in) {
         in.errorMessage.reset();
         in.cameraChosen = false;
         // A staging reason with nothing to say must not end the search: the rules go on to the
         // microphone, which still has its notice.
         in.stagingReason = Route::alwaysMoves;
       },
       IdleNotice{"AirPods records in low quality over Bluetooth. A built-in or USB mic sounds better.", "airpods",
                  false}},
      {"bluetooth microphone",
       [](IdleNoticeInputs& in) {
         in.errorMessage.reset();
         in.cameraChosen = false;
         in.stagingReason = Route::direct;
       },
       IdleNotice{"AirPods records in low quality over Bluetooth. A built-in or USB mic sounds better.", "airpods",
                  false}},
      {"bluetooth microphone not allowed",
       [](IdleNoticeInputs& in) {
         in = IdleNoticeInputs{};
         // Starts from empty inputs, so nothing but the microphone could raise a notice. Its
         // permission stays at the default, which does not count as granted.
         in.captureMicrophone = true;
         in.selectedMicrophone = DeviceOption{"bt", "AirPods", true};
       },
       std::nullopt},
      {"bluetooth microphone switched off",
       [](IdleNoticeInputs& in) {
         in = IdleNoticeInputs{};
         // The permission is there but captureMicrophone stays at its default, so a microphone
         // that won't be recorded is not warned about.
         in.microphonePermission = PermissionState::granted;
         in.selectedMicrophone = DeviceOption{"bt", "AirPods", true};
       },
       std::nullopt},
      {"a USB microphone",
       [&](IdleNoticeInputs& in) {
         in = IdleNoticeInputs{};
         // Both conditions of the Bluetooth notice hold, which leaves the kind of device as the
         // reason for the empty result.
         in.captureMicrophone = true;
         in.microphonePermission = granted;
         in.selectedMicrophone = usb;
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that what one case changes does not reach the next.
    IdleNoticeInputs in = all();
    c.change(in);
    EXPECT_EQ(idleNotice(in), c.notice);
  }
  const struct {
    Route route;
    const char* text;
  } routes[] = {
      {Route::fat32, "FAT32 can't hold files over 4 GB: records to this computer first, then moves it."},
      {Route::syncedFolder, "Synced folder: records to this computer first, so half-written files never upload."},
      {Route::tooSlow, "Too slow to record to directly: records to this computer first, then moves it."},
      {Route::untested, "Records to this computer first until its speed is tested."},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.text);
    // Without an error, a camera or a microphone the route alone decides, and these four need no
    // bookmarked location to be told.
    IdleNoticeInputs in;
    in.stagingReason = r.route;
    EXPECT_EQ(idleNotice(in), (IdleNotice{r.text, "arrow.triangle.turn.up.right.circle", false}));
  }
}

// While idle, any one of the three flags is enough to show the page, and with none of them it
// stays hidden. In the other phases the page shows without a flag. The last flag may be left out,
// as most calls here do.
TEST(RecorderStatusText, WhenTheHomeScreenShowsThePage) {
  EXPECT_FALSE(showsRecorderPage(Phase::idle(), false, false));
  EXPECT_TRUE(showsRecorderPage(Phase::idle(), false, true));
  EXPECT_TRUE(showsRecorderPage(Phase::idle(), true, false));
  EXPECT_TRUE(showsRecorderPage(Phase::idle(), false, false, true)) << "a failed take stays told";
  for (const auto& phase : {Phase::countdown(3), Phase::recording(), Phase::paused(), Phase::saving()}) {
    // Recording and paused share a stage number, so a failure traced with that number can mean
    // either.
    SCOPED_TRACE(statusStage(phase));
    EXPECT_TRUE(showsRecorderPage(phase, false, false));
  }
}

// An error is told whether or not a saved take is on show. A warning is told only while the take
// it belongs to is shown, and only when there is no error.
TEST(RecorderStatusText, WhatATakeLeftOutOrWhyItFailedIsTold) {
  const std::string error = "The microphone isn't available.";
  const std::string leftOut = "The camera recording failed and was left out; everything else was saved.";
  const struct {
    const char* name;
    std::optional<std::string> error, warning;
    bool showsSavedTake;
    std::optional<std::string> told;
  } cases[] = {
      {"a take that could not start", error, std::nullopt, false, error},
      {"the error outranks what the take left out", error, leftOut, true, error},
      {"a saved take without the camera", std::nullopt, leftOut, true, leftOut},
      {"what a take warned of stays with it, not with the next one", std::nullopt, leftOut, false, std::nullopt},
      {"all went well", std::nullopt, std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(takeFailure(c.error, c.warning, c.showsSavedTake), c.told);
  }
}

TEST(RecorderStatusText, StagesAndRecordingRow) {
  EXPECT_EQ(statusStage(Phase::idle()), 0);
  // The seconds must not change the stage, or each tick would look like a new status.
  EXPECT_EQ(statusStage(Phase::countdown(3)), statusStage(Phase::countdown(1)));
  EXPECT_EQ(statusStage(Phase::countdown(3)), 1);
  EXPECT_EQ(statusStage(Phase::recording()), statusStage(Phase::paused()));
  EXPECT_EQ(statusStage(Phase::saving()), 3);

  // Elapsed is in seconds with a fraction, which the clock text cuts: 3599.9 s reads 59:59, not
  // 1:00:00. The hours appear from 3600 s on.
  const auto stats = [](double elapsed, std::int64_t bytes, std::int64_t dropped) {
    RecordingStats s;
    s.elapsed = std::chrono::duration<double>(elapsed);
    s.bytesWritten = bytes;
    s.droppedFrames = dropped;
    return s;
  };
  // Counts of zero give an empty field and not "0 markers" or "0 dropped", and one marker gets the
  // singular. Sizes are decimal: 1'500'000 bytes read 1.5 MB.
  const struct {
    const char* name;
    Phase phase;
    RecordingStats stats;
    int markers;
    RecordingRow row;
  } cases[] = {
      {"start",
       Phase::recording(),
       stats(0, 0, 0),
       0,
       {false, "0:00", "Recording", "0 KB", std::nullopt, std::nullopt}},
      {"one marker, three dropped",
       Phase::recording(),
       stats(59 * 60 + 59.9, 1'500'000, 3),
       1,
       {false, "59:59", "Recording", "1.5 MB", "1 marker", "3 dropped"}},
      {"paused at an hour",
       Phase::paused(),
       stats(3600, 2'000'000'000, 0),
       4,
       {true, "1:00:00", "Paused", "2 GB", "4 markers", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordingRow(c.phase, c.stats, c.markers), c.row);
  }
  EXPECT_EQ(countdownAccessibleName(3), "Recording starts in 3. Activate to start now.");
}

TEST(RecorderStatusText, WindowGroupsOnePairPerApplication) {
  using W = RecorderModel::WindowOption;
  // The two Mail windows stand apart with Editor between them, so grouping has to gather them and
  // not just join neighbours.
  const std::vector<W> windows{{1, "Inbox", "Mail", {}, {800, 600}},
                               {2, "Notes", "Editor", {}, {800, 600}},
                               {3, "Drafts", "Mail", {}, {800, 600}}};
  const auto groups = windowGroups(windowsByApp(windows));
  ASSERT_EQ(groups.size(), 2u);
  // Groups come sorted by application name: Mail is first in the input but second here.
  EXPECT_EQ(groups[0].first, "Editor");
  EXPECT_EQ(groups[1].first, "Mail");
  EXPECT_EQ(groups[1].second, (std::vector<W>{windows[0], windows[2]})) << "each app keeps its windows' order";
  EXPECT_TRUE(windowGroups({}).empty());
}

// Any one of icons, notifications or a spotlight application lights the button. The phase plays no
// part in that; it decides the last field, whether the button can be used.
TEST(RecorderStatusText, PrivacyButton) {
  const std::string idleTip = "Hide desktop icons, notifications, or everything but the apps you pick";
  const struct {
    const char* name;
    bool icons, notifications;
    const char* spotlight;
    Phase phase;
    PrivacyButtonFace face;
  } cases[] = {
      {"nothing hidden (the on-screen cover plays no part)",
       false,
       false,
       "",
       Phase::idle(),
       {false, "eye.slash", idleTip, true}},
      {"icons",
       true,
       false,
       "",
       Phase::idle(),
       {true, "eye.slash.fill", "Hiding from the recording: desktop icons", true}},
      {"notifications",
       false,
       true,
       "",
       Phase::idle(),
       {true, "eye.slash.fill", "Hiding from the recording: desktop icons", true}},
      {"spotlight",
       false,
       false,
       "org.example.notes",
       Phase::idle(),
       {true, "eye.slash.fill", "Hiding from the recording: desktop icons", true}},
      {"disabled during a take",
       true,
       false,
       "",
       Phase::recording(),
       {true, "eye.slash.fill", "Hiding from the recording: desktop icons", false}},
      {"disabled while counting down", false, false, "", Phase::countdown(2), {false, "eye.slash", idleTip, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The summary is passed in ready-made and goes into the tooltip as it is, which is why the
    // notifications and spotlight rows also read "desktop icons".
    EXPECT_EQ(privacyButtonFace(c.icons, c.notifications, c.spotlight, "desktop icons", c.phase), c.face);
  }
}

}  // namespace
}  // namespace brevanto
