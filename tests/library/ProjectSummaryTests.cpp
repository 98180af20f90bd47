/*
 * Tests how a bundle folder becomes a summary, alone through read() and in numbers through scan().
 * read() takes the facts from the manifest, the size from the files on disk and the location and
 * waiting flag from its caller, and it throws a sentence for a folder that is no project. scan()
 * passes over such folders and sorts the rest newest first. The bundles are real folders written
 * into a scratch directory, some whole and some damaged on purpose. The last test needs no disk
 * and covers only the name put on display.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "library/ProjectSummary.h"
#include "model/project/ProjectBundle.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Track = ProjectBundle::Track;

class Summaries : public testing::ScratchTest {
 protected:
  // A bundle folder with a manifest of `tracks` and a file of `bytes` beside it.
  fs::path project(const std::string& name, std::vector<Track> tracks, int bytes = 0) {
    const fs::path folder = dir / name;
    fs::create_directories(folder / "thumbs");
    Manifest manifest;
    manifest.createdAt = Manifest::Date(std::chrono::seconds(1'772'000'000));
    manifest.duration = 12.5;
    manifest.tracks = std::move(tracks);
    manifest.write(folder);
    // Written whatever `tracks` says, even with no bytes, so what a summary says of the camera can
    // only come from the manifest.
    std::ofstream(folder / "screen.mov") << std::string(static_cast<std::size_t>(bytes), 'x');
    std::ofstream(folder / "thumbs" / "poster.jpg") << "not counted";
    return folder;
  }
};

TEST_F(Summaries, AProjectIsReadFromItsManifest) {
  const fs::path folder = project("Morning take.brevn", {Track::screen, Track::camera, Track::microphone}, 1000);
  const Uuid location = Uuid::random();
  const ProjectSummary summary = ProjectSummary::read(folder, location, true);
  EXPECT_EQ(summary.url, folder);
  EXPECT_EQ(summary.name, "Morning take");
  EXPECT_EQ(summary.createdAt, Manifest::Date(std::chrono::seconds(1'772'000'000)));
  EXPECT_EQ(summary.duration, 12.5);
  EXPECT_EQ(summary.byteCount, ProjectBundle::byteSize(folder));
  // The movie alone is 1000 bytes and the manifest lies beside it, so the total has to be larger.
  EXPECT_GT(summary.byteCount, 1000) << "the files lying in the bundle";
  EXPECT_TRUE(summary.hasCamera);
  EXPECT_EQ(summary.locationID, location);
  EXPECT_TRUE(summary.isPendingMove);
  // The last component of a path ending in a separator is empty, so the separator has to be
  // dropped before the name and suffix are taken.
  EXPECT_EQ(ProjectSummary::read(dir / "Morning take.brevn/", location, false).url, folder)
      << "a picked folder may end in a separator";
  EXPECT_FALSE(ProjectSummary::read(project("Screen only.brevn", {Track::screen}), location, false).hasCamera);
}

TEST_F(Summaries, AFolderThatHoldsNoProjectIsRefusedInASentence) {
  fs::create_directories(dir / "Notes");
  fs::create_directories(dir / "Half a take.brevn");
  fs::create_directories(dir / "Broken.brevn");
  std::ofstream(dir / "Broken.brevn" / "manifest.json") << "{ not json";
  std::ofstream(dir / "Plain file.brevn") << "a file, not a folder";
  project("Capitals.BREVN", {Track::screen});
  // Two refusals are told apart. A path that is no folder or lacks the exact ".brevn" suffix is
  // "not a Brevanto project", even when its manifest is whole, as in Capitals.BREVN. A bundle with
  // the right name but no readable manifest "can't be opened".
  const struct {
    const char* folder;
    const char* sentence;
  } cases[] = {
      {"Notes", "“Notes” is not a Brevanto project."},
      {"Plain file.brevn", "“Plain file.brevn” is not a Brevanto project."},
      {"Capitals.BREVN", "“Capitals.BREVN” is not a Brevanto project."},
      {"Half a take.brevn", "“Half a take.brevn” can't be opened: its manifest.json is missing or damaged."},
      {"Broken.brevn", "“Broken.brevn” can't be opened: its manifest.json is missing or damaged."},
      {"Gone.brevn", "“Gone.brevn” is not a Brevanto project."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    try {
      ProjectSummary::read(dir / c.folder, Uuid(), false);
      // Reached only when read() didn't throw. Exceptions of another type are not caught here and
      // fail the test as well.
      ADD_FAILURE() << "read";
    } catch (const NotAProject& e) {
      EXPECT_STREQ(e.what(), c.sentence);
    }
  }
}

TEST_F(Summaries, AScanListsTheProjectsOfEveryFolderNewestFirst) {
  const auto at = [](int seconds) { return Manifest::Date(std::chrono::seconds(seconds)); };
  const auto made = [&](const fs::path& folder, Manifest::Date created) {
    fs::create_directories(folder);
    Manifest manifest;
    manifest.createdAt = created;
    manifest.write(folder);
  };
  made(dir / "a" / "Old.brevn", at(1'700'000'000));
  made(dir / "a" / "New.brevn", at(1'800'000'000));
  made(dir / "b" / "Same.brevn", at(1'700'000'000));
  // The newest date of all on a folder without the suffix: if it were accepted, it would head the
  // list.
  made(dir / "a" / "Notes", at(1'900'000'000));
  fs::create_directories(dir / "a" / "Broken.brevn");
  std::ofstream(dir / "a" / "Broken.brevn" / "manifest.json") << "{ not json";
  std::ofstream(dir / "b" / "File.brevn") << "a file";

  std::vector<std::string> names;
  // The folder that doesn't exist stands between the two real ones, so the scan has to pass over
  // it and still reach "b". Old and Same share a date, and Old comes first because "a" was given
  // first.
  for (const auto& p : ProjectSummary::scan({dir / "a", dir / "missing", dir / "b"})) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"New", "Old", "Same"}))
      << "equal dates keep the folders' order; what is no project is left out";
  EXPECT_TRUE(ProjectSummary::scan({dir / "missing"}).empty());
}

// Bundles as other programs and damaged disks leave them: each readable one listed
// newest first with its numbers held to what can be shown, the others left out.
TEST_F(Summaries, TheListingReadsEachManifestAndLeavesOutThoseThatDoNotRead) {
  // A whole manifest with its date and length written as given.
  const auto manifest = [](const std::string& createdAt, const std::string& duration) {
    // Works on the encoded text, because values such as "yesterday" or 1e400 could not be put into
    // a Manifest. The patterns depend on how encoded() spaces its keys: if that changed they would
    // match nothing, and the damaged rows would become whole manifests.
    const std::string whole = Manifest{}.encoded();
    const std::string dated =
        std::regex_replace(whole, std::regex(R"("createdAt": [^,\n]*)"), "\"createdAt\": " + createdAt);
    return std::regex_replace(dated, std::regex(R"("duration": [^,\n]*)"), "\"duration\": " + duration);
  };
  // Many refused rows are dated after Talk, so one wrongly accepted would also upset the order.
  // 1e300 fits a double but is too long for a recording, while 1e400 doesn't fit one at all. "[1,
  // 2]" is sound JSON but not an object.
  const struct {
    const char* folder;
    std::optional<std::string> manifest;  // none: no manifest.json
    bool listed;
    double duration;
  } cases[] = {
      {"Talk.brevn", manifest(R"("2026-03-05T12:00:00Z")", "65.5"), true, 65.5},
      {"Older.brevn", manifest(R"("2025-01-02T08:00:00Z")", "3"), true, 3},
      // A length no recording could have is refused where the manifest is read.
      {"Backwards.brevn", manifest(R"("2026-03-06T09:00:00Z")", "-4"), false, 0},
      {"Endless.brevn", manifest(R"("2026-03-04T09:00:00Z")", "1e300"), false, 0},
      {"Overflow.brevn", manifest(R"("2026-03-07T09:00:00Z")", "1e400"), false, 0},
      {"Wordy.brevn", manifest(R"("2026-03-07T09:00:00Z")", R"("long")"), false, 0},
      {"Lengthless.brevn", manifest(R"("2026-03-07T09:00:00Z")", "null"), false, 0},
      {"Misdated.brevn", manifest(R"("yesterday")", "5"), false, 0},
      {"Broken.brevn", "{ not json", false, 0},
      {"Listless.brevn", "[1, 2]", false, 0},
      {"Unmade.brevn", std::nullopt, false, 0},
      {"Notes", manifest(R"("2026-03-08T09:00:00Z")", "5"), false, 0},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir / "Videos" / c.folder);
    if (c.manifest) std::ofstream(dir / "Videos" / c.folder / "manifest.json") << *c.manifest;
  }
  std::map<std::string, ProjectSummary> listed;
  std::vector<std::string> order;
  for (const auto& p : ProjectSummary::scan({dir / "Videos"})) {
    listed[p.url.filename().string()] = p;
    order.push_back(p.name);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Asked with contains() first, because the map's [] would add an empty summary for a name that
    // isn't there.
    ASSERT_EQ(listed.contains(c.folder), c.listed);
    if (c.listed) {
      EXPECT_EQ(listed[c.folder].duration, c.duration);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Talk", "Older"})) << "newest first";
  // The date's form is left open, and only the year, the day and the absence of a time are tested.
  // Talk is dated at noon UTC, so it falls on the 5th in nearly every time zone.
  const std::string day = listed["Talk.brevn"].dateText();
  EXPECT_NE(day.find("2026"), std::string::npos) << day;
  EXPECT_NE(day.find("5"), std::string::npos) << day;
  EXPECT_EQ(day.find(':'), std::string::npos) << "the day without its time: " << day;
}

TEST(SummaryNames, ADefaultNamedRecordingShowsItsDate) {
  ProjectSummary summary;
  // This moment is 2025-03-03 11:06:40 in UTC, the same as in the default name below.
  summary.createdAt = Manifest::Date(std::chrono::seconds(1'741'000'000));
  summary.name = "Morning take";
  EXPECT_EQ(summary.displayName(), "Morning take");
  // Only a name of this pattern gives way to the date, and a name a person chose is returned as it
  // is. The wording isn't fixed here, just that it is not empty, drops "Recording" and contains
  // the day.
  summary.name = "Recording 2025-03-03 at 11.06.40";
  const std::string shown = summary.displayName();
  EXPECT_FALSE(shown.empty());
  EXPECT_FALSE(shown.starts_with("Recording")) << shown;
  EXPECT_NE(shown.find("3"), std::string::npos) << "the day: " << shown;
}

}  // namespace
}  // namespace brevanto
