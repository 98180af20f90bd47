// The encoder settings an ffmpeg command line shares with the exporter's H.264
// delivery, so that a benchmark's reference encodes as ours does.
#pragma once

#include <string>
#include <vector>

#include "export/MovieWriter.h"
#include "model/exportpresets/ExportPreset.h"

namespace brevanto::bench {

// BT.709 tags, libx264 at the exporter's preset, High profile, 4:2:0, and the
// plan's bit rate with a key frame every two seconds when the plan names one.
inline void appendH264Delivery(std::vector<std::string>& args, const ExportPlan& plan) {
  args.insert(args.end(),
              {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v", "libx264", "-preset",
               MovieWriter::kH264Preset, "-profile:v", "high", "-pix_fmt", "yuv420p"});
  if (plan.videoBitrate)
    args.insert(args.end(), {"-b:v", std::to_string(static_cast<long long>(*plan.videoBitrate)), "-g",
                             std::to_string(2 * plan.fps)});
}

}  // namespace brevanto::bench
