// The gallery's media views: a remote picture loaded only from http and https,
// painted over its grey fill or shown as the photo symbol; a hovered clip that shows
// only after the pointer has rested for 250 ms on a clock the test drives, plays
// muted and endlessly, and is taken down when the pointer leaves; the search row.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GalleryFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QMediaPlayer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "design/MiniSpinner.h"
#include "editor/gallery/MediaViews.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/SseStandIn.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::SseFixture;
using testing::SseStandIn;

SseFixture picture(std::string body, int status = 200) {
  return SseFixture::file(std::move(body), status, "image/png");
}

const QRgb kFill = QColor::fromRgbF(0.16f, 0.16f, 0.16f).rgb();

// Pixels of the middle third that are not the grey fill: the symbol's strokes.
int marked(const QImage& image) {
  int n = 0;
  for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
    for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) n += image.pixel(x, y) != kFill;
  return n;
}

QImage painted(const RemoteThumb& thumb) {
  QImage out(160, 90, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  thumb.paint(painter, QRectF(0, 0, 160, 90), QPalette());
  return out;
}

TEST(RemoteThumb, AddressesThatAreNotWebAddressesShowThePhotoSymbolWithoutADownload) {
  testing::ensureOffscreenApplication();
  SseStandIn server;
  server.script({picture(testing::pngBytes(Qt::red, {32, 18}))});
  const std::vector<std::optional<QString>> refused{std::nullopt,
                                                    QString(),
                                                    QStringLiteral("not an address"),
                                                    QStringLiteral("file:///etc/passwd"),
                                                    QStringLiteral("ftp://127.0.0.1/a.png"),
                                                    QString::fromStdString("data:image/png;base64,AAAA")};
  for (const auto& url : refused) {
    RemoteThumb thumb(url);
    EXPECT_EQ(thumb.state(), RemoteThumb::State::failed) << (url ? url->toStdString() : "none");
    const QImage out = painted(thumb);
    EXPECT_EQ(out.pixel(4, 4), kFill) << "the grey fill shows its shape";
    EXPECT_GT(marked(out), 20) << "the photo symbol in the middle";
  }
  QTest::qWait(50);
  EXPECT_TRUE(server.requests().empty());
}

TEST(RemoteThumb, ALoadedPictureFillsTheTileAndAFailedOneShowsTheSymbol) {
  testing::ensureOffscreenApplication();
  SseStandIn server;
  server.script(
      {picture(testing::pngBytes(Qt::red, {64, 64})), picture("not found", 404), picture("this is no picture")});

  RemoteThumb loaded(QString::fromStdString(server.address("/wide.png")));
  EXPECT_EQ(loaded.state(), RemoteThumb::State::loading);
  EXPECT_EQ(marked(painted(loaded)), 0) << "nothing over the fill yet";
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.state() != RemoteThumb::State::loading; }, 10000));
  ASSERT_EQ(loaded.state(), RemoteThumb::State::loaded);
  QTest::qWait(400);  // the fade in
  const QImage out = painted(loaded);
  // A square picture fills a 16:9 tile edge to edge (cropped top and bottom).
  for (const QPoint p : {QPoint(1, 1), QPoint(158, 88), QPoint(80, 45)}) EXPECT_EQ(out.pixel(p), QColor(Qt::red).rgb());
  testing::saveScreenshot(out, "gallery-remote-thumb-loaded");

  for (const char* path : {"/missing.png", "/text.png"}) {
    RemoteThumb failed(QString::fromStdString(server.address(path)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.state() != RemoteThumb::State::loading; }, 10000));
    EXPECT_EQ(failed.state(), RemoteThumb::State::failed) << path;
    EXPECT_TRUE(failed.image().isNull());
    EXPECT_GT(marked(painted(failed)), 20);
  }
}

