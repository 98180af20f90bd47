#include "looks/Transitions.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "looks/FrameEffects.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

using picture::Picture;

double smooth(double x) { return x * x * (3 - 2 * x); }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

Picture over(const Picture& top, const Picture& bottom) { return top.composited(bottom); }

Picture scaledAbout(const Picture& p, double s, double cx, double cy) {
  return p.transformed(picture::Affine::translation(-cx, -cy)
                           .followedBy(picture::Affine::scale(s, s))
                           .followedBy(picture::Affine::translation(cx, cy)));
}

}  // namespace

Picture fadeImage(const Picture& picture, double factor) {
  const double f = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0.0;
  if (f >= 1) return picture;
  if (f <= 0) return {};
  picture::ColorMatrix m;
  m.a = {0, 0, 0, static_cast<float>(f)};
  return picture::colorMatrix(picture, m);
}

DipOpacities dipOpacities(double progress) {
  const double p = clamp01(std::isnan(progress) ? 0.0 : progress);
  return {smooth(clamp01((0.2 - p) / 0.2)) * (1 - p), (1 - smooth(clamp01((0.8 - p) / 0.8))) * p};
}

Picture renderTransition(Transition::Kind kind, const Picture& A, const Picture& B, double progress, double W,
                         double H) {
  using K = Transition::Kind;
  const double p = clamp01(std::isnan(progress) ? 0.0 : progress);
  const picture::Rect canvas{0, 0, W, H};
  const double tri = 2 * std::min(p, 1 - p);
  Picture out;
  switch (kind) {
    case K::dissolve:
      out = over(fadeImage(B, p), A);
      break;
    case K::dipBlack:
    case K::dipWhite: {
      const double v = kind == K::dipBlack ? 0 : 1;
      const Picture colour = Picture::color(picture::Color::linear(v, v, v)).cropped(canvas);
      const DipOpacities o = dipOpacities(p);
      out = over(fadeImage(B, o.to), over(fadeImage(A, o.from), colour));
      break;
    }
    case K::wipeLeft:
      out = over(B.cropped({(1 - p) * W, 0, p * W, H}), A);
      break;
    case K::wipeRight:
      out = over(B.cropped({0, 0, p * W, H}), A);
      break;
    case K::wipeUp:
      out = over(B.cropped({0, 0, W, p * H}), A);
      break;
    case K::wipeDown:
      out = over(B.cropped({0, (1 - p) * H, W, p * H}), A);
      break;
    case K::pushLeft:
    case K::pushRight: {
      const double d = kind == K::pushLeft ? -1 : 1;
      out = over(B.translated((1 - p) * -d * W, 0), A.translated(p * d * W, 0));
      break;
    }
    case K::zoom: {
      const double s = 1 / std::max(0.02, smooth(clamp01(1 - 2 * p)));
      const Picture zoomed = scaledAbout(A, s, W / 2, H / 2).cropped(canvas);
      out = over(fadeImage(B, 1 - smooth(clamp01(2 - 2 * p))), zoomed);
      break;
    }
    case K::blur: {
      const Picture C = over(fadeImage(B, p), A);
      const double sigma = 0.04 * W * tri;
      out = sigma > 0.5 ? picture::gaussianBlur(C.clampedToExtent(), sigma) : C;
      break;
    }
    case K::pixelate: {
      const Picture& side = p < 0.5 ? A : B;
      const double scale = 1 + 0.06 * std::min(W, H) * smooth(clamp01(tri));
      out = scale > 1.5 ? pixellate(side.clampedToExtent(), {W / 2, H / 2}, scale) : side;
      break;
    }
    case K::circle: {
      const double R = smooth(p) * std::hypot(W, H) * 0.5;
      if (R <= 0.5) {
        out = A;
        break;
      }
      const double feather = std::max(std::hypot(W, H) * 0.5 * 0.01, 2.0);
      const Picture mask = picture::radialGradient({W / 2, H / 2}, std::max(R - feather, 0.0), R,
                                                   picture::Color::linear(1, 1, 1), picture::Color::linear(0, 0, 0))
                               .cropped(canvas);
      out = picture::blendWithMask(B, A, mask);
      break;
    }
    case K::dither:
    case K::halftone:
    case K::ink: {
      const std::string_view name = toText(kind);
      if (auto mask = revealImage(name, smooth(p), W, H))
        out = picture::blendWithMask(B, A, *mask);
      else
        out = over(fadeImage(B, p), A);
      break;
    }
  }
  return out.cropped(canvas);
}

}  // namespace brevanto
