/*
 * Checks that the tests run inside a working desktop: the variables that lead to it are set, and a
 * command line client for the window manager, the sound server and the session bus gets its answer
 * from each.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/Processes.h"

namespace brevanto::testing {
namespace {

TEST(DesktopSession, HasADisplayAWindowManagerABusAndSound) {
  for (const char* variable : {"DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"})
    ASSERT_NE(std::getenv(variable), nullptr) << variable;
  const auto wm = runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
  EXPECT_EQ(wm.status, 0) << wm.err;
  // The exit status alone says little here, as xprop can end with 0 for a property nobody has set.
  EXPECT_NE(wm.out.find("window id"), std::string::npos) << wm.out;
  const auto info = runCommand({"pactl", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Default Sink: bv_null"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Default Source: bv_sine"), std::string::npos) << info.out;
  const auto bus = runCommand({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
  EXPECT_EQ(bus.status, 0) << bus.err;
}

}  // namespace
}  // namespace brevanto::testing
