/*
 * Runs at most one mastering pass per take at a time on a worker thread and shares its outcome
 * with everyone who asked for it. A request is checked against remembered failures, then against
 * running passes, and starts a new pass when neither answers it. The asker that starts a pass also
 * settles it: it clears the running entry, records a failure and closes the board job, while later
 * askers just read the outcome. The maps have no lock, so calls and resumptions must stay on one
 * thread.
 */
#include "voice/MasteringQueue.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Text.h"
#include "generate/SongTakes.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Different spellings of one path share an entry: "a/../b.wav" and "b.wav" give the same key. The
// step is lexical, so symbolic links are not resolved.
std::string keyOf(const fs::path& source) { return fs::absolute(source).lexically_normal().string(); }

std::optional<fs::file_time_type> modifiedTime(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

MasteringQueue& MasteringQueue::shared() {
  static MasteringQueue queue;
  return queue;
}

MasteringQueue::Operation MasteringQueue::pass() {
  return [](fs::path source, fs::path output, std::stop_token stop) {
    return SongMaster::master(source, output, std::move(stop));
  };
}

QCoro::Task<SongMaster::Report> MasteringQueue::master(fs::path source, fs::path output, Operation operation) {
  const std::string key = keyOf(source);
  if (const auto failed = failed_.find(key); failed != failed_.end()) {
    // The same unchanged file failed before in this run: its failure stands.
    if (modifiedTime(source) == failed->second.modified) throw Error(failed->second.sentence);
    // A changed file gets a fresh try, and so does one whose time can't be read, since an empty
    // optional never equals the stored time.
    failed_.erase(failed);
  }
  QFuture<Outcome> pass;
  if (const auto it = running_.find(key); it != running_.end()) {
    pass = it->second;
  } else {
    ++started_;
    JobHandle job = (board_ ? *board_ : JobBoard::shared())
                        .start(std::string(kJobKind), source.filename().string(), key, std::string(kMasteringPhase));
    // Failures leave the worker as a sentence inside the Outcome, so each waiting asker can throw
    // its own Error from it.
    pass = QtConcurrent::run([operation = std::move(operation), source, output, stop = job.stopToken()]() -> Outcome {
      try {
        // A pass that ran to its end before it saw a cancel made its file all the same.
        return operation(source, output, stop);
      } catch (const std::exception& e) {
        if (stop.stop_requested()) return std::string(kStoppedSentence);
        return std::string(e.what());
      }
    });
    // Entered before the first suspension, so a request arriving during the wait joins this pass.
    running_.emplace(key, pass);
    const Outcome done = co_await pass;
    // Removed before any throw below; a leftover entry would hand this finished outcome to later
    // requests.
    running_.erase(key);
    if (const auto* sentence = std::get_if<std::string>(&done); sentence && job.cancelRequested()) {
      // Stopped, not failed: the take is mastered again when next asked for.
      qCInfo(Log::ai(), "mastering %s was stopped", printable(source.filename().string()).c_str());
      job.cancelled(*sentence);
      throw Error(*sentence);
    }
    if (const auto* sentence = std::get_if<std::string>(&done)) {
      if (const auto modified = modifiedTime(source)) failed_[key] = {*modified, *sentence};
      qCWarning(Log::ai(), "mastering %s failed: %s", printable(source.filename().string()).c_str(),
                printable(*sentence).c_str());
      job.fail(*sentence);
      throw Error(*sentence);
    }
    const auto& report = std::get<SongMaster::Report>(done);
    job.succeed({{"file", output.string()}, {"report", report.toJson()}});
    co_return report;
  }
  const Outcome done = co_await pass;
  if (const auto* sentence = std::get_if<std::string>(&done)) throw Error(*sentence);
  co_return std::get<SongMaster::Report>(done);
}

QCoro::Task<> masterAll(fs::path folder, MasteringQueue::Operation operation, MasteringQueue& queue,
                        std::stop_token stop) {
  for (const auto& [letter, take] : SongTakes::generatedFiles(folder)) {
    if (stop.stop_requested()) co_return;
    const fs::path mastered = SongTakes::masteredFile(take);
    std::error_code ec;
    if (fs::exists(mastered, ec)) continue;
    try {
      // The operation is copied for each take, because master() moves it into its worker.
      co_await queue.master(take, mastered, operation);
    } catch (const std::exception&) {
      // The take stays unmastered; the loader lists its generated file.
    }
  }
}

}  // namespace brevanto
