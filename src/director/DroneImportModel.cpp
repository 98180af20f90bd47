/*
 * Turns paths the person points at into a list of drone recordings and brings the ticked ones in
 * through the assistant's tools. A scan groups the files on another thread, publishes rows_ at
 * once, then fills in posters and place names row by row. An import copies the selected rows and
 * makes up to two tool calls, one for clips that get the look and one for the rest. rows_, phase_
 * and scanJob_ are shared by these coroutines and the sheet's own edits, so a scan checks its stop
 * token after a suspension before it touches rows_ again. Place names come from a configured https
 * geocoder or else from the built-in gazetteer.
 */
#include "director/DroneImportModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <system_error>

#include <QStorageInfo>
#include <QUrlQuery>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "maps/Places.h"
#include "platform/async/OffMainThread.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The nearest city of the gazetteer within 30 km of the point.
class GazetteerPlaces final : public PlaceNames {
 public:
  QCoro::Task<std::optional<std::string>> placeName(double latitude, double longitude) override {
    // The coordinates are captured by value because the search through the whole gazetteer runs on
    // another thread.
    auto work = [latitude, longitude]() -> std::optional<std::string> {
      constexpr double kRadius = 6371.0, kFarthest = 30.0, kDegree = 3.14159265358979323846 / 180;
      const Place* best = nullptr;
      double nearest = kFarthest;
      for (const Places::Row& row : Places::all()) {
        const Place& p = row.place;
        const double dLat = (p.lat - latitude) * kDegree, dLon = (p.lon - longitude) * kDegree;
        // Haversine great-circle distance. On one meridian, 0.1° of latitude gives 6371 ×
        // 0.001745, about 11.1 km, which is near enough; 0.3° gives about 33.4 km, which is not.
        const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(latitude * kDegree) *
                                                                       std::cos(p.lat * kDegree) * std::sin(dLon / 2) *
                                                                       std::sin(dLon / 2);
        // Rounding can lift the root just above 1, where asin has no answer, so it is capped. A
        // coordinate that is not a number also ends up as 1 here, about 20,015 km away, and so
        // matches nothing.
        const double km = 2 * kRadius * std::asin(std::min(1.0, std::sqrt(a)));
        // Starting from kFarthest makes one comparison do both jobs, the limit and the nearest so
        // far. It is strict, so a place at exactly 30 km is out and the first of two equally near
        // places stays.
        if (km < nearest) {
          nearest = km;
          best = &p;
        }
      }
      if (best == nullptr) return std::nullopt;
      // A city state whose country has the same name is written once: "Singapore", not "Singapore,
      // Singapore".
      if (best->country.empty() || best->country == best->name) return best->name;
      return best->name + ", " + best->country;
    };
    co_return co_await offMainThread(std::move(work));
  }
};

std::string upper(std::string text) {
  // The character is taken as unsigned because toupper is undefined for the negative values that
  // bytes of non-ASCII names can have in a plain char.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

NominatimPlaces::NominatimPlaces(QUrl base) : base_(std::move(base)) {}

// Builds the label from the place's own name and its settlement: "Old Pier" in "Hamburg" gives
// "Old Pier, Hamburg". When both are the same, or one is missing, a single name is returned, and
// none when neither is usable.
std::optional<std::string> NominatimPlaces::label(const QByteArray& answer) {
  // An answer that does not parse becomes a null value, which the object check below turns into no
  // label.
  const Json j =
      tryParseJson(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size()))).value_or(Json());
  if (!j.is_object()) return std::nullopt;
  const auto text = [](const Json& o, const char* key) -> std::optional<std::string> {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    // The text comes from a server, so it is trimmed and passed through printable before it can
    // reach the sheet. A blank result counts as missing, which lets the search go on to the next
    // key.
    std::string t = printable(std::string(trimWhitespace(it->get<std::string>())));
    if (t.empty()) return std::nullopt;
    return t;
  };
  const std::optional<std::string> name = text(j, "name");
  std::optional<std::string> city;
  // The keys are tried in this order and the first usable one ends the loop, so a "city" wins over
  // a "village" in the same address.
  if (const auto address = j.find("address"); address != j.end() && address->is_object())
    for (const char* key : {"city", "town", "village", "municipality"})
      if ((city = text(*address, key))) break;
  if (name && city && *name != *city) return *name + ", " + *city;
  return name ? name : city;
}

