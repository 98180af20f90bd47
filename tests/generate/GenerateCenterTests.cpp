// The generate center: model sets, the built-in picture graphs, song take values,
// the values prepared before a run, and runs on a pod made ready against the RunPod
// and ComfyUI stand-ins.

#include <fstream>

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include "ReadyPod.h"
#include "generate/GenerateCenter.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Success reads as "(no failure)", so the result can be compared with an expected sentence or
// streamed into a failed check. T must not be std::string itself, since the variant would then
// hold the same type twice and the lookup wouldn't compile.
template <class T>
std::string failure(const std::variant<T, std::string>& outcome) {
  return std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "(no failure)";
}

ComfyFlow flowFrom(const std::string& json) { return ComfyFlow::fromJson(parseJson(json)); }

// The order of the members matters. The scratch folder and the pod manager are built before the
// center that is given them, and are destroyed after it.
struct Center {
  testing::ScratchFolder dir;
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support"};
};

TEST(GenerateCenter, ModelSetsKeepTheirFirstPlaceAndSmoothingAddsInterpOnce) {
  // Qt's timers and event loop need an application object, so it is made before the center.
  testing::ensureOffscreenApplication();
  Center c;
  struct Case {
    std::vector<std::string> ids;
    bool smoothing;
    std::vector<std::string> sets;
  };
  // Both mockupScene and product need sdxl, which is listed once, at its first place. An unknown
  // id adds nothing, and interp goes after the sets of the ids.
  const Case cases[] = {
      {{"mockupScene", "product"}, false, {"sdxl"}},
      {{"slowMotion", "nobody-knows", "product"}, false, {"rife", "sdxl"}},
      {{"product"}, true, {"sdxl", "interp"}},
      {{"nobody-knows"}, false, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(c.center.modelSets(k.ids, k.smoothing), k.sets);
}

TEST(GenerateCenter, BuiltInGraphsChooseTheirPromptAndReadTheirNumbers) {
  // A link in a ComfyUI graph is a pair of node id and output index; this one is the first output
  // of node 10.
  const Json image = Json::array({"10", 0});
  struct Case {
    const char* name;
    RunValues values;
    bool switches;
    bool fullBody;
    Json width;
  };
  // A switch is on for true or for a number other than zero, so 2 and -1 turn it on, while 0, -0.0
  // and the text "true" don't. Either switch makes builderSwitches true, and with both on the
  // full-body prompt is used. A width may be text that is a number from its first character on:
  // "1024" is read as 1024.0, but a leading space, a word or a boolean falls back to 720.
  const Case cases[] = {
      {"no switch", {}, false, false, 720},
      {"tidy only", {{"make_full_body", false}, {"tidy_photo", true}}, true, false, 720},
      {"both", {{"make_full_body", true}, {"tidy_photo", true}}, true, true, 720},
      {"zero", {{"make_full_body", 0}}, false, false, 720},
      {"minus zero", {{"make_full_body", -0.0}}, false, false, 720},
      {"two", {{"make_full_body", 2}}, true, true, 720},
      {"minus one", {{"make_full_body", -1}}, true, true, 720},
      {"text", {{"make_full_body", "true"}}, false, false, 720},
      {"width as text", {{"klein_width", "1024"}}, false, false, 1024.0},
      {"width with a space", {{"klein_width", " 1024"}}, false, false, 720},
      {"width not a number", {{"klein_width", "wide"}}, false, false, 720},
      {"width a boolean", {{"klein_width", true}}, false, false, 720},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(builderSwitches(k.values), k.switches) << k.name;
    // Node 612 is there beforehand with another class, to show that the built graph replaces a
    // node of the same id. That is why the count below is 17, the sixteen built nodes and node 10,
    // and not 18.
    ApiGraph graph{{"612", Json{{"class_type", "Old"}}}, {"10", Json{{"class_type", "LoadImage"}}}};
    // The returned link points at the decoder, node 622, whose first output is the finished
    // picture.
    const Json link = GenerateCenter::builtInGraph(graph, image, k.values);
    EXPECT_EQ(link, Json::array({"622", 0})) << k.name;
    EXPECT_EQ(graph.size(), 17u) << k.name << ": sixteen nodes beside the photo's";
    EXPECT_EQ(graph["612"]["class_type"], "ImageScaleToTotalPixels") << k.name;
    EXPECT_EQ(graph["612"]["inputs"]["image"], image);
    const std::string prompt = graph["610"]["inputs"]["text"];
    EXPECT_EQ(prompt.find("full-body photo") != std::string::npos, k.fullBody) << k.name;
    EXPECT_EQ(graph["620"]["inputs"]["width"], k.width) << k.name;
    // The width goes into two nodes, the empty latent and the one that supplies the sigmas, and
    // the two must agree.
    EXPECT_EQ(graph["619"]["inputs"]["width"], k.width) << k.name;
  }
  ApiGraph graph;
  GenerateCenter::builtInGraph(graph, image,
                               {{"tidy_prompt", " \n "}, {"seed", 99}, {"klein_steps", "8"}, {"klein_cfg", "nan"}});
  // Searching backwards from position 0 can match only at the very start, so this is a test of the
  // prefix: 0 when the prompt begins this way, npos when it doesn't.
  EXPECT_EQ(graph["610"]["inputs"]["text"].get<std::string>().rfind("Image 1 is a photo of a person. Make the same", 0),
            0u)
      << "a blank prompt keeps the default";
  EXPECT_EQ(graph["617"]["inputs"]["noise_seed"], 99);
  // Text that is a number is taken here too, and arrives as a double.
  EXPECT_EQ(graph["619"]["inputs"]["steps"], 8.0);
  EXPECT_EQ(graph["616"]["inputs"]["cfg"], 1) << "nothing that isn't finite reaches the graph";
  // These twelve nodes are compared whole, so an input that was added, dropped or relinked fails.
  // The other four, 610, 612, 617 and 619, are checked by single values above. The width of 720
  // and the cfg of 1 are the defaults, since no width was given and "nan" was turned down.
  const Json golden = parseJson(R"({
    "600": {"class_type": "UNETLoader", "inputs": {"unet_name": "flux-2-klein-4b-fp8.safetensors", "weight_dtype": "default"}},
    "601": {"class_type": "CLIPLoader", "inputs": {"clip_name": "qwen_3_4b.safetensors", "type": "flux2", "device": "default"}},
    "602": {"class_type": "VAELoader", "inputs": {"vae_name": "flux2-vae.safetensors"}},
    "611": {"class_type": "ConditioningZeroOut", "inputs": {"conditioning": ["610", 0]}},
    "613": {"class_type": "VAEEncode", "inputs": {"pixels": ["612", 0], "vae": ["602", 0]}},
    "614": {"class_type": "ReferenceLatent", "inputs": {"conditioning": ["610", 0], "latent": ["613", 0]}},
    "615": {"class_type": "ReferenceLatent", "inputs": {"conditioning": ["611", 0], "latent": ["613", 0]}},
    "616": {"class_type": "CFGGuider", "inputs": {"model": ["600", 0], "positive": ["614", 0], "negative": ["615", 0], "cfg": 1}},
    "618": {"class_type": "KSamplerSelect", "inputs": {"sampler_name": "euler"}},
    "620": {"class_type": "EmptyFlux2LatentImage", "inputs": {"width": 720, "height": 1248, "batch_size": 1}},
    "621": {"class_type": "SamplerCustomAdvanced", "inputs": {"noise": ["617", 0], "guider": ["616", 0],
            "sampler": ["618", 0], "sigmas": ["619", 0], "latent_image": ["620", 0]}},
    "622": {"class_type": "VAEDecode", "inputs": {"samples": ["621", 0], "vae": ["602", 0]}}})");
  for (auto it = golden.begin(); it != golden.end(); ++it) EXPECT_EQ(graph[it.key()], it.value()) << it.key();
  EXPECT_EQ(GenerateCenter::builtInNodeIDs().size(), 16u);
}

TEST(GenerateCenter, SongTakesSeedInWholeNumbersAndACaption) {
  // The flow supplies the parts of the caption itself: a genre among its params, and a default for
  // the tags with spaces around it.
  const ComfyFlow song = flowFrom(R"({"id": "song", "title": "Song", "summary": "s", "category": "music",
    "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "audio", "estimatedSeconds": 60,
    "inputs": [{"key": "seed", "label": "Seed", "kind": "number", "required": false},
               {"key": "tags", "label": "Tags", "kind": "text", "defaultValue": " bright "}],
    "params": {"style_genre": "pop"}})");
  struct Case {
    const char* name;
    Json seed;
    std::optional<Json> b, d;
  };
  // Take b gets the seed plus 1 and take d the seed plus 3, so 41 gives 42 and 44. The sum has to
  // be done in whole numbers: 9007199254740993 is 2^53 + 1, which a double can't hold. The largest
  // 64-bit seed wraps round, to 0 for b and 2 for d. A seed that is text or isn't finite gives no
  // take seeds.
  const Case cases[] = {
      {"41", 41, 42, 44},
      {"as text", "41", std::nullopt, std::nullopt},
      {"beyond doubles", Json(std::uint64_t{9007199254740993ULL}), Json(std::uint64_t{9007199254740994ULL}),
       Json(std::uint64_t{9007199254740996ULL})},
      {"the largest", Json(std::uint64_t{18446744073709551615ULL}), Json(std::uint64_t{0}), Json(std::uint64_t{2})},
      {"not finite", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
  };
  for (const Case& k : cases) {
    // The seed_b of 1 is put in beforehand to tell the two outcomes apart: a usable seed
    // overwrites it, an unusable one leaves it alone.
    const RunValues out = GenerateCenter::songTakeValues(song, {{"seed", k.seed}, {"seed_b", 1}});
    if (k.b) {
      EXPECT_EQ(out.at("seed_b"), *k.b) << k.name;
      EXPECT_EQ(out.at("seed_d"), *k.d) << k.name;
      EXPECT_NE(out.at("seed_b"), out.at("seed_c")) << k.name;
    } else {
      EXPECT_EQ(out.at("seed_b"), 1) << k.name << ": no take seeds";
      EXPECT_FALSE(out.contains("seed_c")) << k.name;
    }
    // The genre comes first, then the default tags with their spaces trimmed, though the values
    // held no tags. The caption doesn't depend on the seed, so it is checked in every case.
    EXPECT_EQ(out.at("caption"), "pop, bright") << k.name;
  }
}

// Answers at once from fields a test can change between two calls. The counters show whether a
// question was asked at all, which the prepared values alone wouldn't tell.
class FakeLooks : public PersonLooks {
 public:
  bool needsFullBody = true, showsLegs = true;
  std::optional<Frame> frame = Frame{1080, 1920};
  int photoChecks = 0, finds = 0;
  std::pair<double, double> askedSize;
  QCoro::Task<bool> photoNeedsFullBody(fs::path) override {
    ++photoChecks;
    co_return needsFullBody;
  }
  QCoro::Task<std::optional<Frame>> firstFrame(fs::path) override { co_return frame; }
  QCoro::Task<bool> firstFrameShowsLegs(fs::path) override { co_return showsLegs; }
  QCoro::Task<std::vector<std::pair<double, double>>> findPerson(fs::path, double width, double height) override {
    ++finds;
    askedSize = {width, height};
    co_return std::vector<std::pair<double, double>>{{10, 20}, {30, 40}};
  }
};

// The builder's name is pasted into the JSON as it is, so it must not contain quotes or
// backslashes. The name input is neither optional nor given a default, which lets a test leave it
// out and get the missing-input failure.
ComfyFlow swapFlow(const std::string& builder = "remix-wan") {
  return flowFrom(R"({"id": "swap", "title": "Swap", "summary": "s", "category": "remix", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": ["flux2-klein"], "output": "video", "estimatedSeconds": 60,
    "builder": ")" +
                  builder + R"(",
    "inputs": [{"key": "photo", "label": "Photo", "kind": "image"},
               {"key": "video", "label": "Video", "kind": "video"},
               {"key": "aspect", "label": "Aspect", "kind": "choice", "required": false},
               {"key": "points", "label": "Points", "kind": "points", "required": false},
               {"key": "name", "label": "Name", "kind": "text"}]})");
}

