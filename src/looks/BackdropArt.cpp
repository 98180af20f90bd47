/*
 * Draws the built-in backdrops from code: each kind is a recipe of gradients, repeated tiles or a
 * per-pixel kernel, in some cases finished with a vignette or film grain. drawBackdropArt() builds
 * the recipe in proportion to the canvas, and backdropArtImage() rasterizes it, keeping pictures
 * up to a size limit in a map shared between threads under one lock. Previews go through that same
 * route at a fixed small size and are kept a second time as Qt images. Copying a picture of the
 * user's own into a folder stands apart from the drawing.
 */
#include "looks/BackdropArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Uuid.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {

using namespace picture;

namespace {

struct Rgb {
  double r, g, b;
};

// Shows only in the kinds drawn over `base`: dots, grid, paper, aurora, bloom, lagoon and
// spotlight. The others cover it with opaque colours of their own in drawBackdropArt(), so a
// change here does not alter them.
Rgb baseColor(BackdropArt kind) {
  using A = BackdropArt;
  switch (kind) {
    case A::dots:
      return {0.09, 0.09, 0.11};
    case A::grid:
      return {0.07, 0.12, 0.22};
    case A::pinstripe:
      return {0.15, 0.16, 0.19};
    case A::checks:
      return {0.91, 0.86, 0.78};
    case A::paper:
      return {0.95, 0.93, 0.88};
    case A::aurora:
      return {0.03, 0.05, 0.1};
    case A::bloom:
      return {0.16, 0.06, 0.25};
    case A::lagoon:
      return {0.88, 0.94, 0.98};
    case A::spotlight:
      return {0.06, 0.06, 0.07};
    case A::sunrise:
      return {0.08, 0.1, 0.25};
    case A::grain:
      return {0.36, 0.25, 0.75};
    case A::mesh:
      return {0.98, 0.78, 0.7};
    case A::silk:
      return {0.2, 0.1, 0.4};
    case A::liquid:
      return {0.04, 0.2, 0.22};
    case A::bento:
      return {0.08, 0.08, 0.1};
  }
  return {0, 0, 0};
}

Color srgb(Rgb c, double alpha = 1) { return Color::srgb(c.r, c.g, c.b, alpha); }

// Generators' default centre.
constexpr Point kGeneratorCenter{150, 150};

// Clear out to 0.3 of the shorter side, then darkening towards 0.6 of the diagonal. The corners
// lie at half the diagonal, so the full 0.4 black is not reached: at 1920x1080 the ramp runs from
// 324 to about 1322 pixels and a corner is at about 1101.
Picture vignette(const Picture& p, const Rect& r) {
  const Picture shade = radialGradient({r.midX(), r.midY()}, 0.3 * std::min(r.width, r.height),
                                       0.6 * std::hypot(r.width, r.height), Color::clear(), Color::srgb(0, 0, 0, 0.4))
                            .cropped(r);
  return shade.composited(p.cropped(r));
}

Picture grain(const Picture& p, const Rect& r, double amount) {
  // The noise's red goes to all three colours, which makes it grey; alpha is multiplied by zero
  // and set to 1 by the bias, so the noise is opaque whatever its own alpha.
  ColorMatrix grey;
  grey.r = grey.g = grey.b = {1, 0, 0, 0};
  grey.a = {0, 0, 0, 0};
  grey.bias = {0, 0, 0, 1};
  const Picture noise = colorMatrix(randomNoise(), grey);
  const Picture base = p.cropped(r);
  const Picture soft = blend(BlendMode::softLight, noise.cropped(r), base);
  // `amount` is the share of the grained picture: 0.1 leaves nine tenths of the plain one.
  return dissolve(base, soft, amount).cropped(r);
}

struct Spot {
  Rgb color;
  double x, y, k;  // centre as fractions of W and H; radius k min(W, H)
};

// Laid in list order, so a later spot covers an earlier one. Radii follow the shorter side, which
// keeps the spots round on a wide canvas: k = 0.85 at 1920x1080 is 918 pixels. Nothing is cropped
// here; grain() does that for the callers.
Picture spots(Picture p, const Rect& r, std::initializer_list<Spot> list) {
  const double m = std::min(r.width, r.height);
  for (const auto& s : list)
    p = radialGradient({s.x * r.width, s.y * r.height}, 0, s.k * m, srgb(s.color, 0.85), srgb(s.color, 0))
            .composited(p);
  return p;
}

Picture tiled(const Picture& tile, const Picture& base, const Rect& r) {
  // Cropped before compositing, because the tiling repeats without end.
  return affineTile(tile).cropped(r).composited(base);
}

Picture dotTile(double cell, double inner, Rgb color, double opacity) {
  // The soft rim is at least 0.8 pixels wide, so small dots stay smooth. For the dots kind at 1080
  // lines, inner is 3.46 and the rim 1.04; at 200 lines, inner is 0.64 and the rim is held at 0.8.
  const double outer = inner + std::max(0.3 * inner, 0.8);
  return radialGradient({cell / 2, cell / 2}, inner, outer, srgb(color, opacity), srgb(color, 0))
      .cropped({0, 0, cell, cell});
}

// ---- kernels ----------------------------------------------------------------------

struct Vec3 {
  float x, y, z;
};
inline Vec3 mix(Vec3 a, Vec3 b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
inline float fract(float v) { return v - std::floor(v); }
inline float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// Repeatable pseudo-random value from 0 to 1: the same point gives the same value, so the art does
// not change between draws.
inline float hash(float x, float y) { return fract(std::sin(x * 127.1f + y * 311.7f) * 43758.5453f); }
// Blends the hashes of the four surrounding whole-number points. Neighbouring cells share corners,
// and the eased weights are flat at cell borders, so no seams or creases show there.
inline float noise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y), fx = x - ix, fy = y - iy;
  const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
  const float a = hash(ix, iy), b = hash(ix + 1, iy), c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
  return (a + (b - a) * wx) + ((c + (d - c) * wx) - (a + (b - a) * wx)) * wy;
}
// Sums five layers of noise, each half as strong as the last. The strengths add up to 0.96875, so
// the result stays between 0 and that; WarpKernel's thresholds work on this range.
inline float fbm(float x, float y) {
  float v = 0, amplitude = 0.5f;
  for (int i = 0; i < 5; ++i) {
    v += amplitude * noise(x, y);
    // With a factor of exactly 2 and no shift, whole-number points would fall on whole-number
    // points in each layer, and the grids would line up.
    x = x * 2.03f + 17.0f, y = y * 2.03f + 17.0f;
    amplitude *= 0.5f;
  }
  return v;
}
// Kernel colours are given encoded and raised to 2.2, as the kernels take them.
Vec3 kernelColor(Rgb c) {
  return {static_cast<float>(std::pow(c.r, 2.2)), static_cast<float>(std::pow(c.g, 2.2)),
          static_cast<float>(std::pow(c.b, 2.2))};
}
inline void putOpaque(float* o, Vec3 c) { o[0] = c.x, o[1] = c.y, o[2] = c.z, o[3] = 1; }

