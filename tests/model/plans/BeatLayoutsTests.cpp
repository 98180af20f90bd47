// Storyboard beats laid out from a direction's beat template.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/plans/VideoPlan.h"

namespace brevanto {
namespace {

// Builds a direction that holds nothing but a beat template, one slot per pair in the given order.
// A camera of std::nullopt leaves the slot without one, which the tests use to show that such a
// slot gives its beat no layout.
Direction directionOf(std::vector<std::pair<std::string, std::optional<std::string>>> slots) {
  Direction d;
  for (auto& [role, camera] : slots) {
    Direction::BeatSlot slot;
    slot.role = role;
    slot.camera = camera;
    d.beatTemplate.push_back(std::move(slot));
  }
  return d;
}

// The beats carry a purpose and nothing else, so a layout found on one of them after
// applyingDirectionLayouts came from the template.
Storyboard storyboardOf(std::vector<std::string> purposes) {
  Storyboard s;
  s.title = "Tour";
  s.hook = PlanHook{"Hi", PlanRange{0, 2, std::nullopt}, std::nullopt};
  for (auto& p : purposes) {
    PlanBeat beat;
    beat.purpose = p;
    s.beats.push_back(beat);
  }
  return s;
}

std::vector<std::optional<SegmentLayout>> layouts(const Storyboard& s) {
  std::vector<std::optional<SegmentLayout>> out;
  for (const auto& b : s.beats) out.push_back(b.layout);
  return out;
}

using L = SegmentLayout;
// The hook slot has a camera as well, but no beat may take it. For the others the tests expect
// "full" to give camera, "none" screen and "bubble" pip.
const Direction kTemplate = directionOf({{"hook", "full"}, {"problem", "full"}, {"demo", "none"}, {"cta", "bubble"}});

// When no role matches, a beat's place is scaled onto the non-hook slots. Five beats on three
// slots fit index * 2 / 4 with halves rounded up: 0, 0.5, 1, 1.5, 2 give slots 0, 1, 1, 2, 2,
// hence camera, screen, screen, pip, pip.
TEST(BeatLayouts, SlotsByRoleElseByPosition) {
  struct Case {
    const char* name;
    std::vector<std::string> purposes;
    std::vector<std::optional<SegmentLayout>> want;
  } cases[] = {
      // Roles named in any letter case take their slot once; the rest go by position
      // among the non-hook slots (problem, demo, cta), used or not.
      {"by role", {"The Problem", "A DEMO of it", "Our cta"}, {L::camera, L::screen, L::pip}},
      {"by position", {"one", "two", "three", "four", "five"}, {L::camera, L::screen, L::screen, L::pip, L::pip}},
      // The second demo finds its slot used and falls back to its position, the last.
      {"a role used up", {"demo", "problem", "demo again"}, {L::screen, L::camera, L::pip}},
      {"one beat", {"intro"}, {L::camera}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layouts(storyboardOf(c.purposes).applyingDirectionLayouts(kTemplate, false)), c.want);
  }
}

TEST(BeatLayouts, CamerasVerticalFramesKeptLayoutsAndHookOnlyTemplates) {
  const Direction cameras = directionOf({{"a", "split"}, {"b", "Split"}, {"c", std::nullopt}, {"d", "full"}});
  const Storyboard four = storyboardOf({"a", "b", "c", "d"});
  // The flag says that the frame is vertical, and it turns "split" into stack. Camera names are
  // matched with their letter case, unlike roles, so "Split" gives no layout, just as a missing
  // camera does.
  EXPECT_EQ(layouts(four.applyingDirectionLayouts(cameras, true)),
            (std::vector<std::optional<SegmentLayout>>{L::stack, std::nullopt, std::nullopt, L::camera}));
  EXPECT_EQ(layouts(four.applyingDirectionLayouts(cameras, false))[0], L::split);

  // A beat with a layout keeps it and uses up no slot.
  Storyboard kept = storyboardOf({"demo", "problem"});
  kept.beats[0].layout = L::facecam;
  // Had the kept beat used up the problem slot, the second beat would have fallen back to its
  // position, slot x, and come out as camera instead of screen.
  EXPECT_EQ(layouts(kept.applyingDirectionLayouts(directionOf({{"problem", "none"}, {"x", "full"}}), false)),
            (std::vector<std::optional<SegmentLayout>>{L::facecam, L::screen}));

  const Storyboard plain = storyboardOf({"problem"});
  // Without a non-hook slot there is nothing to hand out, so the storyboard must come back equal,
  // its layouts still unset.
  EXPECT_EQ(plain.applyingDirectionLayouts(directionOf({{"hook", "full"}}), false), plain);
  EXPECT_EQ(plain.applyingDirectionLayouts(Direction{}, false), plain);
}

TEST(BeatLayouts, EverythingElseOfTheStoryboardIsKeptThroughJson) {
  const Json read = parseJson(R"({"title":"Tour","hook":{"text":"Hi","range":{"fromSeconds":0,"toSeconds":2}},
    "beats":[{"purpose":"Demo","ranges":[{"fromSeconds":3,"toSeconds":9,"silent":true}],"zoom":{"fromSeconds":4,"toSeconds":6,"scale":1.5},
              "onScreen":{"text":"New"},"transitionIn":"dissolve"}],
    "music":{"mood":"calm"},"endCard":{"title":"Bye"},"targetSeconds":45})");
  const Storyboard s = Storyboard::fromJson(read);
  const Json out = s.applyingDirectionLayouts(kTemplate, false).toJson();
  Json want = read;
  // "Demo" matches the demo slot, whose camera is "none". Comparing the whole JSON shows that this
  // one key is the sole difference.
  want["beats"][0]["layout"] = "screen";
  EXPECT_EQ(out, want);
  EXPECT_THROW(Storyboard::fromJson(parseJson(R"({"title":"x","hook":{}})")), DecodingError);
  // A slot must have a role, while its camera may be absent and keys that are not known, such as
  // maxWords, are passed over.
  EXPECT_THROW(Direction::fromJson(parseJson(R"({"id":"x","title":"X","beatTemplate":[{"camera":"full"}]})")),
               DecodingError);
  const Direction slotOnly = Direction::fromJson(
      parseJson(R"({"id":"x","title":"X","beatTemplate":[{"role":"hook","maxWords":3}],"unknown":1})"));
  EXPECT_EQ(slotOnly.beatTemplate.size(), 1u);
  EXPECT_EQ(slotOnly.beatTemplate[0].role, "hook");
  EXPECT_EQ(slotOnly.beatTemplate[0].camera, std::nullopt);
}

}  // namespace
}  // namespace brevanto
