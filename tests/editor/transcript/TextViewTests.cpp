// The transcript text view on the real widget: presses, double-clicks, drags and
// keys; cut and suggested marks updated in place; the playing highlight and its
// scrolling; texts that do not fit the words.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "editor/transcript/TranscriptFixture.h"
#include "model/edit/CleanupSuggestions.h"

namespace brevanto {
namespace {

using testing::TranscriptFixture;
using Span = TranscriptText::WordSpan;

// Both indexes are inclusive. A failed ASSERT leaves only this helper, not the test that called
// it, so the checks after the call still run.
void cutWords(TranscriptFixture& f, std::size_t from, std::size_t to) {
  const auto op = removeWordsOperation(f.words(), std::ptrdiff_t(from), std::ptrdiff_t(to));
  ASSERT_TRUE(op);
  f.model->apply({*op}, "Cut Words", &f.undo);
}

// Enough words to scroll: 400 distinct words, a sentence end every twelfth.
std::vector<Word> longTake() {
  // Word i runs from 500 + 400i to 800 + 400i ms, which leaves 100 ms between words. Word 200
  // starts at 80500 ms and the last one, 399, ends at 160400 ms. The full stops fall on w11, w23
  // and so on.
  std::vector<Word> words;
  for (int i = 0; i < 400; ++i)
    words.push_back(testing::word(fmt::format("w{}{}", i, i % 12 == 11 ? "." : ""), 500 + i * 400, 800 + i * 400));
  return words;
}

// Replaces the timeline with one segment from source time 0, so edit time and source time are the
// same. The length must reach past the last word, or the end of the take would have no place in
// the edit.
EditDocument wholeOf(EditDocument d, double ms) {
  d.timeline = testing::timelineOf({testing::seg("s1", 0, ms)}, ms);
  return d;
}

void press(QWidget* viewport, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
  QTest::mouseClick(viewport, Qt::LeftButton, modifiers, at);
}

TEST(TranscriptTextView, APressOnAStampOrAKeptWordSeeksToItsWord) {
  TranscriptFixture f;
  const auto& text = *f.view()->shownText();
  ASSERT_EQ(text.paragraphs.size(), 3u);
  const auto& second = text.paragraphs[1];
  // One character into the stamp, to press inside it and not on its edge. A stamp stands for the
  // first word of its paragraph.
  press(f.view()->viewport(), f.pointOf(second.stampRange.location + 1));
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), f.words()[second.firstWord].startMs);
  press(f.view()->viewport(), f.pointOfWord(4));
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), f.words()[4].startMs);
  EXPECT_FALSE(f.view()->wordSelection());
}

TEST(TranscriptTextView, APressOnACutWordOrTheStampOfOneSelectsItAndLeavesThePlayhead) {
  TranscriptFixture f;
  // A known position that is not the start of a pressed word, so an unwanted seek would show in
  // the last check.
  f.model->seek(1000);
  cutWords(f, 4, 4);
  const auto& text = *f.view()->shownText();
  // With its first word cut, the paragraph's stamp has nothing to seek to and must behave like the
  // cut word.
  cutWords(f, text.paragraphs[1].firstWord, text.paragraphs[1].firstWord);
  press(f.view()->viewport(), f.pointOfWord(4));
  EXPECT_EQ(f.view()->wordSelection(), (Span{4, 4}));
  EXPECT_EQ(f.panel->selection(), (Span{4, 4}));
  EXPECT_EQ(f.panel->barText(), "1 word");
  EXPECT_TRUE(f.panel->showsRestore());
  EXPECT_FALSE(f.panel->showsCut());
  // The text cursor must cover the word exactly, so that the visible selection agrees with the
  // word selection the panel acts on.
  const auto r = f.view()->rangeOf(4);
  EXPECT_EQ(f.view()->textCursor().selectionStart(), r.location);
  EXPECT_EQ(f.view()->textCursor().selectionEnd(), r.end());
  press(f.view()->viewport(), f.pointOf(text.paragraphs[1].stampRange.location + 1));
  const auto first = text.paragraphs[1].firstWord;
  EXPECT_EQ(f.view()->wordSelection(), (Span{first, first}));
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), 1000);
}

