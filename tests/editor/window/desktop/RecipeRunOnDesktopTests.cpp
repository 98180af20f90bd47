// A recording recipe run on the GPU pod with the whole program on a desktop session
// of its own, tried as a new person tries it: the device mockup opened from the
// Recipes menu, its plan and estimate read on the sheet, Run on GPU pressed, the
// generated scene watched onto the timeline (the saved edit and the player), and
// Ctrl+Z on the window taking it off again. RunPod and the pod's ComfyUI answer on
// one https stand-in the program is made to trust. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "EditorPanels.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/ServiceStandIn.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPodID = "podRecipe1";
constexpr const char* kPodToken = "recipewalktoken0123456789abcdefg";
constexpr const char* kSceneFile = "mockup_00001_.png";

// The part of an area's pixels within a few steps of the scene's grey (0x505050).
double sceneGreyShare(const Geometry& area) {
  const testing::ScreenPixels seen = testing::grabPixels(area);
  if (seen.pixels.empty()) return 0;
  std::size_t grey = 0;
  for (const std::uint32_t p : seen.pixels) {
    const auto near = [](std::uint32_t channel) { return channel >= 0x50 - 10 && channel <= 0x50 + 10; };
    if (near(p >> 16 & 0xff) && near(p >> 8 & 0xff) && near(p & 0xff)) ++grey;
  }
  return double(grey) / double(seen.pixels.size());
}

// The middle of the footer's button that says `word`, in screen coordinates, read
// off a copy three times as large in black and white: tesseract misses a lone
// button's word at its own size, and in grey when the default button's blue frame
// is round it. A shut button's pale word is not read.
std::optional<std::pair<int, int>> button(const Geometry& footer, const std::string& word, const fs::path& scratch) {
  const fs::path shot = scratch / "footer.png", large = scratch / "footer-large.png";
  testing::grabScreen(footer, shot);
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", shot.string(), "-vf",
                    "format=gray,scale=iw*3:ih*3:flags=bicubic,lutyuv=y='if(lt(val,128),0,255)'", large.string()});
  for (const auto& w : testing::readWords(large, "eng", 11))
    if (testing::comparable(w.text).starts_with(word))
      return std::pair{footer.x + (w.left + w.width / 2) / 3, footer.y + (w.top + w.height / 2) / 3};
  return std::nullopt;
}

// The person's RunPod account with a pod from last time on it, set up with the scene
// models, and that pod's ComfyUI, which paints a grey scene with a green screen in
// it: all behind one https stand-in, its addresses in the program's settings and the
// keys in the test's keyring.
class RecipeRunOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    testing::RunPodScript script;
    script.statusLines = {"ready"};
    account = testing::scriptRunPodAccount(service, script);
    account->addPod(kPodID, "brevanto-remix-0000rcpe", kPodToken);
    scriptComfy();
    const std::string base = service.address("");
    port = freePort();
    ASSERT_GT(port, 0);
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf",
                        "[General]\nrunpod.restHost=" + base + "\nrunpod.graphQLHost=" + base + "\nrunpod.podAddress=" +
                            base + "/{pod}-{port}\nagentServer.port=" + std::to_string(port) + "\n");
    // Made a minute ago and used then, for the scene's model set.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                       978'307'200;  // seconds since 2001-01-01
    const fs::path state = test.home / ".local/share/Brevanto/remix-pod.json";
    fs::create_directories(state.parent_path());
    writeFileAtomically(state, Json{{"id", kPodID},
                                    {"ratePerHour", 0.59},
                                    {"createdAt", now - 60},
                                    {"lastActivity", now - 60},
                                    {"sets", Json::array({"sdxl"})},
                                    {"secure", true},
                                    {"loaded", Json::array()}}
                                   .dump());
    ASSERT_TRUE(test.keyring.store(std::string(secret_keys::runpodApiKey), "rp_key"));
    ASSERT_TRUE(test.keyring.store(std::string(secret_keys::runpodPodTokenPrefix) + kPodID, kPodToken));
  }

  // ComfyUI below the pod's proxy path, knowing every node of the scene flow; its
  // save node's picture is the scene.
  void scriptComfy() {
    const Json catalogue = parseJson(readFile(BV_SOURCE_DIR "/src/generate/resources/comfy-flows.json"));
    testing::ComfyRunScript comfy;
    for (const Json& flow : catalogue["flows"]) {
      if (flow["id"] != "mockupScene") continue;
      for (const auto& [id, node] : flow["graph"].items()) {
        std::vector<std::string> inputs;
        for (const auto& [name, _] : node["inputs"].items()) inputs.push_back(name);
        comfy.objectInfo[node["class_type"].get<std::string>()] = testing::comfyNode({}, inputs);
        if (node["class_type"] == "SaveImage")
          comfy.outputs[id] = {{"images", {{{"filename", kSceneFile}, {"subfolder", ""}, {"type", "output"}}}}};
      }
    }
    ASSERT_FALSE(comfy.outputs.empty()) << "the scene flow saves no picture";
    const fs::path scene = test.scratch.path() / "scene.png";
    testing::ffmpeg({"-f", "lavfi", "-i",
                     "color=c=0x505050:s=640x360,drawbox=x=200:y=100:w=240:h=150:color=0x00FF00:t=fill", "-frames:v",
                     "1", scene.string()});
    comfy.files[kSceneFile] = readFile(scene);
    testing::scriptComfyRuns(service, std::string("/") + kPodID + "-8188", comfy);
  }

  // The pod's status as the program's generate_status tells it.
  std::string podStatus() {
    const auto [said, failed] = outside.call(program, "generate_status", Json::object());
    if (failed) return said;
    const Json answer = Json::parse(said, nullptr, false);
    return answer.is_object() ? answer["pod"].value("status", said) : said;
  }

  KeyringScratch test;
  testing::ServiceStandIn service;
  std::shared_ptr<testing::RunPodAccount> account;
  int port = 0;
  PanelProgram program{test.scratch.path(),
                       {test.keyring.variable()},
                       trustingProgram(test.scratch.path() / "trust", service.caCertificatePem())};
  OutsideAgent outside;
};

