// The strip's rules and model: which segment its edits act on, where transitions
// go, the operations and tool calls of its entries, the entries themselves, the
// status line with its clearing, and the choice of width arrangement.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor/toolstrip/ToolStripFixture.h"
#include "editor/toolstrip/ToolStripRules.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::cameraInfo;
using testing::editOf;
using testing::FakeHost;
using testing::ManualScheduler;

// Each test gets a fresh host, scheduler and strip. Tests write straight to the host's fields
// between calls and expect the strip's next answer to follow them, so the model must read its host
// anew and not keep answers from an earlier state.
class ToolStripModelTest : public ::testing::Test {
 protected:
  // GoogleTest calls SetUp after the fixture's members are built, so in the first test the strip
  // is constructed before this line. Its constructor must not count on this call having been made.
  void SetUp() override { testing::ensureOffscreenApplication(); }

  FakeHost host;
  ManualScheduler clock;
  // Declared last because it is built from the two members above and works on that same host;
  // members are destroyed in reverse order, so the host outlives the strip.
  EditToolStripModel strip{host, clock.scheduler()};
};

// Keeps order and repeats, so comparing the result also checks where the dividers stand.
std::vector<ToolEntryID> ids(const std::vector<ToolEntry>& entries) {
  std::vector<ToolEntryID> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST_F(ToolStripModelTest, TheTargetIsTheSelectionElseTheSegmentUnderThePlayhead) {
  // Three segments of a second each: starts at 0, 1000 and 2000, length 3000.
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    double now;
    std::optional<std::string> target;
    // Kept apart from the target because a selection can yield an id that no segment has.
    bool hasSegment;
  };
  const Case cases[] = {
      {"selected", "s2", 0, "s2", true},
      {"under the playhead", std::nullopt, 1500, "s2", true},
      {"at the start", std::nullopt, 0, "s1", true},
      {"before the start", std::nullopt, -200, "s1", true},
      {"past the end", std::nullopt, 9000, "s3", true},
      {"a selection that is gone", "s9", 1500, "s9", false},
  };
  const EditDocument edit = editOf({1000, 1000, 1000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A selection is returned without a check that it exists: "s9" comes back as the target
    // although only s1 to s3 exist. With no selection the playhead decides, and times outside the
    // edit are held to the first or last segment.
    EXPECT_EQ(ToolStripRules::targetSegmentID(&edit, c.selected, c.now), c.target);
    const auto* segment = ToolStripRules::targetSegment(&edit, c.selected, c.now);
    EXPECT_EQ(segment != nullptr, c.hasSegment);
    // EXPECT_EQ does not stop the test, so this guard keeps a missing segment from being
    // dereferenced.
    if (segment) {
      EXPECT_EQ(segment->id, *c.target);
    }
  }
  // With no segments, or no edit, even a selection gives no id. The stale id above comes back only
  // when the edit has some segment.
  const EditDocument empty = editOf({});
  EXPECT_FALSE(ToolStripRules::targetSegmentID(&empty, "s1", 0));
  EXPECT_FALSE(ToolStripRules::targetSegmentID(nullptr, "s1", 0));
}

// The cuts lie at 1000, 3000 and 4000; the start at 0 is not one, since nothing precedes it. At
// 3900 the distances are 2900, 900 and 100, giving index 3. At 2000 the first two are both 1000
// away and the earlier wins, giving index 1.
TEST_F(ToolStripModelTest, TheTransitionGoesIntoASegmentAfterTheFirstNearestThePlayhead) {
  // Starts at 0, 1000, 3000 and 4000.
  const EditDocument edit = editOf({1000, 2000, 1000, 1000});
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    double now;
    // An index into the segments, not into the cuts, so 0 is never a valid answer.
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"a selected later segment", "s3", 0, 2},
      {"the first segment selected: nearest cut", "s1", 3900, 3},
      {"a selection that is gone: nearest cut", "s9", 2900, 2},
      {"no selection, at the start", std::nullopt, 0, 1},
      {"a tie keeps the earlier cut", std::nullopt, 2000, 1},
      {"past the end", std::nullopt, 99000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolStripRules::transitionTargetIndex(&edit, c.selected, c.now), c.index);
  }
  // One segment has no cut, so there is nowhere to put a transition.
  const EditDocument one = editOf({1000});
  EXPECT_FALSE(ToolStripRules::transitionTargetIndex(&one, std::nullopt, 0));
  EXPECT_FALSE(ToolStripRules::transitionTargetIndex(nullptr, std::nullopt, 0));
}

