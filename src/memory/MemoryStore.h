#pragma once
// Thread: any. Where the person's memory is kept, and reading it for those that
// only use it (speech recognition).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "memory/CreatorMemory.h"

namespace brevanto {

class MemoryStore {
 public:
  static constexpr std::string_view fileName = "memory.json";
  // A memory larger than this is not read (counts as none).
  static constexpr std::uintmax_t largestFileBytes = 16'000'000;

  // "memory.json" in the program's application-support folder (app/Folders.h:
  // ~/.local/share/Brevanto/memory.json). Touches no disk; empty when the folder is.
  static std::filesystem::path fileURL(const std::filesystem::path& supportFolder);

  // The memory saved in the file, or a new one when the file is missing or does
  // not decode. Never fails.
  static CreatorMemory load(const std::filesystem::path& file);
};

}  // namespace brevanto
