// The Data window: a pasted table becomes the selected dataset with its first chart
// in the editor, edits resolve new previews, Save keeps the chart with its dataset,
// a chart goes to the open project's playhead as one undo step, and the data video
// sheet writes a script and voices it into a project.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QUndoStack>

#include "datawindow/DataModel.h"
#include "datawindow/DataView.h"
#include "design/Motion.h"
#include "foundation/Files.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"
#include "support/qt/ViewTesting.h"
#include "tools/DataTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Six months of three cities, 18 rows. Tests below count on its figures: riders run from 40 to
// 180, and the totals are Lisbon 911, Porto 637 and Faro 333.
const std::string kTable =
    "Month\tCity\tRiders\n2025-01-01\tLisbon\t120\n2025-01-01\tPorto\t90\n2025-01-01\tFaro\t40\n2025-02-"
    "01\tLisbon\t130\n"
    "2025-02-01\tPorto\t95\n2025-02-01\tFaro\t45\n2025-03-01\tLisbon\t150\n2025-03-01\tPorto\t99\n2025-03-"
    "01\tFaro\t52\n"
    "2025-04-01\tLisbon\t160\n2025-04-01\tPorto\t110\n2025-04-01\tFaro\t60\n2025-05-01\tLisbon\t171\n2025-05-"
    "01\tPorto\t"
    "118\n2025-05-01\tFaro\t66\n2025-06-01\tLisbon\t180\n2025-06-01\tPorto\t125\n2025-06-01\tFaro\t70\n";

// make_voiceover standing in: a voice with one line every 3 s.
std::vector<AgentTool> standInVoice(std::vector<Json>* asked) {
  AgentTool tool;
  tool.name = "make_voiceover";
  tool.title = "Make a voiceover";
  tool.description = "Stand-in";
  // Keeps the caller's pointer and writes through it at each call, so the vector has to live as
  // long as the registry may run the tool.
  tool.run = [asked](Json arguments) -> QCoro::Task<ToolValue> {
    asked->push_back(arguments);
    Json lines = Json::array();
    const std::string script = arguments.value("script", std::string());
    // Paragraphs are parted by a blank line, so the count is one more than the breaks found. A
    // script of three paragraphs has two breaks and gets lines at 0, 3000 and 6000 ms, 9 seconds
    // in all.
    int count = 1;
    for (std::size_t at = script.find("\n\n"); at != std::string::npos; at = script.find("\n\n", at + 2)) ++count;
    for (int i = 0; i < count; ++i) lines.push_back({{"start_ms", i * 3000}, {"end_ms", i * 3000 + 2500}});
    co_return Json{{"file", "/nowhere/voiceover.m4a"}, {"lines", lines}, {"seconds", count * 3}};
  };
  return {tool};
}

// A task of the model run to its end.
void finish(QCoro::Task<> task) {
  // Gives the task a value to return, so that success shows as a bool in the result and a failure
  // as the string reported below.
  const auto whole = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  const auto done = testing::runTask(whole(std::move(task)));
  // A fatal failure leaves only this helper, and the calling test goes on. A task that completes
  // may still have left a problem in the model, so callers check the model's state themselves.
  ASSERT_TRUE(std::holds_alternative<bool>(done)) << std::get<std::string>(done);
}

// Runs the window's model against a registry built from the host's real tool families, with the
// voice tool and the language model replaced. The tests drive the model directly or through
// widgets found by object name, so renaming a widget in the view breaks them.
class DataWindow : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // Points the host at a folder inside the test's own directory, before the tools are built from
    // it.
    host.support = dir / "support";
    fs::create_directories(host.support);
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // These two assignments have to follow toolFamilies, whose entries of the same name they
    // replace.
    e.families["voiceoverTools"] = [this](ToolRegistry&) { return standInVoice(&voiced); };
    // The data tools get a client with nothing set up, which is why the story sheet writes its
    // script by template here and suggests adding a key.
    e.families["dataTools"] = [this](ToolRegistry& r) { return dataTools(host, r, [] { return StoredLLMClient{}; }); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }
  // A preview still being drawn when a test ends (one that failed) finishes before
  // the test's folder and the program go away under it.
  void TearDown() override {
    // This has to come before the base class's teardown, which takes away what the drawing still
    // uses.
    QThreadPool::globalInstance()->waitForDone();
    ToolsTest::TearDown();
  }
  // Polls every 20 ms while events keep being handled, so work started by a click can finish.
  // Running out of time is not a failure in itself: the condition is read once more and returned,
  // and the caller has to assert it.
  template <typename F>
  bool waitFor(F&& condition, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms) QTest::qWait(20);
    return condition();
  }
  // The view at the window's size, on the Charts tab.
  static void showCharts(DataView& view, DataModel& model) {
    // Qt calls a widget visible only when its window is shown as well, so the tests that ask what
    // is visible need the view on screen first.
    view.resize(1120, 740);
    view.show();
    model.setTab(DataModel::Tab::charts);
  }
  std::vector<Json> voiced;
};

