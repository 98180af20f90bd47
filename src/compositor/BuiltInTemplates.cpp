/*
 * Finds the program's own templates and the community blocks in the resources folder. Both
 * catalogues are read on first use and then shared by reference, while pages and preview pictures
 * are looked up on the disk at each call.
 */
#include "compositor/BuiltInTemplates.h"

#include <system_error>

#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;

const std::vector<CompositionTemplate>& builtInTemplates() {
  static const std::vector<CompositionTemplate> all = [] {
    const fs::path folder = programResourcesFolder();
    // An empty folder path at the first call leaves the list empty for the rest of the process.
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
  // With the error code a failed lookup counts as no page instead of throwing.
  if (!fs::is_regular_file(page, ec)) return std::nullopt;
  return page;
}

const std::optional<CommunityCatalog>& communityCatalog() {
  static const std::optional<CommunityCatalog> catalog = []() -> std::optional<CommunityCatalog> {
    const fs::path folder = programResourcesFolder();
    if (folder.empty()) return std::nullopt;
    try {
      return CommunityCatalog::parse(readFile(folder / "community-blocks.json", ReadBounds{8'000'000}));
    } catch (const std::exception&) {
      // A failed read or parse is kept as the result too, so later calls do not try again.
      return std::nullopt;
    }
  }();
  return catalog;
}

std::optional<fs::path> blockPreview(const CommunityBlock& block) {
  const fs::path folder = programResourcesFolder();
  if (folder.empty() || block.id.empty() || block.id.find('/') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path picture = folder / ("block-" + block.id + ".jpg");
  if (!fs::is_regular_file(picture, ec)) return std::nullopt;
  return picture;
}

}  // namespace brevanto
