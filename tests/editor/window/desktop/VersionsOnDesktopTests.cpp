// `brevanto PROJECT.brevn` on a desktop session of its own, its Versions menu driven
// with the pointer as a person would: a style version's submenu and its rating alert;
// the instant versions card while a run from that menu waits on a stand-in for the
// language model on this computer, then offering and watching a version; and an
// outside agent's edit session card beside the instant versions card, opened over
// the running program's agent server. Screenshots go to <build>/screenshots.
#include "EditorPanels.h"
#include "editor/VersionsMenuModel.h"

namespace brevanto {
namespace {

// The program's toolbar, its menus below the toolbar's left half and the player
// under them, where the cards sit.
struct VersionsAreas {
  explicit VersionsAreas(const Geometry& g)
      : toolbar{g.x, g.y, g.width, kPanelTop},
        menus{g.x, g.y, 760, 420},
        player{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop - 240} {}
  Geometry toolbar, menus, player;
};

// Opens the toolbar's Versions menu.
void openVersionsMenu(PanelProgram& program, const VersionsAreas& at) {
  program.key("Escape");
  const auto versions = findOnScreen(at.toolbar, "versions", program.scratch(), false, 11);
  ASSERT_TRUE(versions) << saysOnScreen(at.toolbar, program.scratch());
  clickScreen(program, *versions);
}

TEST(VersionsMenuOnDesktop, AStyleVersionHasASubmenuWhoseRatingAlertAsksAboutTheStyle) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // A version tried in a style, as try_style leaves one; saved at a fixed moment, since
  // tesseract's reading of the menu row, time and all, varies with the clock.
  EditVersion::save(EditDocument::decode(readFile(program.project() / "edit.json")), "Style \u00b7 Calm",
                    program.project(), std::nullopt, std::chrono::system_clock::from_time_t(1780999200));
  ASSERT_TRUE(program.open()) << program.errors();
  const VersionsAreas at(program.window());

