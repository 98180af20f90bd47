// The shorts sheet as a person sees it, through a registry holding a stand-in for
// the shorts tool that answers as the real one does: its phases and the moves
// between them (screenshots into the build folder), the call it makes, the choices
// it keeps, the rows and notes it reads from a result, and runs that no longer
// count. Then the editor window's Shorts… with and without the tool.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTest>

#include "assistant/ToolRegistry.h"
#include "design/FixedDigitsLabel.h"
#include "design/SegmentedControl.h"
#include "editor/exportsheet/EditorExportTesting.h"
#include "editor/exportsheet/ShortsSheet.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchTest.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Model = ShortsSheetModel;
using testing::waitUntil;

// The wait comes before the grab because a phase that is left stays on the sheet for a short
// while, fading out over the new one. A picture taken at once could show both.
void screenshot(QWidget& sheet, const std::string& name) {
  testing::spin(std::chrono::milliseconds(350));  // past the phase's fade
  testing::saveScreenshot(sheet, name);
}

// Builds one camera entry for a manifest. Both flags default to false, so a test names them just
// where they matter: the upright camera of TheCameraNote is 1080 wide and 1920 high with main set.
Manifest::CameraInfo camera(std::string file, std::string name, std::int64_t width, std::int64_t height,
                            bool main = false, bool deskView = false) {
  Manifest::CameraInfo c;
  c.file = std::move(file);
  c.name = std::move(name);
  c.size = {width, height};
  c.isMain = main;
  c.isDeskView = deskView;
  return c;
}

// One entry of the tool's "shorts" list. The start is fixed at 10 s and the end follows from the
// length, so 42.5 s gives toSeconds 52.5. The problems sit under "check", where Model::problems
// looks for them; an empty vector leaves an empty list there, not a missing key.
Json shortEntry(const std::string& file, double seconds, const std::string& text, std::vector<std::string> problems) {
  return Json{{"file", file},
              {"fromSeconds", 10.0},
              {"toSeconds", 10.0 + seconds},
              {"durationSeconds", seconds},
              {"text", text},
              {"check", {{"problems", problems}}}};
}

// The shorts tool as the sheet meets it: it notes what it was sent and by whom and
// answers once released, with `answer` or, given a `failure`, that sentence.
struct FakeShortsTool {
  // Raised when a run begins, before it waits, so a test can wait on this count to know that the
  // call has arrived while the tool is still held back.
  int runs = 0;
  Json seen;
  ToolCallContext seenCall;
  // Read again after each short sleep, so setting it to true also lets go of runs that are already
  // waiting.
  bool released = true;
  // Looked at before the answer and after the wait: with both set the failure wins, and it can
  // still be changed while a run is held back.
  std::optional<std::string> failure;
  Json answer;

  // Both lambdas capture this, so the fake has to outlive the registry built from these families
  // and the runs it starts.
  ToolRegistry::Families families() {
    return {{"shortsTools", [this](ToolRegistry&) {
               AgentTool tool;
               // The name comes from the model's own constant, so the fake is registered under the
               // name the sheet's model uses, whatever its text.
               tool.name = std::string(Model::kTool);
               tool.title = "Make shorts";
               tool.description = "Cuts, frames and exports vertical shorts.";
               // "moments" and "preset" are declared although the sheet sends neither;
               // MakingCallsTheToolWithItsThreeArgumentsAsTheEditor checks that they stay out of
               // the call.
               tool.properties = {{"project", {{"type", "string"}}},
                                  {"count", {{"type", "integer"}}},
                                  {"moments", {{"type", "array"}}},
                                  {"layout", {{"type", "string"}}},
                                  {"preset", {{"type", "string"}}}};
               tool.required = {"project"};
               // The parameters are taken by value, so they live in the coroutine's frame across
               // its sleeps. The captured pointer does not: it is read through the lambda object,
               // which therefore has to exist until the run ends.
               tool.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
                 ++runs;
                 seen = arguments;
                 seenCall = call;
                 while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                 if (failure) throw ToolError(*failure);
                 // A copy, so the same answer can serve a second run, as when a test goes back
                 // with makeMore and makes again. It is taken after the wait, so what counts is
                 // the answer in place when the run is released.
                 Json value = answer;
                 co_return value;
               };
               return std::vector<AgentTool>{tool};
             }}};
  }
};

