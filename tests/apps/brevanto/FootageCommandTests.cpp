// brevanto delivery, footage and storyboard on copies of the example project, with
// a screen movie made by ffmpeg and a footage index written by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/FakeDecisionService.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto::testing {
namespace {

// Runs the built program on a copy of the example project and checks its exit status, the JSON it
// prints and the sentences it gives on refusal. All runs of a test share the settings and data
// folders under its own directory, so what one run saves is in force for the next. The tests also
// change the project between runs, by removing a transcript or rewriting the manifest, so the
// order of the steps matters.
class FootageCommand : public CommandTest {
 protected:
  // Settings of its own and no keyring service.
  ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    return StartedProgram(args, {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"XDG_DATA_HOME", (dir / "data").string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}})
        .wait(std::chrono::minutes(2));
  }
};

TEST_F(FootageCommand, DeliveryPrintsTheReport) {
  const fs::path project = copyOfDemo("take.brevn");
  const auto report = run({"delivery", project.string()});
  ASSERT_EQ(report.status, 0) << report.err;
  const Json j = parseJson(report.out);
  // The figure comes from the example project, so a change to that project can move it.
  EXPECT_EQ(j.at("wordsPerMinute"), 169);
  EXPECT_EQ(j.at("parts"), Json::array());
  EXPECT_FALSE(j.contains("lookingAway")) << "the camera the manifest lists is not there";

  fs::remove(project / "transcript.json");
  const auto none = run({"delivery", project.string()});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("The project has no transcript with words to report on."), std::string::npos) << none.err;
  // Leaving out the project ends with the same status 2 as a project without a transcript.
  EXPECT_EQ(run({"delivery"}).status, 2);
}

TEST_F(FootageCommand, FootageIsIndexedOnceAndSearched) {
  const fs::path project = copyOfDemo("take.brevn");
  // The heading is drawn into the picture, so the index has to read it from the pixels. The font
  // is opened by its path, so the machine needs that DejaVu file and an ffmpeg with drawtext and
  // libx264.
  ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1280x720:r=10:d=6", "-vf",
          "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=72:x=80:y=200:"
          "text='Pricing Plans'",
          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (project / "screen.mov").string()});
  // The manifest lists a camera the project lacks: the index is not kept.
  ASSERT_EQ(run({"footage", project.string()}).status, 0);
  EXPECT_FALSE(fs::exists(project / "footage-index.json"));
  Json manifest = parseJsonFile(project / "manifest.json");
  // Taking the camera off the list is what lets the next run keep its index.
  manifest["tracks"] = Json::array({"screen", "microphone"});
  writeFileAtomically(project / "manifest.json", manifest.dump());

  const auto index = run({"footage", project.string()});
  ASSERT_EQ(index.status, 0) << index.err;
  const Json j = parseJson(index.out);
  EXPECT_EQ(j.at("version"), 2);
  ASSERT_EQ(j.at("frames").size(), 2u) << "screen frames at 1000 and 5000 ms; no camera file";
  EXPECT_EQ(j.at("frames").at(0).at("headings"), Json::array({"Pricing Plans"}));
  EXPECT_TRUE(fs::exists(project / "footage-index.json"));

  const auto found = run({"footage", project.string(), "--search", "the pricing page"});
  ASSERT_EQ(found.status, 0) << found.err;
  // Both frames show the same heading and come back as one span, from the first frame's time to
  // the second's. The search text need not match the heading in full.
  EXPECT_EQ(parseJson(found.out), parseJson(R"([{"fromMs": 1000, "toMs": 5000, "track": "screen", "score": 0.5,
                                                 "evidence": "Pricing Plans"}])"));
  // Zero is the lowest limit allowed and gives an empty list, not an error. Below it, -1 is a
  // whole number out of range and "many" is no number; both get the same sentence.
  EXPECT_EQ(parseJson(run({"footage", project.string(), "--search", "pricing", "--limit", "0"}).out), Json::array());
  for (const auto& args : {std::vector<std::string>{"footage", project.string(), "--limit", "-1"},
                           std::vector<std::string>{"footage", project.string(), "--limit", "many"}}) {
    const auto refused = run(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--limit takes a whole number of 0 or more."), std::string::npos) << refused.err;
  }
}

TEST_F(FootageCommand, StoryboardScenesAndRankingWithAndWithoutTheDecisionModel) {
  const fs::path project = copyOfDemo("take.brevn");
  // Written by hand, so the labels are known and no movie has to be read. The version is the one
  // the footage command prints in the test above.
  writeFileAtomically(project / "footage-index.json", R"({"version": 2, "frames": [
      {"ms": 1000, "track": "camera", "labels": ["puppy"], "text": []},
      {"ms": 20000, "track": "camera", "labels": ["kitchen_sink"], "text": []}]})");
  const auto scenes = run({"storyboard", project.string()});
  ASSERT_EQ(scenes.status, 0) << scenes.err;
  const Json j = parseJson(scenes.out);
  ASSERT_EQ(j.size(), 2u);
  // Named by the project's folder, as the story board tools and the sheet name it.
  EXPECT_EQ(j.at(0).at("id"), fs::absolute(project).lexically_normal().string() + "#camera#0");
  // The label kitchen_sink becomes a title with a space for its underscore.
  EXPECT_EQ(j.at(1).at("title"), "kitchen sink");

  EXPECT_EQ(parseJson(run({"storyboard", project.string(), "a dog"}).out), Json::array())
      << "without the decision model, no label is near a dog";

  FakeDecisionService service;
  service.script(FakeDecisionService::answering([](const std::string&, const nlohmann::json& question) {
    const std::string text = question.dump();
    // Dumping the question escapes the quotes inside its strings, so this literal stands for the
    // word with a backslash before each quote. It matches a word quoted within a longer text, not
    // one that is a JSON string by itself. Only a question with both words scores 0.9.
    if (text.find("\\\"dog\\\"") != std::string::npos && text.find("\\\"puppy\\\"") != std::string::npos)
      return nlohmann::json{{"type", "score"}, {"score", 0.9}};
    return nlohmann::json{{"type", "score"}, {"score", 0.0}};
  }));
  ASSERT_EQ(run({"decisions", "use", "teyo", "--endpoint", service.address()}).status, 0);
  const auto ranked = run({"storyboard", project.string(), "a dog"});
  ASSERT_EQ(ranked.status, 0) << ranked.err;
  const Json r = parseJson(ranked.out);
  ASSERT_EQ(r.size(), 1u) << r.dump();
  EXPECT_EQ(r.at(0).at("why"), "puppy");
  // The service answered 0.9 and the command reports 0.72, which is 0.8 of it, so the answer is
  // not passed on as it came. The kitchen sink scored 0 and is left out of the list.
  EXPECT_NEAR(r.at(0).at("score").get<double>(), 0.72, 1e-9);
  EXPECT_EQ(service.requests().size(), 1u) << "one batch of questions";
}

}  // namespace
}  // namespace brevanto::testing
