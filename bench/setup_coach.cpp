// The setup coach on three 1080p cameras at once.
//
// 1. The analysis of one reading (SetupAnalyzer::analyse: the face, the means of
//    the frame and of the face, the preview) beside the same Haar detection and
//    colour means run alone on the same frames; the target is within 1.2x.
// 2. The main thread's longest stall while the readings of three synthetic 1080p
//    cameras (each showing a drawn face) arrive at the real coach through the real
//    camera hub, with the coach window drawn offscreen; the target is under 16 ms.
//
// Prints min and median per side, the ratio, the stall figures and the load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "Timing.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/checks/AverageColour.h"
#include "capture/checks/ChecksTestSupport.h"
#include "capture/checks/SetupAnalyzer.h"
#include "capture/recorder/CoachModel.h"
#include "capture/recorder/RecorderModel.h"
#include "capture/session/RecordingSession.h"
#include "platform/faces/FaceDetector.h"
#include "recorder/CoachView.h"
#include "storage/LocationStore.h"
#include "support/ScratchFolder.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Each round covers all three frames, so a side analyses 36 frames in total, which is the "of"
// figure printed beside the faces found.
constexpr int kRounds = 12;

QImage faceFrame(int which) {
  const double x = 0.2 + 0.22 * which;
  return testing::drawnFace(kWidth, kHeight, QRectF(kWidth * x, kHeight * 0.2, kWidth * 0.2, kHeight * 0.5));
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void analysisCost() {
  SyntheticCameraSystem cameras;
  cameras.add({"cam", "Bench Camera", {syntheticFormat(kWidth, kHeight)}});
  const auto feed = CameraFeed::make(cameras, "cam", kHeight);
  const auto detector = HaarFaceDetector::shared();
  SetupAnalyzer analyzer(feed, cameras, detector, {});
  std::vector<QImage> frames;
  // Drawn before any clock starts, so painting the faces counts for neither side.
  for (int i = 0; i < 3; ++i) frames.push_back(faceFrame(i));

  std::vector<double> coach, alone;
  // Counts faces on the coach's side only. It matters for the ratio too: where no face is found,
  // the bare side below skips its second mean.
  int found = 0;
  for (int round = 0; round < kRounds; ++round) {
    // In turn, so that the machine's load falls on both sides alike.
    auto start = Clock::now();
    for (const auto& frame : frames) {
      std::optional<QImage> preview;
      found += analyzer.analyse(frame, 30, &preview).face ? 1 : 0;
    }
    // Each entry is a round's mean time per frame, so the minimum and median are taken over 12
    // such means and not over single frames.
    coach.push_back(seconds(start) / 3);
    start = Clock::now();
    for (const auto& frame : frames) {
      const auto faces = detector->faces(frame);
      // Writes to a volatile can't be optimised away, so the means are really computed although
      // nobody reads them.
      volatile double l = luma(averageColour(frame, QRectF(0, 0, kWidth, kHeight)));
      if (!faces.empty()) {
        const QRectF& b = faces.front().box;
        // The box is in fractions of the frame, while averageColour is given pixels here. The
        // rectangle then loses a fifth on every side, leaving the middle 60% each way: a face 384
        // pixels wide is averaged over 230.4.
        const QRectF px(b.x() * kWidth, b.y() * kHeight, b.width() * kWidth, b.height() * kHeight);
        l = luma(averageColour(
            frame, px.adjusted(0.2 * px.width(), 0.2 * px.height(), -0.2 * px.width(), -0.2 * px.height())));
      }
      (void)l;
    }
    alone.push_back(seconds(start) / 3);
  }
  std::printf("analysis of one 1080p reading (faces found %d of %d)\n", found, 3 * kRounds);
  std::printf("  coach analyse:        min %.1f ms, median %.1f ms\n", bench::minimum(coach) * 1e3,
              bench::median(coach) * 1e3);
  std::printf("  Haar + means alone:   min %.1f ms, median %.1f ms\n", bench::minimum(alone) * 1e3,
              bench::median(alone) * 1e3);
  std::printf("  ratio (median):       %.2fx (target <= 1.2x)\n", bench::median(coach) / bench::median(alone));
}

// An NV12 copy of a picture, drawn into every frame of a synthetic camera.
struct Nv12 {
  // One luma byte per pixel, and half as many chroma bytes: one pair for each block of 2 by 2
  // pixels. Both planes are packed, with rows of exactly kWidth bytes.
  std::vector<std::uint8_t> luma, chroma;
  explicit Nv12(const QImage& image) : luma(kWidth * kHeight), chroma(kWidth * kHeight / 2) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const QRgb c = image.pixel(x, y);
        // BT.601 weights in video range: black gives 16 and white about 235. The cast drops the
        // fraction.
        luma[y * kWidth + x] =
            static_cast<std::uint8_t>(16 + (65.481 * qRed(c) + 128.553 * qGreen(c) + 24.966 * qBlue(c)) / 255);
      }
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        // The pair takes its colour from the block's top left pixel, with no averaging. A row has
        // 960 pairs of two bytes, so it is kWidth bytes long like a luma row, which is why kWidth
        // serves for both planes.
        const QRgb c = image.pixel(2 * x, 2 * y);
        chroma[y * kWidth + 2 * x] =
            static_cast<std::uint8_t>(128 + (-37.797 * qRed(c) - 74.203 * qGreen(c) + 112.0 * qBlue(c)) / 255);
        chroma[y * kWidth + 2 * x + 1] =
            static_cast<std::uint8_t>(128 + (112.0 * qRed(c) - 93.786 * qGreen(c) - 18.214 * qBlue(c)) / 255);
      }
  }
  // Copied row by row because the buffer's stride may be wider than the packed rows here. The
  // buffer must hold at least kWidth by kHeight pixels.
  void draw(PixelBuffer& b) const {
    for (int y = 0; y < kHeight; ++y) std::memcpy(b.luma() + y * b.lumaStride(), &luma[y * kWidth], kWidth);
    for (int y = 0; y < kHeight / 2; ++y) std::memcpy(b.chroma() + y * b.chromaStride(), &chroma[y * kWidth], kWidth);
  }
};

