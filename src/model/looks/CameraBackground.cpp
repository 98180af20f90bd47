/*
 * Reads, writes, names and hashes what stands behind the person in the camera bubble. A table of
 * cases ties each variant alternative to its JSON key and serves both strict reading and writing.
 * The forgiving reading tries the strict one, then falls back to looser forms and ends at none.
 * The hash follows the same variant, so it has to stay in step with equality.
 */
#include "model/looks/CameraBackground.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

using B = CameraBackground;

// These keys are the stored format: renaming one makes saved backgrounds fail the strict reading.
// forgiving() repeats the names by hand and must change with them.
const auto kCases = std::tuple{
    jsonCase<B::None>("none"),
    jsonCase<B::Blur>("blur"),
    jsonCase<B::Colour>("color",
                        std::tuple{
                            field("red", &B::Colour::red),
                            field("green", &B::Colour::green),
                            field("blue", &B::Colour::blue),
                        }),
    jsonCase<B::Gradient>("gradient", std::tuple{field("_0", &B::Gradient::preset)}),
    jsonCase<B::Image>("image", std::tuple{field("path", &B::Image::path)}),
};

// A missing or non-numeric component counts as 0, so {"red": 2, "green": "x"} gives red 1, green 0
// and blue 0.
double unitNumber(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? std::clamp(it->get<double>(), 0.0, 1.0) : 0.0;
}

}  // namespace

CameraBackground CameraBackground::fromJson(const Json& j) {
  return CameraBackground{decodeCases<decltype(CameraBackground::value)>(j, kCases)};
}

Json CameraBackground::toJson() const { return encodeCases(value, kCases); }

CameraBackground CameraBackground::forgiving(const Json& j) {
  try {
    CameraBackground strict = fromJson(j);
    // The strict reading checks types but not ranges, so a well-formed colour still needs holding
    // to 0..1: a red of 1.5 becomes 1.
    if (auto* c = std::get_if<Colour>(&strict.value))
      for (double* v : {&c->red, &c->green, &c->blue}) *v = std::isfinite(*v) ? std::clamp(*v, 0.0, 1.0) : 0.0;
    return strict;
  } catch (const JsonError&) {
  }
  CameraBackground b;
  if (j.is_string()) {
    if (j.get_ref<const std::string&>() == "blur") b.value = Blur{};
    return b;
  }
  // More than one key is ambiguous and reads as none, rather than letting key order choose the
  // case.
  if (!j.is_object() || j.size() != 1) return b;
  const std::string& name = j.begin().key();
  const Json& body = j.begin().value();
  if (name == "blur") {
    b.value = Blur{};
  } else if (name == "color" && body.is_object()) {
    b.value = Colour{unitNumber(body, "red"), unitNumber(body, "green"), unitNumber(body, "blue")};
  } else if (name == "gradient") {
    // Accepts both {"gradient": {"_0": "dusk"}} and {"gradient": "dusk"}. An object without "_0"
    // stands for itself here, fails the string test below and leaves none.
    const Json* preset = body.is_object() && body.contains("_0") ? &body["_0"] : &body;
    if (preset->is_string())
      if (const auto p = fromText<GradientPreset>(preset->get<std::string>())) b.value = Gradient{*p};
  } else if (name == "image" && body.is_object() && body.contains("path") && body["path"].is_string()) {
    b.value = Image{body["path"].get<std::string>()};
  }
  return b;
}

CameraBackground CameraBackground::ofLook(const Json& look) {
  if (!look.is_object()) return {};
  const auto it = look.find("background");
  return it == look.end() ? CameraBackground{} : forgiving(*it);
}

std::string CameraBackground::label() const {
  if (std::holds_alternative<Blur>(value)) return "Blur";
  if (std::holds_alternative<Colour>(value)) return "Color";
  if (const auto* g = std::get_if<Gradient>(&value)) return displayName(g->preset);
  // Only the last extension goes: "/pictures/beach.png" is shown as "beach".
  if (const auto* i = std::get_if<Image>(&value)) return std::filesystem::path(i->path).stem().string();
  return "None";
}

std::string displayName(GradientPreset preset) {
  std::string name(toText(preset));
  // std::toupper is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast to unsigned char first.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

}  // namespace brevanto

// Starts from the case's index, so None and Blur, which carry no values, still hash apart.
// Whatever equality treats as the same must be mixed in the same way here, or lookups in hashed
// containers miss.
std::size_t std::hash<brevanto::CameraBackground>::operator()(const brevanto::CameraBackground& b) const noexcept {
  using B = brevanto::CameraBackground;
  std::size_t h = b.value.index();
  // Equal colour components hash alike, 0 and -0 included.
  auto number = [](double d) { return std::hash<double>{}(d == 0 ? 0.0 : d); };
  // Each step depends on the hash so far, so the order of the components counts: swapping red and
  // green normally changes the result.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (const auto* c = std::get_if<B::Colour>(&b.value)) {
    mix(number(c->red));
    mix(number(c->green));
    mix(number(c->blue));
  } else if (const auto* g = std::get_if<B::Gradient>(&b.value)) {
    mix(static_cast<std::size_t>(g->preset));
  } else if (const auto* i = std::get_if<B::Image>(&b.value)) {
    mix(std::hash<std::string>{}(i->path));
  }
  return h;
}
