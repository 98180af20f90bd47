// The storyboard sheet on the offscreen platform, over a model whose scenes come from
// a reader the test releases and whose cut is made by a scripted story_assemble: the
// reading state and the contact sheet, the story column's keys and focus, drops on
// beats and on the column, the lit beat, the beat groups and their picks, flights,
// the rough-cut count and "Make the Edit". Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "assistant/ToolRegistry.h"
#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "storyboard/StoryBoardFakes.h"
#include "storyboard/views/StoryBoardView.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Beat = StoryBoardModel::Beat;

// The sheet's own recording. A scene with another path counts as coming from elsewhere, which
// decides whether a cut can be made.
const std::string kProject = "/projects/Demo.brevn";

StoryBoard::Scene scene(double fromMs, double toMs, std::string track, std::string title, std::string said,
                        std::string project = kProject) {
  StoryBoard::Scene s;
  s.project = std::move(project);
  s.fromMs = fromMs;
  s.toMs = toMs;
  s.track = std::move(track);
  s.title = std::move(title);
  s.said = std::move(said);
  s.frames = {fromMs + 500, fromMs + 1500};
  return s;
}

// Tests reach these by index and rely on their lengths of 4, 5, 6, 5 and 3 seconds, so add new
// ones with care. The first and last share a track and a start time; the project path keeps their
// ids apart. Both the second and the last mention a dashboard.
std::vector<StoryBoard::Scene> recording() {
  return {scene(0, 4000, "screen", "Agents on your Mac", "today agents run right on your mac"),
          scene(4000, 9000, "screen", "The dashboard", "this is the dashboard with every agent"),
          scene(9000, 15000, "camera", "Wrap up", "thanks for watching that is a wrap"),
          scene(15000, 20000, "screen", "Settings", "open the settings window"),
          scene(0, 3000, "screen", "Another take", "another dashboard from before", "/projects/Older.brevn")};
}

// story_assemble as the sheet meets it: notes its arguments and answers with the
// failure given, else ok.
struct FakeAssemble {
  int runs = 0;
  Json seen;
  ToolCallContext seenCall;
  std::optional<std::string> failure;
  // While false the tool stays inside its run, so a test can look at the sheet in the middle of a
  // cut.
  bool released = true;

  // The lambdas keep a pointer to this object, so it has to outlive the registry built from them.
  ToolRegistry::Families families() {
    return {{"storyBoardTools", [this](ToolRegistry&) {
               AgentTool tool;
               tool.name = "story_assemble";
               tool.title = "Story Board Cut";
               tool.description = "Cuts the recording to the picks in story order.";
               tool.properties = {{"project", {{"type", "string"}}}, {"picks", {{"type", "array"}}}};
               tool.required = {"project", "picks"};
               tool.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
                 // The call is noted before the hold, so runs and seen are already set while the
                 // cut is waiting. The failure is read only after the release.
                 ++runs;
                 seen = arguments;
                 seenCall = call;
                 while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                 if (failure) throw ToolError(*failure);
                 Json value = Json{{"message", "Cut to 2 pieces."}};
                 co_return value;
               };
               return std::vector<AgentTool>{tool};
             }}};
  }
};

