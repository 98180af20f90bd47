#include "storage/OffloadQueue.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Uuid.h"
#include "storage/OffloadTicket.h"
#include "storage/StorageLog.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace fs = std::filesystem;
using Type = FileOps::Entry::Type;

namespace {

constexpr std::size_t kPiece = 8 * 1024 * 1024;
constexpr int kMostNames = 100000;

// "Talk.brevn", then "Talk 2.brevn", "Talk 3.brevn" …
std::string candidateName(const std::string& name, int n) {
  if (n == 1) return name;
  const fs::path p(name);
  const std::string ext = p.extension().string();
  if (ext.empty()) return fmt::format("{} {}", name, n);
  return fmt::format("{} {}{}", p.stem().string(), n, ext);
}

std::string partialName(const std::string& finalName) { return finalName + "." + std::string(kPartialExtension); }

// A fingerprint built piece by piece: the byte count and the SHA-256.
class Fingerprinter {
 public:
  Fingerprinter() {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
      throw Error("The file check could not be started.");
  }
  ~Fingerprinter() { EVP_MD_CTX_free(ctx_); }
  Fingerprinter(const Fingerprinter&) = delete;
  Fingerprinter& operator=(const Fingerprinter&) = delete;

  void add(const char* data, std::size_t size) {
    EVP_DigestUpdate(ctx_, data, size);
    count_ += size;
  }
  std::string finish() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, md, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = std::to_string(count_) + ":";
    for (unsigned int i = 0; i < length; ++i) {
      out += kHex[md[i] >> 4];
      out += kHex[md[i] & 0x0F];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
  std::uint64_t count_ = 0;
};

struct FdCloser {
  FileOps& files;
  int fd;
  ~FdCloser() {
    if (fd >= 0) files.close(fd);
  }
};

// Written ranges are flushed and dropped from the cache in steps of this size, so
// that the copy is checked from the device while the rest is still being written.
constexpr std::int64_t kSyncStep = 64 * 1024 * 1024;

// A link that stays inside the bundle: relative, and never climbing above it.
bool staysInside(const fs::path& linkSubPath, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  const fs::path resolved = (linkSubPath.parent_path() / target).lexically_normal();
  if (resolved.empty()) return true;
  return *resolved.begin() != "..";
}

}  // namespace

// How far a copy has reached its device, for the reader that checks it meanwhile.
struct OffloadQueue::CopyProgress {
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t durable = 0;
  bool finished = false;   // all of it written, flushed and out of the cache
  bool abandoned = false;  // the copy stopped; the reader gives up
};

struct OffloadQueue::Snapshot {
  struct Item {
    fs::path subPath;
    FileOps::Entry entry;
    std::string linkTarget;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> items;
  bool operator==(const Snapshot&) const = default;
};

// ---- errors ----------------------------------------------------------------------

OffloadQueue::OffloadError OffloadQueue::OffloadError::verificationFailed(const std::string& subPath) {
  return {Kind::verificationFailed, subPath,
          "The copy of " + subPath + " didn't match the original, so the original was kept."};
}

OffloadQueue::OffloadError OffloadQueue::OffloadError::destinationUnavailable() {
  return {Kind::destinationUnavailable, {}, "The destination isn't available."};
}

OffloadQueue::OffloadError OffloadQueue::OffloadError::sourceChanged() {
  return {Kind::sourceChanged, {}, "The project changed while it was being moved, so the original was kept."};
}

OffloadQueue::OffloadError OffloadQueue::OffloadError::linkLeavesProject(const std::string& subPath) {
  return {Kind::linkLeavesProject, subPath,
          "The project's " + subPath + " links to a place outside the project, so it wasn't moved."};
}

OffloadQueue::OffloadError OffloadQueue::OffloadError::projectOpen() {
  return {Kind::projectOpen, {}, "The project is open in an editor; it will be moved once it's closed."};
}

// ---- the worker --------------------------------------------------------------------

OffloadQueue::OffloadQueue() : OffloadQueue(Environment{}) {}

OffloadQueue::OffloadQueue(Environment environment) : env_(std::move(environment)) {
  if (!env_.files) env_.files = std::make_shared<FileOps>();
  thread_ = std::jthread([this](std::stop_token stop) { worker(stop); });
}

OffloadQueue::~OffloadQueue() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void OffloadQueue::submit(ProjectBundle bundle, fs::path destination, std::function<void(Outcome)> done) {
  const fs::path folder = (bundle.url / "").lexically_normal().parent_path();
  auto job = std::make_shared<JobHandle>(
      (env_.board ? *env_.board : JobBoard::shared())
          .start(std::string(kJobKind), folder.stem().string(), folder.string(), std::string(kWaitingPhase)));
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back([this, bundle = std::move(bundle), destination = std::move(destination), done = std::move(done),
                     job = std::move(job)](std::stop_token queueStop) {
      // The move stops on the queue's stop or on a cancel of its job.
      std::stop_source stop;
      const std::stop_callback stopping(queueStop, [&] { stop.request_stop(); });
      const auto cancelled = job->onCancel([&] { stop.request_stop(); });
      Outcome outcome;
      try {
        if (stop.stop_requested()) throw MoveCancelled();  // cancelled while it waited its turn
        ProjectBundle moved = move(
            bundle, destination, stop.get_token(),
            [&](std::string_view phase, std::optional<double> fraction) { job->report(std::string(phase), fraction); });
        job->succeed({{"bundle", moved.url.string()}});
        outcome = std::move(moved);
      } catch (const MoveCancelled& e) {
        job->cancelled(e.what());
        outcome = std::current_exception();
      } catch (const std::exception& e) {
        job->fail(e.what());
        outcome = std::current_exception();
      } catch (...) {
        job->fail("The move failed.");
        outcome = std::current_exception();
      }
      if (done) done(std::move(outcome));
    });
  }
  wake_.notify_one();
}

void OffloadQueue::worker(std::stop_token stop) {
  for (;;) {
    std::function<void(std::stop_token)> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(stop);
  }
}

void OffloadQueue::waitForTake(std::stop_token stop) const {
  if (env_.waitWhileRecording) env_.waitWhileRecording(stop);
  if (stop.stop_requested()) throw MoveCancelled();
}

// ---- names -------------------------------------------------------------------------

fs::path OffloadQueue::freeDestination(const std::string& name, const fs::path& folder) {
  for (int n = 1;; ++n) {
    const fs::path candidate = folder / candidateName(name, n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec)) || n >= kMostNames) return candidate;
  }
}

