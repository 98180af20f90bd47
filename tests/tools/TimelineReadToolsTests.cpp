// timeline_get and get_clicks through the registry's dispatch on copies of the
// example take with edits and event logs of the tests' own: every key of the
// timeline object with its nulls and absences, and clicks through cuts, zooms and
// the canvas.
#include <fstream>

#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

TrackItem item(std::string id, TrackItem::Kind kind, Anchor anchor, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.title = i.id + " title";
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

Timeline::Segment segment(std::string id, double fromMs, double toMs, double speed = 1) {
  Timeline::Segment s;
  s.id = std::move(id);
  s.sourceStartMs = fromMs;
  s.sourceEndMs = toMs;
  s.speed = speed;
  return s;
}

class TimelineReadTools : public testing::ToolsTest {
 protected:
  // The example take (6.4 s) with this timeline in its saved edit.
  void save(const std::function<void(EditDocument&)>& change) {
    if (project.empty()) project = demo();
    EditDocument edit = savedEdit(project);
    change(edit);
    edit.save(project);
  }

  ToolResult read(const std::string& tool, ToolCallContext context = ToolCallContext::assistant()) {
    return call(tool, {{"project", project.string()}}, std::move(context));
  }

  // A click pressed and let go at this moment and place.
  void writeEvents(const std::vector<std::string>& lines) {
    std::ofstream out(project / ProjectBundle::eventsFile);
    for (const auto& line : lines) out << line << '\n';
  }
  static std::string event(const char* kind, double ms, double x, double y) {
    return Json{{"t", ms / 1000}, {"kind", kind}, {"x", x}, {"y", y}, {"button", 0}}.dump();
  }

  fs::path project;
};

// Two segments with a cut between and after them, zooms, markers and items on
// either side of the cut, and tracks of every kind.
void shapesTimeline(EditDocument& edit) {
  Timeline& t = edit.timeline;
  t.segments = {segment("s1", 0, 4000, 2), segment("s2", 5000, 6000)};
  Timeline::Segment& second = t.segments[1];
  second.layout = SegmentLayout::split;
  second.design = *LayoutDesign::builtin("card");
  second.design->stage = LayoutDesign::Stage::light;
  second.transitionIn = Transition{};
  second.reversed = true;
  second.muted = true;
  t.zooms = {{"z1", 1000, 2000, 2, 0.5, 0.5, false}, {"z2", 4200, 4800, 1.5, 0.5, 0.5, false}};
  t.markers = {{"m1", 1000, "Here", Marker::Color::red}, {"m2", 4500, "Gone", Marker::Color::orange}};

  Track overlay{"t1", Track::Kind::overlay, "Overlay", {}};
  TrackItem picture = item("i1", TrackItem::Kind::image, Anchor::source(1000), 1000);
  picture.box = {0.25, 0.75, 0.5, 0.5};
  picture.fit = TrackItem::Fit::contain;
  picture.opacity = 0.5;
  TrackItem clip = item("i2", TrackItem::Kind::video, Anchor::output(100), 500);
  clip.fadeInMs = 250.7;
  clip.device = DeviceFrame{DeviceFrame::Kind::laptop, true};
  clip.volume = 0.5;
  clip.inMs = 1200.9;
  TrackItem card = item("i3", TrackItem::Kind::composition, Anchor::output(0), 1000);
  TrackItem cut = item("i4", TrackItem::Kind::image, Anchor::source(4500), 300);
  overlay.items = {picture, clip, card, cut};

  Track music{"t2", Track::Kind::music, "Music", {}};
  TrackItem bed = item("i5", TrackItem::Kind::audio, Anchor::output(0), 3000);
  bed.fillsEdit = true;
  bed.ducks = true;
  music.items = {bed};
  music.isMuted = true;
  Track sounds{"t3", Track::Kind::sfx, "Sounds", {}};
  sounds.isLocked = true;
  sounds.isHidden = true;
  t.tracks = {overlay, music, sounds};
}

TEST_F(TimelineReadTools, TimelineGetGivesEveryShapeWithItsNullsAndAbsences) {
  save(shapesTimeline);
  const ToolResult result = read("timeline_get");
  ASSERT_TRUE(result.ok) << result.text;
  ASSERT_TRUE(result.structured);
  const Json& got = *result.structured;
  const Json absent = "absent";
  const struct {
    const char* pointer;
    Json expected;
  } rows[] = {
      // The edit's length and the segments' times, truncated ms of the edit.
      {"/durationMs", 3000},
      {"/segments/0/outputStartMs", 0},
      {"/segments/0/outputEndMs", 2000},
      {"/segments/0/sourceEndMs", 4000},
      {"/segments/0/speed", 2.0},
      {"/segments/0/layout", "pip"},
      {"/segments/0/freeze", absent},
      {"/segments/0/reversed", absent},
      {"/segments/0/muted", absent},
      {"/segments/0/design", absent},
      {"/segments/0/stage", absent},
      {"/segments/0/transitionIn", absent},
      {"/segments/1/outputStartMs", 2000},
      {"/segments/1/outputEndMs", 3000},
      {"/segments/1/sourceStartMs", 5000},
      {"/segments/1/layout", "split"},
      {"/segments/1/design", "card"},
      {"/segments/1/stage", "light"},
      {"/segments/1/transitionIn", "dissolve"},
      {"/segments/1/reversed", true},
      {"/segments/1/muted", true},
      // Zooms: edit times of their ends, null where the moment was cut.
      {"/zooms/0", {{"id", "z1"}, {"scale", 2.0}, {"outputStartMs", 500}, {"outputEndMs", 1000}}},
      {"/zooms/1", {{"id", "z2"}, {"scale", 1.5}, {"outputStartMs", nullptr}, {"outputEndMs", nullptr}}},
      // Tracks and their flags.
      {"/tracks/0/kind", "overlay"},
      {"/tracks/0/muted", false},
      {"/tracks/1/muted", true},
      {"/tracks/2/locked", true},
      {"/tracks/2/hidden", true},
      {"/tracks/2/items", Json::array()},
      // A picture: box, fit and opacity, no volume; its source anchor in edit time.
      {"/tracks/0/items/0/outputStartMs", 500},
      {"/tracks/0/items/0/outputEndMs", 1500},
      {"/tracks/0/items/0/anchor", {{"sourceMs", 1000.0}}},
      {"/tracks/0/items/0/box", {{"x", 0.25}, {"y", 0.75}, {"w", 0.5}, {"h", 0.5}}},
      {"/tracks/0/items/0/fit", "contain"},
      {"/tracks/0/items/0/opacity", 0.5},
      {"/tracks/0/items/0/volume", absent},
      {"/tracks/0/items/0/fadeInMs", absent},
      {"/tracks/0/items/0/fadeOutMs", absent},
      {"/tracks/0/items/0/template", absent},
      {"/tracks/0/items/0/hiddenBecause", absent},
      // A clip: all four, whole-ms fades and in-point, its device.
      {"/tracks/0/items/1/anchor", {{"outputMs", 100.0}}},
      {"/tracks/0/items/1/volume", 0.5},
      {"/tracks/0/items/1/box", {{"x", 0.5}, {"y", 0.5}, {"w", 1.0}, {"h", 1.0}}},
      {"/tracks/0/items/1/inMs", 1200},
      {"/tracks/0/items/1/fadeInMs", 250},
      {"/tracks/0/items/1/fadeOutMs", absent},
      {"/tracks/0/items/1/device", "laptop"},
      {"/tracks/0/items/1/grid", true},
      // A composition without a template.
      {"/tracks/0/items/2/template", nullptr},
      {"/tracks/0/items/2/variables", Json::object()},
      {"/tracks/0/items/2/volume", absent},
      {"/tracks/0/items/2/device", absent},
      // An item whose moment was cut keeps its keys, with null times.
      {"/tracks/0/items/3/outputStartMs", nullptr},
      {"/tracks/0/items/3/outputEndMs", nullptr},
      {"/tracks/0/items/3/hiddenBecause", "its moment was cut"},
      {"/tracks/0/items/3/title", "i4 title"},
      {"/tracks/0/items/3/box", {{"x", 0.5}, {"y", 0.5}, {"w", 1.0}, {"h", 1.0}}},
      // A sound: volume only of the picture and sound keys.
      {"/tracks/1/items/0/kind", "audio"},
      {"/tracks/1/items/0/volume", 1.0},
      {"/tracks/1/items/0/box", absent},
      {"/tracks/1/items/0/fit", absent},
      {"/tracks/1/items/0/opacity", absent},
      {"/tracks/1/items/0/fillsEdit", true},
      {"/tracks/1/items/0/ducks", true},
      {"/tracks/0/items/0/fillsEdit", absent},
      {"/tracks/0/items/0/ducks", absent},
      // Markers: the label and edit time; no colour.
      {"/markers/0", {{"id", "m1"}, {"label", "Here"}, {"outputMs", 500}}},
      {"/markers/1", {{"id", "m2"}, {"label", "Gone"}, {"outputMs", nullptr}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pointer);
    const Json::json_pointer pointer(row.pointer);
    if (row.expected == absent) {
      EXPECT_FALSE(got.contains(pointer)) << got.value(pointer, Json()).dump();
    } else {
      ASSERT_TRUE(got.contains(pointer));
      EXPECT_EQ(got.at(pointer), row.expected);
      EXPECT_EQ(got.at(pointer).is_number_integer(), row.expected.is_number_integer()) << "whole ms are integers";
    }
  }
  // Only the keys of the object, nothing of the stored item beyond them.
  EXPECT_EQ(got.at("/tracks/0/items/0"_json_pointer).size(), 10U) << got.at("/tracks/0/items/0"_json_pointer).dump();
  EXPECT_EQ(got.at("/segments/0"_json_pointer).size(), 7U);
  EXPECT_EQ(got.at("/tracks/1/items/0"_json_pointer).size(), 10U);
}

TEST_F(TimelineReadTools, TimelineGetOfAnEmptyEditAndTheOpenEditorsEdit) {
  save([](EditDocument& edit) {
    edit.timeline.segments.clear();
    edit.timeline.zooms.clear();
    edit.timeline.tracks.clear();
    edit.timeline.markers.clear();
  });
  const ToolResult empty = read("timeline_get");
  ASSERT_TRUE(empty.ok) << empty.text;
  EXPECT_EQ(*empty.structured, (Json{{"durationMs", 0},
                                     {"segments", Json::array()},
                                     {"zooms", Json::array()},
                                     {"tracks", Json::array()},
                                     {"markers", Json::array()}}));

  // One segment at double speed, as the open editor holds it (not yet saved).
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  editor->edit(QStringLiteral("Speed"), &undo,
               [](EditDocument& edit) { edit.timeline.segments = {segment("s1", 0, 6000, 2)}; });
  const ToolResult fast = read("timeline_get", ToolCallContext::agent("tester", true));
  ASSERT_TRUE(fast.ok) << fast.text;
  EXPECT_EQ(fast.structured->at("durationMs"), 3000);
  EXPECT_EQ(fast.structured->at("/segments/0/outputEndMs"_json_pointer), 3000);
}

TEST_F(TimelineReadTools, ClicksThroughCutsZoomsAndTheFrame) {
  // A screen of 2880 × 1800 shown edge to edge; a cut from 3 s to 4 s; a centred zoom
  // of 2 at full scale from 5.45 s to 5.55 s, and one that follows the pointer
  // around 2 s.
  save([](EditDocument& edit) {
    edit.canvas.padding = 0;
    edit.canvas.aspect = CanvasStyle::Aspect::source;
    edit.cursor.smoothing = 0;
    edit.timeline.segments = {segment("s1", 0, 3000), segment("s2", 4000, 6400)};
    edit.timeline.zooms = {{"z1", 5000, 6000, 2, 0.5, 0.5, false}, {"z2", 1500, 2500, 2, 0.5, 0.5, true}};
  });
  {
    const EditDocument edit = savedEdit(project);
    const CanvasStyle::Size screen{2880, 1800};
    ASSERT_EQ(edit.canvas.screenFrame(screen, edit.canvas.renderSize(screen)),
              (CanvasStyle::Rect{0, 0, edit.canvas.renderSize(screen).width, edit.canvas.renderSize(screen).height}))
        << "the screen fills the frame";
  }
  const struct {
    const char* what;
    double ms, x, y;
    Json expected;  // null: left out
  } rows[] = {
      {"the screen's centre", 1000, 1440, 900, {{"outputMs", 1000}, {"x", 50.0}, {"y", 50.0}}},
      {"the exact right edge, time truncated", 1000.9, 2880, 0, {{"outputMs", 1000}, {"x", 100.0}, {"y", 0.0}}},
      {"a point beyond the right edge", 1100, 2881, 900, nullptr},
      {"above the screen", 1100, 100, -1, nullptr},
      {"one decimal, halves away from zero", 1200, 1.44, 1.8, {{"outputMs", 1200}, {"x", 0.1}, {"y", 0.1}}},
      {"a moment that was cut", 3500, 1440, 900, nullptr},
      {"the centre under a centred zoom of 2",
       5500,
       1440,
       900,
       {{"outputMs", 4500}, {"x", 50.0}, {"y", 50.0}, {"zoom", 2.0}}},
      {"right of centre, twice as far out",
       5500,
       1800,
       900,
       {{"outputMs", 4500}, {"x", 75.0}, {"y", 50.0}, {"zoom", 2.0}}},
      {"what the zoom crops away", 5500, 100, 100, nullptr},
      {"a zoom following the pointer into the corner",
       2000,
       2880,
       1800,
       {{"outputMs", 2000}, {"x", 100.0}, {"y", 100.0}, {"zoom", 2.0}}},
  };
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    lines.push_back(event("down", row.ms, row.x, row.y));
    lines.push_back(event("up", row.ms + 5, row.x, row.y));
  }
  writeEvents(lines);
  const ToolResult result = read("get_clicks");
  ASSERT_TRUE(result.ok) << result.text;
  ASSERT_TRUE(result.structured && result.structured->is_array()) << result.text;
  std::size_t next = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.expected.is_null()) continue;
    ASSERT_LT(next, result.structured->size());
    EXPECT_EQ(result.structured->at(next++), row.expected);
  }
  EXPECT_EQ(next, result.structured->size()) << result.structured->dump();
}

