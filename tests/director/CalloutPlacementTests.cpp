// Where a feature callout goes in a tall cut: above the head, beside it, below it
// or shrunk; its line counts; the variables written; and the document pass that
// crops the measured face into the tall frame, mirrored as the bubble shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "director/CalloutPlacement.h"
#include "foundation/Json.h"
#include "model/composition/FaceTrack.h"
#include "recorded/RecordedFixtures.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

using namespace CalloutPlacement;
// Aspect is width over height: 9:16 gives 0.5625, the shape of a 1080×1920 frame.
constexpr double kTall = 0.5625;

// Faces are given as shares of the frame, while the expected top and width are percentages of it.
// A callout beside the head is centred on the face: with y 0.12 and height 0.3 the centre is at
// 27, and half the scaled block height is taken off, so 0.85 × 0.171225 / 2 × 100 = 7.28 leaves a
// top of 19.72. Its width is the room on that side less 6 points: a face from 0.55 gives 49, one
// from 0.42 gives 36.
TEST(CalloutPlacement, PlacesAroundTheFace) {
  const struct {
    const char* name;
    std::optional<Face> face;
    std::int64_t lines, details;
    double aspect;
    Result expected;
  } cases[] = {
      {"room above", Face{0.4, 0.30, 0.2, 0.2}, 1, 0, kTall, {"above", 5, 82, 1}},
      {"no face", std::nullopt, 3, 3, kTall, {"above", 5, 82, 1}},
      {"no lines", Face{0.3, 0.12, 0.4, 0.3}, 0, 0, kTall, {"above", 5, 82, 1}},
      {"below the head", Face{0.30, 0.12, 0.40, 0.3}, 3, 2, kTall, {"below", 44, 82, 0.85}},
      {"beside the head", Face{0.55, 0.12, 0.35, 0.3}, 3, 2, kTall, {"left", 27 - 0.85 * 0.171225 / 2 * 100, 49, 0.85}},
      // side room 0.38 (face from 0.42): the smaller side scale
      {"narrow side", Face{0.42, 0.12, 0.50, 0.3}, 3, 2, kTall, {"left", 27 - 0.7 * 0.171225 / 2 * 100, 36, 0.7}},
      // a centred top of 0.03 is moved down to 0.05
      {"near the top", Face{0.55, 0.0, 0.35, 0.12}, 3, 3, kTall, {"left", 5, 49, 0.85}},
      {"nothing fits", Face{0.1, 0.05, 0.8, 0.9}, 3, 3, kTall, {"above", 3, 82, 0.6}},
  };
  // Top, width and scale are compared with a tolerance because they come out of floating-point
  // sums; the case name in each message tells which row failed.
  for (const auto& c : cases) {
    const Result r = place(c.face, c.lines, c.details, c.aspect);
    EXPECT_EQ(r.place, c.expected.place) << c.name;
    EXPECT_NEAR(r.top, c.expected.top, 1e-9) << c.name;
    EXPECT_NEAR(r.width, c.expected.width, 1e-9) << c.name;
    EXPECT_NEAR(r.scale, c.expected.scale, 1e-9) << c.name;
  }
  // at exactly 0.42 of side room the larger side scale
  EXPECT_NEAR(place(Face{0.46, 0.12, 0.50, 0.3}, 3, 2, kTall).scale, 0.85, 1e-9);
  // The default result is the full-size callout above the head, the same one a missing face gives.
  // The variables are text with fixed decimals: one for top, none for width, two for scale.
  EXPECT_EQ(variables(Result{}), (std::map<std::string, std::string>{
                                     {"place", "above"}, {"top", "5.0"}, {"width", "82"}, {"scale", "1.00"}}));
  // The top of 19.72 worked out for the case beside the head is rounded to one decimal.
  EXPECT_EQ(variables(place(Face{0.55, 0.12, 0.35, 0.3}, 3, 2, kTall)).at("top"), "19.7");
}

// Builds a callout that lasts 2000 ms from a moment in source time, so the default covers 1000 to
// 3000 ms. Tests that need another template, length or anchor change the item afterwards.
TrackItem callout(std::string id, std::optional<Json> items, double atMs = 1000) {
  TrackItem item;
  item.id = std::move(id);
  item.kind = TrackItem::Kind::composition;
  item.templateID = kCalloutTemplate;
  item.anchor = Anchor::source(atMs);
  item.durationMs = 2000;
  // Without items the variables are left unset altogether, which is a different input from an
  // items text that is blank.
  if (items) item.variables = std::map<std::string, StoredJson>{{"items", StoredJson(*items)}};
  return item;
}

using Counts = std::pair<std::int64_t, std::int64_t>;

