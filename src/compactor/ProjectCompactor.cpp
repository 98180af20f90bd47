/*
 * Carries a compaction from the first refusal check to the final outcome and keeps takes and
 * editors away meanwhile. run() asks blockReason(), enters the project in the process-wide set and
 * plans; then it takes the folder lock and the open lock and checks again before runJobs()
 * rewrites the files one after another. The set stops a second run in this process, while the
 * locks are what other processes see. Leaving run() by any path gives up the locks and the place
 * in the set.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include <QString>

#include "compactor/ProjectCompactor.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "storage/StorageNames.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

bool entryExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An exclusive lock on the bundle folder itself: the one a take holds on the folder
// it records into, so no take starts in a project being rewritten.
class BundleFolderLock {
 public:
  // "held" means someone else has the lock, "unsupported" that the folder can't be opened or
  // locked at all. Callers stop only on "held", so a file system without such locks doesn't
  // prevent a run.
  enum class Outcome { locked, held, unsupported };
  explicit BundleFolderLock(const fs::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      outcome_ = Outcome::unsupported;
      return;
    }
    int r = 0;
    // LOCK_NB makes a held lock answer at once instead of waiting; only a call broken off by a
    // signal is repeated.
    do r = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) return;
    // errno is read before close(), which may change it.
    outcome_ = errno == EWOULDBLOCK ? Outcome::held : Outcome::unsupported;
    ::close(fd_);
    fd_ = -1;
  }
  ~BundleFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  BundleFolderLock(const BundleFolderLock&) = delete;
  BundleFolderLock& operator=(const BundleFolderLock&) = delete;
  Outcome outcome() const { return outcome_; }

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::locked;
};

// The bundle's open lock taken exclusive: editors of every process hold it shared
// while they show the project and can't open it while a run holds it. Nothing when
// an editor has it; a holder that can't be made (a read-only folder) holds nothing.
struct OpenLock {
  std::unique_ptr<FileLock> lock;
  bool editorOpen = false;
};
OpenLock takeOpenLock(const fs::path& bundle) {
  OpenLock out;
  try {
    out.lock = FileLock::tryLock(bundle / ProjectBundle::openLockFile, FileLock::Kind::exclusive);
    // No lock and no error means another holder has it. After a FileError both fields keep their
    // defaults, so the caller sees no editor.
    out.editorOpen = !out.lock;
  } catch (const FileError&) {
  }
  return out;
}

bool recording(const ProjectBundle& bundle, const ProjectCompactor::RunEnvironment& env) {
  return (env.takeInProgress && env.takeInProgress()) || entryExists(bundle.url / ProjectBundle::recordingMarkerFile);
}

bool moving(const ProjectBundle& bundle, const ProjectCompactor::RunEnvironment& env) {
  if (entryExists(bundle.url / kTicketFileName)) return true;
  if (env.stagingFolder.empty()) return false;
  std::error_code ec;
  const fs::path parent = fs::weakly_canonical(fs::absolute(bundle.url, ec).lexically_normal().parent_path(), ec);
  const fs::path staging = fs::weakly_canonical(env.stagingFolder, ec);
  // A path that could not be resolved comes back empty, and two empty paths must not count as the
  // same folder.
  return !parent.empty() && parent == staging;
}

}  // namespace

// ---- the set of projects being compacted -----------------------------------------

ProjectCompactorActivity& ProjectCompactorActivity::shared() {
  static ProjectCompactorActivity* instance = new ProjectCompactorActivity;  // kept for the life of the process
  return *instance;
}

std::string ProjectCompactorActivity::key(const fs::path& bundle) {
  std::error_code ec;
  // Works on the text of the path, without following links: "/p/x/../a/" becomes "/p/a".
  fs::path p = fs::absolute(bundle, ec).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::set<std::string> ProjectCompactorActivity::projects() const {
  std::lock_guard lock(mutex_);
  return projects_;
}

bool ProjectCompactorActivity::contains(const fs::path& bundle) const {
  std::lock_guard lock(mutex_);
  return projects_.contains(key(bundle));
}

bool ProjectCompactorActivity::insert(const fs::path& bundle) {
  {
    std::lock_guard lock(mutex_);
    if (!projects_.insert(key(bundle)).second) return false;
  }
  // Sent after the mutex is released: a slot that runs directly may call contains() or projects(),
  // which take the same mutex and would otherwise deadlock.
  emit projectsChanged();
  return true;
}

void ProjectCompactorActivity::remove(const fs::path& bundle) {
  {
    std::lock_guard lock(mutex_);
    if (projects_.erase(key(bundle)) == 0) return;
  }
  emit projectsChanged();
}

// ---- refusals and the run ----------------------------------------------------------

std::optional<std::string> ProjectCompactor::blockReason(const ProjectBundle& bundle, const RunEnvironment& env) {
  // run() calls this before it enters the project in the set; afterwards this line would report
  // the run's own entry. The second look in run() therefore goes through the other checks itself.
  if (Activity::shared().contains(bundle.url)) return std::string(kAlreadyRunning);
  // The folder lock made here is a temporary, released once the condition has been evaluated, so
  // it doesn't stand in the way of the one run() takes later.
  if (recording(bundle, env) || BundleFolderLock(bundle.url).outcome() == BundleFolderLock::Outcome::held)
    return std::string(kWaitsForRecording);
  if (moving(bundle, env)) return std::string(kWaitsForMove);
  if ((env.editorOpen && env.editorOpen(bundle.url)) || takeOpenLock(bundle.url).editorOpen)
    return std::string(kCloseEditor);
  return std::nullopt;
}

ProjectCompactor::Outcome ProjectCompactor::run(const ProjectBundle& bundle, const RunEnvironment& env) {
  if (auto reason = blockReason(bundle, env)) throw CompactError::blocked(*reason);
  Activity& activity = Activity::shared();
  // Of two threads that both got past blockReason(), only one gets true here.
  if (!activity.insert(bundle.url)) throw CompactError::blocked(std::string(kAlreadyRunning));
  struct Leave {
    Activity& activity;
    const fs::path& url;
    // Runs on every exit, exceptions included; without it the project would count as busy until
    // the process ends.
    ~Leave() { activity.remove(url); }
  } leave{activity, bundle.url};

  JobBoard& board = env.board ? *env.board : JobBoard::shared();
  JobHandle job =
      board.start(std::string(kJobKind), bundle.name(), Activity::key(bundle.url), std::string(kPlanningPhase));
  // The files' jobs stop on the caller's stop or on a cancel of the run's job.
  RunEnvironment stoppable = env;
  std::stop_source stop;
  // If the caller's token is stopped already, this callback runs at once, so the jobs begin with a
  // stopped token.
  const std::stop_callback callerStop(env.job.stop, [&] { stop.request_stop(); });
  const auto cancelled = job.onCancel([&] { stop.request_stop(); });
  stoppable.job.stop = stop.get_token();
  try {
    const Plan plan = ProjectCompactor::plan(bundle);

    // Planning took a while: look again, now holding what keeps takes and editors out.
    const BundleFolderLock folderLock(bundle.url);
    if (recording(bundle, env) || folderLock.outcome() == BundleFolderLock::Outcome::held)
      throw CompactError::blocked(std::string(kWaitsForRecording));
    if (moving(bundle, env)) throw CompactError::blocked(std::string(kWaitsForMove));
    // Both locks live to the end of the try block: they cover all of runJobs(), and on an
    // exception they are released before the handler runs.
    const OpenLock openLock = takeOpenLock(bundle.url);
    if ((env.editorOpen && env.editorOpen(bundle.url)) || openLock.editorOpen)
      throw CompactError::blocked(std::string(kCloseEditor));

    Outcome outcome = runJobs(bundle, plan, stoppable, [&](const std::string& name, double fraction) {
      job.report(std::string(kRewritingPhase) + " " + name, fraction);
    });
    // A stop is not an error: files rewritten before it stay rewritten, and the outcome is
    // returned either way.
    if (stop.stop_requested())
      job.cancelled(std::string(kStoppedSentence));
    else
      job.succeed(outcomeJson(outcome));
    return outcome;
  } catch (const std::exception& e) {
    job.fail(e.what());
    throw;
  }
}

nlohmann::json ProjectCompactor::outcomeJson(const Outcome& outcome) {
  return {{"bytesBefore", outcome.bytesBefore},
          {"bytesAfter", outcome.bytesAfter},
          {"rewritten", outcome.rewritten},
          {"leftAsTheyWere", outcome.leftAsTheyWere}};
}

ProjectCompactor::Outcome ProjectCompactor::runJobs(const ProjectBundle& bundle, const Plan& plan,
                                                    const RunEnvironment& env,
                                                    const std::function<void(const std::string&, double)>& progress) {
  Outcome outcome;
  outcome.bytesBefore = plan.bytesBefore;
  const std::size_t files = plan.cameraFiles.size() + plan.pcmAudio.size();
  const auto starting = [&](const std::string& name) {
    // Files left as they were count as done too: with four files, the third starts at 2 / 4 = 0.5.
    // The divisor can't be 0, since this is called only for a planned file.
    if (progress) progress(name, static_cast<double>(outcome.rewritten.size() + outcome.leftAsTheyWere.size()) / files);
  };
  auto done = [&](const std::string& name, const std::optional<std::string>& failure) {
    if (failure)
      outcome.leftAsTheyWere.push_back(name + " (" + *failure + ")");
    else
      outcome.rewritten.push_back(name);
    if (env.onFile) env.onFile(name, failure);
  };
  for (const auto& name : plan.cameraFiles) {
    const auto found = plan.keepRanges.find(name);
    const std::vector<Range> keep = found == plan.keepRanges.end() ? plan.usedRanges : found->second;
    starting(name);
    // The check gets the same ranges as the rewrite, so edits saved since the planning are held
    // against what the new file was told to keep.
    done(name, replaceCamera(
                   bundle.url / name, keep, [&] { return stillFits(bundle, name, keep); }, env.job));
  }
  for (const auto& name : plan.pcmAudio) {
    starting(name);
    done(name, replaceAudio(bundle.url / name, env.job));
  }
  outcome.bytesAfter = ProjectBundle::byteSize(bundle.url);
  qCInfo(Log::app()).noquote() << QString::fromStdString(outcomeLogLine(bundle, outcome));
  return outcome;
}

std::string ProjectCompactor::outcomeLogLine(const ProjectBundle& bundle, const Outcome& outcome) {
  const std::int64_t back = outcome.bytesBefore - outcome.bytesAfter;
  // Rounds down: 2,999,999 bytes give 2 MB, and a project that grew gives 0.
  const std::int64_t megabytes = back < 1 ? 0 : back / 1'000'000;
  std::string line = fmt::format("Zure Vavar {}: {} MB back; {}", printable(bundle.name()), megabytes,
                                 printable(fmt::format("{}", fmt::join(outcome.rewritten, ","))));
  if (!outcome.leftAsTheyWere.empty())
    line += "; failed " + printable(fmt::format("{}", fmt::join(outcome.leftAsTheyWere, ",")), 4000);
  return line;
}

}  // namespace brevanto