TEST_F(TimelineReadTools, ClicksSitWhereTheCanvasPutsTheScreenAndNoLogGivesNone) {
  save([](EditDocument& edit) {
    edit.canvas.padding = 0.1;
    edit.canvas.aspect = CanvasStyle::Aspect::vertical;
  });
  const ToolResult none = read("get_clicks");
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(*none.structured, Json::array());

  writeEvents({event("down", 500, 0, 0), event("up", 520, 0, 0), event("down", 600, 2880, 1800)});
  const ToolResult result = read("get_clicks");
  ASSERT_TRUE(result.ok) << result.text;
  ASSERT_EQ(result.structured->size(), 2U) << result.text;
  // The screen's corners land on the corners of where it sits in a tall frame: inside
  // the frame, and symmetric about its centre.
  const Json& first = result.structured->at(0);
  const Json& second = result.structured->at(1);
  EXPECT_GT(first["x"].get<double>(), 0);
  EXPECT_GT(first["y"].get<double>(), 0);
  EXPECT_LT(second["x"].get<double>(), 100);
  EXPECT_LT(second["y"].get<double>(), 100);
  EXPECT_NEAR(first["x"].get<double>() + second["x"].get<double>(), 100, 0.11);
  EXPECT_NEAR(first["y"].get<double>() + second["y"].get<double>(), 100, 0.11);
  EXPECT_GT(first["y"].get<double>(), 10) << "a wide screen in a tall frame leaves room above it";
}

}  // namespace
}  // namespace brevanto
