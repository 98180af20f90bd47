#pragma once
// Thread: any. Random identifiers.

#include <string>

namespace brevanto {

// A fresh random (version 4) UUID in its lower-case text form,
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the system's random source.
std::string randomUUID();

}  // namespace brevanto
