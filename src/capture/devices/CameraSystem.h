#pragma once
// Thread: any (each implementation guards its own state). The cameras as the
// system presents them: the list with each camera's formats, the format it will
// deliver, opening it for capture, whether the person may use cameras at all, and
// notices when a camera is plugged in or taken away. V4L2 cameras and the
// synthetic test camera both stand behind this.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/Notice.h"
#include "capture/devices/PixelBuffer.h"
#include "foundation/Error.h"

namespace brevanto {

// A frame duration as an exact fraction of a second (value / timescale), so that
// 29.97 fps is 1001/30000 and not a rounded real.
struct FrameDuration {
  std::int64_t value = 1;
  std::int32_t timescale = 30;

  double seconds() const { return static_cast<double>(value) / static_cast<double>(timescale); }
  bool operator==(const FrameDuration&) const = default;
};

struct FrameRateRange {
  double minFrameRate = 0;
  double maxFrameRate = 0;
  FrameDuration minFrameDuration;  // the duration at the highest rate

  bool operator==(const FrameRateRange&) const = default;
};

// Media subtype of 4:2:0 bi-planar pictures, video range and full range.
inline constexpr std::string_view kBiPlanarVideoRange = "420v";
inline constexpr std::string_view kBiPlanarFullRange = "420f";

struct CameraFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string mediaSubtype;  // "420v", "420f", or the device's own four-character code
  std::vector<FrameRateRange> frameRateRanges;

  bool isBiPlanar420() const { return mediaSubtype == kBiPlanarVideoRange || mediaSubtype == kBiPlanarFullRange; }
  bool operator==(const CameraFormat&) const = default;
};

// How a device is attached.
enum class DeviceBus { unknown, builtIn, usb, bluetooth };

enum class CameraDeviceType { builtInWideAngle, external, continuity, deskView };

struct CameraDeviceInfo {
  std::string uniqueID;
  std::string localizedName;
  DeviceBus bus = DeviceBus::unknown;
  CameraDeviceType type = CameraDeviceType::external;
  bool isContinuityCamera = false;
  std::vector<CameraFormat> formats;  // in the device's own order
  // Camera effects of the system that would be burnt into the picture.
  bool backgroundReplacementActive = false;
  bool portraitEffectActive = false;

  bool operator==(const CameraDeviceInfo&) const = default;
};

// What the system answers about the person's permission to use a kind of device.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// Why a camera could not be opened or started.
class CameraDeviceError : public Error {
 public:
  enum class Kind {
    accessDenied,  // the person may not open the device (EACCES)
    busy,          // another program is using it (EBUSY)
    gone,          // it is not connected (ENODEV)
    failed,        // anything else
  };
  explicit CameraDeviceError(Kind kind, const std::string& detail = {});
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One opened camera. It reads frames on a thread of its own with the device's
// active format and hands each to the frame handler on that thread.
class CameraInput {
 public:
  enum class End {
    disconnected,  // the device went away; its system posts the disconnect notice
    interrupted,   // another program took the device
    failed,        // a read error
  };
  using FrameHandler = std::function<void(const CameraSample&)>;
  using EndHandler = std::function<void(End, const std::string& detail)>;

  virtual ~CameraInput() = default;
  virtual const std::string& deviceID() const = 0;
  // Begins reading. Throws CameraDeviceError when the device cannot start. When
  // reading ends by itself, the end handler runs once on the reading thread.
  virtual void startReading(FrameHandler onFrame, EndHandler onEnd) = 0;
  // Stops reading and returns once no handler runs any more; never called from a
  // handler.
  virtual void stopReading() = 0;
  // Whether the device could be started again now (the other program let go).
  virtual bool isAvailable() = 0;
};

class CameraSystem {
 public:
  virtual ~CameraSystem() = default;

  // The cameras, in discovery order; asked afresh on every call.
  virtual std::vector<CameraDeviceInfo> cameras() = 0;
  // The camera with that identifier, if it is there now.
  virtual std::optional<CameraDeviceInfo> camera(std::string_view uniqueID);
  // Sets the format and frame duration the device delivers from its next start.
  // Throws CameraDeviceError when the device refuses.
  virtual void setActiveFormat(const std::string& uniqueID, const CameraFormat& format, FrameDuration duration) = 0;
  // Opens the device for capture (nothing is read yet). Throws CameraDeviceError.
  virtual std::unique_ptr<CameraInput> makeInput(const std::string& uniqueID) = 0;
  // Whether the person may use cameras: granted when a camera opens, denied when
  // the system refuses every one.
  virtual AuthorizationStatus authorization() = 0;

  // Camera plugged in or taken away, with its identifier; handlers run on the
  // thread that noticed it.
  Notice<const std::string&> connected;
  Notice<const std::string&> disconnected;
};

}  // namespace brevanto
