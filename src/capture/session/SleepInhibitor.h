#pragma once
// Thread: main (the D-Bus calls block briefly, at most kCallLimit each).
//
// Keeps the screen awake and the computer from sleeping while a take records:
// the desktop's screensaver (org.freedesktop.ScreenSaver on the session bus) is
// asked not to blank, and logind (org.freedesktop.login1 on the system bus) holds
// a "sleep:idle" block. Each is released when the hold is let go, and by the
// services themselves when the program dies: the screensaver forgets a caller
// that leaves the bus, and logind's block is a file descriptor the kernel closes.
// A desktop that offers neither records as before; that is logged once.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace brevanto {

class SleepInhibitor {
 public:
  static constexpr std::string_view kScreenSaverService = "org.freedesktop.ScreenSaver";
  static constexpr std::string_view kScreenSaverPath = "/org/freedesktop/ScreenSaver";
  static constexpr std::string_view kReason = "Recording a take";
  static constexpr std::chrono::milliseconds kCallLimit{2000};

  // Held until the result is let go; never throws.
  static std::shared_ptr<void> hold(std::string_view reason = kReason);
};

}  // namespace brevanto