  openVersionsMenu(program, at);
  const std::string menu = saysOnScreen(at.menus, scratch.path());
  EXPECT_NE(menu.find("make instant versions"), std::string::npos) << menu;
  EXPECT_NE(menu.find("teach a style"), std::string::npos) << menu;
  auto style = findOnScreen(at.menus, "calm", scratch.path(), false, 11);
  if (!style) style = findOnScreen(at.menus, "calm", scratch.path());
  ASSERT_TRUE(style) << menu;
  testing::hands::moveTo(*style);
  // The version's submenu, with its Rate entry.
  std::optional<std::pair<int, int>> rate;
  waitFor([&] { return (rate = findOnScreen(at.menus, "rate", scratch.path(), false, 11)).has_value(); }, 10s);
  shoot("desktop-versions-menu-style-version", at.menus);
  ASSERT_TRUE(rate) << saysOnScreen(at.menus, scratch.path());
  clickScreen(program, *rate);
  const auto alert = testing::waitForWindow("How is this take in its style?", 10s);
  ASSERT_TRUE(alert) << "no rating alert";
  std::string asked;
  Geometry rating;
  EXPECT_TRUE(waitFor(
      [&] {
        rating = testing::windowGeometry(*alert);
        asked = saysOnScreen(rating, scratch.path());
        return asked.find("your words go into the style") != std::string::npos;
      },
      10s))
      << asked;
  shoot("desktop-versions-rating-alert", rating);
  program.key("Escape");
}

// A new person teaches a style from two videos picked in the file dialog (its path
// typed, as a person may), names it, and finds its version of this take in the
// menu; then rates that version with a comment, which the style keeps.
TEST(VersionsMenuOnDesktop, AStyleTaughtFromTwoVideosIsTriedOnTheTakeAndRated) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  // The take sits in the library, where try_style looks for the latest takes.
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home / "Videos");
  PanelProgram program(scratch.path(), {}, BV_PROGRAM, fs::weakly_canonical(home / "Videos") / "Brevanto");
  const fs::path examples = scratch.path() / "Examples";
  fs::create_directories(examples);
  for (const char* name : {"one.mp4", "two.mp4"})
    testing::runTool({"ffmpeg",
                      "-v",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "color=c=0xb0b0b0:s=640x360:d=2:r=30",
                      "-f",
                      "lavfi",
                      "-i",
                      "color=c=0x404040:s=640x360:d=2:r=30",
                      "-f",
                      "lavfi",
                      "-i",
                      "color=c=0xe0e0e0:s=640x360:d=2:r=30",
                      "-filter_complex",
                      "[0][1][2]concat=n=3:v=1:a=0,drawtext=text='big bold words':fontsize=40:fontcolor=black:"
                      "box=1:boxborderw=8:boxcolor=white:x=(w-tw)/2:y=h*0.8,format=yuv420p",
                      "-c:v",
                      "libx264",
                      (examples / name).string()});
  ASSERT_TRUE(program.open()) << program.errors();
  const VersionsAreas at(program.window());

  openVersionsMenu(program, at);
  const auto teach = findOnScreen(at.menus, "teach", scratch.path(), false, 11);
  ASSERT_TRUE(teach) << saysOnScreen(at.menus, scratch.path());
  clickScreen(program, *teach);
  const auto picker = testing::waitForWindow(std::string(VersionsMenuModel::kPickMessage), 20s);
  ASSERT_TRUE(picker) << "no file dialog";
  shoot("desktop-versions-teach-picker", testing::windowGeometry(*picker));
  // The folder first, then both files in it.
  program.type(examples.string());
  program.key("Return");
  program.handled();
  program.type("\"one.mp4\" \"two.mp4\"");
  program.key("Return");
  const auto named = testing::waitForWindow(std::string(VersionsMenuModel::kStyleTitle), 20s);
  ASSERT_TRUE(named) << "no naming alert after picking two videos";
  program.type("Fast tech");
  shoot("desktop-versions-teach-name", testing::windowGeometry(*named));
  program.key("Return");

  const std::string versionName = "Style \u00b7 Fast tech";
  std::optional<EditVersion> tried;
  EXPECT_TRUE(waitFor(
      [&] {
        for (const auto& v : EditVersion::list(program.project()))
          if (v.name == versionName) tried = v;
        return tried.has_value();
      },
      90s))
      << program.errors();
  ASSERT_TRUE(tried);
  const fs::path style = home / ".local/share/Brevanto/skills/style-fast-tech";
  EXPECT_TRUE(fs::is_regular_file(style / "SKILL.md"));

  // The version is in the menu, with its Rate entry.
  openVersionsMenu(program, at);
  std::optional<std::pair<int, int>> fast;
  waitFor([&] { return (fast = findOnScreen(at.menus, "fast", scratch.path(), false, 11)).has_value(); }, 10s);
  shoot("desktop-versions-menu-taught-style", at.menus);
  ASSERT_TRUE(fast) << saysOnScreen(at.menus, scratch.path());
  testing::hands::moveTo(*fast);
  std::optional<std::pair<int, int>> rate;
  waitFor([&] { return (rate = findOnScreen(at.menus, "rate", scratch.path(), false, 11)).has_value(); }, 10s);
  ASSERT_TRUE(rate) << saysOnScreen(at.menus, scratch.path());
  clickScreen(program, *rate);
  const auto alert = testing::waitForWindow(std::string(VersionsMenuModel::kRateTitle), 10s);
  ASSERT_TRUE(alert) << "no rating alert";
  program.type("Too choppy");
  shoot("desktop-versions-rating-comment", testing::windowGeometry(*alert));
  // From the comment to the first answer, "Great", by the keys.
  program.key("Tab");
  program.key("space");
  std::string kept;
  EXPECT_TRUE(waitFor(
      [&] {
        kept = fs::exists(style / "style.json") ? readFile(style / "style.json") : "";
        return kept.find("Too choppy") != std::string::npos;
      },
      30s))
      << kept;
  EXPECT_NE(kept.find("\"rating\": 5"), std::string::npos) << kept;
}