// A blend of four corner colours with bent coordinates. In the order of `c`, they belong to (u, v)
// = (0, 0), (0, 1), (1, 1) and (1, 0).
class MeshKernel final : public RowKernel {
 public:
  MeshKernel(float w, float h, std::array<Vec3, 4> c, float bend) : w_(w), h_(h), c_(c), bend_(bend) {}
  void row(int y, int x, int n, float* out) const override {
    for (int i = 0; i < n; ++i) {
      // Pixel centres as fractions of the canvas. They depend on the absolute x and y alone, so a
      // row made in pieces gives the same pixels as one made whole.
      float u = (x + i + 0.5f) / w_, v = (y + 0.5f) / h_;
      // Both shifts are taken from the unbent u and v, before either changes. A bend of 0.08 moves
      // a point by at most 8% of the canvas; the clamp then holds the edge colour.
      const float du = bend_ * std::sin(3.1f * v + 1.3f), dv = bend_ * std::sin(2.7f * u + 0.4f);
      u = std::clamp(u + du, 0.0f, 1.0f), v = std::clamp(v + dv, 0.0f, 1.0f);
      const Vec3 top = mix(c_[1], c_[2], u), bottom = mix(c_[0], c_[3], u);
      putOpaque(out + 4 * i, mix(bottom, top, smoothstep(0, 1, v)));
    }
  }

 private:
  float w_, h_;
  std::array<Vec3, 4> c_;
  float bend_;
};

