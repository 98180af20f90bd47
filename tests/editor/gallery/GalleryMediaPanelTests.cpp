// The Media page on the offscreen platform over canned sources: category tiles,
// source chips and prompts per kind, result tiles with their pictures, sound rows
// with one preview at a time, and adding results through the real media tools (an
// image at the playhead, a sound effect), each one undo step that reads "Added" for
// two seconds; the KLIPY key line for a KLIPY source chosen alone. Screenshots of
// each state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMediaPlayer>
#include <QTest>

#include "GalleryFixture.h"
#include "config/Settings.h"
#include "design/GalleryChip.h"
#include "design/SegmentedControl.h"
#include "editor/gallery/GalleryKit.h"
#include "editor/gallery/MediaGallerySection.h"
#include "editor/gallery/MediaViews.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"
#include "support/ServiceStandIn.h"
#include "support/VoiceStandIn.h"

namespace brevanto {
namespace {

using MediaGallery::Kind;
using testing::GalleryFixture;
using testing::VoiceAnswer;
using testing::VoiceRequest;
using testing::VoiceStandIn;

// A short silent WAV file.
std::string wav() {
  // At 48000 samples a second, 4800 samples are a tenth of a second. Each takes two bytes, so the
  // data chunk holds 9600 bytes.
  const int samples = 4800;
  std::string out = "RIFF";
  auto u32 = [&](uint32_t v) {
    // WAV numbers go lowest byte first, whatever the machine's own order: 48000 is 0xBB80 and goes
    // out as 80 BB 00 00.
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
  };
  // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and
  // 8 for the data chunk's header make 36, and the samples bring it to 9636. Change the header and
  // the 36 must change with it.
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  // The comma operator runs these strictly left to right, which is the field order: a 16-byte
  // chunk, PCM, one channel, the sample rate, bytes per second, bytes per frame and bits per
  // sample. The 96000 is 48000 frames times 2 bytes, so the rate and the width can't change alone.
  u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
  out += "data";
  u32(samples * 2);
  // Zero is silence for signed 16-bit samples.
  out += std::string(std::size_t(samples) * 2, '\0');
  return out;
}

// Stands in for the preview player and only records what it is asked. The page takes its player as
// a unique_ptr, so a test hands it a copy and watches through the shared pointers, which both
// copies write to. Since playing() answers false throughout, the rows' "playing" state in the
// tests can't rest on a true answer from here.
struct FakePlayer : PreviewPlayer {
  // Calls are kept in order, so the last entry is the preview asked for most recently. The text is
  // QUrl's readable form, which may show an encoded space as a plain one.
  void play(const QUrl& url) override { played->push_back(url.toString().toStdString()); }
  void pause() override { ++*paused; }
  bool playing() const override { return false; }
  // Shared and not held by value, so that copying the player keeps one list; a plain vector would
  // leave the test looking at its own empty copy.
  std::shared_ptr<std::vector<std::string>> played = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<int> paused = std::make_shared<int>(0);
};

// Holds the canned services and builds the search environment on top of them. The environment's
// functions keep a pointer to this object, so it must outlive the page that uses them; the tests
// declare it before the page, which destroys it after the page.
class MediaSources {
 public:
  MediaSources() {
    const std::map<std::string, QColor> colours{{"p1", QColor("#3A7CA5")}, {"p2", QColor("#E0A030")}};
    for (const auto& [name, colour] : colours)
      standIn.answer("/pic/" + name + ".png", [picture = testing::pngBytes(colour)](const VoiceRequest&) {
        return VoiceAnswer{200, "image/png", picture, {}};
      });
    for (const std::string name : {"s1", "s2"})
      standIn.answer("/snd/" + name + ".wav", [](const VoiceRequest&) {
        return VoiceAnswer{200, "audio/wav", wav(), {}};
      });
    // The open media's files come over https, as the downloads take no other.
    for (const auto& [name, colour] : colours) {
      testing::TlsAnswer picture;
      picture.headers = {{"Content-Type", "image/png"}};
      picture.body = testing::pngBytes(colour);
      files.answer("/pic/" + name + ".png", picture);
    }
    // One answer under the folder's path serves both s1.wav and s2.wav.
    testing::TlsAnswer sound;
    sound.headers = {{"Content-Type", "audio/wav"}};
    sound.body = wav();
    files.answer("/snd/", sound);
  }

  OpenMedia::Found hit(OpenMedia::Provider provider, OpenMedia::Kind kind, std::string id, std::string title) {
    const std::string base = files.address();
    OpenMedia::Found f;
    f.provider = provider;
    f.kind = kind;
    f.sourceID = id;
    f.title = std::move(title);
    f.licence = {"CC0", false};
    f.page = base + "/page/" + id;
    if (kind == OpenMedia::Kind::image) {
      f.thumbURL = base + "/pic/" + id + ".png";
      f.fileURL = f.thumbURL;
    } else {
      f.fileURL = base + "/snd/" + id + ".wav";
      // The last character of the id sets the length, so that rows differ: "s1" gives 2500 ms and
      // "s2" gives 3500 ms. A sound's id must therefore end in a digit.
      f.durationMs = 1500 + 1000 * double(id.back() - '0');
    }
    return f;
  }

  // Builds the default environment; tests then replace single functions in their copy. The
  // coroutines here await nothing, so each runs to its co_return within the call and leaves no
  // pending work behind.
  MediaGallerySearch::Environment environment() {
    MediaGallerySearch::Environment e;
    e.openMedia = [this](OpenMedia::Provider p, OpenMedia::Kind k,
                         std::string term) -> QCoro::Task<std::vector<OpenMedia::Found>> {
      using P = OpenMedia::Provider;
      std::vector<OpenMedia::Found> out;
      // This one term finds nothing at any source, which lets a test reach the "Nothing matches"
      // line.
      if (term == "nothing here") co_return out;
      // One provider answers for images and one for sounds, and the rest return an empty list. A
      // search over all sources therefore shows exactly two results, with ids the tests can name.
      if (k == OpenMedia::Kind::image && p == P::openverse) {
        out.push_back(hit(p, k, "p1", "Harbour at dusk"));
        out.push_back(hit(p, k, "p2", "Golden field"));
      }
      if (k == OpenMedia::Kind::audio && p == P::commons) {
        out.push_back(hit(p, k, "s1", "Swoosh short"));
        out.push_back(hit(p, k, "s2", "Air whoosh long"));
      }
      co_return out;
    };
    e.available = [](OpenMedia::Provider) { return true; };
    // No key by default, which leads to the missing-key line when KLIPY is the only source. The
    // KLIPY test puts its own key here.
    e.klipyKey = [] { return std::optional<std::string>(); };
    e.footage = [this](std::string term) -> QCoro::Task<Json> {
      // Kept so that a test can tell which term was searched and how often.
      asked.push_back(term);
      // Three moments for three outcomes: one from the open project, with its place in the edit at
      // 3.2 s; one from another project, with no such place; and one without a track, which must
      // be dropped. So three go in and two results come out.
      co_return Json{{"moments",
                      {{{"project", openProject},
                        {"from_s", 4.0},
                        {"to_s", 6.5},
                        {"track", "screen"},
                        {"matched", "Sales dashboard"},
                        {"edit_s", 3.2}},
                       {{"project", "/elsewhere/Launch.brevn"},
                        {"recording", "Launch"},
                        {"from_s", 65.0},
                        {"to_s", 70.0},
                        {"track", "camera"}},
                       {{"project", "/elsewhere/Broken.brevn"}, {"from_s", 1.0}, {"to_s", 2.0}}}}};
    };
    // The still depends on the track name alone: "screen" gives screen.png in the stills folder. A
    // test that shows footage has to write those files first.
    e.still = [this](std::string, std::string track, double) -> QCoro::Task<std::optional<std::string>> {
      co_return (stills / (track + ".png")).string();
    };
    // Copied at this point, so openProject must be set before environment() is called. The footage
    // function above reads the member later, when it runs, and the two have to agree for a moment
    // to count as this recording.
    e.openProject = openProject;
    return e;
  }

