// A composition page's text as the graphics read it for their declared variables:
// tags, quoted attributes, entities and the JSON declaration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Json.h"
#include "model/composition/CompositionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const CompositionCheck check = CompositionCheck::lint(html);
  for (const auto& v : check.variables) (void)v.toJson();
  (void)CompositionCheck::decodeEntities(html);
  if (const auto tag = CompositionCheck::firstTagWithAttribute("data-composition-id", html))
    (void)CompositionCheck::attribute("data-duration", *tag);
  return 0;
}
