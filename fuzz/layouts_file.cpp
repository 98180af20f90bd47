// A layouts.json as it could be found in the person's application-support folder.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "model/looks/LayoutDesign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto designs = brevanto::decodeJson<std::vector<brevanto::LayoutDesign>>(
        brevanto::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (const auto& d : designs) {
      d.problems();
      d.stageBox(1080, 1920);
      d.splitPosition(1080, 1920);
      if (d.mockup) d.mockup->corners(1920, 1080);
    }
    brevanto::dumpPretty(brevanto::encodeJson(designs));
  } catch (const brevanto::Error&) {
  }
  return 0;
}
