// brevanto aerial-sound PROJECT [--quiet]: a bed of air under each drone clip and a
// whoosh on a reveal, on the sound track as one saved change, with the air loop
// and the whoosh written once into the project; an edit without drone clips is
// left alone.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::CommandTest;
using testing::runProgram;

class AerialSoundCommand : public CommandTest {
 protected:
  static TrackItem drone(std::string id, double startMs, double durationMs, std::optional<std::string> move) {
    TrackItem item;
    item.id = std::move(id);
    item.kind = TrackItem::Kind::video;
    item.file = "assets/aerial.mp4";
    item.anchor = Anchor::output(startMs);
    item.durationMs = durationMs;
    Json facts = Json::object();
    if (move) facts["move"] = *move;
    item.drone = DroneInfo::fromJson(facts);
    return item;
  }
  static EditDocument load(const fs::path& project) { return EditDocument::load(project, Manifest::load(project)); }
};

TEST_F(AerialSoundCommand, LaysTheAirBedAndRevealWhooshesAsOneChange) {
  const fs::path project = copyOfDemo("Aerials.brevn");
  EditDocument edit = load(project);
  Track overlay;
  overlay.id = "t1";
  overlay.kind = Track::Kind::overlay;
  overlay.items = {drone("i1", 1000, 2000, "rise-reveal"), drone("i2", 4000, 900, std::nullopt),
                   drone("i3", 5500, 800, "orbit")};
  edit.timeline.tracks = {overlay};
  edit.save(project);

  const auto run = runProgram({"aerial-sound", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Air (aerial) at 1.0 s\nWhoosh (reveal) at 0.7 s\nAir (aerial) at 4.0 s\nAir (aerial) at 5.5 s\n");
  const EditDocument after = load(project);
  ASSERT_EQ(after.timeline.tracks.size(), 2u);
  const Track& sounds = after.timeline.tracks[1];
  EXPECT_EQ(sounds.kind, Track::Kind::sfx);
  EXPECT_EQ(sounds.name, "Sounds");
  ASSERT_EQ(sounds.items.size(), 4u);
  const TrackItem& bed = sounds.items[0];
  EXPECT_EQ(bed.file, "assets/sfx/air.caf");
  EXPECT_TRUE(bed.loops);
  EXPECT_EQ(bed.mediaDurationMs, 6000);
  EXPECT_EQ(bed.durationMs, 2000);
  EXPECT_EQ(bed.volume, 0.35);
  EXPECT_EQ(bed.fadeInMs, 400);
  EXPECT_EQ(bed.fadeOutMs, 400);
  EXPECT_EQ(bed.anchor, Anchor::output(1000));
  const TrackItem& whoosh = sounds.items[1];
  EXPECT_EQ(whoosh.file, "assets/sfx/whoosh.caf");
  EXPECT_FALSE(whoosh.loops);
  EXPECT_EQ(whoosh.anchor, Anchor::output(700));
  EXPECT_EQ(whoosh.volume, 0.3);
  EXPECT_EQ(sounds.items[2].fadeInMs, 300);
  EXPECT_TRUE(fs::is_regular_file(project / "assets/sfx/air.caf"));
  EXPECT_TRUE(fs::is_regular_file(project / "assets/sfx/whoosh.caf"));

  // Quiet: no bed under speech (the example's words run to 5.4 s), a softer one
  // elsewhere; an edit with no drone clip is left as it was.
  const auto quiet = runProgram({"aerial-sound", project.string(), "--quiet"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "Whoosh (reveal) at 0.7 s\nAir (aerial) at 5.5 s\n");
  EXPECT_EQ(load(project).timeline.tracks[1].items.back().volume, 0.2);
  const fs::path plain = copyOfDemo("Plain.brevn");
  const auto none = runProgram({"aerial-sound", plain.string()});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_FALSE(fs::exists(plain / "assets/sfx"));
  EXPECT_EQ(runProgram({"aerial-sound", plain.string(), "--loud"}).status, 2);
}

}  // namespace
}  // namespace brevanto
