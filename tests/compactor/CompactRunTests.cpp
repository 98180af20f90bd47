/*
 * Takes whole bundles through ProjectCompactor::run and looks at what blocks a run, what it
 * rewrites or leaves, and how it reports through callbacks, a job board and a log line. Files are
 * handled one after another, and one that can't be rewritten is listed with its reason while the
 * run still returns an outcome. Hooks in the run's environment let a test step in at a fixed point
 * instead of relying on timing. The set of running projects is shared by the whole process, so a
 * test that leaves an entry behind would disturb later ones.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "compactor/ProjectCompactor.h"
#include "foundation/Files.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "storage/StorageNames.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTest;

class CompactRunTest : public ScratchTest {
 protected:
  // The manifest names three tracks but only the screen is written; tests add camera and
  // microphone files as they need them. The length given has to match the camera made later and
  // reach past the edit's segments, since a plan drops camera files when it doesn't.
  fs::path makeProject(const fs::path& parent, double seconds = 2) {
    const fs::path folder = parent / "Take.brevn";
    fs::create_directories(folder);
    Manifest m;
    m.duration = seconds;
    m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
    m.write(folder);
    std::ofstream(folder / "screen.mov") << "screen";
    return folder;
  }
};

TEST_F(CompactRunTest, BlockSentencesInOrder) {
  // Given to every case but not created until after the loop, so the cases themselves run without
  // a staging folder on disk.
  const fs::path staging = dir / "Support" / std::string(kStagingFolderName);
  struct Case {
    const char* name;
    // The returned handle keeps the obstacle in place for as long as the case holds it; null means
    // there is nothing to undo.
    std::function<std::shared_ptr<void>(const fs::path& bundle, ProjectCompactor::RunEnvironment&)> setUp;
    std::optional<std::string_view> sentence;
  };
  const std::vector<Case> cases{
      {"nothing in the way", [](auto&, auto&) { return nullptr; }, std::nullopt},
      {"already running",
       [](const fs::path& b, auto&) {
         ProjectCompactor::Activity::shared().insert(b);
         // A shared_ptr made from nullptr with a deleter still calls that deleter when released,
         // so it serves as a plain clean-up handle.
         return std::shared_ptr<void>(nullptr, [b](void*) { ProjectCompactor::Activity::shared().remove(b); });
       },
       ProjectCompactor::kAlreadyRunning},
      {"a take in this process",
       [](auto&, auto& env) {
         env.takeInProgress = [] { return true; };
         return nullptr;
       },
       ProjectCompactor::kWaitsForRecording},
      {"a take's marker",
       [](const fs::path& b, auto&) {
         // The marker file's presence in the bundle is enough; its content is an empty object.
         std::ofstream(b / "recording.json") << "{}";
         return nullptr;
       },
       ProjectCompactor::kWaitsForRecording},
      {"a take holding the folder",
       [](const fs::path& b, auto&) {
         // flock belongs to the open file description, so a lock taken here also conflicts with
         // another open of the folder in the same process. Closing the descriptor in the deleter
         // lets it go.
         const int fd = ::open(b.c_str(), O_RDONLY | O_DIRECTORY);
         ::flock(fd, LOCK_EX);
         return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
       },
       ProjectCompactor::kWaitsForRecording},
      {"a move ticket",
       [](const fs::path& b, auto&) {
         std::ofstream(b / std::string(kTicketFileName)) << "{}";
         return nullptr;
       },
       ProjectCompactor::kWaitsForMove},
      {"an editor of another process",
       [](const fs::path& b, auto&) {
         // Even a shared hold on this file keeps a run out. The handle owns the lock and frees it
         // at the end of the case.
         return std::shared_ptr<void>(FileLock::tryLock(b / ".open.lock", FileLock::Kind::shared));
       },
       ProjectCompactor::kCloseEditor},
      {"an editor of this process",
       [](auto&, auto& env) {
         env.editorOpen = [](const fs::path&) { return true; };
         return nullptr;
       },
       ProjectCompactor::kCloseEditor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder own;
    const ProjectBundle bundle{makeProject(own.path())};
    ProjectCompactor::RunEnvironment env;
    env.stagingFolder = staging;
    // Declared after the scratch folder and so destroyed before it: locks and set entries are
    // released while the bundle still exists.
    const auto held = c.setUp(bundle.url, env);
    const auto reason = ProjectCompactor::blockReason(bundle, env);
    EXPECT_EQ(reason, c.sentence ? std::optional<std::string>(*c.sentence) : std::nullopt);
    // In the already-running case the set holds the test's own entry until the case ends, so the
    // check for an empty set below couldn't pass.
    if (c.sentence && c.sentence != ProjectCompactor::kAlreadyRunning) {
      // A run has to refuse with the same sentence blockReason gives, so that a caller who skips
      // the question gets the same answer.
      try {
        ProjectCompactor::run(bundle, env);
        ADD_FAILURE() << "ran";
      } catch (const ProjectCompactor::CompactError& e) {
        EXPECT_EQ(e.kind(), ProjectCompactor::CompactError::Kind::blocked);
        EXPECT_EQ(e.what(), *c.sentence);
      }
      // A refused run must not leave the bundle in the set, or every later attempt would be told
      // that one is already running.
      EXPECT_TRUE(ProjectCompactor::Activity::shared().projects().empty());
    }
  }
  // A take waiting in the staging folder for its move.
  fs::create_directories(staging);
  // No ticket is written here: lying in the staging folder is enough to block the bundle.
  const ProjectBundle staged{makeProject(staging)};
  EXPECT_EQ(ProjectCompactor::blockReason(staged, {.stagingFolder = staging}),
            std::string(ProjectCompactor::kWaitsForMove));
}

// Paths are normalised before they are compared, so a trailing slash or a detour through x and
// back names the same project, although x doesn't exist. Only real changes are signalled: of two
// inserts and two removals, the second of each changes nothing, which leaves a count of 2.
TEST_F(CompactRunTest, TheActivitySetTellsOfEveryChange) {
  auto& activity = ProjectCompactor::Activity::shared();
  int changed = 0;
  const auto connection =
      QObject::connect(&activity, &ProjectCompactor::Activity::projectsChanged, [&changed] { ++changed; });
  EXPECT_TRUE(activity.insert(dir / "a.brevn/"));
  EXPECT_FALSE(activity.insert(dir / "x" / ".." / "a.brevn"));
  EXPECT_TRUE(activity.contains(dir / "a.brevn"));
  EXPECT_EQ(activity.projects(), std::set<std::string>{(dir / "a.brevn").string()});
  activity.remove(dir / "a.brevn");
  activity.remove(dir / "a.brevn");
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(activity.projects().empty());
  // The set outlives this test, and a connection left behind would later count into a variable
  // that is gone.
  QObject::disconnect(connection);
}

TEST_F(CompactRunTest, ARunRewritesWhatItCanAndListsTheRest) {
  const ProjectBundle bundle{makeProject(dir)};
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (bundle.url / "camera.mov").string()});
  // Raw sound whose rewrite fails: the device fills up only for it.
  testing::makeTone(bundle.url / "mic.mov", 1, 48000, 1, "pcm_s16le");
  std::vector<std::string> told;
  ProjectCompactor::RunEnvironment env;
  // Called for files that were left as well as for those rewritten, in the order they were
  // handled.
  env.onFile = [&](const std::string& name, const std::optional<std::string>&) { told.push_back(name); };
  // Planned before the run, while the folder still has its old size and the sound is still raw. No
  // edit has been saved, and the camera is listed all the same.
  const auto plan = ProjectCompactor::plan(bundle);
  ASSERT_EQ(plan.cameraFiles, std::vector<std::string>{"camera.mov"});
  ASSERT_EQ(plan.pcmAudio, std::vector<std::string>{"mic.mov"});
  // The hook is called for each file, so the name decides which one is hit. Cutting the written
  // microphone file to 100 bytes makes its check fail, while the camera goes through untouched.
  env.job.afterWrite = [](const fs::path& written) {
    if (written.filename() == "mic.compacting.mov") fs::resize_file(written, 100);
  };
  const auto outcome = ProjectCompactor::run(bundle, env);
  EXPECT_EQ(outcome.rewritten, std::vector<std::string>{"camera.mov"});
  ASSERT_EQ(outcome.leftAsTheyWere.size(), 1u);
  // An entry is the file's name followed by the reason in brackets.
  EXPECT_EQ(outcome.leftAsTheyWere[0].rfind("mic.mov (", 0), 0u) << outcome.leftAsTheyWere[0];
  EXPECT_EQ(outcome.leftAsTheyWere[0].back(), ')');
  EXPECT_EQ(told, (std::vector<std::string>{"camera.mov", "mic.mov"}));
  EXPECT_EQ(outcome.bytesBefore, plan.bytesBefore);
  // The size afterwards is that of the whole bundle on disk, not a figure worked out from the
  // rewritten files.
  EXPECT_EQ(outcome.bytesAfter, ProjectBundle::byteSize(bundle.url));
  EXPECT_TRUE(ProjectCompactor::Activity::shared().projects().empty());
  // The editor's lock is free again.
  EXPECT_TRUE(FileLock::tryLock(bundle.url / ".open.lock", FileLock::Kind::shared));
}

// A run is one job on the board: each file as its phase with the share done, then the
// outcome; a cancel there stops the files not yet rewritten, as the caller's stop does.
TEST_F(CompactRunTest, ARunReportsThroughItsJobAndACancelThereStopsIt) {
  const ProjectBundle bundle{makeProject(dir)};
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (bundle.url / "camera.mov").string()});
  testing::makeTone(bundle.url / "mic.mov", 1, 48000, 1, "pcm_s16le");
  // The board knows the job by the same normalised key the activity set uses.
  const std::string key = ProjectCompactor::Activity::key(bundle.url);
  JobBoard board;
  std::vector<std::pair<std::string, std::optional<double>>> phases;
  auto listening = board.subscribe([&](const Job& job) {
    // Only the first report of each phase is recorded, so further progress within a file doesn't
    // add entries and the list stays predictable.
    if (job.running() && (phases.empty() || phases.back().first != job.phase))
      phases.emplace_back(job.phase, job.fraction);
  });
  ProjectCompactor::RunEnvironment env;
  env.board = &board;
  const auto outcome = ProjectCompactor::run(bundle, env);
  // The share counts finished files: with two to do, it is 0 of 2 when the camera starts and 1 of
  // 2 when the microphone does. Planning has no share yet.
  EXPECT_EQ(phases, (std::vector<std::pair<std::string, std::optional<double>>>{
                        {"planning", std::nullopt}, {"rewriting camera.mov", 0.0}, {"rewriting mic.mov", 0.5}}));
  const auto done = board.latest("compaction", key);
  ASSERT_TRUE(done);
  // The title is the bundle's folder name without its extension.
  EXPECT_EQ(done->title, "Take");
  EXPECT_EQ(done->state, Job::State::succeeded);
  EXPECT_EQ(done->result, ProjectCompactor::outcomeJson(outcome));
  EXPECT_EQ(done->result["rewritten"], (Json{"camera.mov", "mic.mov"}));

  // Again, cancelled from the board once the first file is done.
  testing::ffmpeg({"-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (bundle.url / "camera.mov").string()});
  // The first run turned this file into ALAC, which is no longer raw, so it has to be made again
  // for the second plan to include it.
  testing::makeTone(bundle.url / "mic.mov", 1, 48000, 1, "pcm_s16le");
  const auto bytesOf = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto micBefore = bytesOf(bundle.url / "mic.mov");
  // Called once the camera is done and before the microphone starts, so the cancel falls exactly
  // between the two files. The job is still running then, which is why cancel returns true.
  env.onFile = [&](const std::string& name, const std::optional<std::string>&) {
    if (name == "camera.mov") {
      EXPECT_TRUE(board.cancel(board.latest("compaction", key)->id));
    }
  };
  // A cancelled run returns its outcome like any other instead of throwing, and the camera already
  // replaced stays replaced.
  const auto stopped = ProjectCompactor::run(bundle, env);
  EXPECT_EQ(stopped.rewritten, std::vector<std::string>{"camera.mov"});
  ASSERT_EQ(stopped.leftAsTheyWere.size(), 1u);
  EXPECT_EQ(stopped.leftAsTheyWere[0].rfind("mic.mov (The rewrite was stopped.", 0), 0u) << stopped.leftAsTheyWere[0];
  EXPECT_EQ(bytesOf(bundle.url / "mic.mov"), micBefore);
  const auto cancelled = board.latest("compaction", key);
  EXPECT_EQ(cancelled->state, Job::State::cancelled);
  // The job carries the bare sentence, while the entry for the file above is matched only up to it
  // because more text follows there.
  EXPECT_EQ(cancelled->failure, "The rewrite was stopped.");
  EXPECT_TRUE(ProjectCompactor::Activity::shared().projects().empty());
}

// The first edit ends at 1 s, so the plan keeps [0, 2]. The edit saved during the run ends at 4 s
// and needs [0, 5], which the kept range doesn't cover, so the new file has to be dropped.
TEST_F(CompactRunTest, AnEditSavedMeanwhileThatShowsACutStretchKeepsTheOriginal) {
  const ProjectBundle bundle{makeProject(dir, 6)};
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10", "-t", "6", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", (bundle.url / "camera.mov").string()});
  const Manifest manifest = Manifest::load(bundle.url);
  EditDocument edit(manifest);
  // One segment is left and then shortened, so the rest of the six seconds is footage the plan may
  // cut.
  edit.timeline.segments.resize(1);
  edit.timeline.segments[0].sourceStartMs = 0;
  edit.timeline.segments[0].sourceEndMs = 1000;
  edit.save(bundle.url);
  const std::string original = [&] {
    std::ifstream in(bundle.url / "camera.mov", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  ProjectCompactor::RunEnvironment env;
  // Saves the longer edit after the new file is written but before it replaces the original. The
  // run has to read the edits again at that point; going by its first plan would put a still where
  // the edit now shows footage.
  env.job.afterWrite = [&](const fs::path&) {
    EditDocument later = edit;
    later.timeline.segments[0].sourceEndMs = 4000;
    later.save(bundle.url);
  };
  const auto outcome = ProjectCompactor::run(bundle, env);
  ASSERT_EQ(outcome.leftAsTheyWere.size(), 1u);
  EXPECT_EQ(outcome.leftAsTheyWere[0],
            "camera.mov (An edit changed while it ran and now uses footage that would have become a still. "
            "[ProjectCompactor 3])");
  std::ifstream in(bundle.url / "camera.mov", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == original);
  EXPECT_FALSE(fs::exists(bundle.url / "camera.compacting.mov"));
}

// The amount is in whole millions of bytes, rounded down: 9,999,999 less 1,000,000 gives 8. A
// bundle that grew shows 0 rather than a negative number. With nothing rewritten the list is empty
// but its separator stays, and the part about failures appears only when there are some.
TEST(CompactOutcome, LogLine) {
  // The path doesn't have to exist, since the line uses only the project's name.
  const ProjectBundle bundle{"/x/Take one.brevn"};
  struct Case {
    ProjectCompactor::Outcome outcome;
    std::string line;
  };
  const std::vector<Case> cases{
      {{.bytesBefore = 5'000'000, .bytesAfter = 5'000'000}, "Zure Vavar Take one: 0 MB back; "},
      {{.bytesBefore = 1'000, .bytesAfter = 9'000'000}, "Zure Vavar Take one: 0 MB back; "},
      {{.bytesBefore = 9'999'999, .bytesAfter = 1'000'000, .rewritten = {"camera.mov", "camera-2.mov"}},
       "Zure Vavar Take one: 8 MB back; camera.mov,camera-2.mov"},
      {{.bytesBefore = 3'000'000,
        .bytesAfter = 1'000'000,
        .rewritten = {"camera.mov"},
        .leftAsTheyWere = {"mic.mov (No. [X 1])", "system.mov (No. [X 2])"}},
       "Zure Vavar Take one: 2 MB back; camera.mov; failed mic.mov (No. [X 1]),system.mov (No. [X 2])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ProjectCompactor::outcomeLogLine(bundle, c.outcome), c.line);
  }
}

}  // namespace
}  // namespace brevanto
