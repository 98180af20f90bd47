#include "looks/PersonMatte.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <utility>

#include "looks/PictureImages.h"
#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {

namespace {

// Background pictures kept decoded, newest first.
constexpr std::size_t kKeptBackgroundPictures = 4;
// Files that could not be read, remembered as they stood then, so that a picture
// the camera's effect asks for on every frame is not read again until it changes.
constexpr std::size_t kRememberedUnreadable = 8;
// The longest side a background picture is decoded at.
constexpr int kBackgroundPictureSide = 4096;
// The blurred background's weight never falls below this, so the division stays finite.
constexpr float kLeastWeight = 0.002f;

// Colours divided by their own opacity, held at kLeastWeight or more; opaque.
class DivideByOpacityNode : public picture::Node {
 public:
  explicit DivideByOpacityNode(picture::NodePtr input) : Node(input->extent(), {input}) {}
  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const float* c = in.fetch(0, y, x, n, out);
    for (int i = 0; i < 4 * n; i += 4) {
      const float k = 1 / std::max(c[i + 3], kLeastWeight);
      out[i] = c[i] * k, out[i + 1] = c[i + 1] * k, out[i + 2] = c[i + 2] * k, out[i + 3] = 1;
    }
  }
  picture::NodePtr withInputs(std::vector<picture::NodePtr> inputs) const override {
    return std::make_shared<DivideByOpacityNode>(inputs[0]);
  }
};

// A grey mask read in place as a picture: each row made from the mask's own floats
// when asked, so a frame's matte is never copied into a picture of four channels.
class GreyMaskNode : public picture::Node {
 public:
  GreyMaskNode(std::shared_ptr<const GreyMask> mask, int x, int y)
      : Node({double(x), double(y), double(mask->width), double(mask->height)}, {}),
        mask_(std::move(mask)),
        x_(x),
        y_(y) {}
  void row(const picture::RowInputs&, int y, int x, int n, float* out) const override {
    // Rows are stored top first; the picture's rows count from the bottom.
    const float* in = mask_->values.data() + std::size_t(mask_->height - 1 - (y - y_)) * mask_->width + (x - x_);
    for (int i = 0; i < n; ++i, out += 4) out[0] = out[1] = out[2] = in[i], out[3] = 1;
  }

 private:
  std::shared_ptr<const GreyMask> mask_;
  int x_, y_;
};

}  // namespace

picture::Picture applyCameraBackground(const CameraBackground& background, const picture::Picture& frame,
                                       const picture::Picture& matte) {
  if (background.isNone()) return frame;
  return picture::blendWithMask(frame, cameraBackdrop(background, frame, matte), matte);
}

picture::Picture cameraBackdrop(const CameraBackground& background, const picture::Picture& frame,
                                const picture::Picture& matte) {
  const auto& value = background.value;
  if (background.isNone()) return {};
  const picture::Rect E = frame.extent();
  picture::Picture B;
  if (const auto* c = std::get_if<CameraBackground::Colour>(&value)) {
    // A stored colour may stand outside 0..1; it is drawn at the nearest one.
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    B = picture::Picture::color(picture::Color::srgb(unit(c->red), unit(c->green), unit(c->blue))).cropped(E);
  } else if (const auto* g = std::get_if<CameraBackground::Gradient>(&value)) {
    const GradientColors colours = gradientColors(g->preset);
    const auto [r0, g0, b0] = colours.first;
    const auto [r1, g1, b1] = colours.second;
    B = picture::linearGradient({E.x, E.y + E.height}, picture::Color::srgb(r0, g0, b0), {E.x + E.width, E.y},
                                picture::Color::srgb(r1, g1, b1))
            .cropped(E);
  } else if (const auto* i = std::get_if<CameraBackground::Image>(&value)) {
    if (const auto p = loadBackgroundPicture(i->path)) B = aspectFill(*p, E);
  }
  if (B.isEmpty()) B = blurBehindPerson(frame, matte, backgroundBlurRadius(E.height));
  return B;
}

bool backdropFollowsFrame(const CameraBackground& background) {
  const auto& value = background.value;
  if (std::holds_alternative<CameraBackground::Colour>(value) ||
      std::holds_alternative<CameraBackground::Gradient>(value))
    return false;
  if (const auto* i = std::get_if<CameraBackground::Image>(&value)) return !loadBackgroundPicture(i->path);
  return !background.isNone();
}

double backgroundBlurRadius(double height) { return std::max(height / 30, 8.0); }

picture::Picture blurBehindPerson(const picture::Picture& frame, const picture::Picture& matte, double radius) {
  const picture::Rect E = frame.extent();
  // Made at half size, rounded up: an odd side's last half pixel is its one full
  // pixel, the edge repeated to make the pair (halving the odd side itself would
  // drop that pixel and leave the half picture's edge half a pixel wide).
  const picture::Rect whole{E.x, E.y, 2 * std::ceil(E.width / 2), 2 * std::ceil(E.height / 2)};
  const auto pairs = [&](const picture::Picture& p) { return whole == E ? p : p.clampedToExtent().cropped(whole); };
  const auto half = picture::Affine::scale(0.5, 0.5);
  const picture::Picture blurred =
      maskedBlur(picture::resampled(pairs(frame), half), picture::resampled(pairs(matte), half), radius / 2);
  const picture::Rect b = blurred.extent();
  if (!(b.width > 0) || !(b.height > 0)) return frame;
  // Drawn back up with the half picture's edge pixels repeated outward, so the
  // outermost full pixels are mixed from the blur alone and stay opaque.
  return blurred.clampedToExtent()
      .transformed(picture::Affine::scale(whole.width / b.width, whole.height / b.height))
      .cropped(E);
}

