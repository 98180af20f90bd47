#pragma once
// Thread: any; several processes may share one folder. The phone side's queue of
// shares waiting to reach the computer: one folder per item, named by its id, with
// its "item.json" and its file. An item is staged under a hidden name and appears
// whole; it stays until the computer confirmed it, so an interrupted transfer is
// sent again, from where the computer says it stopped. A sender holds an item by a
// ".sending" mark holding its process id, which it touches as it goes; a mark
// untouched for a minute is free, and so is one whose process has ended.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "link/LinkMessages.h"

namespace brevanto {

class ShareOutbox {
 public:
  struct Entry {
    SharedItem item;
    std::optional<std::filesystem::path> file;  // the folder and the item's file name
    bool operator==(const Entry&) const = default;
  };
  static constexpr std::chrono::seconds kClaimLife{60};

  // Makes the folder; a failure shows in the first add.
  explicit ShareOutbox(std::filesystem::path root);
  const std::filesystem::path& root() const { return root_; }

  // Checks and stores one item, its file copied in (or moved, with `move`) under its
  // cleaned name with its size and SHA-256. Throws ShareLimits::Rejected for a file
  // over the item's limit or a link that is no web address, and std::exception for a
  // file that cannot be stored (a moved file is then back where it was). An item of
  // the same id is replaced, but only once the new one is in place.
  Entry add(const SharedItem& item, const std::optional<std::filesystem::path>& file, bool move = false);
  // The items, oldest first; unreadable ones and hidden names left out.
  std::vector<Entry> entries() const;
  // Takes the item for sending unless another sender holds it.
  bool beginSending(const Uuid& id) const;
  void touchSending(const Uuid& id) const;
  void endSending(const Uuid& id) const;
  void remove(const Uuid& id) const;

  // Replaced in tests: a rename, to make one fail.
  std::function<void(const std::filesystem::path&, const std::filesystem::path&)> rename;

 private:
  std::optional<Entry> read(const std::filesystem::path& folder) const;
  std::filesystem::path root_;
};

}  // namespace brevanto
