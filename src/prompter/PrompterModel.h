#pragma once
// Thread: main. The teleprompter: whether it is shown and following a take, its
// script, the hook that shows its window (installed by the main window's content;
// it does nothing until then), and the hooks the application model installs to tie
// it to the recorder. It counts down before a first run, keeps the reading time
// while it plays, steps the pill's words in auto mode, and reloads its script when
// the file changes. Scrolling the window's text and following the voice come with
// the prompter's window and voice following.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/script/Script.h"

class QTimer;

namespace brevanto {

// The prompter's voice following, handed the take's microphone.
class PrompterListener {
 public:
  virtual ~PrompterListener() = default;
};

class PrompterModel {
 public:
  enum class RecordingState { idle, starting, recording, paused };
  // voice: the text follows the reader's voice; auto: it scrolls at `speed`.
  enum class Mode { voice, automatic };

  static constexpr std::string_view kModeKey = "prompter.mode";
  static constexpr std::string_view kSpeedKey = "prompter.speed";
  static constexpr std::string_view kWordsPerMinuteKey = "prompter.wordsPerMinute";
  static constexpr double kDefaultSpeed = 70;
  // "voice" or "auto"; any other text reads as voice.
  static std::string_view modeName(Mode mode);
  static Mode modeNamed(std::string_view name);

  PrompterModel();
  ~PrompterModel();
  PrompterModel(const PrompterModel&) = delete;
  PrompterModel& operator=(const PrompterModel&) = delete;

  bool isShown() const { return isShown_; }
  void setShown(bool shown) { isShown_ = shown; }
  bool isRecording() const { return isRecording_; }
  void setRecording(bool recording) { isRecording_ = recording; }
  bool isPlaying() const { return isPlaying_; }
  bool isListening() const { return isListening_; }
  const std::optional<std::filesystem::path>& script() const { return script_; }
  void setScript(std::optional<std::filesystem::path> script) {
    script_ = std::move(script);
    scriptTitle_ = script_ ? script_->stem().string() : std::string();
    parsed_.reset();
  }

  // Whether the prompter shows as the floating pill.
  bool isPill() const { return isPill_; }
  void setPill(bool pill) { isPill_ = pill; }
  // The loaded script's title: its first "# " heading, else its file's name
  // without the extension. Empty without a script.
  const std::string& scriptTitle() const { return scriptTitle_; }
  // The scripts loaded most recently, newest first.
  const std::vector<std::filesystem::path>& recentScripts() const { return recentScripts_; }
  void setRecentScripts(std::vector<std::filesystem::path> scripts);
  static constexpr std::size_t kMaxRecentScripts = 8;
  static constexpr std::string_view kRecentScriptsKey = "prompter.recentScripts";
  // Reads the file (throws FileError when it can't be read) and makes it the
  // script, first among the recent ones. A failed load keeps the script it had.
  // Loading the file already shown keeps the place and goes on playing.
  void load(const std::filesystem::path& file);
  // Loads the script's file again when it changed since it was loaded; a file that
  // can't be read is tried again on the next check. Checked every second while a
  // script from a file is loaded.
  void reloadIfChanged();
  // Stops and forgets the script; no window or pill is closed.
  void closeScript();
  // Shows the floating pill: only brings it forward when already in pill mode.
  void showPill();
  // Hides the pill (its panel through the installed hook).
  void hidePill();

  // The loaded script as parsed; none without a script.
  const std::optional<Script>& parsed() const { return parsed_; }
  // Transport. play needs a script; the rest do nothing without one. Unless asked
  // to start at once, or a take is recording, or it has run since the last rewind
  // or load, it first counts down 3, 2, 1, a second each.
  void play(bool immediately = false);
  // The number the start countdown shows; none when no countdown runs.
  std::optional<int> countdown() const { return countdown_; }
  // One countdown number lasts this long.
  std::chrono::milliseconds countdownStep{1000};
  // Stops and goes back to the top: cursor, current beat and elapsed time to 0.
  void rewind();
  // To the start of the current beat when the cursor is past its first word, else
  // to the beat before.
  void previousBeat();
  // Puts the cursor on the beat's first word and makes it the current beat;
  // nothing for an index outside the beats.
  void goToBeat(std::int64_t index);
  // The retake mark: the sound, and the label "retake: beat 3 Demo" for the
  // current beat to the recording when following a take.
  void mark();

