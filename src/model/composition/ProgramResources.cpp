#include "model/composition/ProgramResources.h"

#include <system_error>
#include <vector>

namespace brevanto {

namespace fs = std::filesystem;

fs::path programResourcesFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> places;
  if (!ec) {
    places.push_back(self.parent_path() / "resources");
    places.push_back((self.parent_path() / ".." / "share" / "brevanto").lexically_normal());
  }
#ifdef BV_BUILD_RESOURCES
  // Tests and benchmarks run from their own folders of the build.
  places.emplace_back(BV_BUILD_RESOURCES);
#endif
  for (const auto& place : places)
    if (fs::is_directory(place, ec)) return place;
  return {};
}

}  // namespace brevanto
