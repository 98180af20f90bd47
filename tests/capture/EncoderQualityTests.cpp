#include <gtest/gtest.h>

#include "capture/EncoderQuality.h"

namespace brevanto {
namespace {

TEST(EncoderQuality, CameraQualitiesMapToRateFactorsOfEachEncoder) {
  struct Case {
    double quality;
    int x264, x265;
  };
  // The qualities the presets give, computed as the presets compute them.
  const Case cases[] = {
      {0.8, 20, 23}, {0.8 - 0.05, 21, 25}, {0.7, 23, 27}, {0.7 - 0.05, 24, 28},
      {1.0, 14, 16}, {0.0, 40, 44},        {0.9, 17, 20},  // between rows
      {1.5, 14, 16}, {-1, 40, 44},                         // held to 0...1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(constantRateFactor(VideoCodec::h264, c.quality), c.x264);
    EXPECT_EQ(constantRateFactor(VideoCodec::hevc, c.quality), c.x265);
  }
  // Lower quality never gives a smaller factor.
  for (const auto codec : {VideoCodec::h264, VideoCodec::hevc})
    for (int q = 1; q <= 100; ++q)
      EXPECT_GE(*constantRateFactor(codec, (q - 1) / 100.0), *constantRateFactor(codec, q / 100.0)) << q;
  EXPECT_EQ(constantRateFactor(VideoCodec::proRes422Proxy, 0.8), std::nullopt);
}

}  // namespace
}  // namespace brevanto
