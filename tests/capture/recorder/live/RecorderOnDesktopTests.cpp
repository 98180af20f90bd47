/*
 * Drives a real RecorderModel against an X11 desktop session, with the PulseAudio server for sound
 * and synthetic cameras in place of hardware. The fixture builds a store, a camera hub and the
 * model on top of them; a test then refreshes the model's sources, picks a target or starts a
 * take, and polls the model until it reaches the expected state. One test checks what is offered
 * for capture against windows it opens itself. The other records onto a small disk until the space
 * runs out and decodes the file that is left.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "capture/QtTestSupport.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/live/TestWindows.h"
#include "capture/recorder/RecorderModel.h"
#include "capture/recorder/RecorderTestSupport.h"
#include "capture/screen/XcbSupport.h"
#include "capture/session/RecordingSession.h"
#include "storage/LocationStore.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;
namespace fs = std::filesystem;

class RecorderOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs; resetting the
    // empty pointers there does nothing.
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
  }
  void TearDown() override {
    // The model was built on the hub and the store, so it goes before them.
    recorder.reset();
    hub.reset();
    store.reset();
  }

  // Call it once per test: a second call would replace the store and the hub under the model made
  // by the first.
  RecorderModel& make(const fs::path& root) {
    store = testing::storeIn(root);
    hub = std::make_unique<CameraHub>(cameras);
    RecorderModel::Environment e;
    // One session serves as the pattern: the lambda holds a copy and copies it again for each
    // take, so takes share no session object, only the pointer to `audio`.
    const auto session = RecordingSession::x11(&audio);
    e.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
    e.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
    e.cameraSystem = &cameras;
    e.audioSystem = &audio;
    recorder = std::make_unique<RecorderModel>(*store, *hub, e);
    return *recorder;
  }

  // The model's environment keeps the addresses of these two, so they are declared first and
  // destroyed last.
  PulseAudioSystem audio;
  SyntheticCameraSystem cameras;
  std::unique_ptr<LocationStore> store;
  std::unique_ptr<CameraHub> hub;
  std::unique_ptr<RecorderModel> recorder;
};

// Names a window like an application does: its title and its WM_CLASS.
void nameWindow(std::uint32_t window, const std::string& title, const std::string& instance, const std::string& cls) {
  auto opened = xcb::open({});
  xcb_connection_t* c = opened.connection.get();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, xcb::atom(c, "_NET_WM_NAME"), xcb::atom(c, "UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  // WM_CLASS is two strings, each ended by a zero byte: "notes" and "Notes" give 12 bytes. The
  // length therefore comes from size(), as strlen would stop after the instance.
  const std::string wmClass = instance + '\0' + cls + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
  // A round trip: the server has taken the names before this returns.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TEST_F(RecorderOnDesktop, ListsTheMonitorsWindowsAndSoundSources) {
  testing::ScratchFolder scratch;
  // `other` and `tiny` carry made-up process IDs, so that `tiny` differs in its size and not in
  // its owner; `own` keeps the default one.
  testing::TestWindow other({.x = 100, .y = 100, .width = 400, .height = 300, .pid = 4242});
  testing::TestWindow own({.x = 600, .y = 100, .width = 400, .height = 300});
  testing::TestWindow tiny({.x = 100, .y = 600, .width = 100, .height = 60, .pid = 4243});
  nameWindow(other.id(), "Shopping list", "notes", "Notes");
  nameWindow(own.id(), "Recorder", "brevanto", "Brevanto");
  nameWindow(tiny.id(), "Tiny", "tiny", "Tiny");
  // All three must be listed first, or a window missing from the model's list below would prove
  // nothing about its filter.
  for (const auto* w : {&other, &own, &tiny}) ASSERT_TRUE(testing::listedWindow(w->id()));
  auto& r = make(scratch.path());
  // Searches anew on each call, because a refresh may replace the list and leave an older iterator
  // dangling.
  const auto find = [&](std::uint32_t id) {
    return std::find_if(r.windows().begin(), r.windows().end(), [id](const auto& w) { return w.id == id; });
  };
  // The window manager takes a moment to list a new window on a busy machine.
  for (int i = 0; i < 50 && find(other.id()) == r.windows().end(); ++i) {
    // At most 50 refreshes with 100 ms after each failed one, so about 5 s of waiting; the
    // assertion on `other` below reports a window that never came.
    testing::finish(r.refreshSources());
    if (find(other.id()) == r.windows().end()) std::this_thread::sleep_for(100ms);
  }

  ASSERT_EQ(r.displays().size(), 1u);
  EXPECT_EQ(r.displays()[0].pixels, (PixelSize{1920, 1080}));
  EXPECT_FALSE(r.displays()[0].name.empty());
  // No target has been set yet, so the effective one falls back to the only display.
  EXPECT_EQ(r.effectiveTarget(), (CaptureTarget{CaptureTarget::Display{r.displays()[0].id}}));
  ASSERT_NE(find(other.id()), r.windows().end());
  EXPECT_EQ(find(other.id())->title, "Shopping list");
  // The application's name is the class, the second part of WM_CLASS, and not the instance
  // "notes".
  EXPECT_EQ(find(other.id())->appName, "Notes");
  EXPECT_EQ(find(other.id())->pixels, (PixelSize{400, 300}));
  EXPECT_EQ(find(own.id()), r.windows().end()) << "our own windows are never offered";
  EXPECT_EQ(find(tiny.id()), r.windows().end()) << "too small";
  r.setTarget(CaptureTarget{CaptureTarget::Window{other.id()}});
  EXPECT_EQ(r.targetDescription(), "Shopping list");

  // The sound server's sources, its default one preferred while none is chosen.
  const auto sine =
      std::find_if(r.microphones().begin(), r.microphones().end(), [](const auto& m) { return m.id == "sine"; });
  EXPECT_NE(sine, r.microphones().end());
  ASSERT_TRUE(r.selectedMicrophone().has_value());
  EXPECT_EQ(r.selectedMicrophone()->id, "sine");

  other.close();
  // Wait until the window has left the desktop's list, or the refresh could still find it and keep
  // the target.
  ASSERT_TRUE(testing::listedWindow(other.id(), false));
  testing::finish(r.refreshSources());
  EXPECT_EQ(r.target(), std::nullopt) << "a closed window is no target";
}

// A disk that fills stops the take and keeps what was recorded, readable.
TEST_F(RecorderOnDesktop, AFullDiskStopsTheTakeAndSavesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  testing::ScratchFolder scratch;
  const fs::path disk = scratch.path() / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=520000000") != 0) GTEST_SKIP() << "tmpfs can't be mounted here";
  // Runs on every way out of the test, before `scratch` removes its folder. MNT_DETACH lets the
  // unmount succeed even while the model, which lives until TearDown, has files open there.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  auto& r = make(disk);
  r.setPreset(RecordingPreset::master);
  r.setCountdownEnabled(false);
  r.setCaptureMicrophone(false);
  r.setCaptureSystemAudio(false);
  store->setMode(StorageLocation::Mode::direct, store->defaultLocation());
  testing::finish(r.refreshSources());
  r.start(false, false);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 20s))
      << r.errorMessage().value_or("");
  // Something moves, so that every frame differs.
  testing::TestWindow moving({.x = 0, .y = 0, .width = 1920, .height = 1080, .pixel = 0x336699, .pid = 4244});
  // Waits for the phase between recording and idle, so that the elapsed time is read when the take
  // has stopped but is still being saved.
  ASSERT_TRUE(testing::waitUntil([&] { return !r.phase().isIdle() && r.phase() != Phase::recording(); }, 120s))
      << "the take was never stopped";
  const double stoppedAt = r.stats().elapsed.count();
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 120s));
  // A full disk gives both an error text and a recording, so both are checked.
  EXPECT_EQ(r.errorMessage(), std::string(RecorderModel::kDiskFullText));
  EXPECT_GT(stoppedAt, 5.0) << "not before the guard settles";
  RecordProperty("stoppedAfterSeconds", std::to_string(stoppedAt));
  ASSERT_TRUE(r.lastRecording().has_value());
  const fs::path screen = r.lastRecording()->url / "screen.mov";
  ASSERT_TRUE(fs::exists(screen));
  // The null output makes ffmpeg decode everything and write nothing. It can exit with 0 after
  // decoding errors, so its error output has to be empty too.
  const auto decoded = testing::runCommand({"ffmpeg", "-v", "error", "-i", screen.string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "") << "the file decodes to its end";
}

}  // namespace
}  // namespace brevanto