  Mode mode() const { return mode_; }
  // Saved through onModeChanged.
  void setMode(Mode mode);
  double speed() const { return speed_; }
  // Saved through onSpeedChanged.
  void setSpeed(double speed);
  std::int64_t currentBeat() const { return currentBeat_; }
  // The index of the next word to read in the parsed script's words.
  std::int64_t cursor() const { return cursor_; }
  // Puts the cursor on a word (clamped to the words, their count meaning past the
  // last) and makes the beat that holds it current.
  void setCursor(std::int64_t word);
  // The text voice following last heard; empty until it hears something.
  const std::string& lastHeard() const { return lastHeard_; }
  // Seconds of reading in the current run; 0 until it starts after a rewind or load.
  double elapsed() const { return elapsed_; }
  // One clock step at `nowSeconds` (a steady clock): while playing, the reading
  // time grows by the time since the last step (at most 0.05 s), and the pill in
  // auto mode steps its words at the words-a-minute pace scaled by speed / 70,
  // stopping past the last word. A timer calls it about 60 times a second while
  // the prompter plays.
  void tick(double nowSeconds);
  // The reading pace the estimates use: the installed hook's, else 150.
  double wordsPerMinute() const;

  // When shown with a script: counts itself as recording, starts following the
  // voice and gives its listener; otherwise none.
  std::shared_ptr<PrompterListener> takeListener();
  // The script file's text as UTF-8; none without a script or when it can't be read.
  std::optional<std::string> scriptText() const;
  // A take started: when shown with a script, recording and playing.
  void takeStarted();
  // When recording with a script, plays again after a pause.
  void takeResumed();
  void takePaused();
  void stop();
  void stopListening();

  // Shows the prompter's window.
  std::function<void()> openWindow;
  // Installed by the application model.
  std::function<void(std::optional<std::string> label)> onMarker;
  std::function<RecordingState()> recordingState;
  // Brings up the pill's panel (installed with the pill); none: only the mode changes.
  std::function<void()> showPillPanel;
  // Told each change of the loaded script (a load or a reload), for whoever shows it.
  std::function<void()> onScriptChanged;
  // Told each change of the recent scripts, to keep them.
  std::function<void(const std::vector<std::filesystem::path>&)> onRecentScriptsChanged;
  std::function<void()> recordingButton;
  // Told each change of mode and speed, to keep them; the words-a-minute setting.
  std::function<void(Mode)> onModeChanged;
  std::function<void(double)> onSpeedChanged;
  std::function<double()> wordsPerMinuteSetting;
  // Hides the pill's panel (installed with the pill); the sound of a mark.
  std::function<void()> hidePillPanel;
  std::function<void()> markSound;

 private:
  bool hasScript() const { return script_.has_value(); }
  void apply(Script script, const std::filesystem::path& file, bool sameFile);
  void beginPlaying();
  void countdownStepped();
  void startClock();

  bool isShown_ = false;
  bool isRecording_ = false;
  bool isPlaying_ = false;
  bool isListening_ = false;
  bool isPill_ = false;
  std::optional<std::filesystem::path> script_;
  std::optional<Script> parsed_;
  std::string scriptTitle_;
  Mode mode_ = Mode::voice;
  double speed_ = kDefaultSpeed;
  std::int64_t currentBeat_ = 0;
  std::int64_t cursor_ = 0;
  std::string lastHeard_;
  double elapsed_ = 0;
  std::optional<int> countdown_;
  double lastTick_ = 0;
  double wordClock_ = 0;
  std::optional<std::filesystem::file_time_type> fileDate_;
  std::unique_ptr<QTimer> countdownTimer_, clockTimer_, reloadTimer_;
  std::vector<std::filesystem::path> recentScripts_;
};

}  // namespace brevanto
