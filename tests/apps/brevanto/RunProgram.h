#pragma once
// Runs the program with arguments and collects its exit status and output.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto::testing {

inline ProgramRun runProgram(std::vector<std::string> args) {
  args.insert(args.begin(), BV_PROGRAM);
  return runCommand(args);
}

// The example project shipped with the sources.
inline const std::filesystem::path kDemoProject = BV_SOURCE_DIR "/examples/demo.brevn";

// A test with a scratch folder `dir` of its own.
class CommandTest : public ScratchTest {
 protected:
  // A copy of the example project in the folder, under this name.
  std::filesystem::path copyOfDemo(const std::string& name) const {
    std::filesystem::copy(kDemoProject, dir / name, std::filesystem::copy_options::recursive);
    return dir / name;
  }
  // The program with settings, data and a home of the test's folder, and no keyring
  // service to reach.
  ProgramRun inOwnHome(std::vector<std::string> args) const {
    args.insert(args.begin(), BV_PROGRAM);
    return StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"XDG_DATA_HOME", (dir / "data").string()},
                                 {"HOME", dir.string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}})
        .wait(std::chrono::minutes(2));
  }
};

}  // namespace brevanto::testing
