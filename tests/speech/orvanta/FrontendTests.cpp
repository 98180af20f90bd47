/*
 * Checks the mel front end, and the loading of its constants, against values worked out here
 * independently. A slow double-precision reference computes the features from their definition,
 * and one helper compares the two for constants and signals that the shared test helpers build.
 * Further tests pin down frame counts, silence, two-sample input, use from several threads and
 * constants that must be refused. The fixture tests write preprocessor.json and preprocessor.bin
 * to a scratch folder, spoil one aspect, and check whether loading or making the front end reports
 * it and with which error type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "speech/orvanta/IndicMelFrontend.h"
#include "speech/orvanta/OrvantaError.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

// The features straight from their definition, in doubles, with a direct DFT.
std::vector<double> referenceFeatures(const IndicPreprocessorConstants& c, const std::vector<float>& x) {
  const std::size_t n = x.size();
  const std::size_t hop = static_cast<std::size_t>(c.hopLength);
  // Frames are centred on multiples of the hop, beginning at sample 0, so 1600 samples at hop 160
  // give 11 frames and even empty input gives one.
  const std::size_t frames = n / hop + 1;
  const std::size_t mels = static_cast<std::size_t>(c.nMels);
  std::vector<double> out(mels * frames, 0.0);
  // The mirror below needs two samples: with one, last is 0 and an index of -1 would flip between
  // 1 and -1 for ever. The result stays all zero.
  if (n < 2) return out;

  std::vector<double> y(n);
  // The first sample has no predecessor, so it passes unfiltered. The others subtract the original
  // x[i - 1], not the filtered y[i - 1].
  y[0] = x[0];
  for (std::size_t i = 1; i < n; ++i) y[i] = static_cast<double>(x[i]) - static_cast<double>(c.preemphasis) * x[i - 1];

  const std::int64_t N = c.nFFT;
  const std::int64_t pad = N / 2;
  // Mirror without repeating the edge sample, bouncing as often as needed.
  auto sampleAt = [&](std::int64_t d) {
    // For three samples last is 2, so index -6 becomes 6, then -2, then 2. That is the first read
    // of the case with nFFT 16 and window 11.
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    while (d < 0 || d > last) d = d < 0 ? -d : 2 * last - d;
    return y[static_cast<std::size_t>(d)];
  };

  const std::size_t bins = static_cast<std::size_t>(N / 2 + 1);
  // Centres the window in the FFT frame: 512 and 400 give 56 zeros on each side. An odd gap rounds
  // down, so 16 and 11 leave 2 before and 3 after.
  const std::int64_t offset = (N - c.winLength) / 2;
  // One period of cosine and sine is enough, because the DFT angle repeats every N steps.
  std::vector<double> cosT(static_cast<std::size_t>(N)), sinT(static_cast<std::size_t>(N));
  for (std::int64_t j = 0; j < N; ++j) {
    cosT[static_cast<std::size_t>(j)] =
        std::cos(2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(N));
    sinT[static_cast<std::size_t>(j)] =
        std::sin(2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(N));
  }
  std::vector<double> f(static_cast<std::size_t>(N)), power(bins);
  for (std::size_t t = 0; t < frames; ++t) {
    std::fill(f.begin(), f.end(), 0.0);
    for (std::int64_t k = 0; k < c.winLength; ++k) {
      const std::int64_t i = static_cast<std::int64_t>(t * hop) + offset + k;  // index into the padded signal
      // With the standard numbers frame 0 reads samples -200 to 199 and frame 1 reads -40 to 359,
      // so the first frames depend on the mirror.
      f[static_cast<std::size_t>(offset + k)] = sampleAt(i - pad) * c.window[static_cast<std::size_t>(k)];
    }
    for (std::size_t k = 0; k < bins; ++k) {
      double re = 0, im = 0;
      for (std::int64_t j = 0; j < N; ++j) {
        // Reducing j * k as integers is exact, which keeps the angle within one turn and avoids
        // the rounding of large arguments.
        const std::size_t a = static_cast<std::size_t>((j * static_cast<std::int64_t>(k)) % N);
        re += f[static_cast<std::size_t>(j)] * cosT[a];
        im -= f[static_cast<std::size_t>(j)] * sinT[a];
      }
      power[k] = re * re + im * im;
    }
    for (std::size_t m = 0; m < mels; ++m) {
      double e = 0;
      for (std::size_t k = 0; k < bins; ++k) e += c.filterbank[m * bins + k] * power[k];
      // The guard sits inside the logarithm, so a band without energy gives a finite value. Values
      // are stored band after band, with frame t of band m at m * frames + t.
      out[m * frames + t] = std::log(e + c.logZeroGuard);
    }
  }
  // Each band is normalised over time on its own, so this has to wait until every frame is in
  // place.
  for (std::size_t m = 0; m < mels; ++m) {
    double mean = 0;
    for (std::size_t t = 0; t < frames; ++t) mean += out[m * frames + t];
    mean /= static_cast<double>(frames);
    double s = 0;
    for (std::size_t t = 0; t < frames; ++t) s += (out[m * frames + t] - mean) * (out[m * frames + t] - mean);
    // Sample deviation, with frames - 1 as divisor. For a single frame the maximum avoids dividing
    // by zero; sigma is then 0 and the result is 0 / guard = 0.
    const double sigma = std::sqrt(s / static_cast<double>(std::max<std::size_t>(frames - 1, 1)));
    for (std::size_t t = 0; t < frames; ++t)
      out[m * frames + t] = (out[m * frames + t] - mean) / (sigma + c.normalizeGuard);
  }
  return out;
}

// Returns void because the ASSERT macros require it. A failed ASSERT leaves only this helper, so
// the caller still goes on to its next signal.
void expectMatchesReference(const IndicPreprocessorConstants& c, const std::vector<float>& x) {
  IndicMelFrontend frontend(c);
  const MelFeatures got = frontend.features(x);
  const std::vector<double> want = referenceFeatures(c, x);
  ASSERT_EQ(got.mels, c.nMels);
  ASSERT_EQ(got.frames, static_cast<int>(x.size() / static_cast<std::size_t>(c.hopLength) + 1));
  // Must be fatal, since the loop below indexes both vectors with the same i.
  ASSERT_EQ(got.values.size(), want.size());
  double worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double d = std::fabs(got.values[i] - want[i]);
    if (!(d <= worst)) {
      worst = d;
      at = i;
    }
  }
  // Turns the flat index back into a position: with 301 frames, index 700 is band 2, frame 98.
  EXPECT_LE(worst, 1e-4) << "band " << at / static_cast<std::size_t>(got.frames) << ", frame "
                         << at % static_cast<std::size_t>(got.frames) << ": " << got.values[at] << " vs " << want[at];
}

TEST(MelFrontend, MatchesDirectDftReferenceWithModelNumbers) {
  // 3 s: 301 frames, more than one block of the filterbank product, with a pause,
  // a burst and tones.
  expectMatchesReference(testing::standardConstants(), testing::testSignal(48000, 7));
  // An exact multiple of the hop, and a length that leaves a partial hop.
  expectMatchesReference(testing::standardConstants(), testing::testSignal(16000, 11));
  // 16123 is 100 hops and 123 samples over, which gives 101 frames, the same count as 16000
  // samples.
  expectMatchesReference(testing::standardConstants(), testing::testSignal(16123, 13));
}

TEST(MelFrontend, MatchesReferenceForShortInputsAndOffCentreWindows) {
  struct Case {
    int nFFT, win, hop, mels;
    std::size_t samples;
  };
  // Inputs shorter than half the FFT mirror periodically; an odd gap around the
  // window puts it one sample off centre.
  const Case cases[] = {{16, 11, 1, 5, 3}, {16, 11, 3, 5, 7},  {16, 16, 4, 3, 20},
                        {8, 5, 2, 4, 5},   {32, 20, 5, 6, 97}, {64, 64, 16, 10, 333},
                        {2, 1, 1, 2, 9},   {16, 11, 1, 5, 600}};  // 601 frames: several blocks, reflection in the first
                                                                  // and last
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "nFFT " << c.nFFT << " win " << c.win << " hop " << c.hop << " n "
                                      << c.samples);
    expectMatchesReference(testing::smallConstants(c.nFFT, c.win, c.hop, c.mels), testing::testSignal(c.samples, 3));
  }
}

TEST(MelFrontend, TwoSamplesRepeatAlternately) {
  // With two samples the extension is y0 y1 y0 y1 ..., so frames two hops of one
  // sample apart see the same signal. (Their energies are nearly equal, so the
  // normalised values are all rounding; the reference comparison leaves them out.)
  IndicMelFrontend frontend(testing::smallConstants(16, 11, 1, 5));
  const auto f = frontend.features(std::vector<float>{0.5f, -0.25f});
  // Fatal because the stride of 3 is written into the indices below: m * 3 is frame 0 of band m
  // and m * 3 + 2 is frame 2.
  ASSERT_EQ(f.frames, 3);
  for (int m = 0; m < f.mels; ++m)
    EXPECT_EQ(f.values[static_cast<std::size_t>(m * 3)], f.values[static_cast<std::size_t>(m * 3 + 2)]) << m;
}

TEST(MelFrontend, FrameCountsAndDegenerateInputs) {
  IndicMelFrontend frontend(testing::standardConstants());
  struct Case {
    std::size_t samples;
    int frames;
  };
  // The pairs sit on both sides of a hop boundary: 159 / 160 + 1 is 1 while 160 / 160 + 1 is 2,
  // and 1759 still gives 11.
  for (const auto& c :
       {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{159, 1}, Case{160, 2}, Case{1600, 11}, Case{1759, 11}}) {
    SCOPED_TRACE(c.samples);
    const auto f = frontend.features(testing::testSignal(c.samples, 5));
    EXPECT_EQ(f.mels, 80);
    EXPECT_EQ(f.frames, c.frames);
    ASSERT_EQ(f.values.size(), static_cast<std::size_t>(80 * c.frames));
    // One frame: mean equals the value, the divisor is 1, so everything is 0.
    if (c.frames == 1) {
      for (float v : f.values) EXPECT_EQ(v, 0.0f);
    }
  }
}

TEST(MelFrontend, SilenceGivesZerosNotNaN) {
  IndicMelFrontend frontend(testing::standardConstants());
  // Every energy is 0 here, so each frame holds the logarithm of the guard alone. Without that
  // guard the values would be minus infinity, and subtracting their mean would give NaN.
  const auto f = frontend.features(std::vector<float>(8000, 0.0f));
  EXPECT_EQ(f.frames, 51);
  for (float v : f.values) ASSERT_EQ(v, 0.0f);
}

TEST(MelFrontend, OneFrontendServesConcurrentCallers) {
  const IndicMelFrontend frontend(testing::standardConstants());
  const auto signal = testing::testSignal(32000, 17);
  const auto expected = frontend.features(signal);
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // only its own element.
  std::vector<MelFeatures> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = frontend.features(signal); });
  // All threads must have finished before the results are read. Each is compared with the features
  // computed earlier on one thread.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(MelFrontend, RefusesConstantsItCannotUse) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*change)(IndicPreprocessorConstants&);
    const char* message;
  };
  const char* shapes = "Orvanta model files: preprocessor constants have inconsistent shapes";
  const Case cases[] = {
      {"n_fft not a power of two",
       [](IndicPreprocessorConstants& c) {
         // The filterbank is resized to the 400 / 2 + 1 = 201 bins that go with this size, so its
         // length is right and only the power-of-two rule is broken.
         c.nFFT = 400;
         c.filterbank.resize(201 * 80);
       },
       shapes},
      {"window longer than the FFT",
       [](IndicPreprocessorConstants& c) {
         // The window grows with winLength, so the two agree and the only fault is that 600
         // exceeds the 512-point FFT.
         c.winLength = 600;
         c.window.resize(600);
       },
       shapes},
      {"window of the wrong length", [](IndicPreprocessorConstants& c) { c.window.pop_back(); }, shapes},
      {"filterbank of the wrong length", [](IndicPreprocessorConstants& c) { c.filterbank.push_back(0); }, shapes},
      {"no bands",
       [](IndicPreprocessorConstants& c) {
         // An empty filterbank is the matching length for zero bands, which leaves the band count
         // itself as the fault.
         c.nMels = 0;
         c.filterbank.clear();
       },
       shapes},
      {"a one-point FFT", [](IndicPreprocessorConstants& c) { c = testing::smallConstants(1, 1, 1, 1); }, shapes},
      {"negative n_fft", [](IndicPreprocessorConstants& c) { c.nFFT = -512; }, shapes},
      {"zero hop", [](IndicPreprocessorConstants& c) { c.hopLength = 0; },
       "Orvanta model files: preprocessor constants have a hop length below 1"},
      {"negative hop", [](IndicPreprocessorConstants& c) { c.hopLength = -160; },
       "Orvanta model files: preprocessor constants have a hop length below 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh valid constants, so changes do not add up.
    auto constants = testing::standardConstants();
    c.change(constants);
    try {
      IndicMelFrontend frontend(constants);
      // Non-fatal, so the remaining cases still run when one set of constants is accepted.
      ADD_FAILURE() << "accepted";
    } catch (const OrvantaError& e) {
      EXPECT_EQ(e.errorCase(), OrvantaError::Case::badModelFiles);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// GoogleTest builds a new fixture object for every test, so a test may change constants without
// affecting the next one.
class PreprocessorFiles : public ::testing::Test {
 protected:
  ScratchFolder folder;
  IndicPreprocessorConstants constants = testing::standardConstants();

  // Writes the files with one header value replaced.
  void writeWith(const std::string& key, const Json& value) {
    // Only the header changes. The binary still follows the unmodified constants, so the two files
    // can disagree about sizes.
    Json header = testing::preprocessorHeader(constants);
    header[key] = value;
    testing::writeJson(folder.path() / "preprocessor.json", header);
    testing::writeText(folder.path() / "preprocessor.bin", testing::preprocessorBytes(constants));
  }

  // Gives "loaded" when nothing is thrown, so a comparison with the expected message fails
  // readably. Exceptions of other types pass through to the test.
  std::string badModelFilesMessage() {
    try {
      IndicPreprocessorConstants loaded(folder.path());
      return "loaded";
    } catch (const OrvantaError& e) {
      EXPECT_EQ(e.errorCase(), OrvantaError::Case::badModelFiles);
      return e.what();
    }
  }
};

TEST_F(PreprocessorFiles, LoadsWhatWasWrittenAndFeedsTheFrontend) {
  testing::writePreprocessor(folder.path(), constants);
  const IndicPreprocessorConstants loaded(folder.path());
  EXPECT_EQ(loaded, constants);
  IndicMelFrontend frontend(loaded);
  // 2^9 = 512, the standard FFT size.
  EXPECT_EQ(frontend.log2n(), 9);
  EXPECT_EQ(frontend.constants(), constants);
}

TEST_F(PreprocessorFiles, ShortBinaryNamesBothByteCounts) {
  testing::writePreprocessor(folder.path(), constants);
  std::string bytes = testing::preprocessorBytes(constants);
  // Drops one float. The full file holds 400 window values and 257 × 80 = 20560 weights, and 20960
  // floats of 4 bytes make 83840.
  bytes.resize(bytes.size() - 4);
  testing::writeText(folder.path() / "preprocessor.bin", bytes);
  EXPECT_EQ(badModelFilesMessage(), "Orvanta model files: preprocessor.bin has 83836 bytes, expected 83840");
}

TEST_F(PreprocessorFiles, ShapeFaultsSurfaceWhenTheFrontendIsMade) {
  // n_fft 400 with a binary sized for it loads; the front end refuses it.
  constants.nFFT = 400;
  // Rebuilt for 201 bins so that the byte count agrees with the header. Otherwise loading would
  // fail first and the front end would not be reached.
  constants.filterbank = testing::melFilterbank(400, 80, 16000);
  testing::writePreprocessor(folder.path(), constants);
  const IndicPreprocessorConstants loaded(folder.path());
  // The braces matter: with parentheses the statement would declare a new variable called loaded.
  EXPECT_THROW(IndicMelFrontend{loaded}, OrvantaError);
}

TEST_F(PreprocessorFiles, ReadingAndDecodingErrorsPassUnchanged) {
  // Nothing has been written to the folder yet, so the first read fails.
  EXPECT_THROW(IndicPreprocessorConstants{folder.path()}, FileError);

  Json header = testing::preprocessorHeader(constants);
  header.erase("normalize_guard");
  testing::writeJson(folder.path() / "preprocessor.json", header);
  testing::writeText(folder.path() / "preprocessor.bin", testing::preprocessorBytes(constants));
  try {
    IndicPreprocessorConstants loaded(folder.path());
    ADD_FAILURE() << "loaded";
  } catch (const DecodingError& e) {
    EXPECT_STREQ(e.what(), "Key \"normalize_guard\" is missing.");
  }

  // A string where a number belongs, even one that spells the right number, is a decoding error.
  writeWith("n_fft", "512");
  EXPECT_THROW(IndicPreprocessorConstants{folder.path()}, DecodingError);
  writeWith("preemphasis", 1e39);  // no 32-bit float holds it
  EXPECT_THROW(IndicPreprocessorConstants{folder.path()}, DecodingError);

  // Restores both files first, so the header is good and the missing binary is the only fault.
  testing::writePreprocessor(folder.path(), constants);
  std::filesystem::remove(folder.path() / "preprocessor.bin");
  try {
    IndicPreprocessorConstants loaded(folder.path());
    ADD_FAILURE() << "loaded";
  } catch (const FileError& e) {
    EXPECT_TRUE(e.notFound());
  }
}

// Header values that would size buffers wrongly are refused before anything is
// read with them; the binary is the ordinary one in every case.
TEST_F(PreprocessorFiles, HostileHeaderSizesAreRefusedAtLoad) {
  const std::string shapes = "Orvanta model files: preprocessor constants have inconsistent shapes";
  auto hopAndBands = [](const std::string& hop, const std::string& mels) {
    return "Orvanta model files: preprocessor.json has hop length " + hop + " and " + mels +
           " mel bands; the recogniser needs 160 and 80";
  };
  struct Case {
    std::string key;
    Json value;
    std::string message;
  };
  // 2^40 does not fit 32 bits, and its low 32 bits are 0. The message expected for n_mels has the
  // whole number, so cutting it to 32 bits would show up as 0.
  const std::int64_t huge = std::int64_t{1} << 40;
  const Case cases[] = {
      {"n_fft", -512, shapes},
      {"n_fft", std::int64_t{1} << 62, shapes},  // the expected byte count would wrap
      {"n_fft", huge, shapes},
      {"win_length", -400, shapes},
      {"win_length", huge, shapes},
      {"hop_length", 0, hopAndBands("0", "80")},
      {"hop_length", -160, hopAndBands("-160", "80")},
      {"hop_length", 256, hopAndBands("256", "80")},
      {"n_mels", 0, hopAndBands("160", "0")},
      {"n_mels", -80, hopAndBands("160", "-80")},
      {"n_mels", 64, hopAndBands("160", "64")},
      {"n_mels", huge, hopAndBands("160", std::to_string(huge))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.value.dump());
    // Rewrites both files in the same folder, so no earlier case's value is left behind.
    writeWith(c.key, c.value);
    EXPECT_EQ(badModelFilesMessage(), c.message);
  }
}

TEST_F(PreprocessorFiles, NegativeWindowMatchingTheFileSizeIsStillRefused) {
  // win_length −100 with a binary of (−100 + 257 × 80) floats would pass the byte
  // count and then read a window of negative length.
  constants.winLength = -100;
  testing::writeJson(folder.path() / "preprocessor.json", testing::preprocessorHeader(constants));
  // Written by hand, because preprocessorBytes would still add the 400 window values held in
  // constants. The size is 4 × 20460 = 81840 bytes.
  testing::writeText(folder.path() / "preprocessor.bin", std::string(4 * (257 * 80 - 100), '\0'));
  EXPECT_EQ(badModelFilesMessage(), "Orvanta model files: preprocessor constants have inconsistent shapes");
}

TEST(OrvantaErrors, DescriptionsAndEquality) {
  EXPECT_STREQ(OrvantaError::badModelFiles("x").what(), "Orvanta model files: x");
  EXPECT_STREQ(OrvantaError::unsupportedLanguage("xx").what(), "Orvanta: the model has no language \"xx\"");
  EXPECT_STREQ(OrvantaError::audio("read failed: gone").what(), "Orvanta audio: read failed: gone");
  EXPECT_STREQ(OrvantaError::model("prediction returned no logits").what(),
               "Orvanta model: prediction returned no logits");
  // Equality needs both the same case and the same text; the two checks after this vary one at a
  // time.
  EXPECT_EQ(OrvantaError::audio("a"), OrvantaError::audio("a"));
  EXPECT_FALSE(OrvantaError::audio("a") == OrvantaError::model("a"));
  EXPECT_FALSE(OrvantaError::audio("a") == OrvantaError::audio("b"));
}

}  // namespace
}  // namespace brevanto
