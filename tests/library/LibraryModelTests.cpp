// The library's list: what a scan finds in each folder, the index that keeps the
// projects of locations it could not reach, the order and cancelling of rescans,
// search, renaming and the Trash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <nlohmann/json.hpp>

#include "compactor/ProjectCompactor.h"
#include "foundation/Files.h"
#include "library/LibraryModel.h"
#include "model/project/Manifest.h"
#include "storage/LocationStore.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// No location in the tests' store has this id, so an entry carrying it stands for a drive that
// can't be reached. The parsed result is dereferenced unchecked, so the text has to stay a
// well-formed id.
const Uuid kAway = *Uuid::parse("6F1C2B0E-3D4A-4B5C-8D9E-0A1B2C3D4E5F");

// Each test gets a store whose built-in folder is `movies`, and a library reading from that store.
// Tests plant bundles on disk first and then call scanned(), as the list changes only when a
// scan's result is applied or the library itself acts.
class Library : public testing::ScratchTest {
 protected:
  void SetUp() override {
    // One application serves the whole process and is never deleted. Qt keeps referring to argc
    // and argv for as long as it lives, so they are static and not locals of the first SetUp.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_library";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    LocationStore::Environment env;
    env.supportFolder = dir / "support";
    env.builtInFolder = movies;
    env.followMounts = false;
    fs::create_directories(env.builtInFolder);
    storage = std::make_unique<LocationStore>(env);
    // The store looks at its volumes in the background, and the library is built only once that
    // has settled. A timeout here ends SetUp, and the test body is then skipped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage->isCheckingVolumes(); }, 10000));
    library = std::make_unique<LibraryModel>(*storage);
  }
  // The library goes first, while the store it was built on still exists. Waiting for the global
  // pool then keeps a scan from running on into the next test.
  void TearDown() override {
    library.reset();
    QThreadPool::globalInstance()->waitForDone();
  }

