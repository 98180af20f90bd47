/*
 * Checks how edit operations travel between JSON and the EditOp variant, and how two operations
 * compare. Most tests push JSON text through decode, then look at the variant payload, at what
 * toJson writes back, or at the path and reason of the DecodingError thrown. The accepted and
 * rejected inputs sit in tables, one row per rule, so a new rule usually means a new row. The last
 * tests build operations and a small timeline directly in C++ to cover equality and the id
 * lookups.
 */
#include "model/edit/EditOp.h"

#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/timeline/Timeline.h"

namespace brevanto {
namespace {

// Reads and parses the file again on each call, so no test can see changes made to another test's
// copy. BV_FIXTURES_DIR has to be a string literal macro, because it is joined to the path at
// compile time.
Json fixtureOps() { return parseJson(readFile(BV_FIXTURES_DIR "/model/edit/every-op.json")); }

// Parses and decodes in one step, so a DecodingError from fromJson reaches the calling test
// untouched.
EditOp decode(std::string_view text) { return EditOp::fromJson(parseJson(text)); }

// One object per kind, in the variant's order, every key written as the writer
// writes it: each must read as its own kind and write back unchanged.
TEST(EditOpJson, EveryKindRoundTrips) {
  const Json ops = fixtureOps();
  // A kind added to the variant fails here until the fixture gains an object for it. The assertion
  // is fatal because the index check in the loop means nothing once the two counts differ.
  ASSERT_EQ(ops.size(), std::variant_size_v<EditOp::Kind>);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(ops[i].dump());
    const EditOp op = EditOp::fromJson(ops[i]);
    // The position in the fixture doubles as the expected variant index, so an object inserted out
    // of order fails even if it decodes well.
    EXPECT_EQ(op.kind.index(), i);
    EXPECT_EQ(op.name(), ops[i]["op"].get<std::string>());
    const Json written = op.toJson();
    EXPECT_EQ(written, ops[i]);
    // This compares decoded operations instead of JSON, so it also exercises EditOp equality on a
    // payload of each kind.
    EXPECT_EQ(EditOp::fromJson(written), op);
  }
}

// Decoding a whole list must keep entry positions, both in the result and in the error path.
TEST(EditOpJson, ListsKeepTheirOrderAndNameTheFailingEntry) {
  const auto ops = decodeJson<std::vector<EditOp>>(fixtureOps());
  EXPECT_EQ(encodeJson(ops), fixtureOps());

  try {
    // The first entry is valid and the second lacks sourceToMs, so the expected path starts with
    // the zero-based index [1] and then names the key.
    decodeJson<std::vector<EditOp>>(parseJson(R"([{"op":"remove_fillers"},{"op":"cut_range","sourceFromMs":1}])"));
    FAIL() << "a list with a broken entry decoded";
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.path(), "[1].sourceToMs");
  }
}

// One row of the defaults table: an input that may leave keys out, and the full form expected
// back.
struct DefaultCase {
  const char* input;
  const char* written;  // what the writer gives back for it
};

