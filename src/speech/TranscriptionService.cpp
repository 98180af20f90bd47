/*
 * Takes recordings one at a time from a queue and turns each one's voice track into a saved
 * transcript. A request gets a job handle and a place in the queue, and startNext() takes it up
 * once nothing is running. run() then prepares it on the main thread and hands the recognition to
 * a worker. The worker touches neither the queue nor the job map, which have no lock: its progress
 * and result come back as queued calls. Each started job must end in finishJob() or fail(), since
 * these clear the running flag and start the next request.
 */
#include "speech/TranscriptionService.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/Log.h"
#include "speech/Transcriber.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// One key per folder however it was written ("a/b", "a/./b/").
fs::path folderKey(const fs::path& folder) {
  // "a/./b/" normalises to "a/b/", whose file name is empty, so the parent path "a/b" becomes the
  // key. The work is on the text alone: symbolic links are not resolved, and a relative and an
  // absolute path to one folder stay two keys.
  fs::path normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
  return normal;
}

void logInfo(const std::string& line) { qCInfo(Log::editor()).noquote() << QString::fromStdString(line); }

}  // namespace

TranscriptionService::TranscriptionService(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

TranscriptionService::~TranscriptionService() {
  // The worker posts to this object: it must end before the object does.
  if (worker_.joinable()) {
    // run() ties this thread's stop token to the one the engine gets. With the join alone, closing
    // would wait for the whole recognition.
    worker_.request_stop();
    worker_.join();
  }
}

// An absent file and an undecodable one look the same here, which suits callers that only want an
// earlier transcript if there is one. transcribeIfNeeded() must tell them apart and so uses
// Transcript::load().
std::optional<Transcript> TranscriptionService::readTranscript(const fs::path& folder) {
  try {
    return decodeJson<Transcript>(
        parseJson(readFile(folder / Transcript::fileName, {Transcript::largestFileBytes, folder})));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Job> TranscriptionService::job(const fs::path& folder) const {
  const auto it = jobs_.find(folderKey(folder));
  if (it == jobs_.end()) return std::nullopt;
  return it->second.record();
}

std::optional<TranscriptionService::Status> TranscriptionService::status(const fs::path& folder) const {
  const auto record = job(folder);
  if (!record) return std::nullopt;
  // A cancelled job reads as failed, with its own sentence, so transcribeIfNeeded() may queue that
  // folder again.
  switch (record->state) {
    case Job::State::running:
      return Status::working(record->phase);
    case Job::State::succeeded:
      return Status::done();
    case Job::State::failed:
    case Job::State::cancelled:
      break;
  }
  return Status::failed(record->failure);
}

JobHandle& TranscriptionService::startJob(const fs::path& folder, std::string phase) {
  const fs::path key = folderKey(folder);
  JobBoard& board = environment_.board ? *environment_.board : JobBoard::shared();
  // The first job of a folder creates its entry, and a later one overwrites the handle in place.
  // No signal is sent from here: callers emit statusChanged once the new record is as they want
  // it.
  JobHandle& handle = jobs_[key];
  handle = board.start(std::string(jobKind), ProjectBundle{key}.name(), key.string(), std::move(phase));
  return handle;
}

void TranscriptionService::changeJob(const fs::path& folder, const std::function<void(JobHandle&)>& change) {
  const fs::path key = folderKey(folder);
  // The status is compared before and after the change, so reporting the same progress line twice
  // signals views once.
  const auto before = status(key);
  const auto it = jobs_.find(key);
  if (it == jobs_.end()) return;
  change(it->second);
  if (status(key) != before) emit statusChanged(QString::fromStdString(key.string()));
}

bool TranscriptionService::transcribeIfNeeded(const fs::path& folder) {
  const auto current = status(folder);
  if (current && current->kind == Status::Kind::working) return false;
  try {
    if (Transcript::load(folder)) return true;
  } catch (const Error& e) {
    // A transcript that is there but cannot be used may hold the person's
    // corrections: it is replaced only when they ask to transcribe again.
    startJob(folder, {}).fail(e.what());
    emit statusChanged(QString::fromStdString(folderKey(folder).string()));
    return false;
  }
  // Here the folder has no transcript file. A status of done means one was saved in this run and
  // has since gone, and it is not made again unasked; a failed or never queued folder goes on to
  // the queue.
  if (current && current->kind != Status::Kind::failed) return false;
  enqueue(folder, std::nullopt);
  return false;
}

void TranscriptionService::transcribe(const fs::path& folder, std::optional<SpeechLanguageChoice> language) {
  const auto current = status(folder);
  if (current && current->kind == Status::Kind::working) return;
  // The language is settled now, at queueing. A request from transcribeIfNeeded() carries none and
  // gets the setting as it stands when its turn comes, in run().
  if (!language) {
    if (const auto earlier = readTranscript(folder))
      language = SpeechLanguageChoice::language(earlier->locale);
    else
      language = environment_.currentChoice();
  }
  enqueue(folder, std::move(language));
}

void TranscriptionService::enqueue(const fs::path& folder, std::optional<SpeechLanguageChoice> choice) {
  const std::stop_token cancel = startJob(folder, std::string(waitingStatus)).stopToken();
  // The job is already on record as working, so a slot that asks for the same folder again is
  // turned away instead of queueing it twice.
  emit statusChanged(QString::fromStdString(folderKey(folder).string()));
  queue_.push_back(Request{ProjectBundle{folderKey(folder)}, std::move(choice), cancel});
  startNext();
}

void TranscriptionService::startNext() {
  while (!running_ && !queue_.empty()) {
    Request job = std::move(queue_.front());
    queue_.pop_front();
    // A job cancelled while it waited never starts.
    if (job.cancel.stop_requested()) {
      changeJob(job.bundle.url, [](JobHandle& handle) { handle.cancelled(Transcriber::Cancelled().what()); });
      continue;
    }
    // Set before run(), which may fail at once on the manifest: fail() then clears the flag and
    // starts the next request from inside that call. Set afterwards, it would stay true with no
    // job left to clear it.
    running_ = true;
    run(std::move(job));
  }
}

void TranscriptionService::run(Request job) {
  Manifest manifest;
  try {
    manifest = Manifest::load(job.bundle.url);
  } catch (const std::exception& e) {
    fail(job, e.what());
    return;
  }
  const SpeechLanguageChoice choice = job.choice ? *job.choice : environment_.currentChoice();

  // Lines from the job reach the main thread in the order they were reported,
  // and all of them before the job's end.
  const fs::path folder = job.bundle.url;
  SpeechEngine::Status report = [this, folder](const std::string& line) {
    QMetaObject::invokeMethod(
        this, [this, folder, line] { changeJob(folder, [&](JobHandle& handle) { handle.setPhase(line); }); },
        Qt::QueuedConnection);
  };

  if (worker_.joinable()) worker_.join();  // the previous job's thread, already done
  worker_ = std::jthread([this, job, manifest, choice, report](std::stop_token serviceStop) {
    // Stopped by the service's end or by a cancel of the job.
    std::stop_source stop;
    // Two stop sources feed one token. A callback made on a token already stopped runs at once, so
    // a cancel that came just before this thread began is not lost.
    const std::stop_callback ending(serviceStop, [&] { stop.request_stop(); });
    const std::stop_callback cancelled(job.cancel, [&] { stop.request_stop(); });
    std::optional<Transcript> transcript;
    std::string failure;
    // An exception leaving the thread would end the program. It becomes a sentence instead, and
    // the empty transcript tells finishJob() to take the failure path.
    try {
      transcript = makeTranscript(job.bundle, manifest, choice, report, stop.get_token());
    } catch (const std::exception& e) {
      failure = e.what();
    }
    QMetaObject::invokeMethod(
        this, [this, job, transcript, failure] { finishJob(job, transcript, failure); }, Qt::QueuedConnection);
  });
}

void TranscriptionService::finishJob(const Request& job, const std::optional<Transcript>& transcript,
                                     const std::string& failure) {
  if (!transcript) {
    fail(job, failure);
    return;
  }
  // Transcribing again keeps who said what: the earlier transcript's speakers are
  // carried onto the new words by their times.
  Transcript made = *transcript;
  if (const auto earlier = readTranscript(job.bundle.url)) made = made.withSpeakersOf(*earlier);
  try {
    // The file this one replaces is kept when it could not be used.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // This comes before the save, which would otherwise write over the unusable file.
    if (const auto kept = Transcript::setAsideUnreadable(job.bundle.url,
                                                         std::chrono::duration_cast<std::chrono::seconds>(now).count()))
      logInfo(fmt::format("The unreadable {} of {} was kept as {}.", Transcript::fileName, job.bundle.name(),
                          kept->filename().string()));
    made.save(job.bundle.url);
  } catch (const std::exception& e) {
    fail(job, e.what());
    return;
  }
  changeJob(job.bundle.url,
            [&](JobHandle& handle) { handle.succeed((job.bundle.url / Transcript::fileName).string()); });
  // Called while the running flag is still set: a handler that asks for another transcription only
  // adds to the queue, and startNext() below picks it up.
  if (onFinished) onFinished(job.bundle, made);
  running_ = false;
  startNext();
}

void TranscriptionService::fail(const Request& job, const std::string& sentence) {
  changeJob(job.bundle.url, [&](JobHandle& handle) {
    // The cancel request decides, not the kind of error: whatever an engine throws while being
    // cancelled is recorded as a cancellation.
    if (handle.cancelRequested())
      handle.cancelled(sentence);
    else
      handle.fail(sentence);
  });
  qCCritical(Log::editor()).noquote() << QString::fromStdString(
      fmt::format("Transcription failed for {}: {}", job.bundle.name(), sentence));
  running_ = false;
  startNext();
}

Transcript TranscriptionService::makeTranscript(const ProjectBundle& bundle, const Manifest& manifest,
                                                const SpeechLanguageChoice& choice, const SpeechEngine::Status& status,
                                                std::stop_token stop) const {
  using Track = ProjectBundle::Track;
  // With both voice tracks the microphone wins; with system audio alone that is used; with
  // neither, the throw ends the job as failed.
  auto has = [&](Track track) { return std::ranges::find(manifest.tracks, track) != manifest.tracks.end(); };
  // Only the voice tracks are transcribed, never the sound of the screen or a camera.
  const Track track = has(Track::microphone)    ? Track::microphone
                      : has(Track::systemAudio) ? Track::systemAudio
                                                : throw Transcriber::TranscriberError::noAudio();
  const fs::path audio = bundle.fileURL(track);

  const SpeechPlan plan = SpeechRouter::plan(choice, audio, status, environment_.router);
  const auto& engine =
      plan.engine == SpeechEngineID::indicConformer ? environment_.indianEngine : environment_.systemEngine;
  // The choice above gives the system engine for every plan but indicConformer, so a sarvam plan
  // has to be refused by name or it would run on the wrong engine.
  if (plan.engine == SpeechEngineID::sarvam || !engine)
    throw Error("No speech engine is available for this recording.");
  logInfo(fmt::format("STT: start {}, track {}, {} {}", bundle.name(), toText(track), engine->name(plan.language),
                      plan.language ? languageCode(*plan.language) : std::string("device")));

  SpeechEngine::Result result = engine->transcribe(audio, plan.language, status, stop);
  // An engine may return what it has when stopped instead of throwing. This check keeps such a
  // partial result from being saved as the transcript.
  if (stop.stop_requested()) throw Transcriber::Cancelled();
  logInfo(fmt::format("Transcribed {}: {} words ({})", bundle.name(), result.words.size(), result.locale));

  Transcript transcript;
  transcript.locale = std::move(result.locale);
  transcript.words = std::move(result.words);
  transcript.source = track;
  transcript.engine = plan.engine;
  if (plan.detected) transcript.detected = true;
  return transcript;
}

}  // namespace brevanto
