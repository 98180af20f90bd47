/*
 * Gets single pictures out of a recording and, separately, runs a series of reads on a background
 * thread. FrameGrabber picks the first video track when built; each request then chooses a
 * decoder, checks the time of the picture it gave, scales and turns it, and returns a frame owning
 * its own pixels. FramesAhead knows nothing of files: its thread calls the given function for one
 * index after another and passes the frames through a bounded queue. One mutex guards that queue
 * and the end, stop and failure marks.
 */
#include "platform/video/FrameGrabber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/media/MediaInput.h"
#include "platform/video/MediaAsset.h"
#include "platform/video/Upright.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace brevanto {

namespace {

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The factor is capped at 1, so small pictures are never enlarged. 1920 x 1080 with largest 960
// gives 0.5 and 960 x 540; 4000 x 1 would round to a height of 0, which is raised to 1. The
// result's rows are packed without padding.
Pixels scaledToFit(const VideoFrame& f, int largest, SwsContext*& sws) {
  const double k = std::min(1.0, static_cast<double>(largest) / std::max(f.width, f.height));
  Pixels out;
  out.width = std::max(1, static_cast<int>(std::lround(f.width * k)));
  out.height = std::max(1, static_cast<int>(std::lround(f.height * k)));
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  if (out.width == f.width && out.height == f.height) {
    // Copied row by row because the source's rows may be longer than width * 4 bytes.
    for (int y = 0; y < f.height; ++y)
      std::copy_n(f.pixels + y * f.bytesPerRow, static_cast<std::size_t>(f.width) * 4,
                  out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4);
    return out;
  }
  // Frames of one track share a size: the scaler is made once and kept.
  sws = sws_getCachedContext(sws, f.width, f.height, AV_PIX_FMT_RGBA, out.width, out.height, AV_PIX_FMT_RGBA, SWS_AREA,
                             nullptr, nullptr, nullptr);
  // The call frees the old context when the sizes differ, so its result has to replace the kept
  // pointer. Empty pixels mean failure, which frame() tests for.
  if (sws == nullptr) return {};
  const std::uint8_t* src[4] = {f.pixels, nullptr, nullptr, nullptr};
  const int srcStride[4] = {static_cast<int>(f.bytesPerRow), 0, 0, 0};
  std::uint8_t* dst[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {out.width * 4, 0, 0, 0};
  sws_scale(sws, src, srcStride, 0, f.height, dst, dstStride);
  return out;
}

}  // namespace

struct FrameGrabber::State {
  Options options;
  std::filesystem::path file;
  MediaTrack track;
  // Opened when first needed: the decoder for running through pictures, and with
  // keyPicture the one for key pictures alone (opened at once, its rows threaded).
  std::unique_ptr<VideoDecoder> decoder, keyDecoder;
  SwsContext* scaler = nullptr;
  ~State() { sws_freeContext(scaler); }

  VideoDecoder& open(bool key) {
    auto& d = key ? keyDecoder : decoder;
    // The rows of one picture each wait on the row above: beyond a few threads they
    // only wait longer, the more so on a busy machine.
    constexpr int kKeyPictureThreads = 4;
    const int threads = key && options.decodeThreads == 0 ? kKeyPictureThreads : options.decodeThreads;
    if (!d)
      d = std::make_unique<VideoDecoder>(file, track.stream,
                                         VideoDecoder::Options{.decodeThreads = threads,
                                                               .convertThreads = 1,
                                                               .referencesOnly = options.referencesOnly,
                                                               .farApart = options.farApart,
                                                               .largestSide = std::max(1, options.largestSide),
                                                               .frameThreads = !key});
    return *d;
  }
};

FrameGrabber::FrameGrabber(const std::filesystem::path& file, Options options) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->file = file;
  const auto asset = MediaAsset::open(file);
  const auto video = asset->tracks(MediaType::video);
  if (video.empty()) throw MediaError("The file " + file.string() + " holds no pictures.");
  state_->track = video.front();
  // Needs the options, file and track set above. Opened here, a decoder's failure reaches the
  // caller; in frame() a MediaError becomes an empty answer.
  state_->open(options.keyPicture);
}

// Defined here because destroying the unique_ptr needs State to be complete.
FrameGrabber::~FrameGrabber() = default;

long FrameGrabber::decodedFrames() const {
  long frames = 0;
  for (const auto* d : {state_->decoder.get(), state_->keyDecoder.get()})
    if (d != nullptr) frames += d->decodedFrames();
  return frames;
}

double FrameGrabber::durationSeconds() const { return state_->track.timeRange.duration.seconds(); }

