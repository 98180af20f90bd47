#pragma once
// Thread: any. The word splitter shared by searches over on-screen text, labels
// and speech: the text lower-cased and split at every character that is neither a
// letter nor a number, empty pieces dropped, in order.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

std::vector<std::string> lowercasedWords(std::string_view text);

}  // namespace brevanto
