// Measuring a video the person likes, on small files made with ffmpeg and readers
// of the tests' own that answer the same for every picture: files without video,
// cuts close together, the 600 s sampling limit, turned phones, the hook's words,
// and which faces and text lines count.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "platform/faces/FaceDetector.h"
#include "platform/ocr/ScreenTextReader.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "tools/ReferenceAnalyzer.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;

struct FixedFaces : FaceDetector {
  std::vector<DetectedFace> found;
  std::vector<DetectedFace> faces(const QImage&) override { return found; }
};

struct FixedText : ScreenTextReader {
  std::vector<ReadLine> found;
  std::atomic<int> read = 0;
  std::vector<ReadLine> lines(const QImage&) override {
    ++read;
    return found;
  }
};

Word word(const char* text, double startMs, double endMs) { return {text, startMs, endMs, std::nullopt, std::nullopt}; }

DetectedFace face(double height, double bottom) { return {QRectF(0.4, bottom, 0.2, height), {}, {}, {}}; }

class ReferenceAnalysis : public testing::ScratchTest {
 protected:
  // A still of one grey for `seconds`, 64 x 36 at 30 frames a second, with silence
  // beside it when `sound` (PCM, which keeps the length exact), turned by `rotate`
  // degrees as a phone stores it.
  fs::path still(const std::string& name, double seconds, bool sound = false, const std::string& rotate = "") {
    const fs::path file = dir / name;
    const fs::path plain = rotate.empty() ? file : dir / ("plain-" + name);
    std::vector<std::string> args{"-f", "lavfi", "-i", "color=c=0x808080:s=64x36:r=30:d=" + std::to_string(seconds)};
    if (sound)
      args.insert(args.end(),
                  {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono:d=" + std::to_string(seconds), "-c:a", "pcm_s16le"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", plain.string()});
    ffmpeg(args);
    if (!rotate.empty())
      ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + rotate, file.string()});
    return file;
  }
};

// How a clip of stills is encoded: every frame on its own, or long groups of
// pictures with frames predicted from both sides.
enum class Encoding { intraOnly, longGop };

// Stills of the given colours and lengths, one after another, at 30 frames a second.
fs::path stills(const fs::path& file, const std::vector<std::pair<std::string, double>>& shots, Encoding encoding,
                const std::string& size = "64x36") {
  std::vector<std::string> args;
  std::string inputs;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i",
                 "color=c=" + shots[i].first + ":s=" + size + ":r=30:d=" + std::to_string(shots[i].second)});
    inputs += "[" + std::to_string(i) + "]";
  }
  args.insert(args.end(),
              {"-filter_complex", inputs + "concat=n=" + std::to_string(shots.size()) + ":v=1:a=0,format=yuv420p",
               "-c:v", "libx264"});
  if (encoding == Encoding::intraOnly)
    args.insert(args.end(), {"-preset", "ultrafast", "-g", "1"});
  else
    args.insert(args.end(), {"-preset", "medium", "-g", "300", "-bf", "3", "-sc_threshold", "0"});
  args.push_back(file.string());
  ffmpeg(args);
  return file;
}

