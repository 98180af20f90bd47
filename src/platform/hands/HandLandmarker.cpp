/*
 * Finds hands in an RGBA picture with two networks: one marks palms in a shrunken square copy, the
 * other reads the joints from a turned cut around each palm. hands drives the path: fitInSquare,
 * runPalmDetector, decodePalms, mergePalms, then handRegion and handIn for each palm kept.
 * Coordinates change on the way, from fractions of the square to picture pixels in handRegion, and
 * from cut pixels back to picture pixels in fromRegion. Each pass borrows a copy of the networks
 * from the Nets pool, so threads can work side by side, up to the number of copies.
 */
#include "platform/hands/HandLandmarker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "foundation/Error.h"
#include "foundation/ModelFolders.h"
#include "log/Log.h"

namespace brevanto::hands {

namespace {

constexpr double kScoreClip = 100;
// After logistic, 0.5 is a raw score of 0, so palms with a negative raw score are dropped.
constexpr double kMinPalmScore = 0.5;
constexpr double kMinPalmOverlap = 0.3;
constexpr double kMinHandScore = 0.5;
constexpr double kRegionScale = 2.6;
constexpr double kRegionShift = -0.5;  // of the palm's height, along the hand

// The clamp bounds the exponent, so an extreme raw score can't overflow exp.
double logistic(double v) { return 1 / (1 + std::exp(-std::clamp(v, -kScoreClip, kScoreClip))); }

// Shared area over joined area, from 0 to 1. Two equal squares shifted by half a side share 0.5 of
// 1.5, which is 0.33 and just enough to merge at kMinPalmOverlap.
double overlap(const Palm& a, const Palm& b) {
  const double w = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
  const double h = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
  if (w <= 0 || h <= 0) return 0;
  const double both = w * h;
  const double all = (a.xMax - a.xMin) * (a.yMax - a.yMin) + (b.xMax - b.xMin) * (b.yMax - b.yMin) - both;
  return all > 0 ? both / all : 0;
}

// Fitting a width x height picture into the detector's square: the scale and the
// bands left on either side, in input pixels.
struct Fit {
  double scale = 1, padX = 0, padY = 0;
};

// The longer side fills the square. For 1920 x 1080, padX is 0 and padY is (1 - 0.5625)/2, about
// 0.22 of the square's side. handRegion calls this with the same size to undo the fit, so the two
// uses must agree.
Fit fitInSquare(int width, int height) {
  Fit f;
  f.scale = static_cast<double>(kPalmInputSide) / std::max(width, height);
  f.padX = (kPalmInputSide - width * f.scale) / 2;
  f.padY = (kPalmInputSide - height * f.scale) / 2;
  return f;
}

struct Net {
  cv::dnn::Net net;
  std::vector<cv::String> outputs;
};

// Reads a network and runs it once on zeros, so that a file which parses but can't be run, or
// lacks an expected output, fails here and not at the first picture. OpenCV's exceptions become
// Error, the type shared() catches.
void load(Net& n, const std::filesystem::path& file, int side, std::size_t outputCount) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw Error(fmt::format("The hand network {} is missing.", file.string()));
  try {
    n.net = cv::dnn::readNetFromONNX(file.string());
    n.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    // The order of the names fixes the order of the results: outs[0] and outs[1] in the run
    // functions are "output" and "output_1".
    n.outputs.emplace_back("output");
    for (std::size_t i = 1; i < outputCount; ++i) n.outputs.emplace_back(fmt::format("output_{}", i));
    const int dims[] = {1, 3, side, side};
    n.net.setInput(cv::Mat(4, dims, CV_32F, cv::Scalar(0)), "input");
    std::vector<cv::Mat> outs;
    n.net.forward(outs, n.outputs);
    if (outs.size() != outputCount)
      throw Error(fmt::format("The hand network {} gives too few answers.", file.string()));
  } catch (const cv::Exception& e) {
    throw Error(fmt::format("The hand network {} cannot be used: {}", file.string(), e.what()));
  }
}

// The caller must have the network to itself, and `input` must hold 3 * side * side floats; the
// blob points at them without copying.
std::vector<cv::Mat> run(Net& n, const float* input, int side) {
  const int dims[] = {1, 3, side, side};
  const cv::Mat blob(4, dims, CV_32F, const_cast<float*>(input));
  std::vector<cv::Mat> outs;
  n.net.setInput(blob, "input");
  n.net.forward(outs, n.outputs);
  // The results may lie in the network's own buffers, which its next pass overwrites.
  for (auto& o : outs) o = o.clone();
  return outs;
}

// An RGBA picture as the networks take it: RGB floats 0...1, channels first.
std::vector<float> planes(const cv::Mat& rgba) {
  // The picture must be square: rows alone sizes the planes, while the inner loop runs over cols.
  const int side = rgba.rows;
  const std::size_t plane = static_cast<std::size_t>(side) * side;
  std::vector<float> out(plane * 3);
  float* r = out.data();
  float* g = r + plane;
  float* b = g + plane;
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* p = rgba.ptr<std::uint8_t>(y);
    for (int x = 0; x < rgba.cols; ++x, p += 4)
      *r++ = p[0] * (1.0f / 255), *g++ = p[1] * (1.0f / 255), *b++ = p[2] * (1.0f / 255);
  }
  return out;
}

