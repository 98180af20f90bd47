/*
 * Takes a project's export from the chosen options to a checked file, and keeps the state a view
 * draws. The setters change an option and emit optionsChanged; startExport copies project and
 * options into a Request and renders it on a worker thread under a job on the job board. Progress,
 * failure and cancellation return through read, which the board's watch calls, while a finished
 * render returns through a queued call to finish, which shows the result and then runs the check
 * on a worker. Timelines for other editors and the dub and subtitle tools work beside this and
 * share one status text.
 */
#include "editor/exportsheet/ExportSheetModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubScript.h"
#include "export/Edl.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "export/Fcpxml.h"
#include "export/PremiereXml.h"
#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "foundation/Json.h"
#include "foundation/PartialFiles.h"
#include "model/captions/CaptionPage.h"
#include "model/project/OutputFile.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Estimates of the time left wait for this much progress since rendering began.
constexpr double kProgressForEstimate = 0.02;

// Takes a real bool or its text, ignoring case and outer spaces, so " TRUE " and "1" are both
// true. An integer goes through the same text test: 1 is true, 2 is none. None lets the caller
// apply its default.
std::optional<bool> readBool(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  const QString text = v.toString().trimmed().toLower();
  if (text == QStringLiteral("true") || text == QStringLiteral("1")) return true;
  if (text == QStringLiteral("false") || text == QStringLiteral("0")) return false;
  return std::nullopt;
}

// The comparison is exact, so a stored value that is no longer among kLoudnessChoices falls back
// to the default instead of the nearest choice.
std::optional<double> readLoudness(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const double value = v.toDouble(&ok);
  if (!ok) return std::nullopt;
  // Only the picker's own choices are taken; anything else is the default.
  for (const auto& choice : ExportSheetModel::kLoudnessChoices)
    if (choice.lufs == value) return value;
  return std::nullopt;
}

}  // namespace

ExportSheetModel::ExportSheetModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  // startExport refuses only during Exporting, so a new render can begin while the check of the
  // export before it still runs; the second thread keeps one from waiting for the other.
  workers_.setMaxThreadCount(2);
  if (!environment_.render) {
    environment_.render = [](const Request& r, const std::function<void(double)>& progress, std::stop_token stop) {
      ExportOptions options;
      // The save panel asked before a file there is replaced; until the export is
      // complete it stays as it was.
      options.replaceExisting = true;
      options.stop = std::move(stop);
      return Exporter::exportProject(r.bundle, r.manifest, r.document, r.preset, r.plan, r.finestCutout,
                                     r.loudnessTarget, r.destination, progress, options);
    };
  }
  if (!environment_.check) {
    environment_.check = [](const Request& r, const fs::path& file, const Transcript* transcript, bool subtitles,
                            std::stop_token stop) {
      return ExportCheck::run(file, r.document, r.manifest, transcript, r.loudnessTarget, subtitles, std::move(stop));
    };
  }
  // Without readSetting the three options keep their initial values. With it, a missing or
  // unreadable setting becomes the default.
  if (environment_.readSetting) {
    writesSubtitles_ = readBool(environment_.readSetting(kSubtitlesKey)).value_or(false);
    halfFrameRate_ = readBool(environment_.readSetting(kHalfFrameRateKey)).value_or(false);
    loudness_ = readLoudness(environment_.readSetting(kLoudnessKey)).value_or(kDefaultLoudness);
  }
  // This must pick the same board as startExport does; watching another one would leave read
  // without the export's records.
  watch_ = std::make_unique<JobWatch>(environment_.board ? *environment_.board : JobBoard::shared(),
                                      [this](const Job& record) { read(record); });
  refreshProject();
}

// The workers use this model as the target of their queued calls, so it has to outlive them. close
// asks the job to stop first, which keeps the wait as short as the render or check takes to
// notice.
ExportSheetModel::~ExportSheetModel() {
  close();
  workers_.waitForDone();
}

// Replaces the snapshot that the options, plans and names are computed from. startExport and
// saveTimeline call it first so that they work on the latest edits. Without a project callback the
// snapshot stays as it is, but the signal still goes out.
void ExportSheetModel::refreshProject() {
  if (environment_.project) project_ = environment_.project();
  emit optionsChanged();
}

