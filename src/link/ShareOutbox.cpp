/*
 * Keeps shares on disk until they are delivered, with the file system as the only state, so a new
 * object or another process finds the same queue. Adding builds a complete folder under a hidden
 * name and then renames it to the item's id, which is when listing can see it. A sender claims an
 * entry, refreshes the claim while it works, and at the end either gives it up or removes the
 * entry.
 */
#include "link/ShareOutbox.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "foundation/Files.h"
#include "link/LinkJson.h"
#include "link/ShareLimits.h"

namespace brevanto {

namespace fs = std::filesystem;

ShareOutbox::ShareOutbox(fs::path root) : root_(std::move(root)) {
  std::error_code ignored;
  fs::create_directories(root_, ignored);
  // The default throws when it fails, and add() relies on that to undo its work; a replacement has
  // to report failure the same way.
  rename = [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
}

namespace {

// A move across folders of one disk, or a copy and a removal across disks.
void moveFile(const fs::path& from, const fs::path& to) {
  // The plain rename fails between file systems; the copy then replaces any file at the target,
  // and the source is removed only after the copy succeeded.
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(from);
}

}  // namespace

ShareOutbox::Entry ShareOutbox::add(const SharedItem& item, const std::optional<fs::path>& file, bool move) {
  // 1-2. The limits, before anything is written.
  if (file) {
    std::error_code ec;
    const auto size = fs::file_size(*file, ec);
    const std::int64_t limit = ShareLimits::maxBytes(item);
    // A size that cannot be read passes this check; the copy or move further down then meets the
    // problem.
    if (!ec && static_cast<std::int64_t>(size) > limit)
      throw ShareLimits::Rejected("That file is over " + ShareLimits::limitText(limit) + " MB, too big to send.");
  }
  if (item.kind == SharedItem::Kind::link && !ShareLimits::isWebAddress(item.url))
    throw ShareLimits::Rejected("That link isn't a web address.");

  // 3. Staged under a hidden name.
  const std::string id = item.id.text();
  // Lies inside the root, so the final rename stays on one file system, and the leading dot keeps
  // entries() from listing it half made.
  const fs::path staging = root_ / ("." + id);
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  fs::create_directories(staging);

  // 4-6. The item and its file; a moved file goes back when anything fails.
  SharedItem stored = item;
  std::optional<std::pair<fs::path, fs::path>> moved;
  // The order matters: the moved file leaves the staging folder before that folder is deleted with
  // everything in it.
  const auto putBack = [&] {
    if (moved) {
      std::error_code e;
      fs::rename(moved->second, moved->first, e);
      if (e) {
        try {
          moveFile(moved->second, moved->first);
        } catch (const std::exception&) {
        }
      }
    }
    fs::remove_all(staging, ignored);
  };
  fs::path destination;
  try {
    if (file) {
      const std::string name = ShareLimits::safeFileName(item.fileName.value_or(file->filename().string()));
      destination = staging / name;
      if (move) {
        moveFile(*file, destination);
        moved = std::pair(*file, destination);
      } else {
        fs::copy_file(*file, destination, fs::copy_options::overwrite_existing);
      }
      stored.fileName = name;
      // Size and digest are taken from the file now in the outbox, not from the source, so the
      // item describes the bytes that will be sent.
      std::error_code ec;
      const auto size = fs::file_size(destination, ec);
      stored.fileSize = ec ? std::nullopt : std::optional(static_cast<std::int64_t>(size));
      stored.sha256 = LinkBytes{ShareLimits::sha256(destination)};
    }
    writeFileAtomically(staging / "item.json", linkText(stored.toLink()));
  } catch (...) {
    putBack();
    throw;
  }

  // 7. In place: an older entry of the id is set aside first and dropped only once
  // the new one is there; when the new one cannot go in, the old one comes back.
  const fs::path final = root_ / id;
  // The dot hides the set-aside entry from entries() while the two renames are under way.
  const fs::path old = root_ / (".old-" + id);
  fs::remove_all(old, ignored);
  const bool hadOld = fs::exists(final, ignored);
  try {
    if (hadOld) rename(final, old);
    try {
      rename(staging, final);
    } catch (...) {
      // Uses the file system directly rather than the replaceable `rename`, and ignores an error
      // so that the first failure is the one reported.
      if (hadOld) fs::rename(old, final, ignored);
      throw;
    }
  } catch (...) {
    putBack();
    throw;
  }
  fs::remove_all(old, ignored);
  // 8.
  if (auto entry = read(final)) return *entry;
  return Entry{stored, stored.fileName ? std::optional(final / *stored.fileName) : std::nullopt};
}

// Any failure to open or decode gives nothing instead of throwing, so one damaged folder does not
// stop the listing of the others.
std::optional<ShareOutbox::Entry> ShareOutbox::read(const fs::path& folder) const {
  try {
    std::ifstream in(folder / "item.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    SharedItem item = SharedItem::fromLink(linkParse(text.str()));
    std::optional<fs::path> file;
    if (item.fileName) file = folder / *item.fileName;
    return Entry{std::move(item), std::move(file)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<ShareOutbox::Entry> ShareOutbox::entries() const {
  std::vector<Entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) continue;
    if (auto entry = read(it->path())) out.push_back(std::move(*entry));
  }
  // Sorted by creation time; items of equal time keep the order in which the folder listed them.
  std::ranges::stable_sort(out, {}, [](const Entry& e) { return e.item.createdAt.seconds; });
  return out;
}

// With a mark touched 30 s ago the item is refused if the process named in it still runs, and
// taken if that process is gone. A mark touched 90 s ago is taken over even from a running
// process, so a sender must touch its mark more often than once a minute.
bool ShareOutbox::beginSending(const Uuid& id) const {
  const fs::path mark = root_ / id.text() / ".sending";
  std::error_code ec;
  const auto touched = fs::last_write_time(mark, ec);
  if (!ec && fs::file_time_type::clock::now() - touched < kClaimLife) {
    // A fresh mark holds, unless the process that made it on this computer is gone.
    std::ifstream in(mark);
    long holder = 0;
    // Signal 0 sends nothing and only tests for the process. Only ESRCH means it is gone; a
    // process of another user fails with EPERM and still counts. A mark without a readable id
    // counts as held.
    if (!(in >> holder) || holder <= 0 || ::kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH) return false;
  }
  if (!fs::is_directory(root_ / id.text(), ec)) return false;
  std::ofstream made(mark, std::ios::trunc);
  made << ::getpid();
  return static_cast<bool>(made);
}

// Refreshes an existing mark but makes none, so it does not bring back a claim that was given up.
void ShareOutbox::touchSending(const Uuid& id) const {
  std::error_code ignored;
  fs::last_write_time(root_ / id.text() / ".sending", fs::file_time_type::clock::now(), ignored);
}

void ShareOutbox::endSending(const Uuid& id) const {
  std::error_code ignored;
  fs::remove(root_ / id.text() / ".sending", ignored);
}

// The mark lies in the item's folder and goes with it.
void ShareOutbox::remove(const Uuid& id) const {
  std::error_code ignored;
  fs::remove_all(root_ / id.text(), ignored);
}

}  // namespace brevanto
