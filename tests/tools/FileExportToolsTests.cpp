// compress_video and measure_loudness on media files of the tests' own, and
// export_gif on a copy of the example project: presets and loudness as read from
// the arguments, where the files go, what is refused before anything is written,
// and what the written files hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImageReader>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "export/ExportError.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// No name is refused here: an unknown one gives universal1080, and one that starts with "fit" but
// has no usable number gives a limit of 25. Names are matched by exact case, so "youtube4k" is
// unknown and gets the default.
TEST(CompressPreset, NamesAndSizeLimits) {
  using Kind = ExportPreset::Kind;
  // All that follows "fit" has to be the number: a blank, a unit or a minus sign spoils it.
  // 99999999999 is too large for a 32-bit integer and also gives 25, not a cut-off or wrapped
  // value.
  const std::pair<std::string, ExportPreset> cases[] = {
      {"", ExportPreset(Kind::universal1080)},
      {"universal1080", ExportPreset(Kind::universal1080)},
      {"Universal1080", ExportPreset(Kind::universal1080)},
      {"nonsense", ExportPreset(Kind::universal1080)},
      {"youtube4K", ExportPreset(Kind::youtube4K)},
      {"youtube4k", ExportPreset(Kind::universal1080)},
      {"small1080", ExportPreset(Kind::small1080)},
      {"tiny720", ExportPreset(Kind::tiny720)},
      {"proRes", ExportPreset(Kind::proRes)},
      {"fit10", ExportPreset::fitUnder(10)},
      {"fit", ExportPreset::fitUnder(25)},
      {"fitabc", ExportPreset::fitUnder(25)},
      {"fit 8", ExportPreset::fitUnder(25)},
      {"fit8MB", ExportPreset::fitUnder(25)},
      {"fit-3", ExportPreset::fitUnder(25)},
      {"fit99999999999", ExportPreset::fitUnder(25)},
  };
  for (const auto& [name, preset] : cases) EXPECT_EQ(compressPreset(name), preset) << name;
}

// Adds a generated video and a shorthand for calls that are expected to succeed.
class FileTools : public ToolsTest {
 protected:
  // Two seconds of a test picture with a quiet tone, as a person's own video.
  fs::path video(const std::string& name = "talk.mov") {
    const fs::path file = dir / name;
    // Picture and tone come from ffmpeg's own generators, so no media file is needed. The tone is
    // lowered by 26 dB to put it well under the default target of -14; a louder one would hide
    // whether the tool raised it. The sound is stored as PCM, without loss.
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=24:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2", "-af", "volume=-26dB", "-c:v", "mpeg4", "-q:v",
                     "2", "-c:a", "pcm_s16le", "-shortest", file.string()});
    return file;
  }

  // Uses EXPECT because gtest's ASSERT macros can't stand in a function that returns a value. A
  // failed call is recorded with its text, and the test goes on with whatever the answer held, or
  // with null.
  Json ok(const std::string& tool, Json arguments) {
    const ToolResult r = call(tool, std::move(arguments));
    EXPECT_TRUE(r.ok) << tool << ": " << r.text;
    return r.structured ? *r.structured : Json();
  }
};

