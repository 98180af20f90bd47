/*
 * Pins down how a layout design is read from JSON, filled in, checked and turned into positions
 * for a given frame. Slots are fractions of the frame measured from its top left corner, so the
 * geometry tests pass a width and height to get pixels or to choose between the tall and wide
 * arrangement. Two helpers carry much of it: one builds slots, the other fetches built-in designs,
 * which serve both as sample data and as designs that must themselves pass the round trip and the
 * problem checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/looks/LayoutDesign.h"

namespace brevanto {
namespace {

using Slot = LayoutDesign::Slot;
using Area = LayoutDesign::Area;

// The default radius equals the one a stored slot gets when its JSON leaves the radius out.
Slot slot(double x, double y, double w, double h, double radius = 0.08) { return Slot::at(x, y, w, h, radius); }

// Throws on an unknown id, so a mistyped name ends the test with a message instead of
// dereferencing null. It hands out a reference, not a copy, which the address comparisons on
// arrangements rely on.
const LayoutDesign& builtin(std::string_view id) {
  const LayoutDesign* d = LayoutDesign::builtin(id);
  if (!d) throw std::runtime_error("no built-in " + std::string(id));
  return *d;
}

// A slot or an area at x, y, w, h.
template <class Rect>
void expectRect(const std::optional<Rect>& r, double x, double y, double w, double h) {
  // The assertion guards the dereferences below, but it only leaves this helper: the calling test
  // carries on after a failure.
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x, x, 1e-12);
  EXPECT_NEAR(r->y, y, 1e-12);
  EXPECT_NEAR(r->w, w, 1e-12);
  EXPECT_NEAR(r->h, h, 1e-12);
}
// Fixing the type here lets callers pass a plain slot as well as an optional one. Called directly,
// the template could not deduce Rect from a plain Slot.
const auto expectSlot = expectRect<Slot>;
const auto expectArea = expectRect<Area>;

TEST(LayoutDesignJson, DefaultsAreWrittenBackAndSquareStaysAsStored) {
  const auto d = LayoutDesign::fromJson(parseJson(R"({"id": "x", "name": "X", "summary": "s", "stage": "blur",
      "tall": {"screen": {"x": 0, "y": 0, "w": 1, "h": 0.5, "square": false},
               "camera": {"x": 0, "y": 0.5, "w": 1, "h": 0.5, "fit": "fit", "radius": 0.2}, "cameraOnTop": false},
      "wide": {"camera": {"x": 0, "y": 0, "w": 1, "h": 1}},
      "mockup": {"scene": "phone", "sceneWidth": 100, "sceneHeight": 200, "quad": [0.1, 0.1, 0.9]},
      "unknown": 1})"));
  // The square flag has three states: true, false and not given. A stored false must stay apart
  // from a missing one, which the camera slot shows.
  EXPECT_EQ(d.tall.screen->square, std::optional<bool>(false));
  EXPECT_FALSE(d.tall.camera->square);
  EXPECT_FALSE(d.tall.cameraOnTop);
  EXPECT_TRUE(d.wide->cameraOnTop);
  EXPECT_EQ(d.wide->camera->radius, 0.08);
  // Reading accepts a quad of any length, here three numbers. The length only matters when the
  // corners are worked out.
  EXPECT_EQ(d.mockup->quad.size(), 3u);

  const Json written = d.toJson();
  EXPECT_EQ(written["tall"]["screen"]["square"], false);
  // An unset flag is left out on writing, while settings with a plain default, such as the fit and
  // cameraOnTop, are written in full.
  EXPECT_FALSE(written["tall"]["camera"].contains("square"));
  EXPECT_EQ(written["wide"]["camera"]["fit"], "fill");
  EXPECT_EQ(written["wide"]["cameraOnTop"], true);
  EXPECT_EQ(LayoutDesign::fromJson(written), d);

  for (const auto& builtinDesign : LayoutDesign::builtins()) {
    SCOPED_TRACE(builtinDesign.id);
    // Going through dumped text, not just the Json value, also proves that the numbers survive
    // being printed and parsed without any loss.
    EXPECT_EQ(LayoutDesign::fromJson(parseJson(builtinDesign.toJson().dump())), builtinDesign);
  }
}

TEST(LayoutDesignJson, AnUnknownStageOrFitOrAMissingNeededKeyFailsTheWholeDesign) {
  // Each text has one flaw: an unknown stage, an unknown fit, a slot without its height, a design
  // without an id, and a mockup without its quad.
  const std::vector<std::string> bad = {
      R"({"id": "x", "name": "X", "summary": "", "stage": "dim", "tall": {}})",
      R"({"id": "x", "name": "X", "summary": "", "stage": "dark", "tall": {"camera": {"x": 0, "y": 0, "w": 1, "h": 1, "fit": "stretch"}}})",
      R"({"id": "x", "name": "X", "summary": "", "stage": "dark", "tall": {"camera": {"x": 0, "y": 0, "w": 1}}})",
      R"({"name": "X", "summary": "", "stage": "dark", "tall": {}})",
      R"({"id": "x", "name": "X", "summary": "", "stage": "dark", "tall": {}, "mockup": {"scene": "s", "sceneWidth": 1, "sceneHeight": 1}})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(LayoutDesign::fromJson(parseJson(text)), DecodingError);
  }
  EXPECT_EQ(fromText<LayoutDesign::Stage>("backdrop"), LayoutDesign::Stage::backdrop);
  // Names are matched with their case, so a capital letter makes the stage unknown.
  EXPECT_FALSE(fromText<LayoutDesign::Stage>("Dark"));
}

// A design written by hand or by another program once made the whole edit
// unreadable for want of its name or arrangement.
TEST(LayoutDesignJson, APartialDesignTakesTheRestFromItsBuiltInElseTheDefaults) {
  EXPECT_EQ(LayoutDesign::fromJson(parseJson(R"({"id": "card"})")), builtin("card"));
  // The card has a wide arrangement of its own, so the null in the JSON below must leave it in
  // place and not clear it. Only the stage differs from the built-in.
  LayoutDesign lit = builtin("card");
  lit.stage = LayoutDesign::Stage::light;
  EXPECT_EQ(LayoutDesign::fromJson(parseJson(R"({"id": "card", "stage": "light", "wide": null})")), lit)
      << "what is given is kept; null counts as left out";

  // An id that matches no built-in falls back to a default design carrying just that id.
  LayoutDesign own;
  own.id = "mine";
  EXPECT_EQ(LayoutDesign::fromJson(parseJson(R"({"id": "mine"})")), own);
  const auto named = LayoutDesign::fromJson(parseJson(R"({"id": "mine", "name": "Mine", "summary": "s"})"));
  EXPECT_EQ(named.name, "Mine");
  EXPECT_EQ(named.stage, LayoutDesign::Stage::dark);
  EXPECT_EQ(named.tall, LayoutDesign::Arrangement{});
  EXPECT_FALSE(named.wide);
}

TEST(LayoutDesignTest, SegmentShownComparesKindAndValue) {
  EXPECT_EQ(SegmentShown::classic(SegmentLayout::pip), SegmentShown::classic(SegmentLayout::pip));
  EXPECT_NE(SegmentShown::classic(SegmentLayout::pip), SegmentShown::classic(SegmentLayout::split));
  EXPECT_EQ(SegmentShown::designed(builtin("card")), SegmentShown::designed(builtin("card")));
  EXPECT_NE(SegmentShown::designed(builtin("card")), SegmentShown::designed(builtin("float")));
  // NaN differs from itself, so a design holding one is unequal even to itself. This shows that
  // the comparison reaches the slot numbers and takes no shortcut by identity or id.
  auto nan = builtin("card");
  nan.tall.screen->x = std::nan("");
  EXPECT_NE(SegmentShown::designed(nan), SegmentShown::designed(nan));
}

TEST(LayoutDesignClassic, EquivalentsOfTheClassicLayouts) {
  // Side by side in a wide frame, with the padding raised to 0.03.
  const auto split = LayoutDesign::classic(SegmentLayout::split, 1920, 1080, 0, 0.5);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->id, "classic-split");
  EXPECT_EQ(split->name, "Side by side");
  EXPECT_EQ(split->summary, "");
  EXPECT_EQ(split->stage, LayoutDesign::Stage::backdrop);
  // Even for a wide frame the result has only the tall arrangement, which arrangement() falls back
  // to when there is no wide one.
  EXPECT_FALSE(split->wide || split->mockup);
  // The margin is 0.03 of the width; multiplying by 1920 / 1080 makes it the same 57.6 pixels at
  // the top. The screen's 0.5704 is 0.62 of the 0.92 left after two margins and a gap of 0.02, so
  // the split of 0.5 has no say here.
  expectSlot(split->tall.screen, 0.03, 0.03 * 1920 / 1080, 0.5704, 1 - 2 * 0.03 * 1920 / 1080);
  EXPECT_NEAR(split->tall.camera->x, 0.6204, 1e-12);
  EXPECT_EQ(split->tall.screen->fit, Slot::Fit::fit);
  EXPECT_EQ(split->tall.camera->fit, Slot::Fit::fill);
  EXPECT_EQ(split->tall.camera->radius, 0.04);

  // In a tall frame it becomes stacked bands, the split held to 0.9; a square frame
  // keeps the side-by-side form.
  const auto tall = LayoutDesign::classic(SegmentLayout::split, 1080, 1920, 0.06, 0.95);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->stage, LayoutDesign::Stage::dark);
  // The bands run from edge to edge: the padding of 0.06 that was passed in plays no part.
  expectSlot(tall->tall.screen, 0, 0, 1, 0.9);
  expectSlot(tall->tall.camera, 0, 0.9, 1, 0.1);
  EXPECT_EQ(LayoutDesign::classic(SegmentLayout::split, 1080, 1080, 0.06, 0.5)->stage, LayoutDesign::Stage::backdrop);

  // Stacking gives bands even in a wide frame, and the split of 0.05 is raised to 0.1, the lower
  // end of its range.
  const auto stack = LayoutDesign::classic(SegmentLayout::stack, 1920, 1080, 0.06, 0.05);
  EXPECT_EQ(stack->id, "classic-stack");
  EXPECT_EQ(stack->name, "Stacked");
  expectSlot(stack->tall.screen, 0, 0, 1, 0.1);

  const auto pip = LayoutDesign::classic(SegmentLayout::pip, 1920, 1080, 0.06, 0.5);
  EXPECT_EQ(pip->id, "classic-pip");
  EXPECT_EQ(pip->name, "Bubble");
  // 0.7 + 0.26 leaves a margin of 0.04 at the right and bottom. In this frame the slot measures
  // 499.2 by 280.8 pixels, so it is the flag, not the fractions, that marks it as square.
  expectSlot(pip->tall.camera, 0.7, 0.7, 0.26, 0.26);
  EXPECT_EQ(pip->tall.camera->square, std::optional<bool>(true));
  EXPECT_FALSE(pip->tall.screen->square);
  EXPECT_TRUE(pip->tall.cameraOnTop);

  for (auto layout : {SegmentLayout::camera, SegmentLayout::screen, SegmentLayout::facecam}) {
    SCOPED_TRACE(std::string(toText(layout)));
    EXPECT_FALSE(LayoutDesign::classic(layout, 1920, 1080, 0.06, 0.5));
  }
  EXPECT_FALSE(LayoutDesign::classic(SegmentLayout::pip, 0, 1080, 0.06, 0.5));
  // NaN needs its own case because a test such as "height <= 0" is false for it.
  EXPECT_FALSE(LayoutDesign::classic(SegmentLayout::pip, 1920, std::nan(""), 0.06, 0.5));
}

TEST(LayoutDesignChecks, SentencesInOrder) {
  struct Case {
    const char* name;
    LayoutDesign design;
    std::vector<std::string> expected;
  };
  // The smallest design without problems: a name and one slot. Each variant below starts as a copy
  // and spoils one thing or a few.
  LayoutDesign base;
  base.name = "Mine";
  base.tall.camera = slot(0, 0, 1, 1);

  auto blank = base;
  blank.name = " \t ";
  auto lineBreak = base;
  // Spaces and tabs alone count as blank, but a line break does not.
  lineBreak.name = "\n";
  auto past = base;
  // Only the right edge is out, at 0.5 + 0.6 = 1.1; the bottom ends at 0.9.
  past.tall.camera = slot(0.5, 0.5, 0.6, 0.4);
  auto small = base;
  // One short side is enough: the width of 0.02 fails although the height of 0.3 is fine.
  small.tall.camera = slot(0.5, 0.5, 0.02, 0.3);
  auto both = base;
  // Too narrow, and ending at 1.01. The sentence about size comes before the one about the frame.
  both.tall.screen = slot(0.99, 0, 0.02, 0.5);
  auto emptyWide = base;
  // Leaving the wide arrangement out is fine, but one that is present must have a slot.
  emptyWide.wide = LayoutDesign::Arrangement{};
  auto edges = base;
  // Edges may lie 0.001 outside the frame: here the screen starts at -0.001 and the camera ends at
  // 1.001.
  edges.tall.screen = slot(-0.001, 0, 0.5, 0.5);
  edges.tall.camera = slot(0.001, 0, 1, 1);
  auto justPast = base;
  justPast.tall.camera = slot(-0.0011, 0, 0.5, 0.5);
  auto everything = base;
  everything.name = "";
  everything.tall = {};
  everything.wide = LayoutDesign::Arrangement{};
  everything.wide->camera = slot(0, 0, 1, 1.2);

  const std::vector<Case> cases = {
      {"a good design", base, {}},
      {"a blank name", blank, {"Give it a name."}},
      {"a name of a line break", lineBreak, {}},
      {"past the frame", past, {"The tall camera slot goes past the frame: keep x+w and y+h within 0\u20131."}},
      {"too small", small, {"The tall camera slot is too small."}},
      {"both for one slot",
       both,
       {"The tall screen slot is too small.",
        "The tall screen slot goes past the frame: keep x+w and y+h within 0\u20131."}},
      {"a wide arrangement without slots", emptyWide, {"The wide arrangement needs a screen or camera slot."}},
      {"edges within the tolerance", edges, {}},
      {"just past the tolerance",
       justPast,
       {"The tall camera slot goes past the frame: keep x+w and y+h within 0\u20131."}},
      {"every kind in order",
       everything,
       {"Give it a name.", "The tall arrangement needs a screen or camera slot.",
        "The wide camera slot goes past the frame: keep x+w and y+h within 0\u20131."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole lists checks the order and the number of sentences as well as their wording.
    EXPECT_EQ(c.design.problems(), c.expected);
  }
  for (const auto& d : LayoutDesign::builtins()) {
    SCOPED_TRACE(d.id);
    EXPECT_TRUE(d.problems().empty());
  }
}

TEST(LayoutDesignGeometry, CornerRadiusAndMockupCorners) {
  EXPECT_DOUBLE_EQ(builtin("spotlight").tall.camera->cornerRadius(1080, 1920), 378);
  // The radius is a share of the slot's shorter side in pixels. The slot is 500 by 400, so the
  // limit of 0.5 gives 200.
  EXPECT_DOUBLE_EQ(slot(0, 0, 0.5, 0.5, 0.9).cornerRadius(1000, 800), 200);  // held to 0.5
  EXPECT_DOUBLE_EQ(slot(0, 0, 0.5, 0.5, -1).cornerRadius(1000, 800), 0);

  LayoutDesign::Mockup m;
  m.sceneWidth = 1000;
  m.sceneHeight = 500;
  // Four corners as x, y pairs, in fractions of the scene.
  m.quad = {0.1, 0.2, 0.9, 0.2, 0.9, 0.8, 0.1, 0.8};
  // A 1000 × 1000 frame: the scene is scaled by 2 to fill it and moved 500 left.
  const auto corners = m.corners(1000, 1000);
  ASSERT_TRUE(corners);
  // 0.1 * 2000 - 500 = -300 and 0.2 * 1000 = 200. Corners may fall outside the frame and are not
  // clamped to it.
  EXPECT_EQ((*corners)[0], (LayoutDesign::Mockup::Point{-300, 200}));
  EXPECT_EQ((*corners)[2], (LayoutDesign::Mockup::Point{1300, 800}));
  auto six = m;
  // Six numbers make only three corners, so there is no result.
  six.quad.resize(6);
  EXPECT_FALSE(six.corners(1000, 1000));
  auto flat = m;
  flat.sceneWidth = 0;
  EXPECT_FALSE(flat.corners(1000, 1000));
}

TEST(LayoutDesignGeometry, OpenAreaBesideTheCamera) {
  // Unlike a slot, an area is given by its centre: y 0.27 with a height of 0.54 spans the frame
  // from the top down to 0.54.
  expectArea(builtin("card").stageBox(1080, 1920), 0.5, 0.27, 1, 0.54);
  expectArea(builtin("explainer-split").stageBox(1920, 1080), 0.24, 0.5, 0.48, 1);
  expectArea(builtin("spotlight").stageBox(1080, 1920), 0.5, 0.1415625, 1, 0.283125);
  EXPECT_FALSE(builtin("float").stageBox(1080, 1920));
  EXPECT_FALSE(builtin("anchor").stageBox(1920, 1080));
  EXPECT_FALSE(builtin("card").stageBox(0, 1920));
  // The margin grows beside a camera of the full width.
  expectArea(builtin("cinema").stageBox(1080, 1920), 0.5, (0.348 - 0.06) / 2, 1, 0.348 - 0.06);
  LayoutDesign noCamera;
  noCamera.tall.screen = slot(0, 0, 1, 1);
  EXPECT_FALSE(noCamera.stageBox(1080, 1920));
}

TEST(LayoutDesignGeometry, SplitPositionAndMovingBands) {
  const auto stacked = LayoutDesign::classic(SegmentLayout::split, 1080, 1920, 0.06, 0.5);
  EXPECT_EQ(stacked->splitPosition(1080, 1920), std::optional<double>(0.5));
  // The same bands are in use here, since the design has no wide arrangement. It is the frame's
  // shape that rules a split out: it must be taller than wide.
  EXPECT_FALSE(stacked->splitPosition(1920, 1080));
  EXPECT_FALSE(stacked->splitPosition(1080, 1080));
  EXPECT_FALSE(builtin("corner-card").splitPosition(1080, 1920));
  // Only a band starting at the top: its height.
  LayoutDesign top;
  top.tall.screen = slot(0, 0, 1, 0.4);
  top.tall.camera = slot(0.6, 0.6, 0.3, 0.3);
  EXPECT_EQ(top.splitPosition(1080, 1920), std::optional<double>(0.4));
  // "explainer-split" has its camera band reaching the bottom from 0.5.
  EXPECT_EQ(builtin("explainer-split").splitPosition(1080, 1920), std::optional<double>(0.5));

  // A band that ends at the old split is stretched to the new one; a band that starts there moves
  // its top and keeps its bottom edge. Slots narrower than the frame, or with neither edge at the
  // split, come back unchanged.
  expectSlot(slot(0, 0, 1, 0.5).movingSplit(0.5, 0.6), 0, 0, 1, 0.6);
  expectSlot(slot(0, 0.5, 1, 0.5).movingSplit(0.5, 0.6), 0, 0.6, 1, 0.4);
  expectSlot(slot(0.1, 0.5, 0.8, 0.5).movingSplit(0.5, 0.6), 0.1, 0.5, 0.8, 0.5);
  expectSlot(slot(0, 0.2, 1, 0.2).movingSplit(0.5, 0.6), 0, 0.2, 1, 0.2);
  auto square = slot(0, 0.5, 1, 0.5, 0.3);
  square.square = true;
  square.fit = Slot::Fit::fit;
  const auto moved = square.movingSplit(0.5, 0.3);
  EXPECT_EQ(moved.radius, 0.3);
  EXPECT_EQ(moved.fit, Slot::Fit::fit);
  EXPECT_EQ(moved.square, std::optional<bool>(true));
}

TEST(LayoutDesignGeometry, ArrangementFollowsTheFrameShape) {
  const auto& card = builtin("card");
  // Comparing addresses shows that the result refers into the design itself, so it must not
  // outlive the design. A square frame counts as tall.
  EXPECT_EQ(&card.arrangement(1920, 1080), &*card.wide);
  EXPECT_EQ(&card.arrangement(1080, 1080), &card.tall);
  EXPECT_EQ(&card.arrangement(1080, 1920), &card.tall);
  LayoutDesign tallOnly;
  EXPECT_EQ(&tallOnly.arrangement(1920, 1080), &tallOnly.tall);
}

}  // namespace
}  // namespace brevanto
