#pragma once
// Thread: main. The voiceover page of the generate sheet: a script (pasted, or a
// brief the language model turns into one), the engine, language, voice, direction
// and pace, the options (the person's own voice with the open engine, the seed), and
// the footer that says what's missing, what it will cost and take, or how far the
// making has come, with the one button that moves on. The last voiceover shows on top
// with its player and what can be done with it. Every control edits the model; the
// page keeps only whether its options are open.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "voice/VoiceoverModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class BVButton;
class EngineCards;
class GalleryChip;
class MiniSpinner;
class ScriptAssistBar;
class SegmentedControl;
class VoiceGallery;
class VoiceoverResultPanel;

class VoiceoverView : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Voiceover";
  static constexpr const char* kSubtitle = "A script read in a natural voice, timed for captions.";
  static constexpr const char* kScriptPlaceholder =
      "Paste a script, or describe the video: \u201Ca 30-second explainer for \u2026\u201D";
  static constexpr const char* kHelpLine =
      "One line per breath. (warmer) in front directs a line, *word* stresses it, a blank line is a pause.";
  static constexpr const char* kDirectionPlaceholder = "How it's read";
  static constexpr const char* kAdded = "Added at the playhead.";
  static constexpr const char* kNotAdded = "Couldn't add it.";
  static constexpr const char* kFilmMade = "Made a film narrated by it.";
  static constexpr const char* kFilmNotMade = "Couldn't make the film.";
  static constexpr const char* kBlockedHelp = "Fill in what's needed first";
  static constexpr const char* kMakeHelp = "Make it (Ctrl+Return)";

  static const std::vector<std::string>& directionExamples();
  static const std::vector<std::string>& briefExamples();

  struct Host {
    // Each answers whether it worked; none: no such button.
    std::function<QCoro::Task<bool>(VoiceoverResult)> addToTimeline;
    std::function<QCoro::Task<bool>(VoiceoverResult)> makeFilm;
    std::function<void()> back;
    std::function<void()> openSettings;
    // The GPU set-up (where the RunPod key is stored); none: the settings.
    std::function<void()> showGPUSetup;
    std::function<void(const std::filesystem::path&)> reveal;
    // The key map's combinations of "voiceover.make"; none: Ctrl+Return and Ctrl+Enter.
    QList<QKeySequence> makeKeys;
  };
  static constexpr const char* kMakeCommand = "voiceover.make";

  VoiceoverView(std::shared_ptr<VoiceoverModel> model, Host host, QWidget* parent = nullptr);
  ~VoiceoverView() override;

  VoiceoverModel& model() const { return *model_; }
  // Brings every control in line with the model.
  void refresh();
  bool optionsShown() const { return showsOptions_; }
  void setOptionsShown(bool shown);
  // "My voice · Seed" with the open engine, "Seed" otherwise.
  std::string optionsSummary() const;
  // The footer's line while nothing is being made.
  std::string footerLine() const;

  EngineCards* engineCards() const { return engines_; }
  VoiceGallery* gallery() const { return gallery_; }
  ScriptAssistBar* assistBar() const { return assist_; }
  QPlainTextEdit* scriptField() const { return script_; }
  QComboBox* languagePicker() const { return language_; }
  QLineEdit* directionField() const { return direction_; }
  SegmentedControl* pacePicker() const { return pace_; }
  QPushButton* optionsButton() const { return options_; }
  QCheckBox* myVoiceSwitch() const { return myVoice_; }
  QCheckBox* consentBox() const { return consent_; }
  QPushButton* recordingSlot() const { return slot_; }
  QLineEdit* seedField() const { return seed_; }
  QWidget* myVoiceRow() const { return myVoiceRow_; }
  QWidget* optionsGroup() const { return optionsGroup_; }
  QLabel* footerStatus() const { return footerText_; }
  BVButton* footerAction() const { return action_; }
  VoiceoverResultPanel* resultPanel() const { return result_; }
  QLabel* summaryLabel() const { return summary_; }
  QLabel* polishNoteLabel() const { return polishNote_; }
  QWidget* briefChips() const { return briefs_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QLayout* buildHeader();
  QWidget* buildForm();
  QWidget* buildScript(QWidget* formHolder);
  QWidget* buildDirection(QWidget* formHolder);
  void addOptions(QWidget* formHolder);
  QLayout* buildFooter();
  QWidget* buildPodFooter();
  void addMakeKeys();
  QWidget* row(const QString& title, QWidget* content);
  QWidget* chips(const std::vector<std::string>& examples, std::function<void(const std::string&)> pick,
                 std::vector<GalleryChip*>& into);
  void refreshFooter();
  void refreshResult();
  void act();
  void resultAction(bool film);
  void chooseRecording();

  std::shared_ptr<VoiceoverModel> model_;
  Host host_;
  bool showsOptions_ = false;
  bool refreshing_ = false;
  std::optional<VoiceoverResult> resultShown_;
  QVBoxLayout* form_ = nullptr;
  QWidget* resultHolder_ = nullptr;
  VoiceoverResultPanel* result_ = nullptr;
  EngineCards* engines_ = nullptr;
  QPlainTextEdit* script_ = nullptr;
  ScriptAssistBar* assist_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* polishNote_ = nullptr;
  QWidget* briefs_ = nullptr;
  std::vector<GalleryChip*> briefChips_;
  QComboBox* language_ = nullptr;
  VoiceGallery* gallery_ = nullptr;
  QLineEdit* direction_ = nullptr;
  std::vector<GalleryChip*> directionChips_;
  SegmentedControl* pace_ = nullptr;
  QPushButton* options_ = nullptr;
  QWidget* optionsGroup_ = nullptr;
  QWidget* myVoiceRow_ = nullptr;
  QCheckBox* myVoice_ = nullptr;
  QWidget* myVoiceDetails_ = nullptr;
  QPushButton* slot_ = nullptr;
  QCheckBox* consent_ = nullptr;
  QLineEdit* seed_ = nullptr;
  QLabel* footerIcon_ = nullptr;
  MiniSpinner* footerSpinner_ = nullptr;
  QLabel* footerText_ = nullptr;
  BVButton* action_ = nullptr;
  QWidget* podFooter_ = nullptr;
};

}  // namespace brevanto
