#include "director/Shoot.h"

#include <cctype>

namespace brevanto {

std::string_view shotSizeName(ShotSize size) {
  switch (size) {
    case ShotSize::ecu:
      return "ecu";
    case ShotSize::cu:
      return "cu";
    case ShotSize::mcu:
      return "mcu";
    case ShotSize::ms:
      return "ms";
    case ShotSize::mws:
      return "mws";
    case ShotSize::ws:
      return "ws";
    case ShotSize::ews:
      return "ews";
  }
  return "ms";
}

std::string shotSizeAbbreviation(ShotSize size) {
  std::string text(shotSizeName(size));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace brevanto
