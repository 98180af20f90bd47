#include "editor/TimelineMediaLoading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include <QCoreApplication>
#include <QPointer>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/RecordingWaveform.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/media/MediaHeaders.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace TimelineMediaLoading {

std::vector<double> filmstripTimes(double durationMs, int density) {
  if (!std::isfinite(durationMs) || durationMs <= 0 || density < 1) return {};
  const double whole = std::floor(durationMs / 2000);
  const double count = std::clamp(whole * density, 4.0, 60.0 * density);
  // A count past what an int holds is no filmstrip anyone asked for.
  if (count > double(std::numeric_limits<int>::max())) return {};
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
    // A background job beside the player's own decoders: FFmpeg's own choice (a
    // thread per core, each holding pictures in flight) held some hundred MiB
    // while the window opened, for thumbnails that come a few a minute apart.
    options.decodeThreads = kFilmstripDecodeThreads;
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
  if (!std::isfinite(durationMs) || durationMs < 0 || buckets < 1) return std::nullopt;
  // The samples expected over the length the caller knows, shared out in equal runs
  // per bucket (at least one sample each); samples past the expected ones all land
  // in the last bucket, and buckets past the end of shorter sound stay silent.
  const double wanted = std::min(durationMs / 1000 * kWaveformRate, 9.0e15);
  const std::int64_t expected = std::max<std::int64_t>(1, static_cast<std::int64_t>(wanted));
  const std::int64_t perBucket = std::max<std::int64_t>(1, expected / buckets);
  const auto last = static_cast<std::int64_t>(buckets - 1);
  std::vector<float> peaks(std::size_t(buckets), 0.0f);
  try {
    AudioTrackReader reader(audio);
    // On the take's time, as the timeline shows it.
    reader.start(AudioFormat{kWaveformRate, 1, AudioFormat::SampleType::float32, true}, std::nullopt, 1,
                 AudioTrackReader::Placement::onTrackClock);
    std::vector<std::uint8_t> bytes;
    std::vector<float> samples;
    std::size_t frames = 0;
    std::int64_t position = 0;
    while (reader.next(bytes, frames)) {
      if (cancelled) return std::nullopt;
      const std::size_t n = std::min(frames, bytes.size() / sizeof(float));
      if (n == 0) continue;
      samples.resize(n);
      std::memcpy(samples.data(), bytes.data(), n * sizeof(float));
      for (std::size_t i = 0; i < n;) {
        const std::int64_t at = position + std::int64_t(i);
        const std::size_t bucket = std::size_t(std::min(at / perBucket, last));
        // Past the last bucket's start the run goes to the buffer's end.
        const std::size_t run =
            at / perBucket >= last ? n - i : std::min(std::size_t(perBucket - at % perBucket), n - i);
        float peak = 0;
        for (std::size_t k = i; k < i + run; ++k)
          if (std::isfinite(samples[k])) peak = std::max(peak, std::abs(samples[k]));
        peaks[bucket] = std::max(peaks[bucket], peak);
        i += run;
      }
      position += std::int64_t(n);
    }
  } catch (const std::exception&) {
    // Sound that cannot be read shows its blocks without a wave.
    return std::nullopt;
  }
  Waveform wave;
  wave.durationMs = durationMs;
  wave.levels.reserve(peaks.size());
  // Square roots lift quiet speech into view; a full-scale peak is 1.
  for (const float peak : peaks) wave.levels.push_back(std::sqrt(std::min(peak, 1.0f)));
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

void TimelineMediaLoader::run(std::function<void()> job) {
  if (held_)
    waiting_.push_back(std::move(job));
  else
    pool_.start(std::move(job));
}

void TimelineMediaLoader::release() {
  if (!held_) return;
  held_ = false;
  // Jobs cancelled meanwhile return at once.
  for (auto& job : std::exchange(waiting_, {})) pool_.start(std::move(job));
}

void TimelineMediaLoader::loadTimelineMedia() {
  if (!model_.manifest()) return;
  const double durationMs = model_.manifest()->duration * 1000;
  auto cancelled = restart(waveformCancel_);
  if (const auto sound = TimelineMediaLoading::recordingSoundFile(*model_.manifest(), model_.project()))
    run([load = loaders_.waveform, sound = *sound, durationMs, cancelled, self = QPointer<QObject>(this)] {
      if (*cancelled) return;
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
  run([load = loaders_.filmstrip, video, durationMs, density, cancelled, self = QPointer<QObject>(this)] {
    if (*cancelled) return;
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
  run([loaders = loaders_, entries = std::move(entries), cancelled, self = QPointer<QObject>(this)] {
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
