// `brevanto PROJECT.brevn` on a desktop session of its own, its Music and sound section
// and music browser driven with the pointer as a person would: the section with the
// music and without, and the browser without a library key; the browser of the
// program as installed, listing the library catalogue it carries, playing a track,
// refusing one it cannot fetch and adding one; a track picked there on a take that
// pauses, heard in the export with ffmpeg's ebur128 quieter while the voice talks than
// in the pause. Screenshots go to <build>/screenshots.
#include <cmath>

#include "EditorPanels.h"

namespace brevanto {
namespace {

// The program's Style tab turned down to the Music and sound section, until its
// "Add Music…" shows: the section's last word with "music", below its heading.
// Where that word stands, in window coordinates.
std::optional<std::pair<int, int>> addMusicButton(PanelProgram& program) {
  program.click(program.window().width - kStyleTabFromRight, kTabsY);
  program.wheel("4", 20);
  for (int step = 0; step < 12 && program.says().find("add music") == std::string::npos; ++step) program.wheel("5", 3);
  program.wheel("5", 1);
  std::optional<std::pair<int, int>> add;
  for (const auto& w : program.words())
    if (testing::comparable(w.text).find("music") != std::string::npos)
      add = std::pair{program.window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
  return add;
}

// The music items of the saved edit, those that fill it: their asset ids.
std::vector<std::string> musicOf(const fs::path& project) {
  std::vector<std::string> ids;
  // Kept whole while its tracks are walked: a loop over a part of a temporary would
  // read a document already gone.
  const Json saved = parseJson(readFile(project / "edit.json"));
  for (const Json& track : saved["timeline"]["tracks"])
    for (const Json& item : track["items"])
      if (item.value("fillsEdit", false)) ids.push_back(item.value("assetID", ""));
  return ids;
}

TEST(MusicSectionOnDesktop, ShowsTheEditsMusicAndItsRemoveButtonTakesTheMusicOut) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  makeMedia(scratch.path());
  const std::string added = program.tool("add_music", {{"file", (scratch.path() / "ding.wav").string()}});
  ASSERT_NE(added.find("Music: ding"), std::string::npos) << added;
  ASSERT_TRUE(program.open()) << program.errors();
  program.click(program.window().width - kStyleTabFromRight, kTabsY);
  program.wheel("4", 20);
  // Down the Style tab to the section, its ducking box in view.
  std::optional<std::pair<int, int>> quieter;
  for (int step = 0; step < 12 && !(quieter = program.find("quieter")); ++step) program.wheel("5", 3);
  ASSERT_TRUE(quieter) << program.says();
  program.wheel("5", 1);
  const auto read = program.words();
  const std::string with = testing::comparable(testing::joined(read));
  EXPECT_NE(with.find("quieter"), std::string::npos) << with;
  EXPECT_NE(with.find("ding"), std::string::npos) << with;
  EXPECT_NE(with.find("volume"), std::string::npos) << with;
  program.photograph("desktop-media-section-with-music");

  // The music's remove button ends its title's row, a row above Volume.
  std::optional<int> titleY;
  for (const auto& w : read)
    if (!titleY && testing::comparable(w.text).find("ding") != std::string::npos)
      titleY = kPanelTop + w.top + w.height / 2;
  ASSERT_TRUE(titleY) << with;
  program.click(program.window().width - 44, *titleY);
  const std::string without = program.waitToSay("add music");
  ASSERT_NE(without.find("add music"), std::string::npos) << without;
  EXPECT_TRUE(waitFor([&] { return musicOf(program.project()).empty(); }, 10s))
      << "the music is not removed from the saved edit";
  program.photograph("desktop-media-section-without-music");
}

TEST(MusicSectionOnDesktop, WithoutALibraryKeyTheBrowserSaysWhatIsMissing) {
  if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  testing::ScratchFolder scratch;
  PanelProgram program(scratch.path());
  ASSERT_TRUE(program.open()) << program.errors();
  // The browser opens over the window and says what is missing without a key.
  const auto add = addMusicButton(program);
  ASSERT_TRUE(add) << program.says();
  program.click(add->first, add->second);
  // Read off the middle of the window, where the sheet stands: the sentence, not its
  // footer (which names the library too).
  const Geometry& g = program.window();
  const Geometry middle{g.x + g.width / 4, g.y + g.height / 5, g.width / 2, g.height * 3 / 5};
  const bool refused =
      waitFor([&] { return saysOnScreen(middle, scratch.path()).find("image library") != std::string::npos; }, 15s);
  shoot("desktop-music-browser-without-key", program.window());
  EXPECT_TRUE(refused) << "the browser does not say the key is missing";
  program.key("Escape");
}

// The program as installed, carrying a music catalogue of three tracks, the first
// of them fetched before (in the library's download cache), opened on the example
// project with its music browser open from the Music and sound section, listing
// the catalogue.
class MusicBrowserOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    const fs::path cached = program.home() / ".cache/Brevanto/library/music/lumasto:t-morning.mp3";
    fs::create_directories(cached.parent_path());
    testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a",
                      "libmp3lame", cached.string()});
    ASSERT_TRUE(program.open()) << program.errors();
    const auto add = addMusicButton(program);
    ASSERT_TRUE(add) << program.says();
    program.click(add->first, add->second);
    const auto id = testing::waitForWindow("Music$", 10s);
    ASSERT_TRUE(id) << "no music browser";
    // Read once its list has come: the sheet has its size then.
    ASSERT_TRUE(waitFor(
        [&] {
          sheet = testing::windowGeometry(*id);
          says = saysOnScreen(sheet, scratch.path());
          return says.find("small steps") != std::string::npos;
        },
        10s))
        << says;
  }

  static std::string catalogue() {
    return Json::array({{{"id", "t-morning"},
                         {"title", "Morning Light"},
                         {"artist", "Test Band"},
                         {"moods", {"calm", "happy"}},
                         {"genre", "acoustic"},
                         {"energy", "low"},
                         {"r2_key", "music/morning-light.mp3"},
                         {"duration_ms", 75000},
                         {"licence", "CC BY 4.0"},
                         {"attribution", "Morning Light by Test Band (CC BY 4.0)"}},
                        {{"id", "t-night"},
                         {"title", "Night Drive"},
                         {"artist", "Test Band"},
                         {"moods", {"dark", "dramatic"}},
                         {"genre", "synthwave"},
                         {"energy", "high"},
                         {"r2_key", "music/night-drive.mp3"},
                         {"duration_ms", 3725000}},
                        {{"id", "t-steps"},
                         {"title", "Small Steps"},
                         {"artist", "Other Trio"},
                         {"moods", {"inspiring", "upbeat", "happy", "chill"}},
                         {"genre", "piano"},
                         {"energy", "medium"},
                         {"r2_key", "music/small-steps.mp3"},
                         {"duration_ms", 131000}}})
        .dump();
  }

  // The rows stand evenly, each with its Use button at the right, level with its
  // play button at the left of the title; read again when the status line moves them.
  bool findRows() {
    std::optional<testing::OcrWord> first, last, use;
    for (const auto& w : wordsOnScreen(sheet, scratch.path())) {
      const std::string word = testing::comparable(w.text);
      if (word.starts_with("morning") && !first) first = w;
      if (word.starts_with("small") && !last) last = w;
      if (word == "use" && !use) use = w;
    }
    if (!first || !last || !use) return false;
    const int pitch = (last->top - first->top) / 2;
    // The first Use read may be a later row's; its row is the title's nearest above it.
    const int useMiddle = use->top + use->height / 2;
    const int firstRow = useMiddle - (useMiddle - first->top) / pitch * pitch;
    useButton = [x = use->left + use->width / 2, firstRow, pitch](int row) {
      return std::pair{x, firstRow + row * pitch};
    };
    play = {first->left - 22, firstRow};
    return true;
  }

  testing::ScratchFolder scratch;
  PanelProgram program{scratch.path(), {}, installedProgram(scratch.path() / "installed", catalogue()).string()};
  Geometry sheet;
  std::string says;
  std::pair<int, int> play;
  std::function<std::pair<int, int>(int)> useButton;
};