  VoiceStandIn standIn;
  testing::ServiceStandIn files;
  // Path of the project being edited. Footage that carries the same path is shown as this
  // recording.
  std::string openProject;
  std::filesystem::path stills;
  std::vector<std::string> asked;
};

class GalleryMediaPanel : public ::testing::Test {
 protected:
  // Sends whatever is cached under the XDG folder into this test's scratch folder, so that no test
  // finds files another one fetched and the user's own cache stays out of it.
  void SetUp() override { qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((scratch.path() / "cache").string())); }
  // Runs after the test body's locals are destroyed, so the page is gone before the variable is,
  // and a later test doesn't inherit this folder.
  void TearDown() override { qunsetenv("XDG_CACHE_HOME"); }
  testing::ScratchFolder scratch;
};

// Switches the kind with a real click on the picker, so the page reacts as it does to a person.
// The page must be laid out already, since the click point comes from the segment's rectangle.
void chooseKind(MediaGallerySection& page, Kind kind) {
  // The place in kKinds is used as the segment number, which holds only while the picker lists the
  // kinds in that order: Images is 0 and Sounds is 3. A kind missing from kKinds would give a
  // number past the last segment.
  const int index =
      int(std::find(MediaGallery::kKinds.begin(), MediaGallery::kKinds.end(), kind) - MediaGallery::kKinds.begin());
  QTest::mouseClick(page.kindPicker(), Qt::LeftButton, {}, page.kindPicker()->segmentRect(index).center());
}

// Replaces the field's text and presses Return. The search may still be running when this returns,
// so callers wait on searching() before they read results. An empty text clears the earlier
// search.
void submit(MediaGallerySection& page, const QString& text) {
  page.searchField()->field()->setText(text);
  QTest::keyClick(page.searchField()->field(), Qt::Key_Return);
}

// Finds the first item of a kind in track order, passing over items marked as filling the edit.
// The pointer leads into the document it was given, so it should be read before the next edit and
// looked up again after.
const TrackItem* itemOfKind(const EditDocument& document, TrackItem::Kind kind) {
  for (const auto& track : document.timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == kind && !item.fillsEdit) return &item;
  return nullptr;
}

// One page and one document run through the whole test, so later parts build on earlier ones: the
// playhead set for the image also places the sound, and the undo count taken before the image is
// the base for both.
TEST_F(GalleryMediaPanel, KindsCategoriesResultsPreviewsAndAddingReadAsThePersonExpects) {
  GalleryFixture f;
  MediaSources sources;
  // Set before environment() below, which copies it.
  sources.openProject = f.url.string();
  sources.stills = scratch.path();
  writeFileAtomically(scratch.path() / "screen.png", testing::pngBytes(QColor("#5E8C61"), {96, 54}));
  writeFileAtomically(scratch.path() / "camera.png", testing::pngBytes(QColor("#8C5E7A"), {96, 54}));
  FakePlayer player;
  // Taken before the player is copied into the page; these handles see what the page's copy
  // records.
  auto played = player.played;
  auto paused = player.paused;
  MediaGallerySection page(*f.model, f.registry.get(), sources.environment(), std::make_unique<FakePlayer>(player));
  // The page needs a size and must be shown, with its events handled, before segments can be
  // clicked by position or isVisible() can be true.
  page.resize(340, 720);
  page.show();
  QApplication::processEvents();

  // A new page: the image categories, "All" and five sources, nothing asked.
  EXPECT_TRUE(page.search().showsCategories());
  EXPECT_NE(page.categoryTile("img-city"), nullptr);
  EXPECT_EQ(page.kindPicker()->labels(), (QStringList{"Images", "Videos", "GIFs", "Sounds", "Music", "Footage"}));
  // The sources depend on the kind; the sounds part below expects "nasa" to be gone.
  for (const std::string id : {"all", "lumasto", "commons", "openverse", "nasa", "pexels"})
    EXPECT_NE(page.sourceChip(id), nullptr) << id;
  EXPECT_TRUE(page.sourceChip("all")->isOn());
  EXPECT_EQ(page.searchField()->field()->placeholderText(), "Search images");
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-image-categories");

  // A category, then back.
  page.categoryTile("img-city")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  EXPECT_TRUE(page.backButton()->isVisible());
  EXPECT_EQ(page.backButton()->text(), "Categories \u00B7 City");
  ASSERT_NE(page.resultTile("openverse:p1"), nullptr);
  // A search typed inside the category keeps the way back to the categories.
  submit(page, "nothing here");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  EXPECT_EQ(page.search().error(), "Nothing matches \u201Cnothing here\u201D.");
  EXPECT_TRUE(page.backButton()->isVisible());
  EXPECT_EQ(page.backButton()->text(), "Categories \u00B7 City");
  // The field is emptied by keys, as a person would do it, before the way back is tried.
  page.searchField()->field()->selectAll();
  QTest::keyClick(page.searchField()->field(), Qt::Key_Backspace);
  page.backButton()->click();
  EXPECT_TRUE(page.search().showsCategories());
  EXPECT_NE(page.categoryTile("img-nature"), nullptr);

  // A typed search shows tiles with their pictures.
  submit(page, "harbour");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  GalleryTile* tile = page.resultTile("openverse:p1");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->subtitle(), "Openverse \u00B7 CC0");
  QTest::qWait(300);  // pictures arrive
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-image-results");

