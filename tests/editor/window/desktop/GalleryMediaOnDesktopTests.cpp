// `brevanto PROJECT.brevn` on a desktop session of its own, the Gallery tab's Media page
// driven with the pointer and read with tesseract, against stand-ins of the services
// it searches: Commons pictures and sounds, a search no source answers, the GIF
// categories and the line that says where KLIPY's key goes, an archive 78 record and
// a film's shots; with KLIPY's key in a keyring of the test's own a GIF, a sticker
// and a meme; footage of the person's own takes and the lumasto library's pictures,
// sounds and stock clips; NASA's pictures and videos beside Commons', a video cutting
// away full frame, and an outside agent's picture and clip put in over MCP, found in
// the export's frames with their credits kept. Each addition is one step, which
// Ctrl+Z takes back out of the saved edit. Screenshots go to <build>/screenshots.
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include <QColor>
#include <QImage>

#include "EditorPanels.h"
#include "support/TlsStandIn.h"

namespace brevanto {
namespace {

// The stand-ins of the Media page's outside sources, on a thread of their own: a
// Commons picture and sound, a KLIPY GIF, sticker and meme, and an archive film with
// three shots, each answered as the services answer. Every file they name (and the
// Internet Archive, whose files are its own) is on the https stand-in `secure`, as
// media files are fetched over nothing else.
void answerMediaSources(testing::VoiceStandIn& s, const std::string& secure) {
  using testing::VoiceAnswer;
  using testing::VoiceRequest;
  const auto json = [](std::string body) {
    return [body = std::move(body)](const VoiceRequest&) { return VoiceAnswer{200, "application/json", body, {}}; };
  };
  // Wikimedia Commons has a picture and a sound for every search but "rain".
  const std::string commons = R"({"query": {"pages": [
      {"index": 1, "title": "File:Harbour at dawn.png", "imageinfo": [{"url": ")" +
                              secure + R"(/media/shot.png", "thumburl": ")" + secure +
                              R"(/media/shot.png", "mime": "image/png", "extmetadata": {"License": {"value": "cc0"}}}]},
      {"index": 2, "title": "File:Soft ding.wav", "imageinfo": [{"url": ")" +
                              secure + R"(/media/ding.wav", "mime": "audio/wav",
                              "extmetadata": {"License": {"value": "cc0"}}}]}]}})";
  s.answer("/w/api.php", [commons](const VoiceRequest& r) {
    return VoiceAnswer{200,
                       "application/json",
                       r.path.find("rain") != std::string::npos ? R"({"query": {"pages": []}})" : commons,
                       {}};
  });
  s.answer("gifs/search",
           json(R"({"data": {"data": [{"id": 1, "slug": "parrot-1", "title": "Party parrot", "file": {
      "md": {"mp4": {"url": ")" +
                secure + R"(/media/clip.mp4"}}, "sm": {"webp": {"url": ")" + secure + R"(/media/shot.png"}}}}]}})"));
  s.answer("stickers/search", json(R"({"data": {"data": [{"id": 2, "slug": "cat-2", "title": "Dancing cat", "file": {
      "md": {"png": {"url": ")" + secure +
                                   R"(/media/shot.png"}}}}]}})"));
  s.answer("static-memes/search", json(R"({"data": {"data": [{"id": 3, "slug": "build-3", "title": "Build passes",
      "file": {"md": {"jpg": {"url": ")" +
                                       secure + R"(/media/shot.png"}}}}]}})"));
  for (const char* shared : {"share/parrot-1", "share/cat-2", "share/build-3"}) s.answer(shared, json("{}"));
  s.answer("api/sources", json(R"({"sources": [{"slug": "trains-1952", "title": "Trains of Tomorrow", "year": 1952,
      "durationSeconds": 540, "shotCount": 3, "thumbnailUrl": ")" +
                               secure + R"(/media/shot.png"}], "hasMore": false})"));
  std::string shots;
  for (int i = 0; i < 3; ++i)
    shots +=
        R"(<div>{"id":"aaaaaaaa-0000-0000-0000-00000000000)" + std::to_string(i) +
        R"(","sourceId":7,"sourceSlug":"trains-1952","sourceTitle":"Trains of Tomorrow","sourceYear":1952,"position":)" +
        std::to_string(i) + R"(,"durationSeconds":)" + std::to_string(2 + i) + R"(,"videoUrl":")" + secure +
        R"(/media/clip.mp4","thumbnailUrl":")" + secure + R"(/media/shot.png"}</div>)";
  s.answer("sources/trains-1952", [shots](const VoiceRequest&) { return VoiceAnswer{200, "text/html", shots, {}}; });
}

