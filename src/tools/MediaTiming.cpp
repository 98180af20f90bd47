/*
 * Reads times and lengths out of a tool's JSON arguments, measures media files, and brings a video
 * clip into a project's assets. Unusable values are caught here, so a caller gets a ToolError, an
 * empty optional or a default in place of a bad number. A clip is converted on a worker under a
 * one-off partial name beside its destination; afterwards it is renamed into place, or the partial
 * is dropped and the source copied instead. Nothing is kept between calls except the files in the
 * project.
 */
#include "tools/MediaTiming.h"

#include <cmath>
#include <system_error>

#include <QUuid>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "library/ProjectAssets.h"
#include "library/VideoImporter.h"
#include "platform/async/OffMainThread.h"
#include "platform/media/MediaHeaders.h"
#include "tools/ProjectContext.h"
#include "tools/WordAnchors.h"

namespace brevanto::MediaTiming {

namespace fs = std::filesystem;

namespace {

// A time argument as a number of ms; none when absent or not a number.
std::optional<double> timeArgument(const Json& arguments, std::string_view key) {
  const auto ms = numberArgument(arguments, key);
  if (ms && std::abs(*ms) > kLatestMs)
    throw ToolError("`" + std::string(key) + "` is too far from 0 to be a time in ms.");
  return ms;
}

}  // namespace

std::optional<double> lengthArgument(const Json& arguments, std::string_view key) {
  const auto ms = doubleArgument(arguments, key);
  // The negated test also refuses NaN, which fails any such comparison.
  if (ms && !(std::abs(*ms) <= kLatestMs))
    throw ToolError("`" + std::string(key) + "` is too far from 0 to be a time in ms.");
  return ms;
}

std::optional<double> assetDuration(const fs::path& file) {
  const auto ms = mediaFacts(file).durationMs;
  if (!ms || !std::isfinite(*ms)) return std::nullopt;
  return ms;
}

double imageAspect(const fs::path& file) {
  const auto size = imagePixelSize(file);
  if (!size || size->first <= 0 || size->second <= 0) return kDefaultAspect;
  return size->first / size->second;
}

std::optional<double> videoAspect(const fs::path& file) {
  const auto size = mediaFacts(file).displaySize;
  if (!size) return std::nullopt;
  // A height below 1 counts as 1, which keeps the division from meeting zero; 1080 by 1920 gives
  // 0.5625.
  return size->first / std::max(1.0, size->second);
}

Json secondsToOneDecimal(std::optional<double> ms) {
  if (!ms || !std::isfinite(*ms)) return nullptr;
  // 12,345 ms becomes 123.45, rounds to 123 and comes out as 12.3 s.
  return std::round(*ms / 100) / 10;
}

Anchor anchorArgument(const Json& arguments, const ProjectContext& context) {
  if (const auto word = WordAnchors::sourceMsAtWord(arguments, context)) return *word;
  // A `source_ms` beyond the limit throws here, even when a usable `output_ms` is there too.
  if (const auto ms = timeArgument(arguments, "source_ms")) return Anchor::source(*ms);
  if (const auto ms = timeArgument(arguments, "output_ms")) return Anchor::output(*ms);
  throw ToolError("Pass `source_ms` (recording time) or `output_ms` (edited-video time).");
}

QCoro::Task<std::string> conformIntoAssets(fs::path source, fs::path bundle, std::string name) {
  const std::string relative = "assets/" + assetBaseName(name) + "-709.mov";
  const fs::path destination = bundle / relative;
  std::error_code ec;
  if (fs::exists(destination, ec)) co_return relative;
  fs::create_directories(destination.parent_path());
  // Converted under a temporary name and renamed once whole: a failure leaves nothing.
  const fs::path partial =
      destination.parent_path() / ("." + destination.filename().string() + "." +
                                   QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString() + ".partial.mov");
  auto converting = offMainThread([source, partial]() -> std::pair<bool, std::string> {
    try {
      return {VideoImporter::conformToRec709(source, partial), {}};
    } catch (const std::exception& e) {
      return {false, e.what()};
    }
  });
  const auto [converted, failure] = co_await std::move(converting);
  // Failure text means the conversion threw; no text with `converted` false means the source
  // needed none, and the plain copy below takes over.
  if (!failure.empty()) {
    fs::remove(partial, ec);
    throw ToolError(failure);
  }
  if (converted) {
    // The partial lies in the same folder, so this is a rename within one directory and not a
    // copy.
    fs::rename(partial, destination, ec);
    if (ec) {
      fs::remove(partial, ec);
      throw fs::filesystem_error("Couldn't put the converted clip into the project", partial, destination, ec);
    }
    co_return relative;
  }
  fs::remove(partial, ec);
  co_return copyIntoProjectAssets(source, bundle, name);
}

}  // namespace brevanto::MediaTiming
