#include "director/DirectorModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <QString>

#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "log/Log.h"

namespace brevanto {

namespace {

ShootWriter::Written givenWords(const DirectorModel::GivenLines& given) {
  ShootWriter::Written written;
  for (const auto& [id, lines] : given.lines) written.shots.push_back({id, lines});
  for (const auto& [beat, vars] : given.graphics) {
    ShootWriter::Written::Graphic graphic{beat, {}};
    for (const auto& [key, value] : vars) graphic.vars.push_back({key, value});
    written.graphics.push_back(std::move(graphic));
  }
  return written;
}

}  // namespace

DirectorModel::DirectorModel(std::filesystem::path folder, ShootWriter::ClientSettingsFor settings, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), settings_(std::move(settings)) {
  shoots_ = readFolder();
}

void DirectorModel::setShoots(std::vector<Shoot> shoots) {
  if (shoots == shoots_) return;
  shoots_ = std::move(shoots);
  emit shootsChanged();
}

void DirectorModel::reload() { setShoots(readFolder()); }

std::optional<Shoot> DirectorModel::readQuietly(const std::filesystem::path& file) {
  try {
    auto read = Shoot::load(file);
    if (read.wasSetAside()) qCWarning(Log::app()).noquote() << QString::fromStdString(read.note());
    return std::move(read.content);
  } catch (const FileError& e) {
    // Not a shoot this can read; left as it is, and no save goes over it.
    qCWarning(Log::app()).noquote() << QString::fromStdString(printable(e.what()));
    return std::nullopt;
  }
}

std::vector<Shoot> DirectorModel::readFolder() {
  // The same files in the same order as Shoot::loadAll; only the reading is spared.
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".json") files.push_back(it->path());
  std::ranges::sort(files);
  std::map<std::filesystem::path, Read> now;
  std::vector<Shoot> shoots;
  shoots.reserve(files.size());
  for (const auto& file : files) {
    struct stat info {};
    Read entry;
    // A file that cannot be stated is read every time (and then most likely skipped).
    const bool stated = ::stat(file.c_str(), &info) == 0;
    if (stated)
      entry.stamp = {static_cast<std::int64_t>(info.st_ino),         static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                     static_cast<std::int64_t>(info.st_ctim.tv_sec), static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
    const auto before = read_.find(file);
    if (stated && before != read_.end() && before->second.stamp == entry.stamp)
      entry.shoot = std::move(before->second.shoot);
    else
      entry.shoot = readQuietly(file);
    if (entry.shoot) shoots.push_back(*entry.shoot);
    if (stated) now.emplace(file, std::move(entry));
  }
  read_ = std::move(now);
  std::ranges::stable_sort(shoots, [](const Shoot& a, const Shoot& b) { return a.updated > b.updated; });
  return shoots;
}

std::optional<Shoot> DirectorModel::shoot(const std::string& id) const {
  for (const auto& s : shoots_)
    if (s.id == id) return s;
  if (!Shoot::isValidID(id)) return std::nullopt;
  return readQuietly(Shoot::fileURL(id, folder_));
}

std::string DirectorModel::newID() const {
  // A drawn text that cannot name a file (a source that is not hex) is drawn again.
  // Eight hex digits can meet an earlier plan's; another is drawn rather than
  // writing over that plan.
  for (;;) {
    std::string id = lowercased((idSource_ ? idSource_() : randomUUID()).substr(0, 8));
    std::error_code error;
    if (Shoot::isValidID(id) && !std::filesystem::exists(Shoot::fileURL(id, folder_), error) && !error) return id;
  }
}

std::string DirectorModel::linesFailureMessage(const std::exception& error) {
  const std::string description = error.what();
  for (const char* refused : {"(401)", "authentication_error", "invalid x-api-key"})
    if (description.find(refused) != std::string::npos)
      return "the saved API key was refused. Add a working key in Settings \u203A AI, or write the lines here.";
  return description;
}

QCoro::Task<Shoot> DirectorModel::plan(std::string formatID, ShootAnswers answers, std::optional<CreatorBrand> brand,
                                       PlanLines lines, std::optional<std::string> id, std::stop_token stop) {
  if (id && !Shoot::isValidID(*id))
    throw Error("The shoot id " + printable(*id) +
                " can't name a file: use 1 to 64 letters, digits, \".\", \"_\" or \"-\", not starting with \".\".");
  Shoot planned = Shoot::plan(formatID, answers, brand ? &*brand : nullptr, id ? *id : newID());

  if (std::holds_alternative<ModelLines>(lines)) {
    try {
      auto result = co_await ShootWriter::write(planned, settings_, stop);
      ShootWriter::apply(result.written, planned, result.by);
    } catch (const ShootWriter::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      planned.note = "Lines not written: " + linesFailureMessage(e);
      qCCritical(Log::ai(), "Shoot lines failed: %s", printable(e.what()).c_str());
    }
  } else if (const auto* given = std::get_if<GivenLines>(&lines)) {
    if (!given->lines.empty() || !given->graphics.empty()) ShootWriter::apply(givenWords(*given), planned, "agent");
    planned.note.reset();
  }
  if (stop.stop_requested()) throw ShootWriter::Cancelled();

  // The coach is taken as it is stored now, not as it was before the model wrote:
  // a day or places chosen meanwhile stay.
  if (id)
    if (const auto stored = Shoot::load(Shoot::fileURL(*id, folder_))) planned.coach = stored->coach;

  const Shoot saved = planned.save(folder_);
  reload();
  qCInfo(Log::app(), "Planned shoot %s: %s, %zu shots", saved.id.c_str(), printable(saved.formatID).c_str(),
         saved.shots.size());
  co_return saved;
}

Shoot DirectorModel::saveKeepingProgress(const Shoot& changed) {
  // A stored plan that no longer reads has no progress to keep.
  const Shoot saved = changed.mergedProgress(Shoot::load(Shoot::fileURL(changed.id, folder_)).content).save(folder_);
  reload();
  return saved;
}

QCoro::Task<Shoot> DirectorModel::writeLines(std::string id, std::stop_token stop) {
  const auto before = shoot(id);
  if (!before) throw ShootEditError::noShoot(id);
  const auto result = co_await ShootWriter::write(*before, settings_, stop);
  if (stop.stop_requested()) throw ShootWriter::Cancelled();
  // Read again: takes, ticks and edits saved while the model wrote are kept, and a
  // plan deleted meanwhile is not brought back.
  auto current = Shoot::load(Shoot::fileURL(id, folder_));
  if (!current) throw ShootEditError::noShoot(id);
  ShootWriter::apply(result.written, *current, result.by);
  const Shoot saved = current->save(folder_);
  reload();
  co_return saved;
}

}  // namespace brevanto