TEST_F(DataWindow, APastedTableIsChartedSavedAndPlacedAtThePlayheadAsOneStep) {
  DataModel model(host, &registry());
  EXPECT_TRUE(model.datasets().empty());
  EXPECT_FALSE(model.editing());
  // Adding is asynchronous, so the task is run to its end before the model is looked at.
  finish(model.addPasted(kTable));
  ASSERT_EQ(model.datasets().size(), 1U) << model.problem().value_or("");
  EXPECT_FALSE(model.note()) << "the new dataset in the list says it was added";
  EXPECT_FALSE(model.busy());
  ASSERT_TRUE(model.selectedDataset());
  ASSERT_TRUE(model.editing()) << "the first suggested chart is edited";
  EXPECT_TRUE(model.preview(*model.editing()));

  // Takes the suggested chart and then sets or clears the fields that shape its data. A series,
  // time or SQL left over from the suggestion would change what the bars show.
  ChartSpec bars = *model.editing();
  bars.type = ChartType::bar;
  bars.x = "city";
  bars.y = {"riders"};
  bars.title = "Riders by city";
  bars.series.reset();
  bars.time.reset();
  bars.sql.reset();
  bars.sort = ChartSpec::Sort::desc;
  model.setEditing(bars);
  ASSERT_TRUE(model.preview(bars)) << model.editingProblem().value_or("");
  // Descending order of the totals 911, 637 and 333. The table itself lists the cities in this
  // order too, so the sort agrees with it.
  EXPECT_EQ(model.preview(bars)->labels, (std::vector<std::string>{"Lisbon", "Porto", "Faro"}));
  // Only x is changed, to a column that doesn't exist, so the problem can come from nothing else.
  // Going back to the good chart has to clear it.
  ChartSpec broken = bars;
  broken.x = "nothing";
  model.setEditing(broken);
  EXPECT_FALSE(model.preview(broken));
  EXPECT_TRUE(model.editingProblem()->starts_with("No column \"nothing\"")) << *model.editingProblem();
  model.setEditing(bars);
  EXPECT_FALSE(model.editingProblem());

  model.saveEditing();
  EXPECT_EQ(model.note(), std::optional<std::string>("Saved to Pasted table."));
  ASSERT_EQ(model.saved().size(), 1U);
  EXPECT_EQ(model.saved()[0].second.title, "Riders by city");

  const fs::path project = demo();
  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  // Moves the playhead off the start, so that a chart placed at 0 would not pass for one placed at
  // the playhead.
  editor->seek(1500);
  finish(model.addToTimeline(bars, project));
  EXPECT_EQ(model.note(), std::optional<std::string>("Added at the playhead of Demo.")) << model.problem().value_or("");
  EXPECT_EQ(undo.count(), 1) << "one placement, one undo step";
  bool placed = false;
  // The title and the time have to match on the same item. The time is compared with where the
  // editor says it is, not with the 1500 asked for.
  for (const auto& track : editor->document()->timeline.tracks)
    for (const auto& item : track.items)
      if (item.title == "Chart: Riders by city" && item.anchor == Anchor::output(editor->currentTimeMs()))
        placed = true;
  EXPECT_TRUE(placed);
  // That one step has to take the chart out again completely, from whichever track it went to.
  undo.undo();
  for (const auto& track : editor->document()->timeline.tracks)
    for (const auto& item : track.items) EXPECT_NE(item.title, "Chart: Riders by city");

  // An unencrypted link, text that is no link and a local file path are refused with the same
  // sentence, so a pasted address can't be used to read a file from the disk.
  for (const char* link : {"http://example.com/data.csv", "  not a link  ", "file:///etc/passwd"}) {
    finish(model.addLink(link));
    EXPECT_EQ(model.problem(), std::optional<std::string>("Paste an https link.")) << link;
  }
  EXPECT_EQ(model.datasets().size(), 1U) << "nothing is added from a link refused";

  // Without a registry there is nothing to place the chart with. The model reports that as a
  // problem instead of failing the task.
  DataModel unready(host, nullptr);
  finish(unready.addToTimeline(bars, project));
  EXPECT_EQ(unready.problem(), std::optional<std::string>("The editor isn't ready."));
}

