// Files and downloads that may hold a workflow: JSON text, shared packages, PNG text
// chunks (compressed ones too), WebP metadata and videos.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "generate/WorkflowFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    WorkflowFile::find(bytes);
  } catch (const Error&) {
  }
  // The same bytes as a PNG's chunks, and as one zlib stream.
  WorkflowFile::pngTextChunks(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(bytes));
  WorkflowFile::inflate(bytes);
  return 0;
}
