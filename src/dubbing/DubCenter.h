#pragma once
// Thread: main. The one owner of dubbing work: the running job of each project and
// language (one at a time per key; a second request waits for the first and then
// runs on the dub as it left it), each reported through its job on the board (kind
// "dub", keyed by jobKey, whose cancel stops it), whose record is the progress views
// and tools read, and a revision that grows with every saved change of a dub so that
// views and tools reload it. The long steps (translating, making) run as jobs;
// planning is quick and direct.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "dubbing/DubScript.h"
#ifndef Q_MOC_RUN
#include "dubbing/DubInFlight.h"
#endif
#include "foundation/Error.h"
#include "foundation/Jobs.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "model/transcript/Transcript.h"
#include "platform/async/JobWatch.h"

namespace brevanto {

class VoiceClient;
namespace Sarvam {
enum class Gender;
}

class DubCenter : public QObject {
  Q_OBJECT

 public:
  // A running job's record as views and tools show it: its phase and counted steps.
  struct Progress {
    std::string phase;
    int done = 0;
    int total = 0;
    bool operator==(const Progress&) const = default;
  };

  struct Environment {
    // The voice services with the person's keys.
    std::function<std::unique_ptr<VoiceClient>()> voices;
    // The person's cloned ElevenLabs voice ("voice.elevenlabs.myVoiceID").
    std::function<std::optional<std::string>()> cloneID;
    // Whether a language model is set up, and the batch translation through it: a
    // map from line id to text.
    std::function<bool()> hasLanguageModel;
    std::function<QCoro::Task<std::map<int, std::string>>(std::vector<DubLine>, std::string, std::string,
                                                          std::vector<std::string>)>
        translateWithModel;
    // A line made shorter by the model: the line, the language, at most so many
    // characters, the kept terms.
    std::function<QCoro::Task<std::string>(DubLine, std::string, int, std::vector<std::string>)> shortenWithModel;
    // Takes the voice out of the microphone track and writes the rest (the
    // background) as 48 kHz mono float; throws on failure. Blocking: run off the
    // main thread.
    std::function<void(const std::filesystem::path& microphone, const std::filesystem::path& bed)> separate;
    // The waits between polls of an automatic dub and the clock its deadline runs on
    // (tests step them by hand); a timer and the steady clock when none is given.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    std::function<std::chrono::steady_clock::time_point()> now;
    // Where the automatic dub's upload and download go for a while; the system's
    // temporary folder when empty.
    std::filesystem::path temporaryFolder;
    // Speech requests in flight per job, and Sarvam translations.
    int speechInFlight = 2;
    int translationsInFlight = 3;
    // Where each job is listed; null: the process's board.
    JobBoard* board = nullptr;
  };

  static constexpr std::string_view kJobKind = "dub";

  explicit DubCenter(Environment environment, QObject* parent = nullptr);
  ~DubCenter() override;

  // The bundle's path, "#", and the language's folder code (a tag that is not a
  // language of the table keeps its lower-cased base code).
  static std::string jobKey(const std::filesystem::path& bundle, std::string_view language);
  bool isRunning(const std::filesystem::path& bundle, std::string_view language) const;
  // Whether a language model is set up for the dub's text.
  bool hasLanguageModel() const { return environment_.hasLanguageModel && environment_.hasLanguageModel(); }
  // Stops the job of the key at its next wait; what it saved stays.
  void cancel(const std::filesystem::path& bundle, std::string_view language);

  using Operation = std::function<QCoro::Task<DubScript>(std::shared_ptr<DubCancel>)>;
  // Runs the operation as the key's job once no other job of the key runs; its
  // result or its error comes back; its progress goes when it ends.
  QCoro::Task<DubScript> startJob(std::filesystem::path bundle, std::string language, Operation operation);

  // The progress of the key's running job, read from its record on the board.
  std::optional<Progress> progressOf(const std::filesystem::path& bundle, std::string_view language) const;
  int revision() const { return revision_; }
  // Reports to the key's running job; nothing when none runs.
  void setProgress(const std::string& key, Progress progress);
  // After a successful save of a dub.
  void raiseRevision();