TEST_F(DataWindow, TheEditorShowsBothPreviewsAndTheSheetsAddAndVoice) {
  DataModel model(host, &registry());
  DataView view(model);
  showCharts(view, model);
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-empty").empty());
  EXPECT_TRUE(view.findChild<QLabel*>("pickAChart")->isVisible());

  QDialog* paste = view.openPasteSheet();
  paste->findChild<QPlainTextEdit*>("pastedText")->setPlainText(QString::fromStdString(kTable));
  EXPECT_FALSE(testing::saveScreenshot(*paste, "data-window-paste-sheet").empty());
  paste->findChild<QPushButton*>("addPasted")->click();
  // The click only starts the work. The dataset and its first suggested chart arrive while events
  // are handled.
  ASSERT_TRUE(waitFor([&] { return model.editing().has_value(); }));
  // A new dataset opens on its overview, so the Charts tab has to be chosen again.
  model.setTab(DataModel::Tab::charts);
  EXPECT_FALSE(view.findChild<QLabel*>("pickAChart")->isVisible());
  ASSERT_TRUE(waitFor([&] { return view.stillShown(); })) << "the still preview is drawn";
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-still").empty());

  // A title typed in the form is a new chart with a preview of its own.
  auto* title = view.findChild<QLineEdit*>("title");
  // With the old text selected, the typed word replaces the suggested title instead of being added
  // to it.
  title->setFocus();
  title->selectAll();
  QTest::keyClicks(title, "Riders");
  EXPECT_EQ(model.editing()->title, "Riders");
  EXPECT_TRUE(model.preview(*model.editing()));
  view.findChild<QToolButton*>("type-bar")->click();
  EXPECT_EQ(model.editing()->type, ChartType::bar);
  view.findChild<QToolButton*>("moving")->click();
  // Drawing the page's 180 frames takes a while on a loaded machine.
  ASSERT_TRUE(waitFor([&] { return view.movingShown() && view.movingAtMs() > 2500; }, 90000))
      << "the moving preview plays the page's frames";
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-moving").empty());
  view.findChild<QPushButton*>("save")->click();
  EXPECT_EQ(view.findChild<QLabel*>("note")->text(), QStringLiteral("Saved to Pasted table."));

  // The project is made before the sheet opens, so that it can be among the targets searched
  // further down.
  const fs::path project = demo();
  QDialog* story = view.openStorySheet();
  story->findChild<QPushButton*>("writeScript")->click();
  ASSERT_TRUE(waitFor([&] { return model.story().has_value() && !model.storyBusy(); }));
  EXPECT_EQ(story->findChild<QLabel*>("storyNote")->text(),
            QStringLiteral("Written from the findings by template: add an AI key in Settings for a better script."));
  const auto lines = story->findChildren<QLineEdit*>("line");
  // One line field for each beat, in the same order, so the last field is the last beat.
  ASSERT_EQ(static_cast<std::size_t>(lines.size()), model.story()->beats.size());
  EXPECT_FALSE(lines.back()->text().isEmpty());
  lines.back()->setFocus();
  // Puts the cursor at the end without selecting, so the typed words follow the line that is
  // there.
  lines.back()->end(false);
  QTest::keyClicks(lines.back(), " Thanks.");
  EXPECT_TRUE(model.story()->beats.back().line.ends_with("Thanks.")) << "the person's edit is the script";
  auto* target = story->findChild<QComboBox*>("target");
  // The target is found by the project's path, which the box keeps as the entry's data, and not by
  // the name it shows.
  target->setCurrentIndex(target->findData(QString::fromStdString(project.string())));
  EXPECT_FALSE(testing::saveScreenshot(*story, "data-window-story-sheet").empty());
  story->findChild<QPushButton*>("voiceAndLayOut")->click();
  // Being idle isn't enough, as the model is idle before the work begins too. A recorded call
  // shows that the voice was really asked for.
  ASSERT_TRUE(waitFor([&] { return !model.storyBusy() && !voiced.empty(); }));
  EXPECT_EQ(model.storyNote(), std::optional<std::string>("Added the narration and charts to the project."));
  EXPECT_EQ(voiced[0].at("project"), project.string());
  // The edited line belongs to the last beat, so the script sent to the voice tool has to end with
  // it.
  EXPECT_TRUE(voiced[0].at("script").get<std::string>().ends_with("Thanks."));
}

TEST_F(DataWindow, TheFormShowsTheRowsTheChartsTypeUses) {
  DataModel model(host, &registry());
  finish(model.addPasted(kTable));
  DataView view(model);
  showCharts(view, model);
  ChartSpec chart = *model.editing();
  // A line chart with a series is a type that uses the split row and not the period row. The
  // switch to a bar race then turns both around.
  chart.type = ChartType::line;
  chart.series = "city";
  model.setEditing(chart);
  const auto shown = [&](const char* name) { return view.findChild<QWidget*>(name)->isVisible(); };
  // Looks a row up by its visible text, since the same row is renamed with the chart's type. The
  // first label with that text decides, and a missing one counts as not shown.
  const auto labelled = [&](const char* text) {
    for (QLabel* label : view.findChildren<QLabel*>())
      if (label->text() == QString::fromUtf8(text)) return label->isVisible();
    return false;
  };
  EXPECT_TRUE(shown("split"));
  EXPECT_FALSE(shown("period"));
  EXPECT_TRUE(labelled("X"));
  view.findChild<QToolButton*>("type-bar_race")->click();
  EXPECT_EQ(model.editing()->type, ChartType::barRace);
  EXPECT_TRUE(labelled("Who races"));
  EXPECT_TRUE(shown("period"));
  EXPECT_FALSE(shown("split"));
  // Hiding the split row doesn't clear its value, so switching back to a line chart would still
  // find its series.
  EXPECT_EQ(model.editing()->series, std::optional<std::string>("city")) << "the chart keeps what it had";
  EXPECT_FALSE(shown("replay")) << "Replay only plays the moving preview";

  // Here chart is still the line chart from before the click. With sql set, the rows that choose
  // and combine columns go, while title and motion apply to any chart and stay.
  chart.sql = "";
  model.setEditing(chart);
  for (const char* row : {"x", "period", "value", "split", "combine"}) EXPECT_FALSE(shown(row)) << row;
  EXPECT_TRUE(shown("title"));
  EXPECT_TRUE(shown("motion"));

  model.setEditing(std::nullopt);
  EXPECT_TRUE(shown("pickAChart"));
}

