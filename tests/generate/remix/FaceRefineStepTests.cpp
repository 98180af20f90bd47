// The face refine step on the generate center against a scripted ComfyUI: its
// skips, the run through an echoing refiner into "-sharp.mp4", a refiner that
// returns only a picture, one that fails, and one that hangs until cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>

#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "generate/RemixFakes.h"
#include "generate/remix/FaceRefineStep.h"
#include "platform/video/BgraVideo.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Kind = FaceRefineStatus::Stage::Kind;

// One generate center with its own folder, settings, pod record and service. Members go in reverse
// order, so the center is destroyed before the pods and settings it was built on, and before the
// service its runner talks to.
struct StepFixture {
  testing::ScratchFolder dir;
  testing::ServiceStandIn service;
  // The settings live in an ini file in the scratch folder, which keeps the user's own settings
  // out of the test and the test out of theirs.
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  std::unique_ptr<PodManager> pods;
  std::unique_ptr<GenerateCenter> center;
  std::vector<std::optional<FaceRefineStatus>> seen;

  explicit StepFixture(std::vector<std::string> podSets = {"face", "other"}) {
    testing::ensureOffscreenApplication();
    PodManager::Record record;
    record.id = "pod1";
    record.sets = std::move(podSets);
    fs::create_directories(dir / "support");
    // The record is on disk before the manager is built with the same path. Its sets are what the
    // skip tests vary: a flow whose models the pod lacks is skipped.
    writeFileAtomically(dir / "support" / "remix-pod.json", record.toJson().dump());
    pods = std::make_unique<PodManager>(
        dir / "support" / "remix-pod.json", [] { return std::optional<std::string>(); },
        std::vector<std::chrono::seconds>{}, nullptr, [] { return false; });
    center = std::make_unique<GenerateCenter>(*pods, false, dir / "support", settings.get());
    // A short poll keeps each scripted run to a fraction of a second where the default could
    // dominate the test's time.
    center->runner().setPollInterval(std::chrono::milliseconds(20));
    // Cleared statuses are recorded too, as nullopt, so readers of the list must check each entry
    // before using it.
    center->faceRefine().observe([this](const std::optional<FaceRefineStatus>& s) { seen.push_back(s); });
  }
  // The runner's own work on a job ends before the stand-in and the center go.
  ~StepFixture() {
    // No job counts as finished. EXPECT is used because GoogleTest's fatal assertions need a
    // function that returns void, which a destructor is not.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !center->runner().job() || center->runner().job()->finishedAt.has_value(); }, 20000));
  }
  void catalog(std::vector<Json> flows) {
    // Sets the whole catalog document, so an empty list stands for a catalog without any refiner.
    center->catalog().setCatalogDocument(
        FlowCatalog::Document::fromJson(Json{{"version", 1}, {"modelSets", Json::object()}, {"flows", flows}}));
  }
  // The "/s" prefix must match the one given to scriptComfyRuns and requestsTo, or the scripted
  // answers aren't found.
  ComfyServer server() const { return {QUrl(QString::fromStdString(service.address("/s"))), std::nullopt, "Stand-in"}; }
  FaceRefineStep::Environment environment() {
    return {.settings = settings.get(),
            .faces = std::make_shared<testing::GreenBoxFaces>(),
            .poll = std::chrono::milliseconds(20)};
  }
  // Waits for the whole step. The variant holds a path when the step finished or was skipped, and
  // a sentence when it failed or was refused. The default token has no stop source, so such a run
  // can't be cancelled.
  std::variant<fs::path, std::string> run(const fs::path& video, std::stop_token stop = {}) {
    return testing::runTask(FaceRefineStep::run(*center, video, std::nullopt, server(), environment(), stop),
                            testing::Waiting::throughout);
  }
  bool workFolderLeft() const {
    // With an error code, a missing Generate folder yields the end iterator instead of an
    // exception, and the answer is false: no folder, nothing left.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "support" / "Generate", ec))
      if (e.path().filename().string().starts_with("face-")) return true;
    return false;
  }
};

// A 25-frame clip at 25 a second, 160 × 120, a white "face" on brown,
// with a tone under it.
fs::path faceClip(const fs::path& file, bool face = true) {
  // Without a face the filter is left out and the clip is plain brown, the same in length, size
  // and sound, so only the face decides that case.
  const std::string box = face ? ",drawbox=x=40:y=30:w=40:h=50:color=white:t=fill" : "";
  testing::ffmpeg({"-f",        "lavfi",
                   "-i",        "color=c=0x604020:s=160x120:r=25",
                   "-f",        "lavfi",
                   "-i",        "sine=frequency=330:sample_rate=48000",
                   "-vf",       "format=yuv420p" + box,
                   "-frames:v", "25",
                   "-t",        "1",
                   "-c:v",      "libx264",
                   "-c:a",      "aac",
                   "-shortest", file.string()});
  return file;
}

