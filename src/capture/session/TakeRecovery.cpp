#include "capture/session/TakeRecovery.h"

#include <system_error>

#include "app/log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

std::vector<ProjectBundle> interruptedTakes(const std::vector<fs::path>& folders, fs::file_time_type cutoff) {
  std::vector<ProjectBundle> found;
  const std::string suffix = "." + std::string(ProjectBundle::extension);
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.front() == '.' || entry.path().extension() != suffix) continue;
      if (!entry.is_directory(ec) || ec) continue;
      const fs::path marker = entry.path() / ProjectBundle::recordingMarkerFile;
      if (!fs::is_regular_file(marker, ec)) continue;
      const auto written = fs::last_write_time(marker, ec);
      if (ec || written >= cutoff) continue;
      found.push_back(ProjectBundle{entry.path()});
    }
  }
  return found;
}

QCoro::Task<std::vector<ProjectBundle>> recoverInterruptedTakes(std::vector<fs::path> folders,
                                                                fs::file_time_type cutoff) {
  for (const auto& take : interruptedTakes(folders, cutoff)) {
    const std::string name = take.url.filename().string();
    qCWarning(Log::capture(), "Couldn't finish interrupted take %s: %s", name.c_str(),
              "this version cannot rebuild a take from its track files yet; the take is kept as it is");
  }
  co_return std::vector<ProjectBundle>{};
}

}  // namespace brevanto