TEST(TranscriptTextView, APressOnAKeptWordThatStartsInACutDoesNotSeek) {
  TranscriptFixture f;
  f.model->seek(1000);
  const auto& w = f.words()[5];
  // The cut ends inside the word, before its midpoint.
  f.model->apply({EditOp(EditOp::CutRange{w.startMs - 200, w.startMs + 50})}, "Cut", &f.undo);
  // The word still counts as kept, but its start lies inside the cut and has no place in the edit,
  // so the press has nowhere to seek to.
  ASSERT_FALSE(f.view()->cutFlags()[5]);
  press(f.view()->viewport(), f.pointOfWord(5));
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), 1000);
}

TEST(TranscriptTextView, PressesBetweenWordsOrPastALineDoNothing) {
  TranscriptFixture f;
  f.model->seek(1000);
  const auto r = f.view()->rangeOf(4);
  press(f.view()->viewport(), f.pointOf(r.end()));  // the space after the word
  // Level with the first word but 3 pixels from the right edge, past the end of the line's text.
  press(f.view()->viewport(), QPoint(f.view()->viewport()->width() - 3, f.pointOfWord(0).y()));
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), 1000);
}

TEST(TranscriptTextView, ADoubleClickSelectsAWholeWordWithoutSeeking) {
  TranscriptFixture f;
  f.model->seek(1000);
  // A double-click begins with an ordinary press, so this also checks that the press does not move
  // the playhead.
  QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.pointOfWord(7));
  EXPECT_EQ(f.view()->wordSelection(), (Span{7, 7}));
  EXPECT_EQ(f.panel->selection(), (Span{7, 7}));
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), 1000);
}

TEST(TranscriptTextView, ADragOverPartsOfTwoWordsSelectsBothWhole) {
  TranscriptFixture f;
  f.model->seek(1000);
  auto* vp = f.view()->viewport();
  const auto a = f.view()->rangeOf(5);
  const auto b = f.view()->rangeOf(6);
  // Both points lie one character into their words, so the raw drag covers only parts of them. The
  // selection must grow to the start of word 5 and the end of word 6.
  const QPoint from = f.pointOf(a.location + 1);
  const QPoint to = f.pointOf(b.location + 1);
  QTest::mousePress(vp, Qt::LeftButton, {}, from);
  // Built by hand to say that the left button is held during the move, which is what makes it a
  // drag.
  QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
  EXPECT_EQ(f.panel->selection(), (Span{5, 6}));
  EXPECT_EQ(f.view()->textCursor().selectionStart(), a.location);
  EXPECT_EQ(f.view()->textCursor().selectionEnd(), b.end());
  EXPECT_EQ(f.panel->barText(), "2 words");
  EXPECT_DOUBLE_EQ(f.model->currentTimeMs(), 1000);
}

TEST(TranscriptTextView, KeysCutCorrectOrBeepAndSpaceTogglesPlayback) {
  TranscriptFixture f;
  int beeps = 0, cuts = 0, corrections = 0;
  const auto saved = TranscriptTextView::beep();
  // The hook is shared by all views and this lambda refers to a local counter, so the saved one
  // must be put back before the test ends.
  TranscriptTextView::beep() = [&] { ++beeps; };
  f.view()->onCut = [&] { ++cuts; };
  f.view()->onCorrect = [&] { ++corrections; };
  // Nothing is selected yet, so each of the four keys has to beep and neither callback may run.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete, Qt::Key_Backspace}) QTest::keyClick(f.view(), key);
  EXPECT_EQ(beeps, 4);
  EXPECT_EQ(cuts + corrections, 0);
  QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.pointOfWord(2));
  // With a word selected the same four keys split into two cuts and two corrections, and the beep
  // count stays at 4.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete, Qt::Key_Backspace}) QTest::keyClick(f.view(), key);
  EXPECT_EQ(beeps, 4);
  EXPECT_EQ(cuts, 2);
  EXPECT_EQ(corrections, 2);
  // Nothing can be typed.
  QTest::keyClicks(f.view(), "xyz");
  EXPECT_EQ(f.view()->toPlainText().toStdString().find("xyz"), std::string::npos);
  TranscriptTextView::beep() = saved;

  QSignalSpy playing(f.model.get(), &EditorModel::isPlayingChanged);
  f.model->startObservingPlayer();
  QTest::keyClick(f.view(), Qt::Key_Space);
  QTest::qWait(50);
  const bool afterFirst = f.model->isPlaying();
  QTest::keyClick(f.view(), Qt::Key_Space);
  QTest::qWait(50);
  // Compares the two states with each other, so the check holds whichever state the first press
  // led to.
  EXPECT_NE(afterFirst, f.model->isPlaying());
}

