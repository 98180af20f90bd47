#include "compositor/BuiltInTemplates.h"

#include <system_error>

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

const std::vector<CompositionTemplate>& builtInTemplates() {
  static const std::vector<CompositionTemplate> all = [] {
    const fs::path folder = programResourcesFolder();
    return folder.empty() ? std::vector<CompositionTemplate>{} : CompositionTemplate::catalogue(folder);
  }();
  return all;
}

const CompositionTemplate* builtInTemplate(std::string_view id) {
  return CompositionTemplate::named(builtInTemplates(), id);
}

std::optional<fs::path> templatePage(const CompositionTemplate& t) {
  const fs::path folder = programResourcesFolder();
  if (folder.empty() || t.id.empty() || t.id.find('/') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path page = folder / (t.id + ".html");
  if (!fs::is_regular_file(page, ec)) return std::nullopt;
  return page;
}

}  // namespace brevanto
