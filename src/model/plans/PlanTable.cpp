#include "model/plans/PlanTable.h"

#include <sys/stat.h>

namespace brevanto {

namespace {

// The table's key: the bundle's path as given, not percent-encoded.
std::string keyOf(const std::filesystem::path& bundle) { return bundle.string(); }

// Whether plan.json is still there as a regular file (a link is not followed).
bool planFileThere(const std::filesystem::path& bundle) {
  struct stat st {};
  const auto file = bundle / VideoPlan::fileName;
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<PlanTable::FolderID> PlanTable::folderID(const std::filesystem::path& bundle) {
  struct stat st {};
  if (::stat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderID{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<VideoPlan> PlanTable::plan(const std::filesystem::path& bundle, std::string* note) {
  const std::string key = keyOf(bundle);
  const auto folder = folderID(bundle);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    if (folder && it->second.folder == *folder && planFileThere(bundle)) return it->second.plan;
  }
  std::optional<Entry> fresh;
  if (folder) {
    auto read = VideoPlan::load(bundle);
    if (read) fresh = Entry{std::move(*read), *folder};
    if (note && read.wasSetAside()) *note = read.note();
  }
  set(key, fresh);
  return fresh ? std::optional<VideoPlan>(fresh->plan) : std::nullopt;
}

std::string PlanTable::save(const VideoPlan& plan, const std::filesystem::path& bundle) {
  std::string note = plan.save(bundle);
  const auto folder = folderID(bundle);
  // The write succeeded, so the folder is there; a folder swapped in between keeps
  // no entry and is read afresh next time.
  set(keyOf(bundle), folder ? std::optional<Entry>(Entry{plan, *folder}) : std::nullopt);
  return note;
}

bool PlanTable::holds(const std::filesystem::path& bundle) const { return entries_.contains(keyOf(bundle)); }

void PlanTable::set(const std::string& key, std::optional<Entry> entry) {
  const auto it = entries_.find(key);
  const bool had = it != entries_.end();
  if (!entry && !had) return;
  if (entry && had && it->second.plan == entry->plan && it->second.folder == entry->folder) return;
  if (entry)
    entries_.insert_or_assign(key, std::move(*entry));
  else
    entries_.erase(it);
  if (changed_) changed_(key);
}

}  // namespace brevanto
