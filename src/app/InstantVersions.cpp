#include "app/InstantVersions.h"

#include "app/AppModel.h"
#include "config/Settings.h"
#include "log/Log.h"

namespace brevanto {

bool startInstantVersions(const ProjectBundle& take, AppModel& app) {
  if (!app.settings().boolean(kInstantVersionsAutoKey, true)) return false;
  qCInfo(Log::app, "Instant versions of %s are made once the instant-version tools come", take.url.filename().c_str());
  return true;
}

}  // namespace brevanto
