#pragma once
// Runs another program with an argument vector (never through a shell) and waits
// for it. Its output goes to files in a scratch folder of the run's own, so two
// runs on one machine never share a name.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace brevanto::testing {

struct ProgramRun {
  int status = -1;        // the exit status; -1 when the program was killed by a signal
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // still running at the deadline, then killed
  std::string out;
  std::string err;
};

// A program started in the background, with the given standard input (empty
// unless given) and its output in a scratch folder of its own; killed and waited
// for when the object goes.
class StartedProgram {
 public:
  // Starts command[0] (looked up on PATH unless it holds a slash) with `environment`
  // added to this process's own. Throws std::runtime_error when it cannot start.
  explicit StartedProgram(const std::vector<std::string>& command,
                          const std::map<std::string, std::string>& environment = {}, const std::string& input = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  void sendSignal(int signal) const;
  // Waits for the end, at most `patience`; past it the program is killed and the
  // run says timedOut.
  ProgramRun wait(std::chrono::milliseconds patience = std::chrono::minutes(5));

 private:
  std::unique_ptr<ScratchFolder> folder_;
  int pid_ = -1;
  bool waited_ = false;
};

// Runs a function in a child process and waits for it at most `patience`: what the
// child's exit status or signal was, or timedOut (the child is then killed). The
// function's return value is the exit status; a test can check code that could
// hang or crash this way.
ProgramRun runInChild(int (*body)(const void* context), const void* context,
                      std::chrono::milliseconds patience = std::chrono::seconds(20));
template <class F>
ProgramRun runInChild(const F& body, std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  return runInChild([](const void* c) { return (*static_cast<const F*>(c))(); }, &body, patience);
}

// Runs command[0] (looked up on PATH unless it holds a slash) with the rest as its
// arguments, standard input empty, and collects its exit status and output. Throws
// std::runtime_error when the program cannot be started.
ProgramRun runCommand(const std::vector<std::string>& command);
// The same with a deadline: past it the program is killed and the run says timedOut.
ProgramRun runCommand(const std::vector<std::string>& command, std::chrono::milliseconds patience);

// Runs the commands as runCommand() does, at most `atOnce` at a time (each of the
// rest starts as an earlier one ends), and gives their runs in the commands' order.
std::vector<ProgramRun> runSideBySide(const std::vector<std::vector<std::string>>& commands, std::size_t atOnce = 8);

// Starts command[0] the same way without waiting, its output going to the two files.
// Returns its process id. Throws std::runtime_error when it cannot be started.
int startCommand(const std::vector<std::string>& command, const std::filesystem::path& out,
                 const std::filesystem::path& err);
// Waits for a program startCommand() started: its exit status, -1 when a signal
// ended it.
int waitForCommand(int pid);
// Ends a program startCommand() started as the system would (SIGTERM, then SIGKILL
// after 5 s) and waits for it; nothing when it has already been waited for.
void stopCommand(int pid);
// Stops the program when the test leaves the scope, however it leaves.
struct StopsAtEnd {
  int pid;
  ~StopsAtEnd() { stopCommand(pid); }
};

// A shell script at `file` with `body` below its #! line, made executable: a
// stand-in for a program the code under test starts.
std::filesystem::path writeShellScript(const std::filesystem::path& file, const std::string& body);

// Runs a tool the test needs (ffmpeg, say) and throws std::runtime_error, with the
// tool's error output, unless it exits with status 0.
void runTool(const std::vector<std::string>& command);

// A script in `folder` that runs `program` with its arguments in a mount namespace
// of its own whose system certificate folder also holds the authority `pem` (an
// https stand-in's): the program keeps every check of its own and trusts that one
// server besides the usual ones.
std::filesystem::path trustingProgram(const std::filesystem::path& folder, const std::string& pem,
                                      const std::filesystem::path& program);

}  // namespace brevanto::testing