TEST_F(DataWindow, TheTabsDescribeAskAndListTheFindingsThroughTheTools) {
  DataModel model(host, &registry());
  DataView view(model);
  view.resize(1120, 740);
  view.show();
  // Starts on another tab, so that finding the overview open afterwards shows that the import
  // switched to it.
  model.setTab(DataModel::Tab::ask);
  finish(model.addPasted(kTable));
  EXPECT_EQ(model.tab(), DataModel::Tab::overview) << "a new dataset opens on its overview";
  // Both are fetched after the dataset is added, so the table and the findings may not be filled
  // when the task ends.
  ASSERT_TRUE(waitFor([&] { return model.overview() && model.found(); }));
  auto* tabs = view.findChild<QTabWidget*>("tabs");
  EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Overview"));
  auto* columns = view.findChild<QTableWidget*>("columns");
  // One row for each column of the data, in the order of the header, so row 2 is Riders. Cell 4
  // holds the range, from the smallest figure, 40, to the largest, 180.
  ASSERT_EQ(columns->rowCount(), 3);
  EXPECT_EQ(columns->item(2, 0)->text(), QStringLiteral("Riders"));
  EXPECT_EQ(columns->item(2, 1)->text(), QStringLiteral("integer"));
  EXPECT_EQ(columns->item(2, 4)->text(), QStringLiteral("40 \u2013 180"));
  EXPECT_TRUE(columns->item(1, 4)->text().isEmpty()) << "a text column's range is a row value, hidden from AI";
  EXPECT_TRUE(view.findChild<QLabel*>("about")->text().contains("18 rows"));
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-overview").empty());

  // Tabs are reached by position: 0 is the overview, 1 asking, 2 the findings and 3 the charts.
  // Moving one in the view means changing the numbers here.
  tabs->setCurrentIndex(1);
  EXPECT_EQ(model.tab(), DataModel::Tab::ask);
  auto* question = view.findChild<QLineEdit*>("question");
  auto* answer = view.findChild<QTableWidget*>("answer");
  auto* note = view.findChild<QLabel*>("answerNote");
  struct Case {
    const char* sql;
    int rows;
    const char* note;
  };
  // The case that answers comes first, so the later ones also show that a blank, mistaken or
  // refused question clears the rows of the answer before it.
  for (const Case& c :
       {Case{"SELECT city, SUM(riders) AS riders FROM data GROUP BY city ORDER BY riders DESC", 3, "3 rows."},
        Case{"   ", 0, "Write a question in SQL, such as SELECT COUNT(*) FROM data."},
        Case{"SELECT bogus FROM data", 0, "no such column"},
        // The rows stay hidden from AI here too: query_data answers no one row by row.
        Case{"SELECT * FROM data", 0, "That query returns individual rows"}}) {
    question->setText(QString::fromUtf8(c.sql));
    view.findChild<QPushButton*>("ask")->click();
    ASSERT_TRUE(waitFor([&] { return !model.asking(); }));
    EXPECT_EQ(answer->rowCount(), c.rows) << c.sql;
    // Only part of the note is compared, in any letter case, because the wording around a database
    // error isn't the window's own.
    EXPECT_TRUE(note->text().contains(QString::fromUtf8(c.note), Qt::CaseInsensitive))
        << c.sql << ": " << note->text().toStdString();
    if (c.rows == 3) {
      EXPECT_EQ(answer->item(0, 0)->text(), QStringLiteral("Lisbon"));
      // Lisbon's six months: 120 + 130 + 150 + 160 + 171 + 180.
      EXPECT_EQ(answer->item(0, 1)->text(), QStringLiteral("911"));
      EXPECT_FALSE(testing::saveScreenshot(view, "data-window-ask").empty());
    }
  }

  tabs->setCurrentIndex(2);
  auto* findings = view.findChild<QListWidget*>("findings");
  // The list shows the model's findings one for one and in its order, so the first item must start
  // with the first finding's title.
  ASSERT_EQ(static_cast<std::size_t>(findings->count()), model.insights().size());
  ASSERT_GT(findings->count(), 0);
  EXPECT_TRUE(findings->item(0)->text().startsWith(QString::fromStdString(model.insights()[0].title)));
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-insights").empty());
  tabs->setCurrentIndex(3);
  EXPECT_EQ(model.tab(), DataModel::Tab::charts);
}

