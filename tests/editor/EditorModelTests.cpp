// The editor model on a small real take whose frames show their own number, with
// builds counted (and held back or failed on request) and the player on a clock the
// tests move.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUndoStack>

#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/MemoryStore.h"
#include "model/edit/EditVersion.h"
#include "model/edit/ProjectEdit.h"
#include "model/project/CaptureEvent.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::spin;
using testing::waitUntil;

// Counts the builds; the hook runs first on the build's thread (to hold it back or
// make it fail).
struct Builds {
  std::atomic<int> count{0};
  std::function<void(int, const EditDocument&, std::stop_token)> hook;
};

class EditorModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::playerApplication();
    take_ = new testing::ScratchFolder;
    const auto take = testing::makeCountingTake(take_->path());
    edit_ = new EditDocument(take.edit);
  }
  static void TearDownTestSuite() {
    delete edit_;
    delete take_;
  }

  // A copy of the take (with its edit.json unless `fresh`).
  ProjectBundle project(bool fresh = false) {
    const ProjectBundle bundle{folder.path() / "Counting.brevn"};
    fs::copy(take_->path() / "Counting.brevn", bundle.url, fs::copy_options::recursive);
    if (!fresh) edit_->save(bundle.url);
    return bundle;
  }

  std::unique_ptr<EditorModel> makeModel(const ProjectBundle& bundle) {
    EditorModel::Environment environment;
    environment.player = Player::Environment{clock, false};
    environment.build = [builds = builds](const ProjectBundle& b, const Manifest& m, const EditDocument& d,
                                          std::stop_token stop) {
      const int n = ++builds->count;
      if (builds->hook) builds->hook(n, d, stop);
      return buildComposition(b, m, d);
    };
    return std::make_unique<EditorModel>(bundle, environment);
  }

  // A loaded model whose first build is in the player.
  std::unique_ptr<EditorModel> loaded(const ProjectBundle& bundle) {
    auto model = makeModel(bundle);
    model->load();
    EXPECT_TRUE(waitUntil([&] { return model->plan() != nullptr; }));
    return model;
  }

  static EditDocument endingAt(EditDocument d, double ms) {
    d.timeline.segments.front().sourceEndMs = ms;
    return d;
  }

  static inline testing::ScratchFolder* take_ = nullptr;
  static inline EditDocument* edit_ = nullptr;
  testing::ScratchFolder folder;
  std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>();
  std::shared_ptr<Builds> builds = std::make_shared<Builds>();
};

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(EditorModelTest, AManifestThatCannotBeReadSetsTheErrorAndWritesNothing) {
  const ProjectBundle bundle{folder.path() / "Broken.brevn"};
  fs::create_directories(bundle.url);
  std::ofstream(bundle.url / "manifest.json") << "{ not json";
  const auto before = listing(bundle.url);
  auto model = makeModel(bundle);
  QSignalSpy errors(model.get(), &EditorModel::loadErrorChanged);
  model->load();
  spin(150ms);
  EXPECT_EQ(errors.count(), 1);
  ASSERT_TRUE(model->loadError());
  EXPECT_FALSE(model->loadError()->empty());
  EXPECT_FALSE(model->document());
  EXPECT_FALSE(model->transcript());
  EXPECT_FALSE(model->script());
  EXPECT_EQ(builds->count, 0);
  EXPECT_EQ(listing(bundle.url), before);
}

// A move takes the whole bundle away: never while an editor has the project open,
// and no editor opens a project while it is being moved.
TEST_F(EditorModelTest, AnOpenProjectKeepsMovesOutAndAMoveKeepsItClosed) {
  const auto bundle = project();
  const fs::path lock = bundle.url / ProjectBundle::openLockFile;
  auto first = loaded(bundle);
  auto second = loaded(bundle);  // another window, or another program
  EXPECT_FALSE(second->loadError());
  EXPECT_FALSE(FileLock::tryLock(lock, FileLock::Kind::exclusive)) << "a move is kept out";
  first->close();
  first.reset();
  EXPECT_FALSE(FileLock::tryLock(lock, FileLock::Kind::exclusive)) << "still open in the other";
  second->close();
  second.reset();

  const auto move = FileLock::tryLock(lock, FileLock::Kind::exclusive);
  ASSERT_TRUE(move) << "closed everywhere";
  fs::remove(bundle.url / ProjectBundle::editFile);
  auto model = makeModel(bundle);
  model->load();
  EXPECT_EQ(model->loadError(), std::string(EditorModel::kBeingMovedText));
  EXPECT_FALSE(model->document());
  EXPECT_FALSE(fs::exists(bundle.url / ProjectBundle::editFile)) << "nothing written into a bundle being moved";
}

