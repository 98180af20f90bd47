// `brevanto PROJECT.brevn` on a desktop session of its own, the Gallery tab's Media page
// driven with the pointer and read with tesseract: footage of the person's own
// recordings, found through their footage indexes (the open take, in the library's
// folder, shows "Dashboard home" at a moment its edit keeps, another take "Dashboard
// pricing" on its screen and a dashboard on its camera; the open take's moment only
// moves the playhead, the other take's comes in at the playhead one second wider at
// each end, and each moment's still is cut once per recording, track and second);
// and the lumasto library, with a key, through a stand-in: a picture found and added
// at the playhead, a sound likewise, and a stock clip of the catalogue the program
// carries (fetched before, in the library's cache), cut to 6 s and filling the frame.
// Each addition is one step that Ctrl+Z takes back. Screenshots go to
// <build>/screenshots.
#include "EditorPanels.h"

namespace brevanto {
namespace {

// The program as installed, carrying a stock catalogue of one clip, with the lumasto
// key in the test's keyring and the library at a stand-in that finds a picture and a
// sound effect; the example project kept in the library's folder.
class LibraryMediaOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    ASSERT_TRUE(test.keyring.store(std::string(secret_keys::lumastoApiKey), "stand-in-lumasto-key"));
    makeMedia(scratch.path());
    const std::string base = sources.with([&](testing::VoiceStandIn& s) {
      const std::string at = s.baseURL();
      const auto json = [](std::string body) {
        return [body = std::move(body)](const testing::VoiceRequest&) {
          return testing::VoiceAnswer{200, "application/json", body, {}};
        };
      };
      const auto file = [](std::string type, std::string bytes) {
        return [type = std::move(type), bytes = std::move(bytes)](const testing::VoiceRequest&) {
          return testing::VoiceAnswer{200, type, bytes, {}};
        };
      };
      s.answer("/media/shot.png", file("image/png", readFile(scratch.path() / "shot.png")));
      s.answer("/media/ding.wav", file("audio/wav", readFile(scratch.path() / "ding.wav")));
      // The library's pictures and sound effects, as the service answers a search.
      s.answer("/v1/videos/search",
               json(R"({"items": [{"id": "img-harbour", "url": ")" + at + R"(/media/shot.png", "thumbUrl": ")" + at +
                    R"(/media/shot.png", "category": "harbour-lights", "credit": "Test Studio"}]})"));
      s.answer("/v1/sfx", json(R"({"items": [{"id": "sfx-chime", "url": ")" + at +
                               R"(/media/ding.wav", "title": "Soft chime", "category": "bells"}]})"));
      return at;
    });
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf", "[General]\nlumasto.baseURL=" + base + "\n");
  }

  static std::string stockCatalogue() {
    return Json::array({{{"id", "v-tunnel"},
                         {"r2_key", "stock/v-tunnel.mp4"},
                         {"kind", "video"},
                         {"category", "night-tunnel"},
                         {"duration_ms", 9000},
                         {"credit", "Test Studio"}}})
        .dump();
  }
  // The library's folder, where the person's takes are kept.
  static fs::path libraryFolder(const fs::path& home) {
    fs::create_directories(home / "Videos");
    return fs::weakly_canonical(home / "Videos") / "Brevanto";
  }
  // Opens the program on the page; the row of kinds, found by its Videos chip (the
  // page may still be coming in after the click that shows it).
  void open() {
    ASSERT_TRUE(program.open()) << program.errors();
    page.open();
    waitFor([&] { return (kinds = program.find("videos")).has_value(); }, 10s);
    ASSERT_TRUE(kinds) << program.says();
  }
  // The lumasto library's results of a kind for a search term.
  void searchLumasto(const std::string& kind, const std::string& term) {
    page.clickWord(kind);
    page.clickWord("lumasto", kinds->second + 40);
    page.search(*kinds, term);
  }

  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  StandInThread sources;
  PanelProgram program{scratch.path(),
                       {test.keyring.variable()},
                       installedProgram(scratch.path() / "installed", "[]", stockCatalogue()).string(),
                       libraryFolder(test.home)};
  MediaPage page{program, sources};
  std::optional<std::pair<int, int>> kinds;
};

