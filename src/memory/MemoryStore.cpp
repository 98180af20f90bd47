#include "memory/MemoryStore.h"

#include "foundation/Files.h"

namespace brevanto {

std::filesystem::path MemoryStore::fileURL(const std::filesystem::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

CreatorMemory MemoryStore::load(const std::filesystem::path& file) {
  if (file.empty()) return {};
  try {
    return CreatorMemory::fromJson(parseJson(readFile(file)));
  } catch (const std::exception&) {
    return {};  // missing or unreadable: a new memory, silently
  }
}

}  // namespace brevanto