// Loudness is measured with the tool's own sibling, measure_loudness, before and after each run,
// so the two tools are checked against each other.
TEST_F(FileTools, CompressingWritesBesideTheVideoAtTheLoudnessAskedFor) {
  const fs::path source = video();
  // Serves twice: as the number the answer must report and as proof that the source was not
  // written to.
  const auto before = fs::file_size(source);
  const double sourceLoudness = ok("measure_loudness", {{"file", source.string()}})["lufs"];
  // Keeps the later checks meaningful: from below -25, a result near -14 can only come from the
  // compression.
  EXPECT_LT(sourceLoudness, -25);

  const Json made = ok("compress_video", {{"file", source.string()}, {"preset", "tiny720"}});
  const fs::path written = dir / "talk (compressed).mp4";
  EXPECT_EQ(made["file"], written.string());
  EXPECT_EQ(made["bytesBefore"], before);
  EXPECT_EQ(made["bytesAfter"], fs::file_size(written));
  const Json probe = testing::ffprobe(written, {"-show_streams"});
  // One picture and one sound stream, with the picture first; the checks on streams[0] rest on
  // that order.
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "hevc") << "the preset's codec";
  EXPECT_EQ(probe["streams"][0]["width"], 640) << "never made larger";
  const Json measured = ok("measure_loudness", {{"file", written.string()}});
  EXPECT_NEAR(measured["lufs"].get<double>(), -14, 1.0);
  EXPECT_LT(measured["peakDB"].get<double>(), 0);
  EXPECT_EQ(fs::file_size(source), before) << "the source is left as it was";

  // "off" keeps the level; a second run keeps the first file and writes the next
  // free name; ProRes is a movie.
  const std::string first = readFile(written);
  const Json again = ok("compress_video", {{"file", source.string()}, {"preset", "tiny720"}, {"loudness", "OFF"}});
  const fs::path second = dir / "talk (compressed) 2.mp4";
  EXPECT_EQ(again["file"], second.string());
  EXPECT_EQ(readFile(written), first) << "the first copy is left as it was";
  // The source lies more than 11 below the default target, so a file that was levelled after all
  // could not come within 0.5 of it.
  EXPECT_NEAR(ok("measure_loudness", {{"file", second.string()}})["lufs"].get<double>(), sourceLoudness, 0.5);
  // ProRes goes into a .mov, a name still free beside the two .mp4 files, so no number is added.
  EXPECT_EQ(ok("compress_video", {{"file", source.string()}, {"preset", "proRes"}, {"loudness", -16}})["file"],
            (dir / "talk (compressed).mov").string());
  EXPECT_NEAR(ok("measure_loudness", {{"file", (dir / "talk (compressed).mov").string()}})["lufs"].get<double>(), -16,
              1.0);
  const fs::path chosen = dir / "out" / "small.mp4";
  // The folder is made first, and the name in it is free, so the answer must give the chosen path
  // unchanged.
  fs::create_directories(chosen.parent_path());
  EXPECT_EQ(ok("compress_video", {{"file", source.string()}, {"path", chosen.string()}})["file"], chosen.string());
}

TEST_F(FileTools, WhatIsRefusedBeforeAnythingIsWritten) {
  const fs::path source = video();
  // A pipe with no writer would block whoever opens it to read, and /dev/zero never ends. Both
  // have to be turned down by their kind before they are read.
  const fs::path fifo = dir / "pipe.mov";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Names the source by another path. Comparing path texts would miss that writing to the link
  // means writing to the source.
  fs::create_symlink(source, dir / "link.mov");
  const auto before = fs::file_size(source);
  struct Case {
    std::string tool;
    Json arguments;
    std::string text;
  };
  // A `file` of blanks counts as none. The path that starts with ~ comes back in the sentence as
  // it was given, not expanded.
  const std::vector<Case> cases{
      {"compress_video", {{"file", "  "}}, "Pass `file`."},
      {"compress_video", {{"file", "~/no such video here.mov"}}, "No file at ~/no such video here.mov."},
      {"compress_video", {{"file", fifo.string()}}, fifo.string() + " is not a file."},
      {"compress_video", {{"file", "/dev/zero"}}, "/dev/zero is not a file."},
      {"compress_video",
       {{"file", source.string()}, {"path", source.string()}},
       "`path` is the video itself; choose another file to write."},
      {"compress_video",
       {{"file", source.string()}, {"path", (dir / "link.mov").string()}},
       "`path` is the video itself; choose another file to write."},
      {"measure_loudness", {{"file", "/dev/zero"}}, "/dev/zero is not a file."},
      {"measure_loudness", {{"file", ""}}, "Pass `file`."},
  };
  for (const Case& c : cases) {
    const ToolResult r = call(c.tool, c.arguments);
    EXPECT_FALSE(r.ok) << c.arguments;
    EXPECT_EQ(r.text, c.text) << c.arguments;
  }
  EXPECT_EQ(fs::file_size(source), before);
  // The link must still be a link: replacing it with a finished file would leave the source's size
  // unchanged and slip past the check above.
  EXPECT_TRUE(fs::is_symlink(dir / "link.mov"));

  // Neither reaches a remote caller; a file without sound or pictures says so.
  EXPECT_FALSE(call("compress_video", {{"file", source.string()}}, ToolCallContext::agent("A", true)).ok);
  EXPECT_FALSE(call("measure_loudness", {{"file", source.string()}}, ToolCallContext::agent("A", true)).ok);
  // Each tool gets the file that lacks what it needs: a video without sound for the loudness, a
  // tone without pictures for the compression.
  const fs::path silent = testing::makeSilentVideo(dir / "silent.mp4");
  EXPECT_EQ(call("measure_loudness", {{"file", silent.string()}}).text, "No audio in that file.");
  const fs::path tone = testing::makeTone(dir / "tone.wav", 1, 48000, 2);
  const ToolResult noVideo = call("compress_video", {{"file", tone.string()}});
  EXPECT_EQ(noVideo.text, std::string(ExportError::kCannotRead) + ExportError::kNoVideo);
  EXPECT_FALSE(fs::exists(dir / "tone (compressed).mp4"));
  // Less than 400 ms of sound has no loudness, only a peak.
  const fs::path blip = testing::makeTone(dir / "blip.wav", 0.3, 48000, 2);
  const Json short_ = ok("measure_loudness", {{"file", blip.string()}});
  // The key is there with a null value, so a caller can tell "not measurable" from a very low
  // number.
  EXPECT_TRUE(short_["lufs"].is_null());
  EXPECT_TRUE(short_["peakDB"].is_number());
}

