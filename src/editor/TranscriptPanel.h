#pragma once
// Thread: main. The editor window's panel for editing a recording by its words: the
// clean-up rows, the transcript text, and a selection bar with the actions for the
// selected words (cut, restore, correct). Every change goes through the editor
// model as one named undo step. Without a transcript it shows why: the
// transcription queue's progress line, or its failure with "Try Again".

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "editor/SpeechServices.h"
#include "editor/UndoKeys.h"
#include "model/analysis/TranscriptText.h"

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolButton;
class QPushButton;
class QStackedLayout;
class QFrame;

namespace brevanto {

class EditorModel;
class CleanupRows;
class SpeechRows;
class TranscriptTextView;

class TranscriptPanel : public QWidget {
  Q_OBJECT
 public:
  // unavailable: the project did not open (the window says why); nothing to wait for.
  // transcribing and failed: what the transcription queue says while there is no
  // transcript.
  enum class State { waiting, unavailable, noAudio, noSpeech, content, transcribing, failed };
  static constexpr const char* kTryAgain = "Try Again";

  explicit TranscriptPanel(EditorModel* model, QWidget* parent = nullptr);
  // The key map's combinations, which the buttons' help names.
  void setKeys(const EditorKeys& keys);
  // The tools, settings and keys the speech rows and Say It in My Voice use.
  void setServices(SpeechServices services);

  State state() const { return state_; }
  std::optional<TranscriptText::WordSpan> selection() const { return selection_; }
  TranscriptTextView* textView() const { return textView_; }
  CleanupRows* cleanupRows() const { return cleanup_; }
  SpeechRows* speechRows() const { return speech_; }
  // Whether the clean-up rows have room above the text (they give way on a short panel).
  bool showsCleanupRows() const;

  void cutSelection();
  void restoreWords(std::size_t from, std::size_t to);
  void beginCorrection();
  void applyCorrection();
  bool isCorrecting() const;
  QLineEdit* correctionField() const { return draftField_; }

  // Say It in My Voice: the corrected words spoken again in the person's cloned
  // voice (cloned first when no voice is stored), for the words the popover opened on.
  void respeakSelection();
  bool respeaking() const { return respeaking_; }
  QPushButton* respeakButton() const { return respeak_; }
  // The failure shown in the popover, for tests; empty when none.
  QString respeakError() const;
  // The selection bar's Speaker menu; null while it is not shown.
  QToolButton* speakerMenuButton() const;

  // The selection bar as shown, for tests: the count or hint, and which buttons show.
  QString barText() const;
  bool showsCut() const;
  bool showsRestore() const;
  // The queue's line shown while transcribing or failed, for tests.
  QString statusText() const;

 signals:
  // "Try Again" after a failed transcription: the window asks the queue again.
  void tryAgainRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildTranscribingPage();
  QWidget* buildFailedPage();
  QWidget* buildContent();
  QWidget* buildBar();
  void buildPopover();
  void followEdits();
  // About three lines of words: the least of the text worth showing beside the rows.
  static constexpr int kReadableTextHeight = 80;

  void fitCleanupRows();
  void refreshState();
  void refreshText();
  void refreshBar();
  bool isCut(std::size_t word) const;
  void refreshRespeak();
  void fillSpeakerMenu();
  bool correctingWordsUnchanged() const;

  QPointer<EditorModel> model_;
  State state_ = State::waiting;
  std::optional<TranscriptText::WordSpan> selection_;
  QStackedLayout* pages_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QWidget* busy_ = nullptr;
  QWidget* blank_ = nullptr;
  QLabel* noSpeech_ = nullptr;
  QWidget* transcribing_ = nullptr;
  QLabel* progressLine_ = nullptr;
  QWidget* failed_ = nullptr;
  QLabel* failure_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* cleanupArea_ = nullptr;
  QWidget* cleanupDivider_ = nullptr;
  CleanupRows* cleanup_ = nullptr;
  QWidget* bar_ = nullptr;
  TranscriptTextView* textView_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* count_ = nullptr;
  QWidget* spacer_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* correct_ = nullptr;
  QPushButton* cut_ = nullptr;
  QFrame* popover_ = nullptr;
  QLineEdit* draftField_ = nullptr;
  QPushButton* applyCorrection_ = nullptr;
  SpeechRows* speech_ = nullptr;
  SpeechServices services_;
  QToolButton* speaker_ = nullptr;
  QMenu* speakerMenu_ = nullptr;
  QPushButton* respeak_ = nullptr;
  QProgressBar* respeakProgress_ = nullptr;
  QLabel* respeakError_ = nullptr;
  bool respeaking_ = false;
  // The words the open correction replaces, as they read when it opened.
  std::optional<TranscriptText::WordSpan> correcting_;
  std::vector<std::string> correctingTexts_;
};

}  // namespace brevanto
