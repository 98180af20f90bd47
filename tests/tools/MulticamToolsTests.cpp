// The camera-angle tools on the example project made a two-camera take of 42 s with
// a sentence every 2.8 s: cuts made and taken away, each one undo step in an open
// editor, and what they refuse.
#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

class MulticamTools : public ToolsTest {
 protected:
  fs::path twoCameras() {
    const fs::path project = demo();
    Manifest m = Manifest::load(project);
    Manifest::CameraInfo main, second;
    main.file = "camera.mov";
    main.isMain = true;
    second.file = "camera-2.mov";
    m.cameras = std::vector<Manifest::CameraInfo>{main, second};
    m.duration = 42;
    m.write(project);
    Transcript t;
    t.locale = "en-US";
    for (int k = 0; k < 60; ++k) {
      Word w;
      w.text = k % 4 == 3 ? "words." : "words";
      w.startMs = k * 700 + 100;
      w.endMs = w.startMs + 500;
      t.words.push_back(w);
    }
    t.save(project);
    EditDocument edit = savedEdit(project);
    edit.timeline.segments.resize(1);
    edit.timeline.segments[0].sourceStartMs = 0;
    edit.timeline.segments[0].sourceEndMs = 42000;
    edit.save(project);
    return project;
  }
};

TEST_F(MulticamTools, EachToolIsOneUndoStepInAnOpenEditor) {
  const fs::path project = twoCameras();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  const ToolResult cut = call("multicam_autocut", {{"project", project.string()}, {"preset", "calm"}});
  ASSERT_TRUE(cut.ok) << cut.text;
  const auto cuts = cut.structured->at("cuts").get<std::size_t>();
  EXPECT_GE(cuts, 2u);
  ASSERT_TRUE(editor.document()->multicam);
  EXPECT_EQ(editor.document()->multicam->switches.size(), cuts);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Auto Cut");

  const ToolResult clear = call("clear_angles", {{"project", project.string()}, {"colours", true}});
  ASSERT_TRUE(clear.ok) << clear.text;
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Clear Angles");
  EXPECT_TRUE(!editor.document()->multicam || editor.document()->multicam->switches.empty());
  undo.undo();
  ASSERT_TRUE(editor.document()->multicam);
  EXPECT_EQ(editor.document()->multicam->switches.size(), cuts);
}

TEST_F(MulticamTools, OneCameraAnUnknownPresetAndNothingToClear) {
  const fs::path project = demo("One.brevn");
  const ToolResult one = call("multicam_autocut", {{"project", project.string()}});
  EXPECT_FALSE(one.ok);
  EXPECT_EQ(one.text, "This recording has one camera, so there is nothing to cut between.");
  const fs::path two = twoCameras();
  const ToolResult wild = call("multicam_autocut", {{"project", two.string()}, {"preset", "wild"}});
  EXPECT_FALSE(wild.ok);
  EXPECT_EQ(wild.text, "The preset must be calm, lively or tutorial.");
  const ToolResult nothing = call("clear_angles", {{"project", two.string()}});
  ASSERT_TRUE(nothing.ok) << nothing.text;
  EXPECT_EQ(nothing.text, "There are no camera angles to clear.");
}

}  // namespace
}  // namespace brevanto
