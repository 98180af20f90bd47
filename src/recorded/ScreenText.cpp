#include "recorded/ScreenText.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <QImage>

#include "log/Log.h"
#include "platform/ocr/ScreenTextReader.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::ScreenText {

namespace {

constexpr double kLinesTolerance = 0.1;
constexpr double kFindTolerance = 0.2;
constexpr int kWholeSize = 1 << 14;  // frames are read at their own size
constexpr std::size_t kRunsPerWorker = 4;

// How far a still screen's pixels move from one decoded frame to the next (the
// encoder's noise around text); a typed character or a new page moves them far more.
constexpr int kStillScreenLevels = 24;

Rect toRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The last frame a worker read, with the lines read from it.
struct LastRead {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, rows packed
  std::vector<ReadLine> lines;

  // Whether a frame shows the same screen: the same size, and no channel of any
  // pixel further than kStillScreenLevels from this one.
  bool sameScreen(const VideoFrame& f) const {
    if (f.width != width || f.height != height || pixels.empty()) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* a = f.pixels + static_cast<std::ptrdiff_t>(y) * f.bytesPerRow;
      const std::uint8_t* b = pixels.data() + y * row;
      int worst = 0;
      for (std::size_t x = 0; x < row; ++x) worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
      if (worst > kStillScreenLevels) return false;
    }
    return true;
  }

  void keep(const VideoFrame& f, std::vector<ReadLine> read) {
    width = f.width, height = f.height;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    pixels.resize(row * height);
    for (int y = 0; y < height; ++y)
      std::copy_n(f.pixels + static_cast<std::ptrdiff_t>(y) * f.bytesPerRow, row, pixels.data() + y * row);
    lines = std::move(read);
  }
};

std::unique_ptr<ScreenTextReader> standardReader() {
  return std::make_unique<TesseractTextReader>(
      TesseractTextReader::Options{.darkBlocks = true, .languageCorrection = false});
}

// Reads the frames at the times on the workers and hands each frame's lines to
// `use` (on that worker) with the time's index; returns whether the movie opened.
template <class Use>
bool readFrames(const std::filesystem::path& movie, const std::vector<double>& times, double tolerance,
                const ScanOptions& options, Use use) {
  if (times.empty()) return true;
  const FrameGrabber::Options grab{
      .toleranceSeconds = tolerance, .largestSide = kWholeSize, .upright = false, .decodeThreads = 1};
  try {
    FrameGrabber probe(movie, grab);
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The screen text can't be read from %s: %s", movie.filename().c_str(), e.what());
    return false;
  }
  const auto makeReader = options.makeReader ? options.makeReader : standardReader;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int workers = std::clamp(options.workers > 0 ? options.workers : cores, 1, static_cast<int>(times.size()));
  // The first reader is made before the workers start, so that one that can't be
  // made fails the scan with its sentence rather than leaving it empty.
  std::unique_ptr<ScreenTextReader> firstReader = makeReader();

  // Neighbouring times go out in runs, so that a worker decodes on from one time to
  // the next rather than seeking back to a key frame for each.
  const std::size_t runs = std::min(times.size(), static_cast<std::size_t>(workers) * kRunsPerWorker);
  const auto runStart = [&](std::size_t r) { return r * times.size() / runs; };
  std::atomic<std::size_t> nextRun{0}, done{0};
  std::atomic<bool> stopped{false};
  const auto work = [&](std::unique_ptr<ScreenTextReader> reader) {
    std::optional<FrameGrabber> grabber;
    LastRead last;
    try {
      if (!reader) reader = makeReader();
      grabber.emplace(movie, grab);
    } catch (const std::exception&) {
      return;  // the other workers take its frames
    }
    for (std::size_t r = nextRun++; r < runs && !stopped; r = nextRun++)
      for (std::size_t i = runStart(r); i < runStart(r + 1); ++i) {
        if (options.stop.stop_requested()) {
          stopped = true;
          return;
        }
        if (auto frame = grabber->frame(times[i] / 1000)) {
          // A screen that has not changed since this worker's last frame reads as it
          // did then: most of a take's sample times show a still screen.
          if (!last.sameScreen(*frame)) {
            const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                               QImage::Format_RGBA8888);
            last.keep(*frame, reader->lines(image));
          }
          use(i, last.lines);
        }
        const std::size_t n = ++done;
        if (options.progress) options.progress(n, times.size());
      }
  };
  {
    std::vector<std::jthread> pool;
    pool.emplace_back(work, std::move(firstReader));
    for (int w = 1; w < workers; ++w) pool.emplace_back(work, nullptr);
  }
  if (stopped) throw ScanStopped();
  return true;
}

}  // namespace

Reading read(const std::filesystem::path& movie, const std::vector<double>& sourceMs, const SpanFinder& spans,
             const Keep& keep, const ScanOptions& options) {
  std::vector<std::vector<Line>> perTime(sourceMs.size());
  std::atomic<std::size_t> framesRead{0};
  readFrames(movie, sourceMs, kLinesTolerance, options, [&](std::size_t i, std::vector<ReadLine> read) {
    ++framesRead;
    for (const ReadLine& r : read) {
      Line line{static_cast<int>(i), sourceMs[i], r.text, toRect(r.box), {}};
      if (spans)
        for (const auto& [begin, end] : spans(r.text)) line.spanBoxes.push_back(toRect(r.boxOf(begin, end)));
      if (!keep || keep(line)) perTime[i].push_back(std::move(line));
    }
  });
  Reading out;
  out.framesRead = framesRead.load();
  for (auto& frame : perTime)
    for (Line& line : frame) out.lines.push_back(std::move(line));
  return out;
}

std::vector<Line> lines(const std::filesystem::path& movie, const std::vector<double>& sourceMs,
                        const SpanFinder& spans, const Keep& keep, const ScanOptions& options) {
  return read(movie, sourceMs, spans, keep, options).lines;
}

std::vector<Hit> find(std::string_view text, const std::filesystem::path& movie, const std::vector<double>& sourceMs,
                      const ScanOptions& options) {
  std::vector<std::optional<Hit>> perTime(sourceMs.size());
  const std::string query(text);
  readFrames(movie, sourceMs, kFindTolerance, options, [&](std::size_t i, std::vector<ReadLine> read) {
    for (const ReadLine& r : read)
      if (const auto at = findCaseless(r.text, query)) {
        const QRectF box = r.boxOf(at->first, at->second);
        perTime[i] = Hit{sourceMs[i], box.center().x(), box.center().y(), r.text};
        return;
      }
  });
  std::vector<Hit> out;
  for (auto& hit : perTime)
    if (hit) out.push_back(std::move(*hit));
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> findCaseless(std::string_view line, std::string_view query) {
  const auto scalars = [](std::string_view text) {
    std::vector<std::pair<UChar32, std::size_t>> out;  // lower-cased scalar, its byte offset
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
      const auto at = static_cast<std::size_t>(i);
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      out.emplace_back(c < 0 ? 0xFFFD : u_tolower(c), at);
    }
    return out;
  };
  const auto l = scalars(line), q = scalars(query);
  if (q.empty() || q.size() > l.size()) return std::nullopt;
  for (std::size_t start = 0; start + q.size() <= l.size(); ++start) {
    bool same = true;
    for (std::size_t k = 0; k < q.size() && same; ++k) same = l[start + k].first == q[k].first;
    if (!same) continue;
    const std::size_t end = start + q.size() < l.size() ? l[start + q.size()].second : line.size();
    return std::pair{l[start].second, end};
  }
  return std::nullopt;
}

}  // namespace brevanto::ScreenText
