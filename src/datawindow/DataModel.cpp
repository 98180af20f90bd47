// The Data window's model over the data library and the assistant's data tools.
#include "datawindow/DataModel.h"

#include <algorithm>

#include <QPointer>
#include <QUrl>

#include "assistant/ToolRegistry.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/ProgramResources.h"
#include "model/project/ProjectBundle.h"
#include "tools/DataCharts.h"
#include "tools/DataTools.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostProjects = 8;

// Arguments are built outside the coroutines: GCC 12 cannot compile braced JSON
// lists inside them.
Json pastedArguments(const std::string& text) { return Json{{"text", text}}; }
Json linkArguments(const std::string& link) { return Json{{"url", link}}; }
Json fileArguments(const fs::path& file) { return Json{{"path", file.string()}}; }
Json datasetArguments(const std::string& dataset) { return Json{{"dataset", dataset}}; }
Json wordedArguments(const std::string& dataset) { return Json{{"dataset", dataset}, {"words", true}}; }
Json queryArguments(const std::string& dataset, const std::string& sql) {
  return Json{{"dataset", dataset}, {"sql", sql}};
}

// Asks data_story for the script alone; an empty brief is left out, not sent as an empty text.
Json scriptArguments(const std::string& dataset, const std::string& brief) {
  Json arguments{{"dataset", dataset}, {"write_only", true}};
  if (!brief.empty()) arguments["brief"] = brief;
  return arguments;
}

// The same tool as scriptArguments, but with the finished beats to voice. A beat's chart number is
// a position in `charts`: with three charts, 3 or -1 is left out and the beat keeps its line.
Json voicingArguments(const std::string& dataset, const DataStory& story, const std::vector<ChartSpec>& charts,
                      const std::optional<fs::path>& project) {
  Json beats = Json::array();
  for (const auto& beat : story.beats) {
    Json b{{"role", beat.role}, {"line", beat.line}};
    if (beat.chart && *beat.chart >= 0 && static_cast<std::size_t>(*beat.chart) < charts.size()) {
      try {
        b["chart"] = charts[static_cast<std::size_t>(*beat.chart)].toJson();
      } catch (const std::exception&) {
        // A chart that can't be written as JSON costs the beat its picture, not the whole
        // narration.
        b["chart"] = nullptr;
      }
    }
    beats.push_back(std::move(b));
  }
  Json arguments{{"dataset", dataset}, {"beats", std::move(beats)}, {"engine", "mac"}};
  if (project) arguments["project"] = project->string();
  return arguments;
}

// Reads data_story's answer, which must be a JSON object because value() throws on anything else;
// writeStory checks that first. Missing fields get defaults, and a chart without an index becomes
// -1, which voicingArguments leaves out.
DataStory storyOf(const Json& answer, const std::string& title) {
  DataStory story;
  story.title = answer.value("title", title);
  for (const Json& beat : answer.value("beats", Json::array())) {
    DataStory::Beat b{beat.value("role", std::string("finding")), beat.value("line", std::string()), std::nullopt};
    if (const auto chart = beat.find("chart"); chart != beat.end() && chart->is_object())
      b.chart = chart->value("index", -1);
    story.beats.push_back(std::move(b));
  }
  return story;
}

}  // namespace

// Without tools the datasets can still be listed, selected and charted, and samples added; the
// rest returns early or reports a problem. The reload here already selects the first dataset and
// starts describing it.
DataModel::DataModel(ToolHost& host, ToolRegistry* tools, QObject* parent)
    : QObject(parent), host_(host), tools_(tools), library_(dataLibrary(host)) {
  reload();
}

void DataModel::setProject(std::optional<fs::path> project) {
  project_ = std::move(project);
  emit changed();
}

// Returns a copy, so a coroutine can keep using it across an await while datasets_ is replaced.
std::optional<Dataset> DataModel::selectedDataset() const {
  if (!selectedID_) return std::nullopt;
  const auto it = std::ranges::find(datasets_, *selectedID_, &Dataset::id);
  if (it == datasets_.end()) return std::nullopt;
  return *it;
}

// Lists the library again and keeps the selection if its dataset is still there, without loading
// its details anew. Otherwise the first dataset takes over.
void DataModel::reload() {
  datasets_ = library_.folder().empty() ? std::vector<Dataset>{} : library_.list();
  if (selectedID_ && !selectedDataset()) {
    selectedID_.reset();
    // Clears what the vanished dataset left behind, which matters when the list is now empty and
    // nothing else gets selected.
    loadSelected();
  }
  if (!selectedID_ && !datasets_.empty()) select(datasets_.front().id);
  emit changed();
}

