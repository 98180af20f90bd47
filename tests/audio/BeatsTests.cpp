// The beat analysis on click tracks made by ffmpeg at several tempos and offsets
// and on a music-like loop (tempo, first beat, aubio's tempo beside ours), files
// that give no result, the stages' rules on made-up envelopes, the frame cap and
// the JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include <aubio/aubio.h>
#include <fmt/format.h>

#include "audio/Beats.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;

// Clicks (a short 1 kHz burst) every beat from offsetS on, at 44.1 kHz.
fs::path makeClicks(const fs::path& file, double bpm, double offsetS, double seconds) {
  const double period = 60 / bpm;
  const std::string tau = fmt::format("mod(t-{0},{1})", offsetS, period);
  ffmpeg({"-f", "lavfi", "-i",
          fmt::format("aevalsrc='gte(t,{0})*lt({1},0.02)*0.8*sin(2*PI*1000*t)*exp(-{1}*200)':s=44100:d={2}", offsetS,
                      tau, seconds),
          "-c:a", "pcm_s16le", file.string()});
  return file;
}

// A drum loop over a held chord: a kick on each beat, a hi-hat between the beats.
fs::path makeGroove(const fs::path& file, double bpm, double offsetS, double seconds) {
  const double period = 60 / bpm;
  const std::string kick = fmt::format("mod(t-{0},{1})", offsetS, period);
  const std::string hat = fmt::format("mod(t-{0}-{1},{2})", offsetS, period / 2, period);
  ffmpeg({"-f", "lavfi", "-i",
          fmt::format("aevalsrc='gte(t,{0})*(0.7*sin(2*PI*60*{1})*exp(-{1}*20)+0.15*(2*random(0)-1)*exp(-{2}*90))"
                      "+0.08*sin(2*PI*220*t)+0.06*sin(2*PI*277*t)':s=44100:d={3}",
                      offsetS, kick, hat, seconds),
          "-c:a", "aac", "-b:a", "160k", file.string()});
  return file;
}

// aubio's own tempo for the file (a hop of 128 samples: its estimate moves in
// whole hops, which at 512 is over a beat a minute at these tempos).
double aubioTempo(const fs::path& file) {
  constexpr uint_t hop = 128, window = 1024;
  aubio_source_t* source = new_aubio_source(file.c_str(), 0, hop);
  if (!source) return 0;
  const uint_t rate = aubio_source_get_samplerate(source);
  aubio_tempo_t* tempo = new_aubio_tempo("default", window, hop, rate);
  fvec_t* in = new_fvec(hop);
  fvec_t* out = new_fvec(1);
  uint_t read = 0;
  do {
    aubio_source_do(source, in, &read);
    aubio_tempo_do(tempo, in, out);
  } while (read == hop);
  const double bpm = aubio_tempo_get_bpm(tempo);
  del_fvec(out);
  del_fvec(in);
  del_aubio_tempo(tempo);
  del_aubio_source(source);
  return bpm;
}

// How far the first beat lies from where the clicks start, folded into one period.
double phaseErrorMs(const Beats& b, double offsetS, double bpm) {
  const double period = 60000 / bpm;
  double d = std::fmod(b.offsetMs - offsetS * 1000, period);
  if (d > period / 2) d -= period;
  if (d < -period / 2) d += period;
  return d;
}

class BeatsTest : public testing::ScratchTest {};

