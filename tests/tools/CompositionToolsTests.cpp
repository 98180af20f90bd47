#include <cstdlib>

#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

const TrackItem* itemNamed(const EditDocument& document, const std::string& id) {
  const auto where = document.timeline.locateItem(id);
  return where ? &document.timeline.tracks[where->track].items[where->item] : nullptr;
}

class CompositionTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The person's memory (and so their brand) lives here for this test only.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    project = demo();
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  Json at(Json arguments) const {
    arguments["project"] = project.string();
    return arguments;
  }
  void rememberBrand(const Json& brand) {
    fs::create_directories(dir / "data" / "Brevanto");
    writeFileAtomically(dir / "data" / "Brevanto" / "memory.json", Json{{"version", 1},
                                                                        {"vocabulary", Json::array()},
                                                                        {"notes", Json::array()},
                                                                        {"preferences", {{"brand", brand}}}}
                                                                       .dump());
  }

  fs::path project;
};

TEST_F(CompositionTools, ATemplateIsCopiedIntoItsOwnFolderAndAddedAsOneStep) {
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  rememberBrand({{"name", "Ada"}, {"handle", "@ada"}});

  const ToolResult result = call(
      "add_composition", at({{"template", "lower-third"}, {"output_ms", 1500.5}, {"variables", {{"name", "Grace"}}}}),
      ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer.at("title"), "Lower third");
  EXPECT_EQ(answer.at("durationMs"), 5000);
  EXPECT_EQ(answer.at("warnings"), Json::array());
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText().toStdString(), "Add Graphic");
  EXPECT_EQ(editor.selectionRequest(), answer.at("id").get<std::string>());

  const TrackItem* item = itemNamed(*editor.document(), answer.at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, TrackItem::Kind::composition);
  EXPECT_EQ(item->file, "assets/compositions/lower-third-" + item->id + "/index.html");
  EXPECT_TRUE(fs::is_regular_file(project / item->file));
  EXPECT_EQ(item->anchor, Anchor::output(1500.5));
  EXPECT_EQ(item->templateID, std::optional<std::string>("lower-third"));
  EXPECT_EQ(item->fit, TrackItem::Fit::contain);
  ASSERT_TRUE(item->variables);
  // The caller's name stays; the brand fills only the handle that was left out.
  EXPECT_EQ(item->variables->at("name").get(), "Grace");
  EXPECT_EQ(item->variables->at("handle").get(), "@ada");
}

TEST_F(CompositionTools, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    Json arguments;
    const char* sentence;
  };
  const Case cases[] = {
      {"unknown template", {{"template", "Title-Card"}}, "No template \"Title-Card\". See list_composition_templates."},
      {"no page", {{"html", "   "}}, "Pass `template` or `html`."},
      {"too short",
       {{"template", "callout"}, {"duration_ms", 199}},
       "add_composition needs `duration_ms` at least 200 ms, not 199."},
      {"images as text", {{"template", "callout"}, {"images", "logo.png"}}, "`images` is a list of local file paths."},
      // The renderer draws a page from its root: a page without one would render blank.
      {"no root",
       {{"html", "<html><body><h1>Sale</h1></body></html>"}},
       "This composition can't render. Findings: missing_composition_root: No element has data-composition-id. Fix: "
       "Wrap the composition in <div id=\"root\" data-composition-id=\"main\""},
      {"a root only in a comment",
       {{"html", "<!-- <div data-composition-id=\"x\"> --><p>Sale</p>"}},
       "This composition can't render."},
      {"bad declaration",
       {{"html", "<html data-composition-variables='{\"id\": 1}'><div data-composition-id=\"x\"></div></html>"}},
       "data-composition-variables isn't a valid JSON array"},
  };
  const EditDocument before = savedEdit(project);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_composition", at(c.arguments), ToolCallContext::assistant());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find(c.sentence), std::string::npos) << result.text;
  }
  EXPECT_EQ(savedEdit(project), before);
  EXPECT_FALSE(fs::exists(project / "assets" / "compositions"));
}