QCoro::Task<std::optional<std::string>> NominatimPlaces::placeName(double latitude, double longitude) {
  // Checked before anything is sent: the position of a flight does not leave over an unencrypted
  // scheme, and a value that is not finite would be written as text the service cannot use.
  if (base_.scheme() != QLatin1String("https") || !std::isfinite(latitude) || !std::isfinite(longitude))
    co_return std::nullopt;
  QUrl url = base_;
  // A base path of "/geo" and one of "/geo/" both become "/geo/reverse".
  url.setPath(url.path().endsWith('/') ? url.path() + "reverse" : url.path() + "/reverse");
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
  // Fixed notation, because the general one may write a small value such as 0.00001 with an
  // exponent. Six decimals of a degree of latitude are about 11 cm.
  query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 6));
  query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 6));
  url.setQuery(query);
  WebRequest request;
  request.url = url;
  // Public Nominatim servers require clients to identify themselves in this header.
  request.header("User-Agent", "Brevanto");
  request.idleTimeout = std::chrono::milliseconds(10000);
  // A place's name is a few hundred bytes; a larger answer is not read.
  request.largestAnswer = 1 << 20;
  const WebAnswer answer = co_await sendWebRequest(std::move(request));
  // Network failures, a missing status and anything outside 200 to 299 mean no name rather than an
  // error, so a row without a place is the worst outcome of a failed lookup.
  if (answer.failure != WebFailure::none || !answer.status || *answer.status < 200 || *answer.status > 299)
    co_return std::nullopt;
  co_return label(answer.body);
}

// The geocoder setting counts when it is a valid https address with a host. With no settings, or
// with any other value, the lookup uses the gazetteer.
std::shared_ptr<PlaceNames> placeNames(const Settings* settings) {
  if (settings) {
    const QUrl base(settings->value(kGeocoderKey).toString());
    if (base.isValid() && base.scheme() == QLatin1String("https") && !base.host().isEmpty())
      return std::make_shared<NominatimPlaces>(base);
  }
  return std::make_shared<GazetteerPlaces>();
}

// The path of the first part identifies a row across signals and suspensions, where an index could
// point at another row after a new scan.
std::string DroneImportModel::Row::id() const {
  return candidate.parts.empty() ? std::string() : candidate.parts.front().url.string();
}

DroneImportModel::Row DroneImportModel::Row::make(const DroneImport::Candidate& candidate,
                                                  const DroneColor::FlatAnswers& answers) {
  Row row;
  row.candidate = candidate;
  // Ticked from the start only when something shows that a drone made it; a clip kept because it
  // was picked by hand begins unticked.
  row.selected = !candidate.recognition.evidence.empty();
  switch (candidate.profile) {
    case DroneProfile::normal:
    case DroneProfile::hlg:
      row.convert = false;
      break;
    case DroneProfile::dLogM:
    case DroneProfile::dLog:
      row.convert = true;
      break;
    case DroneProfile::looksFlat:
      // A flat look nobody has answered for stays unconverted until answer() stores a reply for
      // that model.
      row.convert = answers.flatIsLog(candidate.model).value_or(false);
      break;
  }
  return row;
}

DroneImportModel::DroneImportModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  // Filled in here so that runScan can use places without a null check.
  if (!environment_.places) environment_.places = placeNames(environment_.settings);
  cards_ = droneCards();
}

// Looks one level below DCIM for names such as "DJI_001" or "100MEDIA", in any case. A volume
// without a readable DCIM sets the error code, which ends the loop and answers false.
bool DroneImportModel::isDroneCard(const fs::path& volume) {
  std::error_code ec;
  for (fs::directory_iterator it(volume / "DCIM", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = upper(it->path().filename().string());
    if (name.starts_with("DJI_") || name.ends_with("MEDIA")) return true;
  }
  return false;
}

std::vector<fs::path> DroneImportModel::droneCards() const {
  std::vector<fs::path> volumes;
  if (environment_.volumes) {
    volumes = environment_.volumes();
  } else {
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes())
      if (storage.isValid() && storage.isReady()) volumes.emplace_back(storage.rootPath().toStdString());
  }
  std::vector<fs::path> cards;
  for (const fs::path& volume : volumes)
    if (isDroneCard(volume)) cards.push_back(volume);
  return cards;
}

