#include "memory/MemoryStore.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include <QLoggingCategory>
#include <QString>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/UnreadableFile.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Keeps a memory.json that is there but does not read as a memory beside itself
// ("memory-unreadable-<unix seconds>.json"), so that the save about to replace it
// loses nothing of what it held. Throws FileError when it could not be kept.
void keepUnreadableFile(const fs::path& file) {
  std::optional<std::string> bytes;
  try {
    bytes = readFile(file, {MemoryStore::largestFileBytes});
  } catch (const FileError& e) {
    if (e.notFound()) return;
  }
  if (bytes) {
    try {
      (void)CreatorMemory::fromJson(parseJson(*bytes));
      return;
    } catch (const std::exception&) {
      // Not a memory: kept below.
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::optional<std::string_view> held = bytes ? std::optional<std::string_view>(*bytes) : std::nullopt;
  const fs::path kept = setAsideUnreadableFile(file, MemoryStore::unreadablePrefix, held, seconds);
  qCWarning(Log::app()).noquote() << QString::fromStdString(
      fmt::format("{} could not be read as a memory; it is kept as {}.", printable(file.filename().string()),
                  printable(kept.filename().string())));
}

}  // namespace

fs::path MemoryStore::fileURL(const fs::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

CreatorMemory MemoryStore::load(const fs::path& file) {
  if (file.empty()) return {};
  try {
    return readJsonFile<CreatorMemory>(file, {largestFileBytes});
  } catch (const Error&) {
    return {};  // missing, unreadable or undecodable: a new memory, silently
  }
}

MemoryStore::MemoryStore(fs::path file, bool learns, QObject* parent)
    : QObject(parent), file_(std::move(file)), memory_(load(file_)), learns_(learns) {}

void MemoryStore::setMemory(CreatorMemory memory) {
  if (memory == memory_) return;
  memory_ = std::move(memory);
  emit memoryChanged();
}

void MemoryStore::setLearns(bool learns) {
  if (keepLearns_) keepLearns_(learns);
  if (learns == learns_) return;
  learns_ = learns;
  emit learnsChanged(learns_);
}

bool MemoryStore::save() {
  if (file_.empty()) return true;
  try {
    fs::create_directories(file_.parent_path());
    const std::string bytes = dumpPretty(memory_.toJson());
    keepUnreadableFile(file_);
    writeFileAtomically(file_, bytes);
    return true;
  } catch (const std::exception& e) {
    qCWarning(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Saving memory failed: {}", printable(e.what())));
    return false;
  }
}

bool MemoryStore::update(const std::function<void(CreatorMemory&)>& change) {
  CreatorMemory copy = memory_;
  change(copy);
  if (copy == memory_) return true;
  setMemory(std::move(copy));
  return save();
}

void MemoryStore::learnCaptionStyle(const std::optional<CaptionStyle>& captions) {
  update([&](CreatorMemory& m) { m.preferences.captions = captions; });
}

void MemoryStore::learnCorrection(std::string_view heard, std::string_view corrected) {
  update([&](CreatorMemory& m) { m.learnTerm(heard, corrected); });
}

}  // namespace brevanto
