#pragma once
// Thread: main. The teleprompter: the one model every prompter view reads and
// drives. It holds the loaded script and the reading state (scroll position, word
// cursor, current beat, elapsed time, countdown), the person's prompter settings,
// the geometry the window's script column measures, whether it shows as the pill,
// and the frame clock. The full window and the pill's belong to the windows above
// it: the model only says when the pill is to show, come forward or go (pillShown,
// pillHidden), and asks the windows it is handed (PrompterWindows) for the rest.
// It loads a script file and reloads it when it changes on disk, counts down 3-2-1
// before a first run, scrolls at a set speed or glides to the word the voice
// reached, steps the pill's words, judges the pace against the script's estimate,
// marks retakes during a take and follows the recorder's phases (through hooks the
// application model installs; it never starts, pauses or stops a take itself).
//
// `changed` is emitted after every change of what the views show; fields that the
// views write for the model's own use (frames, content height, windowOpen) are not
// announced. Settings setters write their key on every assignment and the model
// clamps nothing: the controls and keys keep the values within their bounds, and
// every reader clamps a stored value that lies far outside them where it uses it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QVariant>

#include "foundation/Formatting.h"
#include "model/script/Script.h"
#include "model/script/WordMatcher.h"

class QScreen;
class QTimer;

namespace brevanto {

class FrameClock;
class Settings;

// The prompter's voice following, handed the take's microphone.
class PrompterListener {
 public:
  virtual ~PrompterListener() = default;
  // One buffer of the take's microphone, interleaved 32-bit float samples; called
  // on the capture thread, never waiting.
  virtual void feed(std::span<const float> interleaved, int channels, double sampleRate) {
    (void)interleaved, (void)channels, (void)sampleRate;
  }
};
// Listening to a take's microphone: the script's unusual words, and where each
// recognised text goes (on the main thread).
using TakeVoiceEngine = std::function<std::shared_ptr<PrompterListener>(
    std::vector<std::string> contextualStrings, std::function<void(const std::string& text)> heard)>;

// One run of listening to the reader: it hands each recognised text and each
// microphone level to the prompter on the main thread, says why when it cannot
// start, and ends when destroyed.
class VoiceListening {
 public:
  virtual ~VoiceListening() = default;
};
using VoiceEngine = std::function<std::unique_ptr<VoiceListening>(
    std::vector<std::string> contextualStrings, std::function<void(const std::string& text)> heard,
    std::function<void(const std::string& sentence)> failed, std::function<void(float level)> level)>;

// The prompter's windows (the full window and the pill's panel) as the windows above
// the model keep them: the model asks them for the screen its frame clock follows,
// has them keep the full window above the rest while floatOnTop, and hands on which
// of them recordings leave out.
class PrompterWindows {
 public:
  virtual ~PrompterWindows() = default;
  // Whether a window that shows the prompter was attached and still exists.
  virtual bool hasWindow() const = 0;
  // That window's screen; none without one.
  virtual const QScreen* screen() const = 0;
  // Keeps the full window above other windows, or not; nothing for the pill's panel.
  virtual void applyLevel(bool onTop) = 0;
  // The X windows of the full window and the pill's panel, as they were attached.
  virtual std::vector<std::uint32_t> privateWindows() const = 0;
};

class PrompterModel : public QObject {
  Q_OBJECT
 public:
  enum class RecordingState { idle, starting, recording, paused };
  // voice: the text follows the reader's voice; auto: it scrolls at `speed`.
  enum class Mode { voice, automatic };
  enum class Pace { onTrack, long_, fast };
  struct VoiceStatus {
    enum class Kind { preparing, failed, off, listening };
    Kind kind = Kind::off;
    std::string message;  // preparing and failed
    bool operator==(const VoiceStatus&) const = default;
  };

