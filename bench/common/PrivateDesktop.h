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
  // A pool of one session; its display is the one Xvfb picked among the free ones.
  PrivateDesktop() {
    script_ = std::filesystem::path(BV_SOURCE_DIR) / "tests" / "session" / "desktop-session.sh";
    ok_ = testing::runCommand({script_.string(), "start", pool().string(), "1"}).status == 0;
    std::ifstream environment(folder() / "environment");
    std::string line;
    bool display = false;
    while (ok_ && std::getline(environment, line))
      if (line.starts_with("DISPLAY=")) display = ::setenv("DISPLAY", line.substr(8).c_str(), 1) == 0;
    ok_ = ok_ && display;
  }
  ~PrivateDesktop() { testing::runCommand({script_.string(), "stop", pool().string()}); }
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  bool ok() const { return ok_; }
  // The session's folder.
  std::filesystem::path folder() const { return pool() / "0"; }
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
  std::filesystem::path pool() const { return scratch_ / "sessions"; }

  testing::ScratchFolder scratch_;
  std::filesystem::path script_;
  bool ok_ = false;
};

}  // namespace brevanto::bench
