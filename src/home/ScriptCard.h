#pragma once
// Thread: main. The script draft on the start screen: a card with its title, reading
// time and words, an outline beat by beat with the cues, the problems the checks
// found, the blanks to fill before recording, what the assistant assumed, and the
// buttons to discard, edit, regenerate, draft a video or use it on the prompter;
// and the sheet in which the person edits its Markdown by hand.

#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QWidget>

#include "scripts/ScriptDrafts.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class ScriptCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kRegenerateRequest =
      "Write the script again with a different angle. Keep the same length and direction.";

  struct Actions {
    std::function<void()> use, draftVideo, edit, regenerate, discard;
  };

  explicit ScriptCard(Actions actions, QWidget* parent = nullptr);

  // Shows the draft with its report (none: no reading time and no details).
  void showDraft(const ScriptDraft& draft, const std::optional<ScriptDraftReport>& report, bool isWorking,
                 bool isMakingDraft);
  // "1 min 5 s · 160 words"; the beats' lines; the texts as shown.
  QString readingText() const;
  QStringList lineTexts() const;

  QPushButton* discardButton() const { return discard_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* regenerateButton() const { return regenerate_; }
  QPushButton* draftVideoButton() const { return draftVideo_; }
  QPushButton* useButton() const { return use_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Actions actions_;
  QVBoxLayout* details_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* reading_ = nullptr;
  QPushButton *discard_ = nullptr, *edit_ = nullptr, *regenerate_ = nullptr, *draftVideo_ = nullptr, *use_ = nullptr;
};

// The sheet: "Edit script", the Markdown in a monospaced editor, Cancel and Save.
class ScriptEditor : public QDialog {
  Q_OBJECT
 public:
  ScriptEditor(const std::string& markdown, std::function<void(std::string)> save, QWidget* parent = nullptr);
  QPlainTextEdit* editor() const { return editor_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QPlainTextEdit* editor_ = nullptr;
  QPushButton *save_ = nullptr, *cancel_ = nullptr;
};

}  // namespace brevanto