// Noise whose coordinates are moved by other noise: q comes from the position, r from the position
// moved by q, and t from the position moved by r. This gives the folded, flowing look.
class WarpKernel final : public RowKernel {
 public:
  WarpKernel(float w, float h, std::array<Vec3, 4> c, float zoom, float strength)
      : unit_(std::min(w, h)), c_(c), zoom_(zoom), strength_(strength) {}
  void row(int y, int x, int n, float* out) const override {
    for (int i = 0; i < n; ++i) {
      // Both axes are divided by the shorter side, so the pattern is not stretched. With zoom 0.8
      // at 1920x1080, ux runs to about 1.42 and uy to 0.8.
      const float ux = (x + i + 0.5f) / unit_ * zoom_, uy = (y + 0.5f) / unit_ * zoom_;
      // The added constants read another part of the noise; without them qx and qy would be equal.
      const float qx = fbm(ux, uy), qy = fbm(ux + 5.2f, uy + 1.3f);
      const float rx = fbm(ux + 3 * qx + 1.7f, uy + 3 * qy + 9.2f), ry = fbm(ux + 3 * qx + 8.3f, uy + 3 * qy + 2.8f);
      const float t = fbm(ux + strength_ * rx, uy + strength_ * ry);
      // t mixes the first two colours: 0.45 is midway between 0.2 and 0.7 and gives half of each.
      // The third colour then comes in with the length of q times t, and the fourth with rx, at
      // 60% at most.
      Vec3 col = mix(c_[0], c_[1], smoothstep(0.2f, 0.7f, t));
      col = mix(col, c_[2], smoothstep(0.55f, 0.95f, std::sqrt(qx * qx + qy * qy) * t * 1.6f));
      col = mix(col, c_[3], smoothstep(0.6f, 1.0f, rx) * 0.6f);
      putOpaque(out + 4 * i, col);
    }
  }

 private:
  float unit_;
  std::array<Vec3, 4> c_;
  float zoom_, strength_;
};

// A grid of rounded tiles on a background. `c` holds the background, the usual face and two accent
// faces; padding and corner are fractions of the shorter side.
class BentoKernel final : public RowKernel {
 public:
  BentoKernel(float w, float h, std::array<Vec3, 4> c, float padding, float corner, float shade)
      : w_(w), h_(h), c_(c), shade_(shade) {
    // Must be set before the lines below, which all use it. Adding 0.5 and flooring rounds the
    // counts: 1920x1080 gives 5.33 and 4.0, so 5 by 4 cells of 384x270 pixels, with 12.96 of
    // padding and a radius of 27.
    unit_ = std::min(w, h);
    cellsX_ = std::max(2.0f, std::floor(4 * (w / unit_) * 0.5625f * 1.3333f + 0.5f));
    cellsY_ = std::max(2.0f, std::floor(3 * (h / unit_) * 1.0f * 1.3333f + 0.5f));
    pad_ = unit_ * padding, radius_ = unit_ * corner;
  }
  void row(int y, int x, int n, float* out) const override {
    const float cw = w_ / cellsX_, ch = h_ / cellsY_;
    const float py = y + 0.5f;
    const float idY = std::floor(py / ch);
    const float ly = py - (idY + 0.5f) * ch;
    for (int i = 0; i < n; ++i) {
      const float px = x + i + 0.5f;
      const float idX = std::floor(px / cw);
      const float lx = px - (idX + 0.5f) * cw;
      const float hx = cw * 0.5f - pad_, hy = ch * 0.5f - pad_;
      // Signed distance to the rounded tile's edge: negative inside, zero on the edge, positive
      // outside. At the centre of a 384x270 cell, dx is -152.04 and dy is -95.04, so sdf is -95.04
      // - 27 = -122.04, the distance to the nearest edge.
      const float dx = std::abs(lx) - (hx - radius_), dy = std::abs(ly) - (hy - radius_);
      const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
      const float sdf = std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0f) - radius_;
      // Fades over two pixels across the edge, with one half exactly on it.
      const float inside = 1 - smoothstep(-1, 1, sdf);
      // Hashed from the cell's indices, so all of a tile gets one face. The higher threshold has
      // to be tested first, or the 0.74 test would take its tiles too.
      const float pick = hash(idX + 3.0f, idY + 3.0f);
      Vec3 face = pick > 0.86f ? c_[2] : pick > 0.74f ? c_[3] : c_[1];
      // Shades along y from 1 - shade to 1 + shade: 0.85 to 1.15 for 0.15.
      const float k = 1 - shade_ + 2 * shade_ * (ly / ch + 0.5f);
      face = {face.x * k, face.y * k, face.z * k};
      putOpaque(out + 4 * i, mix(c_[0], face, inside));
    }
  }

 private:
  float w_, h_;
  std::array<Vec3, 4> c_;
  float shade_, unit_, cellsX_, cellsY_, pad_, radius_;
};