// A test shows the sheet with open(), changes it through keys, clicks, drops or the model, calls
// settle() and then looks widgets up by object name. Three things are held by hand: the scene read
// through scenesReleased, the cut through assemble.released, and the thumbnails' waits and frames
// through frames.
class StoryBoardSheetTest : public ::testing::Test {
 protected:
  // The order matters: the application comes before any widget, and the registry before the model
  // that takes a reference to it.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    ToolRegistry::Environment e;
    e.families = assemble.families();
    registry = std::make_unique<ToolRegistry>(std::move(e));
    // This lambda is not a coroutine itself. It passes on the task of read(), whose frame holds
    // the fixture pointer, so a running read does not depend on the lambda object.
    model = std::make_unique<StoryBoardModel>(kProject, *registry,
                                              [this](Json arguments) { return read(std::move(arguments)); });
  }
  // The sheet goes first because it refers to the model and calls back into the fixture.
  // ReduceMotion is shared by the whole process, so a test that turns it on would otherwise change
  // the tests after it.
  void TearDown() override {
    sheet.reset();
    ReduceMotion::shared().set(false);
  }

  // The request is noted at once, then the read polls every 5 ms until it is released. Failure and
  // scenes are looked at after that, so a test can still change them while the read is held.
  QCoro::Task<std::vector<StoryBoard::Scene>> read(Json arguments) {
    reads.push_back(arguments);
    while (!scenesReleased) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (readFailure) throw std::runtime_error(*readFailure);
    std::vector<StoryBoard::Scene> read = scenes;  // QCoro moves from what co_return names
    co_return read;
  }

  // The sheet shown, and with `loaded` its scenes read.
  StoryBoardView& open(bool loaded = true) {
    // Set before the sheet is shown, because showing it starts the read. With false the read stays
    // open until the test sets scenesReleased itself.
    scenesReleased = loaded;
    sheet = std::make_unique<StoryBoardView>(
        *model, [this] { ++closes; }, frames.frames());
    sheet->show();
    // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    if (loaded) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 5000));
    }
    settle();
    return *sheet;
  }
  // Lets pending layouts, loads and animations run out.
  void settle() {
    // Answering frames can lead to new layouts, and those to new frame requests, hence several
    // rounds. The waits held in frames are not fired here, so a flight is still there after
    // settle().
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      frames.answerAll();
    }
    // Real time for the animations to run out. It is also longer than the quarter second a
    // scheduled ranking waits.
    QTest::qWait(350);
    QApplication::processEvents();
  }

  // Gives an empty string when the pane does not exist, so the comparison in the test fails
  // instead of the process crashing.
  QString paneState() const {
    auto* pane = sheet->findChild<QWidget*>(QStringLiteral("scenePaneContent"));
    return pane ? pane->property("state").toString() : QString();
  }
  QString labelText(const char* name) const {
    auto* label = sheet->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
  }
  std::vector<QPlainTextEdit*> fields() const {
    std::vector<QPlainTextEdit*> out;
    // The rows lie in story order in the column.
    for (auto* field : sheet->findChildren<QPlainTextEdit*>(QStringLiteral("beatField")))
      if (field->isVisible()) out.push_back(field);
    // Positions are compared within the window, since a field's own y is relative to its row.
    // findChildren() alone would not give the story's order.
    std::ranges::sort(out, [](QWidget* a, QWidget* b) {
      return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Beat& beat : model->beats()) out.push_back(beat.text);
    return out;
  }
  // Visible cards in reading order: top to bottom, and left to right within a row. cards()[0] is
  // therefore the top left one.
  std::vector<SceneCard*> cards() const {
    std::vector<SceneCard*> out;
    for (auto* card : sheet->findChildren<SceneCard*>())
      if (card->isVisible()) out.push_back(card);
    std::ranges::sort(out, [](QWidget* a, QWidget* b) {
      const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return out;
  }
  // Replaces the whole story with beats that have new ids, so ids taken earlier no longer match,
  // and the ranking drops the picks of the old beats. It ranks directly, without the pause that
  // typing has.
  void write(const std::vector<std::string>& lines) {
    std::vector<Beat> beats;
    for (const auto& line : lines) beats.push_back(Beat{QUuid::createUuid(), line});
    model->setBeats(beats);
    model->rank();
    settle();
  }
  // Settles first, so the picture shows the sheet at rest. A moment in the middle of an animation
  // needs saveScreenshot() directly.
  void screenshot(const std::string& name) {
    settle();
    EXPECT_FALSE(testing::saveScreenshot(*sheet, name).empty());
  }

  // The order of these members matters: assemble, registry, model and sheet each come before what
  // refers to them, so destruction in reverse leaves no dangling reference.
  FakeAssemble assemble;
  std::unique_ptr<ToolRegistry> registry;
  std::vector<StoryBoard::Scene> scenes = recording();
  std::vector<Json> reads;
  bool scenesReleased = true;
  std::optional<std::string> readFailure;
  testing::FakeFrames frames;
  std::unique_ptr<StoryBoardModel> model;
  std::unique_ptr<StoryBoardView> sheet;
  // The sheet's close callback only counts here. The sheet stays open, so one test can close it
  // more than once.
  int closes = 0;
};

TEST_F(StoryBoardSheetTest, AFreshSheetReadsThenShowsTheContactSheet) {
  open(false);
  EXPECT_EQ(sheet->size(), QSize(1120, 720));
  EXPECT_EQ(sheet->minimumSize(), QSize(980, 640));
  EXPECT_EQ(labelText("storyBoardSubtitle"), QStringLiteral("Reading what's on screen and on camera\u2026"));
  EXPECT_EQ(paneState(), QStringLiteral("reading"));
  ASSERT_EQ(reads.size(), 1u) << "the sheet reads the scenes when it is shown";
  EXPECT_EQ(reads[0], (Json{{"project", kProject}, {"library", false}}));
  const auto rows = fields();
  // One row, because a new model starts with a single blank beat.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->placeholderText(), QStringLiteral("Hook: what's this about?"));
  EXPECT_TRUE(rows[0]->hasFocus()) << "the first beat's field has the keyboard";
  EXPECT_EQ(sheet->focusedBeat(), model->beats().front().id);
  auto* make = sheet->findChild<QPushButton*>(QStringLiteral("makeTheEdit"));
  ASSERT_TRUE(make);
  EXPECT_FALSE(make->isEnabled());
  EXPECT_EQ(labelText("roughCutCount"), QStringLiteral("Pick a scene for each beat"));
  screenshot("storyboard-reading");

  // read() sees this at its next poll, and only then does loading end.
  scenesReleased = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 5000));
  settle();
  EXPECT_EQ(labelText("storyBoardSubtitle"),
            QStringLiteral("5 scenes \u00B7 write your story, pick a scene for each beat"));
  EXPECT_EQ(paneState(), QStringLiteral("contactSheet"));
  // The fifth card is from the other recording: the reader answers with the same list whatever the
  // library argument says, and the sheet shows all it gets.
  EXPECT_EQ(cards().size(), 5u);
  EXPECT_FALSE(cards()[0]->why()) << "contact-sheet cards carry no reason";
  screenshot("storyboard-contact-sheet");

  // The library switch reads again, with the other recordings.
  auto* library = sheet->findChild<QCheckBox*>(QStringLiteral("otherRecordings"));
  ASSERT_TRUE(library);
  EXPECT_EQ(library->toolTip(), QStringLiteral("Also look in your 5 newest recordings"));
  library->click();
  // The count is checked along with loading, because loading alone is also false before the second
  // read has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads.size() == 2 && !model->loading(); }, 5000));
  EXPECT_EQ(reads[1], (Json{{"project", kProject}, {"library", true}}));
}

