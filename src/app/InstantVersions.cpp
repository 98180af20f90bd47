/*
 * Starts the making of instant versions for a take and keeps its project marked meanwhile.
 * startInstantVersions() goes through the reasons not to start, takes the mark last and hands it
 * to a coroutine that calls the tool. The mark's destructor clears the entry in AppModel.
 */
#include "app/InstantVersions.h"

#include <QCoro/QCoroTask>

#include "app/AppModel.h"
#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/edit/EditVersion.h"
#include "model/project/Manifest.h"
#include "tools/InstantVersionTools.h"

namespace brevanto {

namespace {

constexpr std::size_t kLoggedCharacters = 200;

// The mark is taken by value so that it lives in the coroutine's frame across the co_await; a
// reference would dangle once startInstantVersions() returns.
QCoro::Task<> runAutoInstantVersions(ToolRegistry& tools, InstantVersionsMark mark) {
  ToolCallContext context;
  context.caller = "app";
  Json arguments{{"project", mark.path()}};
  const ToolResult result = co_await tools.call("make_instant_versions", std::move(arguments), std::move(context));
  if (!result.ok)
    qCInfo(Log::ai(), "Instant versions skipped: %s",
           std::string(firstCharacters(result.text, kLoggedCharacters)).c_str());
}

}  // namespace

std::optional<InstantVersionsMark> InstantVersionsMark::take(AppModel& app, std::string path) {
  // When the path is marked already no object is made, so no destructor can clear the mark of the
  // other run.
  if (!app.markInstantVersionsBuilding(path)) return std::nullopt;
  return InstantVersionsMark(app, std::move(path));
}

InstantVersionsMark::InstantVersionsMark(AppModel& app, std::string path) : app_(&app), path_(std::move(path)) {}

InstantVersionsMark::InstantVersionsMark(InstantVersionsMark&& other) noexcept
    : app_(std::move(other.app_)), path_(std::move(other.path_)) {
  // The emptied source must not unmark the project when it is destroyed, as the run goes on with
  // the new object.
  other.app_ = nullptr;
}

InstantVersionsMark::~InstantVersionsMark() {
  if (app_) app_->unmarkInstantVersionsBuilding(path_);
}

bool hasInstantVersions(const std::filesystem::path& bundleFolder) {
  for (const auto& version : EditVersion::list(bundleFolder))
    if (version.name.starts_with(InstantVersionText::namePrefix)) return true;
  return false;
}

bool startInstantVersions(const ProjectBundle& take, AppModel& app) {
  if (!app.settings().boolean(kInstantVersionsAutoKey, true)) return false;
  Manifest manifest;
  try {
    manifest = Manifest::load(take.url);
  } catch (const std::exception&) {
    return false;
  }
  if (std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) == manifest.tracks.end()) return false;
  const std::string path = take.url.string();
  // Both lookups use the take's path as text, the same string the mark and the tool call carry.
  if (app.drafts().contains(path) || app.instantVersionsBuilding().contains(path)) return false;
  if (hasInstantVersions(take.url)) return false;
  auto mark = InstantVersionsMark::take(app, path);
  if (!mark) return false;
  // The task is dropped on purpose: a QCoro coroutine starts at once and runs on without it. True
  // therefore means started, not succeeded.
  runAutoInstantVersions(app.tools(), std::move(*mark));
  return true;
}

}  // namespace brevanto
