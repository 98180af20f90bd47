#pragma once
// Thread: any for the renders (pure: recipes of their inputs); the preview-mask
// cache on the main thread only. The frame effects drawn over a whole picture
// (ordered dither, halftone dots, text-mode glyphs, a two-ink print, fluted glass,
// big pixels) and the textured masks three transitions reveal with. Each effect but
// the pixels is a per-pixel function in single precision, looked up by name in a
// table made once; the renderer evaluates them row by row over its thread pool.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/looks/FrameEffectLook.h"
#include "picture/Picture.h"

namespace brevanto {

// The effect over (0, 0, width, height); the input itself when the amount is not a
// number, 0 or below, or the kind has no kernel.
picture::Picture renderFrameEffect(const picture::Picture& input, const FrameEffectLook& effect, double width,
                                   double height);

// The parameters the kinds derive from the size and the output (u = min(w, h) / 100).
struct FrameEffectParams {
  float cell = 0;    // dither, halftone, ascii
  float shift = 0;   // riso
  float grain = 0;   // riso
  float ribs = 0;    // glass
  double scale = 0;  // pixel
};
FrameEffectParams frameEffectParams(const FrameEffectLook& effect, double width, double height);

// Whether the kernel of that name ("dither", "reveal_ink", ...) exists.
bool hasEffectKernel(std::string_view name);

// A mask bitmap of width x height, white where the next picture shows, for the
// reveal kinds "dither", "halftone" and "ink" at a progress of 0 to 1; nothing for
// any other kind or a size below one pixel.
std::optional<picture::Picture> revealMask(std::string_view kind, double progress, int width, int height);
// The same mask over (0, 0, width, height), rendered at half size and scaled up.
std::optional<picture::Picture> revealImage(std::string_view kind, double progress, double width, double height);

// Masks for small previews, rendered at four times their size and kept by kind,
// progress in tenths and size; emptied when it passes kPreviewMasks.
class RevealMaskCache {
 public:
  static constexpr std::size_t kPreviewMasks = 300;
  // Previews are small: a side beyond this is refused.
  static constexpr double kLargestPreviewSide = 1024;

  // Nothing for a size or progress that is not finite or out of range (sizes of
  // 1 to kLargestPreviewSide, progress 0 to 1), or a kind that is no reveal.
  std::optional<picture::Picture> mask(std::string_view kind, double progress, double width, double height);
  static std::optional<std::string> key(std::string_view kind, double progress, double width, double height);
  std::size_t size() const { return masks_.size(); }

 private:
  std::map<std::string, picture::Picture> masks_;
};

// The picture in cells of `scale` pixels about a centre, each the colour at its
// middle (CIPixellate).
picture::Picture pixellate(const picture::Picture& input, picture::Point center, double scale);

}  // namespace brevanto
