// `brevanto PROJECT.brevn` on a desktop session of its own, tried as a new person
// would with the pointer: the toolbar's Shorts… sheet makes tall shorts of the take
// and lists them, and the transcript panel's Speakers row labels who says what and
// its Language row transcribes the recording again. Screenshots go to
// <build>/screenshots.
#include "EditorPanels.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

// The example's edit as one stretch of its whole talk, so that a run of whole
// sentences 15 s and longer lies inside one part of it.
void oneStretch(const fs::path& project) {
  Json edit = parseJson(readFile(project / "edit.json"));
  Json& segments = edit["timeline"]["segments"];
  Json first = segments[0];
  first["sourceStartMs"] = 0;
  first["sourceEndMs"] = 30000;
  segments = Json::array({first});
  writeFileAtomically(project / "edit.json", edit.dump());
}

TEST(ShortsSheetOnDesktop, TheSheetMakesTallShortsOfTheTakeAndListsThem) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  oneStretch(program.project());
  const std::string before = readFile(program.project() / "edit.json");
  ASSERT_TRUE(program.open()) << program.errors();
  const Geometry& g = program.window();
  const Geometry toolbar{g.x, g.y, g.width, kPanelTop};

  const auto shorts = findOnScreen(toolbar, "shorts", scratch.path(), false, 11);
  ASSERT_TRUE(shorts) << saysOnScreen(toolbar, scratch.path());
  clickScreen(program, *shorts);
  const auto sheet = testing::waitForWindow("Make Shorts", 10s);
  ASSERT_TRUE(sheet) << "the shorts sheet opens";
  Geometry area = testing::windowGeometry(*sheet);
  program.atRest(area, 3s);
  shoot("desktop-shorts-sheet-choosing", area);
  const std::string choosing = saysOnScreen(area, scratch.path());
  EXPECT_TRUE(saidIn(choosing, "how many")) << choosing;
  // Make Shorts, the blue button at the sheet's bottom right (its white words are more
  // than tesseract reads on blue), beside Cancel.
  clickScreen(program, {area.x + area.width - 87, area.y + area.height - 42});

  std::string says;
  ASSERT_TRUE(waitFor(
      [&] {
        area = testing::windowGeometry(*sheet);
        says = saysOnScreen(area, scratch.path());
        return saidIn(says, "make more");
      },
      90s))
      << says << "\nthe program said: " << program.errors();
  program.atRest(area, 3s);
  shoot("desktop-shorts-sheet-done", area);
  says = saysOnScreen(area, scratch.path());
  EXPECT_TRUE(saidIn(says, "short")) << says;
  EXPECT_TRUE(saidIn(says, "show")) << says;

  const fs::path exports = program.home() / "Videos" / "Brevanto" / "Exports";
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(exports))
    if (entry.path().extension() == ".mp4") made.push_back(entry.path());
  ASSERT_FALSE(made.empty());
  for (const auto& file : made) {
    EXPECT_TRUE(file.filename().string().starts_with("example \u2013 Short ")) << file;
    const auto video = testing::ffprobe(file, {"-show_streams", "-select_streams", "v"})["streams"][0];
    EXPECT_GT(video["height"].get<int>(), video["width"].get<int>()) << file;
  }
  EXPECT_EQ(readFile(program.project() / "edit.json"), before) << "the edit stays as it is";
}

TEST(SpeechRowsOnDesktop, TheSpeakersRowLabelsWhoSaysWhatAndTheLanguageRowTranscribesAgain) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  ASSERT_TRUE(program.open()) << program.errors();
  const auto tab = program.find("transcript");
  ASSERT_TRUE(tab) << program.says();
  program.click(tab->first, tab->second);
  ASSERT_NE(program.waitToSay("speakers").find("speakers"), std::string::npos) << program.says();
  program.photograph("desktop-speech-rows-before");

  const fs::path transcript = program.project() / "transcript.json";
  std::optional<std::pair<int, int>> label;
  waitFor([&] { return (label = program.find("label")).has_value(); }, 10s);
  ASSERT_TRUE(label) << program.says();
  program.click(label->first, label->second);
  ASSERT_TRUE(waitFor([&] { return parseJson(readFile(transcript)).contains("speakers"); }, 60s))
      << "label_speakers writes the speakers; the program said: " << program.errors();
  const Json speakers = parseJson(readFile(transcript))["speakers"];
  ASSERT_FALSE(speakers.empty());
  const std::string first = testing::comparable(speakers[0].get<std::string>());
  const std::string shown = program.waitToSay(first);
  EXPECT_NE(shown.find(first), std::string::npos) << shown;
  EXPECT_NE(shown.find("relabel"), std::string::npos) << shown;
  program.photograph("desktop-speech-rows-labelled");

  // The Language row's menu: the languages to transcribe this recording in again.
  const auto again = program.find("retranscribe");
  ASSERT_TRUE(again) << program.says();
  program.click(again->first, again->second);
  const Geometry& g = program.window();
  const Geometry menu{g.x + g.width - kPanelWidth, g.y + kPanelTop, kPanelWidth + 300, 200};
  std::string offered;
  EXPECT_TRUE(waitFor(
      [&] {
        offered = saysOnScreen(menu, scratch.path());
        return saidIn(offered, "same language");
      },
      10s))
      << offered;
  shoot("desktop-speech-rows-language-menu", menu);
  // This computer's language: the recording is transcribed again, the cuts stay.
  const auto device = findOnScreen(menu, "this", scratch.path());
  ASSERT_TRUE(device) << offered;
  const auto written = fs::last_write_time(transcript);
  const std::string cuts = readFile(program.project() / "edit.json");
  clickScreen(program, *device);
  EXPECT_TRUE(waitFor([&] { return fs::last_write_time(transcript) != written; }, 90s))
      << "the transcript is written again; the program said: " << program.errors();
  const std::string done = program.waitToSay("english");
  EXPECT_NE(done.find("english"), std::string::npos) << done;
  program.photograph("desktop-speech-rows-transcribed-again");
  EXPECT_EQ(parseJson(readFile(program.project() / "edit.json"))["timeline"]["segments"],
            parseJson(cuts)["timeline"]["segments"]);
}

}  // namespace
}  // namespace brevanto