// Holds what a sheet needs around it. Tests change the tool, manifest and settings here, also
// under an open sheet, and read back from revealed and published what the sheet handed to its two
// callbacks.
class ShortsSheetTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is built.
    testing::ensureOffscreenApplication();
    // This names a project without writing one. The sheet tests get by with the path; the editor
    // window test at the end puts a project on disk in its place.
    bundle = ProjectBundle{dir / "My Take.brevn"};
    ToolRegistry::Environment e;
    e.families = tool.families();
    registry = std::make_unique<ToolRegistry>(std::move(e));
  }

  // The manifest and settings are reached through lambdas on the fixture, so a model already built
  // sees later changes to them. The registry is handed over as a plain pointer and stays owned by
  // the fixture.
  Model::Environment environment() {
    Model::Environment e;
    e.tools = registry.get();
    e.bundle = bundle;
    e.manifest = [this] { return manifest; };
    // A key not yet written answers with an invalid QVariant, which is how a first opening looks
    // to the model: it then falls back to 3 shorts and the "auto" layout.
    e.readSetting = [this](std::string_view key) {
      const auto it = settings.find(std::string(key));
      return it == settings.end() ? QVariant() : it->second;
    };
    // Writes land in the map that readSetting reads, so a second sheet in the same test finds the
    // choices of the first.
    e.writeSetting = [this](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; };
    return e;
  }

  // Waits until the window is on screen, since the clicks and pictures that follow need it laid
  // out. The check is an EXPECT because an ASSERT can't be used in a function that returns a
  // value.
  std::unique_ptr<ShortsSheet> sheet() {
    auto s = std::make_unique<ShortsSheet>(
        environment(), [this](const fs::path& f) { revealed.push_back(f); }, nullptr,
        [this](QWidget*, const fs::path& f, const fs::path& project) { published.emplace_back(f, project); });
    s->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(s.get()));
    return s;
  }

  // Searches the whole tree below root and gives null when nothing has that name and type. Where a
  // name occurs more than once, as with the buttons of the rows, the tests use findChildren to
  // reach a certain one.
  template <typename T = QWidget>
  static T* find(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromUtf8(name));
  }
  // The assertion leaves this helper, not the test that called it: a missing button is recorded as
  // a failure and the caller goes on with its next line.
  static void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Layout work that is still posted is done first, so the centre is taken from the button's
    // final place and size.
    QApplication::sendPostedEvents();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  // Segments count from 0, so for "count" the number of shorts is one more than the segment:
  // segment 4 picks 5 shorts.
  static void pick(QWidget& root, const char* picker, int segment) {
    auto* control = find<SegmentedControl>(root, picker);
    ASSERT_NE(control, nullptr) << picker;
    QApplication::sendPostedEvents();
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(segment).center());
  }
  static QString text(QWidget& root, const char* name) {
    if (auto* l = find<QLabel>(root, name)) return l->text();
    if (auto* l = find<FixedDigitsLabel>(root, name)) return l->text();
    return QStringLiteral("<none>");
  }
  // Takes the titles in the order of findChildren, which the tests compare with the order of the
  // tool's entries.
  static QStringList rowTitles(QWidget& root) {
    QStringList out;
    for (auto* l : root.findChildren<FixedDigitsLabel*>(QStringLiteral("shortTitle"))) out << l->text();
    return out;
  }

  // Declared before the registry and so destroyed after it: the registry's tool holds lambdas that
  // point here.
  FakeShortsTool tool;
  std::unique_ptr<ToolRegistry> registry;
  ProjectBundle bundle;
  std::vector<std::pair<fs::path, fs::path>> published;  // a short's file and its project
  std::optional<Manifest> manifest;
  std::map<std::string, QVariant> settings;
  std::vector<fs::path> revealed;
};

