#pragma once
// Thread: main. Two parts of the voiceover page: the bar under the script that has
// the language model polish it (or rewrite it with a note) and says why it can't,
// and the panel of a made voiceover: its summary, a player over its waveform, its
// first lines with their start times and what can be done with it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "editor/timeline/scene/TimelineMedia.h"
#include "generatewindows/results/AudioResultView.h"
#include "voice/VoiceoverMaker.h"
#include "voice/VoiceoverModel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brevanto {

class BVButton;
class GalleryChip;
class MiniSpinner;

class ScriptAssistBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kPolishTitle = "Polish my script";
  static constexpr const char* kPolishHelp = "Rewrite it for the ear: short spoken lines, pauses and stress marks";
  static constexpr const char* kRewriteOpenTitle = "Rewrite\u2026";
  static constexpr const char* kRewriteOpenHelp = "Change the script with a note";
  static constexpr const char* kRewriteTitle = "Rewrite";
  static constexpr const char* kNotePlaceholder = "What to change: shorter hook, more confident";
  static constexpr const char* kPolishing = "Polishing\u2026";
  static constexpr const char* kNeedsKey = "Add an Anthropic key in Settings \u203A AI to polish scripts.";

  struct Actions {
    std::function<void(std::optional<std::string> note)> polish;
    std::function<void()> openSettings;
  };
  explicit ScriptAssistBar(Actions actions, QWidget* parent = nullptr);

  void setState(const VoiceoverModel::Polish& state, bool hasScript, bool polished);
  // Return in the note field or the Rewrite button: the note trimmed of spaces and
  // tabs; a blank one does nothing.
  void applyNote();

  GalleryChip* polishChip() const { return polishChip_; }
  GalleryChip* rewriteOpenChip() const { return rewriteOpen_; }
  GalleryChip* rewriteChip() const { return rewrite_; }
  QLineEdit* noteField() const { return note_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* statusLine() const { return status_; }
  QPushButton* settingsLink() const { return settings_; }
  QLabel* polishingLabel() const { return polishingLabel_; }
  bool isRewriting() const { return rewriting_; }

 private:
  void lay();

  Actions actions_;
  VoiceoverModel::Polish state_;
  bool hasScript_ = false, polished_ = false, rewriting_ = false;
  MiniSpinner* spinner_ = nullptr;
  QLabel* polishingLabel_ = nullptr;
  QLineEdit* note_ = nullptr;
  GalleryChip* rewrite_ = nullptr;
  QPushButton* cancel_ = nullptr;
  GalleryChip* rewriteOpen_ = nullptr;
  GalleryChip* polishChip_ = nullptr;
  QWidget* keyLine_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* settings_ = nullptr;
};

class VoiceoverResultPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kLinesShown = 8;
  static constexpr const char* kAddTitle = "Add to timeline";
  static constexpr const char* kFilmTitle = "Make a film";
  static constexpr const char* kFilmHelp = "A new project narrated by this voiceover, with captions from its timings";
  static constexpr const char* kRevealTitle = "Show in File Manager";

  struct Actions {
    std::function<void()> addToTimeline;  // none: no button
    std::function<void()> makeFilm;       // none: no button
    std::function<void(const std::filesystem::path&)> reveal;
  };
  VoiceoverResultPanel(const VoiceoverResult& result, Actions actions, QWidget* parent = nullptr);
  void setNote(const std::optional<std::string>& note);
  const VoiceoverResult& result() const { return result_; }

  // "12 s · On this computer · English".
  static std::string summary(const VoiceoverResult& result);
  // "1:15" for 75 300 ms; minutes are not wrapped into hours.
  static std::string startTime(double ms);
  // "+ 3 more lines" past the first eight, else empty.
  static std::string remainder(std::size_t lines);

  QLabel* summaryLabel() const { return summary_; }
  AudioResultView* audio() const { return audio_; }
  BVButton* addButton() const { return add_; }
  BVButton* filmButton() const { return film_; }
  BVButton* revealButton() const { return reveal_; }
  QLabel* noteLabel() const { return note_; }
  const std::vector<QLabel*>& lineLabels() const { return lines_; }
  QLabel* remainderLabel() const { return remainder_; }

 private:
  VoiceoverResult result_;
  QLabel* summary_ = nullptr;
  AudioResultView* audio_ = nullptr;
  std::vector<QLabel*> lines_;
  QLabel* remainder_ = nullptr;
  BVButton* add_ = nullptr;
  BVButton* film_ = nullptr;
  BVButton* reveal_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace brevanto
