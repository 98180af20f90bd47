#pragma once
// Thread: main. The screen of one flow's form, 1000 × 680: the header (back to the
// flows, the flow's symbol, title, pills and summary, the licence pill), the scrolling
// middle (the takes to keep or the result on show with the flow's earlier results,
// one row per input with the control its kind asks for, and the "Options"), the run
// bar (what the form is doing and the one action that fits), and the pod footer.
// Ctrl+Return is the bar's main action; Escape (or Ctrl+.) cancels a run, or leaves
// the form when nothing runs. The view keeps only its sheet flags and the note of the
// last add to the timeline; every change of data goes to the model.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "foundation/Jobs.h"
#include "generatewindows/form/FlowFormModel.h"
#include "generatewindows/sheets/LicenceSheet.h"
#include "generatewindows/views/DropSlot.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "platform/async/JobWatch.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QShortcut;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class GPUSetupSheet;
class LicenceSheet;
class LyricsAssistBar;
class PodFooter;
class SecretStore;
class TryChips;

class FlowFormView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 680;
  static constexpr int kLabelWidth = 140;
  static constexpr const char* kAdded = "Added.";
  static constexpr const char* kNotAdded = "Couldn't add it.";
  static constexpr const char* kWithSound = "With sound";
  static constexpr const char* kWithSoundHelp = "The video comes with its own sound";
  static constexpr const char* kOptIn = "Opt-in licence";
  static constexpr const char* kPointsNote = "Found on the first frame by this computer.";
  static constexpr const char* kPieces = "Pieces";
  static constexpr const char* kSound = "Sound";
  static constexpr const char* kSoundPlaceholder = "Optional: what you hear";
  static constexpr const char* kConnect = "Connect your GPU to make";
  static constexpr const char* kReviewLicence = "Review licence";
  static constexpr const char* kLicenceHelp = "Its licence has conditions you accept first.";
  static constexpr const char* kMakeTwoMore = "Make two more";
  static constexpr const char* kFillFirst = "Fill in the required inputs first";
  static constexpr const char* kMakeCommand = "flowForm.make";
  static constexpr const char* kExitCommand = "flowForm.exit";
  static const std::vector<std::string>& soundExamples();

  struct Environment {
    // Puts a result on the project's timeline; whether it worked. Empty: no timeline.
    std::function<QCoro::Task<bool>(std::filesystem::path)> addToTimeline;
    std::function<void()> back;
    SecretStore* secrets = nullptr;  // the GPU key's keyring; none: the form's, else the program's
    std::function<void()> openSettings;
    std::function<void(const std::filesystem::path&)> reveal;
    // The drop slots' open panel; empty: the file dialog.
    std::function<std::vector<std::filesystem::path>(QWidget*, const std::vector<DropSlot::Kind>&, bool several)>
        chooseFiles;
    // The key map's combinations of a command; empty: Ctrl+Return and Escape.
    std::function<QList<QKeySequence>(std::string_view command)> keys;
  };

  // ---- the control of each input kind ------------------------------------------------
  enum class Control {
    pieces,
    textLine,
    textBox,
    lyricsBox,
    steppedSlider,
    slider,
    numberField,
    gallery,
    segmented,
    popUp,
    toggle,
    points,
    maskSlot,
    dropSlot
  };
  static Control controlFor(const ComfyFlow& flow, const ComfyFlow::Input& input, std::size_t optionCount);
  // A step that is not a positive finite number counts as absent.
  static std::optional<double> usableStep(std::optional<double> step);
  // The slider's step, when the input's bounds and step make a slider.
  static std::optional<double> sliderStep(const ComfyFlow::Input& input);
  // The slider's value label: whole for a declared step of 1 or more, else whole when
  // whole and two decimals when not.
  static std::string numberText(double value, std::optional<double> step);
  // A slider value on the step grid (halves away from zero).
  static double snapped(double value, double min, double step);
  // The drop slot of a file input: its symbol, kinds and size.
  struct SlotLook {
    std::string symbol;
    DropSlot::Kind kind;
    QSize size;
  };
  static SlotLook slotLook(ComfyFlow::Kind kind);

  // ---- the middle ----------------------------------------------------------------------
  static bool isOption(const ComfyFlow::Input& input);
  // The labels the Options toggle sums up; empty: no Options.
  static std::vector<std::string> optionsSummary(const ComfyFlow& flow);

  // ---- the run bar ---------------------------------------------------------------------
  struct Status {
    enum class Kind { error, progress, takes, done, summary };
    Kind kind = Kind::summary;
    std::string symbol;  // none for the spinner
    std::string text;
  };
  // What the status reads of the form.
  struct StatusInputs {
    std::optional<std::string> error;
    std::optional<std::string> stage;
    std::string progressText;
    std::optional<std::size_t> takes;  // how many, when takes wait
    std::size_t outputs = 0;
    std::string outputSymbol;
    std::string summary;
  };
  static Status status(const StatusInputs& form);
  // `record`: the board's record of a flow job, as the view last heard of it.
  static Status status(const FlowFormModel& model, const std::optional<Job>& record = std::nullopt);
  // The output symbol of the idle status.
  static std::string outputSymbol(const ComfyFlow& flow);
  // The progress text: the phase of the runner's job while its board record runs, the
  // form's stage on a ready pod, or the pod's own line. `record` is the record heard
  // last; one of another job, or none yet, gives way to the board's record of the
  // runner's job.
  static std::string progressText(const FlowFormModel& model, const std::optional<Job>& record = std::nullopt);
  enum class Action { cancel, connect, reviewLicence, makeTwoMore, make };
  struct Button {
    Action action = Action::make;
    std::string label;
    bool primary = true;
    bool shortcut = false;  // answers Ctrl+Return
    bool enabled = true;
    std::string tooltip;
  };
  // What the action button reads of the form.
  struct ButtonInputs {
    bool running = false;
    bool hasKey = false;  // the keyring holds a non-empty GPU key
    bool optIn = false;
    bool licenceAccepted = false;
    std::optional<std::string> licenceNote;
    bool takes = false;
    std::optional<std::string> missingStep;
    std::string makeLabel;
    std::string makeKeys;  // the main action's keys as the help names them
  };
  static Button button(const ButtonInputs& form);
  static Button button(const FlowFormModel& model, bool hasKey, const QString& makeKeys);

  FlowFormView(FlowFormModel& model, Environment environment, QWidget* parent = nullptr);
  ~FlowFormView() override;

  FlowFormModel& model() const { return model_; }
  const std::optional<std::string>& note() const { return note_; }
  bool showsOptions() const { return showsOptions_; }
  void setShowsOptions(bool shows);
  // The run bar's Ctrl+Return and Escape.
  void mainAction();
  void exitCommand();
  // Cancel: the form's run (its own job only).
  void cancelRun();
  // Adds the result on show to the timeline and tells the answer in the note.
  void addShown();
  void showSetup();
  void showLicence();
  GPUSetupSheet* setupSheet() const { return setup_; }
  LicenceSheet* licenceSheet() const { return licence_; }

  Button shownButton() const;
  BVButton* actionButton() const { return action_; }
  QLabel* statusText() const { return statusText_; }
  QWidget* header() const { return header_; }
  QWidget* middle() const { return middle_; }
  PodFooter* footer() const { return footer_; }
  QWidget* resultBlock() const { return results_; }
  // The row of an input, by key ("sound" for the Sound row).
  QWidget* row(const std::string& key) const;
  QWidget* control(const std::string& key) const;
  DropSlot* dropSlot(const std::string& key) const;
  LyricsAssistBar* lyricsBar() const { return lyricsBar_; }
  QWidget* optionsToggle() const { return optionsToggle_; }

 private:
  void buildHeader();
  void buildMiddle();
  void buildResults();
  QWidget* inputRow(const ComfyFlow::Input& input);
  QWidget* makeRunBar();
  QWidget* makeFooter();
  void addKeys();
  void followModel();
  QWidget* inputControl(const ComfyFlow::Input& input);
  QWidget* textControl(const ComfyFlow::Input& input, Control kind);
  QWidget* sliderControl(const ComfyFlow::Input& input, Control kind);
  QWidget* numberControl(const ComfyFlow::Input& input, Control kind);
  QWidget* choiceControl(const ComfyFlow::Input& input, Control kind, const std::vector<std::string>& options);
  QWidget* dropControl(const ComfyFlow::Input& input, Control kind);
  QWidget* soundRow();
  void refreshControls();
  void refreshRunBar();
  void refreshLicencePill();
  bool hasKey() const;
  SecretStore& secrets() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FlowFormModel& model_;
  Environment environment_;
  std::optional<std::string> note_;
  bool showsOptions_ = false;
  QPointer<GPUSetupSheet> setup_;
  QPointer<LicenceSheet> licence_;

  QWidget* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* middle_ = nullptr;
  QVBoxLayout* middleColumn_ = nullptr;
  QWidget* results_ = nullptr;
  QWidget* optionsToggle_ = nullptr;
  QLabel* optionsChevron_ = nullptr;
  QWidget* optionsBody_ = nullptr;
  QAbstractButton* licencePill_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* statusText_ = nullptr;
  BVButton* action_ = nullptr;
  PodFooter* footer_ = nullptr;
  LyricsAssistBar* lyricsBar_ = nullptr;
  std::map<std::string, QWidget*> rows_;
  std::map<std::string, QWidget*> controls_;
  std::map<std::string, TryChips*> chips_;
  std::vector<QShortcut*> makeShortcuts_;
  QString makeKeys_;
  // The runner's flow jobs as the board tells of them: the last record heard.
  std::optional<Job> flowRecord_;
  std::unique_ptr<JobWatch> flowWatch_;
};

}  // namespace brevanto