// ---- options ----------------------------------------------------------------------

void ExportSheetModel::setPreset(ExportPreset preset) {
  if (preset == preset_) return;
  preset_ = preset;
  emit optionsChanged();
}

// The size is kept apart from the preset, so the chosen number survives a switch to another
// preset.
void ExportSheetModel::chooseFitSize(int megabytes) {
  fitMegabytes_ = megabytes;
  preset_ = ExportPreset::fitUnder(megabytes);
  emit optionsChanged();
}

// Unlike the subtitle, loudness and frame-rate options, this one isn't written to the settings and
// lasts only as long as the model.
void ExportSheetModel::setFinestCutout(bool on) {
  if (on == finestCutout_) return;
  finestCutout_ = on;
  emit optionsChanged();
}

void ExportSheetModel::setWritesSubtitles(bool on) {
  writesSubtitles_ = on;
  storeSetting(kSubtitlesKey, on);
  emit optionsChanged();
}

// Pass one of kLoudnessChoices, since readLoudness takes back nothing else. 0 stands for no
// target: startExport turns it into none in the request.
void ExportSheetModel::setLoudness(double lufs) {
  loudness_ = lufs;
  storeSetting(kLoudnessKey, lufs);
  emit optionsChanged();
}

void ExportSheetModel::setHalfFrameRate(bool on) {
  halfFrameRate_ = on;
  storeSetting(kHalfFrameRateKey, on);
  emit optionsChanged();
}

void ExportSheetModel::storeSetting(std::string_view key, const QVariant& value) {
  if (environment_.writeSetting) environment_.writeSetting(key, value);
}

bool ExportSheetModel::showsFinestCutout() const {
  return project_.document && project_.document->bubble && !project_.document->bubble->background.isNone();
}

// Strictly above: a recording at exactly kHalfFrameRate has nothing to reduce.
bool ExportSheetModel::showsHalfFrameRate() const {
  return project_.manifest && project_.manifest->framesPerSecond > kHalfFrameRate;
}

bool ExportSheetModel::showsSubtitles() const { return project_.transcript && !project_.transcript->words.empty(); }

// The one source of size, rate and estimate, for the preset rows as well as for the export itself,
// so what is shown and what is rendered follow the same rules. None until both canvas and manifest
// are there. Without a document the length counts as 0 seconds.
std::optional<ExportPlan> ExportSheetModel::plan(const ExportPreset& preset) const {
  if (!project_.canvas || !project_.manifest) return std::nullopt;
  std::int64_t fps = project_.manifest->framesPerSecond;
  // A cap, not a division: a recording already slower than kHalfFrameRate keeps its own rate, so
  // the stored option does nothing there even while its control is hidden.
  if (halfFrameRate_) fps = std::min<std::int64_t>(fps, kHalfFrameRate);
  // Has to come before the cast to int below, which would otherwise change a rate too large for
  // it.
  if (!std::in_range<int>(fps)) return std::nullopt;
  const double seconds = project_.document ? project_.document->timeline.durationMs() / 1000 : 0;
  return preset.plan(*project_.canvas, static_cast<int>(fps), seconds);
}

std::string ExportSheetModel::presetDetail(const ExportPreset& preset) const {
  const auto p = plan(preset);
  if (!p) return preset.codecName();
  return fmt::format("{} \u00B7 {}\u00D7{} \u00B7 \u2248 {}", preset.codecName(), static_cast<long long>(p->size.width),
                     static_cast<long long>(p->size.height), formatByteCount(p->estimatedBytes));
}

std::optional<std::string> ExportSheetModel::planNote() const {
  const auto p = plan(preset_);
  return p ? p->note : std::nullopt;
}

std::string ExportSheetModel::exportingLine(const ExportPreset& preset) {
  std::string title = preset.title();
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of non-ASCII text are where char is signed.
  std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return "Exporting " + title + "\u2026";
}

