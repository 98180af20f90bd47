/*
 * Turns recorded clicks into zoom areas by asking a decision client what surrounds each click in a
 * frame of the recording. The clicks are thinned out and cut into batches; for each batch the
 * frames are grabbed on a worker thread, the questions are sent, and the accepted answers are
 * merged into the caller's tally. Clicks are in the units of width and height, while answers and
 * targets are fractions of the picture. A frame that can't be used drops only its own click, and a
 * failed request is counted while the others go on.
 */
#include "recorded/SmartZoom.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <set>
#include <utility>

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr double kLeastConfidence = 0.5;
// Both side limits are fractions of the picture: each side must reach the least, and the longer
// one must not pass the largest.
constexpr double kLeastSide = 0.005;
constexpr double kLargestSide = 0.8;
// How far outside its box a click may lie on each axis: a box from 0.30 to 0.50 takes clicks from
// 0.26 to 0.54.
constexpr double kClickMargin = 0.04;

class RecordingZoomFrames : public ZoomFrames {
 public:
  explicit RecordingZoomFrames(const std::filesystem::path& file)
      : grabber_(file, FrameGrabber::Options{.toleranceSeconds = 0.1, .largestSide = kSmartZoomLargestSide}) {}

  std::optional<QImage> frame(double ms) override {
    const auto f = grabber_.frame(ms / 1000);
    if (!f) return std::nullopt;
    // The grabber's pixels go away with the frame: the image keeps its own copy.
    return QImage(f->pixels, f->width, f->height, static_cast<qsizetype>(f->bytesPerRow), QImage::Format_RGBA8888)
        .copy();
  }

 private:
  FrameGrabber grabber_;
};

std::optional<QByteArray> jpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kSmartZoomJpegQuality);
  // JPEG holds no alpha: the picture is opaque anyway.
  if (!writer.write(image.convertToFormat(QImage::Format_RGB888)) || bytes.isEmpty()) return std::nullopt;
  return bytes;
}