  // The translator must be able to work: a key, a model, a pair it takes. Throws
  // VoiceError noKey, DubError noTranslator or the missing-model error.
  void checkReady(DubTranslator translator, std::string_view source, std::string_view target) const;

  // Plans (or re-plans, keeping what still matches) the dub of a language and saves it.
  // A saved dub.json that does not read is set aside first; `note`, when given,
  // then says where it went. Throws FileError when it is there but cannot be read.
  DubScript plan(const std::filesystem::path& bundle, const EditDocument& document, const Transcript& transcript,
                 std::string language, std::optional<DubVoice> voice = {}, std::optional<DubTranslator> translator = {},
                 std::optional<std::vector<std::string>> keep = {}, std::string* note = nullptr);

  // A job's work: the translations of the lines without one (redo: of every line
  // not edited by hand). Sarvam is told the speaker's gender when given, so that
  // verbs agree with who speaks.
  QCoro::Task<DubScript> translate(std::filesystem::path bundle, std::string language, bool redo,
                                   std::shared_ptr<DubCancel> cancel,
                                   std::optional<Sarvam::Gender> gender = std::nullopt);
  // A line's text or pace set by hand; run it as the key's job, so that a running
  // translation never writes over it.
  DubScript updateLine(const std::filesystem::path& bundle, std::string_view language, int lineID,
                       std::optional<std::string> text, std::optional<double> pace);
  // The line's translation rewritten shorter by the language model to fit its time;
  // changes saved meanwhile by other steps are kept.
  QCoro::Task<DubScript> shortenLine(std::filesystem::path bundle, std::string language, int lineID);
  // A job's work: every line (or `only`) spoken and fitted, the mix over the
  // background, the dub's words, and the dubbed edit kept as a version, which
  // `made` receives.
  QCoro::Task<DubScript> make(std::filesystem::path bundle, std::string language, double lengthMs,
                              std::optional<int> only, EditDocument document,
                              std::shared_ptr<std::optional<EditVersion>> made, std::shared_ptr<DubCancel> cancel);
  // ElevenLabs dubs the script's span whole: uploaded once (the job id is kept in the
  // dub, and the span billed), then polled every 8 s for up to 45 minutes; the
  // returned audio becomes the mix and its subtitles the dub's words. A lost or
  // failed job's id is removed; any other failure keeps it, so the next run resumes.
  QCoro::Task<DubScript> dubAutomatically(DubScript script, std::filesystem::path bundle, double lengthMs,
                                          std::shared_ptr<DubCancel> cancel);
  static constexpr std::chrono::seconds kPollEvery{8};
  static constexpr std::chrono::seconds kAutomaticDeadline{2700};
  // The undubbed edit saved once as "Original (<language>)" before the first dub.
  static void keepOriginal(const EditDocument& document, const std::filesystem::path& bundle,
                           std::string_view sourceLanguage);
  static EditVersion saveDubVersion(const DubScript& script, const EditDocument& document,
                                    const std::filesystem::path& bundle);
  static void saveDubTranscript(const std::vector<Word>& words, const DubScript& script,
                                const std::filesystem::path& bundle);

 signals:
  // A dub job's record changed on the board (told on this thread).
  void progressChanged();
  void revisionChanged(int revision);

 private:
  struct Running {
    std::shared_ptr<DubCancel> cancel;
    std::shared_ptr<DubSignal> ended;
    std::shared_ptr<JobHandle> job;
  };
  DubScript read(const std::filesystem::path& bundle, std::string_view language) const;
  // Saves, raising the revision; a failure is kept as the last one, not thrown.
  bool trySave(const DubScript& script, const std::filesystem::path& bundle, std::exception_ptr& failure);
  QCoro::Task<DubScript> speakLines(DubScript script, std::filesystem::path bundle, std::string key,
                                    std::optional<int> only, std::shared_ptr<DubCancel> cancel);

  JobBoard& board() const { return environment_.board ? *environment_.board : JobBoard::shared(); }

  Environment environment_;
  std::map<std::string, Running> jobs_;
  int revision_ = 0;
  // Last: gone first, with the changes still queued for this center.
  std::unique_ptr<JobWatch> watch_;
};

}  // namespace brevanto
