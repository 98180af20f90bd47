// Project folders shaped by someone else, the way a person receives them: media
// that names other files, media and pictures from outside the project, pictures and
// videos far larger than their files, tracks that hold nothing, sizes no frame can
// have. Every command ends within a time and memory limit with its result or one
// sentence and status 2, leaves no partial file, and changes nothing of the project.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <QString>

#include <array>
#include <chrono>
#include <map>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;
using T = ProjectBundle::Track;

constexpr auto kPatience = std::chrono::seconds(60);
// The address space each command may use: a few times what the program needs for
// these small takes (its libraries and thread stacks included), far below what the
// crafted files once took. The allocator is kept to two arenas, which it otherwise
// reserves per thread and core, so the limit holds on a machine of any size.
constexpr const char* kAddressSpace = "--as=2000000000";

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

testing::ProgramRun runLimited(const std::vector<std::string>& args) {
  std::vector<std::string> command{"env", "MALLOC_ARENA_MAX=2", "prlimit", kAddressSpace, "--", BV_PROGRAM};
  command.insert(command.end(), args.begin(), args.end());
  return testing::runCommand(command, kPatience);
}

// Every file under the folder with its SHA-256, links as what they point at.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().lexically_relative(folder).string();
    if (e.is_symlink())
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      out[name] = sha256Hex(sha256(readFile(e.path(), {std::uintmax_t{1} << 30})));
  }
  return out;
}

// CRC-32 as PNG chunks use it.
std::uint32_t crc32Of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string bigEndian(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

std::string chunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A valid black RGB PNG of any size, deflated as it goes: 8192 x 8192 takes a few
// hundred kilobytes.
void writeBlackPng(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  std::string row(1 + 3 * static_cast<std::size_t>(width), '\0'), compressed;
  std::array<char, 1 << 16> out{};
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  const std::string header = bigEndian(width) + bigEndian(height) + std::string{8, 2, 0, 0, 0};
  writeFileAtomically(file,
                      "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", ""));
}

// The movie's PNG pictures declared `width` x `height` in their own headers, and,
// when `inContainer`, in the QuickTime sample description as well.
void declareSize(const fs::path& movie, std::uint16_t width, std::uint16_t height, bool inContainer) {
  std::string bytes = readFile(movie);
  for (std::size_t at = bytes.find("IHDR"); at != std::string::npos; at = bytes.find("IHDR", at + 4)) {
    bytes.replace(at + 4, 8, bigEndian(width) + bigEndian(height));
    bytes.replace(at + 17, 4, bigEndian(crc32Of(bytes.substr(at, 17))));
  }
  if (inContainer) {
    const std::size_t entry = bytes.find("png ");
    ASSERT_NE(entry, std::string::npos);
    bytes.replace(entry + 28, 4,
                  std::string{char(width >> 8), char(width & 0xff), char(height >> 8), char(height & 0xff)});
  }
  writeFileAtomically(movie, bytes);
}

class CraftedProject : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    freshTake();
  }

  // A small take of a screen and a microphone, made anew.
  void freshTake() {
    project = dir / "take.brevn";
    fs::remove_all(project);
    fs::create_directories(project);
    testing::makeMovie(project / "screen.mov", testing::solidSource("204060", 64, 36), 60);
    testing::makeSound(project / "mic.mov", 2);
    manifest = testing::takeManifest(64, 36, {T::screen, T::microphone}, 2);
    edit = testing::plainEdit(manifest, {seg("s1", 0, 1000)});
    testing::writeProject(project, manifest, edit);
  }

  // What a refused project must end with: the sentence alone, nothing written.
  void expectRefused(const std::vector<std::string>& args, const std::string& says) {
    const auto before = contents(project);
    const auto run = runLimited(args);
    ASSERT_FALSE(run.timedOut) << "the command did not end";
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal << ": " << run.err;
    EXPECT_EQ(run.status, 2) << run.err;
    // The export tells what it is about to do before it reads the media.
    std::string sentence = run.err;
    if (sentence.starts_with("Exporting ")) sentence.erase(0, sentence.find('\n') + 1);
    EXPECT_EQ(lines(sentence), 1u) << run.err;
    EXPECT_NE(sentence.find(says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(contents(project), before) << "the project changed";
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    EXPECT_FALSE(fs::exists(dir / "frame.png"));
  }
  void expectEveryCommandRefuses(const std::string& says) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"export", project.string(), "--out", (dir / "out.mp4").string()},
             {"render-frame", project.string(), "--at", "100", "--out", (dir / "frame.png").string()},
             {"dump-plan", project.string()}}) {
      SCOPED_TRACE(args.front());
      expectRefused(args, says);
    }
  }

  fs::path project;
  Manifest manifest;
  EditDocument edit;
};