// The media files over https, read from `media` when asked, and the Internet
// Archive's search, listing and file of an archive 78 record.
std::unique_ptr<testing::TlsStandIn> secureFiles(const fs::path& media) {
  writeFileAtomically(media / "sidea.mp3", testing::VoiceStandIn::toneMp3(3000));
  return std::make_unique<testing::TlsStandIn>([media](const testing::TlsRequest& r) {
    std::error_code error;
    if (r.target.starts_with("/advancedsearch.php"))
      return testing::TlsAnswer::json(R"({"response": {"docs": [{"identifier": "78_dance",
          "title": "Dance of the Hours", "year": "1921", "creator": "Orchestra", "collection": "georgeblood"}]}})");
    // NASA's image library: a picture and a video, each with its list of files, named
    // by their full address, as the library gives them.
    const std::string self = "https://" + r.header("host").value_or("127.0.0.1");
    if (r.target.starts_with("/search?")) {
      const bool video = r.target.find("media_type=video") != std::string::npos;
      const std::string id = video ? "launch-1" : "moon-1";
      return testing::TlsAnswer::json(R"({"collection": {"items": [{"data": [{"nasa_id": ")" + id +
                                      R"(", "media_type": ")" + (video ? "video" : "image") + R"(", "title": ")" +
                                      (video ? "Launch" : "Full Moon") + R"(", "center": "JSC"}],
          "links": [{"href": ")" + self +
                                      R"(/media/shot.png"}]}]}})");
    }
    if (r.target == "/asset/moon-1")
      return testing::TlsAnswer::json(R"({"collection": {"items": [{"href": ")" + self +
                                      R"(/media/moon-1~orig.jpg"}]}})");
    if (r.target == "/asset/launch-1")
      return testing::TlsAnswer::json(R"({"collection": {"items": [{"href": ")" + self +
                                      R"(/media/launch-1~orig.mp4"}, {"href": ")" + self +
                                      R"(/media/launch-1~medium.mp4"}]}})");
    if (r.target == "/metadata/78_dance")
      return testing::TlsAnswer::json(R"({"files": [{"name": "sidea.mp3", "size": ")" +
                                      std::to_string(fs::file_size(media / "sidea.mp3", error)) + R"("}]})");
    const std::string name = r.target.substr(r.target.rfind('/') + 1);
    const bool served = r.target.starts_with("/media/") || r.target == "/download/78_dance/sidea.mp3";
    if (!served || !fs::is_regular_file(media / name, error)) return testing::TlsAnswer::json("{}", 404);
    testing::TlsAnswer a;
    a.headers = {{"Content-Type", name.ends_with(".png")   ? "image/png"
                                  : name.ends_with(".jpg") ? "image/jpeg"
                                  : name.ends_with(".mp4") ? "video/mp4"
                                  : name.ends_with(".mp3") ? "audio/mpeg"
                                                           : "audio/wav"}};
    a.body = readFile(media / name);
    return a;
  });
}

// The export's frame at a time, pulled with ffmpeg and kept among the screenshots.
QImage exportFrame(const fs::path& exported, double ms, const std::string& name) {
  const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", std::to_string(ms / 1000), "-i",
                    exported.string(), "-frames:v", "1", png.string()});
  return QImage(QString::fromStdString(png.string()));
}

// The example project open on the Gallery tab's Media page, with Commons, KLIPY and
// both archives at their stand-ins (the other open-media sources keep their own
// addresses); KLIPY's key in the keyring where a test asks for it.
class GalleryMediaOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onDesktop()) GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ASSERT_TRUE(test.keyring.ready());
    makeMedia(scratch.path());
    sources.with([&](testing::VoiceStandIn& s) {
      answerMediaSources(s, files->address(""));
      return 0;
    });
    const std::string base = sources.with([](testing::VoiceStandIn& s) { return s.baseURL(); });
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf",
                        "[General]\nopenMedia.commonsURL=" + base + "\nklipy.baseURL=" + base +
                            "/api/v1/\narchive.baseURL=" + files->address("") + "\nmovingImageArchive.baseURL=" + base +
                            "\n");
  }
  // Opens the program on the page; the row of kinds, found by its Videos chip.
  void open() {
    ASSERT_TRUE(program.open()) << program.errors();
    page.open();
    waitFor([&] { return (kinds = program.find("videos")).has_value(); }, 10s);
    ASSERT_TRUE(kinds) << program.says();
  }
  // The row under the kinds, where each kind's sources stand.
  int sourcesBelow() const { return kinds->second + 40; }
  // A film's "Shot 2", the first tile of the right column, clicked on its title;
  // false when no such title is on the page.
  bool clickSecondShot() {
    for (const auto& w : program.words()) {
      if (testing::comparable(w.text) != "shot" || w.left <= kPanelWidth / 2) continue;
      program.click(program.window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2);
      return true;
    }
    return false;
  }

  KeyringScratch test;
  const testing::ScratchFolder& scratch = test.scratch;
  StandInThread sources;
  std::unique_ptr<testing::TlsStandIn> files = secureFiles(scratch.path());
  PanelProgram program{
      scratch.path(), {test.keyring.variable()}, trustingProgram(scratch.path() / "trust", files->caCertificatePem())};
  MediaPage page{program, sources};
  std::optional<std::pair<int, int>> kinds;
};

