// The panel around the text: its states, the selection bar's cut, restore and
// correction, and the clean-up rows' counts, one-click removals and review, each
// edit one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QLabel>

#include "editor/CleanupRows.h"
#include "editor/transcript/TranscriptFixture.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/MemoryStore.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/edit/ProjectEdit.h"
#include "support/Processes.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

using testing::TranscriptFixture;
using testing::word;
using Span = TranscriptText::WordSpan;

// Selects whole words, with both indices included, through the view's own cursor: the anchor goes
// to the start of `from` and the position to the end of `to`. The panel then sees the selection as
// it would one made by hand.
void select(TranscriptFixture& f, std::size_t from, std::size_t to) {
  QTextCursor c(f.view()->document());
  c.setPosition(int(f.view()->rangeOf(from).location));
  c.setPosition(int(f.view()->rangeOf(to).end()), QTextCursor::KeepAnchor);
  f.view()->setTextCursor(c);
}

// A source time that was cut has no place in the output, so outputMs gives no value for it.
bool keeps(const Timeline& timeline, double sourceMs) { return timeline.outputMs(sourceMs).has_value(); }

TEST(TranscriptPanel, ShowsNoSpeechForAnEmptyTranscriptAndWaitsWithoutOne) {
  // An empty word list is a transcript in which nothing was said; nullopt further down means there
  // is no transcript yet. The panel has to tell the two apart.
  TranscriptFixture f(std::vector<Word>{});
  EXPECT_EQ(f.panel->state(), TranscriptPanel::State::noSpeech);
  testing::saveScreenshot(*f.panel, "transcript-panel-no-speech");
  f.model->setTranscript(std::nullopt);
  EXPECT_EQ(f.panel->state(), TranscriptPanel::State::waiting);
  // A project that does not open leaves nothing to wait for.
  f.model->setDocument(std::nullopt);
  f.model->load();  // the take has no manifest
  // Stops here if the load succeeded, since the state checked next would then say nothing about a
  // failed load.
  ASSERT_TRUE(f.model->loadError());
  EXPECT_EQ(f.panel->state(), TranscriptPanel::State::unavailable);
}

TEST(TranscriptPanel, CutsNameTheirStepByTheWordCountAndTheLastWordCutsToItsEnd) {
  TranscriptFixture f;
  select(f, 4, 4);
  EXPECT_TRUE(f.panel->showsCut());
  EXPECT_FALSE(f.panel->showsRestore());
  QTest::keyClick(f.view(), Qt::Key_Delete);
  EXPECT_EQ(f.undo.undoText(), "Cut Word");
  const auto& w = f.words();
  const auto& timeline = f.model->document()->timeline;
  // The cut takes the word and the pause after it: it is still in force 99 ms past the word's end
  // and is over where the next word starts.
  EXPECT_FALSE(keeps(timeline, w[4].startMs + 1));
  EXPECT_FALSE(keeps(timeline, w[4].endMs + 99));
  EXPECT_TRUE(keeps(timeline, w[5].startMs));  // the gap is 100 ms: never into the next word
  EXPECT_TRUE(f.panel->showsRestore());
  EXPECT_FALSE(f.panel->showsCut());

  select(f, w.size() - 2, w.size() - 1);
  f.panel->cutSelection();
  EXPECT_EQ(f.undo.undoText(), "Cut Words");
  EXPECT_FALSE(keeps(f.model->document()->timeline, w.back().endMs - 1));
  // No word follows the last one, so its cut stops at the word's own end and the rest of the
  // recording stays.
  EXPECT_TRUE(keeps(f.model->document()->timeline, w.back().endMs + 1));
  // Undoes the second cut only. Word 4 is still cut, which the mixed selection of words 3 to 5
  // below relies on.
  f.undo.undo();
  EXPECT_TRUE(keeps(f.model->document()->timeline, w.back().startMs + 1));

  // A mix of cut and kept words offers both.
  select(f, 3, 5);
  EXPECT_EQ(f.panel->barText(), "3 words");
  EXPECT_TRUE(f.panel->showsCut());
  EXPECT_TRUE(f.panel->showsRestore());
  testing::saveScreenshot(*f.panel, "transcript-panel-selection");
}

