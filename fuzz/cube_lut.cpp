// A .cube colour look-up table as a grade imports and reads it, then looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "model/looks/CubeLUT.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const CubeLUT lut = CubeLUT::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const double v : {-1.0, 0.0, 0.25, 0.5, 1.0, 2.0}) lut.sample(v, 1 - v, v * v);
  } catch (const Error&) {
  }
  return 0;
}
