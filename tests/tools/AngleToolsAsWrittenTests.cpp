// The camera-angle tools and compress_video held to their own words: what they are
// called and say they do, the values a call must give, and the answers they give.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Holds the tools' declared texts and their answers to exact sentences. The tests that run a tool
// on a take get it from twoCameras and check the saved edit as well as the reply.
class AngleToolsAsWritten : public testing::AsWrittenTest {
 protected:
  // The take filmed by the main camera and a second one listed after it.
  fs::path twoCameras(bool withWords = true) {
    const fs::path project = take();
    Manifest m = Manifest::load(project);
    Manifest::CameraInfo main, second;
    main.file = "camera.mov";
    main.isMain = true;
    second.file = "camera-2.mov";
    second.name = "iPhone";
    // The main camera is put second on purpose: a tool that took the first entry for the main one
    // would fail, since only isMain tells them apart.
    m.cameras = std::vector<Manifest::CameraInfo>{second, main};
    m.write(project);
    if (!withWords) {
      // The transcript is still saved, with a locale but no words, so a tool has to look at the
      // words and not just at whether a transcript is there.
      Transcript none;
      none.locale = "en-US";
      none.save(project);
    }
    return project;
  }
};

TEST_F(AngleToolsAsWritten, DeclarationsSayWhatTheToolsDo) {
  struct Row {
    std::string tool, title, description;
  };
  // These texts are compared whole, so a change to a tool's wording, even in punctuation, has to
  // be made here too.
  const std::vector<Row> rows{
      {"set_angle", "Switch camera angle",
       "Shows `camera` (a file or name from list_angles) from `output_ms` (or `source_ms`) on, until the next cut, or "
       "only until `until_output_ms` and then back. Use it for a reaction shot, a Desk View moment, or to fix an "
       "auto-cut choice. With `with` (another camera), both share the frame: `pair` sideBySide (stacked in 9:16) or "
       "inset (`with` small in the corner, e.g. Desk View with the face inset)."},
      {"set_angle_offset", "Nudge camera sync",
       "Shifts one camera's picture against the others by `offset_ms` (+ = its picture was late, so it's taken from "
       "later; a frame is about 33 ms). For an angle that looks out of sync with the sound. 0 resets. Never re-times "
       "the file."},
      // As listed: the grouped tool stands for set_angle.
      {"multicam_autocut", "Auto-cut between cameras",
       "Drafts the cuts between a take's cameras for one speaker: holds the main camera, cuts away to the other angle "
       "at sentence ends and pauses now and then, to Desk View when the words point at something, never into a "
       "stalled camera. `preset`: calm (long holds), lively (more cuts, shorts) or tutorial (more Desk View). Where "
       "the edit jumps (a retake or long pause cut out) it changes camera, so run it again after cutting. Replaces "
       "earlier cuts; adjust with angles(action: set). Needs the transcript."},
      {"clear_angles", "Back to one camera",
       "Removes every angle cut, so the main camera shows throughout (colour matching stays unless `colours` is "
       "true)."},
  };
  // The tool's name is added to each failure, and EXPECT lets the loop go on, so one run reports
  // every row that differs.
  for (const Row& row : rows) {
    EXPECT_EQ(listed(row.tool).title, row.title) << row.tool;
    EXPECT_EQ(listed(row.tool).description, row.description) << row.tool;
  }
  struct Parameter {
    std::string tool, name, text;
  };
  // The range for offset_ms is written with a true minus sign and a single ellipsis character; a
  // hyphen or three dots would not match.
  const std::vector<Parameter> parameters{
      {"set_angle", "camera", "Camera file or name"},
      {"set_angle", "output_ms", "From here (edited-video time)"},
      {"set_angle", "source_ms", "Or from here (recording time)"},
      {"set_angle", "until_output_ms", "Optional end, then back to what showed before"},
      {"set_angle", "with", "Optional second camera sharing the frame"},
      {"set_angle", "pair", "How the two share it"},
      {"set_angle_offset", "camera", "Camera file or name (not the main camera)"},
      {"set_angle_offset", "offset_ms", "Shift in ms, −2000…2000"},
      {"multicam_autocut", "preset", "calm, lively or tutorial"},
      {"multicam_autocut", "match_colors", "Also match the cameras' colours, in the same undo step"},
      {"match_colors", "off", "Remove colour matching"},
      {"clear_angles", "colours", "Also remove colour matching"},
  };
  for (const Parameter& p : parameters) EXPECT_EQ(declared(p.tool, p.name).text, p.text) << p.tool << " " << p.name;
  // Only camera is required, because the start may come as output_ms or as source_ms and a list of
  // required names cannot say one or the other. The order of names in these lists is compared too.
  EXPECT_EQ(listed("set_angle").required, std::vector<std::string>{"camera"});
  EXPECT_EQ(listed("set_angle_offset").required, (std::vector<std::string>{"camera", "offset_ms"}));
  EXPECT_EQ(listed("compress_video").required, std::vector<std::string>{"file"});
}

TEST_F(AngleToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  // The two spaces are meant: the asked camera goes between them, and the calls below leave it
  // out. The tool answers in its own words even though camera is declared as required.
  const std::string noCamera = "No camera  in this take; see list_angles.";
  expectRefusals({
      {"set_angle", {{"source_ms", 1000}}, noCamera},
      {"set_angle_offset", {{"offset_ms", 40}}, noCamera},
      {"compress_video", Json::object(), "Pass `file`."},
  });
}

TEST_F(AngleToolsAsWritten, AutoCutAnswersTheAnglesItCutBetween) {
  const fs::path project = twoCameras();
  const ToolResult cut = call("multicam_autocut", {{"project", project.string()}});
  ASSERT_TRUE(cut.ok) << cut.text;
  ASSERT_TRUE(cut.structured);
  // The manifest lists camera-2.mov first, so this order has to come from isMain. The null default
  // makes a missing key fail the comparison instead of throwing.
  EXPECT_EQ(cut.structured->value("angles", Json()), Json({"camera.mov", "camera-2.mov"})) << "the main camera first";
  // No preset was passed, so this is the default the tool reports.
  EXPECT_EQ(cut.structured->value("preset", Json()), "calm");

  // A transcript without a word gives nothing to cut along.
  fs::remove_all(project);
  const fs::path silent = twoCameras(false);
  // Kept to show that the refused call leaves the saved edit as it was.
  const EditDocument before = savedEdit(silent);
  const ToolResult none = call("multicam_autocut", {{"project", silent.string()}});
  EXPECT_FALSE(none.ok);
  // A transcript without words gets the same sentence as one that is not there yet.
  EXPECT_EQ(none.text, "No transcript yet; try again once it's transcribed.");
  EXPECT_EQ(savedEdit(silent), before);
}

TEST_F(AngleToolsAsWritten, ClearingAnswersThatTheMainCameraShows) {
  const fs::path project = twoCameras();
  const std::string shows = "The main camera shows throughout.";
  // An uncut take gets the same sentence as a cleared one, so a caller need not check for cuts
  // first.
  EXPECT_EQ(call("clear_angles", {{"project", project.string()}}).text, shows) << "nothing to clear";
  // Asserted, because the clearing below proves nothing unless there are cuts to remove.
  ASSERT_TRUE(call("multicam_autocut", {{"project", project.string()}}).ok);
  const ToolResult cleared = call("clear_angles", {{"project", project.string()}});
  EXPECT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.text, shows);
  // The saved edit must have no multicam part at all.
  EXPECT_FALSE(savedEdit(project).multicam) << "no cuts, colours or shifts left";
}

}  // namespace
}  // namespace brevanto
