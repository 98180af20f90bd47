// The drone facts of a clip: the slow-motion factor and the line on its rates, and
// the record kept whole through reading and writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/Json.h"
#include "model/timeline/DroneInfo.h"

namespace brevanto {
namespace {

// Fills only the three inputs the slow-motion rules are tried with and leaves the rest at its
// defaults. Capture and file rate stay separate so that a case can show which one wins.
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
    // Empty means no slow motion is offered, which is a different answer from a factor of 1.
    std::optional<double> factor;
    std::string note;
  };
  // The factor is the timeline rate over the clip's rate, rounded to hundredths and never below
  // 0.25: 30 / 59.5 = 0.504 gives 0.5, 30 / 240 = 0.125 is raised to 0.25, and 30 / 50 = 0.6 is
  // refused. The note cuts rates instead of rounding them, so 59.94 reads 59. With no rate at all
  // it names the timeline's, and 1e300 is held at 1e15.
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
      {"NTSC rates, written cut", rates(59.94, 59.94), 29.97, 0.5,
       "captured at 59 fps: every frame once at 29 fps is 0.5\u00D7"},
      {"raised to the floor at 24", rates(240, 240), 24, 0.25,
       "captured at 240 fps: every frame once at 24 fps is 0.25\u00D7"},
      {"a rate beyond any number", rates(1e300, 1e300), 30, 0.25,
       "captured at 1000000000000000 fps: every frame once at 30 fps is 0.25\u00D7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is exact, so an unrounded 0.504 would fail where 0.5 is expected.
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
  // Compares parsed values, so spacing in the literal plays no part; a key lost or added on the
  // way does.
  EXPECT_EQ(info.toJson(), stored);
  EXPECT_EQ(DroneInfo::fromJson(info.toJson()), info);

  EXPECT_EQ(info.maker, "DJI");
  EXPECT_EQ(info.evidence, (std::vector{DroneInfo::Evidence::name, DroneInfo::Evidence::metadata}));
  EXPECT_EQ(info.profile, DroneProfile::dLogM);
  EXPECT_EQ(info.originalName, "DJI_0042.MP4");
  // The arrow reads the summary without a check, so this line relies on fromJson having filled it.
  EXPECT_EQ(info.summary->get(), parseJson(R"({"distance": 1200})"));

  // Keys the record does not know travel with it.
  const Json newer = parseJson(R"({"conformed": false, "evidence": [], "originalName": "a.mp4", "parts": 2,
      "profile": "normal", "gimbal": {"pitch": -90}})");
  // Here gimbal is the unknown key, and dropping it would make the two objects differ.
  EXPECT_EQ(DroneInfo::fromJson(newer).toJson(), newer);
  // A track item's facts stored before the whole record was: read with defaults,
  // written back whole.
  const Json bare = parseJson(R"({"maker": "Acme"})");
  // Five keys come back with default values, while the rates and the place, which have no default,
  // stay out.
  EXPECT_EQ(DroneInfo::fromJson(bare).toJson(),
            parseJson(R"({"maker": "Acme", "conformed": false, "evidence": [], "originalName": "", "parts": 1,
                "profile": "normal"})"));
  // The maker alone must make two records unequal; a comparison blind to it would let the
  // round-trip checks pass with the maker lost.
  EXPECT_NE(DroneInfo::fromJson(bare), DroneInfo{});

  // A missing key gets a default, but a key of the wrong type is an error. No conversion is tried,
  // so 1 does not pass for true, and the outermost value has to be an object.
  EXPECT_THROW(DroneInfo::fromJson(parseJson(R"({"fileFps": "fast"})")), DecodingError);
  EXPECT_THROW(DroneInfo::fromJson(parseJson(R"({"conformed": 1})")), DecodingError);
  EXPECT_THROW(DroneInfo::fromJson(parseJson(R"([1])")), DecodingError);
}

