/*
 * Holds the shorts sheet's choices and its phase, and makes the shorts through one call to an
 * assistant tool. start moves to Working and launches a coroutine; its answer goes to apply, which
 * ends in Done with a list and a note or in Failed with a message. A run counts as long as run_
 * holds it: close sets the flag shared with the coroutine and lets go of the run, so a late answer
 * is dropped. Phase changes pass through setPhase, which signals the sheet. Choices are checked
 * against the offered values, both when set and when read from the settings.
 */
#include "editor/exportsheet/ShortsSheetModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoro/QCoroTask>
#include <QPointer>

#include "assistant/ToolRegistry.h"
#include "foundation/Formatting.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/planning/ShortMaker.h"

namespace brevanto {

namespace {

constexpr std::string_view kProjectArgument = "project";
constexpr std::string_view kCountArgument = "count";
constexpr std::string_view kLayoutArgument = "layout";
constexpr std::string_view kNoRegistry = "Shorts can't be made here: the assistant's tools are not available.";

bool knownCount(int count) {
  for (const int c : ShortsSheetModel::kCounts)
    if (c == count) return true;
  return false;
}

bool knownLayout(std::string_view layout) {
  for (const auto& choice : ShortsSheetModel::kLayouts)
    if (choice.value == layout) return true;
  return false;
}

// The tool's answer reaches the sheet only while the run it belongs to still counts.
QCoro::Task<> callTool(ToolRegistry& tools, Json arguments, std::shared_ptr<const bool> cancelled,
                       std::function<void(const ToolResult&)> deliver) {
  // The coroutine may be suspended here long after start has returned, so it owns its arguments,
  // flag and callback by value. The registry is only referenced and must outlive the call.
  const ToolResult result =
      co_await tools.call(std::string(ShortsSheetModel::kTool), std::move(arguments), ToolCallContext::person());
  // Checked after the wait, since Stop or closing the sheet happens while the tool is working.
  if (*cancelled) co_return;
  deliver(result);
}

}  // namespace

struct ShortsSheetModel::Run {
  // Shared on its own, apart from the run: the coroutine keeps the flag alive and can still read
  // it after the model has let go of the run.
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

ShortsSheetModel::ShortsSheetModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  if (environment_.readSetting) {
    bool ok = false;
    const int stored = environment_.readSetting(kCountKey).toInt(&ok);
    // A stored value that is not a number or no longer among those offered is passed over, and the
    // default stays.
    if (ok && knownCount(stored)) count_ = stored;
    const QVariant layout = environment_.readSetting(kLayoutKey);
    if (layout.isValid() && knownLayout(layout.toString().toStdString())) layout_ = layout.toString().toStdString();
  }
}

ShortsSheetModel::~ShortsSheetModel() { close(); }

void ShortsSheetModel::setCount(int count) {
  if (!knownCount(count) || count == count_) return;
  count_ = count;
  storeSetting(kCountKey, count);
  emit choicesChanged();
}

void ShortsSheetModel::setLayout(std::string layout) {
  if (!knownLayout(layout) || layout == layout_) return;
  layout_ = std::move(layout);
  storeSetting(kLayoutKey, QString::fromStdString(layout_));
  emit choicesChanged();
}

bool ShortsSheetModel::screenOnly() const {
  if (!environment_.manifest) return false;
  const auto manifest = environment_.manifest();
  // True only when a manifest was read and it lists no camera track; a project whose manifest is
  // missing is not taken for screen-only.
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) == manifest->tracks.end();
}

ShortsSheetModel::CameraNote ShortsSheetModel::cameraNote() const {
  if (screenOnly()) return {std::string(kScreenOnlyNote), kScreenOnlySymbol};
  std::vector<Manifest::CameraInfo> cameras;
  if (environment_.manifest)
    if (auto manifest = environment_.manifest(); manifest && manifest->cameras) cameras = std::move(*manifest->cameras);
  // Three outcomes in order: no camera track, no upright camera (the picture is cropped), or an
  // upright one, which the note names. The default name stands in if no camera's file matches.
  const auto upright = ShortMaker::uprightCamera(cameras);
  if (!upright) return {std::string(kCroppedNote), kCroppedSymbol};
  std::string name(kUprightDefaultName);
  for (const auto& camera : cameras)
    if (camera.file == *upright) {
      name = printable(camera.name);
      break;
    }
  return {name + std::string(kUprightNoteSuffix), kUprightSymbol};
}

std::string_view ShortsSheetModel::workingDetail() const {
  return screenOnly() ? kScreenOnlyWorkingDetail : kWorkingDetail;
}

// The note and the working detail are worked out from the manifest at each call, so announcing a
// change is enough to have them read again.
void ShortsSheetModel::refreshProject() { emit choicesChanged(); }

std::string ShortsSheetModel::progressLine() const {
  return count_ == 1 ? std::string("Making a short\u2026") : "Making " + std::to_string(count_) + " shorts\u2026";
}

Json ShortsSheetModel::arguments() const {
  return Json{{std::string(kProjectArgument), environment_.bundle.url.string()},
              {std::string(kCountArgument), count_},
              {std::string(kLayoutArgument), layout_}};
}

