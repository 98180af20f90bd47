// Videos from elsewhere made into projects: what is measured of a file (rotation,
// HDR, rate, length, sound), what the bundle holds afterwards, how it is named,
// and the files it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <set>

#include "capture/checks/ChecksTestSupport.h"
#include "foundation/Files.h"
#include "library/VideoImporter.h"
#include "model/project/Manifest.h"
#include "platform/media/MediaInput.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using VideoImporter::Facts;

// A detector that answers each frame with one face of a chosen height, and counts.
class FaceOfHeight : public FaceDetector {
 public:
  // A height of zero or less means no face is found. Any other height is answered as it stands, so
  // the caller under test decides whether the face is large enough.
  explicit FaceOfHeight(double height) : height_(height) {}
  std::vector<DetectedFace> faces(const QImage&) override {
    ++asked;
    if (height_ <= 0) return {};
    return {DetectedFace{QRectF(0.4, 0.4, 0.2, height_), {}, {}, {}}};
  }
  int asked = 0;

 private:
  double height_;
};

class VideoImport : public testing::ScratchTest {
 protected:
  // Built from the base class's dir, which exists before this member is set. The folder itself is
  // not created here, and the test of refused files relies on that to show that nothing was made.
  fs::path movies = dir / "Videos" / "Brevanto";