TEST_F(MusicBrowserOnDesktop, ListsTheCarriedCatalogueWithoutAKeyAndPlaysATrack) {
  shoot("desktop-music-browser-results", sheet);
  // The rows' small print is checked on the screenshot; tesseract reads the titles
  // and the longest length.
  for (const char* shown : {"morning light", "small steps", "10205"})
    EXPECT_NE(says.find(shown), std::string::npos) << shown << " in: " << says;
  EXPECT_EQ(says.find("api key"), std::string::npos) << says;

  ASSERT_TRUE(findRows()) << says;
  const Geometry button{play.first - 14, play.second - 14, 28, 28};
  const auto idle = testing::grabPixels(button);
  testing::hands::click(play);
  EXPECT_TRUE(waitFor([&] { return testing::grabPixels(button) != idle; }, 5s))
      << "the first row's play button does not turn into a stop button";
  shoot("desktop-music-browser-playing", sheet);
}

// A track that is not in the cache is fetched from the library, which this computer
// cannot reach: the sheet says so over the list it keeps.
TEST_F(MusicBrowserOnDesktop, ATrackItCannotFetchIsRefusedOverTheListItKeeps) {
  ASSERT_TRUE(findRows()) << says;
  testing::hands::click(useButton(1));
  EXPECT_TRUE(waitFor(
      [&] {
        says = saysOnScreen(sheet, scratch.path());
        return says.find("fetch the") != std::string::npos || says.find("answered") != std::string::npos;
      },
      70s))
      << says;
  shoot("desktop-music-browser-error", sheet);
  EXPECT_NE(says.find("small steps"), std::string::npos) << "the list is not kept: " << says;
  EXPECT_TRUE(findRows()) << says;
}

