// enhance_camera on copies of the example project: filmed with a drawn face (measured
// once, then only its amount changes, held to 0..1), filmed without a face (the
// stand-by values), and without a camera file (refused, except to switch it off);
// and the inspector's Enhance toggle running it through the real registry, with and
// without a camera.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include "ToolsFixture.h"
#include "capture/checks/ChecksTestSupport.h"
#include "editor/EditorWindowState.h"
#include "editor/inspector/CameraSection.h"
#include "editor/inspector/InspectorView.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Keeps the undo stack ahead of the editor that uses it, so the editor is destroyed first. Tests
// that open no editor read the tool's result from the saved edit instead.
class CameraEnhanceTool : public ToolsTest {
 protected:
  // The example project with a camera file: 7 s of a still picture, 4 pictures a second.
  fs::path filmed(bool face = true) {
    const fs::path project = demo();
    const fs::path still = dir / "still.png";
    // The face's rectangle is centred in the picture: 220 + 200 / 2 = 320 and 110 + 260 / 2 = 240,
    // half of 640 × 480. The other picture is one flat grey, with nothing in it to find.
    const QImage picture = face ? testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)) : [] {
      QImage plain(640, 480, QImage::Format_RGB32);
      plain.fill(QColor(90, 100, 110));
      return plain;
    }();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns a path.
    EXPECT_TRUE(picture.save(QString::fromStdString(still.string())));
    // Options before -i belong to the input, so the still is looped at 4 pictures a second, and -t
    // 7 ends the output after 28 of them. PNG is lossless, so the drawn colours are not altered by
    // compression.
    testing::ffmpeg({"-loop", "1", "-framerate", "4", "-i", still.string(), "-t", "7", "-vf", "format=rgb24", "-c:v",
                     "png", (project / "camera.mov").string()});
    return project;
  }

  // The fixture owns the editor, so the reference holds until the next call or the end of the
  // test.
  EditorModel& openEditor(const fs::path& project) {
    editor_ = openedEditor(project, undo);
    return *editor_;
  }

  QUndoStack undo;
  std::unique_ptr<EditorModel> editor_;
};

