#pragma once
// Thread: any. The declared inputs and outputs of an ONNX graph, read straight from
// the file's protocol-buffer encoding without loading its weights: the names, element
// types and shapes a model promises, checked before anything is sized from them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct OnnxTensor {
  // ONNX's element types, by their numbers in the format.
  enum ElementType : std::int32_t { undefined = 0, float32 = 1, int32 = 6, int64 = 7, float16 = 10, float64 = 11 };
  static constexpr std::int64_t unknownDimension = -1;

  std::string name;
  std::int32_t elementType = undefined;
  // One entry per dimension; unknownDimension where the graph names none or a symbol.
  std::vector<std::int64_t> shape;
  bool hasShape = false;

  bool operator==(const OnnxTensor&) const = default;
};

struct OnnxInterface {
  std::vector<OnnxTensor> inputs;
  std::vector<OnnxTensor> outputs;

  const OnnxTensor* input(std::string_view name) const;
  const OnnxTensor* output(std::string_view name) const;

  // Reads the graph's declared interface from an ONNX file. Throws
  // OrvantaError::badModelFiles when the file is not a regular file, is larger than
  // maxFileBytes, or is not a well-formed model, FileError when it cannot be read.
  static OnnxInterface read(const std::filesystem::path& file);
  // The same over bytes in memory; `name` is used in the error.
  static OnnxInterface parse(std::string_view bytes, std::string_view name);

  // Protocol buffers cannot encode more than 2 GiB in one message.
  static constexpr std::uint64_t maxFileBytes = std::uint64_t{2} << 30;
};

}  // namespace brevanto