TEST_F(LibraryMediaOnDesktop, FootageOfThePersonsTakesIsFoundWithItsStillsAndAnotherTakesComesInAtThePlayhead) {
  // The open take and another one, both in the library's folder.
  const fs::path other = program.project().parent_path() / "other-take.brevn";
  fs::copy(program.project(), other, fs::copy_options::recursive);
  // The open take's moment: a second of the recording its edit keeps, past the edit's start.
  std::optional<double> keptMs, keptInEdit;
  for (double ms = 2000; ms < 20000 && !keptMs; ms += 1000)
    if (const auto at = page.document().timeline.outputMs(ms); at && *at >= 1500) keptMs = ms, keptInEdit = at;
  ASSERT_TRUE(keptMs) << "the example's edit keeps no second to find";
  const auto frame = [](double ms, const char* track, std::vector<std::string> labels, std::vector<std::string> text) {
    FootageIndex::Frame f;
    f.ms = ms;
    f.track = track;
    f.labels = std::move(labels);
    f.text = std::move(text);
    return f;
  };
  FootageIndex own, others;
  own.frames = {frame(*keptMs, "screen", {}, {"Dashboard home"})};
  others.frames = {frame(5000, "screen", {}, {"Dashboard pricing"}), frame(6000, "screen", {}, {"Dashboard pricing"}),
                   frame(5400, "camera", {"dashboard"}, {})};
  writeFileAtomically(program.project() / FootageIndex::kFileName, own.toJson().dump());
  writeFileAtomically(other / FootageIndex::kFileName, others.toJson().dump());

  open();
  page.scrollKinds(*kinds, "5");
  page.clickWord("footage");
  // The empty search looks for "dashboard": the three moments, each with its still.
  const fs::path stills = test.home / ".cache/Brevanto/footage-thumbs";
  const auto stillFiles = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(stills, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".jpg") names.push_back(it->path().filename().string());
    std::ranges::sort(names);
    return names;
  };
  const std::string found = program.waitToSay("pricing");
  EXPECT_NE(found.find("home"), std::string::npos) << found;
  EXPECT_TRUE(waitFor([&] { return stillFiles().size() == 3; }, 30s)) << stillFiles().size() << " stills";
  const std::vector<std::string> cut = stillFiles();
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(std::ranges::count_if(cut, [](const std::string& n) { return n.starts_with("example-"); }), 1);
  EXPECT_EQ(std::ranges::count_if(cut, [](const std::string& n) { return n.starts_with("other-take-"); }), 2);
  program.atRest(program.panel());  // the stills are drawn
  program.photograph("desktop-gallery-media-footage-results");

  // The open take's moment plays in this edit already: the playhead goes to it, nothing is added.
  page.seek(500);
  const std::string before = page.tracksNow();
  page.clickWord("home", kinds->second + 60);
  // The other take's screen moment comes in at that playhead, from 4 s to 8 s of that take.
  page.clickWord("pricing", kinds->second + 60);
  const auto footage = page.savedItem([](const TrackItem& i) { return i.file.starts_with("assets/other-take-"); });
  ASSERT_TRUE(footage) << program.says();
  EXPECT_EQ(footage->file, "assets/other-take-screen-40-80.mov");
  EXPECT_EQ(footage->kind, TrackItem::Kind::video);
  EXPECT_NEAR(footage->anchor.ms, *keptInEdit, 60) << "the playhead did not move to the open take's moment";
  EXPECT_NEAR(footage->durationMs, 4000, 100);
  EXPECT_EQ(footage->box, Box::full());
  program.photograph("desktop-gallery-media-footage-added");
  // One step: undone, the edit is as it was before both clicks, so the first added nothing.
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
  // Searched again by another word, the same moments keep their stills.
  page.search(*kinds, "pricing");
  program.waitToSay("pricing");
  EXPECT_EQ(stillFiles(), cut);
}

