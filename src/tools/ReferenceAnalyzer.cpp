#include "tools/ReferenceAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>

#include <QThreadPool>
#include <QTransform>

#include "assistant/AgentTool.h"
#include "log/Log.h"
#include "platform/faces/FaceDetector.h"
#include "platform/ocr/ScreenTextReader.h"
#include "platform/video/MediaAsset.h"
#include "platform/video/VideoDecoder.h"
#include "speech/Transcriber.h"

namespace brevanto {

namespace {

constexpr int kLargestSide = 480;
constexpr double kCutSpacingSeconds = 0.4;
// A pixel that moved less than this in Y, Cb and Cr (of 255) changed faintly:
// noise of the encoding, or light that shifts.
constexpr double kFaintChange = 16;
// A hard cut moves the pixels at least this far on average, changes at least this
// share of them more than faintly, and stands this many times above the usual
// change of the frames within half a second of it.
constexpr double kLeastCutDifference = 20;
constexpr double kLeastCutShare = 0.3;
constexpr double kCutAboveNeighbours = 3;
constexpr double kNeighbourSeconds = 0.5;
// Frames are asked for at least twice as often as they come, so that none is
// passed over; never more often than this many times a second.
constexpr int kLeastStepsPerSecond = 48;
constexpr int kMostStepsPerSecond = 240;
constexpr std::size_t kMostCaptionWords = 6;
constexpr double kCaptionsBelow = 0.35;
constexpr double kHookSeconds = 4;
constexpr double kLeastHookSeconds = 2;
constexpr std::ptrdiff_t kPicturesWaiting = 4;  // per reader, while decoding goes on

std::size_t wordCount(const std::string& line) {
  std::size_t count = 0;
  bool inWord = false;
  for (const char c : line) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++count;
    }
  }
  return count;
}

// The picture as the file shows it, at most 480 on its longer side.
QImage displayedPicture(const VideoFrame& frame, const std::array<double, 4>& transform) {
  const QImage wrapped(frame.pixels, frame.width, frame.height, static_cast<qsizetype>(frame.bytesPerRow),
                       QImage::Format_RGBA8888);
  QImage small = wrapped.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio, Qt::FastTransformation);
  if (transform != std::array<double, 4>{1, 0, 0, 1})
    small = small.transformed(QTransform(transform[0], transform[1], transform[2], transform[3], 0, 0));
  return small.convertToFormat(QImage::Format_RGB888);
}

// One reader's work on a thread of its own, the pictures read one at a time in the
// order given while the caller decodes the next ones; at most kPicturesWaiting
// wait, so a long video never piles up its pictures. The first exception a reading
// throws comes out of finish(), once the others have ended.
class ReadingLane {
 public:
  ReadingLane() { pool_.setMaxThreadCount(1); }
  ~ReadingLane() { pool_.waitForDone(); }

