// Reading frames of a built composition in order, on a small real take.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brevanto