  static constexpr std::string_view kModeKey = "prompter.mode";
  static constexpr std::string_view kSpeedKey = "prompter.speed";
  static constexpr std::string_view kFontSizeKey = "prompter.fontSize";
  static constexpr std::string_view kTextWidthKey = "prompter.textWidth";
  static constexpr std::string_view kReadingLineKey = "prompter.readingLine";
  static constexpr std::string_view kMirroredKey = "prompter.mirrored";
  static constexpr std::string_view kShowTimerKey = "prompter.showTimer";
  static constexpr std::string_view kFloatOnTopKey = "prompter.floatOnTop";
  static constexpr std::string_view kPillFontSizeKey = "prompter.pillFontSize";
  static constexpr std::string_view kPillLinesKey = "prompter.pillLines";
  static constexpr std::string_view kPillWidthKey = "prompter.pillWidth";
  static constexpr std::string_view kPillSizedByUserKey = "prompter.pillSizedByUser";
  static constexpr std::string_view kWordsPerMinuteKey = "prompter.wordsPerMinute";
  static constexpr std::string_view kRecentScriptsKey = "prompter.recentScripts";
  static constexpr std::string_view kSpeechLocaleKey = "prompter.speechLocale";

  static constexpr double kDefaultSpeed = 70;
  static constexpr double kDefaultFontSize = 46;
  static constexpr double kDefaultTextWidth = 900;
  static constexpr double kDefaultReadingLine = 0.32;
  static constexpr double kDefaultPillFontSize = 28;
  static constexpr double kDefaultPillLines = 1;
  static constexpr double kDefaultPillWidth = 620;
  // The bounds of the controls that set them.
  static constexpr double kSlowest = 10, kFastest = 400, kSpeedStep = 10;
  static constexpr double kSmallestFont = 20, kLargestFont = 120, kFontStep = 4;
  static constexpr double kNarrowestPill = 320, kWidestPill = 1400;
  static constexpr double kSmallestPillFont = 16, kLargestPillFont = 56;
  // The largest script file read: a script is text, never this long.
  static constexpr std::uintmax_t kLargestScriptBytes = 4u << 20;
  static constexpr std::size_t kMaxRecentScripts = 8;

  // "voice" or "auto"; any other text reads as voice.
  static std::string_view modeName(Mode mode);
  static Mode modeNamed(std::string_view name);
  // A script file's text: a regular file of at most kLargestScriptBytes in strict
  // UTF-8. Throws FileError (a FIFO, a device or a huge file is refused without
  // waiting on it or reading it).
  static std::string readScript(const std::filesystem::path& file);

  PrompterModel();
  ~PrompterModel() override;
  PrompterModel(const PrompterModel&) = delete;
  PrompterModel& operator=(const PrompterModel&) = delete;

  // Reads the settings (a value of the wrong kind or not finite reads as missing,
  // giving the default) and the recent scripts whose files still exist, and writes
  // every later assignment back; the settings must outlive the model.
  void useSettings(Settings& settings);
  Settings* settings() const { return settings_; }

  // --- What the prompter shows.
  bool isShown() const { return isShown_; }
  void setShown(bool shown);
  bool isRecording() const { return isRecording_; }
  void setRecording(bool recording);
  bool isPlaying() const { return isPlaying_; }
  bool isListening() const { return isListening_; }
  // The loaded script's file; none without a script.
  const std::optional<std::filesystem::path>& script() const { return script_; }
  // Makes a file the script without reading it (no words until it is loaded).
  void setScript(std::optional<std::filesystem::path> script);
  // Whether the prompter shows as the floating pill.
  bool isPill() const { return isPill_; }
  // The switch between the pill and the full window: entering the pill in auto
  // mode takes the cursor from the scroll position; leaving it scrolls to the cursor.
  void setPill(bool pill);
  // The loaded script's title: its first "# " heading, else its file's name
  // without the extension. Empty without a script.
  const std::string& scriptTitle() const { return scriptTitle_; }
  // The scripts loaded most recently, newest first.
  const std::vector<std::filesystem::path>& recentScripts() const { return recentScripts_; }
  void setRecentScripts(std::vector<std::filesystem::path> scripts);
  // Reads the file (throws FileError when it can't be read) and makes it the
  // script, first among the recent ones. A failed load keeps the script it had.
  // Loading the file already shown keeps the place and goes on playing.
  void load(const std::filesystem::path& file);
  // Loads the script's file again when its date changed since it was loaded; a file
  // that can't be read is tried again on the next check. Checked every second.
  void reloadIfChanged();
  // Stops and forgets the script; no window or pill is closed.
  void closeScript();
  // The pill is a window of its own: a process that makes no windows (the command
  // line's, brevanto serve among them) cannot show it.
  static constexpr std::string_view kNoWindows =
      "The prompter's pill is a window, and this Brevanto runs without windows (brevanto serve, brevanto tool): "
      "start Brevanto to show it.";
  static bool makesWindows();
  // Shows the floating pill: switches to it and tells pillShown (only pillShown, to
  // bring it forward, when already in pill mode). Throws Error(kNoWindows), changing
  // nothing, where no window can be made.
  void showPill();
  // Back from the pill to the full window: switches and tells pillHidden; nothing
  // when not in pill mode.
  void hidePill();

