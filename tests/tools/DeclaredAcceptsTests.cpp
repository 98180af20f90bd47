// What a tool's handler takes on its own terms, the dispatch lets through: words that
// are only suggestions (any other word has its meaning in the handler), stored names
// of earlier values, and checks the handler makes after it has found the project,
// whose refusals must come in the handler's order. Every case is called through the
// registry's dispatch with the real handler.
#include <gtest/gtest.h>

#include <QImage>

#include "ToolsFixture.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

using DeclaredAccepts = ToolsTest;

struct Case {
  std::string tool;
  Json arguments;
  bool ok;
  // A failure's whole text; for a success, a part of the answer's text.
  std::string text;
};

void runCases(const std::vector<Case>& cases, const std::function<ToolResult(const std::string&, Json)>& call) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const ToolResult result = call(c.tool, c.arguments);
    EXPECT_EQ(result.ok, c.ok) << result.text;
    if (c.ok)
      EXPECT_NE(result.text.find(c.text), std::string::npos) << result.text;
    else
      EXPECT_EQ(result.text, c.text);
  }
}

TEST_F(DeclaredAccepts, ProjectToolsReachTheirHandlersOwnRulesInTheirOrder) {
  const fs::path project = demo();
  const fs::path library = project.parent_path();
  const std::string elsewhere = (dir / "elsewhere" / "x.xml").string();
  const std::string correction = "Pass from \u2264 to within the transcript and non-empty text.";
  const std::vector<Case> cases{
      // Any other format is written as the Premiere form, named after the project alone.
      {"export_timeline", {{"format", "avid"}}, true, "\"format\":\"avid\""},
      // The file's ending is held before where it lies.
      {"export_timeline", {{"format", "edl"}, {"file", elsewhere}}, false, "`file` should end in .edl for edl."},
      // Any other transcript format gives the sentences.
      {"get_transcript", {{"format", "paragraphs"}}, true, "\"sentences\":["},
      // A stored look name of earlier captions is taken as the look it stands for.
      {"set_captions", {{"look", "clean"}}, true, "Captions on: Minimal."},
      {"set_captions", {{"look", "box"}}, true, "Captions on: Classic."},
      // Another place or entrance leaves it to the look.
      {"set_captions", {{"position", "side"}, {"entrance", "sparkle"}}, true, "Captions on: Classic."},
      // The handler names an unknown gradient or art; `none` comes before both.
      {"set_background", {{"gradient", "Mint"}}, false, "Unknown gradient Mint."},
      {"set_background", {{"art", "waves"}}, false, "Unknown art waves."},
      {"set_background", {{"none", true}, {"gradient", "Mint"}}, true, "Background set."},
      // A saved version is looked for before the cover moment is held to its length.
      {"export_project",
       {{"version", "nope"}, {"cover_at_ms", -1}},
       false,
       "No saved version \"nope\". versions(action: list) shows them."},
      {"export_project", {{"cover_at_ms", -1}}, false, "`cover_at_ms` is outside the video."},
      {"correct_transcript", {{"from", 0}, {"to", -2}, {"text", "Hi"}}, false, correction},
      {"correct_transcript", {{"from", -1}, {"to", 2}, {"text", "Hi"}}, false, correction},
      // A preset of no name cuts as calm does; here the one camera is told first.
      {"multicam_autocut", {{"preset", "wild"}, {"if_several", true}}, true, "one camera"},
      // Words of no kind are dropped from the versions asked for.
      {"make_instant_versions", {{"versions", {"glossy", "clean"}}}, true, "Instant \u00B7 Clean"},
  };
  runCases(cases, [&](const std::string& tool, Json arguments) {
    arguments["project"] = project.string();
    return call(tool, arguments, ToolCallContext::assistant());
  });
  EXPECT_TRUE(fs::exists(library / "Demo.xml"));

  // The project is found before the word indices are held.
  const Json nowhere = {{"project", (dir / "Gone.brevn").string()}};
  Json correcting = nowhere;
  correcting.update(Json{{"from", -1}, {"to", 2}, {"text", "Hi"}});
  const ToolResult lost = call("correct_transcript", correcting);
  EXPECT_FALSE(lost.ok);
  EXPECT_EQ(lost.text, call("get_project", nowhere).text);
  Json covering = nowhere;
  covering["cover_at_ms"] = -1;
  EXPECT_EQ(call("export_project", covering).text, lost.text);

  // A grade word of no look removes the look; a picture's place of no name is the whole
  // frame; a graphic's region of no name keeps the whole frame.
  const fs::path picture = dir / "picture.png";
  QImage image(64, 36, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);  // the brand of no real person
  const std::vector<Case> looks{
      {"set_grade", {{"look", "warm"}}, true, ""},
      {"set_grade", {{"look", "sunny"}}, true, ""},
      {"add_image", {{"file", picture.string()}, {"placement", "middle"}, {"output_ms", 500}}, true, ""},
      {"add_composition", {{"template", "lower-third"}, {"output_ms", 1500}, {"region", "wide"}}, true, "Lower third"},
  };
  runCases(looks, [&](const std::string& tool, Json arguments) {
    arguments["project"] = project.string();
    return call(tool, arguments, ToolCallContext::assistant());
  });
  ::unsetenv("XDG_DATA_HOME");
  const EditDocument graded = EditDocument::load(project, Manifest::load(project));
  EXPECT_TRUE(!graded.grade || !graded.grade->look);

  // A rhythm is read in any letter case.
  const auto cleaned = [&](const std::string& name, const std::string& rhythm) {
    const ToolResult result = call("clean_up", {{"project", demo(name).string()}, {"rhythm", rhythm}});
    EXPECT_TRUE(result.ok) << rhythm << ": " << result.text;
    return result.structured;
  };
  EXPECT_EQ(cleaned("Upper.brevn", "Kinetic"), cleaned("Lower.brevn", "kinetic"));

  // Any service but sarvam translates on this computer, as no service does.
  const ToolResult unnamed = call("translate_subtitles", {{"project", project.string()}, {"language", "es"}});
  const ToolResult other =
      call("translate_subtitles", {{"project", project.string()}, {"language", "es"}, {"service", "deepl"}});
  EXPECT_EQ(other.ok, unnamed.ok);
  EXPECT_EQ(other.text.find("`service`"), std::string::npos) << other.text;
}

TEST_F(DeclaredAccepts, ThePrompterToolsReadTheirOwnWords) {
  const std::vector<Case> cases{
      // Without a script that is said before an unknown verb is.
      {"prompter_control", {{"command", "dance"}}, false, "No script loaded. Use prompter(action: load) first."},
      {"prompter_control", {{"command", "set_mode"}, {"mode", "fast"}}, false, "mode is voice or auto."},
      // The mode matters to set_mode alone.
      {"prompter_control", {{"command", "set_speed"}, {"speed", 120}, {"mode", "fast"}}, true, "OK: set_speed."},
      // Any other place to show the script opens the window.
      {"prompter_load", {{"markdown", "# Launch\n\nHello there, and welcome."}, {"show", "floating"}}, true, "Loaded"},
      {"prompter_control", {{"command", "dance"}}, false, "Unknown action dance."},
  };
  runCases(cases, [&](const std::string& tool, Json arguments) { return call(tool, std::move(arguments)); });
  EXPECT_TRUE(host.prompterModel.isShown());
}

}  // namespace
}  // namespace brevanto::testing
