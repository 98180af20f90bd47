// Text read as a link payload: what decodes, written again and read back, is the
// same payload, and writing it once more gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/Error.h"
#include "link/LinkMessages.h"
#include "link/Pairing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Payload payload = decodeLinkText<Payload>(text);
    const std::string once = encodeLinkText(payload);
    const Payload back = decodeLinkText<Payload>(once);
    if (!(back == payload) || encodeLinkText(back) != once) std::abort();
  } catch (const Error&) {
  }
  try {
    (void)decodeLinkText<std::vector<TrustedDevice>>(text);
  } catch (const Error&) {
  }
  return 0;
}
