// The join checks: their rules on tables of measures, and on exports made by ffmpeg
// and sox with a click at one cut, a step in level at another, quiet and silent
// stretches, and captions over grey and over white.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "compositor/ProjectFixtures.h"
#include "export/ExportCheck.h"
#include "export/JoinCheck.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using JoinCheck::CaptionSample;
using JoinCheck::Join;
using testing::seg;

TEST(JoinCheckRules, JoinTimes) {
  EXPECT_TRUE(JoinCheck::joinTimes(std::vector{seg("a", 0, 1000)}).empty());
  const auto times = JoinCheck::joinTimes(
      std::vector{seg("a", 0, 1000), seg("b", 1040, 2000), seg("c", 2041, 3000, 2), seg("d", 0, 500)});
  // 40 ms is a seamless cut; 41 ms and a jump back are joins.
  EXPECT_EQ(times, (std::vector<double>{1.96, 2.4395}));
}

TEST(JoinCheckRules, SpeechLevels) {
  std::vector<float> samples(48000);
  EXPECT_EQ(JoinCheck::speechLevelDB(0, 48000, samples, 48000), -100);
  // A tone of amplitude 0.1 (mean square 0.005, -23 dB) in every window.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = float(0.1 * std::sin(2 * std::numbers::pi * 500 * i / 48000.0));
  EXPECT_NEAR(JoinCheck::speechLevelDB(0, 48000, samples, 48000), 10 * std::log10(0.005), 0.05);
  // Sound in fewer than a quarter of the windows is silence.
  std::fill(samples.begin() + 9600, samples.end(), 0.0f);
  EXPECT_EQ(JoinCheck::speechLevelDB(0, 48000, samples, 48000), -100);
  EXPECT_EQ(JoinCheck::speechLevelDB(-50, 10, samples, 48000), -100);  // no whole window
}

TEST(JoinCheckRules, ClicksNeedABackground) {
  std::vector<float> samples(240000, 0.0f);
  samples[120000] = 0.5f;
  EXPECT_EQ(JoinCheck::measureWindow(samples, 3).clickRatio, 0);
  samples[1000] = 0.1f;
  const Join j = JoinCheck::measureWindow(samples, 3);
  EXPECT_FLOAT_EQ(float(j.clickPeak), 0.5f);
  EXPECT_FLOAT_EQ(float(j.clickRatio), 5.0f);
}