picture::Picture maskedBlur(const picture::Picture& frame, const picture::Picture& matte, double sigma) {
  const picture::Rect E = frame.extent();
  picture::ColorMatrix invert;
  invert.r = {-1, 0, 0, 0}, invert.g = {0, -1, 0, 0}, invert.b = {0, 0, -1, 0};
  invert.bias = {1, 1, 1, 0};
  const picture::Picture inverse = picture::colorMatrix(matte, invert);
  // The background's colours weighted by how much background each pixel is, with
  // that weight as their opacity: one blur gives the weighted sums and, in the
  // opacity, the sums of the weights to divide them by.
  const picture::Picture backgroundOnly = picture::blendWithMask(frame, {}, inverse);
  return divideByOpacity(picture::gaussianBlur(backgroundOnly.clampedToExtent(), sigma).cropped(E));
}

picture::Picture divideByOpacity(const picture::Picture& weighted) {
  if (weighted.isEmpty()) return weighted;
  return picture::Picture(std::make_shared<DivideByOpacityNode>(weighted.node()));
}

double matteShrinkRadius(double height) { return std::max(height / 540, 1.0); }

picture::Picture maskPicture(const GreyMask& mask, double x, double y) {
  if (mask.width <= 0 || mask.height <= 0) return {};
  picture::Raster r({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), mask.width, mask.height},
                    picture::Raster::Uninitialized{});
  for (int row = 0; row < mask.height; ++row) {
    float* out = r.row(r.bounds().y + mask.height - 1 - row);
    const float* in = mask.values.data() + static_cast<std::size_t>(row) * mask.width;
    for (int i = 0; i < mask.width; ++i, out += 4) out[0] = out[1] = out[2] = in[i], out[3] = 1;
  }
  return picture::Picture::raster(std::move(r));
}

GreyMask refinedPersonMask(const GreyMask& mask, const RgbaView& guide, double scale, double height) {
  GreyMask out;
  refinedPersonMask(mask, guide, scale, height, out);
  return out;
}

void refinedPersonMask(const GreyMask& mask, const RgbaView& guide, double scale, double height, GreyMask& out) {
  const double s = scale > 0 ? scale : 1;
  const double r = matteShrinkRadius(height);
  refineMask(mask, guide, r * s, 0.8 * r * s, out);
}

picture::Picture refinePersonMask(const GreyMask& mask, const RgbaView& guide, double scale,
                                  const picture::Rect& extent) {
  auto refined = std::make_shared<const GreyMask>(refinedPersonMask(mask, guide, scale, extent.height));
  if (refined->width <= 0 || refined->height <= 0) return {};
  const bool sameSize = refined->width == extent.width && refined->height == extent.height;
  if (sameSize && extent.x == std::floor(extent.x) && extent.y == std::floor(extent.y))
    // Already in place: read where it lies, with no resampling between.
    return picture::Picture(std::make_shared<GreyMaskNode>(std::move(refined), int(extent.x), int(extent.y)));
  const picture::Picture small(std::make_shared<GreyMaskNode>(std::move(refined), 0, 0));
  const picture::Rect b = small.extent();
  const picture::Affine fit = picture::Affine::scale(extent.width / b.width, extent.height / b.height)
                                  .followedBy(picture::Affine::translation(extent.x, extent.y));
  const picture::Picture full =
      sameSize ? small.translated(extent.x, extent.y) : small.clampedToExtent().transformed(fit);
  return full.cropped(extent);
}

std::optional<picture::Picture> loadBackgroundPicture(const std::filesystem::path& path) {
  static std::mutex mutex;
  static std::list<std::pair<std::filesystem::path, picture::Picture>> kept;
  if (path.empty()) return std::nullopt;
  {
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->first == path) {
        kept.splice(kept.begin(), kept, it);
        return kept.front().second;
      }
  }
  // What the file is now (none at all, or its size, time and inode): the same as
  // when it last failed to read means it fails again.
  struct Standing {
    bool exists = false;
    long long size = 0, seconds = 0, nanoseconds = 0;
    unsigned long long inode = 0;
    bool operator==(const Standing&) const = default;
  };
  static std::list<std::pair<std::filesystem::path, Standing>> unreadable;
  Standing now;
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0)
    now = {true, (long long)st.st_size, (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec,
           (unsigned long long)st.st_ino};
  {
    std::lock_guard lock(mutex);
    for (const auto& [file, standing] : unreadable)
      if (file == path && standing == now) return std::nullopt;
  }
  auto pixels = picture::readPictureFile(path, kBackgroundPictureSide);
  std::lock_guard lock(mutex);
  std::erase_if(unreadable, [&](const auto& u) { return u.first == path; });
  if (!pixels) {
    unreadable.emplace_front(path, now);
    if (unreadable.size() > kRememberedUnreadable) unreadable.pop_back();
    return std::nullopt;
  }
  picture::Picture p = picture::Picture::raster(std::move(*pixels));
  kept.emplace_front(path, p);
  if (kept.size() > kKeptBackgroundPictures) kept.pop_back();
  return p;
}

}  // namespace brevanto
