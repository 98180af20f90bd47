/*
 * Checks how a program reads and rewrites its own files without losing bytes it could not
 * understand. Each test puts a numbers.json in a scratch folder and passes a decoder whose
 * exception marks the content as damaged. Such a file is moved to a sibling name before anything
 * new takes its place, and the result tells where it went. The later tests put two SharedFile
 * stores on one path, where a change has to start from what the file holds at that moment and not
 * from what the store last read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/OwnFiles.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

// The prefix starts the name a set-aside file gets, followed by the time in seconds. The 1000 is
// the size limit that the 2000-byte file further down goes over.
constexpr OwnFileKind kNumbers{"numbers-unreadable-", 1000};

// A file that holds a whole number, written as digits.
int decodeNumber(const std::string& bytes) {
  std::size_t end = 0;
  const int n = std::stoi(bytes, &end);
  // std::stoi stops quietly at the first character it can't use, so "4x" gives 4 with end at 1.
  // Comparing end with the size of 2 is what turns that into a failure. Text with no leading
  // number, such as "{", already throws inside std::stoi.
  if (end != bytes.size()) throw std::invalid_argument("not a number");
  return n;
}

void writeRaw(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string readRaw(const fs::path& file) { return readFile(file); }

class OwnFiles : public testing::ScratchTest {
 protected:
  fs::path file = dir / "numbers.json";
  // Fixes the clock used for set-aside names, so a test can state the full name it expects.
  OwnFileReading at(std::int64_t seconds) {
    OwnFileReading how;
    how.unixSeconds = seconds;
    return how;
  }
};

TEST_F(OwnFiles, AFileThatDoesNotDecodeIsKeptAsideAndTheAnswerSaysWhere) {
  EXPECT_TRUE((readOwnFile<int>(file, kNumbers, decodeNumber).absent()));

  writeRaw(file, "42");
  const auto read = readOwnFile<int>(file, kNumbers, decodeNumber);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, 42);
  EXPECT_EQ(read.note(), "");

  writeRaw(file, "4x");
  const auto damaged = readOwnFile<int>(file, kNumbers, decodeNumber, at(1772719629));
  EXPECT_TRUE(damaged.wasSetAside());
  EXPECT_FALSE(damaged);
  EXPECT_EQ(damaged.setAside, dir / "numbers-unreadable-1772719629.json");
  EXPECT_EQ(readRaw(damaged.setAside), "4x");
  EXPECT_FALSE(fs::exists(file)) << "moved, so a new file never replaces it";
  EXPECT_EQ(damaged.note(), "The unreadable numbers.json was kept as numbers-unreadable-1772719629.json.");
  // The decoder's own exception text comes back here, so the reason for the damage is not lost
  // when the file is moved.
  EXPECT_EQ(damaged.problem, "not a number");

  // A second damaged file in the same second keeps the first one.
  writeRaw(file, "{");
  // With the time unchanged the first name is already taken, so "-2" is added to it and the
  // earlier copy keeps its bytes.
  const auto again = readOwnFile<int>(file, kNumbers, decodeNumber, at(1772719629));
  EXPECT_EQ(again.setAside, dir / "numbers-unreadable-1772719629-2.json");
  EXPECT_EQ(readRaw(dir / "numbers-unreadable-1772719629.json"), "4x");
}

TEST_F(OwnFiles, AFileThatCannotBeReadAtAllIsMovedAsideOrLeftAsItsKindSays) {
  const struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(file / "inside"); }},
      {"larger than its kind", [&] { writeRaw(file, std::string(2000, '1')); }},
  };
  OwnFileKind leaves = kNumbers;
  leaves.leavesUnreadable = true;
  // Counts by prefix, so the check below notices a copy set aside under whatever time.
  const auto keptCount = [&] {
    return std::ranges::count_if(fs::directory_iterator(dir), [](const fs::directory_entry& entry) {
      return entry.path().filename().string().starts_with("numbers-unreadable-");
    });
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.make();
    const auto before = keptCount();
    // The same entry is read twice, and only leavesUnreadable differs. The refusing read must come
    // first, because the second one moves the entry away.
    EXPECT_THROW((readOwnFile<int>(file, leaves, decodeNumber)), FileError);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(keptCount(), before) << "left where it is";

    // The count makes the names predictable: the folder is kept under 101 and the oversized file
    // under 102, which the checks after the loop rely on.
    const auto moved = readOwnFile<int>(file, kNumbers, decodeNumber, at(100 + ++n));
    ASSERT_TRUE(moved.wasSetAside());
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::exists(moved.setAside));
    EXPECT_NE(moved.note().find(moved.setAside.filename().string()), std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(dir / "numbers-unreadable-101.json" / "inside"));
  EXPECT_EQ(fs::file_size(dir / "numbers-unreadable-102.json"), 2000u);
}

TEST_F(OwnFiles, AWriteNeverGoesOverAFileItDidNotRead) {
  writeRaw(file, "1 2");
  // The write decodes what is there before replacing it. "1 2" stops after one of its three
  // characters and is set aside, while the "3" written here decodes, so the next write replaces it
  // with nothing to report.
  const auto before = writeOwnFile(file, kNumbers, decodeNumber, "3");
  ASSERT_TRUE(before.wasSetAside());
  EXPECT_EQ(readRaw(before.setAside), "1 2");
  EXPECT_EQ(readRaw(file), "3");
  EXPECT_EQ(writeOwnFile(file, kNumbers, decodeNumber, "4").note(), "");
  EXPECT_EQ(readRaw(file), "4");

  OwnFileKind leaves = kNumbers;
  leaves.leavesUnreadable = true;
  // The plain file has to go first, since a folder can't be created where a file stands.
  fs::remove(file);
  fs::create_directories(file / "inside");
  EXPECT_THROW(writeOwnFile(file, leaves, decodeNumber, "5"), FileError);
  EXPECT_TRUE(fs::is_directory(file / "inside"));
}

TEST_F(OwnFiles, AFileOutsideItsFolderIsNotRead) {
  const fs::path project = dir / "project";
  fs::create_directories(project);
  writeRaw(dir / "elsewhere.json", "7");
  fs::create_symlink(dir / "elsewhere.json", project / "numbers.json");
  OwnFileReading how;
  // The link leads to a file that holds "7" and would decode, so its place outside this folder is
  // the only reason to set it aside.
  how.within = project;
  const auto read = readOwnFile<int>(project / "numbers.json", kNumbers, decodeNumber, how);
  EXPECT_TRUE(read.wasSetAside()) << "the link is moved aside, as a link";
  EXPECT_TRUE(fs::is_symlink(read.setAside));
  EXPECT_EQ(readRaw(dir / "elsewhere.json"), "7");
}

// Two stores of one file (two programs): a change is made on what the file holds
// when it is made, so neither undoes the other's.
TEST_F(OwnFiles, TwoStoresOfOneFileKeepEachOthersChanges) {
  SharedFile first(file, kNumbers);
  SharedFile second(file, kNumbers);
  // A store that has not read yet reports a change even though there is no file. Once it has read,
  // the absence itself counts as seen.
  EXPECT_TRUE(first.changedSinceSeen());
  (void)first.read<int>(decodeNumber);
  (void)second.read<int>(decodeNumber);
  EXPECT_FALSE(first.changedSinceSeen());

  // A missing file counts as 0. The first store therefore writes 1, and the second adds 10 to that
  // 1 although it last saw no file. Building on its old view would have left 10 instead of 11.
  auto add = [](int amount) {
    return [amount](const std::optional<int>& now) { return std::to_string(now.value_or(0) + amount); };
  };
  (void)first.change<int>(decodeNumber, add(1));
  EXPECT_FALSE(first.changedSinceSeen());
  EXPECT_TRUE(second.changedSinceSeen());
  (void)second.change<int>(decodeNumber, add(10));
  EXPECT_EQ(readRaw(file), "11");
  EXPECT_TRUE(first.changedSinceSeen());

  // A hand edit in place, of the same size, is noticed too.
  (void)first.read<int>(decodeNumber);
  {
    // Opening for both reading and writing does not truncate, so the two bytes are overwritten in
    // the same file and neither its size nor its identity gives the edit away. The block closes
    // the stream, which flushes the edit before the check.
    std::fstream edit(file, std::ios::in | std::ios::out | std::ios::binary);
    edit << "12";
  }
  EXPECT_TRUE(first.changedSinceSeen());

  // Nothing to write leaves the file as it is.
  (void)first.change<int>(decodeNumber, [](const std::optional<int>&) { return std::optional<std::string>(); });
  EXPECT_EQ(readRaw(file), "12");
}

TEST_F(OwnFiles, AChangeOverADamagedFileKeepsItAsideFirst) {
  writeRaw(file, "1 2 3");
  SharedFile store(file, kNumbers);
  // The change is offered no value at all for a damaged file, not the 1 that could be read from
  // its start.
  const auto read = store.change<int>(decodeNumber, [](const std::optional<int>& now) {
    EXPECT_FALSE(now);
    return std::string("5");
  });
  ASSERT_TRUE(read.wasSetAside());
  EXPECT_EQ(readRaw(read.setAside), "1 2 3");
  EXPECT_EQ(readRaw(file), "5");

  // A change that fails leaves the file as it was.
  EXPECT_THROW((void)store.change<int>(
                   decodeNumber, [](const std::optional<int>&) -> std::string { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(readRaw(file), "5");
}

// Another program's change, made while this store held an older copy, is built on
// rather than undone.
TEST_F(OwnFiles, AChangeBuildsOnWhatAnotherProgramWrote) {
  writeRaw(file, "1");
  SharedFile mine(file, kNumbers);
  ASSERT_EQ(*mine.read<int>(decodeNumber), 1);
  // The child turns 1 into 100 while this store still remembers 1. The change after it must give
  // 101; working from the remembered value would give 2.
  const auto run = testing::runInChild([&] {
    SharedFile theirs(file, kNumbers);
    (void)theirs.change<int>(decodeNumber, [](const std::optional<int>& now) { return std::to_string(*now * 100); });
    return 0;
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(mine.changedSinceSeen());
  (void)mine.change<int>(decodeNumber, [](const std::optional<int>& now) { return std::to_string(*now + 1); });
  EXPECT_EQ(readRaw(file), "101");
  // The lock is a hidden file of its own beside the data, and it stays there after the changes are
  // done.
  EXPECT_TRUE(fs::exists(dir / ".numbers.lock"));
}

}  // namespace
}  // namespace brevanto
