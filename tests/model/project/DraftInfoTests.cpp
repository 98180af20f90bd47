// draft.json: which files make a project a draft, and what writing one leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/Files.h"
#include "model/project/DraftInfo.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using testing::ScratchTest;

// The tests put draft.json straight into the inherited dir, which is also the folder that read and
// write are given.
class DraftInfoTest : public ScratchTest {};

// Gives the raw text, so that a test can compare the exact layout written and not just the decoded
// values. A file that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(DraftInfoTest, OnlyAFileWithAllThreeKeysOfTheirTypesMakesADraft) {
  struct Case {
    const char* text;
    std::optional<DraftInfo> read;
  };
  // Key order and unknown keys do not matter, but types are not converted: "true" and 1 are no
  // boolean, and null is no string.
  const std::vector<Case> cases = {
      {R"({"stage":"dark","shape":"wide","placeholder":true})", DraftInfo{"dark", "wide", true}},
      // Only whether it decodes counts: a draft without a stand-in is still a draft.
      {R"({"stage":"light","shape":"square","placeholder":false})", DraftInfo{"light", "square", false}},
      {R"({"placeholder":true,"extra":[1],"shape":"vertical","stage":"dark"})", DraftInfo{"dark", "vertical", true}},
      {R"({"stage":"dark","placeholder":true})", std::nullopt},
      {R"({"stage":"dark","shape":"wide","placeholder":"true"})", std::nullopt},
      {R"({"stage":"dark","shape":"wide","placeholder":1})", std::nullopt},
      {R"({"stage":null,"shape":"wide","placeholder":true})", std::nullopt},
      {R"(["dark","wide",true])", std::nullopt},
      {R"({"stage":"dark","shape":"wide",)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Opening the stream truncates the previous case's text, and the temporary closes before read
    // runs.
    std::ofstream(dir / "draft.json") << c.text;
    EXPECT_EQ(DraftInfo::read(dir), c.read) << c.text;
  }
  std::filesystem::remove(dir / "draft.json");
  EXPECT_EQ(DraftInfo::read(dir), std::nullopt);
}

TEST_F(DraftInfoTest, WritingReplacesTheFileWithOneCompactObject) {
  // The extra key must be gone afterwards, since writing replaces the object instead of merging
  // into it.
  std::ofstream(dir / "draft.json") << R"({"stage":"light","shape":"wide","placeholder":false,"old":1})";
  DraftInfo{"dark", "vertical", true}.write(dir);
  DraftInfo{DraftInfo::stageNamed("light"), "square", true}.write(dir);
  EXPECT_EQ(contents(dir / "draft.json"), R"({"stage":"light","shape":"square","placeholder":true})");
  EXPECT_EQ(DraftInfo::read(dir), (DraftInfo{"light", "square", true}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file stays";

  // Just the exact lower-case "light" selects the light stage; other text, even with a leading
  // space, falls back to dark.
  for (const char* stage : {"Light", "dark", "", "LIGHT", " light"}) EXPECT_EQ(DraftInfo::stageNamed(stage), "dark");
  // Writing does not create the folder.
  EXPECT_THROW(DraftInfo{}.write(dir / "missing"), FileError);
}

}  // namespace
}  // namespace brevanto
