#pragma once
// Real mounts for the live cases: a tmpfs of a chosen size, and an ext4 image with
// a label mounted through a loop device. Both need root (CAP_SYS_ADMIN); tests
// skip with a message when they cannot be made. Each is unmounted on destruction.

#include <cstdint>
#include <filesystem>
#include <string>

namespace brevanto::testing {

class LiveMount {
 public:
  // A tmpfs of `bytes` at `where` (created when missing).
  static LiveMount tmpfs(const std::filesystem::path& where, std::int64_t bytes);
  // An ext4 image of `megabytes` with `label`, made in `image`, mounted at `where`.
  static LiveMount loopImage(const std::filesystem::path& image, const std::filesystem::path& where, int megabytes,
                             const std::string& label);

  LiveMount(LiveMount&& other) noexcept;
  LiveMount& operator=(LiveMount&&) = delete;
  ~LiveMount();

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return where_; }

  // Unmounts now (lazily if busy); true when it was mounted.
  bool unmount();
  // Mounts the same file system again (a loop image, or a fresh tmpfs).
  bool remount();

 private:
  LiveMount() = default;
  std::filesystem::path where_;
  std::filesystem::path image_;
  std::string options_;
  bool ok_ = false;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace brevanto::testing
