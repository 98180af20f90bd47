#include "editor/TimelineMediaLoading.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QCoreApplication>
#include <QPointer>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/RecordingWaveform.h"
#include "platform/media/MediaHeaders.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace TimelineMediaLoading {

std::vector<double> filmstripTimes(double durationMs, int density) {
  if (!std::isfinite(durationMs) || durationMs <= 0 || density < 1) return {};
  const double whole = std::floor(durationMs / 2000);
  const double count = std::clamp(whole * density, 4.0, 60.0 * density);
  std::vector<double> times;
  times.reserve(std::size_t(count));
  for (int i = 0; i < int(count); ++i) times.push_back(i * durationMs / count);
  return times;
}

std::optional<Filmstrip> loadFilmstrip(const std::filesystem::path& video, double durationMs, int density,
                                       const std::atomic<bool>& cancelled) {
  const std::vector<double> times = filmstripTimes(durationMs, density);
  if (times.empty()) return std::nullopt;
  try {
    FrameGrabber::Options options;
    options.toleranceSeconds = kThumbnailToleranceSeconds;
    options.largestSide = kThumbnailWidth;
    // A thumbnail may show the picture a little before its time.
    options.referencesOnly = true;
    options.farApart = true;
    FrameGrabber grabber(video, options);
    Filmstrip strip;
    strip.frames.reserve(times.size());
    for (const double t : times) {
      if (cancelled) return std::nullopt;
      const auto frame = grabber.frame(t / 1000);
      if (!frame) continue;
      const QImage picture(frame->pixels, frame->width, frame->height, qsizetype(frame->bytesPerRow),
                           QImage::Format_RGBA8888);
      QImage image =
          picture.width() > kThumbnailWidth || picture.height() > kThumbnailHeight
              ? picture.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
              : picture.copy();
      strip.frames.push_back({t, std::move(image)});
    }
    return strip;
  } catch (const std::exception&) {
    // A screen recording that cannot be read shows its blocks without pictures.
    return std::nullopt;
  }
}

std::optional<Waveform> loadWaveform(const std::filesystem::path& audio, double durationMs, int buckets,
                                     const std::atomic<bool>& cancelled) {
  if (!std::isfinite(durationMs) || durationMs <= 0 || buckets < 1) return std::nullopt;
  const auto shares = RecordingWaveform::read(audio, cancelled);
  if (!shares || cancelled) return std::nullopt;
  // The shares of the sound gathered into equal buckets of the duration asked for;
  // a bucket past the sound's end is silent.
  Waveform wave;
  wave.durationMs = durationMs;
  wave.levels.assign(std::size_t(buckets), 0.0f);
  const double perBucket = durationMs / buckets;
  for (std::size_t j = 0; j < shares->levels.size(); ++j) {
    const double from = double(j) * RecordingWaveform::shareMs;
    if (from >= durationMs) break;
    const double to = std::min(durationMs, from + RecordingWaveform::shareMs);
    const auto first = std::size_t(std::clamp(std::floor(from / perBucket), 0.0, double(buckets - 1)));
    const auto last = std::size_t(std::clamp(std::ceil(to / perBucket) - 1, double(first), double(buckets - 1)));
    for (std::size_t b = first; b <= last; ++b) wave.levels[b] = std::max(wave.levels[b], shares->levels[j]);
  }
  return wave;
}

std::optional<double> assetDurationMs(const std::filesystem::path& file) {
  const auto ms = mediaFacts(file).durationMs;
  if (!ms || !std::isfinite(*ms)) return std::nullopt;
  return ms;
}

std::optional<std::filesystem::path> recordingSoundFile(const Manifest& manifest, const ProjectBundle& project) {
  for (const auto track : {ProjectBundle::Track::microphone, ProjectBundle::Track::systemAudio})
    if (std::ranges::find(manifest.tracks, track) != manifest.tracks.end()) return project.fileURL(track);
  return std::nullopt;
}

std::vector<std::string> audioItemFiles(const EditDocument* document) {
  if (!document) return {};
  std::set<std::string> files;
  for (const Track& track : document->timeline.tracks)
    for (const TrackItem& item : track.items)
      if (item.kind == TrackItem::Kind::audio) files.insert(item.file);
  return {files.begin(), files.end()};
}

}  // namespace TimelineMediaLoading

namespace {

// Hands a result made on the worker to the loader on the main thread, unless the
// loader went away or the job was cancelled meanwhile.
template <typename F>
void deliver(QPointer<QObject> to, std::shared_ptr<std::atomic<bool>> cancelled, F f) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [to, cancelled, f = std::move(f)]() mutable {
        if (to && !*cancelled) f();
      },
      Qt::QueuedConnection);
}

}  // namespace

