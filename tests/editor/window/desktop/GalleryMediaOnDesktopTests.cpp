// `brevanto PROJECT.brevn` on a desktop session of its own, the Gallery tab's Media page
// driven with the pointer and read with tesseract, against stand-ins of the services
// it searches: Commons pictures and sounds, a search no source answers, the GIF
// categories and the line that says where KLIPY's key goes, an archive 78 record and
// a film's shots; with KLIPY's key in a keyring of the test's own a GIF, a sticker
// and a meme; footage of the person's own takes and the lumasto library's pictures,
// sounds and stock clips. Each addition is one step, which Ctrl+Z takes back out of
// the saved edit. Screenshots go to <build>/screenshots.
#include <QColor>
#include <QImage>

#include "EditorPanels.h"
#include "support/TlsStandIn.h"

namespace brevanto {
namespace {

// The stand-ins of the Media page's outside sources, on a thread of their own: a
// Commons picture and sound, a KLIPY GIF, sticker and meme, an
// archive 78 record with its file and an archive film with three shots, each
// answered as the services answer, with a short clip and a picture made for the test.
void answerMediaSources(testing::VoiceStandIn& s, const fs::path& media, const std::string& secure) {
  using testing::VoiceAnswer;
  using testing::VoiceRequest;
  const std::string base = s.baseURL();
  const auto json = [](std::string body) {
    return [body = std::move(body)](const VoiceRequest&) { return VoiceAnswer{200, "application/json", body, {}}; };
  };
  const auto file = [](std::string type, std::string bytes) {
    return [type = std::move(type), bytes = std::move(bytes)](const VoiceRequest&) {
      return VoiceAnswer{200, type, bytes, {}};
    };
  };
  s.answer("/media/clip.mp4", file("video/mp4", readFile(media / "clip.mp4")));
  s.answer("/media/shot.png", file("image/png", readFile(media / "shot.png")));
  s.answer("/media/ding.wav", file("audio/wav", readFile(media / "ding.wav")));
  // Wikimedia Commons has a picture and a sound for every search but "rain"; its
  // files come over https, as open media downloads take no other.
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
                base + R"(/media/clip.mp4"}}, "sm": {"webp": {"url": ")" + base + R"(/media/shot.png"}}}}]}})"));
  s.answer("stickers/search", json(R"({"data": {"data": [{"id": 2, "slug": "cat-2", "title": "Dancing cat", "file": {
      "md": {"png": {"url": ")" + base +
                                   R"(/media/shot.png"}}}}]}})"));
  s.answer("static-memes/search", json(R"({"data": {"data": [{"id": 3, "slug": "build-3", "title": "Build passes",
      "file": {"md": {"jpg": {"url": ")" +
                                       base + R"(/media/shot.png"}}}}]}})"));
  for (const char* shared : {"share/parrot-1", "share/cat-2", "share/build-3"}) s.answer(shared, json("{}"));
  const std::string record = testing::VoiceStandIn::toneMp3(3000);
  s.answer("advancedsearch.php", json(R"({"response": {"docs": [{"identifier": "78_dance",
      "title": "Dance of the Hours", "year": "1921", "creator": "Orchestra", "collection": "georgeblood"}]}})"));
  s.answer("metadata/78_dance",
           json(R"({"files": [{"name": "sidea.mp3", "size": ")" + std::to_string(record.size()) + R"("}]})"));
  s.answer("download/78_dance/sidea.mp3", file("audio/mpeg", record));
  s.answer("api/sources", json(R"({"sources": [{"slug": "trains-1952", "title": "Trains of Tomorrow", "year": 1952,
      "durationSeconds": 540, "shotCount": 3, "thumbnailUrl": ")" +
                               base + R"(/media/shot.png"}], "hasMore": false})"));
  std::string shots;
  for (int i = 0; i < 3; ++i)
    shots +=
        R"(<div>{"id":"aaaaaaaa-0000-0000-0000-00000000000)" + std::to_string(i) +
        R"(","sourceId":7,"sourceSlug":"trains-1952","sourceTitle":"Trains of Tomorrow","sourceYear":1952,"position":)" +
        std::to_string(i) + R"(,"durationSeconds":)" + std::to_string(2 + i) + R"(,"videoUrl":")" + base +
        R"(/media/clip.mp4","thumbnailUrl":")" + base + R"(/media/shot.png"}</div>)";
  s.answer("sources/trains-1952", [shots](const VoiceRequest&) { return VoiceAnswer{200, "text/html", shots, {}}; });
}

