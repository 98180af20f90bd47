// set_effect and set_grade through the registry's dispatch on a copy of the example
// take open in an editor: the looks and grades each call leaves, one named undo step
// each, and the .cube files a grade takes: imported into the project when they read
// as tables, refused whole (nothing else of the call stored) when they do not, never
// read for a remote caller.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "ToolsFixture.h"
#include "model/looks/CubeLUT.h"
#include "model/looks/FrameEffectLook.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The identity table of the smallest size.
constexpr std::string_view kIdentityCube =
    "TITLE \"plain\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

class LookTools : public testing::ToolsTest {
 protected:
  // The override must run the base SetUp() itself. The picture is saved before the editor opens,
  // so it is part of the document from the start and costs no undo step.
  void SetUp() override {
    ToolsTest::SetUp();
    project = demo();
    EditDocument edit = savedEdit(project);
    testing::addCardPicture(edit);
    edit.save(project);
    editor = openedEditor(project, undo);
    ASSERT_TRUE(editor->document());
  }

  // Callers are a person unless a test passes another context, as the remote one does.
  ToolResult run(const std::string& tool, Json arguments, ToolCallContext context = ToolCallContext::person()) {
    arguments["project"] = project.string();
    return call(tool, std::move(arguments), std::move(context));
  }

  const EditDocument& edit() const { return *editor->document(); }
  // Empty both when the edit has no effect and when the stored value does not read as a look.
  std::optional<FrameEffectLook> effect() const {
    return edit().effect ? FrameEffectLook::read(edit().effect->value.get()) : std::nullopt;
  }

  fs::path project;
  // Declared before `editor` so that it outlives the editor opened on it.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor;
};

TEST_F(LookTools, EffectsAnswerWithTheirNames) {
  using K = FrameEffectLook::Kind;
  // The rows run in order on one document, and each builds on the last. The second passes no kind
  // and keeps riso; the third changes nothing, as both values have the wrong type; 7 is held to 1;
  // amount and colour carry over from ascii to glass. Six rows therefore make five steps.
  const struct {
    Json arguments;
    std::string answer;
    std::optional<K> kind;
    double amount;
    bool color;
    bool changes = true;  // values of the wrong type count as absent
  } steps[] = {
      {{{"kind", "riso"}}, "Effect: Riso print.", K::riso, 1, false},
      {{{"amount", 0.4}, {"color", true}}, "Effect: Riso print.", K::riso, 0.4, true},
      {{{"amount", "0.9"}, {"size", "big"}}, "Effect: Riso print.", K::riso, 0.4, true, false},
      {{{"kind", "ascii"}, {"amount", 7}}, "Effect: ASCII.", K::ascii, 1, true},
      {{{"kind", "glass"}}, "Effect: Fluted glass.", K::glass, 1, true},
      {{{"kind", "none"}, {"amount", 0.2}}, "No effect.", std::nullopt, 0, false},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.arguments.dump());
    const ToolResult r = run("set_effect", s.arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, s.answer);
    if (s.changes) ++step;
    EXPECT_EQ(undo.count(), step);
    // This holds for the row without a change too, since the step on top is then the earlier one.
    EXPECT_EQ(undo.undoText(), "Effect");
    ASSERT_EQ(effect().has_value(), s.kind.has_value());
    // After the removal there is no look left to compare.
    if (!s.kind) continue;
    EXPECT_EQ(effect()->kind, *s.kind);
    EXPECT_DOUBLE_EQ(effect()->amount, s.amount);
    EXPECT_EQ(effect()->color, s.color);
  }
  // Nothing to take away makes no step.
  const ToolResult again = run("set_effect", {{"kind", "none"}});
  EXPECT_EQ(again.text, "No effect.");
  EXPECT_EQ(undo.count(), step);

  // An amount alone was accepted in the table because riso was in place; with no effect left it is
  // refused until a kind is given.
  for (const auto& [arguments, sentence] : {std::pair{Json{{"amount", 0.5}}, "Pass `kind` first."},
                                            {Json{{"kind", "mosaic"}}, "Unknown effect mosaic."},
                                            {Json{{"kind", "Dither"}}, "Unknown effect Dither."}}) {
    const ToolResult r = run("set_effect", arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, sentence);
  }
  EXPECT_EQ(undo.count(), step);
}