TEST_F(StoryBoardSheetTest, AReadThatFindsNothingOrFailsSaysSo) {
  // Cleared before the sheet opens, since the read copies the list when it answers.
  scenes.clear();
  open();
  EXPECT_EQ(labelText("storyBoardSubtitle"),
            QStringLiteral("0 scenes \u00B7 write your story, pick a scene for each beat"));
  // An empty answer is a successful read, so the pane shows an empty contact sheet and no problem.
  EXPECT_EQ(paneState(), QStringLiteral("contactSheet"));
  // Once a beat has text the pane turns to groups, and with no scenes to rank it has to say that
  // nothing matches.
  write({"Show the dashboard"});
  EXPECT_EQ(paneState(), QStringLiteral("beatGroups"));
  EXPECT_EQ(labelText("nothingMatches"),
            QStringLiteral("Nothing matches yet: try a word that's on screen or one you said"));

  readFailure = "No Brevanto project at /projects/Demo.brevn.";
  // Turning the switch on starts the new read, which now fails.
  model->setIncludeLibrary(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading(); }, 5000));
  settle();
  EXPECT_EQ(labelText("sceneProblem"), QStringLiteral("No Brevanto project at /projects/Demo.brevn."))
      << "a failed read is not shown as a recording without scenes";
}

