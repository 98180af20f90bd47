// A face track file of a project's faces folder, as the renderer reads it: smoothed,
// asked for positions and crops, and merged into itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/composition/FaceTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  try {
    FaceTrack track = decodeJson<FaceTrack>(parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    const FaceTrack smooth = track.smoothed();
    for (const double t : {-5000.0, 0.0, 1234.5, 1e9})
      if (const auto p = smooth.position(t)) FaceTrack::crop(1920, 1080, 9.0 / 16, p->x, p->y);
    track.merge(smooth.points);
    if (track.empty) track.addEmpty(*track.empty);
    dumpCompact(track.toJson());
  } catch (const Error&) {
  }
  return 0;
}
