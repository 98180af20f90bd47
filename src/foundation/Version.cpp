/*
 * Returns the version text that the build sets at compile time.
 */
#include "foundation/Version.h"

#ifndef BV_VERSION
#error "BV_VERSION is set by the build from the project's version"
#endif

namespace brevanto {

std::string_view programVersion() { return BV_VERSION; }

}  // namespace brevanto
