// The "Music and sound" section over a real editor model: what each listed item
// says, the music's controls as single undo steps, and controls whose item went.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "InspectorFixture.h"
#include "editor/inspector/MediaSection.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

TrackItem item(std::string id, TrackItem::Kind kind, Anchor anchor, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.title = i.id;
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

TEST(MediaSectionDetail, KindsAndWhereEachItemStartsInTheEdit) {
  // 0–4 s and 8–12 s of the source play; 4–8 s is cut.
  const Timeline timeline = testing::timelineOf({testing::seg("a", 0, 4000), testing::seg("b", 8000, 12000)}, 12000);
  using K = TrackItem::Kind;
  TrackItem fills = item("m", K::audio, Anchor::output(7990), 10);
  fills.fillsEdit = true;
  struct Case {
    TrackItem item;
    std::string detail;
  };
  const Case cases[] = {
      {item("v", K::video, Anchor::output(1234), 500), "clip at 0:01.2"},
      {item("i", K::image, Anchor::source(9000), 500), "image at 0:05.0"},  // source 9 s plays at 5 s
      {item("s", K::audio, Anchor::source(5000), 500), "cut"},              // a cut source time
      {item("g", K::composition, Anchor::output(8000), 500), "cut"},        // at the edit's end
      {item("k", K::mask, Anchor::output(7999.9), 0), "cut"},               // no length left
      {fills, "sound at 0:07.9"},                                           // fills the edit: runs on to the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id);
    EXPECT_EQ(MediaSection::detail(c.item, timeline), c.detail);
  }
  const Timeline long_ = testing::timelineOf({testing::seg("a", 0, 70000)}, 70000);
  EXPECT_EQ(MediaSection::detail(item("v", K::video, Anchor::output(61234), 500), long_), "clip at 1:01.2");
}

class MediaSectionTest : public ::testing::Test {
 protected:
  MediaSection& section() { return *f.inspector->media(); }
  // The edit with a music track: a bed that fills the edit and, when asked, a
  // sound on the same track that doesn't.
  void addMusic(bool fills = true) {
    EditDocument d = f.document();
    Track music;
    music.id = "music";
    music.kind = Track::Kind::music;
    music.name = "Music";
    TrackItem bed = item("bed", TrackItem::Kind::audio, Anchor::output(0), 12000);
    bed.title = "Morning Light \u00B7 Ola";
    bed.credit = "Morning Light by Ola (CC BY 4.0)";
    bed.fillsEdit = fills;
    bed.volume = 0.8;
    bed.ducks = true;
    music.items = {bed};
    d.timeline.tracks.push_back(music);
    f.model->commit(d, &f.undo, "Setup");
  }
  const TrackItem* bed() const {
    const auto at = f.document().timeline.locateItem("bed");
    return at ? &f.document().timeline.tracks[at->track].items[at->item] : nullptr;
  }

  InspectorFixture f;
};

TEST_F(MediaSectionTest, MusicShowsItsControlsOnlyWhenAnItemFillsTheEdit) {
  EXPECT_EQ(section().header()->text(), "Music and sound");
  EXPECT_TRUE(section().addMusicButton()->isVisibleTo(&section()));
  EXPECT_FALSE(section().musicTitle()->isVisibleTo(&section()));
  ASSERT_EQ(section().rows().size(), 2u);
  EXPECT_EQ(section().rows()[0].detail, "image at 0:01.0");
  testing::saveScreenshot(section(), "media-section-without-music");

  addMusic(false);  // on the music track, but not filling the edit: a sound like any other
  EXPECT_TRUE(section().addMusicButton()->isVisibleTo(&section()));
  ASSERT_EQ(section().rows().size(), 3u);
  EXPECT_EQ(section().rows()[2].detail, "sound at 0:00.0");
  f.undo.undo();

  addMusic();
  EXPECT_FALSE(section().addMusicButton()->isVisibleTo(&section()));
  EXPECT_EQ(section().musicTitle()->text(), "Morning Light \u00B7 Ola");
  EXPECT_EQ(section().credit()->text(), "Morning Light by Ola (CC BY 4.0)");
  EXPECT_TRUE(section().ducking()->isChecked());
  ASSERT_EQ(section().rows().size(), 2u) << "the music is not listed again";
  QCoreApplication::sendPostedEvents();  // the rows of before go
  QCoreApplication::processEvents();
  testing::saveScreenshot(section(), "media-section-with-music");
}

TEST_F(MediaSectionTest, VolumeDragsAndDuckingTogglesAreOneStepEach) {
  addMusic();
  const int before = f.undo.count();
  InspectorFixture::drag(*section().volume(), {0.7, 0.5, 0.3}, 0, 1);
  ASSERT_EQ(f.undo.count(), before + 1);
  EXPECT_EQ(f.undo.text(f.undo.count() - 1), "Music Volume");
  EXPECT_NEAR(bed()->volume, 0.3, 1e-3);
  f.undo.undo();
  EXPECT_DOUBLE_EQ(bed()->volume, 0.8);

  // Every move of a drag is live and the release records it once; a key step is
  // one step of its own, under the same name.
  QSlider* slider = section().volume()->slider();
  slider->setSliderDown(true);
  for (double v : {0.6, 0.4, 0.5}) {
    slider->setSliderPosition(int(std::lround(v * SliderRow::kSteps)));
    EXPECT_NEAR(bed()->volume, v, 1e-3);
    EXPECT_EQ(f.undo.index(), before) << "nothing recorded while dragged";
  }
  slider->setSliderDown(false);
  ASSERT_EQ(f.undo.count(), before + 1);
  EXPECT_EQ(f.undo.text(before), "Music Volume");
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Left);
  ASSERT_EQ(f.undo.count(), before + 2);
  EXPECT_EQ(f.undo.text(before + 1), "Music Volume");
  EXPECT_NEAR(bed()->volume, 0.49, 1e-3);
  f.undo.undo();
  f.undo.undo();
  EXPECT_DOUBLE_EQ(bed()->volume, 0.8);

  section().ducking()->click();
  EXPECT_FALSE(bed()->ducks);
  section().ducking()->click();
  EXPECT_TRUE(bed()->ducks);
  ASSERT_EQ(f.undo.count(), before + 2);
  EXPECT_EQ(f.undo.text(before), "Music Ducking");
  EXPECT_EQ(f.undo.text(before + 1), "Music Ducking");
}