  // Adding an image puts it at the playhead as one step and reads "Added" for 2 s.
  f.model->seek(2000);
  const int steps = f.undo.count();
  tile->click();
  // Checked before any event is handled: the tile must be marked within the click itself, not once
  // the download begins to answer.
  EXPECT_EQ(page.busy(), "openverse:p1");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  // The streamed message is evaluated only when the expectation fails, that is when an error is
  // set, so the empty optional is never read.
  EXPECT_FALSE(page.search().error()) << *page.search().error();
  // For this source the page stops being busy while "Added" still shows. KLIPY items differ and
  // stay busy until the mark clears, so their test waits in another way.
  EXPECT_EQ(page.added(), "openverse:p1");
  EXPECT_TRUE(page.resultTile("openverse:p1")->isOn());
  EXPECT_EQ(f.undo.count(), steps + 1);
  const TrackItem* image = itemOfKind(f.document(), TrackItem::Kind::image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->anchor.ms, 2000);
  EXPECT_EQ(image->title, "Harbour at dusk");
  EXPECT_EQ(image->assetID, "openverse:p1");
  // A path under assets means the picture was brought into the project and doesn't point at the
  // address it came from.
  EXPECT_TRUE(image->file.starts_with("assets/image-openverse")) << image->file;
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-image-added");
  // Nothing is clicked here; the mark has to clear by itself.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.added(); }));
  EXPECT_FALSE(page.resultTile("openverse:p1")->isOn());

  // Sounds: rows; one preview at a time; adding stops it and places a sound effect.
  chooseKind(page, Kind::sounds);
  EXPECT_EQ(page.search().kind(), Kind::sounds);
  EXPECT_EQ(page.searchField()->field()->placeholderText(), "Search sounds");
  EXPECT_TRUE(page.searchField()->text().isEmpty());
  EXPECT_NE(page.sourceChip("commons"), nullptr);
  EXPECT_EQ(page.sourceChip("nasa"), nullptr);
  submit(page, "whoosh");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  ASSERT_NE(page.playButton("commons:s1"), nullptr);
  page.playButton("commons:s1")->click();
  EXPECT_EQ(page.playing(), "commons:s1");
  page.playButton("commons:s2")->click();
  EXPECT_EQ(page.playing(), "commons:s2") << "the second row takes the player over";
  // Two clicks, two calls: taking over from the first row must not start anything twice.
  ASSERT_EQ(played->size(), 2u);
  EXPECT_TRUE(played->back().ends_with("/snd/s2.wav"));
  EXPECT_EQ(page.playButton("commons:s2")->toolTip(), "Stop");
  EXPECT_EQ(page.playButton("commons:s1")->toolTip(), "Play");
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-sounds-playing");
  // A click on the row that is playing stops it, and the next line starts another preview so that
  // adding has something to stop.
  page.playButton("commons:s2")->click();
  EXPECT_FALSE(page.playing());
  page.playButton("commons:s1")->click();
  // Earlier stops may already have been counted, so the check below asks for a rise and not for a
  // fixed number.
  const int pausedBefore = *paused;
  page.addButton("commons:s1")->click();
  EXPECT_FALSE(page.playing()) << "adding stops the preview";
  EXPECT_GT(*paused, pausedBefore);
  // These two checks come before events are handled again, while the add can't have finished yet.
  EXPECT_EQ(page.addButton("commons:s1")->text(), "Adding\u2026");
  EXPECT_FALSE(page.addButton("commons:s2")->isEnabled()) << "every Add waits while one runs";
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  EXPECT_FALSE(page.search().error()) << *page.search().error();
  EXPECT_EQ(page.addButton("commons:s1")->text(), "Added");
  const TrackItem* sound = itemOfKind(f.document(), TrackItem::Kind::audio);
  ASSERT_NE(sound, nullptr);
  // The playhead hasn't moved since the image was added, so the sound lands at the same 2000 ms.
  EXPECT_EQ(sound->anchor.ms, 2000);
  EXPECT_EQ(sound->title, "Swoosh short");
  // The image and the sound make two steps; the previews in between must add none.
  EXPECT_EQ(f.undo.count(), steps + 2);

  // GIFs: the KLIPY prompt and categories; a KLIPY source alone tells the key is missing.
  chooseKind(page, Kind::gifs);
  EXPECT_EQ(page.searchField()->field()->placeholderText(), "Search KLIPY");
  EXPECT_NE(page.categoryTile("gif-mindblown"), nullptr);
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-gif-categories");
  // With KLIPY as the only source there are no other results to show, so the missing key has to be
  // told. The category click then starts the search that runs into it.
  page.sourceChip("klipy-gifs")->click();
  EXPECT_TRUE(page.sourceChip("klipy-gifs")->isOn());
  page.categoryTile("gif-laugh")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  EXPECT_TRUE(page.errorLine()->isVisible());
  EXPECT_EQ(page.errorLine()->text().toStdString(), MediaGallerySearch::kNoKlipyKey);
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-klipy-key");

  // Footage: only "All", no categories, "dashboard" searched; a moment already in this
  // edit moves the playhead instead of adding; a malformed moment is left out.
  chooseKind(page, Kind::footage);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  EXPECT_EQ(sources.asked, (std::vector<std::string>{"dashboard"}));
  EXPECT_NE(page.sourceChip("all"), nullptr);
  EXPECT_EQ(page.sourceChip("lumasto"), nullptr);
  ASSERT_EQ(page.search().results().size(), 2u);
  // A moment's id is the project, the track and the start in seconds with one decimal, so 4.0 s on
  // the screen track ends in "#screen#4.0".
  const std::string own = f.url.string() + "#screen#4.0";
  ASSERT_NE(page.resultTile(own), nullptr);
  // The start is shown as minutes and seconds: 4 s reads 0:04, and 65 s reads 1:05 on the line
  // below.
  EXPECT_EQ(page.resultTile(own)->subtitle(), "This recording \u00B7 0:04");
  EXPECT_EQ(page.resultTile("/elsewhere/Launch.brevn#camera#65.0")->subtitle(), "Launch \u00B7 1:05");
  QTest::qWait(300);  // stills load
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-footage");
  const int before = f.undo.count();
  page.resultTile(own)->click();
  // The moment's edit_s of 3.2 becomes 3200 ms. No tool runs for it, which is why the page isn't
  // busy and the undo count stays put.
  EXPECT_EQ(f.model->currentTimeMs(), 3200);
  EXPECT_FALSE(page.busy());
  EXPECT_EQ(f.undo.count(), before);
}

