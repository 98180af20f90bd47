#pragma once
// Thread: any. The log categories of capture: "capture" for the sources, feeds, the
// hub, the preview and the meters, "permissions" for capture permissions.

#include <QLoggingCategory>

namespace brevanto {

const QLoggingCategory& captureLog();
const QLoggingCategory& permissionsLog();

}  // namespace brevanto