TEST(TranscriptPanel, RestoringWidensTheWordsBy120MsButNotBeforeTheStart) {
  TranscriptFixture f;
  // Cuts one long stretch first, so that what comes back around a word is the work of the restore
  // alone.
  f.model->apply({EditOp(EditOp::CutRange{0, 15000})}, "Cut Most", &f.undo);
  f.panel->restoreWords(0, 0);
  EXPECT_EQ(f.undo.undoText(), "Restore Words");
  const double start = f.words()[0].startMs;
  // These two probes pin the edge to the millisecond: 120 ms before the word is back, 121 ms
  // before it is still cut.
  EXPECT_TRUE(keeps(f.model->document()->timeline, start - 120));
  EXPECT_FALSE(keeps(f.model->document()->timeline, start - 121));
  // The last word has no neighbour after it. The probe at 119 ms lies just inside its tail of 120
  // ms.
  f.panel->restoreWords(f.words().size() - 1, f.words().size() - 1);
  // The shared restore builder brings back the last word's own 120 ms tail.
  EXPECT_TRUE(keeps(f.model->document()->timeline, f.words().back().endMs + 119));
}

TEST(TranscriptPanel, CorrectingReplacesTheWordsTextAsOneStepAndClearsTheSelection) {
  TranscriptFixture f;
  select(f, 1, 1);
  QTest::keyClick(f.view(), Qt::Key_Return);
  ASSERT_TRUE(f.panel->isCorrecting());
  auto* field = f.panel->correctionField();
  EXPECT_EQ(field->text(), "today");
  // Blank text is refused: Return leaves the field open and puts nothing on the undo stack, so a
  // word cannot be corrected into nothing.
  field->setText("   ");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(f.panel->isCorrecting());
  EXPECT_EQ(f.undo.count(), 0);
  field->setText("this morning");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(f.panel->isCorrecting());
  EXPECT_EQ(f.undo.undoText(), "Correct Text");
  // Two typed words take the place of one, so the words after them move up by one index. An index
  // kept from before a correction may name another word.
  EXPECT_EQ(f.words()[1].text, "this");
  EXPECT_EQ(f.words()[2].text, "morning");
  EXPECT_FALSE(f.panel->selection());
}

// Short panels: 200 % scaling on a 1080-pixel screen leaves the panel about 180
// points. The clean-up rows give way to the text rather than both being squeezed
// into overlapping lines, and come back when the panel grows.
TEST(TranscriptPanel, OnAShortPanelTheTextKeepsItsRoomAndTheCleanUpRowsGiveWay) {
  TranscriptFixture f;
  f.panel->setMinimumSize(1, 1);  // as in a window whose minimum gave way to a small screen
  // A resize can make the layout post further events, for instance when the rows are hidden, so a
  // second round handles what the first one queued.
  const auto settle = [&](int height) {
    f.panel->resize(360, height);
    QApplication::processEvents();
    QApplication::processEvents();
  };
  settle(640);
  ASSERT_TRUE(f.panel->showsCleanupRows());
  EXPECT_TRUE(f.panel->cleanupRows()->isVisible());
  // Remembered so that the last check can show the rows return at their full height and not
  // squeezed.
  const int rows = f.panel->cleanupRows()->height();
  EXPECT_GE(rows, f.panel->cleanupRows()->minimumSizeHint().height());

  // The rows leave the layout as a whole here, and the text view gets their room.
  settle(180);
  testing::saveScreenshot(*f.panel, "transcript-panel-short");
  EXPECT_FALSE(f.panel->showsCleanupRows());
  EXPECT_GE(f.view()->height(), 60) << "the text keeps a few lines";

  settle(640);
  EXPECT_TRUE(f.panel->showsCleanupRows());
  EXPECT_EQ(f.panel->cleanupRows()->height(), rows);
}

