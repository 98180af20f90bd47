/*
 * Runs brevanto apply on a project folder, where the result is saved as edit.json instead of being
 * printed. Each test works on a fresh copy of the demo and writes its own operations file beside
 * it, then reads back the printed report and the files in the project. Between them the tests hold
 * the command to three rules: a second run builds on the saved edit, a refused list leaves no edit
 * behind, and an edit that cannot be read is set aside before a new one takes its place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

// A copy of the example project for one test.
class ApplyProject : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    root = dir;
    project = copyOfDemo("demo.brevn");
    // This only names the file; a test has to write it before the run. It lies outside the
    // project, so it cannot be mistaken for a change there.
    ops = (root / "ops.json").string();
  }

  fs::path root, project;
  std::string ops;
};

TEST_F(ApplyProject, AppliesWithTheTranscriptAndSavesTheEdit) {
  // Without a saved edit the first run has to start from the manifest, which the checks further
  // down rely on.
  ASSERT_FALSE(fs::exists(project / "edit.json"));
  // Two words with a long pause between them.
  writeFileAtomically(project / "transcript.json",
                      R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
                          {"text": "Hello", "startMs": 0, "endMs": 500}, {"text": "there", "startMs": 3000, "endMs": 3500}]})");
  writeFileAtomically(ops, R"([{"op": "remove_silences"}, {"op": "set_speed", "id": "s99", "speed": 2},
                              {"op": "add_marker", "atMs": 500, "label": "Hello"}])");
  auto run = runProgram({"apply", project.string(), ops});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json out = parseJson(run.out);
  EXPECT_EQ(out.at("applied"), 2);
  ASSERT_EQ(out.at("skipped").size(), 1u);
  EXPECT_EQ(out.at("skipped")[0].at("reason"), "no such segment");
  // The timeline goes to edit.json here, unlike the form with --timeline, which prints it.
  EXPECT_FALSE(out.contains("timeline"));
  // The descriptions cover the whole list as asked, the skipped s99 included, while the applied
  // count above leaves it out.
  EXPECT_EQ(out.at("operations"), Json::parse(R"(["Remove pauses over 600 ms and fillers", "s99 at 2\u00D7",
                                                  "Marker at 0.5 s \u201CHello\u201D"])"));
  // The cut runs from 620 to 2880 ms, which is 2260 ms, so 6.4 s becomes about 4.1 s.
  EXPECT_EQ(out.at("changes"), Json::parse(R"(["Length 6.4 s \u2192 4.1 s", "1 more segment", "+1 marker"])"));

  // The edit was made from the manifest, changed with the transcript's words and saved.
  const Json edit = parseJson(readFile(project / "edit.json"));
  const Json& segments = edit.at("timeline").at("segments");
  ASSERT_EQ(segments.size(), 2u);  // the pause was cut, keeping 120 ms on each side
  // The first word ends at 500 and the second starts at 3000, so the kept margins give 500 + 120 =
  // 620 and 3000 - 120 = 2880.
  EXPECT_EQ(segments[0].at("sourceEndMs"), 620);
  EXPECT_EQ(segments[1].at("sourceStartMs"), 2880);
  EXPECT_EQ(edit.at("timeline").at("markers")[0].at("label"), "Hello");

  // A second list works on the saved edit.
  writeFileAtomically(ops, R"([{"op": "remove_marker", "id": "m1"}])");
  // The id m1 belongs to the marker the first run added, so removing it works only if that run's
  // edit was loaded again.
  run = runProgram({"apply", project.string(), ops});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(parseJson(readFile(project / "edit.json")).at("timeline").at("markers").empty());
}

TEST_F(ApplyProject, RefusalsChangeNothingOnDisk) {
  const std::string before = readFile(project / "manifest.json");
  struct Case {
    std::string opsText;
    std::string message;
  } cases[] = {
      {R"([{"op": "cut_range", "sourceFromMs": 0}])",
       ops + ": the operation at index 0 cannot be read: Key \"sourceToMs\" is missing.\n"},
      {R"([{"op": "explode"}])", ops + ": the operation at index 0 cannot be read: Key \"op\": Unknown op explode.\n"},
      {R"({"op": "remove_fillers"})", ops + ": the operations should be a JSON array.\n"},
  };
  for (const auto& c : cases) {
    writeFileAtomically(ops, c.opsText);
    auto run = runProgram({"apply", project.string(), ops});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(run.out.empty());
    // Checked after each case, so a refused list that still saved an edit is caught at the case
    // that did it.
    EXPECT_FALSE(fs::exists(project / "edit.json"));
  }
  EXPECT_EQ(readFile(project / "manifest.json"), before);

  auto usage = runProgram({"apply", project.string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "Usage: brevanto apply PROJECT.brevn OPS.json\n");

  // An empty list is valid, which leaves the missing project as the thing to refuse.
  writeFileAtomically(ops, "[]");
  auto notProject = runProgram({"apply", (root / "missing.brevn").string(), ops});
  EXPECT_EQ(notProject.status, 2);
  EXPECT_EQ(notProject.err, (root / "missing.brevn").string() + ": There is no such folder.\n");
}

TEST_F(ApplyProject, AnUnreadableEditIsKeptAsideAndSaid) {
  writeFileAtomically(project / "edit.json", "{not json");
  writeFileAtomically(ops, R"([{"op": "add_marker", "atMs": 0, "label": "x"}])");
  auto run = runProgram({"apply", project.string(), ops});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json out = parseJson(run.out);
  ASSERT_TRUE(out.contains("note"));
  EXPECT_NE(out.at("note").get<std::string>().find("edit-unreadable-"), std::string::npos);
  int keptAside = 0;
  // The end of the kept file's name is not fixed here, so the folder is searched by prefix.
  // Exactly one copy must exist, with the unreadable text unchanged.
  for (const auto& entry : fs::directory_iterator(project))
    if (entry.path().filename().string().starts_with("edit-unreadable-")) {
      ++keptAside;
      EXPECT_EQ(readFile(entry.path()), "{not json");
    }
  EXPECT_EQ(keptAside, 1);
}

}  // namespace
}  // namespace brevanto
