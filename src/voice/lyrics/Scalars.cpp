/*
 * Converts between UTF-8 and Unicode scalars through ICU's UTF-16 strings, and cuts text at
 * spaces.
 */
#include "voice/lyrics/Scalars.h"

#include <unicode/unistr.h>

#include "foundation/Text.h"

namespace brevanto::lyrics {

std::u32string scalars(std::string_view text) {
  const icu::UnicodeString u = toUnicode(text);
  std::u32string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    // A scalar beyond U+FFFF takes two UTF-16 units, so stepping by one would read its second half
    // as another scalar.
    i += U16_LENGTH(c);
  }
  return out;
}

std::string utf8(std::u32string_view text) {
  return toUtf8(
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size())));
}

std::vector<std::string> splitAtSpaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    // After the last piece this passes text.size() and ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace brevanto::lyrics