TEST(CleanupRows, DetailsReadAsTheRowsShowThem) {
  EXPECT_EQ(CleanupRows::pauseDetail({3, 0, 2400}), "3 over 0.6 s · 2.4 s in all");
  // Without a long pause there is no detail at all, whatever the second number says; the caller
  // gets nullopt and not a line about zero pauses.
  EXPECT_EQ(CleanupRows::pauseDetail({0, 4, 0}), std::nullopt);
  EXPECT_EQ(CleanupRows::fillerDetail(0), std::nullopt);
  EXPECT_EQ(CleanupRows::fillerDetail(1), "1 found");
  EXPECT_EQ(CleanupRows::fillerDetail(12), "12 found");
  EXPECT_EQ(CleanupRows::retakeDetail({}), std::nullopt);
  EXPECT_EQ(CleanupRows::retakeDetail({Retake{1000, 2500}}), "1 retake · 1.5 s");
  // Lengths are added up: 1500 ms and 1000 ms make 2.5 s. The noun takes its plural from the
  // count.
  EXPECT_EQ(CleanupRows::retakeDetail({Retake{1000, 2500}, Retake{4000, 5000}}), "2 retakes · 2.5 s");
}

// The take's edit replaced by one segment over a recording of `recordingMs`.
void recordingOf(TranscriptFixture& f, double recordingMs) {
  // Works on a copy and hands it back through setDocument, which adds no undo step. The tests
  // below can therefore expect a count of exactly 1 after a removal.
  EditDocument document = *f.model->document();
  document.timeline = testing::timelineOf({testing::seg("s1", 0, recordingMs)}, recordingMs);
  f.model->setDocument(document);
}

TEST(CleanupRows, RemovingPausesCutsTheMiddleOfEachLongGapAsOneStep) {
  // The gaps are 700 ms and 100 ms, so only the first is over 0.6 s.
  TranscriptFixture f({word("One", 0, 300), word("two", 1000, 1300), word("three", 1400, 1700)});
  recordingOf(f, 1700);  // it ends with its last word: no silence after it
  auto* rows = f.panel->cleanupRows();
  EXPECT_EQ(rows->pauseText().toStdString(), "1 over 0.6 s · 0.5 s in all");
  EXPECT_FALSE(rows->retakeText());  // no script, no row
  const double before = f.model->durationMs();
  rows->removePauses();
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), "Remove Pauses");
  // Of the 700 ms gap 460 ms go and 240 ms stay, so the words do not run into each other. The row
  // shows the 460 ms rounded, as 0.5 s.
  EXPECT_DOUBLE_EQ(before - f.model->durationMs(), 460);
  // The 240 ms that are left are below the limit, so the removal does not leave a pause that would
  // be offered again.
  EXPECT_EQ(rows->pauseText(), "✓ None left");
  f.undo.undo();
  EXPECT_EQ(rows->pauseText().toStdString(), "1 over 0.6 s · 0.5 s in all");
}

TEST(CleanupRows, PausesCountAndRemoveTheSilenceBeforeAndAfterTheSpeechAsTheReviewProposesIt) {
  // Silence at the ends counts as well: 1000 ms before the first word, of which 100 stay, and 1300
  // ms after the last, of which 500 stay. With the 460 ms in between, 900 + 460 + 800 = 2160 ms,
  // shown as 2.2 s.
  TranscriptFixture f({word("One", 1000, 1300), word("two", 2000, 2300), word("three", 2400, 2700)});
  recordingOf(f, 4000);
  auto* rows = f.panel->cleanupRows();
  std::vector<CleanupCut> proposed;
  QObject::connect(rows, &CleanupRows::reviewRequested, [&](std::vector<CleanupCut> cuts) { proposed = cuts; });
  // Opens the review and counts the pauses in the list it has just sent. The signal arrives during
  // the call, so `proposed` is up to date on the next line.
  const auto pausesProposed = [&] {
    rows->openReview();
    return std::count_if(proposed.begin(), proposed.end(),
                         [](const CleanupCut& c) { return c.reason == CleanupCut::Reason::pause; });
  };
  // 900 ms before "One", 460 ms between "One" and "two", 800 ms after "three".
  EXPECT_EQ(rows->pauseText().toStdString(), "3 over 0.6 s · 2.2 s in all");
  EXPECT_EQ(pausesProposed(), 3);

  rows->removePauses();
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), "Remove Pauses");
  EXPECT_EQ(rows->pauseText(), "✓ None left");
  // `proposed` still holds the three pauses of the earlier call, so a count of 0 needs a new list
  // from the review.
  EXPECT_EQ(pausesProposed(), 0) << "the row and the review agree that nothing is left";
  const auto& timeline = f.model->document()->timeline;
  // The cuts are 0 to 900, one inside the gap from 1300 to 2000, and 3200 to 4000. The probes sit
  // 50 ms to either side of the outer cuts' inner edges, and 1600 lies within the middle cut.
  EXPECT_FALSE(keeps(timeline, 850));
  EXPECT_TRUE(keeps(timeline, 950)) << "100 ms before the first word stay";
  EXPECT_FALSE(keeps(timeline, 1600));
  EXPECT_TRUE(keeps(timeline, 3150)) << "500 ms after the last word stay";
  EXPECT_FALSE(keeps(timeline, 3250));
  f.undo.undo();
  EXPECT_EQ(rows->pauseText().toStdString(), "3 over 0.6 s · 2.2 s in all");
}