Picture kernelPicture(const Rect& r, std::shared_ptr<const RowKernel> k) { return kernel(r, std::move(k)); }

// Guards artCache(). Held for a lookup, an insertion or a count, not while drawing.
std::mutex gArtLock;
std::map<std::string, Picture>& artCache() {
  static std::map<std::string, Picture> pictures;
  return pictures;
}

}  // namespace

// Lengths are in `u`, a hundredth of the shorter side, so a design keeps its proportions at
// different sizes. Both sides must be above zero, since the kernels divide by them.
Picture drawBackdropArt(BackdropArt kind, double W, double H) {
  using A = BackdropArt;
  const Rect r{0, 0, W, H};
  const double u = std::min(W, H) / 100;
  const auto fw = static_cast<float>(W), fh = static_cast<float>(H);
  const Picture base = Picture::color(srgb(baseColor(kind))).cropped(r);
  switch (kind) {
    case A::dots:
      return vignette(tiled(dotTile(3.2 * u, 0.32 * u, {1, 1, 1}, 0.2), base, r), r);
    case A::grid: {
      const double s = 5 * u, t = std::max(0.1 * u, 1.0);
      const Picture line = Picture::color(Color::srgb(0.55, 0.75, 1.0, 0.12));
      // The upright line starts at t, below the level one in the cell's coordinates, so the two
      // translucent strips do not overlap and show a stronger spot at each crossing. The clear
      // square gives the cell its full s by s extent, which sets the spacing when it is tiled.
      const Picture cell = line.cropped({0, 0, s, t})
                               .composited(line.cropped({0, t, t, s - t}))
                               .composited(Picture::color({}).cropped({0, 0, s, s}));
      return vignette(tiled(cell, base, r), r);
    }
    case A::pinstripe: {
      // Turned by 45 degrees before the crop: a crop made first would turn with the stripes and
      // leave corners of the canvas bare.
      const Picture st =
          stripes(kGeneratorCenter, Color::srgb(0.15, 0.16, 0.19), Color::srgb(0.21, 0.22, 0.26), 1.4 * u, 1)
              .transformed(Affine::rotation(M_PI / 4));
      return vignette(st.cropped(r), r);
    }
    case A::checks:
      return checkerboard(kGeneratorCenter, Color::srgb(0.91, 0.86, 0.78), Color::srgb(0.88, 0.82, 0.73), 8 * u, 1)
          .cropped(r);
    case A::paper:
      return tiled(dotTile(2.6 * u, 0.28 * u, {0.35, 0.35, 0.35}, 0.22), base, r);
    case A::aurora:
      return grain(spots(base, r,
                         {{{0.1, 0.85, 0.6}, 0.22, 0.72, 0.85},
                          {{0.35, 0.3, 0.95}, 0.8, 0.62, 0.85},
                          {{0.05, 0.55, 0.75}, 0.52, 0.05, 0.75}}),
                   r, 0.1);
    case A::bloom:
      return grain(spots(base, r,
                         {{{1.0, 0.45, 0.55}, 0.2, 0.25, 0.75},
                          {{1.0, 0.7, 0.35}, 0.88, 0.18, 0.55},
                          {{0.55, 0.3, 0.95}, 0.7, 0.88, 0.65}}),
                   r, 0.1);
    case A::lagoon:
      return grain(spots(base, r,
                         {{{0.45, 0.8, 0.95}, 0.18, 0.82, 0.75},
                          {{0.7, 0.6, 0.98}, 0.86, 0.3, 0.65},
                          {{0.55, 0.95, 0.85}, 0.5, 0.02, 0.55}}),
                   r, 0.1);
    case A::spotlight:
      return grain(spots(base, r, {{{0.36, 0.34, 0.31}, 0.5, 0.62, 1.1}}), r, 0.1);
    case A::sunrise: {
      const Picture sky =
          linearGradient({0, H}, Color::srgb(0.08, 0.1, 0.25), {W, 0}, Color::srgb(0.55, 0.25, 0.45)).cropped(r);
      // Both centres lie just outside the canvas, at negative y, so only part of each glow shows.
      return grain(spots(sky, r, {{{1.0, 0.55, 0.3}, 0.5, -0.05, 0.95}, {{1.0, 0.8, 0.45}, 0.5, -0.1, 0.45}}), r, 0.1);
    }
    case A::grain:
      return grain(
          linearGradient({0, H}, Color::srgb(0.36, 0.25, 0.75), {W, 0}, Color::srgb(0.95, 0.45, 0.55)).cropped(r), r,
          0.3);
    case A::mesh:
      return grain(
          kernelPicture(r, std::make_shared<MeshKernel>(
                               fw, fh,
                               std::array<Vec3, 4>{kernelColor({1.0, 0.72, 0.62}), kernelColor({0.78, 0.66, 1.0}),
                                                   kernelColor({0.55, 0.8, 1.0}), kernelColor({0.62, 0.95, 0.8})},
                               0.08f)),
          r, 0.1);
    case A::silk:
      return grain(
          kernelPicture(r, std::make_shared<WarpKernel>(
                               fw, fh,
                               std::array<Vec3, 4>{kernelColor({0.12, 0.05, 0.3}), kernelColor({0.45, 0.2, 0.85}),
                                                   kernelColor({1.0, 0.45, 0.7}), kernelColor({0.3, 0.55, 1.0})},
                               0.8f, 2.5f)),
          r, 0.1);
    case A::liquid:
      return grain(
          kernelPicture(r, std::make_shared<WarpKernel>(
                               fw, fh,
                               std::array<Vec3, 4>{kernelColor({0.02, 0.12, 0.14}), kernelColor({0.05, 0.45, 0.45}),
                                                   kernelColor({0.7, 0.95, 0.35}), kernelColor({0.1, 0.7, 0.65})},
                               0.8f, 2.5f)),
          r, 0.1);
    case A::bento:
      return kernelPicture(r, std::make_shared<BentoKernel>(
                                  fw, fh,
                                  std::array<Vec3, 4>{kernelColor({0.08, 0.08, 0.1}), kernelColor({0.2, 0.21, 0.26}),
                                                      kernelColor({0.36, 0.28, 0.75}), kernelColor({0.95, 0.45, 0.55})},
                                  0.012f, 0.025f, 0.15f));
  }
  return base;
}

