// The edit-style tools on copies of the example project: what list_styles shows,
// apply_style as one "Style" undo step in an open editor, the saved edit when no
// editor is open, and an unknown style.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "model/edit/ApplyStyle.h"

#include <fstream>

#include <QImage>

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

using StyleTools = ToolsTest;

// Ties the tool's answer to EditStyle::builtIns(): the list must have one entry per built-in
// style, in an order the indexes below rely on.
TEST_F(StyleTools, ListShowsEveryBuiltInStyle) {
  const ToolResult list = call("list_styles", Json::object());
  ASSERT_TRUE(list.ok) << list.text;
  ASSERT_TRUE(list.structured && list.structured->is_array());
  // Stops the test here when the counts differ, since at(0) and at(5) below need at least six
  // entries.
  ASSERT_EQ(list.structured->size(), EditStyle::builtIns().size());
  // Compares the whole object, so a field added, dropped or renamed in the tool's answer fails
  // here and not only a changed value.
  EXPECT_EQ(list.structured->at(0), parseJson(R"({"id":"clean","name":"Clean",
      "summary":"Quiet captions, graphite canvas, nothing in the way","captions":"classic","accent":"#0A84FF",
      "layout":"camera bubble","tall_layout":"card","grade":"none"})"));
  const Json& film = list.structured->at(5);
  EXPECT_EQ(film.at("layout"), "framed");
  EXPECT_EQ(film.at("grade"), "film");
}

// Runs the tool against a registered editor and compares the result with a direct call of
// applyStyle on a copy of the same document.
TEST_F(StyleTools, ApplyIsOneStyleStepInAnOpenEditor) {
  const fs::path project = demo();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  // Registering the editor under the project's path is what makes this the open-editor case; the
  // next test leaves this out and finds the change on disk.
  host.editors[project] = &editor;
  // The copy is taken before the tool runs, so it starts from the same edit the tool will change.
  EditDocument expected = *editor.document();
  applyStyle(*EditStyle::builtIn("noir"), expected, LayoutDesign::builtins(), true);

  const ToolResult applied = call("apply_style", {{"project", project.string()}, {"style", "noir"}});
  ASSERT_TRUE(applied.ok) << applied.text;
  EXPECT_EQ(applied.text, "Applied Noir.");
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Style");
  // Equality of the whole document shows that the tool changes what applyStyle changes and nothing
  // besides.
  EXPECT_EQ(*editor.document(), expected);
  EXPECT_EQ(editor.document()->canvas.tallDesign, *LayoutDesign::builtin("spotlight"));
  // The count above is 1, so this single undo has to take back every part of the style, the tall
  // design included.
  undo.undo();
  EXPECT_FALSE(editor.document()->style);
}

// No editor is registered here, so results are read back with savedEdit. The first call must
// succeed, because its saved edit is the state the refusals are measured against.
TEST_F(StyleTools, ApplyWithoutEditorSavesTheEditAndRefusesUnknownStyles) {
  const fs::path project = demo();
  const ToolResult applied = call("apply_style", {{"project", project.string()}, {"style", "film"}});
  ASSERT_TRUE(applied.ok) << applied.text;
  const EditDocument saved = savedEdit(project);
  EXPECT_EQ(saved.style, "film");
  // Guards the dereference on the next line: a missing grade ends the test instead of being read.
  ASSERT_TRUE(saved.grade);
  EXPECT_EQ(saved.grade->look, Grade::Look::film);
  EXPECT_EQ(saved.palette, EditStyle::builtIn("film")->palette);

  // A word outside the style ids is refused before the handler runs, a style that is
  // no word at all by the handler, with the same sentence.
  const std::pair<Json, std::string> refusals[] = {
      {"Film", "Unknown style; see list_styles."},
      {"fil", "Unknown style; see list_styles."},
      {"nothing", "Unknown style; see list_styles."},
      {1, "Unknown style; see list_styles."},
  };
  // "Film" differs from the valid id "film" only in its capital and "fil" only by a missing
  // letter, so ids have to match exactly. The trace names the row that failed.
  for (const auto& [name, sentence] : refusals) {
    SCOPED_TRACE(name.dump());
    const ToolResult unknown = call("apply_style", {{"project", project.string()}, {"style", name}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, sentence);
  }
  // Checked once after all four refusals: a write by any of them that changed the edit would show
  // up here.
  EXPECT_EQ(savedEdit(project), saved);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Sends the data and cache folders into the scratch folder for each test, so that the pictures the
// tool copies can be found and checked there.
class BackgroundTool : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // Copies of pictures go below the data folder; keep them in the scratch folder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    // These variables belong to the whole process, which is why TearDown has to unset them again.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
  }
  void TearDown() override {
    // Left in place, the variables would point later tests in the same process at this test's
    // folder.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
  }
  // Writes a small red picture into the scratch folder and returns its path. QImage picks the
  // format from the file name's suffix, so the name needs one that Qt can write.
  fs::path picture(const std::string& name) {
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::red);
    const fs::path file = dir / name;
    image.save(QString::fromStdString(file.string()));
    return file;
  }
};

using Backdrop = CanvasStyle::Backdrop;

