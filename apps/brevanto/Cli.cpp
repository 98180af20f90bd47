#include <cstdio>

#include "Commands.h"

namespace brevanto::cli {

int fail(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  return 2;
}

}  // namespace brevanto::cli
