// A drone's SRT flight log as any file beside a clip may hold it, read into telemetry
// as the card scan does (two parts, five samples a second).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Json.h"
#include "model/timeline/DroneAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto telemetry = brevanto::DroneTelemetry::parse({{text, 0}, {text, 60}}, 5);
  if (!telemetry) return 0;
  for (const auto& s : telemetry->samples) {
    if (!std::isfinite(s.t)) std::abort();
    if (s.latitude && std::abs(*s.latitude) > 90) std::abort();
    if (s.longitude && std::abs(*s.longitude) > 180) std::abort();
  }
  // What was read can always be written and read back.
  const auto json = telemetry->toJson();
  if (brevanto::DroneTelemetry::fromJson(brevanto::parseJson(json.dump())).samples.size() != telemetry->samples.size())
    std::abort();
  (void)telemetry->track(60);
  return 0;
}
