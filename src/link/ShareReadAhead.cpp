#include "link/ShareReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevanto {

namespace {

// Up to `size` bytes from `at`, fewer at the file's end or where it cannot be read.
std::size_t readAt(int fd, char* to, std::size_t size, std::int64_t at) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(at) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

// What the owner and the reading threads share, under `mutex`: the chunks queued, in
// the file's order. The threads take them in turn from `started`; the owner takes the
// front once it is done. A chunk a thread works on is never the front taken, so the
// deque (which keeps its elements in place as they are added and the front dropped)
// holds it where the thread found it.
struct ShareReadAhead::State {
  struct Job {
    std::int64_t offset = 0;
    std::size_t size = 0;
    Make make;
    bool done = false;
    std::size_t got = 0;
    std::string sent = {};
    std::exception_ptr failed = {};
  };
  int fd = -1;
  std::size_t chunkBytes = 0;
  std::int64_t queuedTo = 0;  // where the next chunk queued starts
  std::int64_t end = 0;
  bool ended = false;  // a chunk came out short: nothing more is queued or taken
  Queue queue;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  std::size_t started = 0;  // of `jobs`, those a thread took
  bool stopping = false;
  std::vector<std::thread> threads;
};

ShareReadAhead::ShareReadAhead(const std::filesystem::path& file, std::int64_t from, std::size_t chunkBytes,
                               Queue queue)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (s.fd < 0 || ::fstat(s.fd, &st) != 0) {
    const int error = errno;
    if (s.fd >= 0) ::close(s.fd);
    throw std::system_error(error, std::generic_category(), "The file to send cannot be read");
  }
  ::posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  s.chunkBytes = std::max<std::size_t>(1, chunkBytes);
  s.queuedTo = std::max<std::int64_t>(0, from);
  s.end = static_cast<std::int64_t>(st.st_size);
  s.queue = std::move(queue);
  for (std::size_t i = 0; i < kThreads; ++i) s.threads.emplace_back([this] { run(); });
}

ShareReadAhead::~ShareReadAhead() {
  State& s = *state_;
  {
    const std::scoped_lock lock(s.mutex);
    s.stopping = true;
  }
  s.changed.notify_all();
  for (auto& thread : s.threads) thread.join();
  ::close(s.fd);
}

void ShareReadAhead::run() {
  ::pthread_setname_np(::pthread_self(), "share read");
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return s.stopping || s.started < s.jobs.size(); });
    if (s.stopping) return;
    State::Job& job = s.jobs[s.started++];
    lock.unlock();
    std::size_t got = 0;
    std::string sent;
    std::exception_ptr failed;
    try {
      sent = job.make(job.size, [&](char* to) { return got = readAt(s.fd, to, job.size, job.offset); });
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    job.got = got;
    job.sent = std::move(sent);
    job.failed = failed;
    job.done = true;
    s.changed.notify_all();
  }
}

void ShareReadAhead::queueAhead() {
  State& s = *state_;
  for (;;) {
    std::int64_t offset = 0;
    std::size_t size = 0;
    {
      const std::scoped_lock lock(s.mutex);
      if (s.ended || s.jobs.size() >= kAhead || s.queuedTo >= s.end) return;
      offset = s.queuedTo;
      size = static_cast<std::size_t>(std::min<std::int64_t>(s.end - offset, std::int64_t(s.chunkBytes)));
    }
    Make make = s.queue(offset, size);  // on this thread, in order
    {
      const std::scoped_lock lock(s.mutex);
      s.jobs.push_back({offset, size, std::move(make)});
      s.queuedTo = offset + static_cast<std::int64_t>(size);
    }
    s.changed.notify_all();
  }
}

std::optional<ShareReadAhead::Chunk> ShareReadAhead::next() {
  queueAhead();
  State& s = *state_;
  State::Job job;
  {
    std::unique_lock lock(s.mutex);
    if (s.ended || s.jobs.empty()) return std::nullopt;
    s.changed.wait(lock, [&] { return s.jobs.front().done; });
    job = std::move(s.jobs.front());
    s.jobs.pop_front();
    --s.started;
    if (job.failed || job.got < job.size) s.ended = true;
  }
  if (job.failed) std::rethrow_exception(job.failed);
  queueAhead();  // read on while this one is sent
  if (job.got == 0) return std::nullopt;
  return Chunk{job.offset, job.got, std::move(job.sent)};
}

}  // namespace brevanto
