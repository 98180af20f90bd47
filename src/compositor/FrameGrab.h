#pragma once
// Thread: any. Stills of the edited video at given edit times, drawn exactly as the
// player shows them (layouts, zooms, cursor, captions, overlays, looks), each as a
// JPEG with its pixel size. The assistant looks at its own work through them, the
// export takes its cover from them. Every call builds its own composition and
// reader and drops them when it returns, so calls may run side by side.

#include <optional>
#include <stop_token>
#include <vector>

#include <QByteArray>

#include "foundation/Error.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

class QImage;

namespace brevanto::FrameGrab {

inline constexpr double kEndMarginMs = 40;       // no frame later than the edit's end less this
inline constexpr double kMinimumSpacingMs = 33;  // a time nearer the last kept one is dropped
inline constexpr double kLongestSide = 1280;     // the largest longest side a caller may ask

struct Frame {
  double ms = 0;  // the edit time drawn, after clamping
  QByteArray jpeg;
  int width = 0;
  int height = 0;
};

// A grab stopped through its stop token; the frames made so far are dropped.
class Cancelled : public Error {
 public:
  Cancelled() : Error("The frame grab was stopped.") {}
};

// The times that will be drawn for a request on an edit `durationMs` long, ascending:
// each within 0 … durationMs − 40 (a time that is not a number counts as 0), and
// none nearer than 33 ms to the one kept before it.
std::vector<double> clampedTimes(std::vector<double> times, double durationMs);

// The size the frames of a canvas are drawn at: its longest side at most
// min(maxSide, 1280), never larger than the canvas itself.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
Size frameSize(double canvasWidth, double canvasHeight, double maxSide);

// The frames at the kept times, ascending by `ms`. Nothing is built for an edit of
// no length. Throws what the composition's build throws, MediaError or
// CompositorError when a frame cannot be drawn, and Cancelled once `stop` asks
// (looked at before every frame). A frame that cannot be encoded is left out, so
// callers match frames to their times by `ms`.
std::vector<Frame> grab(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                        const std::vector<double>& times, double maxSide, double quality, std::stop_token stop = {});

// The image as a JPEG at a quality from 0 to 1; nothing when it cannot be encoded.
std::optional<QByteArray> jpeg(const QImage& image, double quality);

}  // namespace brevanto::FrameGrab
