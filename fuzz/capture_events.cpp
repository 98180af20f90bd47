// A take's pointer event log (events.jsonl), one capture event per line, turned
// into the cursor track and asked what drawing and planning ask.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "model/project/CursorTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const CursorTrack track = CursorTrack::parse(std::string_view(reinterpret_cast<const char*>(data), size), 0.6);
  CursorTrack::parse(std::string_view(reinterpret_cast<const char*>(data), size), 0);
  if (const auto span = track.span()) {
    for (const double at : {span->fromMs - 1, span->fromMs, (span->fromMs + span->toMs) / 2, span->toMs + 1}) {
      track.position(at);
      track.recentClicks(at, 500);
      track.shape(at);
      track.isIdle(at, 1000);
    }
  }
  return 0;
}
