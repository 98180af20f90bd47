// `brevanto PROJECT.brevn` on a desktop session of its own, with the ElevenLabs and
// Sarvam keys stored and one stand-in of both services: the toolbar's Voice menu is
// opened with the pointer, as a new user would, and its Studio Voice, Clone My
// Voice and Sound Effect… items each run their tool on the project and show what
// came of it. Screenshots go to <build>/screenshots.
#include "EditorPanels.h"

namespace brevanto {
namespace {

class VoiceMenuOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    const auto [eleven, sarvam] = voices.with([](testing::VoiceStandIn& v) {
      return std::pair{v.elevenLabsURL(), v.sarvamURL()};
    });
    fs::create_directories(test.home / ".config/Brevanto");
    // The person confirmed once already that the voice to clone is their own.
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf", "[General]\nvoice.elevenLabs.baseURL=" + eleven +
                                                                          "\nvoice.sarvam.baseURL=" + sarvam +
                                                                          "\ndub.cloneConsent=true\n");
  }

  // Opens the toolbar's Voice menu and picks the item whose first word is `item`.
  void pick(const std::string& item, const std::string& shot) {
    const Geometry& g = program.window();
    // The edit tools' strip lies left of the side panel, under the player.
    const Geometry tools{g.x, g.y + kPanelTop, g.width - kPanelWidth, g.height - kPanelTop};
    program.key("Escape");
    const auto voice = findOnScreen(tools, "voice", scratch.path(), false, 11);
    shoot("desktop-voice-strip", tools);
    ASSERT_TRUE(voice) << saysOnScreen(tools, scratch.path());
    clickScreen(program, *voice);
    const Geometry menus{g.x, g.y, g.width, g.height};
    std::optional<std::pair<int, int>> at;
    waitFor([&] { return (at = findOnScreen(menus, item, scratch.path(), false, 11)).has_value(); }, 10s);
    shoot(shot, menus);
    ASSERT_TRUE(at) << saysOnScreen(menus, scratch.path());
    clickScreen(program, *at);
  }

  std::string edit() const {
    try {
      return readFile(program.project() / "edit.json");
    } catch (const std::exception&) {
      return {};
    }
  }

  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  StandInThread voices;
  PanelProgram program{scratch.path(), {test.keyring.variable()}};
};

TEST_F(VoiceMenuOnDesktop, EachVoiceItemRunsItsToolOnTheOpenProjectAndSaysWhatCameOfIt) {
  ASSERT_EQ(program.command({"voice", "key", "elevenlabs"}, "stand-in-key").status, 0);
  ASSERT_EQ(program.command({"voice", "key", "sarvam"}, "stand-in-key").status, 0);
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();

  // Studio Voice: the isolated voice in place of the microphone, voice clean-up on.
  pick("studio", "desktop-voice-menu");
  EXPECT_TRUE(waitFor(
      [&] { return fs::exists(program.project() / "mic-clean.caf") && saidIn(edit(), "\"voiceCleanup\":true"); }, 60s))
      << program.errors();
  program.atRest();
  shoot("desktop-voice-studio-voice", g);
  EXPECT_EQ(voices.with([](testing::VoiceStandIn& v) { return v.requestsTo("audio-isolation").size(); }), 1u);

  // Clone My Voice: the microphone goes up and the clone's id is kept.
  pick("clone", "desktop-voice-menu-clone");
  EXPECT_TRUE(waitFor(
      [&] { return voices.with([](testing::VoiceStandIn& v) { return v.requestsTo("voices/add").size(); }) == 1; },
      60s))
      << program.errors();
  const fs::path settings = test.home / ".config/Brevanto/Brevanto.conf";
  EXPECT_TRUE(waitFor([&] { return readFile(settings).find("clone-1") != std::string::npos; }, 30s));
  program.atRest();
  shoot("desktop-voice-cloned", g);

  // Sound Effect…: the sheet asks for the sound, and the sound lands in the edit.
  pick("sound", "desktop-voice-menu-sound");
  ASSERT_TRUE(program.atRest());
  program.type("soft whoosh");
  shoot("desktop-voice-sound-sheet", g);
  // Make It stands beside the sheet's Cancel.
  const auto cancel = findOnScreen(g, "cancel", scratch.path(), true, 11);
  ASSERT_TRUE(cancel) << saysOnScreen(g, scratch.path());
  const Geometry sheet{cancel->first - 260, cancel->second - 180, 420, 210};
  shoot("desktop-voice-sound-buttons", sheet);
  // The sheet's small button text reads badly on its own; the button lies one
  // button's width right of Cancel when it is not read.
  const auto make = findOnScreen(sheet, "make", scratch.path(), false, 6);
  clickScreen(program, make.value_or(std::pair{cancel->first + 92, cancel->second}));
  EXPECT_TRUE(waitFor([&] { return edit().find("assets/sfx-soft-whoosh-") != std::string::npos; }, 60s))
      << saysOnScreen(g, scratch.path());
  program.atRest();
  shoot("desktop-voice-sound-added", g);
}

}  // namespace
}  // namespace brevanto
