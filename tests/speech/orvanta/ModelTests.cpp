/*
 * Exercises loading a speech model package, running it and reading its ONNX graph, on small
 * fixture graphs written into scratch folders. The logits tests feed seeded random features to the
 * model and compare the result with expectedLogits, which works out the same linear graph by hand,
 * so the two must agree on window size, layout and zero padding. Failed loads go through refusal,
 * which turns the thrown error into its sentence for comparison. Tests that work on a compiled
 * copy depend on an earlier load having written it beside the package.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "foundation/Files.h"
#include "speech/orvanta/IndicConformerModel.h"
#include "speech/orvanta/OnnxInterface.h"
#include "speech/orvanta/OrvantaError.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The two sizes are tied together: 1536 mel frames averaged in groups of eight give 192 encoder
// frames.
constexpr int kWindow = 1536;
constexpr int kEncoderFrames = 192;

// Fills the features band by band, so band b at frame t sits at b * frames + t, the layout
// expectedLogits reads back. The fixed seed makes a failing case repeatable.
MelFeatures randomFeatures(int frames, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  MelFeatures f;
  f.mels = 80;
  f.frames = frames;
  f.values.resize(static_cast<std::size_t>(80 * frames));
  for (auto& v : f.values) v = value(rng);
  return f;
}

// What the linear models compute: an average over each eight frames, then the
// weights; frames from `valid` on (or past the features) count as zero.
std::vector<double> expectedLogits(const MelFeatures& f, int valid, int bands = 80) {
  std::vector<double> out(static_cast<std::size_t>(kEncoderFrames * testing::kLinearClasses), 0.0);
  for (int e = 0; e < kEncoderFrames; ++e)
    for (int b = 0; b < bands; ++b) {
      // Summed in double so that the reference carries far less rounding than the float result it
      // is compared with.
      double mean = 0;
      // With valid = 301, encoder frame 37 covers mel frames 296 to 303 and takes in just 296 to
      // 300. The second bound matters when valid exceeds the features: with 200 frames, t = 200
      // would index the first value of the next band.
      for (int t = 8 * e; t < 8 * e + 8; ++t)
        if (t < valid && t < f.frames) mean += f.values[static_cast<std::size_t>(b * f.frames + t)];
      // Still divides by eight when some of the frames were left out, since those count as zeros
      // in the average rather than shrinking it.
      mean /= 8;
      for (int c = 0; c < testing::kLinearClasses; ++c)
        out[static_cast<std::size_t>(e * testing::kLinearClasses + c)] += mean * testing::linearWeight(b, c);
    }
  return out;
}

// A positive offset dates the file in the future, which makes it newer than anything just written
// without waiting on the clock or the file system's time resolution.
void setAge(const fs::path& p, std::chrono::seconds offsetFromNow) {
  fs::last_write_time(p, fs::file_time_type::clock::now() + offsetFromNow);
}

// The blocks share one folder and must run in this order: the marker planted in the second load is
// what the third one looks for, and the last block opens the copy that the earlier loads left
// behind.
TEST(IndicConformerModel, PackageCompilesOnceIntoItsCacheAndReloadsFromIt) {
  ScratchFolder folder;
  const fs::path package = testing::writePackage(folder.path(), "IndicConformerCTC-pal8", "linear");
  const fs::path compiled = folder / "IndicConformerCTC-pal8.mlmodelc";

  IndicConformerModel first(package, IndicComputeUnits::cpuAndNeuralEngine);
  // Compile time doubles as the signal for what happened: above zero means the package was
  // compiled, exactly zero means an existing copy was used.
  EXPECT_GT(first.compileSeconds(), 0.0);
  EXPECT_GT(first.loadSeconds(), 0.0);
  EXPECT_TRUE(fs::is_regular_file(compiled / "model.onnx"));
  EXPECT_TRUE(fs::is_regular_file(compiled / "io.json"));
  EXPECT_EQ(first.windowFrames(), kWindow);
  EXPECT_EQ(first.encoderFrames(), kEncoderFrames);
  EXPECT_EQ(first.classCount(), testing::kLinearClasses);
  EXPECT_EQ(first.url(), package);
  // Nothing but the compiled copy is left in the cache folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++entries;
  // The two entries are the package and its compiled copy; a temporary folder left over from
  // compiling would make it three.
  EXPECT_EQ(entries, 2);

  {
    SCOPED_TRACE("a copy newer than the package's Manifest.json is used as it is");
    // Compiling does not write this file, so it survives when the copy is reused and disappears
    // when the whole folder is replaced.
    testing::writeText(compiled / "marker", "kept");
    IndicConformerModel again(package, IndicComputeUnits::cpuOnly);
    EXPECT_EQ(again.compileSeconds(), 0.0);
    EXPECT_TRUE(fs::exists(compiled / "marker"));
  }
  {
    SCOPED_TRACE("a Manifest.json touched after compiling compiles again, replacing the copy");
    setAge(package / "Manifest.json", std::chrono::seconds(60));
    IndicConformerModel updated(package, IndicComputeUnits::cpuOnly);
    EXPECT_GT(updated.compileSeconds(), 0.0);
    EXPECT_FALSE(fs::exists(compiled / "marker"));
  }
  {
    SCOPED_TRACE("a package without Manifest.json is compiled every time");
    // With the manifest gone there is no date to compare with, so the copy written by the previous
    // block is not taken as current.
    fs::remove(package / "Manifest.json");
    IndicConformerModel unmarked(package, IndicComputeUnits::cpuOnly);
    EXPECT_GT(unmarked.compileSeconds(), 0.0);
  }
  {
    SCOPED_TRACE("a compiled model given directly is loaded without compiling");
    IndicConformerModel direct(compiled, IndicComputeUnits::cpuOnly);
    EXPECT_EQ(direct.compileSeconds(), 0.0);
    EXPECT_EQ(direct.encoderFrames(), kEncoderFrames);
  }
}

// The cache path is two levels deep and not created here, so the load has to make the missing
// folders itself. The last check confirms that no second copy lands beside the package.
TEST(IndicConformerModel, CompiledCopyGoesToTheCacheFolderWhenOneIsGiven) {
  ScratchFolder folder;
  const fs::path package = testing::writePackage(folder / "model", "IndicConformerCTC-fp16", "linear");
  const fs::path cache = folder / "cache" / "deeper";
  IndicConformerModel model(package, IndicComputeUnits::all, cache);
  EXPECT_TRUE(fs::is_regular_file(cache / "IndicConformerCTC-fp16.mlmodelc" / "io.json"));
  EXPECT_FALSE(fs::exists(folder / "model" / "IndicConformerCTC-fp16.mlmodelc"));
}

TEST(IndicConformerModel, LogitsAreTheGraphsProductWithFramesPastTheValidOnesZero) {
  ScratchFolder folder;
  // One model serves the whole table, so a short case run after a longer one would also show
  // values left in an input buffer by the earlier call.
  IndicConformerModel model(testing::writePackage(folder.path(), "m", "linear"), IndicComputeUnits::cpuOnly);
  struct Case {
    const char* name;
    int frames;
    int valid;
  };
  for (const Case& c : {Case{"a full window", kWindow, kWindow}, Case{"the last window of a recording", 1000, 1000},
                        Case{"features longer than the valid frames", kWindow, 301},
                        Case{"features shorter than the valid frames", 200, 900}, Case{"no valid frames", 50, 0}}) {
    SCOPED_TRACE(c.name);
    const MelFeatures f = randomFeatures(c.frames, 7);
    const auto got = model.logits(f, c.valid);
    const auto want = expectedLogits(f, c.valid);
    ASSERT_EQ(got.size(), want.size());
    // Stops at the first wrong value, as one misplaced frame would otherwise print thousands of
    // failures. The tolerance covers float rounding against the double reference.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4) << "at " << i;
  }
}

TEST(IndicConformerModel, HalfPrecisionLogitsHoldExactlyTheHalfValues) {
  ScratchFolder folder;
  IndicConformerModel model(testing::writePackage(folder.path(), "m", "linear-half"), IndicComputeUnits::cpuOnly);
  EXPECT_EQ(model.interface().logitsType, IndicModelInterface::LogitsType::float16);
  const MelFeatures f = randomFeatures(kWindow, 11);
  const auto got = model.logits(f, 1200);
  const auto want = expectedLogits(f, 1200);
  // Counted over the whole output and checked once after the loop, so a model that returns
  // unrounded floats gives one failure with a total.
  int inexact = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Representable in half precision, and within half a step of it from the sum.
    if (static_cast<float>(static_cast<_Float16>(got[i])) != got[i]) ++inexact;
    // Half precision keeps 11 significant bits, so rounding moves a normal value by at most about
    // 0.05 % of its size. The bound is 0.1 %, with a floor of 0.001 for sums smaller than 1.
    ASSERT_NEAR(got[i], want[i], std::max(1e-3, std::fabs(want[i]) * 1e-3)) << "at " << i;
  }
  EXPECT_EQ(inexact, 0);
}

TEST(IndicConformerModel, HalfPrecisionWidening) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::uint16_t half;
    float value;
  };
  // The table covers zero, normal values, both ends of the subnormal range and the infinities. For
  // example 0x3555 has exponent field 13 and fraction 341, which gives (1 + 341/1024) / 4 =
  // 0.333251953125; 0x03FF is the largest subnormal, 1023 steps of 2^-24.
  for (const Case& c : {Case{0x0000, 0.0f}, Case{0x3C00, 1.0f}, Case{0xC000, -2.0f}, Case{0x3555, 0.333251953125f},
                        Case{0x7BFF, 65504.0f}, Case{0x0400, std::ldexp(1.0f, -14)},
                        Case{0x0001, std::ldexp(1.0f, -24)}, Case{0x03FF, std::ldexp(1023.0f, -24)},
                        Case{0x8001, -std::ldexp(1.0f, -24)}, Case{0x7C00, inf}, Case{0xFC00, -inf}}) {
    SCOPED_TRACE(c.half);
    EXPECT_EQ(halfToFloat(c.half), c.value);
  }
  // Negative zero compares equal to zero and NaN is unequal even to itself, so these need their
  // own predicates instead of a row in the table. 0xFC01 differs from negative infinity by its
  // lowest fraction bit alone, which widening must not lose.
  EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
  EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
  EXPECT_TRUE(std::isnan(halfToFloat(0xFC01)));
}

// Returns the error's sentence, or "loaded" when construction succeeds, so that a missing refusal
// shows up as a plain text mismatch. Exceptions of another type escape and fail the calling test.
std::string refusal(const fs::path& url) {
  try {
    IndicConformerModel model(url, IndicComputeUnits::cpuOnly);
    return "loaded";
  } catch (const OrvantaError& e) {
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
    EXPECT_EQ(e.errorCase(), OrvantaError::Case::badModelFiles) << e.what();
    return e.what();
  }
}

TEST(IndicConformerModel, RefusesModelsItCannotUseWithTheirSentence) {
  ScratchFolder folder;
  struct Case {
    const char* graph;
    std::string sentence;
  };
  const std::string interfaceSentence =
      "Orvanta model files: m.mlpackage doesn't have mel/length inputs and a logits output";
  for (const Case& c : {Case{"bands64", interfaceSentence}, Case{"no-length", interfaceSentence},
                        Case{"linear-double",
                             "Orvanta model files: m.mlpackage gives logits that are neither 16- nor 32-bit floats"}}) {
    SCOPED_TRACE(c.graph);
    // A fresh folder per graph, since the packages share the name m and the check for a missing
    // compiled copy must not see one from another case.
    ScratchFolder one;
    EXPECT_EQ(refusal(testing::writePackage(one.path(), "m", c.graph)), c.sentence);
    EXPECT_FALSE(fs::exists(one / "m.mlmodelc")) << "nothing is cached for a refused package";
  }

  // A missing path is reported in full, while the other sentences give just the last part of the
  // name.
  EXPECT_EQ(refusal(folder / "absent.mlpackage"),
            "Orvanta model files: no model at " + (folder / "absent.mlpackage").string());

  const fs::path empty = folder / "empty.mlpackage";
  fs::create_directories(empty);
  EXPECT_EQ(refusal(empty), "Orvanta model files: empty.mlpackage holds no Data/model.onnx");

  const fs::path garbage = testing::writePackage(folder / "g", "garbage", "linear");
  // In protobuf, which ONNX files use, a byte of 0xFF says that the number goes on, so the very
  // first field key in this run has no end.
  testing::writeText(garbage / "Data" / "model.onnx", std::string(64, '\xFF'));
  EXPECT_EQ(refusal(garbage), "Orvanta model files: model.onnx is not a readable ONNX model");

  const fs::path folderGraph = testing::writePackage(folder / "f", "folder", "linear");
  fs::remove(folderGraph / "Data" / "model.onnx");
  // A directory with the right name exists but is not a file, and must be refused just like an
  // absent graph.
  fs::create_directories(folderGraph / "Data" / "model.onnx");
  EXPECT_EQ(refusal(folderGraph), "Orvanta model files: folder.mlpackage holds no Data/model.onnx");
}

TEST(IndicConformerModel, CompiledDescriptionsThatDoNotHoldAreRefused) {
  ScratchFolder folder;
  const fs::path package = testing::writePackage(folder.path(), "m", "linear");
  // The temporary is destroyed at the end of the statement; what the test needs is the compiled
  // folder it leaves on disk.
  IndicConformerModel{package, IndicComputeUnits::cpuOnly};
  const fs::path compiled = folder / "m.mlmodelc";
  const Json good = parseJson(readFile(compiled / "io.json"));

  struct Case {
    const char* name;
    const char* key;
    Json value;
    std::string sentence;
  };
  // The first case passes the limits on declared shapes and fails against the graph, which gives
  // 192 frames. The others are refused on the declared numbers alone: 2^40 frames of 80 floats
  // would need about 350 TB, and the sentence prints that count without narrowing it.
  for (const Case& c : {
           Case{"more output frames than the graph gives", "encoderFrames", 200,
                "Orvanta model files: m.mlmodelc gives logits of another shape than the 200 × 12 it declares"},
           Case{"a window of no frames", "windowFrames", 0,
                "Orvanta model files: m.mlmodelc declares shapes the recogniser cannot use: mel 80 × 0 and logits "
                "192 × 12"},
           Case{"a window too large to allocate", "windowFrames", std::int64_t{1} << 40,
                "Orvanta model files: m.mlmodelc declares shapes the recogniser cannot use: mel 80 × 1099511627776 "
                "and logits 192 × 12"},
           Case{"negative classes", "classCount", -12,
                "Orvanta model files: m.mlmodelc declares shapes the recogniser cannot use: mel 80 × 1536 and logits "
                "192 × -12"},
       }) {
    SCOPED_TRACE(c.name);
    // Starts again from the good description, so a case differs from it in one key and not in
    // those changed before.
    Json changed = good;
    changed[c.key] = c.value;
    testing::writeJson(compiled / "io.json", changed);
    EXPECT_EQ(refusal(compiled), c.sentence);
  }
  fs::remove(compiled / "io.json");
  EXPECT_EQ(refusal(compiled), "Orvanta model files: m.mlmodelc holds no io.json");
}

TEST(OnnxInterface, ReadsTheDeclaredInputsAndOutputs) {
  const auto graph = OnnxInterface::read(testing::fixtureGraph("linear-half"));
  // ASSERT guards the pointer that the next lines dereference, as a lookup gives null for a name
  // the graph lacks.
  ASSERT_NE(graph.input("mel"), nullptr);
  EXPECT_EQ(graph.input("mel")->shape, (std::vector<std::int64_t>{1, 80, 1536}));
  EXPECT_EQ(graph.input("mel")->elementType, OnnxTensor::float32);
  ASSERT_NE(graph.input("length"), nullptr);
  EXPECT_EQ(graph.input("length")->elementType, OnnxTensor::int32);
  EXPECT_EQ(graph.input("length")->shape, (std::vector<std::int64_t>{1}));
  ASSERT_NE(graph.output("logits"), nullptr);
  EXPECT_EQ(graph.output("logits")->elementType, OnnxTensor::float16);
  EXPECT_EQ(graph.output("logits")->shape, (std::vector<std::int64_t>{1, 192, 12}));
  // Inputs and outputs are looked up separately: an output's name is not found among the inputs.
  EXPECT_EQ(graph.input("logits"), nullptr);
  EXPECT_EQ(OnnxInterface::read(testing::fixtureGraph("no-length")).input("length"), nullptr);
}

TEST(OnnxInterface, DamagedBytesAreRefusedNeverReadOutOfRange) {
  const std::string bytes = readFile(testing::fixtureGraph("linear"));
  const auto whole = OnnxInterface::parse(bytes, "linear.onnx");
  // Every cut of the file, and every byte changed in a few ways: each parses or is
  // refused with the bad-model sentence.
  int refused = 0;
  // A cut that falls between two fields can still be valid protobuf, so the test asks for some
  // refusals rather than one per length.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    try {
      OnnxInterface::parse(std::string_view(bytes).substr(0, n), "cut.onnx");
    } catch (const OrvantaError& e) {
      ASSERT_EQ(std::string(e.what()), "Orvanta model files: cut.onnx is not a readable ONNX model");
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (unsigned char flip : {0x80u, 0xFFu, 0x07u}) {
      std::string damaged = bytes;
      // The masks toggle the top bit, invert the byte, or change its low three bits. In protobuf
      // these can lengthen or end a number, corrupt a length, or alter a field's wire type.
      damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ flip);
      try {
        const auto g = OnnxInterface::parse(damaged, "damaged.onnx");
        for (const auto& t : g.inputs) ASSERT_LE(t.shape.size(), 64u);
      } catch (const OrvantaError&) {
      }
    }
  EXPECT_EQ(whole.outputs.size(), 1u);
}

}  // namespace
}  // namespace brevanto