bool OffloadQueue::isOurPartial(const fs::path& path) const {
  return env_.files->status(path).type == Type::folder &&
         env_.files->status(path / kPartialMarkerName).type == Type::file;
}

// ---- fingerprints ------------------------------------------------------------------

std::string OffloadQueue::fingerprint(const fs::path& file, std::stop_token stop) const {
  FileOps& files = *env_.files;
  FdCloser closer{files, files.openRead(file)};
  Fingerprinter print;
  if (stop.stop_requested()) throw MoveCancelled();
  // One piece in memory at a time, so multi-gigabyte media files keep memory flat.
  auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  for (;;) {
    const std::size_t n = files.read(closer.fd, buffer.get(), kPiece, file);
    if (n == 0) break;
    print.add(buffer.get(), n);
    if (stop.stop_requested()) throw MoveCancelled();
  }
  return print.finish();
}

std::string OffloadQueue::fingerprintAsWritten(const fs::path& file, CopyProgress& progress,
                                               std::stop_token stop) const {
  FileOps& files = *env_.files;
  FdCloser closer{files, files.openRead(file)};
  Fingerprinter print;
  auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  std::int64_t position = 0;
  for (;;) {
    if (stop.stop_requested()) throw MoveCancelled();
    std::int64_t durable = 0;
    bool finished = false;
    {
      std::unique_lock lock(progress.mutex);
      progress.changed.wait(lock,
                            [&] { return progress.durable > position || progress.finished || progress.abandoned; });
      if (progress.abandoned && !progress.finished) throw MoveCancelled();
      durable = progress.durable;
      finished = progress.finished;
    }
    // Only what has reached the device and left the cache is read.
    const std::size_t want =
        finished ? kPiece : static_cast<std::size_t>(std::min<std::int64_t>(kPiece, durable - position));
    const std::size_t n = files.read(closer.fd, buffer.get(), want, file);
    if (n == 0) {
      if (finished) break;
      continue;
    }
    print.add(buffer.get(), n);
    position += static_cast<std::int64_t>(n);
  }
  return print.finish();
}

// ---- walking a bundle --------------------------------------------------------------

