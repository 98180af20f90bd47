// The caption style of an edit.json as anyone may have written it, resolved into a look.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/looks/CaptionStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto style = brevanto::CaptionStyle::fromJson(
        brevanto::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    const auto look = style.look();
    if (look.maxWords < 1 || look.maxCharacters < 1) std::abort();
    if (brevanto::CaptionStyle::fromJson(style.toJson()) != style) std::abort();
  } catch (const brevanto::Error&) {
  }
  return 0;
}
