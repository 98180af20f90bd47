// A timeline file, as `brevanto timeline` and the edit read it, then the queries
// that walk it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/timeline/Timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    const Timeline timeline =
        decodeJson<Timeline>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    timeline.durationMs();
    timeline.segmentStartsMs();
    timeline.outputMs(timeline.sourceDurationMs / 2);
    timeline.sourcePosition(1000);
    timeline.nextSegmentID();
    timeline.pictureRanges();
    dumpCompact(timeline.toJson());
  } catch (const Error&) {
  }
  return 0;
}