OffloadQueue::Snapshot OffloadQueue::snapshot(const fs::path& source, std::stop_token stop) const {
  FileOps& files = *env_.files;
  Snapshot out;
  // A folder is listed before what it holds; the walk keeps its own stack.
  std::vector<fs::path> folders{fs::path()};
  while (!folders.empty()) {
    if (stop.stop_requested()) throw MoveCancelled();
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::vector<fs::path> inner;
    for (const auto& name : files.list(folder.empty() ? source : source / folder)) {
      if (folder.empty() && name == kTicketFileName) continue;  // the ticket never travels
      const fs::path sub = folder / name;
      Snapshot::Item item{sub, files.status(source / sub), {}};
      switch (item.entry.type) {
        case Type::missing:
          continue;
        case Type::other:
          throw FileError(fmt::format("Could not move {}: it is not a file, folder or link.", (source / sub).string()),
                          0);
        case Type::link:
          item.linkTarget = files.readLink(source / sub);
          // Links are moved as links; one that leads out of the bundle would
          // point at nothing, or at the wrong thing, once the bundle is elsewhere.
          if (!staysInside(sub, item.linkTarget)) throw OffloadError::linkLeavesProject(sub.string());
          break;
        case Type::folder:
          inner.push_back(sub);
          break;
        case Type::file:
          break;
      }
      out.items.push_back(std::move(item));
    }
    folders.insert(folders.end(), inner.rbegin(), inner.rend());
  }
  return out;
}

bool OffloadQueue::copyAndCheckFile(const fs::path& from, const fs::path& to, const FileOps::Entry& entry,
                                    std::stop_token stop, const std::function<void(std::int64_t)>& copied) {
  FileOps& files = *env_.files;
  FdCloser in{files, files.openRead(from)};
  FdCloser out{files, files.createFile(to, entry.mode & 0777)};

  // Both sides are fingerprinted while the copy is made: the original through a
  // read of its own, the copy range by range once each range is on the device and
  // out of the cache. Both readers end before this returns, whatever happens.
  CopyProgress progress;
  auto original = std::async(std::launch::async, [&] { return fingerprint(from, stop); });
  auto readBack = std::async(std::launch::async, [&] { return fingerprintAsWritten(to, progress, stop); });
  struct Readers {
    CopyProgress& progress;
    std::future<std::string>& a;
    std::future<std::string>& b;
    ~Readers() {
      {
        std::lock_guard lock(progress.mutex);
        progress.abandoned = true;
      }
      progress.changed.notify_all();
      if (a.valid()) a.wait();
      if (b.valid()) b.wait();
    }
  } readers{progress, original, readBack};
  auto publish = [&](std::int64_t durable, bool finished) {
    {
      std::lock_guard lock(progress.mutex);
      progress.durable = durable;
      progress.finished = finished;
    }
    progress.changed.notify_all();
  };

  bool kernelCopy = true;
  std::unique_ptr<char[]> buffer;
  std::int64_t written = 0, flushed = 0, started = 0;
  for (;;) {
    if (stop.stop_requested()) throw MoveCancelled();
    // A reader that failed ends the copy: its error is the result.
    if (readBack.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    std::size_t n = 0;
    if (kernelCopy) {
      if (auto copiedBytes = files.copyRange(in.fd, out.fd, kPiece, to)) {
        n = *copiedBytes;
      } else {
        kernelCopy = false;  // not between these two file systems: read and write
        continue;
      }
    } else {
      if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kPiece);
      n = files.read(in.fd, buffer.get(), kPiece, from);
      if (n > 0) files.writeAll(out.fd, buffer.get(), n, to);
    }
    if (n == 0) break;
    written += static_cast<std::int64_t>(n);
    if (copied) copied(static_cast<std::int64_t>(n));
    if (written - started >= kSyncStep) {
      // The step just written starts on its way; the one before it is waited for.
      files.startSync(out.fd, started, written - started);
      if (started > flushed) {
        files.syncRange(out.fd, flushed, started - flushed, to);
        flushed = started;
        publish(flushed, false);
      }
      started = written;
    }
  }
  files.setModified(out.fd, entry.modifiedNs, to);
  // On the device before it is checked, and checked from the device, not from memory.
  files.sync(out.fd, to);
  publish(written, true);
  const std::string copyPrint = readBack.get();
  return original.get() == copyPrint;
}

