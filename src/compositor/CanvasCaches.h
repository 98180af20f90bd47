#pragma once
// Thread: the compositor's serial queue; not shared between threads. The canvas's
// backdrop and its base (the backdrop with the screen frame's shadow and a clear
// hole for the screen) rendered once per style and size and reused for every frame.
// Each cache holds one entry; a frame with another style or size replaces it.

#include <functional>
#include <optional>
#include <string>

#include "model/looks/CanvasStyle.h"
#include "picture/Picture.h"

namespace brevanto {

// A canvas's backdrop and base drawn before the frames that show them (beside the
// build of a preview), under their keys; an empty key for one not drawn.
struct DrawnCanvas {
  std::string backdropKey, baseKey;
  picture::Picture backdrop, base;
};

class CanvasCaches {
 public:
  // Renders a drawing into a bitmap picture; nothing when that fails, in which case
  // the drawing itself is kept.
  using Rasterize = std::function<std::optional<picture::Picture>(const picture::Picture&)>;

  CanvasCaches();
  explicit CanvasCaches(Rasterize rasterize);

  // The backdrop over (0, 0, width, height); `picture` is the backdrop's picture
  // when it is one (the plan's).
  picture::Picture backdropImage(const CanvasStyle& style, double width, double height,
                                 const std::optional<picture::Picture>& picture = std::nullopt);
  // The base over (0, 0, canvas width, canvas height), for a screen picture of the
  // given size.
  picture::Picture baseImage(const CanvasStyle& style, CanvasStyle::Size screen, CanvasStyle::Size canvas,
                             const std::optional<picture::Picture>& picture = std::nullopt);

  // Takes what was drawn before as the cache of each that holds nothing yet.
  void take(const DrawnCanvas& drawn);
  // The backdrop and, unless the screen fills the canvas, the base of a style and
  // size, drawn now (as the caches draw them); the backdrop's picture is not read.
  static DrawnCanvas draw(const CanvasStyle& style, CanvasStyle::Size screen, CanvasStyle::Size canvas);

  // How many times each was drawn (and rendered) anew.
  int backdropDraws() const { return backdropDraws_; }
  int baseDraws() const { return baseDraws_; }

  static std::string backdropKey(const CanvasStyle& style, double width, double height);
  static std::string baseKey(const CanvasStyle& style, CanvasStyle::Size screen, CanvasStyle::Size canvas);

 private:
  struct Entry {
    std::string key;
    picture::Picture image;
  };
  picture::Picture keep(const picture::Picture& drawing);

  Rasterize rasterize_;
  std::optional<Entry> backdropCache_;
  std::optional<Entry> baseCache_;
  int backdropDraws_ = 0;
  int baseDraws_ = 0;
};

}  // namespace brevanto
