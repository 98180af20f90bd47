// A manifest.json (or recording.json) as a project is opened with it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "model/project/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const Manifest manifest = Manifest::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    encodeInternetDate(manifest.createdAt);
    Manifest::decode(manifest.encoded());
  } catch (const Error&) {
  }
  return 0;
}
