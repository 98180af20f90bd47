/*
 * Runs OffloadQueue moves from a scratch staging folder to a scratch destination and compares
 * snapshots of the folder trees from before and after. The queue does its file work through a
 * FileOps subclass whose hook can fail an operation or change the disk at a chosen moment, so each
 * test steers a move by operation name and path. The tests call move directly and get an exception
 * on failure, or use submit and receive a bundle or an exception in a callback. Across them one
 * rule holds: unless a verified copy is in place, the original stays in staging. Later tests add a
 * wait callback, a job board, file locks and mounted volumes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "BundleFixtures.h"
#include "LiveMounts.h"
#include "foundation/Files.h"
#include "storage/OffloadQueue.h"
#include "storage/OffloadTicket.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::makeBundle;
using testing::treeOf;
using Error = OffloadQueue::OffloadError;

// File operations with a fault hook in front of each: the hook sees the
// operation's name and path and returns an errno value to fail it with (0 lets it
// run). Writes through the kernel's copy count as "write".
class FaultyFiles : public FileOps {
 public:
  // Empty means that every operation runs. A hook may also act and then return 0, as when it edits
  // a file or requests a stop, because it is called before the real operation. Nothing guards it
  // against concurrent use, so assign it only while no move is running.
  std::function<int(const std::string& op, const fs::path& path)> fault;

  // The comma operator finishes check before the base call starts, so a throw from the hook means
  // that the real operation never happens.
  Entry status(const fs::path& p) override { return check("status", p), FileOps::status(p); }
  std::vector<std::string> list(const fs::path& p) override { return check("list", p), FileOps::list(p); }
  int openRead(const fs::path& p) override { return check("openRead", p), FileOps::openRead(p); }
  int createFile(const fs::path& p, mode_t m) override { return check("createFile", p), FileOps::createFile(p, m); }
  std::size_t read(int fd, char* b, std::size_t n, const fs::path& p) override {
    return check("read", p), FileOps::read(fd, b, n, p);
  }
  // The hook sees one "write" for each call, whatever n is, so a fault that counts writes counts
  // calls and not bytes.
  void writeAll(int fd, const char* d, std::size_t n, const fs::path& p) override {
    check("write", p);
    FileOps::writeAll(fd, d, n, p);
  }
  std::optional<std::size_t> copyRange(int from, int to, std::size_t n, const fs::path& p) override {
    return check("write", p), FileOps::copyRange(from, to, n, p);
  }
  void makeFolder(const fs::path& p, mode_t m) override {
    check("makeFolder", p);
    FileOps::makeFolder(p, m);
  }
  // The hook is given the target and not the source. A rename into the trash is therefore matched
  // by its trash path, and the final rename by its name in the destination.
  bool renameNoReplace(const fs::path& from, const fs::path& to) override {
    return check("rename", to), FileOps::renameNoReplace(from, to);
  }
  void removeFile(const fs::path& p) override {
    check("removeFile", p);
    FileOps::removeFile(p);
  }

 private:
  // Turns a nonzero errno into the FileError that the queue sees, with the code kept beside the
  // text. ENOSPC on "write" gives "Could not write <path>: No space left on device.", which is the
  // part that the fault table looks for.
  void check(const std::string& op, const fs::path& p) {
    if (!fault) return;
    if (const int code = fault(op, p))
      throw FileError("Could not " + op + " " + p.string() + ": " + std::strerror(code) + ".", code);
  }
};

// Compares the paths as text, so it also works for files that don't exist yet. With folder /s/T7,
// the path /s/T7/Talk.brevn/a gives "Talk.brevn/a" and is inside, while /s/Staging/a gives
// "../Staging/a" and is not. The folder itself gives "." and counts as inside.
bool inside(const fs::path& p, const fs::path& folder) {
  const auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// The members depend on their order: both folders are built from scratch, and the queue takes
// files. Destruction runs the other way, so the queue is gone before its file operations and its
// folders are.
struct MoveFixture : ::testing::Test {
  testing::ScratchFolder scratch;
  fs::path staging = scratch / "Staging";
  fs::path destination = scratch / "T7";
  std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
  // The first member of the environment is the wait callback. It is left empty here, so these
  // moves don't wait for a recording.
  OffloadQueue queue{OffloadQueue::Environment{{}, files}};
  // Lives in the fixture so that a fault can request a stop from inside a move. A request can't be
  // taken back, so each round that needs a usable token assigns a new source.
  std::stop_source stop;

  // The destination has to exist beforehand, because a move to a missing folder is refused and not
  // created.
  void SetUp() override {
    fs::create_directories(staging);
    fs::create_directories(destination);
  }
};

TEST_F(MoveFixture, MovesEverythingButTheTicketAndRemovesTheOriginal) {
  const fs::path source = makeBundle(staging, "Talk.brevn");
  auto expected = treeOf(source);
  // The key is a path relative to the bundle, so this drops just the ticket at the top. A nested
  // file of the same name has a longer key and must still arrive.
  expected.erase("offload.json");

  const ProjectBundle moved = queue.move(ProjectBundle{source}, destination);

  EXPECT_EQ(moved.url, destination / "Talk.brevn");
  EXPECT_EQ(treeOf(moved.url), expected);  // empty folder, nested "offload.json" and the link included
  // Reads the text of the link without following it. Because it is relative, it points into the
  // moved bundle and not back to staging.
  EXPECT_EQ(fs::read_symlink(moved.url / "poster"), "thumbs/poster.jpg");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::is_empty(staging));  // no trash left either
  EXPECT_EQ(treeOf(destination).count("Talk.brevn.partial"), 0u);
}

TEST_F(MoveFixture, ALargeFileIsCheckedRangeByRangeAsItIsCopied) {
  // Larger than a few flush steps, so the copy is read back while it is written.
  const fs::path source = makeBundle(staging, "Talk.brevn");
  // 150 MiB of zeros, with the first byte of each 4096-byte page marked below.
  std::string media(150 << 20, '\0');
  // The mark is the page number cut to one byte, so it repeats only every 256 pages, which is 1
  // MiB. Pages swapped or shifted within that distance change the tree.
  for (std::size_t i = 0; i < media.size(); i += 4096) media[i] = static_cast<char>(i / 4096);
  testing::writeText(source / "screen.mov", media);
  auto expected = treeOf(source);
  expected.erase("offload.json");
  EXPECT_EQ(treeOf(queue.move(ProjectBundle{source}, destination).url), expected);

  const fs::path again = makeBundle(staging, "Show.brevn");
  testing::writeText(again / "screen.mov", media);
  const auto before = treeOf(again);
  int reads = 0;
  files->fault = [&](const std::string& op, const fs::path& p) {
    // The short circuit makes reads count only reads of the copied screen.mov, so the byte changes
    // once, just before the first read back.
    if (op == "read" && inside(p, destination) && p.filename() == "screen.mov" && ++reads == 1) {
      std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
      // Offset 4097 is not a multiple of 4096, so the source has a zero there and 0x7f is sure to
      // differ. Opening for both input and output keeps the rest of the file and its length.
      file.seekp(4097);
      file.put('\x7f');
    }
    return 0;
  };
  try {
    queue.move(ProjectBundle{again}, destination);
    ADD_FAILURE() << "moved";
  } catch (const Error& e) {
    // The error names the file relative to the bundle, not by its full path in the partial copy.
    EXPECT_EQ(e.subPath(), "screen.mov");
  }
  EXPECT_EQ(treeOf(again), before);
  EXPECT_FALSE(fs::exists(destination / "Show.brevn"));
  EXPECT_FALSE(fs::exists(destination / "Show.brevn.partial"));
}

TEST_F(MoveFixture, TakenNamesGetANumberAndLeftoverPartialsOfOursGo) {
  // With the plain name and number 2 taken, the first free name is number 3. Numbering starts at
  // 2, so there is no "Talk 1".
  fs::create_directories(destination / "Talk.brevn");
  fs::create_directories(destination / "Talk 2.brevn");
  EXPECT_EQ(queue.move(ProjectBundle{makeBundle(staging, "Talk.brevn")}, destination).url,
            destination / "Talk 3.brevn");

  // Our leftover of an interrupted move (it holds the marker) is removed first.
  testing::writeText(destination / "Show.brevn.partial" / ".brevanto-partial", "");
  testing::writeText(destination / "Show.brevn.partial" / "screen.mov", "half");
  EXPECT_EQ(queue.move(ProjectBundle{makeBundle(staging, "Show.brevn")}, destination).url, destination / "Show.brevn");
  EXPECT_FALSE(fs::exists(destination / "Show.brevn.partial"));

  // A folder of that name that is not ours is left alone; the copy is made beside it.
  testing::writeText(destination / "Demo.brevn.partial" / "mine.txt", "the person's");
  EXPECT_EQ(queue.move(ProjectBundle{makeBundle(staging, "Demo.brevn")}, destination).url, destination / "Demo.brevn");
  EXPECT_EQ(treeOf(destination / "Demo.brevn.partial").at("mine.txt"), "the person's");

  // The move at the top of this test has since filled "Talk 3.brevn", so the next free number is
  // 4.
  EXPECT_EQ(OffloadQueue::freeDestination("Talk.brevn", destination), destination / "Talk 4.brevn");
}

TEST_F(MoveFixture, FingerprintIsTheByteCountAndSha256) {
  testing::writeText(scratch / "empty", "");
  testing::writeText(scratch / "abc", "abc");
  // The text is the decimal byte count, a colon and 64 lower-case hex digits. An empty file still
  // has a fingerprint, while a missing one throws.
  EXPECT_EQ(queue.fingerprint(scratch / "empty"), "0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(queue.fingerprint(scratch / "abc"), "3:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_THROW(queue.fingerprint(scratch / "none"), FileError);
}

TEST_F(MoveFixture, ADestinationThatIsNotThereFailsAtOnceWithoutWaiting) {
  std::atomic<int> waits = 0;
  OffloadQueue waiting{OffloadQueue::Environment{[&](std::stop_token) { ++waits; }, files}};
  const fs::path source = makeBundle(staging, "Talk.brevn");
  const auto before = treeOf(source);
  // The second folder lies in the bundle being moved. A copy made there would sit within the tree
  // being copied and would go when the original is removed, so it is refused like a missing
  // folder.
  for (const fs::path& where : {scratch / "unplugged", source / "faces"}) {
    SCOPED_TRACE(where.string());
    try {
      waiting.move(ProjectBundle{source}, where);
      ADD_FAILURE() << "moved";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::destinationUnavailable);
      EXPECT_STREQ(e.what(), "The destination isn't available.");
    }
  }
  // The destination is checked before the first wait, so a bad choice is reported even while a
  // recording would hold the move back.
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(treeOf(source), before);
}

TEST_F(MoveFixture, LinksLeavingTheBundleAreRefused) {
  // The link sits in thumbs, so its target is resolved from there. In the third case "../faces" is
  // still in the bundle, ".." returns to its root and the next ".." leaves it, so the whole path
  // has to be followed and not just its start.
  for (const char* target : {"/etc/hostname", "../../other.brevn/screen.mov", "../faces/../../x"}) {
    SCOPED_TRACE(target);
    const fs::path source = makeBundle(staging, "Talk.brevn");
    fs::create_symlink(target, source / "thumbs" / "out");
    try {
      queue.move(ProjectBundle{source}, destination);
      ADD_FAILURE() << "moved";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::linkLeavesProject);
      EXPECT_EQ(e.subPath(), "thumbs/out");
    }
    EXPECT_TRUE(fs::is_empty(destination));
    // Clears the bundle so that the next round can create the link "out" under the same name.
    fs::remove_all(source);
  }
}

// Every fault keeps the original bundle, ticket included, byte for byte, and
// leaves no partial copy behind.
TEST_F(MoveFixture, EveryFaultKeepsTheOriginal) {
  // The last argument of fault is a counter that starts at 0 for each case and lets it pick the
  // nth matching call. The fixture is passed in because the hooks need its destination and its
  // stop source.
  struct Case {
    const char* what;
    std::function<int(MoveFixture&, const std::string&, const fs::path&, int&)> fault;
    std::string message;  // part of the error's sentence
  };
  const fs::path source = staging / "Talk.brevn";
  const std::vector<Case> cases = {
      {"disk full on the second write",
       [](MoveFixture& f, const std::string& op, const fs::path& p, int& n) {
         // The counter moves only when the first two conditions hold. The first write into the
         // destination therefore succeeds, and the second fails with part of the copy already on
         // disk.
         return op == "write" && inside(p, f.destination) && ++n == 2 ? ENOSPC : 0;
       },
       "No space left on device"},
      {"the copy cannot be read back",
       [](MoveFixture& f, const std::string& op, const fs::path& p, int&) {
         return op == "read" && inside(p, f.destination) ? EIO : 0;
       },
       "Could not read"},
      {"a file vanishes before its fingerprint",
       [source](MoveFixture&, const std::string& op, const fs::path& p, int& n) {
         // The first open of the original is let through for copying, and the second one fails as
         // if the file were gone.
         return op == "openRead" && p == source / "screen.mov" && ++n == 2 ? ENOENT : 0;
       },
       "Could not openRead"},
      {"one byte of the copy changed",
       [](MoveFixture& f, const std::string& op, const fs::path& p, int& n) {
         // When the copy is first read back, its first range is on the device.
         if (op == "read" && inside(p, f.destination) && p.filename() == "screen.mov" && ++n == 1) {
           // The file is opened without truncation, so its size stays the same and only a
           // comparison of the contents can reveal the change.
           std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
           file.seekp(1000);
           file.put('\x01');
         }
         return 0;
       },
       "The copy of screen.mov didn't match the original, so the original was kept."},
      {"the volume refuses the rename",
       [](MoveFixture& f, const std::string& op, const fs::path& p, int&) {
         // Matches a target directly in the destination, which is the step that gives the finished
         // copy its name. Renames into the staging trash pass.
         return op == "rename" && p.parent_path() == f.destination ? EIO : 0;
       },
       "Could not rename"},
      {"the move is cancelled",
       [](MoveFixture& f, const std::string& op, const fs::path& p, int& n) {
         // Returns 0, so the third file is still created. The move has to end by noticing its
         // token and not through a failed operation.
         if (op == "createFile" && inside(p, f.destination) && ++n == 3) f.stop.request_stop();
         return 0;
       },
       "The move was stopped."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeBundle(staging, "Talk.brevn");
    const auto before = treeOf(source);
    int count = 0;
    // The cancelled case leaves its source stopped for good, so each round gets a new one.
    stop = std::stop_source();
    files->fault = [&](const std::string& op, const fs::path& p) { return c.fault(*this, op, p, count); };
    try {
      queue.move(ProjectBundle{source}, destination, stop.get_token());
      // Records a failure without leaving the test, so the checks below still run and show what
      // the unexpected move did.
      ADD_FAILURE() << "moved";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The hook refers to c and count, which belong to this round, so it is cleared before they go.
    files->fault = nullptr;
    EXPECT_EQ(treeOf(source), before);
    EXPECT_TRUE(fs::is_empty(destination));
    fs::remove_all(source);
  }
}

TEST_F(MoveFixture, AChangeToTheOriginalDuringTheMoveKeepsIt) {
  const fs::path source = makeBundle(staging, "Talk.brevn");
  int listings = 0;
  // The hook runs before the listing, so edit.json is already part of what the second listing
  // returns.
  files->fault = [&](const std::string& op, const fs::path& p) {
    // The second listing of the bundle is the check after verification.
    if (op == "list" && p == source && ++listings == 2) testing::writeText(source / "edit.json", "{}");
    return 0;
  };
  try {
    queue.move(ProjectBundle{source}, destination);
    ADD_FAILURE() << "moved";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::sourceChanged);
  }
  EXPECT_EQ(treeOf(source).at("edit.json"), "{}");
  // The verified copy is dropped as well, since it no longer matches the original.
  EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(MoveFixture, ANameTakenAtTheLastMomentIsNeverReplaced) {
  const fs::path source = makeBundle(staging, "Talk.brevn");
  files->fault = [&](const std::string& op, const fs::path& p) {
    // The folder appears after the queue has found the name free and just before the rename. The
    // target exists by then, so the move has to go on to the next number.
    if (op == "rename" && p == destination / "Talk.brevn") fs::create_directories(p);
    return 0;
  };
  EXPECT_EQ(queue.move(ProjectBundle{source}, destination).url, destination / "Talk 2.brevn");
  // An ordinary POSIX rename would replace an empty folder without an error. That is why this case
  // uses an empty one, and why the queue needs a rename that refuses an existing target.
  EXPECT_TRUE(fs::is_empty(destination / "Talk.brevn"));
}

TEST_F(MoveFixture, ARemovalThatFailsIsFinishedLaterWithoutASecondCopy) {
  const fs::path source = makeBundle(staging, "Talk.brevn");
  auto expected = treeOf(source);
  expected.erase("offload.json");

  // The original cannot be put aside: the verified copy stays, the original too,
  // and its ticket now names the copy.
  files->fault = [&](const std::string& op, const fs::path& p) {
    // Only renames into the trash fail, so the copy can still take its final name first.
    return op == "rename" && inside(p, staging / ".trash") ? EACCES : 0;
  };
  // The move throws although the copy is in place, because the original could not be removed.
  EXPECT_THROW(queue.move(ProjectBundle{source}, destination), FileError);
  EXPECT_EQ(OffloadTicket::read(source).movedTo, (destination / "Talk.brevn").string());
  EXPECT_EQ(treeOf(destination / "Talk.brevn"), expected);

  // The next move checks that copy and only removes the original.
  files->fault = nullptr;
  // Without the place noted in the ticket, this call would find "Talk.brevn" taken and make a
  // second copy as "Talk 2.brevn".
  EXPECT_EQ(queue.move(ProjectBundle{source}, destination).url, destination / "Talk.brevn");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(destination / "Talk 2.brevn"));

  // A removal that stops halfway leaves the rest in the trash, out of the way
  // of the next pass, which empties it.
  const fs::path other = makeBundle(staging, "Show.brevn");
  int removals = 0;
  files->fault = [&](const std::string& op, const fs::path& p) {
    // Two removals in the trash succeed and the third fails, which leaves the folder partly
    // emptied.
    return op == "removeFile" && inside(p, staging / ".trash") && ++removals == 3 ? EIO : 0;
  };
  // The move still succeeds: the original left its place by a rename before any file was deleted,
  // so a failed deletion only leaves rubbish behind.
  EXPECT_EQ(queue.move(ProjectBundle{other}, destination).url, destination / "Show.brevn");
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(staging / ".trash"));
  files->fault = nullptr;
  // Takes away the trash folder too, not just its contents, so staging ends empty.
  queue.emptyTrash(staging);
  EXPECT_TRUE(fs::is_empty(staging));
}

TEST_F(MoveFixture, WaitsWhileATakeIsRecordedAndStopsWhenCancelled) {
  // The mutex, the condition and the flag are declared before the queue, so they outlive the
  // callback that refers to them.
  std::mutex mutex;
  // Waiting with a stop token is offered by condition_variable_any and not by plain
  // condition_variable.
  std::condition_variable_any changed;
  bool recording = true;
  std::atomic<int> waits = 0;
  OffloadQueue waiting{OffloadQueue::Environment{[&](std::stop_token token) {
                                                   ++waits;
                                                   std::unique_lock lock(mutex);
                                                   // Returns when the recording ends or when a stop is
                                                   // requested. The callback doesn't say which, so the
                                                   // move has to look at its token afterwards.
                                                   changed.wait(lock, token, [&] { return !recording; });
                                                 },
                                                 files}};
  const fs::path source = makeBundle(staging, "Talk.brevn");
  std::promise<ProjectBundle> result;
  // The callback passes either result to the promise, so a failed move is rethrown by get() below
  // and does not leave the test hanging.
  waiting.submit(ProjectBundle{source}, destination, [&](OffloadQueue::Outcome outcome) {
    if (auto* b = std::get_if<ProjectBundle>(&outcome))
      result.set_value(*b);
    else
      result.set_exception(std::get<std::exception_ptr>(outcome));
  });
  auto moved = result.get_future();
  // A timeout is the wanted result: the submitted move is still held in its wait.
  EXPECT_EQ(moved.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(fs::is_empty(destination));  // nothing copied during the take
  {
    std::lock_guard lock(mutex);
    // Changed under the mutex, so a waiter that has tested the flag but isn't asleep yet can't
    // miss the notification.
    recording = false;
  }
  changed.notify_all();
  EXPECT_EQ(moved.get().url, destination / "Talk.brevn");
  EXPECT_GT(waits, 5);  // before the move, and again before every file

  // A wait that is cancelled ends the move: nothing is copied while a take runs.
  {
    std::lock_guard lock(mutex);
    recording = true;
  }
  const fs::path second = makeBundle(staging, "Show.brevn");
  std::stop_source cancel;
  // A direct move blocks its caller, so it runs on another thread while this one cancels it.
  auto cancelled = std::async(std::launch::async,
                              [&] { return waiting.move(ProjectBundle{second}, destination, cancel.get_token()); });
  // Gives the move time to reach its wait. If the stop came first, the wait would see the token
  // already set and return at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cancel.request_stop();
  EXPECT_THROW(cancelled.get(), OffloadQueue::MoveCancelled);
  EXPECT_FALSE(fs::exists(destination / "Show.brevn"));
  EXPECT_TRUE(fs::exists(second / "offload.json"));
}

// A submitted move is a job on the board from the moment it is queued: waiting, copying
// with the share of bytes copied rising to all of them, checking, then the new place.
// A failed move holds its sentence.
TEST_F(MoveFixture, ASubmittedMoveReportsThroughItsJob) {
  // Declared before the queue, which holds a pointer to it, so the board is destroyed last.
  JobBoard board;
  OffloadQueue listed{OffloadQueue::Environment{{}, files, &board}};
  const fs::path source = makeBundle(staging, "Talk.brevn");
  // 20 MiB, enough for the copied share to be reported between 0 and 1 as well.
  testing::writeText(source / "camera.mov", std::string(20 << 20, 'c'));  // a few pieces
  std::mutex mutex;
  std::vector<std::pair<std::string, std::optional<double>>> reports;
  auto listening = board.subscribe([&](const Job& job) {
    std::lock_guard lock(mutex);
    // Reports can come from the queue's thread, hence the mutex. Only running states are kept, so
    // the final success is not in the list and the last entry is "checking".
    if (job.running()) reports.emplace_back(job.phase, job.fraction);
  });
  std::promise<OffloadQueue::Outcome> result;
  listed.submit(ProjectBundle{source}, destination, [&](OffloadQueue::Outcome outcome) { result.set_value(outcome); });
  const auto outcome = result.get_future().get();
  ASSERT_TRUE(std::holds_alternative<ProjectBundle>(outcome));
  // The board is read as soon as the callback has delivered, so the job must reach its final state
  // before the callback is called.
  const auto done = board.latest("offload", source.string());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->title, "Talk");
  EXPECT_EQ(done->state, Job::State::succeeded);
  EXPECT_EQ(done->result, (nlohmann::json{{"bundle", (destination / "Talk.brevn").string()}}));
  EXPECT_EQ(done->fraction, 1.0);
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), (std::pair<std::string, std::optional<double>>{"waiting", std::nullopt}));
    EXPECT_EQ(reports.back().first, "checking");
    std::vector<double> copying;
    for (const auto& [phase, fraction] : reports)
      if (phase == "copying" && fraction) copying.push_back(*fraction);
    // At least three values means a start, an end and something between them.
    ASSERT_GE(copying.size(), 3u) << "the share rises piece by piece";
    EXPECT_EQ(copying.front(), 0.0);
    EXPECT_EQ(copying.back(), 1.0);
    // Equal neighbours are accepted, so the same share may be reported twice, but it may never
    // fall.
    EXPECT_TRUE(std::ranges::is_sorted(copying));
  }

  const fs::path other = makeBundle(staging, "Show.brevn");
  std::promise<OffloadQueue::Outcome> failed;
  listed.submit(ProjectBundle{other}, scratch / "Gone", [&](OffloadQueue::Outcome o) { failed.set_value(o); });
  // Only the moment of the outcome matters here; what went wrong is read from the job.
  failed.get_future().get();
  const auto refused = board.latest("offload", other.string());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->state, Job::State::failed);
  EXPECT_EQ(refused->failure, "The destination isn't available.");
  EXPECT_TRUE(fs::exists(other / "offload.json"));
}

// A cancel on the board stops the running move as the queue's own stop does, and keeps
// a move that waits its turn from starting; both originals stay as they were.
TEST_F(MoveFixture, ACancelOnTheBoardStopsTheMoveAndOneWaitingItsTurn) {
  JobBoard board;
  std::atomic<bool> waitingForTake{false};
  OffloadQueue listed{OffloadQueue::Environment{[&](std::stop_token token) {
                                                  waitingForTake = true;
                                                  std::mutex m;
                                                  std::condition_variable_any never;
                                                  std::unique_lock lock(m);
                                                  // The condition never holds and nothing notifies, so
                                                  // only a stop request ends this wait.
                                                  never.wait(lock, token, [] { return false; });
                                                },
                                                files, &board}};
  const fs::path first = makeBundle(staging, "Talk.brevn");
  const fs::path second = makeBundle(staging, "Show.brevn");
  const auto firstTree = treeOf(first);
  std::promise<OffloadQueue::Outcome> a, b;
  listed.submit(ProjectBundle{first}, destination, [&](OffloadQueue::Outcome o) { a.set_value(o); });
  listed.submit(ProjectBundle{second}, destination, [&](OffloadQueue::Outcome o) { b.set_value(o); });
  // The first move is held in its wait and the queue runs one at a time, so the second job is
  // still queued here.
  const auto queued = board.latest("offload", second.string());
  ASSERT_TRUE(queued && queued->running());
  EXPECT_EQ(queued->phase, "waiting");
  EXPECT_TRUE(board.cancel(queued->id));
  // The limit turns a move that never reaches its wait into a failed assertion instead of an
  // endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!waitingForTake && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(waitingForTake);
  // Cancelled only once the wait has begun, so this covers a running move, while the cancel above
  // covers one that has not started.
  EXPECT_TRUE(board.cancel(board.latest("offload", first.string())->id));

  // The move that never started must call its callback as well, or get() would block for good.
  for (auto* outcome : {&a, &b}) {
    const auto o = outcome->get_future().get();
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(o));
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(o)), OffloadQueue::MoveCancelled);
  }
  for (const fs::path& bundle : {first, second}) {
    const auto job = board.latest("offload", bundle.string());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, Job::State::cancelled);
    EXPECT_EQ(job->failure, "The move was stopped.");
  }
  EXPECT_EQ(treeOf(first), firstTree);
  EXPECT_TRUE(fs::exists(second / "offload.json"));
  EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(MoveFixture, AProjectOpenInAnEditorIsLeftAndNoEditorOpensOneBeingMoved) {
  const fs::path source = makeBundle(staging, "Talk.brevn");
  const fs::path lock = source / ProjectBundle::openLockFile;
  {
    // As an editor holds it: shared, on an open file of its own.
    const auto editor = FileLock::tryLock(lock, FileLock::Kind::shared);
    ASSERT_TRUE(editor);
    // Taken with the lock already held, so anything that locking adds to the bundle is in both
    // snapshots.
    const auto before = treeOf(source);
    try {
      queue.move(ProjectBundle{source}, destination);
      ADD_FAILURE() << "moved from under the editor";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::projectOpen);
    }
    EXPECT_EQ(treeOf(source), before);
    EXPECT_TRUE(fs::is_empty(destination));
  }

  // Closed: it moves, and an editor that tries to open it meanwhile is kept out.
  std::optional<bool> editorGotIn;
  files->fault = [&](const std::string& op, const fs::path& p) {
    // Tries once, at the first file created in the destination. A shared lock is refused only
    // while another holder has it exclusively, so a null result shows that the move holds it that
    // way.
    if (op == "createFile" && inside(p, destination) && !editorGotIn)
      editorGotIn = FileLock::tryLock(lock, FileLock::Kind::shared) != nullptr;
    return 0;
  };
  const ProjectBundle moved = queue.move(ProjectBundle{source}, destination);
  EXPECT_EQ(moved.url, destination / "Talk.brevn");
  // An empty optional is not equal to false, so this also fails if the hook never made its
  // attempt.
  EXPECT_EQ(editorGotIn, false);
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(MoveFixture, AFullVolumeKeepsTheOriginalAndEndsEmpty) {
  // The volume holds 1 MiB, less than the bundle needs. Where it can't be mounted, the test is
  // skipped and not failed.
  auto tmpfs = testing::LiveMount::tmpfs(scratch / "small", 1 << 20);
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  const fs::path source = makeBundle(staging, "Talk.brevn");
  const auto before = treeOf(source);
  try {
    queue.move(ProjectBundle{source}, tmpfs.path());
    ADD_FAILURE() << "moved 3 MiB into 1 MiB";
  } catch (const FileError& e) {
    // No fault is set here, so the code comes from the real file system.
    EXPECT_EQ(e.code(), ENOSPC);
  }
  EXPECT_EQ(treeOf(source), before);
  EXPECT_TRUE(fs::is_empty(tmpfs.path()));  // the partial copy does not keep the volume full
}

TEST_F(MoveFixture, AVolumePulledDuringTheMoveKeepsTheOriginal) {
  // 64 MiB leaves ample room, so the move fails because of the unmount and not for lack of space.
  auto tmpfs = testing::LiveMount::tmpfs(scratch / "stick", 64 << 20);
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  const fs::path source = makeBundle(staging, "Talk.brevn");
  const auto before = treeOf(source);
  files->fault = [&](const std::string& op, const fs::path& p) {
    // Files copied so far disappear with the volume, just before screen.mov would be created.
    if (op == "createFile" && inside(p, tmpfs.path()) && p.filename() == "screen.mov") tmpfs.unmount();
    return 0;
  };
  // Which operation first notices the missing volume is left open, so any exception will do. What
  // matters is the original.
  EXPECT_ANY_THROW(queue.move(ProjectBundle{source}, tmpfs.path()));
  EXPECT_EQ(treeOf(source), before);
}

}  // namespace
}  // namespace brevanto
