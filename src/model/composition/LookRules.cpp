#include "model/composition/LookRules.h"

#include <algorithm>
#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

double overlayOpacity(Transition::Kind kind, double progress) {
  if (kind != Transition::Kind::dipBlack && kind != Transition::Kind::dipWhite) return 1;
  const double q = 1 - std::clamp(progress, 0.0, 1.0);
  const double a = std::clamp((q - 0.2) / 0.8, 0.0, 1.0);
  const double b = std::clamp((q - 0.8) / 0.2, 0.0, 1.0);
  auto smooth = [](double u) { return u * u * (3 - 2 * u); };
  return std::min(1.0, (1 - smooth(a)) * (1 - q) + smooth(b) * q);
}

namespace {

void addVariables(CompositionVariables& out, const std::optional<std::string>& primary,
                  const std::optional<std::string>& accent, const std::optional<std::string>& font) {
  if (primary) out["brand-primary"] = *primary;
  if (accent) out["brand-accent"] = *accent;
  if (font) out["brand-font"] = *font;
}

const auto kBrandFields = std::tuple{
    field("primary", &CreatorBrand::primary), field("accent", &CreatorBrand::accent),
    field("font", &CreatorBrand::font),       field("name", &CreatorBrand::name),
    field("handle", &CreatorBrand::handle),
};

}  // namespace

bool gradeChangesColour(const Grade& grade) { return grade.needsCube(); }

CompositionVariables paletteVariables(const StylePalette& palette) { return palette.compositionVariables(); }

CreatorBrand CreatorBrand::fromJson(const Json& j) { return decodeFields<CreatorBrand>(j, kBrandFields); }
Json CreatorBrand::toJson() const { return encodeFields(*this, kBrandFields); }

CompositionVariables CreatorBrand::variables() const {
  CompositionVariables out;
  addVariables(out, primary, accent, font);
  return out;
}

std::optional<CreatorBrand> brandOfMemory(const Json& memory) {
  try {
    const Json* preferences = findKey(memory, "preferences");
    if (preferences == nullptr) return std::nullopt;
    return readOptional<CreatorBrand>(*preferences, "brand");
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