// KLIPY gives some GIFs only as a short MP4: its first picture stands for the
// picture. What is neither a picture nor a movie still fails.
TEST(RemoteThumb, AMovieAtTheAddressShowsItsFirstPicture) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ScratchFolder temporary;
  const QByteArray before = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(temporary.path().string()));
  const std::shared_ptr<void> restore(nullptr, [before](void*) {
    if (before.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", before);
  });
  const auto movie = folder.path() / "gif.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x2060D0:size=96x54:rate=10", "-t", "1", "-an", "-c:v", "libx264",
                   "-pix_fmt", "yuv420p", movie.string()});
  std::string bytes;
  {
    std::ifstream in(movie, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  SseStandIn server;
  server.script({SseFixture::file(bytes, 200, "video/mp4"), SseFixture::file(bytes.substr(0, 400), 200, "video/mp4")});

  RemoteThumb thumb(QString::fromStdString(server.address("/gifs/wow.mp4")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumb.state() != RemoteThumb::State::loading; }, 10000));
  ASSERT_EQ(thumb.state(), RemoteThumb::State::loaded);
  EXPECT_EQ(thumb.image().size(), QSize(96, 54));
  QTest::qWait(400);  // the fade in
  const QColor middle = painted(thumb).pixelColor(80, 45);
  EXPECT_NEAR(middle.red(), 0x20, 12);
  EXPECT_NEAR(middle.green(), 0x60, 12);
  EXPECT_NEAR(middle.blue(), 0xD0, 12);

  // A cut-off movie reads as a failed picture. Neither download leaves its copy behind.
  RemoteThumb cut(QString::fromStdString(server.address("/gifs/cut.mp4")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cut.state() != RemoteThumb::State::loading; }, 10000));
  EXPECT_EQ(cut.state(), RemoteThumb::State::failed);
  EXPECT_GT(marked(painted(cut)), 20);
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// A page of tiles fetches its pictures a few at a time, in the order they were made,
// and a thumb taken down gives up its turn at once: a page thrown away for the next
// search never holds the next page's pictures back.
TEST(RemoteThumb, APageOfThumbsFetchesAFewAtATimeAndAThumbTakenDownGivesUpItsTurn) {
  testing::ensureOffscreenApplication();
  testing::VoiceStandIn standIn;
  const std::string picture = testing::pngBytes(Qt::red, {32, 18});
  standIn.answer("quick.png", [picture](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "image/png", picture, std::chrono::milliseconds(300)};
  });
  standIn.answer("slow.png", [picture](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "image/png", picture, std::chrono::milliseconds(60'000)};
  });
  // The first few are answered together, however slowly the machine sends them.
  standIn.holdAnswersUntilInFlight(RemoteThumb::kFetchesAtOnce, std::chrono::milliseconds(5000));
  const auto address = [&](const std::string& path) { return QString::fromStdString(standIn.baseURL() + path); };

  std::vector<std::unique_ptr<RemoteThumb>> page;
  for (int i = 0; i < 12; ++i)
    page.push_back(std::make_unique<RemoteThumb>(address("/p" + std::to_string(i) + "/quick.png")));
  for (const auto& thumb : page) EXPECT_EQ(thumb->state(), RemoteThumb::State::loading);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(page.begin(), page.end(),
                           [](const auto& t) { return t->state() != RemoteThumb::State::loading; });
      },
      20000));
  for (const auto& thumb : page) EXPECT_EQ(thumb->state(), RemoteThumb::State::loaded);
  EXPECT_EQ(standIn.mostInFlight(), RemoteThumb::kFetchesAtOnce);
  std::vector<std::string> order;
  for (const auto& request : standIn.requests()) order.push_back(request.path);
  ASSERT_EQ(order.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(order[std::size_t(i)], "/p" + std::to_string(i) + "/quick.png");

  // Pictures that would hold every turn for a minute, taken down at once.
  page.clear();
  for (int i = 0; i < 8; ++i)
    page.push_back(std::make_unique<RemoteThumb>(address("/s" + std::to_string(i) + "/slow.png")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return standIn.requestsTo("slow.png").size() >= 4; }, 10000));
  page.clear();
  ASSERT_TRUE(QTest::qWaitFor([] { return RemoteThumb::fetching() == 0; }, 10000));
  RemoteThumb next(address("/next/quick.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.state() != RemoteThumb::State::loading; }, 10000));
  EXPECT_EQ(next.state(), RemoteThumb::State::loaded);
  EXPECT_EQ(standIn.requestsTo("slow.png").size(), 4u) << "the thumbs still waiting never asked";
}

// A clock that moves only when the test says so.
class TestClock : public HoverClock {
 public:
  struct Shared {
    int now = 0;
    std::optional<int> due;
    std::function<void()> done;
  };
  explicit TestClock(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
  void start(int ms, std::function<void()> done) override {
    s_->due = s_->now + ms;
    s_->done = std::move(done);
  }
  void cancel() override {
    s_->due.reset();
    s_->done = nullptr;
  }
  static void advance(Shared& s, int ms) {
    s.now += ms;
    if (s.due && *s.due <= s.now) {
      auto done = std::move(s.done);
      s.due.reset();
      if (done) done();
    }
  }

 private:
  std::shared_ptr<Shared> s_;
};

// A second of moving test picture as VP8, which every GStreamer install here decodes.
std::filesystem::path clipFile(const testing::ScratchFolder& folder) {
  const auto file = folder.path() / "clip.webm";
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=15:duration=1", "-c:v", "libvpx", "-b:v", "200k", file.string()});
  return file;
}

TEST(HoverClip, ShowsTheClipOnlyAfterThePointerRestsAndTakesItDownWhenItLeaves) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const auto clip = clipFile(folder);
  auto clock = std::make_shared<TestClock::Shared>();
  QWidget tile;
  tile.resize(160, 90);
  auto* hover = new HoverClip(QUrl::fromLocalFile(QString::fromStdString(clip.string())), &tile,
                              std::make_unique<TestClock>(clock));
  hover->setGeometry(tile.rect());
  tile.show();

  // A pass of 200 ms never mounts a player.
  hover->setHovered(true);
  TestClock::advance(*clock, 200);
  EXPECT_FALSE(hover->showing());
  hover->setHovered(false);
  TestClock::advance(*clock, 1000);
  EXPECT_FALSE(hover->showing());
  EXPECT_EQ(hover->video(), nullptr);

  // Resting 300 ms fades the clip in; it plays muted and loops.
  hover->setHovered(true);
  TestClock::advance(*clock, 249);
  EXPECT_EQ(hover->video(), nullptr);
  TestClock::advance(*clock, 51);
  ASSERT_TRUE(hover->showing());
  ASSERT_NE(hover->video(), nullptr);
  QMediaPlayer* player = hover->video()->player();
  EXPECT_EQ(player->loops(), QMediaPlayer::Infinite);
  EXPECT_EQ(player->audioOutput(), nullptr) << "no sound output: silent";
  EXPECT_EQ(hover->video()->geometry(), tile.rect());
  (void)QTest::qWaitFor([&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 5000);
  EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

  // Leaving hides it at once and takes the player down after the fade.
  const QPointer<LoopingVideo> video = hover->video();
  hover->setHovered(false);
  EXPECT_FALSE(hover->showing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return video.isNull(); }, 3000));
  EXPECT_EQ(hover->video(), nullptr);
}

