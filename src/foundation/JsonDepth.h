#pragma once
// Thread: any. How deep a JSON text nests, looked at before any parser builds a value.

#include <cstddef>
#include <string_view>

namespace brevanto {

// Whether arrays and objects nest deeper than `deepest` anywhere in the text;
// brackets inside strings do not count. Text that is not JSON is left to the parser.
bool nestsTooDeep(std::string_view text, std::size_t deepest);

}  // namespace brevanto
