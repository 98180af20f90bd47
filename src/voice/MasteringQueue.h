#pragma once
// Thread: main. Mastering every take of a song job once: one pass per take at a
// time, however many loads ask for it (later askers wait for the pass that runs),
// each pass on a worker thread. A take whose pass failed is not tried again in
// this run while the file is unchanged; the failure is logged once. Each pass is a
// job on the board (kind "mastering", keyed by the take's absolute path) holding the
// mastered file and its report, or the failure. A cancel there stops the running pass
// at its next checkpoint: the job ends as cancelled, its askers hear kStoppedSentence,
// and the take is not held as failed (the next ask masters it again). masterAll's stop
// is the way to stop before the next take.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

#include <QCoro/QCoroTask>
#include <QFuture>

#include "foundation/Jobs.h"
#include "voice/SongMaster.h"

namespace brevanto {

class MasteringQueue {
 public:
  // One pass from a take to its mastered file; runs off the main thread and ends early,
  // throwing, once `stop` is requested.
  using Operation = std::function<SongMaster::Report(std::filesystem::path source, std::filesystem::path output,
                                                     std::stop_token stop)>;

  static MasteringQueue& shared();
  // The mastering pass itself: SongMaster::master from the take to the output.
  static Operation pass();

  // The report of the pass for `source`: the running one when there is one (the
  // output and operation of this request are then not used), else a new one.
  // Throws the pass's failure as an Error with its sentence.
  QCoro::Task<SongMaster::Report> master(std::filesystem::path source, std::filesystem::path output,
                                         Operation operation);
  // How many passes were started in this run.
  int passesStarted() const { return started_; }
  // Where the passes are listed; the process's board unless set.
  void setBoard(JobBoard* board) { board_ = board; }
  static constexpr std::string_view kJobKind = "mastering";
  static constexpr std::string_view kMasteringPhase = "mastering";
  static constexpr std::string_view kStoppedSentence = "Mastering was stopped.";

 private:
  using Outcome = std::variant<SongMaster::Report, std::string>;
  struct Failure {
    std::filesystem::file_time_type modified;
    std::string sentence;
  };
  std::map<std::string, QFuture<Outcome>> running_;
  std::map<std::string, Failure> failed_;
  int started_ = 0;
  JobBoard* board_ = nullptr;
};

// Masters, one after another, every take of the job folder that has no mastered
// file yet; errors are dropped (the take stays unmastered). Stops before the next
// take once `stop` is requested.
QCoro::Task<> masterAll(std::filesystem::path folder, MasteringQueue::Operation operation,
                        MasteringQueue& queue = MasteringQueue::shared(), std::stop_token stop = {});

}  // namespace brevanto