TimelineMediaLoader::TimelineMediaLoader(EditorModel& model, EditorWindowState& state, Loaders loaders, QObject* parent)
    : QObject(parent), model_(model), state_(state), loaders_(std::move(loaders)) {
  // One file at a time.
  pool_.setMaxThreadCount(1);
  pool_.setThreadPriority(QThread::LowPriority);
  connect(&model_, &EditorModel::manifestChanged, this, [this] {
    loadTimelineMedia();
    reloadFilmstrip();
  });
  connect(&state_, &EditorWindowState::filmstripDensityChanged, this, &TimelineMediaLoader::reloadFilmstrip);
  connect(&model_, &EditorModel::documentChanged, this, [this] {
    if (TimelineMediaLoading::audioItemFiles(model_.document() ? &*model_.document() : nullptr) != audioFiles_)
      loadItemWaveforms();
  });
}

TimelineMediaLoader::~TimelineMediaLoader() {
  *waveformCancel_ = true;
  *filmstripCancel_ = true;
  *wavesCancel_ = true;
  pool_.waitForDone();
}

std::shared_ptr<std::atomic<bool>> TimelineMediaLoader::restart(std::shared_ptr<std::atomic<bool>>& flag) {
  *flag = true;
  flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

void TimelineMediaLoader::loadTimelineMedia() {
  if (!model_.manifest()) return;
  const double durationMs = model_.manifest()->duration * 1000;
  auto cancelled = restart(waveformCancel_);
  if (const auto sound = TimelineMediaLoading::recordingSoundFile(*model_.manifest(), model_.project()))
    pool_.start([load = loaders_.waveform, sound = *sound, durationMs, cancelled, self = QPointer<QObject>(this)] {
      auto wave = load(sound, durationMs, TimelineMediaLoading::kRecordingBuckets, *cancelled);
      if (!wave) return;
      deliver(self, cancelled, [self, wave = std::move(*wave)]() mutable {
        auto* loader = static_cast<TimelineMediaLoader*>(self.data());
        loader->waveform_ = std::move(wave);
        emit loader->waveformChanged();
      });
    });
  // Queued after the wave: the worker takes one file at a time.
  startFilmstrip(1);
}

void TimelineMediaLoader::reloadFilmstrip() {
  const int density = state_.filmstripDensity();
  if (density < 2 || !model_.manifest()) return;
  startFilmstrip(density);
}

void TimelineMediaLoader::startFilmstrip(int density) {
  const double durationMs = model_.manifest()->duration * 1000;
  const std::filesystem::path video = model_.project().fileURL(ProjectBundle::Track::screen);
  auto cancelled = restart(filmstripCancel_);
  pool_.start([load = loaders_.filmstrip, video, durationMs, density, cancelled, self = QPointer<QObject>(this)] {
    auto strip = load(video, durationMs, density, *cancelled);
    if (!strip) return;
    deliver(self, cancelled, [self, density, strip = std::move(*strip)]() mutable {
      auto* loader = static_cast<TimelineMediaLoader*>(self.data());
      loader->filmstrip_ = std::move(strip);
      loader->filmstripDensity_ = density;
      emit loader->filmstripChanged();
    });
  });
}

void TimelineMediaLoader::loadItemWaveforms() {
  const auto& document = model_.document();
  audioFiles_ = TimelineMediaLoading::audioItemFiles(document ? &*document : nullptr);
  auto cancelled = restart(wavesCancel_);
  if (!document) return;
  // In track and item order, each file once: a file loaded before is not loaded again.
  struct Entry {
    std::string key;
    std::optional<std::filesystem::path> file;
    std::optional<double> durationMs;
  };
  std::vector<Entry> entries;
  std::set<std::string> seen;
  for (const Track& track : document->timeline.tracks)
    for (const TrackItem& item : track.items) {
      if (item.kind != TrackItem::Kind::audio || itemWaveforms_.contains(item.file)) continue;
      if (!seen.insert(item.file).second) continue;
      // A path that leaves the project is never opened.
      entries.push_back(
          {item.file, EditDocument::resolveMediaPath(item.file, model_.project().url), item.mediaDurationMs});
    }
  if (entries.empty()) return;
  pool_.start([loaders = loaders_, entries = std::move(entries), cancelled, self = QPointer<QObject>(this)] {
    for (const Entry& entry : entries) {
      if (*cancelled) return;
      if (!entry.file) continue;
      const auto durationMs = entry.durationMs ? entry.durationMs : loaders.duration(*entry.file);
      if (!durationMs || !(*durationMs > 0)) continue;
      auto wave = loaders.waveform(*entry.file, *durationMs, TimelineMediaLoading::kItemBuckets, *cancelled);
      if (!wave) continue;
      // Each shows as it arrives.
      deliver(self, cancelled, [self, key = entry.key, wave = std::move(*wave)]() mutable {
        auto* loader = static_cast<TimelineMediaLoader*>(self.data());
        loader->itemWaveforms_.insert_or_assign(key, std::move(wave));
        emit loader->itemWaveformsChanged();
      });
    }
  });
}

}  // namespace brevanto
