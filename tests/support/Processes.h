#pragma once
// Runs another program with an argument vector (never through a shell) and waits
// for it. Its output goes to files in a scratch folder of the run's own, so two
// runs on one machine never share a name.

#include <string>
#include <vector>

namespace brevanto::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program was killed by a signal
  std::string out;
  std::string err;
};

// Runs command[0] (looked up on PATH unless it holds a slash) with the rest as its
// arguments, standard input empty, and collects its exit status and output. Throws
// std::runtime_error when the program cannot be started.
ProgramRun runCommand(const std::vector<std::string>& command);

// Runs a tool the test needs (ffmpeg, say) and throws std::runtime_error, with the
// tool's error output, unless it exits with status 0.
void runTool(const std::vector<std::string>& command);

}  // namespace brevanto::testing
