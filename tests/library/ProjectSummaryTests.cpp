#include <gtest/gtest.h>

#include <fstream>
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
  EXPECT_GT(summary.byteCount, 1000) << "the files lying in the bundle";
  EXPECT_TRUE(summary.hasCamera);
  EXPECT_EQ(summary.locationID, location);
  EXPECT_TRUE(summary.isPendingMove);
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
  made(dir / "a" / "Notes", at(1'900'000'000));
  fs::create_directories(dir / "a" / "Broken.brevn");
  std::ofstream(dir / "a" / "Broken.brevn" / "manifest.json") << "{ not json";
  std::ofstream(dir / "b" / "File.brevn") << "a file";

  std::vector<std::string> names;
  for (const auto& p : ProjectSummary::scan({dir / "a", dir / "missing", dir / "b"})) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"New", "Old", "Same"}))
      << "equal dates keep the folders' order; what is no project is left out";
  EXPECT_TRUE(ProjectSummary::scan({dir / "missing"}).empty());
}

TEST(SummaryNames, ADefaultNamedRecordingShowsItsDate) {
  ProjectSummary summary;
  summary.createdAt = Manifest::Date(std::chrono::seconds(1'741'000'000));
  summary.name = "Morning take";
  EXPECT_EQ(summary.displayName(), "Morning take");
  summary.name = "Recording 2025-03-03 at 11.06.40";
  const std::string shown = summary.displayName();
  EXPECT_FALSE(shown.empty());
  EXPECT_FALSE(shown.starts_with("Recording")) << shown;
  EXPECT_NE(shown.find("3"), std::string::npos) << "the day: " << shown;
}

}  // namespace
}  // namespace brevanto
