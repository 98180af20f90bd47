#pragma once
// Thread: the main (Qt) thread for every member; each job's planning and
// recognition run on a worker thread of the service's own, one job at a time.
//
// The one queue through which recordings get their transcript after the fact:
// first in, first out, across all recordings. A job reads the manifest, picks
// the voice track, lets the router plan the engine and language, runs that
// engine and saves a new transcript.json. Every folder queued since start-up has
// a job on the board (kind "transcription", keyed by the folder) whose record is
// the status that views and tools observe; a cancel on the board stops it.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <QObject>
#include <QString>

#include "foundation/Jobs.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/SpeechLanguage.h"
#include "model/transcript/Transcript.h"
#include "speech/SpeechEngine.h"
#include "speech/SpeechRouter.h"

namespace brevanto {

class TranscriptionService : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Kind { working, failed, done };
    Kind kind = Kind::working;
    std::string text;  // working: a progress line; failed: the error's sentence; done: empty

    static Status working(std::string line) { return {Kind::working, std::move(line)}; }
    static Status failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }
    static Status done() { return {Kind::done, {}}; }
    bool operator==(const Status&) const = default;
  };

  struct Environment {
    // The person's speech-language choice, read afresh for every job that has none.
    std::function<SpeechLanguageChoice()> currentChoice;
    SpeechRouter::Environment router;
    std::shared_ptr<SpeechEngine> systemEngine;  // planned as "apple"
    std::shared_ptr<SpeechEngine> indianEngine;  // planned as "indicconformer"
    // Where the jobs are listed; null: the process's board.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view jobKind = "transcription";

  static constexpr std::string_view waitingStatus = "Waiting to transcribe\u2026";

  explicit TranscriptionService(Environment environment, QObject* parent = nullptr);
  // Stops the running job and waits for its thread; queued jobs are dropped.
  ~TranscriptionService() override;

  // Queues a folder unless it has a readable transcript, is queued or running, or
  // was transcribed in this run of the program. A transcript file that is there but
  // cannot be used is never transcribed over: the folder's status becomes failed,
  // with the sentence saying so, until the person asks to transcribe again. True
  // when the folder already has a readable transcript (a take transcribed live).
  bool transcribeIfNeeded(const std::filesystem::path& folder);
  // Queues a folder again in a language (absent: its transcript's, else the
  // setting's) unless it is queued or running. A transcript file that could not be
  // used is kept beside the new one (Transcript::setAsideUnreadable).
  void transcribe(const std::filesystem::path& folder, std::optional<SpeechLanguageChoice> language);

  // What the service was made with: the person's choice, the router's model folder
  // and language identification, the engines.
  const Environment& environment() const { return environment_; }

  // A folder's status, read from its job's record; nothing for a folder never
  // queued since start-up.
  std::optional<Status> status(const std::filesystem::path& folder) const;
  // The record of a folder's latest job.
  std::optional<Job> job(const std::filesystem::path& folder) const;
  bool isRunning() const { return running_; }
  std::size_t queuedCount() const { return queue_.size(); }

  // Called after every transcript the service saves, never after a failure.
  std::function<void(const ProjectBundle&, const Transcript&)> onFinished;

  // The transcript a folder holds, if its file reads and decodes.
  static std::optional<Transcript> readTranscript(const std::filesystem::path& folder);

 signals:
  // A folder's status changed (the folder's path, as queued).
  void statusChanged(const QString& folder);

 private:
  struct Request {
    ProjectBundle bundle;
    std::optional<SpeechLanguageChoice> choice;
    std::stop_token cancel;  // the job's, from the board
  };

  void enqueue(const std::filesystem::path& folder, std::optional<SpeechLanguageChoice> choice);
  void startNext();
  void run(Request job);
  void finishJob(const Request& job, const std::optional<Transcript>& transcript, const std::string& failure);
  void fail(const Request& job, const std::string& sentence);
  // A new job for the folder, in place of its earlier one.
  JobHandle& startJob(const std::filesystem::path& folder, std::string phase);
  // Changes a folder's job, telling views when its status changed.
  void changeJob(const std::filesystem::path& folder, const std::function<void(JobHandle&)>& change);
  // Runs off the main thread.
  Transcript makeTranscript(const ProjectBundle& bundle, const Manifest& manifest, const SpeechLanguageChoice& choice,
                            const SpeechEngine::Status& status, std::stop_token stop) const;

  Environment environment_;
  std::map<std::filesystem::path, JobHandle> jobs_;  // each folder's latest job, kept for its status
  std::deque<Request> queue_;
  bool running_ = false;
  std::jthread worker_;  // the running job's thread, or the last one's
};

}  // namespace brevanto
