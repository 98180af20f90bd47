// The items of an edit the build cannot use: each told once, in the edit's order of
// the stages, with why; items that are only hidden, muted or silent are not told.
#include <gtest/gtest.h>

#include "compositor/CompositionBuilder.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;

// Without a title, a message about the item falls back on the name of its file.
TrackItem item(std::string id, TrackItem::Kind kind, std::string file, std::string title = {}) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.file = std::move(file);
  i.title = std::move(title);
  i.durationMs = 3000;
  return i;
}

// Tracks start out neither hidden nor muted; a test that needs one of these sets it on the
// returned track.
Track lane(std::string id, Track::Kind kind, std::vector<TrackItem> items) {
  Track t;
  t.id = std::move(id);
  t.kind = kind;
  t.items = std::move(items);
  return t;
}

// Makes a small project on disk anew for each test, with usable media and files that are unusable
// in different ways, so that each reason for leaving an item out has a real file or path behind
// it.
class LeftOutItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.url = dir / "take.brevn";
    // Nothing is written into the sounds folder: it serves as a path that exists but is a
    // directory, and as the place of a file that is missing.
    for (const char* folder : {"music", "clips", "pictures", "sounds"}) fs::create_directories(bundle.url / folder);
    testing::makeTone(bundle.url / "music" / "bed.wav", 5, 48000, 2);
    // The movie has pictures but no sound, and the tone above has sound but no pictures. Each is
    // therefore usable in one role and refused in the other.
    testing::makeMovie(bundle.url / "clips" / "pictures.mov", testing::solidSource("336699", 32, 18), 10);
    const auto picture = [](const fs::path& file) {
      testing::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", file.string()});
    };
    picture(bundle.url / "pictures" / "logo.png");
    // Written next to the project folder, not in it, as the target for the paths that lead
    // outside.
    picture(dir / "outside.png");
    // The link's own path lies inside the project, so a check of the path text alone would accept
    // it. Only following the link shows that the picture is outside.
    fs::create_symlink(dir / "outside.png", bundle.url / "pictures" / "link.png");
    // A regular file in the right place with the right ending, so it fails only when its contents
    // are decoded.
    writeFileAtomically(bundle.url / "pictures" / "broken.png", "not a picture");
  }

  testing::ScratchFolder dir;
  ProjectBundle bundle;
  // The take has neither screen nor camera tracks, so the build needs no recordings and the
  // messages concern the added items alone.
  Manifest manifest = testing::takeManifest(64, 36, {}, 5);
};

TEST_F(LeftOutItemsTest, EveryItemWhoseFileCannotBeUsedIsToldOnceWithWhy) {
  using K = TrackItem::Kind;
  EditDocument d = testing::plainEdit(manifest, {seg("s1", 0, 5000)});
  TrackItem music = item("m1", K::audio, "music/calm.m4a", "Calm");
  music.fillsEdit = true;
  // This picture and the muted sound below both name files that do not exist. They would be told
  // if their tracks were not hidden and muted.
  TrackItem hiddenPicture = item("h1", K::image, "pictures/gone.png", "Hidden");
  TrackItem mutedSound = item("q1", K::audio, "sounds/gone.wav", "Muted");
  Track hidden = lane("t2", Track::Kind::overlay, {hiddenPicture});
  hidden.isHidden = true;
  Track muted = lane("t5", Track::Kind::sfx, {mutedSound});
  muted.isMuted = true;
  d.timeline.tracks = {
      lane("t1", Track::Kind::overlay,
           {
               item("v1", K::video, "clips/gone.mov", "Intro"),       // heard and seen: told once
               item("v2", K::video, "clips/pictures.mov", "Screen"),  // no sound of its own: a plain clip
               item("v3", K::video, "music/bed.wav", "Sound only"),
               item("p1", K::image, "pictures/logo.png", "Logo"),
               item("p2", K::image, "../outside.png", "Escape"),
               item("p3", K::image, (dir / "outside.png").string()),
               item("p4", K::image, "pictures/link.png", "Linked"),
               item("p5", K::image, "pictures/broken.png", "Broken"),
               item("g1", K::composition, "../page.html", "Title"),
           }),
      hidden,
      lane("t3", Track::Kind::music, {music}),
      lane("t4", Track::Kind::sfx,
           {item("s1", K::audio, "", "Whoosh"), item("s2", K::audio, "clips/pictures.mov", "Clip sound"),
            item("s3", K::audio, "sounds", "Folder")}),
      muted,
  };
  const auto built = buildComposition(bundle, manifest, d);
  // The scratch folder's path is known only at run time, so the expected message is put together
  // from it.
  const std::string outside = (dir / "outside.png").string();
  // The order is that of the build's stages, not of the tracks. Items are first checked for sound,
  // so "Intro" is told there and not repeated when pictures are looked for. "Sound only" passes
  // the sound stage and is told after the sound tracks, though it stands on the first track.
  EXPECT_EQ(built.leftOut,
            (std::vector<std::string>{
                "The clip \"Intro\" was left out: its file \"clips/gone.mov\" is missing.",
                "The music \"Calm\" was left out: its file \"music/calm.m4a\" is missing.",
                "The sound \"Whoosh\" was left out: it names no file.",
                "The sound \"Clip sound\" was left out: its file \"clips/pictures.mov\" holds no sound.",
                "The sound \"Folder\" was left out: its file \"sounds\" is not a regular file.",
                "The clip \"Sound only\" was left out: its file \"music/bed.wav\" holds no pictures.",
                "The picture \"Escape\" was left out: its file \"../outside.png\" lies outside the project.",
                "The picture \"outside.png\" was left out: its file \"" + outside + "\" lies outside the project.",
                "The picture \"Linked\" was left out: its file \"pictures/link.png\" lies outside the project.",
                "The picture \"Broken\" was left out: its file \"pictures/broken.png\" is not a picture that can be "
                "read.",
                "The graphic \"Title\" was left out: it didn't render (its page \"../page.html\" is not a file inside "
                "the project).",
            }));
  // What could be used still is: the picture inside the project and the clips that play.
  EXPECT_TRUE(built.plan().overlayImages.count("p1"));
  // Being told as left out is not enough: the linked picture must not have been loaded into the
  // plan either.
  EXPECT_FALSE(built.plan().overlayImages.count("p4")) << "a link out of the project is never read";
  // A clip without sound still gets its picture track, while the one whose file is missing gets
  // none.
  EXPECT_TRUE(built.plan().overlayTrackIDs.count("v2"));
  EXPECT_FALSE(built.plan().overlayTrackIDs.count("v1"));
}

// The counterpart of the test above: a silent clip and a picture without a title are no reason for
// a message, so the list must be empty.
TEST_F(LeftOutItemsTest, AnEditWhoseItemsAllPlayTellsNothing) {
  EditDocument d = testing::plainEdit(manifest, {seg("s1", 0, 5000)});
  TrackItem music = item("m1", TrackItem::Kind::audio, "music/bed.wav", "Bed");
  music.fillsEdit = true;
  d.timeline.tracks = {lane("t1", Track::Kind::overlay,
                            {item("p1", TrackItem::Kind::image, "pictures/logo.png"),
                             item("v1", TrackItem::Kind::video, "clips/pictures.mov")}),
                       lane("t2", Track::Kind::music, {music})};
  EXPECT_EQ(buildComposition(bundle, manifest, d).leftOut, std::vector<std::string>{});
}

}  // namespace
}  // namespace brevanto
