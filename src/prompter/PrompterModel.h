#pragma once
// Thread: main. The teleprompter: whether it is shown and following a take, its
// script, the hook that shows its window (installed by the main window's content;
// it does nothing until then), and the hooks the application model installs to tie
// it to the recorder. Its window, scrolling and voice following come with the
// prompter; for now a take only starts, pauses and stops its playing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// The prompter's voice following, handed the take's microphone.
class PrompterListener {
 public:
  virtual ~PrompterListener() = default;
};

class PrompterModel {
 public:
  enum class RecordingState { idle, starting, recording, paused };

  PrompterModel();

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
  void load(const std::filesystem::path& file);
  // Stops and forgets the script; no window or pill is closed.
  void closeScript();
  // Shows the floating pill: only brings it forward when already in pill mode.
  void showPill();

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
  // Told each change of the recent scripts, to keep them.
  std::function<void(const std::vector<std::filesystem::path>&)> onRecentScriptsChanged;
  std::function<void()> recordingButton;

 private:
  bool hasScript() const { return script_.has_value(); }

  bool isShown_ = false;
  bool isRecording_ = false;
  bool isPlaying_ = false;
  bool isListening_ = false;
  bool isPill_ = false;
  std::optional<std::filesystem::path> script_;
  std::string scriptTitle_;
  std::vector<std::filesystem::path> recentScripts_;
};

}  // namespace brevanto