// The id should already be in datasets_, since loadSelected looks it up there; an unlisted one
// leaves every panel empty.
void DataModel::select(const std::optional<std::string>& id) {
  if (id == selectedID_) return;
  selectedID_ = id;
  loadSelected();
  emit changed();
}

void DataModel::setTab(Tab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  emit changed();
}

// Drops everything that belonged to the previous dataset before loading, so nothing of it shows
// beside the new name. Insights, suggestions and saved charts are filled at once; the overview and
// worded findings arrive later from describeSelected.
void DataModel::loadSelected() {
  overview_.reset();
  found_.reset();
  answer_.reset();
  answerProblem_.reset();
  insights_.clear();
  suggestions_.clear();
  saved_.clear();
  story_.reset();
  storyCharts_.clear();
  storyNote_.reset();
  const auto dataset = selectedDataset();
  if (!dataset) {
    setEditing(std::nullopt);
    return;
  }
  insights_ = datasetInsights(library_, *dataset);
  // Suggestions are built from the insights, so these must be loaded first.
  suggestions_ = Insight::suggestedCharts(*dataset, insights_);
  for (auto& [id, spec] : DataCharts::list(*dataset, library_)) saved_.emplace_back(id, spec);
  setEditing(suggestions_.empty() ? std::nullopt : std::optional<ChartSpec>(suggestions_.front()));
  // The task isn't kept: the coroutine carries on alone and reports through changed().
  describeSelected();
}

// The overview and the findings through the tools the assistant uses, so the window
// shows what they would tell it.
QCoro::Task<> DataModel::describeSelected() {
  const auto dataset = selectedDataset();
  if (!dataset || !tools_) co_return;
  const std::string id = dataset->id;
  // The window may close while a tool works: nothing is touched after it has gone.
  const QPointer<DataModel> self(this);
  const ToolResult described =
      co_await tools_->call("describe_dataset", datasetArguments(id), ToolCallContext::person());
  // The pointer is tested first, because reading selectedID_ needs a living model. An answer for a
  // dataset that is no longer selected is dropped, so it can't overwrite the new one's overview.
  if (!self || selectedID_ != id) co_return;
  if (described.ok && described.structured) overview_ = *described.structured;
  emit changed();
  // Asked only after the overview has been shown, so a slow second answer doesn't hold it back.
  const ToolResult worded = co_await tools_->call("insights", wordedArguments(id), ToolCallContext::person());
  if (!self || selectedID_ != id) co_return;
  if (worded.ok && worded.structured) found_ = *worded.structured;
  emit changed();
}

// The SQL is taken by value because the coroutine may go on after its caller's string is gone.
// Once a run ends for the same dataset, either answer_ or answerProblem_ is set, not both.
QCoro::Task<> DataModel::ask(std::string sql) {
  const auto dataset = selectedDataset();
  if (!dataset || !tools_) co_return;
  const std::string id = dataset->id;
  if (trimWhitespace(sql).empty()) {
    answer_.reset();
    answerProblem_ = "Write a question in SQL, such as SELECT COUNT(*) FROM data.";
    emit changed();
    co_return;
  }
  asking_ = true;
  emit changed();
  const QPointer<DataModel> self(this);
  const ToolResult answered = co_await tools_->call("query_data", queryArguments(id, sql), ToolCallContext::person());
  if (!self) co_return;
  // Cleared before the selection is compared; otherwise switching datasets during a query would
  // leave the model asking for good.
  asking_ = false;
  if (selectedID_ != id) co_return;
  if (answered.ok && answered.structured) {
    answer_ = *answered.structured;
    answerProblem_.reset();
  } else {
    answer_.reset();
    answerProblem_ = answered.text;
  }
  emit changed();
}

// Resolves the chart's data right away and keeps it in previews_, keyed by the whole spec. A chart
// that can't be resolved stays in editing, with the reason in editingProblem_.
void DataModel::setEditing(std::optional<ChartSpec> chart) {
  if (chart == editing_) return;
  editing_ = std::move(chart);
  editingProblem_.reset();
  if (editing_) {
    try {
      ChartData data = DataCharts::resolve(*editing_, library_).data;
      // An equal spec has its data replaced, so there is one preview per chart.
      const auto it = std::ranges::find(previews_, *editing_, &std::pair<ChartSpec, ChartData>::first);
      if (it != previews_.end())
        it->second = std::move(data);
      else
        previews_.emplace_back(*editing_, std::move(data));
    } catch (const std::exception& e) {
      editingProblem_ = e.what();
    }
  }
  emit changed();
}

// Null for a chart that was never resolved through setEditing. The pointer goes into previews_, so
// don't keep it across a setEditing call, which may move the entries.
const ChartData* DataModel::preview(const ChartSpec& chart) const {
  const auto it = std::ranges::find(previews_, chart, &std::pair<ChartSpec, ChartData>::first);
  return it == previews_.end() ? nullptr : &it->second;
}