TEST_F(CraftedProject, MediaThatNamesOtherFilesOrLeadsOutOfTheProjectIsRefused) {
  // What the playlist names: a movie of its own, which must never be played.
  fs::create_directories(dir / "secret");
  testing::ffmpeg({"-f", "lavfi", "-i", testing::solidSource("FF0000", 64, 36), "-frames:v", "60", "-c:v", "mpeg2video",
                   (dir / "secret" / "private.ts").string()});
  testing::makeMovie(dir / "outside.mov", testing::solidSource("FF0000", 64, 36), 60);
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n../../secret/private.ts\n#EXT-X-ENDLIST\n";
  struct Case {
    std::string name;
    std::function<void()> shape;
    std::string says;
  };
  const std::vector<Case> cases{
      {"a playlist posing as the screen recording", [&] { writeFileAtomically(project / "screen.mov", playlist); },
       "is not a movie or sound file"},
      {"a playlist posing as the microphone recording", [&] { writeFileAtomically(project / "mic.mov", playlist); },
       "is not a movie or sound file"},
      {"the screen recording a link to a movie elsewhere",
       [&] {
         fs::remove(project / "screen.mov");
         fs::create_symlink(dir / "outside.mov", project / "screen.mov");
       },
       "leads out of its project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshTake();
    c.shape();
    expectEveryCommandRefuses(c.says);
  }
}

TEST_F(CraftedProject, TracksThatHoldNothingPlayableAreRefusedNamingTheFile) {
  const fs::path png = dir / "picture.png";
  testing::makeMovie(png, testing::solidSource("FF0000", 64, 36), 1);
  struct Case {
    std::string name;
    std::function<void()> shape;
    std::string says;
  };
  const std::vector<Case> cases{
      {"a picture named screen.mov",
       [&] { fs::copy_file(png, project / "screen.mov", fs::copy_options::overwrite_existing); },
       "screen.mov is not a movie or sound file"},
      {"a picture named mic.mov",
       [&] { fs::copy_file(png, project / "mic.mov", fs::copy_options::overwrite_existing); },
       "mic.mov is not a movie or sound file"},
      {"a screen recording without a single picture",
       [&] {
         testing::makeMovie(project / "screen.mov", testing::solidSource("204060", 64, 36), 0,
                            {"-movflags", "frag_keyframe+empty_moov"});
       },
       "The screen recording " + (project / "screen.mov").string() + " holds no pictures that can be played."},
      {"a microphone recording holding only pictures",
       [&] { testing::makeMovie(project / "mic.mov", testing::solidSource("204060", 64, 36), 30); },
       "The microphone recording " + (project / "mic.mov").string() + " holds no sound that can be played."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshTake();
    c.shape();
    expectEveryCommandRefuses(c.says);
  }
}

// A 751 KB file of 16000 x 16000 pictures once took 12 GB before the kernel ended
// the export; pictures larger than their header says are stopped by the decoder.
TEST_F(CraftedProject, VideosOfEnormousPicturesAreRefusedWithoutDecodingThem) {
  struct Case {
    std::string name;
    bool inContainer;
    std::string says;
  };
  for (const auto& c : {Case{"declared in the container", true, "is 16000 x 16000 pixels"},
                        Case{"only in the pictures themselves", false, "holds no pictures that can be played"}}) {
    SCOPED_TRACE(c.name);
    freshTake();
    declareSize(project / "screen.mov", 16000, 16000, c.inContainer);
    expectEveryCommandRefuses(c.says);
  }
}

TEST_F(CraftedProject, ScreenSizesNoFrameCanHaveAreRefused) {
  for (const auto& [width, height] : {std::pair{65535, 65535}, {16384, 16384}, {100000, 1}, {-64, 36}}) {
    SCOPED_TRACE(fmt::format("{} x {}", width, height));
    Json m = parseJson(readFile(project / "manifest.json"));
    m["screenSize"] = Json{{"width", width}, {"height", height}};
    writeFileAtomically(project / "manifest.json", m.dump());
    expectEveryCommandRefuses(fmt::format("A size of {} x {} pixels lies outside what can be read", width, height));
  }
}

// The backdrop's picture is read from inside the project only: one named anywhere
// else draws the fallback gradient, never the other file.
TEST_F(CraftedProject, BackdropPicturesComeFromInsideTheProjectOnly) {
  const fs::path red = dir / "red.png";
  testing::makeMovie(red, testing::solidSource("FF0000", 32, 32), 1);
  fs::create_directories(project / "pictures");
  fs::copy_file(red, project / "pictures" / "red.png");
  struct Case {
    std::string path;
    bool drawn;
  };
  for (const auto& c : {Case{"pictures/red.png", true}, Case{red.string(), false}, Case{"../red.png", false},
                        Case{"pictures/../../red.png", false}}) {
    SCOPED_TRACE(c.path);
    EditDocument d = edit;
    d.canvas.backdrop.value = CanvasStyle::Backdrop::Image{c.path};
    d.canvas.padding = 0.2;
    d.save(project);
    const fs::path frame = dir / "backdrop.png";
    fs::remove(frame);
    const auto run = runLimited({"render-frame", project.string(), "--at", "100", "--out", frame.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    const QImage image(QString::fromStdString(frame.string()));
    ASSERT_FALSE(image.isNull());
    const QRgb corner = image.pixel(1, 1);
    EXPECT_EQ(qRed(corner) > 250 && qGreen(corner) < 5 && qBlue(corner) < 5, c.drawn) << std::hex << corner;
  }
}

// 8192 x 8192 cursor pictures of a few hundred kilobytes took a gigabyte each, all
// of them read whether the pointer log named them or not: only the named ones are
// read now, scaled while they are decoded.
TEST_F(CraftedProject, HugeCursorPicturesCostNoMoreThanTheyAreDrawn) {
  fs::create_directories(project / "cursors");
  for (const char* name : {"arrow", "hand", "beam"})
    writeBlackPng(project / "cursors" / (std::string(name) + ".png"), 8192, 8192);
  testing::writeLines(project / "events.jsonl",
                      {R"({"t":0,"kind":"cursor","cursor":"arrow","hotX":0,"hotY":0,"width":8,"height":8})",
                       R"({"t":0,"kind":"move","x":32,"y":18})", R"({"t":1,"kind":"move","x":32,"y":18})"});
  edit.cursor = CursorStyle{1, 0, false, false, true};
  edit.save(project);
  const auto before = contents(project);
  const auto run = runLimited({"render-frame", project.string(), "--at", "100", "--out", (dir / "frame.png").string()});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const QImage image(QString::fromStdString((dir / "frame.png").string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixel(34, 20) & 0xffffff, 0u) << "the black pointer is drawn";
  EXPECT_EQ(contents(project), before);
}

// A speed of 1e308 once exported an edit of 0 s as a 30 s file reported with status
// 0, and a take's duration of 1e308 made `info` print a length of 309 digits.
TEST_F(CraftedProject, NumbersNoEditorCanSetAreRefusedNamingTheKey) {
  for (const double speed : {1e308, 1e-300}) {
    SCOPED_TRACE(speed);
    freshTake();
    Json e = parseJson(readFile(project / "edit.json"));
    e["timeline"]["segments"][0]["speed"] = speed;
    writeFileAtomically(project / "edit.json", e.dump());
    expectEveryCommandRefuses("Key \"timeline.segments[0].speed\" should be from 0.25 to 4.");
  }
  for (const double seconds : {1e308, -1.0}) {
    SCOPED_TRACE(seconds);
    freshTake();
    Json m = parseJson(readFile(project / "manifest.json"));
    m["duration"] = seconds;
    writeFileAtomically(project / "manifest.json", m.dump());
    expectRefused({"info", project.string()}, "Key \"duration\" should be from 0 to 31536000.");
    expectEveryCommandRefuses("Key \"duration\" should be from 0 to 31536000.");
  }
}

// A file that does not hold the edit was reported and the export still ended with 0.
TEST_F(CraftedProject, AnExportThatDoesNotHoldTheEditEndsWithAFailingStatus) {
  // The manifest claims ten seconds; the files hold two.
  manifest.duration = 10;
  testing::writeProject(project, manifest, testing::plainEdit(manifest, {seg("s1", 0, 10000)}));
  const auto run = runLimited({"export", project.string(), "--out", (dir / "out.mp4").string()});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("but the edit is 10.0 s."), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir / "out.mp4")) << "the file is kept for the person to look at";
}

// A project of no recorded picture once could not be drawn: "The edit is 0 ms long".
TEST_F(CraftedProject, AProjectWithoutARecordedPictureIsDrawnFromWhatItHas) {
  for (const auto& tracks : {std::vector<T>{}, std::vector<T>{T::microphone}}) {
    SCOPED_TRACE(tracks.size());
    freshTake();
    fs::remove(project / "screen.mov");
    manifest.tracks = tracks;
    EditDocument drawn = testing::plainEdit(manifest, {seg("s1", 0, 1000)});
    drawn.canvas.backdrop.value = CanvasStyle::Backdrop::Solid{1, 0, 0};
    testing::writeProject(project, manifest, drawn);
    const auto run = runLimited(
        {"render-frame", project.string(), "--at", "500", "--out", (dir / "frame.png").string(), "--overwrite"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage image(QString::fromStdString((dir / "frame.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qRed(image.pixel(1, 18)), 200) << "the red backdrop is drawn around the empty screen";
    EXPECT_LT(qGreen(image.pixel(1, 18)), 40);
  }
}

// A zoom of 1e-9 overflowed an int in the resampling filter.
TEST_F(CraftedProject, AZoomScaleOutsideAnyUseIsLimitedWhereItIsRead) {
  Json e = parseJson(readFile(project / "edit.json"));
  e["timeline"]["zooms"] = Json::array({Json{{"id", "z1"},
                                             {"sourceStartMs", 0},
                                             {"sourceEndMs", 1000},
                                             {"scale", 1e-9},
                                             {"centerX", 0.5},
                                             {"centerY", 0.5},
                                             {"followsCursor", false}}});
  e["cursor"]["isVisible"] = true;
  e["cursor"]["hidesWhenIdle"] = false;
  writeFileAtomically(project / "edit.json", e.dump());
  fs::create_directories(project / "cursors");
  testing::makeMovie(project / "cursors" / "arrow.png", testing::solidSource("FFFFFF", 8, 8), 1);
  testing::writeLines(project / "events.jsonl",
                      {R"({"t":0,"kind":"cursor","cursor":"arrow","hotX":0,"hotY":0,"width":8,"height":8})",
                       R"({"t":0,"kind":"move","x":32,"y":18})", R"({"t":1,"kind":"move","x":32,"y":18})"});
  // At half size, the pointer shrunk by the zoom reaches the resampling filter.
  const auto run = runLimited(
      {"render-frame", project.string(), "--at", "500", "--out", (dir / "frame.png").string(), "--size", "32x18"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

}  // namespace
}  // namespace brevanto