// Each row is checked in the answer and again by reading the written file, so a wrong count in
// either one shows.
TEST_F(FileTools, AGifOfTheEditLoopsAtItsSizeAndRate) {
  // A take of 3.5 s of a 960 x 540 screen in the library.
  const fs::path project = dir / "Videos" / "Brevanto" / "Quarters.brevn";
  fs::create_directories(project);
  // 105 frames at 30 a second fill the 3.5 s of the manifest.
  testing::makeMovie(project / "screen.mov", testing::quartersSource(960, 540), 105);
  const Manifest manifest = testing::takeManifest(960, 540, {ProjectBundle::Track::screen}, 3.5);
  testing::writeProject(project, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 3500)}));
  const fs::path exports = ProjectBundle::defaultFolder(host.videos) / "Exports";
  struct Case {
    Json arguments;
    std::int64_t frames;
    int width;
  };
  // 500 ms at 12 a second are 6 frames. A start of -500 counts as 0, so 250 ms at 30 a second are
  // 7.5, which gives 8. Two seconds at 0.5 a second would be 1 frame, but 2 are expected; 100 ms
  // at 12 a second are 1.2 and give 2. Widths are held between 160 and the edit's 960, with 640
  // when none is given.
  const std::vector<Case> cases{
      {{{"to_ms", 500}}, 6, 640},                                  // 12 a second by default
      {{{"from_ms", -500}, {"to_ms", 250}, {"fps", 60}}, 8, 640},  // 30 a second at most
      {{{"from_ms", 1000}, {"to_ms", 3000}, {"fps", 0.5}}, 2, 640},
      {{{"to_ms", 100}, {"width", "1000"}}, 2, 640},  // a width as text is no width
      {{{"to_ms", 100}, {"width", 100}}, 2, 160},
      {{{"from_ms", 3400}, {"width", 4000}}, 2, 960},  // to the end, never wider than the edit
  };
  for (const Case& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const Json made = ok("export_gif", arguments);
    SCOPED_TRACE(made.dump());
    EXPECT_EQ(made["frames"], c.frames) << c.arguments;
    const fs::path file = made["file"].get<std::string>();
    EXPECT_EQ(file.parent_path(), exports);
    EXPECT_EQ(file.extension(), ".gif");
    EXPECT_EQ(made["bytes"], fs::file_size(file));
    QImageReader reader(QString::fromStdString(file.string()));
    EXPECT_EQ(reader.size().width(), c.width) << c.arguments;
    EXPECT_EQ(reader.imageCount(), c.frames);
    EXPECT_EQ(reader.loopCount(), -1) << "loops for ever";
  }

  // A range that starts where it ends holds no frame. It fails as a writing error, and the count
  // at the end of the test shows that its file is gone.
  const ToolResult none = call("export_gif", {{"project", project.string()}, {"from_ms", 2000}, {"to_ms", 2000}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "Couldn't write the video: GIF");
  const ToolResult remote = call("export_gif", {{"project", project.string()}, {"path", (dir / "a.gif").string()}},
                                 ToolCallContext::agent("A", true));
  EXPECT_EQ(remote.text, "Remote callers can't choose where exports go; leave out `path`.");
  EXPECT_FALSE(fs::exists(dir / "a.gif"));
  // Each successful row must have made a file of its own, so the count also shows that no run
  // replaced an earlier one.
  std::size_t gifs = 0;
  for (const auto& entry : fs::directory_iterator(exports)) gifs += entry.path().extension() == ".gif";
  EXPECT_EQ(gifs, cases.size()) << "a failed export leaves no empty file behind";
}

}  // namespace
}  // namespace brevanto