void DataModel::saveEditing() {
  const auto dataset = selectedDataset();
  if (!editing_ || !dataset) return;
  try {
    // Resolved again from the library, not taken from the preview, so a chart that no longer
    // resolves fails here before anything is saved.
    DataCharts::Resolved chart = DataCharts::resolve(*editing_, library_);
    chart.dataset = dataset;
    DataCharts::save(chart, library_);
    // Read back from the library, so the list shows what is stored there.
    saved_.clear();
    for (auto& [id, spec] : DataCharts::list(*dataset, library_)) saved_.emplace_back(id, spec);
    finish("Saved to " + dataset->name + ".", std::nullopt);
  } catch (const std::exception& e) {
    // A chart that could not be written says so; nothing claims it was saved.
    finish(std::nullopt, std::string(e.what()));
  }
}

// The common end of adding, saving and placing. A null note keeps the last confirmation, but a
// null problem clears the last one: a failure leaves the old note in place, and a success removes
// the old error.
void DataModel::finish(std::optional<std::string> note, std::optional<std::string> problem) {
  busy_.reset();
  if (note) note_ = std::move(note);
  problem_ = std::move(problem);
  emit changed();
}

QCoro::Task<> DataModel::addToTimeline(ChartSpec chart, fs::path project) {
  if (!tools_) {
    finish(std::nullopt, "The editor isn't ready.");
    co_return;
  }
  busy_ = "Adding the chart\u2026";
  emit changed();
  const QPointer<DataModel> self(this);
  try {
    const DataCharts::Resolved resolved = DataCharts::resolve(chart, library_);
    // Read before the await, so the chart goes where the playhead stood when this was asked.
    const std::optional<double> at = host_.playheadMs(project);
    auto placing = placeChart(*tools_, resolved, project.string(), at, std::nullopt, ToolCallContext::person());
    co_await std::move(placing);
    // The try block also catches what the awaited task throws, so both ways out call finish and
    // busy_ doesn't stay set. Both test the pointer first, as the window may have closed
    // meanwhile.
    if (self) finish("Added at the playhead of " + project.stem().string() + ".", std::nullopt);
  } catch (const std::exception& e) {
    if (self) finish(std::nullopt, std::string(e.what()));
  }
}

QCoro::Task<> DataModel::addPasted(std::string text) {
  auto adding = add(pastedArguments(text), "Pasted table");
  co_await std::move(adding);
}

QCoro::Task<> DataModel::addFile(fs::path file) {
  std::string extension = file.extension().string();
  // extension() keeps the dot, so ".csv" becomes "csv" before the lookups.
  if (!extension.empty()) extension.erase(0, 1);
  // Checked before the general format test, so a file with a hint of its own gets that instead of
  // the plain list of formats.
  if (const auto hint = dataRefusalHint(extension)) {
    finish(std::nullopt, *hint);
    co_return;
  }
  if (!dataFormatForExtension(extension)) {
    finish(std::nullopt, "Add a CSV, TSV, JSON or Excel (.xlsx) file.");
    co_return;
  }
  // add_dataset holds the file to a regular one within its size before reading it.
  auto adding = add(fileArguments(file), file.stem().string());
  co_await std::move(adding);
}

// Pairs of shown title and file name without its ending; addSample finds a sample by the second.
std::vector<std::pair<std::string, std::string>> DataModel::samples() {
  return {{"Bike rides by city", "sample-bike-rides"}, {"Coffee sales", "sample-coffee-sales"}};
}

// Goes straight to the library rather than through add_dataset, so samples work without tools.
void DataModel::addSample(const std::string& name) {
  std::string shown;
  for (const auto& [title, sample] : samples())
    if (sample == name) shown = title;
  const fs::path folder = programResourcesFolder();
  std::error_code ec;
  const fs::path file = folder / (name + ".csv");
  // A name that isn't in samples() leaves `shown` empty and is refused here, so no other file in
  // the folder can be asked for.
  if (shown.empty() || folder.empty() || !fs::is_regular_file(file, ec)) {
    finish(std::nullopt, "That sample is missing.");
    return;
  }
  busy_ = "Reading " + shown + "\u2026";
  problem_.reset();
  emit changed();
  try {
    const Dataset dataset = library_.add(readFile(file, ReadBounds(1 << 20)), DataFormat::csv, shown,
                                         "Sample (made up for trying Brevanto)", "csv",
                                         project_ ? std::optional(project_->string()) : std::nullopt);
    added(dataset.id);
  } catch (const std::exception& e) {
    finish(std::nullopt, std::string(e.what()));
  }
}

