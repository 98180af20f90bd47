/*
 * Checks and reads a frame effect from its JSON object, writes it back, and supplies default sizes
 * and display names for each kind. Reading is all or nothing: a field of the wrong type rejects
 * the whole effect, so a returned look is complete.
 */
#include "model/looks/FrameEffectLook.h"

#include "foundation/Json.h"

namespace brevanto {

std::optional<FrameEffectLook> FrameEffectLook::read(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto kind = j.find("kind"), amount = j.find("amount"), color = j.find("color"), size = j.find("size");
  if (kind == j.end() || amount == j.end() || color == j.end()) return std::nullopt;
  if (!kind->is_string() || !amount->is_number() || !color->is_boolean()) return std::nullopt;
  // The type was checked above, so get cannot throw here; a text that names no kind ends the read.
  const auto k = fromText<Kind>(kind->get<std::string>());
  if (!k) return std::nullopt;
  FrameEffectLook look;
  look.kind = *k;
  look.amount = amount->get<double>();
  look.color = color->get<bool>();
  // A null size counts as absent. The amount and size are taken as they are, without limiting them
  // to 0 to 1.
  if (size != j.end() && !size->is_null()) {
    if (!size->is_number()) return std::nullopt;
    look.size = size->get<double>();
  }
  return look;
}

Json FrameEffectLook::toJson() const {
  Json j{{"kind", toText(kind)}, {"amount", amount}, {"color", color}};
  if (size) j["size"] = *size;
  return j;
}

FrameEffectLook FrameEffectLook::ofKind(Kind kind, const std::optional<FrameEffectLook>& current) {
  return FrameEffectLook{kind, current ? current->amount : 1.0, std::nullopt, current && current->color};
}

double FrameEffectLook::defaultSize(Kind kind) {
  switch (kind) {
    case Kind::dither:
      return 0.15;
    case Kind::halftone:
      return 0.35;
    case Kind::ascii:
      return 0.3;
    case Kind::riso:
      return 0.2;
    case Kind::glass:
      return 0.4;
    case Kind::pixel:
      return 0.35;
  }
  // Reached just by a value outside the enumeration.
  return 0.35;
}

std::string_view FrameEffectLook::displayName(Kind kind) {
  switch (kind) {
    case Kind::dither:
      return "Dither";
    case Kind::halftone:
      return "Halftone";
    case Kind::ascii:
      return "ASCII";
    case Kind::riso:
      return "Riso print";
    case Kind::glass:
      return "Fluted glass";
    case Kind::pixel:
      return "Pixels";
  }
  return {};
}

}  // namespace brevanto
