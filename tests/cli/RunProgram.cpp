#include "RunProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/Files.h"

namespace brevanto::testing {

ProgramRun runProgram(const std::vector<std::string>& args) {
  char outName[] = "/tmp/bv-cli-out-XXXXXX";
  char errName[] = "/tmp/bv-cli-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  ProgramRun run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    std::vector<char*> argv;
    std::string program = BV_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::close(outFd);
  ::close(errFd);
  run.out = readFile(outName);
  run.err = readFile(errName);
  ::unlink(outName);
  ::unlink(errName);
  return run;
}

}  // namespace brevanto::testing
