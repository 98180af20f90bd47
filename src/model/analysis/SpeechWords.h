#pragma once
// Thread: any. The words a speaker says in a text.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// The text split at white space, each piece stripped of the punctuation at its
// ends, empty pieces dropped; case kept. Numbers and symbols are kept as written.
std::vector<std::string> speechWords(std::string_view text);

}  // namespace brevanto