TEST(TranscriptTextView, CuttingAndRestoringKeepScrollSelectionAndHighlight) {
  TranscriptFixture f(longTake());
  // 200 seconds covers the whole take, whose last word ends at 160.4 seconds.
  f.model->setDocument(wholeOf(*f.model->document(), 200000));
  auto* bar = f.view()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  const int scroll = bar->value();
  // The seek is made while paused, so the highlight moves without scrolling. The scroll position
  // read just before stays valid for the comparison at the end.
  f.model->seek(f.words()[200].startMs + 10);
  ASSERT_EQ(f.view()->current(), 200u);
  QTextCursor c(f.view()->document());
  c.setPosition(int(f.view()->rangeOf(210).location));
  c.setPosition(int(f.view()->rangeOf(212).end()), QTextCursor::KeepAnchor);
  f.view()->setTextCursor(c);
  ASSERT_EQ(f.panel->selection(), (Span{210, 212}));
  // Kept to show at the end that marks were changed inside the same document; a new one would lose
  // the scroll position and the selection.
  const auto* document = f.view()->document();

  f.panel->cutSelection();
  EXPECT_EQ(f.undo.undoText(), "Cut Words");
  for (std::size_t i : {210u, 211u, 212u}) EXPECT_EQ(f.view()->markOf(i), TranscriptTextView::Mark::cut);
  EXPECT_EQ(f.view()->markOf(213), TranscriptTextView::Mark::plain);
  f.undo.undo();
  EXPECT_EQ(f.view()->markOf(211), TranscriptTextView::Mark::plain);
  // The redo cuts all three words again. Restoring only the middle one must then leave its
  // neighbours cut.
  f.undo.redo();
  f.panel->restoreWords(211, 211);
  EXPECT_EQ(f.undo.undoText(), "Restore Words");
  EXPECT_EQ(f.view()->markOf(211), TranscriptTextView::Mark::plain);
  EXPECT_EQ(f.view()->markOf(210), TranscriptTextView::Mark::cut);

  EXPECT_EQ(bar->value(), scroll);
  EXPECT_EQ(f.panel->selection(), (Span{210, 212}));
  EXPECT_EQ(f.view()->textCursor().selectionStart(), f.view()->rangeOf(210).location);
  EXPECT_EQ(f.view()->current(), 200u);
  // The single extra selection is the playing highlight; the selected words belong to the text
  // cursor and do not count here.
  EXPECT_EQ(f.view()->extraSelections().size(), 1);
  EXPECT_EQ(f.view()->document(), document);
  EXPECT_EQ(f.view()->toPlainText(),
            QString::fromStdString(f.view()->shownText()->string).replace(QChar(0x2028), QChar::LineSeparator));
  testing::saveScreenshot(*f.panel, "transcript-panel-cut-and-highlight");
}