TEST_F(CompositionTools, OwnHtmlAnswersItsVerdictFindingsAndThePicturesItsFolderLacks) {
  const ToolResult result =
      call("add_composition",
           at({{"html",
                "<html><body><div data-composition-id=\"sale\" data-duration=\"2\"><video src=\"a.mp4\"></video>"
                "<img src=\"logo.png\"><img src='../../outside.png'><img src=\"logo.png\">"
                "<img src=\"data:image/png;base64,AA\"></div><script>fetch('x.json')</script></body></html>"}}),
           ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer.at("verdict"), "needsWorker");
  std::vector<std::string> codes, errors;
  for (const auto& f : answer.at("findings")) codes.push_back(f.at("code"));
  for (const auto& f : answer.at("errors")) errors.push_back(f.at("code"));
  EXPECT_EQ(codes, (std::vector<std::string>{"network_access", "media_element", "no_clips"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"network_access", "media_element"}));
  EXPECT_EQ(answer.at("missingImages"), Json::array({"logo.png", "../../outside.png"}));
}

TEST_F(CompositionTools, OwnHtmlTakesItsAuthoredLengthAndTheStageNoteWithoutADesign) {
  const ToolResult result =
      call("add_composition",
           at({{"html", "<html><body><div data-composition-id=\"sale\" data-duration=\"2.5\"></div></body></html>"},
               {"source_ms", 1000},
               {"output_ms", 4000},
               {"region", "stage"}}),
           ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("title"), "sale");
  EXPECT_EQ(result.structured->at("durationMs"), 2500);
  const auto& warnings = result.structured->at("warnings");
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_TRUE(warnings[0].get<std::string>().starts_with("No camera card there"));
  const EditDocument saved = savedEdit(project);
  const TrackItem* item = itemNamed(saved, result.structured->at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->anchor, Anchor::source(1000)) << "the source time wins";
  EXPECT_EQ(item->box, Box::full());
  EXPECT_TRUE(item->file.starts_with("assets/compositions/custom-"));
}

TEST_F(CompositionTools, TheStageRegionIsTheOpenAreaBesideTheCameraCard) {
  EditDocument designed = savedEdit(project);
  designed.timeline.segments[0].design = *LayoutDesign::builtin("stage-card");
  designed.save(project);
  const ToolResult result =
      call("add_composition", at({{"template", "bullets"}, {"output_ms", 100}, {"region", "stage"}}),
           ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("warnings"), Json::array());
  const TrackItem* item = itemNamed(savedEdit(project), result.structured->at("id"));
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->box, Box::full());
  EXPECT_LT(item->box.w * item->box.h, 1.0);
}

