#pragma once
// Thread: main. The bar under a flow's lyrics: "Write lyrics for me" while there are
// none, "Rewrite…" with a note of what to change once there are, "Writing…" while the
// writer works, and under it what the writer needs (a key, an answer) or why it failed.
// The lyrics state is the form's; the bar keeps only whether its note field is open
// and the note typed there.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "generatewindows/form/FlowFormModel.h"
#include "generatewindows/views/GeneratePress.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brevanto {

// A button drawn as a pill: an optional symbol and a text at 11 px medium on a faint
// capsule, pressed in the generate screens' way.
class PressPill : public GeneratePressButton {
  Q_OBJECT
 public:
  PressPill(const QString& text, std::string symbol = {}, QWidget* parent = nullptr);
  const std::string& symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintLabel(QPainter& painter, const QRect& rect) override;

 private:
  std::string symbol_;
};

class LyricsAssistBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 520;
  static constexpr const char* kWrite = "Write lyrics for me";
  static constexpr const char* kWriteHelp = "Lyrics from what it's about, the style and the voice";
  static constexpr const char* kRewriteOpen = "Rewrite\u2026";
  static constexpr const char* kRewriteHelp = "Change the lyrics with a note";
  static constexpr const char* kRewrite = "Rewrite";
  static constexpr const char* kNotePlaceholder = "What to change: make the chorus catchier";
  static constexpr const char* kWriting = "Writing\u2026";
  static constexpr const char* kNeedsKey = "Add an Anthropic key in Settings \u203A AI to write lyrics.";
  static constexpr const char* kOpenSettings = "Open Settings";
  static constexpr const char* kQuestionLead = "One question first: ";
  static constexpr const char* kQuestionAfter = "Add your answer to \u201CWhat's it about\u201D, then write again.";

  // What the action line shows.
  enum class Face { writing, note, rewrite, write };
  static Face face(FlowFormModel::LyricsAssist state, bool rewriting, bool hasLyrics);
  // The note as sent: spaces and tabs trimmed from both ends, line breaks kept; none
  // when nothing is left.
  static std::optional<std::string> noteToSend(const std::string& note);

  LyricsAssistBar(FlowFormModel::LyricsState state, bool hasLyrics,
                  std::function<void(std::optional<std::string>)> write, std::function<void()> openSettings,
                  QWidget* parent = nullptr);

  void setState(FlowFormModel::LyricsState state);
  void setHasLyrics(bool hasLyrics);
  bool rewriting() const { return rewriting_; }
  Face shownFace() const { return face(state_.state, rewriting_, hasLyrics_); }
  // Return in the note field and the "Rewrite" button.
  void send();

  QAbstractButton* writeButton() const;
  QAbstractButton* rewriteOpenButton() const;
  QAbstractButton* rewriteButton() const;
  QPushButton* cancelButton() const { return cancel_; }
  QLineEdit* noteField() const { return note_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* followLabel() const { return follow_; }
  QPushButton* settingsLink() const { return settings_; }

 private:
  void refresh();

  FlowFormModel::LyricsState state_;
  bool hasLyrics_;
  bool rewriting_ = false;
  std::function<void(std::optional<std::string>)> write_;
  std::function<void()> openSettings_;
  QWidget* writing_ = nullptr;
  QWidget* noteRow_ = nullptr;
  QLineEdit* note_ = nullptr;
  PressPill* send_ = nullptr;
  QPushButton* cancel_ = nullptr;
  PressPill* rewriteOpen_ = nullptr;
  PressPill* write__ = nullptr;
  QWidget* statusRow_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* follow_ = nullptr;
  QPushButton* settings_ = nullptr;
};

}  // namespace brevanto
