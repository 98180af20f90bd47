/*
 * Builds a recorder whose surroundings a test controls through plain members. The fixture fills
 * two lists: `listed` is what the recorder offers as sources, and `content` is what a session's
 * screen source finds when it captures; both hold display 1, so a chosen display can also be
 * recorded. A test first changes the members it cares about, then calls make() or listed_(). The
 * closures handed to the recorder read several members through the fixture, so later changes take
 * effect too.
 */
#pragma once
// The recorder over the session's stand-in screen, synthetic cameras, settings
// kept in memory and a storage store in a scratch folder: no display needed.

#include <QCoreApplication>

#include <memory>

#include "capture/QtTestSupport.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/recorder/RecorderModel.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SessionTestSupport.h"
#include "storage/LocationStore.h"
#include "support/ScratchTest.h"

namespace brevanto::testing {

// Storage locations under `root`: the built-in one is root/Videos/Brevanto.
inline std::unique_ptr<LocationStore> storeIn(const std::filesystem::path& root) {
  LocationStore::Environment e;
  e.supportFolder = root / "support";
  e.builtInFolder = root / "Videos" / "Brevanto";
  // No stored choice is found and writes are dropped, so a store starts from its defaults.
  e.settings = {[] { return std::optional<std::string>(); }, [](const std::string&) {}};
  e.waitWhileRecording = [](std::stop_token) {};
  e.followMounts = false;
  auto store = std::make_unique<LocationStore>(e);
  // Its volumes are checked off the main thread: waits for their answers, so that
  // the built-in location counts as reachable from the start.
  while (store->isCheckingVolumes()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return store;
}

class RecorderTest : public ScratchTest {
 protected:
  // The Qt application must exist before storage() runs, because making a store turns the event
  // loop.
  void SetUp() override {
    ensureQtApplication();
    cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
    cameras.add({"cam-b", "Side Camera", {syntheticFormat(640, 360)}});
    content.displays.push_back({1, {0, 0, 1920, 1080}, {1920, 1080}});
    listed.displays.push_back({1, "Studio", {1920, 1080}, {1920, 1080}, 1920});
    listed.mainDisplay = 1;
  }
  void TearDown() override {
    // The stream is released first, then the recorder goes before the hub and the store it was
    // built over.
    stream->release();
    recorder.reset();
    hub.reset();
    store.reset();
  }

  // Made at first use and then kept, so recorders made later in the same test share one store.
  LocationStore& storage() {
    if (!store) store = storeIn(dir);
    return *store;
  }

  RecorderModel::Environment environment() {
    RecorderModel::Environment e;
    RecordingSession::Environment session;
    e.defaults = defaults;
    // Runs when a session asks for its screen. The stream and the content are copied at that
    // moment, so changes to `content` must come before it.
    session.screen = [this](std::function<void(const std::string&)>) {
      ScreenCaptureSource::Environment screen;
      screen.makeStream = [c = stream](const CaptureTarget::Filter&, const StreamConfiguration&,
                                       std::function<void(const std::string&)> didStop) {
        // Keeping the callback lets a test report a screen failure by calling stream->didStop
        // itself.
        c->didStop = std::move(didStop);
        return std::make_unique<ControlledStream>(c);
      };
      screen.fetchContent = [c = content] { return c; };
      screen.exclusions = [](const ShareableContent&) { return CaptureTarget::Exclusions{}; };
      return screen;
    };
    session.makePointerSource = [] { return std::make_unique<StillPointer>(); };
    // The session has its own fixed 50 GB; `freeSpace` below reaches only the recorder.
    session.freeBytes = [](const std::filesystem::path&) { return std::optional<std::int64_t>(50'000'000'000); };
    e.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
    e.listContent = [this] {
      // Checked at each listing, so a test can make one fail and the next succeed.
      if (listingFails) throw Error("Screen recording isn't allowed.");
      return listed;
    };
    e.cameraSystem = &cameras;
    e.freeBytes = [this](const std::filesystem::path& folder) {
      // The folders asked about are recorded in order, for tests that count the measurements or
      // look at the place measured.
      freeSpaceFolders.push_back(folder);
      return freeSpace;
    };
    return e;
  }

  // A second call replaces hub and recorder, and the new recorder uses what `defaults` points to
  // by then.
  RecorderModel& make() {
    hub = std::make_unique<CameraHub>(cameras);
    recorder = std::make_unique<RecorderModel>(storage(), *hub, environment());
    return *recorder;
  }
  // Made, with its sources listed.
  RecorderModel& listed_() {
    make();
    finish(recorder->refreshSources());
    return *recorder;
  }

  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  SyntheticCameraSystem cameras;
  std::shared_ptr<StreamControl> stream = std::make_shared<StreamControl>();
  ShareableContent content;
  SourceContent listed;
  bool listingFails = false;
  std::optional<std::int64_t> freeSpace = 40'000'000'000;
  std::vector<std::filesystem::path> freeSpaceFolders;
  std::unique_ptr<LocationStore> store;
  std::unique_ptr<CameraHub> hub;
  std::unique_ptr<RecorderModel> recorder;
};

}  // namespace brevanto::testing