// Calls the tool several times on one open editor, so each row starts from the backdrop the row
// before it left.
TEST_F(BackgroundTool, TheFirstGivenChoiceWinsAsOneBackgroundStep) {
  const fs::path project = demo();
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  struct Case {
    Json arguments;
    Backdrop expected;
  };
  // The gradient beats the color in the first row. A false "none" is no choice, so the second row
  // falls through to the art. The third takes a color with a leading space and no "#": 2C is 44,
  // giving 44 / 255 for red. A true "none" beats the gradient in the last.
  const std::vector<Case> cases{
      {{{"gradient", "citrus"}, {"color", "#000000"}}, Backdrop{Backdrop::Gradient{GradientPreset::citrus}}},
      {{{"none", false}, {"art", "mesh"}}, Backdrop{Backdrop::Art{BackdropArt::mesh}}},
      {{{"color", " 2c3e50"}}, Backdrop{Backdrop::Solid{0x2C / 255.0, 0x3E / 255.0, 0x50 / 255.0}}},
      {{{"none", true}, {"gradient", "dusk"}}, Backdrop{Backdrop::None{}}},
  };
  int steps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    // The project goes into a copy, as the rows are const and the trace should show only what the
    // row itself passes.
    arguments["project"] = project.string();
    const ToolResult set = call("set_background", arguments);
    ASSERT_TRUE(set.ok) << set.text;
    EXPECT_EQ(set.text, "Background set.");
    EXPECT_EQ(editor->document()->canvas.backdrop, c.expected);
    // Each call must add exactly one step, so the count runs 1, 2, 3, 4 along with the rows.
    EXPECT_EQ(undo.count(), ++steps);
    EXPECT_EQ(undo.undoText(), "Background");
  }
  undo.undo();
  // Undoing the fourth step brings back the third row's backdrop, which has index 2.
  EXPECT_EQ(editor->document()->canvas.backdrop, cases[2].expected);
}

// Puts every refusal against one project and compares its saved edit once at the end, so no call
// in this test may succeed.
TEST_F(BackgroundTool, RefusalsLeaveTheProjectAlone) {
  const fs::path project = demo();
  const EditDocument before = savedEdit(project);
  // A folder with a picture's name: the path exists, yet it is no picture file, so checking for
  // existence alone would not be enough.
  fs::create_directories(dir / "folder.png");
  // Five and eight hex digits fall on either side of the six a color needs. A lone false "none"
  // gets the same sentence as no arguments at all. "Ocean" comes back in the sentence as it was
  // typed.
  const std::vector<std::pair<Json, std::string>> cases{
      {{{"gradient", "Ocean"}}, "Unknown gradient Ocean."},
      {{{"art", "waves"}}, "Unknown art waves."},
      {{{"color", "#12345"}}, "`color` is #RRGGBB."},
      {{{"color", "#12345678"}}, "`color` is #RRGGBB."},
      {Json::object(), "Pass gradient, art, color, image_id, file or none."},
      {{{"none", false}}, "Pass gradient, art, color, image_id, file or none."},
      {{{"file", (dir / "folder.png").string()}}, "There is no picture file at " + (dir / "folder.png").string() + "."},
      {{{"image_id", "openverse:nothing"}}, "No picture has the id openverse:nothing; search for it first."},
  };
  for (const auto& [given, sentence] : cases) {
    SCOPED_TRACE(given.dump());
    Json arguments = given;
    arguments["project"] = project.string();
    const ToolResult refused = call("set_background", arguments);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, sentence);
  }
  // A text file named like a picture is no picture.
  std::ofstream(dir / "notes.png") << "not a picture";
  const ToolResult text =
      call("set_background", {{"project", project.string()}, {"file", (dir / "notes.png").string()}});
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.text, "notes.png is not a picture Brevanto can read.");
  // This picture is a real one, of the kind a local call accepts in the next test; the refusal
  // comes from the caller being an agent on another computer.
  const ToolResult remote = call("set_background", {{"project", project.string()}, {"file", picture("a.png").string()}},
                                 ToolCallContext::agent("relay", true));
  EXPECT_FALSE(remote.ok);
  EXPECT_EQ(savedEdit(project), before);
}

TEST_F(BackgroundTool, APictureIsCopiedOutsideTheProjectAndNamedByPath) {
  const fs::path project = demo();
  const fs::path file = picture("My Backdrop.png");
  const ToolResult set = call("set_background", {{"project", project.string()}, {"file", file.string()}});
  ASSERT_TRUE(set.ok) << set.text;
  // Copies the backdrop out of the temporary document, so that the pointer std::get_if returns
  // below stays valid.
  const Backdrop backdrop = savedEdit(project).canvas.backdrop;
  const auto* image = std::get_if<Backdrop::Image>(&backdrop.value);
  ASSERT_TRUE(image);
  const fs::path copy = image->path;
  EXPECT_EQ(copy.parent_path(), dir / "data" / "Brevanto" / "backgrounds");
  // The copy's name is eight characters, a hyphen and the original name with its space kept. Only
  // the part from the hyphen on is compared, so the prefix may differ from run to run.
  EXPECT_EQ(copy.filename().string().substr(8), "-My Backdrop.png");
  EXPECT_TRUE(fs::is_regular_file(copy));
}

}  // namespace
}  // namespace brevanto