TEST(CleanupRows, RemovingFillersLeavesPausesAndKeptWordsAndSweepsSlivers) {
  TranscriptFixture f({word("So", 0, 300), word("um", 1000, 1300), word("uh", 1500, 1700), word("we", 1900, 2100),
                       word("start", 3500, 3800), word("basically", 4100, 4300), word("now.", 4600, 4800)});
  auto* rows = f.panel->cleanupRows();
  // Kept for comparison: removing fillers makes new gaps in the speech, and these must not change
  // what the pause row reports.
  const auto pausesBefore = rows->pauseText();
  ASSERT_NE(rows->fillerText(), "✓ None left");
  rows->setOptions([] {
    CleanupReview::Options o;
    // Protects word 5, "basically", which would otherwise count as a filler to remove.
    o.keepRanges = {KeepRange{{5, 6}, "in the hook"}};
    return o;
  });
  rows->removeFillers();
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), "Remove Fillers");
  const auto& timeline = f.model->document()->timeline;
  EXPECT_FALSE(keeps(timeline, 1150));
  EXPECT_FALSE(keeps(timeline, 1600));
  // 1460 ms lies between the end of "um" at 1300 and the start of "uh" at 1500. No word is there,
  // so keeping it would leave a short scrap of sound between two cuts.
  EXPECT_FALSE(keeps(timeline, 1460)) << "the sliver between the two cuts goes too";
  EXPECT_TRUE(keeps(timeline, 4200)) << "a filler in the hook stays";
  EXPECT_EQ(rows->pauseText(), pausesBefore);
  EXPECT_EQ(rows->fillerText(), "1 found") << "the protected filler still counts";
  testing::saveScreenshot(*f.panel, "transcript-panel-fillers-removed");
}

TEST(CleanupRows, TheReviewStartsWithTheUnprotectedChosenAndRemovesTheChosenAsOneStep) {
  TranscriptFixture f;
  std::vector<CleanupCut> cuts;
  // The test takes the place of the signal's receiver: it keeps the cuts and builds the dialog
  // from them itself.
  QObject::connect(f.panel->cleanupRows(), &CleanupRows::reviewRequested,
                   [&](std::vector<CleanupCut> c) { cuts = std::move(c); });
  f.panel->cleanupRows()->openReview();
  ASSERT_FALSE(cuts.empty());
  CleanupReviewDialog sheet(f.model.get(), cuts, f.panel.get());
  // Protected cuts are listed but start without a tick, so applying the review unchanged does not
  // touch them.
  EXPECT_EQ(sheet.chosen(), CleanupCut::unprotected(cuts));
  sheet.show();
  testing::saveScreenshot(sheet, "transcript-cleanup-review");
  const auto filler = std::find_if(cuts.begin(), cuts.end(), [](const CleanupCut& c) { return c.text == "um"; });
  ASSERT_NE(filler, cuts.end());
  // Clears every tick first, so that the edit below can come from the one cut chosen afterwards.
  for (const auto& c : cuts) sheet.setChosen(c.id, false);
  EXPECT_FALSE(sheet.canApply());
  EXPECT_EQ(sheet.summaryText(), "Nothing ticked");
  sheet.setChosen(filler->id, true);
  EXPECT_EQ(sheet.applyText(), "Cut 1");
  sheet.removeChosen();
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), "Clean Up");
  EXPECT_EQ(f.view()->markOf(3), TranscriptTextView::Mark::cut);
  // A suggestion that was not ticked is neither cut nor dropped: its word keeps the mark for a
  // proposal.
  EXPECT_EQ(f.view()->markOf(15), TranscriptTextView::Mark::suggested);
}