TEST_F(EditorModelTest, ANewProjectGetsItsZoomsTheRememberedCaptionsAndAnEditFile) {
  const auto bundle = project(true);
  // Clicks in one corner, close together in time, to zoom to.
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) {
    const double t = 0.5 + i * 0.3;
    lines.push_back(fmt::format(R"({{"t":{},"kind":"down","x":10,"y":10,"button":0}})", t));
    lines.push_back(fmt::format(R"({{"t":{},"kind":"up","x":10,"y":10,"button":0}})", t + 0.05));
  }
  testing::writeLines(bundle.url / "events.jsonl", lines);
  MemoryStore memory(folder.path() / "memory.json");
  CaptionStyle style;
  style.preset = "bold";
  memory.learnCaptionStyle(style);

  auto model = makeModel(bundle);
  model->setMemory(&memory);
  model->load();
  EXPECT_TRUE(model->isNew());
  ASSERT_TRUE(model->document());
  EXPECT_EQ(model->document()->captions, style);
  EXPECT_FALSE(model->document()->timeline.zooms.empty());
  EXPECT_EQ(model->document()->timeline.zooms, model->loadCursorZooms(*model->manifest(), *model->document()));
  ASSERT_TRUE(fs::exists(bundle.url / "edit.json"));
  EXPECT_EQ(EditDocument::decode(readFile(bundle.url / "edit.json")), *model->document());
  ASSERT_TRUE(waitUntil([&] { return model->plan() != nullptr; }));
  EXPECT_EQ(model->player().durationMs(), 3000);

  // Planned again on request, from the build's cursor: one step.
  const auto planned = model->document()->timeline.zooms;
  QUndoStack undo;
  model->edit("Remove Zooms", &undo, [](EditDocument& d) { d.timeline.zooms.clear(); });
  model->autoZoom(&undo);
  EXPECT_EQ(model->document()->timeline.zooms, planned);
  EXPECT_EQ(undo.undoText(), "Auto Zoom");
  EXPECT_EQ(undo.count(), 2);

  // Opened again: the stored edit as it was, not a new one.
  model.reset();
  auto again = makeModel(bundle);
  again->load();
  EXPECT_FALSE(again->isNew());
  EXPECT_EQ(again->document()->captions, style);
}

