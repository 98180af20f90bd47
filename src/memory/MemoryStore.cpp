#include "memory/MemoryStore.h"

#include <QStandardPaths>
#include <QString>

#include "foundation/Files.h"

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
    return CreatorMemory::fromJson(parseJson(readFile(file)));
  } catch (const std::exception&) {
    return {};  // missing or unreadable: a new memory, silently
  }
}

}  // namespace brevanto
