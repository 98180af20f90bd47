#include "app/SandboxSettingsImport.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

#include <optional>

#include "app/log/ApplicationId.h"
#include "app/log/Log.h"
#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// An id names one folder: nothing that could lead elsewhere.
bool usableId(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

// The old settings, or none when there are none to read. The file is opened as
// every reader opens one, and the settings are read through that very descriptor
// while it is open, so nothing swapped in after the check is read.
std::optional<QVariantMap> readOldSettings(const fs::path& file) {
  std::optional<ReadableFile> opened;
  try {
    opened.emplace(openForReading(file, {kSandboxSettingsSizeLimit}));
  } catch (const FileError&) {
    return std::nullopt;
  }
  const QSettings old(QStringLiteral("/proc/self/fd/%1").arg(opened->fd()), QSettings::IniFormat);
  if (old.status() != QSettings::NoError) return std::nullopt;
  QVariantMap values;
  for (const QString& key : old.allKeys()) values.insert(key, old.value(key));
  return values;
}

}  // namespace

fs::path sandboxSettingsFile(const fs::path& home, std::string_view applicationId) {
  return home / ".var" / "app" / std::string(applicationId) / "config" / Settings::relativeFile();
}

void importSandboxSettings(Settings& settings, const std::optional<std::string>& applicationId, const fs::path& home) {
  if (settings.boolean(kMigratedFromSandboxKey, false)) return;
  if (!applicationId || !usableId(*applicationId)) return;

  if (const auto old = readOldSettings(sandboxSettingsFile(home, *applicationId))) {
    long long copied = 0;
    for (auto it = old->begin(); it != old->end(); ++it) {
      const std::string name = it.key().toStdString();
      if (settings.contains(name)) continue;
      settings.set(name, it.value());
      ++copied;
    }
    qCInfo(Log::app, "Imported %lld settings from the old sandbox container", copied);
  }
  settings.set(kMigratedFromSandboxKey, true);
  settings.sync();
}

void importSandboxSettings() {
  const auto settings = Settings::standard();
  importSandboxSettings(*settings, std::string(kApplicationId), fs::path(QDir::homePath().toStdString()));
}

}  // namespace brevanto