TEST_F(GalleryMediaOnDesktop, TheImageCategoriesAndACategorysCommonsPictureGoingInAtThePlayhead) {
  open();
  const std::string images = program.waitToSay("nature");
  EXPECT_NE(images.find("people"), std::string::npos) << images;
  EXPECT_NE(images.find("openverse"), std::string::npos) << images;
  program.photograph("desktop-gallery-media-image-categories");
  page.clickWord("nature");
  page.seek(2000);
  const std::string before = page.tracksNow();
  page.clickWord("harbour");
  const auto picture = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::image; });
  ASSERT_TRUE(picture) << page.tracksNow();
  EXPECT_NEAR(picture->anchor.ms, 2000, 60);
  EXPECT_EQ(picture->assetID, "commons:Harbour at dawn.png");
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// A category's Commons sound, added at the playhead by its row's Add button at the
// panel's right.
TEST_F(GalleryMediaOnDesktop, TheSoundCategoriesAndACategorysCommonsSoundGoingInAtThePlayhead) {
  open();
  const auto sounds = program.find("sounds");
  ASSERT_TRUE(sounds) << program.says();
  program.click(sounds->first, sounds->second);
  const std::string said = program.waitToSay("whoosh");
  EXPECT_NE(said.find("pops"), std::string::npos) << said;
  program.photograph("desktop-gallery-media-sound-categories");
  page.clickWord("whoosh");
  program.waitToSay("soft ding");
  std::optional<std::pair<int, int>> ding;
  waitFor([&] { return (ding = page.wordBelow("soft", kPanelTop)).has_value(); }, 5s);
  ASSERT_TRUE(ding) << program.says();
  page.seek(4000);
  const std::string before = page.tracksNow();
  program.click(program.window().width - 53, ding->second + 8);
  const auto sound = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::audio; });
  ASSERT_TRUE(sound) << page.tracksNow();
  EXPECT_NEAR(sound->anchor.ms, 4000, 60);
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// Under "All", sources that fail are silent; one source chosen alone tells why (this
// machine reaches no outside service).
TEST_F(GalleryMediaOnDesktop, ASearchNoSourceAnswersIsSilentUnderAllAndToldForOneSourceAlone) {
  open();
  page.search(*kinds, "rain");
  const std::string none = program.waitToSay("nothing matches");
  EXPECT_NE(none.find("nothing matches"), std::string::npos) << none;
  program.photograph("desktop-gallery-media-nothing-matches");
  const auto openverse = program.find("openverse");
  ASSERT_TRUE(openverse) << none;
  program.click(openverse->first, openverse->second);
  const std::string failed = program.waitToSay("reach");
  // Why, in the program's own words: never the service's address.
  EXPECT_NE(failed.find("server wasnt found"), std::string::npos) << "the source and why it failed: " << failed;
  program.photograph("desktop-gallery-media-search-failed");
}

// GIFs: the categories; a category of KLIPY's GIFs alone, without a key, tells where
// the key goes.
TEST_F(GalleryMediaOnDesktop, TheGifCategoriesAndWithoutAKeyKlipysSayWhereTheKeyGoes) {
  open();
  page.clickWord("gifs");
  const std::string categories = program.waitToSay("mind blown");
  EXPECT_NE(categories.find("laughing"), std::string::npos) << categories;
  program.photograph("desktop-gallery-media-gif-categories");
  page.clickWord("gifs", sourcesBelow());
  page.clickWord("laughing");
  const std::string keyLine = program.waitToSay("klipy key");
  EXPECT_NE(keyLine.find("settings"), std::string::npos) << keyLine;
  program.photograph("desktop-gallery-media-klipy-key");
}

