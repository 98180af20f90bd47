#pragma once
// The Qt application a command's work runs under (the network, timers), made on the
// stack for the command's time.
#include <QCoreApplication>

namespace brevanto::cli {

// Before it goes, what its event loop still had queued runs: a stopped answer's
// reply is closed then and the objects let go are deleted, so that no request is
// still being read by the network's own thread while the application and the
// libraries under it are torn down.
class CommandApplication {
 public:
  CommandApplication() : application_(argc_, argv_) {}
  ~CommandApplication();
  CommandApplication(const CommandApplication&) = delete;
  CommandApplication& operator=(const CommandApplication&) = delete;

 private:
  int argc_ = 1;
  char name_[9] = "brevanto";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication application_;
};

}  // namespace brevanto::cli
