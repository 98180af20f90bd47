/*
 * Checks the recorder's state apart from real takes: the settings it reads and writes, the signals
 * it sends, the process-wide flag tied to its phase, and the last recording it follows when a
 * project moves. Settings live in an in-memory store that counts writes, so a test can tell a
 * silent assignment from one that was not stored. Phases are set directly, with no session
 * running. A stored value is read when a recorder is made, so it has to be in the store before
 * make().
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "capture/TakeInProgress.h"
#include "capture/recorder/RecorderTestSupport.h"

namespace brevanto {
namespace {

using Phase = RecorderModel::Phase;
using testing::RecorderTest;

TEST_F(RecorderTest, AFirstLaunchReadsTheDefaults) {
  auto& r = make();
  EXPECT_EQ(r.preset(), RecordingPreset::high);
  EXPECT_TRUE(r.captureMicrophone());
  EXPECT_TRUE(r.captureSystemAudio());
  EXPECT_TRUE(r.countdownEnabled());
  EXPECT_FALSE(r.transcribeWhileRecording());
  EXPECT_EQ(r.cameraID(), std::nullopt);
  EXPECT_EQ(r.microphoneID(), std::nullopt);
  EXPECT_TRUE(r.extraCameraIDs().empty());
  EXPECT_EQ(r.cameraFiles(), CameraFiles::bestQuality);
  EXPECT_EQ(r.phase(), Phase::idle());
  EXPECT_EQ(r.stats(), RecordingStats{});
  // The two are the fixture's cam-a and cam-b.
  EXPECT_EQ(r.cameras().size(), 2u) << "the devices are listed at creation";
  EXPECT_TRUE(r.displays().empty()) << "displays wait for a listing";
}

// A preset text that is not known, such as \"ultra\", gives the same high preset as an empty
// store, and the odd text stays stored as it was.
TEST_F(RecorderTest, StoredSettingsAreReadAndOddTextsGiveTheDefault) {
  const struct {
    std::string preset;
    RecordingPreset expected;
  } cases[] = {
      {"master", RecordingPreset::master}, {"compact", RecordingPreset::compact}, {"ultra", RecordingPreset::high}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    // A new store for each row keeps the last row's values out; make() then builds a recorder that
    // reads this one.
    defaults = std::make_shared<MemoryDefaults>();
    defaults->setText(RecorderModel::kPresetKey, c.preset);
    defaults->setBoolean(RecorderModel::kCountdownEnabledKey, false);
    defaults->setBoolean(RecorderModel::kTranscribeWhileRecordingKey, true);
    defaults->setText(RecorderModel::kCameraIDKey, "cam-a");
    defaults->setTexts(RecorderModel::kExtraCameraIDsKey, {"cam-b"});
    defaults->setText(RecorderModel::kCameraFilesKey, "smallest");
    auto& r = make();
    EXPECT_EQ(r.preset(), c.expected);
    EXPECT_FALSE(r.countdownEnabled());
    EXPECT_TRUE(r.transcribeWhileRecording());
    EXPECT_EQ(r.cameraID(), "cam-a");
    EXPECT_EQ(r.extraCameraIDs(), std::vector<std::string>{"cam-b"});
    EXPECT_EQ(r.cameraFiles(), CameraFiles::smallest);
    EXPECT_EQ(defaults->text(RecorderModel::kPresetKey), c.preset) << "reading writes nothing back";
  }
}

// Signals follow changes of value, while the store is written on each assignment. Code that counts
// on one of them must not expect the other to behave alike.
TEST_F(RecorderTest, EqualAssignmentsAreSilentButSettingsAreWrittenBack) {
  auto& r = make();
  QSignalSpy camera(&r, &RecorderModel::cameraIDChanged);
  r.setCameraID("cam-a");
  EXPECT_EQ(camera.count(), 1);
  // The count is taken after the first assignment, so the check below sees just what the repeated
  // one adds.
  const int writes = defaults->writes(RecorderModel::kCameraIDKey);
  r.setCameraID("cam-a");
  EXPECT_EQ(camera.count(), 1) << "the same id again notifies nobody";
  EXPECT_EQ(defaults->writes(RecorderModel::kCameraIDKey), writes + 1) << "but is written again";
  r.setCameraID(std::nullopt);
  EXPECT_EQ(camera.count(), 2);
  EXPECT_FALSE(defaults->values().contains(RecorderModel::kCameraIDKey)) << "none removes the key";

  r.setPreset(RecordingPreset::master);
  r.setCaptureSystemAudio(false);
  r.setExtraCameraIDs({"cam-b", "cam-a"});
  EXPECT_EQ(defaults->text(RecorderModel::kPresetKey), "master");
  EXPECT_EQ(defaults->boolean(RecorderModel::kCaptureSystemAudioKey), false);
  // The order of the extra cameras is kept as given, not sorted.
  EXPECT_EQ(defaults->texts(RecorderModel::kExtraCameraIDsKey), (std::vector<std::string>{"cam-b", "cam-a"}));

  // Three assignments give two signals: to the display, then to the area. The third compares equal
  // by value although it is a new object.
  QSignalSpy target(&r, &RecorderModel::targetChanged);
  r.setTarget(CaptureTarget{CaptureTarget::Display{1}});
  r.setTarget(CaptureTarget{CaptureTarget::Area{1, {0, 0, 100, 50}}});
  r.setTarget(CaptureTarget{CaptureTarget::Area{1, {0, 0, 100, 50}}});
  EXPECT_EQ(target.count(), 2) << "an equal area is no change";
}

// takeInProgress() is true from the first countdown second through saving and false again at idle,
// so whoever reads it also sees a take that has not begun to record or is still being written.
TEST_F(RecorderTest, ThePhaseKeepsTakeInProgress) {
  auto& r = make();
  QSignalSpy phases(&r, &RecorderModel::phaseChanged);
  // The recorder starts idle, so this assignment changes nothing and must not signal.
  r.setPhase(Phase::idle());
  EXPECT_EQ(phases.count(), 0);
  EXPECT_FALSE(takeInProgress());
  r.setPhase(Phase::countdown(3));
  EXPECT_TRUE(takeInProgress());
  r.setPhase(Phase::countdown(2));
  EXPECT_EQ(phases.count(), 2) << "another second is a change";
  r.setPhase(Phase::saving());
  EXPECT_TRUE(takeInProgress());
  r.setPhase(Phase::idle());
  EXPECT_FALSE(takeInProgress());
}

TEST_F(RecorderTest, AMovedProjectIsFollowed) {
  auto& r = make();
  std::vector<std::filesystem::path> saved;
  r.onSaved = [&](const ProjectBundle& b) { saved.push_back(b.url); };
  // Another project, nothing moving: only the hook hears of it.
  r.setLastRecording(ProjectBundle{dir / "Take 1.brevn"});
  // onSaved is told of a moved project even when it is not the last recording; lastRecording
  // changes only for its own project.
  r.projectMoved(dir / "elsewhere" / "Other.brevn");
  EXPECT_EQ(r.lastRecording()->url, dir / "Take 1.brevn");
  // The last take itself, moved from the staging folder.
  r.setMovingTo("Archive");
  r.projectMoved(dir / "elsewhere" / "Take 1.brevn");
  EXPECT_EQ(r.lastRecording()->url, dir / "elsewhere" / "Take 1.brevn");
  // The arrival ends the move, so the name of its destination is cleared.
  EXPECT_EQ(r.movingTo(), std::nullopt);
  EXPECT_EQ(saved, (std::vector<std::filesystem::path>{dir / "elsewhere" / "Other.brevn",
                                                       dir / "elsewhere" / "Take 1.brevn"}));
  // The exact count also shows that making the recorder and setting its last recording measure
  // nothing.
  EXPECT_EQ(freeSpaceFolders.size(), 2u) << "each move measures the free space again";
}

}  // namespace
}  // namespace brevanto
