/*
 * Starts a program in a process group of its own, polls until it ends or its time is up, and turns
 * the outcome into an exit status or an Error. The helper's error output goes to a file given by
 * the caller, and the last line of that file becomes the message of a failed run, so the file must
 * stay in place until it has been read.
 */
#include "foundation/HelperProcess.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Error.h"

extern char** environ;

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLongestMessage = 400;

}  // namespace

fs::path defaultWebHelper() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // For a program at /opt/x/bin/app this tries /opt/x/bin/brevanto-web, then
  // /opt/x/libexec/brevanto-web.
  for (const fs::path& place :
       {self.parent_path() / "brevanto-web", self.parent_path().parent_path() / "libexec" / "brevanto-web"})
    if (::access(place.c_str(), X_OK) == 0) return place;
  return {};
}

std::string lastErrorLine(const fs::path& errors) {
  std::ifstream in(errors, std::ios::binary);
  // A file that can't be opened gives an empty text, which makes runHelper fall back to its
  // sentence with the status.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Chromium writes its own notes first; the helper's sentence is the last line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto start = text.rfind('\n');
  std::string last = start == std::string::npos ? text : text.substr(start + 1);
  // The cut counts bytes, so it can fall inside a multi-byte character.
  if (last.size() > kLongestMessage) last.resize(kLongestMessage);
  return last;
}

void runHelper(const std::vector<std::string>& args, const fs::path& errors, std::chrono::milliseconds limit,
               const std::string& name) {
  if (const int status = runHelperForStatus(args, errors, limit, name); status != 0) {
    const std::string why = lastErrorLine(errors);
    throw Error(why.empty() ? fmt::format("The {} failed (status {}).", name, status) : why);
  }
}

int runHelperForStatus(const std::vector<std::string>& args, const fs::path& errors, std::chrono::milliseconds limit,
                       const std::string& name, const std::vector<std::string>& environment) {
  const std::string The = "The " + name;
  std::vector<char*> envp;
  // The pointers borrow from the caller's strings, which outlive the spawn; both arrays must end
  // in a null pointer.
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Truncated at each start, so a message left by an earlier run is not taken for this one's.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child the leader of a new group whose id is its own pid. That is why a
  // signal to -pid reaches the processes in that group and not this program.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  // args must not be empty, and args[0] is taken as a path: posix_spawn does not search PATH.
  const int started =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (started != 0) throw Error(fmt::format("{} could not start: {}.", The, std::strerror(started)));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw Error(fmt::format("{} was lost.", The));
    // Tested after waitpid, so a helper that has already ended counts as finished even when the
    // deadline has passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      throw Error(fmt::format("{} ran past its limit of {} s and was stopped.", The,
                              std::lround(static_cast<double>(limit.count()) / 1000)));
    }
    // The end of a helper is noticed up to about 10 ms late in exchange for a wait that can be
    // limited.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  // The exit status has a meaning only for a normal exit, so a death by signal is sorted out
  // first.
  if (WIFSIGNALED(status)) throw Error(fmt::format("{} stopped on signal {}.", The, WTERMSIG(status)));
  return WEXITSTATUS(status);
}

}  // namespace brevanto
