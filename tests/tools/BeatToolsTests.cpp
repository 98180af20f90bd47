// cut_to_beat on copies of the example project with a click track as its music:
// the analysis kept beside the music and reused, the confidence threshold, a side
// file that does not read, the refusals without music, and one undo step in an open
// editor (none when no cut moves).
#include <gtest/gtest.h>

#include <QTest>

#include "ToolsFixture.h"
#include "audio/Beats.h"
#include "support/MediaFiles.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;
using testing::ToolsTest;

class CutToBeat : public ToolsTest {
 protected:
  // The example project cut in three (two cuts near beats of a 120 bpm click), with
  // the click as its music.
  fs::path withMusic(bool music = true, Anchor anchor = Anchor::output(0), const std::string& name = "Demo.brevn") {
    const fs::path project = demo(name);
    EditDocument edit = savedEdit(project);
    edit.timeline.segments = {seg("s1", 0, 2080), seg("s2", 2080, 3950), seg("s3", 4500, 6400)};
    if (music) {
      fs::create_directories(project / "assets");
      testing::ffmpeg({"-f", "lavfi", "-i",
                       "aevalsrc='lt(mod(t,0.5),0.02)*0.8*sin(2*PI*1000*t)*exp(-mod(t,0.5)*200)':s=44100:d=12", "-c:a",
                       "pcm_s16le", (project / "assets" / "song.wav").string()});
      TrackItem song;
      song.id = "i1";
      song.kind = TrackItem::Kind::audio;
      song.file = "assets/song.wav";
      song.anchor = anchor;
      song.durationMs = 6400;
      song.fillsEdit = true;
      edit.timeline.tracks.push_back(testing::track("t1", Track::Kind::music, {song}));
    }
    edit.save(project);
    return project;
  }

  static void writeSide(const fs::path& project, double confidence) {
    const Beats stored{120, 0, 12000, {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500}, confidence};
    writeFileAtomically(project / "assets" / "song.beats.json", stored.toJson().dump());
  }
};

TEST_F(CutToBeat, AnalysesOnceKeepsTheBeatsBesideTheMusicAndSnapsTheCutsInOneStep) {
  const fs::path project = withMusic();
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  const ToolResult r = call("cut_to_beat", {{"project", project.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_NEAR(r.structured->at("bpm").get<double>(), 120, 0.5);
  EXPECT_GE(r.structured->at("confidence").get<double>(), 0.15);
  EXPECT_EQ(r.structured->at("cutsMoved"), 2);
  EXPECT_EQ(r.structured->at("cuts"), 2);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Cut to Beat");

  const fs::path side = project / "assets" / "song.beats.json";
  ASSERT_TRUE(fs::is_regular_file(side));
  const Beats beats = Beats::fromJson(parseJson(readFile(side)));
  const Timeline& after = editor->document()->timeline;
  for (const double cut : {after.segmentStartsMs()[1], after.segmentStartsMs()[2]})
    EXPECT_NE(std::ranges::find(beats.beats, cut), beats.beats.end()) << cut;
  // Split inside one take: both edges moved together; the gap before s3 stays.
  EXPECT_EQ(after.segments[0].sourceEndMs, after.segments[1].sourceStartMs);
  EXPECT_EQ(after.segments[2].sourceStartMs, 4500);

  // Again: the kept beats are used, the cuts already sit on them, nothing is applied.
  const auto written = fs::last_write_time(side);
  const ToolResult again = call("cut_to_beat", {{"project", project.string()}});
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.structured->at("cutsMoved"), 0);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(fs::last_write_time(side), written);
}

TEST_F(CutToBeat, TheConfidenceThresholdAndASideFileThatDoesNotRead) {
  const fs::path project = withMusic();
  writeSide(project, 0.149);
  const ToolResult unsure = call("cut_to_beat", {{"project", project.string()}});
  EXPECT_FALSE(unsure.ok);
  EXPECT_EQ(unsure.text, "The music doesn't have a steady enough beat to cut to.");
  EXPECT_EQ(savedEdit(project).timeline.segments[0].sourceEndMs, 2080);

  writeSide(project, 0.15);
  const ToolResult sure = call("cut_to_beat", {{"project", project.string()}});
  ASSERT_TRUE(sure.ok) << sure.text;
  EXPECT_EQ(sure.structured->at("confidence"), 0.15);
  EXPECT_EQ(savedEdit(project).timeline.segments[0].sourceEndMs, 2000);

  writeFileAtomically(project / "assets" / "song.beats.json", "{\"bpm\": 120}");
  const ToolResult fresh = call("cut_to_beat", {{"project", project.string()}, {"tolerance_ms", 0}});
  ASSERT_TRUE(fresh.ok) << fresh.text;
  EXPECT_EQ(fresh.structured->at("cutsMoved"), 0);
  EXPECT_NO_THROW(Beats::fromJson(parseJson(readFile(project / "assets" / "song.beats.json"))));
}

TEST_F(CutToBeat, RefusesWithoutMusicOrWhenTheMusicStartsInACutAwayMoment) {
  const fs::path none = withMusic(false, Anchor::output(0), "None.brevn");
  const fs::path cutAway = withMusic(true, Anchor::source(4200), "CutAway.brevn");
  for (const fs::path& project : {none, cutAway}) {
    SCOPED_TRACE(project.filename().string());
    const ToolResult r = call("cut_to_beat", {{"project", project.string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "There's no music to cut to. Add some with add_music.");
  }
}

}  // namespace
}  // namespace brevanto