  // The loaded script as parsed; none without a script.
  const std::optional<Script>& parsed() const { return parsed_; }
  // Counts the scripts made current (each load, reload and close).
  std::uint64_t scriptGeneration() const { return scriptGeneration_; }

  // --- Transport. play needs a script; the rest do nothing without one. Unless
  // asked to start at once, or a take is recording, or it has run since the last
  // rewind or load, it first counts down 3, 2, 1, a second each.
  void play(bool immediately = false);
  // The play/pause rule of the keys and buttons: stops while playing or counting
  // down, else plays.
  void togglePlay();
  // The number the start countdown shows; none when no countdown runs.
  std::optional<int> countdown() const { return countdown_; }
  // One countdown number lasts this long.
  std::chrono::milliseconds countdownStep{1000};
  // Stops and goes back to the top: cursor, position, beat and elapsed time to 0.
  void rewind();
  // To the start of the current beat when well inside it (more than 40 points below
  // its heading), else to the beat before.
  void previousBeat();
  // Scrolls to the beat's first block (or below its heading), puts the cursor on
  // its first word and makes it current; nothing for an index outside the beats.
  void goToBeat(std::int64_t index);
  void nextBeat() { goToBeat(currentBeat_ + 1); }
  // The retake mark: the sound, and the label "retake: beat 3 Demo" of the current
  // beat to the recording when following a take.
  void markRetake();
  void stop();

  // --- Reading state.
  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  void toggleMode() { setMode(mode_ == Mode::voice ? Mode::automatic : Mode::voice); }
  std::int64_t currentBeat() const { return currentBeat_; }
  // The index of the next word to read in the parsed script's words.
  std::int64_t cursor() const { return cursor_; }
  // Puts the cursor on a word (clamped to the words, their count meaning past the
  // last) and makes the beat that holds it current.
  void setCursor(std::int64_t word);
  // The scroll offset of the text in the window, from the top of the text.
  double position() const { return position_; }
  // The text voice following last heard; empty until it hears something.
  const std::string& lastHeard() const { return lastHeard_; }
  float micLevel() const { return micLevel_; }
  const VoiceStatus& voiceStatus() const { return voiceStatus_; }
  // Seconds of reading in the current run; 0 until it starts after a rewind or load.
  double elapsed() const { return elapsed_; }
  // One clock step at `nowSeconds`: while playing the reading time grows by the
  // time since the last step (at most 0.05 s), and the reading moves on: the
  // window scrolls at `speed` in auto mode, the pill steps its words at the
  // words-a-minute pace scaled by speed / 70, and voice mode glides the position to
  // the cursor's word.
  void tick(double nowSeconds);
  // The reading pace the estimates use: the setting when above 0, else 150.
  double wordsPerMinute() const;
  // Where the position puts the word on the reading line; none while unmeasured.
  std::optional<double> yPosition(std::int64_t word) const;
  // The cursor from the scroll position: the first word at or below it.
  void syncCursorToPosition();
  // The current beat from the scroll position.
  void updateCurrentBeat();
  // Moves the position by `points` (positive: further on) and takes the cursor from it.
  void nudge(double points);
  void scrollToCursor();
  Pace pace() const;
  // The label a retake marker of the beat gets: "retake: beat 3 Demo".
  std::optional<std::string> retakeLabel(std::int64_t beat) const;

