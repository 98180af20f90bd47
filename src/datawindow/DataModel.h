#pragma once
// Thread: main. The Data window's model: the datasets of the shared data library and
// the one selected, its findings, suggested and saved charts, the chart being
// edited with the data of every version of it resolved so far, and the data video's
// script. Charts are placed and stories voiced through the assistant's tools, for
// the person, so each placement is one undo step of the project it changes.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "charts/ChartSpec.h"
#include "datasets/DataLibrary.h"
#include "foundation/Json.h"
#include "insights/Insight.h"
#include "tools/DataStory.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

class DataModel : public QObject {
  Q_OBJECT
 public:
  // The tabs of a dataset, in their order.
  enum class Tab { overview, ask, insights, charts };

  DataModel(ToolHost& host, ToolRegistry* tools, QObject* parent = nullptr);

  // The project the window belongs to: offered first for charts and videos, and
  // linked to the datasets added while it is open.
  const std::optional<std::filesystem::path>& project() const { return project_; }
  void setProject(std::optional<std::filesystem::path> project);

  const DataLibrary& library() const { return library_; }
  const std::vector<Dataset>& datasets() const { return datasets_; }
  const std::optional<std::string>& selectedID() const { return selectedID_; }
  std::optional<Dataset> selectedDataset() const;
  // Reads the library again, keeping the selection while its dataset is there.
  void reload();
  // Selecting another dataset loads its findings and charts and edits its first chart.
  void select(const std::optional<std::string>& id);

  Tab tab() const { return tab_; }
  void setTab(Tab tab);
  // The selected dataset as describe_dataset tells it: its columns with their
  // ranges, means and most common values (samples only when AI may see rows).
  const std::optional<Json>& overview() const { return overview_; }
  // The findings as the insights tool words them (by the person's model when there
  // is one, else as computed).
  const std::optional<Json>& found() const { return found_; }
  // A question to the selected dataset in SQL over its table "data", answered by
  // query_data; the answer (columns, rows, truncated) or why there is none.
  QCoro::Task<> ask(std::string sql);
  const std::optional<Json>& answer() const { return answer_; }
  const std::optional<std::string>& answerProblem() const { return answerProblem_; }
  bool asking() const { return asking_; }

  const std::optional<ChartSpec>& editing() const { return editing_; }
  // A chart different from the one edited is resolved at once; its data is kept
  // under it, a failure kept as the editing problem.
  void setEditing(std::optional<ChartSpec> chart);
  const ChartData* preview(const ChartSpec& chart) const;
  const std::optional<std::string>& editingProblem() const { return editingProblem_; }
  const std::vector<std::pair<std::string, ChartSpec>>& saved() const { return saved_; }
  const std::vector<ChartSpec>& suggestions() const { return suggestions_; }
  const std::vector<Insight>& insights() const { return insights_; }
  // Saves the edited chart with the selected dataset.
  void saveEditing();
  // Places a chart at the playhead of the project's open editor (else its start).
  QCoro::Task<> addToTimeline(ChartSpec chart, std::filesystem::path project);
  // Adds a pasted table as a dataset and selects it.
  QCoro::Task<> addPasted(std::string text);
  // Adds a CSV, TSV, JSON or Excel file chosen or dropped.
  QCoro::Task<> addFile(std::filesystem::path file);
  // The made-up tables to try the window with: (name shown, sample name).
  static std::vector<std::pair<std::string, std::string>> samples();
  // Adds one of the samples by its name.
  void addSample(const std::string& name);
  // Downloads an https link (a Google Sheets link as its CSV) as a dataset and selects it.
  QCoro::Task<> addLink(std::string link);

  const std::optional<DataStory>& story() const { return story_; }
  void setStory(DataStory story);
  const std::vector<ChartSpec>& storyCharts() const { return storyCharts_; }
  bool storyBusy() const { return storyBusy_; }
  const std::optional<std::string>& storyNote() const { return storyNote_; }
  // The script for the selected dataset: by the person's model, else the template.
  QCoro::Task<> writeStory(std::string brief);
  // Voices the script into the project (none: a new film) with each line's chart.
  QCoro::Task<> voiceStory(std::optional<std::filesystem::path> project);

  const std::optional<std::string>& busy() const { return busy_; }
  const std::optional<std::string>& note() const { return note_; }
  const std::optional<std::string>& problem() const { return problem_; }

  // The projects charts can go to: at most 8 of the library, newest first.
  std::vector<std::pair<std::string, std::filesystem::path>> projects() const;

 signals:
  void changed();

 private:
  void loadSelected();
  QCoro::Task<> describeSelected();
  void finish(std::optional<std::string> note, std::optional<std::string> problem);
  QCoro::Task<> add(Json arguments, std::string name);
  void added(const std::string& id);

  ToolHost& host_;
  ToolRegistry* tools_;
  std::optional<std::filesystem::path> project_;
  DataLibrary library_;
  std::vector<Dataset> datasets_;
  std::optional<std::string> selectedID_;
  Tab tab_ = Tab::overview;
  std::optional<Json> overview_, found_, answer_;
  std::optional<std::string> answerProblem_;
  bool asking_ = false;
  std::optional<ChartSpec> editing_;
  std::vector<std::pair<ChartSpec, ChartData>> previews_;
  std::optional<std::string> editingProblem_;
  std::vector<std::pair<std::string, ChartSpec>> saved_;
  std::vector<ChartSpec> suggestions_;
  std::vector<Insight> insights_;
  std::optional<DataStory> story_;
  std::vector<ChartSpec> storyCharts_;
  bool storyBusy_ = false;
  std::optional<std::string> storyNote_;
  std::optional<std::string> busy_, note_, problem_;
};

}  // namespace brevanto