// Builds a cut by hand with only the fields these tests need. The id is what the dialog's ticks go
// by, and a row's widget is found under "cut" followed by it.
CleanupCut reviewCut(int id, double from, double to, std::optional<std::string> protectedBy = std::nullopt) {
  CleanupCut c;
  c.id = id;
  c.reason = CleanupCut::Reason::filler;
  c.fromMs = from;
  c.toMs = to;
  c.context = "\u2026 the cut " + std::to_string(id) + " \u2026";
  c.protectedBy = std::move(protectedBy);
  return c;
}

TEST(CleanupReview, TicksAllButProtectedCutsAndSumsWhatTheyTakeOut) {
  TranscriptFixture f;
  // Two overlapping cuts and one the hook protects.
  CleanupReviewDialog sheet(
      f.model.get(), {reviewCut(1, 1000, 1500), reviewCut(2, 1400, 2000), reviewCut(3, 2500, 2600, "in the hook")},
      f.panel.get());
  EXPECT_EQ(sheet.chosen(), (std::set<int>{1, 2}));
  // The lengths are added without merging: 500 ms + 600 ms = 1100 ms, although the two cuts
  // together cover only 1000 ms, from 1000 to 2000.
  EXPECT_EQ(sheet.summaryText(), "2 of 3 \u00b7 1.1 s shorter") << "the overlap counts twice";
  EXPECT_EQ(sheet.applyText(), "Cut 2");
  EXPECT_TRUE(sheet.findChild<QLabel*>("protectedBy"));
  EXPECT_EQ(sheet.findChild<QLabel*>("protectedBy")->text(), "in the hook");
  sheet.show();
  testing::saveScreenshot(sheet, "cleanup-review-sheet");
  // A copy and not a reference, because the document's timeline changes with the edit and the undo
  // below.
  const Timeline before = f.model->document()->timeline;
  sheet.removeChosen();
  EXPECT_FALSE(sheet.isVisible());
  const Timeline& after = f.model->document()->timeline;
  // 1200 lies only in the first cut and 1900 only in the second, so both have to be applied for
  // these to pass.
  EXPECT_FALSE(keeps(after, 1200));
  EXPECT_FALSE(keeps(after, 1900));
  EXPECT_TRUE(keeps(after, 2550)) << "the protected cut stayed unticked";
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), "Clean Up");
  f.undo.undo();
  EXPECT_EQ(f.model->document()->timeline, before) << "one undo brings every cut back";
}

// A click on a row, away from its tick, plays the cut from a second before it and
// leaves the ticks as they were.
TEST(CleanupReview, AClickOnARowPlaysItsCutFromASecondBefore) {
  TranscriptFixture f;
  CleanupReviewDialog sheet(f.model.get(), {reviewCut(1, 1000, 1500), reviewCut(2, 4000, 4500)}, f.panel.get());
  sheet.show();
  auto* row = sheet.findChild<QWidget*>("cut2");
  ASSERT_TRUE(row);
  // Set up before the click, so that the model follows the player and isPlaying can be asked for
  // afterwards.
  f.model->startObservingPlayer();
  ASSERT_FALSE(f.model->isPlaying());
  // 12 pixels in from the right edge keeps the click off the tick, which would change the choice
  // instead of playing.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 12, row->height() / 2));
  // The cut's start is a source time, while the player runs on output time, so it has to be mapped
  // before the second is taken off.
  const auto at = f.model->document()->timeline.outputMs(4000);
  ASSERT_TRUE(at);
  EXPECT_NEAR(f.model->currentTimeMs(), *at - 1000, 1);
  // The position is right as soon as the click returns, but playing may start later, so this waits
  // up to two seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.model->isPlaying(); }, 2000));
  EXPECT_EQ(sheet.chosen(), (std::set<int>{1, 2}));
}

