// The creator brain's brain.json, and the prompt text made from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "memory/CreatorBrain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const auto brain = CreatorBrain::fromJson(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    (void)brain.promptText();
  } catch (const Error&) {
  }
  return 0;
}
