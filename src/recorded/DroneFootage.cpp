#include "recorded/DroneFootage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <future>
#include <numbers>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>
#include <opencv2/tracking.hpp>

#include <QImage>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/EditorLog.h"
#include "platform/media/MediaHeaders.h"
#include "platform/media/MediaInput.h"
#include "platform/saliency/SalientObjects.h"
#include "platform/segmentation/OpenCVThreads.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::DroneFootage {

namespace {

constexpr int kSaliencyWidth = 64;
// A near-level line leans at most this much; the horizon is never steeper.
constexpr double kMostLean = 10;
constexpr int kLeastTrackedPoints = 3;
// A found box less like the subject than this counts as the subject lost.
constexpr double kLeastTrackingLikeness = 0.3;
// The horizon's lines are looked for in frames this wide.
constexpr int kHorizonSide = 640;
constexpr std::size_t kAttentionCells = 12;
// Block flow runs on grey grids 96 wide, their height as the picture's and capped, so
// that a very tall frame cannot make a large grid; each is compared with the frame
// five samples (a second) earlier.
constexpr int kFlowGridWidth = 96;
constexpr int kLowestFlowGrid = 8;
constexpr int kHighestFlowGrid = 192;
constexpr int kFlowBlock = 8;
constexpr int kFlowSearch = 6;
constexpr std::size_t kFlowLag = 5;
constexpr std::size_t kFlowHistory = 8;
// Frames decoded ahead of the one looked at: enough that a slow look at one frame
// does not leave the decoder waiting.
constexpr std::size_t kFramesAhead = 4;
// Horizons measured side by side, each on a frame of its own.
constexpr std::size_t kHorizonsAhead = 3;

double degrees(double radians) { return radians * 180 / std::numbers::pi; }

FrameGrabber::Options grabbing(int largestSide) {
  FrameGrabber::Options options;
  options.largestSide = largestSide;
  options.toleranceSeconds = 0.12;
  return options;
}

// Every sample time from `fromMs` to `toMs` before the clip's end with its frame, in
// order; the next frames are read on a thread of their own while `use` looks at this
// one, so the decoder is never left waiting on the looking. Times without a frame
// are passed over. The clip's end itself is no sample: its last frame began earlier.
template <class Use>
void eachSampledFrame(FrameGrabber& grabber, double fromMs, double toMs, Use&& use) {
  const double clipEnd = grabber.durationSeconds() * 1000;
  std::vector<double> times;
  for (double ms = std::max(fromMs, 0.0); ms <= toMs && ms < clipEnd; ms += kSampleStepMs) times.push_back(ms);
  if (times.empty()) return;
  FramesAhead frames([&grabber, &times](std::size_t i) { return grabber.frame(times[i] / 1000); }, times.size(),
                     kFramesAhead);
  while (auto taken = frames.next()) use(times[taken->index], taken->frame);
}

cv::Mat viewOf(const VideoFrame& frame) {
  return cv::Mat(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels),
                 static_cast<std::size_t>(frame.bytesPerRow));
}

cv::Mat greyOf(const VideoFrame& frame) {
  cv::Mat grey;
  cv::cvtColor(viewOf(frame), grey, cv::COLOR_RGBA2GRAY);
  return grey;
}

// The spectral-residual saliency of the picture, scaled so its peak is 1.
cv::Mat saliencyMap(const cv::Mat& grey) {
  const int h = std::max(2, static_cast<int>(std::lround(kSaliencyWidth * double(grey.rows) / grey.cols)));
  cv::Mat small, map;
  cv::resize(grey, small, cv::Size(kSaliencyWidth, h), 0, 0, cv::INTER_AREA);
  cv::saliency::StaticSaliencySpectralResidual detector;
  if (!detector.computeSaliency(small, map) || map.empty()) return cv::Mat::zeros(h, kSaliencyWidth, CV_32F);
  map.convertTo(map, CV_32F);
  cv::GaussianBlur(map, map, cv::Size(0, 0), 2.5);
  double peak = 0;
  cv::minMaxLoc(map, nullptr, &peak);
  if (peak > 0) map /= peak;
  return map;
}