TEST(GenerateCenter, PreparedValuesAddAspectPointsAndTheFullBodySwitch) {
  testing::ensureOffscreenApplication();
  Center c;
  // The test keeps its own share of the object, so that it can change the answers and read the
  // counters after handing it over.
  auto looks = std::make_shared<FakeLooks>();
  c.center.setPersonLooks(looks);
  const GenerateCenter::Files files{{"photo", c.dir / "me.jpg"}, {"video", c.dir / "dance.mp4"}};
  // Runs the preparation to its end inside the call, so the flow passed by reference, often a
  // temporary, outlives the coroutine that uses it.
  const auto prepare = [&](const ComfyFlow& flow, RunValues values, GenerateCenter::Files given) {
    return testing::runTask(c.center.preparedValues(flow, std::move(values), std::move(given)));
  };

  auto out = prepare(swapFlow(), {{"name", "x"}}, files);
  ASSERT_TRUE(std::holds_alternative<RunValues>(out)) << failure(out);
  RunValues v = std::get<RunValues>(out);
  EXPECT_EQ(v.at("aspect"), "9:16");
  EXPECT_EQ(v.at("make_full_body"), true) << "a photo without legs onto a video that shows them";
  EXPECT_EQ(v.at("points"), parseJson("[[10, 20], [30, 40]]"));
  EXPECT_EQ(looks->askedSize, (std::pair<double, double>{480, 832})) << "the portrait output the aspect makes";
  EXPECT_FALSE(v.contains("photo")) << "the probe's placeholders never reach the values";

  looks->frame = PersonLooks::Frame{1080, 1080};
  looks->showsLegs = false;
  // An empty list of points still counts as given, so the person finder isn't asked.
  v = std::get<RunValues>(prepare(swapFlow(), {{"name", "x"}, {"points", Json::array()}}, files));
  EXPECT_EQ(v.at("aspect"), "16:9") << "a square frame";
  EXPECT_FALSE(v.contains("make_full_body")) << "the video shows no legs";
  EXPECT_EQ(looks->finds, 1) << "given points are kept";

  // The count is taken just before the call, so that the check doesn't depend on how often the
  // earlier calls asked.
  const int checks = looks->photoChecks;
  v = std::get<RunValues>(prepare(swapFlow(), {{"name", "x"}, {"make_full_body", false}, {"aspect", "1:1"}}, files));
  EXPECT_EQ(looks->photoChecks, checks) << "a given switch isn't asked about";
  EXPECT_EQ(v.at("make_full_body"), false);
  // The given aspect wins over the frame, which is still square and would have made it 16:9.
  EXPECT_EQ(v.at("aspect"), "1:1");

  const auto missing = prepare(swapFlow(), {}, files);
  // The expected text is built by FlowError itself, so rewording the sentence doesn't break this
  // test.
  EXPECT_EQ(failure(missing), FlowError::missingInput("name").what());
  // The finder was asked by the first call and by the third, which gave no points; the second
  // brought its own. A count still at 2 therefore means that the failed call didn't reach it.
  EXPECT_EQ(looks->finds, 2) << "the missing input is found before the person finder is asked";

  // The fake would still say that the photo needs a full body, so the missing switch comes from
  // the flow's builder and not from the answer.
  v = std::get<RunValues>(prepare(swapFlow("something-else"), {{"name", "x"}}, {{"photo", c.dir / "me.jpg"}}));
  EXPECT_FALSE(v.contains("aspect"));
  EXPECT_FALSE(v.contains("make_full_body")) << "neither a swap nor a full-body fragment";
}

