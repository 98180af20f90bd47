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
constexpr int kVisionEvery = 5;  // samples: once a second
constexpr double kCutSpacingSeconds = 0.4;
constexpr double kCutMeanDifference = 22;
constexpr double kCutPixelDifference = 28;
constexpr double kCutChangedShare = 0.45;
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
  out.reserve(std::size_t(kSignatureWidth * kSignatureHeight));
  for (int y = 0; y < tiny.height(); ++y) {
    const uchar* row = tiny.constScanLine(y);
    for (int x = 0; x < tiny.width(); ++x)
      out.push_back(0.299 * row[4 * x] + 0.587 * row[4 * x + 1] + 0.114 * row[4 * x + 2]);
  }
  return out;
}

bool ReferenceAnalyzer::isCut(const std::vector<double>& previous, const std::vector<double>& current) {
  if (previous.empty() || previous.size() != current.size()) return false;
  double sum = 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < previous.size(); ++i) {
    const double d = std::abs(previous[i] - current[i]);
    sum += d;
    if (d > kCutPixelDifference) ++changed;
  }
  const auto n = double(previous.size());
  return sum / n > kCutMeanDifference && double(changed) / n > kCutChangedShare;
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
    options.referencesOnly = true;  // a picture near the time will do
    VideoDecoder decoder(file, video.stream, options);
    // Each lane writes only its own lists; they are read once both have finished.
    ReadingLane faceLane, textLane;
    std::vector<double> previous;
    // Each time is counted from the start rather than added up step by step: the sum
    // of 3000 steps falls short of 600 s and would sample once more than the limit.
    for (std::int64_t sample = 0; double(sample) * kSampleSeconds < span; ++sample) {
      const double at = double(sample) * kSampleSeconds;
      std::shared_ptr<const VideoFrame> frame;
      try {
        frame = decoder.frameAt(video.mediaStart + MediaTime::fromSeconds(at, 600));
      } catch (const std::exception&) {
        continue;
      }
      if (!frame) continue;
      const QImage picture = displayedPicture(*frame, video.transform);
      auto signature = frameSignature(picture);
      if (isCut(previous, signature) && (stats.cuts.empty() || at > stats.cuts.back() + kCutSpacingSeconds))
        stats.cuts.push_back(at);
      previous = std::move(signature);
      if (sample % kVisionEvery != 0) continue;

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
