/*
 * Turns a chroma key into two lookup cubes and runs pictures through one of them. chromaKeyCubes()
 * samples the key over a grid of sRGB-encoded colours and keeps the pair in a map shared by the
 * whole process. chromaKeyFilter() wraps a picture in a node that holds one cube, and the work is
 * done per row when that node is rendered: divide out alpha, encode, interpolate in the cube,
 * decode, multiply alpha back in. Cubes are handed out as shared pointers to const data, so
 * emptying the map leaves nodes that still hold one unaffected.
 */
#include "looks/ChromaKey.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "picture/Node.h"

namespace brevanto {

namespace {

struct KeyHash {
  std::size_t operator()(const ChromaKey& k) const {
    // Plus and minus zero hash alike: they compare equal.
    auto h = [](double v) { return std::hash<double>{}(v == 0 ? 0.0 : v); };
    std::size_t seed = std::hash<int>{}(static_cast<int>(k.screen));
    for (const std::size_t v : {h(k.tolerance), h(k.softness)})
      seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

// Guards the map that cache() returns, so hold it for as long as a reference or iterator into the
// map is in use.
std::mutex cacheMutex;
std::unordered_map<ChromaKey, ChromaKeyCubes, KeyHash>& cache() {
  static std::unordered_map<ChromaKey, ChromaKeyCubes, KeyHash> c;
  return c;
}

// sRGB decoding of a cube's output, interpolated in a table.
constexpr int kDecodeSteps = 4096;
// One entry more than there are steps, so that the interpolation can read t[i + 1] in the last
// step.
const std::array<float, kDecodeSteps + 1>& decodeTable() {
  static const auto table = [] {
    std::array<float, kDecodeSteps + 1> t{};
    for (int i = 0; i <= kDecodeSteps; ++i) t[i] = picture::srgbToLinear(static_cast<float>(i) / kDecodeSteps);
    return t;
  }();
  return table;
}
const std::array<float, kDecodeSteps + 1>& encodeTable() {
  static const auto table = [] {
    std::array<float, kDecodeSteps + 1> t{};
    for (int i = 0; i <= kDecodeSteps; ++i) t[i] = picture::linearToSrgb(static_cast<float>(i) / kDecodeSteps);
    return t;
  }();
  return table;
}
inline float encoded(float v) {
  // NaN becomes 0 first, because clamp would pass it through and converting it to int is
  // undefined.
  const float x = (std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * kDecodeSteps;
  // An input of 1 gives x = 4096. The index stops at 4095 with a fraction of 1, which lands on the
  // last entry instead of reading past it.
  const int i = std::min(static_cast<int>(x), kDecodeSteps - 1);
  const auto& t = encodeTable();
  return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}
inline float decoded(float v) {
  const float x = std::clamp(v, 0.0f, 1.0f) * kDecodeSteps;
  const int i = std::min(static_cast<int>(x), kDecodeSteps - 1);
  const auto& t = decodeTable();
  return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}

// The cube looked up with each pixel's sRGB-encoded value, the transfer curves read
// from tables instead of computed six times a pixel.
class KeyCubeNode final : public picture::Node {
 public:
  KeyCubeNode(picture::NodePtr input, std::shared_ptr<const picture::ColorCube> cube)
      : Node(input->extent(), {input}), cube_(std::move(cube)) {}
  picture::NodePtr withInputs(std::vector<picture::NodePtr> in) const override {
    return std::make_shared<KeyCubeNode>(std::move(in[0]), cube_);
  }
  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const float* p = in.fetch(0, y, x, n, out);
    const int size = cube_->size;
    const float* rgb = cube_->rgb.data();
    // Red varies fastest, then green, then blue, matching the order in which chromaKeyCubes()
    // fills the values. For 48 points the strides are 3, 144 and 6912 floats.
    const std::ptrdiff_t dr = 3, dg = 3 * size, db = 3 * size * size;
    for (int i = 0; i < n; ++i) {
      const float a = p[4 * i + 3];
      // Written as a negation so that a NaN alpha also ends up here, before the division by alpha.
      if (!(a > 0)) {
        std::fill(out + 4 * i, out + 4 * i + 4, 0.0f);
        continue;
      }
      const float inv = 1 / a;
      const float top = static_cast<float>(size - 1);
      const float xr = encoded(p[4 * i] * inv) * top, xg = encoded(p[4 * i + 1] * inv) * top,
                  xb = encoded(p[4 * i + 2] * inv) * top;
      // The cell's lower corner stays at size - 2 or below so that its upper neighbour exists.
      // With 48 points an encoded 0.5 gives 23.5, so cell 23 and fraction 0.5; an encoded 1 gives
      // 47, so cell 46 and fraction 1.
      const int ir = std::min(static_cast<int>(xr), size - 2), ig = std::min(static_cast<int>(xg), size - 2),
                ib = std::min(static_cast<int>(xb), size - 2);
      const float fr = xr - static_cast<float>(ir), fg = xg - static_cast<float>(ig), fb = xb - static_cast<float>(ib);
      const float* c = rgb + dr * ir + dg * ig + db * ib;
      for (int k = 0; k < 3; ++k) {
        // Trilinear interpolation: four blends along red, two along green, then one along blue.
        const float c00 = c[k] + (c[dr + k] - c[k]) * fr;
        const float c10 = c[dg + k] + (c[dg + dr + k] - c[dg + k]) * fr;
        const float c01 = c[db + k] + (c[db + dr + k] - c[db + k]) * fr;
        const float c11 = c[db + dg + k] + (c[db + dg + dr + k] - c[db + dg + k]) * fr;
        const float c0 = c00 + (c10 - c00) * fg, c1 = c01 + (c11 - c01) * fg;
        // The pixel's colour and alpha were read into locals before this first write, so the loop
        // also works if p points into out.
        out[4 * i + k] = decoded(c0 + (c1 - c0) * fb) * a;
      }
      out[4 * i + 3] = a;
    }
  }

 private:
  std::shared_ptr<const picture::ColorCube> cube_;
};

}  // namespace

ChromaKeyCubes chromaKeyCubes(const ChromaKey& key) {
  {
    std::lock_guard lock(cacheMutex);
    // The lock is released before the cubes are built, so a slow build does not hold up other
    // threads. Two threads may then build the same key at once; the later one replaces an equal
    // entry.
    if (const auto it = cache().find(key); it != cache().end()) return it->second;
  }
  auto matte = std::make_shared<picture::ColorCube>();
  auto spill = std::make_shared<picture::ColorCube>();
  matte->size = spill->size = kChromaKeyCubeSize;
  matte->srgbEncoded = spill->srgbEncoded = true;
  matte->rgb.resize(3 * kChromaKeyCells);
  spill->rgb.resize(3 * kChromaKeyCells);
  std::size_t i = 0;
  for (int k = 0; k < kChromaKeyCubeSize; ++k)
    for (int j = 0; j < kChromaKeyCubeSize; ++j)
      for (int n = 0; n < kChromaKeyCubeSize; ++n, i += 3) {
        // Dividing by 47 puts the first and last of the 48 points exactly on 0 and 1.
        const double r = n / 47.0, g = j / 47.0, b = k / 47.0;
        const auto a = static_cast<float>(key.survives(r, g, b));
        // The matte is grey: the surviving share goes into all three channels.
        matte->rgb[i] = matte->rgb[i + 1] = matte->rgb[i + 2] = a;
        // The screen's channel may not exceed the larger of the other two. For a green screen
        // (0.2, 0.9, 0.4) becomes (0.2, 0.4, 0.4), while a colour whose green is already lower
        // stays as it is.
        const double sg = key.screen == ChromaKey::Screen::green ? std::min(g, std::max(r, b)) : g;
        const double sb = key.screen == ChromaKey::Screen::blue ? std::min(b, std::max(r, g)) : b;
        spill->rgb[i] = static_cast<float>(r), spill->rgb[i + 1] = static_cast<float>(sg);
        spill->rgb[i + 2] = static_cast<float>(sb);
      }
  ChromaKeyCubes built{std::move(matte), std::move(spill)};
  std::lock_guard lock(cacheMutex);
  if (cache().size() >= kKeptChromaKeys) cache().clear();
  cache()[key] = built;
  return built;
}

picture::Picture chromaKeyFilter(const picture::Picture& image, const std::shared_ptr<const picture::ColorCube>& cube) {
  // Interpolation needs at least two points per axis and a full set of values, or row() would read
  // outside the cube. Anything else returns the picture unchanged.
  if (image.isEmpty() || !cube || cube->size < 2 ||
      cube->rgb.size() != 3 * static_cast<std::size_t>(cube->size) * cube->size * cube->size)
    return image;
  return picture::Picture(std::make_shared<KeyCubeNode>(image.node(), cube)).cropped(image.extent());
}

std::size_t cachedChromaKeys() {
  std::lock_guard lock(cacheMutex);
  return cache().size();
}

void clearChromaKeyCache() {
  std::lock_guard lock(cacheMutex);
  cache().clear();
}

}  // namespace brevanto
