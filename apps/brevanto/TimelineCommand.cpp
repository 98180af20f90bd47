#include "Commands.h"

namespace brevanto::cli {

int timeline(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto timeline FILE");
  return 0;
}

}  // namespace brevanto::cli
