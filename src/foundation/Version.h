#pragma once
// Thread: any. The program's version, set once in the top-level CMakeLists.txt.

#include <string_view>

namespace brevanto {

// "0.1.0": what --version prints, the About box shows and every take records.
std::string_view programVersion();

}  // namespace brevanto