std::vector<DroneImportModel::Row> DroneImportModel::selectedRows() const {
  std::vector<Row> out;
  for (const Row& row : rows_)
    if (row.selected) out.push_back(row);
  return out;
}

// The stored answers are read afresh on every call, so a row leaves this list once its model has
// an answer. Without settings there is nowhere to keep a reply, and the question is not asked.
std::vector<DroneImportModel::Row> DroneImportModel::flatQuestionRows() const {
  std::vector<Row> out;
  if (!environment_.settings) return out;
  const DroneColor::FlatAnswers answers(*environment_.settings);
  for (const Row& row : rows_)
    if (row.selected && row.candidate.profile == DroneProfile::looksFlat && !answers.flatIsLog(row.candidate.model))
      out.push_back(row);
  return out;
}

std::vector<DroneImportModel::Row> DroneImportModel::convertingRows() const {
  std::vector<Row> out;
  for (const Row& row : rows_)
    if (row.selected && row.convert) out.push_back(row);
  return out;
}

// True when at least one converting row has no stored table for its model; false when no row
// converts.
bool DroneImportModel::needsLUT() const {
  const DroneColor::LUTStore store = DroneColor::LUTStore::shared();
  return std::ranges::any_of(convertingRows(), [&](const Row& row) { return !store.luts(row.candidate.model); });
}

// Both the file dialog's message and the tool call in runLUT take the model from here, the first
// converting row that names one.
std::optional<std::string> DroneImportModel::lutModel() const {
  for (const Row& row : convertingRows())
    if (row.candidate.model) return row.candidate.model;
  return std::nullopt;
}

QString DroneImportModel::lutMessage() const {
  std::string message(kLUTMessage);
  if (const auto model = lutModel()) message += " for the " + printable(*model);
  return QString::fromStdString(message);
}

void DroneImportModel::setPhase(Phase phase, std::string failure) {
  // The text is compared as well, so a second failure with another message is still announced.
  if (phase_ == phase && failure_ == failure) return;
  // Taken before phase_ changes, so that scanningChanged is emitted only when the answer flips.
  const bool scanning = isScanning();
  phase_ = phase;
  failure_ = std::move(failure);
  emit phaseChanged();
  if (scanning != isScanning()) emit scanningChanged();
}

void DroneImportModel::setImported(int imported) {
  if (imported_ == imported) return;
  imported_ = imported;
  emit importedChanged();
}

// Tells listeners that something stored outside rows_, a flat-look answer or a table, has changed,
// since rowsChanged need not be emitted then.
void DroneImportModel::bumpRevision() {
  ++revision_;
  emit revisionChanged();
}

void DroneImportModel::choose() {
  if (!environment_.chooseSources) return;
  const auto chosen = environment_.chooseSources(QString::fromUtf8(kChooseMessage.data(), kChooseMessage.size()),
                                                 QString::fromUtf8(kChoosePrompt.data(), kChoosePrompt.size()));
  // Scanning clears the list, so an empty choice must stop here to leave the present rows alone.
  if (!chosen.empty()) scan(chosen);
}

JobBoard& DroneImportModel::board() const { return environment_.board ? *environment_.board : JobBoard::shared(); }

// The earlier scan is asked to stop before its rows are cleared; when it resumes it finds its
// token stopped and leaves the new list alone.
void DroneImportModel::scan(const std::vector<fs::path>& sources) {
  cancelScan();
  rows_.clear();
  emit rowsChanged();
  setImported(0);
  setPhase(Phase::scanning);
  std::optional<std::string> name;
  if (sources.size() == 1) {
    const fs::path& only = sources.front();
    // A path ending in a slash has no file name of its own, so "/media/card/" is named after its
    // parent path, giving "card". Two sources give "2 items".
    name = printable((only.has_filename() ? only.filename() : only.parent_path().filename()).string());
  } else {
    name = std::to_string(sources.size()) + " items";
  }
  if (folderName_ != name) {
    folderName_ = name;
    emit folderNameChanged();
  }
  JobHandle job = board().start(std::string(kScanKind), *name, id_.toString(QUuid::WithoutBraces).toStdString(),
                                std::string(kFindingPhase));
  // Stored before runScan begins, so that cancelScan can reach this job from the first suspension
  // on.
  scanJob_ = job.id();
  runScan(sources, std::move(job));
}