TEST(GenerateCenter, ASongJobsResultIsItsTakesAndWhatItWasMadeFrom) {
  testing::ensureOffscreenApplication();
  Center c;
  const fs::path folder = c.center.runner().jobFolder("ab12cd34");
  fs::create_directories(folder);
  // Take A is there twice, raw and mastered, and the text file is no take. The files are created
  // out of order so that the order of the result means something.
  for (const char* name : {"song-take-b.flac", "song-take-a.flac", "song-take-a-mastered.m4a", "notes.txt"})
    std::ofstream(folder / name) << "x";
  SongResult::Made made;
  made.title = "Rain";
  made.style = "Pop";
  // Written into the job's folder, which is where songResult reads it back from.
  made.save(folder);
  FlowRunner::Job done;
  done.id = "ab12cd34";
  done.phase = FlowRunner::Job::Phase::done;
  // The job lists take B alone while the folder also holds take A, so the result shows which of
  // the two was used.
  done.files = {folder / "song-take-b.flac"};
  c.center.runner().setHistory({done});
  SongResult result = c.center.songResult("ab12cd34");
  ASSERT_EQ(result.takes.size(), 1u) << "the job's own outputs";
  EXPECT_EQ(result.takes[0].label, "B");
  ASSERT_TRUE(result.made);
  EXPECT_EQ(result.made->title, "Rain");
  c.center.runner().setHistory({});
  result = c.center.songResult("ab12cd34");
  // Three audio files give two takes, because the mastered file of take A stands in for the raw
  // one. A comes before B.
  ASSERT_EQ(result.takes.size(), 2u) << "an unknown job: the folder's takes";
  EXPECT_EQ(result.takes[0].url, folder / "song-take-a-mastered.m4a");
  // An id that contains a path gives no takes, although its last part is the name of a folder that
  // has some.
  EXPECT_TRUE(c.center.songResult("../ab12cd34").takes.empty());
}