// The inner block destroys the first sheet before the second is made, so the second can have the
// choices from nowhere but the settings.
TEST_F(ShortsSheetTest, AFirstOpeningAndTheChoicesKeptForTheNext) {
  {
    auto s = sheet();
    EXPECT_EQ(s->width(), ShortsSheet::kWidth);
    EXPECT_TRUE(std::holds_alternative<Model::Choosing>(s->model().phase()));
    EXPECT_EQ(s->model().count(), 3);
    EXPECT_EQ(s->model().layout(), "auto");
    // Segment 2 stands for 3 shorts, the count checked above.
    EXPECT_EQ(find<SegmentedControl>(*s, "count")->currentIndex(), 2);
    auto* layouts = find<SegmentedControl>(*s, "layout");
    EXPECT_EQ(layouts->labels(), (QStringList{"Automatic", "Camera", "As edited"}));
    EXPECT_EQ(layouts->currentIndex(), 0);
    screenshot(*s, "shorts-sheet-choosing");
    pick(*s, "count", 4);
    pick(*s, "layout", 1);
    EXPECT_EQ(s->model().count(), 5);
    EXPECT_EQ(s->model().layout(), "camera");
    click(find(*s, "cancel"));
    EXPECT_FALSE(s->isVisible()) << "Cancel closes the sheet";
  }
  auto again = sheet();
  EXPECT_EQ(find<SegmentedControl>(*again, "count")->currentIndex(), 4);
  EXPECT_EQ(find<SegmentedControl>(*again, "layout")->currentIndex(), 1);

  // After a launch the settings come back as text.
  settings = {{"shortsCount", QStringLiteral("1")}, {"shortsLayout", QStringLiteral("keep")}};
  // No sheet is needed here, as the model reads the settings itself. The count is now the text "1"
  // and has to come out as the number 1.
  EXPECT_EQ(Model(environment()).count(), 1);
  EXPECT_EQ(Model(environment()).layout(), "keep");
  // Both values can be read but match no choice: 9 is a proper number and "sideways" a proper
  // text. Such a setting counts as if it were absent.
  settings = {{"shortsCount", QStringLiteral("9")}, {"shortsLayout", QStringLiteral("sideways")}};
  EXPECT_EQ(Model(environment()).count(), 3) << "no picker choice: the default";
  EXPECT_EQ(Model(environment()).layout(), "auto");
}

TEST_F(ShortsSheetTest, MakingCallsTheToolWithItsThreeArgumentsAsTheEditor) {
  auto s = sheet();
  // Keeps the tool from answering, so the working phase lasts long enough to be looked at.
  tool.released = false;
  pick(*s, "count", 0);
  click(find(*s, "make"));
  // The phase has to change within the click itself. The tool's run may begin on a later turn of
  // the event loop, which is why the next line waits for it.
  ASSERT_TRUE(std::holds_alternative<Model::Working>(s->model().phase()));
  ASSERT_TRUE(waitUntil([&] { return tool.runs == 1; }));
  // A single short has its own wording, without a number; the second run below has the plural with
  // its count.
  EXPECT_EQ(text(*s, "progressLine"), QStringLiteral("Making a short\u2026"));
  screenshot(*s, "shorts-sheet-working");

  // Copied because the second run further down overwrites what the tool has seen.
  const Json sent = tool.seen;
  EXPECT_EQ(tool.seenCall.caller, "you");
  // The whole object is compared, so an extra argument would fail here as surely as a missing one.
  EXPECT_EQ(sent, (Json{{"project", (dir / "My Take.brevn").string()}, {"count", 1}, {"layout", "auto"}}))
      << "no moments and no preset: the tool's defaults apply";
  // Needed besides the comparison above: Json compares numbers by value, so 1.0 would equal 1
  // there and a count sent as a fraction would slip through.
  EXPECT_TRUE(sent["count"].is_number_integer());

  click(find(*s, "stop"));
  // The pickers are already back at this point; the old phase is a widget of its own that lies
  // over them until its fade ends.
  EXPECT_NE(find(*s, "leavingPhase"), nullptr) << "the working phase fades out over the pickers";
  testing::spin(std::chrono::milliseconds(350));
  EXPECT_EQ(find(*s, "leavingPhase"), nullptr) << "gone after the fade";
  pick(*s, "count", 3);
  pick(*s, "layout", 2);
  click(find(*s, "make"));
  // The tool has not been released yet, so this second call starts without the first having
  // answered: stopping doesn't make the next run wait.
  ASSERT_TRUE(waitUntil([&] { return tool.runs == 2; }));
  EXPECT_EQ(text(*s, "progressLine"), QStringLiteral("Making 4 shorts\u2026"));
  EXPECT_EQ(tool.seen["count"], 4);
  EXPECT_EQ(tool.seen["layout"], "keep");
  tool.released = true;
}

