/*
 * Keeps a record for each piece of long work and tells listeners when it changes. A handle writes
 * the record and a board lists it, both through one shared entry. A change is made under the
 * board's mutex, raises the revision and is copied; the copy goes to the listeners on the same
 * thread once the mutex is released. Two threads may therefore deliver their copies out of order,
 * and the revision tells which is newer. The first end of a job is final.
 */
#include "foundation/Jobs.h"

#include <algorithm>
#include <mutex>

namespace brevanto {

std::string_view toText(Job::State state) {
  switch (state) {
    case Job::State::running:
      return "running";
    case Job::State::succeeded:
      return "succeeded";
    case Job::State::failed:
      return "failed";
    case Job::State::cancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enum, since each named state returns above.
  return "running";
}

struct JobBoard::Subscription::Slot {
  // Recursive, so that a listener may end its own subscription.
  std::recursive_mutex mutex;
  bool alive = true;
  Listener listener;
};

// `mutex` guards the records and `listed`; `listenersMutex` guards `listeners`. The two are not
// held together here, which leaves no lock order to keep between them.
struct JobBoard::Shared {
  mutable std::mutex mutex;
  std::uint64_t nextId = 1;
  std::chrono::steady_clock::duration keepFinished;
  Clock now;
  std::vector<std::shared_ptr<JobHandle::Entry>> listed;  // oldest first

  std::mutex listenersMutex;
  std::vector<std::shared_ptr<Subscription::Slot>> listeners;

  // Drops finished jobs kept longer than the while, and the oldest beyond the count.
  void prune(std::chrono::steady_clock::time_point at);
  // Outside `mutex`: a listener may read the board.
  void notify(const Job& job);
};

struct JobHandle::Entry {
  // Keeps the mutex and the listeners alive for a handle that outlives its `JobBoard`.
  std::shared_ptr<JobBoard::Shared> board;
  Job job;
  std::stop_source stop;
};

// The caller holds `mutex`. A running job has no `finished` time, so neither pass drops it. With a
// keep time of zero, a job leaves the list in the very call that ends it.
void JobBoard::Shared::prune(std::chrono::steady_clock::time_point at) {
  std::erase_if(listed,
                [&](const auto& entry) { return entry->job.finished && at - *entry->job.finished >= keepFinished; });
  std::size_t finished = std::ranges::count_if(listed, [](const auto& entry) { return !entry->job.running(); });
  // The list is in order of start, so the excess goes by earliest start, not earliest end: with
  // 203 finished jobs, the first three finished ones in the list are erased.
  for (auto it = listed.begin(); finished > kMostFinishedKept && it != listed.end();) {
    if ((*it)->job.running()) {
      ++it;
      continue;
    }
    it = listed.erase(it);
    --finished;
  }
}

void JobBoard::Shared::notify(const Job& job) {
  std::vector<std::shared_ptr<Subscription::Slot>> slots;
  {
    std::lock_guard lock(listenersMutex);
    std::erase_if(listeners, [](const auto& slot) {
      std::lock_guard slotLock(slot->mutex);
      return !slot->alive;
    });
    // Calling from a copy leaves `listenersMutex` free, so a listener may subscribe, and keeps
    // each slot alive while its listener runs.
    slots = listeners;
  }
  for (const auto& slot : slots) {
    std::lock_guard slotLock(slot->mutex);
    // Checked again because a subscription may have ended since the copy was made, even through an
    // earlier listener in this loop.
    if (slot->alive) slot->listener(job);
  }
}

// ---- the handle ---------------------------------------------------------------------

JobHandle& JobHandle::operator=(JobHandle&& other) noexcept {
  if (this != &other) {
    // The job held so far must be ended first; merely replacing the pointer would leave it listed
    // as running for good.
    abandon();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

JobHandle::~JobHandle() { abandon(); }

// Harmless after a normal end, because `end` ignores a job that is no longer running; a moved-from
// handle has no entry and returns at once.
void JobHandle::abandon() {
  if (!entry_) return;
  if (cancelRequested())
    end(Job::State::cancelled, nullptr, std::string(kAbandoned));
  else
    end(Job::State::failed, nullptr, std::string(kAbandoned));
  entry_.reset();
}

// Read without the lock: the id is set before the handle exists and stays the same afterwards.
std::uint64_t JobHandle::id() const { return entry_ ? entry_->job.id : 0; }

Job JobHandle::record() const {
  if (!entry_) return {};
  std::lock_guard lock(entry_->board->mutex);
  return entry_->job;
}

// `apply` runs with the board's mutex held, and that mutex is not recursive, so it must not call
// back into the board or a handle.
void JobHandle::change(const std::function<void(Job&)>& apply) {
  if (!entry_) return;
  Job snapshot;
  {
    std::lock_guard lock(entry_->board->mutex);
    if (!entry_->job.running()) return;
    const Job before = entry_->job;
    apply(entry_->job);
    // An edit that alters nothing raises no revision and sends no notice: setting 1.5 on a job
    // already at 1.0 clamps to 1.0 and stops here.
    if (entry_->job == before) return;
    ++entry_->job.revision;
    snapshot = entry_->job;
  }
  entry_->board->notify(snapshot);
}

void JobHandle::setPhase(std::string phase) {
  change([&](Job& job) { job.phase = std::move(phase); });
}

void JobHandle::setFraction(std::optional<double> fraction) {
  if (!fraction) return;
  change([&](Job& job) { job.fraction = std::clamp(*fraction, 0.0, 1.0); });
}

void JobHandle::report(std::string phase, std::optional<double> fraction) {
  change([&](Job& job) {
    job.phase = std::move(phase);
    if (fraction) job.fraction = std::clamp(*fraction, 0.0, 1.0);
  });
}

void JobHandle::end(Job::State state, nlohmann::json result, std::string failure) {
  if (!entry_) return;
  Job snapshot;
  {
    const auto& board = entry_->board;
    std::lock_guard lock(board->mutex);
    if (!entry_->job.running()) return;
    const auto at = board->now();
    entry_->job.state = state;
    entry_->job.result = std::move(result);
    entry_->job.failure = std::move(failure);
    // Failed and cancelled jobs keep the last fraction they reported.
    if (state == Job::State::succeeded) entry_->job.fraction = 1.0;
    entry_->job.finished = at;
    ++entry_->job.revision;
    snapshot = entry_->job;
    // May unlist the job that just ended; the handle's entry still holds its record.
    board->prune(at);
  }
  entry_->board->notify(snapshot);
}

void JobHandle::report(std::string phase, Job::Steps steps) {
  change([&](Job& job) {
    job.phase = std::move(phase);
    job.steps = steps;
    // 3 of 12 gives 0.25 and 15 of 12 is clamped to 1.0. Without a total the earlier fraction
    // stays, which also avoids dividing by zero.
    if (steps.total > 0) job.fraction = std::clamp(double(steps.done) / steps.total, 0.0, 1.0);
  });
}

void JobHandle::succeed(nlohmann::json result) { end(Job::State::succeeded, std::move(result), {}); }
void JobHandle::fail(std::string sentence) { end(Job::State::failed, nullptr, std::move(sentence)); }
void JobHandle::cancelled(std::string sentence) { end(Job::State::cancelled, nullptr, std::move(sentence)); }

bool JobHandle::cancelRequested() const { return entry_ && entry_->stop.stop_requested(); }

std::stop_token JobHandle::stopToken() const { return entry_ ? entry_->stop.get_token() : std::stop_token{}; }

// A `stop_callback` can be neither copied nor moved, so it is built directly in the caller's
// variable. The caller must keep it: destroying it withdraws the call. With an empty handle the
// token has no stop state and the call does not run.
std::stop_callback<std::function<void()>> JobHandle::onCancel(std::function<void()> call) const {
  return std::stop_callback<std::function<void()>>(stopToken(), std::move(call));
}

// ---- the board ----------------------------------------------------------------------

JobBoard& JobBoard::shared() {
  static JobBoard board;
  return board;
}

JobBoard::JobBoard(std::chrono::steady_clock::duration keepFinished, Clock now) : shared_(std::make_shared<Shared>()) {
  shared_->keepFinished = keepFinished;
  shared_->now = now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); });
}

// Handles may outlive the board: their records stay theirs, and nothing lists them.
JobBoard::~JobBoard() = default;

JobHandle JobBoard::start(std::string kind, std::string title, std::string key, std::string phase) {
  auto entry = std::make_shared<JobHandle::Entry>();
  entry->board = shared_;
  Job snapshot;
  {
    std::lock_guard lock(shared_->mutex);
    const auto at = shared_->now();
    // Ids begin at 1, which leaves 0 to mean no job in `JobHandle::id` and `askToStop`.
    entry->job.id = shared_->nextId++;
    entry->job.kind = std::move(kind);
    entry->job.title = std::move(title);
    entry->job.key = std::move(key);
    entry->job.phase = std::move(phase);
    entry->job.started = at;
    shared_->prune(at);
    shared_->listed.push_back(entry);
    snapshot = entry->job;
  }
  // Listeners hear of the job before the caller has its handle, so one may cancel it by id and the
  // handle then arrives with the cancel already asked for.
  shared_->notify(snapshot);
  return JobHandle(std::move(entry));
}

std::optional<Job> JobBoard::job(std::uint64_t id) const {
  std::lock_guard lock(shared_->mutex);
  // No timer drops old jobs, so each look-up prunes first; otherwise an expired job would be found
  // until another one started or ended.
  shared_->prune(shared_->now());
  for (const auto& entry : shared_->listed)
    if (entry->job.id == id) return entry->job;
  return std::nullopt;
}

std::optional<Job> JobBoard::latest(std::string_view kind, std::string_view key) const {
  std::lock_guard lock(shared_->mutex);
  shared_->prune(shared_->now());
  // Searched from the back, so of several jobs with the same kind and key the one started last is
  // returned.
  for (auto it = shared_->listed.rbegin(); it != shared_->listed.rend(); ++it)
    if ((*it)->job.kind == kind && (*it)->job.key == key) return (*it)->job;
  return std::nullopt;
}

std::vector<Job> JobBoard::jobs(std::string_view kind) const {
  std::lock_guard lock(shared_->mutex);
  shared_->prune(shared_->now());
  std::vector<Job> out;
  for (const auto& entry : shared_->listed)
    if (kind.empty() || entry->job.kind == kind) out.push_back(entry->job);
  return out;
}

// Marks a running job's cancel and tells the listeners, then runs the owner's cancel
// calls here, after the board is told, so an owner that ends its job from one reports
// the end after the ask.
bool JobBoard::askToStop(Shared& board, const std::shared_ptr<JobHandle::Entry>& entry) {
  Job snapshot;
  {
    std::lock_guard lock(board.mutex);
    if (!entry->job.running()) return false;
    if (!entry->job.cancelRequested) {
      entry->job.cancelRequested = true;
      ++entry->job.revision;
      snapshot = entry->job;
    }
  }
  // The id is still 0 when the cancel had been asked for before, so a repeated ask sends no second
  // notice yet still returns true.
  if (snapshot.id) board.notify(snapshot);
  entry->stop.request_stop();
  return true;
}

void JobHandle::requestCancel() {
  if (entry_) JobBoard::askToStop(*entry_->board, entry_);
}

bool JobBoard::cancel(std::uint64_t id) {
  // Holds the entry once the lock is released, even if it is pruned meanwhile. The lock must go
  // first because `askToStop` takes the same mutex.
  std::shared_ptr<JobHandle::Entry> found;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& entry : shared_->listed)
      if (entry->job.id == id) found = entry;
  }
  return found && askToStop(*shared_, found);
}

JobBoard::Subscription JobBoard::subscribe(Listener listener) {
  auto slot = std::make_shared<Subscription::Slot>();
  slot->listener = std::move(listener);
  std::lock_guard lock(shared_->listenersMutex);
  shared_->listeners.push_back(slot);
  return Subscription(std::move(slot));
}

JobBoard::Subscription& JobBoard::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Takes over the old slot, and its destructor marks that slot dead at the end of this block.
    // The board also holds the slot, so dropping the pointer alone would leave the old listener
    // being called.
    Subscription gone(std::move(*this));
    slot_ = std::move(other.slot_);
  }
  return *this;
}

JobBoard::Subscription::~Subscription() {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  // The slot, with whatever its listener captured, stays in the board's list until the next
  // `notify` sweeps it out.
  slot_->alive = false;
}

}  // namespace brevanto
