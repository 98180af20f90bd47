#pragma once
// Thread: main. The editor's voice controls: the voice menu's items (voiceovers,
// sound effects and music from a prompt, studio voice, cloning the person's voice
// after their consent, transcribing Hinglish with Sarvam), the prompt sheet that
// makes a voiceover, a sound effect or music, and the consent alert. Items are
// enabled by the service keys stored; the work is the assistant's voice tools, run
// by name, whose own sentences are shown on failure.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "editor/SpeechServices.h"
#include "editor/toolstrip/EditToolStripModel.h"

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brevanto {

class EditorModel;

namespace VoiceText {
inline constexpr auto addKeys = "Add ElevenLabs or Sarvam Keys\u2026";
inline constexpr auto working = "Working\u2026";
inline constexpr auto consentTitle = "Clone your voice?";
inline constexpr auto consentText =
    "Cloning sends up to 2 minutes of this recording's microphone to ElevenLabs once. They make a voice model that "
    "lives on your ElevenLabs account, only your key can use it, and you can delete it there any time. Only clone "
    "your own voice.";
inline constexpr auto consentYes = "It's My Voice, Clone It";
}  // namespace VoiceText

// The voice menu's items, worked out each time the menu is built.
class VoiceMenuItems {
 public:
  struct Actions {
    std::function<void(VoicePromptKind)> ask;    // present the prompt sheet
    std::function<void(const QString&)> report;  // the strip's voice status
    // Asks whether the person consents to cloning; empty: the alert over `parent`.
    std::function<bool()> confirmConsent;
  };

  VoiceMenuItems(EditorModel& model, SpeechServices services, Actions actions, QWidget* parent = nullptr);

  bool hasElevenLabsKey() const;
  bool hasSarvamKey() const;
  // Fills the menu in order: the ElevenLabs section, the Sarvam one, then the keys
  // item while a key is missing.
  void fill(QMenu& menu);

  // Runs one tool for the project and reports "Working…", then its outcome.
  void run(const std::string& tool, Json arguments, QString success);
  // Whether the person consents (stored for good once they do).
  bool confirmCloneConsent();

 private:
  QPointer<EditorModel> model_;
  SpeechServices services_;
  Actions actions_;
  QPointer<QWidget> parent_;
};

// The consent alert: no default button, so Return does not clone; Escape cancels.
class CloneConsentDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CloneConsentDialog(QWidget* parent = nullptr);
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The Sarvam choices the voiceover offers: (code, name) and the speakers.
const std::vector<std::pair<std::string, std::string>>& sarvamSheetLanguages();
const std::vector<std::string>& sarvamSpeakers();

// The sheet over the editor window (window-modal) in which the person writes what
// a voiceover says or describes a sound or music, and has it made.
class VoicePromptSheet : public QDialog {
  Q_OBJECT
 public:
  VoicePromptSheet(VoicePromptKind kind, EditorModel& model, SpeechServices services, QWidget* parent = nullptr);

  VoicePromptKind kind() const { return kind_; }
  // The tool and the arguments "Make It" sends now.
  std::string tool() const;
  Json arguments() const;
  void make();
  bool working() const { return working_; }
  QString error() const;

  QPlainTextEdit* textField() const { return text_; }
  QComboBox* servicePicker() const { return service_; }
  QComboBox* languagePicker() const { return language_; }
  QComboBox* speakerPicker() const { return speaker_; }
  QPushButton* makeButton() const { return make_; }
  bool showsSarvamPickers() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void addTextField(QVBoxLayout* column, const char* placeholder);
  void addVoicePickers(QVBoxLayout* column);
  void addErrorRow(QVBoxLayout* column);
  void addActionRow(QVBoxLayout* column);
  void refresh();
  // Return presses "Make It" while it is enabled; Shift-Return starts a new line.
  bool pressedReturn(QKeyEvent* event);

  VoicePromptKind kind_;
  QPointer<EditorModel> model_;
  SpeechServices services_;
  bool working_ = false;
  QPlainTextEdit* text_ = nullptr;
  QComboBox* service_ = nullptr;
  QComboBox* language_ = nullptr;
  QComboBox* speaker_ = nullptr;
  QWidget* sarvamRows_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* progress_ = nullptr;
  QPushButton* make_ = nullptr;
};

}  // namespace brevanto