// Absent and null optional keys take the documented defaults; writers then spell
// every defaulted value out and leave absent optional values out.
TEST(EditOpJson, DefaultsLegacyNameAndNullAsAbsent) {
  // Each row is decoded once and written once. For example, add_zoom with only centerX 0.2 comes
  // back with scale 1.6 and centerY 0.5 filled in, while trim with a null startMs comes back
  // without that key.
  const DefaultCase cases[] = {
      {R"({"op":"remove_fillers"})", R"({"op":"remove_fillers"})"},
      {R"({"op":"add_zoom","fromMs":4000,"toMs":7000})",
       R"({"op":"add_zoom","fromMs":4000,"toMs":7000,"scale":1.6,"centerX":0.5,"centerY":0.5})"},
      {R"({"op":"add_zoom","fromMs":1,"toMs":2,"centerX":0.2})",
       R"({"op":"add_zoom","fromMs":1,"toMs":2,"scale":1.6,"centerX":0.2,"centerY":0.5})"},
      {R"({"op":"add_zoom","fromMs":1,"toMs":2,"scale":null,"centerY":0.9})",
       R"({"op":"add_zoom","fromMs":1,"toMs":2,"scale":1.6,"centerX":0.5,"centerY":0.9})"},
      {R"({"op":"remove_silences"})", R"({"op":"remove_silences","minGapMs":600,"fillers":true})"},
      {R"({"op":"remove_silences","minGapMs":null,"fillers":null})",
       R"({"op":"remove_silences","minGapMs":600,"fillers":true})"},
      {R"({"op":"reverse","id":"s1"})", R"({"op":"reverse","id":"s1","on":true})"},
      {R"({"op":"freeze_frame","atMs":10})", R"({"op":"freeze_frame","atMs":10,"durationMs":2000})"},
      {R"({"op":"speed_ramp","id":"i1","speed":2})", R"({"op":"speed_ramp","id":"i1","speed":2,"rampMs":400})"},
      {R"({"op":"add_marker","atMs":5})", R"({"op":"add_marker","atMs":5,"label":""})"},
      {R"({"op":"set_keyframes","id":"i1","property":"x"})",
       R"({"op":"set_keyframes","id":"i1","property":"x","keys":[]})"},
      // A transition exists only with a kind; its length then defaults to 500,
      // also when the stored length is not a number.
      {R"({"op":"set_transition","id":"s2"})", R"({"op":"set_transition","id":"s2"})"},
      {R"({"op":"set_transition","id":"s2","durationMs":900,"kind":null})", R"({"op":"set_transition","id":"s2"})"},
      {R"({"op":"set_transition","id":"s2","kind":"dissolve"})",
       R"({"op":"set_transition","id":"s2","kind":"dissolve","durationMs":500})"},
      {R"({"op":"set_transition","id":"s2","kind":"ink","durationMs":"long"})",
       R"({"op":"set_transition","id":"s2","kind":"ink","durationMs":500})"},
      {R"({"op":"set_transition","id":"s2","kind":"ink","durationMs":null})",
       R"({"op":"set_transition","id":"s2","kind":"ink","durationMs":500})"},
      // The retired name reads as set_item with the volume alone.
      {R"({"op":"set_volume","id":"i3","volume":0.3,"opacity":0.5})", R"({"op":"set_item","id":"i3","volume":0.3})"},
      {R"({"op":"set_item","id":"i3"})", R"({"op":"set_item","id":"i3"})"},
      {R"({"op":"set_item","id":"i3","opacity":null,"device":null,"fit":"cover"})",
       R"({"op":"set_item","id":"i3","fit":"cover"})"},
      {R"({"op":"trim","id":"s1","startMs":null,"endMs":900})", R"({"op":"trim","id":"s1","endMs":900})"},
      {R"({"op":"move","id":"i1","toMs":0,"track":null})", R"({"op":"move","id":"i1","toMs":0})"},
      {R"({"op":"layout","id":"s1"})", R"({"op":"layout","id":"s1"})"},
      {R"({"op":"set_design","id":"s1","design":null})", R"({"op":"set_design","id":"s1"})"},
      // Keys a kind does not use, and keys nobody uses, are ignored.
      {R"({"op":"split","id":"s1","atMs":70,"speed":3,"colour":"red"})", R"({"op":"split","id":"s1","atMs":70})"},
      // A whole number written as a real is still an index.
      {R"({"op":"reorder_segments","id":"s1","toIndex":2.0})", R"({"op":"reorder_segments","id":"s1","toIndex":2})"},
      {R"({"op":"reorder_segments","id":"s1","toIndex":-5})", R"({"op":"reorder_segments","id":"s1","toIndex":-5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const EditOp op = decode(c.input);
    EXPECT_EQ(op.toJson(), parseJson(c.written));
    // Decoding the written form must give an equal operation, so spelling a default out means the
    // same as leaving it out.
    EXPECT_EQ(decode(c.written), op);
  }
}

// Looks at the struct fields themselves. A reader and a writer that both swapped centerX and
// centerY would still pass a round trip, but not this test.
TEST(EditOpJson, DefaultsLandInTheRightFields) {
  // std::get throws if the variant holds another kind, which fails the test. The payload is taken
  // by value because decode returns a temporary, and a reference into it would dangle after this
  // statement.
  const auto zoom = std::get<EditOp::AddZoom>(decode(R"({"op":"add_zoom","fromMs":1,"toMs":2,"centerX":0.2})").kind);
  EXPECT_EQ(zoom.scale, 1.6);
  EXPECT_EQ(zoom.centerX, 0.2);
  EXPECT_EQ(zoom.centerY, 0.5);

  const auto item = std::get<EditOp::SetItem>(decode(R"({"op":"set_volume","id":"i3","volume":0.3})").kind);
  // Comparing with a change that has only its volume set proves that the retired name leaves the
  // other fields of the change untouched.
  EditOp::ItemChange volumeOnly;
  volumeOnly.volume = 0.3;
  EXPECT_EQ(item.id, "i3");
  EXPECT_EQ(item.change, volumeOnly);

  const auto transition =
      std::get<EditOp::Transition>(decode(R"({"op":"set_transition","id":"s2","kind":"wipe-left"})").kind);
  // The assertion is fatal because the next lines dereference the optional.
  ASSERT_TRUE(transition.transition.has_value());
  EXPECT_EQ(transition.transition->kind, Transition::Kind::wipeLeft);
  EXPECT_EQ(transition.transition->durationMs, 500);

  // The default for this key is true, so only an explicit false shows that the value is really
  // read.
  const auto reverse = std::get<EditOp::Reverse>(decode(R"({"op":"reverse","id":"s1","on":false})").kind);
  EXPECT_FALSE(reverse.on);
}

// One row of the failure table. The path names the offending key, with dots for nested objects and
// brackets for list entries, as in device.kind and ids[1].
struct FailureCase {
  const char* input;
  const char* path;
  const char* reason;  // the error's description, exactly
};

TEST(EditOpJson, BadObjectsFailNamingTheKey) {
  // A required key that is null counts as missing, while a wrong type gets its own reason.
  // Operation names are case-sensitive, so Cut_Range is unknown. An index needs a whole number:
  // 2.5 and the string "2" fail here, although 2.0 is accepted in the defaults table. The retired
  // set_volume requires its volume, whereas set_item may omit it.
  const FailureCase cases[] = {
      {R"({"id":"s1"})", "op", "is missing"},
      {R"({"op":null})", "op", "is missing"},
      {R"({"op":7})", "op", "should be a string"},
      {R"({"op":"explode"})", "op", "Unknown op explode"},
      {R"({"op":"Cut_Range","sourceFromMs":1,"sourceToMs":2})", "op", "Unknown op Cut_Range"},
      {R"({"op":"SET_VOLUME","id":"i1","volume":1})", "op", "Unknown op SET_VOLUME"},
      {R"({"op":""})", "op", "Unknown op "},
      {R"({"op":"split","id":"s1"})", "atMs", "is missing"},
      {R"({"op":"cut_range","sourceFromMs":1,"sourceToMs":null})", "sourceToMs", "is missing"},
      {R"({"op":"reorder_segments","id":"s1","toIndex":2.5})", "toIndex", "should be a whole number"},
      {R"({"op":"reorder_segments","id":"s1","toIndex":"2"})", "toIndex", "should be a whole number"},
      {R"({"op":"add_zoom","fromMs":1,"toMs":2,"scale":"big"})", "scale", "should be a number"},
      {R"({"op":"reverse","id":"s1","on":1})", "on", "should be true or false"},
      {R"({"op":"freeze_frame","atMs":1,"durationMs":"long"})", "durationMs", "should be a number"},
      {R"({"op":"set_transition","id":"s1","kind":"swirl"})", "kind", "has the unknown value \"swirl\""},
      {R"({"op":"set_volume","id":"i1"})", "volume", "is missing"},
      {R"({"op":"set_item","id":"i1","fit":"stretch"})", "fit", "has the unknown value \"stretch\""},
      {R"({"op":"set_item","id":"i1","device":{"grid":true}})", "device.kind", "is missing"},
      {R"({"op":"delete","ids":["s1",2]})", "ids[1]", "should be a string"},
      {R"({"op":"set_keyframes","id":"i1","keys":[]})", "property", "is missing"},
      {R"({"op":"layout","id":"s1","layout":"grid"})", "layout", "has the unknown value \"grid\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      decode(c.input);
      // ADD_FAILURE records the problem without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // An array at the top level must be refused too; only the exception type is checked here, not
  // its path or reason.
  EXPECT_THROW(decode(R"(["op","remove_fillers"])"), DecodingError);
}

TEST(EditOpJson, UnknownOpMessageCarriesTheName) {
  try {
    decode(R"({"op":"explode"})");
    FAIL();
  } catch (const DecodingError& e) {
    // The message joins the quoted path and the reason. EXPECT_STREQ is needed because what()
    // returns a C string, and EXPECT_EQ would compare pointers.
    EXPECT_STREQ(e.what(), "Key \"op\": Unknown op explode");
  }
}

// Equality has to look at the variant's kind as well as its values, since several kinds share the
// same payload shape.
TEST(EditOpEquality, KindAndEveryPayloadValueCount) {
  // Same payload shape, different kind.
  EXPECT_NE(EditOp(EditOp::CutRange{1, 2}), EditOp(EditOp::RestoreRange{1, 2}));
  EXPECT_NE(EditOp(EditOp::Delete{{"i1"}}), EditOp(EditOp::RippleDelete{{"i1"}}));
  EXPECT_EQ(EditOp(EditOp::CutRange{1, 2}), EditOp(EditOp::CutRange{1, 2}));
  // Reals compare exactly.
  EXPECT_NE(EditOp(EditOp::CutRange{1, 2}), EditOp(EditOp::CutRange{1, 2.0000001}));
  // An absent optional differs from a present one, whatever its value.
  EXPECT_NE(EditOp(EditOp::Trim{"s1", std::nullopt, 5}), EditOp(EditOp::Trim{"s1", 0.0, 5}));
  // Lists compare element by element, in order.
  EXPECT_NE(EditOp(EditOp::Delete{{"a", "b"}}), EditOp(EditOp::Delete{{"b", "a"}}));

  EditOp::ItemChange a;
  a.device = DeviceFrame{DeviceFrame::Kind::phone, std::nullopt};
  EditOp::ItemChange b = a;
  EXPECT_EQ(a, b);
  // An explicit false must not equal the state left when grid is never set, otherwise such a
  // change would look like no change.
  b.device->grid = false;
  EXPECT_NE(a, b);
  // Resetting b makes behindNear the only difference; the earlier grid change would otherwise hide
  // a missing comparison.
  b = a;
  b.behindNear = false;
  EXPECT_NE(EditOp(EditOp::SetItem{"i1", a}), EditOp(EditOp::SetItem{"i1", b}));

  // The key enum is checked in both directions, from enumerator to text and from text to
  // enumerator.
  EXPECT_EQ(toText(EditOp::Keys::toIndex), "toIndex");
  EXPECT_EQ(fromText<EditOp::Keys>("durationMs"), EditOp::Keys::durationMs);
}

TEST(EditOpLookups, NamesItemsAndMarkers) {
  // The timeline holds one id of each sort: track t1, item i4, marker m2 and segment s1. Each
  // push_back stores a copy, so an object must be filled in before it is added; later changes to
  // the local variable would not reach the timeline.
  Timeline timeline;
  Track track;
  track.id = "t1";
  TrackItem item;
  item.id = "i4";
  track.items.push_back(item);
  timeline.tracks.push_back(track);
  Marker marker;
  marker.id = "m2";
  timeline.markers.push_back(marker);
  Timeline::Segment segment;
  segment.id = "s1";
  timeline.segments.push_back(segment);

  // One matching id is enough, so s1 does not spoil the match on i4. Segment and track ids never
  // match by themselves, a marker counts only in the second function, and an empty list names
  // nothing.
  EXPECT_TRUE(namesAnyItem({"s1", "i4"}, timeline));
  EXPECT_FALSE(namesAnyItem({"s1", "m2"}, timeline));
  EXPECT_FALSE(namesAnyItem({}, timeline));
  EXPECT_TRUE(namesAnyItemOrMarker({"s1", "m2"}, timeline));
  EXPECT_TRUE(namesAnyItemOrMarker({"i4"}, timeline));
  EXPECT_FALSE(namesAnyItemOrMarker({"s1", "t1", "i5"}, timeline));
}

}  // namespace
}  // namespace brevanto