// Music's Archive 78s: the record plays from its file, then goes under the edit as its music.
TEST_F(GalleryMediaOnDesktop, AnArchive78RecordPlaysAndGoesUnderTheEditAsItsMusic) {
  open();
  page.clickWord("music");
  page.clickWord("archive", sourcesBelow());
  const std::string records = program.waitToSay("dance of the hours");
  EXPECT_NE(records.find("1921"), std::string::npos) << records;
  std::optional<testing::OcrWord> title;
  for (const auto& w : program.words())
    if (!title && testing::comparable(w.text) == "dance") title = w;
  ASSERT_TRUE(title) << records;
  const Geometry button{program.panel().x + title->left - 36, program.panel().y + title->top + title->height / 2 - 14,
                        28, 28};
  const auto idle = testing::grabPixels(button);
  testing::hands::click(button.x + 14, button.y + 14);
  EXPECT_TRUE(waitFor([&] { return testing::grabPixels(button) != idle; }, 10s))
      << "the record's play button does not turn into a stop button";
  program.photograph("desktop-gallery-media-archive-playing");
  EXPECT_TRUE(waitFor(
      [&] {
        return std::ranges::any_of(
            files->requests(), [](const testing::TlsRequest& r) { return r.target == "/download/78_dance/sidea.mp3"; });
      },
      10s))
      << "the record's file was not played";
  const std::string before = page.tracksNow();
  // Its Add button stands at the panel's right, level with the row's middle (tesseract misses its word).
  program.click(program.window().width - 53, kPanelTop + title->top + title->height / 2 + 8);
  const auto music = page.savedItem([](const TrackItem& i) { return i.title == "Dance of the Hours"; });
  ASSERT_TRUE(music) << page.tracksNow();
  EXPECT_TRUE(music->fillsEdit);
  ASSERT_TRUE(music->credit);
  EXPECT_NE(music->credit->find("Internet Archive (georgeblood)"), std::string::npos) << *music->credit;
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// Videos' Archive: a decade's film opens to its shots; the second shot goes in at the playhead.
TEST_F(GalleryMediaOnDesktop, AnArchiveFilmOpensToItsShotsAndOneGoesInAtThePlayhead) {
  open();
  page.clickWord("videos");
  page.clickWord("archive", sourcesBelow());
  page.clickWord("1950s");
  page.clickWord("trains");
  const std::string shots = program.waitToSay("pick a shot");
  EXPECT_NE(shots.find("shot 3"), std::string::npos) << shots;
  // Tesseract reads the last letter of the credit as an "r" as often as an "n".
  EXPECT_NE(shots.find("public domai"), std::string::npos) << shots;
  program.photograph("desktop-gallery-media-archive-film-shots");
  page.seek(6000);
  const std::string before = page.tracksNow();
  ASSERT_TRUE(clickSecondShot()) << program.says();
  const auto shot = page.savedItem([](const TrackItem& i) { return i.assetID && i.assetID->starts_with("mia:"); });
  ASSERT_TRUE(shot) << page.tracksNow();
  EXPECT_EQ(shot->assetID, "mia:aaaaaaaa-0000-0000-0000-000000000001");
  EXPECT_EQ(shot->kind, TrackItem::Kind::video);
  EXPECT_NEAR(shot->anchor.ms, 6000, 60);
  ASSERT_TRUE(shot->credit);
  EXPECT_EQ(shot->credit->rfind("Trains of Tomorrow (1952). Moving Image Archive, ", 0), 0u) << *shot->credit;
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// The archive shot made sharper with `brevanto tool` while the program runs: the item
// points at a copy twice the size (read by ffprobe), one step that Ctrl+Z takes back
// to the file it had.
TEST_F(GalleryMediaOnDesktop, AnArchiveShotSharpenedIsOneStepThatCtrlZPointsBack) {
  open();
  page.clickWord("videos");
  page.clickWord("archive", sourcesBelow());
  page.clickWord("1950s");
  page.clickWord("trains");
  program.waitToSay("pick a shot");
  page.seek(6000);
  ASSERT_TRUE(clickSecondShot()) << program.says();
  const auto shot = page.savedItem([](const TrackItem& i) { return i.assetID && i.assetID->starts_with("mia:"); });
  ASSERT_TRUE(shot) << page.tracksNow();
  const std::string before = page.tracksNow();

  const std::string sharpened = program.tool("upscale_clip", {{"id", shot->id}});
  EXPECT_EQ(sharpened.rfind("Sharpened Trains of Tomorrow to 1280\u00D7720.", 0), 0u) << sharpened;
  const auto sharper = page.savedItem([&](const TrackItem& i) { return i.id == shot->id && i.file != shot->file; });
  ASSERT_TRUE(sharper) << page.tracksNow();
  EXPECT_EQ(sharper->file,
            (fs::path(shot->file).parent_path() / fs::path(shot->file).stem()).generic_string() + ".2x.mov");
  const auto probe =
      testing::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                           "-of", "csv=p=0", (program.project() / sharper->file).string()},
                          30s);
  EXPECT_EQ(probe.out, "1280,720\n");
  program.photograph("desktop-gallery-media-archive-shot-sharpened");
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
  EXPECT_TRUE(fs::exists(program.project() / shot->file)) << "the earlier file stays";
}