// The middle entry of the answer has no file. It has to vanish without leaving a gap, so the
// titles, the buttons and the model's list are checked for two shorts numbered 1 and 2.
TEST_F(ShortsSheetTest, TheMadeShortsWithTheirLengthsAndWhoPickedThem) {
  tool.answer = {{"shorts",
                  {shortEntry((dir / "short-1.mp4").string(), 42.5,
                              "The one thing I wish I had known before I started recording videos for my channel, "
                              "and why it took me three years and far too many retakes to learn it properly.",
                              {}),
                   {{"toSeconds", 3.0}},  // no file: left out
                   shortEntry((dir / "short-2.mp4").string(), 3725, "", {})}},
                 {"picked_by", "pace and length"},
                 {"camera", "cropped to the face"}};
  auto s = sheet();
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Done>(s->model().phase()); }));
  // Lengths are cut to whole seconds, so 42.5 becomes 0:42. Hours appear once there are some: 3725
  // is 3600 + 2 * 60 + 5, hence 1:02:05. The second title is Short 2, not Short 3, because the
  // entry without a file takes no number.
  EXPECT_EQ(rowTitles(*s),
            (QStringList{QStringLiteral("Short 1 \u00B7 0:42"), QStringLiteral("Short 2 \u00B7 1:02:05")}));
  EXPECT_EQ(text(*s, "note"), QStringLiteral("Moments picked by pace and length."));
  auto* said = find<QLabel>(*s, "shortText");
  ASSERT_NE(said, nullptr);
  // Two lines have one line break between them, so the count of breaks may be 0 or 1.
  EXPECT_LE(said->text().count(QLatin1Char('\n')), 1) << "at most two lines";
  EXPECT_EQ(s->findChildren<QLabel*>(QStringLiteral("shortText")).size(), 1) << "no line for a short that says nothing";
  screenshot(*s, "shorts-sheet-done");

  const auto shows = s->findChildren<QAbstractButton*>(QStringLiteral("show"));
  ASSERT_EQ(shows.size(), 2);
  // The second button has to lead to short-2.mp4, although that was the third entry sent: buttons
  // and files are paired after the entry without a file has gone.
  click(shows[1]);
  EXPECT_EQ(revealed, std::vector<fs::path>{dir / "short-2.mp4"});
  const auto publishes = s->findChildren<QAbstractButton*>(QStringLiteral("publish"));
  ASSERT_EQ(publishes.size(), 2);
  // Publishing passes the project along with the short's file, and both are checked below.
  click(publishes[0]);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].first, dir / "short-1.mp4");
  EXPECT_EQ(published[0].second, bundle.url);

  click(find(*s, "makeMore"));
  EXPECT_TRUE(std::holds_alternative<Model::Choosing>(s->model().phase()));
  EXPECT_EQ(s->model().shorts().size(), 2U) << "kept in state, not shown";
  // The answer set at the top is still in place, so a second run from the pickers ends in the same
  // way.
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Done>(s->model().phase()); }));
  click(find(*s, "finish"));
  EXPECT_FALSE(s->isVisible()) << "Done closes the sheet";
}

