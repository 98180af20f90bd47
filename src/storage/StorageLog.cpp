/*
 * Formats storage messages and hands them to Qt's categorised logging, under the category that
 * Log::storage() supplies.
 */
#include "storage/StorageLog.h"

#include "log/Log.h"

#include <QLoggingCategory>
#include <QString>

namespace brevanto {

namespace {

QString line(std::string_view pattern, const std::string& first, const std::string& second) {
  // A string_view need not end in a null, so its length is passed along.
  const QString p = QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
  // Both filled in one step, so a "%2" inside the first never gets replaced.
  if (p.contains(QLatin1String("%2"))) return p.arg(QString::fromStdString(first), QString::fromStdString(second));
  // Here `second` is dropped, since Qt warns about an argument without a place marker.
  return p.arg(QString::fromStdString(first));
}

}  // namespace

const QLoggingCategory& storageLogCategory() { return Log::storage(); }

void logStorageInfo(std::string_view pattern, const std::string& first, const std::string& second) {
  // Without noquote, Qt would put quotes around the line and escape characters in it.
  qCInfo(storageLogCategory).noquote() << line(pattern, first, second);
}

void logStorageError(std::string_view pattern, const std::string& first, const std::string& second) {
  qCWarning(storageLogCategory).noquote() << line(pattern, first, second);
}

}  // namespace brevanto
