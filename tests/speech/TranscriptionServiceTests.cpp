/*
 * Drives the transcription service from request to saved transcript, with fake engines in place of
 * real recognisers. A request sets a waiting status at once; the job then runs off the main
 * thread, and its news arrives through the Qt event loop, so tests must pump events before they
 * look at results. A gate in the fake engine holds a job midway, which makes queueing, cancelling
 * and closing repeatable. The fixture shares one scratch folder, one environment and lists of
 * status changes and finished takes; a test that alters the environment builds the service again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "foundation/Files.h"
#include "speech/TranscriptionService.h"
#include "speech/orvanta/ModelFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Status = TranscriptionService::Status;
using Track = ProjectBundle::Track;

// Qt allows one application object at a time, so it is built on first use and kept. It holds argc
// by reference and needs argv for its whole life, hence the statics.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "test_speech";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until the condition holds (or ten seconds pass).
template <class Condition>
bool processEventsUntil(Condition condition) {
  // The condition is tested before any event is handled, so one that already holds returns at
  // once. The short sleep gives the job's thread time to run between rounds.
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// An engine of the test's own: it records what it was asked, reports a line, and
// either fails, waits for the test, or answers with one word.
class FakeEngine : public SpeechEngine {
 public:
  explicit FakeEngine(SpeechEngineID id) : id_(id) {}
  SpeechEngineID id() const override { return id_; }

  // Runs on the job's thread. The call is recorded and the status line sent before the gate, so a
  // test can see that a job has started while it is still held. The lock is released around the
  // status callback, so that callback does not run with the mutex held.
  Result transcribe(const fs::path& audio, const std::optional<std::string>& language, const Status& status,
                    std::stop_token stop) override {
    {
      std::unique_lock lock(mutex_);
      calls.push_back({audio, language});
      changed_.notify_all();
    }
    if (status) status("Recognising " + audio.parent_path().stem().string() + "…");
    {
      std::unique_lock lock(mutex_);
      // Returns the predicate's value: true once the gate is open, false only if a stop is
      // requested while it is closed. With the gate open a stop goes unnoticed here and the job
      // completes.
      if (!changed_.wait(lock, stop, [&] { return open_; })) {
        stopped = true;
        throw Error("Stopped.");
      }
    }
    // Checked after the gate, so a job meant to fail can also be held first. The key is the take's
    // folder name without its extension: "First.brevn/mic.mov" gives "First". Read without the
    // lock, so change the set only while no job is running.
    if (failing.contains(audio.parent_path().stem().string())) throw Error("The recogniser broke.");
    // Without a requested language the answer is "en-US", which is how that locale reaches the
    // saved transcript.
    return Result{{Word{"hello", 100, 400, 0.9, std::nullopt}}, language.value_or("en-US")};
  }

  void setOpen(bool open) {
    const std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  // Takes the lock because the job's thread may be adding a call. Tests read the list directly
  // only after settled(), when no job is running.
  std::size_t callCount() {
    const std::lock_guard lock(mutex_);
    return calls.size();
  }

  struct Call {
    fs::path audio;
    std::optional<std::string> language;
  };
  std::vector<Call> calls;
  std::set<std::string> failing;  // folder names whose jobs fail
  std::atomic<bool> stopped = false;

 private:
  SpeechEngineID id_;
  std::mutex mutex_;
  // The _any variant is needed because std::condition_variable has no wait that takes a stop
  // token.
  std::condition_variable_any changed_;
  bool open_ = true;
};

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    testing::writeModelFolder(scratch / "indic", "spoken");
    // Reads the setting at the moment of the call, so a test can change it after the service is
    // built. The counter shows whether the service consulted it at all.
    environment.currentChoice = [this] {
      ++choiceReads;
      return setting;
    };
    environment.router.indicModelFolder = scratch / "indic";
    environment.router.detectLanguage = [](const fs::path&) {
      return LanguageDetection{SpeechLanguage::find("ta"), {"ta -0.05"}};
    };
    environment.systemEngine = system;
    environment.indianEngine = indian;
    makeService();
  }

  // Also called again by tests that put a board into the environment after SetUp; the new service
  // replaces the old one and gets its own connections.
  void makeService() {
    service = std::make_unique<TranscriptionService>(environment);
    QObject::connect(service.get(), &TranscriptionService::statusChanged,
                     [this](const QString& folder) { changes.push_back(folder.toStdString()); });
    service->onFinished = [this](const ProjectBundle& bundle, const Transcript& transcript) {
      finished.push_back(bundle.name());
      // Reads the file back inside the callback, so it fails if the service reports a take before
      // its transcript is on disk.
      EXPECT_EQ(readTranscriptOf(bundle.url), transcript) << "called after the save";
    };
  }

  // A take folder with a manifest listing `tracks`.
  fs::path take(const std::string& name, std::vector<Track> tracks = {Track::microphone}) {
    // No media file is created: the fake engine only looks at the path, and the manifest alone
    // decides which track is chosen.
    const fs::path folder = scratch / (name + ".brevn");
    fs::create_directories(folder);
    Manifest manifest;
    manifest.tracks = std::move(tracks);
    manifest.write(folder);
    return folder;
  }
  static std::optional<Transcript> readTranscriptOf(const fs::path& folder) {
    return TranscriptionService::readTranscript(folder);
  }
  // Needs both conditions, as a running job is not counted in the queue. False means the ten
  // seconds ran out, so callers assert on it.
  bool settled() {
    return processEventsUntil([&] { return !service->isRunning() && service->queuedCount() == 0; });
  }

  // Members are destroyed in reverse order, so the folder, the engines and the environment outlive
  // the service.
  testing::ScratchFolder scratch;
  std::shared_ptr<FakeEngine> system = std::make_shared<FakeEngine>(SpeechEngineID::apple);
  std::shared_ptr<FakeEngine> indian = std::make_shared<FakeEngine>(SpeechEngineID::indicConformer);
  TranscriptionService::Environment environment;
  SpeechLanguageChoice setting = SpeechLanguageChoice::device();
  int choiceReads = 0;
  std::unique_ptr<TranscriptionService> service;
  std::vector<std::string> changes;
  std::vector<std::string> finished;
};

TEST_F(Service, ATakeBecomesItsTranscriptThroughThePlannedEngine) {
  const fs::path folder = take("One");
  service->transcribeIfNeeded(folder);
  // Set within the call itself, before any event is handled.
  EXPECT_EQ(service->status(folder), Status::working("Waiting to transcribe…"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(service->status(folder), Status::done());
  ASSERT_EQ(system->calls.size(), 1u);
  EXPECT_EQ(system->calls[0].audio, folder / "mic.mov");
  // The computer's language is passed on as no language, leaving the engine to name the locale.
  EXPECT_EQ(system->calls[0].language, std::nullopt);
  const auto saved = readTranscriptOf(folder);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (Transcript{1,
                                "en-US",
                                {Word{"hello", 100, 400, 0.9, std::nullopt}},
                                Track::microphone,
                                std::nullopt,
                                SpeechEngineID::apple,
                                std::nullopt}));
  EXPECT_EQ(finished, std::vector<std::string>{"One"});
  // Waiting, the engine's line, done: each change once.
  EXPECT_EQ(changes, std::vector<std::string>(3, folder.string()));
  EXPECT_EQ(choiceReads, 1);

  // Saved already: nothing more to do, even when asked from another path.
  service->transcribeIfNeeded(scratch / "." / "One.brevn" / "");
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(Service, AFolderWithATranscriptIsNotQueuedAndGetsNoStatus) {
  const fs::path folder = take("Live");
  // A transcript without words still counts as one, so a silent recording is not transcribed over
  // and over.
  Transcript{1, "en-US", {}, Track::microphone, std::nullopt, std::nullopt, std::nullopt}.save(folder);
  service->transcribeIfNeeded(folder);
  EXPECT_EQ(service->status(folder), std::nullopt);
  EXPECT_FALSE(service->isRunning());
  EXPECT_TRUE(changes.empty());
}

TEST_F(Service, JobsRunOneAtATimeInTheOrderQueuedAndAFailureDoesNotStopTheOthers) {
  // Closed before the first request, so that job is held while the others line up behind it.
  system->setOpen(false);
  system->failing = {"First"};
  const fs::path first = take("First");
  const fs::path second = take("Second");
  const fs::path third = take("Third");
  service->transcribeIfNeeded(first);
  service->transcribeIfNeeded(second);
  service->transcribeIfNeeded(third);
  service->transcribeIfNeeded(second);  // queued already: no second entry
  EXPECT_TRUE(service->isRunning());
  // The running job is not counted: three folders were asked for, one runs and two wait.
  EXPECT_EQ(service->queuedCount(), 2u);
  ASSERT_TRUE(processEventsUntil([&] { return service->status(first) == Status::working("Recognising First…"); }));
  EXPECT_EQ(system->callCount(), 1u) << "one job at a time";

  // Asking again in another language changes nothing while it waits or runs.
  service->transcribe(second, SpeechLanguageChoice::language("hi-IN"));
  service->transcribe(first, SpeechLanguageChoice::language("hi-IN"));
  EXPECT_EQ(service->queuedCount(), 2u);

  system->setOpen(true);
  ASSERT_TRUE(settled());
  ASSERT_EQ(system->calls.size(), 3u);
  EXPECT_EQ(system->calls[0].audio, first / "mic.mov");
  EXPECT_EQ(system->calls[1].audio, second / "mic.mov");
  EXPECT_EQ(system->calls[2].audio, third / "mic.mov");
  // The model is present and "hi-IN" would go to this engine, so an empty list proves that both
  // repeated requests were dropped.
  EXPECT_TRUE(indian->calls.empty());
  EXPECT_EQ(service->status(first), Status::failed("The recogniser broke."));
  EXPECT_FALSE(fs::exists(first / "transcript.json")) << "a failed job saves nothing";
  EXPECT_EQ(service->status(second), Status::done());
  EXPECT_EQ(service->status(third), Status::done());
  EXPECT_EQ(finished, (std::vector<std::string>{"Second", "Third"}));

  // A failed folder is queued again by the next request.
  system->failing.clear();
  service->transcribeIfNeeded(first);
  ASSERT_TRUE(settled());
  EXPECT_EQ(service->status(first), Status::done());
}

// A transcript.json that is there but cannot be used may hold the person's
// corrections: nothing transcribes over it unasked, and asking keeps it beside the
// new one, as it was.
TEST_F(Service, ADamagedTranscriptIsOnlyReplacedOnRequestAndThenKept) {
  // What the LinkOut case points to. Its JSON is whole, unlike the cut text below, and it is
  // compared again after the loop.
  const fs::path outside = scratch / "elsewhere.json";
  writeFileAtomically(outside, R"({"version": 1, "locale": "en-US", "words": []})");
  const std::string cut = R"({"version": 1, "locale": "en-US", "words": [{"text": "Priya", "startMs": 1)";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;
    bool link;
  };
  const std::vector<Case> cases{
      {"Cut", [&](const fs::path& f) { writeFileAtomically(f, cut); }, false},
      {"LinkOut", [&](const fs::path& f) { fs::create_symlink(outside, f); }, true},
      {"LinkNowhere", [&](const fs::path& f) { fs::create_symlink(scratch / "gone.json", f); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = take(c.name);
    const fs::path file = folder / "transcript.json";
    c.damage(file);
    // For a link, the target's path is recorded instead of any content, since the LinkNowhere case
    // has nothing to read. The "-> " prefix keeps a link from passing for a file with the same
    // text.
    const auto before = fs::is_symlink(file) ? "-> " + fs::read_symlink(file).string() : readFile(file);

    service->transcribeIfNeeded(folder);
    EXPECT_FALSE(service->isRunning());
    const auto status = service->status(folder);
    ASSERT_TRUE(status.has_value());
    // The failure is reported without a job being started, so it must be there before any event is
    // handled.
    EXPECT_EQ(status->kind, Status::Kind::failed);
    EXPECT_NE(status->text.find(file.string()), std::string::npos) << status->text;
    EXPECT_TRUE(
        status->text.ends_with(" It was left as it is; transcribing again keeps it beside the new transcript as "
                               "transcript-unreadable-\u2026.json."))
        << status->text;
    EXPECT_EQ(fs::is_symlink(file) ? "-> " + fs::read_symlink(file).string() : readFile(file), before);
    service->transcribeIfNeeded(folder);  // asked again, as an editor does on every open
    EXPECT_FALSE(service->isRunning());

    service->transcribe(folder, std::nullopt);
    ASSERT_TRUE(settled());
    EXPECT_EQ(service->status(folder), Status::done());
    ASSERT_TRUE(readTranscriptOf(folder).has_value());
    EXPECT_FALSE(fs::is_symlink(file));
    std::vector<fs::path> kept;
    // The kept name has a part that varies, so it is looked up by prefix. Exactly one match shows
    // that the two earlier requests, made without asking for a replacement, moved nothing aside.
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with("transcript-unreadable-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs::is_symlink(kept[0]), c.link);
    EXPECT_EQ(c.link ? "-> " + fs::read_symlink(kept[0]).string() : readFile(kept[0]), before);
  }
  EXPECT_EQ(readFile(outside), R"({"version": 1, "locale": "en-US", "words": []})")
      << "a link is moved, never followed";
}

TEST_F(Service, TheVoiceTrackIsTheMicrophoneElseTheSystemAudio) {
  const fs::path screenOnly = take("Screen", {Track::screen, Track::camera});
  const fs::path systemOnly = take("System", {Track::screen, Track::systemAudio});
  // The system audio is listed first, yet the microphone must win: the choice does not follow the
  // manifest's order.
  const fs::path both = take("Both", {Track::systemAudio, Track::microphone});
  const fs::path broken = scratch / "Broken.brevn";
  fs::create_directories(broken);
  // A manifest without tracks. It must fail its own job with some reason and leave the other takes
  // alone.
  writeFileAtomically(broken / "manifest.json", "{\"version\": 1}");
  for (const auto& folder : {screenOnly, systemOnly, both, broken}) service->transcribeIfNeeded(folder);
  ASSERT_TRUE(settled());

  EXPECT_EQ(service->status(screenOnly), Status::failed("This recording has no audio to transcribe."));
  EXPECT_EQ(readTranscriptOf(systemOnly)->source, Track::systemAudio);
  EXPECT_EQ(readTranscriptOf(both)->source, Track::microphone);
  // Four takes but two calls: no audio track and an unusable manifest both end the job before an
  // engine is asked.
  ASSERT_EQ(system->calls.size(), 2u);
  EXPECT_EQ(system->calls[0].audio, systemOnly / "system.mov");
  EXPECT_EQ(system->calls[1].audio, both / "mic.mov");
  const auto failure = service->status(broken);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, Status::Kind::failed);
  EXPECT_FALSE(failure->text.empty());
}

TEST_F(Service, TranscribingAgainKeepsTheLanguageAndTheSpeakers) {
  const fs::path folder = take("Hindi");
  // The word's last value is an index into the list of speakers. This word ends at 1 ms and the
  // fake engine's begins at 100 ms, so the gap is 99 ms and speaker 0 carries over.
  Transcript earlier{1,
                     "hi-IN",
                     {Word{"x", 0, 1, 1.0, 0}},
                     Track::microphone,
                     std::vector<std::string>{"Asha"},
                     SpeechEngineID::indicConformer,
                     std::nullopt};
  earlier.save(folder);
  // No language given means the one of the existing transcript, here "hi-IN", which sends the job
  // to the Indian engine.
  service->transcribe(folder, std::nullopt);
  ASSERT_TRUE(settled());
  ASSERT_EQ(indian->calls.size(), 1u);
  EXPECT_EQ(indian->calls[0].language, "hi-IN");
  const auto again = readTranscriptOf(folder);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->locale, "hi-IN");
  EXPECT_EQ(again->engine, SpeechEngineID::indicConformer);
  EXPECT_EQ(again->speakers, std::vector<std::string>{"Asha"});
  EXPECT_EQ(again->words[0].speaker, 0) << "the nearest earlier word's speaker, within a second";
  EXPECT_EQ(choiceReads, 0) << "the earlier transcript's language, not the setting";

  // Without a transcript the setting decides: automatic identifies Tamil here.
  const fs::path other = take("Other");
  // Changed after the service was built, which works because the environment reads the setting
  // when called. The detection lambda then answers Tamil, and the plan carries it as "ta-IN".
  setting = SpeechLanguageChoice::automatic();
  service->transcribe(other, std::nullopt);
  ASSERT_TRUE(settled());
  EXPECT_EQ(choiceReads, 1);
  ASSERT_EQ(indian->calls.size(), 2u);
  EXPECT_EQ(indian->calls[1].language, "ta-IN");
  EXPECT_EQ(readTranscriptOf(other)->detected, true);
}

TEST_F(Service, ADoneFolderWhoseTranscriptWentIsOnlyQueuedOnRequest) {
  const fs::path folder = take("Gone");
  service->transcribeIfNeeded(folder);
  ASSERT_TRUE(settled());
  // The service still remembers the folder as done, and that alone keeps transcribeIfNeeded from
  // queueing it. An explicit request overrides the memory.
  fs::remove(folder / "transcript.json");
  service->transcribeIfNeeded(folder);
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(service->status(folder), Status::done());
  service->transcribe(folder, SpeechLanguageChoice::device());
  EXPECT_EQ(service->status(folder), Status::working("Waiting to transcribe…"));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(fs::exists(folder / "transcript.json"));
  EXPECT_EQ(system->calls.size(), 2u);
}

TEST_F(Service, RouterErrorsFailTheJobWithTheirSentence) {
  // The other tests keep the model folder; without it, planning throws before any engine is
  // chosen, and the error's text becomes the status.
  fs::remove_all(scratch / "indic");
  const fs::path folder = take("Bengali");
  service->transcribe(folder, SpeechLanguageChoice::language("bn"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(service->status(folder),
            Status::failed("Bengali needs the Indian-language speech model. Add it with brevanto models import indic "
                           "FOLDER."));
  EXPECT_TRUE(finished.empty());
}

TEST_F(Service, ClosingStopsTheRunningJob) {
  system->setOpen(false);
  service->transcribeIfNeeded(take("Long"));
  service->transcribeIfNeeded(take("Next"));
  // Waits for the engine's record of the call, so the job is known to be inside transcribe() when
  // the service is destroyed.
  ASSERT_TRUE(processEventsUntil([&] { return system->callCount() == 1; }));
  // Destroying the service must request a stop and wait for the job to end: the gate stays closed,
  // so nothing else would release it, and the flag is read straight after.
  service.reset();
  EXPECT_TRUE(system->stopped);
  EXPECT_EQ(system->callCount(), 1u);
  QCoreApplication::processEvents();  // nothing posted by the job reaches the service that is gone
  EXPECT_TRUE(finished.empty());
}

TEST_F(Service, EachFolderReportsThroughAJobOnTheBoard) {
  JobBoard board;
  environment.board = &board;
  makeService();
  const fs::path folder = take("Board");
  service->transcribeIfNeeded(folder);
  // Jobs are looked up by a kind and the folder's path, so the folder must be written the same way
  // as in the request.
  const auto waiting = board.latest("transcription", folder.string());
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->title, "Board");
  EXPECT_EQ(waiting->phase, "Waiting to transcribe…");
  EXPECT_TRUE(waiting->running());
  ASSERT_TRUE(settled());
  const auto done = board.latest("transcription", folder.string());
  ASSERT_TRUE(done);
  // One job follows the folder from waiting to done; a second one would have another id.
  EXPECT_EQ(done->id, waiting->id);
  EXPECT_EQ(done->state, Job::State::succeeded);
  // Success does not overwrite the phase: the engine's last line stays, and the outcome is in the
  // state and the result path.
  EXPECT_EQ(done->phase, "Recognising Board…");
  EXPECT_EQ(done->result, (folder / "transcript.json").string());
  EXPECT_EQ(service->job(folder), done);
}

TEST_F(Service, ACancelOnTheBoardStopsTheRunningJobAndAWaitingOneNeverStarts) {
  JobBoard board;
  environment.board = &board;
  makeService();
  system->setOpen(false);
  const fs::path running = take("Running");
  const fs::path waiting = take("Waiting");
  service->transcribeIfNeeded(running);
  service->transcribeIfNeeded(waiting);
  ASSERT_TRUE(processEventsUntil([&] { return system->callCount() == 1; }));
  // Cancelled while the gate still holds the running job, so this one cannot have started. The
  // single engine call below confirms it.
  EXPECT_TRUE(board.cancel(service->job(waiting)->id));
  EXPECT_TRUE(board.cancel(service->job(running)->id));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(system->stopped);
  EXPECT_EQ(system->callCount(), 1u);
  EXPECT_EQ(service->job(running)->state, Job::State::cancelled);
  // The two messages differ by origin: a running job shows the error its engine threw, while one
  // that had not begun gets the service's own sentence.
  EXPECT_EQ(service->status(running), Status::failed("Stopped."));
  EXPECT_EQ(service->job(waiting)->state, Job::State::cancelled);
  EXPECT_EQ(service->status(waiting), Status::failed("The transcription was stopped."));
  EXPECT_TRUE(finished.empty());
  EXPECT_FALSE(readTranscriptOf(running));

  // Asked again, the folder is transcribed in a new job.
  system->setOpen(true);
  service->transcribe(waiting, std::nullopt);
  ASSERT_TRUE(settled());
  EXPECT_EQ(service->status(waiting), Status::done());
}

}  // namespace
}  // namespace brevanto
