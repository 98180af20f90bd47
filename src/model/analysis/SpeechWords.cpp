#include "model/analysis/SpeechWords.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"

namespace brevanto {

std::vector<std::string> speechWords(std::string_view text) {
  std::vector<std::string> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  const auto flush = [&](int32_t end) {
    const auto piece =
        trimPunctuation(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    if (!piece.empty()) out.emplace_back(piece);
  };
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      flush(at);
      start = i;
    }
  }
  flush(length);
  return out;
}

}  // namespace brevanto
