/*
 * Draws a grade as a chain of lazy picture steps: applyGrade takes the extent of its input once
 * and hands it to applyVignette and then applyFilmEffects, which crop their results back to it so
 * blurs and shifts never enlarge the picture. The colour cube is baked separately by
 * gradeColorCube and passed in, so one bake can serve many frames. The only shared state is the
 * atomic bake counter.
 */
#include "looks/GradeLook.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "picture/ThreadPool.h"

namespace brevanto {

namespace {

std::atomic<std::size_t> bakes{0};

// Negative amounts pass through, so callers test for > 0 first; an infinite amount passes that
// test and then counts as 0 here.
double upTo1(double v) { return std::isfinite(v) ? std::min(v, 1.0) : 0.0; }

float f(double v) { return static_cast<float>(v); }

picture::Picture channel(const picture::Picture& p, int which) {
  picture::ColorMatrix m;
  m.r = {which == 0 ? 1.0f : 0.0f, 0, 0, 0};
  m.g = {0, which == 1 ? 1.0f : 0.0f, 0, 0};
  m.b = {0, 0, which == 2 ? 1.0f : 0.0f, 0};
  return picture::colorMatrix(p, m);
}

}  // namespace

std::shared_ptr<const picture::ColorCube> gradeColorCube(const Grade& grade, const CubeLUT* lut, const CubeLUT* input) {
  // Relaxed order is enough because the number is only a count and no other data is published
  // through it.
  bakes.fetch_add(1, std::memory_order_relaxed);
  auto cube = std::make_shared<picture::ColorCube>();
  cube->size = Grade::kCubeSize;
  constexpr int n = Grade::kCubeSize;
  // Sized before the slices run, since the workers write through a raw pointer that a later resize
  // would invalidate.
  cube->rgb.resize(3 * static_cast<std::size_t>(n) * n * n);
  // Blue slices side by side: a build waits for its cubes.
  picture::ThreadPool::shared().parallelFor(
      n, 2, [&](int begin, int end) { grade.bakeCubeSlices(lut, input, begin, end, cube->rgb.data()); });
  cube->srgbEncoded = true;
  return cube;
}

std::size_t gradeCubeBakes() { return bakes.load(std::memory_order_relaxed); }

picture::Picture applyVignette(const picture::Picture& picture, const picture::Rect& e, double amount) {
  // Written as a negation so that NaN also leaves the picture as it is.
  if (!(amount > 0) || e.isEmpty()) return picture;
  // A corner lies at half the diagonal, beyond the 0.42 used here, so it gets the full darkening.
  // For 1920 x 1080 the fade runs from about 370 to 925 pixels from the centre.
  const double radius = std::hypot(e.width, e.height) * 0.42;
  const double intensity = upTo1(amount) * 0.9;
  constexpr double kFalloff = 0.6;
  // White where the picture stays, black where it is darkened the most.
  const picture::Picture mask =
      picture::radialGradient({e.x + e.width / 2, e.y + e.height / 2}, radius * (1 - kFalloff), radius,
                              picture::Color::linear(1, 1, 1), picture::Color::linear(0, 0, 0));
  picture::ColorMatrix dark;
  // An amount of 1 leaves a tenth of the light at the corners, 0.5 leaves 0.55.
  const float k = f(1 - intensity);
  dark.r = {k, 0, 0, 0}, dark.g = {0, k, 0, 0}, dark.b = {0, 0, k, 0};
  return picture::blendWithMask(picture, picture::colorMatrix(picture, dark), mask).cropped(e);
}

picture::Picture applyFilmEffects(const picture::Picture& input, const picture::Rect& e, double grain, double bloom,
                                  double aberration, double seconds) {
  picture::Picture p = input;
  if (e.isEmpty()) return p;
  const double m = std::min(e.width, e.height);
  if (bloom > 0) {
    // Where the blurred picture is brighter than a pixel, that light spills onto it.
    const picture::Picture glow = picture::gaussianBlur(p.clampedToExtent(), 0.02 * m).cropped(e);
    const picture::Picture lit = picture::blend(picture::BlendMode::lighten, glow, p);
    p = picture::dissolve(p, lit, upTo1(bloom) * 0.9).cropped(e);
  }
  if (aberration > 0) {
    // At most 4.32 pixels on a 1080 pixel short side. The edge is repeated below so the shifted
    // copies leave no gap at the sides.
    const double shift = m * 0.004 * upTo1(aberration);
    const picture::Picture clamped = p.clampedToExtent();
    const picture::Picture red = channel(clamped, 0).translated(shift, 0);
    const picture::Picture green = channel(clamped, 1);
    const picture::Picture blue = channel(clamped, 2).translated(-shift, 0);
    const picture::Picture rg = picture::blend(picture::BlendMode::lighten, red, green);
    // Each copy is zero outside its own channel, so taking the lighter value puts the three
    // together without mixing them.
    p = picture::blend(picture::BlendMode::lighten, rg, blue).cropped(e);
  }
  if (grain > 0) {
    const double a = upTo1(grain) * 0.35;
    // The grain changes 24 times a second and holds in between. At 1.5 seconds the frame is 36 and
    // the offsets are 964 and 1588: whole numbers, which keep the noise on the pixel grid, and
    // below 4096 however long the output runs.
    const double frame = std::isfinite(seconds) ? std::floor(seconds * 24) : 0;
    const double ox = std::fmod(937 * frame, 4096.0), oy = std::fmod(613 * frame, 4096.0);
    picture::ColorMatrix grey;
    grey.r = grey.g = grey.b = {f(a), 0, 0, 0};
    // Centres the grey on 0.5, which an overlay leaves unchanged, so grain lightens as much as it
    // darkens. At full amount noise of 0 to 1 becomes 0.325 to 0.675.
    const float bias = f(0.5 - 0.5 * a);
    grey.bias = {bias, bias, bias, 0};
    const picture::Picture noise = picture::colorMatrix(picture::randomNoise().translated(-ox, -oy), grey)
                                       .translated(std::round(e.x), std::round(e.y))
                                       .cropped(e);
    p = picture::blend(picture::BlendMode::overlay, noise, p).cropped(e);
  }
  return p;
}

picture::Picture applyGrade(const picture::Picture& picture, const Grade& grade,
                            const std::shared_ptr<const picture::ColorCube>& cube, double seconds) {
  if (grade.isNeutral()) return picture;
  const picture::Rect e = picture.extent();
  picture::Picture p = picture;
  if (cube && grade.needsCube()) p = picture::colorCube(p, cube);
  p = applyVignette(p, e, grade.vignette);
  const double grain = grade.grain.value_or(0), bloom = grade.bloom.value_or(0),
               aberration = grade.aberration.value_or(0);
  if (grain > 0 || bloom > 0 || aberration > 0) p = applyFilmEffects(p, e, grain, bloom, aberration, seconds);
  return p;
}

}  // namespace brevanto