TEST_F(ToolStripModelTest, TransitionsAreAppliedToTheTargetOrEveryCutAsOneStep) {
  host.edit = editOf({1000, 1000, 1000});
  // The cuts are at 1000 and 2000, so 2100 is nearest the second and the target is s3.
  host.now = 2100;
  strip.applyTransition(Transition::Kind::dipBlack);
  // An ASSERT here, since going on with an empty list would index past its end.
  ASSERT_EQ(host.steps.size(), 1u);
  EXPECT_EQ(host.steps[0].name, "Transition");
  EXPECT_EQ(host.steps[0].ops,
            (std::vector<EditOp>{EditOp::Transition{"s3", Transition{Transition::Kind::dipBlack, 500}}}));
  EXPECT_EQ(strip.currentTransition(), Transition::Kind::dipBlack);
  EXPECT_TRUE(strip.entry(ToolEntryID::transition)->isOn);

  // No kind means removal. It travels as the same operation with an empty transition, and counts
  // as a change, so it gets an undo step of its own.
  strip.applyTransition(std::nullopt);
  ASSERT_EQ(host.steps.size(), 2u);
  EXPECT_EQ(host.steps[1].ops, (std::vector<EditOp>{EditOp::Transition{"s3", std::nullopt}}));
  EXPECT_FALSE(strip.currentTransition());
  EXPECT_FALSE(strip.entry(ToolEntryID::transition)->isOn);

  strip.applyTransitionToAll(Transition::Kind::wipeLeft);
  ASSERT_EQ(host.steps.size(), 3u);
  EXPECT_EQ(host.steps[2].name, "Transitions");
  // One operation per segment after the first, all in a single apply, so one undo takes them all
  // back.
  const std::vector<EditOp> all{EditOp::Transition{"s2", Transition{Transition::Kind::wipeLeft, 500}},
                                EditOp::Transition{"s3", Transition{Transition::Kind::wipeLeft, 500}}};
  EXPECT_EQ(host.steps[2].ops, all);
  EXPECT_FALSE(host.edit->timeline.segments[0].transitionIn);
}

TEST_F(ToolStripModelTest, WithOneSegmentNoTransitionChoiceChangesAnything) {
  host.edit = editOf({3000});
  strip.applyTransition(Transition::Kind::dissolve);
  strip.applyTransition(std::nullopt);
  strip.applyTransitionToAll(Transition::Kind::dissolve);
  // The host records each apply, even one that changes nothing, so an empty list shows that the
  // strip never called it.
  EXPECT_TRUE(host.applied.empty());
  // Without an edit at all, neither.
  host.edit.reset();
  strip.applyTransition(Transition::Kind::dissolve);
  strip.applyTransitionToAll(Transition::Kind::dissolve);
  EXPECT_TRUE(host.applied.empty());
  EXPECT_TRUE(strip.entry(ToolEntryID::transition)->isEnabled);
}

TEST_F(ToolStripModelTest, DeleteRemovesTheTargetAndClearsTheSelection) {
  host.edit = editOf({1000, 1000, 1000});
  host.selection = "s2";
  strip.deleteTarget();
  ASSERT_EQ(host.steps.size(), 1u);
  EXPECT_EQ(host.steps[0].name, "Delete");
  EXPECT_EQ(host.steps[0].ops, std::vector<EditOp>{EditOp::Delete{{"s2"}}});
  // The strip clears the selection itself; the host's apply leaves it alone.
  EXPECT_FALSE(host.selection);
  EXPECT_EQ(host.edit->timeline.segments.size(), 2u);
  EXPECT_EQ(strip.status(), EditToolStripModel::Status{});
}

