// The Data window: a pasted table becomes the selected dataset with its first chart
// in the editor, edits resolve new previews, Save keeps the chart with its dataset,
// a chart goes to the open project's playhead as one undo step, and the data video
// sheet writes a script and voices it into a project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include "datawindow/DataModel.h"
#include "datawindow/DataView.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "tools/DataTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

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
  tool.run = [asked](Json arguments) -> QCoro::Task<ToolValue> {
    asked->push_back(arguments);
    Json lines = Json::array();
    const std::string script = arguments.value("script", std::string());
    int count = 1;
    for (std::size_t at = script.find("\n\n"); at != std::string::npos; at = script.find("\n\n", at + 2)) ++count;
    for (int i = 0; i < count; ++i) lines.push_back({{"start_ms", i * 3000}, {"end_ms", i * 3000 + 2500}});
    co_return Json{{"file", "/nowhere/voiceover.m4a"}, {"lines", lines}, {"seconds", count * 3}};
  };
  return {tool};
}

// A task of the model run to its end.
void finish(QCoro::Task<> task) {
  const auto whole = [](QCoro::Task<> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  const auto done = testing::runTask(whole(std::move(task)));
  ASSERT_TRUE(std::holds_alternative<bool>(done)) << std::get<std::string>(done);
}

class DataWindow : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.support = dir / "support";
    fs::create_directories(host.support);
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.families["voiceoverTools"] = [this](ToolRegistry&) { return standInVoice(&voiced); };
    e.families["dataTools"] = [this](ToolRegistry& r) { return dataTools(host, r, [] { return StoredLLMClient{}; }); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }
  template <typename F>
  bool waitFor(F&& condition, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms) QTest::qWait(20);
    return condition();
  }
  std::vector<Json> voiced;
};

TEST_F(DataWindow, APastedTableIsChartedSavedAndPlacedAtThePlayheadAsOneStep) {
  DataModel model(host, &registry());
  EXPECT_TRUE(model.datasets().empty());
  EXPECT_FALSE(model.editing());
  finish(model.addPasted(kTable));
  ASSERT_EQ(model.datasets().size(), 1U) << model.problem().value_or("");
  ASSERT_TRUE(model.selectedDataset());
  ASSERT_TRUE(model.editing()) << "the first suggested chart is edited";
  EXPECT_TRUE(model.preview(*model.editing()));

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
  EXPECT_EQ(model.preview(bars)->labels, (std::vector<std::string>{"Lisbon", "Porto", "Faro"}));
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
  editor->seek(1500);
  finish(model.addToTimeline(bars, project));
  EXPECT_EQ(model.note(), std::optional<std::string>("Added at the playhead of Demo.")) << model.problem().value_or("");
  EXPECT_EQ(undo.count(), 1) << "one placement, one undo step";
  bool placed = false;
  for (const auto& track : editor->document()->timeline.tracks)
    for (const auto& item : track.items)
      if (item.title == "Chart: Riders by city" && item.anchor == Anchor::output(editor->currentTimeMs()))
        placed = true;
  EXPECT_TRUE(placed);
  undo.undo();
  for (const auto& track : editor->document()->timeline.tracks)
    for (const auto& item : track.items) EXPECT_NE(item.title, "Chart: Riders by city");

  for (const char* link : {"http://example.com/data.csv", "  not a link  ", "file:///etc/passwd"}) {
    finish(model.addLink(link));
    EXPECT_EQ(model.problem(), std::optional<std::string>("Paste an https link.")) << link;
  }
  EXPECT_EQ(model.datasets().size(), 1U) << "nothing is added from a link refused";

  DataModel unready(host, nullptr);
  finish(unready.addToTimeline(bars, project));
  EXPECT_EQ(unready.problem(), std::optional<std::string>("The editor isn't ready."));
}

