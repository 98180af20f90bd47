#pragma once
// Thread: any. UTF-8 text as its Unicode scalars and back, for the rules that walk
// letters one by one. Ill-formed UTF-8 reads as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto::lyrics {

std::u32string scalars(std::string_view utf8);
std::string utf8(std::u32string_view scalars);

// The pieces of a text between single spaces, empty ones dropped.
std::vector<std::string> splitAtSpaces(std::string_view text);

}  // namespace brevanto::lyrics
