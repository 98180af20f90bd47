// Transitions and frame effects from the command line: set_transition through
// `brevanto apply`, the windows dump-plan shows, frames drawn across a window, and
// set_effect through `brevanto tool`.
#include <gtest/gtest.h>

#include <array>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::contains;
using testing::makeMovie;
using testing::mixed;
using testing::rgbAt;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using TransitionCommands = testing::CommandTest;

using RGB = std::array<int, 3>;
// Both sides are pure primaries, so a probe's red and blue channels tell directly how much of each
// side is drawn there.
const RGB kRed{255, 0, 0}, kBlue{0, 0, 255};

// A 10 s screen that is red up to 4.5 s and blue from then on, cut into 0-4 s and
// 5-9 s: across the cut at 4 s the outgoing side (and its continuation) is red and
// the incoming side (and its lead-in) blue.
fs::path twoSides(const fs::path& dir) {
  // The source turns blue at 4.5 s because that is where the two borrowed stretches meet. With a
  // 1000 ms transition each side needs 500 ms beyond its own piece: "b" starts at source 5.0 s, so
  // its lead-in reads 4.5-5.0 s, and "a" ends at 4.0 s, so it continues over 4.0-4.5 s. A longer
  // transition would reach across 4.5 s and put both colours on one side.
  const fs::path project = dir / "take.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov",
            "color=c=black:s=64x36:r=30,format=rgb24,geq=r='255*lt(T,4.5)':g=0:b='255*gte(T,4.5)'", 300);
  Manifest m = testing::takeManifest(64, 36, {T::screen}, 10);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("a", 0, 4000), seg("b", 5000, 9000)}));
  return project;
}

// The transition is set on "b", the piece after the cut. Setting another kind on the same project
// replaces the one before, which lets the frame test go through its kinds without building a new
// project. The ASSERT here ends only this helper, so a caller still runs on after a failure.
void setTransition(const fs::path& dir, const fs::path& project, const std::string& kind) {
  const fs::path ops = dir / "ops.json";
  writeFileAtomically(
      ops, Json::array({Json{{"op", "set_transition"}, {"id", "b"}, {"kind", kind}, {"durationMs", 1000}}}).dump());
  const auto run = runProgram({"apply", project.string(), ops.string()});
  ASSERT_EQ(run.status, 0) << run.err;
}

// An ASSERT can't be used in a function that returns a value, so a failed render is recorded and
// the path is returned all the same.
fs::path frameAt(const fs::path& dir, const fs::path& project, int ms, const std::string& name) {
  const fs::path out = dir / (name + ".png");
  const auto run =
      runProgram({"render-frame", project.string(), "--at", std::to_string(ms), "--out", out.string(), "--overwrite"});
  EXPECT_EQ(run.status, 0) << run.err;
  return out;
}

TEST_F(TransitionCommands, DumpPlanShowsTheWindowAndTheAlternatePieces) {
  const fs::path project = twoSides(dir);
  setTransition(dir, project, "wipe-left");
  const auto run = runProgram({"dump-plan", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "transitions:  1\n")) << run.out;
  // Piece "a" lasts 4 s, which puts the cut at 4.000 s. The 1000 ms are split evenly around it,
  // giving 3.500-4.500 s.
  EXPECT_TRUE(contains(run.out, "wipe-left between 0 and 1: cut 4.000 s, half 0.500 s, window 3.500-4.500 s"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "alternate tracks: screen 3, camera none")) << run.out;
  // The lead-in ends at the cut, the continuation starts at it.
  EXPECT_TRUE(contains(run.out, "3.500 +    0.500  <- screen.mov 4.500 + 0.500")) << run.out;
  // "a" stops at source 4.000 s and simply plays on for half a second, while the lead-in above
  // starts half a second before the 5.000 s at which "b" begins.
  EXPECT_TRUE(contains(run.out, "4.000 +    0.500  <- screen.mov 4.000 + 0.500")) << run.out;
}