TEST_F(DataWindow, TheEditorShowsBothPreviewsAndTheSheetsAddAndVoice) {
  DataModel model(host, &registry());
  DataView view(model);
  view.resize(1120, 740);
  view.show();
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-empty").empty());
  EXPECT_TRUE(view.findChild<QLabel*>("pickAChart")->isVisible());

  QDialog* paste = view.openPasteSheet();
  paste->findChild<QPlainTextEdit*>("pastedText")->setPlainText(QString::fromStdString(kTable));
  EXPECT_FALSE(testing::saveScreenshot(*paste, "data-window-paste-sheet").empty());
  paste->findChild<QPushButton*>("addPasted")->click();
  ASSERT_TRUE(waitFor([&] { return model.editing().has_value(); }));
  EXPECT_FALSE(view.findChild<QLabel*>("pickAChart")->isVisible());
  ASSERT_TRUE(waitFor([&] { return view.stillShown(); })) << "the still preview is drawn";
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-still").empty());

  // A title typed in the form is a new chart with a preview of its own.
  auto* title = view.findChild<QLineEdit*>("title");
  title->setFocus();
  title->selectAll();
  QTest::keyClicks(title, "Riders");
  EXPECT_EQ(model.editing()->title, "Riders");
  EXPECT_TRUE(model.preview(*model.editing()));
  view.findChild<QToolButton*>("type-bar")->click();
  EXPECT_EQ(model.editing()->type, ChartType::bar);
  view.findChild<QToolButton*>("moving")->click();
  ASSERT_TRUE(waitFor([&] { return view.movingShown() && view.movingAtMs() > 2500; }))
      << "the moving preview plays the page's frames";
  EXPECT_FALSE(testing::saveScreenshot(view, "data-window-moving").empty());
  view.findChild<QPushButton*>("save")->click();
  EXPECT_EQ(view.findChild<QLabel*>("note")->text(), QStringLiteral("Saved to Pasted table."));

  const fs::path project = demo();
  QDialog* story = view.openStorySheet();
  story->findChild<QPushButton*>("writeScript")->click();
  ASSERT_TRUE(waitFor([&] { return model.story().has_value() && !model.storyBusy(); }));
  EXPECT_EQ(story->findChild<QLabel*>("storyNote")->text(),
            QStringLiteral("Written from the findings by template: add an AI key in Settings for a better script."));
  auto* script = story->findChild<QPlainTextEdit*>("script");
  EXPECT_FALSE(script->toPlainText().isEmpty());
  script->setPlainText(script->toPlainText() + QStringLiteral(" Thanks."));
  EXPECT_TRUE(model.story()->beats.back().line.ends_with("Thanks.")) << "the person's edit is the script";
  auto* target = story->findChild<QComboBox*>("target");
  target->setCurrentIndex(target->findData(QString::fromStdString(project.string())));
  EXPECT_FALSE(testing::saveScreenshot(*story, "data-window-story-sheet").empty());
  story->findChild<QPushButton*>("voiceAndLayOut")->click();
  ASSERT_TRUE(waitFor([&] { return !model.storyBusy() && !voiced.empty(); }));
  EXPECT_EQ(model.storyNote(), std::optional<std::string>("Added the narration and charts to the project."));
  EXPECT_EQ(voiced[0].at("project"), project.string());
  EXPECT_TRUE(voiced[0].at("script").get<std::string>().ends_with("Thanks."));
}

TEST_F(DataWindow, TheFormShowsTheRowsTheChartsTypeUses) {
  DataModel model(host, &registry());
  finish(model.addPasted(kTable));
  DataView view(model);
  view.resize(1120, 740);
  view.show();
  ChartSpec chart = *model.editing();
  chart.type = ChartType::line;
  chart.series = "city";
  model.setEditing(chart);
  const auto shown = [&](const char* name) { return view.findChild<QWidget*>(name)->isVisible(); };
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
  EXPECT_EQ(model.editing()->series, std::optional<std::string>("city")) << "the chart keeps what it had";
  EXPECT_FALSE(shown("replay")) << "Replay only plays the moving preview";

  chart.sql = "";
  model.setEditing(chart);
  for (const char* row : {"x", "period", "value", "split", "combine"}) EXPECT_FALSE(shown(row)) << row;
  EXPECT_TRUE(shown("title"));
  EXPECT_TRUE(shown("motion"));

  model.setEditing(std::nullopt);
  EXPECT_TRUE(shown("pickAChart"));
}

}  // namespace
}  // namespace brevanto