TEST_F(DataWindow, FilesChosenOrDroppedAndTheSamplesBecomeDatasets) {
  const fs::path files = dir / "files";
  fs::create_directories(files);
  std::string csv = "Month,City,Riders\n";
  // Starts after the header line, since the header is written above with commas. Each line of the
  // table ends with a line break, so find always has an end to return, and no value holds a comma
  // that would need quoting.
  for (std::size_t at = kTable.find('\n') + 1; at < kTable.size();) {
    const std::size_t end = kTable.find('\n', at);
    std::string line = kTable.substr(at, end - at);
    std::ranges::replace(line, '\t', ',');
    csv += line + "\n";
    at = end + 1;
  }
  writeFileAtomically(files / "riders.csv", csv);
  writeFileAtomically(files / "notes.pdf", "%PDF");
  writeFileAtomically(files / "budget.numbers", "PK");
  // A named pipe with a data file's extension. Opening one to read would wait for a writer, so it
  // has to be refused by what it is and not by its name.
  ASSERT_EQ(::mkfifo((files / "stream.csv").c_str(), 0600), 0);

  DataModel model(host, &registry());
  struct Case {
    fs::path file;
    const char* problem;  // the start of the sentence; none: added
  };
  // The files fail for different reasons: an unsupported type, a Numbers document that has to be
  // exported first, a pipe, a path given without its folder, and a file that isn't there. Each has
  // to leave a problem and end the busy state, or the window would go on showing an import.
  for (const Case& c : {Case{files / "notes.pdf", "Add a CSV, TSV, JSON or Excel (.xlsx) file."},
                        Case{files / "budget.numbers", "Export the sheet from Numbers"}, Case{files / "stream.csv", ""},
                        Case{"riders.csv", ""}, Case{files / "missing.csv", ""}}) {
    finish(model.addFile(c.file));
    ASSERT_TRUE(model.problem()) << c.file;
    EXPECT_TRUE(model.problem()->starts_with(c.problem)) << c.file << ": " << *model.problem();
    EXPECT_FALSE(model.busy()) << c.file;
  }
  EXPECT_TRUE(model.datasets().empty()) << "nothing refused is added";

  model.setTab(DataModel::Tab::ask);
  finish(model.addFile(files / "riders.csv"));
  ASSERT_EQ(model.datasets().size(), 1U) << model.problem().value_or("");
  EXPECT_FALSE(model.problem()) << "a success clears the sentence of an earlier failure";
  EXPECT_EQ(model.selectedDataset()->name, "riders");
  // The header isn't counted: 18 rows are left, and the dataset takes the file's name without its
  // extension.
  EXPECT_EQ(model.selectedDataset()->rowCount, 18);
  EXPECT_EQ(model.tab(), DataModel::Tab::overview);

  model.addSample("sample-bike-rides");
  ASSERT_EQ(model.datasets().size(), 2U) << model.problem().value_or("");
  EXPECT_EQ(model.selectedDataset()->name, "Bike rides by city");
  EXPECT_EQ(model.selectedDataset()->source, "Sample (made up for trying Brevanto)");
  EXPECT_TRUE(model.editing()) << "a sample has charts to try";
  // An unknown sample and a name that climbs out of the samples' folder get the same answer, and
  // the check below shows that neither adds a dataset.
  for (const char* missing : {"sample-none", "../riders"}) {
    model.addSample(missing);
    EXPECT_EQ(model.problem(), std::optional<std::string>("That sample is missing.")) << missing;
  }
  EXPECT_EQ(model.datasets().size(), 2U);

  DataView view(model);
  view.resize(1120, 740);
  view.show();
  auto* panel = qobject_cast<QFileDialog*>(view.openFilePanel());
  ASSERT_TRUE(panel);
  panel->setDirectory(QString::fromStdString(files.string()));
  EXPECT_FALSE(testing::saveScreenshot(*panel, "data-window-open-panel").empty());
  panel->selectFile(QStringLiteral("riders.csv"));
  // QFileDialog's own accept is protected, so it is called through QDialog. The call is virtual
  // and still runs the file dialog's version, which takes the selected file.
  static_cast<QDialog*>(panel)->accept();
  ASSERT_TRUE(waitFor([&] { return model.datasets().size() == 3U; })) << model.problem().value_or("");

  // Files dropped on the window: the data one is added, the other says why not.
  QMimeData dropped;
  // One file that can be added and one that can't, in a single drop, so that a refusal is seen not
  // to stop its neighbour.
  dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString((files / "riders.csv").string())),
                   QUrl::fromLocalFile(QString::fromStdString((files / "notes.pdf").string()))});
  // Qt offers a drop only to a widget that accepted the drag's entry. Events sent by hand skip
  // that rule, so the acceptance is checked separately before the drop is sent.
  QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &drop);
  // The fourth dataset, after the file added directly, the sample and the one from the file panel.
  // The refused PDF adds none, and its sentence stays in the status although the other file
  // succeeded.
  ASSERT_TRUE(waitFor([&] { return model.datasets().size() == 4U; }));
  EXPECT_EQ(view.findChild<QLabel*>("status")->text(), QStringLiteral("Add a CSV, TSV, JSON or Excel (.xlsx) file."));
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-dropped").empty());
}

