// The start screen's sidebar without looking at it: the subtitles, the newest
// recordings and the editor's target, what a recording's menu allows, the Home
// row's highlight, where each navigation row leads, and rename and Trash of
// recordings through the library and the open editors.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QCloseEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "app/AppModel.h"
#include "capture/QtTestSupport.h"
#include "home/HomeModel.h"
#include "home/HomeSidebarModel.h"
#include "library/LibraryModel.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-03-05 14:30 UTC.
const Manifest::Date kMarch5 = Manifest::Date(std::chrono::seconds(1'772'721'000));

// Dates in US English at UTC, whatever the machine's.
class PinnedLocale {
 public:
  // Constructing one sets process-wide state: ICU's locale and time zone, Qt's default locale and
  // the C library's zone. Nothing puts the old values back, so they stay in force after the object
  // is gone. Create it before the first date is formatted.
  PinnedLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // ICU takes ownership of the zone passed to adoptDefault, so it must not be deleted here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "UTC");
    // The C library may hold on to the zone it read earlier; tzset makes it read TZ again.
    tzset();
  }
};

// Builds a summary in memory and writes nothing to disk. With the default folder the bundle's path
// doesn't exist, which is enough for sorting and naming but not for tests of what a bundle allows.
ProjectSummary summary(const std::string& name, Manifest::Date createdAt, const fs::path& folder = "/nowhere") {
  ProjectSummary project;
  project.url = folder / (name + ".brevn");
  project.name = name;
  project.createdAt = createdAt;
  project.duration = 60;
  return project;
}

TEST(SidebarText, LengthsAreWholeMinutesAndTwoDigitSecondsWithoutAnHourField) {
  // The length is rounded to whole seconds before it is split: 59.5 becomes 60 and so 1:00, not
  // 0:60, and 187.4 becomes 187, which is 3:07. Minutes run past 59, so 3725 = 62 × 60 + 5 gives
  // 62:05. Negative, NaN and infinite lengths fall back to 0:00.
  const std::vector<std::pair<double, std::string>> cases{
      {187.4, "3:07"}, {59.5, "1:00"}, {0.4, "0:00"},          {3725, "62:05"},
      {0, "0:00"},     {-3, "0:00"},   {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(minutesAndSeconds(seconds), text) << seconds;
  // 1e300 is finite but far beyond any integer type, so the fallback for infinity doesn't cover
  // it. The exact text is left open.
  EXPECT_FALSE(minutesAndSeconds(1e300).empty()) << "a huge length stays a number";
}

TEST(SidebarText, ASubtitleShowsTheTimeForTodayAndTheMonthAndDayOtherwise) {
  PinnedLocale pinned;
  // Three hours later is 17:30 on the same day, so the time is shown. The escape is the narrow
  // no-break space ICU puts before PM; a plain space would not match.
  EXPECT_EQ(recordingSubtitle(kMarch5, 187.4, kMarch5 + 3h), "2:30\u202fPM · 3:07") << "hours and minutes only";
  EXPECT_EQ(recordingSubtitle(kMarch5, 59.5, kMarch5 + 48h), "Mar 5 · 1:00");
  // 300 days before 5 March 2026 is 9 May 2025. The year differs, yet the subtitle leaves it out.
  EXPECT_EQ(recordingSubtitle(kMarch5 - 24h * 300, 3725, kMarch5), "May 9 · 62:05");
}

TEST(SidebarRows, SixNewestShowAndEqualDatesKeepTheLibrarysOrder) {
  std::vector<ProjectSummary> projects;
  // The days go in oldest first, so the expected list can't come from just taking the first six.
  // The twins fall on 15 March, after Day 5 on 10 March; with eight projects, Day 1 and Day 0 drop
  // off.
  for (int day = 0; day < 6; ++day) projects.push_back(summary("Day " + std::to_string(day), kMarch5 + day * 24h));
  projects.push_back(summary("Twin A", kMarch5 + 240h));
  projects.push_back(summary("Twin B", kMarch5 + 240h));
  const auto recent = recentRecordings(projects);
  ASSERT_EQ(recent.size(), 6U);
  std::vector<std::string> names;
  for (const auto& project : recent) names.push_back(project.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Twin A", "Twin B", "Day 5", "Day 4", "Day 3", "Day 2"}));
  ASSERT_TRUE(newestProject(projects));
  EXPECT_EQ(newestProject(projects)->name, "Twin A") << "the first of equals in the library's order";
  // Swapping the twins changes nothing but their input order, which shows that the order decides
  // between equal dates and not the name.
  std::swap(projects[6], projects[7]);
  EXPECT_EQ(newestProject(projects)->name, "Twin B");
  EXPECT_EQ(newestProject({}), std::nullopt);
}

// Gives each test an app model, its home model and, through make(), a sidebar. Whatever the
// sidebar would open ends up in opened or windows, and what it asks of the fake library ends up in
// calls.
class SidebarModel : public testing::AppFixture {
 protected:
  struct FakeLibrary : SidebarLibrary {
    // Points at the fixture's list, because the sidebar model owns the fake and a test has no
    // other handle on it. The list must outlive the sidebar, which TearDown ensures.
    std::vector<std::string>* calls;
    std::optional<std::string> refusal;
    explicit FakeLibrary(std::vector<std::string>* log) : calls(log) {}
    fs::path rename(const ProjectSummary& project, std::string_view name, bool open) override {
      calls->push_back("rename " + project.name + " to " + std::string(name) + (open ? " (open)" : ""));
      if (refusal) throw std::runtime_error(*refusal);
      // Answers with the path a rename in the same folder would give, without touching the disk.
      return project.url.parent_path() / (std::string(name) + ".brevn");
    }
    void moveToTrash(const ProjectSummary& project) override { calls->push_back("trash " + project.name); }
    void reveal(const fs::path& bundle) override { calls->push_back("reveal " + bundle.stem().string()); }
  };

  void SetUp() override {
    AppFixture::SetUp();
    app = makeModel();
    app->setHasCompletedOnboarding(true);
    // Replaces the app's way of opening a project, so opening a recording leaves a path to compare
    // and needs no real editor window.
    app->openProject = [this](const fs::path& project) { opened.push_back(project); };
    home = HomeModel::of(*app);
  }
  // Releases things in the reverse order of their making: the sidebar refers to home, and home was
  // obtained from the app.
  void TearDown() override {
    sidebar.reset();
    home.reset();
    app.reset();
  }
  fs::path folder() const { return dir / "Videos" / "Brevanto"; }
  // Writes a real bundle folder holding just a manifest. The library doesn't list it until
  // rescan() has run; checks that look at the disk alone work without that.
  fs::path bundle(const std::string& name, Manifest::Date createdAt) {
    const fs::path at = folder() / (name + ".brevn");
    fs::create_directories(at);
    Manifest manifest;
    manifest.createdAt = createdAt;
    manifest.duration = 42;
    manifest.tracks = {ProjectBundle::Track::screen};
    manifest.write(at);
    return at;
  }
  void rescan() {
    // wait() counts signals that arrive while it runs, so refreshEnded has to come through the
    // event loop after refresh() has returned. A failed ASSERT here leaves this helper but not the
    // calling test.
    QSignalSpy scanned(&app->library(), &LibraryModel::refreshEnded);
    app->library().refresh();
    ASSERT_TRUE(scanned.wait(10000));
  }
  // With fake set to false the model gets a null library and works on the real files. The
  // reference belongs to the fixture's sidebar member, so a second call in the same test would
  // leave the first reference dangling.
  HomeSidebarModel& make(bool fake = true) {
    std::unique_ptr<SidebarLibrary> library;
    if (fake) library = std::make_unique<FakeLibrary>(&calls);
    sidebar = std::make_unique<HomeSidebarModel>(
        *home, [this](std::string_view scene, const std::optional<fs::path>&) { windows.emplace_back(scene); }, nullptr,
        std::move(library));
    return *sidebar;
  }
  // The result points into the list passed in. When that list is a temporary, copy the row or use
  // it within the same expression, as the callers do. A missing kind throws, which fails the test
  // instead of comparing a made-up row.
  static const SidebarRow& row(const std::vector<SidebarRow>& rows, SidebarRow::Kind kind) {
    for (const auto& r : rows)
      if (r.kind == kind) return r;
    throw std::runtime_error("no such row");
  }

  std::unique_ptr<AppModel> app;
  std::shared_ptr<HomeModel> home;
  std::unique_ptr<HomeSidebarModel> sidebar;
  std::vector<fs::path> opened;
  std::vector<std::string> windows;
  std::vector<std::string> calls;
};

TEST_F(SidebarModel, TheNavigationRowsLeadToTheProgramsWindowsAndTheNewestRecording) {
  rescan();
  HomeSidebarModel& model = make();
  const SidebarRow empty = row(model.topRows(), SidebarRow::Kind::editor);
  EXPECT_FALSE(empty.enabled) << "nothing recorded yet";
  EXPECT_EQ(empty.tooltip, "Record something first");
  EXPECT_TRUE(model.recent().empty());

  const fs::path older = bundle("Older", kMarch5);
  // One day younger than Older, so this is the one the Editor row must name and open. The sidebar
  // already existed before this scan, so it has to pick up the library's change by itself.
  const fs::path newest = bundle("Demo", kMarch5 + 24h);
  rescan();
  const SidebarRow editor = row(model.topRows(), SidebarRow::Kind::editor);
  EXPECT_TRUE(editor.enabled);
  EXPECT_EQ(editor.tooltip, "Edit Demo");
  model.activate(SidebarRow::Kind::editor);
  EXPECT_EQ(opened, std::vector<fs::path>{newest});

  // The calendar row leads to a scene called posts; the other four scenes carry their kind's name.
  const std::vector<std::pair<SidebarRow::Kind, std::string>> routes{{SidebarRow::Kind::calendar, "posts"},
                                                                     {SidebarRow::Kind::flows, "flows"},
                                                                     {SidebarRow::Kind::data, "data"},
                                                                     {SidebarRow::Kind::library, "library"},
                                                                     {SidebarRow::Kind::settings, "settings"}};
  for (const auto& [kind, scene] : routes) {
    // Emptied for each route, so the comparison also proves that one click asks for exactly one
    // window.
    windows.clear();
    model.activate(kind);
    EXPECT_EQ(windows, std::vector<std::string>{scene});
  }
  std::vector<std::string> titles;
  for (const auto& r : model.topRows()) titles.push_back(r.title);
  for (const auto& r : model.bottomRows()) titles.push_back(r.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Home", "Editor", "Calendar", "Flows", "Data", "Library", "Settings"}));
  ASSERT_EQ(model.recent().size(), 2U);
  EXPECT_EQ(model.recent()[1].url, older);
}

TEST_F(SidebarModel, HomeIsHighlightedOnlyWhileTheRecorderIsAwayAndHomeBringsItBack) {
  HomeSidebarModel& model = make();
  QSignalSpy changed(&model, &HomeSidebarModel::changed);
  EXPECT_TRUE(model.homeIsActive());
  EXPECT_TRUE(row(model.topRows(), SidebarRow::Kind::home).active);
  // Staging the recorder and having a last recording each take the highlight away on their own, so
  // the test sets and undoes them one after the other.
  app->setRecorderStaged(true);
  EXPECT_FALSE(model.homeIsActive()) << "staged";
  // At least one, since a single change may be announced more than once.
  EXPECT_GE(changed.count(), 1) << "the row follows";
  model.activate(SidebarRow::Kind::home);
  EXPECT_FALSE(app->recorderStaged());
  EXPECT_TRUE(model.homeIsActive());
  // Take.brevn isn't created on disk; that the recorder holds a last recording is enough.
  app->recorder().setLastRecording(ProjectBundle{dir / "Take.brevn"});
  EXPECT_FALSE(model.homeIsActive()) << "a just-saved take on show";
  model.activate(SidebarRow::Kind::home);
  EXPECT_EQ(app->recorder().lastRecording(), std::nullopt);
  EXPECT_TRUE(model.homeIsActive());
}

TEST_F(SidebarModel, ARecordingsMenuOffersOnlyWhatItsBundleAllows) {
  const fs::path here = bundle("Here", kMarch5);
  struct Case {
    std::string what;
    bool exists;
    bool pending;
    RecordingActions allowed;
  };
  const std::vector<Case> cases{
      {"on disk", true, false, {.rename = true, .show = true, .trash = true}},
      {"waiting to move", true, true, {.rename = false, .show = true, .trash = false}},
      {"gone", false, false, {}},
      {"gone while waiting", false, true, {}},
  };
  HomeSidebarModel& model = make();
  for (const Case& c : cases) {
    // A gone bundle keeps its name but points into a folder that was not created, so the
    // difference from the first two cases lies on disk and not in the summary's other fields.
    ProjectSummary project = summary("Here", kMarch5, c.exists ? folder() : dir / "elsewhere");
    project.isPendingMove = c.pending;
    EXPECT_EQ(recordingActions(project), c.allowed) << c.what;
    calls.clear();
    // Calls the model directly with no menu in between, so the model itself has to turn down what
    // recordingActions doesn't allow.
    model.reveal(project);
    model.moveToTrash(project);
    model.startRename(project);
    std::vector<std::string> expected;
    if (c.allowed.show) expected.push_back("reveal Here");
    if (c.allowed.trash) expected.push_back("trash Here");
    EXPECT_EQ(calls, expected) << c.what;
    // Starting a rename changes the model's state and reaches the library at commit at the
    // earliest, which is why it is checked here and not in calls.
    EXPECT_EQ(model.isRenaming(), c.allowed.rename) << c.what;
    model.cancelRename();
  }
  // Open in Editor is always there, whatever the bundle.
  model.openRecording(dir / "elsewhere" / "Here.brevn");
  EXPECT_EQ(opened.size(), 1U);
  // The fake logged a Trash request for this bundle but moved nothing.
  EXPECT_TRUE(fs::exists(here));
}

TEST_F(SidebarModel, RenamingARecordingGoesThroughTheLibraryAndShowsItsRefusal) {
  const fs::path demo = bundle("Demo", kMarch5);
  const fs::path dated = bundle("Recording 2026-03-05 at 14.30.00", kMarch5 + 1h);
  const fs::path other = bundle("Other", kMarch5 - 24h);
  rescan();
  HomeSidebarModel& model = make(false);  // the library's own rename
  QSignalSpy problems(&model, &HomeSidebarModel::renameProblemChanged);
  // Runs one whole rename and returns the text the field held before typing. The recording is
  // looked up by path each time, so it must still be listed under that path.
  const auto rename = [&](const fs::path& bundle, const std::string& name) {
    const auto project = model.recording(bundle);
    if (!project) throw std::runtime_error("not listed: " + bundle.string());
    model.startRename(*project);
    const std::string shown = model.newName();
    model.setNewName(name);
    model.commitRename();
    EXPECT_FALSE(model.isRenaming()) << "Return leaves rename mode";
    return shown;
  };

  model.startRename(*model.recording(dated));
  const std::string shown = model.newName();
  model.cancelRename();
  EXPECT_TRUE(shown.starts_with("Mar 5")) << "the field starts with the date-style name: " << shown;
  // The shown name differs from the file's name, so comparing the typed text with the file's name
  // would rename the bundle to its date text.
  rename(dated, shown);
  EXPECT_TRUE(fs::exists(dated)) << "committing the shown name renames nothing";

  rename(demo, "Demo");
  EXPECT_FALSE(model.renameProblem()) << "the same name is no rename";
  // Spaces alone count as no name.
  rename(demo, "   ");
  ASSERT_TRUE(model.renameProblem());
  EXPECT_EQ(*model.renameProblem(), "Give it a name.");
  model.clearRenameProblem();
  rename(demo, "Other");
  ASSERT_TRUE(model.renameProblem());
  EXPECT_EQ(*model.renameProblem(), "There's already a recording called Other.");
  model.clearRenameProblem();

  // A plain object stands for the editor's window: the refusal depends on the app having an entry
  // for this project, and no window has to be closed. Removing the entry takes the same pointer.
  QObject window;
  OpenEditor entry;
  entry.window = &window;
  app->addEditor(demo, entry);
  rename(demo, "Launch");
  ASSERT_TRUE(model.renameProblem());
  EXPECT_EQ(*model.renameProblem(), "Close it in the editor first.");
  model.clearRenameProblem();
  app->removeEditor(demo, &window);

  app->recorder().setLastRecording(ProjectBundle{demo});  // the take just saved, on show
  rename(demo, "Launch");
  ASSERT_TRUE(app->recorder().lastRecording());
  EXPECT_EQ(app->recorder().lastRecording()->url, folder() / "Launch.brevn") << "the recorder page follows";
  EXPECT_FALSE(model.renameProblem());
  EXPECT_TRUE(fs::exists(folder() / "Launch.brevn"));
  EXPECT_FALSE(fs::exists(demo));
  EXPECT_TRUE(fs::exists(other));
  // The files and the recorder are checked right after the commit, while the list is given time to
  // catch up through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.recording(folder() / "Launch.brevn").has_value(); }, 10000))
      << "the list follows";
  // Three refusals, for the blank name, the taken name and the open editor, are each set and then
  // cleared, which makes six changes.
  EXPECT_GE(problems.count(), 6);
}

TEST_F(SidebarModel, TrashingARecordingOpenInAnEditorClosesTheEditorFirstAndStopsWhenItStaysOpen) {
  const fs::path demo = bundle("Demo", kMarch5);
  rescan();
  HomeSidebarModel& model = make();
  // A window that refuses to close (its save failed) keeps the project.
  class Stubborn : public QWidget {
   public:
    bool refuse = true;

   protected:
    // An ignored close event makes QWidget::close() return false and leaves the window up, which
    // is how the model can learn of the refusal.
    void closeEvent(QCloseEvent* event) override {
      if (refuse)
        event->ignore();
      else
        event->accept();
    }
  };
  Stubborn editor;
  editor.show();
  OpenEditor entry;
  entry.window = &editor;
  app->addEditor(demo, entry);
  const auto project = model.recording(demo);
  ASSERT_TRUE(project);
  // The window has to be asked before the library is: moving the bundle first would take the files
  // from under an editor that still has unsaved work.
  model.moveToTrash(*project);
  EXPECT_TRUE(calls.empty()) << "the editor stayed open";
  EXPECT_NE(app->editor(demo), nullptr);

  editor.refuse = false;
  model.moveToTrash(*project);
  // The test doesn't remove the entry itself, so its absence shows that a successful close on the
  // way to the Trash took it out.
  EXPECT_EQ(app->editor(demo), nullptr) << "its entry goes first";
  EXPECT_EQ(calls, std::vector<std::string>{"trash Demo"});
}

TEST_F(SidebarModel, TheDesktopsTrashTakesTheBundleAndTheListDropsIt) {
  // The desktop's Trash of this test alone, on the scratch folder's disk.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  // The desktop's Trash lives in a Trash folder below XDG_DATA_HOME, so the variable and this
  // folder must be in place before the move.
  fs::create_directories(dir / "data");
  const fs::path demo = bundle("Demo", kMarch5);
  bundle("Keep", kMarch5 - 24h);
  rescan();
  HomeSidebarModel& model = make(false);
  const auto project = model.recording(demo);
  ASSERT_TRUE(project);
  app->recorder().setLastRecording(ProjectBundle{demo});  // the take just saved, on show
  model.moveToTrash(*project);
  // Can be unset this early because the move is finished when moveToTrash returns, as the checks
  // below rely on. Later tests then don't inherit the scratch folder.
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(app->recorder().lastRecording(), std::nullopt) << "the recorder page lets it go";
  EXPECT_FALSE(fs::exists(demo));
  // Trashed items sit in files under their own name; finding the manifest inside shows that the
  // folder went as a whole.
  EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "files" / "Demo.brevn" / "manifest.json"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.recent().size() == 1; }, 10000));
  EXPECT_EQ(model.recent()[0].name, "Keep");
}

}  // namespace
}  // namespace brevanto
