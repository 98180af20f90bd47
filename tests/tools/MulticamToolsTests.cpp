// The camera-angle tools on the example project made a two-camera take of 42 s with
// a sentence every 2.8 s: cuts made and taken away, each one undo step in an open
// editor, and what they refuse; the hand tools on the same take filmed by two
// cameras of one face, the second one's colour off.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <QMenu>

#include "StripTesting.h"
#include "ToolsFixture.h"
#include "capture/checks/ChecksTestSupport.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "editor/EditorWindowState.h"
#include "editor/ToolStripBinding.h"
#include "editor/toolstrip/ToolButtons.h"
#include "support/MediaFiles.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Calls the camera-angle tools and checks their answers, the edit they leave and the undo stack.
// twoCameras() writes a camera list, words and a one-segment edit; filmed() adds real video for
// the tests that need the files present or their colours measured. Without an editor the result is
// read from edit.json; after openEditor() the same calls land in the open document as undo steps,
// and the tests call saveNow() before they read the file. Some tests click entries of the tool
// strip, which reach the same tools through a callback.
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
    // 60 words 700 ms apart fill the 42 s: the last starts at 59 × 700 + 100 = 41400 and ends at
    // 41900. A full stop on words 3, 7, 11 and so on ends a sentence after 4 × 700 = 2800 ms.
    for (int k = 0; k < 60; ++k) {
      Word w;
      w.text = k % 4 == 3 ? "words." : "words";
      w.startMs = k * 700 + 100;
      w.endMs = w.startMs + 500;
      t.words.push_back(w);
    }
    t.save(project);
    EditDocument edit = savedEdit(project);
    // One segment over the entire take makes edit time and source time coincide, so a call with
    // output_ms 5000 is expected to store a switch at source 5000.
    edit.timeline.segments.resize(1);
    edit.timeline.segments[0].sourceStartMs = 0;
    edit.timeline.segments[0].sourceEndMs = 42000;
    edit.save(project);
    return project;
  }

  // The take with its two camera files: a still of a drawn face, 9 pictures a second
  // (so that the colour samples fall on pictures), the second camera's red dimmed.
  fs::path filmed() {
    const fs::path project = twoCameras();
    const fs::path face = dir / "face.png";
    EXPECT_TRUE(testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)).save(QString::fromStdString(face.string())));
    // The null filter passes the first file through as drawn, and rr=0.85 scales the red of the
    // second. PNG video in rgb24 is lossless and has no chroma subsampling, so the factor can be
    // measured back from the decoded pictures.
    for (const auto& [file, filter] : {std::pair{"camera.mov", "null"}, {"camera-2.mov", "colorchannelmixer=rr=0.85"}})
      testing::ffmpeg({"-loop", "1", "-framerate", "9", "-i", face.string(), "-t", "42", "-vf",
                       std::string(filter) + ",format=rgb24", "-c:v", "png", (project / file).string()});
    return project;
  }

  // The raw text of the file, so a refused call that rewrote the edit with equal content in
  // another form would still be noticed.
  static std::string editFile(const fs::path& project) { return readFile(project / "edit.json"); }

  // The project open in an editor with the test's undo stack, as the tools find it.
  EditorModel& openEditor(const fs::path& project) {
    // Replaces the editor opened before, so a reference returned by an earlier call is no longer
    // valid after this one.
    editor_ = openedEditor(project, undo);
    return *editor_;
  }

  // Outlives the editor that was opened with it, because members are destroyed in reverse order of
  // declaration.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor_;
};

TEST_F(MulticamTools, EachToolIsOneUndoStepInAnOpenEditor) {
  const fs::path project = twoCameras();
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  const ToolResult cut = call("multicam_autocut", {{"project", project.string()}, {"preset", "calm"}});
  ASSERT_TRUE(cut.ok) << cut.text;
  const auto cuts = cut.structured->at("cuts").get<std::size_t>();
  EXPECT_GE(cuts, 2u);
  ASSERT_TRUE(editor.document()->multicam);
  // The count in the answer and the switches in the document have to agree, so that a caller can
  // rely on the answer without listing the angles again.
  EXPECT_EQ(editor.document()->multicam->switches.size(), cuts);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Auto-cut Angles");

  const ToolResult clear = call("clear_angles", {{"project", project.string()}, {"colours", true}});
  ASSERT_TRUE(clear.ok) << clear.text;
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Clear Angles");
  // No multicam at all and one with an empty list both mean that no cut is left, so either passes.
  EXPECT_TRUE(!editor.document()->multicam || editor.document()->multicam->switches.empty());
  undo.undo();
  ASSERT_TRUE(editor.document()->multicam);
  EXPECT_EQ(editor.document()->multicam->switches.size(), cuts);
}

TEST_F(MulticamTools, OneCameraAnUnknownPresetAndNothingToClear) {
  const fs::path project = demo("One.brevn");
  const ToolResult one = call("multicam_autocut", {{"project", project.string()}});
  EXPECT_FALSE(one.ok);
  EXPECT_EQ(one.text, "This take has one camera. Record with Also record in the camera menu for more angles.");
  const fs::path two = twoCameras();
  // A preset of no name cuts as calm does.
  const ToolResult wild = call("multicam_autocut", {{"project", two.string()}, {"preset", "wild"}});
  ASSERT_TRUE(wild.ok) << wild.text;
  EXPECT_EQ(wild.structured->at("preset"), "calm");
  // Takes away the cuts of the call before, so that the next clear finds none; that one is
  // answered ok with a sentence and is no refusal.
  ASSERT_TRUE(call("clear_angles", {{"project", two.string()}}).ok);
  const ToolResult nothing = call("clear_angles", {{"project", two.string()}});
  ASSERT_TRUE(nothing.ok) << nothing.text;
  EXPECT_EQ(nothing.text, "The main camera shows throughout.");
}

