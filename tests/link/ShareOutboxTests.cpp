// The phone side's outbox: what it refuses before writing, how it stores a file
// (cleaned name, size and digest of the stored copy), the order it lists in, the
// claims of senders, and that a failed add loses neither the file nor the old entry.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <QSettings>

#include "config/Settings.h"
#include "link/ShareHistory.h"
#include "link/ShareLimits.h"
#include "link/ShareOutbox.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A throwaway folder with an outbox in it. The members build on one another in the order declared.
// Source files go in base, beside the outbox folder, so they do not turn up among its entries.
struct Outbox {
  QTemporaryDir dir;
  fs::path base = dir.path().toStdString();
  ShareOutbox outbox{base / "Outbox"};
  // The temporary stream is closed at the end of its statement, so the file is complete by the
  // time its path is returned.
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(base / name, std::ios::binary) << bytes;
    return base / name;
  }
};

// Gives each item a new random id, so items collide only where a test reuses one on purpose. The
// creation time is what the outbox sorts by.
SharedItem itemOf(SharedItem::Kind kind, double created = 1000) {
  SharedItem item;
  item.id = Uuid::random();
  item.kind = kind;
  item.createdAt = LinkDate{created};
  return item;
}

TEST(ShareOutboxTest, RefusesLinksThatAreNoWebAddressAndFilesOverTheLimit) {
  struct Case {
    std::optional<std::string> url;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"https://example.com", true}, {"HTTPS://example.com", true}, {"ftp://example.com", false},
      {"example.com", false},        {std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A new outbox for each case, so the check that it is empty after a refusal is not upset by a
    // link taken earlier.
    Outbox o;
    SharedItem link = itemOf(SharedItem::Kind::link);
    link.url = c.url;
    if (c.taken) {
      EXPECT_NO_THROW(o.outbox.add(link, std::nullopt)) << c.url.value_or("none");
    } else {
      try {
        o.outbox.add(link, std::nullopt);
        ADD_FAILURE() << c.url.value_or("none");
      } catch (const ShareLimits::Rejected& e) {
        EXPECT_STREQ(e.what(), "That link isn't a web address.");
      }
      EXPECT_TRUE(o.outbox.entries().empty());
    }
  }
  Outbox o;
  EXPECT_NO_THROW(o.outbox.add(itemOf(SharedItem::Kind::text), std::nullopt)) << "a text is not a link";

  // A byte over the limit is refused before anything is read or written.
  const fs::path over = o.base / "over.bin";
  // The file has to exist before resize_file can extend it. Extending it writes no data, so the
  // test does not need gigabytes of disk.
  std::ofstream(over).close();
  fs::resize_file(over, static_cast<std::uintmax_t>(ShareLimits::maxFileBytes + 1));  // sparse
  SharedItem file = itemOf(SharedItem::Kind::file);
  try {
    o.outbox.add(file, over);
    ADD_FAILURE() << "over the limit";
  } catch (const ShareLimits::Rejected& e) {
    EXPECT_STREQ(e.what(), "That file is over 4096 MB, too big to send.");
  }
  EXPECT_EQ(o.outbox.entries().size(), 1u) << "only the text";
}

TEST(ShareOutboxTest, StoresTheFileUnderItsCleanedNameWithItsSizeAndDigest) {
  Outbox o;
  SharedItem item = itemOf(SharedItem::Kind::file);
  item.fileName = "notes: draft.txt";
  const fs::path source = o.write("source.txt", "hello");
  const auto entry = o.outbox.add(item, source);
  EXPECT_EQ(entry.file, o.base / "Outbox" / item.id.text() / "notes- draft.txt");
  EXPECT_EQ(entry.item.fileName, "notes- draft.txt");
  EXPECT_EQ(entry.item.fileSize, 5);
  EXPECT_EQ(entry.item.sha256->data, ShareLimits::sha256(source));
  EXPECT_TRUE(fs::exists(source)) << "copied, not moved";
  EXPECT_EQ(o.outbox.entries(), std::vector<ShareOutbox::Entry>{entry});

  // Added again under the same id: the new one replaces it whole, mark and all.
  ASSERT_TRUE(o.outbox.beginSending(item.id));
  const fs::path second = o.write("second.txt", "hello again");
  // Without a name in the item, the outbox falls back on the name of the source file.
  item.fileName.reset();
  const auto replaced = o.outbox.add(item, second, true);
  EXPECT_FALSE(fs::exists(second)) << "moved";
  EXPECT_EQ(replaced.item.fileName, "second.txt");
  EXPECT_FALSE(fs::exists(o.base / "Outbox" / item.id.text() / "notes- draft.txt"));
  // This process is still alive and its mark was fresh, so a mark left over from the old entry
  // would make this claim fail.
  EXPECT_TRUE(o.outbox.beginSending(item.id)) << "the old mark went with the old entry";
}

