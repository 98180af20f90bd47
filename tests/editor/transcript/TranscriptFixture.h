#pragma once
// A transcript panel over an editor model that holds an edit and a transcript but
// no media: seeks move only the playhead, and every edit is an undo step.

#include <filesystem>
#include <memory>
#include <vector>

#include <QUndoStack>

#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/TranscriptPanel.h"
#include "editor/TranscriptTextView.h"
#include "player/TimeSource.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto::testing {

// Three paragraphs of plain words (a long pause before each of the later two),
// "um" at word 3 and "uh" at word 15.
inline std::vector<Word> sampleWords() {
  const char* texts[] = {"So",   "today", "we",   "um", "look",  "at",    "the",  "new", "editor.", "It",  "cuts", "by",
                         "text", "and",   "then", "uh", "plays", "back.", "That", "is",  "all",     "for", "now."};
  std::vector<Word> words;
  double t = 500;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    if (i == 9 || i == 18) t += 2000;  // a long pause starts a paragraph
    words.push_back(word(texts[i], t, t + 300));
    t += 400;
  }
  return words;
}

class TranscriptFixture {
 public:
  explicit TranscriptFixture(std::vector<Word> words = sampleWords(), std::string locale = "en") {
    ensureOffscreenApplication();
    EditorModel::Environment environment;
    environment.player = Player::Environment{clock, false};
    environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                           std::stop_token) -> BuiltComposition { throw std::runtime_error("no media here"); };
    std::filesystem::create_directories(folder.path() / "Take.brevn");
    model = std::make_unique<EditorModel>(ProjectBundle{folder.path() / "Take.brevn"}, environment);
    model->setUndoStack(&undo);
    EditDocument document;
    document.timeline = timelineOf({seg("s1", 0, 20000)}, 20000);
    model->setDocument(document);
    Transcript transcript;
    transcript.locale = std::move(locale);
    transcript.words = std::move(words);
    model->setTranscript(transcript);
    panel = std::make_unique<TranscriptPanel>(model.get());
    panel->resize(360, 640);
    panel->show();
    view()->setFocus();
  }

  TranscriptTextView* view() const { return panel->textView(); }
  const std::vector<Word>& words() const { return model->transcript()->words; }

  // The centre of a character in the viewport.
  QPoint pointOf(std::ptrdiff_t character) const {
    QTextCursor c(view()->document());
    c.setPosition(int(character));
    const QRect a = view()->cursorRect(c);
    c.setPosition(int(character) + 1);
    const QRect b = view()->cursorRect(c);
    return QPoint((a.left() + b.left()) / 2, a.center().y());
  }
  QPoint pointOfWord(std::size_t word) const {
    const auto r = view()->rangeOf(word);
    return pointOf(r.location + r.length / 2);
  }

  ScratchFolder folder;
  std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>();
  QUndoStack undo;
  std::unique_ptr<EditorModel> model;
  std::unique_ptr<TranscriptPanel> panel;
};

}  // namespace brevanto::testing
