#include "memory/MemoryStore.h"

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

std::filesystem::path MemoryStore::fileURL(const std::filesystem::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

CreatorMemory MemoryStore::load(const std::filesystem::path& file) {
  if (file.empty()) return {};
  try {
    return readJsonFile<CreatorMemory>(file, {largestFileBytes});
  } catch (const Error&) {
    return {};  // missing, unreadable or undecodable: a new memory, silently
  }
}

}  // namespace brevanto