TEST_F(CompositionTools, TheGestureCalloutsGraphicsAreAdded) {
  // The arguments add_gesture_callouts sends for a count and for a point.
  const Json sent[] = {
      {{"template", "big-number"},
       {"output_ms", 1200},
       {"duration_ms", 1500},
       {"title", "Gesture: 3"},
       {"variables", {{"value", 3}, {"suffix", ""}, {"label", "three things"}}}},
      {{"template", "callout"},
       {"output_ms", 3000},
       {"duration_ms", 2100},
       {"title", "Gesture: Look"},
       {"variables", {{"text", "Look"}, {"x", 40}, {"y", 60}}}},
  };
  for (const auto& arguments : sent) {
    SCOPED_TRACE(arguments.at("template").get<std::string>());
    const ToolResult result = call("add_composition", at(arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("title"), arguments.at("title"));
    const TrackItem* item = itemNamed(savedEdit(project), result.structured->at("id"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->durationMs, arguments.at("duration_ms").get<double>());
    EXPECT_EQ(item->variables->size(), arguments.at("variables").size());
  }
}

TEST_F(CompositionTools, MasksTakeTheirDefaultsAndClampTheirBox) {
  struct Case {
    const char* name;
    Json arguments;
    std::string text;
    Box box;
    double durationMs;
    Anchor anchor;
    MaskStyle style;
  };
  const Case cases[] = {
      {"only a style",
       {{"style", "blur"}},
       "Added blur i1 for 3.0 s. Adjust the box with set_item.",
       Box{0.5, 0.5, 0.3, 0.15},
       3000,
       Anchor::output(0),
       MaskStyle::blur},
      {"spotlight clamped",
       {{"style", "dim"}, {"x", -0.2}, {"y", 1.5}, {"w", 0}, {"h", 3}, {"duration_ms", 50}, {"output_ms", 900}},
       "Added spotlight i2 for 0.2 s. Adjust the box with set_item.",
       Box{0, 1, 0.02, 1},
       200,
       Anchor::output(900),
       MaskStyle::dim},
      {"source wins, strings ignored",
       {{"style", "pixelate"}, {"source_ms", 1200}, {"output_ms", 10}, {"duration_ms", "5000"}},
       "Added pixelate i3 for 3.0 s. Adjust the box with set_item.",
       Box{0.5, 0.5, 0.3, 0.15},
       3000,
       Anchor::source(1200),
       MaskStyle::pixelate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_mask", at(c.arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, c.text);
    const EditDocument saved = savedEdit(project);
    const TrackItem* item = itemNamed(saved, c.text.substr(c.text.find(" i") + 1, 2));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, TrackItem::Kind::mask);
    EXPECT_EQ(item->box, c.box);
    EXPECT_EQ(item->durationMs, c.durationMs);
    EXPECT_EQ(item->anchor, c.anchor);
    EXPECT_EQ(item->maskStyle, c.style);
    EXPECT_EQ(item->fadeInMs, 150);
  }
  // A word outside the styles is refused before the handler runs; a style that is no
  // word at all reaches it.
  const std::pair<Json, std::string> refusals[] = {
      {"Dim", "add_mask needs `style` as one of blur, pixelate, dim, not \"Dim\"."},
      {"", "add_mask needs `style` as one of blur, pixelate, dim, not \"\"."},
      {"fog", "add_mask needs `style` as one of blur, pixelate, dim, not \"fog\"."},
      {3, "Pass `style`: blur, pixelate or dim."},
  };
  for (const auto& [style, sentence] : refusals) {
    SCOPED_TRACE(style.dump());
    const ToolResult refused = call("add_mask", at({{"style", style}}), ToolCallContext::assistant());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, sentence);
  }
}

// Each mask is its own undo step named by its style, on the first overlay track with
// room; a recording moment the edit cuts keeps its source anchor and is placed as if
// it started the edit.
TEST_F(CompositionTools, MasksAreOneNamedStepEachOnATrackWithRoom) {
  EditDocument edit = savedEdit(project);
  edit.timeline.segments = {testing::seg("a", 0, 2000), testing::seg("b", 5000, 6400)};
  edit.save(project);
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;

  struct Case {
    const char* name;
    Json arguments;
    std::string step;
    std::size_t track;  // among the edit's tracks
    Anchor anchor;
  };
  const Case cases[] = {
      {"a spotlight at the start", {{"style", "dim"}, {"duration_ms", 1500}}, "Add Spotlight", 0, Anchor::output(0)},
      {"a blur over the same span", {{"style", "blur"}, {"duration_ms", 1500}}, "Add Blur", 1, Anchor::output(0)},
      {"after both, room on the first",
       {{"style", "pixelate"}, {"output_ms", 1600}, {"duration_ms", 300}},
       "Add Pixelate",
       0,
       Anchor::output(1600)},
      {"a cut moment is placed as if at 0",
       {{"style", "blur"}, {"source_ms", 3500}, {"duration_ms", 1500}},
       "Add Blur",
       2,
       Anchor::source(3500)},
  };
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("add_mask", at(c.arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(undo.count(), ++steps);
    EXPECT_EQ(undo.undoText().toStdString(), c.step);
    const std::string id = result.text.substr(result.text.find(" i") + 1);
    const auto where = editor.document()->timeline.locateItem(id.substr(0, id.find(' ')));
    ASSERT_TRUE(where);
    EXPECT_EQ(where->track, c.track);
    const TrackItem& item = editor.document()->timeline.tracks[where->track].items[where->item];
    EXPECT_EQ(item.anchor, c.anchor);
    EXPECT_EQ(item.fit, TrackItem::Fit::cover);
    EXPECT_EQ(item.file, "");
  }
  host.editors.clear();
}

}  // namespace
}  // namespace brevanto
