#include "link/ShareReceiver.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "link/LinkJson.h"
#include "link/ShareLimits.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

ShareMessage received(const Uuid& id, bool ok, std::string_view message) {
  return ShareMessage{ShareMessage::Received{id, ok, std::string(message)}};
}

ShareMessage resumeFrom(const Uuid& id, std::int64_t offset) {
  return ShareMessage{ShareMessage::ResumeFrom{id, offset}};
}

std::optional<std::uint64_t> statvfsFree(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return std::uint64_t(st.f_bavail) * st.f_frsize;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The first `length` bytes of the file, read into the digest.
bool digestFront(int fd, std::int64_t length, Sha256Hasher& digest) {
  std::string piece(std::size_t{1} << 20, '\0');
  std::int64_t at = 0;
  while (at < length) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - at, std::int64_t(piece.size())));
    const ssize_t n = ::pread(fd, piece.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    digest.update({piece.data(), static_cast<std::size_t>(n)});
    at += n;
  }
  return true;
}

}  // namespace

// Two threads that take the chunks they are given in order, side by side: one writes
// each to its file, the other takes it into the file's digest. A chunk is let go once
// both are done with it. What waits for them is bounded in bytes: a chunk that would
// go over waits for room, unless nothing else waits.
class ShareReceiver::Writer {
 public:
  Writer() : writing_([this] { run(kWrite); }), hashing_([this] { run(kHash); }) {}
  ~Writer() {
    {
      const std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    writing_.join();  // what was given is written first
    hashing_.join();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(Landing& landing, std::string bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ == 0 || waiting_ + bytes.size() <= kWriteAhead; });
    waiting_ += bytes.size();
    jobs_.push_back({&landing, std::move(bytes)});
    lock.unlock();
    changed_.notify_all();
  }

  void settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  struct Job {
    Landing* landing;
    std::string bytes;
  };
  enum Part { kWrite, kHash };

  static void take(Part part, const Job& job) {
    Landing& landing = *job.landing;
    // Past a failed write nothing more of the file is written: it is dropped.
    if (landing.failed) return;
    if (part == kHash) return landing.digest.update(job.bytes);
    try {
      if (!writeAll(landing.fd, job.bytes)) throw std::system_error(errno, std::generic_category());
    } catch (const std::exception&) {
      landing.failed = true;
    }
  }

  // Each thread works down the jobs from the front, `done_` of its part counting
  // those it finished: the deque keeps a job in place while jobs are added behind it
  // and finished ones dropped before it.
  void run(Part part) {
    ::pthread_setname_np(::pthread_self(), part == kWrite ? "share writer" : "share digest");
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || done_[part] < jobs_.size(); });
      if (done_[part] == jobs_.size()) return;
      const Job& job = jobs_[done_[part]];
      lock.unlock();
      take(part, job);
      lock.lock();
      ++done_[part];
      std::vector<std::string> finished;
      while (done_[kWrite] > 0 && done_[kHash] > 0) {
        finished.push_back(std::move(jobs_.front().bytes));
        jobs_.pop_front();
        --done_[kWrite];
        --done_[kHash];
      }
      if (finished.empty()) continue;
      std::size_t size = 0;
      for (const auto& bytes : finished) size += bytes.size();
      lock.unlock();
      finished.clear();  // freed before the room it took is given back
      lock.lock();
      waiting_ -= size;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::size_t done_[2] = {0, 0};
  std::size_t waiting_ = 0;  // bytes given and not yet both written and hashed
  bool stopping_ = false;
  std::thread writing_, hashing_;
};

ShareReceiver::ShareReceiver(fs::path root, std::function<void(const Event&)> onEvent)
    : freeSpace(statvfsFree), root_(std::move(root)), onEvent_(std::move(onEvent)) {
  std::error_code ignored;
  fs::create_directories(root_ / ".partial", ignored);
}

ShareReceiver::~ShareReceiver() {
  writer_.reset();  // writes what it holds
  for (auto& [id, entry] : active_) ::close(entry.landing->fd);
}

void ShareReceiver::settle() {
  if (writer_) writer_->settle();
}

