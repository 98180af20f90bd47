#pragma once
// Thread: main. Speech to text for a text field, sharing the microphone with
// rehearsal: while it listens, each recognised phrase extends the text the field
// started from. It never listens while a take records (the take has the
// microphone) or without the microphone permission; it says why instead.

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

  // One listening run of the live recogniser: it calls `heard` with all the words
  // recognised so far, `failed` with a sentence and `level` with each reading of
  // the microphone's level; it ends when destroyed.
  class Listening {
   public:
    virtual ~Listening() = default;
  };
  using Engine = std::function<std::unique_ptr<Listening>(std::function<void(const std::string& words)> heard,
                                                          std::function<void(const std::string& sentence)> failed,
                                                          std::function<void(float reading)> level)>;
  // The live recogniser over the microphone; installed by the speech set-up (none:
  // dictation says it has no recogniser).
  static Engine& engine();

  explicit Dictation(std::string name, QObject* parent = nullptr);
  ~Dictation() override;
  const std::string& name() const { return name_; }
  bool isListening() const { return listening_ != nullptr; }
  // The microphone's level to show, 0 … 1 while listening; 0 after.
  float level() const { return meter_.level(); }

  // Does nothing while listening. The text to continue from gains a space unless it
  // ends in one.
  void start(std::string from, bool microphoneGranted, TextHandler text, ProblemHandler problem);
  // Ends listening; when no words were heard, says why through the start's `problem`:
  // a microphone that stayed under 0.01 sent only silence.
  void stop();

 signals:
  void listeningChanged(bool listening);
  void levelChanged(float level);

 private:
  std::string name_;
  std::unique_ptr<Listening> listening_;
  DictationMeter meter_;
  ProblemHandler problem_;
  int results_ = 0;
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
