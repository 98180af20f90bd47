#pragma once
// Thread: main. The transcript as one read-only text in paragraphs with time stamps
// and speaker names: cut words struck through, words the clean-up would remove
// underlined with dots, the word under the playhead highlighted and kept in view
// while playing. Clicks, selections and keys become playhead moves and commands.
//
// The document is replaced only when the transcript's string changes; a cut or a
// restore re-sets the formats of the words whose mark changed, so the scroll
// position, the selection and the highlight stay. The playing word is an extra
// selection, outside the document.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QTextEdit>

#include "model/analysis/Cleanup.h"
#include "model/analysis/TranscriptText.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

class EditorModel;

class TranscriptTextView : public QTextEdit {
  Q_OBJECT
 public:
  // The playing word stays highlighted this long after its end.
  static constexpr double kHighlightTailMs = 150;
  // While playing, the view scrolls once the word comes this close to an edge.
  static constexpr int kScrollMargin = 24;

  enum class Mark { plain, suggested, cut };

  explicit TranscriptTextView(EditorModel* model, QWidget* parent = nullptr);

  // What the panel hands in: the transcript laid out as text, and its actions.
  void setText(TranscriptText text);
  std::function<void()> onCut;
  std::function<void()> onCorrect;
  // Stands in for the system beep; tests count through it.
  static std::function<void()>& beep();

  // Reads the model and shows its transcript and edit (the update step).
  void refresh();
  // Shows the text, words and timeline; a text whose ranges do not fit the words
  // leaves the view as it was.
  void update(const TranscriptText& text, const std::vector<Word>& words, const Timeline& timeline,
              const std::string& locale);
  // Highlights the word playing at an edit time, scrolling to it when asked.
  void highlight(double outputMs, bool scroll);
  // A press on a character: seek to its word, or select it when it is cut.
  void click(std::ptrdiff_t character);
  // The filler and stutter words, less the cut ones.
  std::set<std::size_t> suggestedWords(const std::vector<Word>& words, const std::string& locale) const;

  // What is shown, for the panel and tests.
  const std::optional<TranscriptText>& shownText() const { return text_; }
  const std::vector<bool>& cutFlags() const { return cut_; }
  std::optional<std::size_t> current() const { return current_; }
  std::optional<TranscriptText::WordSpan> wordSelection() const { return selection_; }
  Mark markOf(std::size_t word) const { return word < marks_.size() ? marks_[word] : Mark::plain; }
  // The character range of a word in the document, for tests.
  TranscriptText::Range rangeOf(std::size_t word) const { return text_->wordRanges.at(word); }

 signals:
  // The selected words changed (none for an empty selection).
  void wordSelectionChanged(std::optional<brevanto::TranscriptText::WordSpan> words);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Claims its own keys (cut, correct, play) before the window's keys see them.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::set<std::size_t> uncut(const std::vector<CleanupHit>& hits, std::size_t wordCount) const;
  void snapSelection();
  void reportSelection();
  void setMark(std::size_t word, Mark mark);
  std::optional<std::ptrdiff_t> glyphAt(QPoint point) const;
  void showHighlight();
  void scrollToWord(std::size_t word);

  QPointer<EditorModel> model_;
  std::optional<TranscriptText> pending_;  // the panel's latest text
  std::optional<TranscriptText> text_;     // the text shown
  std::vector<Word> words_;
  std::optional<Timeline> timeline_;
  std::string locale_;
  std::vector<CleanupHit> hits_;
  std::vector<bool> cut_;
  std::vector<Mark> marks_;
  std::optional<std::size_t> current_;
  bool isNewHighlightNeeded_ = false;
  std::optional<TranscriptText::WordSpan> selection_;
  bool snapping_ = false;
  int pressClicks_ = 0;
  std::pair<int, int> pressSelection_{0, 0};
};

}  // namespace brevanto