TEST_F(StoryBoardSheetTest, ReturnDeleteAndAddABeatKeepTheirRows) {
  open();
  QTest::keyClicks(fields()[0], "Hook");
  // Each key reaches the model at once; there is no settle() between the typing and this check.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Hook"}));
  QTest::keyClick(fields()[0], Qt::Key_Return);
  ASSERT_EQ(texts(), (std::vector<std::string>{"Hook", ""}));
  EXPECT_EQ(sheet->focusedBeat(), model->beats()[1].id);
  EXPECT_TRUE(fields()[1]->hasFocus());
  EXPECT_EQ(fields()[1]->placeholderText(), QStringLiteral("Next beat"));
  QTest::keyClicks(fields()[1], "Wrap");
  sheet->findChild<QToolButton*>(QStringLiteral("addBeat"))->click();
  ASSERT_EQ(texts(), (std::vector<std::string>{"Hook", "Wrap", ""}));
  EXPECT_TRUE(fields()[2]->hasFocus());
  // Return in the middle beat puts the new one third; the old third becomes fourth.
  const QUuid third = model->beats()[2].id;
  QTest::keyClick(fields()[1], Qt::Key_Return);
  ASSERT_EQ(model->beats().size(), 4u);
  // The new beat and the old third are both empty, so only the id shows that the old one moved
  // down and was not replaced.
  EXPECT_EQ(model->beats()[3].id, third);
  EXPECT_EQ(sheet->focusedBeat(), model->beats()[2].id);
  QApplication::processEvents();
  auto badges = sheet->findChildren<QWidget*>(QStringLiteral("beatBadge"));
  EXPECT_EQ(badges.size(), 4);

  // Delete in an empty field removes its beat and focuses the one before.
  QTest::keyClick(fields()[2], Qt::Key_Backspace);
  // The beat at index 2 went; the empty one still listed is the old third.
  ASSERT_EQ(texts(), (std::vector<std::string>{"Hook", "Wrap", ""}));
  EXPECT_EQ(sheet->focusedBeat(), model->beats()[1].id);
  // In a field with text it edits the text.
  QTest::keyClick(fields()[1], Qt::Key_Backspace);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Hook", "Wra", ""}));
  // Spaces are not empty.
  QTest::keyClick(fields()[2], Qt::Key_Space);
  // The first Backspace takes away the space just typed, the second finds the field empty and
  // removes the beat.
  QTest::keyClick(fields()[2], Qt::Key_Backspace);
  QTest::keyClick(fields()[2], Qt::Key_Backspace);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Hook", "Wra"}));
  // The first of several, emptied, goes and the new first has the focus.
  model->setBeatText(model->beats()[0].id, "");
  // The text was changed in the model and not in the field. The field has to show it as empty
  // first, or Backspace would delete a letter and keep the beat.
  settle();
  const QUuid second = model->beats()[1].id;
  // Picked on the beat about to be removed, to see that no pick is left without its beat.
  model->setPick(scenes[1], model->beats()[0].id);
  QTest::keyClick(fields()[0], Qt::Key_Backspace);
  ASSERT_EQ(model->beats().size(), 1u);
  EXPECT_EQ(model->beats()[0].id, second);
  EXPECT_TRUE(model->picks().empty()) << "the removed beat's pick went with it";
  EXPECT_EQ(sheet->focusedBeat(), second);
  // The only beat stays.
  model->setBeatText(second, "");
  settle();
  QTest::keyClick(fields()[0], Qt::Key_Backspace);
  EXPECT_EQ(model->beats().size(), 1u);

  // Escape is "Done".
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
  // The same callback as for Escape, so the count goes on from one to two.
  sheet->findChild<QPushButton*>(QStringLiteral("storyBoardDone"))->click();
  EXPECT_EQ(closes, 2);
}

