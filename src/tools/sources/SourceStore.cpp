// Where reads are kept: a project's sources.json and the per-user read cache.
#include <chrono>
#include <cstdio>
#include <system_error>

#include <QStandardPaths>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OwnFiles.h"
#include "foundation/Sha256.h"
#include "tools/sources/SourceReader.h"

namespace brevanto::SourceReader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSourcesFile = "sources.json";
// Held while sources.json is read, changed and written, so that the editor, the
// assistant and the command line adding sources at once each keep the others' reads.
constexpr std::string_view kSourcesLock = ".sources.lock";
constexpr std::string_view kUnreadablePrefix = "sources-unreadable-";

// Under the lock: the records already saved. A file that cannot be read or decoded
// is moved aside beside it first, so that what it held is never lost to the new list.
std::vector<SourceRead> savedReads(const fs::path& file) {
  OwnFileReading how;
  how.lockHeld = true;
  return readOwnFile<std::vector<SourceRead>>(
             file, OwnFileKind{kUnreadablePrefix},
             [](const std::string& bytes) { return decodeJson<std::vector<SourceRead>>(parseJson(bytes)); }, how)
      .content.value_or(std::vector<SourceRead>{});
}

}  // namespace

void saveToProject(const SourceRead& read, const fs::path& bundle) {
  const FileLock lock(bundle / kSourcesLock, std::chrono::seconds(10));
  const fs::path file = bundle / kSourcesFile;
  std::vector<SourceRead> reads;
  for (SourceRead& saved : savedReads(file))
    if (saved.source != read.source) reads.push_back(std::move(saved));
  reads.push_back(read);
  writeFileAtomically(file, dumpPretty(encodeJson(reads)) + "\n");
}

fs::path cacheFolder() {
  const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (caches.isEmpty()) return {};
  return fs::path(caches.toStdString()) / "Brevanto" / "sources";
}

std::string cacheFileName(const std::string& source) {
  const Sha256Digest digest = sha256(source);
  std::string name;
  for (std::size_t i = 0; i < 12; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", unsigned(digest[i]));
    name += pair;
  }
  return name + ".json";
}

fs::path cacheURL(const std::string& source, const fs::path& folder) { return folder / cacheFileName(source); }

void cache(const SourceRead& read, const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  try {
    writeFileAtomically(cacheURL(read.source, folder), dumpCompact(encodeJson(read)));
  } catch (const std::exception&) {
    // A read that could not be cached is simply missing from the cache later.
  }
}

}  // namespace brevanto::SourceReader
