#include "app/SandboxSettingsImport.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

#include "app/log/ApplicationId.h"
#include "app/log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// An id names one folder: nothing that could lead elsewhere.
bool usableId(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

// The old settings, or none when there are none to read.
std::unique_ptr<QSettings> openOldSettings(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kSandboxSettingsSizeLimit) return nullptr;
  auto old = std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
  if (old->status() != QSettings::NoError) return nullptr;
  return old;
}

}  // namespace

fs::path sandboxSettingsFile(const fs::path& home, std::string_view applicationId) {
  return home / ".var" / "app" / std::string(applicationId) / "config" / Settings::relativeFile();
}

void importSandboxSettings(Settings& settings, const std::optional<std::string>& applicationId, const fs::path& home) {
  if (settings.boolean(kMigratedFromSandboxKey, false)) return;
  if (!applicationId || !usableId(*applicationId)) return;

  if (const auto old = openOldSettings(sandboxSettingsFile(home, *applicationId))) {
    long long copied = 0;
    for (const QString& key : old->allKeys()) {
      const std::string name = key.toStdString();
      if (settings.contains(name)) continue;
      settings.set(name, old->value(key));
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