fs::path ShareReceiver::folder(const Uuid& id) const { return root_ / id.text(); }
fs::path ShareReceiver::partial(const Uuid& id) const { return root_ / ".partial" / id.text(); }

bool ShareReceiver::stored(const Uuid& id) const {
  std::error_code ec;
  return fs::exists(folder(id) / "item.json", ec);
}

void ShareReceiver::tell(Event event) {
  if (onEvent_) onEvent_(event);
}

std::optional<ShareMessage> ShareReceiver::handle(ShareMessage message) {
  if (const auto* offered = std::get_if<ShareMessage::Offer>(&message.value)) return offer(offered->value);
  if (auto* piece = std::get_if<ShareMessage::Chunk>(&message.value))
    return chunk(piece->id, piece->offset, std::move(piece->data.data));
  if (const auto* ended = std::get_if<ShareMessage::End>(&message.value)) return end(ended->id);
  return std::nullopt;  // answers are the phone's to take
}

void ShareReceiver::dropStale() {
  const auto cutoff = now() - kIdle;
  if (std::ranges::any_of(active_, [&](const auto& entry) { return entry.second.touched < cutoff; })) settle();
  for (auto it = active_.begin(); it != active_.end();)
    if (it->second.touched < cutoff) {
      ::close(it->second.landing->fd);  // its bytes stay for a resume
      it = active_.erase(it);
    } else {
      ++it;
    }
}

ShareMessage ShareReceiver::offer(const SharedItem& item) {
  dropStale();
  const Uuid& id = item.id;
  if (stored(id)) return received(id, true, kAlreadyHere);
  switch (item.kind) {
    case SharedItem::Kind::text:
      if (item.text && !trimWhitespace(*item.text).empty()) return complete(item, std::nullopt);
      return received(id, false, kNoText);
    case SharedItem::Kind::link:
      if (ShareLimits::isWebAddress(item.url)) return complete(item, std::nullopt);
      return received(id, false, kNotWebAddress);
    case SharedItem::Kind::file:
      break;
  }
  if (!item.fileSize || *item.fileSize <= 0 || !item.fileName || !item.sha256 || item.sha256->data.size() != 32)
    return received(id, false, kDetailsMissing);
  const std::int64_t limit = ShareLimits::maxBytes(item);
  if (limit < *item.fileSize) return received(id, false, "That file is over " + ShareLimits::limitText(limit) + " MB.");
  if (const auto it = active_.find(id); it != active_.end()) {
    // Where it goes on from is where the writer got to; a file it could not write
    // starts again from nothing.
    settle();
    if (!it->second.landing->failed) return resumeFrom(id, it->second.written);
    fail(id, kCouldNotSaveFile, std::nullopt);
  }
  // No phone holds more than a few handles and gigabytes of promises at once.
  if (active_.size() >= kMostActive) return received(id, false, kCouldNotSaveFile);

  const fs::path p = partial(id);
  std::error_code ec;
  std::int64_t start = 0;
  const auto size = fs::file_size(p, ec);
  if (!ec) start = static_cast<std::int64_t>(size);
  if (start > *item.fileSize) start = 0;
  // What is still to come must fit.
  if (freeSpace)
    if (const auto free = freeSpace(root_); free && *free < std::uint64_t(*item.fileSize - start))
      return received(id, false, kCouldNotSaveFile);
  // Read and written: kept bytes are read into the digest.
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return received(id, false, kCouldNotSaveFile);
  // A file longer than announced starts again from nothing; failures here only tidy.
  // A file already as long as what is kept is left as it is: cutting a file to
  // nothing, even one that is empty, has the file system write it all out when it
  // is closed.
  if (!ec && static_cast<std::int64_t>(size) > start && ::ftruncate(fd, start) != 0) errno = 0;
  Sha256Hasher digest;
  // What is kept is read once, into the digest the chunks to come go on with; kept
  // bytes that cannot be read are sent again.
  if (start > 0 && !digestFront(fd, start, digest)) {
    digest = Sha256Hasher();
    start = 0;
    if (::ftruncate(fd, 0) != 0) errno = 0;
  }
  ::lseek(fd, 0, SEEK_END);
  auto landing = std::make_unique<Landing>();
  landing->fd = fd;
  landing->digest = std::move(digest);
  active_[id] = Entry{item, std::move(landing), start, 0, now()};
  tell(Event{Event::Kind::started, item, id});
  return resumeFrom(id, start);
}