// A colon isn't allowed in Windows file names, so "Talk 10:30" becomes "Talk 10.30". The video and
// timeline names both start from this.
std::string ExportSheetModel::fileTitle() const {
  std::string name = project_.bundle.name();
  std::replace(name.begin(), name.end(), ':', '.');
  return name;
}

std::string ExportSheetModel::suggestedFileName() const { return fileTitle() + (savesQuickTime() ? ".mov" : ".mp4"); }

// ---- timelines for other editors ----------------------------------------------------

const ExportSheetModel::TimelineEntry& ExportSheetModel::timelineEntry(TimelineFormat format) {
  // A new TimelineFormat needs its entry in kTimelineFormats too: the search result is
  // dereferenced directly, which requires a match.
  return *std::find_if(std::begin(kTimelineFormats), std::end(kTimelineFormats),
                       [format](const TimelineEntry& e) { return e.format == format; });
}

std::optional<std::string> ExportSheetModel::suggestedTimelineName(TimelineFormat format) const {
  if (!project_.manifest || !project_.document) return std::nullopt;
  return fileTitle() + std::string(timelineEntry(format).suffix);
}

// Writes on the calling thread and leaves the outcome, good or bad, in extraStatus_. Without a
// manifest or document it returns with the previous status untouched.
void ExportSheetModel::saveTimeline(TimelineFormat format, const fs::path& file) {
  refreshProject();
  if (!project_.manifest || !project_.document) return;
  const EditDocument document = *project_.document;
  const fs::path folder = project_.bundle.url;
  const std::string title = fileTitle();
  // EDL is the last branch of the chain, so a format added later is written as EDL until it gets a
  // branch of its own.
  const TimelineDocument written =
      format == TimelineFormat::fcpxml     ? FCPXML::document(document, *project_.manifest, folder, title)
      : format == TimelineFormat::premiere ? PremiereXML::document(document, *project_.manifest, folder, title)
                                           : EDL::document(document, *project_.manifest, folder, title);
  try {
    // The save panel asked before a file there is replaced.
    writeOutputFile(file, written.text, WhenTaken::replaced);
    extraStatus_ = TimelineText::savedSentence(file.filename().string(), written.skipped);
  } catch (const Error& e) {
    extraStatus_ = std::string("Couldn't save the timeline: ") + e.what();
  }
  emit optionsChanged();
}

// ---- after an export: dubs and translated subtitles ---------------------------------

namespace {

bool keyHeld(const ExportSheetModel::Environment& e, std::string_view key) { return e.hasKey && e.hasKey(key); }

// The tool's call and what follows it; the sheet may be gone by then, the files
// are still shown.
QCoro::Task<> runSheetTool(QPointer<ExportSheetModel> sheet, ToolRegistry* tools,
                           std::function<void(const std::vector<fs::path>&)> revealFiles, std::string name,
                           Json arguments, std::function<void(ExportSheetModel&, const ToolResult&)> done) {
  // Built before the call moves the name away, and kept as the answer when there is no registry.
  ToolResult result = ToolResult::failure("The " + name + " tool isn't available here.");
  if (tools) result = co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
  // savedFiles is static, so the list can be read even when the sheet went away during the wait.
  const auto files = ExportSheetModel::savedFiles(result.structured);
  if (sheet) done(*sheet, result);
  if (result.ok && !files.empty() && revealFiles) {
    std::vector<fs::path> paths(files.begin(), files.end());
    revealFiles(paths);
  }
}

}  // namespace

bool ExportSheetModel::showsExtras() const {
  return keyHeld(environment_, secret_keys::elevenLabsApiKey) || keyHeld(environment_, secret_keys::sarvamApiKey);
}

bool ExportSheetModel::showsIndianSubtitles() const {
  return keyHeld(environment_, secret_keys::sarvamApiKey) && environment_.tools &&
         environment_.tools->contains("translate_subtitles");
}

// Lists only the saved scripts that have a versionID. A language that DubLanguages doesn't know
// appears under its stored code.
std::vector<std::string> ExportSheetModel::dubbedLanguages() const {
  std::vector<std::string> names;
  if (!environment_.tools || !environment_.tools->contains("export_dub")) return names;
  for (const DubScript& script : DubScript::savedLanguages(project_.bundle.url)) {
    if (!script.versionID) continue;
    const auto language = DubLanguages::language(script.targetLanguage);
    names.push_back(language ? std::string(language->name) : script.targetLanguage);
  }
  return names;
}

