/*
 * Reads project bundles from disk into summaries that a list can show, and writes their names and
 * dates through ICU in the default locale. scan() takes candidate folders from bundles(), turns
 * each into a summary with read() and drops those that throw NotAProject. projectDisplayName()
 * needs only a title, so it falls back to the folder's name where read() would throw. The calls
 * share nothing but the disk and ICU's default locale.
 */
#include "library/ProjectSummary.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "foundation/Text.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultNamePrefix = "Recording 20";

// Abbreviated month, day, and the hour and minute as the locale writes them.
std::string shortDate(Manifest::Date date) { return formattedDate(date, u"MMMdjmm"); }

}  // namespace

std::string formattedDate(Manifest::Date date, const char16_t* skeleton) {
  const icu::Locale locale = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
  // ICU calls do nothing once the status holds a failure, so the single check below covers both
  // the pattern lookup and the formatter.
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  // UDate counts milliseconds since 1970; floor rounds towards the past for earlier times too.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string ProjectSummary::displayName() const {
  if (!name.starts_with(kDefaultNamePrefix)) return name;
  const std::string date = shortDate(createdAt);
  return date.empty() ? name : date;
}

std::string ProjectSummary::dateText() const {
  if (createdAt == Manifest::Date{}) return {};
  return formattedDate(createdAt, u"yMMMd");
}

std::string projectDisplayName(const fs::path& bundleFolder) {
  // A trailing slash leaves the path without a filename, so "/a/X.brevn/" is taken as
  // "/a/X.brevn"; otherwise stem() would be empty.
  const fs::path folder = bundleFolder.has_filename() ? bundleFolder : bundleFolder.parent_path();
  ProjectSummary summary;
  summary.name = folder.stem().string();
  // A folder with a name of its own returns here without its manifest being read.
  if (!summary.name.starts_with(kDefaultNamePrefix)) return summary.name;
  try {
    summary.createdAt = Manifest::load(folder).createdAt;
  } catch (const std::exception&) {
    return summary.name;
  }
  return summary.displayName();
}

ProjectSummary ProjectSummary::read(const fs::path& bundle, const Uuid& locationID, bool isPendingMove) {
  const fs::path folder = bundle.has_filename() ? bundle : bundle.parent_path();
  const std::string shown = printable(folder.filename().string());
  std::error_code error;
  if (folder.extension() != "." + std::string(ProjectBundle::extension) || !fs::is_directory(folder, error))
    throw NotAProject(fmt::format(fmt::runtime(kNotAProjectText), shown));
  Manifest manifest;
  try {
    manifest = Manifest::load(folder);
  } catch (const Error&) {
    throw NotAProject(fmt::format(fmt::runtime(kNoManifestText), shown));
  }
  ProjectSummary summary;
  summary.url = folder;
  summary.name = folder.stem().string();
  summary.createdAt = manifest.createdAt;
  // The finite test has to come first: NaN compares false with both bounds, so clamp would let it
  // through. A length of -3 becomes 0 and 2e9 becomes 1e9.
  summary.duration = std::isfinite(manifest.duration) ? std::clamp(manifest.duration, 0.0, kLongestDuration) : 0.0;
  summary.byteCount = ProjectBundle::byteSize(folder);
  summary.hasCamera = std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) != manifest.tracks.end();
  summary.locationID = locationID;
  summary.isPendingMove = isPendingMove;
  return summary;
}

std::vector<fs::path> ProjectSummary::bundles(const fs::path& folder) {
  const std::string extension = "." + std::string(ProjectBundle::extension);
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.filename().string().starts_with(".") || path.extension() != extension) continue;
    // Kept apart from ec, which ends the loop: an entry whose type can't be read is skipped and
    // the listing goes on.
    std::error_code kind;
    if (it->is_directory(kind)) out.push_back(path);
  }
  std::ranges::sort(out);
  return out;
}

std::vector<ProjectSummary> ProjectSummary::scan(const std::vector<fs::path>& folders) {
  std::vector<ProjectSummary> out;
  for (const auto& folder : folders)
    for (const auto& bundle : bundles(folder)) {
      try {
        out.push_back(read(bundle, Uuid(), false));
      } catch (const NotAProject&) {
        // a bundle without a readable manifest is not listed
      }
    }
  std::ranges::stable_sort(out, std::greater<>{}, &ProjectSummary::createdAt);
  return out;
}

}  // namespace brevanto