TEST(CalloutPlacement, LineCounts) {
  // The blank line is skipped and the count stops at three lines, so "More" is dropped together
  // with its detail. Of the three kept, "Fast" and "Safe" have text after the bar, which makes two
  // details.
  EXPECT_EQ(lineCounts(callout("a", Json("Fast | in a second\n  \nCheap\nSafe | checked\nMore | and more"))),
            (Counts{3, 2}));
  // Items that are not text, or not there at all, count as the fullest callout, three lines with
  // three details, so the placement reserves the most room.
  EXPECT_EQ(lineCounts(callout("b", Json(7))), (Counts{3, 3}));
  EXPECT_EQ(lineCounts(callout("c", std::nullopt)), (Counts{3, 3}));
  // Text that holds only blank lines really has no lines, so it counts as zero and does not fall
  // back to three.
  EXPECT_EQ(lineCounts(callout("d", Json(" \n "))), (Counts{0, 0}));
}

// Two segments of ten seconds each: camera footage from 0 to 10000 ms, then a designed layout up
// to 20000 ms. The anchor of a callout therefore decides which of the two it falls on.
EditDocument documentWith(std::vector<TrackItem> items, bool mirrored) {
  EditDocument document;
  Timeline::Segment camera;
  camera.id = "s1";
  camera.sourceStartMs = 0;
  camera.sourceEndMs = 10000;
  camera.layout = SegmentLayout::camera;
  Timeline::Segment designed = camera;
  designed.id = "s2";
  designed.sourceStartMs = 10000;
  designed.sourceEndMs = 20000;
  // The segment was copied from the camera one, so its layout has to be cleared for the design
  // alone to describe it.
  designed.layout.reset();
  designed.design = *LayoutDesign::builtin("corner-card");
  document.timeline.sourceDurationMs = 20000;
  document.timeline.segments = {camera, designed};
  Track track;
  track.items = std::move(items);
  document.timeline.tracks = {track};
  BubbleLook bubble;
  bubble.mirrored = mirrored;
  document.bubble = bubble;
  return document;
}

// Gives place and top as one string, such as "right 19.7". It reads the variables without checking
// them, so call it only after apply has written them for that item.
std::string placeOf(const EditDocument& document, std::size_t index) {
  const auto& vars = *document.timeline.tracks[0].items[index].variables;
  return vars.at("place").get().get<std::string>() + " " + vars.at("top").get().get<std::string>();
}

TEST(CalloutPlacement, ApplyingToADocument) {
  // A 1080×1920 camera: the tall crop is the whole frame, so the face keeps its shares.
  CalloutFaces::Measured face{{0.1, 0.12, 0.2, 0.3}, {0.2, 0.27}, 1080, 1920};
  // Callouts b and c get the same measured face as a, so when they still end up above the head it
  // is their segment or anchor that decides, not a lack of data. Only d has no measurement.
  const std::map<std::string, CalloutFaces::Measured> measured{{"a", face}, {"b", face}, {"c", face}};
  // A lambda, so that each document starts from items that have no placement written yet; apply
  // changes the document it is given.
  auto items = [] {
    return std::vector<TrackItem>{callout("a", Json("One | x\nTwo | y\nThree")),
                                  callout("b", Json("One | x\nTwo | y\nThree"), 12000),  // on a design
                                  callout("c", Json("One | x\nTwo | y\nThree")), callout("d", std::nullopt)};
  };
  EditDocument plain = documentWith(items(), false);
  plain.timeline.tracks[0].items[2].anchor = Anchor::output(1000);  // not measured in output time
  apply(measured, plain, kTall);
  // The face covers 0.1 to 0.3 of the width, which leaves more room on its right. Its vertical
  // centre is at 0.27 and the text has three lines with two details, hence the same 19.7 as in the
  // table of placements.
  EXPECT_EQ(placeOf(plain, 0), "right 19.7") << "a face at the left leaves the right side";
  EXPECT_EQ(placeOf(plain, 1), "above 5.0");
  EXPECT_EQ(placeOf(plain, 2), "above 5.0");
  EXPECT_EQ(placeOf(plain, 3), "above 5.0");

  EditDocument mirrored = documentWith(items(), true);
  apply(measured, mirrored, kTall);
  // Mirroring turns the left edge 0.1 into 1 − 0.1 − 0.2 = 0.7, so the free side changes while the
  // top stays the same.
  EXPECT_EQ(placeOf(mirrored, 0), "left 19.7") << "the bubble shows the face mirrored, at 0.7 to 0.9";

  // Square, wide and nearly square cuts get no placement variables at all, while 0.8 below still
  // does, so the limit lies somewhere above 0.8 and no higher than 0.95.
  for (const double aspect : {1.0, 1.777, 0.95}) {
    EditDocument wide = documentWith(items(), false);
    apply(measured, wide, aspect);
    EXPECT_FALSE(wide.timeline.tracks[0].items[0].variables->contains("place")) << aspect;
  }
  EditDocument square = documentWith(items(), false);
  apply(measured, square, 0.8);
  EXPECT_TRUE(square.timeline.tracks[0].items[0].variables->contains("place"));
}

