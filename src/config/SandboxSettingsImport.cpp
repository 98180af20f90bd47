#include "config/SandboxSettingsImport.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Files.h"
#include "log/ApplicationId.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// An id names one folder: nothing that could lead elsewhere.
bool usableId(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

// Whether Qt's reader would hand some value of the file to its binary stream
// decoder (@Variant(...), @DateTime(...)), which trusts the lengths it reads and
// can be made to ask for gigabytes. The person's settings only ever hold text,
// numbers, truth values and lists, so the import needs none of those. Qt decides
// on a value's first character after unescaping, so every place a value or list
// element may begin is checked, and an escape there (which might spell '@') counts
// as such a value too. Stricter than Qt: a file it refuses is only not imported.
bool holdsStreamedValues(std::string_view text) {
  constexpr std::string_view safeTypes[] = {"@ByteArray(", "@Rect(", "@Size(", "@Point(", "@Invalid()", "@String("};
  bool atStart = true;  // a value or element may begin here
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' || c == ',' || c == '\n' || c == '\r') {
      atStart = true;
      continue;
    }
    if (!atStart) continue;
    if (c == ' ' || c == '\t' || c == '"') continue;
    if (c == '\\') {
      if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) continue;  // a line goes on
      if (i + 1 >= text.size() || text[i + 1] == 'x' || text[i + 1] == 'X' ||
          (text[i + 1] >= '0' && text[i + 1] <= '7'))
        return true;
    } else if (c == '@') {
      const std::string_view rest = text.substr(i);
      bool safe = rest.starts_with("@@");
      for (const std::string_view type : safeTypes) safe = safe || rest.starts_with(type);
      if (!safe) return true;
    }
    atStart = false;
  }
  return false;
}

// The file's bytes, read through the open descriptor.
std::string contents(const ReadableFile& file) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(file.fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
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
  if (holdsStreamedValues(contents(*opened))) return std::nullopt;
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
