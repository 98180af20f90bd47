/*
 * Checks the text EditSession produces for people, and whether a session counts as changed. One
 * table maps single operations to the line that describes them; another applies a small change to
 * a copy of a base document and compares the resulting summary lines. Expected strings are matched
 * exactly, so rewording, reordering or different rounding in EditSession shows up here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/edit/EditSession.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using testing::track;

// The description depends on values as well as on the kind, so kinds with optional or signed
// values have several rows.
TEST(EditSessionSteps, EveryOperationReadsAsOneLine) {
  LayoutDesign design;
  design.name = "Duo";
  design.stage = LayoutDesign::Stage::blur;
  EditOp::Trim endOnly{"s2", std::nullopt, 3200};
  struct Case {
    EditOp op;
    std::string text;
  };
  // Times in milliseconds print as seconds with one decimal, so 2500 reads 2.5 s. A zoom scale of
  // 1.5 prints as 150%; infinity is held at the largest signed 64-bit value and a NaN gap prints
  // as 0. The sign of a split edit picks J-cut or L-cut, and its size loses the fraction: -120.7
  // reads as 120 ms earlier, not 121. Index 0 is shown as position 1. An empty marker label drops
  // the quotes, and an empty key list means the animation stops.
  const Case cases[] = {
      {EditOp::DeleteRange{1000, 2500}, "Cut 1.0 s\u20132.5 s"},
      {EditOp::Delete{{"s1", "i2"}}, "Delete s1, i2"},
      {EditOp::Split{"s1", 1500}, "Split s1 at 1.5 s"},
      {endOnly, "Trim s2 end to 3.2 s"},
      {EditOp::Trim{"s2", 100, 3200}, "Trim s2 start to 0.1 s end to 3.2 s"},
      {EditOp::SetSpeed{"s5", 2.0}, "s5 at 2\u00D7"},
      {EditOp::SetSpeed{"s5", 1.5}, "s5 at 1.5\u00D7"},
      {EditOp::AddZoom{2000, 4500, 1.5, 0.5, 0.5}, "Zoom 150% 2.0 s\u20134.5 s"},
      {EditOp::AddZoom{0, 1000, std::numeric_limits<double>::infinity(), 0.5, 0.5},
       "Zoom 9223372036854775807% 0.0 s\u20131.0 s"},
      {EditOp::RemoveZoom{"z1"}, "Remove zoom z1"},
      {EditOp::RemoveSilences{600, true}, "Remove pauses over 600 ms and fillers"},
      {EditOp::RemoveSilences{std::nan(""), false}, "Remove pauses over 0 ms"},
      {EditOp::CutRange{0, 500}, "Cut recording 0.0 s\u20130.5 s"},
      {EditOp::RestoreRange{500, 900}, "Restore recording 0.5 s\u20130.9 s"},
      {EditOp::Move{"i1", 3000, "t2"}, "Move i1 to 3.0 s on t2"},
      {EditOp::Move{"i1", 3000, std::nullopt}, "Move i1 to 3.0 s"},
      {EditOp::SetItem{"i1", {}}, "Change i1"},
      {EditOp::Layout{"s1", std::nullopt}, "s1 layout: Bubble"},
      {EditOp::Layout{"s1", SegmentLayout::screen}, "s1 layout: Screen only"},
      {EditOp::Design{"s1", design}, "s1 layout: Duo, blurred screen stage"},
      {EditOp::Design{"s1", std::nullopt}, "s1 layout: back to classic"},
      {EditOp::SplitEdit{"s3", 250}, "s3: J-cut, picture 250 ms later"},
      {EditOp::SplitEdit{"s3", -120.7}, "s3: L-cut, picture 120 ms earlier"},
      {EditOp::SplitEdit{"s3", 0}, "s3: plain cut"},
      {EditOp::ReorderSegments{"s4", 0}, "Move s4 to position 1"},
      {EditOp::AddMarker{12000, ""}, "Marker at 12.0 s"},
      {EditOp::AddMarker{12000, "Intro"}, "Marker at 12.0 s \u201CIntro\u201D"},
      {EditOp::SetMarker{"m1", "Outro"}, "Rename marker m1 \u201COutro\u201D"},
      {EditOp::RemoveMarker{"m1"}, "Remove marker m1"},
      {EditOp::Transition{"s2", std::nullopt}, "s2: straight cut"},
      {EditOp::Transition{"s2", Transition{Transition::Kind::dipBlack, 400}}, "s2: Dip to black, 400 ms"},
      {EditOp::Keyframes{"i2", KeyProperty::scale, {KeyPoint{}}}, "Animate i2 scale (1 keys)"},
      {EditOp::Keyframes{"i2", KeyProperty::opacity, {}}, "Stop animating i2 opacity"},
      {EditOp::SpeedRamp{"c1", 0.5, 400}, "c1 eased to 0.5\u00D7 over 400 ms"},
      {EditOp::RippleDelete{{"i1"}}, "Delete i1 and close the gaps"},
      {EditOp::FreezeFrame{1000, 2000}, "Freeze the frame at 1.0 s for 2.0 s"},
      {EditOp::Reverse{"s1", true}, "Play s1 backwards"},
      {EditOp::Reverse{"s1", false}, "Play s1 forwards"},
      {EditOp::RemoveFillers{}, "Remove filler words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EditSession::describe(c.op), c.text);
  }
  // Several operations are joined with a semicolon and a space, in the order given.
  EXPECT_EQ(EditSession::describe({EditOp::RemoveZoom{"z1"}, EditOp::RemoveFillers{}}),
            "Remove zoom z1; Remove filler words");
}

// Builds a track item with a fixed length of 1000 ms, so the rows below differ only in what they
// set themselves.
TrackItem namedItem(std::string id, TrackItem::Kind kind, std::string title, bool fills = false) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.title = std::move(title);
  i.durationMs = 1000;
  i.fillsEdit = fills;
  return i;
}

TEST(EditSessionSummary, LinesNameWhatTheDraftChanges) {
  EditDocument base;
  // Two segments of 30 s each give the 60.0 s that the length lines start from.
  base.timeline = timelineOf({seg("s1", 0, 30000), seg("s2", 30000, 60000)});
  base.timeline.tracks = {
      track("v", Track::Kind::overlay,
            {namedItem("logo", TrackItem::Kind::image, "Logo"), namedItem("card", TrackItem::Kind::composition, "Card"),
             namedItem("clip", TrackItem::Kind::video, "Shot")})};
  // Captions must be present in the base, or switching them off would change nothing.
  base.captions = CaptionStyle{};
  EXPECT_TRUE(EditSession::changeSummary(base, base).empty());

  // The name is used only in failure traces. The change edits a copy of the base, and an empty
  // list of lines means the edit must go unreported.
  struct Case {
    const char* name;
    std::function<void(EditDocument&)> change;
    std::vector<std::string> lines;
  };
  // A length change of 40 ms gives no line, while 100 ms does. Cutting s1 at 10000 keeps the total
  // at 60 s, so only the segment count is reported. A design alone is silent, but a changed layout
  // is counted per segment. Moving a zoom is reported even though the count stays at 1.
  const std::vector<Case> cases{
      {"40 ms shorter", [](EditDocument& d) { d.timeline.segments[1].sourceEndMs = 59960; }, {}},
      {"100 ms longer",
       [](EditDocument& d) {
         // The source is made longer first, so that the new segment end of 60100 lies inside the
         // recording.
         d.timeline.sourceDurationMs = 70000;
         d.timeline.segments[1].sourceEndMs = 60100;
       },
       {"Length 60.0 s \u2192 60.1 s"}},
      {"a segment cut in two",
       [](EditDocument& d) {
         d.timeline.segments[0].sourceEndMs = 10000;
         d.timeline.segments.insert(d.timeline.segments.begin() + 1, seg("s3", 10000, 30000));
       },
       {"1 more segment"}},
      {"a segment removed",
       [](EditDocument& d) { d.timeline.segments = {seg("s1", 0, 30000)}; },
       {"Length 60.0 s \u2192 30.0 s", "1 fewer segment"}},
      {"a design only",
       [](EditDocument& d) {
         LayoutDesign design;
         design.name = "Duo";
         d.timeline.segments[0].design = design;
       },
       {}},
      {"two layouts",
       [](EditDocument& d) {
         d.timeline.segments[0].layout = SegmentLayout::screen;
         d.timeline.segments[1].layout = SegmentLayout::split;
       },
       {"Layout changed on 2 segments"}},
      {"a zoom moved", [](EditDocument& d) { d.timeline.zooms[0].sourceStartMs += 100; }, {"Zooms: 1 \u2192 1"}},
      {"music added, logo removed, two edited",
       [](EditDocument& d) {
         d.timeline.tracks.push_back(
             track("m", Track::Kind::music, {namedItem("bed", TrackItem::Kind::audio, "Intro", true)}));
         // This reference is taken after the push_back above, which may reallocate the tracks and
         // would leave an earlier reference dangling.
         auto& items = d.timeline.tracks[0].items;
         items.erase(items.begin());
         // With the logo erased, index 1 is the shot and index 0 the card. They are edited in
         // reverse, yet the expected line names the card first, so the order of edits does not
         // matter.
         items[1].opacity = 0.5;
         items[0].opacity = 0.5;
       },
       {"Added music \u201CIntro\u201D", "Removed image \u201CLogo\u201D",
        "Changed \u201CCard\u201D, \u201CShot\u201D"}},
      {"markers", [](EditDocument& d) { d.timeline.markers.resize(2); }, {"+2 markers"}},
      {"captions off", [](EditDocument& d) { d.captions.reset(); }, {"Captions off"}},
      {"cursor", [](EditDocument& d) { d.cursor.isVisible = false; }, {"Look changed (canvas, camera or cursor)"}},
      {"grade without a look", [](EditDocument& d) { d.grade = Grade{}; }, {"Camera colour changed"}},
      {"voice", [](EditDocument& d) { d.voiceCleanup = true; }, {"Voice clean-up on"}},
  };
  // The zoom row reads zooms[0] when its function runs, so the base needs a zoom before the loop
  // starts.
  Timeline::Zoom zoom;
  zoom.id = "z1";
  base.timeline.zooms = {zoom};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one change from leaking into the next.
    EditDocument after = base;
    c.change(after);
    EXPECT_EQ(EditSession::changeSummary(base, after), c.lines);
  }

  EditDocument withTransitions = base;
  // The third segment has zero length, so it can carry a second transition while the total stays
  // at 60.0 s.
  withTransitions.timeline.segments.push_back(seg("s3", 60000, 60000));
  withTransitions.timeline.segments[1].transitionIn = Transition{};
  withTransitions.timeline.segments[2].transitionIn = Transition{};
  EditDocument fewer = withTransitions;
  // Erasing from index 1 to the end leaves only s1, which removes two segments, both transitions
  // and 30 s at once.
  fewer.timeline.segments.erase(fewer.timeline.segments.begin() + 1, fewer.timeline.segments.end());
  EXPECT_EQ(EditSession::changeSummary(withTransitions, fewer),
            (std::vector<std::string>{"Length 60.0 s \u2192 30.0 s", "2 fewer segments", "-2 transitions"}));
}

TEST(EditSessionRecord, ChangedComparesDraftWithBase) {
  EditSession session;
  session.base.timeline = timelineOf({seg("s1", 0, 1000)});
  // The draft starts as a copy of the base, so the two are equal until something in the draft is
  // edited.
  session.draft = session.base;
  EXPECT_FALSE(session.changed());
  // The edited flag lies outside the timeline, which shows that the comparison covers more than
  // the timeline.
  session.draft.voiceCleanup = true;
  EXPECT_TRUE(session.changed());
}

}  // namespace
}  // namespace brevanto