std::string backdropArtKey(BackdropArt kind, double width, double height) {
  // Fractions are dropped: 1920.4 and 1920 share a key.
  return fmt::format("{}-{}x{}", toText(kind), static_cast<long long>(width), static_cast<long long>(height));
}

Picture backdropArtImage(BackdropArt kind, double width, double height) {
  const bool small = width * height <= kArtCacheLargestPixels;
  const std::string key = backdropArtKey(kind, width, height);
  if (small) {
    std::lock_guard lock(gArtLock);
    if (auto it = artCache().find(key); it != artCache().end()) return it->second;
  }
  const Rect r{0, 0, width, height};
  // Drawn without the lock, so other threads are not held up. Two that miss the same key may both
  // draw it; the later insertion replaces an equal picture.
  const Picture image = rasterized(drawBackdropArt(kind, width, height).cropped(r));
  if (small) {
    std::lock_guard lock(gArtLock);
    artCache().insert_or_assign(key, image);
  }
  return image;
}

std::size_t backdropArtCacheCount() {
  std::lock_guard lock(gArtLock);
  return artCache().size();
}

// Kept by kind alone, since the size is fixed at 320x200.
QImage backdropArtPreview(BackdropArt kind) {
  static std::map<BackdropArt, QImage> previews;  // main thread only
  if (auto it = previews.find(kind); it != previews.end()) return it->second;
  const QImage image = toQImage(render(backdropArtImage(kind, 320, 200), IRect{0, 0, 320, 200}));
  previews.emplace(kind, image);
  return image;
}

std::filesystem::path copyBackgroundPicture(const std::filesystem::path& source, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError(fmt::format("Could not make the folder {}: {}.", folder.string(), ec.message()), ec.value());
  // Eight characters of a random id keep sources with the same file name apart. Should the name
  // exist all the same, copy_file() without an overwrite option reports an error, and the existing
  // file is left as it was.
  const fs::path destination = folder / (randomUUID().substr(0, 8) + "-" + source.filename().string());
  fs::copy_file(source, destination, ec);
  if (ec) throw FileError(fmt::format("Could not copy {}: {}.", source.filename().string(), ec.message()), ec.value());
  return destination;
}

}  // namespace brevanto