std::optional<VideoFrame> FrameGrabber::frame(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  const double tolerance = state_->options.toleranceSeconds;
  // A key picture stands in for the time only when it lies within the tolerance.
  const double frameLength = state_->track.frameRate > 0 ? 1 / state_->track.frameRate : 0;
  // With 25 frames a second, a tolerance of 0.1 and a time of 2.0, key pictures starting from 1.86
  // to 2.1 will do.
  const auto near = [&](double frameSeconds) {
    return frameSeconds + frameLength >= seconds - tolerance && frameSeconds <= seconds + tolerance;
  };
  // The last frame at or before the time is shown until the next, however long a
  // recording held it: only a time past the track's end, or one before its first
  // frame by more than the tolerance, has no frame.
  if (seconds > state_->track.timeRange.end().seconds() + tolerance) return std::nullopt;
  const auto shown = [&](double frameSeconds) { return frameSeconds <= seconds + tolerance; };
  const MediaTime at = MediaTime::fromSeconds(seconds, 600);
  std::shared_ptr<const VideoFrame> f;
  try {
    // Only the key picture's time is asked for at first. When it is too far off, the other decoder
    // is opened, if it is not yet, and runs to the exact time.
    const auto key = state_->options.keyPicture ? state_->open(true).keyPictureTimeAt(at) : std::nullopt;
    f = key && near(key->seconds()) ? state_->open(true).keyPictureAt(at) : state_->open(false).frameAt(at);
  } catch (const MediaError&) {
    return std::nullopt;
  }
  if (!f || f->pixels == nullptr || f->width <= 0 || f->height <= 0) return std::nullopt;
  if (!shown(f->time.seconds())) return std::nullopt;
  Pixels scaled = scaledToFit(*f, std::max(1, state_->options.largestSide), state_->scaler);
  if (state_->options.upright) {
    PackedPixels turned = turnedUpright({scaled.width, scaled.height, std::move(scaled.rgba)}, state_->track.transform);
    scaled = {turned.width, turned.height, std::move(turned.bytes)};
  }
  // The frame only points at its pixels: they move to their final place before the address is
  // taken, and owner keeps them alive.
  auto pixels = std::make_shared<Pixels>(std::move(scaled));
  if (pixels->rgba.empty()) return std::nullopt;
  VideoFrame out;
  out.width = pixels->width;
  out.height = pixels->height;
  out.bytesPerRow = static_cast<std::ptrdiff_t>(pixels->width) * 4;
  out.pixels = pixels->rgba.data();
  out.owner = pixels;
  out.time = f->time;
  return out;
}

// An ahead of 0 is raised to 1, as the reader would otherwise wait for room that never comes.
FramesAhead::FramesAhead(Read read, std::size_t count, std::size_t ahead)
    : read_(std::move(read)), count_(count), ahead_(std::max<std::size_t>(1, ahead)) {
  reader_ = std::thread([this] { readAll(); });
}

FramesAhead::~FramesAhead() {
  // Must come before the join: a reader waiting on a full queue would never end.
  stop();
  reader_.join();
}

void FramesAhead::readAll() {
  for (std::size_t i = 0; i < count_; ++i) {
    std::optional<VideoFrame> frame;
    try {
      // Read without the lock, so that next() can hand out frames meanwhile.
      frame = read_(i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      break;
    }
    // The index stays that of the read, so takers see a gap here.
    if (!frame) continue;
    std::unique_lock lock(mutex_);
    // The frame in hand comes on top of the queue: with ahead 2, up to three are held.
    tookOne_.wait(lock, [&] { return waiting_.size() < ahead_ || stopping_; });
    if (stopping_) return;
    waiting_.push_back({i, std::move(*frame)});
    readOne_.notify_one();
  }
  std::lock_guard lock(mutex_);
  // Set after failure_, so whoever wakes for the end finds the failure too.
  done_ = true;
  readOne_.notify_all();
}

std::optional<FramesAhead::Taken> FramesAhead::next() {
  std::unique_lock lock(mutex_);
  readOne_.wait(lock, [&] { return !waiting_.empty() || done_ || stopping_; });
  if (stopping_) return std::nullopt;
  if (waiting_.empty()) {
    // Cleared as it is thrown: later calls return nothing.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::nullopt;
  }
  Taken taken = std::move(waiting_.front());
  waiting_.pop_front();
  tookOne_.notify_one();
  return taken;
}

void FramesAhead::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  waiting_.clear();
  readOne_.notify_all();
  tookOne_.notify_all();
}

}  // namespace brevanto