TEST_F(LookTools, GradesOfTheCameraAndOfAnItem) {
  const ToolResult camera = run("set_grade", {{"look", "teal-orange"}, {"exposure", 5}, {"grain", 0.3}});
  ASSERT_TRUE(camera.ok) << camera.text;
  EXPECT_EQ(camera.text, "Graded the camera: Teal & orange.");
  EXPECT_EQ(undo.undoText(), "Colour");
  ASSERT_TRUE(edit().grade);
  // Exposure is held to its upper bound: 5 was asked for and 2 is stored.
  EXPECT_DOUBLE_EQ(edit().grade->exposure, 2);
  EXPECT_EQ(edit().grade->grain, 0.3);

  const ToolResult item = run("set_grade", {{"id", "i1"}, {"look", "none"}, {"contrast", 0.2}});
  ASSERT_TRUE(item.ok) << item.text;
  // The look "none" adds no name to the answer, but the contrast passed with it still makes a
  // grade.
  EXPECT_EQ(item.text, "Graded i1.");
  // Relies on i1 being the first item of the last track in the edit that SetUp() saved.
  const TrackItem& graded = edit().timeline.tracks.back().items.front();
  ASSERT_TRUE(graded.grade);
  EXPECT_DOUBLE_EQ(graded.grade->contrast, 0.2);

  // Without an id the call is about the camera, so the grade on i1 is not what is removed. This is
  // the third step after the two grades.
  const ToolResult cleared = run("set_grade", {{"clear", true}});
  EXPECT_EQ(cleared.text, "Grade removed.");
  EXPECT_FALSE(edit().grade);
  EXPECT_EQ(undo.count(), 3);

  const ToolResult none = run("set_grade", {{"id", "i9"}, {"look", "warm"}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "No item with that id.");
  EXPECT_EQ(undo.count(), 3);
}

TEST_F(LookTools, ACubeFileIsImportedIntoTheProject) {
  // The file lies outside the project, so the checks below can tell the imported copy from the
  // source.
  const fs::path cube = dir / "Looks" / "plain.cube";
  fs::create_directories(cube.parent_path());
  writeFileAtomically(cube, std::string(kIdentityCube));
  const ToolResult r = run("set_grade", {{"lut", cube.string()}, {"lut_amount", 0.6}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Graded the camera.");
  EXPECT_EQ(undo.undoText(), "Colour");
  ASSERT_TRUE(edit().grade);
  // The grade stores a path relative to the project, not the place the file came from, and the
  // copy there must match it byte for byte.
  EXPECT_EQ(edit().grade->lut, "assets/luts/plain.cube");
  EXPECT_EQ(edit().grade->lutAmount, 0.6);
  EXPECT_EQ(readFile(project / "assets" / "luts" / "plain.cube"), kIdentityCube);

  // "none" takes the file away and keeps the amount; nothing else left, no grade.
  const ToolResult off = run("set_grade", {{"lut", "none"}});
  EXPECT_EQ(off.text, "Grade removed.");
  EXPECT_FALSE(edit().grade);
  EXPECT_EQ(undo.count(), 2);
  undo.undo();
  // Taking the file away was a step of its own, so undoing it brings back the grade with its path.
  EXPECT_EQ(edit().grade->lut, "assets/luts/plain.cube");
}

TEST_F(LookTools, ACubeFileThatDoesNotReadStoresNothingOfTheCall) {
  const fs::path looks = dir / "Looks";
  fs::create_directories(looks);
  writeFileAtomically(looks / "flat.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  // Size 2 needs 2 x 2 x 2 = 8 rows and this table has 2, the two numbers given to wrongCount()
  // below.
  writeFileAtomically(looks / "short.cube", "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n");
  writeFileAtomically(looks / "notes.cube", "no table here\n");
  // Opening a named pipe for reading waits until something writes to it, so this case would hang
  // if the file's type were not checked before it is read.
  ASSERT_EQ(::mkfifo((looks / "pipe.cube").c_str(), 0600), 0);
  fs::create_directories(looks / "folder.cube");
  {
    // Larger than any table, though it holds nothing yet.
    std::ofstream(looks / "huge.cube").put('\n');
    // One byte over the limit. The temporary stream above is closed at the end of its own
    // statement, so its write cannot come after the resize.
    fs::resize_file(looks / "huge.cube", CubeLUT::kLargestFileBytes + 1);
  }
  const struct {
    const char* file;
    std::string says;  // a part of the sentence
  } cases[] = {
      {"flat.cube", CubeLUT::ParseError::oneDimensional().what()},
      {"short.cube", CubeLUT::ParseError::wrongCount(8, 2).what()},
      {"notes.cube", CubeLUT::ParseError::notCube().what()},
      {"pipe.cube", "not a regular file"},
      {"folder.cube", "folder"},
      {"huge.cube", "huge.cube"},
      {"missing.cube", "missing.cube"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The look and the exposure would be fine alone. Passing them beside the bad file shows that
    // the call is dropped as a whole, not only its table.
    const ToolResult r = run("set_grade", {{"lut", (looks / c.file).string()}, {"look", "warm"}, {"exposure", 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
  }
  EXPECT_EQ(undo.count(), 0);
  EXPECT_FALSE(edit().grade);
  // Not even the folder for tables may be created by a refused import.
  EXPECT_FALSE(fs::exists(project / "assets" / "luts"));
}

TEST_F(LookTools, ARemoteCallerNamesNoCubeFile) {
  const fs::path cube = dir / "Looks" / "plain.cube";
  fs::create_directories(cube.parent_path());
  writeFileAtomically(cube, std::string(kIdentityCube));
  const ToolCallContext remote = ToolCallContext::agent("Phone", true);
  // A readable file, a missing one and a path in the home folder all get the same sentence, so the
  // answer tells a remote caller nothing about which files exist.
  for (const fs::path& file : {cube, dir / "Looks" / "missing.cube", fs::path("~/plain.cube")}) {
    SCOPED_TRACE(file.string());
    const ToolResult r = run("set_grade", {{"lut", file.string()}, {"look", "warm"}}, remote);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "A LUT file can only be added on this computer.");
  }
  // The first path would have been imported for a person at the computer, so the missing folder
  // shows that the refusal came before any copying.
  EXPECT_FALSE(fs::exists(project / "assets" / "luts"));
  EXPECT_EQ(undo.count(), 0);
  // What is not a file stays open to them.
  const ToolResult look = run("set_grade", {{"lut", "none"}, {"look", "warm"}}, remote);
  ASSERT_TRUE(look.ok) << look.text;
  EXPECT_EQ(look.text, "Graded the camera: Warm.");
}

}  // namespace
}  // namespace brevanto
