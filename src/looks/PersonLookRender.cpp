#include "looks/PersonLookRender.h"

#include <algorithm>
#include <cmath>

#include "model/analysis/Sentences.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

using picture::Picture;
using picture::Rect;

constexpr double kDrawn = 0.001;

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// A radius or sigma from a stored value: never past the canvas (beyond it nothing
// more changes, and an unbounded one means an unbounded render).
double capped(double v, double longerSide) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return std::min(v, longerSide);
}

Picture solid(const std::string& hex, const Rect& canvas) {
  const auto rgb = hexRGB(hex).value_or(std::array<double, 3>{1, 1, 1});
  return Picture::color(picture::Color::srgb(rgb[0], rgb[1], rgb[2])).cropped(canvas);
}

}  // namespace

Picture outlineRing(const Picture& matte, double radius, const Rect& canvas) {
  radius = capped(radius, std::max(canvas.width, canvas.height));
  const Picture widened = picture::morphologyMaximum(matte.clampedToExtent(), radius).cropped(canvas);
  return picture::blend(picture::BlendMode::multiply, picture::invertColors(matte), widened).cropped(canvas);
}

namespace {

// The ring of outlineRing made on block means of k pixels. A disc reaches whole
// pixels, and whole small pixels are k full ones: the reach the full-size disc has is
// made as a mix of the two whole small reaches about it, so the halo keeps its
// strength.
Picture smallRing(const Picture& small, double radius, int k) {
  const Rect canvas = small.extent();
  const double reach = std::floor(capped(radius, std::max(canvas.width, canvas.height) * k)) / k;
  const double low = std::floor(reach), part = reach - low;
  const Picture clamped = small.clampedToExtent();
  Picture widened = picture::morphologyMaximum(clamped, low).cropped(canvas);
  if (part > 0)
    widened = picture::dissolve(widened, picture::morphologyMaximum(clamped, low + 1).cropped(canvas), part);
  return picture::blend(picture::BlendMode::multiply, picture::invertColors(small), widened).cropped(canvas);
}

}  // namespace

Picture darkenBackground(const Picture& image, double stops, double saturation) {
  Picture out = picture::exposureAdjust(image, -stops);
  if (saturation != 1) out = picture::colorControls(out, 0, 1, saturation);
  return out;
}

Picture noir(const Picture& image) { return picture::colorControls(image, 0, 1.1, 0); }

PersonLookSizes personLookSizes(const PersonLook& look, double height, double longerSide) {
  const double u = height / 1080;
  const double outline = clamp01(look.outline), glow = clamp01(look.glow);
  return {
      .outlineRadius = capped(std::max(u * 22 * outline, 1.5), longerSide),
      .glowRadius = capped(std::max(18 * u, 3.0), longerSide),
      .glowSigma = capped((0.5 + glow) * 26 * u, longerSide),
  };
}

Picture renderPersonLook(const Picture& frame, const PersonLook& look, const Picture& matte, double width,
                         double height, double atMs) {
  const Rect canvas{0, 0, width, height};
  const PersonLookSizes sizes = personLookSizes(look, height, std::max(width, height));
  const double s = look.spotlightStrength(atMs);
  const double g = clamp01(look.glow);
  const double outline = clamp01(look.outline);

  Picture p = frame;
  switch (look.background) {
    case PersonLook::Background::none:
      break;
    case PersonLook::Background::mono:
      p = noir(p);
      break;
    case PersonLook::Background::dim:
      p = darkenBackground(p, 0.9, 0.6);
      break;
  }
  if (s > kDrawn) p = darkenBackground(p, 1.6 * s, 1 - 0.5 * s);
  if (g > kDrawn) p = darkenBackground(p, 0.6 * g, 1);

  Picture composite = frame;
  if (look.background != PersonLook::Background::none || s > kDrawn || g > kDrawn)
    composite = picture::blendWithMask(frame, p.cropped(canvas), matte).cropped(canvas);

  if (g > kDrawn) {
    // The halo is soft: the ring is made and blurred on block means of the matte, a
    // small part of its pixels, and drawn back up.
    // The ring is sharper than the blur: its blocks are kept to a quarter of its reach.
    const picture::SoftBlurScale scale =
        picture::softBlurScale(sizes.glowSigma, matte.extent(), static_cast<int>(sizes.glowRadius / 4));
    const Picture small = picture::softBlurReduced(matte, scale);
    const Picture ring =
        scale.k > 1 ? smallRing(small, sizes.glowRadius, scale.k) : outlineRing(matte, sizes.glowRadius, canvas);
    // The gain is linear on premultiplied pixels: given on the small picture.
    picture::ColorMatrix gain;
    const auto k = static_cast<float>(1.6 * g);
    gain.r = {k, 0, 0, 0};
    gain.g = {0, k, 0, 0};
    gain.b = {0, 0, k, 0};
    const Picture halo =
        picture::softBlurEnlarged(picture::colorMatrix(picture::softBlurSmall(ring, scale), gain), scale, canvas);
    const Picture black = Picture::color(picture::Color::linear(0, 0, 0)).cropped(canvas);
    const Picture outside = picture::blendWithMask(halo, black, picture::invertColors(matte)).cropped(canvas);
    composite = picture::blendWithMask(solid(look.glowColor, canvas), composite, outside).cropped(canvas);
  }
  if (outline > kDrawn) {
    const Picture ring = outlineRing(matte, sizes.outlineRadius, canvas);
    composite = picture::blendWithMask(solid(look.outlineColor, canvas), composite, ring).cropped(canvas);
  }
  return composite;
}

std::vector<PersonLook::Window> spotlightWindows(std::span<const Word> words, const TakeMoments& moments) {
  const auto sentences = sentenceRanges(words, 1200, 500, 12000);
  std::vector<WordRange> candidates;
  if (moments.hook) candidates.push_back(moments.hook->words);
  for (const auto& phrase : moments.keyPhrases) {
    const int first = phrase.words.first;
    const auto it =
        std::ranges::find_if(sentences, [&](const WordRange& r) { return r.first <= first && first <= r.last; });
    if (it != sentences.end()) candidates.push_back(*it);
  }
  std::vector<PersonLook::Window> out;
  const int count = static_cast<int>(words.size());
  for (const WordRange& c : candidates) {
    if (c.last >= count || c.first < 0 || c.first > c.last) continue;
    const PersonLook::Window w{words[static_cast<std::size_t>(c.first)].startMs,
                               words[static_cast<std::size_t>(c.last)].endMs};
    const bool overlaps =
        std::ranges::any_of(out, [&](const PersonLook::Window& o) { return w.toMs > o.fromMs && o.toMs > w.fromMs; });
    if (!overlaps) out.push_back(w);
  }
  std::ranges::stable_sort(out, {}, &PersonLook::Window::fromMs);
  if (out.size() > 8) out.resize(8);
  return out;
}

}  // namespace brevanto
