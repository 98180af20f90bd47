/*
 * Keeps one camera input reading and turns the ways a read can end into notices. A start either
 * succeeds or ends in the same handling as a read that broke off: errors are posted, and a camera
 * held elsewhere starts a watcher thread that polls until it is free. The session does not restart
 * itself then; that is left to whoever hears interruptionEnded.
 */
#include "capture/camera/CaptureSession.h"

#include <chrono>

namespace brevanto {

namespace {

constexpr auto kReleaseCheckInterval = std::chrono::milliseconds(200);

}  // namespace

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession() {
  stopRunning();
  stopWatching();
}

void CaptureSession::addInput(std::unique_ptr<CameraInput> input) {
  if (input_) return;
  input_ = std::move(input);
}

void CaptureSession::removeAllInputs() {
  stopRunning();
  stopWatching();
  input_.reset();
}

const std::string* CaptureSession::inputDeviceID() const { return input_ ? &input_->deviceID() : nullptr; }

void CaptureSession::startRunning() {
  // Set before startReading, because the reading thread may call readingEnded before that call
  // returns, and its false must not be overwritten.
  if (running_ || !input_) return;
  // Also clears a watcher that has already finished: its thread stays joinable until then, and
  // watchForRelease would take it for a running one.
  stopWatching();
  running_ = true;
  try {
    input_->startReading([this](const CameraSample& sample) { frames.post(sample); },
                         [this](CameraInput::End end, const std::string& detail) { readingEnded(end, detail); });
  } catch (const CameraDeviceError& e) {
    running_ = false;
    switch (e.kind()) {
      case CameraDeviceError::Kind::busy:
        wasInterrupted.post();
        watchForRelease();
        break;
      case CameraDeviceError::Kind::gone:
        break;  // the device's system tells of a disconnect
      case CameraDeviceError::Kind::accessDenied:
      case CameraDeviceError::Kind::failed:
        runtimeError.post(e.what());
        break;
    }
  }
}

void CaptureSession::stopRunning() {
  if (input_) input_->stopReading();
  running_ = false;
  // After stopReading, since a read that ends by interruption meanwhile may still have started a
  // watcher.
  stopWatching();
}

void CaptureSession::readingEnded(CameraInput::End end, const std::string& detail) {
  running_ = false;
  switch (end) {
    case CameraInput::End::interrupted:
      wasInterrupted.post();
      watchForRelease();
      break;
    case CameraInput::End::failed:
      runtimeError.post(detail);
      break;
    case CameraInput::End::disconnected:
      break;
  }
}

void CaptureSession::watchForRelease() {
  std::lock_guard lock(watchMutex_);
  if (watcher_.joinable()) return;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // Each watcher holds its own flag, so a new watch cannot revive a cancelled one.
  watchCancelled_ = cancelled;
  CameraInput* input = input_.get();
  watcher_ = std::thread([this, input, cancelled] {
    while (!cancelled->load()) {
      std::this_thread::sleep_for(kReleaseCheckInterval);
      if (cancelled->load()) return;
      if (input->isAvailable()) {
        interruptionEnded.post();
        return;
      }
    }
  });
}

void CaptureSession::stopWatching() {
  std::thread watcher;
  {
    std::lock_guard lock(watchMutex_);
    if (watchCancelled_) watchCancelled_->store(true);
    // Moved out so that the join happens without the mutex: a handler on the watcher thread may
    // call stopWatching and need it.
    watcher = std::move(watcher_);
  }
  if (watcher.joinable()) {
    if (watcher.get_id() == std::this_thread::get_id())
      watcher.detach();  // a handler of interruptionEnded stopped the session
    else
      watcher.join();
  }
}

}  // namespace brevanto