TEST(ShareOutboxTest, ListsOldestFirstAndLeavesOutWhatIsNotAnItem) {
  Outbox o;
  EXPECT_TRUE(ShareOutbox(o.base / "missing").entries().empty());
  // Added newest first, so that the order of adding cannot pass for the order by creation time.
  const SharedItem later = itemOf(SharedItem::Kind::text, 2000), earlier = itemOf(SharedItem::Kind::text, 1000);
  o.outbox.add(later, std::nullopt);
  o.outbox.add(earlier, std::nullopt);
  // Four things that are not items: a hidden folder, a hidden file, a folder without item.json and
  // one whose item.json cannot be parsed. Each is passed over without an error, so one bad folder
  // does not hide the rest.
  fs::create_directories(o.base / "Outbox" / ".staging");
  std::ofstream(o.base / "Outbox" / ".DS_Store") << "x";
  fs::create_directories(o.base / "Outbox" / "empty");
  fs::create_directories(o.base / "Outbox" / "broken");
  std::ofstream(o.base / "Outbox" / "broken" / "item.json") << "{not json";
  const auto listed = o.outbox.entries();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].item.id, earlier.id);
  EXPECT_EQ(listed[1].item.id, later.id);
}

TEST(ShareOutboxTest, ASenderHoldsAnItemUntilItEndsGoesQuietOrIsGone) {
  Outbox o;
  const SharedItem item = itemOf(SharedItem::Kind::text);
  o.outbox.add(item, std::nullopt);
  EXPECT_FALSE(o.outbox.beginSending(Uuid::random())) << "no such entry";
  EXPECT_TRUE(o.outbox.beginSending(item.id));
  EXPECT_FALSE(o.outbox.beginSending(item.id)) << "held by this process";
  const fs::path mark = o.base / "Outbox" / item.id.text() / ".sending";
  // Ages the mark to one second past the claim's life instead of waiting. Its age alone frees it,
  // as the process that made it is still running.
  fs::last_write_time(mark, fs::file_time_type::clock::now() - ShareOutbox::kClaimLife - std::chrono::seconds(1));
  EXPECT_TRUE(o.outbox.beginSending(item.id)) << "a quiet claim is free";
  o.outbox.endSending(item.id);
  EXPECT_TRUE(o.outbox.beginSending(item.id)) << "ended";
  // A fresh mark of a process that has ended.
  const pid_t child = ::fork();
  // _exit skips destructors and the test framework's own exit work in the child, which could
  // otherwise remove the temporary folder the parent is still using.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for, so its process id is no longer held by a zombie. Rewriting the
  // mark also makes it fresh, so the missing process is the one reason left to free the claim.
  std::ofstream(mark, std::ios::trunc) << child;
  EXPECT_TRUE(o.outbox.beginSending(item.id)) << "its sender is gone";
  o.outbox.remove(item.id);
  EXPECT_TRUE(o.outbox.entries().empty());
}

