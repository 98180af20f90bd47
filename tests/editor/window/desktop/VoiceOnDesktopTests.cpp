// `brevanto PROJECT.brevn` on a desktop session of its own, against a stand-in for the
// voice services with the voice keys in a keyring of the test's own: the transcript
// panel's speaker rows and their rename popover, the Voice menu and its prompt sheets
// with no key, the ElevenLabs key and both keys, a prompt the service refuses, and
// Say It in My Voice re-speaking a word. Screenshots go to <build>/screenshots.
#include "EditorPanels.h"

namespace brevanto {
namespace {

// The program with the services at the stand-in and cloning agreed to once before,
// and the keys given stored in the test's keyring before it opens.
class VoiceOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    const auto urls = voices.with([](testing::VoiceStandIn& v) { return std::pair{v.elevenLabsURL(), v.sarvamURL()}; });
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf",
                        "[General]\nvoice.elevenLabs.baseURL=" + urls.first + "\nvoice.sarvam.baseURL=" + urls.second +
                            "\ndub.cloneConsent=true\n");
  }
  // Opens the program with these voice keys in the keyring.
  void open(const std::vector<std::string>& keys) {
    for (const auto& service : keys)
      ASSERT_EQ(program.command({"voice", "key", service}, "stand-in-key").status, 0) << service;
    ASSERT_TRUE(program.open()) << program.errors();
  }

  // The side panel with the popovers beside it.
  Geometry transcript() const {
    const Geometry& g = program.window();
    return {g.x + g.width - kPanelWidth, g.y + kPanelTop, kPanelWidth, g.height - kPanelTop - 240};
  }
  Geometry side() const {
    const Geometry& g = program.window();
    return {g.x + g.width - 720, g.y + kPanelTop, 720, g.height - kPanelTop - 240};
  }
  // The Voice menu, below the tool strip's Voice button.
  Geometry menuArea() const { return {voice.first - 60, voice.second - 25, 420, 1080 - (voice.second - 25)}; }
  // The tool strip's Voice button, found by its word under the player, clicked.
  void openVoiceMenu() {
    program.key("Escape");
    const Geometry& g = program.window();
    const auto found =
        findOnScreen({g.x, g.y + g.height / 2, g.width, g.height / 2}, "voice", scratch.path(), false, 11);
    ASSERT_TRUE(found) << "no Voice button";
    voice = *found;
    clickScreen(program, voice);
  }
  // A sheet of the program's, by its title, once it has its size.
  std::optional<Geometry> sheet(const std::string& title) const {
    const auto id = testing::waitForWindow(title, 10s);
    if (!id) return std::nullopt;
    Geometry now = testing::windowGeometry(*id), before;
    // Shown, then laid out at its size: the same twice over, the program having
    // handled what came between.
    waitFor(
        [&] {
          before = now;
          testing::hands::waitUntilHandled(*id);
          now = testing::windowGeometry(*id);
          return now.width == before.width && now.height == before.height && now.width > 0;
        },
        5s);
    return now;
  }

  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  StandInThread voices;
  PanelProgram program{scratch.path(), {test.keyring.variable()}};
  std::pair<int, int> voice;
};

TEST_F(VoiceOnDesktop, TheSpeakerRowsAreLabelledAndASpeakerRenamedInItsPopover) {
  open({});
  program.photograph("desktop-speech-rows-unlabelled");
  const auto label = program.find("label");
  ASSERT_TRUE(label) << program.says();
  program.click(label->first, label->second);
  const std::string labelled = program.waitToSay("rename");
  ASSERT_NE(labelled.find("speaker 1"), std::string::npos) << labelled;
  program.photograph("desktop-speech-rows-labelled");
  const auto rename = program.find("rename");
  ASSERT_TRUE(rename);
  program.click(rename->first, rename->second);
  shoot("desktop-speech-rename-popover", side());
}

TEST_F(VoiceOnDesktop, WithoutKeysTheVoiceMenuSaysToAddThem) {
  open({});
  openVoiceMenu();
  EXPECT_NE(saysOnScreen(menuArea(), scratch.path()).find("add elevenlabs or sarvam keys"), std::string::npos);
  shoot("desktop-voice-menu-no-keys", menuArea());
}

// The ElevenLabs key: the menu and each of its sheets.
TEST_F(VoiceOnDesktop, WithTheElevenLabsKeyTheMenuOpensEachOfItsSheets) {
  open({"elevenlabs"});
  openVoiceMenu();
  shoot("desktop-voice-menu-elevenlabs-key", menuArea());
  for (const std::string kind : {"voiceover", "sound", "music"}) {
    SCOPED_TRACE(kind);
    openVoiceMenu();
    const auto item = findOnScreen(menuArea(), kind, scratch.path());
    ASSERT_TRUE(item) << saysOnScreen(menuArea(), scratch.path());
    clickScreen(program, *item);
    const auto shown = sheet(kind == "voiceover" ? "Voiceover" : kind == "sound" ? "Sound" : "Music");
    ASSERT_TRUE(shown) << "no sheet";
    shoot("desktop-voice-sheet-" + kind, *shown);
    program.key("Escape");
  }
}