  // A bundle with a manifest recorded `day` days after a fixed moment.
  fs::path project(const fs::path& folder, const std::string& name, int day = 0, bool camera = false) {
    const fs::path bundle = folder / name;
    fs::create_directories(bundle);
    Manifest manifest;
    // A higher day means a newer project: day 2 gives 1'772'172'800 and a length of 12 seconds.
    // Tests choose days to fix the order they expect in the newest-first list.
    manifest.createdAt = Manifest::Date(std::chrono::seconds(1'772'000'000 + day * 86'400));
    manifest.duration = 10 + day;
    manifest.tracks = {ProjectBundle::Track::screen};
    if (camera) manifest.tracks.push_back(ProjectBundle::Track::camera);
    manifest.write(bundle);
    return bundle;
  }
  // The spy exists before the refresh starts, and its wait runs the event loop that delivers the
  // result. A failed ASSERT leaves only this helper, so the test goes on with the old list.
  void scanned() {
    QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
    library->refresh();
    ASSERT_TRUE(ended.wait(10000));
  }
  std::vector<std::string> names(const std::vector<ProjectSummary>& projects) const {
    std::vector<std::string> out;
    for (const auto& p : projects) out.push_back(p.name);
    return out;
  }
  // Throws instead of returning an empty summary, so a project missing from the list fails the
  // test under its own name.
  const ProjectSummary& listed(const std::string& name) const {
    for (const auto& p : library->projects())
      if (p.name == name) return p;
    throw std::runtime_error("not listed: " + name);
  }
  // Turns both outcomes into one string, the new folder name or "error: " and the sentence, so
  // that a table row can state either. Exceptions that are not an Error pass through and fail the
  // test.
  std::string renamed(const ProjectSummary& project, const std::string& name, bool open = false) {
    try {
      return library->rename(project, name, open).filename().string();
    } catch (const Error& e) {
      return std::string("error: ") + e.what();
    }
  }
  // An index entry of a project on a drive that is not plugged in.
  ProjectSummary away(const std::string& name) const {
    ProjectSummary p;
    p.url = "/media/studio/Brevanto/" + name + ".brevn";
    p.name = name;
    // Fixed values make two calls with the same name compare equal, which the index test relies
    // on. This date is earlier than any that project() writes for day 0 or later, so these entries
    // sort last.
    p.createdAt = Manifest::Date(std::chrono::seconds(1'700'000'000));
    p.duration = 61.5;
    p.byteCount = 123'456'789;
    p.hasCamera = true;
    p.locationID = kAway;
    return p;
  }

  fs::path movies = dir / "Videos" / "Brevanto";
  // Declared before the library so that it is destroyed after it, even without TearDown.
  std::unique_ptr<LocationStore> storage;
  std::unique_ptr<LibraryModel> library;
};

TEST_F(Library, AScanListsTheVisibleBundlesOfEachFolderAndTheStagedTakesAsWaiting) {
  project(movies, "Talk.brevn", 2, true);
  project(movies, ".Hidden.brevn");
  project(movies, "Shouting.BREVN");
  // A bundle one level further down: a scan looks at a folder's direct children and doesn't
  // descend.
  project(movies / "Sub", "Nested.brevn");
  fs::create_directories(movies / "Recording.brevn");  // still being recorded: no manifest
  std::ofstream(movies / "Notes.brevn") << "a file, not a folder";
  project(storage->stagingFolder(), "Waiting.brevn", 5);
  project(storage->stagingFolder(), ".Staged hidden.brevn", 6);
  scanned();

  // Of the eight entries planted only two are listed: the hidden names, the capital suffix, the
  // nested bundle, the folder without a manifest and the plain file all drop out. Day 5 puts
  // Waiting before Talk on day 2.
  EXPECT_EQ(names(library->projects()), (std::vector<std::string>{"Waiting", "Talk"})) << "newest first";
  const ProjectSummary& talk = listed("Talk");
  EXPECT_EQ(talk.url, movies / "Talk.brevn");
  EXPECT_TRUE(talk.hasCamera);
  EXPECT_FALSE(talk.isPendingMove);
  EXPECT_EQ(talk.locationID, StorageLocation::builtInID());
  EXPECT_GT(talk.byteCount, 0);
  EXPECT_EQ(library->locationName(talk), storage->locations().front().name);
  const ProjectSummary& waiting = listed("Waiting");
  EXPECT_TRUE(waiting.isPendingMove);
  // A staged take carries the built-in location's id although it lies in the staging folder, so
  // only isPendingMove tells the two apart.
  EXPECT_EQ(waiting.locationID, StorageLocation::builtInID());
  EXPECT_EQ(library->locationName(waiting), "This computer");
  EXPECT_EQ(library->scanFolders().back(), storage->stagingFolder()) << "the staging folder last";
  EXPECT_EQ(library->scanFolders().front(), movies);
  EXPECT_FALSE(library->isLoading());
}

TEST_F(Library, TheIndexKeepsTheProjectsOfLocationsNotReachedAndNeverAWaitingTake) {
  project(movies, "Talk.brevn", 1);
  project(storage->stagingFolder(), "Waiting.brevn", 2);
  // Its bundle exists nowhere on disk. Since the built-in folder can be scanned, the scan's
  // findings replace what the index said of it, and this entry has to vanish while the one under
  // kAway stays.
  ProjectSummary stale = away("Old built-in");
  stale.locationID = StorageLocation::builtInID();  // a built-in entry is always rescanned
  fs::create_directories(library->indexURL().parent_path());
  // The index has to be in place before the scan, which reads it to learn which projects to carry
  // over.
  writeFileAtomically(library->indexURL(), LibraryModel::encodeIndex({away("Studio talk"), stale}));
  scanned();

  EXPECT_EQ(names(library->projects()), (std::vector<std::string>{"Waiting", "Talk", "Studio talk"}));
  const ProjectSummary& kept = listed("Studio talk");
  EXPECT_EQ(kept, away("Studio talk")) << "every fact as it was";
  EXPECT_FALSE(library->isAvailable(kept));
  EXPECT_TRUE(library->isAvailable(listed("Talk")));
  EXPECT_EQ(library->locationName(kept), std::nullopt) << "a location no longer in the list";
  EXPECT_EQ(renamed(kept, "New"), "error: It isn't available to rename right now.");
  EXPECT_FALSE(library->trash(kept));

  // The file as written: the scanned projects that are not waiting, then the kept.
  const nlohmann::json index = nlohmann::json::parse(readFile(library->indexURL()));
  ASSERT_TRUE(index.is_array());
  // Three projects are listed but two are written: a waiting take is found again in the staging
  // folder by each scan and has no place in the index.
  ASSERT_EQ(index.size(), 2U);
  EXPECT_EQ(index[0]["name"], "Talk");
  EXPECT_EQ(index[1]["name"], "Studio talk");
  EXPECT_EQ(index[1]["locationID"], "6F1C2B0E-3D4A-4B5C-8D9E-0A1B2C3D4E5F");
  // The file counts from the start of 2001 and not from 1970, so 1'700'000'000 is stored as
  // 721'692'800.
  EXPECT_EQ(index[1]["createdAt"], 1'700'000'000.0 - 978'307'200) << "seconds since 2001";
  EXPECT_EQ(index[1]["url"], "file:///media/studio/Brevanto/Studio%20talk.brevn");
  EXPECT_EQ(index[1]["byteCount"], 123'456'789);
  EXPECT_EQ(index[0]["isPendingMove"], false);
  // Key order has to be looked for in the raw text, because the parsed object above sorts its keys
  // and would hide a change.
  const std::string text = readFile(library->indexURL());
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
  EXPECT_LT(text.find("\"url\""), text.find("\"name\"")) << "the record's own key order";
  EXPECT_LT(text.find("\"locationID\""), text.find("\"isPendingMove\""));
  // As a person reads it, with jq.
  const auto jq = testing::runCommand(
      {"jq", "-r", ".[] | [.name, .locationID, (.hasCamera | tostring)] | join(\"|\")", library->indexURL().string()});
  ASSERT_EQ(jq.status, 0) << jq.err;
  EXPECT_EQ(jq.out,
            "Talk|00000000-0000-0000-0000-00000000EC0D|false\n"
            "Studio talk|6F1C2B0E-3D4A-4B5C-8D9E-0A1B2C3D4E5F|true\n");
}

TEST_F(Library, AnIndexThatIsNotWhollyWellFormedCountsAsEmpty) {
  // The variants below each start from this good text and spoil one entry, so a row's result comes
  // from that damage and not from some other difference.
  const std::string good = LibraryModel::encodeIndex({away("Studio talk")});
  nlohmann::json missing = nlohmann::json::parse(good);
  missing[0].erase("isPendingMove");
  nlohmann::json wrongType = nlohmann::json::parse(good);
  wrongType[0]["byteCount"] = "123";
  nlohmann::json badID = nlohmann::json::parse(good);
  badID[0]["locationID"] = "studio";
  nlohmann::json notFile = nlohmann::json::parse(good);
  notFile[0]["url"] = "https://example.com/Talk.brevn";
  nlohmann::json farFuture = nlohmann::json::parse(good);
  farFuture[0]["createdAt"] = 1e300;
  nlohmann::json huge = nlohmann::json::parse(good);
  // This is the largest unsigned 64-bit number, about twice what the signed byteCount can hold. It
  // has to come back as the signed maximum and not wrap round to -1.
  huge[0]["byteCount"] = 18'446'744'073'709'551'615ull;
  huge[0]["duration"] = 1e308;
  const struct {
    const char* name;
    std::string text;
    std::size_t entries;
  } cases[] = {
      {"well formed", good, 1},
      {"a key missing", missing.dump(), 0},
      {"a wrong type", wrongType.dump(), 0},
      {"a bad id", badID.dump(), 0},
      {"not a file URL", notFile.dump(), 0},
      {"a date past any calendar", farFuture.dump(), 0},
      {"numbers past their range saturate", huge.dump(), 1},
      {"not an array", R"({"url": "file:///a.brevn"})", 0},
      {"not JSON", "[{", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = LibraryModel::decodeIndex(c.text);
    // A refused text and an empty list both count as 0 here, so the rows don't tell them apart.
    EXPECT_EQ(decoded ? decoded->size() : 0, c.entries);
  }
  const auto saturated = LibraryModel::decodeIndex(huge.dump());
  ASSERT_TRUE(saturated);
  EXPECT_EQ(saturated->front().byteCount, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturated->front().duration, ProjectSummary::kLongestDuration);

  // A damaged file is written again from the scan, without what it held.
  fs::create_directories(library->indexURL().parent_path());
  // The damaged entry belongs to a location out of reach, so a well-formed one would have been
  // kept. The empty result shows that damage drops the whole index, and the scan of an empty
  // folder then writes "[]".
  writeFileAtomically(library->indexURL(), missing.dump());
  scanned();
  EXPECT_TRUE(library->projects().empty());
  EXPECT_EQ(readFile(library->indexURL()), "[]");
}

TEST_F(Library, IndexWritersTakeTurnsSoEveryRemovalLands) {
  std::vector<ProjectSummary> entries;
  // Forty removals on up to eight threads all rewrite the same file. If two could read it before
  // either wrote, the later write would bring back the entry the other had just removed, and the
  // file would not end empty.
  for (int i = 0; i < 40; ++i) entries.push_back(away("Take " + std::to_string(i)));
  fs::create_directories(library->indexURL().parent_path());
  writeFileAtomically(library->indexURL(), LibraryModel::encodeIndex(entries));
  QThreadPool pool;
  pool.setMaxThreadCount(8);
  for (const auto& e : entries)
    pool.start([index = library->indexURL(), url = e.url] { LibraryModel::removeFromIndex(index, url); });
  pool.waitForDone();
  EXPECT_EQ(readFile(library->indexURL()), "[]") << "no removal undone by another writer";
}

TEST_F(Library, OnlyTheLastOfQuickRefreshesIsAppliedAndACancelledScanWritesNothing) {
  project(movies, "One.brevn", 1);
  QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  library->refresh();
  EXPECT_TRUE(library->isLoading()) << "nothing listed yet";
  // Added between the two refreshes, so the final list has to contain it whichever moment the
  // first scan had reached.
  project(movies, "Two.brevn", 2);
  library->refresh();  // overtakes the first
  ASSERT_TRUE(ended.wait(10000));
  // The overtaken scan may still be running when the first signal arrives. Only after the pool is
  // idle and its posted events are delivered do the counts of one prove that its result was
  // dropped.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(names(library->projects()), (std::vector<std::string>{"Two", "One"}));
  EXPECT_FALSE(library->isLoading());

  // The same list again tells nobody.
  scanned();
  EXPECT_EQ(changed.count(), 1);
  library->refresh();
  EXPECT_FALSE(library->isLoading()) << "the list stays while it rescans";
  // Making the spy after refresh() loses nothing: the end of a scan is delivered through the event
  // loop, which runs only inside wait().
  QSignalSpy last(library.get(), &LibraryModel::refreshEnded);
  ASSERT_TRUE(last.wait(10000));

  const fs::path other = dir / "other-index.json";
  // Calls scan() directly on this thread with the flag already set, which needs no timing. A
  // separate index path keeps the library's own file out of it.
  std::atomic<bool> cancelled{true};
  EXPECT_FALSE(LibraryModel::scan(library->scanRoots(), other, cancelled));
  EXPECT_FALSE(fs::exists(other)) << "a cancelled scan leaves the index alone";
  cancelled = false;
  const auto all = LibraryModel::scan(library->scanRoots(), other, cancelled);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2U);
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(Library, ABackgroundRescanNeverOvertakesAChangeNorRunsOnEveryRead) {
  project(movies, "One.brevn", 1);
  EXPECT_TRUE(library->isCatchingUp()) << "nothing listed before the first scan";
  QSignalSpy started(library.get(), &LibraryModel::refreshed);
  library->refreshInBackground(std::chrono::hours(1));
  EXPECT_EQ(started.count(), 1) << "the first scan starts however quiet it is asked to be";
  // No quiet time is asked for, so only the scan already in flight can hold this one back.
  library->refreshInBackground(std::chrono::milliseconds(0));
  EXPECT_EQ(started.count(), 1) << "nothing starts while a scan runs";
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  ASSERT_TRUE(ended.wait(10000));
  EXPECT_FALSE(library->isCatchingUp());
  EXPECT_EQ(names(library->projects()), (std::vector<std::string>{"One"}));

  // Reads close together start no scan; one after the quiet does, and the list
  // is not taken as behind while it runs.
  library->refreshInBackground(std::chrono::hours(1));
  EXPECT_EQ(started.count(), 1);
  library->refreshInBackground(std::chrono::milliseconds(0));
  EXPECT_EQ(started.count(), 2);
  EXPECT_FALSE(library->isCatchingUp());
  ASSERT_TRUE(ended.wait(10000));

  // A change's rescan is waited for, and a background one cancels it never.
  project(movies, "Two.brevn", 2);
  library->refresh();
  EXPECT_TRUE(library->isCatchingUp());
  // If this call did start a scan, it would overtake the one that refresh() began for the change.
  // The count of 3 is that refresh alone, and the list counts as behind until it ends.
  library->refreshInBackground(std::chrono::milliseconds(0));
  EXPECT_EQ(started.count(), 3);
  EXPECT_TRUE(library->isCatchingUp());
  ASSERT_TRUE(ended.wait(10000));
  EXPECT_FALSE(library->isCatchingUp());
  EXPECT_EQ(names(library->projects()), (std::vector<std::string>{"Two", "One"}));
}

TEST_F(Library, SearchFindsStoredNamesWhateverTheirCaseAndAccents) {
  project(movies, "Recording 2026-03-05 at 10.15.00.brevn", 3);
  project(movies, "Café tour.brevn", 2);
  project(movies, "Weekly update.brevn", 1);
  scanned();
  // Spaces and tabs round a query are ignored and a blank one matches everything, but a line break
  // is not trimmed, so "tour\n" finds nothing. Results keep the list's newest-first order.
  const struct {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"", {"Recording 2026-03-05 at 10.15.00", "Café tour", "Weekly update"}},
      {"  \t ", {"Recording 2026-03-05 at 10.15.00", "Café tour", "Weekly update"}},
      {"RECORDING", {"Recording 2026-03-05 at 10.15.00"}},
      {"cafe", {"Café tour"}},
      {" CAFÉ ", {"Café tour"}},
      {"update", {"Weekly update"}},
      {"Mar 5", {}},  // the shown date is not searched
      {"tour\n", {}},
      {"zebra", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    library->setSearchText(c.query);
    EXPECT_EQ(names(library->visibleProjects()), c.found);
  }
  QSignalSpy told(library.get(), &LibraryModel::searchTextChanged);
  // Relies on "zebra" being the last row of the table above, so a row added after it has to be
  // matched here.
  library->setSearchText("zebra");
  EXPECT_EQ(told.count(), 0) << "the same text tells nobody";
}

TEST_F(Library, ARenameMovesOnlyARealProjectFolderAndNeverOntoAnother) {
  project(movies, "Talk.brevn", 1);
  project(movies, "Other.brevn", 2);
  // These two names differ only in case and have to be two folders, so the test needs a file
  // system that tells case apart.
  project(movies, "demo.brevn", 3);
  project(movies, "Demo.brevn", 4);
  fs::create_directory_symlink(movies / "Other.brevn", movies / "Linked.brevn");
  fs::create_directories(movies / "Bare.brevn");
  std::ofstream(movies / "Bare.brevn" / "screen.mov") << "x";
  project(storage->stagingFolder(), "Waiting.brevn", 5);
  scanned();
  // Makes a summary for a path the list may not hold. Linked and Bare borrow Talk's entry and get
  // their own url and name, so a refusal has to come from what is on disk.
  const auto summary = [&](const std::string& name) {
    ProjectSummary p = listed(name.ends_with("Linked") || name == "Bare" ? "Talk" : name);
    p.url = p.url.parent_path() / (name + ".brevn");
    p.name = name;
    return p;
  };
  // The summaries are copies taken before the first rename. The row that succeeds in moving Talk
  // has to stay last, because the rows before it need Talk.brevn in its place.
  const struct {
    const char* name;
    ProjectSummary project;
    std::string to;
    bool open;
    std::string result;
  } cases[] = {
      {"spaces only", summary("Talk"), "  \n", false, "error: Give it a name."},
      {"a leading dot", summary("Talk"), ".hidden", false, "error: Give it a name."},
      {"the same name", summary("Talk"), " Talk ", false, "Talk.brevn"},
      {"open in an editor", summary("Talk"), "New", true, "error: Close it in the editor first."},
      {"another project's name", summary("Talk"), "Other", false, "error: There's already a recording called Other."},
      {"another's, in other letters", summary("Talk"), "OTHER", false,
       "error: There's already a recording called OTHER."},
      {"a case-only rename onto a real other folder", summary("demo"), "Demo", false,
       "error: There's already a recording called Demo."},
      {"waiting to be moved", listed("Waiting"), "New", false, "error: It isn't available to rename right now."},
      {"a link to a project", summary("Linked"), "New", false, "error: It isn't available to rename right now."},
      {"a folder without manifest.json", summary("Bare"), "New", false,
       "error: It isn't available to rename right now."},
      {"slashes and colons", summary("Talk"), "a/b: c", false, "a-b- c.brevn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renamed(c.project, c.to, c.open), c.result);
  }
  EXPECT_TRUE(fs::is_directory(movies / "Other.brevn"));
  EXPECT_TRUE(fs::is_directory(movies / "demo.brevn"));
  EXPECT_TRUE(fs::is_directory(movies / "Demo.brevn"));
  EXPECT_TRUE(fs::is_symlink(movies / "Linked.brevn"));
  EXPECT_NO_THROW(static_cast<void>(listed("a-b- c"))) << "the list holds the new name at once";
  // Reads the file again on each call, so it sees what the latest writer left and not the
  // library's list.
  const auto indexed = [&](const fs::path& url) {
    for (const auto& p : LibraryModel::readIndex(library->indexURL()))
      if (p.url == url) return true;
    return false;
  };
  // The rename's rescan is still pending here, as no event loop has run since. The pool is drained
  // after it so that any index writer has finished before the file is read.
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  ASSERT_TRUE(ended.wait(10000)) << "a rename rescans";
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(indexed(movies / "Talk.brevn"));
  EXPECT_TRUE(indexed(movies / "a-b- c.brevn"));

  // Letter case alone: the folder itself moves.
  project(movies, "Case.brevn", 6);
  scanned();
  EXPECT_EQ(renamed(listed("Case"), "CASE"), "CASE.brevn");
  EXPECT_TRUE(fs::is_directory(movies / "CASE.brevn"));
  EXPECT_FALSE(fs::exists(movies / "Case.brevn"));
}

TEST_F(Library, NeitherARenameNorTheTrashActsWhileZureVavarWorksOnTheProject) {
  const fs::path talk = project(movies, "Talk.brevn", 1);
  scanned();
  // The activity set is shared by the whole process, so the entry is removed again below. While it
  // is there, rename and trash have to refuse and leave the folder where it is.
  ASSERT_TRUE(ProjectCompactor::Activity::shared().insert(talk));
  EXPECT_EQ(renamed(listed("Talk"), "New"), "error: Zure Vavar is already running on this project.");
  EXPECT_FALSE(library->trash(listed("Talk")));
  ProjectCompactor::Activity::shared().remove(talk);
  EXPECT_TRUE(fs::is_directory(talk));
}

TEST_F(Library, TheTrashTakesAClosedProjectAndDropsItFromTheListAndTheIndex) {
  // Points the Trash into the scratch folder, so the test neither fills nor depends on the real
  // one. It is set before anything is trashed and cleared at the end for the tests that follow.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  const fs::path talk = project(movies, "Talk.brevn", 1);
  const fs::path open = project(movies, "Open.brevn", 2);
  project(storage->stagingFolder(), "Waiting.brevn", 3);
  scanned();
  ASSERT_EQ(LibraryModel::readIndex(library->indexURL()).size(), 2U);

  std::vector<fs::path> asked;
  // The library asks this before moving a project, and a false answer keeps the folder. The
  // waiting take is refused before it is asked, so it never appears in `asked`.
  library->closeEditor = [&](const fs::path& project) {
    asked.push_back(project);
    return project != open;  // its editor could not save, and stays
  };
  EXPECT_FALSE(library->trash(listed("Waiting"))) << "a take waiting to be moved";
  EXPECT_FALSE(library->trash(listed("Open")));
  EXPECT_TRUE(fs::is_directory(open));
  QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
  ASSERT_TRUE(library->trash(listed("Talk")));
  EXPECT_EQ(asked, (std::vector<fs::path>{open, talk})) << "each editor is closed first";
  EXPECT_FALSE(fs::exists(talk));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(names(library->projects()), (std::vector<std::string>{"Waiting", "Open"}));
  // The index is brought up to date apart from the list, so the test polls the file until only
  // Open is left.
  EXPECT_TRUE(QTest::qWaitFor([&] { return LibraryModel::readIndex(library->indexURL()).size() == 1; }, 10000))
      << readFile(library->indexURL());
  bool inTrash = false;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "data" / "Trash"))
    inTrash = inTrash || entry.path().filename() == "Talk.brevn";
  EXPECT_TRUE(inTrash) << "in the person's Trash, made for it when missing";
  EXPECT_FALSE(fs::exists(fs::current_path() / "files" / "Talk.brevn")) << "never into the current folder";
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace brevanto