// The note under the rows has one place for two messages. Problems found by the check come first,
// and who picked the moments is told when there are none.
TEST_F(ShortsSheetTest, TheChecksProblemsTakeThePlaceOfWhoPicked) {
  auto s = sheet();
  tool.answer = {{"shorts",
                  {shortEntry("/a/1.mp4", 20, "x", {"A word is cut at 0:03.", "The sound jumps at 0:11."}),
                   shortEntry("/a/2.mp4", 30, "y", {})}},
                 {"picked_by", "decision model"}};
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Done>(s->model().phase()); }));
  // The first short's two problems are joined by a space. The second short has an empty list and
  // adds nothing, and the picked_by that was sent doesn't appear.
  EXPECT_EQ(text(*s, "note"), QStringLiteral("A word is cut at 0:03. The sound jumps at 0:11."));
  screenshot(*s, "shorts-sheet-done-problems");

  click(find(*s, "makeMore"));
  // With no problems the note falls back to who picked, but here that is a number. The model then
  // puts in a fixed name instead of failing or showing the 7.
  tool.answer = {{"shorts", {shortEntry("/a/1.mp4", 20, "", {})}}, {"picked_by", 7}};
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Done>(s->model().phase()); }));
  EXPECT_EQ(s->model().note(), "Moments picked by Brevanto.") << "picked_by not a text";
}

TEST_F(ShortsSheetTest, AFailureShowsItsMessageAndBackKeepsTheChoices) {
  auto s = sheet();
  // Neither choice is the default (segments 2 and 0), so finding them again after Back shows that
  // they were kept and not set anew.
  pick(*s, "count", 1);
  pick(*s, "layout", 2);
  // Besides the tool's own error, three answers arrive without an error but hold no shorts: an
  // empty list, an object lacking the list and a plain text. They end in one shared message.
  struct Case {
    const char* name;
    std::optional<std::string> failure;
    Json answer;
    const char* message;
  } cases[] = {
      {"the tool's own failure",
       "No run of whole sentences 15\u201360 s long in this edit to make a short from.",
       {},
       "No run of whole sentences 15\u201360 s long in this edit to make a short from."},
      {"an empty list", std::nullopt, Json{{"shorts", Json::array()}}, "No shorts came out of this take."},
      {"no list", std::nullopt, Json{{"picked_by", "pace and length"}}, "No shorts came out of this take."},
      {"a text answer", std::nullopt, Json("Made them."), "No shorts came out of this take."},
  };
  // One sheet goes through all the cases, so each round also shows that Back leaves it ready for
  // another run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every round, also to nothing: the first case's sentence would otherwise stay and win
    // over the answers of the later cases.
    tool.failure = c.failure;
    tool.answer = c.answer;
    click(find(*s, "make"));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Failed>(s->model().phase()); }));
    EXPECT_EQ(text(*s, "failure").toStdString(), c.message);
    auto* mark = find<QLabel>(*s, "symbol");
    ASSERT_NE(mark, nullptr);
    // The icon's name is read from a property of the label, since the picture drawn from it can't
    // be compared by name.
    EXPECT_EQ(mark->property("symbol").toString(), QStringLiteral("exclamationmark.triangle.fill"));
    if (c.failure) screenshot(*s, "shorts-sheet-failed");
    click(find(*s, "back"));
    ASSERT_TRUE(std::holds_alternative<Model::Choosing>(s->model().phase()));
    EXPECT_EQ(find<SegmentedControl>(*s, "count")->currentIndex(), 1);
    EXPECT_EQ(find<SegmentedControl>(*s, "layout")->currentIndex(), 2);
  }
}