// The cached track goes in: the sheet closes and the section shows it with its credit.
TEST_F(MusicBrowserOnDesktop, TheCachedTrackGoesInAsTheEditsMusicWithItsCredit) {
  ASSERT_TRUE(findRows()) << says;
  testing::hands::click(useButton(0));
  EXPECT_TRUE(waitFor([&] { return testing::hands::findWindows({.name = "^Music$"}).empty(); }, 30s))
      << "the browser stays open";
  EXPECT_TRUE(waitFor([&] { return musicOf(program.project()) == std::vector<std::string>{"lumasto:t-morning"}; }, 10s))
      << "the track is not the saved edit's music: "
      << parseJson(readFile(program.project() / "edit.json"))["timeline"]["tracks"].dump();
  const std::string section = program.waitToSay("test band");
  EXPECT_NE(section.find("morning light"), std::string::npos) << section;
  program.photograph("desktop-media-section-library-music");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The integrated loudness (LUFS) ffmpeg's ebur128 gives a stretch of a file's sound
// around `hz` alone, the rest filtered away; -70 when nothing is heard.
double loudnessAround(const fs::path& file, double fromS, double toS, int hz) {
  const std::string band = "bandpass=f=" + std::to_string(hz) + ":width_type=h:w=12";
  const auto run = testing::runCommand(
      {"ffmpeg", "-nostdin", "-hide_banner", "-i", file.string(), "-af",
       "atrim=start=" + std::to_string(fromS) + ":end=" + std::to_string(toS) + "," + band + "," + band + ",ebur128",
       "-f", "null", "-"});
  const auto summary = run.err.rfind("Integrated loudness:");
  const auto at = run.err.find("I:", summary == std::string::npos ? 0 : summary);
  if (summary == std::string::npos || at == std::string::npos) return -70;
  return std::atof(run.err.c_str() + at + 2);
}

// A take made for the walk: 12 s of the example's screen, the voice saying a phrase
// from 1 s and another from 8 s with a pause of some 4 s between them, longer than
// the bed's hold under speech; its transcript from the phrases' times.
void makePausingTake(const fs::path& project) {
  const std::vector<std::pair<double, std::string>> phrases{{1.0, "Here is the first thing I want to show you today."},
                                                            {8.0, "And here is the second part of the tour."}};
  Json words = Json::array();
  std::vector<std::string> inputs;
  std::string filters, mix;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const auto& [start, text] = phrases[i];
    const fs::path wav = project.parent_path() / ("phrase" + std::to_string(i) + ".wav");
    testing::runTool({"espeak-ng", "-v", "en-us", "-s", "165", "-w", wav.string(), text});
    const double spoken = std::atof(testing::runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                                         "-of", "default=nw=1:nk=1", wav.string()})
                                        .out.c_str());
    // Words share the phrase's sound by their letters.
    std::vector<std::string> parts;
    std::istringstream split(text);
    for (std::string w; split >> w;) parts.push_back(w);
    const double per = spoken * 1000 / static_cast<double>(text.size() + 1);
    double at = start * 1000;
    for (const auto& w : parts) {
      const double span = static_cast<double>(w.size() + 1) * per;
      words.push_back({{"text", w}, {"startMs", int(at)}, {"endMs", int(at + span - 0.3 * per)}, {"confidence", 0.95}});
      at += span;
    }
    inputs.insert(inputs.end(), {"-i", wav.string()});
    const std::string delay = std::to_string(int(start * 1000));
    filters += "[" + std::to_string(i) + ":a]aresample=48000,adelay=" + delay + ":all=1[p" + std::to_string(i) + "];";
    mix += "[p" + std::to_string(i) + "]";
  }
  std::vector<std::string> command{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  command.insert(command.end(), inputs.begin(), inputs.end());
  command.insert(command.end(), {"-filter_complex",
                                 filters + mix + "amix=inputs=2:normalize=0,apad=whole_dur=30,atrim=0:30," +
                                     "aformat=channel_layouts=mono[a]",
                                 "-map", "[a]", "-c:a", "aac", "-b:a", "96k", (project / "mic.mov").string()});
  testing::runTool(command);
  writeFileAtomically(
      project / "transcript.json",
      Json{{"engine", "apple"}, {"locale", "en-US"}, {"source", "microphone"}, {"version", 1}, {"words", words}}
          .dump());
  Json edit = parseJson(readFile(project / "edit.json"));
  edit["timeline"]["segments"] =
      Json::array({{{"id", "s1"}, {"sourceStartMs", 0}, {"sourceEndMs", 12000}, {"speed", 1}}});
  edit["timeline"]["zooms"] = Json::array();
  writeFileAtomically(project / "edit.json", edit.dump());
}