// A skip counts as success: the caller gets the source video back unchanged, and only the status
// tells why nothing was done.
TEST(FaceRefineStep, SkipsHandTheVideoBackWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<Json> flows;
    std::vector<std::string> podSets;
    bool face;
    const char* reason;
    // The flow the step had settled on when it skipped. It is empty if none was usable. In the
    // fallback case the first flow's licence isn't accepted, so the id names the second, which
    // then fails on its "wan" models because the pod only has "face".
    const char* flowID;
  } cases[] = {
      {"no refiner", {}, {"face"}, true, FaceRefineStep::kNoRefiner, ""},
      {"licence not accepted, no fallback",
       {testing::refinerFlow("faceRefine", R"({"licence": {"name": "Face licence", "optIn": true}})")},
       {"face"},
       true,
       FaceRefineStep::kNoRefiner,
       ""},
      {"pod without the face models",
       {testing::refinerFlow("faceRefine")},
       {"other"},
       true,
       FaceRefineStep::kNoFaceModels,
       "faceRefine"},
      {"licence falls back",
       {testing::refinerFlow("faceRefine", R"({"licence": {"name": "Face licence", "optIn": true}})"),
        testing::refinerFlow("faceRefineWan", R"({"modelSets": ["wan"]})")},
       {"face"},
       true,
       FaceRefineStep::kNoFaceModels,
       "faceRefineWan"},
      {"no face", {testing::refinerFlow("faceRefine")}, {"face"}, false, FaceRefineStep::kNoFace, "faceRefine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, so no status, file or request of an earlier case can satisfy
    // its checks.
    StepFixture f(c.podSets);
    f.catalog(c.flows);
    const fs::path video = faceClip(f.dir / "take.mp4", c.face);
    const auto result = f.run(video);
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
    EXPECT_EQ(std::get<fs::path>(result), video);
    const auto& status = f.center->faceRefine().get();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->stage, FaceRefineStatus::Stage::skipped(c.reason));
    EXPECT_EQ(status->flowID, c.flowID);
    EXPECT_EQ(status->dictionary()["status"], std::string("Skipped: ") + c.reason);
    EXPECT_FALSE(fs::exists(f.dir / "take-sharp.mp4"));
    EXPECT_FALSE(f.workFolderLeft());
    // No prompt was sent: a skip is decided before the refiner is given any work.
    EXPECT_TRUE(f.service.requestsTo("/s/prompt").empty());
  }
}

TEST(FaceRefineStep, AnEchoingRefinerGivesASharpCopyWithTheSourcesTimingAndSound) {
  StepFixture f;
  f.catalog({testing::refinerFlow("faceRefine")});
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  // The service hands the uploaded crop video back as the refiner's result, so the refined pixels
  // are the crop itself and the rest of the step can be checked without a model.
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "refined.mp4";
  // The video is listed under "gifs", not under a key for videos, and the step must still find it
  // there.
  script.outputs = parseJson(R"({"2": {"gifs": [{"filename": "refined.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(f.service, "/s", script);
  const fs::path video = faceClip(f.dir / "take.mp4");
  const auto result = f.run(video);
  ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
  const fs::path sharp = f.dir / "take-sharp.mp4";
  EXPECT_EQ(std::get<fs::path>(result), sharp);
  ASSERT_TRUE(f.center->faceRefine().get());
  EXPECT_EQ(f.center->faceRefine().get()->dictionary(),
            (Json{{"flow", "faceRefine"}, {"source", video.string()}, {"status", "Done"}, {"output", sharp.string()}}));
  std::vector<Kind> stages;
  // A stage can be reported many times as it progresses, so repeats in a row are folded into one
  // and cleared statuses are passed over. What is left is the order of the stages.
  for (const auto& s : f.seen)
    if (s && (stages.empty() || stages.back() != s->stage.kind)) stages.push_back(s->stage.kind);
  EXPECT_EQ(stages, (std::vector<Kind>{Kind::tracking, Kind::refining, Kind::pasting, Kind::done}));
  // The refiner was asked with the crops and a denoise.
  const Json prompt = parseJson(f.service.requestsTo("/s/prompt").at(0).body);
  EXPECT_TRUE(prompt["prompt"]["1"]["inputs"]["file"].is_string());
  // With -count_frames ffprobe decodes the stream and reports nb_read_frames, a count of real
  // frames rather than the container's claim. It comes as text, hence "25" in quotes.
  const auto probe = testing::ffprobe(sharp, {"-show_streams", "-count_frames"});
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(probe["streams"][0]["color_primaries"], "bt709");
  EXPECT_EQ(probe["streams"][0]["width"], 160);
  EXPECT_EQ(probe["streams"][0]["height"], 120);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "25");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  // The background stays as it was; only the face's crop went through the refiner.
  BgraVideoReader before(video), after(sharp);
  const auto a = before.next(), b = after.next();
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(b->time.seconds(), a->time.seconds(), 1e-9);
  // Byte offset of the pixel at x 150, y 110, four bytes each: (110 * 160 + 150) * 4 = 71000. It
  // lies well away from the face, which covers 40 to 80 across and 30 to 80 down.
  const std::size_t corner = (110 * 160 + 150) * 4;
  // Only the three colour bytes are compared. Both files are lossy H.264 and the copy was encoded
  // once more, so a difference of up to 6 is allowed.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(b->frame.bytes[corner + c], a->frame.bytes[corner + c], 6);
  EXPECT_FALSE(f.workFolderLeft());
  for (const auto& e : fs::directory_iterator(f.dir.path()))
    EXPECT_NE(e.path().filename().string().front(), '.') << "no hidden file left: " << e.path();
}

