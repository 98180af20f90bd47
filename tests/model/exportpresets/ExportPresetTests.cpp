// The presets' names and codecs, and the size plans they give, against the tables
// of sizes, bit rates and estimates worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/exportpresets/ExportPreset.h"

namespace brevanto {
namespace {

using K = ExportPreset::Kind;

// Each row goes from preset to id and back, so withID must also recover the budget held in
// "fit25". The fixed rows start from a bare Kind, which converts to an ExportPreset without a
// cast.
TEST(ExportPreset, NamesCodecsAndContainers) {
  struct Case {
    ExportPreset preset;
    const char* id;
    const char* title;
    ExportCodec codec;
    const char* codecName;
    ExportContainer container;
  };
  const Case cases[] = {
      {ExportPreset::fitUnder(25), "fit25", "Fit under 25 MB", ExportCodec::h264, "H.264", ExportContainer::mpeg4},
      {K::youtube4K, "youtube4K", "4K for YouTube", ExportCodec::hevc, "HEVC", ExportContainer::mpeg4},
      {K::universal1080, "universal1080", "1080p, plays everywhere", ExportCodec::h264, "H.264",
       ExportContainer::mpeg4},
      {K::small1080, "small1080", "1080p, smaller file", ExportCodec::hevc, "HEVC", ExportContainer::mpeg4},
      {K::tiny720, "tiny720", "720p, tiny", ExportCodec::hevc, "HEVC", ExportContainer::mpeg4},
      {K::proRes, "proRes", "ProRes for editing", ExportCodec::proRes422, "ProRes 422", ExportContainer::quickTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.preset.id(), c.id);
    EXPECT_EQ(c.preset.title(), c.title);
    EXPECT_EQ(c.preset.codec(), c.codec);
    EXPECT_EQ(c.preset.codecName(), c.codecName);
    EXPECT_EQ(c.preset.container(), c.container);
    // withID returns an optional, and comparing that with a plain preset holds only when it is
    // filled and equal, so an id it cannot read fails here too.
    EXPECT_EQ(ExportPreset::withID(c.id), c.preset);
  }
  std::vector<std::string> order;
  for (const auto& p : ExportPreset::standard()) order.push_back(p.id());
  // The order is checked as well as the contents, and it is not the order of the table above. No
  // fitUnder preset is in the list.
  EXPECT_EQ(order, (std::vector<std::string>{"universal1080", "youtube4K", "small1080", "tiny720", "proRes"}));
  // Presets are the same when their kind and budget are.
  EXPECT_EQ(ExportPreset::fitUnder(10), ExportPreset::fitUnder(10));
  EXPECT_NE(ExportPreset::fitUnder(10), ExportPreset::fitUnder(25));
  EXPECT_NE(ExportPreset(K::small1080), ExportPreset(K::tiny720));
  // After "fit" a positive whole number is needed: a missing number, zero, a letter, a sign and an
  // eight-digit number are refused. The ids of fixed presets are matched with their case.
  for (const char* bad : {"fit", "fit0", "fitx", "fit-5", "Universal1080", "fit12345678", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ExportPreset::withID(bad).has_value());
  }
}

// The estimate is seconds × (video rate + 192,000) / 8, so 60 × 8,192,000 / 8 = 61,440,000. The
// video rate follows the picture's area and not its frame rate: 4K at 60 fps gets 20,000,000, and
// a quarter of those pixels at 30 fps gets 5,000,000.
TEST(ExportPreset, PlansOfTheFixedPresets) {
  struct Case {
    const char* name;
    ExportPreset preset;
    ExportSize in;
    int fps;
    double seconds;
    ExportSize out;
    // Empty for ProRes, whose estimate rests on size, frame rate and length instead: 60 × (1920 ×
    // 1080 × 30 × 0.94 + 192,000) / 8 = 440,006,400.
    std::optional<double> bitrate;
    long long bytes;
  };
  // The share of a 1080p frame's area is 1,794,960 / 2,073,600 = 0.865625, which gives 6,925,000
  // bits a second. The width comes from 3024 × 1080 / 1964 = 1662.9, rounded to 1663 and then made
  // even.
  const double tall = 8'000'000.0 * (1662 * 1080 / 2'073'600.0);
  // The short side is what gets limited, so 1080 by 1920 becomes 720 by 1280. A source below the
  // limit keeps its size and gets a smaller rate: 640 × 360 is a quarter of 921,600, hence
  // 625,000. Halving 2563 gives 1281.5, which has to round to 1282; cutting off the fraction would
  // end at 1280.
  const Case cases[] = {
      {"1080p at 1080p", K::universal1080, {1920, 1080}, 30, 60, {1920, 1080}, 8'000'000, 61'440'000},
      {"4K never enlarges", K::youtube4K, {1920, 1080}, 30, 60, {1920, 1080}, 5'000'000, 38'940'000},
      {"4K at 4K", K::youtube4K, {3840, 2160}, 60, 10, {3840, 2160}, 20'000'000, 25'240'000},
      {"a Retina screen",
       K::universal1080,
       {3024, 1964},
       60,
       10,
       {1662, 1080},
       tall,
       static_cast<long long>(std::trunc(10 * (tall + 192'000) * 0.125))},
      {"small 1080p", K::small1080, {2560, 1440}, 30, 1, {1920, 1080}, 5'000'000, 649'000},
      {"720p of a tall picture", K::tiny720, {1080, 1920}, 30, 60, {720, 1280}, 2'500'000, 20'190'000},
      {"720p of a smaller one",
       K::tiny720,
       {640, 360},
       30,
       8,
       {640, 360},
       2'500'000 * (640 * 360 / 921'600.0),
       static_cast<long long>(std::trunc(8 * (2'500'000 * (640 * 360 / 921'600.0) + 192'000) * 0.125))},
      {"ProRes keeps the size", K::proRes, {1920, 1080}, 30, 60, {1920, 1080}, std::nullopt, 440'006'400},
      {"odd sides become even", K::proRes, {1081, 719}, 25, 0, {1080, 718}, std::nullopt, 0},
      {"halves round away from zero before the bit is cleared",
       K::tiny720,
       {2563, 1440},
       30,
       0,
       {1282, 720},
       std::nullopt,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = c.preset.plan(c.in, c.fps, c.seconds);
    // The plan is dereferenced below, so a missing one must stop here. ASSERT leaves the whole
    // test, and the rows after a failed one are not run.
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->size, c.out);
    EXPECT_EQ(plan->fps, c.fps);
    EXPECT_FALSE(plan->note.has_value());
    // The row is found by the start of its name. Renaming it would send its empty bit rate into
    // the comparison below.
    if (std::string(c.name).rfind("halves", 0) == 0) continue;  // the size is the point of that case
    ASSERT_EQ(plan->videoBitrate.has_value(), c.bitrate.has_value());
    if (c.bitrate) {
      EXPECT_NEAR(*plan->videoBitrate, *c.bitrate, 1e-6);
    }
    EXPECT_EQ(plan->estimatedBytes, c.bytes);
  }
}

// The rate is 97 percent of the budget spread over the length, less 192,000 a second: 25 MB over
// 60 s gives 194,000,000 / 60 - 192,000 = 3,041,333.33. A megabyte counts as 1,000,000 bytes.
TEST(ExportPreset, FitUnderPlans) {
  struct Case {
    const char* name;
    int megabytes;
    ExportSize in;
    int fps;
    double seconds;
    ExportSize out;
    double bitrate;
    long long bytes;
    std::optional<std::string> note;
  };
  // In the second row 10 MB over 300 s would leave 66,666.67 a second, so the floor of 100,000
  // applies and the estimate follows it: 300 × 292,000 / 8 = 10,950,000, more than the budget. In
  // the last row 0.1 s stands in for zero and keeps the division finite.
  const Case cases[] = {
      {"fits at full size",
       25,
       {1920, 1080},
       30,
       60,
       {1920, 1080},
       25e6 * 8 * 0.97 / 60 - 192'000,
       24'250'000,
       std::nullopt},
      {"the floor and every candidate failing",
       10,
       {1920, 1080},
       30,
       300,
       {640, 360},
       100'000,
       10'950'000,
       "Lowered to 360p to stay sharp at this size."},
      {"a tall picture lowered to 720p",
       8,
       {1080, 1920},
       30,
       60,
       {720, 1280},
       8e6 * 8 * 0.97 / 60 - 192'000,
       7'760'000,
       "Lowered to 720p to stay sharp at this size."},
      {"a 4K source landing on 1080p has no note",
       100,
       {3840, 2160},
       30,
       60,
       {1920, 1080},
       100e6 * 8 * 0.97 / 60 - 192'000,
       97'000'000,
       std::nullopt},
      {"no length counts as 0.1 s",
       1,
       {1280, 720},
       30,
       0,
       {1280, 720},
       1e6 * 8 * 0.97 / 0.1 - 192'000,
       970'000,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = ExportPreset::fitUnder(c.megabytes).plan(c.in, c.fps, c.seconds);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan, ExportPlan::fitUnder(c.megabytes, c.in.width, c.in.height, c.fps, c.seconds));
    EXPECT_EQ(plan->size, c.out);
    ASSERT_TRUE(plan->videoBitrate.has_value());
    EXPECT_NEAR(*plan->videoBitrate, c.bitrate, 1e-6);
    EXPECT_EQ(plan->estimatedBytes, c.bytes);
    EXPECT_EQ(plan->note, c.note);
  }
  // The rows above repeat the formula, so this one result is written out as a number. It has two
  // decimals, hence the wider tolerance.
  EXPECT_NEAR(*ExportPlan::fitUnder(25, 1920, 1080, 30, 60)->videoBitrate, 3'041'333.33, 0.01);
}

// A zero frame rate would give a zero key-frame interval and a 1/0 time base; a
// size that is not a number has no output size.
TEST(ExportPreset, NoPlanForInputsOutsideTheDomain) {
  // Both values slip past a plain "not above zero" check: infinity is above zero, and every
  // ordered comparison with a NaN is false.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ExportSize size;
    int fps;
    double seconds;
  };
  // Each row spoils one input and keeps the others valid. A width of 1 is positive but becomes 0
  // once its lowest bit is cleared to make it even.
  const Case cases[] = {
      {"no frames a second", {1920, 1080}, 0, 10},
      {"negative frames a second", {1920, 1080}, -30, 10},
      {"zero width", {0, 1080}, 30, 10},
      {"negative height", {1920, -2}, 30, 10},
      {"infinite width", {inf, 1080}, 30, 10},
      {"height not a number", {1920, nan}, 30, 10},
      {"infinite length", {1920, 1080}, 30, inf},
      {"length not a number", {1920, 1080}, 30, nan},
      {"one pixel wide rounds to nothing", {1, 1080}, 30, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kinds are wrapped by hand because a braced list in a range-for needs elements of one
    // type.
    for (const ExportPreset p : {ExportPreset(K::universal1080), ExportPreset(K::proRes), ExportPreset::fitUnder(25)})
      EXPECT_FALSE(p.plan(c.size, c.fps, c.seconds).has_value()) << p.id();
  }
}

}  // namespace
}  // namespace brevanto