std::optional<ShareMessage> ShareReceiver::chunk(const Uuid& id, std::int64_t offset, std::string data) {
  const auto it = active_.find(id);
  if (it == active_.end()) return std::nullopt;
  Entry& entry = it->second;
  if (entry.landing->failed) return fail(id, kCouldNotSaveFile, std::nullopt);
  if (offset < entry.written) return std::nullopt;  // already here, e.g. sent again after a resume
  if (offset > entry.written) return fail(id, kGap, std::nullopt);
  const std::int64_t end = entry.written + static_cast<std::int64_t>(data.size());
  if (end > entry.item.fileSize.value_or(0)) return fail(id, kBiggerThanSaid, std::nullopt);
  if (!writer_) writer_ = std::make_unique<Writer>();
  writer_->write(*entry.landing, std::move(data));
  entry.written = end;
  const std::int64_t size = *entry.item.fileSize;
  const double fraction = double(entry.written) / (size < 2 ? 1.0 : double(size));
  const bool report = fraction >= 1.0 || fraction - entry.reported >= 0.02;
  if (report) entry.reported = fraction;
  entry.touched = now();
  if (report) tell(Event{Event::Kind::progress, {}, id, fraction});
  return std::nullopt;
}

ShareMessage ShareReceiver::end(const Uuid& id) {
  const auto it = active_.find(id);
  if (it == active_.end()) return stored(id) ? received(id, true, kAlreadyHere) : received(id, false, kLostTrack);
  settle();
  if (it->second.landing->failed) return fail(id, kCouldNotSaveFile, std::nullopt);
  Entry entry = std::move(it->second);
  active_.erase(it);
  ::close(entry.landing->fd);
  const fs::path p = partial(id);
  bool verified = entry.item.fileSize == entry.written;
  if (verified) try {
      const Sha256Digest digest = entry.landing->digest.finish();
      verified =
          std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()) == entry.item.sha256->data;
    } catch (const std::exception&) {
      verified = false;
    }
  std::error_code ec;
  if (!verified) {
    fs::remove(p, ec);
    tell(Event{Event::Kind::failed, entry.item, id, 0, std::nullopt, std::string(kDamagedEvent)});
    return received(id, false, kDamaged);
  }
  const fs::path destination = folder(id) / ShareLimits::safeFileName(entry.item.fileName.value_or("document"));
  fs::create_directories(folder(id), ec);
  if (!ec) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    fs::rename(p, destination, ec);
  }
  if (ec) return fail(id, kCouldNotSaveFile, entry.item);
  return complete(entry.item, destination);
}

ShareMessage ShareReceiver::complete(const SharedItem& item, std::optional<fs::path> file) {
  try {
    fs::create_directories(folder(item.id));
    writeFileAtomically(folder(item.id) / "item.json", linkText(item.toLink()));
  } catch (const std::exception&) {
    return received(item.id, false, kCouldNotSave);
  }
  tell(Event{Event::Kind::completed, item, item.id, 0, std::move(file)});
  return received(item.id, true, kStored);
}

ShareMessage ShareReceiver::fail(const Uuid& id, std::string_view message, const std::optional<SharedItem>& item) {
  std::optional<SharedItem> reported = item;
  if (const auto it = active_.find(id); it != active_.end()) {
    settle();  // the writer lets go of the file first
    ::close(it->second.landing->fd);
    reported = it->second.item;
    active_.erase(it);
  }
  std::error_code ignored;
  fs::remove(partial(id), ignored);  // the next offer starts again from 0
  if (reported) tell(Event{Event::Kind::failed, *reported, id, 0, std::nullopt, std::string(message)});
  return received(id, false, message);
}

}  // namespace brevanto