TEST(GenerateCenter, StepsRemoveThemselvesAndShutdownWithoutAPodReturnsAtOnce) {
  testing::ensureOffscreenApplication();
  Center c;
  bool stopped = false;
  // This step ends without waiting for anything, so it is over before startStep returns. The count
  // below is read without the event loop having run in between.
  c.center.startStep([](std::stop_token) -> QCoro::Task<> { co_return; });
  // The captured reference lives in the lambda object, not in the coroutine's frame, so the lambda
  // has to be kept for as long as the step runs.
  c.center.startStep([&stopped](std::stop_token stop) -> QCoro::Task<> {
    while (!stop.stop_requested()) co_await QCoro::sleepFor(5ms);
    stopped = true;
  });
  EXPECT_EQ(c.center.runningSteps(), 1u) << "the step that returned is gone";
  const auto began = std::chrono::steady_clock::now();
  // The lambda is a temporary whose captures the coroutine uses. It lives to the end of the whole
  // expression, by which time runTask has returned. The bool is there to give runTask a value.
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await c.center.shutdown(14s);
    co_return true;
  }());
  // The 14 seconds are a limit and not a wait; with no pod to see to, shutdown has to return long
  // before.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(c.center.runningSteps(), 0u);
  // The step may still be in its 5 ms sleep when shutdown returns, so it gets time to notice the
  // stop. It writes to a local variable of this test, so the test shouldn't end before it does.
  EXPECT_TRUE(QTest::qWaitFor([&] { return stopped; }, 2000));
}

