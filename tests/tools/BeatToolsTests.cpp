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

// withMusic comes first in each test: it copies the project and gives it its cuts and song, and
// writeSide then plants beats next to that song. Without an open editor the results are read from
// the saved edit, with one from the editor's document.
class CutToBeat : public ToolsTest {
 protected:
  // The example project cut in three (two cuts near beats of a 120 bpm click), with
  // the click as its music.
  fs::path withMusic(bool music = true, Anchor anchor = Anchor::output(0), const std::string& name = "Demo.brevn") {
    const fs::path project = demo(name);
    EditDocument edit = savedEdit(project);
    // The cuts fall at 2080 and 3950 ms of the edit, 80 and 50 ms away from the beats at 2000 and
    // 4000. The source between 3950 and 4500 is cut away, so the edit lasts 5850 ms.
    edit.timeline.segments = {seg("s1", 0, 2080), seg("s2", 2080, 3950), seg("s3", 4500, 6400)};
    if (music) {
      fs::create_directories(project / "assets");
      // The expression gives a 20 ms burst of a 1000 Hz tone at the start of each half second,
      // fading fast. One click per 0.5 s is 120 a minute, 24 of them in the 12 seconds.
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
    // These beats stand on the half seconds, so both cuts have one within 80 ms and the confidence
    // alone decides whether they move.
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
  // The music starts at output 0 with no in-point, so a beat's time in the song is also its time
  // in the edit. The cuts are looked up by exact value: a snapped cut takes the beat's own time.
  for (const double cut : {after.segmentStartsMs()[1], after.segmentStartsMs()[2]})
    EXPECT_NE(std::ranges::find(beats.beats, cut), beats.beats.end()) << cut;
  // Split inside one take: both edges moved together; the gap before s3 stays.
  EXPECT_EQ(after.segments[0].sourceEndMs, after.segments[1].sourceStartMs);
  // Since s3 still starts at 4500 in the source, its place in the edit can change just by moving
  // the end of s2.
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
  // The limit is inclusive: 0.149 is refused and leaves the cut at 2080, while 0.15 passes and
  // moves it to 2000.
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

  // This parses as JSON but lacks the other values a side file holds. The call must analyse the
  // song again and write a side file that reads, instead of failing.
  writeFileAtomically(project / "assets" / "song.beats.json", "{\"bpm\": 120}");
  const ToolResult fresh = call("cut_to_beat", {{"project", project.string()}, {"tolerance_ms", 0}});
  ASSERT_TRUE(fresh.ok) << fresh.text;
  EXPECT_EQ(fresh.structured->at("cutsMoved"), 0);
  EXPECT_NO_THROW(Beats::fromJson(parseJson(readFile(project / "assets" / "song.beats.json"))));
}

TEST_F(CutToBeat, RefusesWithoutMusicOrWhenTheMusicStartsInACutAwayMoment) {
  const fs::path none = withMusic(false, Anchor::output(0), "None.brevn");
  // Source time 4200 lies in the gap between 3950 and 4500, so this music has no place in the edit
  // and gets the same answer as no music.
  const fs::path cutAway = withMusic(true, Anchor::source(4200), "CutAway.brevn");
  for (const fs::path& project : {none, cutAway}) {
    SCOPED_TRACE(project.filename().string());
    const ToolResult r = call("cut_to_beat", {{"project", project.string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "There's no music to cut to. Add some with add_music.");
  }
}

// The beats laid over the edit from a side file: the in-point, looping, music after
// the end, the tolerance and the 1 ms dead band.
TEST_F(CutToBeat, LaysTheBeatsByInPointAndLoopAndSnapsWithinTheTolerance) {
  using Segments = std::vector<Timeline::Segment>;
  const Segments three{seg("s1", 0, 2080), seg("s2", 2080, 3950), seg("s3", 4500, 6400)};
  // Cuts at 600 and 5600 ms of a 6300 ms edit.
  const Segments wide{seg("s1", 0, 600), seg("s2", 600, 5600), seg("s3", 5700, 6400)};
  struct Case {
    const char* name;
    Segments segments;
    Beats beats;
    double inMs = 0;
    bool loops = false;
    Anchor anchor = Anchor::output(0);
    // Null means the argument is left out of the call, so the default tolerance applies.
    Json tolerance;
    int moved;
    double firstEnd;  // the first segment's source end afterwards
  };
  const Beats near{120, 0, 12000, {2000, 4000}, 0.5};
  // With an in-point of 5000 the beat at 7000 lands at 2000 and moves the first cut; the one at
  // 2050 is dropped, though unshifted it would be nearer. Music anchored at 9000 puts its beats at
  // 11000 and 13000, past the edit's end. The beat at 650 moves the cut at 600, and with a loop of
  // 4900 ms it returns at 5550, close enough for the cut at 5600 too.
  const std::vector<Case> cases{
      {"tolerance 0", three, near, 0, false, Anchor::output(0), 0, 0, 2080},
      {"negative tolerance", three, near, 0, false, Anchor::output(0), -5, 0, 2080},
      {"a tolerance as text is the default", three, near, 0, false, Anchor::output(0), "0", 2, 2000},
      {"under 1 ms from a beat", three, Beats{120, 0, 12000, {2080.5, 3950.6}, 0.5}, 0, false, Anchor::output(0),
       nullptr, 0, 2080},
      {"beats before the in-point are dropped", three, Beats{120, 0, 12000, {2050, 7000}, 0.5}, 5000, false,
       Anchor::output(0), nullptr, 1, 2000},
      {"music after the end of the edit", three, near, 0, false, Anchor::output(9000), nullptr, 0, 2080},
      {"once without looping", wide, Beats{120, 0, 4900, {650}, 0.5}, 0, false, Anchor::output(0), nullptr, 1, 650},
      {"repeated every length while looping", wide, Beats{120, 0, 4900, {650}, 0.5}, 0, true, Anchor::output(0),
       nullptr, 2, 650},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = withMusic(true, c.anchor, "B" + std::to_string(n++) + ".brevn");
    EditDocument edit = savedEdit(project);
    edit.timeline.segments = c.segments;
    TrackItem& song = edit.timeline.tracks.back().items.front();
    // withMusic turns fillsEdit on, so it is cleared before the case's own loop and in-point are
    // set. The changes are saved before the editor opens, since it reads the project from disk.
    song.fillsEdit = false;
    song.loops = c.loops;
    song.inMs = c.inMs;
    edit.save(project);
    writeFileAtomically(project / "assets" / "song.beats.json", c.beats.toJson().dump());
    QUndoStack undo;
    const auto editor = openedEditor(project, undo);
    Json arguments{{"project", project.string()}};
    if (!c.tolerance.is_null()) arguments["tolerance_ms"] = c.tolerance;
    const ToolResult r = call("cut_to_beat", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.structured->at("cutsMoved"), c.moved);
    EXPECT_EQ(r.structured->at("cuts"), 2);
    // When no cut moves, no empty step may land on the stack.
    EXPECT_EQ(undo.count(), c.moved > 0 ? 1 : 0);
    EXPECT_EQ(editor->document()->timeline.segments[0].sourceEndMs, c.firstEnd);
    // The undo stack ends with this round of the loop, so the host must not go on holding an
    // editor opened with it.
    host.editors.clear();
  }
}

// A side file that no analysis wrote (a tiny length on a looping item would lay
// its beats without end) is analysed again; music outside the project is missing.
TEST_F(CutToBeat, ASideFileWithATinyLengthIsAnalysedAgainAndMusicOutsideTheProjectIsMissing) {
  const fs::path project = withMusic();
  EditDocument edit = savedEdit(project);
  edit.timeline.tracks.back().items.front().loops = true;
  edit.save(project);
  // The other values are good and the confidence is high, so the length alone makes these files
  // unfit. Repeated every 1 ms, the beats would be laid thousands of times over a 5850 ms edit; a
  // step of 0 or -5 would never reach its end.
  for (const double tiny : {1.0, 0.0, -5.0}) {
    SCOPED_TRACE(tiny);
    writeFileAtomically(project / "assets" / "song.beats.json",
                        Beats{120, 0, tiny, {0, 500, 1000}, 0.9}.toJson().dump());
    const ToolResult r = call("cut_to_beat", {{"project", project.string()}, {"tolerance_ms", 0}});
    ASSERT_TRUE(r.ok) << r.text;
    const Beats fresh = Beats::fromJson(parseJson(readFile(project / "assets" / "song.beats.json")));
    // The song is 12 seconds long, so a length near 12000 can't have come from the planted file.
    EXPECT_NEAR(fresh.durationMs, 12000, 50) << "analysed afresh";
  }

  const fs::path outside = withMusic(true, Anchor::output(0), "Outside.brevn");
  fs::copy_file(outside / "assets" / "song.wav", dir / "song.wav");
  // The song and a confident side file both exist outside the project, with beats near both cuts.
  // A tool that followed the path out would have what it needs to move them, so the unchanged 2080
  // below means something.
  writeFileAtomically(dir / "song.beats.json", Beats{120, 0, 12000, {2000, 4000}, 0.9}.toJson().dump());
  EditDocument escaping = savedEdit(outside);
  escaping.timeline.tracks.back().items.front().file = "../../../song.wav";
  escaping.save(outside);
  const ToolResult r = call("cut_to_beat", {{"project", outside.string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "There's no music to cut to. Add some with add_music.");
  EXPECT_EQ(savedEdit(outside).timeline.segments[0].sourceEndMs, 2080);
}

}  // namespace
}  // namespace brevanto
