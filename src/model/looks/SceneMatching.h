#pragma once
// Thread: any (pure). Measuring shots for a colour match (SceneMatch, Grade.h): small
// frames turned into CIE L*a*b* (D65), the sky of an aerial found from the top of the
// picture, the mean and spread of each channel, and the match that moves one set of
// statistics toward another.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/looks/Grade.h"

namespace brevanto {

// A small picture as measured: 8-bit sRGB RGBA, rows packed, top row first.
struct RgbaFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct LabPixels {
  int width = 0;
  int height = 0;
  std::vector<std::array<double, 3>> lab;  // row by row from the top
};

struct LabStatistics {
  std::array<double, 3> mean{0, 0, 0};
  std::array<double, 3> deviation{0, 0, 0};
};

// The frame scaled to `width` pixels wide (its height in proportion, at least 1) and
// turned into L*a*b*; nothing for an empty frame.
std::optional<LabPixels> labPixels(const RgbaFrame& frame, int width);
// The sky of each column, from the top row down: bright, grey or blue, and close to
// the pixel above. True marks sky.
std::vector<bool> skyMask(const LabPixels& pixels);
// Mean and deviation over the pixels not masked whose L* lies strictly between 3 and
// 97; nothing with fewer than 16 of them. An empty mask masks nothing.
std::optional<LabStatistics> labStatistics(const LabPixels& pixels, const std::vector<bool>& mask = {});
// Over a list of frames at 96 pixels wide; with `excludingSky`, the sky is left out
// unless it covers more than 80 % of all pixels.
std::optional<LabStatistics> labStatistics(const std::vector<RgbaFrame>& frames, bool excludingSky);
// The match that moves the drone shot toward the reference, gains and shifts held
// within their limits and the amount within 0...1.
SceneMatch sceneMatch(const LabStatistics& drone, const LabStatistics& reference, double amount);
// The colour stage of a grade over a frame's pixels (the tables that loaded).
RgbaFrame graded(const RgbaFrame& frame, const Grade& grade, const CubeLUT* table, const CubeLUT* input);

}  // namespace brevanto
