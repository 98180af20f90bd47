/*
 * Checks the audio and permission code against a running desktop session, where a real PulseAudio
 * server plays a known sine as the default source. Each test builds its own system object, asks it
 * what it sees and compares that with the session's known setup. Failure is staged through the
 * environment: ScopedEnv points a variable at a server or display that isn't there, and the same
 * object is asked again. Without BV_DESKTOP_SESSION the tests skip.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QElapsedTimer>

#include "capture/QtTestSupport.h"
#include "capture/audio/AudioLevel.h"
#include "capture/audio/MicLevelMonitor.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/devices/DeviceOption.h"
#include "capture/devices/LinuxPermissionSystem.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// The session's sound server has a 440 Hz sine of amplitude 0.5 as its default source.
constexpr float kSineRms = 0.35355339f;

// GTEST_SKIP returns from SetUp, so without the session neither the Qt application is made nor the
// test body run.
class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    testing::ensureQtApplication();
  }
};

// Sets an environment variable for one block.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because setenv may invalidate the text getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was missing is removed again; setting it to an empty text would not be the
    // same state.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(DesktopSession, TheSoundServersSourcesAreTheMicrophones) {
  PulseAudioSystem audio;
  const auto microphones = audio.microphones();
  ASSERT_FALSE(microphones.empty());
  for (const auto& m : microphones) EXPECT_EQ(m.uniqueID.find(".monitor"), std::string::npos) << m.uniqueID;
  const auto mic = audio.defaultMicrophone();
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->uniqueID, "sine");
  EXPECT_EQ(mic->channels, 2);
  EXPECT_GT(mic->sampleRate, 0);
  EXPECT_FALSE(DeviceOption::microphones(audio).front().isBluetooth);
  EXPECT_EQ(DeviceOption::preferredMicrophoneID(audio), "sine");
  EXPECT_EQ(audio.authorization(), AuthorizationStatus::authorized);

  // No server at all is not a refusal: nothing is known yet.
  ScopedEnv gone("PULSE_SERVER", "unix:/nonexistent/brevanto/native");
  // The object is the one that said authorized above, so the answer has to follow the server as it
  // is now, not an earlier reply.
  EXPECT_EQ(audio.authorization(), AuthorizationStatus::notDetermined);
  EXPECT_FALSE(audio.defaultMicrophone());
}

TEST_F(DesktopSession, TheLevelMeterHearsTheSineAtMostFifteenTimesASecond) {
  PulseAudioSystem audio;
  MicLevelMonitor monitor(audio);
  monitor.start();
  // The first level may take a moment while the stream opens.
  ASSERT_TRUE(testing::waitFor(monitor.levels().next(), 5s));
  // Started only after the first level, so the time the stream took to open doesn't lower the
  // measured rate.
  QElapsedTimer timer;
  timer.start();
  int levels = 0;
  while (timer.elapsed() < 2000) {
    const auto level = testing::waitFor(monitor.levels().next(), 500ms);
    // Both layers must hold a value: the wait's result, empty after 500 ms, and the level inside
    // it.
    ASSERT_TRUE(level && *level) << "levels stopped coming";
    EXPECT_NEAR(**level, meterLevel(kSineRms), 0.01);
    ++levels;
  }
  monitor.stop();
  // The last wait can run past the 2000 ms, so the bounds use the time really taken. For 2.0 s
  // they allow 20 to 31 levels; the extra one is for a level right at the edge.
  const double seconds = static_cast<double>(timer.elapsed()) / 1000;
  EXPECT_LE(levels, 15 * seconds + 1);
  EXPECT_GE(levels, 10 * seconds) << "far fewer levels than the meter can give";
}

TEST_F(DesktopSession, ScreenAndMicrophoneAreGrantedWhereTheyAnswer) {
  SyntheticCameraSystem cameras;
  PulseAudioSystem audio;
  LinuxPermissionSystem system(cameras, audio);
  {
    PermissionsModel model(system);
    EXPECT_EQ(model.screen(), PermissionState::granted);
    EXPECT_EQ(model.microphone(), PermissionState::granted);
    EXPECT_EQ(model.camera(), PermissionState::notDetermined);  // no camera to open
    // Added only now, so the same model is seen going from notDetermined to granted on request.
    cameras.add({"cam", "Camera", {syntheticFormat(640, 360)}});
    testing::finish(model.request(PermissionKind::camera));
    EXPECT_EQ(model.camera(), PermissionState::granted);
  }
  ScopedEnv noDisplay("DISPLAY", ":4999");
  // A new model, made after DISPLAY changed: it starts at notDetermined and becomes denied only
  // once the screen is requested.
  PermissionsModel model(system);
  EXPECT_EQ(model.screen(), PermissionState::notDetermined);
  testing::finish(model.request(PermissionKind::screen));
  EXPECT_EQ(model.screen(), PermissionState::denied);
}

}  // namespace
}  // namespace brevanto
