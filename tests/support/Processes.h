#pragma once
// Runs another program with an argument vector (never through a shell) and waits
// for it. Its output goes to files in a scratch folder of the run's own, so two
// runs on one machine never share a name.

#include <filesystem>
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

// Starts command[0] the same way without waiting, its output going to the two files.
// Returns its process id. Throws std::runtime_error when it cannot be started.
int startCommand(const std::vector<std::string>& command, const std::filesystem::path& out,
                 const std::filesystem::path& err);
// Waits for a program startCommand() started: its exit status, -1 when a signal
// ended it.
int waitForCommand(int pid);

// Runs a tool the test needs (ffmpeg, say) and throws std::runtime_error, with the
// tool's error output, unless it exits with status 0.
void runTool(const std::vector<std::string>& command);

}  // namespace brevanto::testing
