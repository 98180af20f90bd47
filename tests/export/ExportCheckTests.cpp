// The export check: every sentence at its strict bound on measures, frame
// statistics on tiny pictures (turned upright, smaller than the grid), and the whole
// check on small written files of each fault.
#include <gtest/gtest.h>

#include <fstream>

#include "compositor/ProjectFixtures.h"
#include "export/ExportCheck.h"
#include "export/ExportError.h"
#include "support/ScratchTest.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using T = ProjectBundle::Track;
using testing::seg;

// Measures that give no problem for an edit of the same length with sound and a target of -14,
// when `lufs` is -14. Tests start from these and spoil one thing at a time; the peak of -3 dB
// counts as sound that is heard.
ExportCheck soundMeasures(double seconds, std::optional<double> lufs) {
  ExportCheck m;
  m.durationSeconds = seconds;
  m.hasVideo = true;
  m.hasAudio = true;
  m.loudness = lufs;
  m.peakDB = -3;
  return m;
}

TEST(ExportCheckProblems, EverySentenceFiresJustPastItsStrictBound) {
  // One row: how the measures are changed, what the edit asks for, and the sentences expected in
  // their order. The rows are filled by position, so a new field in the middle would shift the
  // values after it.
  struct Case {
    std::string name;
    std::function<void(ExportCheck&)> change;
    bool editHasSound = true;
    // Empty when the sound is kept as recorded; its loudness is then not judged.
    std::optional<double> target = -14.0;
    bool subtitlesMissing = false;
    double editSeconds = 10;
    // Seconds of speech in the edit. Long silence is told only when there is more than 10 s of it.
    double speechSeconds = 0;
    std::vector<std::string> expected;
  };
  const auto none = [](ExportCheck&) {};
  const auto frame = [](double mean, double spread) {
    // Captured by copy, because `mean` and `spread` are gone once the outer lambda has returned
    // and the change runs later.
    return [=](ExportCheck& m) { m.frames.push_back({1.0, mean, spread}); };
  };
  // Rows come in pairs around each bound, where the bound itself still passes. For length, 0.5 s
  // off passes on 10 s and 0.6 s doesn't, while on 100 s 2 s passes and 2.1 s doesn't, so the
  // allowance grows with the edit.
  const std::vector<Case> cases{
      {"clean", none, true, -14.0, false, 10, 0, {}},
      {"0.4 s long on 10 s", [](ExportCheck& m) { m.durationSeconds = 10.4; }, true, -14.0, false, 10, 0, {}},
      {"0.5 s long on 10 s", [](ExportCheck& m) { m.durationSeconds = 10.5; }, true, -14.0, false, 10, 0, {}},
      {"0.6 s long on 10 s",
       [](ExportCheck& m) { m.durationSeconds = 10.6; },
       true,
       -14.0,
       false,
       10,
       0,
       {"The file runs 10.6 s but the edit is 10.0 s."}},
      {"2 s short on 100 s", [](ExportCheck& m) { m.durationSeconds = 98; }, true, -14.0, false, 100, 0, {}},
      {"2.1 s short on 100 s",
       [](ExportCheck& m) { m.durationSeconds = 97.9; },
       true,
       -14.0,
       false,
       100,
       0,
       {"The file runs 97.9 s but the edit is 100.0 s."}},
      {"black", frame(0.029, 0.019), true, -14.0, false, 10, 0, {"Black frames at 1.0 s."}},
      {"dark but spread 0.02 exactly", frame(0.01, 0.02), true, -14.0, false, 10, 0, {}},
      {"even at mean 0.03 exactly is blank",
       frame(0.03, 0.0),
       true,
       -14.0,
       false,
       10,
       0,
       {"Blank (one-colour) frames at 1.0 s."}},
      {"grey", frame(0.5, 0.009), true, -14.0, false, 10, 0, {"Blank (one-colour) frames at 1.0 s."}},
      {"spread 0.01 exactly", frame(0.5, 0.01), true, -14.0, false, 10, 0, {}},
      {"no picture",
       [](ExportCheck& m) { m.hasVideo = false; },
       true,
       -14.0,
       false,
       10,
       0,
       {"The file has no picture."}},
      {"no sound",
       [](ExportCheck& m) {
         // A file without sound has no loudness or peak either, and just the missing sound is
         // told, not a loudness that misses the target.
         m.hasAudio = false;
         m.loudness.reset();
         m.peakDB.reset();
       },
       true,
       -14.0,
       false,
       10,
       0,
       {"The file has no sound."}},
      {"no sound in a soundless edit", [](ExportCheck& m) { m.hasAudio = false; }, false, -14.0, false, 10, 0, {}},
      {"silent",
       [](ExportCheck& m) {
         // Half the samples are marked as clipped, yet only the silence is expected: without a
         // loudness the clipping isn't told.
         m.loudness.reset();
         m.clippedShare = 0.5;
       },
       true,
       -14.0,
       false,
       10,
       0,
       {"The sound is silent."}},
      // Under the 400 ms that loudness needs: told as too short while its peak is heard.
      {"too short to measure",
       [](ExportCheck& m) {
         // The peak stays at -3 dB from soundMeasures, which is what separates this row from the
         // next.
         m.loudness.reset();
         m.tooShortForLoudness = true;
       },
       true,
       -14.0,
       false,
       10,
       0,
       {"The sound is too short to measure its loudness (under 0.4 s)."}},
      {"too short and silent",
       [](ExportCheck& m) {
         m.loudness.reset();
         m.tooShortForLoudness = true;
         // The flag for a short sound is set here too, but a peak this low makes it silence.
         m.peakDB = -180;
       },
       true,
       -14.0,
       false,
       10,
       0,
       {"The sound is silent."}},
      {"clipping at 0.0005", [](ExportCheck& m) { m.clippedShare = 0.0005; }, true, -14.0, false, 10, 0, {}},
      {"clipping past 0.0005",
       [](ExportCheck& m) { m.clippedShare = 0.0006; },
       true,
       -14.0,
       false,
       10,
       0,
       {"The sound clips (0.06 % of samples at full scale)."}},
      {"2 LU off", [](ExportCheck& m) { m.loudness = -16; }, true, -14.0, false, 10, 0, {}},
      {"2.1 LU off",
       [](ExportCheck& m) { m.loudness = -16.1; },
       true,
       -14.0,
       false,
       10,
       0,
       {"Loudness is -16.1 LUFS; -14 was asked for."}},
      {"as recorded", [](ExportCheck& m) { m.loudness = -30; }, true, std::nullopt, false, 10, 0, {}},
      {"silence with 10 s of speech", [](ExportCheck& m) { m.longestSilence = 8; }, true, -14.0, false, 10, 10, {}},
      {"5 s of silence", [](ExportCheck& m) { m.longestSilence = 5; }, true, -14.0, false, 10, 11, {}},
      {"8 s of silence with 11 s of speech",
       [](ExportCheck& m) { m.longestSilence = 8; },
       true,
       -14.0,
       false,
       10,
       11,
       {"8 s of dead silence in a row."}},
      {"subtitles", none, true, -14.0, true, 10, 0, {"The subtitle files weren't written."}},
      {"everything, in order",
       [](ExportCheck& m) {
         m.durationSeconds = 12;
         // The frame at 6 s is sound and goes unnamed. The one at 9 s is both dark and even, with
         // a spread of 0.001 under the blank bound as well, and is told as black only. Times with
         // the same fault share one sentence.
         m.frames = {{1, 0, 0}, {3.5, 0.5, 0}, {6, 0.5, 0.3}, {9, 0.01, 0.001}};
         m.clippedShare = 0.01;
         m.loudness = -20;
         m.longestSilence = 6;
       },
       true,
       -14.0,
       true,
       10,
       20,
       {"The file runs 12.0 s but the edit is 10.0 s.", "Black frames at 1.0 s, 9.0 s.",
        "Blank (one-colour) frames at 3.5 s.", "The sound clips (1.00 % of samples at full scale).",
        "Loudness is -20.0 LUFS; -14 was asked for.", "6 s of dead silence in a row.",
        "The subtitle files weren't written."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The measured length starts equal to the edit's, so a length problem comes only from the
    // row's own change.
    ExportCheck m = soundMeasures(c.editSeconds, -14);
    c.change(m);
    // The whole list is compared, so an extra sentence or a different order fails as well.
    EXPECT_EQ(ExportCheck::problemsFor(m, c.editHasSound, c.target, c.subtitlesMissing, c.editSeconds, c.speechSeconds),
              c.expected);
  }
}

TEST(ExportCheckProblems, ToolAnswerRoundsAndLeavesOutWhatWasNotMeasured) {
  // Values that need rounding to one decimal: 10.25 gives 10.3, -14.04 gives -14.0, and -2.05
  // gives -2.1, the half going away from zero.
  ExportCheck m = soundMeasures(10.25, -14.04);
  m.peakDB = -2.05;
  EXPECT_EQ(
      m.toolJSON(),
      (Json{{"durationSeconds", 10.3}, {"ok", true}, {"problems", Json::array()}, {"lufs", -14.0}, {"peakDB", -2.1}}));
  // What wasn't measured has no key at all, rather than a null, and "ok" turns false as soon as
  // there is a problem.
  m.loudness.reset();
  m.peakDB.reset();
  m.problems = {"The sound is silent."};
  EXPECT_EQ(m.toolJSON(), (Json{{"durationSeconds", 10.3}, {"ok", false}, {"problems", Json{"The sound is silent."}}}));
}

// A picture of `w` x `h` whose pixel (x, y) has the grey level `grey(x, y)`.
std::vector<std::uint8_t> picture(int w, int h, const std::function<int(int, int)>& grey) {
  // Four bytes a pixel, all zero at first. The first three get the same grey, so the order of the
  // colours doesn't matter, and the fourth stays 0.
  std::vector<std::uint8_t> px(std::size_t(4 * w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) px[std::size_t(4 * (y * w + x) + k)] = std::uint8_t(grey(x, y));
  return px;
}

// Works out the mean and spread by hand for pictures simple enough to know them. Spread is the
// standard deviation of brightness from 0 to 1: with a quarter of the picture white, the mean is
// 0.25 and the spread is the root of 0.25 * 0.75 = 0.1875, about 0.433.
TEST(ExportCheckFrames, StatisticsOfTinyPicturesUprightAndSmallerThanTheGrid) {
  struct Case {
    std::string name;
    int w, h;
    std::function<int(int, int)> grey;
    // The four linear parts of the picture's transform: {1, 0, 0, 1} leaves it as stored, {0, 1,
    // -1, 0} turns it by a quarter.
    std::array<double, 4> transform;
    double mean, spread;
  };
  // Left half white: mean 0.5, spread 0.5, whichever way the picture is stored.
  const std::vector<Case> cases{
      {"black", 64, 36, [](int, int) { return 0; }, {1, 0, 0, 1}, 0, 0},
      {"grey", 64, 36, [](int, int) { return 51; }, {1, 0, 0, 1}, 0.2, 0},
      {"left half white", 64, 36, [](int x, int) { return x < 32 ? 255 : 0; }, {1, 0, 0, 1}, 0.5, 0.5},
      // Stored on its side (36 x 64, its top quarter white) and turned upright: the
      // right quarter is white, in whole cells (unturned, a row of cells would be
      // half white and the spread smaller).
      {"turned", 36, 64, [](int, int y) { return y < 16 ? 255 : 0; }, {0, 1, -1, 0}, 0.25, std::sqrt(0.1875)},
      // Smaller than 32 x 18: every cell takes the pixel under its centre.
      {"4 x 2", 4, 2, [](int x, int) { return x < 1 ? 255 : 0; }, {1, 0, 0, 1}, 0.25, std::sqrt(0.1875)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = picture(c.w, c.h, c.grey);
    // Rows lie without padding, so a row is 4 * w bytes. The time of 2.5 s has no part in the
    // statistics and must come back as given.
    const auto stat = ExportCheck::frameStat(px.data(), c.w, c.h, 4 * c.w, 2.5, c.transform);
    EXPECT_EQ(stat.seconds, 2.5);
    EXPECT_NEAR(stat.mean, c.mean, 1e-9);
    EXPECT_NEAR(stat.spread, c.spread, 1e-9);
  }
}

// ---- written files ------------------------------------------------------------

class ExportCheckFiles : public testing::ScratchTest {
 protected:
  // A 64 x 36 movie from a picture source and an optional sound source (lavfi), in
  // MOV with PNG pictures and 16-bit sound at 48 kHz stereo.
  fs::path movie(const std::string& name, const std::string& pictures, double seconds,
                 std::optional<std::string> sound = std::nullopt) {
    const fs::path file = dir / name;
    std::vector<std::string> args{"-f", "lavfi", "-i", pictures};
    // The optional sound has to follow the picture as a second input, before the options meant for
    // the output.
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", *sound});
    // Placed after the inputs, -t limits the output, which ends sources that would otherwise run
    // on. PNG loses nothing, so black and flat pictures reach the check as they were made.
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "png", "-pix_fmt", "rgb24"});
    if (sound) args.insert(args.end(), {"-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2"});
    // Last, since ffmpeg applies the options before a file name to that file.
    args.push_back(file.string());
    testing::ffmpeg(args);
    return file;
  }
  // One segment from zero at plain speed, so the edit lasts exactly `seconds`.
  EditDocument edit(double seconds) { return testing::plainEdit(manifest, {seg("s1", 0, seconds * 1000)}); }

  // A varied picture that is neither black nor of one colour, so its frames give no problem of
  // their own.
  static constexpr const char* kPattern = "testsrc=s=64x36:r=30";
  static constexpr const char* kTone = "sine=frequency=440:sample_rate=48000";
  // The microphone track is what makes the check expect sound; tests that want none use a manifest
  // with the screen only.
  Manifest manifest = testing::takeManifest(64, 36, {T::screen, T::microphone}, 10);
};

TEST_F(ExportCheckFiles, APlainExportPassesAndTwoChecksAgree) {
  const fs::path file = movie("plain.mov", kPattern, 10, std::string(kTone) + ",volume=-8dB");
  // No transcript, no loudness target and no subtitles asked for, so only length, picture,
  // presence of sound and clipping can be told.
  const auto first = ExportCheck::run(file, edit(10), manifest, nullptr, std::nullopt, false);
  EXPECT_EQ(first.problems, std::vector<std::string>{});
  EXPECT_NEAR(first.durationSeconds, 10, 0.05);
  // A 10 s file is looked at in four places, 1.0, 3.5, 6.0 and 9.0 s, as the grey file's sentence
  // in the next test spells out.
  ASSERT_EQ(first.frames.size(), 4u);
  EXPECT_NEAR(first.frames[0].seconds, 1.0, 0.01);
  EXPECT_NEAR(first.frames[3].seconds, 9.0, 0.05);
  EXPECT_TRUE(first.hasAudio);
  ASSERT_TRUE(first.loudness.has_value());
  EXPECT_EQ(first.clippedShare, 0);
  // Compares the whole result, measures included, so reading the same file twice must give the
  // same numbers.
  EXPECT_EQ(first, ExportCheck::run(file, edit(10), manifest, nullptr, std::nullopt, false));
  // Asked for -14 from a tone far quieter: the loudness sentence, the file kept.
  const auto loud = ExportCheck::run(file, edit(10), manifest, nullptr, -14.0, false);
  // Fatal, since the next line reads the first problem. Only the start of the sentence is
  // compared, as the measured figure isn't fixed here.
  ASSERT_EQ(loud.problems.size(), 1u);
  EXPECT_EQ(loud.problems[0].rfind("Loudness is ", 0), 0u) << loud.problems[0];
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ExportCheckFiles, BlackAndBlankFramesLengthAndClipping) {
  // Two seconds of black, then the pattern: only the frame at 1.0 s is black.
  const fs::path file = dir / "black.mov";
  // Two seconds of black joined to 8 s of pattern make the 10 s of the edit. The other frames
  // looked at, from 3.5 s on, fall in the pattern.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x36:r=30:d=2", "-f", "lavfi", "-i",
                   std::string(kPattern) + ":d=8", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
                   "-c:v", "png", "-pix_fmt", "rgb24", file.string()});
  // These files have no sound, and with no microphone recorded that isn't a problem.
  Manifest screenOnly = testing::takeManifest(64, 36, {T::screen}, 10);
  EXPECT_EQ(ExportCheck::run(file, edit(10), screenOnly, nullptr, -14.0, false).problems,
            std::vector<std::string>{"Black frames at 1.0 s."});
  // Grey throughout, against an edit 0.6 s longer.
  const fs::path grey = movie("grey.mov", "color=c=0x808080:s=64x36:r=30", 10);
  // Mid grey is 128 / 255, about 0.5, far from black, but its spread is zero, so all four frames
  // are blank. The length is 0.6 s off, just past the 0.5 s allowed.
  EXPECT_EQ(ExportCheck::run(grey, edit(10.6), screenOnly, nullptr, -14.0, false).problems,
            (std::vector<std::string>{"The file runs 10.0 s but the edit is 10.6 s.",
                                      "Blank (one-colour) frames at 1.0 s, 3.5 s, 6.0 s, 9.0 s."}));
  // A square wave at full scale clips on every sample.
  const fs::path loud =
      movie("loud.mov", kPattern, 4,
            "aevalsrc=if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1)|if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1):s=48000");
  // The expression gives 1 for the first half of each hundredth of a second and -1 for the second,
  // once per channel, so each sample sits at full scale. Without a target the loudness adds no
  // sentence ahead of the clipping.
  const auto clipped = ExportCheck::run(loud, edit(4), manifest, nullptr, std::nullopt, false);
  ASSERT_FALSE(clipped.problems.empty());
  EXPECT_EQ(clipped.problems[0].rfind("The sound clips (", 0), 0u) << clipped.problems[0];
  EXPECT_GT(clipped.clippedShare, 0.9);
}