TEST(CleanupReview, SummaryLinesAndAnEmptyList) {
  EXPECT_EQ(CleanupReviewDialog::summary(0, 3, 0), "Nothing ticked");
  EXPECT_EQ(CleanupReviewDialog::summary(12, 15, 4300), "12 of 15 \u00b7 4.3 s shorter");
  // 59949 ms is the largest whole number that still rounds to 59.9; one more millisecond would
  // round to 60.0. From a minute on the length is written as minutes and seconds.
  EXPECT_EQ(CleanupReviewDialog::summary(1, 1, 59949), "1 of 1 \u00b7 59.9 s shorter");
  EXPECT_EQ(CleanupReviewDialog::summary(1, 1, 61000), "1 of 1 \u00b7 1:01 shorter");
  TranscriptFixture f;
  CleanupReviewDialog sheet(f.model.get(), {}, f.panel.get());
  EXPECT_TRUE(sheet.findChild<QWidget*>("nothingLeft"));
  EXPECT_EQ(sheet.summaryText(), "Nothing ticked");
  EXPECT_EQ(sheet.applyText(), "Apply");
  EXPECT_FALSE(sheet.canApply());
  sheet.show();
  testing::saveScreenshot(sheet, "cleanup-review-empty");
  // Applying is disabled here, and calling it directly still does nothing: no empty step reaches
  // the undo stack.
  sheet.removeChosen();
  EXPECT_EQ(f.undo.count(), 0);
}

TEST(CleanupReview, SweepsWordFreeSliversUnder250MsAndDropsBackwardCuts) {
  struct Case {
    double secondFrom;
    bool gapKept;
  };
  // In the pause after word 8 (4000 ms) nothing is said until 6100 ms.
  for (const Case c : {Case{4700, false}, Case{4800, true}}) {
    TranscriptFixture f;
    f.model->applyCleanupCuts({reviewCut(1, 4000, 4500), reviewCut(2, c.secondFrom, 5500)}, &f.undo);
    const Timeline& after = f.model->document()->timeline;
    EXPECT_EQ(keeps(after, 4550), c.gapKept) << c.secondFrom;
    // The swept gap belongs to the same step as the two cuts, so a single undo brings all of it
    // back.
    EXPECT_EQ(f.undo.count(), 1);
  }
  TranscriptFixture f;
  const Timeline before = f.model->document()->timeline;
  f.model->applyCleanupCuts({reviewCut(1, 3000, 2000)}, &f.undo);
  EXPECT_EQ(f.model->document()->timeline, before) << "a cut ending before it starts is no range";
  // With no valid range left the edit is skipped altogether, so there is nothing to undo.
  EXPECT_EQ(f.undo.count(), 0);
}

TEST(CleanupReview, OptionsKeepTheVocabularyAndTheTakesMoments) {
  TranscriptFixture f;
  testing::ScratchFolder memoryFolder;
  MemoryStore memory(memoryFolder.path() / "memory.json");
  CreatorMemory m;
  m.vocabulary.push_back(CreatorMemory::Term{"Brevanto", {}, 0});
  // "um" is a filler by itself. As a term of the vocabulary it joins the words to keep, which
  // shows that the creator's own terms take precedence.
  m.vocabulary.push_back(CreatorMemory::Term{"um", {}, 0});
  memory.setMemory(m);
  f.model->setMemory(&memory);
  const auto options = f.model->cleanupOptions();
  EXPECT_TRUE(options.fillers);
  EXPECT_TRUE(options.pauses);
  // The same limit that the pause row states as 0.6 s.
  EXPECT_EQ(options.minPauseMs, 600);
  EXPECT_EQ(options.keepWords, (std::vector<std::string>{"Brevanto", "um"}));
  EXPECT_EQ(options.keepRanges, takeKeepRanges(f.words()));
  EXPECT_TRUE(options.earlierTakes.empty()) << "no script";
  // The panel's one-click clean-up uses the same options.
  EXPECT_EQ(f.panel->cleanupRows()->options(), options);
}

