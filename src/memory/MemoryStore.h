#pragma once
// Thread: main for the store; load() and fileURL() on any thread. The person's
// memory as the program holds it while it runs, saved as memory.json, and reading
// the saved memory for those that only use it (speech recognition). Other programs
// (`brevanto tool`, a second copy) change the same file: every change is made under
// the file's lock on the memory the file holds then, and a change made outside is
// read again when the memory is next asked for.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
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

  // The memory saved in the file, or a new one when the file is missing or cannot
  // be read; one that does not decode is set aside first (and that is logged).
  // Never fails.
  static CreatorMemory load(const std::filesystem::path& file);

  // The store of the memory in `file` (read now); an empty path keeps the memory
  // for this run only. `learns` comes from the setting learnsKey (true when unset).
  explicit MemoryStore(std::filesystem::path file = {}, bool learns = true, QObject* parent = nullptr);

  // The memory, read again first when the file changed since this store last read
  // or wrote it (memoryChanged() then follows from the event loop).
  const CreatorMemory& memory() const;
  // Replaces the memory without saving; observers hear only of a different value.
  void setMemory(CreatorMemory memory);

  // Whether the editor may teach the memory (caption styles, corrections, clean-up).
  // Every write is handed to the keeper (the setting learnsKey), changed or not;
  // observers hear only of a change.
  bool learns() const { return learns_; }
  void setLearns(bool learns);
  void keepLearnsWith(std::function<void(bool)> keeper) { keepLearns_ = std::move(keeper); }

  // Writes the whole memory as this store holds it into memory.json, atomically,
  // over whatever the file holds (forgetting everything); a file there that does not
  // read as a memory is kept under a new name first (and that is logged). False when
  // it failed: the failure is logged ("Saving memory failed: …") and the file stays
  // as it was.
  bool save();

  // Runs the change on the memory as the file holds it now (this store's own when
  // nothing changed it outside) and, when that changed, saves and stores it. False
  // when the save failed: the change is then held for this run only.
  bool update(const std::function<void(CreatorMemory&)>& change);

  // The sentence of where a memory.json that did not read was kept, once; empty
  // when none was set aside since it was last taken.
  std::string takeSetAsideNote();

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
  // Makes the memory to write from the one the file holds now and writes it.
  // `whole`: written even when it is what the store held (a save), not only when the
  // change changed something.
  bool commit(const std::function<CreatorMemory(CreatorMemory)>& make, bool whole);
  void noteSetAside(const OwnFileState& read);

  std::filesystem::path file_;
  mutable SharedFile shared_;
  mutable CreatorMemory memory_;
  std::string setAsideNote_;
  bool learns_ = true;
  std::function<void(bool)> keepLearns_;
};

}  // namespace brevanto
