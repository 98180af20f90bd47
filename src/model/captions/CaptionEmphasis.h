#pragma once
// Thread: any (pure function). The key words of a caption page that an emphasised
// caption style draws in its accent colour.

#include <set>
#include <span>
#include <string>

namespace brevanto {

// The 0-based indices of a page's words to emphasise. Words are compared
// lower-cased and trimmed of punctuation, symbols and white space; a word is chosen
// when it equals a listed word or holds a decimal digit. When none is chosen so,
// the one longest word of more than five characters outside a list of common words
// is (the first of equally long ones); the result may be empty.
std::set<int> emphasizedWordIndices(std::span<const std::string> words, std::span<const std::string> listed);

}  // namespace brevanto
