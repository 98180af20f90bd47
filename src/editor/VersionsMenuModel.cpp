/*
 * Holds the Versions menu's state and runs its jobs. A job sets its running flag, emits changed()
 * and hands its tool calls to a coroutine that keeps only a QPointer to the menu. When the tools
 * have answered, a callback clears the flag, stores a shortened failure and brings in a new
 * version list. Lists are read on a worker and numbered, so a late one cannot replace a newer one.
 * Restoring and condensing both end in one ReplaceEdit handed to the editor model with the undo
 * stack.
 */
#include "editor/VersionsMenuModel.h"

#include "foundation/Formatting.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <regex>

#include <qcoro/qcorofuture.h>
#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/locid.h>

#include "assistant/ToolRegistry.h"
#include "editor/EditorModel.h"
#include "editor/inspector/InstantVersionsCard.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/planning/Condense.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// An edit of exactly 40 minutes is still halved, to 20, and a longer one gets the fixed 20, so the
// proposal has no jump at the limit.
constexpr double kLongestProposedMinutes = 40;
constexpr int kLongProposal = 20;

// The length is passed along because a string_view need not end in a zero byte.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The tool's answer comes back to the menu only while the menu still exists.
QCoro::Task<> condenseJob(QPointer<VersionsMenuModel> menu, ToolRegistry* tools, Json arguments, fs::path bundle,
                          std::function<void(VersionsMenuModel&, bool, std::string, std::vector<EditVersion>)> done) {
  // The coroutine owns its by-value parameters, so they outlast the caller's return. `tools` is a
  // plain pointer and has to outlive the job.
  const ToolResult result = co_await tools->call(std::string(VersionsMenuModel::kCondenseTool), std::move(arguments),
                                                 ToolCallContext::person());
  // The future is made in a statement of its own: a capturing lambda inside the
  // awaited expression is freed twice by g++ 12.
  QFuture<std::vector<EditVersion>> reading = QtConcurrent::run(&EditVersion::list, bundle);
  // Awaiting a QFuture<void> made from the reading only waits; the list stays in `reading` until
  // takeResult() moves it out. The list is read after a failed tool call too.
  co_await QFuture<void>(reading);
  // The menu can go away during either wait, so it is checked after the last one.
  if (!menu) co_return;
  done(*menu, result.ok, result.text, reading.takeResult());
}

// One tool call of a job.
struct JobCall {
  std::string tool;
  Json arguments;
};

// Calls the tools in turn until one fails; then lets go of `mark` (the project's
// mark as being made, when the job holds one) and tells the menu, while it still
// exists, the first failure's text.
QCoro::Task<> toolsJob(QPointer<VersionsMenuModel> menu, ToolRegistry* tools, std::vector<JobCall> calls,
                       std::shared_ptr<void> mark,
                       std::function<void(VersionsMenuModel&, std::optional<std::string>)> done) {
  // Stays empty when every call succeeds, which is how `done` tells success from failure.
  std::optional<std::string> failure;
  // The calls depend on each other in order: after a failed teach_style, for example, try_style is
  // not started.
  for (auto& call : calls) {
    const ToolResult result = co_await tools->call(call.tool, std::move(call.arguments), ToolCallContext::person());
    if (!result.ok) {
      failure = result.text;
      break;
    }
  }
  // Released before `done` runs, because `done` emits changed() and items() then asks whether the
  // project is still being made. It is released when the menu is gone as well.
  mark.reset();
  if (menu) done(*menu, std::move(failure));
}

}  // namespace

// The project's path is copied here, so reading, saving and deleting do not need the editor model
// to find the bundle.
VersionsMenuModel::VersionsMenuModel(EditorModel& model, QUndoStack* undo, Environment environment, QObject* parent)
    : QObject(parent),
      model_(&model),
      undo_(undo),
      environment_(std::move(environment)),
      bundle_(model.project().url) {}

VersionsMenuModel::~VersionsMenuModel() = default;

// ---- the items -------------------------------------------------------------------------

std::vector<VersionsMenuModel::Item> VersionsMenuModel::items() const {
  // False once the editor model is gone, which disables both Make and Condense.
  const bool transcribed = model_ && model_->transcript().has_value();
  std::vector<Item> out;
  // This can be true for a run that this menu did not start. Without the callback no project
  // counts as being made.
  const bool building = environment_.building && environment_.building(bundle_.string());
  out.push_back({Item::Kind::action, "save", std::string(kSaveItem), true});
  // The label follows only this menu's own run, while the enabled state also follows the
  // application's set: a run started elsewhere disables the item but leaves its usual label.
  out.push_back({Item::Kind::action, "make", std::string(making_ ? kMakingItem : kMakeItem),
                 !making_ && transcribed && !building});
  out.push_back({Item::Kind::action, "condense", std::string(condensing_ ? kCondensingItem : kCondenseItem),
                 !condensing_ && transcribed});
  out.push_back({Item::Kind::action, "teach", std::string(teaching_ ? kTeachingItem : kTeachItem), !teaching_});
  if (makeError_) out.push_back({Item::Kind::line, "error", *makeError_, false});
  // The heading is left out when there is nothing to list under it.
  if (!versions_.empty()) {
    out.push_back({Item::Kind::section, "saved", std::string(kSavedSection), false});
    for (const auto& v : versions_) out.push_back({Item::Kind::version, v.id, submenuTitle(v), true});
  }
  return out;
}

