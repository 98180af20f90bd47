#pragma once
// Thread: any. The cameras of this computer through Video4Linux: the list with
// each camera's formats and frame intervals (read with V4L2's own calls), capture
// through libavdevice's v4l2 input (motion JPEG decoded, every picture converted
// once into NV12), and hot-plugging watched with inotify on /dev.
//
// A camera's identifier is its /dev/v4l/by-id link, which stays the same when the
// camera comes back under another /dev/video number; a camera without one is
// named by its by-path link or its device node.
//
// Faults map onto the device's errors: ENODEV while reading is an unplug (posted
// as a disconnect), EBUSY is another program holding the camera, EACCES is a
// refused permission, any other read error a runtime error.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/devices/CameraSystem.h"

namespace brevanto {

class V4l2CameraSystem : public CameraSystem {
 public:
  // `devices` is the folder of device nodes (normally /dev).
  explicit V4l2CameraSystem(std::filesystem::path devices = "/dev");
  ~V4l2CameraSystem() override;

  std::vector<CameraDeviceInfo> cameras() override;
  void setActiveFormat(const std::string& uniqueID, const CameraFormat& format, FrameDuration duration) override;
  std::unique_ptr<CameraInput> makeInput(const std::string& uniqueID) override;
  AuthorizationStatus authorization() override;

  // The video device nodes there are now (video0, video1, ...), in number order.
  std::vector<std::filesystem::path> deviceNodes() const;
  // The node a camera's identifier stands for now, if it is there.
  std::optional<std::filesystem::path> nodeFor(const std::string& uniqueID) const;
  // The identifier of the camera at a node.
  std::string identifierFor(const std::filesystem::path& node) const;

 private:
  void watchHotplug();

  std::filesystem::path devices_;
  std::mutex mutex_;
  std::map<std::string, std::pair<CameraFormat, FrameDuration>> active_;
  int stopFd_ = -1;
  std::thread watcher_;
};

}  // namespace brevanto
