// What a page or X's oEmbed endpoint hands the source reader: a post's HTML
// fragment, and a page script's value with its colours and fonts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/sources/SourceReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  brevanto::SourceReader::postText(bytes);
  brevanto::SourceReader::hexColour(bytes);
  brevanto::SourceReader::fontName(bytes);
  try {
    // No snapshot, so nothing is written.
    brevanto::SourceReader::readPage("https://example.com/", false, "/nonexistent/frames",
                                     [&](const std::string&, bool) {
                                       return brevanto::web::PageReading{bytes, {}};
                                     });
  } catch (const brevanto::Error&) {
  }
  return 0;
}
