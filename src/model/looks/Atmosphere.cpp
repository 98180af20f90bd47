/*
 * Reads, writes and tidies an edit's atmosphere, and tells how strongly it acts at a given time.
 * One field table serves decoding, the JSON value and the streamed writer, so the three share
 * their keys. Decoding applies no limits of its own; sanitized() does that as a separate step, and
 * shows() builds on pullStrength().
 */
#include "model/looks/Atmosphere.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kAtmosphereFields = std::tuple{
    field("fog", &Atmosphere::fog),
    field("light", &Atmosphere::light),
    field("color", &Atmosphere::color),
    field("pulls", &Atmosphere::pulls),
};

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

Atmosphere Atmosphere::fromJson(const Json& j) { return decodeFields<Atmosphere>(j, kAtmosphereFields); }
Json Atmosphere::toJson() const { return encodeFields(*this, kAtmosphereFields); }
void Atmosphere::writeJson(JsonWriter& out) const { writeFields(out, *this, kAtmosphereFields); }

std::optional<Atmosphere> Atmosphere::sanitized() const {
  Atmosphere out = *this;
  if (!hexRGB(out.color)) {
    out.color = "#FFFFFF";
  } else {
    for (char& c : out.color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::vector<PersonLook::Window> windows = pulls.value_or(std::vector<PersonLook::Window>{});
  // The negated comparison drops empty and reversed windows, and also one whose bound is not a
  // number, which would upset the sort below.
  std::erase_if(windows, [](const PersonLook::Window& w) { return !(w.toMs > w.fromMs); });
  std::ranges::stable_sort(windows, {}, &PersonLook::Window::fromMs);
  out.pulls = windows.empty() ? std::nullopt : std::optional(std::move(windows));
  out.fog = clamp01(out.fog);
  out.light = clamp01(out.light);
  // The same 0.001 threshold as in shows(): fog 0.0005 with no light and no pulls counts as
  // nothing.
  if (out.fog <= 0.001 && out.light <= 0.001 && !out.pulls) return std::nullopt;
  return out;
}

double Atmosphere::pullStrength(double atMs) const {
  if (!pulls) return 0;
  // Copies the pulls into a temporary person look, so that they follow the same strength curve as
  // its spotlight.
  return PersonLook{.spotlight = *pulls}.spotlightStrength(atMs);
}

bool Atmosphere::shows(double atMs) const { return fog > 0.001 || light > 0.001 || pullStrength(atMs) > 0.001; }

}  // namespace brevanto
