/*
 * Runs CameraFeed::bestFormat over a table of cases, with no camera or feed involved. Each case
 * gives a list of formats and a height limit, and states the format and frame duration that must
 * come back, or nullopt when nothing suits. The formats are built once by small helpers and shared
 * between cases, so a case differs from its neighbours only in list order, limit or rate ranges.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/camera/CameraFeed.h"

namespace brevanto {
namespace {

CameraFormat format(int w, int h, std::vector<FrameRateRange> ranges, std::string subtype = "yuvs") {
  return CameraFormat{w, h, std::move(subtype), std::move(ranges)};
}
FrameRateRange fixed(double rate, FrameDuration d) { return {rate, rate, d}; }
// The duration stored here belongs to the top rate: span(1, 60) carries 1/60. A case expecting
// 1/30 from that range therefore shows that the result is not simply the range's own duration. The
// cast drops fractions, so fractional rates such as 29.97 go through fixed() with an explicit
// duration.
FrameRateRange span(double lo, double hi) { return {lo, hi, FrameDuration{1, static_cast<std::int32_t>(hi)}}; }

TEST(BestFormat, ChoosesTheLargestThirtyFpsFormatWithinTheLimit) {
  struct Case {
    const char* name;
    std::vector<CameraFormat> formats;
    std::int32_t maxHeight;
    std::optional<CameraFeed::ChosenFormat> expected;
  };
  const auto p1080 = format(1920, 1080, {span(1, 30)});
  const auto p720 = format(1280, 720, {span(1, 30)});
  const auto p720v = format(1280, 720, {span(1, 30)}, "420v");
  const auto p720f = format(1280, 720, {span(1, 30)}, "420f");
  const auto ntsc = format(1920, 1080, {fixed(29.97, {1001, 30000})});
  const auto wide = format(1920, 1080, {span(1, 60)});
  // The two rates lie on either side of 30 but neither range contains it, so the format must be
  // refused.
  const auto slow = format(1920, 1080, {fixed(15, {1, 15}), fixed(60, {1, 60})});
  // 296/10 is 29.6 fps, 0.4 below 30 and so inside the half-frame tolerance.
  const auto nearly = format(1280, 720, {fixed(29.6, {10, 296})});
  // Order matters here: 60 is passed over, 15-30 matches first and gives 1/30, and the 29.97 range
  // behind it would have given 1001/30000.
  const auto threeRanges = format(1280, 720, {fixed(60, {1, 60}), span(15, 30), fixed(29.97, {1001, 30000})});
  const auto ownThirty = format(1280, 720, {fixed(60, {1, 60}), fixed(30, {1000, 30000})});
  const auto odd = format(1279, 719, {span(1, 30)});

  const std::vector<Case> cases{
      {"the largest under the limit", {p720, p1080}, 1080, CameraFeed::ChosenFormat{p1080, {1, 30}}},
      {"the limit leaves out the taller", {p1080, p720}, 720, CameraFeed::ChosenFormat{p720, {1, 30}}},
      {"all taller than the limit: the smallest height", {p1080, p720}, 480, CameraFeed::ChosenFormat{p720, {1, 30}}},
      {"a fixed 29.97 keeps its exact duration", {ntsc}, 1080, CameraFeed::ChosenFormat{ntsc, {1001, 30000}}},
      {"a 1-60 range runs at exactly 1/30", {wide}, 1080, CameraFeed::ChosenFormat{wide, {1, 30}}},
      {"equal pixels: the later 420f wins over a packed format",
       {p720, p720f},
       720,
       CameraFeed::ChosenFormat{p720f, {1, 30}}},
      {"equal pixels, both bi-planar: the first stays", {p720v, p720f}, 720, CameraFeed::ChosenFormat{p720v, {1, 30}}},
      {"no range covers 30", {slow}, 1080, std::nullopt},
      {"within half a frame per second counts", {nearly}, 720, CameraFeed::ChosenFormat{nearly, {10, 296}}},
      {"the first range covering 30 is used", {threeRanges}, 720, CameraFeed::ChosenFormat{threeRanges, {1, 30}}},
      {"a fixed 30 keeps the device's own duration",
       {ownThirty},
       720,
       CameraFeed::ChosenFormat{ownThirty, {1000, 30000}}},
      {"odd sizes are kept in the format", {odd}, 720, CameraFeed::ChosenFormat{odd, {1, 30}}},
      {"no formats", {}, 1080, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CameraFeed::bestFormat(c.formats, c.maxHeight), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
