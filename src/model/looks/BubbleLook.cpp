#include "model/looks/BubbleLook.h"

#include <nlohmann/json.hpp>

namespace brevanto {

BubbleLook defaultBubbleLook() {
  return BubbleLook{Json{{"shape", "squircle"}, {"size", "medium"}, {"corner", "bottomRight"}, {"mirrored", true}}};
}

BubbleLook withCorner(BubbleLook look, BubbleCorner corner) {
  look.value["corner"] = std::string(toText(corner));
  return look;
}

}  // namespace brevanto