// A picture tile puts the picture at the playhead, its file copied into the project.
TEST_F(LibraryMediaOnDesktop, ALumastoPictureFoundWithTheKeyGoesInAtThePlayhead) {
  open();
  // The library's pictures, alone, asked of the service with the key.
  searchLumasto("images", "lights");
  program.waitToSay("harbour");
  program.atRest(program.panel());  // the picture arrives
  program.photograph("desktop-gallery-media-lumasto-images");
  const auto asked = sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("/v1/videos/search"); });
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().path.find("kind=image"), std::string::npos) << asked.back().path;
  EXPECT_NE(asked.back().path.find("q=lights"), std::string::npos) << asked.back().path;

  page.seek(3000);
  const std::string now = page.tracksNow();
  page.clickWord("harbour", kinds->second + 60);
  const auto picture = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::image; });
  ASSERT_TRUE(picture) << program.says();
  EXPECT_EQ(picture->title, "Harbour Lights");
  EXPECT_EQ(picture->assetID, "img-harbour");
  EXPECT_EQ(picture->credit, "Test Studio");
  EXPECT_NEAR(picture->anchor.ms, 3000, 60);
  EXPECT_TRUE(picture->file.starts_with("assets/image-img-harbour")) << picture->file;
  EXPECT_EQ(readFile(program.project() / picture->file), readFile(scratch.path() / "shot.png"));
  program.atRest();  // the player shows it
  program.photograph("desktop-gallery-media-lumasto-image-added");
  testing::grabScreen(program.window(),
                      fs::path(BV_BINARY_DIR "/screenshots/desktop-gallery-media-lumasto-image-edit.png"));
  EXPECT_TRUE(page.undoneTo(now)) << "Ctrl+Z leaves " << page.tracksNow();
}

// Its sound effects: the row's Add button, at the panel's right, puts the sound at the playhead.
TEST_F(LibraryMediaOnDesktop, ALumastoSoundEffectGoesInAtThePlayhead) {
  open();
  searchLumasto("sounds", "chime");
  program.waitToSay("soft chime");
  program.photograph("desktop-gallery-media-lumasto-sounds");
  std::optional<std::pair<int, int>> chime;
  waitFor([&] { return (chime = page.wordBelow("soft", kinds->second + 60)).has_value(); }, 5s);
  ASSERT_TRUE(chime) << program.says();
  page.seek(4000);
  const std::string now = page.tracksNow();
  program.click(program.window().width - 53, chime->second + 8);
  const auto sound = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::audio; });
  ASSERT_TRUE(sound) << program.says();
  EXPECT_NEAR(sound->anchor.ms, 4000, 60);
  EXPECT_EQ(sound->assetID, "sfx-chime");
  EXPECT_TRUE(page.undoneTo(now)) << "Ctrl+Z leaves " << page.tracksNow();
}

// Its stock videos, from the carried catalogue: the 9 s clip, fetched before and
// waiting in the library's download cache 10 s long, comes in as 6 s filling the frame.
TEST_F(LibraryMediaOnDesktop, AStockClipOfTheCarriedCatalogueComesInAsSixSecondsFillingTheFrame) {
  const fs::path cachedClip = test.home / ".cache/Brevanto/library/video/lumasto:v-tunnel.mp4";
  fs::create_directories(cachedClip.parent_path());
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30", "-t",
                    "10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", cachedClip.string()});
  open();
  searchLumasto("videos", "tunnel");
  program.waitToSay("night tunnel");
  program.photograph("desktop-gallery-media-lumasto-videos");
  page.seek(6000);
  const std::string now = page.tracksNow();
  page.clickWord("night", kinds->second + 60);
  const auto clip = page.savedItem([](const TrackItem& i) { return i.assetID == "lumasto:v-tunnel"; });
  ASSERT_TRUE(clip) << program.says();
  EXPECT_EQ(clip->kind, TrackItem::Kind::video);
  EXPECT_NEAR(clip->anchor.ms, 6000, 60);
  EXPECT_NEAR(clip->durationMs, 6000, 1);
  EXPECT_EQ(clip->box, Box::full());
  EXPECT_EQ(clip->fit, TrackItem::Fit::cover);
  program.photograph("desktop-gallery-media-lumasto-video-added");
  EXPECT_TRUE(page.undoneTo(now)) << "Ctrl+Z leaves " << page.tracksNow();
}

}  // namespace
}  // namespace brevanto