TEST_F(MediaSectionTest, RemovingKeepsTheEmptyTrackAndStaleControlsDoNothing) {
  addMusic();
  QCheckBox* ducking = section().ducking();
  SliderRow* volume = section().volume();
  section().removeMusicButton()->click();
  EXPECT_FALSE(bed());
  EXPECT_EQ(f.undo.text(f.undo.count() - 1), "Remove");
  const auto& tracks = f.document().timeline.tracks;
  const auto music = std::ranges::find(tracks, std::string("music"), &Track::id);
  ASSERT_NE(music, tracks.end()) << "the emptied track stays";
  EXPECT_TRUE(music->items.empty());
  EXPECT_TRUE(section().addMusicButton()->isVisibleTo(&section()));

  // The controls of the removed music, reached anyway, change nothing.
  const EditDocument after = f.document();
  const int steps = f.undo.count();
  ducking->click();
  InspectorFixture::drag(*volume, {0.2}, 0, 1);
  EXPECT_EQ(f.document(), after);
  EXPECT_EQ(f.undo.count(), steps);

  // A listed item's remove symbol removes it as one step; a click beside it does nothing.
  MediaRows* rows = section().list();
  QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(10, rows->removeArea(0).center().y()));
  EXPECT_EQ(f.undo.count(), steps);
  QTest::mouseClick(rows, Qt::LeftButton, {}, rows->removeArea(0).center());
  EXPECT_FALSE(f.document().timeline.locateItem("pic"));
  EXPECT_EQ(f.undo.count(), steps + 1);
}

}  // namespace
}  // namespace brevanto