// A version named "Style · Fast tech" gets five entries: summary, rate, revise, restore and
// delete. Any other version gets three. The last field marks only Delete as destructive.
std::vector<VersionsMenuModel::Entry> VersionsMenuModel::entries(const EditVersion& version) const {
  std::vector<Entry> out{{Entry::Kind::line, "summary", version.summary(), false}};
  if (const auto style = styleOf(version)) {
    out.push_back({Entry::Kind::action, "rate", std::string(kRateEntry), false});
    out.push_back({Entry::Kind::action, "revise", "Revise " + *style + " from Reviews", false});
  }
  out.push_back({Entry::Kind::action, "restore", std::string(kRestoreEntry), false});
  out.push_back({Entry::Kind::action, "delete", std::string(kDeleteEntry), true});
  return out;
}

std::string VersionsMenuModel::submenuTitle(const EditVersion& version) const {
  const std::string when =
      environment_.formatDate ? environment_.formatDate(version.createdAt) : mediumDateShortTime(version.createdAt);
  return version.name + " \u2014 " + when;
}

std::string VersionsMenuModel::mediumDateShortTime(EditVersion::Date date, const char* locale, const char* timeZone) {
  return formatMediumDateShortTime(date, locale, timeZone);
}

std::string VersionsMenuModel::errorLine(std::string_view text) {
  return std::string(firstCharacters(text, kErrorLength));
}

// ---- reading, saving, restoring, deleting ---------------------------------------------

void VersionsMenuModel::reload() {
  // Two quick reloads take numbers 1 and 2. If number 1 finishes last, it finds readings_ at 2 and
  // is dropped, so the list does not go back in time.
  const std::uint64_t reading = ++readings_;
  // The watcher is a child of the menu model, so a reading that outlives the model is delivered to
  // nobody.
  auto* watcher = new QFutureWatcher<std::vector<EditVersion>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading] {
    watcher->deleteLater();
    if (reading != readings_) return;  // a later reading is under way
    setVersions(watcher->future().takeResult());
  });
  // Set only after the connection is made, so that finished cannot be missed. The worker gets its
  // own copy of the path and touches no member.
  watcher->setFuture(QtConcurrent::run([bundle = bundle_] { return EditVersion::list(bundle); }));
}

// The one place that replaces versions_. It emits changed() even when the new list equals the old
// one.
void VersionsMenuModel::setVersions(std::vector<EditVersion> versions) {
  // The old list may be large; it is freed on a worker, not here.
  std::vector<EditVersion> old = std::exchange(versions_, std::move(versions));
  if (!old.empty()) (void)QtConcurrent::run([old = std::move(old)] {});
  emit changed();
}

void VersionsMenuModel::saveVersion(const std::string& name) {
  if (!model_ || !model_->document()) return;
  try {
    EditVersion::save(*model_->document(), name, bundle_, std::nullopt, std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "Saving a version of %s failed: %s", bundle_.c_str(), e.what());
    // The prefix counts towards the 120 characters: it takes 27 and leaves 93 for the reason.
    makeError_ = errorLine(std::string(kSaveFailedPrefix) + e.what());
    emit changed();
  }
  // Runs after a failure too. The error line stays, since a reading replaces only the list.
  reload();
}

void VersionsMenuModel::restore(const EditVersion& version) {
  if (!model_) return;
  model_->edit(qtext(kRestoreStepPrefix) + QString::fromStdString(version.name), undo_,
               {DocumentChange::ReplaceEdit{version.document}});
  if (environment_.recordSignal)
    environment_.recordSignal(CreatorBrain::Signal::Kind::versionRestored, version.name, bundle_);
}

void VersionsMenuModel::remove(const EditVersion& version) {
  // Done before the reload starts, so the worker lists the folder without the deleted version.
  EditVersion::remove(version.id, bundle_);
  reload();
}

// ---- condensing ------------------------------------------------------------------------