// Every hard cut a person sees is found, at the first frame of the new shot, however
// the clip was encoded: cuts of brightness, of hue alone (blue to green at the same
// luma), a second apart or between two whole tenths.
TEST_F(ReferenceAnalysis, EveryHardCutIsFoundAtItsFrame) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, double>> shots;
    std::string size;
    std::vector<double> cuts;
  } clips[] = {
      {"dark, light, dark", {{"0x202020", 1}, {"0xe0e0e0", 1}, {"0x202020", 1}}, "64x36", {1, 2}},
      {"five colours", {{"red", 1}, {"green", 1}, {"blue", 1}, {"yellow", 1}, {"white", 1}}, "64x36", {1, 2, 3, 4}},
      {"blue to green at the same luma", {{"0x0000ff", 1}, {"0x003100", 1}}, "64x36", {1}},
      {"red to green at the same luma", {{"0xff0000", 1}, {"0x008200", 1}}, "64x36", {1}},
      {"cuts between whole tenths", {{"0x202020", 1.1}, {"0xe0e0e0", 1.0}, {"0x204080", 0.9}}, "64x36", {1.1, 2.1}},
      {"portrait", {{"red", 1}, {"green", 1}, {"blue", 1}, {"yellow", 1}, {"white", 1}}, "36x64", {1, 2, 3, 4}},
  };
  for (const auto& clip : clips)
    for (const Encoding encoding : {Encoding::intraOnly, Encoding::longGop}) {
      SCOPED_TRACE(std::string(clip.name) + (encoding == Encoding::intraOnly ? ", intra-only" : ", long GOP"));
      const fs::path file = stills(dir / "clip.mp4", clip.shots, encoding, clip.size);
      const auto stats = ReferenceAnalyzer::analyze(file, "clip", {});
      ASSERT_EQ(stats.cuts.size(), clip.cuts.size()) << ::testing::PrintToString(stats.cuts);
      for (std::size_t i = 0; i < clip.cuts.size(); ++i) EXPECT_NEAR(stats.cuts[i], clip.cuts[i], 1e-6) << i;
    }
}

// What changes steadily is no cut: a fade, a pattern that moves all the time.
TEST_F(ReferenceAnalysis, FadesAndMotionAreNoCuts) {
  const struct {
    const char* name;
    std::string source;
    std::string filter;
  } clips[] = {
      {"a fade from black to white", "color=c=white:s=64x36:r=30:d=3", "fade=t=in:st=0.5:d=2,format=yuv420p"},
      {"moving test pattern", "testsrc2=s=64x36:r=30:d=3", "format=yuv420p"},
  };
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.name);
    const fs::path file = dir / "steady.mp4";
    ffmpeg({"-f", "lavfi", "-i", clip.source, "-vf", clip.filter, "-c:v", "libx264", "-preset", "ultrafast",
            file.string()});
    EXPECT_EQ(ReferenceAnalyzer::analyze(file, "steady", {}).cuts, std::vector<double>{});
  }
}

