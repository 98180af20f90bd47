// retime_to_take on two projects of the library: the draft's cut lands on the take's
// words as the take's edit, and what cannot be re-timed is refused with a sentence.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "support/Timelines.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

const char* const kScript[] = {"welcome", "to", "the", "tour", "of", "our", "editor", "today", "friends", "bye"};

// The script read from startMs, a word every stepMs.
Transcript reading(double startMs, double stepMs) {
  Transcript t;
  for (std::size_t i = 0; i < std::size(kScript); ++i)
    t.words.push_back(
        Word{kScript[i], startMs + stepMs * double(i), startMs + stepMs * double(i) + 0.6 * stepMs, 1.0, std::nullopt});
  return t;
}

class DraftRetimeTool : public ToolsTest {
 protected:
  fs::path project(const std::string& name, std::optional<Transcript> words, std::vector<Timeline::Segment> cut) {
    const fs::path folder = dir / "Videos" / "Brevanto" / name;
    const Manifest m = takeManifest(320, 180, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 10);
    writeProject(folder, m, plainEdit(m, std::move(cut)));
    if (words) words->save(folder);
    return folder;
  }
};

TEST_F(DraftRetimeTool, TheDraftsCutLandsOnTheTakesWordsAndFailuresSaySo) {
  // The draft reads a word every 500 ms from 0; the take one every 800 ms from 1000.
  const fs::path draft = project("Draft.brevn", reading(0, 500), {seg("s1", 1000, 3000)});
  const fs::path take = project("Take.brevn", reading(1000, 800), {seg("t1", 0, 10000)});
  const fs::path silent = project("Silent.brevn", std::nullopt, {seg("u1", 0, 10000)});

  auto result = call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "That project is not a draft.");

  std::ofstream(draft / "draft.json") << R"({"stage":"cut","shape":"talk","placeholder":true})";
  result = call("retime_to_take", {{"draft", draft.string()}, {"take", silent.string()}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "The take has no transcript yet; wait for it, then try again.");
  result = call("retime_to_take", {{"draft", draft.string()}, {"take", draft.string()}});
  EXPECT_FALSE(result.ok);
  // A link to the draft is the draft.
  const fs::path link = dir / "Videos" / "Brevanto" / "Linked.brevn";
  fs::create_directory_symlink(draft, link);
  result = call("retime_to_take", {{"draft", draft.string()}, {"take", link.string()}});
  EXPECT_EQ(result.text, "The draft and the take are the same project.");

  result = call("retime_to_take", {{"draft", draft.string()}, {"take", take.string()}});
  ASSERT_TRUE(result.ok) << result.text;
  const EditDocument edit = savedEdit(take);
  ASSERT_EQ(edit.timeline.segments.size(), 1u);
  EXPECT_EQ(edit.timeline.segments[0].sourceStartMs, 2600);
  EXPECT_EQ(edit.timeline.segments[0].sourceEndMs, 5800);
  EXPECT_EQ(savedEdit(draft).timeline.segments[0].sourceStartMs, 1000) << "the draft stays as it was";
}

}  // namespace
}  // namespace brevanto::testing