// Checks how one footage moment is read, without a page: its id, title, detail and length, and
// which moments are refused.
TEST(GalleryMediaAdding, FootageMomentsReadAsResults) {
  const std::string open = "/v/Take.brevn";
  // The search term and the open project's path stay fixed, so the cases differ only in the moment
  // itself.
  const auto read = [&](Json moment) { return MediaGallery::footageMedia(moment, "term", open, std::nullopt); };
  const auto brief = read({{"project", open}, {"from_s", 12.3}, {"to_s", 12.5}, {"track", "screen"}, {"edit_s", 40.5}});
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->id, "/v/Take.brevn#screen#12.3");
  EXPECT_EQ(brief->title, "term") << "the term stands in for a missing matched text";
  EXPECT_EQ(brief->detail, "This recording \u00B7 0:12");
  // From 12.3 to 12.5 s is only 200 ms, so the length is raised to one second.
  EXPECT_EQ(brief->durationMs, 1000);
  EXPECT_EQ(std::get<GalleryMedia::Footage>(brief->source).editMs, 40500);
  // The whole number 12 must still give "12.0" in the id, or the same moment could have two ids.
  // There is no recording name here, so the detail falls back to "Recording".
  const auto other = read({{"project", "/v/Other.brevn"},
                           {"from_s", 12},
                           {"to_s", 20},
                           {"track", "camera"},
                           {"edit_s", 40.5},
                           {"matched", "laptop"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->id, "/v/Other.brevn#camera#12.0");
  EXPECT_EQ(other->title, "laptop");
  EXPECT_EQ(other->detail, "Recording \u00B7 0:12");
  // From 12 to 20 s is 8000 ms, well over the one-second minimum, so it stays as it is.
  EXPECT_EQ(other->durationMs, 8000);
  EXPECT_FALSE(std::get<GalleryMedia::Footage>(other->source).editMs) << "another project's edit time is ignored";
  // Without a track the moment is refused.
  EXPECT_FALSE(read({{"project", open}, {"from_s", 1}, {"to_s", 2}}));
  // A start given as text is refused too, and not read as a number.
  EXPECT_FALSE(read({{"project", open}, {"from_s", "1"}, {"to_s", 2}, {"track", "screen"}}));
}

// Checks the tool name and arguments built for each sort of result, as plain data and without
// running a tool. The playhead is at 1000 ms in each case.
TEST(GalleryMediaAdding, EachResultBecomesItsToolCall) {
  using OpenMedia::Found;
  auto open = [](OpenMedia::Kind kind, std::optional<double> ms) {
    Found f;
    f.provider = OpenMedia::Provider::pexels;
    f.kind = kind;
    f.sourceID = "7";
    f.durationMs = ms;
    return MediaGallery::media(f);
  };
  // Library results are all made as for the Videos page, even the music item; which tool is chosen
  // depends on the kind that each case passes to addCall.
  auto library = [](LibraryItem::Kind kind, std::optional<double> ms) {
    LibraryItem item;
    item.kind = kind;
    item.id = "lumasto:x";
    item.durationMs = ms;
    return MediaGallery::media(item, Kind::videos);
  };
  // The moment is always three seconds long. From 500 ms it covers 0.5 to 3.5 s, and the expected
  // call asks for 0.0 to 4.5 s: a second more on either side, with the start held at zero.
  auto footage = [](double fromMs, std::optional<double> editMs) {
    GalleryMedia m;
    m.id = "f";
    m.source = GalleryMedia::Footage{"/p/Other.brevn", fromMs, fromMs + 3000, "screen", editMs};
    return m;
  };
  // An empty expected value means that no tool is to be called, as for footage that already has a
  // place in this edit.
  struct Case {
    GalleryMedia result;
    Kind kind;
    std::optional<MediaGallery::AddCall> expected;
  };
  // Clip lengths are capped: a library video without a length gets 5000 ms and one of 9000 ms is
  // cut to 6000, while an open one of 9000 ms is cut to 8000 and one of 3000 ms stays whole. The
  // same audio becomes add_sound at the playhead under Sounds, but add_music, which takes no time,
  // under Music.
  const std::vector<Case> cases{
      {library(LibraryItem::Kind::video, std::nullopt), Kind::videos,
       MediaGallery::AddCall{
           "add_clip",
           Json{{"clip_id", "lumasto:x"}, {"output_ms", 1000}, {"duration_ms", 5000}, {"placement", "full"}}}},
      {library(LibraryItem::Kind::video, 9000), Kind::videos,
       MediaGallery::AddCall{
           "add_clip",
           Json{{"clip_id", "lumasto:x"}, {"output_ms", 1000}, {"duration_ms", 6000}, {"placement", "full"}}}},
      {library(LibraryItem::Kind::music, 9000), Kind::music,
       MediaGallery::AddCall{"add_music", Json{{"track_id", "lumasto:x"}}}},
      {open(OpenMedia::Kind::video, 9000), Kind::videos,
       MediaGallery::AddCall{"add_clip", Json{{"clip_id", "pexels:7"}, {"output_ms", 1000}, {"duration_ms", 8000}}}},
      {open(OpenMedia::Kind::video, 3000), Kind::videos,
       MediaGallery::AddCall{"add_clip", Json{{"clip_id", "pexels:7"}, {"output_ms", 1000}, {"duration_ms", 3000}}}},
      {open(OpenMedia::Kind::audio, 3000), Kind::sounds,
       MediaGallery::AddCall{"add_sound", Json{{"sound_id", "pexels:7"}, {"output_ms", 1000}}}},
      {open(OpenMedia::Kind::audio, 3000), Kind::music,
       MediaGallery::AddCall{"add_music", Json{{"track_id", "pexels:7"}}}},
      {footage(500, std::nullopt), Kind::footage,
       MediaGallery::AddCall{"add_recording", Json{{"recording", "/p/Other.brevn"},
                                                   {"track", "screen"},
                                                   {"from_s", 0.0},
                                                   {"to_s", 4.5},
                                                   {"output_ms", 1000},
                                                   {"placement", "full"}}}},
      {footage(500, 7000), Kind::footage, std::nullopt},
  };
  // The cases share one expectation, so the index is what tells which of them failed.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(MediaGallery::addCall(cases[i].result, cases[i].kind, 1000), cases[i].expected) << "case " << i;
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// KLIPY with a key, against a stand-in of the service: under "All" the GIFs,
// stickers and memes take turns; each is fetched into the cache, its use reported
// with the search text, and placed by its kind at the playhead as one step; the
// tile shows its ring, not its spinner, while it reads "Added" for 2 seconds. A GIF
// without a still shows its movie's first picture.
TEST_F(GalleryMediaPanel, KlipyItemsAreFetchedReportedAndPlacedByTheirKind) {
  GalleryFixture f;
  MediaSources sources;
  VoiceStandIn& standIn = sources.standIn;
  const std::string base = standIn.baseURL();
  const std::string clip = (scratch.path() / "wow.mp4").string();
  // Three seconds without sound. The GIF's clip is expected to last 2000 ms, so a longer file
  // shows that the length is set by the add and not taken from the file.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "3", "-an", "-c:v", "mpeg4", clip});
  // KLIPY's files come over https, as its downloads take no other; the meme template
  // is the lumasto library's.
  const std::string secure = sources.files.address();
  testing::TlsAnswer movie;
  movie.headers = {{"Content-Type", "video/mp4"}};
  movie.body = readFile(clip);
  sources.files.answer("/k/wow.mp4", movie);
  for (const auto& [name, colour] : std::map<std::string, QColor>{
           {"sticker", QColor("#D04F6A")}, {"meme", QColor("#4FA06A")}, {"wow", QColor("#F0C040")}}) {
    standIn.answer("/k/" + name + ".png", [picture = testing::pngBytes(colour, {320, 180})](const VoiceRequest&) {
      return VoiceAnswer{200, "image/png", picture, {}};
    });
    testing::TlsAnswer picture;
    picture.headers = {{"Content-Type", "image/png"}};
    picture.body = testing::pngBytes(colour, {320, 180});
    sources.files.answer("/k/" + name + ".png", picture);
  }
  // Wraps the items in the two nested "data" levels of a KLIPY answer. The text may hold several
  // objects parted by commas, as the GIF answer does.
  const auto page = [](const std::string& item) {
    return [body = R"({"data": {"data": [)" + item + "]}}"](const VoiceRequest&) {
      return VoiceAnswer{200, "application/json", body, {}};
    };
  };
  // The second GIF has no still of its own: its tile shows the movie's first picture.
  standIn.answer("gifs/search", page(R"({"id": 1, "slug": "wow-1", "title": "Mind blown", "file": {
      "md": {"mp4": {"url": ")" + secure +
                                     R"(/k/wow.mp4"}}, "sm": {"webp": {"url": ")" + secure + R"(/k/wow.png"}}}},
      {"id": 4, "slug": "bare-4", "title": "No still", "file": {"md": {"mp4": {"url": ")" +
                                     secure + R"(/k/wow.mp4"}}}})"));
  // The empty title is deliberate: the sticker's tile is expected to read "KLIPY" in its place.
  standIn.answer("stickers/search", page(R"({"id": 2, "slug": "st-2", "title": "", "file": {
      "md": {"png": {"url": ")" + secure +
                                         R"(/k/sticker.png"}}}})"));
  standIn.answer("static-memes/search", page(R"({"id": 3, "slug": "me-3", "title": "When it builds", "file": {
      "md": {"jpg": {"url": ")" + secure + R"(/k/meme.png"}}}})"));
  standIn.answer("share/wow-1", [](const VoiceRequest&) { return VoiceAnswer{200, "application/json", "{}", {}}; });

  Klipy::Client::Environment ke;
  ke.key = [] { return std::optional<std::string>("klipy-key"); };
  ke.baseURL = [base] { return base + "/api/v1/"; };
  ke.cacheFolder = scratch.path() / "klipy";
  auto klipy = std::make_shared<Klipy::Client>(ke);
  MediaGallerySearch::Environment e = sources.environment();
  // The search and the client read the key separately; both need it, or the page would take KLIPY
  // as having no key.
  e.klipyKey = ke.key;
  e.klipy = [klipy](Klipy::Product p, std::string term, int perPage) -> QCoro::Task<std::vector<Klipy::Item>> {
    // This copy lives in the coroutine's own frame and holds the client until the answer is in.
    // The captured pointer belongs to the function object, which may be gone by the time the
    // coroutine resumes.
    auto keep = klipy;
    auto asking = keep->request(std::move(term), p, perPage);
    co_return co_await std::move(asking);
  };
  e.klipyDownload = [klipy](Klipy::Item item) -> QCoro::Task<std::filesystem::path> {
    auto keep = klipy;
    auto fetching = keep->download(std::move(item));
    co_return co_await std::move(fetching);
  };
  e.klipyShare = [klipy](const Klipy::Item& item, const std::string& q) { klipy->reportShare(item, q); };
  // The function below writes to this by reference, so it is declared before the panel and
  // outlives it.
  std::vector<int> templateLimits;
  e.memeTemplates = [&templateLimits, base](std::string, int limit) {
    templateLimits.push_back(limit);
    LibraryItem drake;
    drake.kind = LibraryItem::Kind::image;
    drake.id = "lumasto:meme-drake";
    drake.title = "Drake";
    drake.url = base + "/k/meme.png";
    return std::vector<LibraryItem>{drake};
  };
  MediaGallerySection panel(*f.model, f.registry.get(), e, std::make_unique<FakePlayer>());
  panel.resize(340, 720);
  panel.show();
  QApplication::processEvents();

  chooseKind(panel, Kind::gifs);
  panel.categoryTile("gif-mindblown")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !panel.search().searching(); }));
  std::vector<std::string> shown;
  for (const auto& r : panel.search().results()) shown.push_back(r.id);
  // The lists take turns: the first round gives a GIF, a sticker, a meme and the template, and the
  // second has only the other GIF left. That puts GIF 4 last although it came in the same answer
  // as GIF 1.
  EXPECT_EQ(shown, (std::vector<std::string>{"klipy:gifs:1", "klipy:stickers:2", "klipy:memes:3", "lumasto:meme-drake",
                                             "klipy:gifs:4"}));
  EXPECT_EQ(templateLimits, (std::vector<int>{30}));
  ASSERT_NE(panel.resultTile("lumasto:meme-drake"), nullptr);
  EXPECT_EQ(panel.resultTile("lumasto:meme-drake")->subtitle(), "lumasto \u00B7 meme template");
  EXPECT_NE(standIn.requestsTo("gifs/search").at(0).path.find("per_page=24"), std::string::npos);
  GalleryTile* sticker = panel.resultTile("klipy:stickers:2");
  ASSERT_NE(sticker, nullptr);
  EXPECT_EQ(sticker->title(), "KLIPY");
  EXPECT_EQ(sticker->subtitle(), "KLIPY \u00B7 Sticker");
  EXPECT_EQ(panel.resultTile("klipy:gifs:1")->subtitle(), "KLIPY \u00B7 GIF");
  ASSERT_NE(panel.resultTile("klipy:gifs:4"), nullptr);
  const auto* bare = panel.resultTile("klipy:gifs:4")->findChild<RemoteThumb*>();
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->url()->endsWith("/k/wow.mp4"));
  // Waits for loading to end in either way, so that a failed picture is reported by the next check
  // and not as a time-out.
  ASSERT_TRUE(GalleryFixture::settle([&] { return bare->state() != RemoteThumb::State::loading; }));
  EXPECT_EQ(bare->state(), RemoteThumb::State::loaded) << "the movie's first picture, not the photo symbol";
  QTest::qWait(300);  // pictures arrive
  QApplication::processEvents();
  testing::saveScreenshot(panel, "gallery-media-klipy-results");

  // The GIF: a muted 2 s clip top right at 0.32 of the width; its use reported with the category's search.
  f.model->seek(1500);
  int steps = f.undo.count();
  panel.resultTile("klipy:gifs:1")->click();
  EXPECT_EQ(panel.busy(), "klipy:gifs:1");
  // Waiting for the page to stop being busy would be too late here: a KLIPY item stays busy until
  // its mark clears, and "Added" would be gone. An error ends the wait as well.
  ASSERT_TRUE(GalleryFixture::settle([&] { return panel.added().has_value() || panel.search().error(); }));
  EXPECT_FALSE(panel.search().error()) << *panel.search().error();
  EXPECT_EQ(panel.busy(), "klipy:gifs:1") << "held until the mark clears";
  EXPECT_TRUE(panel.resultTile("klipy:gifs:1")->isOn());
  EXPECT_FALSE(panel.resultTile("klipy:gifs:1")->isBusy()) << "done: the ring without the spinner";
  EXPECT_EQ(f.undo.count(), steps + 1);
  const TrackItem* video = itemOfKind(f.document(), TrackItem::Kind::video);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->anchor.ms, 1500);
  EXPECT_EQ(video->durationMs, 2000);
  EXPECT_EQ(video->volume, 0);
  // The box is measured in fractions of the picture, so x over a half and y under a half mean the
  // upper right.
  EXPECT_NEAR(video->box.w, 0.32, 1e-9);
  EXPECT_GT(video->box.x, 0.5);
  EXPECT_LT(video->box.y, 0.5);
  // The cached file is named after the product and the item's id, here gifs and 1.
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "klipy" / "gifs-1.mp4"));
  QTRY_COMPARE_WITH_TIMEOUT(standIn.requestsTo("share/wow-1").size(), std::size_t(1), 5000);
  EXPECT_EQ(standIn.requestsTo("share/wow-1")[0].json("q"), "mind blown") << "the empty field reports the default";
  QApplication::processEvents();
  testing::saveScreenshot(panel, "gallery-media-klipy-added");
  // The next add can start only when this one has let go of the page, so both states have to
  // clear.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !panel.added() && !panel.busy(); }));

  // The sticker: a 2.5 s picture; a failed fetch tells its sentence and adds nothing.
  f.model->seek(4000);
  steps = f.undo.count();
  // The pointer was taken before the GIF was added. It is still good only because an add marks the
  // tiles and doesn't build them anew.
  sticker->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return panel.added().has_value() || panel.search().error(); }));
  EXPECT_FALSE(panel.search().error()) << *panel.search().error();
  EXPECT_EQ(f.undo.count(), steps + 1);
  // The sticker is the first image in this document, so the first match is the right one. Once the
  // template is in, that no longer holds, and the check below goes by title.
  const TrackItem* image = itemOfKind(f.document(), TrackItem::Kind::image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->anchor.ms, 4000);
  EXPECT_EQ(image->durationMs, 2500);
  EXPECT_NEAR(image->box.w, 0.25, 1e-9);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !panel.busy(); }));

  // A meme template is a picture of the library, added by its id.
  steps = f.undo.count();
  panel.resultTile("lumasto:meme-drake")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !panel.busy(); }));
  EXPECT_FALSE(panel.search().error()) << *panel.search().error();
  EXPECT_EQ(f.undo.count(), steps + 1);
  int pictures = 0;
  // Counts by title, since the sticker is an image as well. Each comparison adds 0 or 1, so a
  // template laid down twice would show as 2.
  for (const auto& track : f.document().timeline.tracks)
    for (const auto& item : track.items) pictures += item.kind == TrackItem::Kind::image && item.title == "Drake";
  EXPECT_EQ(pictures, 1);

  // From here the meme's full file fails over https. Its tile has been shown already, so only the
  // download for the add meets the 404.
  sources.files.answer("/k/meme.png", testing::TlsAnswer::json("{}", 404));
  steps = f.undo.count();
  panel.resultTile("klipy:memes:3")->click();
  // A failed add shows no mark to wait out, and the error stays readable after the page is free
  // again.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !panel.busy(); }));
  EXPECT_EQ(panel.search().error(), "KLIPY answered 404.");
  EXPECT_NE(panel.added(), "klipy:memes:3");
  EXPECT_EQ(f.undo.count(), steps);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Music's "Archive 78s": records as rows with their year and rights; play finds the
