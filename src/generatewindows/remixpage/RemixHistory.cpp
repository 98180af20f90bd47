#include "generatewindows/remixpage/RemixHistory.h"

#include <cmath>

#include <QByteArray>
#include <QUrl>
#include <QVariant>

#include "config/Settings.h"

namespace brevanto::RemixHistory {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 1 January 2001 00:00:00 UTC, the dates' origin.
constexpr double kReferenceDate = 978'307'200;
// More than a lifetime of results: a stored array past this is not read at all.
constexpr std::size_t kMostStored = 1000;

std::string fileURL(const fs::path& file) {
  return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<fs::path> localFile(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const QUrl url(QString::fromStdString(value.get<std::string>()), QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
  const fs::path file = url.toLocalFile().toStdString();
  if (!file.is_absolute()) return std::nullopt;
  return file;
}

}  // namespace

Json Result::toJson() const {
  const double seconds = std::chrono::duration<double>(created.time_since_epoch()).count() - kReferenceDate;
  return Json{{"output", fileURL(output)}, {"reference", fileURL(reference)}, {"created", seconds}};
}

std::optional<Result> Result::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const Json* output = findKey(j, "output");
  const Json* reference = findKey(j, "reference");
  const Json* created = findKey(j, "created");
  if (output == nullptr || reference == nullptr || created == nullptr || !created->is_number()) return std::nullopt;
  const double seconds = created->get<double>();
  // Beyond a few thousand years either way is no date a result was made on.
  if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) return std::nullopt;
  const auto out = localFile(*output);
  const auto ref = localFile(*reference);
  if (!out || !ref) return std::nullopt;
  const auto since =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds + kReferenceDate));
  return Result{*out, *ref, Clock::time_point(since)};
}

std::string key(const std::optional<fs::path>& project) {
  return std::string(kKeyPrefix) + (project ? project->string() : std::string("none"));
}

std::vector<Result> load(const Settings& settings, const std::optional<fs::path>& project) {
  std::vector<Result> out;
  const QVariant stored = settings.value(key(project));
  if (!stored.isValid()) return out;
  const QByteArray data = stored.toByteArray();
  Json list;
  try {
    list = parseJson(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
  } catch (const std::exception&) {
    return out;
  }
  if (!list.is_array() || list.size() > kMostStored) return out;
  for (const Json& element : list) {
    const auto result = Result::fromJson(element);
    // A result that doesn't decode makes the whole list unreadable, as a whole
    // array decodes or doesn't.
    if (!result) return {};
    std::error_code ignored;
    if (fs::exists(result->output, ignored)) out.push_back(*result);
  }
  return out;
}

void save(Settings& settings, const std::vector<Result>& history, const std::optional<fs::path>& project) {
  Json list = Json::array();
  for (const Result& r : history) list.push_back(r.toJson());
  std::string text;
  try {
    text = dumpCompact(list);
  } catch (const std::exception&) {
    return;  // nothing is stored when the list can't be written
  }
  settings.set(key(project), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace brevanto::RemixHistory
