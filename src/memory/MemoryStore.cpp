#include "memory/MemoryStore.h"

#include <QStandardPaths>
#include <QString>

#include "foundation/Json.h"

namespace brevanto {

std::filesystem::path MemoryStore::fileURL() {
  // The generic data folder, so that the folder is "Brevanto" whatever name the
  // process was started under.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return {};
  return std::filesystem::path(data.toStdString()) / folderName / fileName;
}

CreatorMemory MemoryStore::load() { return load(fileURL()); }

CreatorMemory MemoryStore::load(const std::filesystem::path& file) {
  if (file.empty()) return {};
  try {
    return readJsonFile<CreatorMemory>(file);
  } catch (const Error&) {
    return {};  // missing, unreadable or undecodable: a new memory, silently
  }
}

}  // namespace brevanto