// A late answer is tried in three situations: after Stop, after the sheet was closed but still
// exists, and after it was destroyed. The tool is released each time only once the sheet has
// stopped caring.
TEST_F(ShortsSheetTest, AResultAfterStopOrClosingChangesNothing) {
  auto s = sheet();
  tool.answer = {{"shorts", {shortEntry("/a/1.mp4", 20, "", {})}}};
  tool.released = false;
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return tool.runs == 1; }));
  click(find(*s, "stop"));
  EXPECT_TRUE(std::holds_alternative<Model::Choosing>(s->model().phase())) << "at once";
  tool.released = true;
  // The fake sleeps in steps of 5 ms, so 100 ms is ample for the released run to answer and for
  // that answer to be dropped.
  testing::spin(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::holds_alternative<Model::Choosing>(s->model().phase()));
  EXPECT_TRUE(s->model().shorts().empty());

  tool.released = false;
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return tool.runs == 2; }));
  // Closing hides the sheet but the test still owns it, so its model can be looked at afterwards.
  // The phase stays at Working, as closing neither goes back to the pickers nor takes in the
  // result.
  s->reject();  // the sheet goes away
  tool.released = true;
  testing::spin(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::holds_alternative<Model::Working>(s->model().phase())) << "untouched after closing";
  EXPECT_TRUE(s->model().shorts().empty());

  tool.released = false;
  s->show();
  // The phase was left at Working, which has no make button. Stopping the model brings back the
  // pickers so that a third run can begin.
  s->model().stop();
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return tool.runs == 3; }));
  // Nothing is left to inspect after this. What is tried is that the released run ends without
  // reaching into the destroyed sheet, which could show as a crash during the wait below.
  s.reset();  // gone entirely while the tool works
  tool.released = true;
  testing::spin(std::chrono::milliseconds(100));
}

// The note under the pickers and the line under the progress speak of a camera only
// while the take has a camera track; without one they tell what the shorts show.
TEST_F(ShortsSheetTest, TheCameraNote) {
  using T = ProjectBundle::Track;
  // The first text is for takes with a camera track and for takes whose manifest isn't read yet;
  // the second is for takes known to have no camera.
  const std::string framing(Model::kWorkingDetail), screenOnly(Model::kScreenOnlyWorkingDetail);
  // An upright camera is one higher than wide, such as 1080 by 1920. The third case has an entry
  // of that shape too, but it is a desk view and doesn't count, so the note still speaks of
  // cropping.
  struct Case {
    const char* name;
    std::optional<std::vector<T>> tracks;  // none: no manifest read yet
    // May be absent although the tracks include a camera; the track alone is enough for the
    // camera's wording.
    std::optional<std::vector<Manifest::CameraInfo>> cameras;
    const char* text;
    const char* symbol;
    std::string working;
  } cases[] = {
      {"no manifest", std::nullopt, std::nullopt, "The camera is cropped to 9:16, following your face.",
       "person.crop.rectangle", framing},
      {"a camera track", std::vector{T::screen, T::camera}, std::nullopt,
       "The camera is cropped to 9:16, following your face.", "person.crop.rectangle", framing},
      {"landscape and desk view only", std::vector{T::screen, T::camera},
       std::vector{camera("c.mov", "Webcam", 1920, 1080, true), camera("d.mov", "Desk View", 1080, 1920, false, true)},
       "The camera is cropped to 9:16, following your face.", "person.crop.rectangle", framing},
      {"an upright main camera", std::vector{T::screen, T::camera},
       std::vector{camera("c.mov", "Webcam", 1920, 1080), camera("p.mov", "Pixel 8", 1080, 1920, true)},
       "Pixel 8 is upright, so it's the camera in the shorts: true 9:16, no crop.", "iphone", framing},
      {"no camera track", std::vector{T::screen, T::microphone}, std::nullopt,
       "This take has no camera, so each short shows your screen whole.", "display", screenOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes a case without tracks mean no manifest at all, wherever it stands in the table.
    manifest.reset();
    if (c.tracks) {
      manifest = testing::takeManifest(1920, 1080, *c.tracks, 60);
      manifest->cameras = c.cameras;
    }
    const Model model(environment());
    const auto note = model.cameraNote();
    EXPECT_EQ(note.text, c.text);
    EXPECT_EQ(note.symbol, c.symbol);
    EXPECT_EQ(model.workingDetail(), c.working);
  }
  // From here cases are taken by position: 3 is the upright camera, 0 has no manifest and 4 no
  // camera track. A case added in between shifts them.
  manifest = testing::takeManifest(1920, 1080, *cases[3].tracks, 60);
  manifest->cameras = cases[3].cameras;
  auto s = sheet();
  EXPECT_EQ(text(*s, "cameraNoteText").toStdString(), cases[3].text);
  // The search starts at the camera note because "symbol" is also the name of the failure's icon.
  EXPECT_EQ(find<QLabel>(*find(*s, "cameraNote"), "symbol")->property("symbol").toString(), QStringLiteral("iphone"));
  screenshot(*s, "shorts-sheet-choosing-upright-camera");
  manifest.reset();
  // The sheet has to be told: the new manifest is within the model's reach at once, but the label
  // shown was filled from the old one.
  s->model().refreshProject();  // the editor's manifest changed
  QApplication::sendPostedEvents();
  EXPECT_EQ(text(*s, "cameraNoteText").toStdString(), cases[0].text);

  // A take without a camera, as the sheet shows it while choosing and making.
  manifest = testing::takeManifest(1920, 1080, *cases[4].tracks, 60);
  s->model().refreshProject();
  QApplication::sendPostedEvents();
  EXPECT_EQ(text(*s, "cameraNoteText").toStdString(), cases[4].text);
  EXPECT_EQ(find<QLabel>(*find(*s, "cameraNote"), "symbol")->property("symbol").toString(), QStringLiteral("display"));
  screenshot(*s, "shorts-sheet-choosing-without-camera");
  tool.released = false;
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return tool.runs == 1; }));
  EXPECT_EQ(text(*s, "workingDetail").toStdString(), screenOnly);
  screenshot(*s, "shorts-sheet-working-without-camera");
  // Stopped before the release, so the fake's empty answer can't turn the sheet to its failure
  // phase.
  s->model().stop();
  tool.released = true;
  testing::spin(std::chrono::milliseconds(100));  // the tool's run ends before the test does
}

