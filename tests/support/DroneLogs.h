#pragma once
// A drone's .SRT flight log as the camera writes it: one block a frame at 30 frames
// a second, each with its frame count, clock, exposure, colour mode, position and
// heights (the height above take-off rising by `climbPerSecond`).

#include <cstdio>
#include <string>

namespace brevanto::testing {

inline std::string droneFlightLog(int frames, const std::string& colorMode = "default", double latitude = 47.37,
                                  double longitude = 8.54, double relativeAltitude = 12.0, double climbPerSecond = 0) {
  std::string out;
  for (int i = 0; i < frames; ++i) {
    const int ms = i * 33;
    char block[512];
    std::snprintf(block, sizeof block,
                  "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\n<font size=\"28\">FrameCnt: %d, DiffTime: 33ms\n"
                  "2024-07-12 09:30:15.123\n[iso: 100] [shutter: 1/500.0] [fnum: 1.7] [ev: 0] [color_md: %s] "
                  "[latitude: %.4f] [longitude: %.4f] [rel_alt: %.1f abs_alt: 480.0]</font>\n\n",
                  i + 1, ms / 1000, ms % 1000, (ms + 33) / 1000, (ms + 33) % 1000, i + 1, colorMode.c_str(), latitude,
                  longitude, relativeAltitude + climbPerSecond * ms / 1000.0);
    out += block;
  }
  return out;
}

}  // namespace brevanto::testing
