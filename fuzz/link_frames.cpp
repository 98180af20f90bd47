// Bytes from a phone's stream as the link reads them before anyone is verified: cut
// into frames in two pieces, each decoded as an envelope and written again, which
// must give an envelope equal to the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/Error.h"
#include "link/Envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FrameReader reader;
  try {
    auto frames = reader.append(bytes.substr(0, size / 2));
    for (auto& frame : reader.append(bytes.substr(size / 2))) frames.push_back(std::move(frame));
    for (const auto& frame : frames) {
      try {
        const Envelope e = EnvelopeCodec::decode(frame);
        if (!(EnvelopeCodec::decode(EnvelopeCodec::frame(e)) == e)) std::abort();
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
