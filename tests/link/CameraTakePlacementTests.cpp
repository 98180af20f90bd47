// A phone's file put into a take's project folder: the camera name it gets, where its
// first frame falls against the take, and the manifest entries it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <QTemporaryDir>

#include "foundation/Files.h"
#include "link/CameraTakePlacement.h"
#include "model/project/Manifest.h"

namespace brevanto {
namespace {

namespace P = CameraTakePlacement;
using Track = ProjectBundle::Track;

TEST(CameraTakePlacement, TheNextCameraName) {
  struct Case {
    std::vector<std::string> existing;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "camera.mov"},
      {{"screen.mov", "camera-2.mov"}, "camera.mov"},
      {{"camera.mov"}, "camera-2.mov"},
      {{"camera.mov", "camera-1.mov"}, "camera-2.mov"},
      {{"camera.mov", "camera-3.mov", "camera-x.mov"}, "camera-4.mov"},
      {{"camera.mov", "camera-5.mov", "camera-2.mov"}, "camera-6.mov"},
      {{"camera.mov", "camera-.mov", "camera--4.mov", "camera-7.mp4"}, "camera-2.mov"},
      {{"camera.mov", "camera-+9.mov"}, "camera-10.mov"},
  };
  for (const auto& c : cases) EXPECT_EQ(P::nextCameraFileName(c.existing), c.expected) << c.expected;
}

// The offset is the phone's first-frame time less the clock's lead, less the take's start: T +
// 3.25 - 1.5 - T = 1.75. It is rounded to milliseconds, halves away from zero. The 30 s limit is
// judged before the rounding, since 30.0001 would otherwise become 30.000 and pass. A missing or
// NaN clock counts as no lead, while a NaN frame time makes the offset 0 and implausible.
TEST(CameraTakePlacement, TheStartAgainstTheTake) {
  // Doubles of this size lie about 0.24 microseconds apart and 0.0625 is a power of two, so T +
  // 0.0625 is held exactly and the two rounding cases really are halves.
  const double T = 1'800'000'000;
  const auto take = [&](double firstFrame) {
    CameraTake t;
    t.firstFramePhoneTime = firstFrame;
    return std::optional(t);
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::optional<CameraTake> take;
    std::optional<double> clock;
    double seconds;
    bool plausible;
  };
  const std::vector<Case> cases = {
      {"the worked example", take(T + 3.25), 1.5, 1.75, true},
      {"no account of the take", std::nullopt, 1.5, 0, true},
      {"no clock estimate", take(T + 2), std::nullopt, 2, true},
      {"a clock that is not a number", take(T + 2), nan, 2, true},
      {"30 s exactly", take(T + 30), 0.0, 30, true},
      {"just over 30 s", take(T + 30.0001), 0.0, 0, false},
      {"30 s early", take(T - 30), 0.0, -30, true},
      {"a half up", take(T + 0.0625), 0.0, 0.063, true},
      {"a half down", take(T - 0.0625), 0.0, -0.063, true},
      {"a phone time that is not a number", take(nan), 0.0, 0, false},
  };
  for (const auto& c : cases) {
    const auto got = P::startOffset(c.take, c.clock, T);
    EXPECT_NEAR(got.seconds, c.seconds, 1e-9) << c.what;
    EXPECT_EQ(got.plausible, c.plausible) << c.what;
  }
}

struct Bundle {
  // The members are initialised in the order they are declared, root from dir and bundle from
  // root, so the order must stay. The folder and all in it go when this object does.
  QTemporaryDir dir;
  std::filesystem::path root{dir.path().toStdString()};
  std::filesystem::path bundle = root / "Take 1.brevn";
  // The camera track and the camera file are set apart from each other, so that a test can have
  // camera.mov on disk while the manifest knows of no camera.
  Bundle(std::vector<Track> tracks, bool cameraFile, std::optional<std::vector<Manifest::CameraInfo>> cameras = {}) {
    std::filesystem::create_directories(bundle);
    Manifest m;
    m.tracks = std::move(tracks);
    m.cameraName = "FaceTime HD";
    m.cameraSize = Manifest::Size{1280, 720};
    m.cameras = std::move(cameras);
    m.write(bundle);
    if (cameraFile) std::ofstream(bundle / "camera.mov") << "mac camera";
  }
  // The default folder lies in the same temporary folder as the bundle, so placing the file can be
  // a plain rename. Passing another folder puts the file on a different file system.
  std::filesystem::path received(const std::string& bytes, const std::filesystem::path& where = {}) {
    const auto folder = where.empty() ? root / "Incoming" : where;
    std::filesystem::create_directories(folder);
    const auto file = folder / "IMG_0001.MOV";
    std::ofstream(file) << bytes;
    return file;
  }
};

P::Angle phone(double offset = 1.75) {
  CameraTake t;
  t.width = 1920;
  t.height = 1080;
  return {"8D2B6E1A-3C4F-4B5A-9E7D-1F2A3B4C5D6E", "Ada's iPhone", t, offset};
}

std::string contents(const std::filesystem::path& file) { return readFile(file); }

TEST(CameraTakePlacement, AScreenOnlyTakeGetsThePhoneAsItsCamera) {
  Bundle b({Track::screen, Track::microphone}, false);
  const auto file = b.received("phone bytes");
  EXPECT_EQ(P::place(file, b.bundle, phone()), "camera.mov");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(contents(b.bundle / "camera.mov"), "phone bytes");
  const Manifest m = Manifest::load(b.bundle);
  ASSERT_TRUE(m.cameras);
  ASSERT_EQ(m.cameras->size(), 1u);
  const auto& e = m.cameras->front();
  EXPECT_EQ(e.file, "camera.mov");
  EXPECT_TRUE(e.isMain);
  EXPECT_EQ(e.startOffset, 1.75);
  EXPECT_EQ(e.companion, true);
  EXPECT_EQ(e.size.width, 1920);
  EXPECT_NE(std::find(m.tracks.begin(), m.tracks.end(), Track::camera), m.tracks.end());
  // With no camera in the take the phone becomes the main one, so the manifest's single camera
  // name and size are overwritten too: 720 lines become 1080.
  EXPECT_EQ(m.cameraName, "Ada's iPhone");
  EXPECT_EQ(m.cameraSize->height, 1080);
}

TEST(CameraTakePlacement, BesideTheMacsCameraTheEntriesAreKeptAndNotDoubled) {
  {
    // The manifest has a camera track but no list of cameras. Placing the phone's file first
    // writes an entry for the camera already there, from the manifest's camera name, and then adds
    // the phone's.
    Bundle b({Track::screen, Track::camera}, true);
    EXPECT_EQ(P::place(b.received("one"), b.bundle, phone()), "camera-2.mov");
    const Manifest m = Manifest::load(b.bundle);
    ASSERT_EQ(m.cameras->size(), 2u);
    EXPECT_EQ((*m.cameras)[0].file, "camera.mov");
    EXPECT_EQ((*m.cameras)[0].name, "FaceTime HD");
    EXPECT_TRUE((*m.cameras)[0].isMain);
    EXPECT_EQ((*m.cameras)[0].startOffset, std::nullopt);
    EXPECT_EQ((*m.cameras)[0].companion, std::nullopt);
    EXPECT_EQ((*m.cameras)[1].file, "camera-2.mov");
    EXPECT_FALSE((*m.cameras)[1].isMain);
    EXPECT_EQ(m.cameraName, "FaceTime HD") << "the Mac's camera stays the main one";
    // The same take shared again lands once more, under the next name.
    EXPECT_EQ(P::place(b.received("two"), b.bundle, phone(0)), "camera-3.mov");
    EXPECT_EQ(Manifest::load(b.bundle).cameras->size(), 3u);
  }
  {
    // The file name is chosen from what lies in the folder, so camera.mov on disk pushes the phone
    // to camera-2.mov. The entries follow the tracks, so that same file gets none.
    Bundle b({Track::screen}, true);
    P::place(b.received("one"), b.bundle, phone());
    const Manifest m = Manifest::load(b.bundle);
    ASSERT_EQ(m.cameras->size(), 1u) << "no camera track: only the phone's entry";
    EXPECT_EQ(m.cameras->front().file, "camera-2.mov");
  }
  {
    Manifest::CameraInfo stale;
    stale.file = "camera-2.mov";
    stale.name = "old";
    Manifest::CameraInfo own;
    own.file = "camera.mov";
    own.isMain = true;
    // The list names camera-2.mov but no such file exists, so the name is free and is given out
    // again. Its old entry has to be replaced, or two entries would point at one file.
    Bundle b({Track::screen, Track::camera}, true, std::vector{own, stale});
    P::place(b.received("one"), b.bundle, phone());
    const Manifest m = Manifest::load(b.bundle);
    ASSERT_EQ(m.cameras->size(), 2u) << "the entry for the name is replaced";
    EXPECT_EQ(m.cameras->back().name, "Ada's iPhone");
  }
}

TEST(CameraTakePlacement, AFileIsNeverHalfPlaced) {
  // A manifest that does not read: the file stays where it came.
  Bundle b({Track::screen}, false);
  std::ofstream(b.bundle / "manifest.json") << "{ not json";
  const auto file = b.received("bytes");
  // The manifest must be read before the file is moved. In the other order a throw here would
  // leave a camera file in the bundle that no entry mentions.
  EXPECT_ANY_THROW(P::place(file, b.bundle, phone()));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(b.bundle / "camera.mov"));

  // From another file system: copied whole, then the original goes.
  const std::filesystem::path shm = "/dev/shm";
  if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no second file system here";
  Bundle c({Track::screen}, false);
  QTemporaryDir other(QString::fromStdString((shm / "placement-XXXXXX").string()));
  ASSERT_TRUE(other.isValid());
  const std::string bytes(20 << 20, 'p');
  // A rename cannot cross file systems, so this path goes through a copy. The 20 MiB make the size
  // check below tell a whole copy from one cut short.
  const auto far = c.received(bytes, other.path().toStdString());
  EXPECT_EQ(P::place(far, c.bundle, phone()), "camera.mov");
  EXPECT_FALSE(std::filesystem::exists(far));
  EXPECT_EQ(std::filesystem::file_size(c.bundle / "camera.mov"), bytes.size());
  for (const auto& entry : std::filesystem::directory_iterator(c.bundle))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << "no temporary left";
}

}  // namespace
}  // namespace brevanto
