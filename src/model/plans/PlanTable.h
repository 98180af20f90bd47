#pragma once
// Thread: main (one table per process, used from one thread). The projects' video
// plans as read and written since the program started, keyed by the bundle's path:
// reading a project twice reads its plan.json once, and a plan saved through the
// table is seen at once by every reader.
//
// Each entry keeps the identity of the bundle folder it came from (device and
// inode). A folder at the same path that is not the same folder (a project removed
// and a new one made under the reused name), or a plan.json that is gone, makes
// the entry stale: it is dropped and the folder read again, so a new project never
// inherits an old plan.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "model/plans/VideoPlan.h"

namespace brevanto {

class PlanTable {
 public:
  // Told the bundle path whenever its entry is added, replaced or removed.
  using Changed = std::function<void(const std::string& bundlePath)>;
  void onChange(Changed changed) { changed_ = std::move(changed); }

  // The project's plan: the entry when it is current, else plan.json read again (a
  // missing one is no plan and leaves no entry; one that does not decode is set
  // aside, and `note`, when given, says where). Throws FileError when plan.json is
  // there but cannot be read.
  std::optional<VideoPlan> plan(const std::filesystem::path& bundle, std::string* note = nullptr);
  // Writes plan.json atomically, then keeps the plan as the project's entry. Throws
  // what VideoPlan::save throws; the entry and the file stay as they were then.
  // Returns VideoPlan::save's sentence of an earlier file set aside.
  std::string save(const VideoPlan& plan, const std::filesystem::path& bundle);

  // Whether the table holds an entry for the bundle path (current or not).
  bool holds(const std::filesystem::path& bundle) const;

 private:
  // A folder's identity on its file system.
  struct FolderID {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FolderID&) const = default;
  };
  struct Entry {
    VideoPlan plan;
    FolderID folder;
  };
  static std::optional<FolderID> folderID(const std::filesystem::path& bundle);
  void set(const std::string& key, std::optional<Entry> entry);

  std::map<std::string, Entry> entries_;
  Changed changed_;
};

}  // namespace brevanto
