// The exporter's entries on small real files and projects: loudness passes that
// bring the sound to a target, plans for movie files, upright pictures, what is
// refused, and cancelling before anything is written or while a reversed copy is.
#include <gtest/gtest.h>

#include "audio/VoiceCleanup.h"
#include "compositor/ProjectFixtures.h"
#include "export/ExportError.h"
#include "export/ExportFixtures.h"
#include "export/Exporter.h"
#include "export/JoinCheck.h"
#include "foundation/Files.h"
#include "log/EditorLog.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using K = ExportPreset::Kind;
using T = ProjectBundle::Track;
using testing::seg;

// A stereo 1 kHz tone whose peak is `db` dBFS, in a WAVE file: it reads `db` LUFS
// (two channels each 3 dB below their peak, and the K-weighting's gain at 1 kHz
// cancelled by the offset).
fs::path toneAt(const fs::path& file, double db, double seconds) {
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", std::to_string(seconds), "-af",
                   fmt::format("volume={}dB,pan=stereo|c0=c0|c1=c0", db + 18.06), "-c:a", "pcm_f32le", file.string()});
  return file;
}

class ExporterTest : public testing::ScratchTest {
 protected:
  void TearDown() override { setEditorLogSink({}); }
  // Takes what the editor log says.
  void listen() {
    setEditorLogSink([this](const std::string& line) { logged.push_back(line); });
  }
  // A 64 x 36 take of `seconds` with a microphone track of a tone at `db`.
  ProjectBundle project(double seconds, std::optional<double> db) {
    ProjectBundle bundle{dir / "take.brevn"};
    fs::create_directories(bundle.url);
    testing::makeMovie(bundle.url / "screen.mov", testing::solidSource("336699", 64, 36), int(seconds * 30));
    manifest = testing::takeManifest(64, 36, {T::screen}, seconds);
    if (db) {
      toneAt(dir / "mic.wav", *db, seconds);
      testing::ffmpeg(
          {"-i", (dir / "mic.wav").string(), "-c:a", "aac", "-b:a", "192k", (bundle.url / "mic.mov").string()});
      manifest.tracks.push_back(T::microphone);
    }
    edit = testing::plainEdit(manifest, {seg("s1", 0, seconds * 1000)});
    testing::writeProject(bundle.url, manifest, edit);
    return bundle;
  }
  fs::path exportProject(const ProjectBundle& bundle, std::optional<double> target, const std::string& name,
                         ExportOptions options = {}) {
    const auto plan = Exporter::projectPlan(K::universal1080, manifest, edit);
    EXPECT_TRUE(plan.has_value());
    return Exporter::exportProject(bundle, manifest, edit, K::universal1080, *plan, false, target, dir / name, {},
                                   options)
        .file;
  }

  Manifest manifest;
  EditDocument edit;
  std::vector<std::string> logged;
};

TEST_F(ExporterTest, ProjectsReachTheirLoudnessTarget) {
  listen();
  const auto bundle = project(6, -30);
  for (const double target : {-14.0, -16.0}) {
    SCOPED_TRACE(target);
    logged.clear();
    const fs::path out = exportProject(bundle, target, fmt::format("out{}.mp4", target));
    const auto meter = Exporter::measureLoudness(out);
    ASSERT_TRUE(meter.has_value());
    EXPECT_NEAR(*meter->integratedLUFS(), target, 0.5);
    EXPECT_LE(meter->peak(), 1.0);
    ASSERT_EQ(logged.size(), 1u);
    double mix = 0, gain = 0, to = 0;
    ASSERT_EQ(std::sscanf(logged[0].c_str(), "Export loudness: mix %lf LUFS, gain %lf dB to %lf", &mix, &gain, &to), 3)
        << logged[0];
    EXPECT_NEAR(mix, -30, 0.2);
    EXPECT_NEAR(gain, target + 30, 0.5);
    EXPECT_EQ(to, target);
  }
  // As recorded: no passes, no line, the sound as mixed.
  logged.clear();
  const fs::path plain = exportProject(bundle, std::nullopt, "plain.mp4");
  EXPECT_TRUE(logged.empty());
  EXPECT_NEAR(*Exporter::measureLoudness(plain)->integratedLUFS(), -30, 0.5);
}

TEST_F(ExporterTest, WithVoiceCleanUpOnTheExportCarriesTheCleanedVoice) {
  const auto bundle = project(6, -20);
  EXPECT_NEAR(*Exporter::measureLoudness(exportProject(bundle, std::nullopt, "original.mp4"))->integratedLUFS(), -20,
              0.5);
  // The suppressor takes a steady tone for noise: the cleaned voice is far quieter.
  const fs::path clean = VoiceCleanup::clean(bundle.url);
  const auto cleaned = Exporter::measureLoudness(clean);
  edit.voiceCleanup = true;
  testing::writeProject(bundle.url, manifest, edit);
  const auto exported = Exporter::measureLoudness(exportProject(bundle, std::nullopt, "cleaned.mp4"));
  const std::optional<double> lufs = exported ? exported->integratedLUFS() : std::nullopt;
  const std::optional<double> expected = cleaned ? cleaned->integratedLUFS() : std::nullopt;
  EXPECT_TRUE(!lufs || *lufs < -30) << *lufs;
  ASSERT_EQ(lufs.has_value(), expected.has_value());
  if (lufs) {
    EXPECT_NEAR(*lufs, *expected, 1.5);
  }
}

