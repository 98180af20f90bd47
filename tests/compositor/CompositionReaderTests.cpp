// Reading frames of a built composition in order, on a small real take.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "compositor/ProjectFixtures.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

struct Stop {};

TEST(CompositionReader, ASinkThatThrowsStopsTheReadingAndTheReaderGoesOn) {
  testing::ScratchFolder dir;
  const ProjectBundle bundle{dir / "take.brevn"};
  std::filesystem::create_directories(bundle.url);
  testing::makeMovie(bundle.url / "screen.mov", testing::solidSource("336699", 64, 36), 60);
  const Manifest manifest = testing::takeManifest(64, 36, {ProjectBundle::Track::screen}, 2);
  const BuiltComposition built =
      buildComposition(bundle, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 2000)}));
  CompositionReader reader(built);

  const auto times = CompositionReader::frameTimes(built, MediaTime::zero(), 40);
  std::vector<std::size_t> seen;
  EXPECT_THROW(reader.read(times,
                           [&](std::size_t i, const RenderResult&) {
                             seen.push_back(i);
                             if (i == 2) throw Stop{};
                           }),
               Stop);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));

  seen.clear();
  reader.read({times[30], times[31]}, [&](std::size_t i, const RenderResult& r) {
    EXPECT_TRUE(r.frame);
    seen.push_back(i);
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}

// The screen's colour changes each second, so a stale or wrongly sought picture
// shows; the middle second is a pair shot of two solid camera angles.
TEST(CompositionReader, APairShotLeavesTheScreenUnreadAndTheScreenAfterItIsRight) {
  testing::ScratchFolder dir;
  const ProjectBundle bundle{dir / "take.brevn"};
  std::filesystem::create_directories(bundle.url);
  testing::makeMovie(bundle.url / "screen.mov",
                     "color=c=black:s=64x36:r=30,format=rgb24,"
                     "geq=r='255*lt(N,30)':g='255*gte(N,30)*lt(N,60)':b='255*gte(N,60)'",
                     90);
  testing::makeMovie(bundle.url / "camera.mov", testing::solidSource("ffff00", 64, 36), 90);
  testing::makeMovie(bundle.url / "angle2.mov", testing::solidSource("ff00ff", 64, 36), 90);
  const Manifest manifest =
      testing::takeManifest(64, 36, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 3);
  EditDocument d = testing::plainEdit(manifest, {testing::seg("s1", 0, 3000)});
  Multicam mc;
  mc.switches = {{0, "camera.mov", std::nullopt, std::nullopt},
                 {1000, "camera.mov", std::string("angle2.mov"), Multicam::Pair::inset},
                 {2000, "camera.mov", std::nullopt, std::nullopt}};
  d.multicam = mc;
  const BuiltComposition built = buildComposition(bundle, manifest, d);
  ASSERT_TRUE(built.plan().partnerTrackID);
  EXPECT_FALSE(built.plan().showsCamerasOnlyAt(MediaTime::fromMs(500)));
  EXPECT_TRUE(built.plan().showsCamerasOnlyAt(MediaTime::fromMs(1500)));

  CompositionReader reader(built);
  const auto times = CompositionReader::frameTimes(built, MediaTime::zero(), 90);
  std::vector<std::array<int, 3>> centre(times.size());
  reader.read(times, [&](std::size_t i, const RenderResult& r) {
    ASSERT_TRUE(r.frame);
    const std::uint8_t* p = r.frame->data.get() + r.frame->bytesPerRow * (r.frame->height / 2) + 4 * 8;
    centre[i] = {p[0], p[1], p[2]};
  });
  auto near = [](const std::array<int, 3>& a, std::array<int, 3> b) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(a[c] - b[c]) > 12) return false;
    return true;
  };
  for (const std::size_t i : {std::size_t{0}, std::size_t{29}, std::size_t{30}, std::size_t{45}, std::size_t{59},
                              std::size_t{60}, std::size_t{61}, std::size_t{89}}) {
    SCOPED_TRACE(i);
    const std::array<int, 3> want = i < 30   ? std::array{255, 0, 0}
                                    : i < 60 ? std::array{255, 255, 0}
                                             : std::array{0, 0, 255};
    EXPECT_TRUE(near(centre[i], want)) << centre[i][0] << " " << centre[i][1] << " " << centre[i][2];
  }
}

}  // namespace
}  // namespace brevanto
