// Filming, assembly and call-sheet answers held to their written forms, a case a
// row: how long a recorded shot counts in the report, and the call sheet's camera
// labels and stops without a place.
#include <gtest/gtest.h>

#include <filesystem>

#include "director/CallSheet.h"
#include "director/ShootReport.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace shoot_as_written {
namespace {

class ShootAsWritten : public testing::ScratchTest {};

Word spokenWord(std::string text, double startMs, double endMs) {
  Word w;
  w.text = std::move(text);
  w.startMs = startMs;
  w.endMs = endMs;
  return w;
}

// A take of `seconds` whose transcript holds these words.
fs::path takeBundle(const fs::path& folder, double seconds, std::vector<Word> words) {
  fs::create_directories(folder);
  Manifest manifest;
  manifest.duration = seconds;
  manifest.tracks = {ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  manifest.write(folder);
  Transcript transcript;
  transcript.locale = "en-US";
  transcript.words = std::move(words);
  transcript.save(folder);
  return folder;
}

// The report counts a recorded shot for as long as its lines are said in the kept
// take, the lead-in and tail included, not for the whole recording.
TEST_F(ShootAsWritten, ReportCountsWhereTheLinesAreSaid) {
  ShootShot shot;
  shot.id = "s01";
  shot.title = "Hello";
  shot.source = "camera";
  shot.seconds = 5;
  shot.lines = "Hello there friend.";
  const fs::path take =
      takeBundle(dir / "Take.brevn", 10,
                 {spokenWord("um", 200, 500), spokenWord("Hello", 2000, 2400), spokenWord("there", 2500, 2900),
                  spokenWord("friend.", 3000, 3550), spokenWord("cut", 8000, 8300)});
  shot.takes = {{.project = take.string(), .number = 1}};
  Shoot shoot;
  shoot.shots = {shot};

  const auto spoken = ShootAssembly::spokenLengths(shoot);
  ASSERT_TRUE(spoken.contains("s01"));
  EXPECT_DOUBLE_EQ(spoken.at("s01"), 3850.0 - 1850.0);
  EXPECT_DOUBLE_EQ(ShootAssembly::statusReport(shoot, spoken).estimatedSeconds, 2.0);
}

Shoot sheetShoot(std::vector<std::string> devices, std::string role) {
  Shoot shoot;
  shoot.id = "s";
  shoot.title = "Launch";
  shoot.formatID = "no-such-format";
  shoot.answers.devices = std::move(devices);
  ShootShot shot;
  shot.id = "a";
  shot.title = "A";
  shot.source = "camera";
  shot.seconds = 4;
  shot.spec = ShotSpec{.id = "a", .seconds = 4, .source = "camera", .camera = "A", .locationRole = std::move(role)};
  shoot.shots = {shot};
  shoot.coach = ShootCoach{};
  shoot.coach->date = "2026-06-20";
  return shoot;
}

// The call sheet names each planned device as the shoot's answers do.
TEST(CallSheetAsWritten, CamerasReadAsThePlannedDevices) {
  const std::pair<const char*, const char*> rows[] = {
      {"mac", "This computer's camera"},
      {"continuity", "iPhone as this computer's camera"},
      {"iphone-angle", "iPhone camera angle"},
      {"iphone", "iPhone on its own"},
      {"drone-cam", "drone-cam"},
  };
  for (const auto& [device, label] : rows) {
    const CallSheet sheet = CallSheet::make(sheetShoot({device}, "couch"), nullptr);
    ASSERT_EQ(sheet.cameras.size(), 1u) << device;
    EXPECT_EQ(sheet.cameras[0], label) << device;
    EXPECT_EQ(sheet.cameras[0], ShootAnswers::deviceLabel(device)) << device;
  }
}

// A stop without a place is its role with each blank-separated word capitalised.
TEST(CallSheetAsWritten, StopsWithoutAPlaceCapitaliseTheRoleAtBlanks) {
  const std::pair<const char*, const char*> rows[] = {
      {"rooftop bar", "Rooftop Bar: place not chosen"},
      {"co-working DESK", "Co-working Desk: place not chosen"},
      {"caf\u00E9/bar", "Caf\u00E9/bar: place not chosen"},
      {"\u00E9cole", "\u00C9cole: place not chosen"},
  };
  for (const auto& [role, place] : rows) {
    const CallSheet sheet = CallSheet::make(sheetShoot({"mac"}, role), nullptr);
    ASSERT_EQ(sheet.stops.size(), 1u) << role;
    EXPECT_EQ(sheet.stops[0].place, place) << role;
  }
}

}  // namespace
}  // namespace shoot_as_written
}  // namespace brevanto