std::size_t size(const cv::Mat& m) { return m.total(); }

}  // namespace

// Cell centres as fractions of the square, a fine grid with 2 per cell and then a coarse one with
// 6. The order matters, since decodePalms pairs the i-th anchor with the network's i-th row, and
// the total must equal kPalmAnchorCount.
std::vector<Point> palmAnchors() {
  std::vector<Point> out;
  out.reserve(kPalmAnchorCount);
  const auto grid = [&](int cells, int perCell) {
    for (int y = 0; y < cells; ++y)
      for (int x = 0; x < cells; ++x)
        for (int k = 0; k < perCell; ++k) out.push_back({(x + 0.5) / cells, (y + 0.5) / cells});
  };
  grid(kPalmInputSide / 8, 2);
  grid(kPalmInputSide / 16, 6);
  return out;
}

std::vector<Palm> decodePalms(const float* boxes, const float* scores, double minScore) {
  static const std::vector<Point> anchors = palmAnchors();
  std::vector<Palm> out;
  constexpr double side = kPalmInputSide;
  for (int i = 0; i < kPalmAnchorCount; ++i) {
    const double score = logistic(scores[i]);
    if (score < minScore) continue;
    const float* v = boxes + static_cast<std::ptrdiff_t>(i) * kPalmValuesPerAnchor;
    const Point a = anchors[static_cast<std::size_t>(i)];
    // The network gives offsets from the anchor in input pixels; dividing by the side makes them
    // fractions like the anchor. Width and height are sizes, so they take no anchor.
    const double cx = v[0] / side + a.x, cy = v[1] / side + a.y;
    const double w = v[2] / side, h = v[3] / side;
    Palm p;
    p.score = score;
    p.xMin = cx - w / 2, p.xMax = cx + w / 2, p.yMin = cy - h / 2, p.yMax = cy + h / 2;
    for (std::size_t k = 0; k < p.keypoints.size(); ++k)
      p.keypoints[k] = {v[4 + 2 * k] / side + a.x, v[5 + 2 * k] / side + a.y};
    out.push_back(p);
  }
  return out;
}

// Joins boxes that mark the same palm into one average weighted by score. Scores 0.9 and 0.6 with
// xMin 0.2 and 0.3 give (0.18 + 0.18)/1.5 = 0.24. The result runs from the surest down, which
// hands relies on when it cuts the list.
std::vector<Palm> mergePalms(std::vector<Palm> palms, double minOverlap) {
  std::stable_sort(palms.begin(), palms.end(), [](const Palm& a, const Palm& b) { return a.score > b.score; });
  std::vector<Palm> out;
  std::vector<bool> used(palms.size());
  for (std::size_t i = 0; i < palms.size(); ++i) {
    if (used[i]) continue;
    Palm merged{};
    // The merged palm keeps the best score of its group, not the average.
    merged.score = palms[i].score;
    double total = 0;
    for (std::size_t j = i; j < palms.size(); ++j) {
      // Overlap is measured against the group's surest palm, not the growing average, so a chain
      // of neighbours can't drift into one group.
      if (used[j] || (j != i && overlap(palms[i], palms[j]) <= minOverlap)) continue;
      used[j] = true;
      const Palm& p = palms[j];
      const double s = p.score;
      total += s;
      merged.xMin += s * p.xMin, merged.yMin += s * p.yMin, merged.xMax += s * p.xMax, merged.yMax += s * p.yMax;
      for (std::size_t k = 0; k < p.keypoints.size(); ++k)
        merged.keypoints[k].x += s * p.keypoints[k].x, merged.keypoints[k].y += s * p.keypoints[k].y;
    }
    merged.xMin /= total, merged.yMin /= total, merged.xMax /= total, merged.yMax /= total;
    for (auto& k : merged.keypoints) k.x /= total, k.y /= total;
    out.push_back(merged);
  }
  return out;
}