// The link sheet downloads over https from a server of the test's own.
TEST_F(DataWindow, ALinkFromTheSheetIsDownloadedAndAFailedOneSaysWhy) {
  std::vector<std::string> asked;
  testing::TlsStandIn server([&asked](const testing::TlsRequest& r) {
    asked.push_back(r.method + " " + r.target);
    if (r.target.starts_with("/missing")) return testing::TlsAnswer::json("{}", 404);
    testing::TlsAnswer a;
    a.headers = {{"Content-Type", "text/csv"}};
    a.body = "City,Visitors\nOslo,12\nLima,30\nPune,44\n";
    return a;
  });
  // The default TLS configuration belongs to the whole process, so the old one is kept here and
  // put back at the end for the tests that follow.
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration tls = original;
  // The server's certificate comes from an authority of the test's own. Without it among the
  // accepted ones, the https handshake would fail before any request arrived.
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server.caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(tls);

  DataModel model(host, &registry());
  DataView view(model);
  showCharts(view, model);
  QDialog* sheet = view.openLinkSheet();
  sheet->findChild<QLineEdit*>("link")->setText(QString::fromStdString(server.address("/exports/visitors.csv")));
  EXPECT_FALSE(testing::saveScreenshot(*sheet, "data-window-link-sheet").empty());
  sheet->findChild<QPushButton*>("addLinked")->click();
  // Read straight after the click, before events are handled again, so it shows the status of a
  // download that is still under way.
  EXPECT_EQ(view.findChild<QLabel*>("status")->text(), QStringLiteral("Reading visitors\u2026"));
  ASSERT_TRUE(waitFor([&] { return !model.datasets().empty() && !model.busy(); })) << model.problem().value_or("");
  EXPECT_EQ(asked.back(), "GET /exports/visitors.csv");
  EXPECT_EQ(model.selectedDataset()->name, "visitors");
  EXPECT_EQ(model.selectedDataset()->rowCount, 3);
  // The dataset is named after the file in the address, while its source keeps the whole address.
  EXPECT_EQ(model.selectedDataset()->source, server.address("/exports/visitors.csv"));
  EXPECT_EQ(model.tab(), DataModel::Tab::overview);

  // Leaves the overview first. Otherwise a failed import that wrongly switched to it would go
  // unnoticed.
  model.setTab(DataModel::Tab::ask);
  finish(model.addLink(server.address("/missing.csv")));
  EXPECT_EQ(model.problem(), std::optional<std::string>("The server answered 404."));
  EXPECT_EQ(view.findChild<QLabel*>("status")->text(), QStringLiteral("The server answered 404."));
  EXPECT_EQ(model.datasets().size(), 1U);
  EXPECT_EQ(model.tab(), DataModel::Tab::ask) << "a failed import leaves the tab as it was";
  QSslConfiguration::setDefaultConfiguration(original);
}

TEST_F(DataWindow, TheLengthStepperMovesBySecondsWithinItsRangeAndTheTypesShowSymbols) {
  DataModel model(host, &registry());
  finish(model.addPasted(kTable));
  DataView view(model);
  showCharts(view, model);
  auto* label = view.findChild<QLabel*>("length");
  auto* shorter = view.findChild<QToolButton*>("shorter");
  auto* longer = view.findChild<QToolButton*>("longer");
  ChartSpec chart = *model.editing();
  struct Case {
    double ms;
    const char* shown;
    double afterLonger;
    double afterShorter;
  };
  // A step is 1000 ms, kept between 2000 and 30000. From 2500 one step down would be 1500 and
  // becomes 2000; from 29500 one step up would be 30500 and becomes 30000. The label drops the
  // fraction, so 29500 reads 29 s. A length of 1e300 is shown as the largest int rather than
  // overflowing, can't grow, and comes down to 30000 at the first step.
  for (const Case& c : {Case{2500, "Length 2 s", 3500, 2000}, Case{2000, "Length 2 s", 3000, 2000},
                        Case{29500, "Length 29 s", 30000, 28500}, Case{30000, "Length 30 s", 30000, 29000},
                        Case{1e300, "Length 2147483647 s", 1e300, 30000}}) {
    chart.durationMs = c.ms;
    model.setEditing(chart);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.shown)) << c.ms;
    // A button that can't move the length is disabled, so the click is left out and the expected
    // value is the unchanged one.
    if (longer->isEnabled()) longer->click();
    EXPECT_EQ(model.editing()->durationMs, c.afterLonger) << c.ms;
    // The first click changed the chart, so the starting length is set again before the other
    // direction is tried.
    model.setEditing(chart);
    if (shorter->isEnabled()) shorter->click();
    EXPECT_EQ(model.editing()->durationMs, c.afterShorter) << c.ms;
  }
  for (const char* type :
       {"bar", "line", "area", "pie", "donut", "scatter", "bar_race", "counter", "gauge", "map", "table"}) {
    // The button's object name is built from the chart type's written form, so bar_race needs its
    // underscore here.
    auto* button = view.findChild<QToolButton*>(QStringLiteral("type-") + QString::fromUtf8(type));
    ASSERT_TRUE(button) << type;
    EXPECT_FALSE(button->icon().isNull()) << type << " has its symbol";
    EXPECT_FALSE(button->toolTip().isEmpty()) << type;
  }
  chart.durationMs = 6000;
  model.setEditing(chart);
  // Starts from a finished drawing, so the burst below has an up-to-date picture to make stale.
  ASSERT_TRUE(waitFor([&] { return view.stillShown(); }));
  // A burst of edits: none of them is shown as drawn until the last one is.
  for (const char* title : {"R", "Ri", "Rid", "Ride", "Rides"}) {
    chart.title = title;
    model.setEditing(chart);
    EXPECT_FALSE(view.stillShown()) << title;
  }
  ASSERT_TRUE(waitFor([&] { return view.stillShown(); }));
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-symbols").empty());
}

