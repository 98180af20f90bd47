#pragma once
// Thread: any (pure). Texts put one after another with a separator between them.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

inline std::string joinedTexts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace brevanto
