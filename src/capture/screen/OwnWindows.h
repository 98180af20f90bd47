#pragma once
// Thread: any. Which windows on the screen are the program's own, whichever of its
// processes shows them (the application, or `brevanto record` beside it): those of
// the program's window class, which every window of the application carries (its
// menus and pop-ups that bypass the window manager too), and every window of this
// process. Takes leave them out wherever the display allows; where it can't, the
// person is told before the take.

#include <cstdint>
#include <string_view>

namespace brevanto {

inline constexpr std::string_view kOwnWindowsShowText = "Brevanto's own controls will show in this recording.";

struct OwnWindows {
  // A window's class (the second part of WM_CLASS; empty when it has none) and the
  // process it names (_NET_WM_PID; 0 when it names none).
  static bool isOwn(std::string_view windowClass, std::int32_t processID);
};

}  // namespace brevanto