// A tool called as the person on a project made from the fixture's edit (replaced
// by `start`) and transcript: in `open` when given, else on its saved edit. The
// edit afterwards.
Timeline toolEdit(const TranscriptFixture& fixture, const Timeline& start, EditorModel* open, const std::string& tool,
                  Json arguments) {
  // The two routes use different folders, so a run on an open editor and one on the saved edit do
  // not read each other's files.
  const auto bundle = fixture.folder.path() / (open ? "Open.brevn" : "Tool.brevn");
  // A test may call this twice with one fixture, so the project is built anew each time and starts
  // from `start`.
  std::filesystem::remove_all(bundle);
  std::filesystem::create_directories(bundle);
  EditDocument document = *fixture.model->document();
  document.timeline = start;
  document.save(bundle);
  fixture.model->transcript()->save(bundle);
  Manifest manifest;
  // The manifest counts in seconds, the timeline in milliseconds.
  manifest.duration = start.sourceDurationMs / 1000;
  manifest.write(bundle);
  testing::FakeToolHost host;
  // Registers the model as the editor of this project, so the tool edits the model. `start` is
  // written to disk only, so the caller must pass a model whose edit already equals it.
  if (open) host.editors[bundle] = open;
  ToolRegistry::Environment environment;
  environment.families = toolFamilies(host);
  ToolRegistry registry(std::move(environment));
  arguments["project"] = bundle.string();
  const ToolResult result = testing::callTool(registry, tool, arguments, ToolCallContext::person());
  EXPECT_TRUE(result.ok) << result.text;
  // Without an open editor the result is read back from disk, which also shows that the tool saved
  // it.
  return open ? open->document()->timeline : EditDocument::load(bundle, manifest).timeline;
}

// One clean-up request gives one edit whichever way it comes: the panel's row, the
// editor model's command, `apply` on the project (the remove_fillers operation, or
// the operations `brevanto cleanup` lists) and the shared function called directly.
TEST(CleanupCommands, EveryRouteOfARequestGivesTheSameEdit) {
  std::vector<std::pair<std::string, std::vector<Word>>> takes = {{"fixture", testing::sampleWords()}};
  // The index and the times have to agree: a word put in at 12 must lie between its neighbours in
  // time, as the words are in order.
  takes.front().second.insert(takes.front().second.begin() + 12, word("basically", 5600, 5700));
  // The example project's transcript, as `make run` makes it.
  const std::filesystem::path examples = BV_BINARY_DIR "/examples";
  // The script runs as part of the test, so the second take needs it to work on the machine that
  // runs the tests.
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  takes.emplace_back("example",
                     Transcript::fromJson(parseJson(readFile(examples / "example.brevn" / "transcript.json"))).words);

  enum class Request { fillers, pauses };
  for (const auto& [name, words] : takes) {
    for (const Request request : {Request::fillers, Request::pauses}) {
      SCOPED_TRACE(name + (request == Request::fillers ? ": fillers" : ": pauses"));
      // Two fixtures with the same words, one for each route, so that neither starts from the
      // other's result.
      TranscriptFixture panel(words, "en-US");
      TranscriptFixture model(words, "en-US");
      // Copied before anything is edited, because the fixture's own timeline changes a few lines
      // further down.
      const Timeline start = panel.model->document()->timeline;
      const Transcript& transcript = *panel.model->transcript();

      if (request == Request::fillers) {
        panel.panel->cleanupRows()->removeFillers();
        model.model->removeFillers(cleanupOptions(words), &model.undo);
      } else {
        panel.panel->cleanupRows()->removePauses();
        model.model->removePauses(&model.undo);
      }
      const std::vector<EditOp> listed = request == Request::fillers
                                             ? removeFillersOperations(words, start, transcript.locale)
                                             : removePausesOperations(words, start, transcript.locale);
      // The edit the other routes are measured against. It is computed from the listed operations
      // alone, without a model, a panel or files.
      const Timeline direct = EditApplier::apply(listed, start, words, transcript.locale).timeline;

      // On the project on disk: the operation agents send, and the listed cuts.
      const auto onDisk = [&](const std::vector<EditOp>& ops) {
        const auto bundle = panel.folder.path() / "OnDisk.brevn";
        std::filesystem::remove_all(bundle);
        std::filesystem::create_directories(bundle);
        EditDocument document = *panel.model->document();
        document.timeline = start;
        document.save(bundle);
        transcript.save(bundle);
        Manifest manifest;
        manifest.duration = start.sourceDurationMs / 1000;
        return ProjectEdit::apply(bundle, manifest, ops).document.timeline;
      };

      // The assistant's clean_up asked for the same kind of cut only, on the
      // project on disk and in an open editor.
      const Json toolArguments = {
          {"fillers", request == Request::fillers}, {"pauses", request == Request::pauses}, {"earlier_takes", false}};
      const auto viaTool = [&](EditorModel* open) { return toolEdit(panel, start, open, "clean_up", toolArguments); };
      TranscriptFixture editor(words, "en-US");

      // Guards against a comparison of unchanged edits, which would pass on its own. The example's
      // fillers are left out, as its transcript is not required to have any.
      if (name == "fixture" || request == Request::pauses) {
        EXPECT_NE(direct, start) << "the request changes something";
      }
      EXPECT_EQ(panel.model->document()->timeline, direct);
      EXPECT_EQ(model.model->document()->timeline, direct);
      EXPECT_EQ(onDisk(listed), direct);
      if (request == Request::fillers) {
        // One operation that finds the fillers itself must give the same edit as the cuts listed
        // one by one.
        EXPECT_EQ(onDisk({EditOp::RemoveFillers{}}), direct);
      }
      EXPECT_EQ(viaTool(nullptr), direct) << "the tool on the saved edit";
      EXPECT_EQ(viaTool(editor.model.get()), direct) << "the tool in an open editor";
      // A request that finds nothing must not leave an empty step behind.
      EXPECT_EQ(editor.undo.count(), direct == start ? 0 : 1) << "one step in the open editor";
    }
  }
}