TEST(DroneInfo, TheWholeRecordInJson) {
  DroneInfo bare;
  bare.evidence = {DroneInfo::Evidence::name, DroneInfo::Evidence::metadata};
  bare.profile = DroneProfile::dLogM;
  bare.originalName = "DJI_0001.MP4";
  // Absent optional fields are left out, never written as null.
  EXPECT_EQ(bare.toJson(), parseJson(R"({"conformed": false, "evidence": ["name", "metadata"],
      "originalName": "DJI_0001.MP4", "parts": 1, "profile": "d-log-m"})"));

  // Starts from the bare record, so evidence and original name carry over. The values set below
  // differ from the defaults, and a field lost in writing or reading would therefore break the
  // equality.
  DroneInfo full = bare;
  full.maker = "DJI";
  full.model = "Mavic 3";
  full.fileFps = 29.97;
  full.captureFps = 59.94;
  full.conformed = true;
  full.telemetryFile = "assets/drone/drone-DJI_0001.telemetry.json";
  full.srtFile = "assets/drone/drone-DJI_0001.srt";
  full.summary = StoredJson(parseJson(R"({"distance": 10, "frames": 3, "seconds": 1})"));
  full.place = "Lake Bled";
  full.parts = 2;
  // A stored no must stay apart from no answer: effectiveProfile() gives normal for the first and
  // leaves looksFlat for the second.
  full.flatIsLog = false;
  full.profile = DroneProfile::looksFlat;
  EXPECT_EQ(DroneInfo::fromJson(full.toJson()), full);
  EXPECT_EQ(full.toJson()["profile"], "looks-flat");
  // Null is accepted when reading and means absent, although toJson leaves such a key out.
  EXPECT_EQ(DroneInfo::fromJson(parseJson(R"({"place": null, "evidence": ["marked"]})")).place, std::nullopt);

  struct Refused {
    const char* name;
    const char* json;
  };
  // Each text holds a single key. Since missing keys are allowed, only the named value can cause
  // the refusal. Profile names must match exactly: "dlogm" is not "d-log-m".
  for (const Refused& r : std::vector<Refused>{
           {"an unknown profile", R"({"profile": "dlogm"})"},
           {"an unknown evidence", R"({"evidence": ["gps"]})"},
           {"evidence not a list", R"({"evidence": "name"})"},
           {"parts as text", R"({"parts": "2"})"},
           {"a name as a number", R"({"originalName": 7})"},
           {"a telemetry file as a number", R"({"telemetryFile": 3})"},
           {"a summary as a list", R"({"summary": [1]})"},
           {"an answer as text", R"({"flatIsLog": "yes"})"},
       }) {
    SCOPED_TRACE(r.name);
    EXPECT_THROW(DroneInfo::fromJson(parseJson(r.json)), DecodingError);
  }
}

TEST(DroneInfo, TheEffectiveProfileFollowsTheAnswer) {
  struct Case {
    DroneProfile profile;
    std::optional<bool> flatIsLog;
    DroneProfile effective;
  };
  // The answer counts only for looksFlat: yes gives dLogM, no gives normal, and none leaves it
  // open. A profile that is already definite ignores it, so dLog stays dLog even after a no.
  for (const Case& c : std::vector<Case>{
           {DroneProfile::looksFlat, true, DroneProfile::dLogM},
           {DroneProfile::looksFlat, false, DroneProfile::normal},
           {DroneProfile::looksFlat, std::nullopt, DroneProfile::looksFlat},
           {DroneProfile::hlg, true, DroneProfile::hlg},
           {DroneProfile::hlg, false, DroneProfile::hlg},
           {DroneProfile::dLog, false, DroneProfile::dLog},
       }) {
    DroneInfo info;
    info.profile = c.profile;
    info.flatIsLog = c.flatIsLog;
    EXPECT_EQ(info.effectiveProfile(), c.effective) << toText(c.profile);
  }
  // isLog sees a bare profile without the answer beside it. Code that wants the answer counted has
  // to pass the result of effectiveProfile().
  EXPECT_FALSE(DroneProfiles::isLog(DroneProfile::looksFlat)) << "even when the person called it log";
  EXPECT_TRUE(DroneProfiles::isLog(DroneProfile::dLog));
  EXPECT_TRUE(DroneProfiles::isLog(DroneProfile::dLogM));
  EXPECT_FALSE(DroneProfiles::isLog(DroneProfile::hlg));
}

TEST(DroneInfo, SavedAsDroneJsonInTheProject) {
  const std::filesystem::path folder = testing::TempDir() + "/drone-info-save";
  // Clears what an interrupted earlier run may have left, because the folder name is fixed. The
  // folder must then be created here, as save does not make missing ones.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  DroneInfo info;
  info.originalName = "DJI_0001.MP4";
  info.evidence = {DroneInfo::Evidence::name};
  DroneInfo::save(info, folder);
  info.place = "Bled";
  DroneInfo::save(info, folder);  // replaces the older one
  // The place was set only before the second save, so finding it proves that the newer record is
  // the one on disk.
  EXPECT_EQ(DroneInfo::fromJson(parseJsonFile(folder / "drone.json")), info);
  std::ifstream in(folder / "drone.json");
  // Reads the raw text, because key order and indentation are lost once the JSON is parsed.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_LT(text.find("\"conformed\""), text.find("\"evidence\"")) << "keys sorted";
  EXPECT_NE(text.find("\n  \""), std::string::npos) << "pretty printed";
  // A failed write must reach the caller as an exception, and it must not leave a newly made
  // folder behind.
  EXPECT_THROW(DroneInfo::save(info, folder / "missing" / "deeper"), std::exception);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace brevanto