TEST_F(StoryBoardSheetTest, DropsOnBeatsAndOnTheColumn) {
  open();
  // The first and third beats count as blank, the one with only a line break does not. The column
  // drop further down depends on this mix.
  write({"", "Hook", "   ", "\n", "Wrap"});
  // A copy, so that later checks can compare the model with how it was before the drops.
  const auto beats = model->beats();
  struct Case {
    const char* name;
    // Run inside the loop and not when the table is built, so each drop meets the state its checks
    // are about.
    std::function<bool()> drop;
    bool accepted;
  };
  // Refused drops change nothing.
  for (const Case& c : std::vector<Case>{
           {"empty on a row", [&] { return sheet->dropOnBeat({}, beats[1].id); }, false},
           {"unknown scene on a row", [&] { return sheet->dropOnBeat(QStringLiteral("/x#screen#0"), beats[1].id); },
            false},
           {"empty on the column", [&] { return sheet->dropOnColumn({}); }, false},
           {"a beat on the column", [&] { return sheet->dropOnColumn(StoryBoardView::beatItem(beats[1].id)); }, false},
           {"unknown scene on the column", [&] { return sheet->dropOnColumn(QStringLiteral("nothing")); }, false},
       }) {
    EXPECT_EQ(c.drop(), c.accepted) << c.name;
    EXPECT_EQ(model->beats(), beats) << c.name;
    EXPECT_TRUE(model->picks().empty()) << c.name;
  }
  // A scene on a beat picks it, and a second replaces the first; the text stays.
  const QString dashboard = QString::fromStdString(scenes[1].id());
  EXPECT_TRUE(sheet->dropOnBeat(dashboard, beats[1].id));
  // Replaces the dashboard pick made just before; a beat holds one scene.
  EXPECT_TRUE(sheet->dropOnBeat(QString::fromStdString(scenes[0].id()), beats[1].id));
  EXPECT_EQ(model->picks().at(beats[1].id).id(), scenes[0].id());
  EXPECT_EQ(model->beats()[1].text, "Hook");
  // Beat 5's badge dropped on beat 1 makes it the first; dropped back on its own
  // row, it stays.
  EXPECT_TRUE(sheet->dropOnBeat(StoryBoardView::beatItem(beats[4].id), beats[0].id));
  // The moved beat goes in front of the one it is dropped on. The order is now "Wrap", "", "Hook",
  // three spaces, line break.
  EXPECT_EQ(model->beats()[0].id, beats[4].id);
  const auto moved = model->beats();
  // Accepted although nothing changes, unlike the refused drops above.
  EXPECT_TRUE(sheet->dropOnBeat(StoryBoardView::beatItem(beats[4].id), beats[4].id));
  EXPECT_EQ(model->beats(), moved);
  // A scene on the column: blank beats (spaces too, a line break not) go, and a new
  // beat titled after the scene ends the story with the scene picked.
  EXPECT_TRUE(sheet->dropOnColumn(dashboard));
  // From "Wrap", "", "Hook", spaces and line break the two blank ones go, and the new beat is
  // added at the end.
  ASSERT_EQ(texts(), (std::vector<std::string>{"Wrap", "Hook", "\n", "The dashboard"}));
  EXPECT_EQ(model->picks().at(model->beats()[3].id).id(), scenes[1].id());
  EXPECT_TRUE(model->rankPending()) << "a new beat is ranked after the pause";

  // A real drop event on a row: the row takes plain text.
  const auto target = sheet->findChildren<QWidget*>(QStringLiteral("beatRow"));
  ASSERT_FALSE(target.isEmpty());
  QWidget* row = nullptr;
  // The row is found by its text, as findChildren() does not promise the story's order after a
  // move.
  for (QWidget* candidate : target)
    if (candidate->findChild<QPlainTextEdit*>()->toPlainText() == QStringLiteral("Hook")) row = candidate;
  ASSERT_TRUE(row);
  QMimeData payload;
  // The dragged text is the bare scene id, the same string dropOnBeat() takes.
  payload.setText(QString::fromStdString(scenes[2].id()));
  QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
  // Events are sent straight to the row, without a real drag. The enter event comes first, as it
  // would from Qt, and makes the row the drop target.
  QApplication::sendEvent(row, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(sheet->dropBeat()) << "the row is the drop target while the drag hovers it";
  QDropEvent drop(QPointF(20, 10), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The drop itself has to clear the target, as no leave event follows it.
  EXPECT_FALSE(sheet->dropBeat());
  // "Hook" is at index 1 since the column drop. Its earlier pick is replaced, as with
  // dropOnBeat().
  EXPECT_EQ(model->picks().at(model->beats()[1].id).id(), scenes[2].id());
}

TEST_F(StoryBoardSheetTest, TheLitBeatAndTheRowsTints) {
  open();
  write({"Hook", "Show the dashboard", "Wrap up"});
  const auto beats = model->beats();
  sheet->lightBeat(beats[1].id, true);
  sheet->lightBeat(beats[2].id, true);
  // When the pointer moves from one row to the next, the new row's enter can come before the old
  // row's leave. Turning a beat off therefore counts only while that beat is still the lit one.
  sheet->lightBeat(beats[1].id, false);
  EXPECT_EQ(sheet->litBeat(), beats[2].id) << "leaving a row never clears a beat lit since";
  sheet->lightBeat(beats[2].id, false);
  EXPECT_FALSE(sheet->litBeat());

  // A drag over the focused row tints it as the drop target, not as the focus.
  sheet->setFocusedBeat(beats[0].id);
  // The same beat has the focus and the drag, so the test shows which tint wins.
  sheet->setDropBeat(beats[0].id);
  sheet->lightBeat(beats[1].id, true);
  model->setPick(scenes[0], beats[0].id);
  screenshot("storyboard-drop-and-lit");
  // Taken right after screenshot(), which has settled the sheet, so the tints have reached their
  // final strength.
  const QImage picture = testing::render(*sheet);
  const QColor accent = DesignColor::accent(sheet->palette());
  const auto row = sheet->findChildren<QWidget*>(QStringLiteral("beatRow"));
  QWidget* first = nullptr;
  for (QWidget* r : row)
    if (r->findChild<QPlainTextEdit*>()->toPlainText() == QStringLiteral("Hook")) first = r;
  ASSERT_TRUE(first);
  // A point near the row's right edge at half its height, mapped to the sheet because the picture
  // covers the whole sheet.
  const QPoint inside = first->mapTo(sheet.get(), QPoint(first->width() - 12, first->height() / 2));
  const QColor ground = sheet->palette().color(QPalette::Window);
  // The expected colour is worked out from the palette's accent and window colours, so the check
  // follows the platform's palette. The small tolerance leaves room for rounding.
  EXPECT_TRUE(testing::near(picture.pixelColor(inside), testing::blend(accent, ground, 0.14), 6))
      << testing::describe(picture.pixelColor(inside));
  // The lit beat's group is tinted across its candidates' row too.
  QWidget* group = nullptr;
  for (QWidget* g : sheet->findChildren<QWidget*>(QStringLiteral("beatGroup")))
    if (g->findChild<QLabel*>(QStringLiteral("groupText"))->text() == QStringLiteral("Show the dashboard")) group = g;
  ASSERT_TRUE(group);
  // Taken towards the group's right edge at half its height, so that a tint on the heading alone
  // would not pass.
  const QPoint candidates = group->mapTo(sheet.get(), QPoint(group->width() - 20, group->height() / 2));
  EXPECT_TRUE(testing::near(picture.pixelColor(candidates), testing::blend(accent, ground, 0.06), 4))
      << testing::describe(picture.pixelColor(candidates));
}

TEST_F(StoryBoardSheetTest, PickingFromTheContactSheetAndTheBeatGroups) {
  open();
  // The strip's end is known once laid out; a click in the contact sheet starts the
  // story and sends the card flying there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->stripEnd().isEmpty(); }, 3000));
  SceneCard* wrap = nullptr;
  for (SceneCard* card : cards())
    if (card->scene().title == "Wrap up") wrap = card;
  ASSERT_TRUE(wrap);
  wrap->click();
  ASSERT_EQ(texts(), (std::vector<std::string>{"Wrap up"}));
  EXPECT_EQ(model->picks().at(model->beats()[0].id).id(), scenes[2].id());
  // The flight exists as soon as the card is clicked and does not move until its first wait is
  // fired.
  ASSERT_EQ(sheet->flights().size(), 1u);
  EXPECT_EQ(sheet->flights()[0].scene.id(), scenes[2].id());
  EXPECT_FALSE(sheet->flights()[0].landed);
  settle();
  EXPECT_EQ(paneState(), QStringLiteral("beatGroups"));
  // "Wrap up" runs from 9000 to 15000 ms, which is six seconds.
  EXPECT_EQ(labelText("roughCutCount"), QStringLiteral("1 beat \u00B7 0:06"));
  auto* make = sheet->findChild<QPushButton*>(QStringLiteral("makeTheEdit"));
  EXPECT_TRUE(make->isEnabled());
  EXPECT_EQ(make->toolTip(), QStringLiteral("Cut this recording to your picks in story order (one undo); picks from "
                                            "other recordings come in as clips"));
  frames.fireWait();  // the 16 ms before it sets off
  ASSERT_EQ(sheet->flights().size(), 1u);
  EXPECT_TRUE(sheet->flights()[0].landed);
  QTest::qWait(60);  // on its way
  // Saved directly and not through screenshot(), whose settle() would let the flight's animation
  // run out first.
  EXPECT_FALSE(testing::saveScreenshot(*sheet, "storyboard-flight").empty());
  frames.fireWait();  // 0.52 s later it is gone
  EXPECT_TRUE(sheet->flights().empty());

  // Three beats, the middle one blank: groups 1 and 3.
  write({"Show the dashboard", "", "Wrap up"});
  const auto beats = model->beats();
  auto numbers = sheet->findChildren<QLabel*>(QStringLiteral("groupNumber"));
  QStringList shown;
  // Groups that are on their way out may still be children of the sheet, so only visible numbers
  // are taken.
  for (QLabel* n : numbers)
    if (n->isVisible()) shown << n->text();
  // A group carries its beat's place in the story. The blank second beat has no group but still
  // uses up its number.
  EXPECT_EQ(shown, (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
  ASSERT_FALSE(model->candidates().at(beats[0].id).empty());

  // Picking a candidate marks it and dims the others; again un-picks it without a
  // flight; another moves the pick with one.
  const auto groupCards = [&](const QUuid& beat) {
    std::vector<SceneCard*> out;
    for (SceneCard* card : cards())
      if (card->property("storyKey").toString().startsWith(QStringLiteral("beat#") + beat.toString()))
        out.push_back(card);
    return out;
  };
  auto dashboardCards = groupCards(beats[0].id);
  ASSERT_GE(dashboardCards.size(), 2u);
  dashboardCards[1]->click();
  EXPECT_EQ(model->picks().at(beats[0].id).id(), dashboardCards[1]->scene().id());
  ASSERT_EQ(sheet->flights().size(), 1u);
  settle();
  // Fetched again after settle(), because the pane may have built new cards for the changed pick.
  dashboardCards = groupCards(beats[0].id);
  EXPECT_TRUE(dashboardCards[1]->isPicked());
  EXPECT_TRUE(dashboardCards[0]->isDimmed());
  EXPECT_FALSE(dashboardCards[1]->isDimmed());
  // Each flight has two waits, one after the other. The first call ends the short one, which
  // starts the longer one, and the second call ends that.
  frames.fireAllWaits();
  frames.fireAllWaits();
  ASSERT_TRUE(sheet->flights().empty());
  dashboardCards[1]->click();
  EXPECT_FALSE(model->picks().contains(beats[0].id));
  EXPECT_TRUE(sheet->flights().empty()) << "un-picking launches nothing";
  // Its thumbnail leaves the strip by fading out, then goes.
  EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("stripThumbLeaving")).size(), 1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return sheet->findChildren<QWidget*>(QStringLiteral("stripThumbLeaving")).isEmpty(); }, 3000));
  settle();
  // With no pick left in the group there is nothing to set the other candidates back for.
  for (SceneCard* card : groupCards(beats[0].id)) EXPECT_FALSE(card->isDimmed());

  // A pick the ranking does not list comes first, "picked".
  model->setPick(scenes[3], beats[2].id);
  settle();
  const auto wrapCards = groupCards(beats[2].id);
  ASSERT_FALSE(wrapCards.empty());
  EXPECT_EQ(wrapCards[0]->scene().id(), scenes[3].id());
  EXPECT_EQ(wrapCards[0]->why(), "picked");
  EXPECT_TRUE(wrapCards[0]->isPicked());
  model->setPick(scenes[0], beats[0].id);
  settle();
  // Five seconds of "Settings" and four of "Agents on your Mac".
  EXPECT_EQ(labelText("roughCutCount"), QStringLiteral("2 beats \u00B7 0:09"));
  screenshot("storyboard-beat-groups");
}