TEST_F(EditorModelTest, MarkersOfTheEventLog) {
  testing::ScratchFolder dir;
  EXPECT_TRUE(readRecordingMarkers(dir.path()).empty()) << "no event log";
  testing::writeLines(dir / "events.jsonl",
                      {R"({"t":0.5,"kind":"move","x":1,"y":2})", R"({"t":2.5,"kind":"marker"})",
                       R"({"t":3,"kind":"move","note":"marker of another kind"})", R"({"t":4,"kind":"marker"})",
                       R"({"t":4,"kind":"marker"})", R"({"t":5.25,"kind":"mar)"});
  EXPECT_EQ(readRecordingMarkers(dir.path()), (std::vector<double>{2500, 4000, 4000}));
}

TEST_F(EditorModelTest, SignalsFireOnlyOnChangeAndAStaleRetakeSearchIsDropped) {
  const auto bundle = project();
  std::ofstream(bundle.url / "script.md") << "# Counting\n\n## One\n\nOne two three.\n";
  EditorModel::Environment environment;
  environment.player = Player::Environment{clock, false};
  // The search of the first transcript is slow and finds something else.
  environment.findRetakes = [](const Script&, std::vector<Word> words, std::vector<double>) {
    if (words.size() == 1) {
      std::this_thread::sleep_for(300ms);
      return std::vector<Retake>{{1, 2}};
    }
    return std::vector<Retake>{{static_cast<double>(words.size()), 9}};
  };
  EditorModel model(bundle, environment);
  model.load();
  ASSERT_TRUE(model.script());
  QSignalSpy transcripts(&model, &EditorModel::transcriptChanged);
  QSignalSpy retakes(&model, &EditorModel::retakesChanged);
  QSignalSpy times(&model, &EditorModel::currentTimeChanged);

  Transcript one, two;
  one.words = {testing::word("one", 0, 300)};
  two.words = {testing::word("one", 0, 300), testing::word("two", 400, 700)};
  model.setTranscript(one);
  model.setTranscript(two);
  model.setTranscript(two);
  EXPECT_EQ(transcripts.count(), 2);
  spin(600ms);
  EXPECT_EQ(model.retakes(), (std::vector<Retake>{{2, 9}}));
  EXPECT_EQ(retakes.count(), 1);

  model.seek(1000);
  model.seek(1000);
  model.seek(-5);
  model.seek(0);
  EXPECT_EQ(times.count(), 2);
  model.setTranscript(std::nullopt);
  EXPECT_TRUE(model.retakes().empty()) << "no transcript, no retakes";
}

TEST_F(EditorModelTest, ABurstOfEditsGivesOneBuildAndOneWrite) {
  const auto bundle = project();
  auto model = loaded(bundle);
  ASSERT_EQ(builds->count, 1);
  const std::string stored = readFile(bundle.url / "edit.json");
  // A loaded machine may stretch a 10 ms pause past the 60 ms of quiet, which
  // rightly builds in the middle: what depends on the pauses is asked only when
  // they were kept.
  QElapsedTimer since;
  QElapsedTimer gap;
  qint64 longestGap = 0;
  for (int i = 1; i <= 10; ++i) {
    if (gap.isValid()) longestGap = std::max(longestGap, gap.elapsed());
    model->commit(endingAt(*model->document(), 3000 - 100 * i), nullptr, "Trim");
    gap.start();
    spin(10ms);
  }
  since.start();
  spin(30ms);
  const bool quiet = std::max(longestGap, gap.elapsed()) < 55;
  if (quiet) {
    EXPECT_EQ(builds->count, 1) << "not before 60 ms of quiet";
  }
  ASSERT_TRUE(waitUntil([&] { return builds->count >= 2; }));
  if (quiet) {
    EXPECT_GE(since.elapsed(), 40);
  }
  ASSERT_TRUE(waitUntil([&] { return model->player().durationMs() == 2000; }));
  const int built = builds->count;
  spin(150ms);
  EXPECT_EQ(builds->count, built) << "nothing more to build";
  if (quiet) {
    EXPECT_EQ(built, 2);
  }
  if (since.elapsed() < 450) {
    EXPECT_EQ(readFile(bundle.url / "edit.json"), stored) << "not written before 500 ms of quiet";
  }
  ASSERT_TRUE(waitUntil([&] { return readFile(bundle.url / "edit.json") != stored; }));
  EXPECT_GE(since.elapsed(), 450);
  EXPECT_EQ(EditDocument::decode(readFile(bundle.url / "edit.json")), *model->document());
  EXPECT_EQ(model->document()->timeline.durationMs(), 2000);
}

// A gesture is built as it goes: one build at a time, none cancelled, the next one
// with the latest edit as soon as the running one is in, and nothing left waiting
// for the release.
TEST_F(EditorModelTest, AGestureIsBuiltOneAtATimeWithItsLatestEdit) {
  const auto bundle = project();
  auto model = loaded(bundle);
  std::mutex seen;
  std::vector<double> ends;  // the length of each build's edit
  builds->hook = [&](int, const EditDocument& d, std::stop_token) {
    std::this_thread::sleep_for(80ms);
    const std::lock_guard lock(seen);
    ends.push_back(d.timeline.segments.front().sourceEndMs);
  };
  model->beginInteraction();
  for (int i = 1; i <= 12; ++i) {
    model->updateLive([&](EditDocument& d) { d.timeline.segments.front().sourceEndMs = 3000 - 100 * i; });
    if (i == 1) {
      EXPECT_TRUE(model->isBuilding()) << "the first step is built at once, not after 60 ms";
    }
    spin(16ms);
  }
  ASSERT_TRUE(waitUntil([&] { return !model->isBuilding(); }));
  {
    const std::lock_guard lock(seen);
    ASSERT_GE(ends.size(), 2u);
    EXPECT_LE(ends.size(), 5u) << "steps that came while a build ran wait for it, latest first";
    EXPECT_EQ(ends.back(), 1800) << "the last step is built before the release";
  }
  EXPECT_EQ(model->player().durationMs(), 1800);
  const int before = builds->count;
  model->endInteraction("Trim", nullptr);
  ASSERT_TRUE(waitUntil([&] { return builds->count > before && !model->isBuilding(); }));
  builds->hook = nullptr;
}

TEST_F(EditorModelTest, AStaleBuildIsDroppedAndAFailedOneKeepsThePreviousItem) {
  const auto bundle = project();
  auto model = loaded(bundle);
  // The second build is slow: the third, started later, is the one installed.
  builds->hook = [](int n, const EditDocument&, std::stop_token) {
    if (n == 2) std::this_thread::sleep_for(400ms);
  };
  QSignalSpy plans(model.get(), &EditorModel::planChanged);
  model->setDocument(endingAt(*model->document(), 2000));
  model->rebuild();
  spin(20ms);
  model->setDocument(endingAt(*model->document(), 1000));
  model->rebuild();
  ASSERT_TRUE(waitUntil([&] { return builds->count == 3 && model->player().durationMs() == 1000; }));
  spin(600ms);
  EXPECT_EQ(model->player().durationMs(), 1000) << "the slow build came last and was dropped";
  EXPECT_EQ(plans.count(), 1);
  EXPECT_EQ(model->rebuildGeneration(), 3);

  const auto item = model->player().item();
  builds->hook = [](int, const EditDocument&, std::stop_token) {
    throw std::runtime_error("The screen recording cannot be read.");
  };
  model->commit(endingAt(*model->document(), 1500), nullptr, "Trim");
  ASSERT_TRUE(waitUntil([&] { return model->loadError().has_value(); }));
  EXPECT_EQ(*model->loadError(), "The screen recording cannot be read.");
  EXPECT_EQ(model->player().item(), item);
  EXPECT_EQ(model->document()->timeline.durationMs(), 1500) << "the edit stays editable";
}

// A build held up (by a reversed copy being written, say) stops when a later one
// replaces it, and when the model closes instead of holding the close up.
TEST_F(EditorModelTest, AReplacedBuildAndAClosingModelAskTheirBuildToStop) {
  const auto bundle = project();
  auto model = loaded(bundle);
  std::atomic<int> stopped{0};
  builds->hook = [&stopped](int n, const EditDocument&, std::stop_token stop) {
    if (n < 2) return;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    if (!stop.stop_requested()) return;
    ++stopped;
    throw BuildCancelled();
  };
  QSignalSpy errors(model.get(), &EditorModel::loadErrorChanged);
  model->setDocument(endingAt(*model->document(), 2000));
  model->rebuild();
  ASSERT_TRUE(waitUntil([&] { return builds->count == 2; }));
  model->setDocument(endingAt(*model->document(), 1000));
  model->rebuild();
  ASSERT_TRUE(waitUntil([&] { return stopped == 1 && builds->count == 3; }));
  spin(20ms);
  EXPECT_EQ(errors.count(), 0) << "a stopped build is no failure";
  model.reset();
  EXPECT_EQ(stopped, 2) << "the close stopped the last build";
}

TEST_F(EditorModelTest, PlayheadAndPlayingFollowThePlayerAndSurviveARebuild) {
  const auto bundle = project();
  auto model = loaded(bundle);
  struct Case {
    double ms, playhead;
  } cases[] = {{-500, 0}, {1000, 1000}, {99999, 3000}, {1500.5, 1500.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    model->seek(c.ms);
    EXPECT_EQ(model->currentTimeMs(), c.playhead);
    const auto frame = model->player().grid().indexAt(c.playhead);
    ASSERT_TRUE(waitUntil([&] { return model->player().frameIndex() == frame; }));
    EXPECT_NEAR(testing::centreGrey(*model->player().frame()), testing::greyOf(frame), 1);
  }

  // Shortened under the playhead: it falls back to the new end.
  model->seek(2500);
  model->commit(endingAt(*model->document(), 2000), nullptr, "Trim");
  ASSERT_TRUE(waitUntil([&] { return model->player().durationMs() == 2000; }));
  EXPECT_EQ(model->currentTimeMs(), 2000);
  EXPECT_EQ(model->player().currentTimeMs(), 2000);

  // Near the end, playing starts from the beginning; far enough from it, where it is.
  model->seek(2000 - 30);
  QSignalSpy playing(model.get(), &EditorModel::isPlayingChanged);
  EXPECT_FALSE(model->isPlaying());
  model->togglePlayback();
  EXPECT_TRUE(model->isPlaying());
  EXPECT_EQ(model->currentTimeMs(), 0);
  model->togglePlayback();
  EXPECT_FALSE(model->isPlaying());
  model->seek(2000 - 60);
  model->togglePlayback();
  EXPECT_EQ(model->currentTimeMs(), 2000 - 60);
  EXPECT_EQ(playing.count(), 3);

  // A rebuild while playing: the new item plays on from the playhead.
  model->seek(500);
  model->commit(endingAt(*model->document(), 3000), nullptr, "Trim");
  ASSERT_TRUE(waitUntil([&] { return model->player().durationMs() == 3000; }));
  EXPECT_TRUE(model->isPlaying());
  EXPECT_EQ(model->player().rate(), 1);
  EXPECT_EQ(model->currentTimeMs(), 500);

  // The clock runs the playhead on, 30 times a second, and the end pauses.
  for (int i = 0; i < 200 && model->isPlaying(); ++i) {
    clock->advance(20);
    spin(3ms);
  }
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(model->currentTimeMs(), 3000);
}

TEST_F(EditorModelTest, UndoAndRedoRestoreTheExactDocuments) {
  const auto bundle = project();
  auto model = loaded(bundle);
  QUndoStack undo;
  const EditDocument a = *model->document();
  model->commit(endingAt(a, 2000), &undo, "Trim");
  const EditDocument b = *model->document();
  model->edit("Cursor", &undo, [](EditDocument& d) { d.cursor.isVisible = !d.cursor.isVisible; });
  const EditDocument c = *model->document();
  model->edit("Cursor", &undo, [&](EditDocument& d) { d.cursor.isVisible = c.cursor.isVisible; });
  model->commit(c, &undo, "Nothing");
  EXPECT_EQ(undo.count(), 2) << "a change that changes nothing adds no step";
  EXPECT_EQ(undo.undoText(), "Cursor");

  undo.undo();
  EXPECT_EQ(*model->document(), b);
  EXPECT_EQ(undo.redoText(), "Cursor");
  undo.undo();
  EXPECT_EQ(*model->document(), a);
  undo.redo();
  EXPECT_EQ(*model->document(), b);
  undo.redo();
  EXPECT_EQ(*model->document(), c);

  // A macro folds several commits into one step.
  undo.beginMacro("Recipe");
  model->commit(endingAt(c, 1000), &undo, "Trim");
  model->edit("Cursor", &undo, [](EditDocument& d) { d.cursor.isVisible = !d.cursor.isVisible; });
  undo.endMacro();
  EXPECT_EQ(undo.count(), 3);
  undo.undo();
  EXPECT_EQ(*model->document(), c);

  // A gesture: live steps without undo, then one step from its start; one that ends
  // where it began adds none.
  model->beginInteraction();
  model->setDocument(endingAt(c, 2500));
  model->setDocument(endingAt(c, 2600));
  model->endInteraction("Drag", &undo);
  EXPECT_EQ(undo.count(), 3);
  EXPECT_EQ(undo.undoText(), "Drag");
  undo.undo();
  EXPECT_EQ(*model->document(), c);
  model->beginInteraction();
  model->setDocument(endingAt(c, 2500));
  model->setDocument(c);
  model->endInteraction("Drag", &undo);
  EXPECT_EQ(undo.index(), 2);
  ASSERT_TRUE(waitUntil([&] { return EditDocument::decode(readFile(bundle.url / "edit.json")) == c; }));
}

TEST_F(EditorModelTest, LearningAndTranscriptCorrections) {
  const auto bundle = project();
  Transcript transcript;
  transcript.locale = "en-US";
  transcript.words = {testing::word("hello", 0, 300), testing::word("wrld", 400, 700),
                      testing::word("again", 1800, 2100)};
  transcript.save(bundle.url);
  MemoryStore memory(folder.path() / "memory.json");
  auto model = makeModel(bundle);
  model->setMemory(&memory);
  model->load();
  ASSERT_TRUE(model->transcript());
  QUndoStack undo;

  // Every operation refused: listed, no step.
  const auto refused = model->apply({EditOp::Delete{{"nope"}}, EditOp::Delete{{"none"}}}, "Delete", &undo);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->applied, 0u);
  EXPECT_EQ(model->lastSkipped().size(), 2u);
  EXPECT_EQ(undo.count(), 0);

  // A batch that removes pauses teaches the clean-up.
  const auto applied = model->apply({EditOp::RemoveSilences{400}}, "Remove Pauses", &undo);
  ASSERT_TRUE(applied);
  ASSERT_GE(applied->applied, 1u);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(memory.memory().preferences.cleanup, (CreatorMemory::Cleanup{false, true, 400, true}));

  // A caption change teaches the style.
  model->edit("Caption Colour", &undo, [](EditDocument& d) {
    d.captions = CaptionStyle{};
    d.captions->preset = "bold";
  });
  EXPECT_EQ(memory.memory().preferences.captions, model->document()->captions);

  // Correcting a word: one step, the file written, the word learned; the same text again: nothing.
  model->correctTranscript(1, 1, "world", &undo);
  EXPECT_EQ(model->transcript()->words[1].text, "world");
  EXPECT_EQ(undo.undoText(), "Correct Text");
  EXPECT_EQ(Transcript::fromJson(parseJsonFile(bundle.url / "transcript.json")).words[1].text, "world");
  ASSERT_FALSE(memory.memory().vocabulary.empty());
  const int steps = undo.count();
  model->correctTranscript(1, 1, "world", &undo);
  EXPECT_EQ(undo.count(), steps);
  undo.undo();
  EXPECT_EQ(model->transcript()->words[1].text, "wrld");
}

TEST_F(EditorModelTest, ASaveThatFailsKeepsTheEditAndClosingWrites) {
  const auto bundle = project();
  auto model = loaded(bundle);
  QSignalSpy failures(model.get(), &EditorModel::saveFailed);
  const auto moved = folder.path() / "Moved.brevn";
  fs::rename(bundle.url, moved);
  model->commit(endingAt(*model->document(), 1200), nullptr, "Trim");
  ASSERT_TRUE(waitUntil([&] { return failures.count() == 1; }));
  EXPECT_FALSE(failures.front().front().toString().isEmpty());
  EXPECT_FALSE(fs::exists(bundle.url / "edit.json")) << "no half-written file";
  EXPECT_EQ(model->document()->timeline.durationMs(), 1200);
  EXPECT_TRUE(model->hasUnsavedChanges());
  ASSERT_TRUE(model->saveProblem());
  EXPECT_EQ(QString::fromStdString(*model->saveProblem()), failures.front().front().toString());

  // A copy elsewhere keeps the edit while the project cannot be written.
  const auto copy = folder.path() / "Copy.brevn";
  model->saveCopy(copy);
  EXPECT_EQ(EditDocument::decode(readFile(copy / "edit.json")).timeline.durationMs(), 1200);
  EXPECT_THROW(model->saveCopy(copy), FileError) << "never over an existing folder";

  // Back in place: closing writes at once.
  fs::rename(moved, bundle.url);
  model->commit(endingAt(*model->document(), 1300), nullptr, "Trim");
  model->close();
  EXPECT_EQ(EditDocument::decode(readFile(bundle.url / "edit.json")).timeline.durationMs(), 1300);
  EXPECT_FALSE(model->saveProblem());
  EXPECT_FALSE(model->hasUnsavedChanges());
  QSignalSpy times(model.get(), &EditorModel::currentTimeChanged);
  model->player().play();
  clock->advance(500);
  spin(100ms);
  EXPECT_EQ(times.count(), 0) << "no playhead after closing";
}

// Another program (here `apply`) changes the open project. With nothing unsaved the
// editor takes its edit in as one more undo step, on top of its own; a change made
// before the other's save is merged with it when it is saved. Either way both programs' changes end in
// edit.json, and nothing is written when nothing changed.
TEST_F(EditorModelTest, ChangesSavedByAnotherProgramAreTakenInAndMerged) {
  const auto bundle = project();
  auto model = loaded(bundle);
  const auto manifest = Manifest::load(bundle.url);
  QUndoStack undo;
  model->setUndoStack(&undo);
  model->apply({EditOp::CutRange{2500, 2700}}, "Delete", &undo);
  ASSERT_TRUE(model->saveNow());
  ASSERT_EQ(undo.count(), 1);

  ProjectEdit::apply(bundle.url, manifest, {EditOp::AddMarker{500, "Outside"}, EditOp::CutRange{200, 400}});
  ASSERT_TRUE(waitUntil([&] { return model->document()->timeline.markers.size() == 1; }));
  EXPECT_EQ(model->document()->timeline.durationMs(), 2600);
  ASSERT_EQ(undo.count(), 2) << "the editor's own step is kept";
  EXPECT_EQ(undo.undoText(), "Change by Another Program");
  EXPECT_FALSE(model->hasUnsavedChanges());
  EXPECT_FALSE(model->notice().empty());
  // Ctrl+Z takes the other program's change back, then the editor's own.
  undo.undo();
  EXPECT_TRUE(model->document()->timeline.markers.empty());
  EXPECT_EQ(model->document()->timeline.durationMs(), 2800);
  undo.undo();
  EXPECT_EQ(model->document()->timeline.durationMs(), 3000);
  undo.redo();
  undo.redo();
  EXPECT_EQ(model->document()->timeline.markers.size(), 1u);
  EXPECT_EQ(model->document()->timeline.durationMs(), 2600);
  ASSERT_TRUE(model->saveNow());

  // An edit replaced whole (no segment of the old cut left) starts the history again.
  {
    EditDocument replaced = EditDocument::decode(readFile(bundle.url / "edit.json"));
    for (auto& segment : replaced.timeline.segments) segment.id += "-new";
    fs::remove(bundle.url / "edit.json");
    replaced.save(bundle.url);
    ASSERT_TRUE(waitUntil([&] { return model->document()->timeline.segments.front().id.ends_with("-new"); }));
    EXPECT_EQ(undo.count(), 0) << "no step of the old cut fits the new one";
    EXPECT_NE(model->notice().find("replaced"), std::string::npos) << model->notice();
  }

  // A change made here and one saved there before this one is written: merged.
  model->apply({EditOp::CutRange{1000, 1100}}, "Delete", &undo);
  ProjectEdit::apply(bundle.url, manifest, {EditOp::AddMarker{800, "Also outside"}, EditOp::CutRange{1500, 1600}});
  ASSERT_TRUE(waitUntil([&] { return !model->hasUnsavedChanges(); }));
  const auto onDisk = EditDocument::decode(readFile(bundle.url / "edit.json"));
  EXPECT_EQ(onDisk, *model->document());
  EXPECT_EQ(onDisk.timeline.markers.size(), 2u);
  EXPECT_EQ(onDisk.timeline.durationMs(), 2400) << "all four cuts";
  EXPECT_TRUE(EditVersion::list(bundle.url).empty()) << "nothing of the other's was overridden";

  // Closing with nothing changed writes nothing, so it never takes back what another saved.
  EditDocument later = onDisk;
  later.timeline.markers.clear();
  fs::remove(bundle.url / "edit.json");
  later.save(bundle.url);  // saved by a third program just before this one closes
  model->close();
  EXPECT_EQ(EditDocument::decode(readFile(bundle.url / "edit.json")), later);
}

// Two editors on one project (as two programs would have): each change of either
// reaches the other and edit.json, whichever saves first and in whatever order
// they close.
TEST_F(EditorModelTest, TwoEditorsOfOneProjectKeepEachOthersChanges) {
  const auto bundle = project();
  auto first = loaded(bundle);
  auto second = loaded(bundle);
  QUndoStack firstUndo, secondUndo;
  first->apply({EditOp::CutRange{200, 400}}, "Delete", &firstUndo);
  second->apply({EditOp::AddMarker{500, "Second"}, EditOp::CutRange{2000, 2200}}, "Marker", &secondUndo);
  first->apply({EditOp::AddMarker{900, "First"}}, "Marker", &firstUndo);
  ASSERT_TRUE(waitUntil([&] {
    return !first->hasUnsavedChanges() && !second->hasUnsavedChanges() && first->document() == second->document() &&
           first->document()->timeline.markers.size() == 2;
  }));
  second->close();
  first->apply({EditOp::CutRange{1000, 1100}}, "Delete", &firstUndo);
  first->close();
  const auto saved = EditDocument::decode(readFile(bundle.url / "edit.json"));
  EXPECT_EQ(saved.timeline.markers.size(), 2u);
  EXPECT_NE(saved.timeline.markers[0].id, saved.timeline.markers[1].id);
  EXPECT_EQ(saved.timeline.durationMs(), 2500) << "all three cuts";
}

TEST_F(EditorModelTest, AnUnreadableEditIsSetAsideAndSaid) {
  const auto bundle = project();
  {
    std::ofstream damaged(bundle.url / "edit.json", std::ios::trunc);
    damaged << "{ damaged";
  }
  auto model = loaded(bundle);
  ASSERT_NE(model->notice().find("edit-unreadable-"), std::string::npos) << model->notice();
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(bundle.url))
    if (entry.path().filename().string().starts_with("edit-unreadable-")) kept = readFile(entry.path()) == "{ damaged";
  EXPECT_TRUE(kept);
  EXPECT_NO_THROW(EditDocument::decode(readFile(bundle.url / "edit.json")));
}

