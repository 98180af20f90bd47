#pragma once
// A private desktop for a benchmark run (Xvfb with openbox and a PulseAudio daemon,
// from the tests' desktop-session script), stopped at exit; DISPLAY points at it
// meanwhile. Needs BV_SOURCE_DIR and the tests' support library.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto::bench {

class PrivateDesktop {
 public:
  PrivateDesktop() {
    display_ = 400 + static_cast<int>(::getpid() % 400);
    script_ = std::filesystem::path(BV_SOURCE_DIR) / "tests" / "session" / "desktop-session.sh";
    ok_ = testing::runCommand({script_.string(), "start", folder().string(), std::to_string(display_)}).status == 0;
    if (ok_) ::setenv("DISPLAY", (":" + std::to_string(display_)).c_str(), 1);
  }
  ~PrivateDesktop() { testing::runCommand({script_.string(), "stop", folder().string()}); }
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  bool ok() const { return ok_; }
  std::filesystem::path folder() const { return scratch_ / "session"; }
  // Where its sound server listens, as PULSE_SERVER takes it.
  std::string pulseServer() const { return "unix:" + (folder() / "pulse" / "native").string(); }
  // The X server's CPU time so far, in seconds.
  double serverCpuSeconds() const {
    std::ifstream pidFile(folder() / "xvfb.pid");
    long pid = 0;
    pidFile >> pid;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  testing::ScratchFolder scratch_;
  std::filesystem::path script_;
  int display_ = 0;
  bool ok_ = false;
};

}  // namespace brevanto::bench
