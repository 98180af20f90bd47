/*
 * Starts child programs with their output going to files, waits for them with a time limit and
 * reports how they ended. StartedProgram owns one child and the folder with its input and output;
 * runCommand, runSideBySide and runTool are built on it. startCommand hands out a bare process id
 * instead, which the caller must pass to waitForCommand or stopCommand so that the child is
 * reaped. runInChild forks this process rather than starting a program, but shares the same timed
 * wait.
 */
#include "support/Processes.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brevanto::testing {

namespace {

// A file that cannot be opened reads as an empty string.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for a child at most `patience`, killing it past that.
ProgramRun waitFor(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  ProgramRun run;
  int status = 0;
  for (;;) {
    // Polled before the deadline is checked, so a child that has already ended reports its own
    // status even with a patience of zero.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("lost track of a child process");
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait is short; it reaps the child, which would
      // otherwise stay a zombie.
      while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) break;
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has status -1 and the signal's number; one that exited has its exit
  // code and signal 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// Starts command[0] with `environment` added to this process's own, standard input
// read from `input` and the output going to the two files.
pid_t spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment,
            const std::filesystem::path& out, const std::filesystem::path& err,
            const std::filesystem::path& input = "/dev/null") {
  if (command.empty()) throw std::invalid_argument("a program is needed");
  // argv needs writable char pointers, so they point into this copy, which must stay unchanged
  // until the spawn.
  std::vector<std::string> copy = command;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An inherited variable that the caller sets is left out, so each overridden name appears
    // once, with the caller's value.
    if (!environment.contains(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once entries is complete, since a growing vector moves its strings.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files rather than pipes: a child with much output never blocks on a full pipe while nobody
  // reads.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + command[0]);
  return pid;
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& environment, const std::string& input)
    : folder_(std::make_unique<ScratchFolder>()) {
  const auto in = *folder_ / "in";
  // The temporary stream closes at the end of this statement, so the input is complete before the
  // child opens it.
  std::ofstream(in, std::ios::binary) << input;
  pid_ = spawn(command, environment, *folder_ / "out", *folder_ / "err", in);
}

StartedProgram::~StartedProgram() {
  // Zero patience kills a child that is still running and reaps it. folder_ is destroyed after
  // this body, so it outlives the child.
  if (!waited_) waitFor(pid_, std::chrono::milliseconds(0));
}

void StartedProgram::sendSignal(int signal) const {
  // Once reaped, the id may belong to another process, so nothing is sent after wait().
  if (!waited_) ::kill(pid_, signal);
}

ProgramRun StartedProgram::wait(std::chrono::milliseconds patience) {
  if (waited_) throw std::logic_error("the program was already waited for");
  ProgramRun run = waitFor(pid_, patience);
  waited_ = true;
  run.out = contents(*folder_ / "out");
  run.err = contents(*folder_ / "err");
  return run;
}

int startCommand(const std::vector<std::string>& command, const std::filesystem::path& out,
                 const std::filesystem::path& err) {
  return spawn(command, {}, out, err);
}

int waitForCommand(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("lost track of a program");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path writeShellScript(const std::filesystem::path& file, const std::string& body) {
  {
    std::ofstream out(file, std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
    if (!out) throw std::runtime_error("could not write " + file.string());
  }
  namespace fs = std::filesystem;
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  return file;
}

void stopCommand(int pid) {
  // kill() with 0 would signal this process's own group, and with -1 every process it may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // 50 rounds of 100 ms give the program about five seconds to end by itself before SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;  // ended, or not ours to wait for
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

ProgramRun runCommand(const std::vector<std::string>& command, std::chrono::milliseconds patience) {
  return StartedProgram(command).wait(patience);
}

ProgramRun runCommand(const std::vector<std::string>& command) { return runCommand(command, std::chrono::hours(1)); }

std::vector<ProgramRun> runSideBySide(const std::vector<std::vector<std::string>>& commands, std::size_t atOnce) {
  std::vector<ProgramRun> runs(commands.size());
  std::deque<std::pair<std::size_t, std::unique_ptr<StartedProgram>>> running;
  // Waits for the oldest program, not the first to finish: with two at once, the third command
  // starts when the first ends, even if the second is done earlier. Results are stored by index,
  // so they keep the order of the commands.
  const auto finishOldest = [&] {
    runs[running.front().first] = running.front().second->wait(std::chrono::hours(1));
    running.pop_front();
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // At least 1, because a limit of 0 would call finishOldest on an empty queue.
    if (running.size() >= std::max<std::size_t>(atOnce, 1)) finishOldest();
    running.emplace_back(i, std::make_unique<StartedProgram>(commands[i]));
  }
  while (!running.empty()) finishOldest();
  return runs;
}

void runTool(const std::vector<std::string>& command) {
  const ProgramRun run = runCommand(command);
  if (run.status != 0) throw std::runtime_error(command[0] + " failed: " + run.err);
}

// Builds a certificate folder holding the system's certificates plus `pem`, and returns a script
// that runs `program` with that folder mounted over /etc/ssl/certs. The mount lives in a namespace
// of its own, so other processes keep seeing the system's folder.
std::filesystem::path trustingProgram(const std::filesystem::path& folder, const std::string& pem,
                                      const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  const fs::path certs = folder / "certs";
  fs::create_directories(certs);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/etc/ssl/certs", error))
    if (entry.path().extension() == ".pem" && fs::is_regular_file(entry.path(), error))
      fs::copy_file(entry.path(), certs / entry.path().filename(), fs::copy_options::overwrite_existing, error);
  const auto write = [](const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc | std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("could not write " + file.string());
  };
  write(certs / "stand-in.pem", pem);
  // The bundle GnuTLS readers (the media player's) trust, with the stand-in's too.
  std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
  // The newline keeps the added certificate's first line apart from a bundle that does not end
  // with one.
  write(certs / "ca-certificates.crt",
        std::string(std::istreambuf_iterator<char>(bundle), std::istreambuf_iterator<char>()) + "\n" + pem);
  runTool({"openssl", "rehash", certs.string()});
  // The inner "sh" before "$@" fills $0; without it the program's first argument would be lost.
  return writeShellScript(folder / "trusting-program.sh", "exec unshare -m sh -c 'mount --bind \"" + certs.string() +
                                                              "\" /etc/ssl/certs && exec \"" + program.string() +
                                                              "\" \"$@\"' sh \"$@\"");
}

// Runs `body` in a forked copy of this process, so its changes to memory do not reach the caller.
// Only status, signal and timedOut are filled in; out and err stay empty.
ProgramRun runInChild(int (*body)(const void* context), const void* context, std::chrono::milliseconds patience) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("could not fork");
  if (pid == 0) {
    // Stays 101 when body throws. The child leaves by _exit, which skips the exit handlers and
    // static destructors copied from the parent.
    int status = 101;
    try {
      status = body(context);
    } catch (...) {
    }
    ::_exit(status);
  }
  return waitFor(pid, patience);
}

}  // namespace brevanto::testing
