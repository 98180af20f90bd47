#pragma once
// Thread: see each part. What the timeline draws of the project's media, loaded
// away from the main thread: the screen recording's thumbnails at the timeline's
// density, and the sound levels of each sound file placed on the timeline. The
// loader keeps one job at a time on a worker of its own, one file after another;
// a new key (another density, another list of sound files) cancels the job under
// way, and what was loaded already stays.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QThreadPool>

#include "editor/timeline/scene/TimelineMedia.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {

class EditorModel;
class EditorWindowState;

namespace TimelineMediaLoading {

inline constexpr int kItemBuckets = 1000;
inline constexpr int kRecordingBuckets = 3000;
inline constexpr int kThumbnailWidth = 284, kThumbnailHeight = 160;
inline constexpr double kThumbnailToleranceSeconds = 0.5;
inline constexpr double kWaveformRate = 12000;
inline constexpr int kFilmstripDecodeThreads = 2;

// Thread: any. Where the thumbnails of a video of that length stand, in ms: the
// whole part of duration / 2000 times the density of them, at least 4 and at most
// 60 times the density, frame i at i x duration / count. None for a length that is
// not a finite number above 0, a density below 1, or a count past what an int holds.
std::vector<double> filmstripTimes(double durationMs, int density);

// Thread: any (blocks). The thumbnails of a video's first picture track, upright
// and at most 284 x 160; a time with no picture within half a second is left out.
// None when the file cannot be read or the load was cancelled.
std::optional<Filmstrip> loadFilmstrip(const std::filesystem::path& video, double durationMs, int density,
                                       const std::atomic<bool>& cancelled);

// Thread: any (blocks). The levels of a file's first sound track in `buckets`
// equal shares of durationMs, read at 12 kHz mono: each the square root of its
// share's peak magnitude (clamped to 1). Sound past durationMs counts in the last
// bucket. None when it cannot be read, was cancelled, or for no buckets or a length
// that is not a finite number of 0 or more.
std::optional<Waveform> loadWaveform(const std::filesystem::path& audio, double durationMs, int buckets,
                                     const std::atomic<bool>& cancelled);

// Thread: any (blocks). A media file's length in ms as its header states it; none
// when it cannot be read or is not a finite number.
std::optional<double> assetDurationMs(const std::filesystem::path& file);

// The recording's sound as the manifest lists it: the microphone's file, else the
// system sound's; none when it lists neither.
std::optional<std::filesystem::path> recordingSoundFile(const Manifest& manifest, const ProjectBundle& project);

// The file of every sound item on the timeline, over all tracks, each once, in
// ascending text order; empty without a document.
std::vector<std::string> audioItemFiles(const EditDocument* document);

}  // namespace TimelineMediaLoading

// What the loader reads the files with (the functions above; tests count them).
struct TimelineMediaLoaders {
  std::function<std::optional<Filmstrip>(const std::filesystem::path&, double, int, const std::atomic<bool>&)>
      filmstrip = TimelineMediaLoading::loadFilmstrip;
  std::function<std::optional<Waveform>(const std::filesystem::path&, double, int, const std::atomic<bool>&)> waveform =
      TimelineMediaLoading::loadWaveform;
  std::function<std::optional<double>(const std::filesystem::path&)> duration = TimelineMediaLoading::assetDurationMs;
};

// Thread: main. Keeps the window's filmstrip and item waveforms and hands them to
// the timeline as they arrive.
class TimelineMediaLoader : public QObject {
  Q_OBJECT
 public:
  using Loaders = TimelineMediaLoaders;
  TimelineMediaLoader(EditorModel& model, EditorWindowState& state, Loaders loaders = {}, QObject* parent = nullptr);
  ~TimelineMediaLoader() override;

  const Waveform& waveform() const { return waveform_; }  // the recording's
  const Filmstrip& filmstrip() const { return filmstrip_; }
  int filmstripDensity() const { return filmstripDensity_; }  // of the filmstrip held; 0: none
  const ItemWaveforms& itemWaveforms() const { return itemWaveforms_; }

  // The recording's wave in 3000 buckets, then the first filmstrip (density 1) of
  // the screen recording; nothing without a manifest.
  void loadTimelineMedia();
  // A denser filmstrip for the window's density; densities below 2 keep what is shown.
  void reloadFilmstrip();
  // The waveform of each sound file on the timeline not loaded yet, one after another.
  void loadItemWaveforms();

  // While held, the jobs asked for wait, in order, until released: the window holds
  // them until its player shows its first picture, which reading the files beside
  // it would delay.
  void hold() { held_ = true; }
  void release();
  bool held() const { return held_; }

  // Waits until no job runs (tests and benchmarks); jobs held wait on.
  void waitForDone() { pool_.waitForDone(); }

 signals:
  void waveformChanged();
  void filmstripChanged();
  void itemWaveformsChanged();

 private:
  // Cancels the job kept in `flag` and gives a fresh flag for the next one.
  static std::shared_ptr<std::atomic<bool>> restart(std::shared_ptr<std::atomic<bool>>& flag);
  void startFilmstrip(int density);
  // Runs a job on the worker, or keeps it for release() while held.
  void run(std::function<void()> job);

  EditorModel& model_;
  EditorWindowState& state_;
  Loaders loaders_;
  QThreadPool pool_;
  bool held_ = false;
  std::vector<std::function<void()>> waiting_;
  Waveform waveform_;
  Filmstrip filmstrip_;
  int filmstripDensity_ = 0;
  ItemWaveforms itemWaveforms_;
  std::vector<std::string> audioFiles_;
  std::shared_ptr<std::atomic<bool>> waveformCancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> filmstripCancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> wavesCancel_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace brevanto
