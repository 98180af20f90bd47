#pragma once
// Thread: any. The sRGB curves as small tables, for the engine's per-pixel loops.

#include <cmath>
#include <vector>

#include "picture/Color.h"

namespace brevanto::picture {

// The sRGB curves as small tables read between their points: far cheaper than the
// power functions, and within 1e-6 of them. The encoding is tabled over the square
// root of the linear value, over which it bends gently even near black.
inline constexpr int kEncodeSteps = 2048, kDecodeSteps = 1024;

inline const float* encodeTable() {
  static const std::vector<float> t = [] {
    std::vector<float> v(kEncodeSteps + 2);
    for (int i = 0; i <= kEncodeSteps; ++i) {
      const double r = static_cast<double>(i) / kEncodeSteps;
      v[i] = linearToSrgb(static_cast<float>(r * r));
    }
    v[kEncodeSteps + 1] = v[kEncodeSteps];
    return v;
  }();
  return t.data();
}

inline const float* decodeTable() {
  static const std::vector<float> t = [] {
    std::vector<float> v(kDecodeSteps + 2);
    for (int i = 0; i <= kDecodeSteps; ++i) v[i] = srgbToLinear(static_cast<float>(i) / kDecodeSteps);
    v[kDecodeSteps + 1] = v[kDecodeSteps];
    return v;
  }();
  return t.data();
}

// v in 0...1 through the table of `steps` steps.
inline float curveAt(const float* t, int steps, float v) {
  const float x = v * static_cast<float>(steps);
  const int i = static_cast<int>(x);
  return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}

// The encoded value of a linear one in 0...1, and the linear value of an encoded one.
inline float encodedFromTable(float v) { return curveAt(encodeTable(), kEncodeSteps, std::sqrt(v)); }
inline float decodedFromTable(float v) { return curveAt(decodeTable(), kDecodeSteps, v); }

}  // namespace brevanto::picture
