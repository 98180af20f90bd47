/*
 * Checks the manifest as a stored document: what decodes, what is refused and with which message,
 * and what encoding and writing leave on disk. Many tests parse the full fixture, change or erase
 * one key and decode again, so a failure points at that key. Others start from a small manifest
 * built by hand. Unreadable input is expected to raise DecodingError, and a value that cannot be
 * written EncodingError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/Manifest.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using namespace std::chrono;

// Other tests depend on its contents too: the required-key test edits the second camera, so the
// file has to keep at least two.
const fs::path kFixture = fs::path(BV_FIXTURES_DIR) / "model/project/manifest-full.json";

// Builds the instant in UTC, in whole seconds. Tests that need a fraction add milliseconds to the
// result.
Manifest::Date at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

class ManifestTest : public testing::ScratchTest {
 protected:
  // Leaves the optional fields unset, so its encoding shows which keys are omitted.
  static Manifest noCamera() {
    Manifest m;
    m.createdAt = at(2026, 3, 5, 13, 7, 9);
    m.appVersion = "3.4";
    m.preset = RecordingPreset::compact;
    m.framesPerSecond = 30;
    m.screenSize = {2880, 1800};
    m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::microphone};
    m.duration = 12.25;
    return m;
  }
};

TEST_F(ManifestTest, FullFileDecodesAndEncodesToTheSameDocument) {
  const std::string text = readFile(kFixture);
  const Manifest m = Manifest::decode(text);

  EXPECT_EQ(m.createdAt, at(2026, 3, 5, 13, 7, 9));
  EXPECT_EQ(m.preset, RecordingPreset::high);
  EXPECT_EQ(m.screenSize, (Manifest::Size{2880, 1800}));
  ASSERT_TRUE(m.geometry.has_value());
  EXPECT_EQ(m.geometry->screenRect, (CaptureGeometry::Rect{0, 0, 1440, 900}));
  EXPECT_EQ(m.geometry->videoSize, (CaptureGeometry::Size{2880, 1800}));
  ASSERT_TRUE(m.canvas.has_value());
  EXPECT_EQ(m.canvas->aspect, CanvasStyle::Aspect::wide);
  ASSERT_TRUE(m.bubble.has_value());
  EXPECT_EQ(m.bubble->shape, BubbleShape::circle);
  EXPECT_EQ(m.bubble->facecamScale, 1.25);
  EXPECT_EQ(m.tracks.size(), 4u);
  EXPECT_EQ(m.tracks[3], ProjectBundle::Track::systemAudio);
  ASSERT_TRUE(m.cameras.has_value());
  ASSERT_EQ(m.cameras->size(), 2u);
  EXPECT_EQ((*m.cameras)[0].stalls, (std::vector<Manifest::Stall>{{1.23, 2.5}, {10, 10.75}}));
  EXPECT_EQ((*m.cameras)[1].startOffset, 0.42);
  EXPECT_EQ((*m.cameras)[1].companion, true);
  // An absent companion stays distinct from false, so that encoding does not add a key the file
  // never had.
  EXPECT_FALSE((*m.cameras)[0].companion.has_value());

  // Every key, value and absence comes back as it was read; the text is pretty.
  EXPECT_EQ(parseJson(m.encoded()), parseJson(text));
  // Looks for a line indented by two spaces, which a compact encoding would not contain.
  EXPECT_NE(m.encoded().find("\n  \"appVersion\": \"3.4\",\n"), std::string::npos);
  EXPECT_EQ(Manifest::decode(m.encoded()), m);
}

TEST_F(ManifestTest, WriteAndLoadRoundTripDroppingOnlyTheFractionOfASecond) {
  Manifest m = noCamera();
  // The 750 ms must be cut off, not rounded: the time read back is 13:07:09, not 13:07:10.
  m.createdAt += milliseconds{750};
  m.write(dir);
  const Manifest back = Manifest::load(dir);
  EXPECT_EQ(back.createdAt, at(2026, 3, 5, 13, 7, 9));
  // Only the date is replaced in the expected copy, so a change in another field still fails the
  // comparison.
  Manifest expected = m;
  expected.createdAt = at(2026, 3, 5, 13, 7, 9);
  EXPECT_EQ(back, expected);
}

TEST_F(ManifestTest, AbsentOptionalsAreLeftOutNotNull) {
  const Json j = parseJson(noCamera().encoded());
  for (const char* key : {"displayName", "cameraSize", "cameraName", "geometry", "bubble", "canvas", "cameras"})
    EXPECT_FALSE(j.contains(key)) << key;
  EXPECT_EQ(j.at("createdAt"), "2026-03-05T13:07:09Z");
  EXPECT_EQ(j.at("tracks"), Json::parse(R"(["screen","microphone"])"));

  // The last three initialisers leave the optional fields empty; the loop below checks that their
  // keys are missing.
  Manifest::CameraInfo plain{"camera.mov", "Cam", "id", {1280, 720}, true, false, false, {}, {}, {}};
  const Json c = plain.toJson();
  for (const char* key : {"stalls", "startOffset", "companion"}) EXPECT_FALSE(c.contains(key)) << key;
}

TEST_F(ManifestTest, EveryRequiredKeyIsRequired) {
  const Json full = parseJson(readFile(kFixture));
  for (const char* key : {"version", "createdAt", "appVersion", "preset", "framesPerSecond", "screenSize", "tracks",
                          "duration", "pauseCount", "droppedFrames"}) {
    // A fresh copy for each key, so exactly one key is missing at a time.
    Json j = full;
    j.erase(key);
    try {
      Manifest::fromJson(j);
      ADD_FAILURE() << "decoded without " << key;
    } catch (const DecodingError& e) {
      // The message has to name the missing key, otherwise it would not say what is wrong with the
      // file.
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
  for (const char* key : {"file", "name", "deviceID", "size", "isMain", "isContinuity", "isDeskView"}) {
    Json j = full;
    // Taken from the second camera, which shows that the check reaches past the first entry of the
    // list.
    j["cameras"][1].erase(key);
    EXPECT_THROW(Manifest::fromJson(j), DecodingError) << key;
  }
}

TEST_F(ManifestTest, DecodingIsPlain) {
  const Json full = parseJson(readFile(kFixture));
  Json extra = full;
  // A key this code does not know is ignored and does not make the manifest unreadable.
  extra["futureKey"] = {{"anything", 1}};
  extra["displayName"] = nullptr;  // null reads as absent
  const Manifest m = Manifest::fromJson(extra);
  EXPECT_FALSE(m.displayName.has_value());

  struct Bad {
    const char* key;
    Json value;
  };
  // One unknown track name refuses the whole list. A date with a fraction is refused as well,
  // which is why the encoder has to drop fractions: its own files would not load otherwise. 30
  // February and a space in place of the T also fail, as do a frame rate that is no whole number
  // and a size without a height.
  for (const auto& [key, value] : {Bad{"preset", "ultra"}, Bad{"tracks", Json::parse(R"(["screen","mic"])")},
                                   Bad{"createdAt", "2026-03-05T13:07:09.250Z"},
                                   Bad{"createdAt", "2026-02-30T13:07:09Z"}, Bad{"createdAt", "2026-03-05 13:07:09"},
                                   Bad{"framesPerSecond", 29.97}, Bad{"screenSize", Json::parse(R"({"width":1})")}}) {
    Json j = full;
    j[key] = value;
    EXPECT_THROW(Manifest::fromJson(j), DecodingError) << key << " = " << value.dump();
  }
}

// A manifest of 65535 x 65535 asked for 68.7 GB of frames, and 100000 x 1 made a
// canvas of 100000 x 0: sizes no frame can have are refused where they are read.
// Looks written by earlier builds, or no longer readable, never cost the take.
TEST_F(ManifestTest, ALookThatDoesNotReadStrictlyKeepsTheManifest) {
  const Json full = parseJson(readFile(kFixture));
  struct Case {
    const char* name;
    Json bubble;
    BubbleLook expected;
  };
  // The bubble is read leniently, unlike the keys above: what can be read is kept and the rest
  // falls back to defaults. In the third case neither value has a usable type, so the result is a
  // default look. The expected looks name just the fields that differ from what BubbleLook{} gives
  // or that the case is about.
  const Case cases[] = {
      {"without a background",
       Json::parse(R"({"shape":"rectangle","size":"large","corner":"topLeft","mirrored":false})"),
       BubbleLook{.shape = BubbleShape::rectangle,
                  .size = BubbleSize::large,
                  .corner = BubbleCorner::topLeft,
                  .mirrored = false}},
      {"a bare background name", Json::parse(R"({"shape":"circle","background":"blur"})"),
       BubbleLook{.shape = BubbleShape::circle, .background = {CameraBackground::Blur{}}}},
      {"a size as a number", Json::parse(R"({"size":0.22,"facecamScale":"big"})"), BubbleLook{}},
      {"not an object", Json("round"), BubbleLook{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = full;
    j["bubble"] = c.bubble;
    const Manifest m = Manifest::fromJson(j);
    ASSERT_TRUE(m.bubble);
    EXPECT_EQ(*m.bubble, c.expected);
    EXPECT_EQ(m.screenSize, (Manifest::Size{2880, 1800})) << "the rest is kept";
    // Encoding writes the repaired look, so a second reading gives the same manifest.
    EXPECT_EQ(Manifest::decode(m.encoded()), m) << "and written back in the strict form";
  }
}

TEST_F(ManifestTest, SizesNoFrameCanHaveAreRefused) {
  const Json full = parseJson(readFile(kFixture));
  struct Case {
    std::int64_t width, height;
    bool read;
  };
  // Two limits apply together: 16384 pixels a side and 8192 * 4320 = 35389440 in all. 16384 x 2160
  // meets both exactly and is read, while 8192 x 4321 is one row too many. 16385 x 1 has a small
  // area but too long a side. Zero is allowed, negative sides are not.
  for (const auto& c : {Case{2880, 1800, true}, Case{0, 0, true}, Case{16384, 2160, true}, Case{8192, 4320, true},
                        Case{65535, 65535, false}, Case{16384, 16384, false}, Case{100000, 1, false},
                        Case{16385, 1, false}, Case{8192, 4321, false}, Case{-1, 36, false}}) {
    SCOPED_TRACE(fmt::format("{} x {}", c.width, c.height));
    // The limits hold for the required screen size and the optional camera size alike.
    for (const std::string key : {"screenSize", "cameraSize"}) {
      Json j = full;
      j[key] = Json{{"width", c.width}, {"height", c.height}};
      if (c.read) {
        EXPECT_NO_THROW(Manifest::fromJson(j)) << key;
        continue;
      }
      try {
        Manifest::fromJson(j);
        ADD_FAILURE() << key << " was read";
      } catch (const DecodingError& e) {
        // The whole message is compared, so rewording it or changing a limit means changing this
        // text too.
        EXPECT_EQ(std::string(e.what()),
                  fmt::format("Key \"{}\": A size of {} x {} pixels lies outside what can be read: at most 16384 "
                              "pixels a side and 8192 x 4320 pixels in all.",
                              key, c.width, c.height));
      }
    }
  }
}

TEST_F(ManifestTest, DatesReadWithAnOffsetMeanTheSameInstant) {
  // The offset is subtracted to get UTC: 14:07:09 at +01:00 is 13:07:09, and 08:07:09 at -0500 is
  // the same instant. The colon in the offset may be left out.
  EXPECT_EQ(decodeInternetDate("2026-03-05T14:07:09+01:00"), at(2026, 3, 5, 13, 7, 9));
  EXPECT_EQ(decodeInternetDate("2026-03-05T08:07:09-0500"), at(2026, 3, 5, 13, 7, 9));
  // Half a second before 1970 has to round down to 23:59:59. Cutting towards zero would give
  // midnight of the next day.
  EXPECT_EQ(encodeInternetDate(at(1969, 12, 31, 23, 59, 59) + milliseconds{500}), "1969-12-31T23:59:59Z");
}

// The date type counts nanoseconds from 1970 in 64 bits: a date it cannot hold is
// refused as unreadable, never wrapped round into another century.
TEST_F(ManifestTest, DatesTheDateTypeCannotHoldAreRefused) {
  struct Case {
    const char* text;
    bool holdable;
  };
  // 2^63 nanoseconds are about 9223372036.85 seconds, so the last whole second is
  // 2262-04-11T23:47:16Z and the first 1677-09-21T00:12:44Z. The offset counts before the limit
  // does: 01:00 on 12 April at +02:00 is 23:00 UTC on the 11th, which still fits.
  for (const auto& c :
       {Case{"9999-01-01T00:00:00Z", false}, Case{"2262-04-12T00:00:00Z", false}, Case{"2262-04-11T23:47:16Z", true},
        Case{"2262-04-12T01:00:00+02:00", true}, Case{"1677-09-21T00:12:44Z", true},
        Case{"1677-09-21T00:12:43Z", false}, Case{"0000-01-01T00:00:00Z", false}, Case{"1815-06-18T12:00:00Z", true}}) {
    SCOPED_TRACE(c.text);
    const auto date = decodeInternetDate(c.text);
    ASSERT_EQ(date.has_value(), c.holdable);
    if (date) {
      // Just the year is compared, because a date given with an offset comes back in UTC and its
      // full text differs. A date wrapped round would land in another year.
      EXPECT_EQ(encodeInternetDate(*date).substr(0, 4), std::string(c.text).substr(0, 4));
    }
  }

  // The same refusal seen through the manifest, where the message also has to name the key and
  // quote the text.
  Json j = parseJson(readFile(kFixture));
  j["createdAt"] = "9999-01-01T00:00:00Z";
  try {
    Manifest::fromJson(j);
    FAIL() << "a date of 9999 was read";
  } catch (const DecodingError& e) {
    EXPECT_EQ(
        std::string(e.what()),
        "Key \"createdAt\": \"9999-01-01T00:00:00Z\" lies outside the dates from 1678 to 2261 that can be stored.");
  }
}

TEST_F(ManifestTest, StallsAreWrittenInHundredthsRoundingHalvesAwayFromZero) {
  Manifest::CameraInfo cam{"camera.mov", "Cam", "id", {1280, 720}, true, false, false, {}, {}, {}};
  // 0.125 is exact in binary, so it is a true half and tests the rounding: 12.5 hundredths become
  // 13, and -12.5 become -13. 1.234 simply loses its last digit.
  cam.stalls = std::vector<Manifest::Stall>{{1.234, 2.5}, {0.125, -0.125}};
  const Json j = cam.toJson();
  EXPECT_EQ(j.at("stalls").dump(), "[[1.23,2.5],[0.13,-0.13]]");
}

TEST_F(ManifestTest, SizeFromMeasuredSizeTruncates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double w, h;
    Manifest::Size expected;
  };
  // Converting NaN or infinity to an integer is undefined in C++, so these need handling before
  // the cast: NaN gives 0 and infinity the largest 64-bit value. Ordinary values are cut towards
  // zero, so -0.5 becomes 0.
  for (const auto& c : {Case{1919.9, 1080.2, {1919, 1080}}, Case{-0.5, 0.99, {0, 0}},
                        Case{std::nan(""), inf, {0, std::numeric_limits<std::int64_t>::max()}}})
    EXPECT_EQ(Manifest::Size::truncating(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST_F(ManifestTest, WritingReplacesTheOneFileAndAFailedWriteKeepsTheOldOne) {
  Manifest first = noCamera();
  first.write(dir);
  Manifest second = first;
  second.duration = 99;
  second.write(dir);
  // One entry in the folder means the second write replaced the file and left no temporary one
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_EQ(Manifest::load(dir).duration, 99);

  Manifest broken = second;
  // JSON has no way to write NaN, so encoding fails, and the manifest already on disk must survive
  // that.
  broken.duration = std::nan("");
  EXPECT_THROW(broken.write(dir), EncodingError);
  EXPECT_EQ(Manifest::load(dir), second);
}

TEST_F(ManifestTest, AMissingOrUnreadableFileIsNoManifest) {
  EXPECT_FALSE(Manifest::loadIfReadable(dir).has_value());
  // Well-formed JSON that lacks the other required keys. loadIfReadable treats it like a missing
  // file and returns nothing, while load reports why it failed.
  writeFileAtomically(dir / "manifest.json", "{\"version\": 1}");
  EXPECT_FALSE(Manifest::loadIfReadable(dir).has_value());
  EXPECT_THROW(Manifest::load(dir), DecodingError);
}

}  // namespace
}  // namespace brevanto
