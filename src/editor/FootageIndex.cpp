/*
 * Reads a project's stored footage index and runs builds of it, at most one per project at a time
 * in the process. A build claims the project's url under the mutex, runs the installed builder
 * without the lock, and gives the claim back at the end.
 */
#include "editor/FootageIndex.h"

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/Log.h"

namespace brevanto {

std::optional<FootageIndex> FootageIndex::load(const ProjectBundle& project) {
  try {
    const Json j = parseJsonFile(project.url / std::string(kFileName), {kLargestFileBytes, project.url});
    FootageIndex index;
    index.version = readRequired<int>(j, "version");
    if (const auto it = j.find("frames"); it != j.end()) index.frames = *it;
    return index;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

FootageIndex::Builds& FootageIndex::Builds::shared() {
  static Builds builds;
  return builds;
}

bool FootageIndex::Builds::build(const ProjectBundle& project) {
  Builder builder;
  {
    std::lock_guard lock(mutex_);
    // The insert is test and claim in one: a second caller finds the url there and returns. The
    // builder is copied under the lock, so a slow build holds up neither other projects nor
    // setBuilder.
    if (!running_.insert(project.url).second) return false;
    builder = builder_;
    ++builds_;
  }
  try {
    if (builder)
      builder(project);
    else
      qCInfo(Log::editor, "The footage index of %s is built once transcript analysis comes",
             project.url.filename().c_str());
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The footage index of %s was not built: %s", project.url.filename().c_str(), e.what());
  }
  std::lock_guard lock(mutex_);
  running_.erase(project.url);
  return true;
}

void FootageIndex::Builds::setBuilder(Builder builder) {
  std::lock_guard lock(mutex_);
  builder_ = std::move(builder);
}

int FootageIndex::Builds::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

}  // namespace brevanto
