/*
 * Reads and writes capture targets as JSON, resolves them to a filter plus geometry, and hashes
 * them. One table of cases serves both JSON directions, so the keys can't drift apart. Resolving
 * searches the content passed in and nothing else, so its answer is only as fresh as that list; an
 * id missing from it throws. Hashing follows the same variant, folding in the case and then its
 * fields.
 */
#include "capture/screen/CaptureTarget.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// X ids are 32-bit; a number outside that range names nothing.
struct IdCodec {
  static std::uint32_t decode(const Json& j) {
    const std::int64_t v = JsonCodec<std::int64_t>::decode(j);
    // Checked at 64 bits, before the narrowing: 4294967296 would otherwise turn into id 0.
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) throw DecodingError::typeMismatch("a 32-bit id");
    return static_cast<std::uint32_t>(v);
  }
  static Json encode(std::uint32_t v) { return Json(v); }
};

using T = CaptureTarget;
const auto kCases = std::tuple{
    jsonCase<T::Display>("display", std::tuple{field("_0", &T::Display::id, IdCodec{})}),
    jsonCase<T::Window>("window", std::tuple{field("_0", &T::Window::id, IdCodec{})}),
    jsonCase<T::Area>("area",
                      std::tuple{field("display", &T::Area::display, IdCodec{}), field("rect", &T::Area::rect)}),
};

// The reference points into `content`, so it must not outlive it.
const ShareableContent::Display& findDisplay(const ShareableContent& content, std::uint32_t id) {
  const auto it =
      std::find_if(content.displays.begin(), content.displays.end(), [id](const auto& d) { return d.displayID == id; });
  if (it == content.displays.end()) throw CaptureTargetError(CaptureTarget::ResolveError::displayNotFound);
  return *it;
}

void combine(std::size_t& seed, std::size_t value) {
  // The shifted seed makes order count: x 1, y 2 and x 2, y 1 go through different seeds.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// -0 and +0 hash alike, as they compare alike.
std::size_t hashOf(double v) { return std::hash<double>{}(v == 0 ? 0.0 : v); }

}  // namespace

CaptureTarget CaptureTarget::fromJson(const Json& j) {
  return CaptureTarget{decodeCases<decltype(CaptureTarget::value)>(j, kCases)};
}

Json CaptureTarget::toJson() const { return encodeCases(value, kCases); }

CaptureTarget::Resolved CaptureTarget::resolve(const ShareableContent& content, const Exclusions& exclusions) const {
  if (const auto* display = std::get_if<Display>(&value)) {
    const auto& d = findDisplay(content, display->id);
    return Resolved{Filter{Filter::Display{d.displayID, exclusions}}, std::nullopt, d.pixelSize, d.bounds};
  }
  if (const auto* window = std::get_if<Window>(&value)) {
    const auto it = std::find_if(content.windows.begin(), content.windows.end(),
                                 [&](const auto& w) { return w.windowID == window->id; });
    if (it == content.windows.end()) throw CaptureTargetError(ResolveError::windowNotFound);
    // A window is captured whole: the privacy exclusions leave it alone.
    return Resolved{Filter{Filter::Window{it->windowID}}, std::nullopt, {it->frame.width, it->frame.height}, it->frame};
  }
  const auto& area = std::get<Area>(value);
  const auto& d = findDisplay(content, area.display);
  // Pixels per point, taken from the widths and used for both axes: 3840 pixels over 1920 points
  // give 2, so a 100 by 50 area has 200 by 100 native pixels. The floor of 1 keeps a zero width
  // from dividing by zero.
  const double scale = d.pixelSize.width / std::max(1.0, d.bounds.width);
  // The area counts from its display's corner: x 10 on a display that starts at 1920 is 1930 on
  // the root.
  const CaptureGeometry::Rect screen{area.rect.x + d.bounds.x, area.rect.y + d.bounds.y, area.rect.width,
                                     area.rect.height};
  return Resolved{Filter{Filter::Display{d.displayID, exclusions}},
                  area.rect,
                  {area.rect.width * scale, area.rect.height * scale},
                  screen};
}

std::size_t CaptureTarget::hash() const {
  // Starting from the case's index sets display 5 apart from window 5.
  std::size_t seed = value.index();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Area>) {
          combine(seed, v.display);
          // The standardised rectangle: a negative size counts from the other corner.
          CaptureGeometry::Rect r = v.rect;
          // x moves before the sign flips: x 100, width -30 becomes x 70, width 30.
          if (r.width < 0) r.x += r.width, r.width = -r.width;
          if (r.height < 0) r.y += r.height, r.height = -r.height;
          for (const double part : {r.x, r.y, r.width, r.height}) combine(seed, hashOf(part));
        } else {
          combine(seed, v.id);
        }
      },
      value);
  return seed;
}

CaptureTargetError::CaptureTargetError(CaptureTarget::ResolveError error)
    : Error(std::string(error == CaptureTarget::ResolveError::displayNotFound ? kDisplayNotFoundText
                                                                              : kWindowNotFoundText)),
      error_(error) {}

}  // namespace brevanto