// An edit too short for a cut-away: the cuts made by hand go all the same, so that
// the edit holds as many cuts as the answer says.
TEST_F(MulticamTools, AutoCutsReplaceEarlierCutsAlsoWhenThereAreNone) {
  const fs::path project = filmed();
  EditDocument edit = savedEdit(project);
  // The edit alone is shortened to 6 s; the manifest still gives the take 42 s.
  edit.timeline.segments[0].sourceEndMs = 6000;
  edit.save(project);
  ASSERT_TRUE(call("set_angle", {{"project", project.string()}, {"camera", "camera-2.mov"}, {"source_ms", 1000}}).ok);
  // No editor is open in this test, so the tools work on the saved edit and the result is read
  // from there.
  ASSERT_TRUE(savedEdit(project).multicam);
  ASSERT_EQ(savedEdit(project).multicam->switches.size(), 1u);
  const ToolResult cut = call("multicam_autocut", {{"project", project.string()}});
  ASSERT_TRUE(cut.ok) << cut.text;
  EXPECT_EQ(cut.structured->at("cuts"), 0);
  const auto after = savedEdit(project).multicam;
  EXPECT_TRUE(!after || after->switches.empty()) << "the cut made by hand is gone";
  // Nothing to replace: no step at all.
  const std::string before = readFile(project / "edit.json");
  ASSERT_TRUE(call("multicam_autocut", {{"project", project.string()}}).ok);
  EXPECT_EQ(readFile(project / "edit.json"), before);
}