TEST(HoverClip, RealPointerEventsDriveIt) {
  testing::ensureOffscreenApplication();
  QWidget tile;
  tile.resize(160, 90);
  auto clock = std::make_shared<TestClock::Shared>();
  auto* hover = new HoverClip(QUrl(), &tile, std::make_unique<TestClock>(clock));
  hover->setGeometry(tile.rect());
  tile.show();
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(hover, &enter);
  EXPECT_TRUE(hover->hovered());
  EXPECT_TRUE(clock->due.has_value());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(hover, &leave);
  EXPECT_FALSE(hover->hovered());
  EXPECT_FALSE(clock->due.has_value()) << "leaving cancels the wait";
}

TEST(LoopingVideo, KeepsItsFirstClipAndLeavesNothingPlaying) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const auto clip = clipFile(folder);
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(clip.string()));
  auto video = std::make_unique<LoopingVideo>(url);
  video->resize(160, 90);
  video->show();
  EXPECT_EQ(video->player()->source(), url);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !video->frame().isNull(); }, 5000)) << "frames are drawn";
  QPointer<QMediaPlayer> player = video->player();
  video.reset();
  EXPECT_TRUE(player.isNull()) << "the player goes with the view";
}

TEST(SearchField, TypingOnlyChangesTheTextReturnSubmitsOnceAndTheSpinnerFollowsSearching) {
  testing::ensureOffscreenApplication();
  SearchField search(QStringLiteral("Search photos"));
  search.resize(260, 28);
  search.show();
  QSignalSpy submitted(&search, &SearchField::submitted);
  QSignalSpy edited(&search, &SearchField::textEdited);
  EXPECT_EQ(search.field()->placeholderText(), QStringLiteral("Search photos"));
  QTest::keyClicks(search.field(), "sea");
  EXPECT_EQ(search.text(), QStringLiteral("sea"));
  EXPECT_EQ(edited.count(), 3);
  EXPECT_EQ(submitted.count(), 0);
  QTest::keyClick(search.field(), Qt::Key_Return);
  EXPECT_EQ(submitted.count(), 1);
  EXPECT_FALSE(search.spinner()->isVisible());
  search.setSearching(true);
  EXPECT_TRUE(search.spinner()->isVisible());
  testing::saveScreenshot(search, "gallery-search-field-searching");
  search.setSearching(false);
  EXPECT_FALSE(search.spinner()->isVisible());
}

}  // namespace
}  // namespace brevanto
