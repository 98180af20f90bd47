// The program's front, the file a person runs. Loading the whole program costs
// most of a short command's time: the media, speech and window libraries bring
// hundreds of shared libraries whose symbols the loader resolves before main().
// The front reads the same command table as the whole program (CommandTable.h), so
// help, versions, refusals of unknown words or options, and every command whose work
// needs only the project model, the datasets, the settings and keys and the network
// are answered here. Everything else (the windows, the commands that decode, draw,
// record or listen) runs the whole program in this same process, with the same
// arguments, so nothing a person sees differs. Drawing or reading an HTML page
// (render-composition, read-page) runs the page program instead, the one program
// that carries Chromium.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "CommandLine.h"
#include "CommandTable.h"
#include "Commands.h"

namespace {

namespace fs = std::filesystem;

// The whole program sits beside the front in the build folder, and in the
// installed tree where the build put it (relative to the front's folder); the page
// renderer sits beside it in both.
std::vector<fs::path> wholeProgramPlaces(bool pageRenderer) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path folder = self.parent_path();
  const fs::path installed = (folder / BV_WHOLE_PROGRAM_FROM_FRONT).lexically_normal();
  if (pageRenderer) return {folder / BV_PAGE_RENDERER_NAME, installed.parent_path() / BV_PAGE_RENDERER_NAME};
  return {folder / BV_WHOLE_PROGRAM_NAME, installed};
}

[[noreturn]] void handOn(bool pageRenderer, char** argv) {
  int lastError = ENOENT;
  for (const auto& place : wholeProgramPlaces(pageRenderer)) {
    ::execv(place.c_str(), argv);
    lastError = errno;
  }
  std::exit(brevanto::cli::fail(std::string("The program is not complete: its main part could not be started (") +
                                std::strerror(lastError) + ")."));
}

}  // namespace

int main(int argc, char** argv) {
  // The page program's words are not in the table: it reads its own arguments.
  if (argc > 1 && (std::strcmp(argv[1], "render-composition") == 0 || std::strcmp(argv[1], "read-page") == 0))
    handOn(true, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto launch = brevanto::cli::readLaunch(args, brevanto::cli::commandTable());
  if (const auto status = brevanto::cli::printText(launch)) return *status;
  if (launch.kind == brevanto::cli::Launch::Kind::command && launch.command->run)
    return brevanto::cli::runCommand(*launch.command, launch.arguments);
  handOn(false, argv);
}
