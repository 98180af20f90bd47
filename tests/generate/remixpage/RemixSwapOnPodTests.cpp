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
#include "generate/SwapNodes.h"
#include "generate/remixpage/RemixModel.h"
#include "support/FakeKeyring.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Builds a catalogue entry whose builder name equals its id, so a flow listed here selects the
// graph builder of the same name. Prompt, aspect and points are marked as not required; the test
// below leaves aspect unset.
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
  // Polling every 20 ms lets the runner notice the finished run well inside the 20-second wait
  // further down.
  pod.center->runner().setPollInterval(std::chrono::milliseconds(20));
  FlowCatalog::Document document;
  document.version = 1;
  document.flows = {catalogueFlow("remix-wan"), catalogueFlow("remix-scail")};
  pod.center->catalog().setCatalogDocument(document);
  testing::ComfyRunScript script;
  script.objectInfo = testing::swapNodeCatalogue();
  // The output is listed under node 19, and its filename has to match the key in script.files,
  // which supplies the bytes served for it.
  script.outputs = parseJson(R"({"19": {"videos": [{"filename": "remix_00001.mp4", "subfolder": "brevanto",
                                                   "type": "output"}]}})");
  script.files = {{"remix_00001.mp4", "VIDEO"}};
  testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), script);

  testing::Keyring keyring;
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  RemixModel::Services services;
  // Settings and secrets are passed as raw pointers. Both owners are declared before the model, so
  // they are destroyed after it.
  services.settings = pod.settings.get();
  services.secrets = &secrets;
  services.scratch = pod.dir / "scratch";
  fs::create_directories(services.scratch);
  // The picture is only 16 by 9, while width and height report 1920 by 1080. The same shape at a
  // tiny size is enough because nothing here decodes take.mp4, which holds only the text "take".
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
  // The lambda captures nothing and takes what it needs as parameters. A coroutine's parameters
  // live in its frame, but captures would die with the temporary lambda while setReference is
  // still suspended.
  [](RemixModel& m, fs::path v, bool& d) -> QCoro::Task<> {
    co_await m.setReference(v);
    d = true;
  }(model, take, loaded);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  model.addCharacters({picture});
  model.placePoint(0.25, 0.5);
  model.setPrompt("A knight");
  model.make();
  // This wait relies on working() being true by the time make() returns; otherwise it would end at
  // once and the checks below would run too early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.working(); }, 20000));
  ASSERT_FALSE(model.error()) << model.error()->message;
  ASSERT_TRUE(model.shown());
  // The saved name is the flow's id, a hyphen and the pod's filename, so it also shows that
  // remix-wan was chosen over remix-scail.
  EXPECT_EQ(model.shown()->output.filename(), "remix-wan-remix_00001.mp4");
  EXPECT_EQ(model.shown()->reference, take);
  EXPECT_EQ(model.history().size(), 1u);

  const auto prompts = pod.service.requestsTo(pod.comfyPrefix() + "/prompt");
  ASSERT_EQ(prompts.size(), 1u);
  const Json graph = parseJson(prompts[0].body)["prompt"];
  EXPECT_EQ(graph["21"]["inputs"]["text"], "A knight");
  // The input is a string holding JSON, so spacing counts in the comparison. In the 1920 by 1080
  // frame the same dot would be at 480, 540.
  EXPECT_EQ(graph["107"]["inputs"]["coordinates_positive"], R"([{"x": 203, "y": 240}])")
      << "the clicked dot, in output pixels";
  EXPECT_EQ(graph["401"]["class_type"], "FrameInterpolate") << "smoothing is on by default";
  EXPECT_EQ(graph["145"]["inputs"]["file"], "take.mp4");
  EXPECT_EQ(graph["10"]["inputs"]["image"], "knight.png");
  // Input names beginning with two underscores must not reach the pod, whichever node they belong
  // to.
  for (auto it = graph.begin(); it != graph.end(); ++it)
    for (auto input = it->at("inputs").begin(); input != it->at("inputs").end(); ++input)
      EXPECT_FALSE(input.key().starts_with("__")) << it.key();
}

}  // namespace
}  // namespace brevanto