// The browser opened on the take that pauses, the cached track a steady 60 Hz hum
// long enough to lie under all of it, so that the bed alone can be heard in the export.
class MusicBedOnDesktop : public MusicBrowserOnDesktop {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    makePausingTake(program.project());
    MusicBrowserOnDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "aevalsrc=0.4*sin(2*PI*60*t):s=48000:d=15", "-c:a", "libmp3lame", "-b:a", "128k",
                      (program.home() / ".cache/Brevanto/library/music/lumasto:t-morning.mp3").string()});
  }
};

// The track picked in the browser lies under the whole edit as one step, and in the
// export the bed is quieter while the voice talks than in the pause, by about the
// ducking the saved edit states.
TEST_F(MusicBedOnDesktop, APickedTrackDucksUnderTheVoiceInTheExportAndRisesInThePause) {
  ASSERT_TRUE(findRows()) << says;
  testing::hands::click(useButton(0));
  ASSERT_TRUE(waitFor([&] { return musicOf(program.project()).size() == 1; }, 30s)) << "no music in the saved edit";
  program.waitToSay("test band");
  program.photograph("desktop-music-bed-picked");
  Json bed;
  const Json saved = parseJson(readFile(program.project() / "edit.json"));
  for (const Json& track : saved["timeline"]["tracks"])
    for (const Json& item : track["items"])
      if (item.value("fillsEdit", false)) bed = item;
  ASSERT_TRUE(bed.value("ducks", false)) << bed.dump();
  const double statedGap = 20 * std::log10(bed.value("volume", 1.0) / bed.value("duckedVolume", 1.0));

  const fs::path exported = scratch.path() / "bed.mp4";
  const auto run = program.command({"export", program.project().string(), "--out", exported.string(), "--preset",
                                    "tiny720", "--loudness", "as-recorded"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Inside each phrase, and in the middle of the pause, clear of the ramps.
  const double talking = loudnessAround(exported, 1.6, 3.2, 60);
  const double pause = loudnessAround(exported, 5.0, 6.8, 60);
  const double talkingAgain = loudnessAround(exported, 8.6, 10.2, 60);
  EXPECT_GT(pause, -60) << "the bed is not heard in the pause";
  EXPECT_NEAR(pause - talking, statedGap, 3) << "talking " << talking << " LUFS, pause " << pause << " LUFS";
  EXPECT_NEAR(pause - talkingAgain, statedGap, 3) << "talking " << talkingAgain << " LUFS, pause " << pause << " LUFS";

  // One step: Ctrl+Z takes the bed back out.
  program.key("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return musicOf(program.project()).empty(); }, 10s)) << "Ctrl+Z leaves the bed";
}

}  // namespace
}  // namespace brevanto
