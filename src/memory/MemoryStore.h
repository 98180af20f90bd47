#pragma once
// Thread: main for the store; load() and fileURL() on any thread. The person's
// memory as the program holds it while it runs, saved as memory.json, and reading
// the saved memory for those that only use it (speech recognition).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

#include "foundation/JsonFwd.h"
#include "memory/CreatorMemory.h"

namespace brevanto {

// The brand fields `arguments` holds, applied to `brand` as MemoryStore::setBrand
// does (the keys set appended to `changed`). Throws Error for a colour or font that
// can't reach a style sheet, with `brand` and `changed` as they were.
void applyBrandArguments(const Json& arguments, CreatorBrand& brand, std::vector<std::string>& changed);

class MemoryStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view fileName = "memory.json";
  // A memory larger than this is not read (counts as none).
  static constexpr std::uintmax_t largestFileBytes = 16'000'000;
  // The setting that holds whether the editor may teach the memory.
  static constexpr std::string_view learnsKey = "memory.learns";
  // A memory.json that cannot be read is kept under this name plus Unix seconds
  // (UTC) and ".json".
  static constexpr std::string_view unreadablePrefix = "memory-unreadable-";

  // "memory.json" in the program's application-support folder (app/Folders.h:
  // ~/.local/share/Brevanto/memory.json). Touches no disk; empty when the folder is.
  static std::filesystem::path fileURL(const std::filesystem::path& supportFolder);

  // The memory saved in the file, or a new one when the file is missing or does
  // not decode. Never fails.
  static CreatorMemory load(const std::filesystem::path& file);

  // The store of the memory in `file` (read now); an empty path keeps the memory
  // for this run only. `learns` comes from the setting learnsKey (true when unset).
  explicit MemoryStore(std::filesystem::path file = {}, bool learns = true, QObject* parent = nullptr);

  const CreatorMemory& memory() const { return memory_; }
  // Replaces the memory without saving; observers hear only of a different value.
  void setMemory(CreatorMemory memory);

  // Whether the editor may teach the memory (caption styles, corrections, clean-up).
  // Every write is handed to the keeper (the setting learnsKey), changed or not;
  // observers hear only of a change.
  bool learns() const { return learns_; }
  void setLearns(bool learns);
  void keepLearnsWith(std::function<void(bool)> keeper) { keepLearns_ = std::move(keeper); }

  // Writes the whole memory into memory.json, atomically; a file there that does
  // not read as a memory is kept under a new name first (and that is logged). False
  // when it failed: the failure is logged ("Saving memory failed: …") and the file
  // stays as it was.
  bool save();

  // Runs the change on a copy; when the memory changed, stores and saves it. False
  // when the save failed: the change is then held for this run only.
  bool update(const std::function<void(CreatorMemory&)>& change);

  // Sets the brand's fields that `arguments` holds as strings ("primary", "accent",
  // "font", "name", "handle", in that order, each appended to `changed`; an empty
  // string clears one), each cut to its first 80 characters; when the memory
  // changed, stores and saves it. Throws Error, with nothing changed, for a colour
  // that isn't one of CSS's colour forms or a font that isn't a plain font name.
  // False when the save failed.
  bool setBrand(const Json& arguments, std::vector<std::string>& changed);

  // Remembers a caption style (none: captions off) as the usual one.
  void learnCaptionStyle(const std::optional<CaptionStyle>& captions);
  // Learns a word from a correction of `heard` to `corrected` (CreatorMemory::learnTerm).
  void learnCorrection(std::string_view heard, std::string_view corrected);

 signals:
  void memoryChanged();
  void learnsChanged(bool learns);
  // A save failed: the change is held for this run only. The reason is the file
  // system's sentence.
  void saveFailed(const QString& reason);

 private:
  std::filesystem::path file_;
  CreatorMemory memory_;
  bool learns_ = true;
  std::function<void(bool)> keepLearns_;
};

}  // namespace brevanto