void ShortsSheetModel::start() {
  if (std::holds_alternative<Working>(phase_)) return;
  close();  // an earlier run, should one still be waited for, no longer counts
  setPhase(Working{});
  if (!environment_.tools) {
    setPhase(Failed{std::string(kNoRegistry)});
    return;
  }
  // Set before the call, because the coroutine starts at once and could deliver its answer before
  // callTool returns; the callback then needs a run to find and clear.
  run_ = std::make_shared<Run>();
  QPointer<ShortsSheetModel> self(this);
  std::weak_ptr<Run> run = run_;
  callTool(*environment_.tools, arguments(), run_->cancelled, [self, run](const ToolResult& result) {
    // The sheet and its run are both still there: the cancelled flag said so.
    if (!self || run.expired()) return;
    // The run is over before the phase changes, so anything that reacts to the signal may call
    // close or start without cancelling a finished run.
    self->run_.reset();
    self->apply(result.ok, result.text, result.structured);
  });
}

void ShortsSheetModel::stop() {
  close();
  setPhase(Choosing{});
}

void ShortsSheetModel::chooseAgain() {
  // While working, stop is the way back, as it also cancels the run.
  if (std::holds_alternative<Working>(phase_)) return;
  setPhase(Choosing{});
}

void ShortsSheetModel::close() {
  // Harmless to repeat: without a run there is nothing to cancel. The phase is left alone; stop
  // sets it separately.
  if (!run_) return;
  *run_->cancelled = true;
  run_.reset();
}

void ShortsSheetModel::apply(bool ok, const std::string& text, const std::optional<Json>& structured) {
  if (!ok) {
    setPhase(Failed{text});
    return;
  }
  const Json* list = nullptr;
  if (structured && structured->is_object())
    if (const auto it = structured->find("shorts"); it != structured->end() && it->is_array() && !it->empty())
      list = &*it;
  // A successful answer without a non-empty "shorts" array still counts as a failure.
  if (!list) {
    setPhase(Failed{std::string(kNoShorts)});
    return;
  }
  std::vector<Short> shorts;
  std::vector<std::string> found;
  for (const Json& entry : *list) {
    // An entry without a file gives no row, but its problems are still collected. Two entries, one
    // of them lacking a file and reporting a problem, give one row and that problem as the note.
    if (auto s = shortFrom(entry)) shorts.push_back(std::move(*s));
    if (auto p = problems(entry)) found.insert(found.end(), p->begin(), p->end());
  }
  std::string note;
  if (!found.empty()) {
    // Problems are joined by single spaces and take the place of the "picked by" line.
    for (const auto& problem : found) note += (note.empty() ? "" : " ") + problem;
  } else {
    const auto by = structured->find("picked_by");
    const std::string who =
        by != structured->end() && by->is_string() ? by->get<std::string>() : std::string(kPickedByDefault);
    note = std::string(kPickedByPrefix) + who + ".";
  }
  // Stored before the phase is set, because setPhase signals at once and the sheet reads both
  // while building its list.
  shorts_ = std::move(shorts);
  note_ = std::move(note);
  setPhase(Done{});
}

std::optional<ShortsSheetModel::Short> ShortsSheetModel::shortFrom(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto file = entry.find("file");
  if (file == entry.end() || !file->is_string()) return std::nullopt;
  Short s;
  s.file = std::filesystem::path(file->get<std::string>());
  if (const auto d = entry.find("durationSeconds"); d != entry.end() && d->is_number()) s.seconds = d->get<double>();
  if (const auto t = entry.find("text"); t != entry.end() && t->is_string()) s.text = t->get<std::string>();
  return s;
}

std::optional<std::vector<std::string>> ShortsSheetModel::problems(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto check = entry.find("check");
  if (check == entry.end() || !check->is_object()) return std::nullopt;
  const auto list = check->find("problems");
  if (list == check->end() || !list->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& problem : *list) {
    // One item that is not a string discards this entry's whole list, not just that item.
    if (!problem.is_string()) return std::nullopt;
    out.push_back(problem.get<std::string>());
  }
  return out;
}

std::string ShortsSheetModel::rowTitle(std::size_t position, double seconds) {
  // Whole milliseconds first, as the tool measures; a value that is not a finite
  // number of them in range (never expected) reads as nothing rather than wrapping.
  const double ms = std::trunc(seconds * 1000);
  constexpr double kLimit = 9.2e18;  // below the largest 64-bit integer
  const std::int64_t whole = std::isfinite(ms) && std::fabs(ms) < kLimit ? std::int64_t(ms) : 0;
  return "Short " + std::to_string(position) + " \u00B7 " + formatElapsed(double(whole) / 1000);
}

void ShortsSheetModel::setPhase(Phase phase) {
  // Setting an equal phase again sends no signal.
  if (phase == phase_) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void ShortsSheetModel::storeSetting(std::string_view key, const QVariant& value) {
  if (environment_.writeSetting) environment_.writeSetting(key, value);
}

}  // namespace brevanto