  // --- Voice following.
  static constexpr std::string_view kStartingMicrophone = "Starting the microphone…";
  static constexpr std::string_view kNoVoice =
      "Voice following needs a speech model; none is installed on this computer.";
  // The matcher of the loaded script's words (an empty one without a script).
  const WordMatcher& matcher() const { return matcher_; }
  // Listens from the prompter's own microphone while playing in voice mode; never
  // while a take records (the take's microphone feeds it then).
  void startListening();
  // A recognised text: remembered, and while playing in voice mode matched against
  // the script; silence of `pauseDelay` after it steps past a line end that lies
  // within two words of the cursor.
  void heard(const std::string& text);
  // Moves the cursor to the word the text reached; whether it moved.
  bool matchHeard(const std::string& text);
  void checkPause();
  std::chrono::milliseconds pauseDelay{1100};
  // The listening runs of voice following; installed by the application (none:
  // voice mode says it has no speech model).
  VoiceEngine voiceEngine;
  // Voice following from a take's microphone while it records.
  TakeVoiceEngine takeVoiceEngine;

  // --- Settings (each assignment writes its key).
  double speed() const { return speed_; }
  void setSpeed(double speed);
  // The speed steps of the keys and buttons: ±10 kept within 10 ... 400.
  void stepSpeed(int direction);
  double fontSize() const { return fontSize_; }
  void setFontSize(double size);
  // ±4 kept within 20 ... 120.
  void stepFontSize(int direction);
  double textWidth() const { return textWidth_; }
  void setTextWidth(double width);
  double readingLine() const { return readingLine_; }
  void setReadingLine(double line);
  bool mirrored() const { return mirrored_; }
  void setMirrored(bool mirrored);
  bool showTimer() const { return showTimer_; }
  void setShowTimer(bool show);
  bool floatOnTop() const { return floatOnTop_; }
  void setFloatOnTop(bool onTop);
  double pillFontSize() const { return pillFontSize_; }
  void setPillFontSize(double size);
  double pillLines() const { return pillLines_; }
  void setPillLines(double lines);
  double pillWidth() const { return pillWidth_; }
  void setPillWidth(double width);
  bool pillSizedByUser() const { return pillSizedByUser_; }
  void setPillSizedByUser(bool sized);

  // The values as the views use them: a stored value far outside the controls'
  // bounds (or not finite) is pulled into them.
  double usableFontSize() const;
  double usableTextWidth() const;
  double usableReadingLine() const;
  double usablePillFontSize() const;
  int usablePillLines() const;
  double usablePillWidth() const;
  // The pill's size in points for the current settings.
  QSizeF pillSize() const;

  // --- Geometry the window's script column measures (not announced).
  std::map<std::int64_t, QRectF> blockFrames;
  std::map<std::int64_t, QRectF> beatFrames;
  double contentHeight = 0;
  // The full window is on screen (set by the window as it opens and closes).
  bool windowOpen = false;
  // isShown = windowOpen or isPill; hidden while no take records stops the prompter.
  void updateShown();
  // The block of the loaded script with that id; none for another id.
  const Script::Block* block(std::int64_t id) const;

  // --- Windows. The windows above the model hand over how they keep the prompter's
  // windows once, before the first one shows it; the model keeps them from then on.
  void setWindows(std::unique_ptr<PrompterWindows> windows);
  PrompterWindows* windows() const { return windows_.get(); }
  // Told as a window comes to show the prompter (`another`: not the one before): the
  // frame clock moves to its screen, and onWindowsChanged hears of it.
  void windowAttached(bool another);
  // The X windows of the prompter (the full window and the pill's panel, as they were
  // attached) that recordings leave out.
  std::vector<std::uint32_t> privateWindows() const;
  // The frame clock (tests stop it and tick by hand).
  FrameClock& clock() { return *clock_; }