// The prompt has a default, so the flow can be run with no values at all. Node 4 saves the
// picture, and the scripted outputs below use that same id.
const char* kRunFlow = R"({"id": "mockupScene", "title": "Paint over", "summary": "s",
    "category": "cleanUp", "symbol": "paintbrush", "licence": {"name": "MIT"}, "modelSets": ["sdxl"],
    "output": "image", "estimatedSeconds": 30,
    "inputs": [{"key": "prompt", "label": "What goes there", "kind": "text", "defaultValue": "sky"}],
    "graph": {
      "3": {"class_type": "KSampler", "inputs": {"seed": 1, "positive": {"$in": "prompt"}}},
      "4": {"class_type": "SaveImage", "inputs": {"images": ["3", 0]}}}})";

// Three things here have to agree with the flow and each other: the object info names both node
// classes of the graph, the outputs are listed under the saving node's id, and the file to fetch
// has the name given in those outputs.
testing::ComfyRunScript doneScript() {
  testing::ComfyRunScript done;
  done.objectInfo = {{"KSampler", testing::comfyNode({"seed", "positive"})},
                     {"SaveImage", testing::comfyNode({"images"})}};
  done.outputs = parseJson(R"({"4": {"images": [{"filename": "out.png", "subfolder": "", "type": "output"}]}})");
  done.files = {{"out.png", "PNG"}};
  return done;
}