TEST_F(CameraEnhanceTool, MeasuresOnceThenChangesOnlyTheAmount) {
  const fs::path project = filmed();
  const Json at{{"project", project.string()}};
  const ToolResult first = call("enhance_camera", at);
  ASSERT_TRUE(first.ok) << first.text;
  const Json& answer = *first.structured;
  EXPECT_EQ(answer["enhanced"], true);
  EXPECT_EQ(answer["amount"], 1.0);
  EXPECT_EQ(answer["face_found"], true);
  const auto stored = savedEdit(project).cameraEnhance;
  ASSERT_TRUE(stored);
  EXPECT_GT(stored->faceWidth, 0);

  // Each row starts from the amount stored by the row before. Null stands for leaving the argument
  // out, which keeps 0.5; 1.7 and -0.2 are held to 1 and 0; the string "0.3" is no number, so the
  // 0 before it stays.
  const struct {
    Json amount;
    double stored;
  } amounts[] = {{0.5, 0.5}, {nullptr, 0.5}, {1.7, 1.0}, {-0.2, 0.0}, {"0.3", 0.0}};
  for (const auto& c : amounts) {
    Json arguments = at;
    if (!c.amount.is_null()) arguments["amount"] = c.amount;
    arguments["off"] = false;
    const ToolResult r = call("enhance_camera", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.structured->at("amount"), c.stored) << c.amount.dump();
    EXPECT_EQ(r.structured->at("key_light_stops"), answer["key_light_stops"]) << "measured once";
    // The first measurement with just the amount exchanged. Comparing the whole struct shows that
    // no other value moved.
    CameraEnhance expected = *stored;
    expected.amount = c.stored;
    EXPECT_EQ(savedEdit(project).cameraEnhance, expected);
  }

  const ToolResult off = call("enhance_camera", {{"project", project.string()}, {"off", true}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(*off.structured, (Json{{"enhanced", false}}));
  EXPECT_FALSE(savedEdit(project).cameraEnhance);
}

TEST_F(CameraEnhanceTool, WithoutAFaceStoresTheStandByValues) {
  const fs::path project = filmed(false);
  const ToolResult r = call("enhance_camera", {{"project", project.string()}, {"amount", 0.8}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.structured->at("face_found"), false);
  EXPECT_EQ(r.structured->at("key_light_stops"), 0.0);
  EXPECT_EQ(r.structured->at("shadows"), 0.2);
  EXPECT_EQ(r.structured->at("noise_reduction"), 0.015);
  // The answer gives some of the values and the saved edit holds more, so both are checked. The
  // amount is the caller's 0.8 and not a stand-by value.
  const auto stored = savedEdit(project).cameraEnhance;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->faceY, 0.4);
  EXPECT_EQ(stored->sharpness, 0.45);
  EXPECT_EQ(stored->amount, 0.8);
}

TEST_F(CameraEnhanceTool, ATakeWithoutACameraIsRefusedUnlessSwitchingOff) {
  const fs::path project = demo();
  const ToolResult r = call("enhance_camera", {{"project", project.string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "This take has no camera.");
  // The example project starts without an edit.json, so its absence shows that the refusal came
  // before any save.
  EXPECT_FALSE(fs::exists(project / "edit.json")) << "nothing written";
  const ToolResult off = call("enhance_camera", {{"project", project.string()}, {"off", true}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.structured->at("enhanced"), false);
}

// The inspector beside an open editor, its tools the application's registry.
struct Inspector {
  Inspector(EditorModel& model, ToolRegistry& tools) : view(&model, &state, model.undoStack()) {
    view.setTools(&tools);
    // This adds an undo step of its own, so a test that counts steps has to read the count after
    // building the Inspector.
    model.edit("Show Camera", nullptr, [](EditDocument& d) { d.bubble = defaultBubbleLook(); });
  }
  CameraSection& camera() { return *view.camera(); }
  // Switches enhance on and waits for the tool's answer.
  void enhance() {
    camera().enhance()->click();
    // The click only starts the tool. qWaitFor keeps the event loop running until the section
    // reports that it is done, for at most 30 seconds, whether the tool succeeded or was refused.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !camera().enhancing(); }, 30000));
  }
  // Must stay above the view, which receives its address in the constructor and is destroyed
  // before it.
  EditorWindowState state;
  InspectorView view;
};

TEST_F(CameraEnhanceTool, TheInspectorEnhancesThroughTheRegistry) {
  const fs::path project = filmed();
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  Inspector inspector(editor, registry());
  CameraSection& camera = inspector.camera();
  ASSERT_TRUE(camera.enhance()->isEnabled());
  inspector.enhance();
  ASSERT_TRUE(editor.document()->cameraEnhance);
  // The newest step on the stack, which carries the tool's name for the change and not the
  // inspector's earlier "Show Camera".
  EXPECT_EQ(undo.text(undo.count() - 1), QStringLiteral("Enhance Camera"));
  EXPECT_TRUE(camera.enhance()->isChecked());
  EXPECT_TRUE(camera.enhance()->isEnabled());
  EXPECT_TRUE(camera.showsRow(camera.enhanceAmount()));

  camera.enhance()->click();  // off
  // Waits for the document itself to lose the enhancement, since switching off also goes through
  // the tool and need not be finished when click() returns.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.document()->cameraEnhance; }, 30000));
  EXPECT_FALSE(camera.enhance()->isChecked());
  EXPECT_EQ(undo.text(undo.count() - 1), QStringLiteral("Remove Camera Enhance"));
}

TEST_F(CameraEnhanceTool, TheInspectorsEnhanceOnATakeWithoutACameraChangesNothing) {
  const fs::path project = demo();
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  Inspector inspector(editor, registry());
  // Taken after the Inspector has added its "Show Camera" step, so any difference later would come
  // from the refused tool.
  const int steps = undo.count();
  inspector.enhance();
  EXPECT_FALSE(editor.document()->cameraEnhance);
  EXPECT_EQ(undo.count(), steps);
  // The click had checked the box; after the refusal it must be back to off and usable, in line
  // with the unchanged document.
  EXPECT_FALSE(inspector.camera().enhance()->isChecked());
  EXPECT_TRUE(inspector.camera().enhance()->isEnabled());
}

}  // namespace
}  // namespace brevanto