// The map sampled at the centres of a 12 × 12 grid, each cell its share of the sum;
// every cell alike when the map is blank.
std::vector<double> attentionGrid(const cv::Mat& map) {
  constexpr std::size_t n = kAttentionCells;
  std::vector<double> cells(n * n, 0.0);
  double sum = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const int x = std::min(map.cols - 1, static_cast<int>((double(c) + 0.5) / n * map.cols));
      const int y = std::min(map.rows - 1, static_cast<int>((double(r) + 0.5) / n * map.rows));
      const double v = std::max(0.0, static_cast<double>(map.at<float>(y, x)));
      cells[r * n + c] = v;
      sum += v;
    }
  for (double& v : cells) v = sum > 0 ? v / sum : 1.0 / double(n * n);
  return cells;
}

// Where the eye goes: the attention grid's centre of mass.
std::pair<double, double> focusOf(const std::vector<double>& cells) {
  constexpr std::size_t n = kAttentionCells;
  double x = 0, y = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      x += cells[r * n + c] * (double(c) + 0.5) / n;
      y += cells[r * n + c] * (double(r) + 0.5) / n;
    }
  return {x, y};
}

// The frame at the analysis width (never larger than it came), as packed RGBA.
RgbaFrame analysisPicture(const VideoFrame& frame) {
  const cv::Mat view = viewOf(frame);
  cv::Mat small;
  if (frame.width > kAnalysisSide) {
    const int height = std::max(1, static_cast<int>(std::lround(frame.height * double(kAnalysisSide) / frame.width)));
    cv::resize(view, small, cv::Size(kAnalysisSide, height), 0, 0, cv::INTER_AREA);
  } else {
    small = view.clone();
  }
  RgbaFrame out;
  out.width = small.cols;
  out.height = small.rows;
  out.rgba.assign(small.datastart, small.dataend);
  return out;
}

// How much a found box looks like the subject as first seen: the normalised
// correlation of the two at the first one's size, -1...1; for a plain subject (or
// a plain box), how close their brightness is.
double subjectLikeness(const cv::Mat& found, const cv::Mat& first) {
  if (found.empty() || first.empty()) return -1;
  cv::Mat sized, score;
  cv::resize(found, sized, first.size(), 0, 0, cv::INTER_AREA);
  cv::Scalar foundMean, foundSpread, firstMean, firstSpread;
  cv::meanStdDev(sized, foundMean, foundSpread);
  cv::meanStdDev(first, firstMean, firstSpread);
  if (foundSpread[0] < 1 || firstSpread[0] < 1) return 1 - std::fabs(foundMean[0] - firstMean[0]) / 64;
  cv::matchTemplate(sized, first, score, cv::TM_CCOEFF_NORMED);
  const double likeness = score.at<float>(0, 0);
  return std::isfinite(likeness) ? likeness : -1;
}

QImage imageOf(const VideoFrame& frame) {
  return QImage(frame.pixels, frame.width, frame.height, static_cast<qsizetype>(frame.bytesPerRow),
                QImage::Format_RGBA8888);
}

}  // namespace

// A file of sound alone is said to be one before any decoding.
static void needsPicture(const std::filesystem::path& file) {
  if (const MediaFacts facts = mediaFacts(file); facts.durationMs && !facts.displaySize)
    throw MediaError(file.filename().string() + " has no picture.");
}

double durationMs(const std::filesystem::path& file) {
  FrameGrabber grabber(file, grabbing(64));
  return grabber.durationSeconds() * 1000;
}

std::vector<RgbaFrame> frames(const std::filesystem::path& file, const std::vector<double>& atMs, int largestSide) {
  FrameGrabber grabber(file, grabbing(largestSide));
  std::vector<RgbaFrame> out;
  for (double ms : atMs) {
    const auto frame = grabber.frame(ms / 1000);
    if (!frame) continue;
    RgbaFrame copy;
    copy.width = frame->width;
    copy.height = frame->height;
    copy.rgba.resize(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 4);
    for (int y = 0; y < frame->height; ++y)
      std::copy_n(frame->pixels + static_cast<std::ptrdiff_t>(y) * frame->bytesPerRow, frame->width * 4,
                  copy.rgba.begin() + static_cast<std::ptrdiff_t>(y) * frame->width * 4);
    out.push_back(std::move(copy));
  }
  return out;
}

