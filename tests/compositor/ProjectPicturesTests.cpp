// Pictures an edit names, read from inside the project only, and pictures the
// person picks elsewhere, copied in before an edit names them.
#include <gtest/gtest.h>

#include "compositor/ProjectPictures.h"
#include "foundation/Files.h"
#include "log/EditorLog.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

void writePicture(const fs::path& file, int width, int height) {
  picture::Raster r(picture::IRect{0, 0, width, height});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) r.setPixel(x, y, picture::Color::srgb(0, 1, 0));
  picture::writePng(r, file);
}

TEST(ProjectPictures, APickedPictureIsCopiedInOnceAndReadFromThere) {
  testing::ScratchFolder scratch;
  const ProjectBundle bundle{scratch / "P.brevn"};
  fs::create_directories(bundle.url);
  writePicture(scratch / "Holiday Photo.PNG", 40, 30);
  const std::string path = copyPictureIntoProject(scratch / "Holiday Photo.PNG", bundle);
  EXPECT_TRUE(path.starts_with("pictures/")) << path;
  EXPECT_TRUE(path.ends_with(".png")) << path;
  EXPECT_EQ(readFile(bundle.url / path), readFile(scratch / "Holiday Photo.PNG"));
  EXPECT_EQ(copyPictureIntoProject(scratch / "Holiday Photo.PNG", bundle), path) << "the same picture, the same file";

  picture::PictureBudget budget(kPlanPictureBytes);
  const auto inside = loadProjectPicture(bundle, path, 20, budget);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->extent(), (picture::Rect{0, 0, 20, 15}));
  // The picked file itself, wherever it is named from, is not read.
  for (const std::string& named : {(scratch / "Holiday Photo.PNG").string(), std::string("../Holiday Photo.PNG")})
    EXPECT_FALSE(loadProjectPicture(bundle, named, 20, budget)) << named;
}

TEST(ProjectPictures, WhatIsNotAPictureOrNotThePeoplesFolderIsRefused) {
  testing::ScratchFolder scratch;
  const ProjectBundle bundle{scratch / "P.brevn"};
  fs::create_directories(bundle.url);
  writeFileAtomically(scratch / "notes.png", "not a picture");
  EXPECT_THROW(copyPictureIntoProject(scratch / "notes.png", bundle), picture::PictureError);
  EXPECT_THROW(copyPictureIntoProject(scratch / "missing.png", bundle), picture::PictureError);
  // A pictures folder that is a link to elsewhere is never written through.
  writePicture(scratch / "pic.png", 8, 8);
  fs::create_directories(scratch / "elsewhere");
  fs::create_directory_symlink(scratch / "elsewhere", bundle.url / "pictures");
  EXPECT_THROW(copyPictureIntoProject(scratch / "pic.png", bundle), FileError);
  EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));

  // A picture that is there but refused is left out with its sentence in the log.
  std::vector<std::string> lines;
  setEditorLogSink([&](const std::string& l) { lines.push_back(l); });
  writeFileAtomically(bundle.url / "broken.png", "not a picture either");
  picture::PictureBudget budget(kPlanPictureBytes);
  EXPECT_FALSE(loadProjectPicture(bundle, "broken.png", 100, budget));
  EXPECT_FALSE(loadProjectPicture(bundle, "absent.png", 100, budget));
  setEditorLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("broken.png could not be read as a picture"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace brevanto
