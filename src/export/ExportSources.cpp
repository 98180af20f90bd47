#include "export/ExportSources.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "compositor/CompositionReader.h"
#include "export/ExportError.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

namespace {

constexpr const char* kNoMemoryForPictures = "there was not enough memory for its pictures";
constexpr const char* kNoMemoryForSound = "there was not enough memory for its sound";

// The display matrix's linear part when it only turns or mirrors by quarter turns.
struct QuarterTurn {
  int a, b, c, d;  // x' = a x + c y, y' = b x + d y
};

std::optional<QuarterTurn> quarterTurn(const std::array<double, 4>& m) {
  QuarterTurn q{};
  int* out[4] = {&q.a, &q.b, &q.c, &q.d};
  for (int i = 0; i < 4; ++i) {
    const double v = std::round(m[static_cast<std::size_t>(i)]);
    if (std::abs(m[static_cast<std::size_t>(i)] - v) > 0.001 || std::abs(v) > 1) return std::nullopt;
    *out[i] = static_cast<int>(v);
  }
  const bool straight = q.a != 0 && q.d != 0 && q.b == 0 && q.c == 0;
  const bool across = q.b != 0 && q.c != 0 && q.a == 0 && q.d == 0;
  if (!straight && !across) return std::nullopt;
  if (straight && q.a == 1 && q.d == 1) return std::nullopt;  // already upright
  return q;
}

// The picture turned by the matrix, its corner at the origin.
SourcePicture turned(const VideoFrame& f, const QuarterTurn& q) {
  const bool across = q.a == 0;
  const int w = across ? f.height : f.width, h = across ? f.width : f.height;
  // Where the source's corner lands: the smallest coordinates of the turned corners.
  const int minX = std::min(0, q.a * (f.width - 1)) + std::min(0, q.c * (f.height - 1));
  const int minY = std::min(0, q.b * (f.width - 1)) + std::min(0, q.d * (f.height - 1));
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 4);
  auto* out = reinterpret_cast<std::uint32_t*>(pixels->data());
  for (int Y = 0; Y < h; ++Y) {
    for (int X = 0; X < w; ++X) {
      // The matrix is orthogonal: its inverse is its transpose.
      const int u = X + minX, v = Y + minY;
      const int x = q.a * u + q.b * v, y = q.c * u + q.d * v;
      std::uint32_t px;
      std::memcpy(&px, f.pixels + static_cast<std::ptrdiff_t>(y) * f.bytesPerRow + 4 * x, 4);
      out[static_cast<std::size_t>(Y) * w + X] = px;
    }
  }
  SourcePicture p;
  p.width = w;
  p.height = h;
  p.bytesPerRow = 4 * static_cast<std::ptrdiff_t>(w);
  p.pixels = pixels->data();
  p.owner = pixels;
  return p;
}

}  // namespace

CompositionPictures::CompositionPictures(const BuiltComposition& built, RenderContext size)
    : built_(built), size_(size) {}

CompositionReader::Options CompositionPictures::readerOptions(RenderContext size) {
  CompositionReader::Options options;
  options.size = size;
  // Memory, not speed, is what more frames ahead would buy here: the encoder
  // takes far longer over a frame than its decoding and drawing, and each frame
  // under way holds its sources' pictures and its drawing's pixels. Two frames
  // drawn at once and one decoding thread a source keep pace with the encoder,
  // whose own frames are most of an export's memory.
  options.lookahead = 1;
  options.framesStarted = 2;
  options.decoding.decodeThreads = 1;
  // Nor would splitting each frame's rows over every core: the encoder keeps them
  // all busy, and the split only adds wake-ups and switches between its threads
  // and ours. The two frames drawn at once share one helper.
  options.renderThreads = 2;
  // A camera shown only as a small bubble is decoded at the bubble's size instead of
  // converting every pixel of its stored pictures and shrinking them each frame.
  options.cameraAtShownSize = true;
  return options;
}

void CompositionPictures::read(const std::function<void(SourcePicture)>& sink) {
  try {
    const CompositionReader::Options options = readerOptions(size_);
    CompositionReader reader(built_, options);
    const auto times =
        CompositionReader::frameTimes(built_, MediaTime::zero(), std::numeric_limits<std::size_t>::max());
    reader.read(times, [&](std::size_t, const RenderResult& r) {
      if (!r.frame) throw ExportError::cannotRead(r.error ? r.error->what() : ExportError::kUnknown);
      const ComposedFrame& f = *r.frame;
      SourcePicture p{f.width, f.height, f.bytesPerRow, f.pixels(), r.frame, r.time};
      if (f.layout == FrameLayout::yuv420) {
        p.chromaU = f.chromaU();
        p.chromaV = f.chromaV();
        p.chromaBytesPerRow = f.chromaBytesPerRow();
      }
      sink(std::move(p));
    });
  } catch (const MediaError& e) {
    throw ExportError::cannotRead(e.what());
  } catch (const std::bad_alloc&) {
    throw ExportError::cannotRead(kNoMemoryForPictures);
  }
}

FilePictures::FilePictures(const MediaAsset& asset, const MediaTrack& track, int fps, MediaTime duration)
    : track_(track), file_(asset.path()), fps_(std::max(fps, 1)), duration_(duration) {}

std::pair<int, int> FilePictures::uprightSize(const MediaTrack& track) {
  const auto q = quarterTurn(track.transform);
  if (q && q->a == 0) return {track.height, track.width};
  return {track.width, track.height};
}

void FilePictures::read(const std::function<void(SourcePicture)>& sink) {
  try {
    VideoDecoder decoder(file_, track_.stream, CompositionReader::defaultDecoding());
    const auto turn = quarterTurn(track_.transform);
    for (std::int64_t i = 0;; ++i) {
      const MediaTime t{i, fps_};
      if (!(t < duration_) && i > 0) break;
      const auto frame = decoder.frameAt(t);
      if (!frame) throw ExportError::cannotRead(ExportError::kNoVideo);
      SourcePicture p;
      if (turn) {
        p = turned(*frame, *turn);
      } else {
        p = SourcePicture{frame->width, frame->height, frame->bytesPerRow, frame->pixels, frame, {}};
      }
      p.time = t;
      sink(std::move(p));
    }
  } catch (const MediaError& e) {
    throw ExportError::cannotRead(e.what());
  } catch (const std::bad_alloc&) {
    throw ExportError::cannotRead(kNoMemoryForPictures);
  }
}

CompositionSound::CompositionSound(const MediaComposition& composition, std::optional<AudioMix> mix)
    : reader_(composition, std::move(mix), 4096, CompositionAudioReader::kJoinFadeFrames) {}

bool CompositionSound::next(std::vector<float>& samples, std::int64_t& startFrame) {
  try {
    return reader_.next(samples, startFrame);
  } catch (const MediaError& e) {
    throw ExportError::cannotRead(e.what());
  } catch (const std::bad_alloc&) {
    throw ExportError::cannotRead(kNoMemoryForSound);
  }
}

MediaComposition fileComposition(const MediaAsset& asset) {
  MediaComposition c;
  for (const auto& t : asset.tracks()) {
    const auto id = c.addTrack(t.type);
    const MediaTimeRange media{t.mediaStart, t.timeRange.end() - t.mediaStart};
    if (id && !media.isEmpty()) c.insert(*id, MediaSource{asset.path(), t.stream, false, {}}, media, t.mediaStart);
  }
  return c;
}

}  // namespace brevanto
