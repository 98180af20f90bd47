// Face tracks saved, merged and saved again in a project's faces folder.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/composition/FaceTrack.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using FaceTrackFile = testing::ScratchTest;

// Goes through the file's bytes, so a file that is not valid JSON or not a track throws here
// instead of merely comparing unequal.
FaceTrack readBack(const fs::path& file) { return FaceTrack::fromJson(parseJson(readFile(file))); }

TEST_F(FaceTrackFile, SavedMergedAndSavedAgainReadsBackAscendingWithoutDuplicates) {
  FaceTrack track;
  // The samples are given out of order. The comparison with the file further down holds only if
  // the track in memory and the one on disk have the same order.
  track.merge({{500, 0.5, 0.4}, {0, 0.4, 0.4}, {250, 0.45, 0.4}});
  track.addEmpty({1000, 750});
  track.save("camera.mov", dir);
  const fs::path file = dir / "faces" / "camera.json";
  EXPECT_EQ(readBack(file), track);

  // New samples at existing times replace the old; one given twice counts once, the
  // later; times without a face stay distinct.
  track.merge({{250, 0.6, 0.5}, {1250, 0.7, 0.5}, {250, 0.65, 0.5}, {NAN, 0.5, 0.5}});
  // 750 is already in the list and must not appear twice. 1500 is new, so the list grows from two
  // times to three.
  track.addEmpty({750, 1500});
  track.save("camera.mov", dir);
  const FaceTrack again = readBack(file);
  EXPECT_EQ(again, track);
  // The sample at 250 goes from 0.45 to 0.6 and then 0.65, the last one given. The sample whose
  // time is NaN is gone: it has no place in an ascending order, and a save refuses numbers that
  // are not finite.
  EXPECT_EQ(again.points,
            (std::vector<FaceTrack::Point>{{0, 0.4, 0.4}, {250, 0.65, 0.5}, {500, 0.5, 0.4}, {1250, 0.7, 0.5}}));
  EXPECT_EQ(again.empty, (std::vector<double>{750, 1000, 1500}));
  // The file is written as compact JSON, on one line and without spaces.
  const std::string bytes = readFile(file);
  EXPECT_EQ(bytes.find('\n'), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find(' '), std::string::npos) << bytes;
}

TEST_F(FaceTrackFile, NamesComeFromTheLastComponentAndNeverLeaveTheFolder) {
  struct Case {
    std::string camera;
    std::optional<std::string> file;  // inside dir/faces; none when refused
  } cases[] = {
      {"camera.mov", "camera.json"},
      {"cams/side.cam.mp4", "side.cam.json"},
      {"../../../etc/passwd", "passwd.json"},
      {"/abs/front", "front.json"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"a/", std::nullopt},
  };
  // Only the last extension is replaced, so "side.cam.mp4" keeps its inner dot, and a name without
  // an extension just gains .json. Refused are the names whose last component is empty, "." or
  // "..", since they name no file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    if (c.file) {
      EXPECT_EQ(FaceTrack::fileURL(c.camera, dir), dir / "faces" / *c.file);
      // No folder is made beforehand: the first save has to create faces itself.
      FaceTrack{{{0, 0.5, 0.5}}, {}}.save(c.camera, dir);
      EXPECT_TRUE(fs::exists(dir / "faces" / *c.file));
    } else {
      EXPECT_THROW(FaceTrack::fileURL(c.camera, dir), Error);
      EXPECT_THROW(FaceTrack{}.save(c.camera, dir), Error);
    }
  }
  // Counts the direct entries of the scratch folder after all saves. A camera path that created
  // its own folders, such as cams for "cams/side.cam.mp4", would raise the count above one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // only faces/
}

TEST_F(FaceTrackFile, NonFiniteNumbersAreRefusedBothWays) {
  FaceTrack{{{0, 0.5, 0.5}}, {}}.save("camera.mov", dir);
  const std::string before = readFile(dir / "faces" / "camera.json");
  FaceTrack bad{{{0, INFINITY, 0.5}}, {}};
  // The save has to fail without harming the file already there, so its bytes are compared with
  // those read before.
  EXPECT_THROW(bad.save("camera.mov", dir), EncodingError);
  EXPECT_EQ(readFile(dir / "faces" / "camera.json"), before);
  // JSON text cannot spell infinity, so a valid track is parsed first and the number is then put
  // into the parsed value by a patch.
  EXPECT_THROW(FaceTrack::fromJson(Json::parse(R"({"points":[{"ms":0,"x":0.5,"y":0.5}]})")
                                       .patch(Json::array({{{"op", "replace"},
                                                            {"path", "/points/0/ms"},
                                                            {"value", std::numeric_limits<double>::infinity()}}}))),
               DecodingError);
  // The JSON library writes a number that is not finite as null, so null is the form in which such
  // a coordinate would turn up in a file.
  EXPECT_THROW(FaceTrack::fromJson(parseJson(R"({"points":[{"ms":0,"x":null,"y":0.5}]})")), DecodingError);
}

TEST_F(FaceTrackFile, AFailedSaveOnAFullDiskKeepsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "tmpfs can't be mounted here";
  // Unmounts however the test ends, by a failed assertion or an exception too, and before the
  // fixture is torn down. MNT_DETACH takes the disk out of the tree even while something on it is
  // still open.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  FaceTrack track;
  for (int i = 0; i < 20; ++i) track.points.push_back({i * 250.0, 0.5, 0.4});
  track.save("camera.mov", disk);
  const fs::path file = disk / "faces" / "camera.json";
  const std::string before = readFile(file);
  {
    // Fill what is left of the disk.
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Writes 4 KiB blocks until the stream reports a failure, at most some 64 on a disk of 256
    // KiB. The block around it closes the stream, but the filler file stays and keeps the space
    // taken.
    while (filler.write(block.data(), block.size())) {
    }
  }
  // A point takes at least 24 bytes, as in {"ms":0,"x":0.5,"y":0.4}, so 20000 of them need over
  // 480000 bytes, more than the whole disk would hold even when empty.
  for (int i = 20; i < 20000; ++i) track.points.push_back({i * 250.0, 0.5, 0.4});
  EXPECT_THROW(track.save("camera.mov", disk), FileError);
  EXPECT_EQ(readFile(file), before);
  // Comparing the full listing checks two things at once: the old file is still under its name,
  // and nothing else was left beside it.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(disk / "faces")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"camera.json"});  // no temporary file stays
}

}  // namespace
}  // namespace brevanto