class CalloutFacesMeasure : public testing::ScratchTest {
 protected:
  fs::path bundle = dir / "cut.brevn";
  void SetUp() override {
    fs::create_directories(bundle);
    testing::movingAstronaut(bundle / "camera.mov");
  }
};

TEST_F(CalloutFacesMeasure, FindsTheFaceUnderEachSourceAnchoredCallout) {
  auto haar = HaarFaceDetector::shared();
  ASSERT_TRUE(haar);
  // Covers 2100 to 2900 ms of the source, where no face is left to find, so it must be missing
  // from the result instead of having an empty box.
  TrackItem gone = callout("gone", Json("One"), 2100);  // the photograph has left the frame
  gone.durationMs = 800;
  TrackItem output = callout("output", Json("One"));
  output.anchor = Anchor::output(0);
  TrackItem other = callout("other", Json("One"));
  other.templateID = "lower-third";
  TrackItem early = callout("early", Json("One"), 0);
  early.durationMs = 1000;
  const EditDocument document = documentWith({early, gone, output, other}, false);

  const auto measured = CalloutFaces::measure(document, bundle, "camera.mov", *haar);
  // Just one of the four qualifies: the others have no face in view, an anchor in output time, or
  // a template that is not the callout's.
  ASSERT_EQ(measured.size(), 1u);
  const CalloutFaces::Measured& m = measured.at("early");
  // the face of the photograph (720 px in a 1280 px frame) moves right by 280 px in the second
  EXPECT_GT(m.box.width, 0.1);
  EXPECT_LT(m.box.x + m.box.width, 0.85);
  EXPECT_GT(m.box.y, 0.0);
  EXPECT_LT(m.box.y + m.box.height, 1.0);
  EXPECT_NEAR(m.focus.x, m.box.x + m.box.width / 2, 1e-9) << "no face track: the box's centre";
  EXPECT_NEAR(m.width / m.height, 1280.0 / 720, 1e-2);

  // A recording that cannot be found gives an empty result and no exception.
  EXPECT_TRUE(CalloutFaces::measure(document, bundle, "missing.mov", *haar).empty());
  testing::FixedFaces none({});
  EXPECT_TRUE(CalloutFaces::measure(documentWith({other}, false), bundle, "camera.mov", none).empty());
  EXPECT_EQ(none.calls, 0) << "no callout: nothing opened or looked at";
}

TEST_F(CalloutFacesMeasure, TheFocusFollowsTheStoredFaceTrackAtTheCalloutsMiddle) {
  auto haar = HaarFaceDetector::shared();
  ASSERT_TRUE(haar);
  FaceTrack track;
  // Each sample is a time in milliseconds followed by the x and y of the face. The track must be
  // saved in the bundle before measuring, since measure is handed only the bundle and the file
  // name.
  track.merge({{0, 0.30, 0.40}, {250, 0.32, 0.41}, {500, 0.36, 0.42}, {750, 0.40, 0.43}, {1000, 0.44, 0.44}});
  track.save("camera.mov", bundle);
  TrackItem early = callout("early", Json("One"), 0);
  early.durationMs = 1000;
  const auto measured = CalloutFaces::measure(documentWith({early}, false), bundle, "camera.mov", *haar);
  ASSERT_EQ(measured.size(), 1u);
  // The callout runs from 0 to 1000 ms, so its middle is 500 ms. The expected point is taken from
  // the smoothed track, not from the raw sample of 0.36 and 0.42.
  const auto expected = track.smoothed().position(500);
  ASSERT_TRUE(expected);
  EXPECT_DOUBLE_EQ(measured.at("early").focus.x, expected->x);
  EXPECT_DOUBLE_EQ(measured.at("early").focus.y, expected->y);
}

TEST_F(CalloutFacesMeasure, TheWiderFaceTurnedToATopLeftOrigin) {
  // The wider face is listed second, so taking the first one found would fail. The detector
  // measures y from the bottom edge: 0.1 with a height of 0.3 becomes 1 − 0.1 − 0.3 = 0.6 from the
  // top.
  testing::FixedFaces two({testing::faceAt(0.1, 0.6, 0.1, 0.2), testing::faceAt(0.5, 0.1, 0.3, 0.3)});
  TrackItem item = callout("a", Json("One"), 0);
  const auto measured = CalloutFaces::measure(documentWith({item}, false), bundle, "camera.mov", two);
  ASSERT_EQ(measured.size(), 1u);
  const auto& box = measured.at("a").box;
  EXPECT_NEAR(box.x, 0.5, 1e-9);
  EXPECT_NEAR(box.y, 0.6, 1e-9);
  EXPECT_NEAR(box.width, 0.3, 1e-9);
  EXPECT_NEAR(box.height, 0.3, 1e-9);
  EXPECT_EQ(two.calls, 5) << "five samples over the callout";
}

}  // namespace
}  // namespace brevanto