int VersionsMenuModel::proposedMinutes(double durationMs) {
  // A length that is not finite counts as 0 and so ends up as 1 minute.
  const double minutes = std::isfinite(durationMs) ? durationMs / 60000 : 0;
  if (minutes > kLongestProposedMinutes) return kLongProposal;
  // 26 minutes gives 13, 25 gives 12.5 and rounds to 13, and 0 is raised to 1. The value is at
  // most 20 here, so the cast to int cannot overflow.
  return std::max(1, static_cast<int>(std::round(std::max(0.0, minutes) / 2)));
}

int VersionsMenuModel::proposedMinutes() const {
  if (!model_ || !model_->document()) return proposedMinutes(0);
  return proposedMinutes(model_->document()->timeline.durationMs());
}

// " 12,5 " becomes "12.5" and reads as 12.5. "1,234.5" becomes "1.234.5", which has two points and
// is refused.
std::optional<double> VersionsMenuModel::parseMinutes(std::string_view typed) {
  std::size_t first = 0, last = typed.size();
  while (first < last && (typed[first] == ' ' || typed[first] == '\t')) ++first;
  while (last > first && (typed[last - 1] == ' ' || typed[last - 1] == '\t')) --last;
  std::string text(typed.substr(first, last - first));
  for (char& c : text)
    if (c == ',') c = '.';
  // Checked before from_chars, which on its own would also take "1e3", "inf" and "nan". Forms such
  // as ".5" and "5." are refused too.
  static const std::regex plain(R"([+-]?[0-9]+(\.[0-9]+)?)");
  if (!std::regex_match(text, plain)) return std::nullopt;
  // from_chars does not accept a leading plus, so it is stepped over. The pattern has already
  // ruled out an empty text, so front() has a character to read.
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  double value = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // A number too large for a double, such as one of 400 digits, is reported as an error here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The pattern lets "0" and "-3" through; they are refused here.
  if (!std::isfinite(value) || !(value > 0) || !Condense::wholeMinutes(value)) return std::nullopt;
  return value;
}

std::string VersionsMenuModel::condensedName(double minutes) {
  const auto whole = Condense::wholeMinutes(minutes);
  return whole ? Condense::versionName(*whole) : std::string();
}

bool VersionsMenuModel::condense(const std::string& typed) {
  const auto minutes = parseMinutes(typed);
  if (!minutes) return false;
  condensing_ = true;
  makeError_.reset();
  emit changed();
  // The tool's answer does not say which version it made, so the new version is later looked for
  // by this name.
  const std::string sought = condensedName(*minutes);
  auto done = [sought](VersionsMenuModel& menu, bool ok, std::string text, std::vector<EditVersion> versions) {
    menu.finishCondense(ok, text, std::move(versions), sought);
  };
  if (!environment_.tools) {
    // The text did read, so the answer is true even though the job fails at once. The list is read
    // here on the calling thread.
    finishCondense(false, std::string(kNoTools), EditVersion::list(bundle_), sought);
    return true;
  }
  // The tool gets the number as typed, 12.5 for instance, while the name sought is built from
  // whole minutes.
  Json arguments = {{"project", bundle_.string()}, {"target_minutes", *minutes}};
  // The returned task is not kept: a QCoro task starts at once and runs to its end without an
  // owner.
  condenseJob(QPointer<VersionsMenuModel>(this), environment_.tools, std::move(arguments), bundle_, std::move(done));
  return true;
}

void VersionsMenuModel::finishCondense(bool ok, const std::string& text, std::vector<EditVersion> versions,
                                       const std::string& sought) {
  condensing_ = false;
  if (!ok) makeError_ = errorLine(text);
  ++readings_;  // this list is newer than any reading under way
  // Comes before the search below, which has to look through the new list. A failed condense also
  // updates the list.
  setVersions(std::move(versions));
  if (!ok || !model_) return;
  // The first match wins, so when several versions share the name, the order of EditVersion::list
  // decides. Without a match the edit stays as it is.
  for (const auto& v : versions_) {
    if (v.name != sought) continue;
    model_->edit(qtext(kCondenseStep), undo_, {DocumentChange::ReplaceEdit{v.document}});
    return;
  }
}

// ---- instant versions and styles ----------------------------------------------------

std::optional<std::string> VersionsMenuModel::styleOf(const EditVersion& version) {
  // "Style · Fast tech" gives "Fast tech". The prefix's size and substr both count bytes, so the
  // two-byte dot is cut off whole.
  if (!version.name.starts_with(kStylePrefix)) return std::nullopt;
  return version.name.substr(kStylePrefix.size());
}

std::string VersionsMenuModel::teachMessage(std::size_t examples) {
  // One example reads "1 video", five read "5 videos". The "three latest takes" repeats the count
  // that teach() passes to try_style, so the two have to change together.
  return "Brevanto measures the " + std::to_string(examples) + " video" + (examples == 1 ? "" : "s") +
         " (cuts, captions, framing, pace), then tries the style on your three latest takes as versions to rate.";
}