// add_reactions with KLIPY's GIFs on a take whose speaker says "Oops, I broke it!": the
// GIF KLIPY answers for the facepalm (a plain magenta clip, easy to find again) is
// one item of the saved edit, photographed on the window's timeline, and over the
// take in frames ffmpeg pulls from the export, not before its line.
TEST_F(GalleryMediaOnDesktop, AReactionGifFromKlipyShowsInTheWindowAndInFramesOfTheExport) {
  ASSERT_TRUE(test.keyring.store(std::string(secret_keys::klipyApiKey), "stand-in-klipy-key"));
  testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0xFF00FF:s=480x360:r=30",
                    "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    (scratch.path() / "magenta.mp4").string()});
  const std::string magenta = readFile(scratch.path() / "magenta.mp4");
  sources.with([&](testing::VoiceStandIn& s) {
    // A reaction GIF as KLIPY lists one, its renditions with their sizes.
    const std::string body = R"({"result": true, "data": {"data": [{"id": 4, "slug": "facepalm-4",
        "title": "Facepalm", "file": {"md": {"mp4": {"url": ")" +
                             files->address("/media/magenta.mp4") + R"(", "width": 480, "height": 360, "size": )" +
                             std::to_string(magenta.size()) + R"(}}}}]}})";
    s.answer("gifs/search", [body](const testing::VoiceRequest&) {
      return testing::VoiceAnswer{200, "application/json", body, {}};
    });
    return 0;
  });
  // "... short tour of the editor." becomes "... Oops, I broke it!"; the edit its first 8 s.
  Json transcript = parseJson(readFile(program.project() / "transcript.json"));
  const char* said[] = {"Oops,", "I", "broke", "it!"};
  for (std::size_t i = 0; i < 4; ++i) transcript["words"][4 + i]["text"] = said[i];
  writeFileAtomically(program.project() / "transcript.json", transcript.dump());
  Json edit = parseJson(readFile(program.project() / "edit.json"));
  edit["timeline"]["segments"] =
      Json::array({{{"id", "s1"}, {"sourceStartMs", 0}, {"sourceEndMs", 8000}, {"speed", 1}}});
  edit["timeline"]["zooms"] = Json::array();
  writeFileAtomically(program.project() / "edit.json", edit.dump());

  const std::string added = program.tool("add_reactions", {{"source", "gif"}});
  const auto gif = page.savedItem([](const TrackItem& i) { return i.kind == TrackItem::Kind::video; });
  ASSERT_TRUE(gif) << added << "\n" << page.tracksNow();
  EXPECT_TRUE(gif->title.starts_with("Reaction")) << gif->title;
  EXPECT_FALSE(sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("gifs/search"); }).empty());

  ASSERT_TRUE(program.open()) << program.errors();
  // The timeline's overlay lane shows it by its reaction (seen on the screenshot).
  shoot("desktop-reaction-gif-in-window", program.window());

  const fs::path exported = scratch.path() / "reaction.mp4";
  const auto run = program.command({"export", program.project().string(), "--out", exported.string(), "--preset",
                                    "tiny720", "--loudness", "as-recorded"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The frame at a time, and the share of its pixels about the GIF's middle that are magenta.
  const auto magentaShare = [&](double ms, const std::string& name) {
    const QImage frame = exportFrame(exported, ms, name);
    if (frame.isNull()) return -1.0;
    int hits = 0, all = 0;
    for (int j = 1; j < 8; ++j)
      for (int i = 1; i < 8; ++i) {
        // Over the middle half of the GIF's width, and as many pixels up and down: inside
        // the picture whatever its height.
        const double half = gif->box.w * frame.width() / 2;
        const int x = int(gif->box.x * frame.width() + half * (i / 8.0 - 0.5));
        const int y = int(gif->box.y * frame.height() + half * (j / 8.0 - 0.5));
        const QColor c = frame.pixelColor(std::clamp(x, 0, frame.width() - 1), std::clamp(y, 0, frame.height() - 1));
        hits += c.red() > 200 && c.green() < 60 && c.blue() > 200;
        ++all;
      }
    return double(hits) / all;
  };
  EXPECT_GT(magentaShare(gif->anchor.ms + gif->durationMs / 2, "export-frame-reaction-gif"), 0.8)
      << "the GIF is not in the export's frame";
  EXPECT_LT(magentaShare(std::max(0.0, gif->anchor.ms - 1000), "export-frame-before-reaction"), 0.2)
      << "the GIF shows before its line";
}

// With KLIPY's key in the keyring: a category's results, asked with the key.
class KlipyOnDesktop : public GalleryMediaOnDesktop {
 protected:
  void SetUp() override {
    GalleryMediaOnDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test.keyring.store(std::string(secret_keys::klipyApiKey), "stand-in-klipy-key"));
    open();
    page.clickWord("gifs");
    page.clickWord("mind");
    program.waitToSay("party parrot");
  }
  // A KLIPY item clicked by its title at an edit time: the saved edit's item of its kind.
  std::optional<TrackItem> add(double ms, const std::string& word, TrackItem::Kind kind) {
    page.seek(ms);
    before = page.tracksNow();
    page.clickWord(word);
    return page.savedItem([kind](const TrackItem& i) { return i.kind == kind; });
  }
  // KLIPY is told of each use by the item's slug.
  bool toldOfUse(const std::string& slug) {
    return waitFor(
        [&] { return !sources.with([&](testing::VoiceStandIn& s) { return s.requestsTo("share/" + slug); }).empty(); },
        10s);
  }
  std::string before;
};

// A GIF, added as a muted 2 s clip top right.
TEST_F(KlipyOnDesktop, AGifFoundWithTheKeyGoesInAsAMutedClipTopRight) {
  // The search asked for, and its pictures drawn once the panel is at rest.
  const auto asked = [&] { return sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("gifs/search"); }); };
  waitFor([&] { return !asked().empty(); }, 10s);
  program.photograph("desktop-gallery-media-klipy-results");
  const auto searches = asked();
  ASSERT_FALSE(searches.empty());
  EXPECT_NE(searches.front().path.find("/api/v1/stand-in-klipy-key/gifs/search"), std::string::npos)
      << searches.front().path;
  const auto gif = add(3000, "party", TrackItem::Kind::video);
  ASSERT_TRUE(gif) << page.tracksNow();
  EXPECT_NEAR(gif->anchor.ms, 3000, 60);
  EXPECT_EQ(gif->durationMs, 2000);
  EXPECT_EQ(gif->volume, 0);
  EXPECT_NEAR(gif->box.w, 0.32, 1e-6);
  EXPECT_GT(gif->box.x, 0.5);
  program.photograph("desktop-gallery-media-klipy-added");
  EXPECT_TRUE(toldOfUse("parrot-1")) << "KLIPY is not told the GIF was used";
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// A sticker, a 2.5 s picture top right at a quarter of the width; a meme, a 2.5 s
// picture in the middle at half the width.
TEST_F(KlipyOnDesktop, AStickerGoesInTopRightAndAMemeInTheMiddle) {
  const auto sticker = add(5000, "dancing", TrackItem::Kind::image);
  ASSERT_TRUE(sticker) << page.tracksNow();
  EXPECT_NEAR(sticker->anchor.ms, 5000, 60);
  EXPECT_EQ(sticker->durationMs, 2500);
  EXPECT_NEAR(sticker->box.w, 0.25, 1e-6);
  EXPECT_GT(sticker->box.x, 0.5);
  EXPECT_LT(sticker->box.y, 0.5);
  EXPECT_TRUE(sticker->file.starts_with("assets/")) << sticker->file;
  program.photograph("desktop-gallery-media-klipy-sticker-added");
  EXPECT_TRUE(toldOfUse("cat-2")) << "KLIPY is not told the sticker was used";
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();

  const auto meme = add(1000, "build", TrackItem::Kind::image);
  ASSERT_TRUE(meme) << page.tracksNow();
  EXPECT_NEAR(meme->anchor.ms, 1000, 60);
  EXPECT_EQ(meme->durationMs, 2500);
  EXPECT_NEAR(meme->box.w, 0.5, 1e-6);
  EXPECT_NEAR(meme->box.x, 0.5, 1e-6);
  EXPECT_NEAR(meme->box.y, 0.5, 1e-6);
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// A new user's open media, with NASA's library at the https stand-in too and the
// program's agent server on a port of the test's own: the Media page finds pictures
// of two sources for one search; an outside agent on this computer (the official MCP
// client) finds NASA's picture and video with media_search and puts them in the open
// editor with add_image and add_clip, each one step that Ctrl+Z takes back out of the
// saved edit; put in again, they show in frames ffmpeg pulls from the export (the
// picture in its corner, the clip over the whole frame), and their credit lines are
// the project's.
class OpenMediaOnDesktop : public GalleryMediaOnDesktop {
 protected:
  void SetUp() override {
    GalleryMediaOnDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    port = freePort();
    ASSERT_GT(port, 0);
    const std::string secure = files->address("");
    std::ofstream(test.home / ".config/Brevanto/Brevanto.conf", std::ios::app)
        << "media.nasa.baseURL=" << secure << "\nmedia.nasa.pageURL=" << secure << "\nagentServer.port=" << port
        << "\n";
    // NASA's picture, a plain mid blue, and its video, plain brown: colours the
    // example's own frames never show, easy to find in the export's.
    testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x3366cc:s=640x480",
                      "-frames:v", "1", (scratch.path() / "moon-1~orig.jpg").string()});
    testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x806000:s=640x360:r=30",
                      "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      (scratch.path() / "launch-1~medium.mp4").string()});
  }
  // The agent's calls ([tool, arguments] pairs), in one session of its own: each
  // answer's text, and whether it failed.
  std::vector<std::pair<std::string, bool>> agent(const Json& calls) { return outside.calls(program, calls); }
  std::pair<std::string, bool> agent(const std::string& tool, const Json& arguments) {
    return outside.call(program, tool, arguments);
  }
  OutsideAgent outside;
  int port = 0;
};