  void add(std::function<void()> reading) {
    free_.acquire();
    pool_.start([this, reading = std::move(reading)] {
      try {
        reading();
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      free_.release();
    });
  }
  void finish() {
    pool_.waitForDone();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  QThreadPool pool_;
  std::counting_semaphore<kPicturesWaiting> free_{kPicturesWaiting};
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace

ReferenceAnalyzer::Readers ReferenceAnalyzer::Readers::standard() {
  Readers readers;
  readers.faces = HaarFaceDetector::shared();
  try {
    readers.text = std::make_shared<TesseractTextReader>();
  } catch (const std::exception& e) {
    qCWarning(Log::ai(), "Example videos are measured without captions: %s", e.what());
  }
  readers.transcribe = [](const std::filesystem::path& file) {
    return Transcriber::transcribe(file, std::nullopt).words;
  };
  return readers;
}

std::vector<double> ReferenceAnalyzer::frameSignature(const QImage& image) {
  const QImage tiny = image.scaled(kSignatureWidth, kSignatureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGBA8888);
  std::vector<double> out;
  out.reserve(std::size_t(3 * kSignatureWidth * kSignatureHeight));
  for (int y = 0; y < tiny.height(); ++y) {
    const uchar* row = tiny.constScanLine(y);
    for (int x = 0; x < tiny.width(); ++x) {
      const double r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
      out.push_back(0.299 * r + 0.587 * g + 0.114 * b);
      out.push_back(-0.168736 * r - 0.331264 * g + 0.5 * b);
      out.push_back(0.5 * r - 0.418688 * g - 0.081312 * b);
    }
  }
  return out;
}

ReferenceAnalyzer::FrameChange ReferenceAnalyzer::frameChange(const std::vector<double>& previous,
                                                              const std::vector<double>& current, double at) {
  FrameChange change;
  change.at = at;
  if (previous.empty() || previous.size() != current.size() || previous.size() % 3 != 0) return change;
  double sum = 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < previous.size(); i += 3) {
    const double dy = current[i] - previous[i], dcb = current[i + 1] - previous[i + 1],
                 dcr = current[i + 2] - previous[i + 2];
    const double d = std::sqrt(dy * dy + dcb * dcb + dcr * dcr);
    sum += d;
    if (d > kFaintChange) ++changed;
  }
  const auto pixels = double(previous.size() / 3);
  change.difference = sum / pixels;
  change.changedShare = double(changed) / pixels;
  return change;
}

std::vector<double> ReferenceAnalyzer::hardCuts(const std::vector<FrameChange>& changes) {
  std::vector<double> cuts;
  std::vector<double> around;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const FrameChange& c = changes[i];
    if (c.difference < kLeastCutDifference || c.changedShare < kLeastCutShare) continue;
    if (!cuts.empty() && c.at < cuts.back() + kCutSpacingSeconds) continue;
    // The usual change nearby, without this frame's neighbours: a cut whose change
    // is spread over two frames still stands out from the rest.
    around.clear();
    for (std::size_t j = i; j-- > 0 && changes[j].at >= c.at - kNeighbourSeconds;)
      if (j + 1 < i) around.push_back(changes[j].difference);
    for (std::size_t j = i + 2; j < changes.size() && changes[j].at <= c.at + kNeighbourSeconds; ++j)
      around.push_back(changes[j].difference);
    double usual = 0;
    if (!around.empty()) {
      const auto middle = around.begin() + std::ptrdiff_t(around.size() / 2);
      std::nth_element(around.begin(), middle, around.end());
      usual = *middle;
    }
    if (c.difference >= kCutAboveNeighbours * usual) cuts.push_back(c.at);
  }
  return cuts;
}

ReferenceAnalyzer::Stats ReferenceAnalyzer::analyze(const std::filesystem::path& file, const std::string& name,
                                                    const Readers& readers) {
  const auto asset = MediaAsset::open(file);
  Stats stats;
  stats.name = name;
  for (const auto& track : asset->tracks()) stats.seconds = std::max(stats.seconds, track.timeRange.end().seconds());
  const auto videos = asset->tracks(MediaType::video);
  if (videos.empty()) throw ToolError(std::string(noVideo));
  const MediaTrack& video = videos.front();
  const auto& t = video.transform;
  stats.width = std::abs(t[0] * video.width + t[2] * video.height);
  stats.height = std::abs(t[1] * video.width + t[3] * video.height);

  std::vector<double> faceHeights, faceCentres, captionWords, captionCentres;
  std::size_t analysed = 0;
  const double span = std::min(stats.seconds, kLongestSampledSeconds);
  if (span > 0) {
    VideoDecoder::Options options;
    options.largestSide = kLargestSide;  // converted straight to the size that is looked at
    VideoDecoder decoder(file, video.stream, options);
    // Each lane writes only its own lists; they are read once both have finished.
    ReadingLane faceLane, textLane;
    // Every frame is compared with the one before it: times are asked for at least
    // twice a frame, and a time that shows the frame already seen adds nothing. The
    // times are steps of a whole fraction of a second, so that every whole second,
    // where the readers look, is one of them, and they are counted from the start
    // rather than added up (a sum of steps falls short of 600 s).
    const int steps = std::clamp(int(std::ceil(2 * video.frameRate)), kLeastStepsPerSecond, kMostStepsPerSecond);
    std::vector<FrameChange> changes;
    std::vector<double> previous;
    std::optional<MediaTime> seen;
    for (std::int64_t step = 0; double(step) / steps < span; ++step) {
      const bool look = step % steps == 0;
      std::shared_ptr<const VideoFrame> frame;
      try {
        frame = decoder.frameAt(video.mediaStart + MediaTime{step, steps});
      } catch (const std::exception&) {
        continue;
      }
      if (!frame) continue;
      const bool fresh = !seen || frame->time != *seen;
      if (!fresh && !look) continue;
      seen = frame->time;
      if (fresh) {
        // As stored: turning the picture upright changes nothing of how it changes.
        const QImage stored(frame->pixels, frame->width, frame->height, qsizetype(frame->bytesPerRow),
                            QImage::Format_RGBA8888);
        auto signature = frameSignature(stored);
        if (!previous.empty())
          changes.push_back(
              frameChange(previous, signature, std::max(0.0, (frame->time - video.mediaStart).seconds())));
        previous = std::move(signature);
      }
      if (!look) continue;

      const QImage picture = displayedPicture(*frame, video.transform);
      ++analysed;
      if (readers.faces)
        faceLane.add([&, picture] {
          if (const auto faces = readers.faces->detect(picture); faces && !faces->empty()) {
            const auto tallest = std::ranges::max_element(
                *faces, [](const DetectedFace& a, const DetectedFace& b) { return a.box.height() < b.box.height(); });
            faceHeights.push_back(tallest->box.height());
            faceCentres.push_back(1 - tallest->box.center().y());
          }
        });
      if (readers.text)
        textLane.add([&, picture] {
          for (const auto& line : readers.text->lines(picture)) {
            const std::size_t words = wordCount(line.text);
            if (words > kMostCaptionWords || line.box.center().y() <= kCaptionsBelow) continue;
            captionWords.push_back(double(words));
            captionCentres.push_back(line.box.center().y());
            break;
          }
        });
    }
    faceLane.finish();
    textLane.finish();
    stats.cuts = hardCuts(changes);
  }
  if (analysed > 0) {
    stats.faceShare = double(faceHeights.size()) / double(analysed);
    stats.captionShare = double(captionWords.size()) / double(analysed);
  }
  stats.faceHeight = upperMedian(faceHeights);
  stats.faceCenterY = upperMedian(faceCentres);
  stats.captionWords = upperMedian(captionWords);
  stats.captionCenterY = upperMedian(captionCentres);

  std::vector<Word> words;
  if (readers.transcribe && !asset->tracks(MediaType::audio).empty()) try {
      words = readers.transcribe(file);
    } catch (const std::exception&) {
      words.clear();  // no speech measured
    }
  stats.words = static_cast<std::int64_t>(words.size());
  if (!words.empty()) stats.speechSeconds = (words.back().endMs - words.front().startMs) / 1000;
  const double hookEnd = stats.cuts.empty() ? std::min(stats.seconds, kHookSeconds) : stats.cuts.front();
  stats.hookWords = std::ranges::count_if(
      words, [&](const Word& w) { return w.startMs / 1000 < std::max(hookEnd, kLeastHookSeconds); });
  if (stats.seconds > kLongestSampledSeconds) stats.analyzedSeconds = kLongestSampledSeconds;
  return stats;
}

}  // namespace brevanto