void OffloadQueue::copyTree(const fs::path& source, const Snapshot& entries, const fs::path& target,
                            std::stop_token stop, const std::function<void(std::int64_t)>& copied) {
  FileOps& files = *env_.files;
  std::vector<fs::path> folders{target};
  for (const auto& item : entries.items) {
    // Between files a running take has the disk to itself.
    waitForTake(stop);
    const fs::path to = target / item.subPath;
    switch (item.entry.type) {
      case Type::folder:
        files.makeFolder(to, item.entry.mode & 0777);
        folders.push_back(to);
        break;
      case Type::link:
        files.makeLink(item.linkTarget, to);
        break;
      case Type::file:
        if (!copyAndCheckFile(source / item.subPath, to, item.entry, stop, copied))
          throw OffloadError::verificationFailed(item.subPath.string());
        break;
      default:
        break;
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) files.syncFolder(*it);
}

std::optional<std::string> OffloadQueue::firstDifference(const fs::path& source, const Snapshot& entries,
                                                         const fs::path& copy, bool compareFiles,
                                                         std::stop_token stop) const {
  FileOps& files = *env_.files;
  for (const auto& item : entries.items) {
    const fs::path theCopy = copy / item.subPath;
    const FileOps::Entry copied = files.status(theCopy);
    if (copied.type != item.entry.type) return item.subPath.string();
    if (item.entry.type == Type::link) {
      if (files.readLink(theCopy) != item.linkTarget) return item.subPath.string();
    } else if (item.entry.type == Type::file && compareFiles) {
      // The original and the copy usually sit on different devices: read both at once.
      auto copyPrint = std::async(std::launch::async, [&] { return fingerprint(theCopy, stop); });
      std::string original;
      try {
        original = fingerprint(source / item.subPath, stop);
      } catch (...) {
        copyPrint.wait();
        throw;
      }
      if (copyPrint.get() != original) return item.subPath.string();
    }
  }
  return std::nullopt;
}

// ---- removing ----------------------------------------------------------------------

void OffloadQueue::removeTree(const fs::path& path) const {
  FileOps& files = *env_.files;
  std::vector<std::pair<fs::path, bool>> work{{path, false}};
  while (!work.empty()) {
    const auto [p, listed] = work.back();
    const FileOps::Entry entry = files.status(p);
    if (entry.type == Type::missing) {
      work.pop_back();
    } else if (entry.type != Type::folder) {
      files.removeFile(p);  // a link goes, never what it points at
      work.pop_back();
    } else if (!listed) {
      work.back().second = true;
      for (const auto& name : files.list(p)) work.emplace_back(p / name, false);
    } else {
      files.removeFolder(p);
      work.pop_back();
    }
  }
}

void OffloadQueue::removeSource(const fs::path& source) {
  FileOps& files = *env_.files;
  // Out of the staging listing in one step, then removed: a removal that stops
  // halfway leaves no broken bundle behind to be moved again.
  const fs::path trash = source.parent_path() / kTrashFolderName;
  if (files.status(trash).type == Type::missing) files.makeFolder(trash, 0700);
  const fs::path target = trash / (source.filename().string() + "-" + Uuid::random().text());
  if (!files.renameNoReplace(source, target))
    throw FileError(fmt::format("Could not remove {}: its place in the trash is taken.", source.string()), EEXIST);
  try {
    removeTree(target);
    files.removeFolder(trash);
  } catch (const std::exception&) {
    // Emptied by a later move pass.
  }
}

void OffloadQueue::emptyTrash(const fs::path& folder) {
  FileOps& files = *env_.files;
  const fs::path trash = folder / kTrashFolderName;
  try {
    if (files.status(trash).type != Type::folder) return;
    for (const auto& name : files.list(trash)) {
      try {
        removeTree(trash / name);
      } catch (const std::exception&) {
      }
    }
    files.removeFolder(trash);
  } catch (const std::exception&) {
  }
}

fs::path OffloadQueue::placeCopy(const fs::path& partial, const std::string& name, const fs::path& destination) {
  for (int n = 1; n < kMostNames; ++n) {
    const fs::path candidate = destination / candidateName(name, n);
    if (env_.files->status(candidate).type != Type::missing) continue;
    // Never over something that appeared meanwhile: then the next free name.
    if (env_.files->renameNoReplace(partial, candidate)) return candidate;
  }
  throw FileError(fmt::format("Could not find a free name for {} in {}.", name, destination.string()), EEXIST);
}

// ---- the move ----------------------------------------------------------------------

ProjectBundle OffloadQueue::move(const ProjectBundle& bundle, const fs::path& destinationFolder, std::stop_token stop,
                                 const Progress& progress) {
  const auto tell = [&](std::string_view phase, std::optional<double> fraction) {
    if (progress) progress(phase, fraction);
  };
  FileOps& files = *env_.files;
  const fs::path source = (bundle.url / "").lexically_normal().parent_path();
  const fs::path destination = (destinationFolder / "").lexically_normal().parent_path();

  std::error_code ec;
  if (!fs::is_directory(destination, ec)) throw OffloadError::destinationUnavailable();
  // The bundle itself, or a folder inside it, as the destination would copy the
  // bundle into itself.
  if (samePlace(destination, source) || liesInside(destination, source)) throw OffloadError::destinationUnavailable();

  waitForTake(stop);

  // Held until the original is gone: an editor neither has it open now nor opens it
  // meanwhile, so none is left showing a project that moved away.
  const std::unique_ptr<FileLock> openLock =
      FileLock::tryLock(source / ProjectBundle::openLockFile, FileLock::Kind::exclusive);
  if (!openLock) throw OffloadError::projectOpen();

  std::optional<OffloadTicket> ticket;
  try {
    ticket = OffloadTicket::read(source);
  } catch (const std::exception&) {
  }
  const std::string name = source.filename().string();
  auto finish = [&](const fs::path& placed) {
    removeSource(source);
    logStorageInfo(storage_log::moved, source.stem().string(), destination.string());
    return ProjectBundle{placed};
  };

  // An earlier move put its verified copy in place but did not get to remove the
  // original: check that copy and only remove.
  if (ticket && ticket->movedTo) {
    const fs::path earlier = fs::path(*ticket->movedTo).filename();
    const fs::path placed = destination / earlier;
    if (!earlier.empty() && earlier != "." && earlier != ".." && files.status(placed).type == Type::folder) {
      tell(kCheckingPhase, std::nullopt);
      const Snapshot before = snapshot(source, stop);
      if (!firstDifference(source, before, placed, true, stop)) {
        if (!(snapshot(source, stop) == before)) throw OffloadError::sourceChanged();
        return finish(placed);
      }
    }
  }

  const Snapshot before = snapshot(source, stop);

  // The final name, and the partial copy beside it; a partial copy that is not
  // ours (no marker) is left alone and the next name taken.
  fs::path partial;
  for (int n = 1;; ++n) {
    const std::string candidate = candidateName(name, n);
    if (files.status(destination / candidate).type != Type::missing) continue;
    partial = destination / partialName(candidate);
    if (files.status(partial).type == Type::missing || isOurPartial(partial) || n >= kMostNames) break;
  }
  if (isOurPartial(partial)) {
    try {
      removeTree(partial);  // left by an interrupted move
    } catch (const std::exception&) {
    }
  }

  fs::path placed;
  bool made = false;
  try {
    files.makeFolder(partial, 0755);
    made = true;
    files.close(files.createFile(partial / kPartialMarkerName, 0600));
    std::int64_t total = 0, done = 0;
    for (const auto& item : before.items)
      if (item.entry.type == Type::file) total += item.entry.size;
    tell(kCopyingPhase, total > 0 ? std::optional<double>(0.0) : std::nullopt);
    // Every file is checked as it is copied.
    copyTree(source, before, partial, stop, [&](std::int64_t bytes) {
      done += bytes;
      if (total > 0) tell(kCopyingPhase, static_cast<double>(done) / static_cast<double>(total));
    });
    tell(kCheckingPhase, std::nullopt);
    if (auto differs = firstDifference(source, before, partial, false, stop))
      throw OffloadError::verificationFailed(*differs);
    // Anything written into the original meanwhile would be lost with it.
    if (!(snapshot(source, stop) == before)) throw OffloadError::sourceChanged();
    placed = placeCopy(partial, name, destination);
  } catch (...) {
    // A failed copy is removed: a full disk must not stay full.
    if (made) {
      try {
        removeTree(partial);
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  try {
    files.removeFile(placed / kPartialMarkerName);
  } catch (const std::exception&) {
  }
  files.syncFolder(destination);

  if (ticket) {
    ticket->movedTo = placed.string();
    try {
      ticket->write(source);
    } catch (const std::exception&) {
    }
  }
  return finish(placed);
}

}  // namespace brevanto
