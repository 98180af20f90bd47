// The program. With no arguments on a desktop it starts the application with its
// windows; command words (`brevanto export ...`) work without any window, and without
// the cost of starting the GUI. The front (Front.cpp) answers the light commands
// itself and hands the rest here.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "CommandLine.h"
#include "CommandTable.h"
#include "Commands.h"
#include "app/Folders.h"
#include "looks/DepthModel.h"
#include "scenes/BrevantoApp.h"

namespace {

// A display the windows can go to: X11 or Wayland.
bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto launch = brevanto::cli::readLaunch(args, brevanto::cli::commandTable());
  // The depth network, once downloaded, lives with the program's data.
  if (const auto support = brevanto::applicationSupportFolder(); !support.empty())
    brevanto::DepthModel::setSharedFolder(support / "Models");
  if (const auto status = brevanto::cli::printText(launch)) return *status;
  if (launch.kind == brevanto::cli::Launch::Kind::command) {
    // A failure reaches the person as one sentence of ours, never as the media
    // libraries' own log lines.
    av_log_set_level(AV_LOG_QUIET);
    return brevanto::cli::runCommand(*launch.command, launch.arguments);
  }
  if (!hasDisplay()) {
    if (!launch.project) {
      std::fputs(brevanto::cli::programHelp(brevanto::cli::commandTable()).c_str(), stdout);
      return 0;
    }
    return brevanto::cli::fail("Opening a project needs a display.");
  }
  int count = 1;  // nothing given is an option of the toolkit
  if (!launch.project) return brevanto::runApplication(count, argv);
  return brevanto::runApplication(count, argv, std::filesystem::absolute(*launch.project));
}