TEST(TranscriptTextView, ThePlayingWordStaysHighlightedUpTo150MsAfterItsEnd) {
  TranscriptFixture f;
  const auto& w = f.words();
  struct Case {
    const char* name;
    double sourceMs;
    std::optional<std::size_t> playing;
  };
  // The limit is inclusive: 150 ms after the end the word is still lit, at 151 ms nothing is. The
  // grace time also bridges short gaps, so the highlight does not flicker between words.
  const Case cases[] = {
      {"before the first word", w[0].startMs - 1, std::nullopt},
      {"at the first word's start", w[0].startMs, 0},
      {"inside a word", w[4].startMs + 100, 4},
      {"150 ms after a word's end", w[8].endMs + 150, 8},
      {"151 ms into a long pause", w[8].endMs + 151, std::nullopt},
      {"in a short gap", w[4].endMs + 50, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.model->seek(c.sourceMs);  // one segment from 0: edit time is source time
    EXPECT_EQ(f.view()->current(), c.playing);
    // A missing highlight must also remove its extra selection, not leave the last one on the
    // screen.
    EXPECT_EQ(f.view()->extraSelections().size(), c.playing ? 1 : 0);
  }
}

TEST(TranscriptTextView, WhilePlayingTheViewScrollsOnlyWhenTheWordLeavesTheShrunkArea) {
  TranscriptFixture f(longTake());
  f.model->setDocument(wholeOf(*f.model->document(), 200000));
  auto* bar = f.view()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Gives the place of a word's start in viewport coordinates, so the result changes with
  // scrolling and has to be asked for again after it.
  const auto rectOf = [&](std::size_t i) {
    QTextCursor c(f.view()->document());
    c.setPosition(int(f.view()->rangeOf(i).location));
    return f.view()->cursorRect(c);
  };
  // Paused: the highlight follows without scrolling.
  f.view()->highlight(f.words()[390].startMs, false);
  EXPECT_EQ(f.view()->current(), 390u);
  EXPECT_EQ(bar->value(), 0);
  // Playing, a word well inside the view: no scroll.
  f.view()->highlight(f.words()[3].startMs, true);
  EXPECT_EQ(bar->value(), 0);
  // Playing, the first word whose line lies within 24 of the bottom: scrolls.
  const int bottom = f.view()->viewport()->height() - TranscriptTextView::kScrollMargin;
  // Finds the first word past that limit while the view is still at the top. Word k - 1 is then
  // the last that must not scroll and word k the first that must, which tests both sides of the
  // limit.
  std::size_t k = 0;
  while (rectOf(k).bottom() <= bottom) ++k;
  ASSERT_GT(k, 0u);
  f.view()->highlight(f.words()[k - 1].startMs, true);
  EXPECT_EQ(bar->value(), 0) << "word " << k - 1 << " is still inside";
  f.view()->highlight(f.words()[k].startMs, true);
  EXPECT_GT(bar->value(), 0);
  // Measured again after the scroll: the word has to end up clear of the margin at the top as well
  // as at the bottom.
  const QRect shown = rectOf(k);
  EXPECT_GE(shown.top(), TranscriptTextView::kScrollMargin);
  EXPECT_LE(shown.bottom(), bottom);
}

TEST(TranscriptTextView, ACutFillerIsNeverShownAsSuggested) {
  TranscriptFixture f;
  EXPECT_EQ(f.view()->markOf(3), TranscriptTextView::Mark::suggested);   // "um"
  EXPECT_EQ(f.view()->markOf(15), TranscriptTextView::Mark::suggested);  // "uh"
  EXPECT_EQ(f.view()->markOf(4), TranscriptTextView::Mark::plain);
  cutWords(f, 3, 3);
  EXPECT_EQ(f.view()->markOf(3), TranscriptTextView::Mark::cut);
  // Asked directly as well as through the marks: the cut filler is left out of the set and the
  // other filler stays in it.
  const auto suggested = f.view()->suggestedWords(f.words(), "en");
  EXPECT_FALSE(suggested.count(3));
  EXPECT_TRUE(suggested.count(15));
  const auto r = f.view()->rangeOf(3);
  QTextCursor c(f.view()->document());
  // A cursor reports the format of the character before it, so one step into the word reads the
  // word's first letter.
  c.setPosition(int(r.location) + 1);
  EXPECT_TRUE(c.charFormat().fontStrikeOut());
  EXPECT_EQ(c.charFormat().underlineStyle(), QTextCharFormat::NoUnderline);
  testing::saveScreenshot(*f.panel, "transcript-panel-marks");
}

TEST(TranscriptTextView, ANewStringRebuildsPutsTheCaretAtTheStartAndHighlightsAgain) {
  TranscriptFixture f;
  // Puts the playhead inside word 4, so there is a highlight that the rebuild has to bring back.
  f.model->seek(f.words()[4].startMs + 10);
  QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.pointOfWord(7));
  ASSERT_TRUE(f.view()->wordSelection());
  // The correction changes the text itself and not just the marks, so old character positions no
  // longer fit and the selection must go. The playhead has not moved, so word 4 is lit again.
  f.model->correctTranscript(1, 1, "tomorrow", &f.undo);
  EXPECT_NE(f.view()->toPlainText().indexOf("tomorrow"), -1);
  EXPECT_FALSE(f.view()->textCursor().hasSelection());
  EXPECT_EQ(f.view()->textCursor().position(), 0);
  EXPECT_FALSE(f.panel->selection());
  EXPECT_EQ(f.view()->current(), 4u);
  EXPECT_EQ(f.view()->extraSelections().size(), 1);
}

