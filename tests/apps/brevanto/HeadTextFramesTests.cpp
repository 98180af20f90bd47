// Words around the head as render-frame draws them: a phrase too long for the room
// around the head is set smaller, never cut off at the end of its path nor pushed
// past the frame's edges, in every style.
#include <gtest/gtest.h>

#include <chrono>

#include <QImage>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::seg;
using T = ProjectBundle::Track;
using HeadTextFrames = testing::CommandTest;

TEST_F(HeadTextFrames, ALongPhraseStaysWholeAndInsideTheFrameInEveryStyle) {
  constexpr int W = 640, H = 360;
  const std::string phrase = "Everything changes for the whole team starting today";
  for (const char* style : {"arc", "orbit", "tilt", "stack", "outline", "split"}) {
    SCOPED_TRACE(style);
    const fs::path project = dir / (std::string(style) + ".brevn");
    fs::create_directories(project / "graphics" / "head-text");
    makeMovie(project / "screen.mov", testing::solidSource("0000FF", W, H), 60);
    fs::copy_file(BV_SOURCE_DIR "/resources/compositions/head-text.html",
                  project / "graphics" / "head-text" / "index.html");
    const Manifest m = testing::takeManifest(W, H, {T::screen}, 2);
    EditDocument edit = testing::plainEdit(m, {seg("s1", 0, 2000)});
    TrackItem words;
    words.id = "words", words.kind = TrackItem::Kind::composition, words.file = "graphics/head-text/index.html";
    words.anchor = Anchor::output(0), words.durationMs = 2000, words.templateID = "head-text";
    // The last word is the accent: it is drawn only when the whole phrase is.
    words.variables = std::map<std::string, StoredJson>{
        {"text", StoredJson(Json(phrase))},  {"accent", StoredJson(Json("today"))}, {"style", StoredJson(Json(style))},
        {"theme", StoredJson(Json("dark"))}, {"head_x", StoredJson(Json(0.5))},     {"head_y", StoredJson(Json(0.42))},
        {"head_r", StoredJson(Json(0.2))}};
    Track track;
    track.id = "graphics", track.kind = Track::Kind::overlay;
    track.items = {words};
    edit.timeline.tracks = {track};
    testing::writeProject(project, m, edit);

    // Kept in the build folder to be looked at.
    const fs::path frame = fs::path(BV_BINARY_DIR) / ("head-text-" + std::string(style) + ".png");
    fs::remove(frame);
    const auto drawn =
        testing::StartedProgram({BV_PROGRAM, "render-frame", project.string(), "--at", "1500", "--out", frame.string()},
                                {{"XDG_CACHE_HOME", (dir / "cache").string()}})
            .wait(std::chrono::minutes(2));
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const QImage image(QString::fromStdString(frame.string()));
    ASSERT_EQ(image.size(), QSize(W, H));
    const auto far = [](QRgb c, int r, int g, int b) {
      return std::abs(qRed(c) - r) + std::abs(qGreen(c) - g) + std::abs(qBlue(c) - b);
    };
    int accent = 0, ink = 0, atTheEdge = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const QRgb c = image.pixel(x, y);
        accent += far(c, 0xFF, 0x5A, 0x36) < 60;
        ink += far(c, 255, 255, 255) < 60;
        const bool edge = x < 3 || y < 3 || x >= W - 3 || y >= H - 3;
        atTheEdge += edge && far(c, 0, 0, 255) > 90;
      }
    EXPECT_GT(ink, 200) << "the words are drawn";
    EXPECT_GT(accent, 30) << "the last word, the accent, is drawn";
    EXPECT_EQ(atTheEdge, 0) << "the words reach the frame's edge";
  }
}

}  // namespace
}  // namespace brevanto
