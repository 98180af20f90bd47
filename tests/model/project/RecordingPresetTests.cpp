/*
 * Pins the figures that follow from a recording preset: output size, codec, frame rate, bit rates
 * and camera quality, along with the text a preset is stored as. The figures build on each other:
 * the estimate for a whole take adds the screen's bit rate at its output size to shares for the
 * camera and the audio. A changed factor can therefore show up in more than one test.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {
namespace {

using enum RecordingPreset;

// compact shrinks to fit 1920 by 1080 but never enlarges, and each side is then cut down to an
// even number. For 3024 by 1964 the height limits: 3024 × 1080 / 1964 is about 1662.9, so the
// width is 1662. high and master keep the native size and only make it even, so 2881 becomes 2880.
TEST(RecordingPreset, OutputSizeFitsCompactIntoFullHdAndKeepsSidesEven) {
  struct Case {
    RecordingPreset preset;
    PixelSize native, expected;
  };
  const Case cases[] = {
      {compact, {3024, 1964}, {1662, 1080}}, {compact, {2560, 1440}, {1920, 1080}},
      {compact, {3840, 1600}, {1920, 800}},  {compact, {1921, 1081}, {1918, 1080}},
      {compact, {1280, 1024}, {1280, 1024}}, {compact, {1080, 1920}, {606, 1080}},  // tall: height limits
      {compact, {1367, 769}, {1366, 768}},   {compact, {1919.6, 1079.9}, {1918, 1078}},
      {high, {3024, 1964}, {3024, 1964}},    {high, {1367, 769}, {1366, 768}},
      {master, {3024, 1964}, {3024, 1964}},  {master, {5120, 2881}, {5120, 2880}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toText(c.preset)) + " " + std::to_string(c.native.width) + "x" +
                 std::to_string(c.native.height));
    EXPECT_EQ(outputSize(c.preset, c.native), c.expected);
  }
}

TEST(RecordingPreset, NumbersOfEachPreset) {
  EXPECT_EQ(codec(compact), VideoCodec::hevc);
  EXPECT_EQ(codec(high), VideoCodec::hevc);
  EXPECT_EQ(codec(master), VideoCodec::proRes422Proxy);
  EXPECT_EQ(framesPerSecond(compact), 30);
  EXPECT_EQ(framesPerSecond(high), 60);
  EXPECT_EQ(framesPerSecond(master), 60);
  EXPECT_TRUE(compressesAudio(compact));
  EXPECT_FALSE(compressesAudio(high));
  EXPECT_FALSE(compressesAudio(master));
  EXPECT_EQ(cameraBitRate(master), 45'000'000);

  // The rate is width × height × frames × a factor per preset. With 2,073,600 pixels, compact
  // gives × 30 × 0.1 = 6,220,800, high × 60 × 0.06 = 7,464,960 and master × 60 × 0.72 =
  // 89,579,520.
  const PixelSize fullHd{1920, 1080};
  EXPECT_DOUBLE_EQ(screenBitRate(compact, fullHd), 6'220'800);
  EXPECT_DOUBLE_EQ(screenBitRate(high, fullHd), 7'464'960);
  EXPECT_DOUBLE_EQ(screenBitRate(master, fullHd), 89'579'520);
}

// An empty result means that no quality value is given, which holds for bestQuality and for the
// master cases whatever the choice. Otherwise an extra camera gets 0.05 less than the main one.
TEST(RecordingPreset, CameraQualityFollowsTheChoiceExceptForMaster) {
  struct Case {
    RecordingPreset preset;
    bool mainCamera;
    CameraFiles files;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {compact, true, CameraFiles::bestQuality, std::nullopt},
      {high, true, CameraFiles::balanced, 0.8},
      {high, false, CameraFiles::balanced, 0.75},
      {compact, true, CameraFiles::smallest, 0.7},
      {high, false, CameraFiles::smallest, 0.65},
      {master, true, CameraFiles::smallest, std::nullopt},
      {master, false, CameraFiles::balanced, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toText(c.preset)) + " " + std::string(toText(c.files)) +
                 (c.mainCamera ? " main" : " extra"));
    const auto quality = cameraQuality(c.preset, c.mainCamera, c.files);
    // Stops on a mismatch, so that both optionals hold a value when they are dereferenced below.
    ASSERT_EQ(quality.has_value(), c.expected.has_value());
    if (quality) {
      EXPECT_DOUBLE_EQ(*quality, *c.expected);
    }
  }
}

TEST(RecordingPreset, EstimatedBitRateOfATake) {
  // Filled by position: the camera first, then the two audio sources. The screen has no flag, as
  // it counts in every estimate.
  const RecordedSources all{true, true, true};
  EXPECT_DOUBLE_EQ(estimatedBitRate(compact, all, CameraFiles::bestQuality, {1920, 1080}), 10'508'800);
  EXPECT_DOUBLE_EQ(estimatedBitRate(high, all, CameraFiles::balanced, {1920, 1080}), 14'165'760);
  // The screen counts at its output size: a 4K compact take estimates as Full HD.
  EXPECT_DOUBLE_EQ(estimatedBitRate(compact, {}, CameraFiles::smallest, {3840, 2160}), 6'220'800);
  EXPECT_DOUBLE_EQ(estimatedBitRate(compact, {true, false, false}, CameraFiles::smallest, {1920, 1080}),
                   6'220'800 + 1'200'000);
  // master ignores the camera-file choice.
  EXPECT_DOUBLE_EQ(estimatedBitRate(master, {true, false, false}, CameraFiles::smallest, {1920, 1080}),
                   89'579'520 + 45'000'000);
  // A screen of 2 by 2 adds only 172.8, so nearly the whole sum is the uncompressed audio.
  EXPECT_DOUBLE_EQ(estimatedBitRate(master, {false, true, true}, CameraFiles::smallest, {2, 2}),
                   2 * 2 * 60 * 0.72 + 633'600 + 1'267'200);
}

// Runs over allCases, so a preset added there is covered without a change here.
TEST(RecordingPreset, StoredAsItsBareName) {
  for (const auto preset : allCases<RecordingPreset>()) {
    const Json stored = encodeJson(preset);
    EXPECT_EQ(stored, Json(std::string(toText(preset))));
    EXPECT_EQ(decodeJson<RecordingPreset>(stored), preset);
  }
  EXPECT_THROW(decodeJson<RecordingPreset>(Json("ultra")), DecodingError);
  // fromText answers an unknown name with an empty result, where decoding throws.
  EXPECT_FALSE(fromText<RecordingPreset>("ultra"));
  EXPECT_FALSE(fromText<CameraFiles>("tiny"));
  EXPECT_EQ(allCases<CameraFiles>(),
            (std::vector{CameraFiles::bestQuality, CameraFiles::balanced, CameraFiles::smallest}));
}

}  // namespace
}  // namespace brevanto
