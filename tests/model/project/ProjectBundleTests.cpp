/*
 * Pins how a project bundle gets its folder name, what happens on a clash or a failure, and which
 * files in it can be reached by name. baseName forms the name from a moment, a locale and a time
 * zone; create adds the extension and, where needed, a number, and makes the folder; fileURL then
 * maps tracks or stored names to paths inside. Moments and styles are fixed in the tests, so
 * results do not hang on the machine's own clock or zone. The files they need are made under the
 * scratch folder dir.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using namespace std::chrono;
using Track = ProjectBundle::Track;

// The hour, minute and second are UTC whatever zone the machine is in, because sys_days knows no
// zone. Local time comes in only through the NameStyle.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// In March, before summer time, Berlin is one hour ahead of UTC, so the hour in a name differs
// from the one passed to at().
const ProjectBundle::NameStyle kBerlin24{"de_DE", "Europe/Berlin"};

class ProjectBundleTest : public testing::ScratchTest {
 protected:
  // Creates the parent folders first, since an ofstream makes a file but no folders. The exact
  // byte count lets sizes be added up later.
  void writeBytes(const fs::path& file, std::size_t count) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(count, 'x');
  }
};

TEST_F(ProjectBundleTest, NamesUseTheUtcDateAndTheLocalTimeInTheLocalesOwnForm) {
  struct Case {
    system_clock::time_point date;
    ProjectBundle::NameStyle style;
    const char* expected;
  };
  const auto take = at(2026, 3, 5, 13, 7, 9);  // 14:07:09 in Berlin
  // Date and time in one name can belong to different days: 02:30 UTC on 6 March is 18:30 on 5
  // March in Los Angeles, and the name reads 2026-03-06 at 18.30.00. Colons in the local time
  // become dots, while letters such as the French h, min and s stay.
  const Case cases[] = {
      {take, kBerlin24, "Recording 2026-03-05 at 14.07.09"},
      {take, {"en_US@hours=h23", "Europe/Berlin"}, "Recording 2026-03-05 at 14.07.09"},
      // 12-hour cycles lose the AM/PM marker, wherever the locale puts it.
      {take, {"en_US", "Europe/Berlin"}, "Recording 2026-03-05 at 02.07.09"},
      {take, {"ko_KR", "Europe/Berlin"}, "Recording 2026-03-05 at 02.07.09"},
      // Midnight and noon both read 12 on a 12-hour clock.
      {at(2026, 12, 21, 0, 45, 17), {"en_US", "UTC"}, "Recording 2026-12-21 at 12.45.17"},
      {at(2026, 12, 21, 12, 45, 17), {"en_US", "UTC"}, "Recording 2026-12-21 at 12.45.17"},
      // Own digits in the time only; an own separator stays.
      {take, {"fa_IR", "Europe/Berlin"}, "Recording 2026-03-05 at ۱۴.۰۷.۰۹"},
      {take, {"fr_CA", "Europe/Berlin"}, "Recording 2026-03-05 at 14 h 07 min 09 s"},
      // After midnight in Tokyo and before it in Los Angeles the date is still UTC's.
      {at(2026, 3, 5, 23, 30, 0), {"de_DE", "Asia/Tokyo"}, "Recording 2026-03-05 at 08.30.00"},
      {at(2026, 3, 6, 2, 30, 0), {"de_DE", "America/Los_Angeles"}, "Recording 2026-03-06 at 18.30.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProjectBundle::baseName(c.date, c.style), c.expected) << c.style.locale << " " << c.style.timeZone;
}

// create never takes over a folder that is there. It tries the plain name, then 2, then 3, so
// three takes in one second get three empty folders of their own.
TEST_F(ProjectBundleTest, TakesInTheSameSecondAreSuffixedFromTwo) {
  const auto take = at(2026, 3, 5, 13, 7, 9);
  const fs::path parent = dir / "Movies" / "Brevanto";  // missing, with a missing parent
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const ProjectBundle b = ProjectBundle::create(parent, take, kBerlin24);
    EXPECT_TRUE(fs::is_directory(b.url));
    EXPECT_TRUE(fs::is_empty(b.url));
    names.push_back(b.url.filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Recording 2026-03-05 at 14.07.09.brevn",
                                             "Recording 2026-03-05 at 14.07.09 2.brevn",
                                             "Recording 2026-03-05 at 14.07.09 3.brevn"}));
  // A free name is never suffixed, even with suffixed neighbours of an earlier take.
  EXPECT_EQ(ProjectBundle::create(parent, take + seconds{1}, kBerlin24).url.filename(),
            "Recording 2026-03-05 at 14.07.10.brevn");
}

// Without the AM/PM marker, 02:07:09 and 14:07:09 read the same, so only the number keeps the
// afternoon take apart from the morning one.
TEST_F(ProjectBundleTest, TwelveHourTakesHalfADayApartShareTheBaseName) {
  const ProjectBundle::NameStyle us{"en_US", "UTC"};
  const auto morning = ProjectBundle::create(dir, at(2026, 3, 5, 2, 7, 9), us);
  const auto afternoon = ProjectBundle::create(dir, at(2026, 3, 5, 14, 7, 9), us);
  EXPECT_EQ(morning.url.filename(), "Recording 2026-03-05 at 02.07.09.brevn");
  EXPECT_EQ(afternoon.url.filename(), "Recording 2026-03-05 at 02.07.09 2.brevn");
}

TEST_F(ProjectBundleTest, AnythingAtTheNameTakesItAndFailuresAreThrown) {
  const auto take = at(2026, 3, 5, 13, 7, 9);
  writeBytes(dir / "Recording 2026-03-05 at 14.07.09.brevn", 1);                       // a plain file
  // A check that follows links would report this name as free, though nothing can be created
  // there.
  fs::create_symlink(dir / "gone", dir / "Recording 2026-03-05 at 14.07.09 2.brevn");  // dangling
  EXPECT_EQ(ProjectBundle::create(dir, take, kBerlin24).url.filename(), "Recording 2026-03-05 at 14.07.09 3.brevn");

  writeBytes(dir / "not-a-folder", 1);
  // A parent that is a plain file fails for every number, so the error has to be thrown and not
  // answered by trying the next name.
  EXPECT_THROW(ProjectBundle::create(dir / "not-a-folder", take, kBerlin24), FileError);
  EXPECT_THROW(ProjectBundle::create(dir / "not-a-folder" / "below", take, kBerlin24), FileError);
}

TEST_F(ProjectBundleTest, ByteSizeCountsOnlyTheItemsDirectlyInside) {
  const fs::path bundle = dir / "a.brevn";
  writeBytes(bundle / "screen.mov", 10);
  writeBytes(bundle / "manifest.json", 2);
  writeBytes(bundle / "versions" / "v1.json", 5000);
  writeBytes(bundle / "thumbs" / "poster.jpg", 7000);
  writeBytes(dir / "outside.mov", 100000);
  fs::create_symlink(dir / "outside.mov", bundle / "linked.mov");
  // On POSIX systems a symbolic link's own size is the length of the path it stores.
  const auto linkSize = static_cast<std::int64_t>((dir / "outside.mov").string().size());

  // 10 + 2 bytes for the two files plus the link itself. The 5000 and 7000 bytes in subfolders and
  // the 100000 behind the link stay out.
  EXPECT_EQ(ProjectBundle::byteSize(bundle), 12 + linkSize);
  // A missing bundle or a plain file counts as 0 and throws nothing.
  EXPECT_EQ(ProjectBundle::byteSize(dir / "missing.brevn"), 0);
  EXPECT_EQ(ProjectBundle::byteSize(bundle / "screen.mov"), 0);
}

// The stored name and the file name are separate things: microphone is stored under that word but
// its file is mic.mov, and systemAudio's is system.mov. Decoding therefore refuses mic and system,
// and also a name in the wrong case.
TEST_F(ProjectBundleTest, TracksAreStoredByTheirRawNames) {
  EXPECT_EQ(encodeJson(std::vector<Track>{Track::screen, Track::microphone}).dump(), R"(["screen","microphone"])");
  EXPECT_EQ(decodeJson<Track>(Json("systemAudio")), Track::systemAudio);
  for (const char* bad : {"mic", "Screen", "system"}) EXPECT_THROW(decodeJson<Track>(Json(bad)), DecodingError) << bad;

  const ProjectBundle b{dir / "p.brevn"};
  EXPECT_EQ(b.fileURL(Track::screen), dir / "p.brevn" / "screen.mov");
  EXPECT_EQ(ProjectBundle::fileName(Track::camera), "camera.mov");
  EXPECT_EQ(ProjectBundle::fileName(Track::microphone), "mic.mov");
  EXPECT_EQ(ProjectBundle::fileName(Track::systemAudio), "system.mov");
  // Cameras are counted from 1, and the first one carries no number.
  EXPECT_EQ(ProjectBundle::cameraFileName(1), "camera.mov");
  EXPECT_EQ(ProjectBundle::cameraFileName(3), "camera-3.mov");
  EXPECT_EQ(b.name(), "p");
}

// A stored name is accepted only if it is a single plain part that stays in the bundle once links
// are followed. Both links here are in the bundle, but escape.mov leads out of it and is refused,
// while alias.mov leads to a neighbour and is allowed.
TEST_F(ProjectBundleTest, FileNamesFromAManifestNeverLeaveTheBundle) {
  const fs::path folder = dir / "p.brevn";
  writeBytes(folder / "camera-2.mov", 1);
  writeBytes(dir / "secret.mov", 1);
  fs::create_symlink(dir / "secret.mov", folder / "escape.mov");
  fs::create_symlink("camera-2.mov", folder / "alias.mov");

  // A manifest naming a path is still read; only the file stays out of reach.
  Json j = parseJson(readFile(fs::path(BV_FIXTURES_DIR) / "model/project/manifest-full.json"));
  j["cameras"][1]["file"] = "../secret.mov";
  const Manifest m = Manifest::fromJson(j);
  const ProjectBundle b{folder};
  EXPECT_FALSE(b.fileURL((*m.cameras)[1].file).has_value());

  for (const char* bad : {"", ".", "..", "../secret.mov", "/etc/passwd", "sub/file.mov", "escape.mov"})
    EXPECT_FALSE(b.fileURL(bad).has_value()) << bad;
  EXPECT_EQ(b.fileURL("camera-2.mov"), folder / "camera-2.mov");
  // Links are followed only for the check; the path returned keeps the link's own name.
  EXPECT_EQ(b.fileURL("alias.mov"), folder / "alias.mov");
  EXPECT_EQ(b.fileURL("camera-3.mov"), folder / "camera-3.mov");  // not there yet: fine
}

TEST_F(ProjectBundleTest, DefaultFolderIsBrevantoInTheResolvedVideosFolderAndCreatesNothing) {
  const fs::path real = dir / "real-videos";
  fs::create_directories(real);
  fs::create_symlink(real, dir / "Videos");

  const fs::path folder = ProjectBundle::defaultFolder(dir / "Videos");

  EXPECT_EQ(folder, fs::canonical(real) / "Brevanto");
  // Asking for the folder must leave the disk alone. create makes missing parents itself once a
  // bundle is needed.
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace brevanto