void ExportSheetModel::exportDubs() {
  runTool("export_dub", Json{{"project", project_.bundle.url.string()}},
          "Exporting each dub and the multi-language MP4\u2026");
}

void ExportSheetModel::writeIndianSubtitles(const IndianLanguage& language) {
  // Keeps the part before the hyphen: "hi-IN" gives "hi". For a code without one, find returns
  // npos and substr takes the whole.
  const std::string_view code = language.code.substr(0, language.code.find('-'));
  runTool("translate_subtitles",
          Json{{"project", project_.bundle.url.string()}, {"language", std::string(code)}, {"service", "sarvam"}},
          "Writing " + std::string(language.name) + " subtitles\u2026");
}

// One tool at a time: dubs and subtitles share extraWorking_ and extraStatus_, so a second call is
// dropped until the first has answered.
void ExportSheetModel::runTool(std::string name, Json arguments, std::string status) {
  if (extraWorking_) return;
  extraWorking_ = true;
  extraStatus_ = std::move(status);
  emit extrasChanged();
  // Captures nothing and gets the sheet as an argument, so the coroutine reaches the model only
  // through its QPointer, which turns null when the model is destroyed.
  const auto done = [](ExportSheetModel& sheet, const ToolResult& result) {
    sheet.extraWorking_ = false;
    const auto files = savedFiles(result.structured);
    // Names just the first file, even when several were saved. A success that lists no files shows
    // the tool's own text, as a failure does.
    sheet.extraStatus_ =
        result.ok && !files.empty() ? "Saved " + fs::path(files.front()).filename().string() : result.text;
    emit sheet.extrasChanged();
  };
  runSheetTool(QPointer<ExportSheetModel>(this), environment_.tools, environment_.revealFiles, std::move(name),
               std::move(arguments), done);
}

// Reads the two shapes of a tool's answer, a "files" array or a single "file" string, the array
// first. Anything else gives an empty list.
std::vector<std::string> ExportSheetModel::savedFiles(const std::optional<Json>& structured) {
  if (!structured || !structured->is_object()) return {};
  if (const auto files = structured->find("files"); files != structured->end() && files->is_array()) {
    std::vector<std::string> out;
    for (const auto& f : *files)
      if (f.is_string()) out.push_back(f.get<std::string>());
    // The array counts only if each entry is a string. {"files": ["a", 3], "file": "b"} falls
    // through to "b", while an empty array is returned as an empty list without a look at "file".
    if (out.size() == files->size()) return out;
  }
  if (const auto file = structured->find("file"); file != structured->end() && file->is_string())
    return {file->get<std::string>()};
  return {};
}

// ---- running ------------------------------------------------------------------------

void ExportSheetModel::setPhase(Phase phase) {
  phase_ = std::move(phase);
  emit phaseChanged();
}

// After close a late progress report must not bring the badge back, but clearing stays possible.
// Clearing does nothing unless this model has set a percentage.
void ExportSheetModel::setBadge(std::optional<int> percent) {
  if (percent && closed_) return;
  if (!percent && !badgeShown_) return;
  badgeShown_ = percent.has_value();
  if (environment_.badge) environment_.badge(percent);
}

double ExportSheetModel::progress() const { return record_ ? record_->fraction.value_or(0) : 0; }

// Scales the time since the first report by the progress made since then. With a first report of
// 0.1 and 0.4 reached 30 seconds later, 0.3 took 30 seconds, so the remaining 0.6 takes 60. Work
// before the first report doesn't count, and the minimum progress also keeps the divisor above
// zero.
std::optional<double> ExportSheetModel::secondsLeft() const {
  if (!std::holds_alternative<Exporting>(phase_) || !firstReport_ || !lastReportTime_) return std::nullopt;
  const auto [start, from] = *firstReport_;
  const double moved = progress() - from;
  if (moved < kProgressForEstimate) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(*lastReportTime_ - start).count();
  return elapsed * (1 - progress()) / moved;
}