TEST_F(ExportCheckFiles, SoundThatIsMissingSilentOrDeadForLong) {
  // No audio track in an edit with a microphone.
  const fs::path mute = movie("mute.mov", kPattern, 3);
  // A target of -14 is asked for, yet no loudness sentence comes beside the missing sound, because
  // nothing was measured.
  const auto noSound = ExportCheck::run(mute, edit(3), manifest, nullptr, -14.0, false);
  EXPECT_EQ(noSound.problems, std::vector<std::string>{"The file has no sound."});
  EXPECT_FALSE(noSound.toolJSON().contains("lufs"));
  EXPECT_FALSE(noSound.toolJSON().contains("peakDB"));
  // A screen-only take without sound items wants no sound.
  EXPECT_EQ(
      ExportCheck::run(mute, edit(3), testing::takeManifest(64, 36, {T::screen}, 3), nullptr, -14.0, false).problems,
      std::vector<std::string>{});
  // Digital silence has no loudness.
  const fs::path silent = movie("silent.mov", kPattern, 3, "anullsrc=r=48000:cl=stereo");
  // The audio track exists here, unlike in the file before, so the sentence is about silence and
  // not about missing sound.
  EXPECT_EQ(ExportCheck::run(silent, edit(3), manifest, nullptr, -14.0, false).problems,
            std::vector<std::string>{"The sound is silent."});

  // A sound of 0.35 s has no loudness yet is heard; the same length of digital
  // silence is still silent.
  const fs::path blip = movie("blip.mov", kPattern, 0.35, kTone);
  // 0.35 s is under the 0.4 s that a loudness measure needs, so the tone's peak decides that there
  // is sound.
  const auto shortCheck = ExportCheck::run(blip, edit(0.35), manifest, nullptr, -14.0, false);
  EXPECT_EQ(shortCheck.problems,
            std::vector<std::string>{"The sound is too short to measure its loudness (under 0.4 s)."});
  EXPECT_TRUE(shortCheck.tooShortForLoudness);
  const fs::path hush = movie("hush.mov", kPattern, 0.35, "anullsrc=r=48000:cl=stereo");
  EXPECT_EQ(ExportCheck::run(hush, edit(0.35), manifest, nullptr, -14.0, false).problems,
            std::vector<std::string>{"The sound is silent."});

  // Eight seconds without sound between tones, under 11 or 9 seconds of speech.
  const fs::path gap =
      movie("gap.mov", kPattern, 20, std::string(kTone) + ",volume='if(between(t,6,14),0,0.3)':eval=frame");
  Transcript transcript;
  // One word as long as the speech wanted, so the amount of speech changes while the file stays
  // the same. Each call replaces the word of the last one.
  const auto speech = [&](double seconds) {
    transcript.words = {testing::word("talk", 0, seconds * 1000)};
    return ExportCheck::run(gap, edit(20), manifest, &transcript, std::nullopt, false);
  };
  // 11 s is past the 10 s of speech that silence is judged from. The tone is off from 6 to 14 s,
  // which makes the 8 s expected.
  const auto dead = speech(11);
  EXPECT_NEAR(dead.longestSilence, 8, 0.15);
  EXPECT_EQ(dead.problems, std::vector<std::string>{"8 s of dead silence in a row."});
  // The same 8 s of silence go untold, because 9 s of speech is under that bound.
  EXPECT_EQ(speech(9).problems, std::vector<std::string>{});
}