// A new dataset listed, selected and open on its overview; the list says it was
// added, so the last confirmation stays as it was.
void DataModel::added(const std::string& id) {
  // The list must be fresh before select, which would otherwise not find the new id and would load
  // nothing.
  datasets_ = library_.list();
  select(id);
  // Set directly because finish emits changed() for the tab as well.
  tab_ = Tab::overview;
  finish(std::nullopt, std::nullopt);
}

QCoro::Task<> DataModel::addLink(std::string link) {
  const QUrl address(QString::fromStdString(link).trimmed(), QUrl::StrictMode);
  if (!address.isValid() || address.scheme() != QStringLiteral("https") || address.host().isEmpty()) {
    finish(std::nullopt, "Paste an https link.");
    co_return;
  }
  auto adding = add(linkArguments(address.toString().toStdString()), linkDatasetName(address));
  co_await std::move(adding);
}

// add_dataset for the person; the new dataset selected.
QCoro::Task<> DataModel::add(Json arguments, std::string name) {
  if (!tools_) {
    finish(std::nullopt, "The editor isn't ready.");
    co_return;
  }
  busy_ = "Reading " + name + "\u2026";
  problem_.reset();
  emit changed();
  if (project_) arguments["project"] = project_->string();
  const QPointer<DataModel> self(this);
  const ToolResult added = co_await tools_->call("add_dataset", std::move(arguments), ToolCallContext::person());
  if (!self) co_return;
  // A success that names no dataset is treated as a failure, as there would be nothing to select.
  if (!added.ok || !added.structured || !added.structured->contains("dataset")) {
    finish(std::nullopt, added.text);
    co_return;
  }
  // `this->` is needed because the local result `added` hides the method of the same name.
  this->added(added.structured->at("dataset").get<std::string>());
}

// Replaces the beats but not storyCharts_, so a chart number in an edited beat still means the
// same chart.
void DataModel::setStory(DataStory story) {
  story_ = std::move(story);
  emit changed();
}

QCoro::Task<> DataModel::writeStory(std::string brief) {
  const auto dataset = selectedDataset();
  if (!dataset || !tools_) co_return;
  storyBusy_ = true;
  emit changed();
  const QPointer<DataModel> self(this);
  const ToolResult written =
      co_await tools_->call("data_story", scriptArguments(dataset->id, brief), ToolCallContext::person());
  if (!self) co_return;
  storyBusy_ = false;
  if (!written.ok || !written.structured || !written.structured->is_object()) {
    // A failed attempt changes only the note; an earlier story stays as it was.
    storyNote_ = written.text;
    emit changed();
    co_return;
  }
  // The story's chart numbers are positions in suggestions_, so that list is copied along with it
  // for voiceStory to look them up in.
  storyCharts_ = suggestions_;
  story_ = storyOf(*written.structured, dataset->name);
  // An answer that doesn't say who wrote it gets the template note.
  storyNote_ = written.structured->value("written_by", std::string()).starts_with("your AI model")
                   ? "Written by your AI model from the findings (no rows were sent)."
                   : "Written from the findings by template: add an AI key in Settings for a better script.";
  emit changed();
}

// Needs a story, written or set. The beats are turned into JSON before the await, so edits made
// during voicing don't reach the running call.
QCoro::Task<> DataModel::voiceStory(std::optional<fs::path> project) {
  const auto dataset = selectedDataset();
  if (!dataset || !tools_ || !story_) co_return;
  storyBusy_ = true;
  emit changed();
  const QPointer<DataModel> self(this);
  const ToolResult voiced = co_await tools_->call(
      "data_story", voicingArguments(dataset->id, *story_, storyCharts_, project), ToolCallContext::person());
  if (!self) co_return;
  storyBusy_ = false;
  if (!voiced.ok)
    storyNote_ = voiced.text;
  else
    storyNote_ = project ? "Added the narration and charts to the project."
                         : "Made a new film with the narration and charts. It's in Recent recordings.";
  emit changed();
}

// The newest projects first, at most kMostProjects of them, each with its name and path.
std::vector<std::pair<std::string, fs::path>> DataModel::projects() const {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code ignored;
  const fs::path folder = ProjectBundle::defaultFolder(host_.videosFolder());
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.path().extension() == ".brevn" && entry.is_directory(ignored))
      found.emplace_back(fs::last_write_time(entry.path(), ignored), entry.path());
  std::ranges::sort(found, std::greater{}, &std::pair<fs::file_time_type, fs::path>::first);
  std::vector<std::pair<std::string, fs::path>> out;
  for (const auto& [time, path] : found) {
    // Cut only after sorting, so of twelve projects the eight most recently changed remain.
    if (out.size() == kMostProjects) break;
    out.emplace_back(path.stem().string(), path);
  }
  return out;
}

}  // namespace brevanto