// record's file first and keeps it as the row's preview; a record whose file can't
// be found tells why and leaves nothing playing.
TEST_F(GalleryMediaPanel, ArchiveRecordsFindTheirFileToPlayOrTellWhyNot) {
  GalleryFixture f;
  MediaSources sources;
  MediaGallerySearch::Environment e = sources.environment();
  // Filled by reference from the function below, and declared before the page so that it outlives
  // it. The same goes for the list of resolved records.
  std::vector<int> limits;
  e.records = [&limits](std::string, int limit) -> QCoro::Task<std::vector<ArchiveLibrary::Found>> {
    limits.push_back(limit);
    const ArchiveLibrary::Rights cleared{true, "US public domain sound recording (released 1921)"};
    // The second record has neither year nor artist, so its detail must start with "78rpm" where
    // the first one has 1921.
    co_return std::vector<ArchiveLibrary::Found>{
        {"78_dance", "Dance of the Hours", 1921, "Orchestra", "georgeblood", cleared},
        {"78_broken", "Cracked Side", std::nullopt, std::nullopt, "georgeblood", {true, "no year"}}};
  };
  std::vector<std::string> resolved;
  // The exception is thrown inside the coroutine, so it reaches the page when the task is awaited,
  // not at the call. Each lookup is noted first, failed ones included.
  e.recordFile = [&resolved](std::string identifier) -> QCoro::Task<QUrl> {
    resolved.push_back(identifier);
    if (identifier == "78_broken") throw ArchiveLibrary::ArchiveError::noFile(identifier);
    co_return QUrl(QString::fromStdString("https://ia.example/download/" + identifier + "/side%20a.mp3"));
  };
  FakePlayer player;
  auto played = player.played;
  MediaGallerySection page(*f.model, f.registry.get(), e, std::make_unique<FakePlayer>(player));
  page.resize(340, 520);
  page.show();
  QApplication::processEvents();
  chooseKind(page, Kind::music);
  // The chip alone starts the search; nothing is typed.
  page.sourceChip("archive")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  EXPECT_EQ(limits, (std::vector<int>{18})) << "no categories under the archive: the default term is searched";
  ASSERT_EQ(page.search().results().size(), 2u);
  EXPECT_EQ(page.search().results()[0].id, "ia:78_dance");
  EXPECT_EQ(page.search().results()[0].detail, "1921 \u00B7 US public domain sound recording (released 1921)");
  EXPECT_EQ(page.search().results()[1].detail, "78rpm \u00B7 no year");
  ASSERT_NE(page.playButton("ia:78_dance"), nullptr);
  EXPECT_TRUE(page.playButton("ia:78_dance")->isEnabled());

  // The click marks the row at once, though the file's address isn't known yet; the player is
  // called only when the lookup is done.
  page.playButton("ia:78_dance")->click();
  EXPECT_EQ(page.playing(), "ia:78_dance") << "marked while its file is found";
  ASSERT_TRUE(GalleryFixture::settle([&] { return !played->empty(); }));
  const QUrl file("https://ia.example/download/78_dance/side%20a.mp3");
  // The player recorded the readable form, in which %20 shows as a space. Turning it back into a
  // QUrl makes the two comparable, where comparing the texts would fail.
  EXPECT_EQ(QUrl(QString::fromStdString(played->back())), file);
  // The row keeps the fully encoded address, so it can be used again as it is.
  EXPECT_EQ(page.search().results()[0].preview, file.toString(QUrl::FullyEncoded).toStdString());
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-archive-playing");
  page.playButton("ia:78_dance")->click();
  EXPECT_FALSE(page.playing());
  // This plays from the address kept in the row: a second play, but still a single lookup.
  page.playButton("ia:78_dance")->click();
  EXPECT_EQ(resolved.size(), 1u) << "the found file plays at once the next time";
  EXPECT_EQ(played->size(), 2u);

  // The mark is set while the file is looked for, so the failure has to take it away again;
  // otherwise the row would look as if it played.
  page.playButton("ia:78_broken")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return page.search().error().has_value(); }));
  EXPECT_EQ(page.search().error(), "78_broken has no MP4/MP3 file to use.");
  EXPECT_FALSE(page.playing());
  EXPECT_TRUE(page.errorLine()->isVisible());
  QApplication::processEvents();
  testing::saveScreenshot(page, "gallery-media-archive-failed");

  // Adding a record: the tool fetches its file from the archive (a stand-in here)
  // and lays it under the edit as music with its credit, as one step.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch.path() / "config").string()));
  // The archive over https, as its files are fetched over nothing else.
  Settings::standard()->set(archive_settings::baseURL, QString::fromStdString(sources.files.address()));
  // The real size of this tone goes into the metadata below, so that the listing and the download
  // agree.
  const std::string tone = VoiceStandIn::toneMp3(1500);
  // The file is named differently from the preview's "side a.mp3", which shows that the add finds
  // its file through the metadata and doesn't reuse the preview's address.
  sources.files.json("/metadata/78_dance",
                     R"({"files": [{"name": "sidea.mp3", "size": ")" + std::to_string(tone.size()) + R"("}]})");
  testing::TlsAnswer record;
  record.headers = {{"Content-Type", "audio/mpeg"}};
  record.body = tone;
  sources.files.answer("/download/78_dance/sidea.mp3", record);
  const int steps = f.undo.count();
  page.addButton("ia:78_dance")->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  // The config folder stays in place until the add is over, since the archive's address is set
  // there for the tool.
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(page.search().error()) << *page.search().error();
  EXPECT_EQ(page.added(), "ia:78_dance");
  EXPECT_EQ(f.undo.count(), steps + 1);
  // Looks for the music track and not for an audio item, because a sound effect is audio too. The
  // first item on that track is the record.
  const TrackItem* music = nullptr;
  for (const auto& track : f.document().timeline.tracks)
    if (track.kind == Track::Kind::music && !track.items.empty()) music = &track.items.front();
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->title, "Dance of the Hours");
  ASSERT_TRUE(music->credit);
  EXPECT_NE(music->credit->find("Internet Archive (georgeblood)"), std::string::npos) << *music->credit;
}