TEST_F(ToolStripModelTest, RefusedDeletesShowTheirReasonCapitalisedInOrange) {
  struct Case {
    const char* name;
    std::vector<double> lengths;
    std::optional<std::string> selected;
    const char* shown;
  };
  const Case cases[] = {
      {"a selection that is gone", {1000, 1000}, "s9", "No such segments"},
      {"the only segment", {1000}, std::nullopt, "Would delete everything"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.edit = editOf(c.lengths);
    host.selection = c.selected;
    // A selection that is gone still enables Delete and Speed.
    EXPECT_TRUE(strip.entry(ToolEntryID::remove)->isEnabled);
    EXPECT_TRUE(strip.entry(ToolEntryID::speed)->isEnabled);
    EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, "Speed");
    // In the second case nothing is selected and the playhead is at 0, so the target is s1, the
    // only segment. Both deletes do reach the applier, which skips them and gives the reason.
    strip.deleteTarget();
    EXPECT_EQ(host.edit->timeline.segments.size(), c.lengths.size());
    // The selection is cleared even when the delete is refused, so the stale "s9" does not linger.
    EXPECT_FALSE(host.selection);
    EXPECT_EQ(strip.status(), (EditToolStripModel::Status{c.shown, EditToolStripModel::Status::Tone::warning}));
  }
  // The host adds a step only when at least one operation was applied, so refusals leave nothing
  // to undo.
  EXPECT_TRUE(host.steps.empty());
}

TEST_F(ToolStripModelTest, TheReasonsFirstCharacterIsCapitalisedByTheLocalesRules) {
  // Only the first skipped operation's reason is shown. Its first letter lies outside ASCII, so
  // capitalising a single byte would not do.
  host.skipped = {{0, "split", "\u00e9cart trop court"}, {1, "delete", "later"}};
  EXPECT_EQ(strip.status().text, QString::fromUtf8("\u00c9cart trop court"));
  host.skipped = {{0, "split", "e\u0301cart"}};  // a combining accent stays with its letter
  EXPECT_EQ(strip.status().text, QString::fromUtf8("E\u0301cart"));
}

TEST_F(ToolStripModelTest, WithoutATargetSpeedAndDeleteAreDisabledAndDoNothing) {
  host.edit = editOf({});
  EXPECT_FALSE(strip.entry(ToolEntryID::speed)->isEnabled);
  EXPECT_FALSE(strip.entry(ToolEntryID::remove)->isEnabled);
  strip.deleteTarget();
  // No edit at all must behave as an edit without segments does.
  host.edit.reset();
  strip.deleteTarget();
  EXPECT_TRUE(host.applied.empty());
  EXPECT_EQ(strip.clockText(), "0:00.0 / 0:00.0");
  EXPECT_FALSE(strip.entry(ToolEntryID::captions)->isOn);
  EXPECT_FALSE(strip.entry(ToolEntryID::dub)->isOn);
}