// A prompt the service refuses: its sentence, in the sheet that grows by it.
TEST_F(VoiceOnDesktop, ASoundPromptTheServiceRefusesIsToldInTheSheet) {
  open({"elevenlabs"});
  openVoiceMenu();
  const auto item = findOnScreen(menuArea(), "sound", scratch.path());
  ASSERT_TRUE(item) << saysOnScreen(menuArea(), scratch.path());
  clickScreen(program, *item);
  const auto shown = sheet("Sound");
  ASSERT_TRUE(shown) << "no sheet";
  voices.with([](testing::VoiceStandIn& v) {
    v.refuse("sound-generation", 400,
             R"({"detail":{"status":"invalid_prompt","message":"This prompt can't be made into a sound."}})");
    return 0;
  });
  program.type("a door slams shut");
  program.key("Return");
  std::string said;
  std::optional<Geometry> grown;
  EXPECT_TRUE(waitFor(
      [&] {
        grown = sheet("Sound");  // taller by the error
        said = grown ? saysOnScreen(*grown, scratch.path()) : std::string();
        return said.find("made into a sound") != std::string::npos;
      },
      20s))
      << said;
  ASSERT_TRUE(grown);
  shoot("desktop-voice-sheet-error", *grown);
  program.key("Escape");
}

// Say It in My Voice on the first word; the clone is slow to come, so its work shows.
TEST_F(VoiceOnDesktop, SayItInMyVoiceRespeaksACorrectedWordInACloneOfTheSpeaker) {
  open({"elevenlabs"});
  voices.with([](testing::VoiceStandIn& v) {
    v.answer("voices/add", [](const testing::VoiceRequest&) {
      return testing::VoiceAnswer{200, "application/json", R"({"voice_id":"clone-1"})", 4s};
    });
    return 0;
  });
  const auto word = program.find("welcome");
  ASSERT_TRUE(word) << program.says();
  program.click(word->first, word->second, 2);
  std::optional<std::pair<int, int>> correct;
  waitFor([&] { return (correct = findOnScreen(transcript(), "correct", scratch.path())).has_value(); }, 10s);
  ASSERT_TRUE(correct) << program.says();
  clickScreen(program, *correct);
  program.type("Greetings");
  // The button, below the note that names it too.
  const auto sayIt = findOnScreen(side(), "say", scratch.path(), true);
  ASSERT_TRUE(sayIt) << saysOnScreen(side(), scratch.path());
  shoot("desktop-say-it-popover", side());
  clickScreen(program, *sayIt);
  shoot("desktop-say-it-respeaking", side());
  EXPECT_TRUE(waitFor([&] { return program.says().find("greetings") != std::string::npos; }, 30s)) << program.says();
  shoot("desktop-say-it-respoken", side());
  EXPECT_FALSE(voices.with([](testing::VoiceStandIn& v) { return v.requestsTo("with-timestamps").size(); }) == 0)
      << "nothing was re-spoken";
}

// Both keys, and a clone of the person's voice made before (as Say It in My Voice
// leaves it): the menu, and the voiceover sheet with Sarvam's pickers.
TEST_F(VoiceOnDesktop, WithBothKeysTheVoiceoverSheetOffersSarvamsVoices) {
  const fs::path settings = test.home / ".config/Brevanto/Brevanto.conf";
  writeFileAtomically(settings, readFile(settings) + "voice.elevenlabs.myVoiceID=clone-1\n");
  open({"elevenlabs", "sarvam"});
  openVoiceMenu();
  shoot("desktop-voice-menu-both-keys", menuArea());
  const auto voiceover = findOnScreen(menuArea(), "voiceover", scratch.path());
  ASSERT_TRUE(voiceover);
  clickScreen(program, *voiceover);
  const auto shown = sheet("Voiceover");
  ASSERT_TRUE(shown);
  const auto picker = findOnScreen(*shown, "my", scratch.path());  // "My voice", the first voice
  ASSERT_TRUE(picker) << saysOnScreen(*shown, scratch.path());
  clickScreen(program, *picker);
  program.key("Down");
  program.key("Return");
  const auto again = sheet("Voiceover");
  ASSERT_TRUE(again);
  shoot("desktop-voice-sheet-sarvam", *again);
  program.key("Escape");
}

}  // namespace
}  // namespace brevanto
