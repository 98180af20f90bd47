// The line a running program answers `brevanto agents` with over its single-instance
// socket, as the command reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/server/AgentServer.h"
#include "foundation/Error.h"
#include "foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const Json line = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto addresses = AgentServer::Addresses::fromJson(line)) addresses->toJson();
  } catch (const Error&) {
  }
  return 0;
}