QCoro::Task<> DroneImportModel::runScan(std::vector<fs::path> sources, JobHandle job) {
  const Running running(*this);  // the sheet may close while this runs

  // Clips the person picked one by one stay even without anything showing a drone.
  std::set<std::string> chosen;
  for (const fs::path& source : sources) {
    std::error_code ec;
    // Anything that is not a folder counts as picked by hand. The match further down compares path
    // text with a recording's first part.
    if (!fs::is_directory(source, ec)) chosen.insert(source.string());
  }
  // A stopped scan changes none of the sheet's state: a newer scan or the closing
  // sheet owns it by then.
  const std::stop_token stop = job.stopToken();
  const auto stopped = [&job] { job.cancelled(std::string(kScanStopped)); };
  // Works on copies and not on the model, because it runs on another thread while the sheet stays
  // in use.
  auto work = [sources, stop] {
    return DroneImport::group(sources, DroneImport::kSplitBytes, [stop] { return stop.stop_requested(); });
  };
  const std::vector<DroneImport::Candidate> candidates = co_await offMainThread(std::move(work));
  // Comes before the list is judged: a cancelled grouping answers with an empty list, which would
  // otherwise be reported as no clips found.
  if (stop.stop_requested()) {
    stopped();
    co_return;
  }

  std::vector<Row> rows;
  std::optional<DroneColor::FlatAnswers> answers;
  if (environment_.settings) answers.emplace(*environment_.settings);
  for (const DroneImport::Candidate& candidate : candidates) {
    if (candidate.parts.empty()) continue;
    if (candidate.recognition.evidence.empty() && !chosen.contains(candidate.parts.front().url.string())) continue;
    if (answers) {
      rows.push_back(Row::make(candidate, *answers));
    } else {
      Row row;
      row.candidate = candidate;
      row.selected = !candidate.recognition.evidence.empty();
      // With no stored answers to ask, the profile alone decides.
      row.convert = DroneProfiles::isLog(candidate.profile);
      rows.push_back(std::move(row));
    }
  }
  // Published before the posters and places exist, so the person can tick and import while those
  // are still being filled in.
  rows_ = std::move(rows);
  emit rowsChanged();
  if (rows_.empty()) {
    setPhase(Phase::failed, std::string(kNoClips));
    job.fail(std::string(kNoClips));
    co_return;
  }
  setPhase(Phase::ready);

  // Posters one at a time, in row order.
  const std::size_t count = rows_.size();
  job.report(std::string(kPostersPhase), Job::Steps{0, static_cast<int>(count)});
  for (std::size_t i = 0; i < count; ++i) {
    // A copy, because rows_ may be replaced while the poster is made and a reference into it would
    // dangle.
    const DroneImport::Candidate candidate = rows_[i].candidate;
    const std::string id = rows_[i].id();
    QImage poster;
    if (environment_.poster) {
      poster = environment_.poster(candidate);
    } else {
      auto make = [candidate] { return DroneImport::poster(candidate, 320); };
      poster = co_await offMainThread(std::move(make));
    }
    // The row at this index must still be the one the poster was made for; otherwise the picture
    // would land on another clip.
    if (stop.stop_requested() || i >= rows_.size() || rows_[i].id() != id) {
      stopped();
      co_return;
    }
    // Reported before the null check, so a clip without a poster still counts and the last of
    // three rows reads 3 of 3.
    job.report(std::string(kPostersPhase), Job::Steps{static_cast<int>(i) + 1, static_cast<int>(count)});
    if (poster.isNull()) continue;
    rows_[i].poster = std::move(poster);
    emit rowsChanged();
  }

  // Place names of the first rows that know where they started.
  const std::size_t placed = std::min(rows_.size(), kMostPlaces);
  for (std::size_t i = 0; i < std::min(rows_.size(), kMostPlaces); ++i) {
    job.report(std::string(kPlacesPhase), Job::Steps{static_cast<int>(i), static_cast<int>(placed)});
    // This refers into rows_, so it must not be used after the wait below; the coordinates are
    // passed as plain numbers.
    const auto& telemetry = rows_[i].candidate.telemetry;
    if (!telemetry || !telemetry->summary.startLatitude || !telemetry->summary.startLongitude) continue;
    const std::optional<std::string> place =
        co_await environment_.places->placeName(*telemetry->summary.startLatitude, *telemetry->summary.startLongitude);
    if (stop.stop_requested() || i >= rows_.size()) {
      stopped();
      co_return;
    }
    rows_[i].place = place ? std::optional(printable(*place)) : std::nullopt;
    emit rowsChanged();
  }
  job.succeed({{"clips", rows_.size()}});
}

