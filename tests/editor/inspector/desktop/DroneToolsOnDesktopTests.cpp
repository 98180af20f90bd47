// Drone footage as a new person meets it, on a desktop session of its own: the
// script-made card (tests/fixtures/drone/make.sh) imported with `brevanto tool
// import_drone_clips` as new projects, the first opened in the editor and its drone
// look taken off by the tool while it is open, the player's picture changing with
// it; then the example project open, the card's 60 fps clip imported into it, its
// colour matched to the camera and its reveal slowed by the tools; each change one
// step that a real Ctrl+Z on the window takes back in edit.json. The clip's Drone
// section in the inspector, clicked as a person would, then makes the same colour
// match and the same ramp as the tools did, each also one Ctrl+Z. The whole window
// and the panel are photographed at each step into <build>/screenshots.
#include "InspectorOnDesktop.h"

#include <cstdlib>
#include <set>

#include "model/edit/EditDocument.h"

namespace brevanto {
namespace {

// Where the save bar shows the notice of a change another program made: the strip of
// the window under its toolbar, from its left edge.
constexpr int kNoticeTop = 40, kNoticeHeight = 110;
constexpr int kDismissFromRight = 21;
constexpr std::string_view kTakenIn = "the edit was changed by another program";

Json savedEdit(const fs::path& project) {
  try {
    return parseJson(readFile(project / "edit.json"));
  } catch (const std::exception&) {
    return Json();  // between a save's write and its rename: read again
  }
}

// The edit as the program reads it: what a file holds, defaults filled in and the
// way its fields are written aside; none when it does not decode.
std::optional<EditDocument> decoded(const Json& edit) {
  try {
    return EditDocument::decode(edit.dump());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The saved edit's item with this id, null when it has none.
Json itemIn(Json edit, const std::string& id) {
  if (!edit.is_object() || !edit.contains("timeline")) return nullptr;
  for (Json& track : edit["timeline"].value("tracks", Json::array()))
    for (Json& item : track.value("items", Json::array()))
      if (item.value("id", std::string()) == id) return item;
  return nullptr;
}

// A field of an item's JSON by its path ("/grade/match"), null when it is missing.
Json fieldOf(const Json& item, const std::string& path) {
  const Json::json_pointer at(path);
  return item.is_object() && item.contains(at) ? item.at(at) : Json();
}

// The top-level fields where two edits differ as written, each as it is now and as
// it was, for a failure's message.
std::string differences(const Json& now, const Json& was) {
  std::string out;
  const auto shown = [](const Json& edit, const std::string& key) {
    const std::string text = edit.contains(key) ? edit.at(key).dump() : "(none)";
    return text.size() > 400 ? text.substr(0, 400) + "\u2026" : text;
  };
  std::set<std::string> keys;
  for (const Json* edit : {&now, &was})
    if (edit->is_object())
      for (const auto& [key, value] : edit->items()) keys.insert(key);
  for (const std::string& key : keys)
    if (now.contains(key) != was.contains(key) || (now.contains(key) && now.at(key) != was.at(key)))
      out += "\n  " + key + " now " + shown(now, key) + "\n  " + key + " was " + shown(was, key);
  return out.empty() ? " nothing" : out;
}

// How far apart two grabs of the same place are: the mean difference of their
// channels, 0 to 255.
double apart(const testing::ScreenPixels& a, const testing::ScreenPixels& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) sum += std::abs(int(a.pixels[i] >> shift & 0xff) - int(b.pixels[i] >> shift & 0xff));
  return sum / (3.0 * double(a.pixels.size()));
}

class DroneToolsWindow {
 public:
  explicit DroneToolsWindow(InspectorProgram& program) : program_(program) {}

  void shoot(const std::string& name) const {
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / ("drone-tools-desktop-" + name + ".png");
    fs::create_directories(png.parent_path());
    testing::grabScreenAtRest(program_.window(), png, program_.windowId());
  }
  Json edit() const { return savedEdit(program_.project()); }
  // The player's picture: the window's left part under the toolbar.
  testing::ScreenPixels player() const {
    const Geometry& g = program_.window();
    return testing::grabPixels({g.x + 40, g.y + 90, g.width - 480, g.height - 400});
  }
  // Waits until the saved edit holds what `holds` looks for.
  bool saved(const std::function<bool(const Json&)>& holds) const {
    return waitFor([&] { return holds(edit()); }, 30s);
  }

  // The words of the strip under the toolbar, in window coordinates.
  std::vector<testing::OcrWord> noticeWords() const {
    const Geometry& g = program_.window();
    const fs::path png = program_.scratch() / "notice.png";
    testing::grabScreen({g.x, g.y + kNoticeTop, g.width, kNoticeHeight}, png);
    std::vector<testing::OcrWord> read = testing::readWords(png);
    for (auto& w : read) w.top += kNoticeTop;
    return read;
  }
  // The editor took in what another program saved: its save bar says so. Shot, then
  // dismissed with its button, so that the panels are where they were.
  bool tookIn(const std::string& shot) {
    std::optional<testing::OcrWord> changed;
    const bool said = waitFor(
        [&] {
          const auto read = noticeWords();
          if (InspectorProgram::saying(read).find(kTakenIn) == std::string::npos) return false;
          for (const auto& w : read)
            if (testing::comparable(w.text) == "changed") changed = w;
          return changed.has_value();
        },
        30s);
    shoot(shot);
    if (!said) return false;
    program_.click(program_.window().width - kDismissFromRight, changed->top + changed->height / 2);
    return waitFor([&] { return InspectorProgram::saying(noticeWords()).find(kTakenIn) == std::string::npos; }, 10s);
  }
  // One real Ctrl+Z on the window, and the saved edit is `before` again, field by field.
  ::testing::AssertionResult undoneTo(const Json& before) {
    program_.key("ctrl+z");
    if (waitFor([&] { return decoded(edit()) == decoded(before); }, 15s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after Ctrl+Z the saved edit differs in" << differences(edit(), before);
  }
  ::testing::AssertionResult redoneTo(const Json& after) {
    program_.key("ctrl+shift+z");
    if (waitFor([&] { return decoded(edit()) == decoded(after); }, 15s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after Ctrl+Shift+Z the saved edit differs in"
                                         << differences(edit(), after);
  }

 private:
  InspectorProgram& program_;
};

TEST(DroneToolsOnDesktop, AnImportedProjectOpensEachToolChangeIsOneCtrlZAndTheInspectorMatchesTheTools) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  InspectorProgram program{scratch.path()};
  DroneToolsWindow window(program);
  const fs::path example = program.project();
  const fs::path made = scratch.path() / "made";
  testing::runTool({BV_SOURCE_DIR "/tests/fixtures/drone/make.sh", made.string()});
  const fs::path card = made / "Card";

  // The card becomes a project per clip, in the library, from the shell.
  const testing::ProgramRun imported =
      program.command({"tool", "import_drone_clips", Json{{"files", {card.string()}}}.dump()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const Json projects = parseJson(imported.out).at("imported");
  ASSERT_EQ(projects.size(), 2u) << imported.out;
  const fs::path library = program.home() / "Videos" / "Brevanto";
  EXPECT_EQ(projects[0].value("project", ""), (library / "DJI_0001.brevn").string()) << imported.out;
  EXPECT_EQ(projects[0].value("profile", ""), "d-log-m");
  EXPECT_EQ(projects[0].value("converted", ""), "approximate D-Log M \u2192 Rec. 709");
  const fs::path drone = library / "DJI_0001.brevn";

  // It opens in the editor, in the D-Log M look the import gave it.
  program.setProject(drone);
  ASSERT_TRUE(program.open()) << "the imported project did not open; the program said:\n" << program.errors();
  window.shoot("1-imported-open");
  const Json looked = window.edit();
  EXPECT_EQ(fieldOf(looked, "/grade/inputCurve"), "d-log-m-approx") << looked.dump();
  const testing::ScreenPixels inItsLook = window.player();

  // The drone look taken off by the tool while the window shows it; one Ctrl+Z.
  const Json off = program.tool("apply_drone_look", {{"off", true}});
  EXPECT_EQ(fieldOf(off, "/applied/0/conversion"), "drone look removed") << off.dump();
  ASSERT_TRUE(window.tookIn("2-look-off")) << "the open editor never took the change in";
  EXPECT_EQ(fieldOf(window.edit(), "/grade/inputCurve"), Json()) << window.edit().dump();
  EXPECT_TRUE(waitFor([&] { return apart(window.player(), inItsLook) > 1; }, 10s))
      << "the picture looks the same without the drone look";
  EXPECT_TRUE(window.undoneTo(looked));
  EXPECT_TRUE(waitFor([&] { return apart(window.player(), inItsLook) < 0.2; }, 10s))
      << "the picture did not come back to its look: " << apart(window.player(), inItsLook) << " apart";
  window.shoot("3-look-off-undone");
  program.stop();

  // The example project, with its camera, open; the 60 fps clip imported into it.
  program.setProject(example);
  ASSERT_TRUE(program.open()) << "the example project did not open; the program said:\n" << program.errors();
  const Json plain = window.edit();
  const Json into = program.tool(
      "import_drone_clips", {{"files", {(card / "DCIM" / "100MEDIA" / "DJI_0002.MP4").string()}}, {"output_ms", 0}});
  ASSERT_TRUE(fieldOf(into, "/imported/0/clip").is_string()) << into.dump();
  const std::string clip = fieldOf(into, "/imported/0/clip").get<std::string>();
  ASSERT_TRUE(window.tookIn("4-clip-imported")) << into.dump();
  const Json withClip = window.edit();
  ASSERT_TRUE(itemIn(withClip, clip).is_object()) << into.dump();
  EXPECT_TRUE(window.undoneTo(plain));
  EXPECT_TRUE(window.redoneTo(withClip));

  // The colour matched to the camera by the tool; one Ctrl+Z.
  const Json matched = program.tool("apply_drone_look", {{"clip", clip}});
  ASSERT_TRUE(window.tookIn("5-tool-matched")) << matched.dump();
  const Json toolMatch = fieldOf(itemIn(window.edit(), clip), "/grade/match");
  ASSERT_TRUE(toolMatch.is_object()) << matched.dump();
  EXPECT_TRUE(window.undoneTo(withClip));

  // The reveal slowed by the tool; one Ctrl+Z.
  const Json slowed = program.tool("set_clip_speed", {{"clip", clip}, {"ramp", "reveal"}});
  ASSERT_TRUE(window.tookIn("6-tool-reveal")) << slowed.dump();
  const Json toolRamped = itemIn(window.edit(), clip);
  ASSERT_TRUE(fieldOf(toolRamped, "/ramp").is_object()) << slowed.dump();
  EXPECT_EQ(fieldOf(toolRamped, "/ramp/holdMs"), fieldOf(slowed, "/ramp/hold_ms")) << slowed.dump();
  EXPECT_TRUE(window.undoneTo(withClip));

  // The clip selected with the pointer, the inspector on the Style tab at its Drone section.
  const Geometry& g = program.window();
  program.click(kClipX, g.height - kOverlayLaneFromBottom);
  program.click(g.width - kStyleTabFromRight, kTabsY);
  ASSERT_TRUE(waitFor([&] { return program.says().find("speed 1") != std::string::npos; }, 10s))
      << "no speed row for the selected clip; the panel says: " << program.says();
  ASSERT_TRUE(program.scrollTo("down on the reveal", "fade out", true, 3))
      << "no Drone section for the selected clip; the panel says: " << program.says();
  program.photograph("drone-tools-desktop-7-section");

  // Its colour match: the tool's, to the last digit; one Ctrl+Z.
  ASSERT_TRUE(program.clickWord("match"));
  ASSERT_TRUE(window.saved([&](const Json& e) { return fieldOf(itemIn(e, clip), "/grade/match").is_object(); }))
      << "the inspector's match never reached edit.json; the panel says: " << program.says();
  EXPECT_EQ(fieldOf(itemIn(window.edit(), clip), "/grade/match"), toolMatch);
  program.photograph("drone-tools-desktop-8-section-matched");
  window.shoot("8-matched");
  EXPECT_TRUE(window.undoneTo(withClip));

  // Its slow reveal: the tool's ramp and length; one Ctrl+Z.
  ASSERT_TRUE(program.clickWord("reveal"));
  ASSERT_TRUE(window.saved([&](const Json& e) { return fieldOf(itemIn(e, clip), "/ramp").is_object(); }))
      << "the inspector's ramp never reached edit.json; the panel says: " << program.says();
  const Json ramped = itemIn(window.edit(), clip);
  EXPECT_EQ(fieldOf(ramped, "/ramp"), fieldOf(toolRamped, "/ramp"));
  EXPECT_EQ(fieldOf(ramped, "/durationMs"), fieldOf(toolRamped, "/durationMs"));
  EXPECT_EQ(fieldOf(ramped, "/speed"), fieldOf(toolRamped, "/speed"));
  ASSERT_TRUE(waitFor(
      [&] {
        return program.says().find("the reveal at") != std::string::npos ||
               program.says().find("no clear reveal") != std::string::npos;
      },
      10s))
      << program.says();
  program.photograph("drone-tools-desktop-9-section-ramped");
  window.shoot("9-ramped");
  EXPECT_TRUE(window.undoneTo(withClip));
  window.shoot("10-ramp-undone");
}

// One of the person's drone projects placed into the example project while it is
// open: the aerial plays in the player over the cut, then its reframe and its
// flight-log graphics each come off with one Ctrl+Z, and the aerial with another.
TEST(DroneToolsOnDesktop, APlacedAerialPlaysAndItsReframeAndOverlaysComeOffOneCtrlZEach) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  InspectorProgram program{scratch.path()};
  DroneToolsWindow window(program);
  const fs::path made = scratch.path() / "made";
  testing::runTool({BV_SOURCE_DIR "/tests/fixtures/drone/make.sh", made.string()});
  const testing::ProgramRun imported =
      program.command({"tool", "import_drone_clips", Json{{"files", {(made / "Card").string()}}}.dump()});
  ASSERT_EQ(imported.status, 0) << imported.err;

  ASSERT_TRUE(program.open()) << "the example project did not open; the program said:\n" << program.errors();
  const Json plain = window.edit();
  const testing::ScreenPixels before = window.player();
  const Json placed =
      program.tool("add_drone_clip", {{"move", "rise-reveal"}, {"output_ms", 0}, {"duration_ms", 4000}});
  ASSERT_TRUE(fieldOf(placed, "/clip").is_string()) << placed.dump();
  const std::string clip = fieldOf(placed, "/clip").get<std::string>();
  ASSERT_TRUE(window.tookIn("11-aerial-placed")) << placed.dump();
  const Json withAerial = window.edit();
  ASSERT_TRUE(itemIn(withAerial, clip).is_object()) << placed.dump();
  EXPECT_EQ(fieldOf(itemIn(withAerial, clip), "/file"), "assets/drone-DJI_0002.mov");
  EXPECT_TRUE(waitFor([&] { return apart(window.player(), before) > 1; }, 10s))
      << "the player does not show the aerial over the cut";
  window.shoot("12-aerial-in-player");

  const Json framed = program.tool("reframe_aerial", {{"clip", clip}, {"follow", "center"}, {"level", false}});
  ASSERT_TRUE(window.tookIn("13-reframed")) << framed.dump();
  EXPECT_EQ(fieldOf(itemIn(window.edit(), clip), "/aerial/follow"), "center") << framed.dump();
  EXPECT_TRUE(window.undoneTo(withAerial));

  const Json overlay = program.tool("drone_overlay", {{"clip", clip}, {"show", {"place", "altitude", "map"}}});
  ASSERT_EQ(fieldOf(overlay, "/added").size(), 2u) << overlay.dump();
  ASSERT_TRUE(window.tookIn("14-overlays")) << overlay.dump();
  const std::string third = fieldOf(overlay, "/added/0/id").get<std::string>();
  const std::string map = fieldOf(overlay, "/added/1/id").get<std::string>();
  ASSERT_TRUE(window.saved([&](const Json& e) { return itemIn(e, map).is_object() && itemIn(e, third).is_object(); }))
      << overlay.dump();
  window.shoot("15-overlays-shown");
  // The open editor takes in what the call saved as one change: one Ctrl+Z takes both.
  EXPECT_TRUE(window.undoneTo(withAerial)) << "one Ctrl+Z takes the call's graphics away";
  window.shoot("16-overlays-undone");
  EXPECT_TRUE(window.undoneTo(plain)) << "another takes the aerial";
  window.shoot("17-all-undone");
}

}  // namespace
}  // namespace brevanto