// Returns false, with no job started and the phase unchanged, when an export is running or the
// project can't be planned yet. True means only that the render is queued; its outcome comes
// later.
bool ExportSheetModel::startExport(const fs::path& destination) {
  if (std::holds_alternative<Exporting>(phase_)) return false;
  refreshProject();
  if (!project_.manifest || !project_.document) return false;
  const auto planned = plan(preset_);
  if (!planned) return false;

  std::vector<CaptionPage> pages;
  if (writesSubtitles_ && project_.transcript)
    pages =
        subtitlePages(project_.transcript->words, project_.document->timeline.segments, project_.document->captions);
  // The worker gets copies, so edits and option changes made during the render don't reach the
  // file.
  Request request{project_.bundle,
                  *project_.manifest,
                  *project_.document,
                  preset_,
                  *planned,
                  finestCutout_,
                  loudness_ != 0 ? std::optional<double>(loudness_) : std::nullopt,
                  destination};

  checkProblems_.reset();
  // Left from an earlier export, these would make secondsLeft measure from the wrong start.
  firstReport_.reset();
  lastReportTime_.reset();
  JobBoard& board = environment_.board ? *environment_.board : JobBoard::shared();
  job_ = std::make_shared<JobHandle>(board.start(std::string(kJobKind), destination.filename().string(),
                                                 destination.string(), std::string(kRenderingPhase)));
  // Must be set before the worker starts, because read drops records whose id differs from the one
  // held here.
  record_ = job_->record();
  setPhase(Exporting{});

  // From here the code runs on a worker thread. It works on captured copies, and the shared handle
  // keeps the job alive even if job_ is replaced.
  workers_.start([this, request, pages = std::move(pages), render = environment_.render, job = job_] {
    const std::stop_token stop = job->stopToken();
    fs::path file;
    std::vector<std::string> leftOut;
    std::int64_t bytes = 0;
    bool subtitles = false;
    try {
      // The subtitle files share the video's name: a file there already is replaced
      // only when the person confirmed replacing the video, and, like the video,
      // never inside a project, through a link or into anything but a regular file.
      // Checked before the render, so a refusal costs nothing, and again before
      // each is written.
      std::error_code ec;
      // Asked once, before the render: afterwards the video itself is there and the answer would
      // always be yes. symlink_status doesn't follow links, so a link with a missing target counts
      // as existing.
      const bool replacing = fs::exists(fs::symlink_status(request.destination, ec));
      const auto checkSubtitles = [&](const fs::path& video) {
        if (pages.empty()) return;
        for (const char* extension : {"srt", "vtt"})
          OutputFile::check(ExportCheck::sibling(video, extension), replacing);
      };
      checkSubtitles(request.destination);
      ExportedProject exported = render(
          request, [job](double p) { job->setFraction(p); }, stop);
      file = std::move(exported.file);
      leftOut = std::move(exported.leftOut);
      if (!pages.empty()) {
        // The subtitle files are named after the file the renderer reports, not after the
        // requested destination.
        checkSubtitles(file);
        const WhenTaken rule = replacing ? WhenTaken::replaced : WhenTaken::refused;
        writeOutputFile(ExportCheck::sibling(file, "srt"), CaptionPage::srtText(pages), rule);
        writeOutputFile(ExportCheck::sibling(file, "vtt"), CaptionPage::vttText(pages), rule);
        subtitles = true;
      }
      const auto size = fs::file_size(file, ec);
      // An unreadable size shows as 0 and doesn't fail a finished export.
      bytes = ec ? 0 : static_cast<std::int64_t>(size);
    } catch (const ExportError& e) {
      // The sheet goes where the job's record says, once the record has come.
      if (e.kind() == ExportError::Kind::cancelled)
        job->cancelled(e.what());
      else
        job->fail(e.what());
      // Without this return the worker would go on to post finish for an export that has already
      // ended.
      return;
    } catch (const std::exception& e) {
      job->fail(e.what());
      return;
    }
    // The job stays open through the check; finish's worker marks it as succeeded.
    job->setPhase(std::string(kCheckingPhase));
    // finish changes the phase and reads project_, so it has to run on the model's own thread,
    // hence the queued call.
    QMetaObject::invokeMethod(
        this,
        [this, request, file, leftOut = std::move(leftOut), bytes, subtitles] {
          finish(request, file, leftOut, bytes, subtitles, project_.transcript);
        },
        Qt::QueuedConnection);
  });
  return true;
}