// Measures stalls from inside the event loop: a 1 ms timer notes the time between its ticks, and
// any work that holds the main thread makes the next tick late by as much.
void mainThreadStall(bool withWindow) {
  testing::ScratchFolder scratch;
  SyntheticCameraSystem cameras;
  std::vector<std::shared_ptr<Nv12>> pictures;
  for (int i = 0; i < 3; ++i) {
    auto picture = std::make_shared<Nv12>(faceFrame(i));
    pictures.push_back(picture);
    SyntheticCamera camera{
        "cam-" + std::to_string(i + 1), "Camera " + std::to_string(i + 1), {syntheticFormat(kWidth, kHeight)}};
    // The closure shares ownership of the picture, so the picture lives as long as any copy of
    // draw does.
    camera.draw = [picture](PixelBuffer& b, long) { picture->draw(b); };
    cameras.add(camera);
  }
  LocationStore::Environment storage;
  storage.supportFolder = scratch.path() / "support";
  storage.builtInFolder = scratch.path() / "Videos";
  // Reads find no setting and writes are dropped, so a run depends on no stored choice and leaves
  // none behind.
  storage.settings = {[] { return std::optional<std::string>(); }, [](const std::string&) {}};
  storage.waitWhileRecording = [](std::stop_token) {};
  storage.followMounts = false;
  LocationStore store(storage);
  CameraHub hub(cameras);
  RecorderModel::Environment env;
  env.makeSession = [] { return std::make_shared<RecordingSession>(RecordingSession::Environment{}); };
  env.cameraSystem = &cameras;
  RecorderModel recorder(store, hub, env);
  recorder.setPreset(RecordingPreset::high);
  recorder.setCameraID("cam-1");
  // With cam-1 these make three coached cameras, the number the checks on readings().size() below
  // wait for.
  recorder.setExtraCameraIDs({"cam-2", "cam-3"});
  CoachModel coach;
  CoachView view(coach, recorder, cameras);
  view.resize(820, 560);
  if (withWindow)
    view.show();  // holds the coach as the window does
  else
    coach.start(recorder, "window");

  int readings = 0;
  QObject::connect(&coach, &CoachModel::readingsChanged, [&] { ++readings; });
  std::vector<double> gaps;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Gaps count only once every camera has a reading, which leaves the start-up out. last moves
    // on at every tick regardless; otherwise the first gap kept would span the whole start-up.
    if (coach.readings().size() == 3) gaps.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  });
  tick.start();
  QEventLoop loop;
  QTimer::singleShot(12'000, &loop, &QEventLoop::quit);
  loop.exec();
  tick.stop();

  std::sort(gaps.begin(), gaps.end());
  const double longest = gaps.empty() ? 0 : gaps.back();
  // The index stays below the size for any list that isn't empty: 1 gap gives index 0, 12,000 gaps
  // give 11,880.
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g >= 16; });
  std::printf("main thread while three 1080p cameras are coached (%s)\n",
              withWindow ? "window drawn offscreen" : "the model alone");
  std::printf("  readings received:    %d in 12 s (cameras coached %zu)\n", readings, coach.cameraIDs().size());
  std::printf("  timer gaps:           %zu, p99 %.2f ms, longest %.2f ms (target < 16 ms), %ld of 16 ms or more\n",
              gaps.size(), p99, longest, static_cast<long>(over));
  // Three readings are required because the loop below steps up to two entries past the first.
  if (withWindow && coach.readings().size() == 3) {
    // The main thread's own work for one reading: the coach's intake with the
    // window's refresh, then the window drawn again.
    std::vector<double> intake, paint;
    // Copies, so that the entries walked below stay as they are while receive() hands readings to
    // the coach.
    const auto readingsNow = coach.readings();
    const auto thumbnailsNow = coach.thumbnails();
    // Sixty passes give each camera twenty turns.
    for (int i = 0; i < 60; ++i) {
      const auto& [id, r] = *std::next(readingsNow.begin(), i % 3);
      const auto thumb = thumbnailsNow.contains(id) ? std::optional<QImage>(thumbnailsNow.at(id)) : std::nullopt;
      auto start = Clock::now();
      coach.receive(r, thumb);
      intake.push_back(seconds(start) * 1e3);
      start = Clock::now();
      // repaint() draws before it returns, whereas update() would only queue the drawing and leave
      // nothing to time.
      view.repaint();
      paint.push_back(seconds(start) * 1e3);
    }
    std::printf("  one reading's intake: min %.2f ms, median %.2f ms, longest %.2f ms\n", bench::minimum(intake),
                bench::median(intake), *std::max_element(intake.begin(), intake.end()));
    std::printf("  window drawn again:   min %.2f ms, median %.2f ms, longest %.2f ms\n", bench::minimum(paint),
                bench::median(paint), *std::max_element(paint.begin(), paint.end()));
  }
  view.hide();
  // Names the same holder, "window", as the start() call in the run without a window.
  coach.stop("window", true);
  // Runs the event loop for another 1.5 s while the coach, the hub and the cameras still exist, so
  // that events already on their way are handled before these locals are destroyed.
  QEventLoop settle;
  QTimer::singleShot(1500, &settle, &QEventLoop::quit);
  settle.exec();
}

