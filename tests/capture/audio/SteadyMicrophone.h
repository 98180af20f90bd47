#pragma once
// A microphone for tests: while it runs it sends a steady tone of one RMS level
// (0.1 unless told) in 10 ms buffers, and counts how often it was asked for.

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "capture/devices/AudioSystem.h"

namespace brevanto::testing {

class SteadyMicrophone : public AudioSystem {
 public:
  explicit SteadyMicrophone(float rms = 0.1f) : rms_(rms) {}

  std::optional<AudioSourceInfo> source;  // none: no microphone
  std::atomic<int> defaultAsked{0};
  std::atomic<int> captures{0};

  std::vector<AudioSourceInfo> microphones() override {
    return source ? std::vector<AudioSourceInfo>{*source} : std::vector<AudioSourceInfo>{};
  }
  std::optional<AudioSourceInfo> defaultMicrophone() override {
    ++defaultAsked;
    return source;
  }
  AuthorizationStatus authorization() override { return AuthorizationStatus::authorized; }
  std::unique_ptr<AudioCapture> capture(const AudioSourceInfo&, BufferHandler onBuffer) override {
    ++captures;
    return std::make_unique<Capture>(std::move(onBuffer), rms_);
  }

 private:
  class Capture : public AudioCapture {
   public:
    Capture(BufferHandler onBuffer, float rms)
        : thread_([this, onBuffer = std::move(onBuffer), rms] {
            const std::vector<float> samples(480, rms);
            while (!stop_) {
              onBuffer(std::as_bytes(std::span<const float>(samples)));
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          }) {}
    ~Capture() override {
      stop_ = true;
      thread_.join();
    }

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };
  const float rms_;
};

}  // namespace brevanto::testing