// Cutting a run of words and bringing it back: the editor's command and the
// assistant's tools, on the saved edit and in an open editor, make the same edit.
TEST(CleanupCommands, EveryRouteOfAWordCutGivesTheSameEdit) {
  // Both ends are included, so {9, 12} is a run of four words and {3, 3} a single one. The first
  // run begins at the very first word, which has no neighbour before it.
  const struct { std::size_t from, to; } runs[] = {{0, 0}, {3, 3}, {9, 12}, {22, 22}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::to_string(run.from) + "..." + std::to_string(run.to));
    TranscriptFixture model;
    const Timeline start = model.model->document()->timeline;
    const Json arguments = {{"from", run.from}, {"to", run.to}};

    model.model->cutWords(run.from, run.to, &model.undo);
    const Timeline cut = model.model->document()->timeline;
    EXPECT_NE(cut, start);
    // Each tool route gets a fixture of its own, since the one in `open` is changed by the call.
    TranscriptFixture saved, open;
    EXPECT_EQ(toolEdit(saved, start, nullptr, "cut_words", arguments), cut) << "the tool on the saved edit";
    // The new fixture's model still has its initial edit, the same as `start`, which toolEdit
    // needs for an open editor.
    EXPECT_EQ(toolEdit(open, start, open.model.get(), "cut_words", arguments), cut) << "the tool in an open editor";
    EXPECT_EQ(open.undo.count(), 1);

    model.model->restoreWords(run.from, run.to, &model.undo);
    const Timeline restored = model.model->document()->timeline;
    // The routes are compared with one another and not with `start`, because restoring widens the
    // words by a margin and need not give back the exact edit from before the cut.
    EXPECT_EQ(toolEdit(saved, cut, nullptr, "restore_words", arguments), restored);
    // The model in `open` already holds the cut from the call above, so it matches the `cut`
    // passed in here.
    EXPECT_EQ(toolEdit(open, cut, open.model.get(), "restore_words", arguments), restored);
  }
}

}  // namespace
}  // namespace brevanto
