/*
 * Runs the program under test in a forked child whose two output streams go to temporary files,
 * then reads those files back once the child has ended. The fixture gives a test its own folder,
 * emptied before it and deleted after it, where it can change a copy of the example project.
 */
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
  // Files rather than pipes let the child write any amount before the parent reads, so waiting for
  // its end first can't deadlock.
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
  // A child ended by a signal gives -1; 127 is also what the child exits with when execv returns.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::close(outFd);
  ::close(errFd);
  run.out = readFile(outName);
  run.err = readFile(errName);
  ::unlink(outName);
  ::unlink(errName);
  return run;
}

void ScratchFolder::SetUp() {
  dir = std::filesystem::temp_directory_path() /
        ("bv-cli-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

void ScratchFolder::TearDown() { std::filesystem::remove_all(dir); }

std::filesystem::path ScratchFolder::copyOfDemo(const std::string& name) const {
  std::filesystem::copy(kDemoProject, dir / name, std::filesystem::copy_options::recursive);
  return dir / name;
}

}  // namespace brevanto::testing