TEST_F(TransitionCommands, FramesAcrossTheWindowDrawEachKind) {
  const fs::path project = twoSides(dir);
  struct Probe {
    int x, y;
    RGB want;
  };
  // Halfway between red and blue, the colour expected where both sides count equally.
  const RGB even{mixed(255, 0, 0.5), 0, mixed(0, 255, 0.5)};
  // The probes sit well to either side of a moving edge: at 3750, a quarter of the way, wipe-right
  // has turned x=5 blue and left x=30 red, and wipe-left mirrors it with x=60 and x=40. At the cut
  // itself the dips already show some of the incoming blue. Ink and dither are probed 10 ms inside
  // each end of the window, where a single side is expected.
  struct Case {
    const char* kind;
    int ms;  // 3500 + 1000 p
    std::vector<Probe> probes;
  } cases[] = {
      {"dissolve", 4000, {{32, 18, even}}},
      {"dip-black", 4000, {{32, 18, {0, 0, mixed(0, 255, 0.3418)}}}},
      {"dip-white", 4000, {{32, 18, {mixed(255, 0, 0.3418), mixed(255, 0, 0.3418), 255}}}},
      {"wipe-right", 3750, {{5, 18, kBlue}, {30, 18, kRed}}},
      {"wipe-down", 3750, {{32, 2, kBlue}, {32, 20, kRed}}},
      {"push-left", 4000, {{10, 18, kRed}, {54, 18, kBlue}}},
      {"blur", 4000, {{32, 18, even}, {0, 0, even}}},
      {"ink", 3510, {{5, 5, kRed}}},
      {"ink", 4490, {{5, 5, kBlue}, {50, 30, kBlue}}},
      {"wipe-left", 3750, {{60, 18, kBlue}, {40, 18, kRed}}},
      {"wipe-up", 3750, {{32, 33, kBlue}, {32, 20, kRed}}},
      {"push-right", 4000, {{10, 18, kBlue}, {54, 18, kRed}}},
      {"zoom", 3750, {{32, 18, kRed}}},
      {"zoom", 4250, {{32, 18, even}}},
      {"pixelate", 3750, {{32, 18, kRed}}},
      {"pixelate", 4250, {{32, 18, kBlue}}},
      {"circle", 4000, {{32, 18, kBlue}, {0, 0, kRed}}},
      {"dither", 4490, {{5, 5, kBlue}, {50, 30, kBlue}}},
      {"dither", 3510, {{5, 5, kRed}, {50, 30, kRed}}},
      // Outside the window the cut is straight.
      {"wipe-left", 3400, {{60, 18, kRed}}},
      {"wipe-left", 4600, {{10, 18, kBlue}}},
  };
  // Cases that share a kind and stand next to each other use one applied edit: ink is set once for
  // 3510 and 4490. Wipe-left comes back after other kinds and is set again.
  std::string applied;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " at " << c.ms);
    if (applied != c.kind) setTransition(dir, project, c.kind);
    applied = c.kind;
    const auto png = frameAt(dir, project, c.ms, std::string(c.kind) + std::to_string(c.ms));
    for (const auto& p : c.probes) {
      const RGB got = rgbAt(png, p.x, p.y);
      // A channel may be off by 2 levels of 255. EXPECT lets the other channels and probes be
      // reported too.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], p.want[k], 2) << "at " << p.x << "," << p.y;
    }
  }
}

TEST_F(TransitionCommands, SetEffectThroughTheToolDrawsIt) {
  const fs::path project = twoSides(dir);
  // The tool takes its arguments as one JSON string, and the project path is added to a copy so
  // that each call below lists just the fields it is about.
  auto tool = [&](const Json& arguments) {
    Json a = arguments;
    a["project"] = project.string();
    return runProgram({"tool", "set_effect", a.dump()});
  };
  const auto set = tool({{"kind", "dither"}});
  ASSERT_EQ(set.status, 0) << set.err;
  const Json edit = parseJson(readFile(project / "edit.json"));
  // Given a kind alone, the tool fills in the full amount and no colour, and writes no size.
  EXPECT_EQ(edit["effect"], (Json{{"kind", "dither"}, {"amount", 1.0}, {"color", false}})) << edit["effect"];
  // Paper and ink only.
  const auto png = frameAt(dir, project, 1000, "dither");
  // At 1000 ms the source is plain red and far from the cut. Each probed red value must lie near
  // one end of the scale, not in between.
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {7, 3}, {40, 20}}) {
    const RGB got = rgbAt(png, x, y);
    EXPECT_TRUE(got[0] > 200 || got[0] < 40) << x << "," << y << ": " << got[0];
  }
  // Only what is passed changes.
  ASSERT_EQ(tool({{"amount", 0.5}, {"size", 3}}).status, 0);
  // Kind and colour were not passed and stay as they were. The size of 3 is not refused but stored
  // as 1.0.
  EXPECT_EQ(parseJson(readFile(project / "edit.json"))["effect"],
            (Json{{"kind", "dither"}, {"amount", 0.5}, {"color", false}, {"size", 1.0}}));
  // Another kind keeps the amount and colours and starts from its own size.
  ASSERT_EQ(tool({{"color", true}}).status, 0);
  ASSERT_EQ(tool({{"kind", "halftone"}}).status, 0);
  // The stored size of 1.0 belonged to dither and is gone, while the 0.5 and the colour carry
  // over.
  EXPECT_EQ(parseJson(readFile(project / "edit.json"))["effect"],
            (Json{{"kind", "halftone"}, {"amount", 0.5}, {"color", true}}));
  ASSERT_EQ(tool({{"kind", "dither"}}).status, 0);
  // Dither was put back just before, so finding it afterwards shows that the refused call wrote
  // nothing.
  const auto bad = tool({{"kind", "sparkle"}});
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(parseJson(readFile(project / "edit.json"))["effect"]["kind"], "dither");
  ASSERT_EQ(tool({{"kind", "none"}}).status, 0);
  // "none" takes the whole entry out of the edit instead of storing a kind called none.
  EXPECT_FALSE(parseJson(readFile(project / "edit.json")).contains("effect"));
  // The same moment and one of the same pixels as in the dithered frame, now compared exactly.
  const RGB plain = rgbAt(frameAt(dir, project, 1000, "plain"), 7, 3);
  EXPECT_EQ(plain, kRed);
}

}  // namespace
}  // namespace brevanto
