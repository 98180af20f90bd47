#pragma once
// Thread: any; the cube cache is process-wide behind a mutex. The two 48-point
// colour cubes a chroma key yields (the matte: how much of a colour survives; the
// spill: the colour with the screen's channel held down), and the filter step that
// applies a cube to sRGB-encoded values.

#include <cstddef>
#include <memory>

#include "model/looks/ChromaKey.h"
#include "picture/Filters.h"

namespace brevanto {

inline constexpr int kChromaKeyCubeSize = 48;
inline constexpr std::size_t kChromaKeyCells = 48 * 48 * 48;
// At most this many keys' cubes are kept; one more empties the cache first.
inline constexpr std::size_t kKeptChromaKeys = 9;

struct ChromaKeyCubes {
  std::shared_ptr<const picture::ColorCube> matte, spill;
};

// The cubes of the key, from the cache or built and cached.
ChromaKeyCubes chromaKeyCubes(const ChromaKey& key);

// The cube looked up with the picture's sRGB-encoded values; the input's extent.
picture::Picture chromaKeyFilter(const picture::Picture& image, const std::shared_ptr<const picture::ColorCube>& cube);

// The number of keys whose cubes the cache holds, and emptying it (tests).
std::size_t cachedChromaKeys();
void clearChromaKeyCache();

}  // namespace brevanto