// The open media's files over https, read from `media` when asked.
std::unique_ptr<testing::TlsStandIn> secureFiles(const fs::path& media) {
  return std::make_unique<testing::TlsStandIn>([media](const testing::TlsRequest& r) {
    const std::string name = r.target.substr(r.target.rfind('/') + 1);
    testing::TlsAnswer a;
    a.headers = {{"Content-Type", name.ends_with(".png") ? "image/png" : "audio/wav"}};
    std::error_code error;
    if (!r.target.starts_with("/media/") || !fs::is_regular_file(media / name, error))
      return testing::TlsAnswer::json("{}", 404);
    a.body = readFile(media / name);
    return a;
  });
}

// The program run in a mount namespace of its own whose system certificate folder
// also holds the https stand-in's authority: the program keeps every check of its
// own and trusts that one server besides the usual ones.
std::string trustingProgram(const fs::path& folder, const std::string& pem) {
  const fs::path certs = folder / "certs";
  fs::create_directories(certs);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/etc/ssl/certs", error))
    if (entry.path().extension() == ".pem" && fs::is_regular_file(entry.path(), error))
      fs::copy_file(entry.path(), certs / entry.path().filename(), fs::copy_options::overwrite_existing, error);
  writeFileAtomically(certs / "stand-in.pem", pem);
  testing::runTool({"openssl", "rehash", certs.string()});
  const fs::path wrapper = folder / "trusting-brevanto.sh";
  writeFileAtomically(wrapper, "#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"" + certs.string() +
                                   "\" /etc/ssl/certs && exec \"" + std::string(BV_PROGRAM) + "\" \"$@\"' sh \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  return wrapper.string();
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
      answerMediaSources(s, scratch.path(), files->address(""));
      return 0;
    });
    const std::string base = sources.with([](testing::VoiceStandIn& s) { return s.baseURL(); });
    fs::create_directories(test.home / ".config/Brevanto");
    writeFileAtomically(test.home / ".config/Brevanto/Brevanto.conf",
                        "[General]\nopenMedia.commonsURL=" + base + "\nklipy.baseURL=" + base +
                            "/api/v1/\narchive.baseURL=" + base + "\nmovingImageArchive.baseURL=" + base + "\n");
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
  EXPECT_NE(failed.find("not found"), std::string::npos) << "the source and why it failed: " << failed;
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
        return sources.with(
                   [](testing::VoiceStandIn& s) { return s.requestsTo("download/78_dance/sidea.mp3").size(); }) > 0u;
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
  // "Shot 2" is the first tile of the right column; it is clicked on its title.
  std::optional<std::pair<int, int>> second;
  for (const auto& w : program.words())
    if (!second && testing::comparable(w.text) == "shot" && w.left > kPanelWidth / 2)
      second = std::pair{program.window().width - kPanelWidth + w.left + w.width / 2, kPanelTop + w.top + w.height / 2};
  ASSERT_TRUE(second) << program.says();
  program.click(second->first, second->second);
  const auto shot = page.savedItem([](const TrackItem& i) { return i.assetID && i.assetID->starts_with("mia:"); });
  ASSERT_TRUE(shot) << page.tracksNow();
  EXPECT_EQ(shot->assetID, "mia:aaaaaaaa-0000-0000-0000-000000000001");
  EXPECT_EQ(shot->kind, TrackItem::Kind::video);
  EXPECT_NEAR(shot->anchor.ms, 6000, 60);
  ASSERT_TRUE(shot->credit);
  EXPECT_EQ(shot->credit->rfind("Trains of Tomorrow (1952). Moving Image Archive, ", 0), 0u) << *shot->credit;
  EXPECT_TRUE(page.undoneTo(before)) << "Ctrl+Z leaves " << page.tracksNow();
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
    s.answer("/media/clip.mp4", [magenta](const testing::VoiceRequest&) {
      return testing::VoiceAnswer{200, "video/mp4", magenta, {}};
    });
    // A reaction GIF as KLIPY lists one, its renditions with their sizes.
    const std::string body = R"({"result": true, "data": {"data": [{"id": 4, "slug": "facepalm-4",
        "title": "Facepalm", "file": {"md": {"mp4": {"url": ")" +
                             s.baseURL() + R"(/media/clip.mp4", "width": 480, "height": 360, "size": )" +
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
    const fs::path png = fs::path(BV_BINARY_DIR "/screenshots") / (name + ".png");
    testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", std::to_string(ms / 1000), "-i",
                      exported.string(), "-frames:v", "1", png.string()});
    const QImage frame(QString::fromStdString(png.string()));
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

}  // namespace
}  // namespace brevanto