using Outcome = std::optional<std::variant<std::vector<fs::path>, std::string>>;

// Started without being awaited, so that a test can script the pod's server while the run waits
// for it. QCoro starts a task at once and lets it go on when the returned Task is dropped. The
// flow is taken by value to live in the coroutine's frame, but the center and the outcome are
// references and must outlive the run. Exceptions become text, because nobody awaits the task, and
// a filled outcome is the sign that it is over.
QCoro::Task<> runInto(GenerateCenter& center, ComfyFlow flow, Outcome& out) {
  try {
    out = co_await center.run(flow, {}, {}, std::vector<std::string>{});
  } catch (const std::exception& e) {
    out = std::string(e.what());
  }
}

TEST(GenerateCenter, ARunMakesThePodReadyAndFollowsItsOwnJob) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  pod.center->runner().setPollInterval(20ms);
  pod.center->setSleep([](std::chrono::milliseconds, std::stop_token stop) -> QCoro::Task<> {
    for (int i = 0; i < 2 && !stop.stop_requested(); ++i) co_await QCoro::sleepFor(5ms);
  });
  const ComfyFlow flow = flowFrom(kRunFlow);
  Outcome outcome;
  runInto(*pod.center, flow, outcome);
  // The pod is created for the flow's sets; its ComfyUI answers once it has an address.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->record().has_value(); }, 10000));
  EXPECT_EQ(pod.pods->record()->sets, (std::vector<std::string>{"sdxl"}));
  // The path contains the pod's id, which isn't known until the record exists, so the server can't
  // be scripted any earlier.
  testing::scriptComfyRuns(pod.service, "/" + pod.pods->record()->id + "-8188", doneScript());
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
  ASSERT_TRUE(std::holds_alternative<std::vector<fs::path>>(*outcome)) << failure(*outcome);
  EXPECT_EQ(std::get<std::vector<fs::path>>(*outcome).size(), 1u);
  EXPECT_FALSE(pod.pods->busy()) << "the activity hook marked the pod idle again";
  EXPECT_EQ(pod.pods->record()->loaded, (std::vector<std::string>{"mockupScene"}));
  // Checked before the second run, so that the same count afterwards means that no other pod was
  // created.
  ASSERT_EQ(pod.account->createBodies().size(), 1u);

  // A second flow with other sets runs on the same pod.
  ComfyFlow other = flow;
  other.id = "other";
  other.modelSets = {"ltx2"};
  const auto again =
      testing::runTask(pod.center->run(other, {}, {}, std::vector<std::string>{}), testing::Waiting::throughout);
  EXPECT_TRUE(std::holds_alternative<std::vector<fs::path>>(again)) << failure(again);
  EXPECT_EQ(pod.account->createBodies().size(), 1u);

  // A stop asked while the job waits for the server cancels that job, and reports it.
  testing::ComfyRunScript waiting = doneScript();
  // The job would need a million polls to finish, so within this test nothing but the stop can end
  // it.
  waiting.historyMisses = 1'000'000;
  std::stop_source stop;
  // Fires from the event loop while runTask is waiting below, at a time when the run is under way.
  QTimer::singleShot(300ms, [&] { stop.request_stop(); });
  ComfyFlow slowFlow = flow;
  slowFlow.id = "slow";
  // The waiting server is the pod's: the pod answers every prompt with no history now.
  testing::scriptComfyRuns(pod.service, "/" + pod.pods->record()->id + "-8188", waiting);
  const auto cancelled = testing::runTask(
      pod.center->run(slowFlow, {}, {}, std::vector<std::string>{}, stop.get_token()), testing::Waiting::throughout);
  EXPECT_EQ(failure(cancelled), "Cancelled.");
  // The runner keeps the cancelled job with its phase instead of dropping it.
  ASSERT_TRUE(pod.center->runner().job());
  EXPECT_EQ(pod.center->runner().job()->phase, FlowRunner::Job::Phase::cancelled);
}

