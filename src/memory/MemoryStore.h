#pragma once
// Thread: any. Where the person's memory is kept, and reading it for those that
// only use it (speech recognition).

#include <filesystem>
#include <string_view>

#include "memory/CreatorMemory.h"

namespace brevanto {

class MemoryStore {
 public:
  static constexpr std::string_view folderName = "Brevanto";
  static constexpr std::string_view fileName = "memory.json";

  // "memory.json" in the program's folder under the person's application data
  // (~/.local/share/Brevanto/memory.json). Touches no disk; empty when the system
  // names no such place.
  static std::filesystem::path fileURL();

  // The memory saved at fileURL(), or a new one when the file is missing or does
  // not decode. Never fails.
  static CreatorMemory load();
  static CreatorMemory load(const std::filesystem::path& file);
};

}  // namespace brevanto
