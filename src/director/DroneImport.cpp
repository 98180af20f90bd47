#include "director/DroneImport.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "director/DroneClip.h"

namespace brevanto::DroneImport {

namespace fs = std::filesystem;

namespace {

// The magic numbers of statfs(2) for the kernel's pseudo file systems.
constexpr long kPseudo[] = {
    0x9fa0 /* proc */,        0x62656572 /* sysfs */,   0x1cd1 /* devpts */,      0x27e0eb /* cgroup */,
    0x63677270 /* cgroup2 */, 0x64626720 /* debugfs */, 0x74726163 /* tracefs */, 0x73636673 /* securityfs */};

bool isPseudo(const fs::path& folder) {
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const fs::path r(root);
    const auto [end, _] = std::mismatch(r.begin(), r.end(), folder.begin(), folder.end());
    if (end == r.end()) return true;
  }
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return true;
  return std::ranges::find(kPseudo, static_cast<long>(info.f_type)) != std::end(kPseudo);
}

bool isVideo(const fs::path& file) {
  std::string extension = file.extension().string();
  if (extension.empty()) return false;
  extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return DroneClip::videoExtensions.contains(extension);
}

void walk(const fs::path& folder, std::vector<fs::path>& out) {
  if (isPseudo(folder)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end && out.size() < kMostFiles; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    const fs::file_status own = it->symlink_status(kind);
    if (name.starts_with('.')) {
      if (fs::is_directory(own)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(own)) {
      if (isPseudo(it->path())) it.disable_recursion_pending();
      continue;
    }
    // A link is taken only when it names a regular file; links to folders are not walked.
    if (fs::is_regular_file(it->status(kind)) && isVideo(it->path())) out.push_back(it->path());
  }
}

}  // namespace

std::vector<fs::path> videoFiles(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& path : paths) {
    if (out.size() >= kMostFiles) break;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status))
      walk(path, out);
    else if (fs::is_regular_file(status) && isVideo(path))
      out.push_back(path);
  }
  if (out.size() > kMostFiles) out.resize(kMostFiles);
  return out;
}

}  // namespace brevanto::DroneImport