// The same timer on an idle event loop: what the machine's load alone costs.
void idleBaseline() {
  std::vector<double> gaps;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Every gap counts, since there are no readings to wait for. This loop runs 8 s against the 12
    // s above, so compare counts of long gaps by rate and not directly.
    gaps.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  });
  tick.start();
  QEventLoop loop;
  QTimer::singleShot(8'000, &loop, &QEventLoop::quit);
  loop.exec();
  std::sort(gaps.begin(), gaps.end());
  const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g >= 16; });
  std::printf("idle event loop, nothing coached (the machine's own stalls)\n");
  std::printf("  timer gaps:           %zu, p99 %.2f ms, longest %.2f ms, %ld of 16 ms or more\n", gaps.size(),
              gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100], gaps.empty() ? 0 : gaps.back(), static_cast<long>(over));
}

}  // namespace

// The platform must be set before QApplication is constructed, which is when Qt picks it. The
// final 0 keeps a value already in the environment, so a caller can choose another platform.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::printf("load average before: %.2f\n", bench::loadAverage());
  analysisCost();
  idleBaseline();
  // The model alone first, then with the window: the difference between the two shows what the
  // window adds to the stalls.
  mainThreadStall(false);
  mainThreadStall(true);
  std::printf("load average after: %.2f\n", bench::loadAverage());
  return 0;
}