TEST(FaceRefineStep, APictureOnlyOrAFailedRefinerFailsTheStepWithItsSentence) {
  struct Case {
    const char* name;
    // Without a failure the run itself succeeds but its output is just a picture, and the step
    // must still fail.
    std::optional<Json> failure;
    // The sentence expected word for word, or nullptr where it ends in the service's own error
    // text and only its beginning is checked.
    const char* message;
  } cases[] = {
      {"picture only", std::nullopt, FaceRefineStep::kNoVideo},
      {"failed", parseJson(R"({"status_str": "error", "completed": false, "messages": [["execution_error",
                     {"exception_message": "out of memory", "node_type": "KSampler"}]]})"),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepFixture f;
    f.catalog({testing::refinerFlow("faceRefine")});
    testing::ComfyRunScript script;
    script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
    script.outputs = parseJson(R"({"2": {"images": [{"filename": "face.png", "subfolder": "", "type": "output"}]}})");
    script.files = {{"face.png", "PNG"}};
    script.failure = c.failure;
    testing::scriptComfyRuns(f.service, "/s", script);
    const auto result = f.run(faceClip(f.dir / "take.mp4"));
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    const auto& status = f.center->faceRefine().get();
    ASSERT_TRUE(status) << "a failure is not a cancellation: the status stays";
    EXPECT_EQ(status->stage.kind, Kind::failed);
    if (c.message != nullptr)
      EXPECT_EQ(status->stage.text, c.message);
    else
      EXPECT_TRUE(status->stage.text.starts_with("The render failed: ")) << status->stage.text;
    // The caller and the status observers get the same sentence.
    EXPECT_EQ(std::get<std::string>(result), status->stage.text);
    EXPECT_FALSE(fs::exists(f.dir / "take-sharp.mp4"));
    EXPECT_FALSE(f.workFolderLeft());
  }
}

TEST(FaceRefineStep, CancellingAHangingRefinerClearsTheStatusAndASecondRunLeavesTheLiveOneAlone) {
  StepFixture f;
  f.catalog({testing::refinerFlow("faceRefine")});
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  // At one query every 20 ms, a million misses take about 20,000 seconds, far beyond the waits
  // below, so only the stop request can end this run.
  script.historyMisses = 1'000'000;
  const auto sockets = testing::scriptComfyRuns(f.service, "/s", script);
  const fs::path video = faceClip(f.dir / "take.mp4");
  std::stop_source stop;
  std::optional<fs::path> out;
  std::string error;
  // Starts the first run without waiting for it; it later fills either out or error. The run has
  // to stay open while the second one is tried.
  testing::taskInto(FaceRefineStep::run(*f.center, video, std::nullopt, f.server(), f.environment(), stop.get_token()),
                    out, error);
  // The second run is only a fair test once the first is at the refiner. The status is checked for
  // presence first, because it is empty until the step reports.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.center->faceRefine().get() && f.center->faceRefine().get()->stage.kind == Kind::refining; },
      20000));
  // auto makes a copy here, so the comparison after the second run is against a snapshot and not
  // against the live status itself.
  const auto live = f.center->faceRefine().get();
  const auto second = f.run(video);
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  // The second run is refused at once with a sentence and must not touch the status, which belongs
  // to the first.
  EXPECT_EQ(std::get<std::string>(second), FaceRefineStep::kAlreadyRunning);
  EXPECT_EQ(f.center->faceRefine().get(), live);
  stop.request_stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return out || !error.empty(); }, 20000));
  // Cancelling reaches the caller as an error, but unlike a failure it clears the status instead
  // of leaving it at failed.
  EXPECT_EQ(error, "Cancelled.");
  EXPECT_FALSE(f.center->faceRefine().get());
  EXPECT_FALSE(f.workFolderLeft());
  EXPECT_FALSE(fs::exists(f.dir / "take-sharp.mp4"));
  // The runner closes the job's progress socket before the stand-in goes.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::lock_guard lock(sockets->mutex);
        return static_cast<int>(sockets->closeCodes.size()) >= sockets->opened;
      },
      20000));
}

}  // namespace
}  // namespace brevanto