// A file with sound only is a problem but not an unreadable file: the check goes on to the sound,
// and no frames are gathered.
TEST_F(ExportCheckFiles, AFileWithoutPictureIsToldAndItsSoundStillMeasured) {
  const fs::path file = dir / "sound.m4a";
  testing::ffmpeg({"-f", "lavfi", "-i", kTone, "-t", "3", "-c:a", "aac", file.string()});
  const auto check = ExportCheck::run(file, edit(3), manifest, nullptr, std::nullopt, false);
  EXPECT_EQ(check.problems, std::vector<std::string>{"The file has no picture."});
  EXPECT_TRUE(check.frames.empty());
  EXPECT_TRUE(check.hasAudio);
  EXPECT_TRUE(check.loudness.has_value());
}

TEST_F(ExportCheckFiles, SubtitleFilesBesideTheVideoAndUnreadableFiles) {
  const fs::path file = movie("talk.mov", kPattern, 2, kTone);
  // Runs the check afresh at each call, so that it sees the subtitle files written in between. The
  // last argument says that subtitles were asked for.
  const auto subtitles = [&] {
    return ExportCheck::run(file, edit(2), manifest, nullptr, std::nullopt, true).problems;
  };
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the check looks. It is found by the video's name, talk, with the subtitle ending in
  // place of .mov.
  std::ofstream(dir / "talk.srt") << "1\n";
  EXPECT_EQ(subtitles(), std::vector<std::string>{"The subtitle files weren't written."}) << ".vtt missing";
  std::ofstream(dir / "talk.vtt") << "WEBVTT\n";
  // Both files are needed: .srt alone still gave the sentence, .srt with .vtt clears it.
  EXPECT_EQ(subtitles(), std::vector<std::string>{});
  EXPECT_EQ(ExportCheck::run(file, edit(2), manifest, nullptr, std::nullopt, false).problems,
            std::vector<std::string>{});

  std::ofstream(dir / "junk.mp4") << "not a movie at all";
  // A target and subtitles are asked for as well, but a file that can't be read gives this one
  // sentence alone, with length, sound and frames left empty.
  const auto junk = ExportCheck::run(dir / "junk.mp4", edit(2), manifest, nullptr, -14.0, true);
  ASSERT_EQ(junk.problems.size(), 1u);
  EXPECT_EQ(junk.problems[0].rfind("The file can't be read: ", 0), 0u) << junk.problems[0];
  EXPECT_EQ(junk.durationSeconds, 0);
  EXPECT_FALSE(junk.hasAudio);
  EXPECT_TRUE(junk.frames.empty());
}

TEST_F(ExportCheckFiles, AStoppedCheckGivesNoAnswer) {
  const fs::path file = movie("stopped.mov", kPattern, 2, kTone);
  std::stop_source stop;
  // Stopped before the check starts, so the outcome doesn't hang on timing between threads.
  stop.request_stop();
  try {
    ExportCheck::run(file, edit(2), manifest, nullptr, std::nullopt, false, stop.get_token());
    // Reached only if the check returns. A stopped check must throw, so that a half-made result is
    // never taken for an answer.
    ADD_FAILURE() << "a stopped check ran to its end";
  } catch (const ExportError& e) {
    // Being stopped has a kind of its own, which lets a caller tell it from a failure. An
    // exception of another type isn't caught here and fails the test through gtest.
    EXPECT_EQ(e.kind(), ExportError::Kind::cancelled);
  }
}

}  // namespace
}  // namespace brevanto
