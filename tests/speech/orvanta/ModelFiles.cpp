/*
 * Builds the inputs that the recogniser tests share: front-end constants, a repeatable signal and
 * whole model folders on disk. Constants are made in memory, then split into a JSON header for the
 * single numbers and a binary for the window and filterbank. A model folder combines those two
 * files with vocabulary files and a package around a fixture graph. The file writers throw on
 * failure, so a test stops at the cause and does not go on with a missing input.
 */
#include "ModelFiles.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <ostream>
#include <random>
#include <stdexcept>

#include <unistd.h>

#include "speech/orvanta/CTCGreedyDecoder.h"

namespace fs = std::filesystem;

namespace brevanto {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the same namespace
// as the type it prints.
void PrintTo(const CTCToken& t, std::ostream* out) {
  *out << "(id " << t.id << ", frames " << t.firstFrame << "-" << t.lastFrame << ", " << t.logProbability << ")";
}

void PrintTo(const EncoderWindow& w, std::ostream* out) {
  *out << "(" << w.start << ", " << w.validFrames << ", " << w.keepFrom << ", " << w.keepTo << ")";
}

}  // namespace brevanto

namespace brevanto::testing {

void writeText(const fs::path& file, const std::string& text) {
  // Binary mode keeps the bytes of preprocessor.bin unchanged, and truncation lets a test replace
  // a longer file with a shorter one.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A file that could not be opened also leaves the stream failed, so this one check covers it
  // too.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeJson(const fs::path& file, const Json& j) { writeText(file, j.dump()); }

// Dividing by length, not length - 1, makes the window periodic: length 4 gives 0, 0.5, 1, 0.5,
// and the next value would be 0 again.
std::vector<float> hannWindow(int length) {
  std::vector<float> w(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i)
    w[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / length));
  return w;
}

std::vector<float> melFilterbank(int nFFT, int nMels, int sampleRate) {
  const int bins = nFFT / 2 + 1;
  auto toMel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  auto toHz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
  const double top = toMel(sampleRate / 2.0);
  // Two more edges than bands, as each triangle uses three neighbouring edges and shares two of
  // them with the next band.
  std::vector<double> edges(static_cast<std::size_t>(nMels + 2));
  for (int i = 0; i < nMels + 2; ++i) edges[static_cast<std::size_t>(i)] = toHz(top * i / (nMels + 1));
  std::vector<float> fb(static_cast<std::size_t>(nMels * bins), 0.0f);
  for (int m = 0; m < nMels; ++m) {
    const double lo = edges[static_cast<std::size_t>(m)], mid = edges[static_cast<std::size_t>(m + 1)],
                 hi = edges[static_cast<std::size_t>(m + 2)];
    for (int k = 0; k < bins; ++k) {
      // With 512 points at 16000 Hz the bins are 31.25 Hz apart. Band 0 of 80 peaks near 22.1 Hz
      // and ends near 44.9 Hz, so bin 1 gets about 0.6 before scaling.
      const double hz = static_cast<double>(k) * sampleRate / nFFT;
      double w = 0;
      if (hz > lo && hz <= mid)
        w = (hz - lo) / (mid - lo);
      else if (hz > mid && hz < hi)
        w = (hi - hz) / (hi - mid);
      // The factor 2 / (hi - lo) gives each triangle an area of 1 over frequency, so wide high
      // bands do not outweigh narrow low ones.
      fb[static_cast<std::size_t>(m * bins + k)] = static_cast<float>(w * 2.0 / (hi - lo));
    }
  }
  return fb;
}

IndicPreprocessorConstants standardConstants() {
  IndicPreprocessorConstants c;
  c.sampleRate = 16000;
  c.nFFT = 512;
  c.hopLength = 160;
  c.winLength = 400;
  c.nMels = 80;
  c.preemphasis = 0.97f;
  c.logZeroGuard = 5.9604645e-08f;  // 2^-24
  c.normalizeGuard = 1e-5f;
  // Window and filterbank are derived from the numbers above, so a test that changes one of those
  // must resize them itself if they are to agree.
  c.window = hannWindow(c.winLength);
  c.filterbank = melFilterbank(c.nFFT, c.nMels, 16000);
  return c;
}

IndicPreprocessorConstants smallConstants(int nFFT, int winLength, int hopLength, int nMels) {
  IndicPreprocessorConstants c;
  c.sampleRate = 16000;
  c.nFFT = nFFT;
  c.hopLength = hopLength;
  c.winLength = winLength;
  c.nMels = nMels;
  c.preemphasis = 0.9f;
  c.logZeroGuard = 1e-6f;
  c.normalizeGuard = 1e-5f;
  c.window = hannWindow(winLength);
  // Uneven positive weights so every bin reaches some band.
  const int bins = nFFT / 2 + 1;
  // Row by row, one band after another. The weights run from 0.1 to 1.1: m = 1, k = 2 gives 13 % 5
  // = 3, so 0.85.
  for (int m = 0; m < nMels; ++m)
    for (int k = 0; k < bins; ++k) c.filterbank.push_back(0.1f + static_cast<float>((m * 7 + k * 3) % 5) / 4.0f);
  return c;
}

Json preprocessorHeader(const IndicPreprocessorConstants& c) {
  return Json{{"sample_rate", c.sampleRate},
              {"n_fft", c.nFFT},
              {"hop_length", c.hopLength},
              {"win_length", c.winLength},
              {"n_mels", c.nMels},
              {"preemphasis", c.preemphasis},
              {"log_zero_guard", c.logZeroGuard},
              {"normalize_guard", c.normalizeGuard}};
}

// Shifting the word gives the low byte first whatever the host's byte order: 1.0f is 0x3F800000
// and becomes 00 00 80 3F. The window comes before the filterbank with no lengths between them, so
// a reader needs the header to split them.
std::string preprocessorBytes(const IndicPreprocessorConstants& c) {
  std::string bytes;
  auto add = [&](float v) {
    std::uint32_t word;
    std::memcpy(&word, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  };
  for (float v : c.window) add(v);
  for (float v : c.filterbank) add(v);
  return bytes;
}

void writePreprocessor(const fs::path& folder, const IndicPreprocessorConstants& c) {
  writeJson(folder / "preprocessor.json", preprocessorHeader(c));
  writeText(folder / "preprocessor.bin", preprocessorBytes(c));
}

std::vector<float> testSignal(std::size_t samples, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> x(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    double v = 0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1375.0 * t) +
               0.1 * std::sin(2 * std::numbers::pi * (300.0 + 2000.0 * t) * t);
    v *= 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.0 * t);
    // The pause and the burst come back every 16000 samples, so a signal of 6000 samples or fewer
    // has neither.
    const std::size_t phase = i % 16000;
    if (phase >= 6000 && phase < 7600)
      v = 0;  // a pause
    else if (phase >= 12000 && phase < 12800)
      v *= 3.0;  // a loud burst
    // The pause gets no noise, so its samples are exactly 0, and no random number is drawn for
    // them.
    x[i] = static_cast<float>(v) + (phase >= 6000 && phase < 7600 ? 0.0f : noise(rng));
  }
  return x;
}

