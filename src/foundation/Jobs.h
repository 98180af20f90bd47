#pragma once
// Thread: any. The one record of long work (a transcription, an export, a compaction,
// a dub, a flow run ...): what it is, its phase, how far it is, a cancel its owner
// honours, and at the end its result or the sentence of its failure. Owners keep their
// own work and queue order and report through a `JobHandle` from whatever thread they
// run on; windows and tools read the same records from the board.
//
// The board lists every live job and keeps a finished one for a while, so that a
// status answer given after the end still finds it. An owner that must answer for its
// jobs longer (for as long as the program runs) keeps their handles: a handle's record
// stays readable as long as the handle lives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevanto {

struct Job {
  enum class State { running, succeeded, failed, cancelled };

  std::uint64_t id = 0;
  std::string kind;                // what it is, one word: "transcription", "export" ...
  std::string title;               // for the person: the project's or the file's name
  std::string key;                 // the owner's own name for it (a folder, a job id), for look-ups
  std::string phase;               // what it does now, as the owner words it
  std::optional<double> fraction;  // 0...1; absent while unknown
  // Work the owner counts (the lines of a dub): so many done of so many; the fraction
  // follows from them once there is a total.
  struct Steps {
    int done = 0;
    int total = 0;
    bool operator==(const Steps&) const = default;
  };
  std::optional<Steps> steps;
  State state = State::running;
  bool cancelRequested = false;
  nlohmann::json result;  // once succeeded: what the work made (a path, a record), or null
  std::string failure;    // once failed or cancelled: the sentence for the person
  std::chrono::steady_clock::time_point started{};
  std::optional<std::chrono::steady_clock::time_point> finished;
  std::uint64_t revision = 0;  // rises with every change, so a late copy can be told from a newer one

  bool running() const { return state == State::running; }
  bool operator==(const Job&) const = default;
};

std::string_view toText(Job::State state);

class JobBoard;

// The owner's side of one job. Move-only; every member may be called from any thread.
// Reports after the end are ignored: the first of succeed, fail and cancelled wins.
// A handle let go while its job runs ends the job as cancelled when a cancel was asked
// for, else as failed with kAbandoned.
class JobHandle {
 public:
  static constexpr std::string_view kAbandoned = "The work ended before it could finish.";

  JobHandle() = default;
  JobHandle(JobHandle&&) noexcept = default;
  JobHandle& operator=(JobHandle&& other) noexcept;
  ~JobHandle();

  explicit operator bool() const { return entry_ != nullptr; }
  std::uint64_t id() const;
  // The record as it is now (an empty record for an empty handle).
  Job record() const;

  void setPhase(std::string phase);
  // Clamped to 0...1; nothing makes it unknown again.
  void setFraction(std::optional<double> fraction);
  void report(std::string phase, std::optional<double> fraction);
  // The phase with the counted steps, and the fraction they make when there is a total.
  void report(std::string phase, Job::Steps steps);

  void succeed(nlohmann::json result = nullptr);
  void fail(std::string sentence);
  // Ends the job as cancelled, with the owner's sentence for it.
  void cancelled(std::string sentence);

  // Asks the job to stop, as a cancel on the board does: for an owner that stops its
  // own work (its window closed). Nothing once the job has ended.
  void requestCancel();
  // Whether a cancel was asked for; the token for work that takes one; a call made once
  // when a cancel is asked for (at once when it already was), on the asking thread.
  bool cancelRequested() const;
  std::stop_token stopToken() const;
  std::stop_callback<std::function<void()>> onCancel(std::function<void()> call) const;

 private:
  friend class JobBoard;
  struct Entry;
  explicit JobHandle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
  void change(const std::function<void(Job&)>& change);
  void end(Job::State state, nlohmann::json result, std::string failure);
  void abandon();

  std::shared_ptr<Entry> entry_;
};

class JobBoard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Listener = std::function<void(const Job&)>;

  static constexpr std::chrono::minutes kKeepFinished{30};
  static constexpr std::size_t kMostFinishedKept = 200;

  // The board of this process, which windows and tools read.
  static JobBoard& shared();

  explicit JobBoard(std::chrono::steady_clock::duration keepFinished = kKeepFinished, Clock now = {});
  ~JobBoard();
  JobBoard(const JobBoard&) = delete;
  JobBoard& operator=(const JobBoard&) = delete;

  // A new running job, listed from now on.
  JobHandle start(std::string kind, std::string title, std::string key = {}, std::string phase = {});

  // A listed job: live, or finished within the while finished jobs are kept.
  std::optional<Job> job(std::uint64_t id) const;
  // The newest listed job of a kind with the owner's key.
  std::optional<Job> latest(std::string_view kind, std::string_view key) const;
  // The listed jobs (of one kind, when given), oldest first.
  std::vector<Job> jobs(std::string_view kind = {}) const;

  // Asks a running job's owner to stop. False when no running job has that id.
  bool cancel(std::uint64_t id);

  // Called after every change of every job with the record as it became, on the thread
  // that changed it. Calls stop when the subscription goes; its destruction waits for a
  // call under way on another thread.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

   private:
    friend class JobBoard;
    struct Slot;
    explicit Subscription(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
  };
  [[nodiscard]] Subscription subscribe(Listener listener);

 private:
  friend class JobHandle;
  struct Shared;
  static bool askToStop(Shared& board, const std::shared_ptr<JobHandle::Entry>& entry);
  std::shared_ptr<Shared> shared_;
};

}  // namespace brevanto