Horizon measureHorizon(const std::vector<std::uint8_t>& grey, int width, int height) {
  Horizon out;
  if (width < 8 || height < 8) return out;
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey.data()));
  cv::Mat blurred, edges;
  cv::GaussianBlur(picture, blurred, cv::Size(5, 5), 0);

  // The dominant near-level line: straight edges, long ones counting most.
  cv::Canny(blurred, edges, 40, 120);
  std::vector<cv::Vec4i> lines;
  cv::HoughLinesP(edges, lines, 1, std::numbers::pi / 360, width / 6, width / 4.0, width / 20.0);
  double weighted = 0, length = 0;
  for (const auto& l : lines) {
    double x1 = l[0], y1 = l[1], x2 = l[2], y2 = l[3];
    if (x2 < x1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const double lean = degrees(std::atan2(y1 - y2, x2 - x1));
    if (std::fabs(lean) > kMostLean) continue;
    const double size = std::hypot(x2 - x1, y2 - y1);
    weighted += lean * size;
    length += size;
  }
  if (length > 0) {
    out.tilt = weighted / length;
    out.confidence = std::min(1.0, length / (2.0 * width));
  }

  return out;
}

std::optional<double> skyLineOf(const RgbaFrame& picture) {
  const auto lab = labPixels(picture, kFlowGridWidth);
  if (!lab) return std::nullopt;
  return DroneFrameSample::skyLineAngle(skyMask(*lab), lab->width, lab->height);
}

std::vector<float> flowGrid(const cv::Mat& grey) {
  const double tall = std::round(grey.rows * double(kFlowGridWidth) / std::max(1, grey.cols));
  const int height = std::clamp(static_cast<int>(tall), kLowestFlowGrid, kHighestFlowGrid);
  cv::Mat small;
  cv::resize(grey, small, cv::Size(kFlowGridWidth, height), 0, 0, cv::INTER_AREA);
  std::vector<float> out(static_cast<std::size_t>(kFlowGridWidth) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kFlowGridWidth; ++x)
      out[static_cast<std::size_t>(y) * kFlowGridWidth + x] = small.at<std::uint8_t>(y, x) / 255.0f;
  return out;
}