TEST(TranscriptTextView, ATextThatDoesNotFitTheWordsLeavesTheViewAsItWas) {
  TranscriptFixture f;
  const QString before = f.view()->toPlainText();
  std::vector<Word> other = {testing::word("Different", 0, 300), testing::word("words", 400, 600)};
  // The text is made from two words while the model still holds the fixture's. Accepting it would
  // leave ranges that point at the wrong words.
  f.view()->setText(TranscriptText(other, std::nullopt));
  EXPECT_EQ(f.view()->toPlainText(), before);
  // The stored text must be the old one too, since presses and marks look up words through its
  // ranges.
  EXPECT_EQ(f.view()->shownText()->wordRanges.size(), f.words().size());
  // Without an edit the view keeps what it shows.
  f.model->setDocument(std::nullopt);
  EXPECT_EQ(f.view()->toPlainText(), before);
  EXPECT_EQ(f.panel->state(), TranscriptPanel::State::waiting);
}

TEST(TranscriptTextView, ArabicScriptIsLaidOutRightToLeftAndOtherScriptsLeftToRight) {
  for (const bool arabic : {true, false}) {
    SCOPED_TRACE(arabic ? "arabic" : "latin");
    std::vector<Word> words = {testing::word(arabic ? "مرحبا" : "hello", 500, 800),
                               testing::word(arabic ? "بالعالم" : "world", 900, 1200)};
    TranscriptFixture f(words, arabic ? "ar" : "en");
    const auto block = f.view()->document()->firstBlock();
    // Only the Arabic text gets a fixed direction; the other one leaves the choice to Qt.
    EXPECT_EQ(block.blockFormat().layoutDirection(), arabic ? Qt::RightToLeft : Qt::LayoutDirectionAuto);
    // The first word sits at the right edge in Arabic, at the left otherwise.
    const bool onTheRight = f.pointOfWord(0).x() > f.view()->viewport()->width() / 2;
    EXPECT_EQ(onTheRight, arabic);
    testing::saveScreenshot(*f.panel, arabic ? "transcript-panel-arabic" : "transcript-panel-latin");
  }
}

TEST(TranscriptTextView, AStampUnderASpeakersNameLinesUpWithTheOtherStamps) {
  std::vector<Word> words = {testing::word("Hello", 500, 800), testing::word("there.", 900, 1200),
                             testing::word("Hi", 2000, 2300), testing::word("back.", 2400, 2700),
                             testing::word("Again.", 9000, 9400)};
  // Speaker 1 has both the second and the third paragraph. The third starts after a pause of 6300
  // ms with no change of speaker, so it has a stamp but no name, which gives a plain stamp to
  // compare with.
  for (std::size_t i = 0; i < words.size(); ++i) words[i].speaker = i < 2 ? 0 : 1;
  TranscriptFixture f(words, "en");
  const TranscriptText text(words, std::vector<std::string>{"Ada", "Grace"});
  ASSERT_EQ(text.paragraphs.size(), 3u);
  ASSERT_TRUE(text.paragraphs[1].nameRange);
  ASSERT_FALSE(text.paragraphs[2].nameRange);
  f.view()->setText(text);
  // Gives the horizontal place of a character; equal values mean the same column.
  const auto leftOf = [&](std::ptrdiff_t position) {
    QTextCursor c(f.view()->document());
    c.setPosition(int(position));
    return f.view()->cursorRect(c).left();
  };
  // Stamps in one column, first words in another, the names above them at the stamps'.
  EXPECT_EQ(leftOf(text.paragraphs[0].stampRange.location), leftOf(text.paragraphs[2].stampRange.location));
  EXPECT_EQ(leftOf(text.paragraphs[1].stampRange.location), leftOf(text.paragraphs[2].stampRange.location));
  // Word 2 opens the paragraph under a name and word 4 the one without, so the name must not push
  // the words aside.
  EXPECT_EQ(leftOf(text.wordRanges[2].location), leftOf(text.wordRanges[4].location));
  EXPECT_EQ(leftOf(text.paragraphs[1].nameRange->location), leftOf(text.paragraphs[2].stampRange.location));
  // Every word is still where the text says it is.
  const QString shown = f.view()->toPlainText();
  // The alignment must not add or remove characters, because marks, presses and selections all
  // rely on these ranges.
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(shown.mid(int(text.wordRanges[i].location), int(text.wordRanges[i].length)).toStdString(), words[i].text);
  testing::saveScreenshot(*f.panel, "transcript-panel-speaker-names");
}

}  // namespace
}  // namespace brevanto
