/*
 * Checks how interrupted takes become projects: each test puts bundles with a recording marker and
 * track files into a scratch folder, runs a recovery pass, then reads back the marker, the
 * manifest and the log. A marker alone leads to a new manifest made from it and the tracks that
 * are usable. A marker beside a saved manifest leads to late tracks being added to that manifest.
 * The marker goes once a take is settled, and stays when the take has nothing playable, is refused
 * or locked, or is newer than the cutoff.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "capture/QtTestSupport.h"
#include "capture/recovery/RecoveryFixtures.h"
#include "capture/session/FolderLock.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/TakeRecovery.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Track = ProjectBundle::Track;

// LogCapture listens under this name; recovery must log under it too, or the lines counted below
// would not be found.
constexpr const char* kCapture = "com.morvalen.Brevanto.capture";

// The file name doubles as name and device ID, so entries made here differ only by file and by
// `isMain`.
Manifest::CameraInfo camera(const std::string& file, bool isMain) {
  Manifest::CameraInfo c;
  c.file = file;
  c.name = file;
  c.deviceID = file;
  c.size = {640, 480};
  c.isMain = isMain;
  return c;
}

class TakeRecoveryTest : public ScratchTest {
 protected:
  // A pass over the scratch folder alone, with now as its cutoff. The markers from takeWithMarker
  // are dated an hour back, so they count as left over from before.
  std::vector<ProjectBundle> recover() { return recoverInterruptedTakesNow({dir}, fs::file_time_type::clock::now()); }
  static bool hasMarker(const ProjectBundle& b) { return fs::exists(b.url / ProjectBundle::recordingMarkerFile); }
  static bool hasManifest(const ProjectBundle& b) { return fs::exists(b.url / ProjectBundle::manifestFile); }
  static Manifest saved(const ProjectBundle& b) { return Manifest::load(b.url); }
  // Lives as long as the test, so lines from several passes add up.
  LogCapture log{kCapture};
};

TEST_F(TakeRecoveryTest, AKilledTakeBecomesAProjectOfTheTracksThatSurvived) {
  const Manifest marker = startedManifest({Track::screen, Track::microphone, Track::camera, Track::systemAudio});
  const auto take = takeWithMarker(dir, "Recording 2026-06-01 at 10.00.00", marker);
  // The marker promises four tracks, but only these two files exist; the manifest has to follow
  // the files.
  for (const char* name : {"screen.mov", "mic.mov"}) fs::copy_file(killedTake() / name, take.url / name);

  ASSERT_EQ(recover(), std::vector<ProjectBundle>{take});
  EXPECT_FALSE(hasMarker(take));
  const Manifest m = saved(take);
  EXPECT_EQ(m.tracks, (std::vector<Track>{Track::screen, Track::microphone}));
  // At least 5.5 - 2.1 = 3.4 s must survive: fragments close at least every 2 s, and the one being
  // written at the kill is lost.
  EXPECT_GE(m.duration, kKilledTakeSeconds - 2.1);
  EXPECT_FALSE(m.cameraName || m.cameraSize || m.bubble) << "no camera track, no camera fields";
  // Everything else is the marker's.
  EXPECT_EQ(m.createdAt, marker.createdAt);
  EXPECT_EQ(m.preset, marker.preset);
  EXPECT_EQ(m.screenSize, marker.screenSize);
  EXPECT_EQ(m.pauseCount, 2);
  EXPECT_EQ(m.droppedFrames, 3);
  for (const char* name : {"screen.mov", "mic.mov"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(decodesCleanly(take.url / name));
  }
  // The length is taken from the saved manifest, because how much a killed writer got onto the
  // disk varies from run to run.
  const std::string line = fmt::format(
      "Recovered interrupted take Recording 2026-06-01 at 10.00.00: {:.1f} s, "
      "screen,microphone",
      m.duration);
  EXPECT_EQ(log.count(line), 1) << ::testing::PrintToString(log.lines());
}

TEST_F(TakeRecoveryTest, EveryKindIsProbedAndTheLongestUsableTrackGivesTheDuration) {
  // The marker knew only of the screen; a microphone and a camera were recorded too.
  const auto take = takeWithMarker(dir, "Take", startedManifest({Track::screen}));
  // Sound alone will do for the screen and the camera here, as a track is judged by how long it
  // plays. The camera's 0.11 s is 5280 samples and counts; the system audio's 0.1 s is 4800 and
  // doesn't.
  makeExactTone(take.fileURL(Track::screen), samplesFor(12.34));
  makeExactTone(take.fileURL(Track::microphone), samplesFor(12.5));
  makeExactTone(take.fileURL(Track::camera), samplesFor(0.11));
  makeExactTone(take.fileURL(Track::systemAudio), samplesFor(0.1));  // too short to count

  ASSERT_EQ(recover().size(), 1U);
  const Manifest m = saved(take);
  // The tracks come in a fixed order, whatever the marker listed: the camera stands before the
  // microphone.
  EXPECT_EQ(m.tracks, (std::vector<Track>{Track::screen, Track::camera, Track::microphone}));
  // The microphone's 12.5 s wins over the screen's 12.34 s.
  EXPECT_DOUBLE_EQ(m.duration, 12.5);
  EXPECT_EQ(m.cameraName, "Desk Camera") << "kept with the camera track";
  EXPECT_TRUE(m.bubble);
  EXPECT_EQ(log.count("Recovered interrupted take Take: 12.5 s, screen,camera,microphone"), 1);
}

TEST_F(TakeRecoveryTest, AFileIsUsableOnlyWhenItPlaysForMoreThanATenthOfASecond) {
  makeExactTone(dir / "tenth.mov", samplesFor(0.1));
  makeExactTone(dir / "longer.mov", samplesFor(0.11));
  writeFileAtomically(dir / "garbage.mov", std::string(3000, 'x'));
  // The link points to a file that is usable by itself, so it is refused for being a link.
  fs::create_symlink(dir / "longer.mov", dir / "link.mov");
  const struct {
    const char* file;
    std::optional<double> seconds;
  } cases[] = {{"tenth.mov", std::nullopt},
               {"longer.mov", 0.11},
               {"garbage.mov", std::nullopt},
               {"missing.mov", std::nullopt},
               {"link.mov", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Compared without tolerance: 5280 samples at 48 kHz must come back as exactly 0.11, and an
    // unusable file as no value, not as 0.
    EXPECT_EQ(RecordingSession::usableDuration(dir / c.file), c.seconds);
  }
}

TEST_F(TakeRecoveryTest, ATakeWithoutPlayableMediaKeepsItsMarkerAndIsTriedAgain) {
  const auto take = takeWithMarker(dir, "Empty", startedManifest({Track::screen, Track::microphone}));
  // Two ways to be unplayable: a file with no bytes and one with bytes that are no movie.
  writeFileAtomically(take.fileURL(Track::screen), "");
  writeFileAtomically(take.fileURL(Track::microphone), std::string(2000, 'x'));
  // The second pass shows that the first left the take open to another try. The log keeps its
  // lines, so the count equals the number of the pass: 1, then 2.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(recover().empty());
    EXPECT_TRUE(hasMarker(take));
    EXPECT_FALSE(hasManifest(take));
    EXPECT_EQ(log.count("Interrupted take Empty had no playable media"), run);
  }
  EXPECT_EQ(readFile(take.fileURL(Track::microphone)).size(), 2000U) << "nothing of the take is deleted";
}

TEST_F(TakeRecoveryTest, TakesThatAreNotOursToRepairAreLeftAsTheyAre) {
  // A marker naming a camera file outside its bundle.
  for (const std::string& file : {std::string("../elsewhere.mov"), (dir / "elsewhere.mov").string()}) {
    SCOPED_TRACE(file);
    // The file outside exists and plays, so the take is refused for where the path leads and not
    // for missing media. One path climbs out of the bundle, the other is absolute.
    makeExactTone(dir / "elsewhere.mov", samplesFor(1));
    Manifest marker = startedManifest({Track::screen});
    marker.cameras = std::vector<Manifest::CameraInfo>{camera(file, true)};
    const auto take = takeWithMarker(dir, "Outside", marker);
    makeExactTone(take.fileURL(Track::screen), samplesFor(1));
    EXPECT_TRUE(recover().empty());
    EXPECT_TRUE(hasMarker(take));
    EXPECT_FALSE(hasManifest(take));
    // The next round uses the same bundle name and must start without this one's files.
    fs::remove_all(take.url);
  }
  // A marker that is not a manifest, and a take still locked by its recorder.
  const auto unreadable = takeWithMarker(dir, "Unreadable", startedManifest({Track::screen}));
  writeFileAtomically(unreadable.url / ProjectBundle::recordingMarkerFile, "{\"version\":");
  // Writing the marker again made it new; it is dated back so that its age can't be why the take
  // is left alone.
  fs::last_write_time(unreadable.url / ProjectBundle::recordingMarkerFile,
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto locked = takeWithMarker(dir, "Locked", startedManifest({Track::screen}));
  // Both takes have a playable screen track, so without the broken marker or the lock they would
  // be recovered.
  for (const auto& take : {unreadable, locked}) makeExactTone(take.fileURL(Track::screen), samplesFor(1));
  // Kept in a variable to the end of the test, so that the folder is still locked during the pass.
  const auto lock = FolderLock::tryLock(locked.url);
  ASSERT_EQ(lock.first, FolderLock::Outcome::locked);

  EXPECT_TRUE(recover().empty());
  for (const auto& take : {unreadable, locked}) {
    SCOPED_TRACE(take.name());
    EXPECT_TRUE(hasMarker(take));
    EXPECT_FALSE(hasManifest(take));
  }
}

TEST_F(TakeRecoveryTest, LateTracksJoinTheSavedManifest) {
  Manifest marker = startedManifest({Track::screen, Track::microphone, Track::camera, Track::systemAudio});
  marker.cameras = std::vector<Manifest::CameraInfo>{camera("camera.mov", true), camera("camera-2.mov", false),
                                                     camera("camera-3.mov", false)};
  const auto take = takeWithMarker(dir, "Late", marker);
  // The saved manifest differs from the marker in each field under test: two tracks and the
  // camera's name are absent, the camera's size conflicts, and only the second camera is listed.
  Manifest savedManifest = marker;
  savedManifest.tracks = {Track::screen, Track::microphone};
  savedManifest.duration = 7.25;
  savedManifest.cameraName.reset();
  savedManifest.cameraSize = Manifest::Size{1, 1};
  savedManifest.cameras = std::vector<Manifest::CameraInfo>{marker.cameras->at(1)};
  savedManifest.write(take.url);
  // Only the late files are made. screen.mov and mic.mov don't exist, yet their tracks must stay:
  // what is already saved isn't dropped for a missing file.
  for (const char* file : {"camera.mov", "camera-2.mov", "camera-3.mov", "system.mov"})
    makeExactTone(take.url / file, samplesFor(0.5));

  ASSERT_EQ(recover(), std::vector<ProjectBundle>{take});
  EXPECT_FALSE(hasMarker(take));
  const Manifest m = saved(take);
  EXPECT_EQ(m.tracks, (std::vector<Track>{Track::screen, Track::microphone, Track::camera, Track::systemAudio}));
  EXPECT_DOUBLE_EQ(m.duration, 7.25) << "the duration stays";
  EXPECT_EQ(m.cameraName, "Desk Camera") << "absent: the marker's";
  EXPECT_EQ(m.cameraSize, (Manifest::Size{1, 1})) << "present: kept";
  ASSERT_TRUE(m.cameras);
  std::vector<std::string> files;
  for (const auto& c : *m.cameras) files.push_back(c.file);
  // The saved entry stays first, and the marker's others follow in the marker's order.
  EXPECT_EQ(files, (std::vector<std::string>{"camera-2.mov", "camera.mov", "camera-3.mov"}))
      << "matched by file: none twice";
  // The line names the added track kinds first, then the added camera files, so the main camera
  // appears as `camera` and as `camera.mov`.
  EXPECT_EQ(log.count("Added late tracks to Late: camera,systemAudio,camera.mov,camera-3.mov"), 1)
      << ::testing::PrintToString(log.lines());
}

TEST_F(TakeRecoveryTest, LateTracksThatNeverBecameUsableOnlyRemoveTheMarker) {
  const Manifest marker = startedManifest({Track::screen, Track::systemAudio});
  const auto take = takeWithMarker(dir, "Nothing late", marker);
  Manifest savedManifest = marker;
  savedManifest.tracks = {Track::screen};
  savedManifest.write(take.url);
  const std::string before = readFile(take.url / ProjectBundle::manifestFile);
  // At exactly 0.1 s the track is too short to be usable, so nothing is left to add.
  makeExactTone(take.fileURL(Track::systemAudio), samplesFor(0.1));

  // The result lists only takes that the pass changed; dropping a marker that is no longer needed
  // doesn't count and isn't logged.
  EXPECT_TRUE(recover().empty());
  EXPECT_FALSE(hasMarker(take));
  EXPECT_EQ(readFile(take.url / ProjectBundle::manifestFile), before);
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST_F(TakeRecoveryTest, TheApplicationsPassRunsOffTheMainThreadAndFindsOnlyTakesBeforeItsCutoff) {
  ensureQtApplication();
  const auto older = takeWithMarker(dir, "Older", startedManifest({Track::screen}));
  const auto newer = takeWithMarker(dir, "Newer", startedManifest({Track::screen}));
  for (const auto& take : {older, newer}) makeExactTone(take.fileURL(Track::screen), samplesFor(1));
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  // The newer marker is 30 s old and the cutoff lies a minute back, so it is left for its age
  // alone; the older one, an hour old, is well before the cutoff.
  fs::last_write_time(newer.url / ProjectBundle::recordingMarkerFile, cutoff + std::chrono::seconds(30));

  // The second folder doesn't exist, like a drive that isn't connected; it must not keep the first
  // from being searched.
  const auto repaired = finish(RecordingSession::recoverInterruptedTakes({dir, dir / "unplugged"}, cutoff));
  EXPECT_EQ(repaired, std::vector<ProjectBundle>{older});
  EXPECT_TRUE(hasMarker(newer));
}

}  // namespace
}  // namespace brevanto
