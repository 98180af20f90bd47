// A picture file (an overlay, a backdrop, a logo) decoded into the engine's frames.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "picture/qt/PictureFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::picture::decodePicture(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
