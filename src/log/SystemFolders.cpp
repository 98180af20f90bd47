/*
 * Turns the places Qt names for the current user into paths, and derives per-installation file
 * names in the runtime folder. An empty answer from Qt stays an empty path throughout, so callers
 * test for empty.
 */
#include "log/SystemFolders.h"

#include <string>
#include <system_error>

#include <QByteArray>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <QString>

namespace brevanto {

std::filesystem::path applicationSupportFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Joined to an empty path, the name alone would be a relative path under the working directory.
  if (data.isEmpty()) return {};
  return std::filesystem::path(data.toStdString()) / "Brevanto";
}

std::filesystem::path cacheFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty()) return {};
  return std::filesystem::path(cache.toStdString()) / "Brevanto";
}

std::filesystem::path videosFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString());
}

std::filesystem::path runtimeFolder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString());
}

std::filesystem::path runtimeFile(const std::filesystem::path& runtimeFolder, const std::filesystem::path& dataFolder,
                                  std::string_view extension) {
  if (runtimeFolder.empty()) return {};
  // Normalised as text only, so "/a/./b" and "/a/b" give one key; links are not resolved.
  const QByteArray key = QByteArray::fromStdString(dataFolder.lexically_normal().string());
  // Sixteen hex digits are the first 64 bits of the hash.
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
  return runtimeFolder / ("brevanto-" + digest.toStdString() + std::string(extension));
}

std::filesystem::path agentPasscodeFile() {
  return runtimeFile(runtimeFolder(), applicationSupportFolder(), ".passcode");
}

}  // namespace brevanto
