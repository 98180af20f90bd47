/*
 * Checks the width-to-height ratios measured from the picture and video files that overlay items
 * refer to. Small media files are made in a project folder, a timeline refers to them by relative
 * path, and overlayAspects turns it into a table from item id to ratio. Items that cannot or may
 * not be measured are simply absent from the table, and fitting then leaves their boxes alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QImage>

#include "layouts/OverlayAspects.h"
#include "platform/media/MediaHeaders.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;

TrackItem item(std::string id, TrackItem::Kind kind, std::string file) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.file = std::move(file);
  // Taken from i.id because the parameter has been moved from by now.
  i.title = i.id;
  i.box = Box{0.5, 0.5, 0.3, 0.3};
  return i;
}

class OverlayAspectsTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    fs::create_directories(bundle / "assets");
    ASSERT_TRUE(
        QImage(300, 200, QImage::Format_RGB32).save(QString::fromStdString((bundle / "assets/wide.png").string())));
    ASSERT_TRUE(
        QImage(100, 400, QImage::Format_RGB32).save(QString::fromStdString((bundle / "assets/tall.jpg").string())));
    // A readable picture beside the project folder, so that leaving it out can only be due to
    // where it lies.
    ASSERT_TRUE(QImage(50, 50, QImage::Format_RGB32).save(QString::fromStdString((dir / "outside.png").string())));
    std::ofstream(bundle / "assets/notes.png") << "not a picture";
    // 192 × 108 video (MPEG-4 part 2, whose size only its codec header states); the
    // same turned a quarter by its display matrix; H.264 with pixels twice as wide as high.
    ffmpeg({"-f", "lavfi", "-i", "color=size=192x108:duration=0.2", "-c:v", "mpeg4",
            (bundle / "assets/clip.mov").string()});
    // The stream is copied, not encoded again, so its stored size stays 192 × 108 and only the
    // rotation differs.
    ffmpeg({"-i", (bundle / "assets/clip.mov").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
            (bundle / "assets/turned.mov").string()});
    ffmpeg({"-f", "lavfi", "-i", "color=size=192x108:duration=0.2", "-vf", "setsar=2", "-c:v", "libx264",
            (bundle / "assets/anamorphic.mp4").string()});
    // Sound alone, for a video item whose file has no picture to measure.
    testing::makeTone(bundle / "assets/tone.m4a", 0.2, 16000, 1, "aac");
  }

  fs::path bundle = dir / "p.brevn";
};

TEST_F(OverlayAspectsTest, HeadersGiveTheDisplayedShape) {
  using K = TrackItem::Kind;
  auto t = testing::timelineOf({testing::seg("s1", 0, 10000)});
  t.tracks = {
      testing::track(
          "t1", Track::Kind::overlay,
          {item("wide", K::image, "assets/wide.png"), item("tall", K::image, "assets/tall.jpg"),
           item("clip", K::video, "assets/clip.mov"), item("turned", K::video, "assets/turned.mov"),
           item("anamorphic", K::video, "assets/anamorphic.mp4"), item("not-a-picture", K::image, "assets/notes.png"),
           item("no-video", K::video, "assets/tone.m4a"), item("missing", K::image, "assets/gone.png"),
           item("outside", K::image, "../outside.png"), item("absolute", K::image, (dir / "outside.png").string()),
           item("audio", K::audio, "assets/wide.png")}),
      testing::track("t2", Track::Kind::music, {item("music", K::image, "assets/wide.png")}),
      // A later item with an id already measured replaces it.
      testing::track("t3", Track::Kind::overlay, {item("wide", K::image, "assets/tall.jpg")}),
  };
  const auto table = overlayAspects(t, bundle);
  // Five of the eleven items on the first track are measured. The other six are unreadable,
  // without video, missing, outside the folder, given by absolute path or of audio kind; the music
  // track adds none.
  EXPECT_EQ(table.size(), 5u);
  // The first wide item alone would give 300 / 200 = 1.5; the later one with that id points to the
  // tall picture, 100 / 400 = 0.25.
  EXPECT_DOUBLE_EQ(table.at("wide"), 0.25);
  EXPECT_DOUBLE_EQ(table.at("tall"), 0.25);
  EXPECT_DOUBLE_EQ(table.at("clip"), 192.0 / 108);
  EXPECT_DOUBLE_EQ(table.at("turned"), 108.0 / 192);
  // The pixels are twice as wide as high, so the shape shown is twice 192 / 108, about 3.56.
  EXPECT_DOUBLE_EQ(table.at("anamorphic"), 2 * 192.0 / 108);

  // Fitting with the measured shapes: the tall picture's box becomes tall.
  t.fitOverlayItems(table, 1000, 1000, 1000, 1000);
  const Box& tall = t.tracks[0].items[1].box;
  // The canvas is square, so the ratio of the box's fractions is also the ratio in pixels.
  EXPECT_NEAR(tall.w / tall.h, 0.25, 1e-9);
  // Item 5 is the text file named as a picture: it has no entry in the table, so its box is
  // unchanged.
  EXPECT_EQ(t.tracks[0].items[5].box, (Box{0.5, 0.5, 0.3, 0.3}));
}

TEST_F(OverlayAspectsTest, NoEntryForWhatIsNotAFile) {
  // A folder exists but has no header to read, so it gives an empty result, as a missing file
  // does.
  EXPECT_FALSE(imageAspect(bundle / "assets"));
  EXPECT_FALSE(videoAspect(bundle / "assets"));
  EXPECT_FALSE(videoAspect(bundle / "assets/wide.png.missing"));
  EXPECT_DOUBLE_EQ(*imageAspect(bundle / "assets/wide.png"), 1.5);
}

}  // namespace
}  // namespace brevanto
