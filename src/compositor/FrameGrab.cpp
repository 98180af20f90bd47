/*
 * Turns requested edit times into encoded stills. The composition is built first, then the times
 * are cleaned and the output size is chosen, and a reader draws each kept time and hands it to a
 * callback that encodes it at once. Cancellation leaves as an exception from the build, from the
 * check after it or from the callback, so a partial list is not returned.
 */
#include "compositor/FrameGrab.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"

namespace brevanto::FrameGrab {

std::vector<double> clampedTimes(std::vector<double> times, double durationMs) {
  double upper = durationMs - kEndMarginMs;
  // An edit shorter than the margin, or a duration that is NaN, leaves only time 0: 30 ms would
  // otherwise give an upper limit of −10.
  if (!(upper >= 0)) upper = 0;
  for (double& t : times) t = std::min(upper, std::isnan(t) ? 0 : std::max(t, 0.0));
  // Sorting must come before the spacing test, which looks only at the last kept time. Times 40, 0
  // and 20 become 0, 20, 40, and then 0 and 40 stay.
  std::ranges::sort(times);
  std::vector<double> kept;
  for (const double t : times)
    if (kept.empty() || t - kept.back() >= kMinimumSpacingMs) kept.push_back(t);
  return kept;
}

Size frameSize(double canvasWidth, double canvasHeight, double maxSide) {
  const double limit = std::min(kLongestSide, std::isnan(maxSide) ? kLongestSide : maxSide);
  const double longest = std::max(canvasWidth, canvasHeight);
  // The cap of 1 prevents enlarging. A 1920×1080 canvas with a maxSide of 640 gets a scale of one
  // third and comes out at 640×360; a maxSide of zero or less ends at 1×1 through the floor in
  // `side`.
  const double scale = std::min(longest > 1 ? limit / longest : limit, 1.0);
  const auto side = [&](double v) { return std::max(1, static_cast<int>(std::round(v * scale))); };
  return {side(canvasWidth), side(canvasHeight)};
}

std::optional<QByteArray> jpeg(const QImage& image, double quality) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(static_cast<int>(std::lround(std::clamp(std::isnan(quality) ? 0.0 : quality, 0.0, 1.0) * 100)));
  // JPEG has no transparency: the frame goes out as its colours alone.
  if (!writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB888) : image))
    return std::nullopt;
  return bytes;
}

std::vector<Frame> grab(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                        const std::vector<double>& times, double maxSide, double quality, std::stop_token stop) {
  const double durationMs = document.timeline.durationMs();
  if (!(durationMs > 0)) return {};
  BuildOptions options;
  options.stop = stop;
  std::optional<BuiltComposition> built;
  try {
    built.emplace(buildComposition(bundle, manifest, document, options));
  } catch (const BuildCancelled&) {
    // The build's own cancel exception is translated, so callers have one type to catch for a
    // stopped grab.
    throw Cancelled();
  }
  const std::vector<double> kept = clampedTimes(times, durationMs);
  if (kept.empty()) return {};
  if (stop.stop_requested()) throw Cancelled();

  const CanvasStyle::Size canvas = built->plan().canvasSize;
  const Size size = frameSize(canvas.width, canvas.height, maxSide);
  CompositionReader::Options reading;
  reading.size = RenderContext{size.width, size.height};
  CompositionReader reader(*built, reading);

  std::vector<MediaTime> at;
  at.reserve(kept.size());
  for (const double t : kept) at.push_back(MediaTime::fromMs(t));
  std::vector<Frame> frames;
  frames.reserve(kept.size());
  // The stop token is looked at as each frame arrives; the frames under way then
  // finish and are dropped.
  reader.read(at, [&](std::size_t i, const RenderResult& result) {
    if (stop.stop_requested()) throw Cancelled();
    if (!result.frame) throw result.error.value_or(CompositorError("The frame could not be drawn."));
    const ComposedFrame& f = *result.frame;
    // This image borrows the frame's pixels without copying them, so it has to be encoded before
    // the callback returns.
    const QImage image(f.pixels(), f.width, f.height, static_cast<qsizetype>(f.bytesPerRow), QImage::Format_RGBA8888);
    if (auto encoded = jpeg(image, quality)) frames.push_back({kept[i], std::move(*encoded), f.width, f.height});
  });
  return frames;
}

}  // namespace brevanto::FrameGrab
