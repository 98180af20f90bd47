// One swap from the Remix page's model through the real generate center and flow
// runner to the pod's ComfyUI (stand-ins on 127.0.0.1): the values made at Make
// build the person-swap graph, which passes the runner's check against the node
// packs' catalogue, and the video that comes back is the result.

#include <fstream>

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "config/SecretStore.h"
#include "generate/ReadyPod.h"
#include "generate/RemixFakes.h"
#include "generate/SwapNodes.h"
#include "generatewindows/remixpage/RemixModel.h"
#include "generatewindows/remixpage/RemixSteps.h"
#include "platform/video/BgraVideo.h"
#include "support/FakeKeyring.h"
#include "support/MediaFiles.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Runs a swap end to end against a scripted ComfyUI service, first alone and then with two
// follow-up steps. The model turns the take, picture, dot and prompt into values, the runner posts
// the graph built from them, and the script names the file to fetch as the result. Catalogue and
// script must be in place before make(). The model borrows the center, settings and secret store,
// so they are declared before it and outlive it. The flow made here uses its id as builder name
// too, spliced into the JSON unescaped, so an id must hold no quotes.
ComfyFlow catalogueFlow(const std::string& id) {
  return ComfyFlow::fromJson(parseJson(R"({"id": ")" + id + R"(", "title": "Swap", "summary": "s",
    "category": "remix", "symbol": "person", "licence": {"name": "Apache 2.0"}, "modelSets": [], "output": "video",
    "estimatedSeconds": 300, "builder": ")" +
                                       id + R"(",
    "inputs": [{"key": "video", "label": "Video", "kind": "video"},
               {"key": "image", "label": "Character", "kind": "image"},
               {"key": "prompt", "label": "Prompt", "kind": "text", "required": false},
               {"key": "aspect", "label": "Shape", "kind": "text", "required": false},
               {"key": "points", "label": "Person", "kind": "points", "required": false}]})"));
}

TEST(RemixSwapOnPod, TheModelsValuesBuildAGraphThePodAcceptsAndItsVideoIsShown) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start());
  // Polling every 20 ms keeps the run well within the 20 s that the wait below allows.
  pod.center->runner().setPollInterval(std::chrono::milliseconds(20));
  FlowCatalog::Document document;
  document.version = 1;
  document.flows = {catalogueFlow("remix-wan"), catalogueFlow("remix-scail")};
  pod.center->catalog().setCatalogDocument(document);
  testing::ComfyRunScript script;
  // The runner checks the graph against this catalogue, so a node the swap uses has to be listed
  // here or the run fails before a video is made.
  script.objectInfo = testing::swapNodeCatalogue();
  // The file name listed under node 19 has to be a key of script.files as well, or the runner
  // would have nothing to download.
  script.outputs = parseJson(R"({"19": {"videos": [{"filename": "remix_00001.mp4", "subfolder": "brevanto",
                                                   "type": "output"}]}})");
  script.files = {{"remix_00001.mp4", "VIDEO"}};
  testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), script);

  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  RemixModel::Services services;
  services.settings = pod.settings.get();
  services.secrets = &secrets;
  services.scratch = pod.dir / "scratch";
  fs::create_directories(services.scratch);
  // The take below is a few bytes of text that no decoder could read, so its first frame and
  // duration are answered here. The 16 × 9 picture has the same shape as the stated 1920 × 1080.
  services.firstFrame = [](fs::path) -> QCoro::Task<RemixModel::Frame> {
    RemixModel::Frame frame;
    frame.image = QImage(16, 9, QImage::Format_RGB32);
    frame.width = 1920;
    frame.height = 1080;
    co_return frame;
  };
  services.duration = [](fs::path) -> QCoro::Task<double> { co_return 6.0; };
  RemixModel model(*pod.center, pod.dir / "Film.brevanto", services);

  const fs::path take = pod.dir / "take.mp4";
  std::ofstream(take) << "take";
  QImage knight(8, 8, QImage::Format_RGB32);
  knight.fill(Qt::gray);
  const fs::path picture = pod.dir / "knight.png";
  knight.save(QString::fromStdString(picture.string()));
  bool loaded = false;
  // The model, path and flag are parameters rather than captures: parameters live in the
  // coroutine's frame, while captures would die with this temporary lambda at the end of the
  // statement, possibly before setReference finishes.
  [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
    co_await m.setReference(v);
    d = true;
  }(model, take, loaded);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  model.addCharacters({picture});
  model.placePoint(0.25, 0.5);
  model.setPrompt("A knight");
  model.make();
  // Work also ends when a run fails, so the error is checked before the result is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.working(); }, 20000));
  ASSERT_FALSE(model.error()) << model.error()->message;
  ASSERT_TRUE(model.shown());
  // The local name is the flow's id, a hyphen and the name the service gave the file.
  EXPECT_EQ(model.shown()->output.filename(), "remix-wan-remix_00001.mp4");
  EXPECT_EQ(model.shown()->reference, take);
  EXPECT_EQ(model.history().size(), 1u);

  const auto prompts = pod.service.requestsTo(pod.comfyPrefix() + "/prompt");
  ASSERT_EQ(prompts.size(), 1u);
  const Json graph = parseJson(prompts[0].body)["prompt"];
  EXPECT_EQ(graph["21"]["inputs"]["text"], "A knight");
  // The video covers the 832 × 480 output: 1080 scales to 480, so 1920 becomes 853.33 and 10.67 is
  // cut off at either side. The dot's x is 0.25 × 853.33 − 10.67 = 202.67, rounded to 203, and its
  // y is 0.5 × 480 = 240. The node takes the list as a JSON string, not as an array.
  EXPECT_EQ(graph["107"]["inputs"]["coordinates_positive"], R"([{"x": 203, "y": 240}])")
      << "the clicked dot, in output pixels";
  EXPECT_EQ(graph["401"]["class_type"], "FrameInterpolate") << "smoothing is on by default";
  EXPECT_EQ(graph["145"]["inputs"]["file"], "take.mp4");
  EXPECT_EQ(graph["10"]["inputs"]["image"], "knight.png");
  // Values whose key starts with two underscores, such as __keepOthers, steer the app's own steps
  // and must not reach a node's inputs.
  for (auto it = graph.begin(); it != graph.end(); ++it)
    for (auto input = it->at("inputs").begin(); input != it->at("inputs").end(); ++input)
      EXPECT_FALSE(input.key().starts_with("__")) << it.key();
}