// Takes records of the current export only, and none with a lower revision than the one held, so a
// late delivery can't move the progress back. An equal revision is let through.
void ExportSheetModel::read(const Job& record) {
  if (!record_ || record.id != record_->id || record.revision < record_->revision) return;
  const std::optional<double> before = record_->fraction;
  record_ = record;
  if (record.fraction && record.fraction != before) {
    if (std::holds_alternative<Exporting>(phase_)) {
      const auto now = std::chrono::steady_clock::now();
      // The first report sets both times, so no estimate appears until a later one shows enough
      // progress.
      if (!firstReport_) firstReport_ = {now, *record.fraction};
      lastReportTime_ = now;
      emit phaseChanged();
    }
    // Rounded down, so 0.999 shows 99 and 100 appears only at a full 1.
    setBadge(static_cast<int>(std::floor(*record.fraction * 100)));
  }
  // A cancelled export returns to the options; a failed one tells the job's sentence.
  if (!std::holds_alternative<Exporting>(phase_)) return;
  // Reached only during Exporting, so a record that comes after finish has set Done can't take the
  // result away.
  if (record.state == Job::State::cancelled) {
    setPhase(Choosing{});
    setBadge(std::nullopt);
  } else if (record.state == Job::State::failed) {
    setPhase(Failed{record.failure});
    setBadge(std::nullopt);
  }
}

// Shows the file as done before checking it, so the person needn't wait for the check.
void ExportSheetModel::finish(const Request& request, const fs::path& file, std::vector<std::string> leftOut,
                              std::int64_t bytes, bool subtitles, std::optional<Transcript> transcript) {
  // Remembered once per export, and saved only when it changed.
  if (MemoryStore* memory = environment_.memory; memory && memory->learns())
    memory->update([&](CreatorMemory& m) { m.preferences.exportPreset = request.preset.id(); });

  // None means that no check has answered yet, as distinct from an empty list, which means it
  // found nothing.
  checkProblems_.reset();
  setPhase(Done{file, bytes});
  workers_.start([this, request, file, leftOut = std::move(leftOut), subtitles, transcript = std::move(transcript),
                  check = environment_.check, job = job_, bytes] {
    // The file is written whatever becomes of its check.
    const Json written = {{"file", file.string()}, {"bytes", bytes}};
    ExportCheck checked;
    try {
      // The pointer leads to the worker's own copy of the transcript. The stop token is the export
      // job's, so close ends the check as well.
      checked = check(request, file, transcript ? &*transcript : nullptr, subtitles, job->stopToken());
    } catch (const ExportError&) {
      job->succeed(written);
      return;  // the sheet closed: nobody waits for the answer
    }
    job->succeed(written);
    // Whatever the render left out joins the check's findings, so both appear in one list.
    checked.addLeftOut(leftOut);
    QMetaObject::invokeMethod(
        this,
        [this, problems = checked.problems] {
          // The phase is still the same here; phaseChanged is emitted so that the view picks up
          // the findings.
          checkProblems_ = problems;
          setBadge(std::nullopt);
          emit phaseChanged();
        },
        Qt::QueuedConnection);
  });
}

// Only asks. The phase stays Exporting until the worker has stopped and the job's cancelled record
// reaches read.
void ExportSheetModel::cancel() {
  if (std::holds_alternative<Exporting>(phase_) && job_) job_->requestCancel();
}

void ExportSheetModel::back() {
  if (std::holds_alternative<Failed>(phase_)) setPhase(Choosing{});
}

// Unlike cancel, this also stops a check that runs after Done. It may run more than once, as the
// destructor calls it too; the badge is then cleared only the first time.
void ExportSheetModel::close() {
  if (job_) job_->requestCancel();
  setBadge(std::nullopt);
  closed_ = true;
}

}  // namespace brevanto