// The worker holds its own share of the frames and its own clicks. An exception is carried back in
// the outcome and thrown again in the awaiting coroutine.
QCoro::Task<ZoomTargetBatch> grabOnWorker(std::vector<CursorTrack::Click> clicks, std::shared_ptr<ZoomFrames> frames,
                                          double width, double height) {
  struct Outcome {
    std::optional<ZoomTargetBatch> batch;
    std::exception_ptr error;
  };
  QFuture<Outcome> future = QtConcurrent::run([clicks = std::move(clicks), frames, width, height]() {
    Outcome o;
    try {
      o.batch.emplace(grabZoomTargetBatch(clicks, *frames, width, height));
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
  // Waiting on a void view of the same future leaves the result in place, so the batch can be
  // moved out below.
  co_await QFuture<void>(future);
  Outcome outcome = future.takeResult();
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(*outcome.batch);
}

// No result means the request failed; an empty map is a request that succeeded without a usable
// target.
void merge(const std::optional<ZoomTargets>& result, SmartZoomTally& tally) {
  if (!result) {
    ++tally.failedRequests;
    return;
  }
  for (const auto& [t, target] : *result) tally.targets.emplace(t, target);  // the first answer for a time stays
}

}  // namespace

// Each cluster's first click comes before any cluster's second. With clusters of 3, 1 and 2 clicks
// and a limit of 5, the three first clicks are taken, then the first cluster's other two, and the
// last cluster's second is left out.
std::vector<CursorTrack::Click> pickSmartZoomClicks(std::vector<CursorTrack::Click> clicks, int limit, double width,
                                                    double height) {
  const std::vector<ClickCluster> groups = clusterClicks(std::move(clicks), width, height);
  std::vector<CursorTrack::Click> chosen;
  if (limit <= 0) return chosen;
  for (const auto& group : groups) chosen.push_back(group.front());
  const auto wanted = static_cast<std::size_t>(limit);
  if (chosen.size() > wanted) {
    chosen = evenlySpaced(chosen, limit);
  } else {
    // The groups' later clicks, in group order, until the list is full.
    for (const auto& group : groups) {
      for (std::size_t i = 1; i < group.size() && chosen.size() < wanted; ++i) chosen.push_back(group[i]);
      if (chosen.size() >= wanted) break;
    }
  }
  // Filling up from the clusters appends later clicks out of time order.
  sortClicksByTime(chosen);
  return chosen;
}

std::vector<std::vector<CursorTrack::Click>> smartZoomBatches(const std::vector<CursorTrack::Click>& clicks, int size) {
  // A step of at least 1 keeps the loop advancing. Seven clicks at size 3 give batches of 3, 3 and
  // 1.
  const auto step = static_cast<std::size_t>(std::max(1, size));
  std::vector<std::vector<CursorTrack::Click>> out;
  for (std::size_t i = 0; i < clicks.size(); i += step)
    out.emplace_back(clicks.begin() + static_cast<std::ptrdiff_t>(i),
                     clicks.begin() + static_cast<std::ptrdiff_t>(std::min(clicks.size(), i + step)));
  return out;
}

std::string zoomTargetQuestion(std::string_view frame, double x, double y, double width, double height) {
  auto percent = [](double v, double size) {
    // 480 of 1920 gives 25; a size of zero or a result that isn't finite gives 0, since such a
    // value can't be rounded.
    const double p = size > 0 ? v / size * 100 : 0;
    return std::isfinite(p) ? std::lround(p) : 0L;
  };
  return fmt::format(
      "the control or content area the person is interacting with around the click at ({}%, {}%) in `{}`",
      percent(x, width), percent(y, height), frame);
}

std::unique_ptr<ZoomFrames> recordingZoomFrames(const std::filesystem::path& file) {
  return std::make_unique<RecordingZoomFrames>(file);
}

ZoomTargetBatch grabZoomTargetBatch(const std::vector<CursorTrack::Click>& clicks, ZoomFrames& frames, double width,
                                    double height) {
  ZoomTargetBatch batch;
  batch.context["about"] = std::string(kSmartZoomAbout);
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    const auto& click = clicks[i];
    // The frame is taken from before the click, but not from before the recording's start.
    const auto image = frames.frame(std::max(0.0, click.t - kSmartZoomLeadMs));
    if (!image || image->isNull() || image->width() < kSmartZoomLeastSide || image->height() < kSmartZoomLeastSide)
      continue;
    const auto data = jpeg(*image);
    if (!data) continue;
    // Numbers follow the click's place in the batch, so a skipped frame leaves a gap: c1, c3. The
    // question names the frame, the context maps that name to an id, and the id finds the image.
    const std::string n = std::to_string(i + 1);
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    const std::string frame = "frame_" + n, key = "c" + n;
    batch.images[id] = *data;
    batch.context[frame] = id;
    batch.questions[key] = DecisionQuestion::box(zoomTargetQuestion(frame, click.x, click.y, width, height));
    batch.clicks[key] = click;
  }
  return batch;
}

ZoomTargets zoomTargetsFromAnswers(const std::map<std::string, DecisionAnswer>& answers,
                                   const std::map<std::string, CursorTrack::Click>& clicks, double width,
                                   double height) {
  ZoomTargets out;
  if (!(width > 0) || !(height > 0)) return out;
  for (const auto& [key, answer] : answers) {
    const auto click = clicks.find(key);
    // The negated comparison also turns away a confidence that is NaN.
    if (click == clicks.end() || !answer.box || !answer.confidence || !(*answer.confidence >= kLeastConfidence))
      continue;
    const DecisionBox& b = *answer.box;
    double x0 = b.x, y0 = b.y, x1 = b.x + b.width, y1 = b.y + b.height;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
    // A negative width or height puts the corners in reverse: x 0.6 with width -0.2 becomes 0.4 to
    // 0.6.
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min(x1, 1.0);
    y1 = std::min(y1, 1.0);
    // Sides are measured after clipping to the picture: x 0.9 with width 0.3 counts as 0.1 wide.
    const double w = x1 - x0, h = y1 - y0;
    if (!(w > 0) || !(h > 0) || w < kLeastSide || h < kLeastSide || std::max(w, h) > kLargestSide) continue;
    const double cx = click->second.x / width, cy = click->second.y / height;
    if (cx < x0 - kClickMargin || cx > x1 + kClickMargin || cy < y0 - kClickMargin || cy > y1 + kClickMargin) continue;
    out.emplace(click->second.t, ZoomTarget{x0, y0, w, h});
  }
  return out;
}

QCoro::Task<std::optional<ZoomTargets>> locateZoomTargetBatch(DecisionClient client, ZoomTargetBatch batch,
                                                              double width, double height) {
  std::map<std::string, DecisionAnswer> answers;
  try {
    // The clicks are not moved out with the rest, because the answers are matched to them by key
    // afterwards.
    answers = co_await client.ask(std::move(batch.context), std::move(batch.questions), std::move(batch.images));
  } catch (const std::exception& e) {
    qCCritical(Log::ai()).noquote() << QString::fromUtf8(kSmartZoomFailedLog.data(),
                                                         static_cast<qsizetype>(kSmartZoomFailedLog.size()))
                                           .arg(QString::fromStdString(printable(e.what())));
    co_return std::nullopt;
  }
  co_return zoomTargetsFromAnswers(answers, batch.clicks, width, height);
}

// The tally is held by reference and must outlive the task. Each grab is awaited before the next
// begins, so the frames are used by one worker at a time.
QCoro::Task<void> locateZoomTargets(std::vector<std::vector<CursorTrack::Click>> batches,
                                    std::shared_ptr<ZoomFrames> frames, double width, double height,
                                    DecisionClient client, SmartZoomTally& tally) {
  // Requests start at once and are awaited oldest first: never more than two wait.
  std::deque<QCoro::Task<std::optional<ZoomTargets>>> running;
  for (auto& clicks : batches) {
    ZoomTargetBatch batch = co_await grabOnWorker(std::move(clicks), frames, width, height);
    if (batch.questions.empty()) continue;
    while (running.size() >= static_cast<std::size_t>(kSmartZoomInFlight)) {
      // Merging in batch order, whichever request finishes first, lets the earlier batch win when
      // two answer for the same time.
      merge(co_await std::move(running.front()), tally);
      running.pop_front();
    }
    running.push_back(locateZoomTargetBatch(client, std::move(batch), width, height));
  }
  while (!running.empty()) {
    merge(co_await std::move(running.front()), tally);
    running.pop_front();
  }
}

}  // namespace brevanto
