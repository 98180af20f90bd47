#pragma once
// Thread: main. The Remix page: a header, the three numbered columns ("Reference",
// "Characters", "Make it"), the status area that follows the model's display (the
// progress row, the result under the looping wipe, or the failure banner with its
// fix), the strip of earlier remixes and the GPU footer. Escape cancels a running
// swap; once none runs it closes the page.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "generatewindows/remixpage/RemixModel.h"
#include "generatewindows/remixview/LoopPlayer.h"
#include "generatewindows/views/DropSlot.h"
#include "generatewindows/views/StageProgress.h"

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace brevanto {

class BVButton;
class ChipRow;
class PodFooter;
class ResultPanel;
class SecretStore;
class HistoryThumb;

class RemixView : public QWidget {
  Q_OBJECT
 public:
  struct Take {
    std::string name;
    std::filesystem::path url;
  };
  struct Environment {
    std::vector<Take> takes;                                                // offered by "Choose a take", the first 12
    std::function<void()> recordNow;                                        // empty: no "Record now"
    std::function<QCoro::Task<bool>(std::filesystem::path)> addToTimeline;  // empty: no "Add to timeline"
    std::function<void()> close;
    std::function<void()> allFlows;  // empty: no back button
    SecretStore* secrets = nullptr;  // the RunPod key; none: no key
    // The open panel of the slots and of "Add"; empty: the file dialog.
    std::function<std::vector<std::filesystem::path>(QWidget*, const std::vector<DropSlot::Kind>&, bool several)>
        chooseFiles;
    // Where a copy of a result goes; empty: the save dialog.
    std::function<std::optional<std::filesystem::path>(QWidget*, const std::filesystem::path& proposed,
                                                       const QString& filter)>
        chooseDestination;
    // Opens the GPU setup sheet; empty: the page's own sheet over it.
    std::function<void(QWidget*)> showSetup;
    LoopPlayerMaker players;                                               // empty: the media player
    std::function<QCoro::Task<QImage>(std::filesystem::path)> firstFrame;  // empty: the platform's
    std::function<std::chrono::system_clock::time_point()> now;            // empty: the clock
  };

  static constexpr const char* kTitle = "Remix";
  static constexpr const char* kSubtitle = "Swap yourself for a character, on your own GPU.";
  static constexpr const char* kConsent =
      "Use only people who've agreed, never public figures or trademarked characters.";
  static constexpr const char* kPromptPlaceholder = "Who is the character, and where?";
  static constexpr const char* kEarlier = "Earlier remixes";
  static constexpr const char* kAdded = "Added to the timeline.";
  static constexpr const char* kNotAdded = "Couldn't add it to the timeline.";
  static constexpr const char* kSaved = "Saved.";
  static const std::vector<std::string>& words();

  // ---- the texts the page shows, for the page and the tests ----------------------------
  struct HintInputs {
    bool hasReference = false;
    RemixModel::Engine engine = RemixModel::Engine::wan;
    bool findingPerson = false;
    bool hasPoints = false;
  };
  static std::string referenceHint(const HintInputs& in);
  static std::string optionsSummary(RemixModel::Engine engine, const std::string& size, bool smooth);
  static std::string lengthLabel(double videoSeconds);
  static std::string lengthAccessibleValue(double videoSeconds);
  // "Another person" with one character, "Add" with none or two, none with three.
  static std::optional<std::string> addButtonTitle(std::size_t characters);
  enum class KeyState { none, present, locked };
  enum class MakeAction { setup, make, nothing };
  struct MakeButton {
    std::string label;
    bool enabled = true;
    MakeAction action = MakeAction::make;
    std::string help;
    std::string hint;
    bool operator==(const MakeButton&) const = default;
  };
  static MakeButton makeButton(KeyState key, bool canMake, const std::string& makeTitle);
  static std::optional<std::string> noteLine(KeyState key, bool hasPod, bool canMake);
  // "Remix " + the medium date and short time + "." + the extension, with every ":"
  // and "/" made ".".
  static std::string saveName(const std::string& dateAndTime, const std::filesystem::path& output);
  // The dot of an output point at fractions of the shown frame.
  static std::pair<double, double> dotFraction(RemixModel::Point point, double frameWidth, double frameHeight,
                                               RemixModel::Size output);
  // The progress row's values: elapsed from the start (0 without one), the cost once
  // a pod exists.
  static StageProgress::Values progressValues(int stage, std::optional<std::string> detail,
                                              std::optional<double> percent,
                                              std::optional<std::chrono::system_clock::time_point> startedAt,
                                              std::chrono::system_clock::time_point now, std::optional<double> spent,
                                              int queued);
  // The length badge: "1:15".
  static std::string lengthBadge(double seconds);

  RemixView(RemixModel& model, Environment environment, QWidget* parent = nullptr);
  ~RemixView() override;

  RemixModel& model() const { return model_; }
  KeyState keyState() const;
  // Escape: cancels a running swap, else closes.
  void escape();
  // The result panel's two page actions.
  void sendToTimeline(const RemixModel::Result& result);
  void saveCopy(const RemixModel::Result& result);
  // The failure banner's fix and "Add RunPod key".
  void showSetup();

  // What the tests look at.
  DropSlot* referenceSlot() const { return referenceSlot_; }
  DropSlot* charactersSlot() const { return charactersSlot_; }
  QLabel* hintLabel() const { return hint_; }
  QWidget* referenceFrame() const;
  QPlainTextEdit* promptField() const { return prompt_; }
  BVButton* makeButtonWidget() const { return make_; }
  QLabel* makeNote() const { return makeNote_; }
  QToolButton* optionsToggle() const { return optionsToggle_; }
  QLabel* optionsSummaryLabel() const { return summary_; }
  QWidget* optionsGrid() const { return grid_; }
  QWidget* lengthRow() const { return lengthRow_; }
  QWidget* peopleRow() const { return peopleRow_; }
  QWidget* statusArea() const { return status_; }
  StageProgress* progressRow() const { return progress_; }
  ResultPanel* resultPanel() const { return result_; }
  QWidget* failureBanner() const { return banner_; }
  QWidget* historySection() const { return historyBox_; }
  std::vector<HistoryThumb*> historyThumbs() const;
  const QString& note() const { return note_; }
  QPushButton* closeButton() const { return closeButton_; }
  bool setupShown() const { return setupShown_; }

 private:
  QWidget* header();
  QWidget* pageBody();
  QWidget* makeHistory();
  void addShortcuts();
  void followModel();
  QWidget* step(int number, const QString& title, QWidget* content, int width);
  QWidget* referenceColumn();
  QWidget* charactersColumn();
  QWidget* makeColumn();
  QLayout* makeOptionsRow();
  void makeOptionsGrid();
  void makeLengthStepper();
  QWidget* takeChooser();
  QWidget* charactersFace();
  void pickCharacters();
  void refreshReference();
  void refreshCharacters();
  void refreshOptions();
  void refreshMake();
  void refreshStatus();
  void refreshHistory();
  void setNote(QString note);
  std::vector<std::filesystem::path> choose(const std::vector<DropSlot::Kind>& kinds, bool several);

  RemixModel& model_;
  Environment environment_;
  QString note_;
  bool setupShown_ = false;

  DropSlot* referenceSlot_ = nullptr;
  DropSlot* charactersSlot_ = nullptr;
  QLabel* hint_ = nullptr;
  QPlainTextEdit* prompt_ = nullptr;
  QToolButton* optionsToggle_ = nullptr;
  QLabel* summary_ = nullptr;
  QWidget* grid_ = nullptr;
  QPushButton* wan_ = nullptr;
  QPushButton* scail_ = nullptr;
  QPushButton* sd_ = nullptr;
  QPushButton* hd_ = nullptr;
  QWidget* lengthRow_ = nullptr;
  QLabel* lengthLabel_ = nullptr;
  QToolButton* shorter_ = nullptr;
  QToolButton* longer_ = nullptr;
  QCheckBox* smooth_ = nullptr;
  QCheckBox* faces_ = nullptr;
  QCheckBox* keep_ = nullptr;
  QWidget* peopleRow_ = nullptr;
  QLabel* peopleLabel_ = nullptr;
  QLabel* lengthCaption_ = nullptr;
  QLineEdit* seed_ = nullptr;
  BVButton* make_ = nullptr;
  QLabel* makeNote_ = nullptr;
  QWidget* statusDivider_ = nullptr;
  QWidget* status_ = nullptr;
  QVBoxLayout* statusLayout_ = nullptr;
  StageProgress* progress_ = nullptr;
  ResultPanel* result_ = nullptr;
  QWidget* banner_ = nullptr;
  std::optional<RemixModel::Failure> bannerFor_;  // what the banner says
  QWidget* historyBox_ = nullptr;
  QHBoxLayout* historyRow_ = nullptr;
  PodFooter* footer_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  SecretStore& secrets() const;
};

}  // namespace brevanto