TEST_F(ToolStripModelTest, CaptionsAndTextRunTheirToolsForTheProject) {
  host.edit = editOf({1000, 1000});
  strip.toggleCaptions();
  // The fake host only records tool calls, so the test turns captions on by hand. The strip reads
  // this field to choose between sending on and off.
  host.edit->captions = CaptionStyle{};
  EXPECT_TRUE(strip.entry(ToolEntryID::captions)->isOn);
  EXPECT_EQ(strip.entry(ToolEntryID::captions)->help, "Turn captions off");
  strip.toggleCaptions();
  host.edit->captions.reset();
  EXPECT_EQ(strip.entry(ToolEntryID::captions)->help, "Turn captions on");
  host.now = 1234.5;
  CompositionTemplate lowerThird;
  lowerThird.id = "lower-third", lowerThird.name = "Lower third", lowerThird.category = "Titles";
  strip.addTemplate(lowerThird);
  ASSERT_EQ(host.tools.size(), 3u);
  EXPECT_EQ(host.tools[0].first, "set_captions");
  EXPECT_EQ(host.tools[0].second, (Json{{"on", true}, {"project", "/projects/My Take.brevn"}}));
  EXPECT_EQ(host.tools[1].second, (Json{{"on", false}, {"project", "/projects/My Take.brevn"}}));
  EXPECT_EQ(host.tools[2].first, "add_composition");
  // The playhead is sent with its fraction. JSON objects compare by content, so the order of the
  // keys here does not matter.
  EXPECT_EQ(host.tools[2].second,
            (Json{{"template", "lower-third"}, {"output_ms", 1234.5}, {"project", "/projects/My Take.brevn"}}));
  // A caller's own "project" gives way to the open project's path.
  strip.runTool("swap_layout", Json{{"project", "/elsewhere"}, {"id", "s1"}});
  EXPECT_EQ(host.tools[3].second, (Json{{"project", "/projects/My Take.brevn"}, {"id", "s1"}}));
  // These entries work through tools alone and make no edit operations of their own.
  EXPECT_TRUE(host.applied.empty());
}

TEST_F(ToolStripModelTest, SplitAndPlayGoToTheEditor) {
  strip.split();
  strip.togglePlayback();
  EXPECT_EQ(host.splits, 1);
  EXPECT_EQ(host.toggles, 1);
  EXPECT_EQ(strip.playSymbol(), "play.fill");
  EXPECT_EQ(strip.playHelp(), "Play (Space)");
  host.playing = true;
  EXPECT_EQ(strip.playSymbol(), "pause.fill");
  EXPECT_EQ(strip.playHelp(), "Pause (Space)");
}

TEST_F(ToolStripModelTest, WorkingStaysAndOtherMessagesClearAfterSixSecondsUnlessReplaced) {
  QSignalSpy changes(&strip, &EditToolStripModel::statusChanged);
  // Gives the status something to fall back on once the voice message is gone.
  host.skipped = {{0, "delete", "no such segments"}};
  strip.report(QString::fromUtf16(ToolStripText::working));
  EXPECT_TRUE(clock.pending->empty());
  // A voice status hides the skipped reason while it shows.
  EXPECT_EQ(strip.status(),
            (EditToolStripModel::Status{QStringLiteral("Working\u2026"), EditToolStripModel::Status::Tone::secondary}));

  strip.report(QStringLiteral("Voiceover added"));
  // Only the second report has scheduled a clearing; the working message stays until something
  // replaces it.
  ASSERT_EQ(clock.pending->size(), 1u);
  EXPECT_EQ(clock.pending->front().delay, std::chrono::milliseconds(6000));
  strip.report(QStringLiteral("Music added"));
  clock.fireNext();  // the first message's clearing finds a later message
  EXPECT_EQ(strip.voiceStatus(), QStringLiteral("Music added"));
  clock.fireNext();
  EXPECT_FALSE(strip.voiceStatus());
  EXPECT_EQ(strip.status().text, "No such segments");
  // Three reports and one real clearing. The outdated clearing changes nothing and must not
  // signal.
  EXPECT_EQ(changes.count(), 4);
}