// Holds a shared reference for as long as the coroutine's local lives, so the model outlasts a
// sheet that closes. The lock gives null when no shared pointer owns the model, and then nothing
// is held.
DroneImportModel::Running::Running(DroneImportModel& model) : keep_(model.weak_from_this().lock()), model_(model) {
  ++model_.running_;
}

// The body runs before keep_ is released, so the model still exists while the signal is sent.
DroneImportModel::Running::~Running() {
  --model_.running_;
  emit model_.workEnded();
}

// A request, not a wait: the coroutine goes on until its next look at the stop token.
void DroneImportModel::cancelScan() {
  if (scanJob_) board().cancel(scanJob_);
}

void DroneImportModel::toggle(const std::string& rowId) {
  for (Row& row : rows_)
    if (row.id() == rowId) {
      row.selected = !row.selected;
      emit rowsChanged();
      return;
    }
}

// A later answer() overwrites this choice on flat-looking rows whose model has a stored answer.
void DroneImportModel::setConvert(const std::string& rowId, bool convert) {
  for (Row& row : rows_)
    if (row.id() == rowId) {
      row.convert = convert;
      emit rowsChanged();
      return;
    }
}

void DroneImportModel::selectAll(bool selected) {
  for (Row& row : rows_) row.selected = selected;
  emit rowsChanged();
}

void DroneImportModel::answer(bool isLog) {
  if (!environment_.settings) return;
  DroneColor::FlatAnswers answers(*environment_.settings);
  // The list is built once, before the first answer is stored, so storing one does not disturb the
  // loop. Two rows of one model store the same reply twice.
  for (const Row& row : flatQuestionRows()) answers.set(row.candidate.model, isLog);
  bool changed = false;
  // Reaches unticked rows too, and each flat row takes its own model's answer: if model A was
  // stored as "no" earlier and B is answered "yes" now, A's rows stay unconverted and B's convert.
  for (Row& row : rows_) {
    if (row.candidate.profile != DroneProfile::looksFlat) continue;
    if (const auto remembered = answers.flatIsLog(row.candidate.model)) {
      changed |= row.convert != *remembered;
      row.convert = *remembered;
    }
  }
  if (changed) emit rowsChanged();
  bumpRevision();
}

void DroneImportModel::addLUT() {
  if (!environment_.chooseLUT) return;
  const auto file = environment_.chooseLUT(lutMessage(), QString::fromUtf8(kLUTPrompt.data(), kLUTPrompt.size()));
  if (file) runLUT(*file);
}

// Success leaves phase_ alone and bumps the revision, so that needsLUT is asked again; a failure
// shows the tool's text.
QCoro::Task<> DroneImportModel::runLUT(fs::path file) {
  const Running running(*this);  // the sheet may close while this runs
  if (!environment_.tools) {
    setPhase(Phase::failed, "The assistant's tools aren't there to store the table.");
    co_return;
  }
  Json arguments = Json::object();
  arguments["file"] = file.string();
  if (const auto model = lutModel()) arguments["model"] = *model;
  const ToolResult result =
      co_await environment_.tools->call("set_drone_lut", std::move(arguments), ToolCallContext::person());
  if (result.ok)
    bumpRevision();
  else
    setPhase(Phase::failed, printable(result.text));
}