// Videos › Archive: the film categories, decades first; a decade's films without
// proceedings or films over 20 minutes; a film opens to its shots, which the real
// add_clip fetches from the site (a stand-in) and lays at the playhead as one step;
// going back brings the film list again without asking anew.
TEST_F(GalleryMediaPanel, ArchiveFilmsOpenToTheirShotsWhichAddAtThePlayhead) {
  // The shots' previews play from the https stand-in, whose authority this process
  // trusts through Qt's own TLS; GStreamer's reader trusts the system's authorities
  // alone, so the previews play through FFmpeg's here.
  qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  GalleryFixture f;
  MediaSources sources;
  VoiceStandIn& standIn = sources.standIn;
  const std::string base = standIn.baseURL();
  MediaGallerySearch::Environment e = sources.environment();
  // Counts how often the film list is asked for, so the test can tell that showing the category
  // tiles needs no request.
  int loads = 0;
  using MovingImageArchive::Clip;
  using MovingImageArchive::Film;
  e.films = [&loads, base]() -> QCoro::Task<std::vector<Film>> {
    ++loads;
    // Each film tests one rule for the 1950s: the first is plain, the second is a hearing, the
    // third runs 2700 s against a limit of 1200, the fourth has no length or shot count yet must
    // stay, and the last is from another decade.
    co_return std::vector<Film>{{"trains-1952", "Trains of Tomorrow", 1952, 540, 12, base + "/pic/p1.png"},
                                {"senate-1953", "Senate Hearing on Rail", 1953, 600, 30, std::nullopt},
                                {"long-1955", "Long Rail Journey", 1955, 45 * 60, 80, std::nullopt},
                                {"rails-1956", "Rails", 1956, std::nullopt, std::nullopt, base + "/pic/p2.png"},
                                {"city-1938", "City of Trains", 1938, 300, 5, std::nullopt}};
  };
  std::vector<std::string> opened;
  // The shots' videos come over https, as a shot's download takes no other.
  const std::string secure = sources.files.address();
  e.shots = [&opened, base, secure](std::string slug) -> QCoro::Task<std::vector<Clip>> {
    opened.push_back(slug);
    std::vector<Clip> shots;
    for (int i = 0; i < 3; ++i) {
      Clip c;
      c.id = "aaaaaaaa-0000-0000-0000-00000000000" + std::to_string(i);
      c.sourceSlug = slug;
      c.sourceTitle = "Trains of Tomorrow";
      c.sourceYear = 1952;
      // The first shot has no position, while the others have 1 and 2. Positions count from zero,
      // so these read "Shot 2" and "Shot 3", and the missing one must still read "Shot 1".
      if (i > 0) c.position = i;
      // Gives 2.5, 3.5 and 4.5 s, so the second shot is the one expected to show 3500 ms.
      c.durationSeconds = 2.5 + i;
      c.videoUrl = secure + "/v/shot" + std::to_string(i) + ".mp4";
      c.thumbnailUrl = base + (i % 2 ? "/pic/p2.png" : "/pic/p1.png");
      shots.push_back(c);
    }
    co_return shots;
  };
  MediaGallerySection page(*f.model, f.registry.get(), e, std::make_unique<FakePlayer>());
  page.resize(340, 560);
  page.show();
  QApplication::processEvents();
  chooseKind(page, Kind::videos);
  page.sourceChip("archive")->click();
  QApplication::processEvents();
  ASSERT_TRUE(page.search().showsCategories());
  ASSERT_EQ(page.search().categories().size(), 18u);
  EXPECT_EQ(page.search().categories().front().id, "1920s") << "decades first";
  EXPECT_EQ(page.search().categories()[6].id, "space");
  ASSERT_NE(page.categoryTile("1950s"), nullptr);
  EXPECT_EQ(loads, 0) << "the tiles ask nothing";

  // The decades start with the 1920s at 0, so 3 is the 1950s.
  page.search().chooseCategory(page.search().categories()[3]);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  std::vector<std::string> ids, details;
  for (const auto& r : page.search().results()) ids.push_back(r.id), details.push_back(r.detail);
  EXPECT_EQ(ids, (std::vector<std::string>{"miafilm:trains-1952", "miafilm:rails-1956"}))
      << "the hearing, the 45-minute film and the 1930s film are left out";
  // A film with no shot count reads as 0 shots; it isn't dropped.
  EXPECT_EQ(details, (std::vector<std::string>{"1952 \u00B7 12 shots", "1956 \u00B7 0 shots"}));
  EXPECT_EQ(page.backButton()->text(), "Categories \u00B7 1950s");
  ASSERT_TRUE(GalleryFixture::settle([&] { return standIn.requestsTo("/pic/p2.png").size() >= 1; }));
  QTest::qWait(200);
  testing::saveScreenshot(page, "gallery-media-archive-films");

  page.search().leaveCategory();
  submit(page, "city trains");
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  ASSERT_FALSE(page.search().results().empty());
  // "City of Trains" has both words and "Trains of Tomorrow" only one, so the 1938 film comes
  // first although it stands last in the list.
  EXPECT_EQ(page.search().results().front().id, "miafilm:city-1938") << "two words beat one";
  // Clears the typed search before the category is chosen again, so the 1950s films are listed by
  // the category alone.
  submit(page, "");
  page.search().chooseCategory(page.search().categories()[3]);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));

  ASSERT_NE(page.resultTile("miafilm:trains-1952"), nullptr);
  EXPECT_EQ(page.resultTile("miafilm:trains-1952")->findChild<HoverClip*>(), nullptr) << "only shots play on hover";
  const int steps = f.undo.count();
  // The same call that adds other results opens a film: it loads the shots and makes no edit, so
  // the undo count must not move.
  page.add(page.search().results().front());
  // Also waits for results, so that an empty list on the way isn't taken for the film's shots.
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching() && !page.search().results().empty(); }));
  EXPECT_EQ(f.undo.count(), steps) << "opening a film changes nothing";
  EXPECT_EQ(opened, std::vector<std::string>{"trains-1952"});
  ASSERT_EQ(page.search().results().size(), 3u);
  std::vector<std::string> titles;
  for (const auto& r : page.search().results()) titles.push_back(r.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Shot 1", "Shot 2", "Shot 3"}));
  EXPECT_EQ(page.search().results()[1].detail, "1952 \u00B7 public domain");
  EXPECT_EQ(page.search().results()[1].durationMs, 3500);
  EXPECT_TRUE(page.backButton()->isVisible());
  EXPECT_EQ(page.backButton()->text(), "Trains of Tomorrow \u00B7 pick a shot");
  ASSERT_TRUE(GalleryFixture::settle([&] { return standIn.requestsTo("/pic/p2.png").size() >= 1; }));
  QTest::qWait(200);
  testing::saveScreenshot(page, "gallery-media-archive-film-shots");

  const std::string clip = (scratch.path() / "shot.mp4").string();
  // The clip lasts 3.5 s, the length given for the second shot, which is the one added below.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "3.5", "-an", "-c:v", "mpeg4", clip});
  testing::TlsAnswer movie;
  movie.headers = {{"Content-Type", "video/mp4"}};
  movie.body = readFile(clip);
  // One answer under the folder's path serves the videos of all three shots.
  sources.files.answer("/v/", movie);

  // A shot's video plays over its picture, muted, once the pointer rests on the tile;
  // until its first frame the still shows, and leaving takes the player down.
  GalleryTile* first = page.resultTile(page.search().results()[0].id);
  ASSERT_NE(first, nullptr);
  auto* hover = first->findChild<HoverClip*>();
  ASSERT_NE(hover, nullptr);
  // The hover layer has to cover the picture and nothing else. The tile's rectangle has fractions,
  // so it is widened to whole pixels before the comparison.
  EXPECT_EQ(hover->geometry(), first->pictureRect().toAlignedRect());
  // The event is sent straight to the layer, as no real pointer enters it on the offscreen
  // platform.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(hover, &enter);
  // Short enough to stay under the layer's delay; if that delay were brought near 120 ms, the next
  // check would fail.
  QTest::qWait(120);
  EXPECT_FALSE(hover->video()) << "a passing pointer starts nothing";
  ASSERT_TRUE(GalleryFixture::settle([&] { return hover->video() && !hover->video()->frame().isNull(); }));
  EXPECT_EQ(hover->video()->url().toString().toStdString(), secure + "/v/shot0.mp4");
  // A QMediaPlayer without an audio output plays no sound, whatever the file holds.
  EXPECT_EQ(hover->video()->player()->audioOutput(), nullptr) << "the preview is silent";
  QTest::qWait(400);
  testing::saveScreenshot(page, "gallery-media-archive-shot-hover");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(hover, &leave);
  ASSERT_TRUE(GalleryFixture::settle([&] { return !hover->video(); }));

  // Adding the second shot with a click on its picture (through the hover layer):
  // fetched from the site, laid at the playhead with the film's credit.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch.path() / "config").string()));
  Settings::standard()->set(mia_settings::baseURL, QString::fromStdString(base));
  f.model->seek(1000);
  // Copied, because the id is used long after this, when the results may have been replaced.
  const std::string shotID = page.search().results()[1].id;
  auto* secondHover = page.resultTile(shotID)->findChild<HoverClip*>();
  ASSERT_NE(secondHover, nullptr);
  QTest::mouseClick(secondHover, Qt::LeftButton, {}, secondHover->rect().center());
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.busy(); }));
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(page.search().error()) << *page.search().error();
  EXPECT_EQ(page.added(), shotID);
  EXPECT_EQ(f.undo.count(), steps + 1);
  const TrackItem* added = nullptr;
  // Searches by the shot's id and not by kind, so that other videos in the document can't be taken
  // for it.
  for (const auto& track : f.document().timeline.tracks)
    for (const auto& item : track.items)
      if (item.assetID == shotID) added = &item;
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->kind, TrackItem::Kind::video);
  // Allows a millisecond of rounding in the placement.
  EXPECT_NEAR(added->anchor.ms, 1000, 1);
  ASSERT_TRUE(added->credit);
  // A match of rfind from position 0 means that the credit starts with this text; what follows is
  // left open.
  EXPECT_EQ(added->credit->rfind("Trains of Tomorrow (1952). Moving Image Archive, ", 0), 0u) << *added->credit;
  // While it reads as added, its ring stays over its playing video.
  QEnterEvent over(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(secondHover, &over);
  ASSERT_TRUE(GalleryFixture::settle([&] { return secondHover->video() && !secondHover->video()->frame().isNull(); }));
  // The first frame and this wait together must fit into the two seconds for which the tile reads
  // as added, or the next check comes too late.
  QTest::qWait(300);
  EXPECT_TRUE(page.resultTile(shotID)->isOn());
  testing::saveScreenshot(page, "gallery-media-archive-shot-added-playing");
  QEvent away(QEvent::Leave);
  QApplication::sendEvent(secondHover, &away);

  // Back leads from the shots to the list the film was opened from, and only from there to the
  // categories, as the button's text shows again.
  page.backButton()->click();
  ASSERT_TRUE(GalleryFixture::settle([&] { return !page.search().searching(); }));
  EXPECT_FALSE(page.search().film());
  EXPECT_EQ(page.search().results().front().id, "miafilm:trains-1952");
  EXPECT_EQ(page.backButton()->text(), "Categories \u00B7 1950s");
}

}  // namespace
}  // namespace brevanto
