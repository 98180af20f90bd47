/*
 * Estimates how the camera moved between two grey pictures. vectors() matches textured blocks on
 * the half-size copies made by halved(), then refines each match at full size, and motion() fits
 * one shift, zoom and turn to those matches. No state is kept between calls, and pictures or
 * matches that cannot be used give an empty or zero result rather than an error. Pixels turn into
 * shares of the frame width at the end of vectors(), so motion() needs no picture size.
 */
#include "model/timeline/BlockFlow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "foundation/Json.h"

namespace brevanto::BlockFlow {

namespace {

constexpr float kLeastTexture = 0.06f;
constexpr std::size_t kFewestVectors = 6;

std::size_t at(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// Sum of absolute differences of the size × size block at (x, y) in `a` and moved by
// (dx, dy) in `b`.
float difference(const std::vector<float>& a, const std::vector<float>& b, int width, int x, int y, int dx, int dy,
                 int size) {
  // Nothing is bounds-checked here, so the caller must test the moved block with inside() first.
  float sum = 0;
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) sum += std::fabs(a[at(x + i, y + j, width)] - b[at(x + i + dx, y + j + dy, width)]);
  return sum;
}

bool inside(int x, int y, int size, int width, int height) {
  return x >= 0 && y >= 0 && x + size <= width && y + size <= height;
}

}  // namespace

Json toJson(const Motion& m) { return Json{{"tx", m.tx}, {"ty", m.ty}, {"zoom", m.zoom}, {"rotation", m.rotation}}; }

Motion motionFromJson(const Json& j) {
  if (!j.is_object()) return {};
  double values[4];
  const char* keys[4] = {"tx", "ty", "zoom", "rotation"};
  for (int i = 0; i < 4; ++i) {
    const auto it = j.find(keys[i]);
    // One bad key discards the good ones too: an object holding only tx = 0.1 gives tx 0.
    if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) return {};
    values[i] = it->get<double>();
  }
  return {values[0], values[1], values[2], values[3]};
}

Plane halved(const std::vector<float>& image, int width, int height) {
  Plane out;
  out.width = width / 2;
  out.height = height / 2;
  if (out.width <= 0 || out.height <= 0 || image.size() != static_cast<std::size_t>(width) * height) {
    out.width = out.height = 0;
    return out;
  }
  out.values.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.values[at(x, y, out.width)] =
          0.25f * (image[at(2 * x, 2 * y, width)] + image[at(2 * x + 1, 2 * y, width)] +
                   image[at(2 * x, 2 * y + 1, width)] + image[at(2 * x + 1, 2 * y + 1, width)]);
  return out;
}

std::vector<Vector> vectors(const std::vector<float>& from, const std::vector<float>& to, int width, int height,
                            int block, int search) {
  std::vector<Vector> out;
  if (block < 2 || search < 0 || width < 4 * block || height < 4 * block) return out;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (from.size() != count || to.size() != count) return out;
  const Plane a = halved(from, width, height);
  const Plane b = halved(to, width, height);
  const int half = block / 2;
  // Keeps the coarse search inside the picture on every side. With block 8 and search 4 the margin
  // is 16, and a picture under 32 pixels in either direction yields no vectors.
  const int margin = block + 2 * search;
  for (int by = margin; by + margin <= height; by += block) {
    for (int bx = margin; bx + margin <= width; bx += block) {
      float largest = 0, smallest = 1;
      for (int j = 0; j < block; ++j)
        for (int i = 0; i < block; ++i) {
          const float value = from[at(bx + i, by + j, width)];
          largest = std::max(largest, value);
          smallest = std::min(smallest, value);
        }
      // A nearly flat block matches equally well almost anywhere, so its vector would say nothing
      // about the camera.
      if (!(largest - smallest > kLeastTexture)) continue;
      int cx = 0, cy = 0;
      float best = std::numeric_limits<float>::max();
      for (int dy = -search; dy <= search; ++dy)
        for (int dx = -search; dx <= search; ++dx) {
          if (!inside(bx / 2 + dx, by / 2 + dy, half, a.width, a.height)) continue;
          const float sum = difference(a.values, b.values, a.width, bx / 2, by / 2, dx, dy, half);
          if (sum < best) {
            best = sum;
            cx = dx;
            cy = dy;
          }
        }
      int fx = 2 * cx, fy = 2 * cy;
      // The coarse sum covers about a quarter of the pixels, 16 against 64 for block 8, so it
      // cannot be compared with full-size sums.
      best = std::numeric_limits<float>::max();
      for (int dy = 2 * cy - 1; dy <= 2 * cy + 1; ++dy)
        for (int dx = 2 * cx - 1; dx <= 2 * cx + 1; ++dx) {
          // Needed at the right and bottom edges: refining reaches 2 * search + 1 pixels, one more
          // than the margin allows for.
          if (!inside(bx + dx, by + dy, block, width, height)) continue;
          const float sum = difference(from, to, width, bx, by, dx, dy, block);
          if (sum < best) {
            best = sum;
            fx = dx;
            fy = dy;
          }
        }
      const double w = width;
      // Height is divided by the width as well, so a turn keeps its shape in a wide frame. With
      // width 64, block 8 and bx 16, x is (16 + 4 - 32) / 64 = -0.1875.
      out.push_back({(bx + block / 2 - w / 2) / w, (by + block / 2 - height / 2.0) / w, fx / w, fy / w});
    }
  }
  return out;
}

Motion motion(const std::vector<Vector>& vectors) {
  if (vectors.size() < kFewestVectors) return {};
  double mx = 0, my = 0, mu = 0, mv = 0;
  for (const Vector& p : vectors) {
    mx += p.x;
    my += p.y;
    mu += p.u;
    mv += p.v;
  }
  const double n = static_cast<double>(vectors.size());
  mx /= n;
  my /= n;
  mu /= n;
  mv /= n;
  double a = 0, r = 0, spread = 0;
  for (const Vector& p : vectors) {
    const double dx = p.x - mx, dy = p.y - my, du = p.u - mu, dv = p.v - mv;
    // Movement along a block's offset from the mean counts as zoom, movement across it as turn. An
    // offset of 0.2 that moves outwards by 0.02 adds 0.004 here and 0.04 to spread, a zoom of 0.1.
    a += dx * du + dy * dv;
    r += dx * dv - dy * du;
    spread += dx * dx + dy * dy;
  }
  // With all blocks at one point, zoom and turn cannot be told, and dividing by spread would fail.
  if (!(spread > 0)) return {mu, mv, 0, 0};
  const double zoom = a / spread, rotation = r / spread;
  // The mean shift belongs to the blocks' mean position, so it is carried back to the frame's
  // centre. For a pure zoom of 0.1 and blocks averaging x = 0.2, mu is 0.02 and tx comes out as 0.
  return {mu - zoom * mx + rotation * my, mv - rotation * mx - zoom * my, zoom, rotation};
}

}  // namespace brevanto::BlockFlow
