#pragma once
// Thread: any. Cameras made of a moving test pattern (colour bars scrolling
// sideways and a white square crossing them), for machines without a camera and
// for tests. Each stands behind the same interface as a real camera and can, on
// command, freeze, fail a read, be taken by another program, be unplugged and be
// plugged back in, possibly with other formats.
//
// The pattern is drawn straight into pooled buffers: a synthetic frame is never
// copied on its way to the consumers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/devices/CameraSystem.h"

namespace brevanto {

struct SyntheticCamera {
  std::string uniqueID;
  std::string name;
  std::vector<CameraFormat> formats;
  DeviceBus bus = DeviceBus::usb;
  CameraDeviceType type = CameraDeviceType::external;
  bool backgroundReplacementActive = false;
  bool portraitEffectActive = false;
  // Draws frame number `frame` into the picture in place of the moving pattern
  // (on the camera's reading thread); none: the pattern.
  std::function<void(PixelBuffer& picture, long frame)> draw = {};
};

// A format with one range of frame rates; its shortest frame lasts 1/maxRate s.
CameraFormat syntheticFormat(int width, int height, double minRate = 1, double maxRate = 30,
                             std::string mediaSubtype = "420v");

class SyntheticCameraSystem : public CameraSystem {
 public:
  SyntheticCameraSystem();
  ~SyntheticCameraSystem() override;

  void add(SyntheticCamera camera);

  // Frames come at the active frame rate (the default), or each as soon as the
  // consumers let go of the one before (to measure how fast the path is).
  void setPaced(bool paced);
  // A frozen camera keeps reading but delivers nothing.
  void freeze(const std::string& uniqueID, bool frozen);
  // The running read ends with an input/output error.
  void failReading(const std::string& uniqueID);
  // Another program holds the camera: the running read ends, and it cannot start
  // until the program lets go.
  void setBusy(const std::string& uniqueID, bool busy);
  // Takes the camera away (posting the disconnect notice) and brings it back
  // (posting the connect notice), possibly with other formats.
  void unplug(const std::string& uniqueID);
  void replug(const std::string& uniqueID, std::optional<std::vector<CameraFormat>> formats = std::nullopt);
  // The system refuses every camera to the person.
  void setAccessDenied(bool denied);

  // How many times reading started on the camera: one per capture session run.
  int readsStarted(const std::string& uniqueID) const;
  // The most reads that ran on the camera at one time: above 1, two sessions
  // fought over it.
  int peakReadsRunning(const std::string& uniqueID) const;
  // How many picture buffers the camera has made.
  long buffersCreated(const std::string& uniqueID) const;
  std::optional<std::pair<CameraFormat, FrameDuration>> activeFormat(const std::string& uniqueID) const;

  std::vector<CameraDeviceInfo> cameras() override;
  void setActiveFormat(const std::string& uniqueID, const CameraFormat& format, FrameDuration duration) override;
  std::unique_ptr<CameraInput> makeInput(const std::string& uniqueID) override;
  AuthorizationStatus authorization() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace brevanto
