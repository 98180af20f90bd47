/*
 * Turns an edit, or an existing movie, into a picture source and a sound source, settles the gain
 * by metering the sound, and hands all of it to one ExportJob that writes the file. Both exports
 * keep the same order: destination check, build or open, refusal of what has no pictures,
 * measuring, then the job, so the long work starts last. A sound source cannot be rewound, so each
 * measuring pass and the job get a CompositionSound of their own. A stop request is polled between
 * steps and buffers, and reaches the running job through a callback.
 */
#include "export/Exporter.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "export/ExportError.h"
#include "export/ExportJob.h"
#include "foundation/Allocator.h"
#include "foundation/Leftovers.h"
#include "log/EditorLog.h"
#include "picture/Raster.h"
#include "picture/ThreadPool.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Before anything is built or measured; then the export's partial files that a
// killed export left in the folder go.
void prepareDestination(const fs::path& destination, const Exporter::Options& options) {
  // The check comes before the clearing: a refused destination ends the export here, with its
  // folder untouched.
  ExportJob::checkDestination(ExportDestination{destination, options.replaceExisting, options.name});
  // A bare name such as "clip.mov" has no parent path, so the current folder stands in for it.
  removeLeftovers(destination.has_parent_path() ? destination.parent_path() : fs::path("."));
}

// Cancelling travels as an exception, so no caller needs a result to test. A default stop token
// never reports a request and passes straight through.
void checkStop(const std::stop_token& stop) {
  if (stop.stop_requested()) throw ExportError::cancelled();
}

// A video track alone is not enough: when none of its segments has a source, the composition is
// refused like one without a video track.
bool hasVideo(const MediaComposition& composition) {
  return std::any_of(composition.tracks().begin(), composition.tracks().end(), [](const CompositionTrack& t) {
    return t.type == MediaType::video &&
           std::any_of(t.segments.begin(), t.segments.end(), [](const auto& s) { return s.source.has_value(); });
  });
}

bool hasAudio(const MediaComposition& composition) {
  return std::any_of(composition.tracks().begin(), composition.tracks().end(),
                     [](const CompositionTrack& t) { return t.type == MediaType::audio; });
}

// The frames, decoders and encoders of an export come and go in large blocks: what
// they freed goes back to the system once everything of the export is gone, so that
// the program returns to the size it had before, however the export ended. Made
// first in an export, so that it ends last.
//
// The allocator's thresholds are fixed at the first export (about 40 MB more held
// after an export when they follow the sizes freed).
struct GiveBack {
  GiveBack() { fixAllocatorThresholds(); }
  // A copy would run the release a second time, while the export's blocks may still be in use.
  GiveBack(const GiveBack&) = delete;
  GiveBack& operator=(const GiveBack&) = delete;
  // The trim comes last because it can only hand back what the two calls before it have freed.
  ~GiveBack() {
    // The pool's idle workers would keep their rows until the next render.
    picture::ThreadPool::shared().releaseScratch();
    picture::releaseKeptBlocks();
    ::malloc_trim(0);
  }
};

fs::path render(ExportJob& job, MediaTime duration, const Exporter::Progress& progress, const std::stop_token& stop) {
  checkStop(stop);
  // The callback runs on the thread that asks for the stop, or right here if the request came just
  // after the check. Its destructor waits for a call in progress, so `job`, which belongs to the
  // caller, is never cancelled after this function has returned.
  std::stop_callback cancelling(stop, [&job] { job.cancel(); });
  return job.run(duration, progress);
}

}  // namespace

// `measured` already contains `gainSoFar`, so the remaining error is added to it. With target -14,
// a mix at -23.4 gives 9.4 dB; if the limited sound then measures -14.3, the result is 0.3 + 9.4 =
// 9.7 dB. A mix at -50 would need 36 dB and gets 30.
double Exporter::gainFor(double target, double measured, double gainSoFar) {
  return std::clamp(target - measured + gainSoFar, LoudnessLimiter::kLowestGainDB, LoudnessLimiter::kHighestGainDB);
}

std::string Exporter::loudnessLine(double mixLUFS, double gainDB, double target) {
  return fmt::format("Export loudness: mix {:.1f} LUFS, gain {:.1f} dB to {:.0f}", mixLUFS, gainDB, target);
}

LoudnessMeter Exporter::measure(SoundSource& sound, std::optional<double> gainDB, std::stop_token stop) {
  LoudnessMeter meter(2);
  std::optional<LoudnessLimiter> limiter;
  // Without a gain there is no limiter at all, so the meter hears the sound exactly as the source
  // gives it.
  if (gainDB) limiter.emplace(*gainDB);
  std::vector<float> samples;
  std::int64_t start = 0;
  for (;;) {
    checkStop(stop);
    if (!sound.next(samples, start)) break;
    // The limiter changes the buffer in place and must come before the meter, which is to hear
    // what the limiter leaves.
    if (limiter) limiter->process(samples.data(), samples.size());
    meter.add(samples.data(), samples.size());
  }
  return meter;
}

