/*
 * Carries out the drone edits that need pixels: it measures the project's camera, matches a clip's
 * colour to it, finds a crop path for other shapes and looks for a reveal to slow down. Each
 * operation first makes sure the file may be used, reads the frames or analysis through
 * DroneFootage and hands the numbers to the model's own functions. cameraReference supplies the
 * frames that matchColour compares a clip with. No project is changed here; results go back to the
 * caller, and media errors reach it as Failure.
 */
#include "tools/DroneEditingOnFiles.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "model/project/ProjectBundle.h"
#include "model/timeline/Timemap.h"
#include "platform/media/MediaInput.h"
#include "recorded/DroneFootage.h"

namespace brevanto {

namespace {

constexpr int kMatchSide = 192;
// Limits the frames read per measurement, so its cost does not grow with the length of the
// recording.
constexpr int kMostFrames = 5;

// The grade's tables, loaded from the project; none where a file is missing.
struct Tables {
  std::optional<CubeLUT> table, input;
};

Tables tablesOf(const Grade& grade, const std::filesystem::path& bundle) {
  Tables t;
  // No path, a path outside the project and a file that doesn't load all end as none, and the
  // grade is then applied without that table.
  auto load = [&](const std::optional<std::string>& path) -> std::optional<CubeLUT> {
    if (!path) return std::nullopt;
    const auto file = EditDocument::resolveMediaPath(*path, bundle);
    return file ? CubeLUT::load(*file) : std::nullopt;
  };
  t.table = load(grade.lut);
  t.input = load(grade.inputLUT);
  return t;
}

std::vector<RgbaFrame> gradedFrames(std::vector<RgbaFrame> frames, const std::optional<Grade>& grade,
                                    const std::filesystem::path& bundle) {
  // Frames that need no colour table go back as they came, and no table is loaded for them.
  if (!grade || !grade->needsCube()) return frames;
  const Tables t = tablesOf(*grade, bundle);
  // A null pointer stands for a missing table. The tables are loaded once and must stay alive for
  // the whole loop.
  for (auto& f : frames) f = graded(f, *grade, t.table ? &*t.table : nullptr, t.input ? &*t.input : nullptr);
  return frames;
}

std::filesystem::path clipFile(const TrackItem& item, const std::filesystem::path& bundle) {
  const auto file = EditDocument::resolveMediaPath(item.file, bundle);
  if (!file)
    throw DroneEditing::Failure(item.title.empty() ? "The clip's file lies outside the project."
                                                   : item.title + ": its file lies outside the project.");
  return *file;
}

// A reading failure as one sentence for the person.
template <class F>
auto reading(F&& read) {
  // Just MediaError is translated; a Failure thrown inside the callback keeps its own sentence.
  try {
    return read();
  } catch (const MediaError& e) {
    throw DroneEditing::Failure(e.what());
  }
}

// The media the item shows from its in point, before the file's end is known.
double shownMediaMs(const TrackItem& item) {
  const auto map = item.timemap();
  const double mapped = map ? map->map(item.durationMs) : item.durationMs;
  // An unknown media length is bounded by four times the item's length. With a known one, 6000 ms
  // of media from an in point at 2000 leaves 4000, even if the time map asks for 5000.
  if (!item.mediaDurationMs) return std::min(4 * item.durationMs, mapped);
  return std::min(std::max(*item.mediaDurationMs - item.inMs, 0.0), mapped);
}

}  // namespace

DroneEditing::Reference DroneEditingOnFiles::cameraReference(const std::filesystem::path& bundle,
                                                             const Manifest& manifest, const EditDocument& document) {
  // Both refusals come before any frame is read.
  if (std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) == manifest.tracks.end())
    throw Failure("This project has no camera to match to; pass `reference` (a project with the A-camera).");
  if (!hasACamera(bundle, manifest))
    throw Failure(
        "This project's camera recording is the drone clip itself; pass `reference` (a project with the "
        "A-camera).");
  const std::filesystem::path camera = bundle / ProjectBundle::fileName(ProjectBundle::Track::camera);
  return reading([&] {
    const double duration = DroneFootage::durationMs(camera);
    std::vector<const Timeline::Segment*> segments;
    for (const auto& s : document.timeline.segments)
      if (!s.isFreeze()) segments.push_back(&s);
    std::vector<const Timeline::Segment*> chosen = segments;
    if (segments.size() > kMostFrames) {
      chosen.clear();
      // Spreads the picks over the edit: 12 segments give a step of 2 and the picks 0, 2, 4, 6, 8
      // and 10. That is six, so the count is cut to five below.
      const std::size_t step = segments.size() / kMostFrames;
      for (std::size_t i = 0; i < segments.size(); i += step) chosen.push_back(segments[i]);
    }
    const std::size_t read = std::min<std::size_t>(chosen.size(), kMostFrames);
    // A lone segment gives all five frames, several give one each from their middle. A segment
    // from 1000 to 11000 ms is read at 2000, 4000, 6000, 8000 and 10000.
    const int k = chosen.size() == 1 ? kMostFrames : 1;
    std::vector<double> times;
    for (std::size_t i = 0; i < read; ++i) {
      const auto& s = *chosen[i];
      // Held to the end of the file; a segment that starts beyond it is skipped.
      const double span = std::min(duration - s.sourceStartMs, s.sourceEndMs - s.sourceStartMs);
      if (!(span > 0)) continue;
      for (int j = 0; j < k; ++j) times.push_back(s.sourceStartMs + (j + 0.5) * span / k);
    }
    std::vector<RgbaFrame> frames = DroneFootage::frames(camera, times, kMatchSide);
    // When the segments gave nothing, the whole recording is sampled instead, at the middle of
    // five equal parts.
    if (frames.empty() && duration > 0) {
      times.clear();
      for (int j = 0; j < kMostFrames; ++j) times.push_back((j + 0.5) * duration / kMostFrames);
      frames = DroneFootage::frames(camera, times, kMatchSide);
    }
    if (frames.empty()) throw Failure("No frames could be read from the camera.");
    // Graded as the project shows the camera, so a clip is matched to the picture in the edit and
    // not to the raw recording.
    Reference graded = gradedFrames(std::move(frames), document.grade, bundle);
    // A camera whose frames hold nothing to measure is no reference at all.
    if (!labStatistics(graded, false)) throw Failure("The A-camera has no usable frames to match to.");
    return graded;
  });
}