TEST_F(OpenMediaOnDesktop, AnAgentsPictureAndClipAreEachOneUndoStepAndShowInTheExportWithTheirCredits) {
  // The edit its first 8 s, so that its export is quick.
  Json edit = parseJson(readFile(program.project() / "edit.json"));
  edit["timeline"]["segments"] =
      Json::array({{{"id", "s1"}, {"sourceStartMs", 0}, {"sourceEndMs", 8000}, {"speed", 1}}});
  edit["timeline"]["zooms"] = Json::array();
  writeFileAtomically(program.project() / "edit.json", edit.dump());
  open();
  // The Media page, as a person searches it: pictures of Commons and NASA for one word.
  page.search(*kinds, "moon");
  const std::string found = program.waitToSay("moon");
  EXPECT_NE(found.find("moon"), std::string::npos) << found;
  EXPECT_TRUE(std::ranges::any_of(files->requests(), [](const testing::TlsRequest& r) {
    return r.target.starts_with("/search?") && r.target.find("q=moon") != std::string::npos;
  })) << "NASA was not asked";
  EXPECT_FALSE(sources.with([](testing::VoiceStandIn& s) { return s.requestsTo("/w/api.php"); }).empty())
      << "Commons was not asked";
  program.photograph("desktop-open-media-two-sources");
  // Away from the search field, whose own Ctrl+Z would take the typing back.
  page.seek(500);

  const auto searches =
      agent(Json::array({Json::array({"media_search", {{"kind", "image"}, {"q", "moon"}, {"provider", "nasa"}}}),
                         Json::array({"media_search", {{"kind", "video"}, {"q", "launch"}, {"provider", "nasa"}}})}));
  ASSERT_EQ(searches.size(), 2u);
  for (const auto& [said, failed] : searches) ASSERT_FALSE(failed) << said;
  EXPECT_NE(searches[0].first.find("nasa:moon-1"), std::string::npos) << searches[0].first;
  EXPECT_NE(searches[1].first.find("nasa:launch-1"), std::string::npos) << searches[1].first;

  const auto picture = [](const TrackItem& i) { return i.assetID == "nasa:moon-1"; };
  const auto clip = [](const TrackItem& i) { return i.assetID == "nasa:launch-1"; };
  const Json addImage{
      {"image_id", "nasa:moon-1"}, {"output_ms", 1000}, {"placement", "topRight"}, {"duration_ms", 2500}};
  const Json addClip{{"clip_id", "nasa:launch-1"}, {"output_ms", 5000}, {"duration_ms", 2000}};
  // Each addition, then Ctrl+Z in the window: the saved edit is as it was; Ctrl+Shift+Z
  // brings the addition back.
  for (const auto& [tool, arguments, picks] :
       {std::tuple{"add_image", addImage, std::function<bool(const TrackItem&)>(picture)},
        std::tuple{"add_clip", addClip, std::function<bool(const TrackItem&)>(clip)}}) {
    SCOPED_TRACE(tool);
    const std::string before = page.tracksNow();
    const auto [added, failed] = agent(tool, arguments);
    ASSERT_FALSE(failed) << added;
    ASSERT_TRUE(page.savedItem(picks)) << added << "\n" << page.tracksNow();
    const std::string after = page.tracksNow();
    EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
    EXPECT_TRUE(page.redoneTo(after)) << "Ctrl+Shift+Z leaves " << page.tracksNow();
  }
  const auto moon = page.savedItem(picture);
  const auto launch = page.savedItem(clip);
  ASSERT_TRUE(moon && launch) << page.tracksNow();
  EXPECT_EQ(moon->kind, TrackItem::Kind::image);
  EXPECT_NEAR(moon->anchor.ms, 1000, 1);
  EXPECT_EQ(moon->durationMs, 2500);
  EXPECT_GT(moon->fadeInMs, 0);
  EXPECT_GT(moon->fadeOutMs, 0);
  EXPECT_GT(moon->box.x, 0.5) << "top right";
  EXPECT_LT(moon->box.y, 0.5) << "top right";
  EXPECT_EQ(launch->kind, TrackItem::Kind::video);
  EXPECT_NEAR(launch->box.w, 1, 1e-6) << "the clip cuts away full frame";
  EXPECT_NEAR(launch->box.h, 1, 1e-6) << "the clip cuts away full frame";
  program.atRest(program.window());
  shoot("desktop-open-media-agent-added", program.window());

  // The credits the project keeps for its description hold both lines.
  ASSERT_TRUE(moon->credit && launch->credit);
  const Json project = parseJson(program.tool("get_project", Json::object()));
  const std::string credits = project.value("credits", Json::array()).dump();
  EXPECT_NE(credits.find("Full Moon"), std::string::npos) << credits;
  EXPECT_NE(credits.find("Launch"), std::string::npos) << credits;

  const fs::path exported = scratch.path() / "open-media.mp4";
  const auto run = program.command({"export", program.project().string(), "--out", exported.string(), "--preset",
                                    "tiny720", "--loudness", "as-recorded"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto probed = testing::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=width,height", "-of", "csv=p=0", exported.string()});
  EXPECT_EQ(probed.out.substr(0, probed.out.find_last_not_of("\n") + 1), "1280,720") << probed.out << probed.err;
  // The share of a grid of points in a box (centre and size as fractions of the frame)
  // whose colour the test picks, in the export's frame at a time.
  const auto share = [&](double ms, const Box& box, const std::string& name,
                         const std::function<bool(const QColor&)>& colour) {
    const QImage frame = exportFrame(exported, ms, name);
    if (frame.isNull()) return -1.0;
    int hits = 0, all = 0;
    for (int j = 1; j < 8; ++j)
      for (int i = 1; i < 8; ++i) {
        const int x = int((box.x + box.w * (i / 8.0 - 0.5) * 0.8) * frame.width());
        const int y = int((box.y + box.h * (j / 8.0 - 0.5) * 0.8) * frame.height());
        hits += colour(frame.pixelColor(std::clamp(x, 0, frame.width() - 1), std::clamp(y, 0, frame.height() - 1)));
        ++all;
      }
    return double(hits) / all;
  };
  const auto blue = [](const QColor& c) {
    return c.red() > 20 && c.red() < 90 && c.green() > 70 && c.green() < 135 && c.blue() > 170;
  };
  const auto brown = [](const QColor& c) {
    return c.red() > 100 && c.red() < 160 && c.green() > 70 && c.green() < 125 && c.blue() < 50;
  };
  EXPECT_GT(share(2250, moon->box, "export-frame-open-media-picture", blue), 0.8) << "the picture is not in its corner";
  EXPECT_LT(share(2250, Box{0.25, 0.75, 0.3, 0.3}, "export-frame-open-media-picture", blue), 0.2)
      << "the picture spreads beyond its corner";
  EXPECT_GT(share(6000, Box{0.5, 0.5, 1, 1}, "export-frame-open-media-clip", brown), 0.8)
      << "the clip does not fill the frame";
  EXPECT_LT(share(4000, Box{0.5, 0.5, 1, 1}, "export-frame-open-media-between", brown), 0.2)
      << "the clip shows before its time";
}

// Videos on the Media page, NASA's chip chosen: a search's video, clicked, cuts away
// over the whole frame at the playhead with its credit, one step that Ctrl+Z takes back.
TEST_F(OpenMediaOnDesktop, ANasaVideoFromTheMediaPageCutsAwayFullFrameAtThePlayhead) {
  open();
  page.clickWord("videos");
  page.clickWord("nasa", sourcesBelow());
  page.search(*kinds, "launch");
  program.waitToSay("nasa media");
  program.photograph("desktop-open-media-nasa-videos");
  page.seek(3000);
  const std::string before = page.tracksNow();
  // The result's title, below the search field that holds the same word.
  page.clickWord("launch", kinds->second + 90);
  const auto clip = page.savedItem([](const TrackItem& i) { return i.assetID == "nasa:launch-1"; });
  ASSERT_TRUE(clip) << page.tracksNow();
  EXPECT_EQ(clip->kind, TrackItem::Kind::video);
  EXPECT_NEAR(clip->anchor.ms, 3000, 60);
  EXPECT_EQ(clip->box, Box::full()) << "a cutaway over the whole frame";
  ASSERT_TRUE(clip->credit);
  EXPECT_NE(clip->credit->find("via NASA"), std::string::npos) << *clip->credit;
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// `brevanto tool` with the program running: media_search and then add_image with the
// id it gave, two commands, meet in the program, and the picture is one step of its
// open editor that Ctrl+Z takes back.
TEST_F(OpenMediaOnDesktop, ThroughBrevantoToolASearchAndItsPictureMeetInTheOpenEditor) {
  open();
  const std::string found = program.tool("media_search", {{"kind", "image"}, {"q", "moon"}, {"provider", "nasa"}});
  EXPECT_NE(found.find("nasa:moon-1"), std::string::npos) << found;
  page.seek(500);
  const std::string before = page.tracksNow();
  const std::string added = program.tool("add_image", {{"image_id", "nasa:moon-1"}, {"output_ms", 2000}});
  EXPECT_EQ(added.rfind("Added Full Moon (id ", 0), 0u) << added;
  const auto picture = page.savedItem([](const TrackItem& i) { return i.assetID == "nasa:moon-1"; });
  ASSERT_TRUE(picture) << page.tracksNow();
  EXPECT_NEAR(picture->anchor.ms, 2000, 1);
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
}

// Two styles an outside agent applies in the open editor are two steps: Ctrl+Z takes
// the second back and leaves the first. Then an ember gradient behind the screen shows
// in a frame `brevanto render-frame` draws of the saved edit: red-orange towards
// the lower left, lighter and more orange towards the upper right.
TEST_F(OpenMediaOnDesktop, TwoStylesAreTwoStepsAndAGradientShowsInARenderedFrame) {
  open();
  // A press on the time ruler takes the keys away from the page's search field.
  page.seek(500);
  const auto styleNow = [&](const std::string& id) {
    return waitFor([&] { return page.document().style == id; }, 10s);
  };
  EXPECT_EQ(agent("apply_style", {{"style", "creator"}}), std::pair(std::string("Applied Creator."), false));
  ASSERT_TRUE(styleNow("creator")) << page.tracksNow();
  EXPECT_EQ(agent("apply_style", {{"style", "noir"}}), std::pair(std::string("Applied Noir."), false));
  ASSERT_TRUE(styleNow("noir")) << page.tracksNow();
  program.photograph("desktop-styles-noir");
  program.key("ctrl+z");
  EXPECT_TRUE(styleNow("creator")) << "Ctrl+Z restores the first style, not " << page.document().style.value_or("none");

  EXPECT_EQ(agent("set_background", {{"gradient", "ember"}}), std::pair(std::string("Background set."), false));
  ASSERT_TRUE(waitFor(
      [&] {
        const auto& backdrop = page.document().canvas.backdrop;
        const auto* g = std::get_if<CanvasStyle::Backdrop::Gradient>(&backdrop.value);
        return g && g->preset == GradientPreset::ember;
      },
      10s))
      << page.tracksNow();
  const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / "desktop-background-ember-frame.png";
  fs::remove(png);
  const auto run = program.command(
      {"render-frame", program.project().string(), "--at", "1000", "--out", png.string(), "--size", "640x360"});
  ASSERT_EQ(run.status, 0) << run.err;
  const QImage frame(QString::fromStdString(png.string()));
  ASSERT_FALSE(frame.isNull());
  const QColor lowerLeft = frame.pixelColor(3, frame.height() - 4), upperRight = frame.pixelColor(frame.width() - 4, 3);
  EXPECT_GT(lowerLeft.red(), 180) << lowerLeft.name().toStdString();
  EXPECT_LT(lowerLeft.blue(), 90) << lowerLeft.name().toStdString();
  EXPECT_GT(upperRight.green(), lowerLeft.green() + 40) << upperRight.name().toStdString();
  EXPECT_GT(upperRight.red(), upperRight.blue() + 100) << upperRight.name().toStdString();
}

}  // namespace
}  // namespace brevanto