// Both steps after the swap, wired as the page wires them: the swap (the stand-in
// hands back the uploaded take) has the other person kept as filmed and its face
// sharpened (an echoing refiner), each status moving the model's display, and the
// result is the sharpened copy of the kept one.
TEST(RemixSwapOnPod, BothFollowUpsRunAfterTheSwapAndTheResultIsTheirs) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start({"face"}));
  pod.center->runner().setPollInterval(std::chrono::milliseconds(20));
  // The refiner's flow comes in through the JSON and the swap's is appended to it. With one
  // character the model stays on remix-wan, so remix-scail isn't needed.
  FlowCatalog::Document document = FlowCatalog::Document::fromJson(
      Json{{"version", 1}, {"modelSets", Json::object()}, {"flows", Json::array({testing::savingRefinerFlow()})}});
  document.flows.push_back(catalogueFlow("remix-wan"));
  pod.center->catalog().setCatalogDocument(document);
  testing::ComfyRunScript script;
  script.objectInfo = testing::swapNodeCatalogue();
  // The refiner's two nodes, where the swap's catalogue lacks them.
  if (!script.objectInfo.contains("LoadVideo")) script.objectInfo["LoadVideo"] = testing::comfyNode({"file"});
  // The echoed upload must carry the name that the outputs list, here out.mp4. One script answers
  // both prompts, so the refiner's run gets its own upload back as well.
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "out.mp4";
  script.outputs = parseJson(R"({"19": {"videos": [{"filename": "out.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), script);

  // The take: a red person with a white face on the left, a green one on the right.
  const fs::path take = pod.dir / "take.mp4";
  // Twenty frames at 16 fps give 1.25 s of real video. It has to decode, because no first frame or
  // duration is scripted in this test and the follow-up steps work on its pixels.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=16", "-vf",
                   "drawbox=x=20:y=30:w=30:h=55:color=red:t=fill,drawbox=x=25:y=8:w=20:h=20:color=white:t=fill,"
                   "drawbox=x=110:y=20:w=30:h=60:color=0x00A000:t=fill",
                   "-frames:v", "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", take.string()});

  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  RemixModel::Services services;
  services.settings = pod.settings.get();
  services.secrets = &secrets;
  services.scratch = pod.dir / "scratch";
  fs::create_directories(services.scratch);
  // Finding nobody leaves the reference without a dot, so the one placed by hand below is the one
  // that counts.
  services.findPerson = [](fs::path, double, double) -> QCoro::Task<std::vector<std::pair<double, double>>> {
    co_return std::vector<std::pair<double, double>>{};
  };
  RemixSteps::Environment steps;
  steps.faces.settings = pod.settings.get();
  steps.faces.faces = std::make_shared<testing::GreenBoxFaces>();
  steps.faces.poll = std::chrono::milliseconds(20);
  steps.masks = testing::keyColourMasks;
  RemixModel model(*pod.center, std::nullopt, RemixSteps::withSteps(services, *pod.center, steps));
  // Connected before make(), so that the status of both follow-up steps reaches the display from
  // their start.
  RemixSteps::watch(model, *pod.center);
  std::vector<RemixModel::Display> seen;
  // A signal that leaves the display as it was adds nothing, so seen lists changes of display and
  // not signals.
  QObject::connect(&model, &RemixModel::progressChanged, [&] {
    const RemixModel::Display d = model.display();
    if (seen.empty() || !(seen.back() == d)) seen.push_back(d);
  });

  bool loaded = false;
  [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
    co_await m.setReference(v);
    d = true;
  }(model, take, loaded);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
  EXPECT_TRUE(model.manyPeople()) << "two people were counted";
  QImage knight(8, 8, QImage::Format_RGB32);
  knight.fill(Qt::gray);
  const fs::path picture = pod.dir / "knight.png";
  knight.save(QString::fromStdString(picture.string()));
  model.addCharacters({picture});
  // On the 160 × 90 take this is about x 35, y 54, inside the red body (x 20 to 50, y 30 to 85).
  // The green person is therefore the one to keep.
  model.placePoint(0.22, 0.6);
  EXPECT_TRUE(model.flowValues()["__keepOthers"].get<bool>());
  model.make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.working(); }, 25000));
  ASSERT_FALSE(model.error()) << model.error()->message;
  ASSERT_TRUE(model.shown());
  const fs::path output = model.shown()->output;
  // The suffixes are added in the order the steps ran: the others were kept first, and that copy
  // was then sharpened.
  EXPECT_TRUE(output.filename().string().ends_with("-others-sharp.mp4")) << output;
  EXPECT_TRUE(fs::exists(output));
  ASSERT_TRUE(pod.center->keepOthers().get());
  EXPECT_EQ(pod.center->keepOthers().get()->stage.kind, KeepOthersStatus::Stage::Kind::done);
  ASSERT_TRUE(pod.center->faceRefine().get());
  EXPECT_EQ(pod.center->faceRefine().get()->stage.kind, FaceRefineStatus::Stage::Kind::done);
  // The status went through keeping the others (stage 4) and sharpening (stage 3).
  bool keeping = false, sharpening = false;
  // The flags gather over the whole list, so this proves that both stages were displayed but not
  // in which order.
  for (const RemixModel::Display& d : seen) {
    if (d.kind != RemixModel::Display::Kind::working) continue;
    keeping |= d.stage == 4 && d.detail == "Keeping everyone else as filmed\u2026";
    sharpening |= d.stage == 3 && d.detail == "Sharpening the face\u2026";
  }
  EXPECT_TRUE(keeping);
  EXPECT_TRUE(sharpening);
  // ffprobe decodes the stream to count its frames and prints the number as a string. Twenty is
  // the take's own count, so the length survived the swap and both steps.
  const auto probe = testing::ffprobe(output, {"-show_streams", "-count_frames"});
  ASSERT_GE(probe["streams"].size(), 1u);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "20");
  // The refiner was sent the face crops, once.
  const auto prompts = pod.service.requestsTo(pod.comfyPrefix() + "/prompt");
  // One prompt is the swap and the other the refiner; keeping the others posts none to ComfyUI.
  EXPECT_EQ(prompts.size(), 2u);
}

}  // namespace
}  // namespace brevanto
