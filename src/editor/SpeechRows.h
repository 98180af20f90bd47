#pragma once
// Thread: main. The transcript panel's first two header rows. Language names the
// transcript's language (and its engine when it was not the system's own) and
// offers "Re-transcribe in", which transcribes the recording again in another
// language; only the transcript changes, the cuts stay. Speakers labels every word
// with who says it, renames the speakers in a popover and shows a labelling's
// failure. Both run the assistant's tools or the transcription queue; the rows show
// the model's transcript and the queue's status.

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "editor/SpeechServices.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

class EditorModel;

namespace SpeechRowText {
inline constexpr auto sameLanguage = "Same Language Again";
inline constexpr auto deviceLanguage = "This computer's language";
inline constexpr auto detect = "Detect automatically";
inline constexpr auto addIndianModel = "Indian Languages: Add the Model in Settings\u2026";
inline constexpr auto retranscribe = "Re-transcribe in";
inline constexpr auto retranscribeHelp =
    "Transcribe this recording again in another language. Cuts stay where they are.";
inline constexpr auto speakersIdle = "Who says what, on this computer";
inline constexpr auto labelling = "Telling voices apart\u2026";
inline constexpr auto labelHelp = "Label each word with who says it.";
inline constexpr std::string_view settingsTabKey = "settingsTab";
}  // namespace SpeechRowText

class SpeechRows : public QWidget {
  Q_OBJECT
 public:
  SpeechRows(EditorModel* model, SpeechServices services, QWidget* parent = nullptr);
  void setServices(SpeechServices services);

  // ---- language ----------------------------------------------------------------
  QString languageDetail() const;
  bool showsLanguageProgress() const;
  // The menu as it is drawn now (rebuilt each time it opens).
  QMenu* languageMenu();
  void retranscribe(std::optional<SpeechLanguageChoice> choice);
  void openSpeechSettings();

  // ---- speakers ----------------------------------------------------------------
  QString speakersDetail() const;
  bool speakersDetailIsError() const;
  bool labelling() const { return labelling_; }
  // "Label" or "Relabel"; empty while labelling.
  QString labelButtonText() const;
  bool showsRename() const;
  void labelSpeakers();
  void beginRenaming();
  bool isRenaming() const;
  QFrame* renamePopover() const { return popover_; }
  std::vector<QLineEdit*> renameFields() const { return fields_; }
  void renameSpeakers();
  // Runs set_speaker for words from...to; its failure shows in the row.
  void setSpeaker(int speaker, std::size_t from, std::size_t to);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void fillLanguageMenu();
  void closeRenaming();
  std::string projectPath() const;

  QPointer<EditorModel> model_;
  SpeechServices services_;
  bool labelling_ = false;
  std::optional<QString> speakerError_;

  QLabel* languageDetail_ = nullptr;
  QToolButton* languageButton_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QProgressBar* languageProgress_ = nullptr;
  QLabel* speakersDetail_ = nullptr;
  QPushButton* rename_ = nullptr;
  QPushButton* label_ = nullptr;
  QProgressBar* labelProgress_ = nullptr;
  QFrame* popover_ = nullptr;
  QVBoxLayout* fieldColumn_ = nullptr;
  std::vector<QLineEdit*> fields_;
};

}  // namespace brevanto
