/*
 * Turns microphone buffers into a thinned-out stream of meter levels. Starting and stopping are
 * queued, so they take effect in the order they were asked for, while levels are made on the
 * capture's thread and published from there.
 */
#include "capture/audio/MicLevelMonitor.h"

#include <time.h>

#include "capture/audio/AudioLevel.h"
#include "log/Log.h"

namespace brevanto {

namespace {

constexpr double kMinimumInterval = 1.0 / 15.0;

double monotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

MicLevelMonitor::MicLevelMonitor(AudioSystem& audio) : audio_(audio) {}

MicLevelMonitor::~MicLevelMonitor() {
  // The capture ends before the members its reading thread uses.
  queue_.run([this] { running_.reset(); }).waitForFinished();
  levels_.finish();
}

void MicLevelMonitor::start() {
  queue_.async([this] {
    if (!input_) configure();
    // A repeated start keeps the running capture. With no microphone found, input_ stays empty and
    // the next start looks again.
    if (!input_ || running_) return;
    try {
      running_ =
          audio_.capture(*input_, [this](std::span<const std::byte> buffer) { emitLevel(buffer, monotonicSeconds()); });
    } catch (const std::exception&) {
      input_.reset();  // a later start looks for the microphone again
      qCInfo(Log::capture, "No microphone available for the level meter");
    }
  });
}

void MicLevelMonitor::stop() {
  queue_.async([this] { running_.reset(); });
}

QFuture<void> MicLevelMonitor::settled() {
  return queue_.run([] {});
}

void MicLevelMonitor::configure() {
  input_ = audio_.defaultMicrophone();
  if (!input_) qCInfo(Log::capture, "No microphone available for the level meter");
}

void MicLevelMonitor::emitLevel(std::span<const std::byte> buffer, double nowSeconds) {
  // With 10 ms buffers the seventh after a level is the first to pass: 70 ms against 66.7 ms.
  if (nowSeconds - lastEmit_ < kMinimumInterval) return;
  const auto rms = rmsLevel(buffer);
  if (!rms) return;
  // Set only once a level exists, so an empty buffer does not use up the interval.
  lastEmit_ = nowSeconds;
  levels_.publish(meterLevel(*rms));
}

}  // namespace brevanto
