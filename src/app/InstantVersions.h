#pragma once
// Thread: main. Instant versions of a transcribed take, as the application model
// starts them after a take: nothing when the setting "instantVersions.auto" is
// stored as false (absent counts as on), for a take without a camera, with an
// edit session open, already being made or that has instant versions; otherwise
// the project is marked as being made and make_instant_versions runs through the
// tool registry with the caller "app".

#include <optional>
#include <string>
#include <string_view>

#include <QPointer>

#include "model/project/ProjectBundle.h"

namespace brevanto {

class AppModel;

inline constexpr std::string_view kInstantVersionsAutoKey = "instantVersions.auto";

// A project marked in AppModel::instantVersionsBuilding for as long as it lives:
// the job that makes the versions owns it, so the mark goes on every outcome
// (success, failure, a throw, the window closed).
class InstantVersionsMark {
 public:
  // Marks the project; none when a run for it is under way already.
  static std::optional<InstantVersionsMark> take(AppModel& app, std::string path);
  InstantVersionsMark(InstantVersionsMark&& other) noexcept;
  InstantVersionsMark& operator=(InstantVersionsMark&&) = delete;
  InstantVersionsMark(const InstantVersionsMark&) = delete;
  ~InstantVersionsMark();
  const std::string& path() const { return path_; }

 private:
  InstantVersionsMark(AppModel& app, std::string path);
  QPointer<AppModel> app_;
  std::string path_;
};

// Whether a take has a saved version named "Instant · " something.
bool hasInstantVersions(const std::filesystem::path& bundleFolder);

// True when the versions are being made.
bool startInstantVersions(const ProjectBundle& take, AppModel& app);

}  // namespace brevanto
