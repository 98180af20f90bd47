/*
 * Moves the person look to and from JSON through two field tables, parses its colours, and reduces
 * a look to a form fit for drawing. Decoding, encoding and streaming share the tables, so a field
 * entered there takes part in all three. sanitized() works on a copy, using hexRGB to judge
 * colours and isNeutral for the final verdict.
 */
#include "model/looks/PersonLook.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kWindowFields = std::tuple{
    field("fromMs", &PersonLook::Window::fromMs),
    field("toMs", &PersonLook::Window::toMs),
};

const auto kPersonLookFields = std::tuple{
    field("outline", &PersonLook::outline),
    field("outlineColor", &PersonLook::outlineColor),
    field("glow", &PersonLook::glow),
    field("glowColor", &PersonLook::glowColor),
    field("background", &PersonLook::background),
    field("effectBehind", &PersonLook::effectBehind),
    field("spotlight", &PersonLook::spotlight),
};

// A strength that is not a number draws nothing rather than everything.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

PersonLook::Window PersonLook::Window::fromJson(const Json& j) { return decodeFields<Window>(j, kWindowFields); }
Json PersonLook::Window::toJson() const { return encodeFields(*this, kWindowFields); }
void PersonLook::Window::writeJson(JsonWriter& out) const { writeFields(out, *this, kWindowFields); }

PersonLook PersonLook::fromJson(const Json& j) { return decodeFields<PersonLook>(j, kPersonLookFields); }
Json PersonLook::toJson() const { return encodeFields(*this, kPersonLookFields); }
void PersonLook::writeJson(JsonWriter& out) const { writeFields(out, *this, kPersonLookFields); }

std::optional<std::array<double, 3>> hexRGB(std::string_view text) {
  // Number signs and spaces come off both ends; anything else (a tab, a sign) stays
  // and makes the text unreadable.
  auto trimmed = [](char c) { return c == '#' || c == ' '; };
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  if (text.size() != 6) return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
    return std::nullopt;
  auto digit = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  };
  std::array<double, 3> rgb{};
  // "FF8000" gives 255/255 = 1, 128/255 = about 0.502, and 0.
  for (int i = 0; i < 3; ++i) rgb[i] = (digit(text[2 * i]) * 16 + digit(text[2 * i + 1])) / 255.0;
  return rgb;
}

bool PersonLook::isNeutral() const {
  // The negated comparisons make a NaN strength count as drawing nothing.
  return !(outline > 0.001) && !(glow > 0.001) && background == Background::none && !effectBehind && spotlight.empty();
}

std::optional<PersonLook> PersonLook::sanitized() const {
  PersonLook out = *this;
  if (!hexRGB(out.outlineColor)) out.outlineColor = std::string(kOutlineColor);
  if (!hexRGB(out.glowColor)) out.glowColor = std::string(kGlowColor);
  // Negated so that a window with a NaN bound goes too; the sort below needs starts that can be
  // ordered.
  std::erase_if(out.spotlight, [](const Window& w) { return !(w.toMs > w.fromMs); });
  std::ranges::stable_sort(out.spotlight, {}, &Window::fromMs);
  out.outline = clamp01(out.outline);
  out.glow = clamp01(out.glow);
  // Tested last, once infinite strengths have become 0 and empty windows no longer count as a
  // spotlight.
  if (out.isNeutral()) return std::nullopt;
  return out;
}

double PersonLook::spotlightStrength(double t) const {
  double best = 0;
  for (const Window& w : spotlight) {
    if (!(w.fromMs - kSpotlightFadeMs < t && t < w.toMs + kSpotlightFadeMs)) continue;
    // The nearer edge decides: for a window from 1000 to 2000 at t = 800, min(1450, 50) / 250 =
    // 0.2, which the smoothing below turns into 0.104.
    const double s = std::clamp(
        std::min(w.toMs + kSpotlightFadeMs - t, t - w.fromMs + kSpotlightFadeMs) / kSpotlightFadeMs, 0.0, 1.0);
    // The strongest window wins; a sum over overlapping windows could pass 1.
    best = std::max(best, s * s * (3 - 2 * s));
  }
  return best;
}

}  // namespace brevanto
