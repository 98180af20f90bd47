#pragma once
// Thread: any (plain values). What the screen part of a take records: a whole
// display, one window, or an area of one display, named by the X server's ids.
// Just before a take (and for displays and areas again whenever the privacy
// exclusions change during it) a target is resolved against what can be captured
// at that moment into a capture filter and the geometry the take needs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "capture/screen/ShareableContent.h"
#include "foundation/Error.h"
#include "foundation/JsonFwd.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

struct CaptureTarget {
  struct Display {
    std::uint32_t id = 0;  // a RandR output
    bool operator==(const Display&) const = default;
  };
  struct Window {
    std::uint32_t id = 0;  // an X window
    bool operator==(const Window&) const = default;
  };
  struct Area {
    std::uint32_t display = 0;
    CaptureGeometry::Rect rect;  // in the display's own pixels: origin at its top left
    bool operator==(const Area&) const = default;
  };

  // What the capture leaves out of a display: the applications' processes, except
  // the windows kept in view although their application is left out; windows left
  // out by themselves (those that name no process), and every window of the given
  // types, the moment it shows (notifications, the desktop's own window); and the
  // program's own windows, whichever of its processes shows them (OwnWindows.h).
  struct Exclusions {
    // Written out (not defaulted), so that the enclosing types can ask whether it
    // is default constructible before ownWindows' initializer is read.
    Exclusions() {}
    Exclusions(std::vector<std::int32_t> processes, std::vector<std::uint32_t> kept)
        : excludedProcesses(std::move(processes)), keptWindows(std::move(kept)) {}

    std::vector<std::int32_t> excludedProcesses;
    std::vector<std::uint32_t> keptWindows;
    std::vector<std::uint32_t> excludedWindows;
    std::vector<ShareableContent::WindowType> excludedTypes;
    bool ownWindows = false;
    bool operator==(const Exclusions&) const = default;
  };

  // What the screen capture captures.
  struct Filter {
    struct Display {
      std::uint32_t display = 0;
      Exclusions exclusions;
      bool operator==(const Display&) const = default;
    };
    struct Window {
      std::uint32_t window = 0;  // whole and alone: no exclusions apply
      bool operator==(const Window&) const = default;
    };
    std::variant<Display, Window> value;
    bool operator==(const Filter&) const = default;
  };

  struct Resolved {
    Filter filter;
    std::optional<CaptureGeometry::Rect> sourceRect;  // areas: the rectangle within the display
    PixelSize nativePixels;                           // the source's pixels, not rounded
    CaptureGeometry::Rect screenRect;                 // in root-window pixels
    bool operator==(const Resolved&) const = default;
  };

  enum class ResolveError { displayNotFound, windowNotFound };

  std::variant<Display, Window, Area> value;

  bool operator==(const CaptureTarget&) const = default;
  // {"display":{"_0":2}}, {"window":{"_0":88}}, {"area":{"display":2,"rect":[[x,y],[w,h]]}}.
  static CaptureTarget fromJson(const Json& j);
  Json toJson() const;

  // Throws CaptureTargetError when the display or window is gone.
  Resolved resolve(const ShareableContent& content, const Exclusions& exclusions) const;
  std::size_t hash() const;
};

class CaptureTargetError : public Error {
 public:
  explicit CaptureTargetError(CaptureTarget::ResolveError error);
  CaptureTarget::ResolveError error() const { return error_; }

 private:
  CaptureTarget::ResolveError error_;
};

inline constexpr std::string_view kDisplayNotFoundText = "That display isn't available any more.";
inline constexpr std::string_view kWindowNotFoundText =
    "That window isn't available any more. It may have been closed.";

}  // namespace brevanto

template <>
struct std::hash<brevanto::CaptureTarget> {
  std::size_t operator()(const brevanto::CaptureTarget& t) const noexcept { return t.hash(); }
};
