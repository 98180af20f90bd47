// A project's drone.json as anyone may have written it: read, written and read back
// to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/timeline/DroneInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto info =
        brevanto::DroneInfo::fromJson(brevanto::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (brevanto::DroneInfo::fromJson(info.toJson()) != info) std::abort();
    (void)info.effectiveProfile();
  } catch (const brevanto::Error&) {
  }
  return 0;
}
