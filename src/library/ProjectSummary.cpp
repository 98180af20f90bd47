#include "library/ProjectSummary.h"

#include <algorithm>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace {

constexpr std::string_view kDefaultNamePrefix = "Recording 20";

// Abbreviated month, day, and the hour and minute as the locale writes them.
std::string shortDate(std::chrono::system_clock::time_point date) {
  const icu::Locale locale = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(u"MMMdjmm", status);
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string ProjectSummary::displayName() const {
  if (!name.starts_with(kDefaultNamePrefix)) return name;
  const std::string date = shortDate(createdAt);
  return date.empty() ? name : date;
}

std::optional<ProjectSummary> ProjectSummary::read(const std::filesystem::path& bundleFolder) {
  const auto manifest = Manifest::loadIfReadable(bundleFolder);
  if (!manifest) return std::nullopt;
  ProjectSummary summary;
  summary.url = bundleFolder;
  summary.name = ProjectBundle{bundleFolder}.name();
  summary.createdAt = manifest->createdAt;
  summary.duration = manifest->duration;
  summary.hasCamera = manifest->cameraSize.has_value() ||
                      std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end();
  return summary;
}

std::vector<ProjectSummary> ProjectSummary::scan(const std::vector<std::filesystem::path>& folders) {
  std::vector<ProjectSummary> out;
  const std::string extension = "." + std::string(ProjectBundle::extension);
  for (const auto& folder : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> bundles;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->path().extension() == extension && it->is_directory(kind)) bundles.push_back(it->path());
    }
    std::ranges::sort(bundles);
    for (const auto& bundle : bundles)
      if (auto summary = read(bundle)) out.push_back(std::move(*summary));
  }
  std::ranges::stable_sort(out, std::greater<>{}, &ProjectSummary::createdAt);
  return out;
}

}  // namespace brevanto
