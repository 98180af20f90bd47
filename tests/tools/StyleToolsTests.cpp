// The edit-style tools on copies of the example project: what list_styles shows,
// apply_style as one "Style" undo step in an open editor, the saved edit when no
// editor is open, and an unknown style.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "model/edit/ApplyStyle.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

using StyleTools = ToolsTest;

TEST_F(StyleTools, ListShowsEveryBuiltInStyle) {
  const ToolResult list = call("list_styles", Json::object());
  ASSERT_TRUE(list.ok) << list.text;
  ASSERT_TRUE(list.structured && list.structured->is_array());
  ASSERT_EQ(list.structured->size(), EditStyle::builtIns().size());
  EXPECT_EQ(list.structured->at(0), parseJson(R"({"id":"clean","name":"Clean",
      "summary":"Quiet captions, graphite canvas, nothing in the way","captions":"classic","accent":"#0A84FF",
      "layout":"camera bubble","tall_layout":"card","grade":"none"})"));
  const Json& film = list.structured->at(5);
  EXPECT_EQ(film.at("layout"), "framed");
  EXPECT_EQ(film.at("grade"), "film");
}

TEST_F(StyleTools, ApplyIsOneStyleStepInAnOpenEditor) {
  const fs::path project = demo();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  EditDocument expected = *editor.document();
  applyStyle(*EditStyle::builtIn("noir"), expected, LayoutDesign::builtins(), true);

  const ToolResult applied = call("apply_style", {{"project", project.string()}, {"style", "noir"}});
  ASSERT_TRUE(applied.ok) << applied.text;
  EXPECT_EQ(applied.text, "Applied Noir.");
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Style");
  EXPECT_EQ(*editor.document(), expected);
  EXPECT_EQ(editor.document()->canvas.tallDesign, *LayoutDesign::builtin("spotlight"));
  undo.undo();
  EXPECT_FALSE(editor.document()->style);
}

TEST_F(StyleTools, ApplyWithoutEditorSavesTheEditAndRefusesUnknownStyles) {
  const fs::path project = demo();
  const ToolResult applied = call("apply_style", {{"project", project.string()}, {"style", "film"}});
  ASSERT_TRUE(applied.ok) << applied.text;
  const EditDocument saved = savedEdit(project);
  EXPECT_EQ(saved.style, "film");
  ASSERT_TRUE(saved.grade);
  EXPECT_EQ(saved.grade->look, Grade::Look::film);
  EXPECT_EQ(saved.palette, EditStyle::builtIn("film")->palette);

  for (const char* name : {"Film", "fil", "nothing"}) {
    SCOPED_TRACE(name);
    const ToolResult unknown = call("apply_style", {{"project", project.string()}, {"style", name}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "Unknown style; see list_styles.");
  }
  EXPECT_EQ(savedEdit(project), saved);
}

}  // namespace
}  // namespace brevanto
