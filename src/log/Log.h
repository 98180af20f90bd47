#pragma once
// Thread: any. The program's log categories, one per area of the program. Each is
// made once, on first use (thread-safe), and named "<application id>.<category>",
// so QT_LOGGING_RULES can select the program's messages or one area of them:
//   qCInfo(brevanto::Log::capture) << "camera stalled";

#include <array>
#include <string_view>

#include <QLoggingCategory>

namespace brevanto::Log {

const QLoggingCategory& app();
const QLoggingCategory& permissions();
const QLoggingCategory& capture();
const QLoggingCategory& storage();
const QLoggingCategory& editor();
const QLoggingCategory& ai();
const QLoggingCategory& mcp();

// Milliseconds since the program was loaded: how long a person has waited for
// what a log line reports.
qint64 millisecondsSinceStart();

// The category names after the application id, in the order above.
inline constexpr std::array<std::string_view, 7> kCategories{"app",    "permissions", "capture", "storage",
                                                             "editor", "ai",          "mcp"};

}  // namespace brevanto::Log