// Made from the menu: the card shows the run's work, offers the three versions, then
// watches the one picked.
TEST(VersionsMenuOnDesktop, InstantVersionsShowTheirWorkThenOfferThreeAndWatchTheOnePicked) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  // The model on this computer thinks a while over the take's moments, as one does;
  // the run waits for it, and the card shows its progress meanwhile.
  testing::SseStandIn model;
  testing::SseFixture moments = testing::SseFixture::chatAnswer(
      R"({"hookSentence": 2, "keyPhrases": [{"sentence": 3, "words": "round bubble"}], "mentions": [],)"
      R"( "sectionStarts": [4]})");
  moments.stallAt = 1;  // the answer begins, then a pause
  moments.stall = 8s;
  // The reaction stickers of Kinetic and Story ask it too: none of them.
  model.script({moments, testing::SseFixture::chatAnswer(R"({"picks": []})")});
  const auto useModel = program.command({"llm", "use", "thisMac", "--base-url", model.address("/v1")});
  ASSERT_EQ(useModel.status, 0) << useModel.err;
  ASSERT_TRUE(program.open()) << program.errors();
  const VersionsAreas at(program.window());
  const Geometry& player = at.player;

  openVersionsMenu(program, at);
  const auto make = findOnScreen(at.menus, "make", scratch.path(), false, 11);
  ASSERT_TRUE(make) << saysOnScreen(at.menus, scratch.path());
  clickScreen(program, *make);
  std::string says;
  // Whether the player comes to say the phrase within the limit; `says` holds what it said.
  const auto playerSays = [&](const std::string& phrase, std::chrono::seconds limit) {
    return waitFor(
        [&] {
          says = saysOnScreen(player, scratch.path());
          return says.find(phrase) != std::string::npos;
        },
        limit);
  };
  // The capsule's small words over the footage are read as scattered words.
  std::optional<std::pair<int, int>> making;
  EXPECT_TRUE(
      waitFor([&] { return (making = findOnScreen(player, "making", scratch.path(), false, 11)).has_value(); }, 6s));
  // Its fade ends with its words at rest (the bar beside them moves on).
  if (making) program.atRest({making->first - 30, making->second - 12, 200, 24});
  shoot("desktop-instant-versions-capsule", player);
  // The card's own line, which the capsule never says.
  EXPECT_TRUE(playerSays("click one to watch", 60s)) << says;
  EXPECT_NE(says.find("three versions of this take"), std::string::npos) << says;
  // Asked once for the moments, then for each sticker style.
  ASSERT_FALSE(model.requests().empty());
  EXPECT_NE(model.requests()[0].body.find("You pick moments"), std::string::npos);
  program.atRest(player);  // the card's fade
  shoot("desktop-instant-versions-offering", player);
  for (const char* kind : {"clean", "kinetic", "story"}) EXPECT_NE(says.find(kind), std::string::npos) << says;
  const auto kinetic = findOnScreen(player, "kinetic", scratch.path(), false, 11);
  ASSERT_TRUE(kinetic) << says;
  clickScreen(program, *kinetic);
  EXPECT_TRUE(playerSays("watching", 10s)) << says;
  shoot("desktop-instant-versions-watching", player);
  EXPECT_TRUE(saidIn(says, "back to my edit")) << says;
}

// A new person condenses the take from the Versions menu: the alert asks for the
// minutes, the condensed version is saved and becomes the edit (one undo step), and
// the menu lists it among the saved versions.
TEST(VersionsMenuOnDesktop, CondenseSavesTheVersionAndMakesItTheEdit) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  const EditDocument before = savedEdit(program.project());
  ASSERT_TRUE(program.open()) << program.errors();
  const VersionsAreas at(program.window());

  openVersionsMenu(program, at);
  auto condense = findOnScreen(at.menus, "condense", scratch.path(), false, 11);
  if (!condense) condense = findOnScreen(at.menus, "condense", scratch.path());
  ASSERT_TRUE(condense) << saysOnScreen(at.menus, scratch.path());
  shoot("desktop-versions-condense-item", at.menus);
  clickScreen(program, *condense);
  const auto alert = testing::waitForWindow(std::string(VersionsMenuModel::kCondenseTitle), 10s);
  ASSERT_TRUE(alert) << "no minutes alert";
  const Geometry asking = testing::windowGeometry(*alert);
  program.atRest(asking, 3s);
  shoot("desktop-versions-condense-alert", asking);
  program.key("ctrl+a");
  program.type("1");
  program.key("Return");

  const std::string name = "Condensed \u00b7 1 min";
  std::optional<EditVersion> saved;
  ASSERT_TRUE(waitFor(
      [&] {
        for (auto& v : EditVersion::list(program.project()))
          if (v.name == name) saved = v;
        return saved.has_value();
      },
      60s))
      << "no version " << name << "; the program said: " << program.errors();
  std::optional<EditDocument> edit;
  ASSERT_TRUE(waitFor(
      [&] {
        edit = settledEdit(program.project());
        return edit && edit->timeline != before.timeline;
      },
      30s))
      << "the condensed version becomes the edit";
  EXPECT_EQ(edit->timeline.durationMs(), saved->document.timeline.durationMs());
  EXPECT_LT(edit->timeline.durationMs(), before.timeline.durationMs()) << "the clean-up took the pauses out";

  openVersionsMenu(program, at);
  std::string menu;
  EXPECT_TRUE(waitFor(
      [&] {
        menu = saysOnScreen(at.menus, scratch.path());
        return menu.find("condensed") != std::string::npos;
      },
      10s))
      << menu;
  shoot("desktop-versions-condensed-listed", at.menus);
  program.key("Escape");
  // One undo step takes the condensed edit back.
  program.key("Escape");
  program.key("ctrl+z");
  EXPECT_TRUE(waitFor(
      [&] {
        const auto now = settledEdit(program.project());
        return now && now->timeline == before.timeline;
      },
      20s));
}

