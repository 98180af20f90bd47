/*
 * Mounts a tmpfs or an ext4 loop image for tests and takes it off again. Both factories record the
 * place and leave the mounting to remount(), which picks the kind by whether an image path is set.
 * Without root, or when a step fails, they return an unmounted object that carries the reason. The
 * destructor unmounts whatever is still mounted.
 */
#include "LiveMounts.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace brevanto::testing {

namespace {

// Runs a program with arguments (no shell), quietly; true when it exits with 0.
bool run(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child leaves through _exit, so the stdio buffers and exit handlers copied from the test
    // process do not run a second time.
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

LiveMount LiveMount::tmpfs(const std::filesystem::path& where, std::int64_t bytes) {
  LiveMount m;
  m.where_ = where;
  m.options_ = "size=" + std::to_string(bytes);
  std::filesystem::create_directories(where);
  if (::geteuid() != 0) {
    m.why_ = "mounting a tmpfs needs root";
    return m;
  }
  m.ok_ = m.remount();
  if (!m.ok_) m.why_ = std::string("could not mount a tmpfs: ") + std::strerror(errno);
  return m;
}

LiveMount LiveMount::loopImage(const std::filesystem::path& image, const std::filesystem::path& where, int megabytes,
                               const std::string& label) {
  LiveMount m;
  m.where_ = where;
  m.image_ = image;
  std::filesystem::create_directories(where);
  if (::geteuid() != 0) {
    m.why_ = "mounting a loop image needs root";
    return m;
  }
  if (!run({"truncate", "-s", std::to_string(megabytes) + "M", image.string()}) ||
      !run({"mkfs.ext4", "-q", "-F", "-L", label, image.string()})) {
    m.why_ = "could not make an ext4 image (truncate, mkfs.ext4)";
    return m;
  }
  m.ok_ = m.remount();
  if (!m.ok_) m.why_ = "could not mount a loop image (no free loop device, or no right to)";
  return m;
}

LiveMount::LiveMount(LiveMount&& o) noexcept
    : where_(std::move(o.where_)),
      image_(std::move(o.image_)),
      options_(std::move(o.options_)),
      ok_(o.ok_),
      mounted_(o.mounted_),
      why_(std::move(o.why_)) {
  // Otherwise the moved-from object's destructor would take away the mount that now belongs to the
  // new one.
  o.mounted_ = false;
}

LiveMount::~LiveMount() { unmount(); }

bool LiveMount::unmount() {
  if (!mounted_) return false;
  // A mount still in use refuses the plain call; MNT_DETACH takes it out of the tree at once and
  // finishes when its last user is gone.
  if (::umount2(where_.c_str(), 0) != 0) ::umount2(where_.c_str(), MNT_DETACH);
  mounted_ = false;
  return true;
}

bool LiveMount::remount() {
  if (mounted_) return true;
  if (image_.empty())
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  else
    mounted_ = run({"mount", "-o", "loop", image_.string(), where_.string()});
  return mounted_;
}

}  // namespace brevanto::testing