TEST_F(EditorModelTest, SplitAtThePlayheadIsOneStepAtTheEditTime) {
  const auto bundle = project();
  auto model = loaded(bundle);
  QUndoStack undo;
  const EditDocument before = *model->document();
  model->seek(1200);
  model->splitAtPlayhead(&undo);
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Split");
  const auto& segments = model->document()->timeline.segments;
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_DOUBLE_EQ(segments[0].sourceEndMs, 1200);
  EXPECT_DOUBLE_EQ(segments[1].sourceStartMs, 1200);
  // At an edge the applier refuses it: no step, the reason kept.
  model->seek(0);
  model->splitAtPlayhead(&undo);
  EXPECT_EQ(undo.count(), 1);
  ASSERT_EQ(model->lastSkipped().size(), 1u);
  undo.undo();
  EXPECT_EQ(*model->document(), before);
}

TEST_F(EditorModelTest, WithoutAnEditNothingHappens) {
  testing::ScratchFolder dir;
  auto model = makeModel(ProjectBundle{dir / "None.brevn"});
  QUndoStack undo;
  model->seek(1000);
  EXPECT_EQ(model->currentTimeMs(), 0);
  model->edit("Trim", &undo, [](EditDocument& d) { d.cursor.isVisible = !d.cursor.isVisible; });
  EXPECT_FALSE(model->apply({EditOp::Delete{{"x"}}}, "Delete", &undo));
  model->splitAtPlayhead(&undo);
  model->scheduleRebuild();
  spin(100ms);
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(builds->count, 0);
  EXPECT_FALSE(model->loadError());
}

}  // namespace
}  // namespace brevanto