fs::path fixtureGraph(const std::string& name) { return fs::path(BV_FIXTURES_DIR) / "orvanta" / (name + ".onnx"); }

// The remainder is 0 to 10, so weights run from -1 to 1 in steps of 0.2: band 1, class 2 gives 13
// % 11 = 2, so -0.6.
double linearWeight(int band, int cls) { return ((band * 7 + cls * 3) % 11 - 5) / 5.0; }

fs::path writePackage(const fs::path& folder, const std::string& modelName, const std::string& graph) {
  const fs::path package = folder / (modelName + ".mlpackage");
  fs::create_directories(package / "Data");
  fs::copy_file(fixtureGraph(graph), package / "Data" / "model.onnx", fs::copy_options::overwrite_existing);
  writeJson(package / "Manifest.json", Json{{"format", 1}});
  return package;
}

void writeModelFolder(const fs::path& folder, const std::string& graph, const std::string& modelName) {
  // Must come first, because opening a file for writing does not create its folder.
  fs::create_directories(folder);
  writePreprocessor(folder, standardConstants());
  if (graph == "spoken") {
    for (const char* name : {"assets.json", "vocab.json", "language_columns.json"})
      fs::copy_file(fs::path(BV_FIXTURES_DIR) / "orvanta" / "spoken" / name, folder / name,
                    fs::copy_options::overwrite_existing);
  } else {
    std::vector<std::string> pieces;
    std::vector<int> columns;
    // Stops one short of the last class, the blank, which has no piece. That makes p0 to p10, with
    // the word marker on every third piece from p0.
    for (int c = 0; c + 1 < kLinearClasses; ++c) {
      pieces.push_back((c % 3 == 0 ? std::string(CTCGreedyDecoder::wordMarker) : "") + "p" + std::to_string(c));
      columns.push_back(c);
    }
    // The blank still needs a column, so there is one more column than there are pieces.
    columns.push_back(kLinearClasses - 1);
    writeJson(folder / "assets.json", Json{{"languages", {"hi"}}, {"num_classes", kLinearClasses}});
    writeJson(folder / "vocab.json", Json{{"hi", pieces}});
    writeJson(folder / "language_columns.json", Json{{"hi", columns}});
  }
  writePackage(folder, modelName, graph);
}

}  // namespace brevanto::testing