TEST_F(BeatsTest, FindsTheTempoAndFirstBeatOfClickTracksAndAGroove) {
  struct Case {
    double bpm, offsetS;
    bool groove;
  };
  for (const Case c : {Case{120, 0, false}, Case{90, 0.25, false}, Case{140, 0.1, false}, Case{100, 0.43, false},
                       Case{75, 0.05, false}, Case{128, 0.2, true}}) {
    SCOPED_TRACE(fmt::format("{} bpm from {} s{}", c.bpm, c.offsetS, c.groove ? ", groove" : ""));
    const fs::path file = dir / fmt::format("music-{}.{}", c.bpm, c.groove ? "m4a" : "wav");
    c.groove ? makeGroove(file, c.bpm, c.offsetS, 30) : makeClicks(file, c.bpm, c.offsetS, 30);
    const auto beats = Beats::analyse(file);
    ASSERT_TRUE(beats);
    EXPECT_NEAR(beats->bpm, c.bpm, 0.5);
    // Within one 10 ms frame, plus the comb's phase step.
    EXPECT_NEAR(phaseErrorMs(*beats, c.offsetS, c.bpm), 0, 10 + 60000 / c.bpm / 64 + 1);
    EXPECT_GE(beats->confidence, 0.15);
    EXPECT_LE(beats->confidence, 1);
    EXPECT_NEAR(beats->durationMs, 30000, 30);
    ASSERT_FALSE(beats->beats.empty());
    EXPECT_EQ(beats->beats.front(), beats->offsetMs);
    EXPECT_LT(beats->beats.back(), beats->durationMs);
    EXPECT_GE(beats->beats.back(), beats->durationMs - 60000 / beats->bpm);
    EXPECT_TRUE(std::is_sorted(beats->beats.begin(), beats->beats.end()));
    // aubio's tracker, an independent method, agrees.
    EXPECT_NEAR(aubioTempo(file), beats->bpm, 1);
  }
}

TEST_F(BeatsTest, ASteadyClickAt120GivesBeatsHalfASecondApart) {
  const auto beats = Beats::analyse(makeClicks(dir / "click.wav", 120, 0, 20));
  ASSERT_TRUE(beats);
  EXPECT_EQ(beats->bpm, 120);
  ASSERT_EQ(beats->beats.size(), 40u);
  for (std::size_t i = 1; i < beats->beats.size(); ++i) EXPECT_EQ(beats->beats[i] - beats->beats[i - 1], 500);
}

TEST_F(BeatsTest, TheFirstBeatLiesWithinOnePeriodWhenTheMusicStartsLate) {
  const auto beats = Beats::analyse(makeClicks(dir / "late.wav", 100, 7.3, 30));
  ASSERT_TRUE(beats);
  EXPECT_NEAR(beats->bpm, 100, 0.5);
  EXPECT_GE(beats->offsetMs, 0);
  EXPECT_LE(beats->offsetMs, 60000 / beats->bpm);
}

TEST_F(BeatsTest, ShortSilentAndSoundlessFilesGiveNoResult) {
  EXPECT_FALSE(Beats::analyse(makeClicks(dir / "short.wav", 120, 0, 4)));
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "30", (dir / "silent.wav").string()});
  EXPECT_FALSE(Beats::analyse(dir / "silent.wav"));
  EXPECT_FALSE(Beats::analyse(testing::makeSilentVideo(dir / "picture.mp4")));
}

TEST_F(BeatsTest, AFileThatCannotBeReadIsAnError) {
  writeFileAtomically(dir / "not-music.wav", "this is not a sound file");
  EXPECT_ANY_THROW(Beats::analyse(dir / "not-music.wav"));
  EXPECT_ANY_THROW(Beats::analyse(dir / "missing.wav"));
}

// An envelope with a spike every `period` frames from `phase` on, over a floor.
std::vector<double> spikes(std::size_t frames, std::size_t period, std::size_t phase, double floor = 0) {
  std::vector<double> o(frames, floor);
  for (std::size_t k = phase; k < frames; k += period) o[k] = 1;
  return o;
}

TEST(BeatsStages, ConfidenceRunsFromZeroToOne) {
  // Flat: the best comb is no stronger than the mean.
  const auto flat = Beats::estimate(std::vector<double>(1000, 0.5), 10000);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->confidence, 0);
  // Clean spikes: far above three times the mean.
  const auto sharp = Beats::estimate(spikes(3000, 50, 7), 30000);
  ASSERT_TRUE(sharp);
  EXPECT_EQ(sharp->confidence, 1);
  EXPECT_EQ(sharp->bpm, 120);
  EXPECT_EQ(sharp->offsetMs, 70);
}