TEST_F(ExporterTest, QuietMixesAreRaisedAtMost30dBUnderTheCeiling) {
  listen();
  const auto bundle = project(4, -60);
  const fs::path out = exportProject(bundle, -14.0, "quiet.mp4");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("gain 30.0 dB to -14"), std::string::npos) << logged[0];
  EXPECT_NEAR(*Exporter::measureLoudness(out)->integratedLUFS(), -30, 0.5);
  // Silence and a take without sound have nothing to measure: no gain, no line.
  logged.clear();
  const auto silent = project(3, std::nullopt);
  const fs::path mute = exportProject(silent, -14.0, "mute.mp4");
  EXPECT_TRUE(logged.empty());
  EXPECT_FALSE(Exporter::measureLoudness(mute).has_value());
}

TEST_F(ExporterTest, GainsLinesAndPlans) {
  struct Case {
    double target, measured, sofar, gain;
  };
  for (const auto& c : std::vector<Case>{
           {-14, -23.4, 0, 9.4}, {-14, -14.3, 9.4, 9.7}, {-14, -60, 0, 30}, {-14, 10, 0, -20}, {-16, -16, 3, 3}}) {
    SCOPED_TRACE(c.measured);
    EXPECT_NEAR(Exporter::gainFor(c.target, c.measured, c.sofar), c.gain, 1e-9);
  }
  EXPECT_EQ(Exporter::loudnessLine(-23.4, 9.7, -14), "Export loudness: mix -23.4 LUFS, gain 9.7 dB to -14");
  Manifest m = testing::takeManifest(1920, 1080, {T::screen}, 60);
  m.framesPerSecond = 60;
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 30000), seg("s2", 40000, 50000, 2)});
  const auto plan = Exporter::projectPlan(K::universal1080, m, d);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->size, (ExportSize{1920, 1080}));
  EXPECT_EQ(plan->fps, 60);
  EXPECT_EQ(plan->estimatedBytes, static_cast<long long>(35 * 8'192'000 / 8));
  EXPECT_EQ(Exporter::projectPlan(K::universal1080, m, d, true)->fps, 30);
  m.framesPerSecond = 0;
  EXPECT_FALSE(Exporter::projectPlan(K::universal1080, m, d).has_value());
}

TEST_F(ExporterTest, MovieFilesArePlannedAtTheirRate) {
  struct Case {
    const char* rate;
    const char* planned;
  };
  for (const auto& c : std::vector<Case>{{"24000/1001", "24/1"}, {"60", "60/1"}, {"15", "24/1"}}) {
    SCOPED_TRACE(c.rate);
    const fs::path source = dir / "source.mov";
    testing::ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=s=96x54:d=1:r=") + c.rate, "-c:v", "libx264", "-preset",
                     "ultrafast", source.string()});
    ExportOptions replacing;
    replacing.replaceExisting = true;
    const fs::path out = Exporter::exportFile(source, K::tiny720, std::nullopt, dir / "out.mp4", {}, replacing);
    const auto v = testing::stream(out, "v:0");
    EXPECT_EQ(v["codec_name"], "hevc");
    EXPECT_EQ(v["r_frame_rate"], c.planned);
    EXPECT_EQ(v["width"], 96);
  }
}

// A finished file is never made larger, not even by the 4K preset that enlarges an
// edit: it has no more detail to give.
TEST_F(ExporterTest, AFileReencodedIn4KKeepsItsSize) {
  const fs::path source = dir / "small.mov";
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=s=96x54:d=0.5:r=24", "-c:v", "libx264", "-preset", "ultrafast", source.string()});
  const fs::path out = Exporter::exportFile(source, K::youtube4K, std::nullopt, dir / "4k.mp4", {});
  const auto v = testing::stream(out, "v:0");
  EXPECT_EQ(v["codec_name"], "hevc");
  EXPECT_EQ(v["width"], 96);
  EXPECT_EQ(v["height"], 54);
}

