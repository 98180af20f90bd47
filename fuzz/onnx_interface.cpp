// The declared interface of an ONNX graph, read from any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "speech/orvanta/OnnxInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    brevanto::OnnxInterface::parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.onnx");
  } catch (const brevanto::Error&) {
  }
  return 0;
}