TEST(BeatsStages, TooShortOrSilentEnvelopesGiveNothing) {
  EXPECT_FALSE(Beats::estimate(spikes(479, 50, 0), 4790));
  EXPECT_TRUE(Beats::estimate(spikes(480, 50, 0), 4800));
  EXPECT_FALSE(Beats::estimate(std::vector<double>(3000, 0.0), 30000));
  EXPECT_FALSE(Beats::estimate(spikes(3000, 50, 0), std::nan("")));
}

TEST(BeatsStages, PhaseSearchRules) {
  EXPECT_EQ(Beats::bestPhase(spikes(500, 50, 3), 0).score, -1);
  EXPECT_EQ(Beats::bestPhase(spikes(500, 50, 3), -4).phase, 0);
  const auto p = Beats::bestPhase(spikes(640, 64, 10), 64);  // phases a whole frame apart
  EXPECT_EQ(p.phase, 10);
  EXPECT_NEAR(p.score, 1, 1e-9);
  // Nothing but zeros: every phase ties and the first one stays.
  EXPECT_EQ(Beats::bestPhase(std::vector<double>(500, 0.0), 50).phase, 0);
}

TEST(BeatsStages, OnsetEnvelopeRisesOnlyWithTheEnergyAndEndsInSilence) {
  std::vector<double> low(200, 0.0), full(200, 0.0);
  for (std::size_t i = 60; i < 200; ++i) full[i] = low[i] = 1;  // a step up at frame 60, never down
  const auto o = Beats::onsetEnvelope(low, full);
  ASSERT_EQ(o.size(), 200u);
  EXPECT_NEAR(o[60], 2 * std::log1p(1000.0) * 50 / 51, 1e-9);
  for (std::size_t i = 0; i < 200; ++i) {
    if (i != 60) {
      EXPECT_EQ(o[i], 0) << i;
    }
  }
  EXPECT_TRUE(Beats::onsetEnvelope({}, {}).empty());
}

// A bogus container length cannot make the analysis allocate gigabytes, and
// reading stops where the estimate stops looking, with the same result.
TEST(BeatsStages, TheFramesAreCappedWithoutChangingTheResult) {
  EXPECT_EQ(Beats::EnergyFrames::frameCountFor(1e15), Beats::kMostFramesRead);
  EXPECT_EQ(Beats::EnergyFrames::frameCountFor(3000), 300u);
  EXPECT_EQ(Beats::EnergyFrames::frameCountFor(0), 1u);
  EXPECT_FALSE(Beats::EnergyFrames::frameCountFor(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(Beats::EnergyFrames::frameCountFor(std::nan("")));

  std::vector<double> low(40000), full(40000);
  for (std::size_t i = 0; i < low.size(); ++i) {
    low[i] = (i % 47 == 3 ? 0.9 : 0.01) + 0.001 * static_cast<double>(i % 13);
    full[i] = (i % 47 == 3 ? 1.2 : 0.02) + 0.001 * static_cast<double>(i % 7);
  }
  const auto all = Beats::estimate(Beats::onsetEnvelope(low, full), 400000);
  const std::span<const double> lowCut(low.data(), Beats::kMostFramesRead),
      fullCut(full.data(), Beats::kMostFramesRead);
  const auto capped = Beats::estimate(Beats::onsetEnvelope(lowCut, fullCut), 400000);
  ASSERT_TRUE(all);
  EXPECT_EQ(all, capped);
}

TEST(BeatsJson, RoundTripsExactlyAndNeedsAllFiveKeys) {
  const Beats b{127.66, 213, 30001, {213, 683.01, 1153}, 0.731};
  const Json j = b.toJson();
  EXPECT_EQ(j.size(), 5u);
  EXPECT_EQ(Beats::fromJson(parseJson(j.dump())), b);
  Json extra = j;
  extra["note"] = "kept elsewhere";
  EXPECT_EQ(Beats::fromJson(extra), b);
  for (const char* key : {"bpm", "offsetMs", "durationMs", "beats", "confidence"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(Beats::fromJson(missing), DecodingError) << key;
  }
  Json wrong = j;
  wrong["beats"] = "1,2,3";
  EXPECT_THROW(Beats::fromJson(wrong), DecodingError);
}

}  // namespace
}  // namespace brevanto