TEST(AgentSessionOnDesktop, AnAgentsEditSessionCardStandsBesideTheInstantVersionsCardUntilDiscarded) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  // A keyring keeps the agent server's passcode, so that `brevanto agents` gives the
  // running program's; the server listens on a port of the test's own.
  PrivateKeyring keyring(scratch.path() / "keyring", home);
  ASSERT_TRUE(keyring.ready());
  const int port = freePort();
  ASSERT_GT(port, 0);
  fs::create_directories(home / ".config/Brevanto");
  writeFileAtomically(home / ".config/Brevanto/Brevanto.conf",
                      "[General]\nagentServer.port=" + std::to_string(port) + "\n");
  PanelProgram program(scratch.path(), {keyring.variable()});
  makeMedia(scratch.path());
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};
  const Geometry menus{g.x, g.y, 760, 420};
  const Geometry player{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop - 240};
  // The session card stands right of the instant versions card, at the player's foot.
  const Geometry corner{player.x + 580, player.y + player.height - 140, player.width - 580, 140};
  std::string says;
  // Whether that part of the player comes to say one of the phrases within the limit.
  const auto playerSays = [&](const std::vector<std::string>& phrases, std::chrono::seconds limit,
                              const Geometry& area) {
    return waitFor(
        [&] {
          says = saysOnScreen(area, scratch.path());
          return std::ranges::any_of(phrases, [&](const std::string& p) { return saidIn(says, p); });
        },
        limit);
  };

  // The instant versions, made from the Versions menu.
  const auto versions = findOnScreen(toolbar, "versions", scratch.path(), false, 11);
  ASSERT_TRUE(versions) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *versions);
  const auto make = findOnScreen(menus, "make", scratch.path(), false, 11);
  ASSERT_TRUE(make) << saysOnScreen(menus, scratch.path());
  clickScreen(program, *make);
  ASSERT_TRUE(playerSays({"three versions of this take"}, 60s, player)) << says;

  // An outside agent opens a session on the project and adds music to its draft,
  // over the running program's own agent server.
  const auto agents = program.command({"agents"});
  const auto at = agents.out.find("/mcp/");
  ASSERT_NE(at, std::string::npos) << agents.out << agents.err;
  const std::string passcode = agents.out.substr(at + 5, 48);
  const auto call = [&](const std::string& tool, Json arguments) {
    arguments["project"] = program.project().string();
    const auto run =
        testing::runCommand({"curl", "-sS", "-m", "60", "-X", "POST", "-H", "Authorization: Bearer " + passcode, "-H",
                             "Content-Type: application/json", "--data-binary", arguments.dump(),
                             "http://127.0.0.1:" + std::to_string(port) + "/tools/" + tool});
    return run.out;
  };
  const std::string begun = call("begin_edit_session", {{"title", "Music under the talk"}, {"agent", "Claude"}});
  ASSERT_NE(begun.find("\"ok\":true"), std::string::npos) << begun;
  EXPECT_TRUE(playerSays({"not applied", "discard", "music under"}, 10s, corner)) << says;
  const std::string added = call("add_music", {{"file", (scratch.path() / "ding.wav").string()}});
  ASSERT_NE(added.find("\"ok\":true"), std::string::npos) << added;
  EXPECT_TRUE(playerSays({"1 step"}, 10s, corner)) << says;
  program.atRest(player);  // the card's spring
  shoot("desktop-session-card-beside-instant-versions", player);
  for (const char* shown : {"music under the talk", "claude", "discard", "added music"})
    EXPECT_TRUE(saidIn(says, shown)) << shown << " in: " << says;
  const std::string offered = saysOnScreen(player, scratch.path());
  for (const char* kind : {"clean", "kinetic", "story"}) EXPECT_NE(offered.find(kind), std::string::npos) << offered;

  // Discard takes the card away at once and leaves the project as it was.
  // Read in both of tesseract's layouts until one finds the button's word.
  std::optional<std::pair<int, int>> discard;
  waitFor(
      [&] {
        for (const int layout : {6, 11})
          if (!discard) discard = findOnScreen(corner, "discard", scratch.path(), false, layout);
        return discard.has_value();
      },
      5s);
  ASSERT_TRUE(discard) << says;
  clickScreen(program, *discard);
  EXPECT_TRUE(
      waitFor([&] { return saysOnScreen(player, scratch.path()).find("not applied") == std::string::npos; }, 5s));
  EXPECT_EQ(readFile(program.project() / "edit.json").find("ding.wav"), std::string::npos)
      << "the draft reached the project";
}

}  // namespace
}  // namespace brevanto