TEST_F(MulticamTools, RecipesPassAOneCameraTakeWithIfSeveral) {
  // The example take has no transcript words here and one camera: the camera counts first.
  const fs::path project = demo("One.brevn");
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  const ToolResult skipped = call("multicam_autocut", {{"project", project.string()}, {"if_several", true}});
  ASSERT_TRUE(skipped.ok) << skipped.text;
  // The object is compared as a whole, so a further field in the answer would fail as well.
  EXPECT_EQ(*skipped.structured, (Json{{"cuts", 0}, {"skipped", "one camera"}}));
  EXPECT_EQ(undo.count(), 0);
  // The number 0 does not switch the flag on, so the call is refused as it is for one camera
  // without the flag.
  const ToolResult refused = call("multicam_autocut", {{"project", project.string()}, {"if_several", 0}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(undo.count(), 0);
}

TEST_F(MulticamTools, PresetsSetHowOftenTheCutsCome) {
  const fs::path project = twoCameras();
  std::map<std::string, std::int64_t> cuts;
  for (const std::string preset : {"calm", "lively", "tutorial"}) {
    // There is no clearing between the runs: an auto-cut replaces the cuts of the one before, so
    // the count belongs to this preset alone.
    const ToolResult result = call("multicam_autocut", {{"project", project.string()}, {"preset", preset}});
    ASSERT_TRUE(result.ok) << preset << ": " << result.text;
    EXPECT_EQ(result.structured->at("preset"), preset);
    cuts[preset] = result.structured->at("cuts").get<std::int64_t>();
  }
  EXPECT_GT(cuts["lively"], cuts["calm"]);
  // Leaving the preset out has to give the same name and the same number of cuts as asking for
  // calm.
  const ToolResult plain = call("multicam_autocut", {{"project", project.string()}});
  ASSERT_TRUE(plain.ok) << plain.text;
  EXPECT_EQ(plain.structured->at("preset"), "calm");
  EXPECT_EQ(plain.structured->at("cuts"), cuts["calm"]);
}

TEST_F(MulticamTools, ListAnglesPutsTheMainCameraFirstWithItsNameKindAndSize) {
  const fs::path project = demo();
  Manifest m = Manifest::load(project);
  Manifest::CameraInfo phone, main, desk;
  phone.file = "camera-2.mov";
  phone.name = "Ana's iPhone";
  phone.isContinuity = true;
  phone.size = {1920, 1080};
  phone.stalls = std::vector<Manifest::Stall>{{1.5, 2.5}};
  main.file = "camera.mov";
  main.name = "FaceTime HD";
  main.isMain = true;
  main.size = {0, 720};  // a side not recorded: the edit's own size
  desk.file = "camera-3.mov";
  desk.name = "Desk View";
  desk.isDeskView = true;
  desk.size = {1280, 720};
  // The main camera is second here, so the answer has to move it to the front while the phone
  // stays ahead of the desk view.
  m.cameras = std::vector<Manifest::CameraInfo>{phone, main, desk};
  m.write(project);
  // A few bytes are enough: listing and switching accept a file whose contents are no video, as
  // long as it is there.
  for (const char* file : {"camera.mov", "camera-2.mov", "camera-3.mov"}) writeFileAtomically(project / file, "frames");

  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  const ToolResult listed = call("list_angles", {{"project", project.string()}});
  ASSERT_TRUE(listed.ok) << listed.text;
  const Json& angles = listed.structured->at("angles");
  ASSERT_EQ(angles.size(), 3u);
  EXPECT_EQ(angles[0]["file"], "camera.mov");
  EXPECT_EQ(angles[0]["main"], true);
  EXPECT_EQ(angles[0]["kind"], "camera");
  // With one side recorded as 0 the other is not used either: 0 × 720 is answered with the edit's
  // render size, worked out from the screen size and rounded to whole pixels.
  const CanvasStyle::Size output = editor.document()->canvas.renderSize(
      {static_cast<double>(m.screenSize.width), static_cast<double>(m.screenSize.height)});
  EXPECT_EQ(angles[0]["size"], (Json{{"width", std::llround(output.width)}, {"height", std::llround(output.height)}}));
  EXPECT_EQ(angles[1]["name"], "Ana's iPhone");
  EXPECT_EQ(angles[1]["kind"], "iPhone");
  EXPECT_EQ(angles[1]["size"], (Json{{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(angles[1]["stalls"], Json::parse("[[1.5, 2.5]]"));
  EXPECT_EQ(angles[2]["kind"], "Desk View");
  EXPECT_EQ(listed.structured->at("cuts"), Json::array());
  EXPECT_EQ(listed.structured->at("colour_matched"), Json::array());
  EXPECT_EQ(listed.structured->at("offsets_ms"), Json::object());

  // A name is found in the cameras' names, any case; an empty one names none.
  const ToolResult phoneShown =
      call("set_angle", {{"project", project.string()}, {"camera", "iphone"}, {"source_ms", 1000}});
  ASSERT_TRUE(phoneShown.ok) << phoneShown.text;
  const ToolResult blank = call("set_angle", {{"project", project.string()}, {"camera", ""}, {"source_ms", 2000}});
  EXPECT_FALSE(blank.ok);
  // Agents see the listing tool by its grouped name.
  EXPECT_EQ(blank.text, "No camera  in this take; see angles(action: list).");
  // The blank name was refused and left no step, so the one step is the switch to the phone.
  EXPECT_EQ(undo.count(), 1);

  const ToolResult after = call("list_angles", {{"project", project.string()}});
  ASSERT_TRUE(after.ok) << after.text;
  ASSERT_EQ(after.structured->at("cuts").size(), 1u);
  // The cut holds the file that the name stood for, not the text "iphone" that was passed.
  EXPECT_EQ(after.structured->at("cuts")[0]["camera"], "camera-2.mov");
  EXPECT_EQ(after.structured->at("cuts")[0]["source_ms"], 1000);
  EXPECT_EQ(undo.count(), 1);
}

TEST_F(MulticamTools, TheFamilyIsSixRemoteToolsOnlyTheListReadOnly) {
  std::vector<std::string> names;
  for (const AgentTool& tool : multicamTools(host)) {
    names.push_back(tool.name);
    // Comparing the two sides checks both directions: the list must be read-only, and a tool that
    // changes the edit must not claim to be.
    EXPECT_EQ(tool.readOnly, tool.name == "list_angles") << tool.name;
    EXPECT_TRUE(tool.remote) << tool.name;
    EXPECT_FALSE(tool.confirm) << tool.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"list_angles", "set_angle", "set_angle_offset", "multicam_autocut",
                                             "match_colors", "clear_angles"}));
}

TEST_F(MulticamTools, ACameraTrackWithoutACameraListIsOneAngleAndAScreenTakeNone) {
  const fs::path project = demo();
  const ToolResult screen = call("list_angles", {{"project", project.string()}});
  ASSERT_TRUE(screen.ok) << screen.text;
  Manifest m = Manifest::load(project);
  const bool hasCamera = std::ranges::find(m.tracks, ProjectBundle::Track::camera) != m.tracks.end();
  // The test does not assume whether the example take has a camera track. Without one the first
  // answer must list no angles, and the track is added; with one the first answer is checked for
  // ok and no further.
  if (!hasCamera) {
    EXPECT_EQ(screen.structured->at("angles"), Json::array());
    m.tracks.push_back(ProjectBundle::Track::camera);
  }
  // With no camera list to take names from, the single angle gets its name from this field and
  // camera.mov as its file.
  m.cameraName = "Studio cam";
  m.write(project);
  const ToolResult one = call("list_angles", {{"project", project.string()}});
  ASSERT_TRUE(one.ok) << one.text;
  ASSERT_EQ(one.structured->at("angles").size(), 1u);
  EXPECT_EQ(one.structured->at("angles")[0]["file"], "camera.mov");
  EXPECT_EQ(one.structured->at("angles")[0]["name"], "Studio cam");
  EXPECT_EQ(one.structured->at("angles")[0]["main"], true);
}

TEST_F(MulticamTools, HandToolsAreEachOneNamedUndoStepSavedToTheEdit) {
  const fs::path project = filmed();
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  // Saving comes first so that the file holds the current document. An edit without multicam is
  // read as an empty one, which spares the checks below a test for null.
  const auto saved = [&] {
    EXPECT_TRUE(editor.saveNow());
    return savedEdit(project).multicam.value_or(Multicam{});
  };

  // An end makes two switches: at 5000 to camera-2.mov with camera.mov as its partner, and at 9000
  // back to camera.mov. No layout is passed with the partner, and the answer names sideBySide.
  const ToolResult angle = call("set_angle", {{"project", project.string()},
                                              {"camera", "camera-2.mov"},
                                              {"output_ms", 5000},
                                              {"until_output_ms", 9000},
                                              {"with", "camera.mov"}});
  ASSERT_TRUE(angle.ok) << angle.text;
  EXPECT_EQ(angle.text, "Showing camera-2.mov with camera.mov (sideBySide) from 5000 ms to 9000 ms.");
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Switch Angle");
  Multicam plan = saved();
  ASSERT_EQ(plan.switches.size(), 2u);
  EXPECT_EQ(plan.switches[0].sourceMs, 5000);
  EXPECT_EQ(plan.switches[0].camera, "camera-2.mov");
  EXPECT_EQ(plan.switches[0].partner, std::optional<std::string>("camera.mov"));
  EXPECT_EQ(plan.switches[1].sourceMs, 9000);
  EXPECT_EQ(plan.switches[1].camera, "camera.mov");

  // The fraction is kept in the edit but cut off in the sentence, so 12.6 is stored and 12 is
  // answered; rounding would have given 13.
  const ToolResult nudge =
      call("set_angle_offset", {{"project", project.string()}, {"camera", "camera-2.mov"}, {"offset_ms", 12.6}});
  ASSERT_TRUE(nudge.ok) << nudge.text;
  EXPECT_EQ(nudge.text, "camera-2.mov is 12 ms off the main camera.");
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Nudge Camera Sync");
  plan = saved();
  EXPECT_EQ(plan.offset("camera-2.mov"), 12.6);
  // The nudge writes to the same multicam as the switches and has to leave both of them in place.
  EXPECT_EQ(plan.switches.size(), 2u);

  const ToolResult match = call("match_colors", {{"project", project.string()}});
  ASSERT_TRUE(match.ok) << match.text;
  EXPECT_EQ(undo.count(), 3);
  EXPECT_EQ(undo.undoText(), "Match Colours");
  const Json& matched = match.structured->at("matched");
  // Two cameras give one row, since the main camera is what the other is matched to and gets no
  // gains of its own.
  ASSERT_EQ(matched.size(), 1u) << matched.dump();
  EXPECT_EQ(matched[0].at("camera"), "camera-2.mov");
  // The second camera's red was dimmed to 0.85: its gain undoes that, the rest stays.
  EXPECT_NEAR(matched[0].at("red").get<double>(), 1 / 0.85, 0.03);
  EXPECT_NEAR(matched[0].at("green").get<double>(), 1, 0.03);
  EXPECT_NEAR(matched[0].at("blue").get<double>(), 1, 0.03);
  plan = saved();
  ASSERT_TRUE(plan.color.contains("camera-2.mov"));
  // Exact equality, because the answer must report the very gain that was stored and not a rounded
  // copy.
  EXPECT_EQ(plan.color.at("camera-2.mov").red, matched[0].at("red").get<double>());
  EXPECT_FALSE(plan.color.contains("camera.mov"));

  // Turning the match off drops the gains alone; the two switches and the offset of 12.6 in the
  // same multicam have to survive it.
  const ToolResult off = call("match_colors", {{"project", project.string()}, {"off", true}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.structured->at("matched"), Json::array());
  EXPECT_EQ(undo.count(), 4);
  plan = saved();
  EXPECT_TRUE(plan.color.empty());
  EXPECT_EQ(plan.switches.size(), 2u);
  EXPECT_EQ(plan.offset("camera-2.mov"), 12.6);

  undo.undo();
  ASSERT_TRUE(editor.document()->multicam);
  EXPECT_TRUE(editor.document()->multicam->color.contains("camera-2.mov"));
}

TEST_F(MulticamTools, ColoursAreNotMatchedForADeskViewAndEarlierGainsStay) {
  const fs::path project = filmed();
  // A copy of the dimmed camera has the same colour error as the original, so if it gets no gains
  // the reason is its kind and not a lack of anything to correct.
  fs::copy_file(project / "camera-2.mov", project / "desk.mov");
  Manifest m = Manifest::load(project);
  Manifest::CameraInfo desk;
  desk.file = "desk.mov";
  desk.isDeskView = true;
  m.cameras->push_back(desk);
  m.write(project);
  EditDocument edit = savedEdit(project);
  Multicam earlier;
  // Gains for a file that is no camera of this take. They stay in the edit unchanged and are
  // reported beside the newly measured ones.
  earlier.color["gone.mov"] = Multicam::ColorFix{1.2, 1, 0.9};
  edit.multicam = earlier;
  edit.save(project);

  const ToolResult match = call("match_colors", {{"project", project.string()}});
  ASSERT_TRUE(match.ok) << match.text;
  std::set<std::string> cameras;
  for (const auto& row : match.structured->at("matched")) cameras.insert(row.at("camera").get<std::string>());
  EXPECT_EQ(cameras, (std::set<std::string>{"camera-2.mov", "gone.mov"}));
  const auto plan = savedEdit(project).multicam;
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->color.contains("desk.mov"));
  EXPECT_EQ(plan->color.at("gone.mov"), (Multicam::ColorFix{1.2, 1, 0.9}));
}

TEST_F(MulticamTools, OffsetsAreHeldToTwoSecondsAndZeroRemovesTheEntry) {
  const fs::path project = filmed();
  struct Case {
    Json offset;
    double stored;
    std::string answer;
  };
  // Offsets are held to the range from -2000 to 2000: 5000 becomes 2000 and -2500 becomes -2000,
  // while -33 passes unchanged. The sentence gives the value that was stored, not the one that was
  // asked for.
  const std::vector<Case> cases{{5000, 2000, "camera-2.mov is 2000 ms off the main camera."},
                                {-2500, -2000, "camera-2.mov is -2000 ms off the main camera."},
                                {-33, -33, "camera-2.mov is -33 ms off the main camera."}};
  for (const auto& c : cases) {
    const ToolResult r =
        call("set_angle_offset", {{"project", project.string()}, {"camera", "camera-2.mov"}, {"offset_ms", c.offset}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, c.answer);
    const auto plan = savedEdit(project).multicam;
    ASSERT_TRUE(plan && plan->offsets) << c.offset;
    EXPECT_EQ(plan->offsets->at("camera-2.mov"), c.stored);
  }
  const ToolResult reset =
      call("set_angle_offset", {{"project", project.string()}, {"camera", "camera-2.mov"}, {"offset_ms", 0}});
  ASSERT_TRUE(reset.ok) << reset.text;
  EXPECT_EQ(reset.text, "camera-2.mov is 0 ms off the main camera.");
  const auto plan = savedEdit(project).multicam;
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->offsets) << "the last offset gone leaves no offsets at all";
  // A camera without an entry has an offset of 0, so removing the entry reads the same as storing
  // a zero.
  EXPECT_EQ(plan->offset("camera-2.mov"), 0);
}

// Angle › Sync and set_angle_offset agree on the camera the others are lined up
// against: camera.mov whenever the take has it (the picture shown where no cut says
// otherwise), whichever camera the list flags as main; else the flagged one. Each
// nudge the menu offers lands, and the reference is refused.
TEST_F(MulticamTools, SyncNudgesEveryCameraButTheReferenceWhicheverTheListFlagsAsMain) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> cameras;  // file, flagged main
    std::string reference, nudged;
  };
  const std::vector<Case> cases{
      {"camera.mov flagged main", {{"camera.mov", true}, {"camera-2.mov", false}}, "camera.mov", "camera-2.mov"},
      {"another camera flagged main", {{"front.mov", true}, {"camera.mov", false}}, "camera.mov", "front.mov"},
      {"no camera.mov", {{"front.mov", true}, {"top.mov", false}}, "front.mov", "top.mov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The project is built anew for the case and its camera list is then replaced; the words and
    // the 42 s edit stay as twoCameras() made them.
    const fs::path project = twoCameras();
    Manifest m = Manifest::load(project);
    std::vector<Manifest::CameraInfo> cameras;
    for (const auto& [file, isMain] : c.cameras) {
      Manifest::CameraInfo camera;
      camera.file = file;
      // The name is the file up to its dot, so front.mov is called "front"; the menu titles looked
      // up below are derived in the same way.
      camera.name = file.substr(0, file.find('.'));
      camera.isMain = isMain;
      cameras.push_back(camera);
      writeFileAtomically(project / file, "pictures");
    }
    m.cameras = cameras;
    m.write(project);
    EXPECT_EQ(Multicam::referenceFile(m), c.reference);

    EditorModel& editor = openEditor(project);
    ASSERT_TRUE(editor.document());
    EditorWindowState state;
    std::vector<ToolResult> answers;
    // The strip's calls are passed on as a person's and their answers kept, so that the test can
    // check that one click made exactly one call and what it said.
    ToolStripBinding binding(editor, state, undo, [&](const std::string& name, const Json& arguments) {
      answers.push_back(testing::callTool(registry(), name, arguments, ToolCallContext::person()));
    });
    std::unique_ptr<EditToolStrip> strip(binding.makeStrip());
    QMenu* menu = strip->button(ToolEntryID::angle)->menu();
    const QString nudged = QString::fromStdString(c.nudged.substr(0, c.nudged.find('.')));
    const QString reference = QString::fromStdString(c.reference.substr(0, c.reference.find('.')));
    EXPECT_NE(testing::openedEntry(menu, nudged, true), nullptr) << "listed under Sync";
    EXPECT_EQ(testing::openedEntry(menu, reference + QStringLiteral(" (+33 ms)"), true), nullptr);
    QAction* later = testing::openedEntry(menu, QStringLiteral("Picture Later by a Frame"));
    ASSERT_NE(later, nullptr);
    later->trigger();
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_TRUE(answers[0].ok) << answers[0].text;
    EXPECT_EQ(answers[0].text, c.nudged + " is 33 ms off the main camera.");
    ASSERT_TRUE(editor.document()->multicam);
    EXPECT_EQ(editor.document()->multicam->offset(c.nudged), 33);
    // The title follows the stored offset: the entry that was listed as "front" before the click
    // is now found as "front (+33 ms)".
    EXPECT_NE(testing::openedEntry(menu, nudged + QStringLiteral(" (+33 ms)"), true), nullptr);

    // The menu and the tool must agree on the reference, so the camera that the strip does not
    // nudge is refused when the tool is called directly.
    const ToolResult refused =
        call("set_angle_offset", {{"project", project.string()}, {"camera", c.reference}, {"offset_ms", 33}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "The main camera is the reference; nudge the other angles.");
    editor_.reset();
    fs::remove_all(project);  // the next case's take goes where this one was
  }
}

// A start far past the take is kept as given and answered as a whole number held at
// the largest the answer takes; an end in edit time past the edit ends with the edit.
TEST_F(MulticamTools, AStartPastTheTakeIsKeptAndAnsweredWithinBounds) {
  const fs::path project = filmed();
  struct Case {
    Json arguments;
    std::string answer;
    double storedMs;
  };
  // The answer is held to ±9 × 10^18, which fits a 64-bit integer, whose largest value is about
  // 9.22 × 10^18; converting 1e300 itself to one is undefined in C++. The edit keeps 1e300 and
  // 1234.9 in full, although 1234 is answered. Given as edit time, 1e300 becomes the end of the
  // edit, 42000.
  const std::vector<Case> cases{
      {{{"source_ms", 1e300}}, "Showing camera-2.mov from 9000000000000000000 ms.", 1e300},
      {{{"source_ms", -1e300}}, "Showing camera-2.mov from -9000000000000000000 ms.", -1e300},
      {{{"source_ms", 1234.9}}, "Showing camera-2.mov from 1234 ms.", 1234.9},
      {{{"output_ms", 1e300}}, "Showing camera-2.mov from 42000 ms.", 42000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // The switches of the last case go first, so that the search by camera below finds the one
    // made by this case.
    ASSERT_TRUE(call("clear_angles", {{"project", project.string()}}).ok);
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    arguments["camera"] = "camera-2.mov";
    const ToolResult r = call("set_angle", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, c.answer);
    const Multicam plan = savedEdit(project).multicam.value_or(Multicam{});
    const auto stored = std::ranges::find(plan.switches, std::string("camera-2.mov"), &Multicam::Switch::camera);
    ASSERT_NE(stored, plan.switches.end());
    EXPECT_EQ(stored->sourceMs, c.storedMs);
    const ToolResult listed = call("list_angles", {{"project", project.string()}});
    ASSERT_TRUE(listed.ok) << listed.text;
    // The list gives whole numbers even where the edit stores 1234.9 or 1e300, so a reader can
    // take the field as an integer.
    for (const Json& cut : listed.structured->at("cuts")) EXPECT_TRUE(cut.at("source_ms").is_number_integer());
  }
}

TEST_F(MulticamTools, HandToolsRefuseAndLeaveTheEditAsItWas) {
  const fs::path project = filmed();
  // Read once here and compared after the last call, so a write by one of the refused calls in
  // between shows up at the end.
  const std::string before = editFile(project);
  struct Case {
    std::string tool;
    Json arguments;
    std::string refusal;
  };
  // A partner given as `with` is looked up like the camera itself, and one unknown name refuses
  // the whole call, so no switch without its partner is stored.
  const std::vector<Case> cases{
      {"set_angle",
       {{"camera", "Balcony"}, {"source_ms", 1000}},
       "No camera Balcony in this take; see angles(action: list)."},
      {"set_angle",
       {{"camera", "camera-2.mov"}, {"source_ms", 1000}, {"with", "Balcony"}},
       "No camera Balcony in this take; see angles(action: list)."},
      {"set_angle", {{"camera", "camera-2.mov"}}, "Pass `output_ms` or `source_ms`."},
      // What a reader makes of 1e400: the edit file could not keep it.
      {"set_angle",
       {{"camera", "camera-2.mov"}, {"source_ms", std::numeric_limits<double>::infinity()}},
       "`source_ms` must be a number of milliseconds."},
      {"set_angle_offset",
       {{"camera", "Balcony"}, {"offset_ms", 40}},
       "No camera Balcony in this take; see angles(action: list)."},
      {"set_angle_offset",
       {{"camera", "camera.mov"}, {"offset_ms", 40}},
       "The main camera is the reference; nudge the other angles."},
  };
  for (const auto& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult r = call(c.tool, arguments);
    EXPECT_FALSE(r.ok) << c.tool << " " << c.arguments.dump();
    EXPECT_EQ(r.text, c.refusal) << c.tool << " " << c.arguments.dump();
  }
  // A camera the manifest names whose file is not in the take.
  fs::remove(project / "camera-2.mov");
  // The manifest still lists the camera, so its name is found and the refusal is about the file.
  // Switching and nudging give the same sentence.
  const std::string missing = "The camera file camera-2.mov is missing from this take, so it cannot be shown.";
  const ToolResult shown =
      call("set_angle", {{"project", project.string()}, {"camera", "camera-2.mov"}, {"source_ms", 0}});
  EXPECT_FALSE(shown.ok);
  EXPECT_EQ(shown.text, missing);
  const ToolResult nudged =
      call("set_angle_offset", {{"project", project.string()}, {"camera", "camera-2.mov"}, {"offset_ms", 40}});
  EXPECT_FALSE(nudged.ok);
  EXPECT_EQ(nudged.text, missing);
  EXPECT_EQ(editFile(project), before);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A frame of the edit as the player and the export draw it, 320 × 180.
QImage frameAt(const fs::path& project, const EditDocument& edit, double ms) {
  // The manifest is read from the project folder, but the edit is the one passed in, so a document
  // not yet saved or an earlier copy can be drawn too.
  const ProjectBundle bundle{project};
  const BuiltComposition built = buildComposition(bundle, Manifest::load(project), edit);
  CompositionReader::Options options;
  options.size = RenderContext{320, 180};
  CompositionReader reader(built, options);
  // Stays null when no picture arrives: a failed ASSERT inside the callback leaves the callback
  // and not this function, so the caller receives a null image.
  QImage frame;
  reader.read({MediaTime::fromMs(ms)}, [&](std::size_t, const RenderResult& r) {
    ASSERT_TRUE(r.frame) << (r.error ? r.error->what() : "no frame");
    const ComposedFrame& f = *r.frame;
    // This constructor wraps the composed pixels without copying them, and the conversion to
    // another format makes the copy that outlives the frame. The row length is passed along
    // because rows may be longer than width × 4 bytes.
    frame = QImage(f.pixels(), f.width, f.height, static_cast<qsizetype>(f.bytesPerRow), QImage::Format_RGBA8888)
                .convertToFormat(QImage::Format_RGB32);
  });
  return frame;
}

// The mean difference of two frames' channels over a part of them.
double meanDifference(const QImage& a, const QImage& b, const QRect& part) {
  double sum = 0;
  // bottom() and right() of a QRect are its last row and column, hence <=: QRect(0, 0, 320, 40)
  // covers rows 0 to 39. The part has to lie inside both images.
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  // The sum holds three channels for each pixel. If red differs by 6 throughout and green and blue
  // agree, the result is 6 / 3 = 2.
  return sum / (3.0 * part.width() * part.height());
}

// The strip's Angle entries on the filmed take, through the application's tools:
// each is one step that undoes; then the switch, the nudge and the colour match are
// in edit.json, and a frame drawn from the edit shows the second camera and a blur.
TEST_F(MulticamTools, AngleEntriesOfTheStripAreOneStepEachAndShowInTheFrame) {
  const fs::path project = filmed();
  Manifest m = Manifest::load(project);
  (*m.cameras)[0].name = "Front";
  (*m.cameras)[1].name = "Side";
  // A screen to draw, and no sound: the frame needs only the pictures.
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
  // The sizes are those of the files: 320 × 200 for the screen made below, 640 × 480 for the drawn
  // face.
  m.screenSize = {320, 200};
  m.cameraSize = {640, 480};
  m.write(project);
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x336699:s=320x200:r=9", "-t", "42", "-c:v", "png",
                   (project / "screen.mov").string()});
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  EditorWindowState state;
  std::vector<ToolResult> answers;
  // callTool hands back the finished result, so by the time trigger() returns the tool has run and
  // the document can be compared at once, even after a colour match.
  ToolStripBinding binding(editor, state, undo, [&](const std::string& name, const Json& arguments) {
    answers.push_back(testing::callTool(registry(), name, arguments, ToolCallContext::person()));
  });
  std::unique_ptr<EditToolStrip> strip(binding.makeStrip());
  ASSERT_TRUE(strip->model().entry(ToolEntryID::angle)->isShown) << "two cameras";
  QMenu* menu = strip->button(ToolEntryID::angle)->menu();
  // The entries act from the playhead, so a camera row clicked here switches at 5000 ms; the
  // checks at 3000 and 6000 further down lie on either side of it.
  editor.seek(5000);

  int clicked = 0, changed = 0;
  std::vector<std::string> names;
  for (QAction* action : testing::openedEntries(menu)) {
    SCOPED_TRACE(action->text().toStdString());
    const EditDocument before = *editor.document();
    // The index counts the steps in effect. The count would not do, because a step that was undone
    // stays on the stack until the next one replaces it.
    const int steps = undo.index();
    action->trigger();
    ++clicked;
    // A click that leaves the document equal has to leave the stack alone too, and there is then
    // nothing to undo.
    if (*editor.document() == before) {
      EXPECT_EQ(undo.index(), steps);
      continue;
    }
    ++changed;
    EXPECT_EQ(undo.index(), steps + 1);
    names.push_back(undo.text(undo.index() - 1).toStdString());
    ASSERT_TRUE(editor.saveNow());
    // Reading the file back must give an equal document, which shows that no part of the change is
    // lost on the way to edit.json.
    EXPECT_EQ(savedEdit(project), *editor.document());
    // Undone at once so that the next entry is tried on the same edit; cuts or gains left behind
    // would change what the later entries have to do.
    undo.undo();
    EXPECT_EQ(*editor.document(), before);
  }
  for (const ToolResult& answer : answers) EXPECT_TRUE(answer.ok) << answer.text;
  // Two camera rows, two pairings, two nudges (Reset waits for an offset), three
  // auto-cuts and Match Colours ("Main Camera Throughout" waits for cuts).
  EXPECT_EQ(clicked, 10);
  EXPECT_GE(changed, 8) << "the main camera's row at the start changes nothing";
  for (const char* name : {"Switch Angle", "Nudge Camera Sync", "Auto-cut Angles", "Match Colours"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

  // The second camera from the playhead, shown full frame, nudged a frame later.
  editor.apply({EditOp::Layout{editor.document()->timeline.segments[0].id, SegmentLayout::camera}}, "Layout", &undo);
  // A failed ASSERT in here ends the lambda alone, so a missing entry is reported with its title
  // and the test carries on to its next check.
  const auto click = [&](const QString& title) {
    QAction* entry = testing::openedEntry(menu, title);
    ASSERT_TRUE(entry) << title.toStdString();
    entry->trigger();
  };
  click(QStringLiteral("2  Side"));
  click(QStringLiteral("Picture Later by a Frame"));
  ASSERT_TRUE(editor.saveNow());
  Multicam plan = savedEdit(project).multicam.value_or(Multicam{});
  // The two times lie a second after and two seconds before the switch at 5000, so both the new
  // camera and the one it replaced are checked.
  EXPECT_EQ(plan.camera(6000), "camera-2.mov");
  EXPECT_EQ(plan.camera(3000), "camera.mov");
  EXPECT_EQ(plan.offset("camera-2.mov"), 33);
  EXPECT_NE(testing::openedEntry(menu, QStringLiteral("Side (+33 ms)"), true), nullptr) << "the Sync section's title";
  QAction* mark = testing::openedEntry(menu, QString::fromUtf8("2  Side  \u2713"));
  EXPECT_TRUE(mark) << "the camera shown at the playhead is ticked";

  // The frame after the switch is the second camera: its red is dimmed by 0.85.
  const EditDocument switched = *editor.document();
  const QImage before = frameAt(project, switched, 3000), after = frameAt(project, switched, 6000);
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  // No gains are stored at this point, so the dimming is still visible. Red is compared as a ratio
  // because the second camera's is a fraction of the first's, whereas green should be the same to
  // within 4 levels.
  const QColor main = before.pixelColor(16, 90), side = after.pixelColor(16, 90);  // the wall beside the face
  EXPECT_NEAR(side.redF() / main.redF(), 0.85, 0.05) << testing::describe(main) << " " << testing::describe(side);
  EXPECT_NEAR(side.green(), main.green(), 4);

  // A blur from the playhead covers the middle of the frame and nothing else.
  editor.seek(6000);
  QAction* blur = testing::openedEntry(strip->button(ToolEntryID::hide)->menu(), "Blur");
  ASSERT_TRUE(blur);
  blur->trigger();
  ASSERT_NE(*editor.document(), switched);
  // Both frames are taken half a second after the playhead where the blur was added, and the blur
  // is the one difference between the two edits, so what differs in the pictures comes from it.
  const QImage blurred = frameAt(project, *editor.document(), 6500), plain = frameAt(project, switched, 6500);
  testing::saveScreenshot(blurred, "angle-switched-camera-blurred");
  // On 320 × 180 the box is 96 × 27 and starts at 160 - 48 = 112 and 90 - 13 = 77, with 13.5
  // rounded down. Taking 4 pixels off the sides and 3 off the top and bottom leaves 88 × 21 from
  // (116, 80), clear of the box's own edge.
  const QRect box(160 - 48 + 4, 90 - 13 + 3, 96 - 8, 27 - 6);  // inside the centred 0.3 × 0.15 box
  EXPECT_GT(meanDifference(blurred, plain, box), 2) << "the face's edges are blurred";
  // The rows checked end at 39, well above the box's top at 77, so a blur that spread over the
  // whole frame would fail here.
  EXPECT_LT(meanDifference(blurred, plain, QRect(0, 0, 320, 40)), 0.5) << "above the box nothing changed";

  // Colours matched: the second camera's red gain undoes the dimming; the entry flips.
  click(QStringLiteral("Match Colours"));
  ASSERT_TRUE(editor.saveNow());
  plan = savedEdit(project).multicam.value_or(Multicam{});
  ASSERT_TRUE(plan.color.contains("camera-2.mov"));
  EXPECT_NEAR(plan.color.at("camera-2.mov").red, 1 / 0.85, 0.03);
  EXPECT_NE(testing::openedEntry(menu, QStringLiteral("Undo Colour Match")), nullptr);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// An edit made while the cameras are measured stays: the gains land on the edit as it
// is when the measuring ends, as a step of their own after it.
TEST_F(MulticamTools, ColoursMatchedWhileThePersonEditsKeepTheirEdit) {
  const fs::path project = filmed();
  EditorModel& editor = openEditor(project);
  ASSERT_TRUE(editor.document());
  std::optional<ToolResult> answer;
  // A marker for a call that is still under way: the wait below ends when an answer arrives or
  // when this text has been replaced by an error.
  std::string error = "running";
  // The registry is called directly and not waited for, which leaves the test free to edit the
  // document while the cameras are being measured.
  testing::awaitInto(registry().call("match_colors", {{"project", project.string()}}, ToolCallContext::person()),
                     answer, error);
  ASSERT_FALSE(answer) << "the measuring runs off the main thread";
  const std::string segment = editor.document()->timeline.segments[0].id;
  editor.apply({EditOp::Layout{segment, SegmentLayout::stack}}, "Layout", &undo);
  ASSERT_EQ(undo.count(), 1);
  // qWaitFor keeps the event loop running for up to 60 s, so that the finished measurement can be
  // delivered on this thread; a plain sleep would block it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value() || error != "running"; }, 60000)) << error;
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->text : error);
  // The layout is step 1 and the gains are step 2, although the match was started first. The undo
  // below therefore takes back the gains and leaves the layout in place.
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Match Colours");
  EXPECT_EQ(editor.document()->timeline.segments[0].layout, SegmentLayout::stack) << "the person's edit stays";
  ASSERT_TRUE(editor.document()->multicam);
  EXPECT_TRUE(editor.document()->multicam->color.contains("camera-2.mov"));
  undo.undo();
  EXPECT_EQ(editor.document()->timeline.segments[0].layout, SegmentLayout::stack);
  EXPECT_TRUE(!editor.document()->multicam || editor.document()->multicam->color.empty());
}

}  // namespace
}  // namespace brevanto
