#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>

#include "model/analysis/SensitiveText.h"
#include "platform/ocr/ScreenTextReader.h"
#include "recorded/ScreenText.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string line(int x, int y, const std::string& text, int size = 26) {
  return std::string("drawtext=fontfile=") + kFont + ":fontcolor=black:fontsize=" + std::to_string(size) +
         ":x=" + std::to_string(x) + ":y=" + std::to_string(y) + ":text='" + text + "'";
}

// A 1280 × 720 screen of four seconds: a key and an address on a white page, and
// a white "Export" on a blue button at (900, 600) to (1100, 660). From 2 s on the
// page also shows "Saved".
fs::path screenMovie(const fs::path& file) {
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1280x720:r=10:d=4", "-vf",
                   line(60, 40, "AWS_ACCESS_KEY_ID AKIAXMPLQWERTYZ23456") + "," +
                       line(60, 120, "Contact ada.lovelace@example.com") + "," + line(60, 200, "Saved") +
                       ":enable='gte(t,2)'," +
                       "drawbox=x=900:y=600:w=200:h=60:color=0x1a73e8:t=fill,drawtext=fontfile=" + kBold +
                       ":fontcolor=white:fontsize=26:x=955:y=617:text='Export'",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  return file;
}

class ScreenTextScan : public testing::ScratchTest {
 protected:
  void SetUp() override { movie = screenMovie(dir / "screen.mov"); }
  fs::path movie;
};

TEST(ScreenTextFind, MatchesWithoutCaseOnTheLineItself) {
  using ScreenText::findCaseless;
  struct Case {
    std::string line, query;
    std::optional<std::pair<std::size_t, std::size_t>> expected;
  };
  const std::vector<Case> cases{
      {"Autosave", "save", std::pair<std::size_t, std::size_t>{4, 8}},
      {"SAVED", "saved", std::pair<std::size_t, std::size_t>{0, 5}},
      // "İ" lower-cases to two scalars in full case mapping: the place found is
      // where "Save" stands in the line as read.
      {"İstanbul Save", "save",
       std::pair<std::size_t, std::size_t>{std::string("İstanbul ").size(), std::string("İstanbul Save").size()}},
      {"Café", "cafe", std::nullopt},  // accents must match
      {"re-export", "reexport", std::nullopt},
      {"Open  file", "open file", std::nullopt},  // spacing must match
      {"", "x", std::nullopt},
      {"x", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findCaseless(c.line, c.query), c.expected) << c.line << " / " << c.query;
}

TEST_F(ScreenTextScan, ReadsEveryLineWithTheBoxesOfItsSpans) {
  const auto lines = ScreenText::lines(movie, {500, 2500, 60000}, SensitiveText::matchByteRanges,
                                       [](const ScreenText::Line& l) { return !l.spanBoxes.empty(); });
  // The time past the end has no frame and is skipped; the other two each show
  // the key and the address.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].frame, 0);
  EXPECT_EQ(lines[2].frame, 1);
  EXPECT_DOUBLE_EQ(lines[2].sourceMs, 2500);
  const auto found = SensitiveText::sightings(lines);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].kind, SensitiveText::Kind::apiKey);
  EXPECT_EQ(found[0].key, "AKIAXMPLQWERTYZ23456");
  EXPECT_EQ(found[1].kind, SensitiveText::Kind::email);
  // The key's box covers the key where it was drawn, not its label before it.
  const Rect key = found[0].box;
  EXPECT_GT(key.x * 1280, 300);
  EXPECT_LT(key.maxX() * 1280, 700);
  EXPECT_NEAR(key.midY() * 720, 40 + 13, 12);
}

TEST_F(ScreenTextScan, FindsLightTextOnAButtonAndEveryLaterSighting) {
  const auto hits = ScreenText::find("EXPORT", movie, {500, 1500, 2500});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].text, "Export");
  EXPECT_NEAR(hits[0].centerX * 1280, 1000, 25);
  EXPECT_NEAR(hits[0].centerY * 720, 630, 20);
  // "Saved" shows from 2 s on only.
  const auto saved = ScreenText::find("save", movie, {500, 2500});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_DOUBLE_EQ(saved[0].sourceMs, 2500);
  EXPECT_TRUE(ScreenText::find("Export", movie, {}).empty());
  EXPECT_TRUE(ScreenText::find("Export", dir / "missing.mov", {500}).empty());
}

TEST_F(ScreenTextScan, StopsBetweenFramesAndTellsItsProgress) {
  std::stop_source stop;
  std::vector<std::size_t> seen;
  ScreenText::ScanOptions options;
  options.workers = 1;
  options.stop = stop.get_token();
  options.progress = [&](std::size_t done, std::size_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, 4u);
    if (done == 2) stop.request_stop();
  };
  EXPECT_THROW(ScreenText::lines(movie, {0, 1000, 2000, 3000}, {}, {}, options), ScreenText::ScanStopped);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace brevanto