// Turns a palm into the turned square to cut, in picture pixels. An upright palm 100 x 100 centred
// at (400, 300) gives the centre (400, 250) and side 260: moved half a palm height towards the
// fingers and widened to take them in.
HandRegion handRegion(const Palm& palm, int width, int height) {
  const Fit f = fitInSquare(width, height);
  const auto toPicture = [&](Point p) {
    return Point{(p.x * kPalmInputSide - f.padX) / f.scale, (p.y * kPalmInputSide - f.padY) / f.scale};
  };
  const Point lo = toPicture({palm.xMin, palm.yMin}), hi = toPicture({palm.xMax, palm.yMax});
  const Point wrist = toPicture(palm.keypoints[0]), knuckle = toPicture(palm.keypoints[2]);
  // Upright is the wrist-to-knuckle line pointing up the screen.
  double rotation = std::numbers::pi / 2 - std::atan2(-(knuckle.y - wrist.y), knuckle.x - wrist.x);
  // Brings the angle into -pi up to but not including pi. A hand pointing left can come out as 3/2
  // pi, which becomes -pi/2.
  rotation -= 2 * std::numbers::pi * std::floor((rotation + std::numbers::pi) / (2 * std::numbers::pi));
  const double w = hi.x - lo.x, h = hi.y - lo.y;
  HandRegion r;
  r.rotation = rotation;
  // kRegionShift is negative, so the centre moves from the wrist towards the knuckle: up at
  // rotation 0, right at pi/2.
  r.centreX = (lo.x + hi.x) / 2 - h * kRegionShift * std::sin(rotation);
  r.centreY = (lo.y + hi.y) / 2 + h * kRegionShift * std::cos(rotation);
  r.side = std::max(w, h) * kRegionScale;
  return r;
}

// Scales a point of the cut to picture pixels, measures it from the middle, turns it and adds the
// centre; the middle of the cut lands on the region's centre. handIn uses it both to make the cut
// and to bring the joints back, which keeps the two in step.
Point fromRegion(const HandRegion& region, Point inCut) {
  const double k = region.side / kLandmarkInputSide;
  const double u = inCut.x * k - region.side / 2, v = inCut.y * k - region.side / 2;
  const double c = std::cos(region.rotation), s = std::sin(region.rotation);
  return {region.centreX + c * u - s * v, region.centreY + s * u + c * v};
}

namespace {

// One copy of both networks. A dnn::Net keeps its layers' buffers between passes, so
// a copy reads one picture at a time.
struct NetPair {
  Net palm, landmark;
};

void loadPair(NetPair& pair, const std::filesystem::path& folder) {
  load(pair.palm, folder / HandLandmarker::kPalmFile, kPalmInputSide, 2);
  load(pair.landmark, folder / HandLandmarker::kLandmarkFile, kLandmarkInputSide, 4);
}

}  // namespace

struct HandLandmarker::Nets {
  std::filesystem::path folder;
  std::size_t most = 1;
  std::mutex mutex;
  std::condition_variable freed;
  // Owns the copies. idle points into them, and those pointers stay good when this vector grows
  // because each pair has its own allocation.
  std::vector<std::unique_ptr<NetPair>> all;
  std::vector<NetPair*> idle;
  std::size_t made = 0;  // copies made or being made
  std::atomic<long> landmarkPasses{0};

  // A copy of the networks that no other thread uses until it is handed back: an
  // idle one, a new one while fewer than `most` exist, else the next one freed.
  NetPair& take() {
    std::unique_lock lock(mutex);
    freed.wait(lock, [&] { return !idle.empty() || made < most; });
    if (!idle.empty()) {
      NetPair* pair = idle.back();
      idle.pop_back();
      return *pair;
    }
    // Counted before the lock is let go, so that other threads don't exceed `most` during the slow
    // load, which runs unlocked to let them go on using and returning copies.
    ++made;
    lock.unlock();
    auto pair = std::make_unique<NetPair>();
    try {
      loadPair(*pair, folder);
    } catch (...) {
      lock.lock();
      // Gives the place back and wakes a waiting thread, which may now try to make the copy
      // itself.
      --made;
      freed.notify_one();
      throw;
    }
    lock.lock();
    all.push_back(std::move(pair));
    return *all.back();
  }