TEST_F(StoryBoardSheetTest, UnderReduceMotionNothingFlies) {
  // Set before the sheet is made, so all of it is built with reduced motion.
  ReduceMotion::shared().set(true);
  open();
  // The strip's end is known here as in the test with flights, so the lack of a flight does not
  // come from a lack of a target.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->stripEnd().isEmpty(); }, 3000));
  cards()[0]->click();
  EXPECT_EQ(model->picks().size(), 1u) << "the pick is made";
  EXPECT_TRUE(sheet->flights().empty());
  // A flight asked for directly is turned down as well, so the rule sits in launchFlight() and not
  // just in the click.
  sheet->launchFlight(scenes[0], QRect());
  EXPECT_TRUE(sheet->flights().empty());
}

TEST_F(StoryBoardSheetTest, TheRoughCutCountAndMakeTheEdit) {
  struct Count {
    std::size_t picks;
    double ms;
    const char* shown;
  };
  // Part seconds are cut off and not rounded: 5500 ms shows as 0:05 and 59999.9 ms as 0:59. Hours
  // appear from 3600000 ms on, and without picks the text is a hint in place of a count.
  for (const Count& c : {Count{0, 0, "Pick a scene for each beat"}, Count{2, 5500, "2 beats \u00B7 0:05"},
                         Count{1, 59999.9, "1 beat \u00B7 0:59"}, Count{1, 3'600'000, "1 beat \u00B7 1:00:00"},
                         Count{3, 84'500, "3 beats \u00B7 1:24"}, Count{1, 7000, "1 beat \u00B7 0:07"}})
    EXPECT_EQ(StoryBoardView::countText(c.picks, c.ms).toStdString(), c.shown);

  open();
  write({"Agents", "The dashboard"});
  const auto beats = model->beats();
  auto* make = sheet->findChild<QPushButton*>(QStringLiteral("makeTheEdit"));
  // Picks only from another recording: the badge shows and the cut is refused here.
  model->setPick(scenes[4], beats[1].id);
  settle();
  EXPECT_FALSE(make->isEnabled());
  // The pick is in the strip although it cannot make a cut by itself.
  auto thumbs = sheet->findChildren<QWidget*>(QStringLiteral("stripThumb"));
  ASSERT_EQ(thumbs.size(), 1);
  model->setPick(scenes[0], beats[0].id);
  settle();
  EXPECT_TRUE(make->isEnabled()) << "one pick of this recording is enough";
  screenshot("storyboard-rough-cut");
  // Thumbnails follow the story's order; a replaced pick keeps its thumbnail.
  const auto stripThumbs = [&] {
    // Sorted by x, because the children's order follows their creation: here the second beat was
    // picked first.
    auto shown = sheet->findChildren<QWidget*>(QStringLiteral("stripThumb"));
    std::ranges::sort(shown, [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    return shown;
  };
  thumbs = stripThumbs();
  ASSERT_EQ(thumbs.size(), 2);
  // The tooltip is the beat's text, not the scene's title, which is "Agents on your Mac".
  EXPECT_EQ(thumbs[0]->toolTip(), QStringLiteral("Agents"));
  QWidget* second = thumbs[1];
  model->setPick(scenes[1], beats[1].id);
  settle();
  // The same widget, not just an equal one: replacing a pick must not remove and rebuild its
  // thumbnail.
  EXPECT_EQ(stripThumbs()[1], second);
  // Back to the other recording's scene, so the cut below carries picks from both.
  model->setPick(scenes[4], beats[1].id);
  settle();
  // Hovering a thumbnail lights its beat.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  // Sent straight to the widget, so the test does not depend on where the pointer is.
  QApplication::sendEvent(second, &enter);
  EXPECT_EQ(sheet->litBeat(), beats[1].id);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(second, &leave);
  EXPECT_FALSE(sheet->litBeat());

  // A refused cut shows its sentence and keeps the sheet; a second replaces it.
  assemble.failure = "Pick at least one scene from this recording; the others come in as clips over it.";
  // Holds the tool, so the state during the cut can be checked before the refusal comes.
  assemble.released = false;
  make->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->assembling(); }, 3000));
  EXPECT_FALSE(make->isEnabled()) << "no second cut while one is made";
  assemble.released = true;
  // Waits for both, as the model may be done a moment before the sheet has its sentence.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->assembling() && sheet->problem(); }, 5000));
  EXPECT_EQ(*sheet->problem(), *assemble.failure);
  EXPECT_EQ(closes, 0);
  settle();
  EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("roughCutProblem"))->isVisible());
  screenshot("storyboard-cut-refused");
  EXPECT_EQ(assemble.seen["project"], kProject);
  // The pick from the other recording is sent too; the sheet does not filter it out.
  ASSERT_EQ(assemble.seen["picks"].size(), 2u);
  // First in the list because its beat comes first, although it was picked after the other one.
  EXPECT_EQ(assemble.seen["picks"][0],
            (Json{{"project", kProject}, {"from_s", 0.0}, {"to_s", 4.0}, {"track", "screen"}}));
  EXPECT_EQ(assemble.seenCall.caller, "editor");
  EXPECT_FALSE(assemble.seenCall.remote);

  // Return is "Make the Edit" outside the beats' fields; a cut that works closes.
  assemble.failure.reset();
  // With the focus in a beat's field, Return would add a beat, so it is moved to the button first.
  make->setFocus();
  QTest::keyClick(make, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 5000));
  // The sentence from the refused cut is gone once a cut succeeds.
  EXPECT_FALSE(sheet->problem());
  // One refused run and one that worked, so neither the click nor Return started the tool twice.
  EXPECT_EQ(assemble.runs, 2);
}

}  // namespace
}  // namespace brevanto