void DroneImportModel::importSelected(std::function<void()> done) {
  // A copy, so ticking rows or changing their conversion during the import does not alter what is
  // brought in. A second call while importing does nothing.
  std::vector<Row> rows = selectedRows();
  if (rows.empty() || phase_ == Phase::importing) return;
  setPhase(Phase::importing);
  JobHandle job = board().start(std::string(kImportKind), folderName_.value_or(std::string()),
                                id_.toString(QUuid::WithoutBraces).toStdString(), std::string(kImportingPhase));
  job.report(std::string(kImportingPhase), Job::Steps{0, static_cast<int>(rows.size())});
  runImport(std::move(rows), std::move(done), std::move(job));
}

QCoro::Task<> DroneImportModel::runImport(std::vector<Row> rows, std::function<void()> done, JobHandle job) {
  const Running running(*this);  // the sheet may close while this runs
  std::vector<std::string> lines;
  std::optional<fs::path> last;
  Json projects = Json::array();
  const int total = static_cast<int>(rows.size());
  // A cancel of the job stops the tool after the clip it is bringing in.
  ToolCallContext context = ToolCallContext::person();
  context.stop = job.stopToken();
  if (!environment_.tools) lines.emplace_back("The assistant's tools aren't there to import the clips.");
  // The tool takes one convert_log answer per call, so the rows are split by it. With A and C
  // converting and B not, A and C go first and B follows, whatever their order in the list.
  for (int group = 0; group < 2; ++group) {
    const bool convert = group == 0;
    if (!environment_.tools || job.cancelRequested()) break;
    Json files = Json::array();
    for (const Row& row : rows)
      if (row.convert == convert)
        for (const DroneClip::Part& part : row.candidate.parts) files.push_back(part.url.string());
    if (files.empty()) continue;
    Json arguments = Json::object();
    arguments["files"] = std::move(files);
    arguments["convert_log"] = convert ? "yes" : "no";
    const ToolResult result = co_await environment_.tools->call("import_drone_clips", std::move(arguments), context);
    // Points into result, so it is valid only within this pass of the loop. It stays null when the
    // tool failed or its answer has no "imported" array, and the tool's text is then kept as a
    // line while the other group still gets its turn.
    const Json* list = nullptr;
    if (result.ok && result.structured && result.structured->is_object()) {
      const auto it = result.structured->find("imported");
      if (it != result.structured->end() && it->is_array()) list = &*it;
    }
    if (list == nullptr) {
      lines.push_back(printable(result.text));
      continue;
    }
    for (const Json& item : *list) {
      if (!item.is_object()) continue;
      if (const auto project = stringArgument(item, "project")) {
        last = fs::path(*project);
        projects.push_back(*project);
        // Adds to the count since the last scan, so a second import from the same list continues
        // it.
        setImported(imported_ + 1);
        job.report(std::string(kImportingPhase), Job::Steps{static_cast<int>(projects.size()), total});
      } else if (item.contains("error") && item["error"].is_string()) {
        const std::string file =
            item.contains("file") && item["file"].is_string() ? item["file"].get<std::string>() : std::string("A clip");
        lines.push_back(printable(file) + ": " + printable(item["error"].get<std::string>()));
      }
    }
  }
  // A stop without any error still needs a message, which also sends it down the path below
  // instead of counting as success.
  if (lines.empty() && job.cancelRequested()) lines.emplace_back(kImportStopped);
  // One line is enough to end as failed, even when other clips came in: with two projects made and
  // one error, imported_ has grown by two, but no project is opened and done is not called.
  if (!lines.empty()) {
    std::string message;
    for (const std::string& line : lines) message += (message.empty() ? std::string() : std::string("\n")) + line;
    if (job.cancelRequested())
      job.cancelled(message);
    else
      job.fail(message);
    setPhase(Phase::failed, std::move(message));
    co_return;
  }
  job.succeed({{"projects", std::move(projects)}});
  // Several clips can make several projects; the last one reported is opened, before done is
  // called.
  if (last && environment_.openProject) environment_.openProject(*last);
  if (done) done();
}

}  // namespace brevanto