std::vector<DroneFrameSample> analyse(const std::filesystem::path& file, double fromMs, double toMs) {
  needsPicture(file);
  // Frames come at the horizon's size; everything else looks at them at 320 px.
  FrameGrabber grabber(file, grabbing(kHorizonSide));
  std::vector<DroneFrameSample> samples;
  struct Kept {
    double ms;
    std::vector<float> grid;        // grey, 96 wide
    std::vector<double> attention;  // 12 × 12, summing to 1
  };
  std::deque<Kept> history;  // the last kFlowHistory frames
  int gridHeight = 0;
  // The looking runs beside the decoder's threads: spread over OpenCV's pool as well,
  // its small steps would only take cores from the decoding.
  const OpenCVOnThisThread alone;
  // The horizon costs most of a frame's looking: each frame's is measured on a thread
  // of its own while the next frames are looked at, a few at a time, and written
  // into its sample in order.
  struct PendingHorizon {
    std::size_t sample;
    std::future<Horizon> horizon;
  };
  std::deque<PendingHorizon> horizons;
  const auto settle = [&](std::size_t pending) {
    for (; horizons.size() > pending; horizons.pop_front()) {
      const Horizon h = horizons.front().horizon.get();
      samples[horizons.front().sample].horizon = h.tilt;
      samples[horizons.front().sample].horizonConfidence = h.confidence;
    }
  };
  eachSampledFrame(grabber, fromMs, toMs, [&](double ms, const VideoFrame& frame) {
    const cv::Mat large = greyOf(frame);
    const RgbaFrame picture = analysisPicture(frame);
    const cv::Mat rgba(picture.height, picture.width, CV_8UC4, const_cast<std::uint8_t*>(picture.rgba.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    DroneFrameSample s;
    s.ms = ms;
    Kept now{ms, flowGrid(grey), attentionGrid(saliencyMap(grey))};
    gridHeight = static_cast<int>(now.grid.size() / kFlowGridWidth);
    double sum = 0;
    for (float v : now.grid) sum += v;
    s.luma = now.grid.empty() ? 0 : sum / double(now.grid.size());
    std::tie(s.focusX, s.focusY) = focusOf(now.attention);
    // The comparison frame: five samples (a second) back, or the first while fewer.
    if (!history.empty()) {
      const Kept& then = history.size() >= kFlowLag ? history[history.size() - kFlowLag] : history.front();
      const std::size_t common = std::min(then.grid.size(), now.grid.size());
      double moved = 0;
      for (std::size_t i = 0; i < common; ++i) moved += std::fabs(now.grid[i] - then.grid[i]);
      s.change = now.grid.empty() ? 0 : moved / double(now.grid.size());
      for (std::size_t i = 0; i < kAttentionCells * kAttentionCells; ++i)
        s.saliencyChange += std::fabs(now.attention[i] - then.attention[i]);
      if (then.grid.size() == now.grid.size())
        s.flow = BlockFlow::motion(
                     BlockFlow::vectors(then.grid, now.grid, kFlowGridWidth, gridHeight, kFlowBlock, kFlowSearch))
                     .per(std::max(ms - then.ms, 1.0) / 1000);
    }
    const cv::Mat packed = large.isContinuous() ? large : large.clone();
    horizons.push_back({samples.size(), std::async(std::launch::async,
                                                   [grey = std::vector<std::uint8_t>(packed.datastart, packed.dataend),
                                                    w = large.cols, h = large.rows] {
                                                     const OpenCVOnThisThread itsOwn;
                                                     return measureHorizon(grey, w, h);
                                                   })});
    s.skyLine = skyLineOf(picture);
    samples.push_back(s);
    settle(kHorizonsAhead);
    history.push_back(std::move(now));
    if (history.size() > kFlowHistory) history.pop_front();
  });
  settle(0);
  if (samples.empty()) throw MediaError("No frames could be read from " + file.filename().string() + ".");
  logEditorInfo("Drone analysis " + printable(file.filename().string()) + ": " + std::to_string(samples.size()) +
                " samples, " + std::to_string(gridHeight) + " px flow");
  return samples;
}

std::vector<TrackedPoint> trackSubject(const std::filesystem::path& file, double fromMs, double toMs,
                                       std::optional<Box> start) {
  FrameGrabber grabber(file, grabbing(kTrackingSide));
  cv::Ptr<cv::Tracker> tracker;
  cv::Mat firstPatch;  // the subject as first seen, grey: what a found box is held against
  std::vector<TrackedPoint> points;
  std::size_t lost = 0;
  SpectralResidualSaliency saliency;
  eachSampledFrame(grabber, fromMs, toMs, [&](double ms, const VideoFrame& frame) {
    cv::Mat bgr, grey;
    cv::cvtColor(viewOf(frame), bgr, cv::COLOR_RGBA2BGR);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const double w = frame.width, h = frame.height;
    const cv::Rect whole(0, 0, frame.width, frame.height);
    if (!tracker) {
      std::optional<Box> box = start;
      if (!box) {
        // The largest salient object of the first frame that has one.
        const auto regions = saliency.regions(imageOf(frame));
        const auto largest = std::ranges::max_element(
            regions, [](const QRectF& a, const QRectF& b) { return a.width() * a.height() < b.width() * b.height(); });
        if (largest == regions.end()) return;
        box = Box{largest->x(), largest->y(), largest->width(), largest->height()};
      }
      const cv::Rect rect =
          cv::Rect(static_cast<int>(box->x * w), static_cast<int>(box->y * h),
                   std::max(4, static_cast<int>(box->w * w)), std::max(4, static_cast<int>(box->h * h))) &
          whole;
      if (rect.area() <= 0) return;
      tracker = cv::TrackerCSRT::create();
      tracker->init(bgr, rect);
      firstPatch = grey(rect).clone();
      points.push_back({ms, box->x + box->w / 2, box->y + box->h / 2});
      return;
    }
    cv::Rect found;
    const bool held = tracker->update(bgr, found) && (found & whole).area() > 0;
    if (!held || subjectLikeness(grey(found & whole), firstPatch) < kLeastTrackingLikeness) {
      ++lost;
      return;
    }
    points.push_back({ms, (found.x + found.width / 2.0) / w, (found.y + found.height / 2.0) / h});
  });
  if (points.size() < static_cast<std::size_t>(kLeastTrackedPoints)) return {};
  if (points.size() < lost)
    logEditorInfo("Subject tracking lost the subject in " + std::to_string(lost) + " of " +
                  std::to_string(lost + points.size()) + " frames");
  return points;
}

namespace {

// The clip's size and content change time, each 0 when the file system does not say.
Json clipStamp(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  const std::int64_t bytes = ec ? 0 : static_cast<std::int64_t>(size);
  const auto changed = std::filesystem::last_write_time(file, ec);
  double modified = 0;
  if (!ec)
    modified = std::chrono::duration<double>(std::chrono::file_clock::to_sys(changed).time_since_epoch()).count();
  return Json{{"file", file.filename().string()}, {"fileSize", bytes}, {"modified", modified}};
}

// Whether a kept analysis was made from the clip as it is now: the same version and
// file name (clip7.mov and clip7.mp4 share one cache folder), the same size to the
// byte, a change time less than a second apart.
bool keptFor(const Json& kept, const Json& stamp) {
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = kept.find(key);
    if (it == kept.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  const auto file = kept.find("file");
  const auto size = kept.find("fileSize");
  return number("version") == kAnalysisVersion && file != kept.end() && *file == stamp["file"] && size != kept.end() &&
         size->is_number_integer() && size->get<std::int64_t>() == stamp["fileSize"] && number("modified") &&
         std::abs(*number("modified") - stamp["modified"].get<double>()) < 1.0;
}

Json sampleJson(const DroneFrameSample& s) {
  Json j{{"ms", s.ms},         {"luma", s.luma},    {"change", s.change}, {"saliencyChange", s.saliencyChange},
         {"focusX", s.focusX}, {"focusY", s.focusY}};
  if (s.horizon) j["horizon"] = *s.horizon;
  if (s.horizonConfidence) j["horizonConfidence"] = *s.horizonConfidence;
  if (s.skyLine) j["skyLine"] = *s.skyLine;
  j["flow"] = BlockFlow::toJson(s.flow);
  return j;
}

DroneFrameSample sampleOf(const Json& j) {
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  DroneFrameSample s;
  s.ms = number("ms").value_or(0);
  s.luma = number("luma").value_or(0);
  s.change = number("change").value_or(0);
  s.saliencyChange = number("saliencyChange").value_or(0);
  s.focusX = number("focusX").value_or(0.5);
  s.focusY = number("focusY").value_or(0.5);
  s.horizon = number("horizon");
  s.horizonConfidence = number("horizonConfidence");
  s.skyLine = number("skyLine");
  s.flow = BlockFlow::motionFromJson(j.value("flow", Json()));
  return s;
}

}  // namespace

std::filesystem::path cacheFile(const std::filesystem::path& clip) {
  return clip.parent_path() / "drone" / (clip.stem().string() + ".analysis.json");
}

std::vector<DroneFrameSample> clipAnalysis(const std::filesystem::path& file) {
  const std::filesystem::path kept = cacheFile(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw MediaError("Can't open " + file.filename().string() + ".");
  try {
    const Json j = parseJsonFile(kept, ReadBounds(kLargestCacheBytes));
    if (j.is_object() && keptFor(j, clipStamp(file)) && j.contains("samples") && j["samples"].is_array()) {
      std::vector<DroneFrameSample> samples;
      for (const Json& s : j["samples"])
        if (s.is_object()) samples.push_back(sampleOf(s));
      return samples;
    }
  } catch (const std::exception&) {
    // Missing, too large or unreadable: analysed again below.
  }
  needsPicture(file);
  const double lengthMs = durationMs(file);
  const std::vector<DroneFrameSample> samples = analyse(file, 0, lengthMs);
  Json list = Json::array();
  for (const auto& s : samples) list.push_back(sampleJson(s));
  Json record = clipStamp(file);  // taken after reading, as the samples were made from it
  record["version"] = kAnalysisVersion;
  record["durationMs"] = lengthMs;
  record["fps"] = mediaFacts(file).framesPerSecond.value_or(0);
  record["samples"] = std::move(list);
  try {
    std::filesystem::create_directories(kept.parent_path());
    writeFileAtomically(kept, record.dump());
  } catch (const std::exception&) {
    // Analysed again next time.
  }
  return samples;
}

}  // namespace brevanto::DroneFootage