SceneMatch DroneEditingOnFiles::matchColour(const TrackItem& item, const std::filesystem::path& bundle,
                                            const Reference& reference, double strength) {
  const std::string noFrames =
      (item.title.empty() ? std::string("This clip") : item.title) + ": no usable frames to match.";
  // Measured as the clip's own conversion shows it: no look and no earlier match.
  Grade conversion = item.grade.value_or(Grade{});
  conversion.look.reset();
  conversion.lut.reset();
  conversion.match.reset();
  const std::filesystem::path file = clipFile(item, bundle);
  std::vector<RgbaFrame> frames = reading([&] {
    // The file's real length is used next to the item's own facts, which may lack it. With nothing
    // left after the in point, no times are made and no frames are read.
    const double usable = std::min(DroneFootage::durationMs(file) - item.inMs, shownMediaMs(item));
    std::vector<double> times;
    if (usable > 0)
      for (int j = 0; j < kMostFrames; ++j) times.push_back(item.inMs + (j + 0.5) * usable / kMostFrames);
    return times.empty() ? std::vector<RgbaFrame>{} : DroneFootage::frames(file, times, kMatchSide);
  });
  frames = gradedFrames(std::move(frames), conversion, bundle);
  const auto drone = labStatistics(frames, true);
  if (!drone) throw Failure(noFrames);
  const auto camera = labStatistics(reference, false);
  if (!camera) throw Failure("The A-camera has no usable frames to match to.");
  return sceneMatch(*drone, *camera, strength);
}

DroneEditing::Reframed DroneEditingOnFiles::reframe(const TrackItem& item, const std::filesystem::path& bundle,
                                                    AerialFrame::Follow follow, bool level,
                                                    std::optional<Box> subjectBox) {
  using Follow = AerialFrame::Follow;
  const std::filesystem::path file = clipFile(item, bundle);
  return reading([&] {
    const double to = item.inMs + playingMediaMs(item, DroneFootage::durationMs(file));
    // Following a subject reads the clip twice, at two sizes: both passes run at once.
    std::future<std::vector<TrackedPoint>> tracking;
    if (follow == Follow::subject)
      tracking =
          std::async(std::launch::async, [&] { return DroneFootage::trackSubject(file, item.inMs, to, subjectBox); });
    // Runs on this thread while the tracker works on another. The tracker refers to locals here,
    // which is sound because a future from `std::async` waits in its destructor, even if this call
    // throws.
    const auto samples = DroneFootage::analyse(file, item.inMs, to);
    Reframed out;
    out.frame.level = level;
    if (follow == Follow::subject) {
      // Waits for the tracker and passes on its error, if it had one.
      const auto tracked = tracking.get();
      if (!tracked.empty()) {
        out.used = out.frame.follow = Follow::subject;
        // Centred points from the analysis are the base, the tracked positions are laid over them,
        // and smoothing comes last so that it evens out the combined path.
        out.frame.points =
            AerialFrame::smoothedPoints(followingSubject(framingPoints(samples, Follow::center), tracked));
        return out;
      }
      follow = Follow::scene;  // nothing to follow: where the eye goes instead
    }
    // Records what was really followed, which after the fallback differs from what was asked;
    // reframeAerial compares the two for its note.
    out.used = out.frame.follow = follow;
    out.frame.points = AerialFrame::smoothedPoints(framingPoints(samples, follow));
    return out;
  });
}

RevealRamp DroneEditingOnFiles::revealRamp(const TrackItem& item, const std::filesystem::path& bundle,
                                           std::optional<double> atMs, double timelineFps) {
  const std::filesystem::path file = clipFile(item, bundle);
  return reading([&] {
    const double duration = DroneFootage::durationMs(file);
    // The whole clip's analysis is kept beside it, so a second ramp reads no frames;
    // the ramp itself looks only at the part the item plays.
    std::vector<DroneFrameSample> samples;
    // With a position given there is nothing to search for, so the analysis is skipped and the
    // samples stay empty.
    if (!atMs) samples = DroneFootage::clipAnalysis(file);
    // The namespace is spelled out because this method's own name hides the free function.
    return brevanto::revealRamp(item, samples, duration, atMs, timelineFps);
  });
}

}  // namespace brevanto