  // Shows the prompter's window.
  std::function<void()> openWindow;
  // Installed by the application model.
  std::function<void(std::optional<std::string> label)> onMarker;
  std::function<RecordingState()> recordingState;
  std::function<void()> recordingButton;
  // The sound of a mark.
  std::function<void()> markSound;
  // Told each change of the prompter's windows, to keep them out of recordings.
  std::function<void()> onWindowsChanged;

  // --- The take, as the application model's watch over the recorder tells it.
  // When shown with a script: counts itself as recording, starts following the
  // voice and gives its listener; otherwise none.
  std::shared_ptr<PrompterListener> listenWhileRecording();
  // The script file's text; none without a script or when it can't be read.
  std::optional<std::string> currentScriptText() const;
  // A take started: when shown with a script, recording and playing at once.
  void recordingStarted();
  // When recording with a script, plays again after a pause.
  void recordingResumed();
  // Stops the reading (and any countdown); voice following keeps running.
  void recordingPaused();
  void stopListening();

 signals:
  void changed();
  // The pill's window is to show: just switched to the pill (`entered`), or asked
  // again while it shows, to come forward.
  void pillShown(bool entered);
  // Just switched back from the pill: its window goes and the full window shows.
  void pillHidden();

 private:
  bool hasScript() const { return script_.has_value(); }
  void apply(Script script, const std::filesystem::path& file, bool sameFile);
  void remember(const std::filesystem::path& file);
  void beginPlaying();
  void countdownStepped(unsigned generation);
  void modeDidChange();
  void followClock();
  void setPosition(double position);
  void writeSetting(std::string_view key, const QVariant& value);
  // Keeps a setting's new value and writes it down; whether it differs from the old.
  template <typename T>
  bool keepSetting(T& field, T value, std::string_view key) {
    const bool differs = value != field;
    field = value;
    writeSetting(key, value);
    return differs;
  }
  void notify() { emit changed(); }

  Settings* settings_ = nullptr;
  bool isShown_ = false;
  bool isRecording_ = false;
  bool isPlaying_ = false;
  bool isListening_ = false;
  bool isPill_ = false;
  std::optional<std::filesystem::path> script_;
  std::optional<Script> parsed_;
  std::uint64_t scriptGeneration_ = 0;
  std::map<std::int64_t, const Script::Block*> blocksByID_;
  std::string scriptTitle_;
  Mode mode_ = Mode::voice;
  double speed_ = kDefaultSpeed;
  double fontSize_ = kDefaultFontSize;
  double textWidth_ = kDefaultTextWidth;
  double readingLine_ = kDefaultReadingLine;
  bool mirrored_ = false;
  bool showTimer_ = true;
  bool floatOnTop_ = true;
  double pillFontSize_ = kDefaultPillFontSize;
  double pillLines_ = kDefaultPillLines;
  double pillWidth_ = kDefaultPillWidth;
  bool pillSizedByUser_ = false;
  std::int64_t currentBeat_ = 0;
  std::int64_t cursor_ = 0;
  double position_ = 0;
  std::string lastHeard_;
  float micLevel_ = 0;
  VoiceStatus voiceStatus_;
  double elapsed_ = 0;
  std::optional<int> countdown_;
  unsigned countdownGeneration_ = 0;
  double lastTick_ = 0;
  double wordClock_ = 0;
  std::optional<std::filesystem::file_time_type> fileDate_;
  std::unique_ptr<QTimer> reloadTimer_;
  std::unique_ptr<FrameClock> clock_;
  std::unique_ptr<PrompterWindows> windows_;
  std::vector<std::filesystem::path> recentScripts_;
  WordMatcher matcher_;
  std::unique_ptr<VoiceListening> listening_;
  unsigned voiceSession_ = 0;
  std::unique_ptr<QTimer> pauseTimer_;
};

}  // namespace brevanto
