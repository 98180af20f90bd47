// A scanned or pasted pairing link: a code that parses gives its own link back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/Pairing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const auto code = PairingCode::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (code && PairingCode::parse(code->link()) != code) std::abort();
  return 0;
}
