#pragma once
// Thread: any. The recogniser's acoustic model: one window of log-mel features to
// per-frame class scores. Immutable after construction; predictions from several
// threads run one at a time.
//
// A model comes in one of two forms, both folders:
// - a package, "<name>.mlpackage": Manifest.json (its date is the package's date)
//   and the ONNX graph Data/model.onnx;
// - a compiled model, "<name>.mlmodelc": model.onnx, and io.json with the interface
//   that compiling read from the graph and checked.
// Compiling imports and checks a package's graph and writes the compiled form beside
// it; it is redone only when the package's Manifest.json is newer than the copy.
// Predictions run through OpenCV's dnn module on the CPU.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "speech/orvanta/IndicMelFrontend.h"

namespace brevanto {

// Where predictions may run. This build has OpenCV's CPU backend only, and every
// choice runs there.
enum class IndicComputeUnits { cpuOnly, cpuAndNeuralEngine, all };

// What compiling learnt of a graph, stored as the compiled model's io.json.
struct IndicModelInterface {
  enum class LengthType { int32, float32 };
  enum class LogitsType { float32, float16 };

  static constexpr std::string_view fileName = "io.json";
  // A description of a few numbers and names; anything larger is not one.
  static constexpr std::uintmax_t largestFileBytes = 1'000'000;

  std::int64_t windowFrames = 0;
  std::int64_t encoderFrames = 0;
  std::int64_t classCount = 0;
  LengthType lengthType = LengthType::int32;
  LogitsType logitsType = LogitsType::float32;

  bool operator==(const IndicModelInterface&) const = default;
  static IndicModelInterface fromJson(const Json& j);
  Json toJson() const;
};

template <>
struct EnumTable<IndicModelInterface::LengthType> {
  static constexpr std::array entries{
      std::pair{IndicModelInterface::LengthType::int32, std::string_view("int32")},
      std::pair{IndicModelInterface::LengthType::float32, std::string_view("float32")},
  };
};

template <>
struct EnumTable<IndicModelInterface::LogitsType> {
  static constexpr std::array entries{
      std::pair{IndicModelInterface::LogitsType::float32, std::string_view("float32")},
      std::pair{IndicModelInterface::LogitsType::float16, std::string_view("float16")},
  };
};

class IndicConformerModel final {
 public:
  static constexpr int featureCount = 80;
  static constexpr std::string_view packageExtension = ".mlpackage";
  static constexpr std::string_view compiledExtension = ".mlmodelc";
  static constexpr std::string_view manifestFileName = "Manifest.json";
  static constexpr std::string_view packageGraphPath = "Data/model.onnx";
  static constexpr std::string_view compiledGraphName = "model.onnx";

  // Finds or compiles the model at `url` and loads it. `compiledDirectory` is where a
  // package's compiled copy is kept (by default the package's own folder; a copy left
  // there is removed when another folder is given). Throws
  // OrvantaError::badModelFiles for a missing model or one without the interface the
  // recogniser needs, FileError when the cache cannot be written.
  IndicConformerModel(const std::filesystem::path& url, IndicComputeUnits computeUnits,
                      const std::optional<std::filesystem::path>& compiledDirectory = std::nullopt);
  ~IndicConformerModel();
  IndicConformerModel(const IndicConformerModel&) = delete;
  IndicConformerModel& operator=(const IndicConformerModel&) = delete;

  // The scores of one window, encoderFrames × classCount values frame after frame.
  // Frames from validFrames on are fed as zeros. Throws OrvantaError::model.
  std::vector<float> logits(const MelFeatures& features, int validFrames) const;

  const std::filesystem::path& url() const { return url_; }
  int windowFrames() const { return static_cast<int>(interface_.windowFrames); }
  int encoderFrames() const { return static_cast<int>(interface_.encoderFrames); }
  int classCount() const { return static_cast<int>(interface_.classCount); }
  const IndicModelInterface& interface() const { return interface_; }
  double compileSeconds() const { return compileSeconds_; }
  double loadSeconds() const { return loadSeconds_; }

 private:
  struct Runner;
  std::filesystem::path url_;
  IndicModelInterface interface_;
  double compileSeconds_ = 0;
  double loadSeconds_ = 0;
  std::unique_ptr<Runner> runner_;
};

// IEEE 754 half precision to single: subnormals, infinities and NaN included.
float halfToFloat(std::uint16_t half);

}  // namespace brevanto
