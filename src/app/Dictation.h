#pragma once
// Thread: main. Speech to text for a text field, sharing the microphone with
// rehearsal: while it listens, the field shows the text it started from, every
// finished phrase and the phrase being spoken. It never listens while a take records
// (the take has the microphone) or without the microphone permission; it says why
// instead, and when a dictation heard nothing it says why in one sentence.
//
// Each dictation has a generation number: results, failures and the report of an
// older one are ignored once a newer one started, so a quick restart never clears
// the new one's text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "voice/DictationLevel.h"

namespace brevanto {

class AudioSystem;
class SpeechRecognizer;

class Dictation : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kWhileRecording =
      "Dictation is off while recording; it shares the microphone the take is using.";
  static constexpr const char* kNoPermission =
      "Allow the microphone in Settings › Permissions to talk instead of typing.";
  static constexpr const char* kNoRecogniser = "Dictation needs a speech model; none is installed on this computer.";
  static constexpr const char* kOnlySilence =
      "The microphone sent only silence. Check the input in your sound settings.";
  static constexpr const char* kNoWords = "Didn't catch any words. Try again a little closer to the microphone.";

  using TextHandler = std::function<void(const std::string&)>;
  using ProblemHandler = std::function<void(const std::optional<std::string>&)>;

  // One listening run of the live recogniser: it calls `result` with the text of the
  // current result and whether it is final, `failed` with a sentence and `level`
  // with each reading of the microphone's level (all on the main thread). Destroying
  // it drops what was not recognised yet.
  class Listening {
   public:
    virtual ~Listening() = default;
    // Ends the input and lets the results still pending arrive, then calls `done`
    // on the main thread. By default there is nothing pending.
    virtual void finish(std::function<void()> done) { done(); }
    // Whether the recogniser started (a dictation whose recogniser never did ends
    // without a report: its failure was told).
    virtual bool started() const { return true; }
  };
  using Engine = std::function<std::unique_ptr<Listening>(
      std::function<void(const std::string& text, bool isFinal)> result,
      std::function<void(const std::string& sentence)> failed, std::function<void(float reading)> level)>;
  // The live recogniser over the microphone; installed by the speech set-up (none:
  // dictation says it has no recogniser).
  static Engine& engine();

  explicit Dictation(std::string name, QObject* parent = nullptr);
  ~Dictation() override;
  const std::string& name() const { return name_; }
  bool isListening() const { return listening_; }
  // Results are still taken: from start until the recogniser has finished after stop.
  bool isDictating() const { return run_ && run_->dictating; }
  // The microphone's level to show, 0 … 1 while listening; 0 after.
  float level() const { return meter_.level(); }
  std::uint64_t generation() const { return generation_; }

  // Does nothing while listening. The text to continue from gains a space unless it
  // is empty or ends in one.
  void start(std::string from, bool microphoneGranted, TextHandler text, ProblemHandler problem);
  // Ends listening; final results that come while the recogniser finishes still reach
  // the field. Then, when nothing was heard at all, says why: a microphone that
  // stayed under 0.01 sent only silence.
  void stop();
  // The recogniser's result: the field shows the starting text, every final result
  // so far and this one while it is partial. Ignored once the dictation is over.
  void handleResult(const std::string& text, bool isFinal);

 signals:
  void listeningChanged(bool listening);
  void levelChanged(float level);

 private:
  // One dictation, from start until its report.
  struct Run {
    std::uint64_t generation = 0;
    std::string spokenBase, spokenDone;
    bool dictating = true;
    int resultCount = 0;
    float peakLevel = 0;
    TextHandler onText;
    ProblemHandler onProblem;
    std::unique_ptr<Listening> listening;
  };
  void failed(std::uint64_t generation, const std::string& sentence);
  void report(const std::shared_ptr<Run>& run);

  std::string name_;
  bool listening_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<Run> run_;
  DictationMeter meter_;
};

// The live recogniser over the rehearsal microphone of `audio` (which outlives
// every run): one microphone for the engine, opening the default input as each run
// starts (or the one `microphone` names, when it names one). While a run lasts,
// the microphone's sound goes to a voice follower of `recognizer`, and each
// utterance the recogniser ends at a pause adds its words; the sound's level is
// read as it arrives. A recogniser that cannot load, or no usable input, is told
// as a failure. Ending a run stops its microphone and drops what was not
// recognised yet.
// With `partials`, the words of the utterance under way are told as they change
// too (what the prompter follows); without, only each ended utterance adds words.
Dictation::Engine liveDictationEngine(AudioSystem& audio, std::shared_ptr<const SpeechRecognizer> recognizer,
                                      std::function<std::string()> microphone = {}, std::string locale = "en-US",
                                      bool partials = false);

// The prompter's voice following while the person rehearses: each listening run of
// `following` (an engine with partials, over its own rehearsal microphone) as the
// prompter's. The script's recognition hints are not passed on.
std::function<std::unique_ptr<class VoiceListening>(std::vector<std::string>, std::function<void(const std::string&)>,
                                                    std::function<void(const std::string&)>,
                                                    std::function<void(float)>)>
rehearsalVoiceEngine(Dictation::Engine following);

// The prompter's voice following from a take's own microphone: a voice follower of
// `recognizer` per take, its results handed to the prompter.
std::function<std::shared_ptr<class PrompterListener>(std::vector<std::string>,
                                                      std::function<void(const std::string&)>)>
takeVoiceEngine(std::shared_ptr<const SpeechRecognizer> recognizer, std::string locale = "en-US");

}  // namespace brevanto