  void giveBack(NetPair& pair) {
    {
      std::lock_guard lock(mutex);
      idle.push_back(&pair);
    }
    freed.notify_one();
  }

  // A copy of the networks for the life of the scope.
  struct Taken {
    Nets& nets;
    NetPair& pair;
    explicit Taken(Nets& n) : nets(n), pair(n.take()) {}
    ~Taken() { nets.giveBack(pair); }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
  };
};

HandLandmarker::HandLandmarker(const std::filesystem::path& folder, std::size_t copies)
    : nets_(std::make_unique<Nets>()) {
  nets_->folder = folder;
  nets_->most = std::max<std::size_t>(1, copies);
  // The first copy is made at once, so that a missing or refused network is said here.
  auto first = std::make_unique<NetPair>();
  loadPair(*first, folder);
  // Put in the pool before the trial passes below, since they borrow a copy through take().
  nets_->idle.push_back(first.get());
  nets_->all.push_back(std::move(first));
  nets_->made = 1;
  // Blank pictures show whether the answers have the sizes that decodePalms and handIn index by;
  // those two don't check again.
  std::vector<float> blank(static_cast<std::size_t>(3) * kPalmInputSide * kPalmInputSide);
  std::vector<float> boxes, scores;
  runPalmDetector(blank.data(), boxes, scores);
  if (boxes.size() != static_cast<std::size_t>(kPalmAnchorCount) * kPalmValuesPerAnchor ||
      scores.size() != static_cast<std::size_t>(kPalmAnchorCount))
    throw Error(fmt::format("The hand network {} is not a palm detector.", (folder / kPalmFile).string()));
  blank.assign(static_cast<std::size_t>(3) * kLandmarkInputSide * kLandmarkInputSide, 0);
  std::vector<float> joints;
  float score = 0;
  runLandmarks(blank.data(), joints, score);
  if (joints.size() != static_cast<std::size_t>(kJointCount) * 3)
    throw Error(fmt::format("The hand network {} does not give hand joints.", (folder / kLandmarkFile).string()));
}

HandLandmarker::~HandLandmarker() = default;

void HandLandmarker::runPalmDetector(const float* input, std::vector<float>& boxes, std::vector<float>& scores) {
  const Nets::Taken taken(*nets_);
  const auto outs = run(taken.pair.palm, input, kPalmInputSide);
  // Copied out while the networks are still borrowed; `taken` returns them at the end of the
  // function.
  boxes.assign(outs[0].ptr<float>(), outs[0].ptr<float>() + size(outs[0]));
  scores.assign(outs[1].ptr<float>(), outs[1].ptr<float>() + size(outs[1]));
}

void HandLandmarker::runLandmarks(const float* input, std::vector<float>& joints, float& handScore) {
  const Nets::Taken taken(*nets_);
  const auto outs = run(taken.pair.landmark, input, kLandmarkInputSide);
  // Counts the constructor's blank pass as well, so a new landmarker already stands at 1.
  nets_->landmarkPasses.fetch_add(1, std::memory_order_relaxed);
  joints.assign(outs[0].ptr<float>(), outs[0].ptr<float>() + size(outs[0]));
  handScore = size(outs[1]) ? outs[1].ptr<float>()[0] : 0;
}

std::size_t HandLandmarker::copies() const { return nets_->most; }

long HandLandmarker::landmarkPasses() const { return nets_->landmarkPasses.load(std::memory_order_relaxed); }