TEST(JoinCheckRules, Findings) {
  const auto join = [](double s, double ratio, double peak, double before, double after) {
    return Join{s, ratio, peak, before, after};
  };
  struct Case {
    const char* name;
    std::vector<Join> joins;
    std::vector<CaptionSample> captions;
    std::vector<std::string> sentences;
  } cases[] = {
      {"nothing measured", {}, {}, {}},
      {"a click", {join(75.9, 2.5, 0.2, -100, -100)}, {}, {"A click at the cut at 1:15."}},
      {"too small to be a click", {join(5, 3, 0.1, -100, -100), join(6, 2, 0.5, -100, -100)}, {}, {}},
      {"five clicks",
       {join(12, 9, 1, -100, -100), join(40, 9, 1, -100, -100), join(65, 9, 1, -100, -100), join(150, 9, 1, -100, -100),
        join(200, 9, 1, -100, -100)},
       {},
       {"A click at the cut at 0:12, 0:40, 1:05, 2:30 and 1 more."}},
      {"a jump of 10 dB",
       {join(30, 0, 0, -30, -40)},
       {},
       {"The voice jumps in volume at the cut at 0:30 (up to 10 dB); turn on loudness levelling or cleanup."}},
      {"exactly 9 dB", {join(30, 0, 0, -30, -39)}, {}, {}},
      {"one side too quiet", {join(30, 0, 0, -30, -46)}, {}, {}},
      {"captions",
       {join(3, 9, 1, -20, -35)},
       {{4.5, 1.5}, {9, 2.2}, {61, 2.1}},
       {"A click at the cut at 0:03.",
        "The voice jumps in volume at the cut at 0:03 (up to 15 dB); turn on loudness levelling or cleanup.",
        "Captions are hard to read against the picture at 0:04, 1:01; a caption look with a box or outline would "
        "help."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JoinCheck::findings(c.joins, c.captions), c.sentences);
  }
}

TEST(JoinCheckRules, BandLuminance) {
  // 10 x 10: rows 0-4 black, 5-9 white; white captions.
  std::vector<std::uint8_t> rgba(400, 0);
  for (std::size_t i = 200; i < 400; ++i) rgba[i] = 255;
  const RGBA white{1, 1, 1, 1};
  // The band around the top rows is black behind the text; around the bottom it is
  // all caption colour (none); too thin a band gives none.
  EXPECT_DOUBLE_EQ(*JoinCheck::bandLuminance(rgba.data(), 10, 10, 40, 0.2, 0.15, white), 0.0);
  EXPECT_FALSE(JoinCheck::bandLuminance(rgba.data(), 10, 10, 40, 0.8, 0.15, white));
  EXPECT_FALSE(JoinCheck::bandLuminance(rgba.data(), 10, 10, 40, 0.5, 0.1, white));
}

class JoinCheckFiles : public testing::ScratchTest {};

// 30 s of a 200 Hz tone: its phase flips at 10 s (a click), its level drops by 20 dB
// at 20 s where it crosses zero (no click), with silence from 24 s to 26 s.
TEST_F(JoinCheckFiles, ClicksAndStepsInExports) {
  const std::string tone =
      "aevalsrc=exprs='if(between(t,24,26),0,if(lt(t,20.00125),0.5,0.05)*sin(2*PI*200*t+PI/2*gte(t,10)))':s=48000:d=30";
  const fs::path made = dir / "made.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x36:r=30:d=30", "-f", "lavfi", "-i", tone, "-c:v", "libx264",
                   "-c:a", "aac", "-b:a", "192k", "-shortest", made.string()});
  const fs::path wave = dir / "made.wav";
  testing::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le", wave.string()});
  // sox's own file of the same sound: its level doubled after 20 s.
  const fs::path soxed = dir / "sox.flac";
  const auto run = testing::runCommand({"sox", wave.string(), soxed.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<double> times{1.0, 10, 15, 20, 25, 29};
  for (const auto& file : {made, wave, soxed}) {
    SCOPED_TRACE(file.filename().string());
    const auto joins = JoinCheck::measureJoins(file, times);
    // 1 s is too early to measure and 29 s too near the end.
    ASSERT_EQ(joins.size(), 4u);
    EXPECT_EQ(joins[0].seconds, 10);
    EXPECT_GT(joins[0].clickRatio, 2);
    EXPECT_GT(joins[0].clickPeak, 0.1);
    EXPECT_NEAR(joins[2].beforeDB - joins[2].afterDB, 20, 0.5);
    EXPECT_EQ(JoinCheck::findings(joins, {}),
              (std::vector<std::string>{"A click at the cut at 0:10.",
                                        "The voice jumps in volume at the cut at 0:20 (up to 20 dB); turn on "
                                        "loudness levelling or cleanup."}));
  }
  // The export check finds the joins of the edit the file was made from, and says
  // nothing of them without sound.
  EditDocument edit;
  edit.timeline.segments = {seg("a", 0, 10000), seg("b", 20000, 30000), seg("c", 40000, 50000)};
  ExportCheck measures;
  measures.hasAudio = measures.hasVideo = true;
  EXPECT_EQ(ExportCheck::joinFindings(made, edit, nullptr, measures),
            (std::vector<std::string>{"A click at the cut at 0:10.",
                                      "The voice jumps in volume at the cut at 0:20 (up to 20 dB); turn on "
                                      "loudness levelling or cleanup."}));
  measures.hasAudio = false;
  EXPECT_TRUE(ExportCheck::joinFindings(made, edit, nullptr, measures).empty());

  // A file without sound, and one that is not a media file, give nothing.
  const fs::path silent = dir / "silent.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x36:r=30:d=8", "-c:v", "libx264", silent.string()});
  EXPECT_TRUE(JoinCheck::measureJoins(silent, times).empty());
  EXPECT_TRUE(JoinCheck::measureJoins(dir / "nothing.mp4", times).empty());
}

// White captions over light grey are hard to read; over white the band is mostly
// their own colour and gives no sample; a look with a box is never sampled.
TEST_F(JoinCheckFiles, CaptionsOverGreyAndWhite) {
  const fs::path file = dir / "pictures.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xC0C0C0:s=640x360:r=30:d=4", "-f", "lavfi", "-i",
                   "color=c=white:s=640x360:r=30:d=4", "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "libx264",
                   "-pix_fmt", "yuv444p", file.string()});
  CaptionLook look;
  look.size = 0.05;
  look.textColor = RGBA{1, 1, 1, 1};
  std::vector<CaptionPage> pages;
  for (int i = 0; i < 20; ++i) {
    CaptionPage p;
    p.startMs = i * 400.0;
    p.endMs = p.startMs + 400;
    pages.push_back(p);
  }
  const auto samples = JoinCheck::sampleCaptions(file, pages, look, 0.84);
  // Pages 0, 2, 4 ... 14: the grey ones (middles before 4 s) give samples.
  std::vector<double> at;
  for (const auto& s : samples) {
    at.push_back(s.seconds);
    EXPECT_LT(s.ratio, 2.2);
    EXPECT_GT(s.ratio, 1.5);
  }
  EXPECT_EQ(at, (std::vector<double>{0.2, 1.0, 1.8, 2.6, 3.4}));
  look.box = RGBA{0, 0, 0, 0.6};
  EXPECT_TRUE(JoinCheck::sampleCaptions(file, pages, look, 0.84).empty());
}

}  // namespace
}  // namespace brevanto
