// The move ticket (offload.json) that a staged take carries in its bundle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "storage/OffloadTicket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const auto ticket =
        decodeJson<OffloadTicket>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    dumpCompact(ticket.toJson());
  } catch (const Error&) {
  }
  return 0;
}