TEST_F(ExporterTest, TurnedMoviesComeOutUpright) {
  const fs::path plain = dir / "plain.mov";
  testing::makeMovie(plain, testing::quartersSource(64, 36), 5);
  const fs::path turned = dir / "turned.mov";
  testing::ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
  const fs::path out = Exporter::exportFile(turned, K::proRes, std::nullopt, dir / "upright.mov", {});
  const auto v = testing::stream(out, "v:0");
  EXPECT_EQ(v["width"], 36);
  EXPECT_EQ(v["height"], 64);
  // The same corners as ffmpeg's own turning of the picture.
  auto corners = [&](const fs::path& movie, const std::string& name) {
    testing::ffmpeg({"-i", movie.string(), "-frames:v", "1", "-vf",
                     "scale=in_range=tv:in_color_matrix=bt709,format=rgb24", "-f", "rawvideo", (dir / name).string()});
    const std::string rgb = readFile(dir / name);
    EXPECT_EQ(rgb.size(), 36u * 64 * 3);
    std::vector<int> levels;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 4}, {31, 4}, {4, 59}, {31, 59}})
      for (int ch = 0; ch < 3; ++ch)
        levels.push_back(static_cast<unsigned char>(rgb[static_cast<std::size_t>((y * 36 + x) * 3 + ch)]) / 64);
    return levels;
  };
  EXPECT_EQ(corners(out, "ours.rgb"), corners(turned, "theirs.rgb"));
}

// A cut inside running sound: the tone is near zero where the first segment ends
// and at its crest where the second starts a quarter cycle later. Joined as they
// are, the export steps there; each side fades instead, so the check hears no click.
TEST_F(ExporterTest, ACutInRunningSoundDoesNotClick) {
  const auto bundle = project(8, -20);
  edit = testing::plainEdit(manifest, {seg("s1", 0, 4000), seg("s2", 5000.25, 8000)});
  testing::writeProject(bundle.url, manifest, edit);
  const fs::path out = exportProject(bundle, std::nullopt, "cut.mp4");
  const auto joins = JoinCheck::measureJoins(out, {4.0});
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_LT(joins[0].clickRatio, 1.5);
  EXPECT_TRUE(JoinCheck::findings(joins, {}).empty());
}

TEST_F(ExporterTest, WhatIsRefused) {
  const fs::path sound = toneAt(dir / "sound.wav", -20, 1);
  try {
    Exporter::exportFile(sound, K::universal1080, -14.0, dir / "sound.mp4", {});
    ADD_FAILURE() << "a file without pictures was exported";
  } catch (const ExportError& e) {
    EXPECT_STREQ(e.what(), "Couldn't read the recording: no video in the file");
  }
  // A take whose screen recording holds no pictures: the build refuses it, naming the file.
  const auto bundle = project(2, std::nullopt);
  fs::copy_file(sound, bundle.url / "screen.mov", fs::copy_options::overwrite_existing);
  try {
    exportProject(bundle, std::nullopt, "none.mp4");
    ADD_FAILURE() << "a take without pictures was exported";
  } catch (const MediaError& e) {
    EXPECT_EQ(std::string(e.what()), "The screen recording " + (bundle.url / "screen.mov").string() +
                                         " holds no pictures that can be played.");
  }
  EXPECT_FALSE(fs::exists(dir / "none.mp4"));
  // A file without sound has no loudness, and that is not an error.
  EXPECT_FALSE(Exporter::measureLoudness(testing::makeSilentVideo(dir / "silent.mp4")).has_value());
  EXPECT_NEAR(*Exporter::measureLoudness(sound)->integratedLUFS(), -20, 0.1);
}

TEST_F(ExporterTest, CancellingOrAFileInTheWayWritesNothing) {
  const auto bundle = project(3, -20);
  std::stop_source stop;
  stop.request_stop();
  try {
    ExportOptions options;
    options.stop = stop.get_token();
    exportProject(bundle, -14.0, "never.mp4", options);
    ADD_FAILURE() << "the export finished";
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kind(), ExportError::Kind::cancelled);
  }
  EXPECT_FALSE(fs::exists(dir / "never.mp4"));
  // An existing file stays what it is and nothing else is written.
  writeFileAtomically(dir / "kept.mp4", "mine");
  EXPECT_THROW(exportProject(bundle, -14.0, "kept.mp4"), ExportError);
  EXPECT_EQ(readFile(dir / "kept.mp4"), "mine");
  std::vector<std::string> left = scratch.entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kept.mp4", "mic.wav", "take.brevn"}));
}

TEST_F(ExporterTest, CancellingWhileAReversedCopyIsWrittenEndsAsCancelled) {
  ProjectBundle bundle{dir / "take.brevn"};
  fs::create_directories(bundle.url);
  // Ten seconds of changing pictures, long enough that the copy is still being written.
  testing::makeMovie(bundle.url / "screen.mov", "testsrc2=s=640x360:r=30", 300);
  manifest = testing::takeManifest(640, 360, {T::screen}, 10);
  auto backwards = seg("r", 0, 10000);
  backwards.reversed = true;
  edit = testing::plainEdit(manifest, {backwards});
  testing::writeProject(bundle.url, manifest, edit);
  std::stop_source stop;
  ExportOptions options;
  options.stop = stop.get_token();
  const auto watcher = testing::stopOnceAPartialCopyShows(bundle.url, stop);
  try {
    exportProject(bundle, std::nullopt, "never.mp4", options);
    ADD_FAILURE() << "the export finished";
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kind(), ExportError::Kind::cancelled);
  }
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_FALSE(fs::exists(dir / "never.mp4"));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(bundle.url / "assets", ec));
  EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace brevanto
