/*
 * Exercises file writing, bounded reading, path containment and file locks against real files,
 * links, FIFOs and devices in a scratch folder. Writes are checked for what they leave behind as
 * well as for content, and refusals for the kind and often the wording of the FileError.
 * Operations that might block are kept from hanging the run: reads of special files happen in a
 * child process, and waits for a lock have a time limit. The test of two processes forks and uses
 * a pair of pipes to fix the order in which the lock is taken, refused and released.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

class FilesTest : public testing::ScratchTest {
 protected:
  // Counts the top level of the scratch folder only: a folder with another inside it counts as
  // one. The tests use it to notice a temporary file left beside the target.
  std::size_t entries() const { return scratch.entries().size(); }
};

TEST_F(FilesTest, AtomicWriteReplacesWholeFileAndKeepsPermissions) {
  auto file = dir / "edit.json";
  writeFileAtomically(file, "first");
  ::chmod(file.c_str(), 0600);
  // The mode was changed after the first write, so the second has to carry it over from the file
  // it replaces. A rename alone would put the new file's own mode in its place.
  writeFileAtomically(file, "second, longer");
  EXPECT_EQ(readFile(file), "second, longer");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode holds next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1u);  // no temporary file left behind
}

TEST_F(FilesTest, FailedReplaceLeavesNoTemporaryFileAndTargetIntact) {
  // A non-empty folder where the file should go: the final rename must fail.
  auto target = dir / "taken";
  fs::create_directories(target / "inside");
  EXPECT_THROW(writeFileAtomically(target, "data"), FileError);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // The one entry is the target folder itself; a second would be the temporary file of the failed
  // write.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, MissingFolderAndMissingFileAreReportedInOneSentence) {
  try {
    // FAIL on the next line records the failure and returns from the test, so a call that does not
    // throw is not mistaken for a pass.
    writeFileAtomically(dir / "nope" / "x.json", "data");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.notFound());
  }
  try {
    readFile(dir / "absent.json");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.notFound());
    std::string m = e.what();
    EXPECT_NE(m.find("absent.json"), std::string::npos);
    // The message is shown to people as it stands, so it has to name the file and end as a
    // sentence.
    EXPECT_EQ(m.back(), '.');
  }
  EXPECT_THROW(readFile(dir), FileError);
}

TEST_F(FilesTest, EmptyAndBinaryContentRoundTrip) {
  auto file = dir / "b.bin";
  // The length is given because the literal holds a NUL, where the constructor without a length
  // would stop after one byte.
  std::string bytes("a\0b\xff", 4);
  writeFileAtomically(file, bytes);
  EXPECT_EQ(readFile(file), bytes);
  // Writing nothing over existing content must leave an empty file, not the old bytes.
  writeFileAtomically(file, "");
  EXPECT_EQ(readFile(file), "");
}

// Special files where a file is expected: each is refused at once with one sentence,
// never waited on or read without end. The reads run in a child process, so that a
// reader that blocks fails the test instead of hanging it.
TEST_F(FilesTest, ReadsOnlyRegularFilesAndRefusesTheRestAtOnce) {
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here. The two devices have the opposite problem: they can be opened at once but have no end.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink("/dev/urandom", dir / "urandom");
  fs::create_directory(dir / "folder");
  writeFileAtomically(dir / "plain.json", "{}");
  fs::create_symlink(dir / "plain.json", dir / "link-to-plain");

  struct Case {
    const char* name;
    const char* why;  // in the sentence; empty: read fine
  };
  // A link is judged by what it leads to: the one to a plain file is read, the one to the FIFO is
  // refused.
  for (const Case& c : {Case{"fifo", "it is not a regular file"}, Case{"link-to-fifo", "it is not a regular file"},
                        Case{"zero", "it is not a regular file"}, Case{"urandom", "it is not a regular file"},
                        Case{"folder", "it is a folder"}, Case{"link-to-plain", ""}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    const std::string why = c.why;
    // The child reports through its exit status: 0 is the expected result, 1 a read that returned
    // the wrong content or should have been refused, and 2 a refusal with the wrong message or
    // kind, or one that was not expected.
    const auto run = testing::runInChild([&] {
      try {
        return readFile(file) == "{}" && why.empty() ? 0 : 1;
      } catch (const FileError& e) {
        const std::string sentence = e.what();
        return !why.empty() && sentence.find(file.string()) != std::string::npos &&
                       sentence.find(why) != std::string::npos && !e.notFound()
                   ? 0
                   : 2;
      }
    });
    EXPECT_FALSE(run.timedOut) << "the read waited";
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(FilesTest, RefusesFilesLargerThanTheirBoundAlsoWhenTheyGrow) {
  writeFileAtomically(dir / "ten", "0123456789");
  // The bound is inclusive: ten bytes pass a bound of 10 and fail one of 9.
  EXPECT_EQ(readFile(dir / "ten", {10}), "0123456789");
  try {
    readFile(dir / "ten", {9});
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), EFBIG);
    const std::string sentence = e.what();
    EXPECT_TRUE(sentence.starts_with("Could not read " + (dir / "ten").string() + ": it is larger than ")) << sentence;
    EXPECT_TRUE(sentence.ends_with(", the most such a file may hold.")) << sentence;
  }
  // Files of /proc say they hold nothing: the bound holds while reading.
  EXPECT_THROW(readFile("/proc/self/maps", {16}), FileError);
  // A reported size of zero must not be taken for an empty file, so the reader has to go on to the
  // real end.
  EXPECT_FALSE(readFile("/proc/self/maps").empty());
}

TEST_F(FilesTest, AFileReadWithinAFolderNeverLeadsOutOfIt) {
  const fs::path bundle = dir / "P.brevn";
  fs::create_directories(bundle / "versions");
  writeFileAtomically(dir / "outside.json", "outside");
  writeFileAtomically(bundle / "edit.json", "inside");
  fs::create_symlink(dir / "outside.json", bundle / "absolute-link.json");
  fs::create_symlink("../outside.json", bundle / "relative-link.json");
  // This target contains .. but stays in the bundle, since a relative link is resolved from the
  // folder it lies in. Refusing every link with .. would be wrong.
  fs::create_symlink("../edit.json", bundle / "versions" / "inner-link.json");
  fs::create_symlink(dir, bundle / "up");
  // The folder itself may be reached through a link: what counts is where the file and the folder
  // really are, not how they are spelled.
  fs::create_symlink(bundle, dir / "bundle-link");

  struct Case {
    fs::path file;
    fs::path within;
    const char* expected;  // nullptr: refused as leading out
  };
  for (const Case& c :
       {Case{bundle / "edit.json", bundle, "inside"}, Case{bundle / "versions" / "inner-link.json", bundle, "inside"},
        Case{dir / "bundle-link" / "edit.json", dir / "bundle-link", "inside"},
        Case{bundle / "absolute-link.json", bundle, nullptr}, Case{bundle / "relative-link.json", bundle, nullptr},
        Case{bundle / "up" / "outside.json", bundle, nullptr}, Case{bundle / ".." / "outside.json", bundle, nullptr},
        Case{dir / "outside.json", bundle, nullptr},
        // The same links are followed when no folder is given.
        Case{bundle / "relative-link.json", {}, "outside"}}) {
    SCOPED_TRACE(c.file.string());
    if (c.expected != nullptr) {
      EXPECT_EQ(readFile(c.file, {100, c.within}), c.expected);
      continue;
    }
    try {
      readFile(c.file, {100, c.within});
      FAIL() << "read through a way out of the folder";
    } catch (const FileError& e) {
      // The message names the path as the caller gave it, not the place the link leads to.
      EXPECT_EQ(std::string(e.what()), "Could not read " + c.file.string() + ": it leads out of its folder.");
      EXPECT_FALSE(e.notFound());
    }
  }
  try {
    // A file that is merely absent from the folder is reported as not found, so callers can tell
    // it from one that leads out.
    readFile(bundle / "missing.json", {100, bundle});
    FAIL();
  } catch (const FileError& e) {
    EXPECT_TRUE(e.notFound());
  }
}

// The current folder for the length of a test.
struct CurrentFolder {
  // The old folder is stored by the initializer before the body changes it. The destructor puts it
  // back even when an ASSERT leaves the test early, which matters because the current folder
  // belongs to the whole process.
  explicit CurrentFolder(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(previous); }
  fs::path previous;
};

// A path lies inside a folder when, resolved as the file system would take it, it
// lies strictly below it by whole components.
TEST_F(FilesTest, APathLiesInsideAFolderOnlyWhereItLeadsStrictlyBelowIt) {
  const fs::path folder = dir / "b";
  fs::create_directories(folder / "sub");
  // Its name begins with the name of the folder b, so a comparison of plain text would take it for
  // something inside.
  fs::create_directories(dir / "bc");
  writeFileAtomically(folder / "file.txt", "in");
  writeFileAtomically(folder / "sub" / "nested.txt", "in");
  writeFileAtomically(dir / "outside.txt", "out");
  fs::create_symlink(dir / "outside.txt", folder / "out.txt");
  fs::create_directory_symlink(dir, folder / "up");
  fs::create_directory_symlink("sub", folder / "alias");
  // Links to files not made yet: a file made through them lands where they point.
  fs::create_symlink(dir / "later.txt", folder / "later-out.txt");
  fs::create_symlink("sub/later.txt", folder / "later-in.txt");
  // Two links that point at each other lead nowhere. Such a path counts neither as inside nor as
  // the same place.
  fs::create_symlink("loop-b", folder / "loop-a");
  fs::create_symlink("loop-a", folder / "loop-b");
  // The cases with relative paths, such as b/file.txt, are read from here.
  const CurrentFolder here(dir);

  struct Case {
    fs::path path;
    fs::path folder;
    bool inside;
    bool same;
  };
  // A folder is the same place as itself but not inside itself, so no row expects both. Parts that
  // do not exist are still followed: missing/../out.txt comes back to the folder and then through
  // the link out.txt, so it lies outside. An empty path on either side gives no for both
  // questions.
  const Case cases[] = {
      {folder, folder, false, true},
      {folder / "file.txt", folder, true, false},
      {folder / "sub" / "nested.txt", folder, true, false},
      {folder / "sub" / ".." / ".." / "outside.txt", folder, false, false},
      {folder / "sub" / ".." / "file.txt", folder, true, false},
      {folder / "sub" / "..", folder, false, true},
      {folder / "out.txt", folder, false, false},
      {folder / "up" / "outside.txt", folder, false, false},
      {folder / "up" / "b" / "file.txt", folder, true, false},
      {folder / "alias" / "nested.txt", folder, true, false},
      {dir / "bc", folder, false, false},
      {dir / "bc" / "x.txt", folder, false, false},
      {folder / "sub/", folder, true, false},
      {folder / "file.txt", dir / "b/", true, false},
      {dir / "b/", folder, false, true},
      {folder / "new" / "deeper.txt", folder, true, false},
      {dir / "new.txt", folder, false, false},
      {folder / "missing" / ".." / ".." / "new.txt", folder, false, false},
      {folder / "missing" / ".." / "out.txt", folder, false, false},
      {folder / "later-out.txt", folder, false, false},
      {folder / "later-in.txt", folder, true, false},
      {folder / "loop-a", folder, false, false},
      {"b/file.txt", folder, true, false},
      {"b/file.txt", "b", true, false},
      {"./bc/../b/sub/nested.txt", "b/", true, false},
      {"bc/x.txt", "b", false, false},
      {"b", folder, false, true},
      {"", folder, false, false},
      {folder / "file.txt", "", false, false},
      {dir, "/", true, false},
      {"/", "/", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " in " + c.folder.string());
    EXPECT_EQ(liesInside(c.path, c.folder), c.inside);
    EXPECT_EQ(samePlace(c.path, c.folder), c.same);
  }
}

// Shared holders (editors with a project open) exclude an exclusive one (a move) and
// the other way round; each lock is its own open file, so this holds within one
// process as between two.
TEST_F(FilesTest, SharedLocksKeepOutAnExclusiveOneWithoutWaiting) {
  using Kind = FileLock::Kind;
  const fs::path lock = dir / ".open.lock";
  auto first = FileLock::tryLock(lock, Kind::shared);
  auto second = FileLock::tryLock(lock, Kind::shared);
  ASSERT_TRUE(first && second) << "any number of shared holders";
  // tryLock gives back an empty result when the lock is taken and throws only when the file cannot
  // serve as a lock, as with the link below.
  EXPECT_FALSE(FileLock::tryLock(lock, Kind::exclusive));
  first.reset();
  EXPECT_FALSE(FileLock::tryLock(lock, Kind::exclusive)) << "one shared holder is enough";
  second.reset();
  auto mover = FileLock::tryLock(lock, Kind::exclusive);
  ASSERT_TRUE(mover);
  EXPECT_FALSE(FileLock::tryLock(lock, Kind::shared));
  // The constructor is the waiting form: it tries for the given time and then throws.
  EXPECT_THROW(FileLock(lock, std::chrono::milliseconds(30), Kind::shared), FileError);
  mover.reset();
  EXPECT_TRUE(FileLock::tryLock(lock, Kind::shared));

  fs::create_symlink(dir / "elsewhere", dir / "linked.lock");
  EXPECT_THROW(FileLock::tryLock(dir / "linked.lock", Kind::shared), FileError);
  // Opening through the link with the flag to create would have made this file, so its absence
  // shows that the link was not followed.
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// Two processes that take the same lock take turns; the second waits for the first.
TEST_F(FilesTest, ALockIsHeldByOneProcessAtATime) {
  const fs::path lock = dir / ".lock";
  // Both pipes are made before the fork so that each process has them. One tells the parent that
  // the lock is held, the other tells the child to let go.
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The inner block ends before _exit, which runs no destructors, so the lock is released by its
  // own destructor. _exit also keeps the child out of the rest of the test run and its cleanup,
  // which belong to the parent.
  if (child == 0) {
    char byte = 0;
    {
      const FileLock held(lock, std::chrono::seconds(5));
      (void)!::write(fromChild[1], "L", 1);  // holding it
      (void)!::read(toChild[0], &byte, 1);   // until told to let go
    }
    ::_exit(0);
  }
  char byte = 0;
  // Waits until the child holds the lock; without this the parent could take it first.
  ASSERT_EQ(::read(fromChild[0], &byte, 1), 1);
  try {
    const FileLock refused(lock, std::chrono::milliseconds(50));
    ADD_FAILURE() << "two holders at once";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("another program has held it for too long"), std::string::npos);
  }
  // The release has to come from another thread, because this one is about to block on the lock.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)!::write(toChild[1], "U", 1);
  });
  const auto before = std::chrono::steady_clock::now();
  { const FileLock taken(lock, std::chrono::seconds(10)); }
  // The child lets go after about 100 ms. The limit is lower because the thread may have begun its
  // sleep before the clock was read.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  letGo.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 0 shows that the child got the lock and came to its normal end; an exception there
  // would have prevented it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Never a lock through a link or on a FIFO, which could be anything.
  fs::create_symlink(dir / "elsewhere", dir / "linked.lock");
  EXPECT_THROW(FileLock(dir / "linked.lock", std::chrono::seconds(1)), FileError);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);
  EXPECT_THROW(FileLock(dir / "fifo.lock", std::chrono::seconds(1)), FileError);
}

}  // namespace
}  // namespace brevanto
