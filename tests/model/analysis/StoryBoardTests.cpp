/*
 * Follows footage from single frames to ranked picks: frames and spoken words are grouped into
 * titled scenes per track, scenes become numbered segments, and scenes are scored against the text
 * of a beat. The small helpers build frames and scenes with only the fields a test needs, so that
 * a score or title can be traced to one cause. The StoryBoard functions are called with all their
 * input and no setup, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Json.h"
#include "model/analysis/StoryBoard.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using Frame = FootageIndex::Frame;
using StoryBoard::Scene;

// The initialisers go by position: the empty third field is the labels, which the camera helper
// fills instead of text and headings.
Frame screen(double ms, std::vector<std::string> text, std::vector<std::string> headings = {}) {
  return Frame{ms, "screen", {}, std::move(text), std::move(headings)};
}
Frame camera(double ms, std::vector<std::string> labels = {}) { return Frame{ms, "camera", std::move(labels), {}, {}}; }

TEST(StoryBoardScenes, RunsPerTrack) {
  // The same slide every 5 s stays one scene until 40 s after its first frame.
  std::vector<Frame> frames;
  // Ten frames, of which those at 40 and 45 s fall into the second screen scene.
  for (double ms = 0; ms <= 45000; ms += 5000) frames.push_back(screen(ms, {"Pricing plans for teams"}));
  // These labels stay the same, yet the run is expected to break between 8 and 12 s, giving two
  // camera scenes.
  for (double ms : {0.0, 4000.0, 8000.0, 12000.0, 16000.0}) frames.push_back(camera(ms, {"office_chair"}));
  // A drone frame opens no scene here: the four expected below are two camera and two screen
  // scenes.
  frames.push_back(Frame{1000, "drone", {}, {}, {}});
  // The first camera scene ends at 9000: "there" ends before that, while "straddles" starts before
  // it and ends at 9200, so it is left out.
  const auto words = std::vector<Word>{testing::word("hello", 200, 600), testing::word("there", 8300, 8900),
                                       testing::word("straddles", 8900, 9200)};
  const auto scenes = StoryBoard::scenes("Demo", frames, words, 4000, 2000);
  ASSERT_EQ(scenes.size(), 4u);
  // At the same start the camera scene comes first; the first starts at 0, not -1000.
  EXPECT_EQ(scenes[0].track, "camera");
  EXPECT_EQ(scenes[0].fromMs, 0);
  // The last frame at 8000 plus 1000, half of the 2000 passed in. The second camera scene widens
  // likewise, from 12000 back to 11000 and from 16000 on to 17000.
  EXPECT_EQ(scenes[0].toMs, 9000);
  EXPECT_EQ(scenes[0].said, "hello there") << "a word past the end is not part of it";
  EXPECT_EQ(scenes[0].title, "hello there");
  EXPECT_EQ(scenes[1].track, "screen");
  EXPECT_EQ(scenes[1].frames.size(), 8u) << "frames at 0 to 35 s";
  EXPECT_EQ(scenes[1].title, "Pricing plans for teams");
  EXPECT_EQ(scenes[2].fromMs, 11000);
  EXPECT_EQ(scenes[2].toMs, 17000);
  // The label is "office_chair"; its underscore is turned into a space for the title.
  EXPECT_EQ(scenes[2].title, "office chair") << "nothing said: the first label";
  // Screen scenes widen by 2000, half of the 4000 passed in, so 40000 becomes 38000.
  EXPECT_EQ(scenes[3].fromMs, 38000) << "the frame at 40 s opens a new scene";

  // A frame with text after one without is a new scene; two without stay together.
  const auto split = StoryBoard::scenes(
      "Demo", std::vector<Frame>{screen(0, {}), screen(4000, {}), screen(8000, {"Now"})}, {}, 4000, 2000);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].frames, (std::vector<double>{0, 4000}));
  EXPECT_EQ(split[0].title, "Screen") << "no text, nothing said, no label: named by its track";
  EXPECT_EQ(StoryBoard::scenes("Demo", std::vector<Frame>{camera(0)}, {}, 4000, 2000).at(0).title, "Camera");
  EXPECT_TRUE(StoryBoard::scenes("Demo", {}, {}, 4000, 2000).empty());
}

TEST(StoryBoardScenes, ScreenTitles) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::string title;
  };
  // The rows step down through the sources of a title: headings first, then lines of text, then
  // the name of the track. "Billing overview" wins with three frames against two for "Team
  // settings". "Weekly sales report" is in 2 of 4 frames, which is enough, while 2 of 5 is not.
  const std::vector<Case> cases{
      {"a heading seen more often wins, without its bullet",
       {screen(0, {"x"}, {"• Billing overview", "Team settings"}),
        screen(4000, {"x"}, {"• Billing overview", "Team settings"}), screen(8000, {"x"}, {"• Billing overview"})},
       "Billing overview"},
      {"menu words and short headings are no title",
       {screen(0, {"x"}, {"File Edit View", "Go!"}), screen(4000, {"x"}, {"File Edit View"})},
       "Screen"},
      {"a readable line seen in half of the frames",
       {screen(0, {"Weekly sales report", "a"}), screen(4000, {"Weekly sales report", "b"}), screen(8000, {"a"}),
        screen(12000, {"a"})},
       "Weekly sales report"},
      {"a line seen in 2 of 5 frames is not title-like: the first line of two words",
       {screen(0, {"Weekly report", "zz"}), screen(4000, {"Weekly report", "zz"}), screen(8000, {"zz"}),
        screen(12000, {"zz"}), screen(16000, {"zz"})},
       "Weekly report"},
      {"single words only", {screen(0, {"Total"}), screen(4000, {"Total"})}, "Screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = c.frames;
    for (auto& f : frames) f.text.resize(f.text.size());  // keep the frames similar enough to stay one run
    const auto scenes = StoryBoard::scenes("Demo", frames, {}, 4000, 2000);
    // Stops before scenes[0] is read, which would be undefined on an empty vector.
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(scenes[0].title, c.title);
  }
  // The leading number and the closing colon go, but the question mark in the next case stays
  // because it belongs to the title.
  EXPECT_EQ(StoryBoard::cleanTitle("1. Getting started:"), "Getting started");
  EXPECT_EQ(StoryBoard::cleanTitle("a Why now?"), "Why now?");
  EXPECT_EQ(StoryBoard::cleanTitle("Go home"), "Go home") << "two letters with a letter stay";
}

TEST(StoryBoardScenes, IdsAndSegments) {
  Scene scene{"Demo", 1500.7, 3000, "screen", "t", "", {}, {}, {}, {}, {}};
  // The start is cut to whole milliseconds, not rounded: 1500.7 gives 1500.
  EXPECT_EQ(scene.id(), "Demo#screen#1500");
  // Converting NaN to an integer is undefined in C++, so the id needs a value of its own for it,
  // here 0.
  scene.fromMs = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(scene.id(), "Demo#screen#0");
  // Beyond a 64-bit integer (about 9.2e18), yet a double holds 1e20 exactly, so its digits can be
  // printed in full.
  scene.fromMs = 1e20;
  EXPECT_EQ(scene.id(), "Demo#screen#100000000000000000000");
  // Two equal scenes on purpose: each pick keeps its own segment, and only the ids tell them
  // apart, counting up from the 3 passed in.
  const std::vector<Scene> picks(2, Scene{"Demo", 100, 900, "camera", "", "", {}, {}, {}, {}, {}});
  const auto segments = StoryBoard::segments(picks, 3);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].id, "s3");
  EXPECT_EQ(segments[1].id, "s4");
  EXPECT_EQ(segments[1].sourceStartMs, 100);
  EXPECT_EQ(segments[1].sourceEndMs, 900);
}

// A camera scene of 4 s whose single frame is at its start. The title is the same for each scene,
// so differences in rank come from the arguments.
Scene scene(double fromMs, std::string said, std::vector<std::string> labels = {}, std::vector<std::string> text = {}) {
  return Scene{
      "Demo", fromMs, fromMs + 4000, "camera", "A title", std::move(said), {fromMs}, std::move(labels), std::move(text),
      {},     {}};
}

Scene drone(std::string move, std::optional<std::string> place) {
  return Scene{"Clips", 0, 5000, "drone", "Aerial", "", {}, {}, {}, std::move(move), std::move(place)};
}

TEST(StoryBoardRank, ScoresAndReasons) {
  const FootageIndex::WordSimilarity none;
  struct Case {
    const char* name;
    Scene scene;
    std::string beat;
    std::optional<double> score;
    std::string why;
  };
  // No score means that the scene is left out of the result, not that it scores zero. A plural s
  // still matches, but "launchpads" and "settings" show that a shared beginning is not enough. A
  // push-in answers a request for a reveal only in part: 0.45 + 0.35 * 0.45 = 0.6075, below the 1
  // of a clip whose move and place are both named.
  const std::vector<Case> cases{
      {"both words said", scene(0, "here is the pricing dashboard today"), "pricing dashboard", 0.95,
       "said: \u201Chere is the pricing dashboard today\u201D"},
      {"dashboards is a match", scene(0, "our dashboards"), "dashboard", 0.95, "said: \u201Cour dashboards\u201D"},
      {"launchpads is not", scene(0, "launchpads"), "launch", std::nullopt, ""},
      {"set does not match settings", scene(0, "settings"), "set", std::nullopt, ""},
      {"labels and words together", scene(0, "the keyboard", {"computer_keyboard"}, {"Pricing"}), "keyboard pricing", 1,
       "computer keyboard"},
      {"a drone clip named by its move and place", drone("orbit", "Lisbon"), "orbit over lisbon", 1,
       "drone \u00B7 orbit \u00B7 Lisbon"},
      {"a reveal asked of a push-in", drone("push-in", std::nullopt), "a reveal", 0.45 + 0.35 * 0.45,
       "drone \u00B7 slow push"},
      {"an aerial of an unknown move", drone("spiral", std::nullopt), "aerial", 0.625, "drone \u00B7 spiral"},
      {"no drone words", drone("orbit", std::nullopt), "the kitchen", std::nullopt, ""},
      {"only stop words", scene(0, "show the"), "show the", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ranked = StoryBoard::rank(std::vector<Scene>{c.scene}, c.beat, none, 6);
    ASSERT_EQ(ranked.size(), c.score ? 1u : 0u);
    // Rows without a score have an empty ranking, so there is no first entry to look at.
    if (!c.score) continue;
    EXPECT_NEAR(ranked[0].score, *c.score, 1e-9);
    EXPECT_EQ(ranked[0].why, c.why);
  }
}

TEST(StoryBoardRank, OrderLimitAndSimilarity) {
  // Given out of time order, so that the result shows the sorting and not the input order.
  const std::vector<Scene> scenes{scene(8000, "the dog"), scene(0, "a dog"), scene(4000, "", {"puppy"})};
  const auto ranked = StoryBoard::rank(scenes, "dog", {}, 6);
  ASSERT_EQ(ranked.size(), 2u) << "without a similarity the puppy does not match";
  EXPECT_EQ(ranked[0].scene.fromMs, 0) << "equal scores, earlier first";
  EXPECT_TRUE(StoryBoard::rank(scenes, "dog", {}, 0).empty());
  // A negative limit must count as none; turned into an unsigned size it would become huge and let
  // everything through.
  EXPECT_TRUE(StoryBoard::rank(scenes, "dog", {}, -3).empty());

  // Answers for this order of arguments only, the word of the beat first and the word of the scene
  // second.
  const FootageIndex::WordSimilarity near = [](std::string_view a, std::string_view b) -> std::optional<double> {
    if (a == "dog" && b == "puppy") return 0.1;
    return std::nullopt;
  };
  const auto withModel = StoryBoard::rank(scenes, "dog", near, 6);
  ASSERT_EQ(withModel.size(), 3u);
  EXPECT_NEAR(withModel[0].score, 0.95, 1e-9);
  // The puppy scene starts at 4000, before the dog scene at 8000, but comes last: score decides
  // first, and time only between equal scores.
  EXPECT_NEAR(withModel[2].score, 0.72, 1e-9);
  EXPECT_EQ(withModel[2].why, "puppy");
}

TEST(StoryBoardRank, Quotes) {
  std::string said;
  // Builds "w1 w2 ... w30" with "Dashboard," as the tenth word; its capital and comma check that
  // neither hinders the match.
  for (int i = 1; i <= 30; ++i)
    said += (i > 1 ? " " : "") + (i == 10 ? std::string("Dashboard,") : "w" + std::to_string(i));
  const std::vector<std::string> q{"dashboard"};
  // Eight words, beginning three before the match: the tenth word gives a quote from the 7th to
  // the 14th.
  EXPECT_EQ(StoryBoard::quote(said, q), "w7 w8 w9 Dashboard, w11 w12 w13 w14");
  // With no match the quote starts at the first word, and a text this short is returned whole.
  EXPECT_EQ(StoryBoard::quote("one two three", std::vector<std::string>{"zebra"}), "one two three");
}

}  // namespace
}  // namespace brevanto