std::vector<Hand> HandLandmarker::hands(int width, int height, std::ptrdiff_t bytesPerRow, const std::uint8_t* rgba,
                                        std::size_t most) {
  if (width <= 0 || height <= 0 || !rgba || most == 0) return {};
  const cv::Mat src(height, width, CV_8UC4, const_cast<std::uint8_t*>(rgba), static_cast<std::size_t>(bytesPerRow));
  const Fit f = fitInSquare(width, height);
  // The picture shrunk into the middle of the square, black bands either side.
  cv::Mat square(kPalmInputSide, kPalmInputSide, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  // Rounding could leave a very thin picture with no pixels on its short side; the clamp keeps at
  // least one.
  const int w = std::clamp(static_cast<int>(std::lround(width * f.scale)), 1, kPalmInputSide);
  const int h = std::clamp(static_cast<int>(std::lround(height * f.scale)), 1, kPalmInputSide);
  cv::Mat inner = square(cv::Rect((kPalmInputSide - w) / 2, (kPalmInputSide - h) / 2, w, h));
  // `inner` is a view into `square` and already has the target size and type, so resize writes
  // straight into the square.
  cv::resize(src, inner, inner.size(), 0, 0, cv::INTER_AREA);
  std::vector<float> boxes, scores;
  runPalmDetector(planes(square).data(), boxes, scores);
  auto palms = mergePalms(decodePalms(boxes.data(), scores.data(), kMinPalmScore), kMinPalmOverlap);
  std::vector<Hand> out;
  // Only the surest palms are read: a picture full of palm-like patches would
  // otherwise cost a landmark pass each.
  if (palms.size() > most) palms.resize(most);
  for (const Palm& palm : palms)
    if (auto hand = handIn(width, height, bytesPerRow, rgba, handRegion(palm, width, height))) out.push_back(*hand);
  return out;
}

std::optional<Hand> HandLandmarker::handIn(int width, int height, std::ptrdiff_t bytesPerRow, const std::uint8_t* rgba,
                                           const HandRegion& region) {
  if (width <= 0 || height <= 0 || !rgba || region.side <= 1) return std::nullopt;
  const cv::Mat src(height, width, CV_8UC4, const_cast<std::uint8_t*>(rgba), static_cast<std::size_t>(bytesPerRow));
  // The cut: each of its pixels taken from where it lies in the picture.
  const Point origin = fromRegion(region, {0, 0});
  const Point right = fromRegion(region, {1, 0});
  const Point down = fromRegion(region, {0, 1});
  // The columns are a step right, a step down and the origin, all in picture pixels. The matrix
  // already leads from cut to picture, and WARP_INVERSE_MAP tells warpAffine to use it as it is.
  const cv::Mat fromCut = (cv::Mat_<double>(2, 3) << right.x - origin.x, down.x - origin.x, origin.x,
                           right.y - origin.y, down.y - origin.y, origin.y);
  cv::Mat cut;
  cv::warpAffine(src, cut, fromCut, cv::Size(kLandmarkInputSide, kLandmarkInputSide),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
  std::vector<float> joints;
  float score = 0;
  runLandmarks(planes(cut).data(), joints, score);
  if (score < kMinHandScore) return std::nullopt;
  Hand hand;
  hand.score = score;
  for (int j = 0; j < kJointCount; ++j)
    hand.joints[static_cast<std::size_t>(j)] = fromRegion(region, {joints[3 * j], joints[3 * j + 1]});
  return hand;
}

std::vector<std::filesystem::path> HandLandmarker::modelFolders() {
  return brevanto::modelFolders(BV_INSTALLED_MODEL_DIR, BV_BUILT_MODEL_DIR);
}

std::size_t HandLandmarker::copiesForThisComputer() {
  // hardware_concurrency may return 0 when the number is unknown. One core halves to 0, which the
  // clamp lifts to one copy.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores / 2, 1, kMostCopies);
}

std::shared_ptr<HandLandmarker> HandLandmarker::shared() {
  // Built once, even when several threads ask at the same time, and a failure is kept too: callers
  // then get null for the rest of the run.
  static const std::shared_ptr<HandLandmarker> landmarker = []() -> std::shared_ptr<HandLandmarker> {
    std::string why = "no folder holds them";
    for (const auto& folder : modelFolders()) {
      std::error_code ec;
      if (!std::filesystem::exists(folder / kPalmFile, ec)) continue;
      try {
        return std::make_shared<HandLandmarker>(folder, copiesForThisComputer());
      } catch (const Error& e) {
        // A folder whose networks fail doesn't end the search; the next is tried, and the last
        // reason is the one logged.
        why = e.what();
      }
    }
    qCWarning(Log::editor, "Hand finding is off: %s", why.c_str());
    return nullptr;
  }();
  return landmarker;
}

}  // namespace brevanto::hands
