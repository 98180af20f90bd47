#pragma once
// Thread: configured, started and stopped from its owner's serial queue; frames
// reach the outputs, and the notices are posted, on the camera's reading thread.
// One camera input feeding any number of outputs: it runs while the input reads,
// and reports a read error, another program taking the camera and that program
// letting go, as notices.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capture/Notice.h"
#include "capture/devices/CameraSystem.h"

namespace brevanto {

class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  bool hasInput() const { return input_ != nullptr; }
  std::size_t inputCount() const { return input_ ? 1 : 0; }
  // A session holds one camera.
  bool canAddInput() const { return input_ == nullptr; }
  void addInput(std::unique_ptr<CameraInput> input);
  // Stops reading first.
  void removeAllInputs();
  const std::string* inputDeviceID() const;

  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_.load(); }

  // Every frame, on the reading thread.
  Notice<const CameraSample&> frames;
  // A read error (its detail); another program took the camera; it let go again.
  Notice<const std::string&> runtimeError;
  Notice<> wasInterrupted;
  Notice<> interruptionEnded;

 private:
  void readingEnded(CameraInput::End end, const std::string& detail);
  void watchForRelease();
  void stopWatching();

  std::unique_ptr<CameraInput> input_;
  std::atomic<bool> running_{false};
  // Looks every little while whether an interrupting program let go of the camera.
  std::mutex watchMutex_;
  std::thread watcher_;
  std::shared_ptr<std::atomic<bool>> watchCancelled_;
};

}  // namespace brevanto