TEST(ShortsSheetModelTest, RowTitlesInWholeSeconds) {
  // Seconds are cut, not rounded, so 59.9999 stays 0:59. Negative, infinite and undefined lengths
  // and 1e300 read as 0:00: turning a double that doesn't fit into an integer is undefined in C++,
  // so such values must be caught before the conversion.
  struct Case {
    double seconds;
    const char* title;
  } cases[] = {
      {42.5, "Short 3 \u00B7 0:42"},
      {3725, "Short 3 \u00B7 1:02:05"},
      {59.9999, "Short 3 \u00B7 0:59"},
      {-4, "Short 3 \u00B7 0:00"},
      {std::numeric_limits<double>::quiet_NaN(), "Short 3 \u00B7 0:00"},
      {std::numeric_limits<double>::infinity(), "Short 3 \u00B7 0:00"},
      {-std::numeric_limits<double>::infinity(), "Short 3 \u00B7 0:00"},
      {1e300, "Short 3 \u00B7 0:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(Model::rowTitle(3, c.seconds), c.title);
  }
}

TEST(ShortsSheetModelTest, EntriesOfTheResult) {
  EXPECT_EQ(Model::shortFrom(Json{{"file", "/a/b c.mp4"}, {"durationSeconds", 12.25}, {"text", "Hi"}}),
            (Model::Short{"/a/b c.mp4", 12.25, "Hi"}));
  EXPECT_EQ(Model::shortFrom(Json{{"file", "/a/b.mp4"}, {"durationSeconds", "12"}, {"text", 3}}),
            (Model::Short{"/a/b.mp4", 0, ""}))
      << "wrong types read as their defaults";
  // The file is the one field an entry can't do without. A wrong length or text falls back to 0 or
  // an empty text, but without a path there is no short.
  EXPECT_EQ(Model::shortFrom(Json{{"file", 7}}), std::nullopt);
  EXPECT_EQ(Model::shortFrom(Json("x")), std::nullopt);

  EXPECT_EQ(Model::problems(Json{{"check", {{"problems", {"a", "b"}}}}}), (std::vector<std::string>{"a", "b"}));
  // An empty list and no list are different results: here the check ran and found nothing, while
  // nullopt below means there is no list to read.
  EXPECT_EQ(Model::problems(Json{{"check", {{"problems", Json::array()}}}}), std::vector<std::string>{});
  // One item that isn't a text makes the whole list unreadable; "a" is not kept by itself.
  EXPECT_EQ(Model::problems(Json{{"check", {{"problems", {"a", 1}}}}}), std::nullopt);
  EXPECT_EQ(Model::problems(Json{{"check", "fine"}}), std::nullopt);
  EXPECT_EQ(Model::problems(Json::object()), std::nullopt);
}

// ---- from the editor window ---------------------------------------------------------

TEST_F(ShortsSheetTest, TheEditorsShortsWaitForTheTool) {
  // Replaces the fixture's bare path with a project on disk, which the editor window needs to
  // load.
  bundle = testing::writeQuartersProject(dir);
  Transcript transcript;
  // Saved before the window opens, because the waits below hold until the window has both a plan
  // and a transcript.
  transcript.words = {testing::word("Hello", 0, 500)};
  transcript.save(bundle.url);
  testing::EditorSurroundings surroundings(dir);

  {
    // A registry without families has no shorts tool. It is declared before the window and so
    // outlives it.
    ToolRegistry empty{ToolRegistry::Environment{}};
    auto window = surroundings.open(bundle, &empty);
    window->show();
    // Waiting for both first makes sure that the action is disabled for want of the tool and not
    // because the project is still loading.
    ASSERT_TRUE(
        waitUntil([&] { return window->model().plan() && window->model().transcript(); }, std::chrono::seconds(30)));
    QAction* shorts = window->action(QStringLiteral("shorts"));
    EXPECT_FALSE(shorts->isEnabled());
    EXPECT_EQ(shorts->toolTip(),
              QStringLiteral("Shorts arrive with the shorts maker, which this version does not have yet"));
    shorts->trigger();
    EXPECT_EQ(window->findChild<ShortsSheet*>(), nullptr);
  }

  auto window = surroundings.open(bundle, registry.get());
  window->resize(1180, 760);
  window->show();
  ASSERT_TRUE(
      waitUntil([&] { return window->model().plan() && window->model().transcript(); }, std::chrono::seconds(30)));
  QAction* shorts = window->action(QStringLiteral("shorts"));
  ASSERT_TRUE(shorts->isEnabled());
  EXPECT_EQ(shorts->toolTip(), QStringLiteral("Make 9:16 shorts from the best moments"));
  shorts->trigger();
  auto* s = window->findChild<ShortsSheet*>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->windowModality(), Qt::WindowModal);
  // With the sheet still open, a second trigger must not build another.
  shorts->trigger();
  EXPECT_EQ(window->findChildren<ShortsSheet*>().size(), 1) << "one sheet at a time";
  tool.answer = {{"shorts", {shortEntry((dir / "s.mp4").string(), 20, "", {})}}};
  click(find(*s, "make"));
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Model::Done>(s->model().phase()); }));
  EXPECT_EQ(tool.seen["project"], bundle.url.string());
  click(find(*s, "show"));
  // This is the list kept by the surroundings, not the fixture's own, as the window made this
  // sheet and gave it the callback.
  EXPECT_EQ(surroundings.revealed, std::vector<fs::path>{dir / "s.mp4"}) << "the window's own reveal";
  click(find(*s, "finish"));
  // The window owns this sheet and lets go of it after closing, perhaps on a later turn of the
  // event loop, hence the wait. The pointer s must not be used after this.
  ASSERT_TRUE(waitUntil([&] { return window->findChild<ShortsSheet*>() == nullptr; }));
}

}  // namespace
}  // namespace brevanto