TEST(GenerateCenter, OnlyTheJobsOfThePodsOwnServerMoveItsBusyFlagAndActivity) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start());
  pod.center->runner().setPollInterval(20ms);
  testing::ServiceStandIn local;
  testing::scriptComfyRuns(local, "/local", doneScript());
  const auto before = pod.pods->record()->lastActivity;
  // The spy is made after the pod has started, so that changes during the start aren't counted.
  QSignalSpy busy(pod.pods.get(), &PodManager::busyChanged);
  // Passing a server instead of a list of model sets sends the run straight to that server.
  const ComfyServer elsewhere{QUrl(QString::fromStdString(local.address("/local"))), std::nullopt, "Local"};
  const auto made =
      testing::runTask(pod.center->run(flowFrom(kRunFlow), {}, {}, elsewhere), testing::Waiting::throughout);
  ASSERT_TRUE(std::holds_alternative<std::vector<fs::path>>(made)) << failure(made);
  EXPECT_EQ(busy.count(), 0);
  EXPECT_EQ(pod.pods->record()->lastActivity, before);
  // A run on the pod itself adds the flow's id to this list, as the test above shows with
  // mockupScene.
  EXPECT_TRUE(pod.pods->record()->loaded.empty());
}

TEST(GenerateCenter, QuittingDeletesThePodOnlyWhenTheSettingAsks) {
  testing::ensureOffscreenApplication();
  for (const bool deleteOnQuit : {false, true}) {
    testing::ReadyPod pod;
    ASSERT_TRUE(pod.start());
    pod.pods->setDeleteOnQuit(deleteOnQuit);
    testing::runTask([&]() -> QCoro::Task<bool> {
      co_await pod.center->shutdown(GenerateCenter::kQuitLimit);
      co_return true;
    }());
    // Both sides are checked, the local record and the pods in the account: with the setting on
    // both are gone, with it off both remain.
    EXPECT_EQ(pod.pods->record().has_value(), !deleteOnQuit) << deleteOnQuit;
    EXPECT_EQ(pod.account->pods().empty(), deleteOnQuit) << deleteOnQuit;
  }
}

TEST(GenerateCenter, TheWaitForThePodEndsWithItsFailureItsDeletionOrTheCaller) {
  testing::ensureOffscreenApplication();
  {
    testing::ReadyPod pod;
    testing::RunPodScript script;
    // The status never gets past booting, so these waits can't end in success.
    script.statusLines = {"booting"};
    pod.account->setScript(script);
    std::stop_source stop;
    QTimer::singleShot(200ms, [&] { stop.request_stop(); });
    const auto began = std::chrono::steady_clock::now();
    const auto cancelled = testing::runTask(pod.center->readyServer({"mockupScene"}, false, stop.get_token()));
    EXPECT_EQ(failure(cancelled), "Cancelled.");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << "ended in the middle of a one-second wait";

    // The pod manager is handed over as a parameter and not captured, because this inner lambda is
    // gone as soon as the timer's handler returns, while the coroutine goes on. A parameter is
    // kept in the coroutine's frame.
    QTimer::singleShot(
        200ms, [&] { [](PodManager& p) -> QCoro::Task<> { co_await p.deletePod(std::string("asked")); }(*pod.pods); });
    // No stop token this time, so the deletion has to end the wait.
    const auto deleted = testing::runTask(pod.center->readyServer({"mockupScene"}, false));
    EXPECT_EQ(failure(deleted), "The GPU was deleted before it was ready.");
  }
  {
    testing::ReadyPod pod;
    testing::RunPodScript script;
    script.statusLines = {"booting", "error: the disk is full"};
    pod.account->setScript(script);
    const auto failed = testing::runTask(pod.center->readyServer({"mockupScene"}, false));
    // Looks for part of the pod's own error text, so that the sentence around it can change.
    EXPECT_NE(failure(failed).find("disk is full"), std::string::npos) << failure(failed);
  }
}

}  // namespace
}  // namespace brevanto