// The cut decision on its own, over changes of the tests' own at 30 frames a second.
TEST(HardCuts, AChangeCountsWhenItStandsAboveTheChangesAroundIt) {
  const auto frames = [](int count, double difference, double share) {
    std::vector<ReferenceAnalyzer::FrameChange> out;
    for (int i = 1; i <= count; ++i) out.push_back({i / 30.0, difference, share});
    return out;
  };
  const auto with = [](std::vector<ReferenceAnalyzer::FrameChange> changes, int frame, double difference,
                       double share = 1) {
    changes[std::size_t(frame - 1)].difference = difference;
    changes[std::size_t(frame - 1)].changedShare = share;
    return changes;
  };
  const struct {
    const char* name;
    std::vector<ReferenceAnalyzer::FrameChange> changes;
    std::vector<double> cuts;
  } cases[] = {
      {"a still", frames(90, 0.5, 0), {}},
      {"a cut in a still", with(frames(90, 0.5, 0), 30, 60), {1}},
      {"a cut whose change spreads over two frames", with(with(frames(90, 0.5, 0), 30, 50), 31, 50), {1}},
      {"a cut too faint to see", with(frames(90, 0.5, 0), 30, 12), {}},
      {"a change of a small part of the picture", with(frames(90, 0.5, 0), 30, 60, 0.1), {}},
      {"a fast pan: large changes all along", frames(90, 40, 0.9), {}},
      {"a cut in the middle of a fast pan", with(frames(90, 40, 0.9), 45, 150), {1.5}},
      {"cuts a few tenths apart count once", with(with(frames(90, 0.5, 0), 30, 60), 36, 60), {1}},
      {"cuts half a second apart count twice", with(with(frames(90, 0.5, 0), 30, 60), 45, 60), {1, 1.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cuts = ReferenceAnalyzer::hardCuts(c.changes);
    ASSERT_EQ(cuts.size(), c.cuts.size()) << ::testing::PrintToString(cuts);
    for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_NEAR(cuts[i], c.cuts[i], 1e-9);
  }
}

TEST_F(ReferenceAnalysis, AFileWithoutVideoIsRefusedWithItsSentence) {
  const fs::path sound = dir / "voice.m4a";
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", sound.string()});
  try {
    (void)ReferenceAnalyzer::analyze(sound, "voice", {});
    FAIL() << "a sound file was measured";
  } catch (const ToolError& e) {
    EXPECT_EQ(std::string(e.what()), "That file has no video.");
  }
}

// Dark and light stills: at 0.9 s a cut, at 1.1 s one too close to it, at 1.5 s
// one far enough from the first.
TEST_F(ReferenceAnalysis, CutsCloserThanAFewTenthsCountOnce) {
  const fs::path file = dir / "cuts.mp4";
  std::vector<std::string> args;
  const std::pair<const char*, double> stills[] = {
      {"0x202020", 0.9}, {"0xe0e0e0", 0.2}, {"0x202020", 0.4}, {"0xe0e0e0", 1.5}};
  for (const auto& [grey, seconds] : stills)
    args.insert(args.end(),
                {"-f", "lavfi", "-i", std::string("color=c=") + grey + ":s=64x36:r=30:d=" + std::to_string(seconds)});
  args.insert(args.end(), {"-filter_complex", "[0][1][2][3]concat=n=4:v=1:a=0,format=yuv420p", "-c:v", "libx264",
                           "-preset", "ultrafast", file.string()});
  ffmpeg(args);
  const auto stats = ReferenceAnalyzer::analyze(file, "cuts", {});
  ASSERT_EQ(stats.cuts.size(), 2u) << ::testing::PrintToString(stats.cuts);
  EXPECT_NEAR(stats.cuts[0], 0.9, 1e-9);
  EXPECT_NEAR(stats.cuts[1], 1.5, 1e-9);
  EXPECT_EQ(stats.name, "cuts");
  EXPECT_NEAR(stats.seconds, 3.0, 0.05);
  EXPECT_EQ(stats.width, 64);
  EXPECT_EQ(stats.height, 36);
}

// The first 600 s are sampled, the speech is the whole file's; a file of exactly
// 600 s is measured whole; a file shorter than one sample gives one picture.
TEST_F(ReferenceAnalysis, OnlyTheFirstTenMinutesAreSampled) {
  const struct {
    double seconds;
    int pictures;
    bool limited;
  } cases[] = {{900, 600, true}, {600, 600, false}, {0.1, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const fs::path file = still("long.mov", c.seconds, true);
    auto text = std::make_shared<FixedText>();
    ReferenceAnalyzer::Readers readers;
    readers.text = text;
    readers.transcribe = [&](const fs::path&) {
      return std::vector<Word>{word("first", 10, 40), word("last", c.seconds * 1000 - 50, c.seconds * 1000)};
    };
    const auto stats = ReferenceAnalyzer::analyze(file, "long", readers);
    EXPECT_EQ(text->read, c.pictures);
    EXPECT_EQ(stats.analyzedSeconds.value_or(0), c.limited ? 600 : 0);
    EXPECT_NEAR(stats.seconds, c.seconds, 0.01);
    EXPECT_EQ(stats.words, 2);
    EXPECT_NEAR(stats.speechSeconds, c.seconds - 0.01, 1e-9);
    EXPECT_TRUE(stats.cuts.empty());
    EXPECT_EQ(stats.toJson().contains("analyzedSeconds"), c.limited);
    EXPECT_EQ(ReferenceAnalyzer::Stats::fromJson(stats.toJson()), stats);
  }
}

TEST_F(ReferenceAnalysis, APhoneVideoStoredTurnedIsMeasuredAsItIsShown) {
  const auto stats = ReferenceAnalyzer::analyze(still("phone.mp4", 0.5, false, "90"), "phone", {});
  EXPECT_EQ(stats.width, 36);
  EXPECT_EQ(stats.height, 64);
}

// The hook ends at the first cut or at 4 s (3 s for a shorter video), never before 2 s.
TEST_F(ReferenceAnalysis, TheHookCountsTheWordsBeforeItsEnd) {
  const std::vector<Word> said{word("a", 500, 600), word("b", 1500, 1600), word("c", 2500, 2600), word("d", 3500, 3600),
                               word("e", 4500, 4600)};
  ReferenceAnalyzer::Readers readers;
  readers.transcribe = [&](const fs::path&) { return said; };
  EXPECT_EQ(ReferenceAnalyzer::analyze(still("three.mov", 3, true), "three", readers).hookWords, 3);
  EXPECT_EQ(ReferenceAnalyzer::analyze(still("ten.mov", 10, true), "ten", readers).hookWords, 4);

  const fs::path cut = dir / "cut.mov";
  ffmpeg({"-f",
          "lavfi",
          "-i",
          "color=c=0x202020:s=64x36:r=30:d=1.1",
          "-f",
          "lavfi",
          "-i",
          "color=c=0xe0e0e0:s=64x36:r=30:d=3",
          "-f",
          "lavfi",
          "-i",
          "anullsrc=r=16000:cl=mono:d=4.1",
          "-filter_complex",
          "[0][1]concat=n=2:v=1:a=0,format=yuv420p[v]",
          "-map",
          "[v]",
          "-map",
          "2:a",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-c:a",
          "pcm_s16le",
          cut.string()});
  const auto stats = ReferenceAnalyzer::analyze(cut, "cut", readers);
  ASSERT_FALSE(stats.cuts.empty());
  EXPECT_NEAR(stats.cuts.front(), 1.1, 1e-9);
  EXPECT_EQ(stats.hookWords, 2) << "words before 2 s count even when the first cut is earlier";

  // Without a sound track nothing is transcribed.
  EXPECT_EQ(ReferenceAnalyzer::analyze(still("mute.mp4", 3), "mute", readers).words, 0);
}

TEST_F(ReferenceAnalysis, TheTallestFaceAndTheFirstCaptionLikeLineCount) {
  const fs::path file = still("faces.mp4", 2.5);
  const struct {
    std::string what;
    std::vector<DetectedFace> faces;
    std::vector<ReadLine> lines;
    double faceShare, faceHeight, faceCenterY, captionShare, captionWords, captionCenterY;
  } cases[] = {
      {"two faces: the taller one", {face(0.2, 0.1), face(0.4, 0.5)}, {}, 1, 0.4, 1 - 0.7, 0, 0, 0},
      {"a seven-word subtitle and a line in the upper third are no captions",
       {},
       {{"one two three four five six seven", QRectF(0.1, 0.8, 0.8, 0.1)},
        {"big bold words", QRectF(0.1, 0.1, 0.8, 0.1)}},
       0,
       0,
       0,
       0,
       0,
       0},
      {"a line of spaces is caption-like with no words; the first such line counts",
       {},
       {{"   ", QRectF(0.1, 0.5, 0.8, 0.1)}, {"big bold words", QRectF(0.1, 0.8, 0.8, 0.1)}},
       0,
       0,
       0,
       1,
       0,
       0.55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto faces = std::make_shared<FixedFaces>();
    faces->found = c.faces;
    auto text = std::make_shared<FixedText>();
    text->found = c.lines;
    ReferenceAnalyzer::Readers readers;
    readers.faces = faces;
    readers.text = text;
    const auto stats = ReferenceAnalyzer::analyze(file, "faces", readers);
    EXPECT_EQ(text->read, 3);
    EXPECT_DOUBLE_EQ(stats.faceShare, c.faceShare);
    EXPECT_DOUBLE_EQ(stats.faceHeight, c.faceHeight);
    EXPECT_NEAR(stats.faceCenterY, c.faceCenterY, 1e-9);
    EXPECT_DOUBLE_EQ(stats.captionShare, c.captionShare);
    EXPECT_DOUBLE_EQ(stats.captionWords, c.captionWords);
    EXPECT_NEAR(stats.captionCenterY, c.captionCenterY, 1e-9);
  }
}

}  // namespace
}  // namespace brevanto