  // A two-second 320x240 test picture at `rate`, with a tone unless `sound` is off.
  fs::path clip(const std::string& name, const std::string& rate = "30", bool sound = true,
                std::vector<std::string> codec = {"-c:v", "libx264", "-pix_fmt", "yuv420p"}) {
    const fs::path file = dir / name;
    // ffmpeg applies options to the next file named after them, so both inputs have to be listed
    // before the codec options and the output path comes last.
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=" + rate + ":d=2"};
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac", "-shortest"});
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(file.string());
    testing::ffmpeg(args);
    return file;
  }
  // The clip stream-copied with a display matrix that turns it a quarter clockwise,
  // as a phone held upright stores it.
  fs::path turned(const fs::path& clip, const std::string& name) {
    const fs::path file = dir / name;
    // The stream copy leaves the coded picture at 320x240 and adds only the turn. That is why the
    // stored size and the upright size, 240x320, differ for this file.
    testing::ffmpeg({"-i", clip.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", file.string()});
    return file;
  }
  // 10-bit HEVC tagged BT.2020 with the given transfer (arib-std-b67: HLG, smpte2084: PQ).
  fs::path hdr(const std::string& name, const std::string& transfer) {
    // Made without sound, so the HDR cases expect none.
    return clip(name, "30", false,
                {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error", "-color_primaries",
                 "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc", "-tag:v", "hvc1"});
  }
  static nlohmann::json videoStream(const fs::path& file) {
    const auto probe = testing::ffprobe(file, {"-select_streams", "v:0", "-show_streams"});
    // A file without a video stream makes at(0) throw, which fails the test instead of giving it
    // an empty answer.
    return probe.at("streams").at(0);
  }
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code a folder that is missing gives an empty list instead of an exception.
    // The sort is needed because a directory is listed in no fixed order.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  VideoImporter::Options noFaces() {
    VideoImporter::Options o;
    // Height 0 takes the detector's no-face path, so an import with these options gets no camera
    // track, whatever the picture shows.
    o.faces = std::make_shared<FaceOfHeight>(0);
    return o;
  }
};

TEST_F(VideoImport, FactsTellRotationHdrRateLengthAndSound) {
  const fs::path plain = clip("plain.mp4");
  // Each case lists the stored size, the upright size, whether the picture is turned, whether it
  // is HDR, the rate, the length and whether there is sound. The last flag is true for HLG alone:
  // PQ counts as HDR without it. Only the turned clip has two different sizes.
  const struct {
    const char* name;
    fs::path file;
    Facts expected;
  } cases[] = {
      {"plain", plain, {{320, 240}, {320, 240}, false, false, 30, 2, true, false}},
      {"turned", turned(plain, "turned.mov"), {{320, 240}, {240, 320}, true, false, 30, 2, true, false}},
      {"HLG", hdr("hlg.mov", "arib-std-b67"), {{320, 240}, {320, 240}, false, true, 30, 2, false, true}},
      {"PQ", hdr("pq.mov", "smpte2084"), {{320, 240}, {320, 240}, false, true, 30, 2, false, false}},
      {"silent", clip("silent.mp4", "30", false), {{320, 240}, {320, 240}, false, false, 30, 2, false, false}},
      {"29.97",
       clip("ntsc.mp4", "30000/1001", false),
       {{320, 240}, {320, 240}, false, false, 30000.0 / 1001, 2, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Facts got = VideoImporter::facts(c.file);
    EXPECT_NEAR(got.seconds, c.expected.seconds, 0.05);
    EXPECT_NEAR(got.fps, c.expected.fps, 0.001);
    // Length and rate were compared with a tolerance just above. Copying the expected values over
    // them lets the exact comparison below cover the remaining fields without failing on a
    // rounding difference.
    got.seconds = c.expected.seconds;
    got.fps = c.expected.fps;
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(VideoImport, ALengthTheFileDoesNotStateComesFromItsLastPacket) {
  // Matroska written to a pipe has no length in its header.
  const fs::path piped = dir / "piped.mkv";
  const fs::path source = clip("source.mp4", "30", false);
  ASSERT_EQ(
      std::system(("ffmpeg -v error -i '" + source.string() + "' -c copy -f matroska pipe:1 > '" + piped.string() + "'")
                      .c_str()),
      0);
  // Makes sure the file really lacks a stated length. If it had one, the check below would pass
  // without the last packet ever being needed.
  ASSERT_FALSE(testing::ffprobe(piped, {"-show_format"}).at("format").contains("duration"));
  EXPECT_NEAR(VideoImporter::facts(piped).seconds, 2.0, 0.05);
}

TEST_F(VideoImport, WholeFrameRatesAreRoundedAndNeverZero) {
  // Halves go up, so 24.5 gives 25. A rate of 0.4 would round to 0 and is raised to 1, as are
  // zero, negative rates and NaN. The huge value, which no 64-bit integer can hold, ends at the
  // upper limit of 1000.
  const struct {
    double fps;
    std::int64_t whole;
  } cases[] = {{29.97, 30}, {23.976, 24}, {59.94, 60},       {24.5, 25},   {0, 1},
               {0.4, 1},    {-5, 1},      {std::nan(""), 1}, {1e300, 1000}};
  for (const auto& c : cases) EXPECT_EQ(VideoImporter::wholeFrameRate(c.fps), c.whole) << c.fps;
}

TEST_F(VideoImport, APlainClipIsRemuxedWithItsSoundAsAacBesideIt) {
  const fs::path source = clip("Beach day.mp4");
  const auto before = fs::file_size(source);
  const ProjectBundle bundle = VideoImporter::makeProject(source, movies, noFaces());
  EXPECT_EQ(bundle.url, movies / "Beach day.brevn");
  // No camera.mov is expected, as the detector finds no face. The sound lies in its own mic.mov
  // beside the picture.
  EXPECT_EQ(entries(bundle.url), (std::vector<std::string>{"manifest.json", "mic.mov", "screen.mov"}));
  const auto screen = videoStream(bundle.url / "screen.mov");
  EXPECT_EQ(screen.at("codec_name"), "h264") << "copied, not re-encoded";
  EXPECT_EQ(screen.at("width"), 320);
  const auto mic = testing::ffprobe(bundle.url / "mic.mov", {"-show_streams"}).at("streams");
  ASSERT_EQ(mic.size(), 1U);
  EXPECT_EQ(mic.at(0).at("codec_name"), "aac");
  // The test tone is generated at ffmpeg's default of 44100 Hz, so this shows that the sound was
  // converted to 48000 and not just copied.
  EXPECT_EQ(mic.at(0).at("sample_rate"), "48000");
  EXPECT_EQ(fs::file_size(source), before) << "the source is left alone";

  const Manifest m = Manifest::load(bundle.url);
  EXPECT_EQ(m.screenSize, (Manifest::Size{320, 240}));
  EXPECT_EQ(m.framesPerSecond, 30);
  // The display name is a fixed word for imports. The name taken from the source file shows in the
  // bundle's folder name instead.
  EXPECT_EQ(m.displayName, "Imported");
  EXPECT_EQ(m.tracks, (std::vector{ProjectBundle::Track::screen, ProjectBundle::Track::microphone}));
  EXPECT_NEAR(m.duration, 2, 0.05);
  EXPECT_FALSE(m.cameraName.has_value());
  EXPECT_FALSE(m.bubble.has_value());
  // An assertion and not an expectation, because the lines below read through the optional.
  ASSERT_TRUE(m.canvas.has_value());
  EXPECT_TRUE(m.canvas->backdrop.isNone());
  EXPECT_EQ(m.canvas->padding, 0);
  EXPECT_FALSE(m.canvas->shadow);
  EXPECT_FALSE(m.canvas->defaultLayout.has_value());
  EXPECT_EQ(m.preset, RecordingPreset::high);

  // The same file again gets the next free name.
  EXPECT_EQ(VideoImporter::makeProject(source, movies, noFaces()).url, movies / "Beach day 2.brevn");
}

TEST_F(VideoImport, ATurnedPhoneClipIsReencodedUprightAsHevcInBt709) {
  // The stored picture is 320x240 with a quarter turn. Copying it would keep both, so here the
  // picture has to be encoded again, unlike the plain clip's.
  const fs::path source = turned(clip("plain.mp4"), "phone.mov");
  const ProjectBundle bundle = VideoImporter::makeProject(source, movies, noFaces());
  const auto screen = videoStream(bundle.url / "screen.mov");
  EXPECT_EQ(screen.at("codec_name"), "hevc");
  EXPECT_EQ(screen.at("codec_tag_string"), "hvc1");
  EXPECT_EQ(screen.at("width"), 240);
  EXPECT_EQ(screen.at("height"), 320);
  EXPECT_EQ(screen.at("color_primaries"), "bt709");
  EXPECT_EQ(screen.at("color_transfer"), "bt709");
  EXPECT_EQ(screen.at("color_space"), "bt709");
  EXPECT_FALSE(screen.contains("side_data_list")) << "upright pictures carry no turn of their own";
  EXPECT_EQ(Manifest::load(bundle.url).screenSize, (Manifest::Size{240, 320}));
  // The result is measured with the same function that judged the source, so importing the
  // finished file again would not turn it a second time.
  EXPECT_FALSE(VideoImporter::facts(bundle.url / "screen.mov").rotated);
}

TEST_F(VideoImport, ConformingMapsHdrToBt709AndLeavesStandardVideoAlone) {
  const fs::path hlg = hdr("hlg.mov", "arib-std-b67");
  const fs::path out = dir / "conformed.mov";
  // True means a converted file was written to the second path. False, as for the standard clip
  // below, means there was nothing to convert and no file was made, so a caller has to go on with
  // the source.
  EXPECT_TRUE(VideoImporter::conformToRec709(hlg, out));
  const auto stream = videoStream(out);
  EXPECT_EQ(stream.at("codec_name"), "hevc");
  // The source has 10 bits per sample, so this also shows the step down to 8.
  EXPECT_EQ(stream.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(stream.at("color_transfer"), "bt709");
  EXPECT_EQ(stream.at("color_primaries"), "bt709");
  EXPECT_FALSE(VideoImporter::facts(out).hdr);

  const fs::path standard = clip("standard.mp4");
  const fs::path untouched = dir / "untouched.mov";
  EXPECT_FALSE(VideoImporter::conformToRec709(standard, untouched));
  EXPECT_FALSE(fs::exists(untouched));
}

TEST_F(VideoImport, APersonIsFoundAtTheLastLookAndTinyFacesDoNotCount) {
  // A real face (the Haar cascade) only from 1.7 s of 2 s: the fifth look, at 1.8 s.
  const fs::path face = dir / "face.png";
  ASSERT_TRUE(testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)).save(QString::fromStdString(face.string())));
  const fs::path late = dir / "Late face.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x5a646e:s=640x480:r=30:d=2", "-loop", "1", "-i", face.string(),
                   "-filter_complex", "[0][1]overlay=enable='gte(t,1.7)':shortest=1,format=yuv420p", "-c:v", "libx264",
                   "-t", "2", late.string()});
  const auto haar = HaarFaceDetector::shared();
  ASSERT_TRUE(haar);
  // The second argument is the length the looks are spread over, and the last look falls at nine
  // tenths of it. With 2 s that is 1.8 s, after the face appears at 1.7 s. With 1.5 s it is 1.35
  // s, so the same file shows no one.
  EXPECT_TRUE(VideoImporter::showsFace(late, 2, *haar));
  EXPECT_FALSE(VideoImporter::showsFace(late, 1.5, *haar)) << "looks up to 1.35 s see no one";

  const fs::path any = clip("any.mp4", "30", false);
  // The limit itself does not count: 0.05 is too small and 0.051 is enough. A face that counts
  // ends the search at once, so the detector is asked once; without one all five looks are made.
  const struct {
    double height;
    bool person;
    int asked;
  } cases[] = {{0.05, false, 5}, {0.051, true, 1}, {0, false, 5}};
  for (const auto& c : cases) {
    // A new detector for each case, so that its count starts at zero.
    FaceOfHeight detector(c.height);
    EXPECT_EQ(VideoImporter::showsFace(any, 2, detector), c.person) << c.height;
    EXPECT_EQ(detector.asked, c.asked) << c.height;
  }

  // A person's project: camera.mov is screen.mov's bytes, the bubble and layout set.
  VideoImporter::Options options;
  options.faces = std::make_shared<FaceOfHeight>(0.3);
  const ProjectBundle bundle = VideoImporter::makeProject(clip("talk.mp4"), movies, options);
  EXPECT_EQ(readFile(bundle.url / "camera.mov"), readFile(bundle.url / "screen.mov"));
  const Manifest m = Manifest::load(bundle.url);
  EXPECT_EQ(m.tracks, (std::vector{ProjectBundle::Track::screen, ProjectBundle::Track::camera,
                                   ProjectBundle::Track::microphone}));
  // The camera's name keeps the file's extension, unlike the folder name made from the same file.
  EXPECT_EQ(m.cameraName, "talk.mp4");
  EXPECT_EQ(m.cameraSize, m.screenSize);
  ASSERT_TRUE(m.bubble.has_value());
  EXPECT_FALSE(m.bubble->mirrored);
  EXPECT_TRUE(m.bubble->background.isNone());
  EXPECT_EQ(m.canvas->defaultLayout, SegmentLayout::camera);

  // With the camera flag: a person without looking, and the sound stays in the video.
  VideoImporter::Options camera;
  // No detector is set here, since the flag alone makes the file a person's video. The clip does
  // have a tone, yet no mic.mov is expected below.
  camera.asCamera = true;
  camera.name = "Drone 1";
  const ProjectBundle flagged = VideoImporter::makeProject(clip("DJI_0001.mp4"), movies, camera);
  EXPECT_EQ(flagged.url.filename(), "Drone 1.brevn");
  EXPECT_EQ(entries(flagged.url), (std::vector<std::string>{"camera.mov", "manifest.json", "screen.mov"}));
}

TEST_F(VideoImport, FilesWithoutVideoOrThatAreNoFilesAreRefusedLeavingNothing) {
  const fs::path tone = testing::makeTone(dir / "voice memo.m4a", 1, 48000, 1, "aac");
  try {
    VideoImporter::makeProject(tone, movies, noFaces());
    // Reached only if the import raises nothing. An exception of another type is not caught here
    // and fails the test as well.
    ADD_FAILURE() << "an audio file was imported";
  } catch (const VideoImporter::ImportError& e) {
    EXPECT_STREQ(e.what(), "voice memo.m4a has no video track Brevanto can read.");
  }
  EXPECT_FALSE(fs::exists(movies)) << "nothing is made for a file without video";

  // A FIFO named like a movie would keep a reader waiting for ever.
  const fs::path fifo = dir / "x.mov";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The import runs on a thread of its own, so that the wait below can have a time limit. The
  // result is true for a MediaError and false if the import went through; another exception would
  // come out of get().
  auto refused = std::async(std::launch::async, [&] {
    try {
      VideoImporter::makeProject(fifo, movies, noFaces());
    } catch (const MediaError&) {
      return true;
    }
    return false;
  });
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the FIFO was waited on";
  EXPECT_TRUE(refused.get());
  EXPECT_THROW(VideoImporter::facts(dir / "missing.mov"), MediaError);
}

TEST_F(VideoImport, AVideoIsNeverWrittenOverItsOwnSource) {
  // The clip has to be a turned one. A file that needs no conversion is never written, so the
  // refusal to overwrite would not be reached.
  const fs::path source = turned(clip("plain.mp4"), "turned.mov");
  const std::string bytes = readFile(source);
  const fs::path link = dir / "link.mov";
  fs::create_symlink(source, link);
  // The same file under three paths: its own, a symbolic link, and one with a dot folder in it.
  // Comparing the paths as text would catch only the first.
  for (const fs::path& destination : {source, link, dir / "." / "turned.mov"}) {
    EXPECT_THROW(VideoImporter::conformToRec709(source, destination), VideoImporter::ImportError) << destination;
    EXPECT_EQ(readFile(source), bytes) << destination;
  }
  // A failed write leaves what stood at the destination and no temporary file.
  const fs::path kept = dir / "kept" / "out.mov";
  fs::create_directories(kept.parent_path());
  std::ofstream(kept) << "earlier";
  std::ofstream(dir / "garbled.mov") << "no movie";
  // The facts are made up so that the call goes straight to writing. The garbled file then fails
  // in the write itself, with an earlier file already standing at the destination.
  Facts pretend;
  pretend.rotated = true;
  EXPECT_THROW(VideoImporter::writeVideo(dir / "garbled.mov", pretend, kept), VideoImporter::ImportError);
  EXPECT_EQ(readFile(kept), "earlier");
  EXPECT_EQ(entries(kept.parent_path()), std::vector<std::string>{"out.mov"});
}

TEST_F(VideoImport, BundleNamesAreCutOnCharactersAndNeverHidden) {
  const std::string longName(100, 'a');
  // Three emoji held together by two zero-width joiners: 18 bytes and five code points, but one
  // character to a reader. A cut by bytes or code points would split it.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
  std::string seventyNine(79, 'b');
  // Names are cut at 80 characters. The 79 letters plus the family make exactly 80, so the z after
  // them is dropped. A given name is treated like a path, so "a/b" leaves "b". Leading dots go
  // because they would hide the folder, and a name with nothing left becomes "Imported video".
  const struct {
    const char* label;
    fs::path source;
    std::optional<std::string> name;
    std::string base;
  } cases[] = {
      {"file name", "/in/Holiday.mp4", std::nullopt, "Holiday"},
      {"name given", "/in/IMG_0001.MOV", "Trip: day 1", "Trip- day 1"},
      {"slash in a name", "/in/x.mov", "a/b", "b"},
      {"long", "/in/" + longName + ".mov", std::nullopt, std::string(80, 'a')},
      {"cut after a whole emoji", "/in/" + seventyNine + family + "z.mov", std::nullopt, seventyNine + family},
      {"spaces only", "/in/   .mov", std::nullopt, "Imported video"},
      {"leading dots", "/in/..hidden clip.mov", std::nullopt, "hidden clip"},
      {"only dots", "/in/....mov", std::nullopt, "Imported video"},
      {"control characters", "/in/line\nbreak\x07.mov", std::nullopt, "linebreak"},
      {"tabs and spaces trimmed", "/in/\t Talk \t.mov", std::nullopt, "Talk"},
      {"other horizontal spaces trimmed", "/in/\u00A0Talk\u2003.mov", std::nullopt, "Talk"},
      {"no-break spaces only", "/in/\u00A0\u00A0.mov", std::nullopt, "Imported video"},
  };
  for (const auto& c : cases) EXPECT_EQ(VideoImporter::bundleBaseName(c.source, c.name), c.base) << c.label;
}

TEST_F(VideoImport, ImportsAtTheSameMomentTakeTheNextFreeNames) {
  fs::create_directories(movies);
  // A plain file takes the name just as a project would, so the first free name is "Clip 2".
  std::ofstream(movies / "Clip.brevn") << "a file in the way";
  constexpr int kImports = 12;
  std::vector<std::future<fs::path>> made;
  for (int i = 0; i < kImports; ++i)
    made.push_back(std::async(std::launch::async, [&] { return VideoImporter::createBundle(movies, "Clip").url; }));
  std::set<fs::path> urls;
  // The set drops duplicates, so 12 entries prove that no two imports were given the same folder.
  for (auto& f : made) urls.insert(f.get());
  EXPECT_EQ(urls.size(), static_cast<std::size_t>(kImports));
  EXPECT_FALSE(urls.contains(movies / "Clip.brevn"));
  EXPECT_TRUE(urls.contains(movies / "Clip 2.brevn"));
  // Twelve imports starting at 2 end at 13. With 12 different names, finding both the first and
  // the last shows that the numbers run on without needless gaps.
  EXPECT_TRUE(urls.contains(movies / ("Clip " + std::to_string(kImports + 1) + ".brevn")));
}

}  // namespace
}  // namespace brevanto
