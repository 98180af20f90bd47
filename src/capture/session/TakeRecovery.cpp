// Recovery of interrupted takes: a manifest rebuilt from the media of a take that
// never saved, or the late tracks added to one that did.
#include "capture/session/TakeRecovery.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <QtConcurrent/QtConcurrentRun>

#include "capture/session/FolderLock.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SessionWaits.h"
#include "capture/tracks/TrackRepair.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;
using Track = ProjectBundle::Track;

namespace {

// Shorter tracks are a start that never got going.
constexpr double kShortestUsableSeconds = 0.1;
// Also the order in which a rebuilt manifest lists its tracks.
constexpr std::array<Track, 4> kProbeOrder{Track::screen, Track::camera, Track::microphone, Track::systemAudio};

std::string takeName(const ProjectBundle& bundle) { return printable(bundle.name()); }

// A missing, unreadable or malformed file gives the same empty result, which callers take as a
// reason to leave the bundle alone.
std::optional<Manifest> readManifest(const fs::path& file) {
  try {
    return Manifest::decode(readFile(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A marker naming a camera file outside its bundle (a path, "..", a link leading
// out) was not written by a take: such a bundle is left as it is.
bool namesFilesOutside(const Manifest& marker, const ProjectBundle& bundle) {
  if (!marker.cameras) return false;
  return std::any_of(marker.cameras->begin(), marker.cameras->end(),
                     [&](const Manifest::CameraInfo& c) { return !bundle.fileURL(c.file); });
}

// Both recovery paths ask this before they probe or repair any media, and a refusal also leaves
// the marker where it is.
bool refuseOutside(const Manifest& marker, const ProjectBundle& bundle) {
  if (!namesFilesOutside(marker, bundle)) return false;
  qCCritical(Log::capture(), "Interrupted take %s names files outside its folder; it is left as it is",
             takeName(bundle).c_str());
  return true;
}

void removeMarker(const fs::path& marker) {
  std::error_code ec;
  fs::remove(marker, ec);  // a marker left behind only means the next run looks again
}

}  // namespace

// Collects bundles that still have a marker older than the cutoff and that nobody holds a lock on.
// Problems with one folder or entry only skip it, so the rest are still searched.
std::vector<ProjectBundle> interruptedTakes(const std::vector<fs::path>& folders, fs::file_time_type cutoff) {
  std::vector<ProjectBundle> found;
  // A path's extension() includes the dot, so the suffix needs one as well.
  const std::string suffix = "." + std::string(ProjectBundle::extension);
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.front() == '.' || entry.path().extension() != suffix) continue;
      if (!entry.is_directory(ec) || ec) continue;
      const fs::path marker = entry.path() / ProjectBundle::recordingMarkerFile;
      if (!fs::is_regular_file(marker, ec)) continue;
      const auto written = fs::last_write_time(marker, ec);
      // Strictly older: with a cutoff of 12:00:00, a marker from 11:59:59 counts and one from
      // 12:00:00 exactly does not.
      if (ec || written >= cutoff) continue;
      // Recording now, or a track still finishing late, here or in another process.
      if (FolderLock::isHeld(entry.path())) continue;
      found.push_back(ProjectBundle{entry.path()});
    }
  }
  return found;
}

// Works on the calling thread and returns only the takes it changed.
std::vector<ProjectBundle> recoverInterruptedTakesNow(const std::vector<fs::path>& folders, fs::file_time_type cutoff) {
  std::vector<ProjectBundle> repaired;
  for (const auto& bundle : interruptedTakes(folders, cutoff)) {
    const fs::path marker = bundle.url / ProjectBundle::recordingMarkerFile;
    std::error_code ec;
    // stop writes the manifest before it removes the marker, so finding both means the take was
    // saved and may just lack late tracks. A marker alone means the take never got that far.
    const bool saved = fs::exists(bundle.url / ProjectBundle::manifestFile, ec);
    const bool done = saved ? RecordingSession::addLateTracks(bundle, marker)
                            : RecordingSession::finishInterruptedTake(bundle, marker);
    if (done) repaired.push_back(bundle);
  }
  return repaired;
}

// Moves the work to a pool thread. The closure owns the folder list, so nothing refers back to the
// caller while it runs.
QCoro::Task<std::vector<ProjectBundle>> recoverInterruptedTakes(std::vector<fs::path> folders,
                                                                fs::file_time_type cutoff) {
  auto work =
      QtConcurrent::run([folders = std::move(folders), cutoff] { return recoverInterruptedTakesNow(folders, cutoff); });
  std::vector<ProjectBundle> repaired = co_await session::awaited(std::move(work));
  co_return repaired;
}

QCoro::Task<std::vector<ProjectBundle>> RecordingSession::recoverInterruptedTakes(std::vector<fs::path> folders,
                                                                                  fs::file_time_type cutoff) {
  // The qualified name is needed: without it the call would find this member again and recurse.
  return brevanto::recoverInterruptedTakes(std::move(folders), cutoff);
}

// The length of a track worth keeping, or nothing. An unfinished file is repaired before it is
// measured, so the order of the two calls matters and asking can change the file. Exactly 0.1 s is
// still too short; 0.15 s passes. A missing file fails the first check.
std::optional<double> RecordingSession::usableDuration(const fs::path& file) {
  std::error_code ec;
  // Only a plain file: a link could lead anywhere.
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return std::nullopt;
  if (TrackRepair::repairIfUnfinished(file) == TrackRepair::Outcome::failed) return std::nullopt;
  const auto seconds = TrackRepair::duration(file);
  if (!seconds || *seconds <= kShortestUsableSeconds) return std::nullopt;
  return seconds;
}

// Keeps the entries whose file lies in the bundle and is playable, in their old order. When none
// is left the result is no list rather than an empty one, so the manifest omits it.
std::optional<std::vector<Manifest::CameraInfo>> RecordingSession::usableCameras(
    const std::optional<std::vector<Manifest::CameraInfo>>& cameras, const ProjectBundle& bundle) {
  if (!cameras) return std::nullopt;
  std::vector<Manifest::CameraInfo> usable;
  for (const auto& camera : *cameras) {
    const auto file = bundle.fileURL(camera.file);
    if (file && usableDuration(*file)) usable.push_back(camera);
  }
  if (usable.empty()) return std::nullopt;
  return usable;
}

std::string RecordingSession::trackNames(const std::vector<Track>& tracks) {
  std::string names;
  for (const auto t : tracks) names += (names.empty() ? "" : ",") + std::string(toText(t));
  return names;
}

// The marker is itself a manifest as of the take's start, so it serves as the base and only what
// the media decides is replaced. Each return of false leaves the marker in place, and a later run
// can try again.
bool RecordingSession::finishInterruptedTake(const ProjectBundle& bundle, const fs::path& marker) {
  auto manifest = readManifest(marker);
  if (!manifest || refuseOutside(*manifest, bundle)) return false;
  const std::string name = takeName(bundle);

  // Every kind is probed: the marker's own list may be short of what was recorded.
  std::vector<Track> usable;
  double duration = 0;
  for (const Track t : kProbeOrder) {
    if (const auto seconds = usableDuration(bundle.fileURL(t))) {
      usable.push_back(t);
      // The take is as long as its longest usable track: 12.0 s of screen and 12.4 s of microphone
      // give 12.4 s.
      duration = std::max(duration, *seconds);
    }
  }
  if (usable.empty()) {
    qCCritical(Log::capture(), "Interrupted take %s had no playable media", name.c_str());
    return false;
  }
  manifest->tracks = usable;
  manifest->duration = duration;
  manifest->cameras = usableCameras(manifest->cameras, bundle);
  // The marker noted the camera when the take began, whether or not its file turned out usable.
  // Without the track, its size, name and bubble would describe a picture that isn't there.
  if (std::find(usable.begin(), usable.end(), Track::camera) == usable.end()) {
    manifest->cameraSize.reset();
    manifest->cameraName.reset();
    manifest->bubble.reset();
  }
  try {
    // Written before the marker is removed. If the program ends between the two, the next run
    // finds a saved take, adds nothing and just clears the marker.
    manifest->write(bundle.url);
  } catch (const std::exception& e) {
    qCCritical(Log::capture(), "Couldn't finish interrupted take %s: %s", name.c_str(), e.what());
    return false;
  }
  removeMarker(marker);
  qCInfo(Log::capture(), "Recovered interrupted take %s: %.*f s, %s", name.c_str(), 1, duration,
         trackNames(usable).c_str());
  return true;
}

// Compares what the take set out to record with what was saved, and only adds to the saved
// manifest; its duration stays as it was. False means either a failure or nothing to add.
bool RecordingSession::addLateTracks(const ProjectBundle& bundle, const fs::path& marker) {
  const auto started = readManifest(marker);
  if (!started) return false;
  auto saved = readManifest(bundle.url / ProjectBundle::manifestFile);
  if (!saved || refuseOutside(*started, bundle)) return false;
  const std::string name = takeName(bundle);

  std::vector<std::string> added;
  // With screen, camera and systemAudio expected and only screen saved, a playable camera file is
  // added, while a system sound file that doesn't exist is passed over.
  for (const Track t : started->tracks) {
    if (std::find(saved->tracks.begin(), saved->tracks.end(), t) != saved->tracks.end()) continue;
    if (!usableDuration(bundle.fileURL(t))) continue;
    saved->tracks.push_back(t);
    added.emplace_back(toText(t));
    if (t == Track::camera) {
      // Fills gaps only: a value the saved manifest already has wins over the marker's.
      if (!saved->cameraSize) saved->cameraSize = started->cameraSize;
      if (!saved->cameraName) saved->cameraName = started->cameraName;
      if (!saved->bubble) saved->bubble = started->bubble;
    }
  }
  // Cameras are compared by file name, since the track list knows only the main one; an extra
  // camera that finished late shows up just here.
  std::vector<Manifest::CameraInfo> cameras = saved->cameras.value_or(std::vector<Manifest::CameraInfo>{});
  if (const auto usable = usableCameras(started->cameras, bundle)) {
    for (const auto& camera : *usable) {
      const bool listed = std::any_of(cameras.begin(), cameras.end(),
                                      [&](const Manifest::CameraInfo& c) { return c.file == camera.file; });
      if (listed) continue;
      cameras.push_back(camera);
      added.push_back(camera.file);
    }
  }
  // Left alone when empty, so a manifest without a camera list doesn't gain an empty one.
  if (!cameras.empty()) saved->cameras = cameras;

  // A failed write returns before the marker is removed, which keeps the late tracks within reach
  // of the next run.
  if (!added.empty()) {
    try {
      saved->write(bundle.url);
    } catch (const std::exception& e) {
      qCCritical(Log::capture(), "Couldn't add late tracks to %s: %s", name.c_str(), e.what());
      return false;
    }
  }
  // Removed even when nothing was added: the bundle was found unlocked, so no source is still
  // finishing, and the take needn't be searched again.
  removeMarker(marker);
  if (added.empty()) return false;
  std::string names;
  for (const auto& n : added) names += (names.empty() ? "" : ",") + printable(n);
  qCInfo(Log::capture(), "Added late tracks to %s: %s", name.c_str(), names.c_str());
  return true;
}

}  // namespace brevanto
