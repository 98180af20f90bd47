#include "capture/CaptureLog.h"

namespace brevanto {

// Information and above are kept; debug lines only when a rule turns them on.
Q_LOGGING_CATEGORY(captureCategory, "com.morvalen.Brevanto.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(permissionsCategory, "com.morvalen.Brevanto.permissions", QtInfoMsg)

const QLoggingCategory& captureLog() { return captureCategory(); }
const QLoggingCategory& permissionsLog() { return permissionsCategory(); }

}  // namespace brevanto
