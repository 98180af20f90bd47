#include "model/looks/BubbleLook.h"

#include <nlohmann/json.hpp>

namespace brevanto {

BubbleLook defaultBubbleLook() {
  return BubbleLook{Json{{"shape", "squircle"}, {"size", "medium"}, {"corner", "bottomRight"}, {"mirrored", true}}};
}

}  // namespace brevanto
