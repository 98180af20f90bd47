// The named changes of a whole edit: each kind applied to a small edit, the
// refusals of changes to what is not there, and the changes found between two edits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ApplierTestSupport.h"
#include "model/edit/DocumentApplier.h"
#include "model/edit/DocumentChange.h"

namespace brevanto {
namespace {

using applier_testing::item;
using applier_testing::threeSegments;
using testing::track;
using Change = DocumentChange;
namespace refusal = EditApplier::refusal;

// Three segments, an overlay track "t1" with a picture and a clip, a music track
// "m1" with a bed, and an empty overlay track "t2".
EditDocument smallEdit() {
  // The tests below address these by position as well as by id: tracks 0, 1 and 2 are t1, m1 and
  // t2, and on t1 item 0 is "pic" and item 1 is "clip". Changing the order here changes what they
  // test.
  EditDocument d;
  d.timeline = threeSegments();
  d.timeline.tracks = {
      track("t1", Track::Kind::overlay,
            {item("pic", TrackItem::Kind::image, Anchor::output(1000), 2000),
             item("clip", TrackItem::Kind::video, Anchor::output(5000), 3000)}),
      track("m1", Track::Kind::music, {item("bed", TrackItem::Kind::audio, Anchor::output(0), 30000)}),
      track("t2", Track::Kind::overlay),
  };
  return d;
}

// Gives a reference into the document passed in, so a change through it edits that document. It
// must not be held across an insertion or removal of tracks or items, which can move what it
// refers to.
TrackItem& itemOf(EditDocument& d, std::string_view id) {
  const auto at = d.timeline.locateItem(id);
  EXPECT_TRUE(at) << id;
  return d.timeline.tracks[at->track].items[at->item];
}

// Reduces changes to their kinds, in order, so a test can compare them with a plain list such as
// "remove_item", "add_item".
std::vector<std::string> names(const std::vector<Change>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.emplace_back(c.name());
  return out;
}

TEST(DocumentApplierTest, EachKindChangesWhatItNamesOnly) {
  const EditDocument base = smallEdit();
  // The changes are built from copies of the base's own values with a field or two altered, so any
  // other difference in the result comes from applying them.
  TrackItem faded = base.timeline.tracks[0].items[0];
  faded.opacity = 0.4;
  TrackItem added = item("logo", TrackItem::Kind::image, Anchor::output(8000), 1000);
  Timeline::Segment muted = base.timeline.segments[1];
  muted.muted = true;
  Track renamed = base.timeline.tracks[0];
  renamed.name = "Pictures";
  // The track still has its "pic" and "clip" in the expected edit, although this copy is emptied
  // next: the change must carry over the name and the hidden state but not the empty list.
  renamed.isHidden = true;
  renamed.items.clear();  // a track's items are not its own values
  CaptionStyle captions;
  captions.preset = "bold";
  CursorStyle cursor;
  cursor.isVisible = false;
  EditDocument restored = smallEdit();
  restored.timeline.segments.pop_back();

  struct Case {
    const char* name;
    Change change;
    // Makes the same change by hand on a copy of the base. The whole documents are then compared,
    // so a side effect elsewhere in the edit fails the case too.
    std::function<void(EditDocument&)> expected;
  };
  const Case cases[] = {
      {"an item's values", Change::SetItem{faded}, [](EditDocument& d) { itemOf(d, "pic").opacity = 0.4; }},
      {"an item added where asked", Change::AddItem{"t1", added, 1},
       [&](EditDocument& d) {
         // Place 1 is between "pic" and "clip". The next case asks for place 99 on a track of two
         // items, which adds the item at the end instead of being refused.
         auto& items = d.timeline.tracks[0].items;
         items.insert(items.begin() + 1, added);
       }},
      {"an item added last", Change::AddItem{"t1", added, 99},
       [&](EditDocument& d) { d.timeline.tracks[0].items.push_back(added); }},
      {"an item taken away", Change::RemoveItem{"clip"},
       [](EditDocument& d) { d.timeline.tracks[0].items.pop_back(); }},
      {"a track with its items added where asked", Change::AddTrack{track("t3", Track::Kind::overlay, {added}), 1},
       [&](EditDocument& d) {
         // The new track takes place 1, so the music track and the empty overlay each move one
         // place down, and its item comes along with it.
         d.timeline.tracks.insert(d.timeline.tracks.begin() + 1, track("t3", Track::Kind::overlay, {added}));
       }},
      {"a segment's values", Change::SetSegment{muted}, [](EditDocument& d) { d.timeline.segments[1].muted = true; }},
      {"the cut, the tracks kept", Change::SetSegments{{muted, base.timeline.segments[0]}},
       [&](EditDocument& d) {
         // The list given replaces the whole cut, order included: s2 now comes first, s1 second,
         // and s3 is gone. The tracks aren't part of this change and must come through as they
         // were.
         d.timeline.segments = {muted, base.timeline.segments[0]};
       }},
      {"a track's own values, its items kept", Change::SetTrack{renamed},
       [](EditDocument& d) {
         d.timeline.tracks[0].name = "Pictures";
         d.timeline.tracks[0].isHidden = true;
       }},
      {"the zooms", Change::SetZooms{{{"z1", 1000, 3000, 2, 0.5, 0.5, false}}},
       [](EditDocument& d) {
         d.timeline.zooms = {{"z1", 1000, 3000, 2, 0.5, 0.5, false}};
       }},
      {"the captions", Change::SetCaptions{captions}, [&](EditDocument& d) { d.captions = captions; }},
      {"the cursor", Change::SetCursor{cursor}, [&](EditDocument& d) { d.cursor = cursor; }},
      {"the grade taken away", Change::SetGrade{std::nullopt}, [](EditDocument& d) { d.grade.reset(); }},
      {"the palette with its style", Change::SetPalette{std::nullopt, "calm"},
       [](EditDocument& d) { d.style = "calm"; }},
      {"the flags", Change::SetFlags{true, false, true},
       [](EditDocument& d) {
         // The first value is voiceCleanup and the third zoomMotionBlur. The second, false here,
         // is cameraHidesInSilence, which a later test turns on by itself.
         d.voiceCleanup = true;
         d.zoomMotionBlur = true;
       }},
      {"the whole edit", Change::ReplaceEdit{restored}, [&](EditDocument& d) { d = restored; }},
      {"timeline operations", Change::Ops{{EditOp::Delete{{"s2"}}}},
       [](EditDocument& d) { d.timeline.segments.erase(d.timeline.segments.begin() + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument expected = base;
    c.expected(expected);
    // Each change goes through both entries: apply, which takes a list and reports counts, and
    // applyOne, which gives either the new document or a reason. They must agree on the result.
    const DocumentResult result = DocumentApplier::apply({c.change}, base);
    EXPECT_EQ(result.applied, 1U);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_TRUE(result.document == expected) << result.document.encoded();
    const auto one = DocumentApplier::applyOne(c.change, base);
    ASSERT_TRUE(std::holds_alternative<EditDocument>(one));
    EXPECT_TRUE(std::get<EditDocument>(one) == expected);
  }
}

TEST(DocumentApplierTest, AChangeToWhatIsNotThereIsRefusedWithItsPhrase) {
  const EditDocument base = smallEdit();
  TrackItem gone = item("gone", TrackItem::Kind::image, Anchor::output(0), 1000);
  Timeline::Segment notThere = base.timeline.segments[0];
  notThere.id = "s9";
  const Track noTrack = track("t9", Track::Kind::overlay);
  Track musicOnly = base.timeline.tracks[0];
  // The track t1 holds a picture and a video, which a music track can't take, so changing its kind
  // alone has to be refused.
  musicOnly.kind = Track::Kind::music;

  struct Case {
    const char* name;
    Change change;
    std::string_view phrase;
    // The name under which the refusal is listed. It is the change's own name except for Ops,
    // where it is the name of the refused operation, here "delete".
    std::string listedAs;
  };
  // Refusals cover three things: a target that isn't there, an id already in use, and a kind the
  // track can't hold. Ids are checked inside an added track as well: t3 is a new id, but the "pic"
  // it brings is already on t1. The kind is checked again when an existing item is changed, as
  // when "bed" becomes an image on the music track.
  const Case cases[] = {
      {"an item that is gone", Change::SetItem{gone}, refusal::noSuchItem, "set_item"},
      {"removing an item that is gone", Change::RemoveItem{"gone"}, refusal::noSuchItem, "remove_item"},
      {"an item onto a track that is gone", Change::AddItem{"t9", gone, {}}, refusal::noSuchTrack, "add_item"},
      {"a picture onto a music track", Change::AddItem{"m1", gone, {}}, refusal::trackCannotHold, "add_item"},
      {"an id the edit has", Change::AddItem{"t1", base.timeline.tracks[0].items[1], {}}, refusal::itemIdTaken,
       "add_item"},
      {"an item changed to a kind its track can't hold",
       Change::SetItem{item("bed", TrackItem::Kind::image, Anchor::output(0), 30000)}, refusal::trackCannotHold,
       "set_item"},
      {"a track id the edit has", Change::AddTrack{track("m1", Track::Kind::sfx), {}}, refusal::trackIdTaken,
       "add_track"},
      {"a track with an item id the edit has",
       Change::AddTrack{track("t3", Track::Kind::overlay, {base.timeline.tracks[0].items[0]}), {}},
       refusal::itemIdTaken, "add_track"},
      {"a track that can't hold its items", Change::AddTrack{track("t3", Track::Kind::music, {gone}), {}},
       refusal::trackCannotHold, "add_track"},
      {"a segment that is gone", Change::SetSegment{notThere}, refusal::noSuchSegment, "set_segment"},
      {"a track that is gone", Change::SetTrack{noTrack}, refusal::noSuchTrack, "set_track"},
      {"a track that could no longer hold its items", Change::SetTrack{musicOnly}, refusal::trackCannotHold,
       "set_track"},
      {"operations none of which apply", Change::Ops{{EditOp::Delete{{"nothing"}}}}, refusal::noSuchSegments, "delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = DocumentApplier::applyOne(c.change, base);
    // ASSERT rather than EXPECT, because std::get on the next line would throw if the change had
    // been applied.
    ASSERT_TRUE(std::holds_alternative<EditApplier::Reason>(one));
    EXPECT_EQ(std::get<EditApplier::Reason>(one).message, c.phrase);
    // In a list it is skipped under its place and the list goes on.
    const DocumentResult result = DocumentApplier::apply({c.change, Change::SetFlags{true, false, false}}, base);
    EXPECT_EQ(result.applied, 1U);
    // The 0 is the place of the refused change in the list. The flags change after it still
    // applies, which is why the count above is 1 and the expected edit differs from the base only
    // in voiceCleanup.
    EXPECT_EQ(result.skipped, (std::vector<ApplyResult::Skipped>{{0, c.listedAs, std::string(c.phrase)}}));
    EditDocument expected = base;
    expected.voiceCleanup = true;
    EXPECT_TRUE(result.document == expected);
  }
}

TEST(DocumentApplierTest, OperationsApplyTogetherAndTheirRefusalsAreListed) {
  const EditDocument base = smallEdit();
  const DocumentResult result = DocumentApplier::apply(
      {Change::SetFlags{false, true, false}, Change::Ops{{EditOp::Delete{{"s9"}}, EditOp::Delete{{"s3"}}}}}, base);
  EXPECT_EQ(result.applied, 2U) << "an Ops change applies when one of its operations does";
  // Deleting s9 is refused while deleting s3 goes ahead. The 1 is the place of the Ops change in
  // the list, not that of the operation inside it, which would be 0.
  EXPECT_EQ(result.skipped, (std::vector<ApplyResult::Skipped>{{1, "delete", std::string(refusal::noSuchSegments)}}));
  EXPECT_EQ(applier_testing::ids(result.document.timeline), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_TRUE(result.document.cameraHidesInSilence);
}

TEST(DocumentApplierTest, ARetimedItemMovesTheLaterItemsOnlyWhenAsked) {
  const EditDocument base = smallEdit();
  TrackItem longer = base.timeline.tracks[0].items[0];
  // The picture now runs from 1000 to 4000 instead of 3000 and still ends before the clip at 5000,
  // so nothing forces the clip to move.
  longer.durationMs += 1000;
  const auto clipStart = [](const EditDocument& d) { return d.timeline.tracks[0].items[1].anchor.ms; };
  EXPECT_EQ(clipStart(DocumentApplier::apply({Change::SetItem{longer}}, base).document), 5000);
  // The second value asks for later items to follow. The clip moves by the 1000 ms the picture
  // gained, from 5000 to 6000, so the gap between them stays at 2000.
  EXPECT_EQ(clipStart(DocumentApplier::apply({Change::SetItem{longer, true}}, base).document), 6000);
}

TEST(DocumentChangeTest, TheChangesBetweenTwoEditsMakeTheSecondFromTheFirst) {
  struct Case {
    const char* name;
    std::function<void(EditDocument&)> change;
    // The kinds expected, in the order they must be applied. An empty list means the two edits are
    // equal.
    std::vector<std::string> kinds;
  };
  // Where no smaller set of changes is found, the answer is one "replace_edit" with the whole
  // edit. That holds for a removed track, for reordered tracks or items, for an added marker, and
  // for an added segment, even though a SetSegments change exists.
  const Case cases[] = {
      {"nothing", [](EditDocument&) {}, {}},
      {"an item's values", [](EditDocument& d) { itemOf(d, "clip").volume = 0.5; }, {"set_item"}},
      {"an item taken away and one added",
       [](EditDocument& d) {
         auto& items = d.timeline.tracks[0].items;
         items.erase(items.begin());
         // The new item takes the place of the removed one, ahead of "clip". The added change has
         // to carry that place, or the item would land last and the result would differ.
         items.insert(items.begin(), item("logo", TrackItem::Kind::image, Anchor::output(0), 500));
       },
       {"remove_item", "add_item"}},
      {"an item moved to another track and that track renamed",
       [](EditDocument& d) {
         d.timeline.tracks[2].name = "Logos";
         // The item keeps its id on the new track. Its removal must come before its addition,
         // since adding an id the edit still has is refused.
         d.timeline.tracks[2].items.push_back(d.timeline.tracks[0].items[0]);
         d.timeline.tracks[0].items.erase(d.timeline.tracks[0].items.begin());
       },
       {"set_track", "remove_item", "add_item"}},
      {"a track added with an item moved onto it",
       [](EditDocument& d) {
         auto& first = d.timeline.tracks[0].items;
         d.timeline.tracks.insert(d.timeline.tracks.begin(), track("t3", Track::Kind::overlay, {first.back()}));
         // Inserting at the front moved t1 from place 0 to 1, and the reference "first" may not be
         // used after that insertion, so the track is reached by its new place. As with a moved
         // item, the removal has to precede the new track that carries "clip".
         d.timeline.tracks[1].items.pop_back();
       },
       {"remove_item", "add_track"}},
      {"a track taken away", [](EditDocument& d) { d.timeline.tracks.pop_back(); }, {"replace_edit"}},
      {"tracks reordered",
       [](EditDocument& d) { std::swap(d.timeline.tracks[0], d.timeline.tracks[1]); },
       {"replace_edit"}},
      {"items reordered on their track",
       [](EditDocument& d) { std::swap(d.timeline.tracks[0].items[0], d.timeline.tracks[0].items[1]); },
       {"replace_edit"}},
      {"a segment's values and the canvas",
       [](EditDocument& d) {
         d.timeline.segments[2].hidesCaptions = true;
         // Changes to separate parts of the edit come out as separate changes, each limited to its
         // part, rather than as a replaced edit.
         d.canvas.padding = 0.1;
       },
       {"set_segment", "set_canvas"}},
      {"a segment added",
       [](EditDocument& d) { d.timeline.segments.push_back(testing::seg("s4", 50000, 55000)); },
       {"replace_edit"}},
      {"a marker added",
       [](EditDocument& d) {
         d.timeline.markers.push_back({"k1", 100, "here"});
       },
       {"replace_edit"}},
      {"the zooms",
       [](EditDocument& d) {
         d.timeline.zooms.push_back({"z1", 0, 2000, 2, 0.5, 0.5, false});
       },
       {"set_zooms"}},
      {"the looks",
       [](EditDocument& d) {
         // Even default values count as a change here, because the base has no such look set. The
         // style is reported under the palette's change, and the motion blur under the flags.
         d.bubble = BubbleLook{};
         d.captions = CaptionStyle{};
         d.effect = FrameEffect{};
         d.dub = DubTrack{"fr", "dub/fr.m4a", "dub/fr.json"};
         d.style = "calm";
         d.zoomMotionBlur = true;
       },
       {"set_bubble", "set_captions", "set_effect", "set_dub", "set_palette", "set_flags"}},
  };
  const EditDocument base = smallEdit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument after = base;
    c.change(after);
    const auto changes = Change::between(base, after);
    EXPECT_EQ(names(changes), c.kinds);
    // The real proof: the changes found, applied to the first edit, must rebuild the second
    // exactly and without a refusal. The kinds alone would not show a wrong value or place.
    const DocumentResult result = DocumentApplier::apply(changes, base);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_TRUE(result.document == after) << result.document.encoded();
    // Here the editing function is handed over instead of a finished second edit, and the same
    // kinds must come out.
    EXPECT_EQ(names(Change::made(base, c.change)), c.kinds);
  }
}

// A tool reads the edit, works, and hands over what it changed; meanwhile the person
// changed the same item. The tool's change lands on the item as it stands then.
TEST(DocumentApplierTest, AnItemsChangeMadeFromAnEarlierReadKeepsWhatChangedSince) {
  const EditDocument read = smallEdit();
  struct Case {
    // Three steps on the same item: what the tool did to the version it read, what the person did
    // to that version meanwhile, and what must stand once the tool's change is applied on top.
    const char* name;
    std::function<void(TrackItem&)> tool;
    std::function<void(TrackItem&)> person;
    std::function<void(TrackItem&)> expected;
  };
  // In the first case the tool's item still holds the old opacity and title. Writing it back whole
  // would undo the person's 0.4 and "Logo", so only the volume, the field that the tool changed,
  // may be written. In the second both changed the opacity, and 0.7 wins because the tool's change
  // is applied last.
  const Case cases[] = {
      {"other fields: both stand", [](TrackItem& i) { i.volume = 0.5; },
       [](TrackItem& i) {
         i.opacity = 0.4;
         i.title = "Logo";
       },
       [](TrackItem& i) {
         i.volume = 0.5;
         i.opacity = 0.4;
         i.title = "Logo";
       }},
      {"the same field: the later change stands", [](TrackItem& i) { i.opacity = 0.7; },
       [](TrackItem& i) { i.opacity = 0.4; }, [](TrackItem& i) { i.opacity = 0.7; }},
      {"a field set back to what was read is set back", [](TrackItem& i) { i.grade.reset(); },
       [](TrackItem& i) {
         // The person sets the box while the tool clears the grade. Clearing is a change like any
         // other, so an absent grade must not be taken for a field the tool left alone.
         i.box = Box{0.2, 0.2, 0.5, 0.5};
       },
       [](TrackItem& i) {
         i.grade.reset();
         i.box = Box{0.2, 0.2, 0.5, 0.5};
       }},
      {"nothing changed meanwhile: the tool's item", [](TrackItem& i) { i.fadeInMs = 300; }, [](TrackItem&) {},
       [](TrackItem& i) { i.fadeInMs = 300; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument graded = read;
    // A grade is set before the read so that the case which clears it has something to clear;
    // without it, no change would be found there.
    itemOf(graded, "pic").grade = Grade{};
    EditDocument after = graded;
    c.tool(itemOf(after, "pic"));
    const auto changes = Change::between(graded, after);
    ASSERT_EQ(names(changes), std::vector<std::string>{"set_item"});

    EditDocument now = graded;
    c.person(itemOf(now, "pic"));
    // The applier sees only the changes and the present edit, not the version that was read. What
    // the tool altered must therefore be known from the change that between made.
    const DocumentResult result = DocumentApplier::apply(changes, now);
    EXPECT_TRUE(result.skipped.empty());
    EditDocument expected = graded;
    c.expected(itemOf(expected, "pic"));
    EXPECT_TRUE(result.document == expected) << result.document.encoded();
  }
}

}  // namespace
}  // namespace brevanto