TEST_F(ToolStripModelTest, TheEntriesInTheirOrderWithTheAngleOnlyForTwoCameras) {
  host.edit = editOf({1000, 1000});
  host.take = Manifest{};
  host.take->tracks = {ProjectBundle::Track::screen};
  host.transcript = false;
  using enum ToolEntryID;
  const std::vector<ToolEntryID> sixteen{split, speed,    divider, transition, layout, shape, look,    divider,
                                         text,  captions, zoom,    hide,       voice,  dub,   divider, remove};
  auto entries = strip.shownEntries();
  EXPECT_EQ(ids(entries), sixteen);
  EXPECT_EQ(strip.entries().size(), 17u) << "the Angle entry is there, not shown";
  EXPECT_FALSE(strip.entry(layout)->isEnabled);
  EXPECT_FALSE(strip.entry(look)->isEnabled);
  EXPECT_FALSE(strip.entry(dub)->isEnabled);
  EXPECT_EQ(strip.entry(dub)->help, "Dubbing needs the transcript; it's being made");
  EXPECT_TRUE(strip.entry(remove)->isDestructive);

  host.transcript = true;
  host.take->tracks.push_back(ProjectBundle::Track::camera);
  // The main camera is second on purpose: the Angle help must name Face because it is main, not
  // because of its place in the list.
  host.take->cameras = std::vector{cameraInfo("camera-2.mov", "Desk", false), cameraInfo("camera.mov", "Face", true)};
  entries = strip.shownEntries();
  ASSERT_EQ(entries.size(), 17u);
  std::vector<ToolEntryID> seventeen = sixteen;
  // Position 5 is just after layout and before shape.
  seventeen.insert(seventeen.begin() + 5, angle);
  EXPECT_EQ(ids(entries), seventeen);
  EXPECT_TRUE(strip.entry(layout)->isEnabled);
  EXPECT_TRUE(strip.entry(dub)->isEnabled);
  EXPECT_EQ(strip.entry(dub)->help, "Your video in another language, in your own voice (ElevenLabs, Sarvam)");
  EXPECT_EQ(strip.entry(angle)->help,
            QString::fromUtf8("Showing Face. Keys 1\u20132 switch cameras from the playhead."));
  EXPECT_FALSE(strip.entry(angle)->isOn);

  // From 1.5 s of source on the desk camera shows.
  Multicam cams;
  // Both segments run on from 0 in the recording, so the playhead at 1600 falls after this switch.
  cams.switchAngle(1500, "camera-2.mov");
  host.edit->multicam = cams;
  host.now = 1600;
  EXPECT_TRUE(strip.entry(angle)->isOn);
  EXPECT_EQ(strip.entry(angle)->help,
            QString::fromUtf8("Showing Desk. Keys 1\u20132 switch cameras from the playhead."));
  // Removes Face and leaves one camera, with nothing to switch between, so the lookup finds no
  // entry.
  host.take->cameras->pop_back();
  EXPECT_FALSE(strip.entry(angle));
}

TEST_F(ToolStripModelTest, TheArrangementIsTheFirstThatFits) {
  const int capsule = 700, left = 150;
  // Comes to 32 + 380 + 48 + 700 = 1160. The left part's width plays no role here, only in the
  // compact sum, 32 + 150 + 12 + 700 = 894. Each limit is inclusive: 1160 is still wide and 1159
  // compact, 894 compact and 893 scrolling.
  const int wide = 2 * 16 + 2 * 190 + 4 * 12 + capsule;
  const int compact = 2 * 16 + left + 12 + capsule;
  EXPECT_EQ(EditToolStripModel::arrangement(wide, left, capsule), StripArrangement::wide);
  EXPECT_EQ(EditToolStripModel::arrangement(wide - 1, left, capsule), StripArrangement::compact);
  EXPECT_EQ(EditToolStripModel::arrangement(compact, left, capsule), StripArrangement::compact);
  EXPECT_EQ(EditToolStripModel::arrangement(compact - 1, left, capsule), StripArrangement::scrolling);
}

// The length to the nearest tenth, as the tools tell it (a 26.96 s take is 27.0 s in
// both); the playhead in whole tenths.
TEST_F(ToolStripModelTest, TheClockShowsThePlayheadAndTheLength) {
  host.edit = editOf({61000, 4250});
  host.now = 3456;
  // The playhead's 3456 ms is cut to 3.4, where rounding would give 3.5. The length is 65250 ms,
  // or 1:05.25, and the half goes up to 1:05.3.
  EXPECT_EQ(strip.clockText(), "0:03.4 / 1:05.3");
  host.edit = editOf({26960});
  host.now = 26940;
  EXPECT_EQ(strip.clockText(), "0:26.9 / 0:27.0");
}

}  // namespace
}  // namespace brevanto
