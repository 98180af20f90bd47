#pragma once
// Thread: moves run one at a time on the queue's own worker thread (submit), or on
// the caller's thread (move). The one component that moves a project bundle from
// one folder into another: it copies, reads every file of the copy back from the
// device and compares it with the original, and only then removes the original.
// Each submitted move is a job on the board (kind "offload", keyed by the bundle's
// folder) from the moment it is queued: waiting, copying with the share of bytes
// copied, checking, then the bundle's new place or the failure's sentence. A cancel
// there stops the move (or, while it waits its turn, keeps it from starting) as the
// queue's own stop does, the original left as it was.

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "foundation/Error.h"
#include "foundation/Jobs.h"
#include "model/project/ProjectBundle.h"
#include "storage/FileOps.h"

namespace brevanto {

class OffloadQueue {
 public:
  // The queue's own failures. Every other failure is a FileError or MoveCancelled.
  class OffloadError : public Error {
   public:
    enum class Kind { verificationFailed, destinationUnavailable, sourceChanged, linkLeavesProject, projectOpen };
    static OffloadError verificationFailed(const std::string& subPath);
    static OffloadError destinationUnavailable();
    static OffloadError sourceChanged();
    static OffloadError linkLeavesProject(const std::string& subPath);
    // An editor has the project open (it holds the bundle's open lock): nothing was
    // done, and the move is for later.
    static OffloadError projectOpen();
    Kind kind() const { return kind_; }
    const std::string& subPath() const { return subPath_; }

   private:
    OffloadError(Kind kind, std::string subPath, const std::string& sentence)
        : Error(sentence), kind_(kind), subPath_(std::move(subPath)) {}
    Kind kind_;
    std::string subPath_;
  };

  class MoveCancelled : public Error {
   public:
    MoveCancelled() : Error("The move was stopped.") {}
  };

  struct Environment {
    // Returns once no take is being recorded, or once `stop` is requested. The
    // default never waits.
    std::function<void(std::stop_token)> waitWhileRecording;
    std::shared_ptr<FileOps> files;
    // Where submitted moves are listed; null: the process's board.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view kJobKind = "offload";
  static constexpr std::string_view kWaitingPhase = "waiting";
  static constexpr std::string_view kCopyingPhase = "copying";
  static constexpr std::string_view kCheckingPhase = "checking";

  // Told of a move's phase and of the share of its bytes copied so far (absent when
  // unknown); on the thread the move runs on.
  using Progress = std::function<void(std::string_view phase, std::optional<double> fraction)>;

  // A finished move: the bundle at its new place, or what went wrong.
  using Outcome = std::variant<ProjectBundle, std::exception_ptr>;

  OffloadQueue();
  explicit OffloadQueue(Environment environment);
  // Stops a running move (it ends at its next check) and waits for the worker.
  ~OffloadQueue();
  OffloadQueue(const OffloadQueue&) = delete;
  OffloadQueue& operator=(const OffloadQueue&) = delete;

  // Moves a bundle into a destination folder on the calling thread and returns the
  // bundle at its new place. The original is removed only after every file of the
  // copy matched; on every failure it stays as it was, ticket included, and the
  // partial copy is removed. A bundle open in an editor is left as it is; while the
  // move runs, the bundle's open lock (its file made when missing) keeps editors
  // from opening it. Throws OffloadError, FileError or MoveCancelled.
  ProjectBundle move(const ProjectBundle& bundle, const std::filesystem::path& destination, std::stop_token stop = {},
                     const Progress& progress = {});

  // Runs `move` on the worker, after the moves submitted before it, and hands the
  // outcome to `done` on the worker thread. Its job is on the board from now on.
  void submit(ProjectBundle bundle, std::filesystem::path destination, std::function<void(Outcome)> done);

  // The number of bytes read, a colon, and the SHA-256 of the file's contents in
  // lower-case hexadecimal ("0:e3b0c442…" for an empty file). Throws FileError or
  // MoveCancelled.
  std::string fingerprint(const std::filesystem::path& file, std::stop_token stop = {}) const;

  // The first name in the folder at which nothing exists: the name itself, else
  // "Talk 2.brevn", "Talk 3.brevn" …
  static std::filesystem::path freeDestination(const std::string& name, const std::filesystem::path& folder);

  // Removes what earlier moves left in a folder's trash (sources whose removal was
  // interrupted). Errors are ignored; the next call tries again.
  void emptyTrash(const std::filesystem::path& folder);

 private:
  struct Snapshot;
  struct CopyProgress;
  Snapshot snapshot(const std::filesystem::path& source, std::stop_token stop) const;
  void copyTree(const std::filesystem::path& source, const Snapshot& entries, const std::filesystem::path& target,
                std::stop_token stop, const std::function<void(std::int64_t)>& copied);
  // Copies a file and tells whether the copy, read back from the device, matches.
  // `copied` hears each piece's byte count as it is written.
  bool copyAndCheckFile(const std::filesystem::path& from, const std::filesystem::path& to, const FileOps::Entry& entry,
                        std::stop_token stop, const std::function<void(std::int64_t)>& copied);
  std::string fingerprintAsWritten(const std::filesystem::path& file, CopyProgress& progress,
                                   std::stop_token stop) const;
  // The first entry of the original whose copy differs, as its sub-path; nothing
  // when all match (files by fingerprint only when asked). Extra entries in the
  // copy are allowed.
  std::optional<std::string> firstDifference(const std::filesystem::path& source, const Snapshot& entries,
                                             const std::filesystem::path& copy, bool compareFiles,
                                             std::stop_token stop) const;
  bool isOurPartial(const std::filesystem::path& path) const;
  void removeTree(const std::filesystem::path& path) const;
  std::filesystem::path placeCopy(const std::filesystem::path& partial, const std::string& name,
                                  const std::filesystem::path& destination);
  void removeSource(const std::filesystem::path& source);
  void waitForTake(std::stop_token stop) const;
  void worker(std::stop_token stop);

  Environment env_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void(std::stop_token)>> jobs_;
  std::jthread thread_;
};

}  // namespace brevanto
