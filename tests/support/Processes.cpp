#include "support/Processes.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/ScratchFolder.h"

extern char** environ;

namespace brevanto::testing {

namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int startCommand(const std::vector<std::string>& command, const std::filesystem::path& out,
                 const std::filesystem::path& err) {
  if (command.empty()) throw std::invalid_argument("runCommand needs a program");
  std::vector<std::string> copy = command;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + command[0]);
  return pid;
}

int waitForCommand(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("lost track of a program");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramRun runCommand(const std::vector<std::string>& command) {
  const ScratchFolder folder;
  const auto outFile = folder / "out";
  const auto errFile = folder / "err";
  ProgramRun run;
  run.status = waitForCommand(startCommand(command, outFile, errFile));
  run.out = contents(outFile);
  run.err = contents(errFile);
  return run;
}

void runTool(const std::vector<std::string>& command) {
  const ProgramRun run = runCommand(command);
  if (run.status != 0) throw std::runtime_error(command[0] + " failed: " + run.err);
}

}  // namespace brevanto::testing