void VersionsMenuModel::makeInstantVersions() {
  const std::string path = bundle_.string();
  if (environment_.building && environment_.building(path)) return;
  if (!environment_.tools) {
    makeError_ = std::string(kNoTools);
    emit changed();
    return;
  }
  // The check and the mark in one turn of the main loop: two starts never both pass.
  if (environment_.markBuilding && !environment_.markBuilding(path)) return;
  // The job owns the mark: it goes when the tool returns, or with the job itself.
  std::shared_ptr<void> mark;
  // A shared_ptr with a deleter calls it even when it holds a null pointer, so dropping the last
  // copy unmarks the project. The deleter has its own copies of the function and the path and does
  // not need the menu.
  if (environment_.unmarkBuilding)
    mark = std::shared_ptr<void>(nullptr, [unmark = environment_.unmarkBuilding, path](void*) { unmark(path); });
  making_ = true;
  makeError_.reset();
  if (environment_.writeSetting) environment_.writeSetting(instantVersionsClosedKey(bundle_), false);
  emit changed();
  std::vector<JobCall> calls{{"make_instant_versions", Json{{"project", path}}}};
  auto done = [](VersionsMenuModel& menu, std::optional<std::string> failure) {
    menu.making_ = false;
    if (failure) menu.makeError_ = errorLine(*failure);
    // Emitted at once so that the item is enabled again without waiting for the reading, which
    // emits again when the list arrives.
    emit menu.changed();
    menu.reload();
  };
  toolsJob(QPointer<VersionsMenuModel>(this), environment_.tools, std::move(calls), std::move(mark), std::move(done));
}

void VersionsMenuModel::teach(const std::string& name, const std::vector<std::filesystem::path>& examples) {
  const std::string trimmed(trimHorizontalWhitespace(name));
  if (trimmed.empty() || examples.empty()) return;
  if (!environment_.tools) {
    makeError_ = std::string(kNoTools);
    emit changed();
    return;
  }
  Json paths = Json::array();
  // Ten chosen files send the first eight.
  for (std::size_t i = 0; i < examples.size() && i < kMostExamples; ++i) paths.push_back(examples[i].string());
  teaching_ = true;
  makeError_.reset();
  emit changed();
  // Both calls use the trimmed name, so the style tried is the one just taught.
  std::vector<JobCall> calls{{"teach_style", Json{{"name", trimmed}, {"examples", std::move(paths)}}},
                             {"try_style", Json{{"style", trimmed}, {"count", 3}}}};
  auto done = [](VersionsMenuModel& menu, std::optional<std::string> failure) {
    menu.teaching_ = false;
    if (failure) menu.makeError_ = errorLine(*failure);
    emit menu.changed();
    menu.reload();
  };
  toolsJob(QPointer<VersionsMenuModel>(this), environment_.tools, std::move(calls), nullptr, std::move(done));
}

void VersionsMenuModel::rate(const EditVersion& version, int rating, const std::string& comment) {
  // Only a version whose name starts with the style prefix can be rated; for others nothing is
  // sent.
  const auto style = styleOf(version);
  if (!style || !environment_.tools) return;
  std::vector<JobCall> calls{
      {"rate_style", Json{{"style", *style}, {"project", bundle_.string()}, {"rating", rating}, {"comment", comment}}}};
  // Rating has no running flag and leaves the list alone, so the menu hears only of a failure.
  auto done = [](VersionsMenuModel& menu, std::optional<std::string> failure) {
    if (!failure) return;
    menu.makeError_ = errorLine(*failure);
    emit menu.changed();
  };
  toolsJob(QPointer<VersionsMenuModel>(this), environment_.tools, std::move(calls), nullptr, std::move(done));
}

void VersionsMenuModel::revise(const std::string& style) {
  if (!environment_.tools) return;
  // Shares its flag with teach(), so the Teach item shows as running and is disabled during a
  // revision.
  teaching_ = true;
  makeError_.reset();
  emit changed();
  // The second call names this project where teach() gives a count, which keeps the trial to this
  // take.
  std::vector<JobCall> calls{{"revise_style", Json{{"style", style}}},
                             {"try_style", Json{{"style", style}, {"projects", Json::array({bundle_.string()})}}}};
  auto done = [](VersionsMenuModel& menu, std::optional<std::string> failure) {
    menu.teaching_ = false;
    if (failure) menu.makeError_ = errorLine(*failure);
    emit menu.changed();
    menu.reload();
  };
  toolsJob(QPointer<VersionsMenuModel>(this), environment_.tools, std::move(calls), nullptr, std::move(done));
}

}  // namespace brevanto
