// The drone facts of a clip: the slow-motion factor and the line on its rates, and
// the record kept whole through reading and writing.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/timeline/DroneInfo.h"

namespace brevanto {
namespace {

DroneInfo rates(std::optional<double> capture, std::optional<double> file, bool conformed = false) {
  DroneInfo info;
  info.captureFps = capture;
  info.fileFps = file;
  info.conformed = conformed;
  return info;
}

TEST(DroneInfo, SlowMotionFactorAndRateNote) {
  struct Case {
    const char* name;
    DroneInfo info;
    double timeline;
    std::optional<double> factor;
    std::string note;
  };
  const std::vector<Case> cases{
      {"twice the rate", rates(60, 60), 30, 0.5, "captured at 60 fps: every frame once at 30 fps is 0.5\u00D7"},
      {"just under twice", rates(59.5, 59.5), 30, 0.5, "captured at 59 fps: every frame once at 30 fps is 0.5\u00D7"},
      {"not fast enough", rates(50, 50), 30, std::nullopt, "captured at 50 fps: not fast enough to slow cleanly"},
      {"to the hundredth", rates(100, 100), 30, 0.3, "captured at 100 fps: every frame once at 30 fps is 0.3\u00D7"},
      {"held at the floor", rates(240, 240), 30, 0.25, "captured at 240 fps: every frame once at 30 fps is 0.25\u00D7"},
      {"the capture rate first", rates(120, 30), 30, 0.25,
       "captured at 120 fps: every frame once at 30 fps is 0.25\u00D7"},
      {"only the file rate", rates(std::nullopt, 60), 30, 0.5,
       "captured at 60 fps: every frame once at 30 fps is 0.5\u00D7"},
      {"conformed", rates(120, 30, true), 30, std::nullopt,
       "the drone already slowed it (captured at 120 fps, stored at 30): played as it is"},
      {"conformed without rates", rates(std::nullopt, std::nullopt, true), 30, std::nullopt,
       "the drone already slowed it (captured at 0 fps, stored at 0): played as it is"},
      {"no rate", rates(std::nullopt, std::nullopt), 30, std::nullopt,
       "captured at 30 fps: not fast enough to slow cleanly"},
      {"a timeline of no rate", rates(60, 60), 0, std::nullopt, "captured at 60 fps: not fast enough to slow cleanly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.info.slowMotionFactor(c.timeline), c.factor);
    EXPECT_EQ(c.info.frameRateNote(c.timeline), c.note);
  }
}

TEST(DroneInfo, KeepsTheWholeRecord) {
  const Json stored = parseJson(R"({"maker": "DJI", "evidence": ["name", "metadata"], "profile": "d-log-m",
      "fileFps": 59.94, "captureFps": 119.88, "conformed": false, "place": "Lake Bled", "originalName": "DJI_0042.MP4",
      "parts": 1, "summary": {"distance": 1200}})");
  const DroneInfo info = DroneInfo::fromJson(stored);
  EXPECT_EQ(info.fileFps, 59.94);
  EXPECT_EQ(info.captureFps, 119.88);
  EXPECT_FALSE(info.conformed);
  EXPECT_EQ(info.place, "Lake Bled");
  EXPECT_EQ(info.toJson(), stored);
  EXPECT_EQ(DroneInfo::fromJson(info.toJson()), info);

  // A record that never said "conformed" is written back without it.
  const Json bare = parseJson(R"({"maker": "Acme"})");
  EXPECT_EQ(DroneInfo::fromJson(bare).toJson(), bare);
  EXPECT_NE(DroneInfo::fromJson(bare), DroneInfo{});

  EXPECT_THROW(DroneInfo::fromJson(parseJson(R"({"fileFps": "fast"})")), DecodingError);
  EXPECT_THROW(DroneInfo::fromJson(parseJson(R"({"conformed": 1})")), DecodingError);
  EXPECT_THROW(DroneInfo::fromJson(parseJson(R"([1])")), DecodingError);
}

TEST(DroneInfo, TheTelemetryFileIsReadFromTheRecordAsText) {
  const DroneInfo info = DroneInfo::fromJson(parseJson(R"({"telemetryFile": "telemetry/flight.json"})"));
  EXPECT_EQ(info.telemetryFile(), "telemetry/flight.json");
  EXPECT_EQ(info.toJson(), parseJson(R"({"telemetryFile": "telemetry/flight.json"})")) << "kept as it was";
  for (const char* none :
       {R"({})", R"({"telemetryFile": ""})", R"({"telemetryFile": 3})", R"({"telemetryFile": null})"})
    EXPECT_FALSE(DroneInfo::fromJson(parseJson(none)).telemetryFile()) << none;
}

}  // namespace
}  // namespace brevanto
