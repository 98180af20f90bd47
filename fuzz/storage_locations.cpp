// The recording storage's locations.json, as the location store reads it at start-up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "storage/FolderRef.h"
#include "storage/LocationStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const auto stored = LocationStore::decodeLocations(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& location : stored.locations) {
    try {
      location.toJson();
      // The bookmark's own bytes, which name the folder again after a restart.
      if (location.bookmark) FolderRef::fromBookmark(*location.bookmark);
    } catch (const Error&) {
    }
  }
  return 0;
}