TEST(ShareOutboxTest, AFailedAddPutsAMovedFileBackAndKeepsTheOldEntry) {
  Outbox o;
  SharedItem item = itemOf(SharedItem::Kind::file);
  const auto old = o.outbox.add(item, o.write("old.txt", "old"));
  const fs::path source = o.write("take.mov", "new bytes");
  // Fails just the step that puts the staged folder in place, as its name starts with a dot.
  // Moving the source file in still works, and so does moving the old entry back from its ".old-"
  // name, so the undoing itself can be tested.
  o.outbox.rename = [](const fs::path& from, const fs::path& to) {
    if (from.filename().string().starts_with(".") && !from.filename().string().starts_with(".old-"))
      throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    fs::rename(from, to);
  };
  EXPECT_THROW(o.outbox.add(item, source, true), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(source)) << "the moved file is back where it was";
  EXPECT_EQ(o.outbox.entries(), std::vector<ShareOutbox::Entry>{old}) << "the old entry stays";
  for (const auto& e : fs::directory_iterator(o.base / "Outbox"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path() << " left behind";

  // A digest that cannot be made (the file is not readable) also puts it back.
  const fs::path locked = o.write("locked.mov", "bytes");
  fs::permissions(locked, fs::perms::none);
  // Root can read the file whatever its permissions, so the digest would not fail and there would
  // be nothing to test.
  if (::access(locked.c_str(), R_OK) != 0) {  // not as root
    // Puts back a plain rename, so that the digest is what fails. Moving the file still works
    // without read permission, because a rename depends on the folder's permissions.
    o.outbox.rename = [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
    EXPECT_ANY_THROW(o.outbox.add(itemOf(SharedItem::Kind::file), locked, true));
    EXPECT_TRUE(fs::exists(locked));
  }
}

TEST(ShareHistoryTest, KeepsTheThirtyNewestOneRecordAnId) {
  QTemporaryDir dir;
  Settings settings(std::make_unique<QSettings>(dir.path() + "/phone.conf", QSettings::IniFormat));
  EXPECT_TRUE(ShareHistory::load(&settings).empty());
  EXPECT_TRUE(ShareHistory::load(nullptr).empty());
  // Without settings there is nowhere to store the record; the call must simply do nothing
  // harmful.
  ShareHistory::record(ShareRecord::of(itemOf(SharedItem::Kind::text), "On your computer.", LinkDate{1}), nullptr);

  std::vector<SharedItem> items;
  // Records 0 to 30 make 31, one more than is kept, so "take 0" falls out and the list runs from
  // 30 down to 1.
  for (int i = 0; i < 31; ++i) {
    items.push_back(itemOf(SharedItem::Kind::file));
    items.back().title = "take " + std::to_string(i);
    ShareHistory::record(ShareRecord::of(items.back(), "On your computer.", LinkDate{double(i)}), &settings);
  }
  auto kept = ShareHistory::load(&settings);
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept.front().title, "take 30");
  EXPECT_EQ(kept.back().title, "take 1") << "the first one recorded is gone";

  // Sent again: to the front with its new answer, never twice.
  ShareHistory::record(ShareRecord::of(items[10], "Already on your computer.", LinkDate{99}), &settings);
  // The count stays at 30 because the old record of the same id is taken out; adding a second one
  // would have pushed out "take 1".
  kept = ShareHistory::load(&settings);
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept.front().id, items[10].id);
  EXPECT_EQ(kept.front().message, "Already on your computer.");
  EXPECT_EQ(std::ranges::count_if(kept, [&](const ShareRecord& r) { return r.id == items[10].id; }), 1);

  // Stored data that does not read whole reads as nothing; clearing empties it.
  settings.set(ShareHistory::key, QString(R"([{"id":"x"}])"));
  EXPECT_TRUE(ShareHistory::load(&settings).empty());
  // Recording over unreadable data starts a new list with this one record instead of failing.
  ShareHistory::record(ShareRecord::of(items[0], "On your computer.", LinkDate{5}), &settings);
  EXPECT_EQ(ShareHistory::load(&settings).size(), 1u);
  ShareHistory::clear(&settings);
  EXPECT_TRUE(ShareHistory::load(&settings).empty());
}

}  // namespace
}  // namespace brevanto
