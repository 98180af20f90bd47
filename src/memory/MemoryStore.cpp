#include "memory/MemoryStore.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include <QLoggingCategory>
#include <QString>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Moves an unreadable memory.json beside itself under a name not yet taken.
void setAside(const fs::path& file) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int n = 1;; ++n) {
    const std::string suffix = n == 1 ? "" : fmt::format("-{}", n);
    const fs::path kept =
        file.parent_path() / fmt::format("{}{}{}.json", MemoryStore::unreadablePrefix, seconds, suffix);
    std::error_code ec;
    if (fs::exists(kept, ec)) continue;
    fs::rename(file, kept, ec);
    if (ec)
      throw FileError(
          fmt::format("The unreadable {} could not be kept aside ({}).", file.filename().string(), ec.message()),
          ec.value());
    return;
  }
}

// memory.json as it stands: an empty object when there is none; throws FileError
// when it is there but cannot be read.
Json storedFile(const fs::path& file) {
  std::string bytes;
  try {
    bytes = readFile(file, {MemoryStore::largestFileBytes});
  } catch (const FileError& e) {
    if (e.notFound()) return Json::object();
    throw;
  }
  try {
    Json j = parseJson(bytes);
    (void)CreatorMemory::fromJson(j);
    return j;
  } catch (const std::exception&) {
    // Not a memory: kept for the person, never overwritten.
  }
  setAside(file);
  return Json::object();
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
  if (learns == learns_) return;
  learns_ = learns;
  emit learnsChanged(learns_);
}

bool MemoryStore::save() {
  if (file_.empty()) return true;
  try {
    fs::create_directories(file_.parent_path());
    Json file = storedFile(file_);
    memory_.writeInto(file);
    writeFileAtomically(file_, dumpPretty(file));
    return true;
  } catch (const std::exception& e) {
    qCWarning(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Saving memory failed: {}", printable(e.what())));
    return false;
  }
}

void MemoryStore::update(const std::function<void(CreatorMemory&)>& change) {
  CreatorMemory copy = memory_;
  change(copy);
  if (copy == memory_) return;
  setMemory(std::move(copy));
  save();
}

void MemoryStore::learnCaptionStyle(const std::optional<CaptionStyle>& captions) {
  update([&](CreatorMemory& m) { m.preferences.captions = captions; });
}

void MemoryStore::learnCorrection(std::string_view heard, std::string_view corrected) {
  update([&](CreatorMemory& m) { m.learnTerm(heard, corrected); });
}

}  // namespace brevanto
