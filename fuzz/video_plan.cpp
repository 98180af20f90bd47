// A video plan's storyboard and a direction, as brevanto plan-layouts reads them: the
// input is split at its first NUL byte into the storyboard and the direction.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/plans/VideoPlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto split = all.find('\0');
  try {
    const auto storyboard = decodeJson<Storyboard>(parseJson(all.substr(0, split)));
    const Direction direction =
        split == std::string_view::npos ? Direction{} : decodeJson<Direction>(parseJson(all.substr(split + 1)));
    for (bool vertical : {false, true}) storyboard.applyingDirectionLayouts(direction, vertical).toJson();
  } catch (const Error&) {
  }
  return 0;
}