TEST_F(RecipeRunOnDesktop, TheDeviceMockupRunsOnThePodLandsOnTheTimelineAndCtrlZTakesItOff) {
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};
  const Geometry menus{g.x, g.y, 760, 900};
  const Geometry player{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop - 240};
  // The bar of the shot at the playhead, under the player: its layout's name.
  const Geometry shotBar{g.x, g.y + g.height - 250, g.width, 64};
  const auto before = settledEdit(program.project());
  ASSERT_TRUE(before) << program.errors();
  const double greyBefore = sceneGreyShare(player);

  // The pod from last time is taken over through generate_run, as an agent on this
  // computer asks for it, and comes to be ready; the run itself is cancelled at once,
  // so that nothing reaches ComfyUI before the recipe's own job.
  const auto [takeOver, refused] = outside.call(program, "generate_run", {{"flow", "mockupScene"}});
  EXPECT_TRUE(!refused && takeOver.find("\"started\":true") != std::string::npos) << takeOver;
  const auto [stopped, stopRefused] = outside.call(program, "generate_cancel", Json::object());
  EXPECT_TRUE(!stopRefused && stopped.find("Cancelled. The pod keeps running") != std::string::npos) << stopped;
  std::string pod;
  ASSERT_TRUE(waitFor([&] { return (pod = podStatus()) == "Ready"; }, 30s)) << pod << program.errors();

  // Recipes › Device mockup.
  program.key("Escape");
  const auto recipes = findOnScreen(toolbar, "recipes", program.scratch(), false, 11);
  ASSERT_TRUE(recipes) << saysOnScreen(toolbar, program.scratch());
  clickScreen(program, *recipes);
  std::optional<std::pair<int, int>> mockup;
  ASSERT_TRUE(
      waitFor([&] { return (mockup = findOnScreen(menus, "device", program.scratch(), false, 11)).has_value(); }, 10s))
      << saysOnScreen(menus, program.scratch());
  shoot("desktop-recipe-run-menu", menus);
  clickScreen(program, *mockup);

  // The sheet, its own window over the editor: the plan of one scene painted on the
  // pod and its estimate, a minute and under a cent on the ready pod.
  const auto sheets = testing::hands::waitForWindows({.name = "^Recipes"}, 10s);
  ASSERT_FALSE(sheets.empty()) << "no recipe sheet";
  Geometry sheet;
  std::string said;
  const auto sheetSays = [&](const std::vector<std::string>& phrases, std::chrono::seconds limit) {
    return waitFor(
        [&] {
          sheet = testing::windowGeometry(sheets.front());  // where the window manager put it
          said = saysOnScreen(sheet, program.scratch());
          return std::ranges::all_of(phrases, [&](const std::string& p) { return saidIn(said, p); });
        },
        limit);
  };
  ASSERT_TRUE(sheetSays({"what goes where", "laptop in a scene", "device mockup scene", "on your gpu"}, 60s))
      << said << program.errors();
  EXPECT_TRUE(saidIn(said, "1 min")) << said;
  EXPECT_TRUE(saidIn(said, "001 on your gpu")) << said;
  EXPECT_TRUE(saidIn(said, "the pod only paints the scene")) << said;
  // An opt-in licence is ticked as the sheet asks; the scene's model asks none.
  if (saidIn(said, "i accept the")) {
    const auto accept = findOnScreen(sheet, "accept", program.scratch(), false, 11);
    ASSERT_TRUE(accept) << said;
    clickScreen(program, {accept->first - 40, accept->second});  // its box, left of "I accept"
  }
  program.atRest(sheet);
  shoot("desktop-recipe-run-plan", sheet);

  // Run on GPU: the step runs on the pod, then the sheet says where it went.
  // The button of the sheet's footer that says `word`, waited for.
  const auto footerButton = [&](const std::string& word) {
    std::optional<std::pair<int, int>> at;
    waitFor(
        [&] {
          sheet = testing::windowGeometry(sheets.front());
          const Geometry footer{sheet.x + sheet.width / 2, sheet.y + sheet.height - 64, sheet.width / 2, 64};
          return (at = button(footer, word, program.scratch())).has_value();
        },
        10s);
    return at;
  };
  const auto run = footerButton("run");
  ASSERT_TRUE(run) << "no Run on GPU: " << shoot("desktop-recipe-run-unread", sheet);
  clickScreen(program, *run);
  ASSERT_TRUE(sheetSays({"on your timeline", "laptop in a scene", "the first"}, 60s)) << said << program.errors();
  program.atRest(sheet);
  shoot("desktop-recipe-run-done", sheet);
  const auto prompts = service.requestsTo(std::string("/") + kPodID + "-8188/prompt");
  ASSERT_EQ(prompts.size(), 1u) << "the scene flow ran once on the pod";
  EXPECT_EQ(prompts.front().header("authorization"), std::string("Bearer ") + kPodToken);

  // Done: the scene is on the timeline, in the saved edit and on the player.
  const auto done = footerButton("done");
  ASSERT_TRUE(done) << "no Done: " << shoot("desktop-recipe-run-unread", sheet);
  clickScreen(program, *done);
  ASSERT_TRUE(waitFor([] { return testing::hands::findWindows({.name = "^Recipes"}).empty(); }, 10s));
  const auto placed = settledEdit(program.project());
  ASSERT_TRUE(placed);
  const std::string placedText = readFile(program.project() / "edit.json");
  const std::size_t asset = placedText.find("assets/generated-");
  ASSERT_NE(asset, std::string::npos) << placedText;
  const std::string file = placedText.substr(asset, placedText.find('"', asset) - asset);
  EXPECT_TRUE(file.ends_with(kSceneFile)) << file;
  EXPECT_TRUE(readFile(program.project() / file) == readFile(test.scratch.path() / "scene.png"))
      << "the asset is the pod's picture";
  double grey = 0;
  EXPECT_TRUE(waitFor([&] { return (grey = sceneGreyShare(player)) > greyBefore + 0.3; }, 10s))
      << "the player shows the scene: grey " << grey << " against " << greyBefore;
  std::string bar;
  EXPECT_TRUE(waitFor([&] { return saidIn(bar = saysOnScreen(shotBar, program.scratch()), "transition device"); }, 10s))
      << "the shot's layout: " << bar;
  program.atRest();
  shoot("desktop-recipe-run-placed", g);

  // A real Ctrl+Z on the window, where the focus went back: the whole recipe is off.
  const std::string focused = testing::hands::windowName(testing::hands::focusedWindow());
  program.key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return savedEdit(program.project()) == *before; }, 20s))
      << "Ctrl+Z, the focus on \"" << focused << "\", left " << readFile(program.project() / "edit.json");
  EXPECT_EQ(readFile(program.project() / "edit.json").find("assets/generated-"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return (grey = sceneGreyShare(player)) < greyBefore + 0.05; }, 10s))
      << "the player still shows the scene: grey " << grey;
  EXPECT_TRUE(waitFor([&] { return saidIn(bar = saysOnScreen(shotBar, program.scratch()), "bubble"); }, 10s))
      << "the shot's layout: " << bar;
  EXPECT_FALSE(saidIn(bar, "device")) << bar;
  program.atRest();
  shoot("desktop-recipe-run-undone", g);
}

}  // namespace
}  // namespace brevanto