TEST_F(DataWindow, TheSheetsConfirmOnlyTextTheyCanAdd) {
  DataModel model(host, &registry());
  DataView view(model);
  showCharts(view, model);
  const struct {
    bool link;
    const char* typed;
    bool enabled;
  } rows[] = {
      {false, "", false},
      {false, "  \n\t\n ", false},
      {false, " x ", true},
      {true, "", false},
      {true, "http://example.com/a.csv", false},
      {true, " https://example.com/a.csv", false},
      {true, "HTTPS://example.com/a.csv", false},
      {true, "https://example.com/a.csv", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    // Each row gets a fresh sheet, so the text of the row before can't decide the button's state.
    QDialog* sheet = row.link ? view.openLinkSheet() : view.openPasteSheet();
    QPushButton* confirm = sheet->findChild<QPushButton*>(row.link ? "addLinked" : "addPasted");
    EXPECT_EQ(confirm->text(), row.link ? QStringLiteral("Download") : QStringLiteral("Add"));
    if (row.link)
      sheet->findChild<QLineEdit*>("link")->setText(QString::fromUtf8(row.typed));
    else
      sheet->findChild<QPlainTextEdit*>("pastedText")->setPlainText(QString::fromUtf8(row.typed));
    EXPECT_EQ(confirm->isEnabled(), row.enabled);
    sheet->reject();
  }
  EXPECT_TRUE(model.datasets().empty()) << "nothing is added by a sheet cancelled";
}

TEST_F(DataWindow, ALinksStatusNamesTheDatasetAsTheToolWill) {
  DataModel model(host, &registry());
  // The name is the last part of the path without its extension, so "/exports/visits.csv" gives
  // visits. A trailing slash is passed over and gives exports, and a path with no parts falls back
  // to "Downloaded data".
  const struct {
    const char* path;
    const char* status;
  } rows[] = {
      {"/exports/visits.csv", "Reading visits\u2026"},
      {"/exports/", "Reading exports\u2026"},
      {"/", "Reading Downloaded data\u2026"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Nothing listens there: the status is read while the download starts.
    QCoro::Task<> adding = model.addLink(std::string("https://127.0.0.1:9") + row.path);
    // A QCoro task starts running when it is called, so the status is already set here, before the
    // task is awaited.
    EXPECT_EQ(model.busy(), std::optional<std::string>(row.status));
    // Runs the attempt to its end, so that it can't reach into the next row. The download is
    // expected to fail, and only the task's completion is checked.
    finish(std::move(adding));
  }
}

TEST_F(DataWindow, TheWindowsOwnProjectIsOfferedFirstAndOnce) {
  DataModel model(host, &registry());
  finish(model.addPasted(kTable));
  DataView view(model);
  showCharts(view, model);
  auto* menu = view.findChild<QToolButton*>("addToTimeline");
  EXPECT_EQ(menu->toolTip(),
            QStringLiteral("Adds it as an animated graphic at the playhead: bars grow, lines draw, numbers count"));
  EXPECT_FALSE(menu->isEnabled()) << "no project to add to";

  // A name with a dot of its own, to show that only the project's extension is taken off for the
  // menu.
  const fs::path own = demo("Launch.v2.brevn");
  const fs::path other = demo();
  // The projects were made after the view was shown. Closing the chart and opening one again gives
  // the view occasion to work out the button's state anew.
  model.setEditing(std::nullopt);
  model.select(model.datasets().front().id);
  model.setEditing(model.suggestions().front());
  EXPECT_TRUE(menu->isEnabled());
  const auto items = [&] {
    // The menu is filled as it is about to show. Sending the signal by hand fills it without
    // opening a popup that would have to be closed again.
    emit menu->menu()->aboutToShow();
    QStringList shown;
    for (QAction* a : menu->menu()->actions()) shown << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return shown;
  };
  const QStringList listed = items();
  // Both projects are listed plainly, without a separator, while the window has no project of its
  // own.
  EXPECT_EQ(listed.size(), 2) << listed.join(", ").toStdString();
  EXPECT_FALSE(listed.join(" ").contains(QStringLiteral("This Project"))) << "the window belongs to no project";
  model.setProject(own);
  const QStringList withOwn = items();
  // The window's project moves to the top with a separator below it and leaves the ordinary list,
  // so there are three entries and not four.
  ASSERT_EQ(withOwn.size(), 3) << withOwn.join(", ").toStdString();
  EXPECT_EQ(withOwn[0], QStringLiteral("This Project (Launch.v2)"));
  EXPECT_EQ(withOwn[1], QStringLiteral("--"));
  EXPECT_EQ(withOwn[2], QStringLiteral("Demo"));

  QDialog* story = view.openStorySheet();
  EXPECT_EQ(story->findChild<QComboBox*>("target")->currentData().toString(), QString::fromStdString(own.string()))
      << "the window's project is where the video goes";
  story->reject();

  // A dataset added while the window belongs to a project is linked to it.
  finish(model.addPasted(kTable));
  // Pasting the same table again makes a second dataset and isn't merged with the first.
  ASSERT_EQ(model.datasets().size(), 2U) << model.problem().value_or("");
  EXPECT_EQ(model.selectedDataset()->projects, std::vector<std::string>{own.string()});
}

TEST_F(DataWindow, ThePreviewsHeaderShowsWithItsDataAndTheSubtitleOverTheStill) {
  DataModel model(host, &registry());
  finish(model.addPasted(kTable));
  DataView view(model);
  showCharts(view, model);
  ChartSpec chart = *model.editing();
  chart.subtitle = "Since January";
  model.setEditing(chart);
  // Widgets are looked up by name at each call, so the answer is the state at that moment. A name
  // the view doesn't have would crash the test instead of failing it.
  const auto shown = [&](const char* name) { return view.findChild<QWidget*>(name)->isVisible(); };
  EXPECT_TRUE(shown("previewHeader"));
  EXPECT_TRUE(shown("shownSubtitle"));
  EXPECT_EQ(view.findChild<QLabel*>("shownSubtitle")->text(), QStringLiteral("Since January"));
  view.findChild<QToolButton*>("moving")->click();
  EXPECT_FALSE(shown("shownSubtitle")) << "the moving chart draws its own";
  EXPECT_TRUE(shown("replay"));
  // This setting is shared by the whole program, so it is turned off again below, which also shows
  // that the button comes back without any other change.
  ReduceMotion::shared().set(true);
  EXPECT_FALSE(shown("replay")) << "no motion to replay under Reduce Motion";
  ReduceMotion::shared().set(false);
  EXPECT_TRUE(shown("replay"));

  ChartSpec broken = chart;
  broken.x = "nothing";
  // A chart that can't be resolved hides the header, where the mode buttons are. The button found
  // below is the same one, and it has to be still checked when the header returns.
  model.setEditing(broken);
  EXPECT_FALSE(shown("previewHeader")) << "no title or mode without the chart's data";
  EXPECT_TRUE(shown("previewProblem"));
  model.setEditing(chart);
  EXPECT_TRUE(shown("previewHeader"));
  EXPECT_TRUE(view.findChild<QToolButton*>("moving")->isChecked()) << "the mode is kept meanwhile";
}

TEST_F(DataWindow, EachBeatKeepsItsOwnLineAndChartInTheStorySheet) {
  DataModel model(host, &registry());
  finish(model.addPasted(kTable));
  DataView view(model);
  showCharts(view, model);
  QDialog* story = view.openStorySheet();
  auto* write = story->findChild<QPushButton*>("writeScript");
  EXPECT_EQ(write->text(), QStringLiteral("Write the Script"));
  // There is nothing to voice until a script has been written.
  EXPECT_FALSE(story->findChild<QPushButton*>("voiceAndLayOut")->isEnabled());
  write->click();
  ASSERT_TRUE(waitFor([&] { return model.story().has_value() && !model.storyBusy(); }));
  EXPECT_EQ(write->text(), QStringLiteral("Rewrite"));
  // A copy, because the edits below change the model's story and are compared with this one.
  const DataStory written = *model.story();
  // Three beats at least, so that there is one between the first and the last for an edit to
  // disturb.
  ASSERT_GE(written.beats.size(), 3U);
  const auto lines = story->findChildren<QLineEdit*>("line");
  ASSERT_EQ(static_cast<std::size_t>(lines.size()), written.beats.size());
  // The first line emptied: every other beat keeps its line, and every beat its chart.
  lines.front()->setFocus();
  lines.front()->selectAll();
  QTest::keyClick(lines.front(), Qt::Key_Delete);
  // An emptied line stays in the story as a beat with no words. Dropping it would shift the later
  // lines and charts by one and give them to the wrong beats.
  ASSERT_EQ(model.story()->beats.size(), written.beats.size());
  EXPECT_EQ(model.story()->beats.front().line, "");
  for (std::size_t i = 1; i < written.beats.size(); ++i) EXPECT_EQ(model.story()->beats[i].line, written.beats[i].line);
  for (std::size_t i = 0; i < written.beats.size(); ++i)
    EXPECT_EQ(model.story()->beats[i].chart, written.beats[i].chart);
  const auto roles = story->findChildren<QLabel*>("role");
  ASSERT_FALSE(roles.isEmpty());
  EXPECT_EQ(roles.front()->text(), QStringLiteral("Hook"));
  // Asks whether it would show if the sheet did, so the answer doesn't depend on the sheet being
  // on screen.
  EXPECT_FALSE(story->findChild<QWidget*>("storyWorking")->isVisibleTo(story)) << "nothing is being written";

  // A beat's chart shows by its title beside its type's symbol, one out of reach as "No chart".
  DataStory rewritten = *model.story();
  rewritten.beats.front().chart = 0;
  // No chart has this index. The story is accepted as it is, and the sheet has to check the range
  // before it looks the chart up.
  rewritten.beats.back().chart = 99;
  rewritten.beats.front().line = "A new first line";
  model.setStory(rewritten);
  // Looked up after setStory, so the labels checked are the ones the sheet shows for the changed
  // story.
  const auto charts = story->findChildren<QLabel*>("beatChart");
  ASSERT_EQ(static_cast<std::size_t>(charts.size()), rewritten.beats.size());
  EXPECT_EQ(charts.back()->text(), QStringLiteral("No chart"));
  EXPECT_NE(charts.front()->text(), QStringLiteral("No chart"));
  EXPECT_FALSE(story->findChildren<QLabel*>("beatChartSymbol").isEmpty());
  story->reject();
}

}  // namespace
}  // namespace brevanto
