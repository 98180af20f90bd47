// The recorder tools as an agent runs a take on the tests' desktop: the setup
// recipes listed, the source and quality chosen, a take started without the
// countdown, marked, kept a second longer and stopped, and its saved project named.
#include <gtest/gtest.h>

#include "assistant/ToolTesting.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/recorder/RecorderTestSupport.h"
#include "capture/session/RecordingSession.h"
#include "model/project/Manifest.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The recorder here runs on a real X11 capture session and PulseAudio, with a synthetic camera,
// and the tools reach it through the fake host. SetUp builds from the bottom up, from cameras and
// store through hub and recorder to the registry, and TearDown undoes it from the top. The single
// test follows one take from choosing a source to the saved project, so each step relies on the
// one before it.
class RecorderToolsOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before anything is built, and the test body is then not run.
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
    cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
    store = testing::storeIn(scratch.path());
    hub = std::make_unique<CameraHub>(cameras);
    RecorderModel::Environment e;
    const auto session = RecordingSession::x11(&audio);
    // The lambda keeps its own copy of the session and hands out a fresh shared copy at each call,
    // so two takes never share one session object. The copies are made from a session given the
    // address of `audio`, which must outlive them.
    e.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
    e.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
    e.cameraSystem = &cameras;
    e.audioSystem = &audio;
    recorder = std::make_unique<RecorderModel>(*store, *hub, e);
    host.recording = recorder.get();
    ToolRegistry::Environment environment;
    environment.families = toolFamilies(host);
    registry = std::make_unique<ToolRegistry>(std::move(environment));
  }
  // GoogleTest also calls this after a skip, when the pointers are still null and reset() does
  // nothing. Otherwise each object goes before the ones it was built from.
  void TearDown() override {
    registry.reset();
    recorder.reset();
    hub.reset();
    store.reset();
  }
  ToolResult ask(const std::string& name, Json arguments = Json::object()) {
    return testing::callTool(*registry, name, std::move(arguments), ToolCallContext::assistant());
  }

  testing::ScratchFolder scratch;
  // Audio and cameras are handed out by address or reference in SetUp, so they are declared ahead
  // of the hub and recorder and destroyed after them.
  PulseAudioSystem audio;
  SyntheticCameraSystem cameras;
  std::unique_ptr<LocationStore> store;
  std::unique_ptr<CameraHub> hub;
  std::unique_ptr<RecorderModel> recorder;
  testing::FakeToolHost host;
  std::unique_ptr<ToolRegistry> registry;
};

TEST_F(RecorderToolsOnDesktop, AnAgentRecordsMarksAndStopsATakeAndGetsItsProject) {
  const ToolResult recipes = ask("setup_recipes");
  ASSERT_TRUE(recipes.ok) << recipes.text;
  EXPECT_EQ(recipes.structured->size(), 6u);

  const ToolResult sources = ask("recorder_sources");
  ASSERT_TRUE(sources.ok) << sources.text;
  ASSERT_FALSE(sources.structured->at("displays").empty());
  // The id comes from the listing, since display ids depend on the desktop that the test runs on.
  const auto display = sources.structured->at("displays")[0].at("id").get<std::int64_t>();

  const ToolResult configured = ask("recorder_configure", {{"source", "display"},
                                                           {"display", display},
                                                           {"preset", "compact"},
                                                           {"camera", "none"},
                                                           {"microphone", "default"}});
  ASSERT_TRUE(configured.ok) << configured.text;
  EXPECT_EQ(configured.structured->at("preset"), "compact");
  EXPECT_EQ(configured.structured->at("camera"), "none");

  // `countdown: false` applies to this one start. The setting is read beforehand so that the check
  // holds whichever value it had.
  const bool countdownBefore = recorder->countdownEnabled();
  const ToolResult started = ask("recorder_start", {{"countdown", false}});
  ASSERT_TRUE(started.ok) << started.text;
  // The call returns with the take already running, so the marker can follow at once without
  // waiting.
  EXPECT_EQ(started.structured->at("phase"), "recording");
  EXPECT_EQ(recorder->countdownEnabled(), countdownBefore) << "the countdown setting is put back";

  const ToolResult marked = ask("recorder_control", {{"action", "marker"}});
  ASSERT_TRUE(marked.ok) << marked.text;
  EXPECT_EQ(marked.structured->at("markers"), 1);
  EXPECT_EQ(ask("recorder_configure", {{"preset", "high"}}).text, "Can't change sources while recording.");

  // The extra second gives the take some length, and the 0.5 seconds asked of the manifest below
  // leave room for a slow start. The answer comes after saving: the phase is idle again and the
  // project can be opened straight away.
  const ToolResult stopped = ask("recorder_stop", {{"after_seconds", 1}});
  ASSERT_TRUE(stopped.ok) << stopped.text;
  EXPECT_EQ(stopped.structured->at("phase"), "idle");
  const fs::path project = stopped.structured->at("project").get<std::string>();
  EXPECT_EQ(stopped.structured->at("lastProject"), project.string());
  EXPECT_TRUE(fs::is_regular_file(project / ProjectBundle::manifestFile)) << project;
  EXPECT_GT(Manifest::load(project).duration, 0.5);
  // The finished take leaves the recorder idle, so a second stop is refused and doesn't return the
  // same project again.
  EXPECT_EQ(ask("recorder_stop").text, "Not recording.");
}

}  // namespace
}  // namespace brevanto