ExportedProject Exporter::exportProject(const ProjectBundle& bundle, const Manifest& manifest,
                                        const EditDocument& document, const ExportPreset& preset,
                                        const ExportPlan& plan, bool accurateSegmentation,
                                        std::optional<double> loudnessTarget, const fs::path& destination,
                                        const Progress& progress, const Options& options) {
  const GiveBack giveBack;
  prepareDestination(destination, options);
  BuildOptions build;
  build.accurateSegmentation = accurateSegmentation;
  build.renderSize = CanvasStyle::Size{plan.size.width, plan.size.height};
  build.frameRate = plan.fps;
  build.stop = options.stop;
  BuildServices standIns;
  // The lambda keeps `built` const while a cancelled build becomes the export's own cancelled
  // error; other exceptions of the builder pass through unchanged.
  const BuiltComposition built = [&] {
    try {
      return buildComposition(bundle, manifest, document, build, options.services ? *options.services : standIns);
    } catch (const BuildCancelled&) {
      throw ExportError::cancelled();
    }
  }();
  checkStop(options.stop);
  if (!hasVideo(built.asset)) throw ExportError::cannotRead(ExportError::kNoVideo);
  const MediaTime duration = built.asset.duration();
  if (!(duration > MediaTime::zero())) throw ExportError::cannotRead(kEmptyEdit);
  const bool sound = hasAudio(built.asset);

  std::optional<double> gain;
  if (loudnessTarget && sound) {
    CompositionSound first(built.asset, built.audioMix);
    // A mix without a measurable loudness leaves `gain` empty, and the job then gets no gain to
    // apply.
    if (const auto mixed = measure(first, std::nullopt, options.stop).integratedLUFS()) {
      const double g1 = gainFor(*loudnessTarget, *mixed);
      CompositionSound second(built.asset, built.audioMix);
      const auto limited = measure(second, g1, options.stop).integratedLUFS();
      // The limiter holds peaks down, so the sound can end up quieter than the first gain
      // promised; the second pass measures that loss and adds it. If that pass finds no loudness,
      // the first gain stands.
      gain = limited ? gainFor(*loudnessTarget, *limited, g1) : g1;
      logEditorInfo(loudnessLine(*mixed, *gain, *loudnessTarget));
    }
  }

  // Drawn straight into the planes the encoder takes, where it takes 4:2:0.
  const FrameLayout layout = preset.codec() == ExportCodec::proRes422 ? FrameLayout::rgba8 : FrameLayout::yuv420;
  // The pictures keep a reference to `built`, which therefore has to be declared before the job
  // and outlive it.
  ExportJob job(std::make_unique<CompositionPictures>(built, RenderContext{static_cast<int>(plan.size.width),
                                                                           static_cast<int>(plan.size.height), layout}),
                sound ? std::make_unique<CompositionSound>(built.asset, built.audioMix) : nullptr, preset, plan,
                ExportDestination{destination, options.replaceExisting, options.name}, gain);
  return ExportedProject{render(job, duration, progress, options.stop), built.leftOut};
}

fs::path Exporter::exportFile(const fs::path& source, const ExportPreset& preset, std::optional<double> loudnessTarget,
                              const fs::path& destination, const Progress& progress, const Options& options) {
  const GiveBack giveBack;
  prepareDestination(destination, options);
  const auto asset = MediaAsset::open(source);
  const auto videos = asset->tracks(MediaType::video);
  if (videos.empty()) throw ExportError::cannotRead(ExportError::kNoVideo);
  const MediaComposition composition = fileComposition(*asset);
  const MediaTime duration = composition.duration();
  const bool sound = !asset->tracks(MediaType::audio).empty();

  // A rate such as 23.976 is planned as 24, and no rate below 24 is planned.
  const int fps = std::max(24, static_cast<int>(std::round(videos.front().frameRate)));
  const auto [width, height] = FilePictures::uprightSize(videos.front());
  const auto plan = preset.plan({double(width), double(height)}, fps, duration.seconds());
  if (!plan) throw ExportError::cannotRead(fmt::format("a picture of {} x {} cannot be exported", width, height));

  std::optional<double> gain;
  if (loudnessTarget && sound) {
    CompositionSound all(composition, std::nullopt);
    // The one pass runs without the limiter, so this gain does not make up for what limiting takes
    // away.
    if (const auto measured = measure(all, std::nullopt, options.stop).integratedLUFS())
      gain = gainFor(*loudnessTarget, *measured);
  }

  ExportJob job(std::make_unique<FilePictures>(*asset, videos.front(), fps, duration),
                sound ? std::make_unique<CompositionSound>(composition, std::nullopt) : nullptr, preset, *plan,
                ExportDestination{destination, options.replaceExisting, options.name}, gain);
  return render(job, duration, progress, options.stop);
}

std::optional<LoudnessMeter> Exporter::measureLoudness(const fs::path& file, std::stop_token stop) {
  const auto asset = MediaAsset::open(file);
  // Empty means there is no audio track; a silent track still gives a meter.
  if (asset->tracks(MediaType::audio).empty()) return std::nullopt;
  const MediaComposition composition = fileComposition(*asset);
  CompositionSound all(composition, std::nullopt);
  return measure(all, std::nullopt, stop);
}

std::optional<ExportPlan> Exporter::projectPlan(const ExportPreset& preset, const Manifest& manifest,
                                                const EditDocument& document, bool halfFrameRate) {
  const CanvasStyle::Size screen{double(manifest.screenSize.width), double(manifest.screenSize.height)};
  const CanvasStyle::Size canvas = evenCanvasSize(document.canvas, screen);
  std::int64_t fps = manifest.framesPerSecond;
  if (halfFrameRate) fps = std::min<std::int64_t>(fps, 30);
  // The range is checked while the rate is still 64 bits wide, before the cast to int.
  // `halfFrameRate` is a cap and not a division: 60 and 50 both become 30, and 24 stays 24.
  if (fps <= 0 || fps > 1000) return std::nullopt;
  return preset.plan({canvas.width, canvas.height}, static_cast<int>(fps), document.timeline.durationMs() / 1000);
}

}  // namespace brevanto
