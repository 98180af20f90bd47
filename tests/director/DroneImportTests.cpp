// Finding the video files of a drone import on cards, in folders and among loose
// clips.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "director/DroneImport.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(std::vector<fs::path> files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.lexically_relative(root).string());
  std::ranges::sort(out);
  return out;
}

TEST(DroneImport, VideoFilesOfCardsFoldersAndClips) {
  const fs::path root = fs::path(testing::TempDir()) / "drone-import-scan";
  fs::remove_all(root);
  const fs::path media = root / "card" / "DCIM" / "100MEDIA";
  fs::create_directories(media);
  fs::create_directories(root / "card" / ".Trashes");
  for (const fs::path& f :
       {media / "DJI_0001.MP4", media / "DJI_0001.SRT", media / "DJI_0001.LRF", media / "b.mov", media / ".hidden.mp4",
        root / "card" / ".Trashes" / "old.mp4", root / "loose.MOV", root / "notes.txt"})
    std::ofstream(f) << "x";
  ASSERT_EQ(mkfifo((media / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directory_symlink(root / "card", media / "loop");  // would walk for ever
  fs::create_symlink(root / "loose.MOV", media / "linked.mp4");

  struct Case {
    const char* name;
    std::vector<fs::path> given;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases{
      {"a card",
       {root / "card"},
       {"card/DCIM/100MEDIA/DJI_0001.MP4", "card/DCIM/100MEDIA/b.mov", "card/DCIM/100MEDIA/linked.mp4"}},
      {"loose clips",
       {root / "loose.MOV", root / "notes.txt", root / "missing.mp4", media / "pipe.mp4"},
       {"loose.MOV"}},
      {"nothing", {}, {}},
      {"a pseudo file system", {"/proc"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(DroneImport::videoFiles(c.given), root), c.found);
  }

  const fs::path many = root / "many";
  fs::create_directories(many / "sub");
  for (int i = 0; i < 150; ++i) {
    std::ofstream(many / ("a" + std::to_string(i) + ".mp4")) << "x";
    std::ofstream(many / "sub" / ("b" + std::to_string(i) + ".mp4")) << "x";
  }
  EXPECT_EQ(DroneImport::videoFiles({many}).size(), DroneImport::kMostFiles);
  EXPECT_EQ(DroneImport::videoFiles({root / "loose.MOV", many}).size(), DroneImport::kMostFiles);
  fs::remove_all(root);
}

}  // namespace
}  // namespace brevanto
