// HTML composition items through render-frame and export: drawn by the page
// renderer over the video, kept for the next build, and left out (with one log
// line) when their page lies outside the project or hangs.
#include <gtest/gtest.h>

#include <chrono>

#include "FramePixels.h"
#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::seg;
using T = ProjectBundle::Track;
using HtmlItemsCommands = testing::CommandTest;
using RGB = std::array<int, 3>;

const fs::path kPages = BV_FIXTURES_DIR "/compositions";

TrackItem page(const std::string& id, const std::string& file, double atMs, double durationMs) {
  TrackItem i;
  i.id = id, i.kind = TrackItem::Kind::composition, i.file = file, i.anchor = Anchor::output(atMs);
  i.durationMs = durationMs;
  return i;
}

// Files under a folder with their change times: what a build wrote there.
std::map<fs::path, fs::file_time_type> filesUnder(const fs::path& folder) {
  std::map<fs::path, fs::file_time_type> files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path()] = e.last_write_time();
  return files;
}

TEST_F(HtmlItemsCommands, PagesDrawOverTheVideoOnceAndFailingPagesAreLeftOut) {
  const fs::path project = dir / "pages.brevn";
  fs::create_directories(project / "graphics");
  constexpr int W = 200, H = 100;
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 120);
  fs::copy_file(kPages / "slide.html", project / "graphics" / "slide.html");
  fs::copy_file(kPages / "hangs-late.html", project / "graphics" / "hangs.html");
  fs::copy_file(kPages / "slide.html", dir / "outside.html");
  const Manifest m = testing::takeManifest(W, H, {T::screen}, 4);
  EditDocument edit = testing::plainEdit(m, {seg("s1", 0, 4000)});
  Track track;
  track.id = "graphics", track.kind = Track::Kind::overlay;
  track.items = {page("slide", "graphics/slide.html", 0, 1000), page("outside", "../outside.html", 1000, 1000),
                 page("hangs", "graphics/hangs.html", 2000, 1000)};
  edit.timeline.tracks = {track};
  testing::writeProject(project, m, edit);
  const fs::path cache = dir / "cache";
  const std::map<std::string, std::string> environment{{"XDG_CACHE_HOME", cache.string()}};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), BV_PROGRAM);
    return testing::StartedProgram(args, environment).wait(std::chrono::minutes(2));
  };

  // The page outside the project and the one that hangs are left out; the hang
  // ends at its frame's limit, well before the build's.
  const auto start = std::chrono::steady_clock::now();
  const auto plan = run({"dump-plan", project.string()});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_TRUE(testing::contains(plan.out, "html items:   slide (30 frames at 30 fps)\n")) << plan.out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  const fs::path first = fs::path(BV_BINARY_DIR) / "html-item-500.png";
  fs::remove(first);
  const auto drawn = run({"render-frame", project.string(), "--at", "500", "--out", first.string()});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // Half way, the bar covers x from 75 to 125 over the blue screen; the page's
  // transparent rest shows the screen.
  for (const auto& [x, y, expected] : {std::tuple{100, 50, RGB{255, 0, 0}},
                                       {76, 30, RGB{255, 0, 0}},
                                       {70, 50, RGB{0, 0, 255}},
                                       {130, 50, RGB{0, 0, 255}},
                                       {100, 20, RGB{0, 0, 255}}}) {
    SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
    const RGB got = testing::rgbAt(first, x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 1) << "channel " << c;
  }

  // A second build reads the frames back: nothing is rendered or written again.
  const auto kept = filesUnder(cache);
  ASSERT_FALSE(kept.empty());
  const fs::path second = fs::path(BV_BINARY_DIR) / "html-item-250.png";
  fs::remove(second);
  const auto again = run({"render-frame", project.string(), "--at", "250", "--out", second.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(testing::rgbAt(second, 60, 50), (RGB{255, 0, 0}));  // the bar from 37.5 to 87.5
  EXPECT_EQ(testing::rgbAt(second, 30, 50), (RGB{0, 0, 255}));
  EXPECT_EQ(filesUnder(cache), kept);

  // An export finishes with the failing pages left out.
  const fs::path movie = dir / "out.mp4";
  const auto exported = run({"export", project.string(), "--out", movie.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_TRUE(fs::exists(movie));
}

}  // namespace
}  // namespace brevanto
