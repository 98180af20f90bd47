/*
 * Carries a transition to and from JSON through one field table and names each kind for display.
 * The labels are separate from the key names in the header's EnumTable, so rewording one leaves
 * the other alone.
 */
#include "model/looks/Transition.h"

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// A new member of Transition takes part in JSON only once it is entered here.
const auto kTransitionFields = std::tuple{
    field("kind", &Transition::kind),
    field("durationMs", &Transition::durationMs),
};

}  // namespace

Transition Transition::fromJson(const Json& j) { return decodeFields<Transition>(j, kTransitionFields); }
Json Transition::toJson() const { return encodeFields(*this, kTransitionFields); }
void Transition::writeJson(JsonWriter& out) const { writeFields(out, *this, kTransitionFields); }

std::string_view Transition::label(Kind kind) {
  switch (kind) {
    case Kind::dissolve:
      return "Dissolve";
    case Kind::dipBlack:
      return "Dip to black";
    case Kind::dipWhite:
      return "Dip to white";
    case Kind::wipeLeft:
      return "Wipe left";
    case Kind::wipeRight:
      return "Wipe right";
    case Kind::wipeUp:
      return "Wipe up";
    case Kind::wipeDown:
      return "Wipe down";
    case Kind::pushLeft:
      return "Push left";
    case Kind::pushRight:
      return "Push right";
    case Kind::zoom:
      return "Zoom in";
    case Kind::blur:
      return "Blur";
    case Kind::pixelate:
      return "Pixelate";
    case Kind::circle:
      return "Circle reveal";
    case Kind::dither:
      return "Dither reveal";
    case Kind::halftone:
      return "Halftone reveal";
    case Kind::ink:
      return "Ink soak";
  }
  // The switch has no default, which lets compilers warn about an unhandled kind; a value outside
  // the enum gets an empty label.
  return {};
}

}  // namespace brevanto
