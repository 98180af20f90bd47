/*
 * Checks the tools that place pictures, clips, sounds and music in an edit, and the search that
 * finds open media for them. The fixture makes small files with ffmpeg, calls a tool by name, and
 * compares the answer's text with what the edit then holds, either in an open editor or as saved
 * in the project. The search tests send the four sources to one local server whose delays fix the
 * order of the answers. Search and placing meet in the registry's cache: an id can be placed only
 * after a hit was remembered there, which the last test does by hand before it downloads and
 * places the files.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "foundation/Files.h"

#include "stock/OpenMedia.h"

#include "support/ServiceStandIn.h"
#include "support/VoiceStandIn.h"

#include "ToolsFixture.h"
#include "export/Exporter.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

// Looks the id up across the tracks and gives a pointer into the document itself, or null when no
// track holds the id. Tests use the null to show that an item is gone.
const TrackItem* itemNamed(const EditDocument& document, const std::string& id) {
  const auto where = document.timeline.locateItem(id);
  return where ? &document.timeline.tracks[where->track].items[where->item] : nullptr;
}

std::string addedID(const ToolResult& result) { return testing::addedItemID(result); }

// Makes one small file of each kind outside any project, so that a tool has to copy it in. The
// lengths are relied on below: the clip lasts 2 s, "ding" 1.5 s and "song" 20 s.
class MediaTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // ffmpeg doesn't create the folder it writes to.
    fs::create_directories(dir / "Downloads");
    testing::ffmpeg(
        {"-f", "lavfi", "-i", "color=c=red:s=32x18", "-frames:v", "1", (dir / "Downloads/logo.png").string()});
    testing::ffmpeg({"-f", "lavfi", "-i", "color=c=green:s=32x18:r=30", "-t", "2", "-c:v", "png",
                     (dir / "Downloads/clip.mov").string()});
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", (dir / "Downloads/ding.wav").string()});
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=20", (dir / "Downloads/song.wav").string()});
  }
  fs::path downloaded(const std::string& name) const { return dir / "Downloads" / name; }
};

TEST_F(MediaTools, EachAddIsOneUndoStepInTheOpenEditorWithItsFileCopiedIn) {
  const fs::path project = demo();
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  // Once the editor is listed under the project's path, the tools change its open document, and
  // their changes land on its undo stack. Without this they would write edit.json, as the tests
  // without an editor show.
  host.editors[project] = &editor;

  struct Case {
    const char* tool;
    Json arguments;
    const char* step;
  };
  // The order is used later: `ids[0]` to `ids[3]` are read as image, clip, sound and music. Add
  // Sound also has to come before Add Music, because the loop expects the sfx track to be the last
  // one when it looks.
  const Case cases[] = {
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"placement", "full"}, {"output_ms", 1000}},
       "Add Image"},
      {"add_clip", {{"file", downloaded("clip.mov").string()}, {"output_ms", 2000}, {"volume", 0}}, "Add Clip"},
      {"add_sound", {{"file", downloaded("ding.wav").string()}, {"output_ms", 500}}, "Add Sound"},
      {"add_music", {{"file", downloaded("song.wav").string()}}, "Add Music"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const ToolResult result = call(c.tool, at(project, c.arguments), ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    // The tool names are C strings, so one side is made a `std::string` to compare the letters,
    // not the addresses.
    if (c.tool == std::string("add_music")) {
      // The music answers in words; its item is the edit's bed.
      ASSERT_TRUE(editor.document()->musicItem());
      ids.push_back(editor.document()->musicItem()->id);
      EXPECT_EQ(result.text, "Music: song (id " + ids.back() + "), ducking under speech.");
    } else if (c.tool == std::string("add_sound")) {
      // The sound track has just been added by this call, so it is the last, and its last item is
      // the new sound.
      const auto& sfx = editor.document()->timeline.tracks.back();
      ASSERT_EQ(sfx.kind, Track::Kind::sfx);
      ids.push_back(sfx.items.back().id);
      EXPECT_EQ(result.text, "Added ding (id " + ids.back() + ").");
    } else {
      ids.push_back(addedID(result));
      const char* title = c.tool == std::string("add_image") ? "logo" : "clip";
      // A picture without `duration_ms` shows for 3 s, while a clip shows for its own length.
      const char* seconds = c.tool == std::string("add_image") ? "3.0" : "2.0";
      EXPECT_EQ(result.text, fmt::format("Added {} (id {}) for {} s.", title, ids.back(), seconds));
    }
    // The stack's top step carries the tool's label, so the add was pushed as a step of its own.
    // The count of 4 after the loop shows that no call pushed a second one.
    EXPECT_EQ(undo.undoText().toStdString(), c.step);
    const TrackItem* item = itemNamed(*editor.document(), ids.back());
    ASSERT_NE(item, nullptr);
    // The item must name its file relative to the project, so that the project still finds it
    // after being moved.
    EXPECT_TRUE(item->file.starts_with("assets/")) << item->file;
    EXPECT_TRUE(fs::is_regular_file(project / item->file)) << "copied into the project";
  }
  EXPECT_EQ(undo.count(), 4);

  const EditDocument& d = *editor.document();
  const TrackItem& image = *itemNamed(d, ids[0]);
  EXPECT_EQ(image.kind, TrackItem::Kind::image);
  EXPECT_EQ(image.box, Box::full());
  EXPECT_EQ(image.anchor, Anchor::output(1000));
  EXPECT_EQ(image.durationMs, 3000);
  const TrackItem& clip = *itemNamed(d, ids[1]);
  EXPECT_EQ(clip.kind, TrackItem::Kind::video);
  // The tolerance of 40 ms leaves room for one frame, which at 30 fps lasts 33 ms.
  EXPECT_NEAR(clip.durationMs, 2000, 40);
  EXPECT_EQ(clip.volume, 0);
  // Returns a copy of the track that holds the item. The id must exist, as the lookup is
  // dereferenced unchecked.
  const auto trackOf = [&](const std::string& id) { return d.timeline.tracks[d.timeline.locateItem(id)->track]; };
  EXPECT_EQ(trackOf(ids[0]).kind, Track::Kind::overlay);
  EXPECT_EQ(trackOf(ids[1]).kind, Track::Kind::overlay);
  const TrackItem& sound = *itemNamed(d, ids[2]);
  EXPECT_EQ(trackOf(ids[2]).kind, Track::Kind::sfx);
  EXPECT_EQ(sound.volume, 0.8);
  EXPECT_NEAR(sound.durationMs, 1500, 40);
  const TrackItem& music = *itemNamed(d, ids[3]);
  EXPECT_EQ(trackOf(ids[3]).kind, Track::Kind::music);
  EXPECT_TRUE(music.fillsEdit && music.loops && music.ducks);
  // The answer above carried no note about the voice, so these are the fixed levels: 0.3 in the
  // gaps and 0.08 under speech.
  EXPECT_EQ(music.volume, 0.3);
  EXPECT_EQ(music.duckedVolume, 0.08);

  // New music takes the old bed's place.
  ASSERT_TRUE(call("add_music", at(project, {{"file", downloaded("ding.wav").string()}})).ok);
  // One item on the track means that the old bed went as the new one came, in the same call.
  EXPECT_EQ(trackOf(editor.document()->musicItem()->id).items.size(), 1U);
  // The first undo brings back the song, the second takes the song away too. The sound, added one
  // step earlier, must survive both.
  undo.undo();
  undo.undo();
  EXPECT_EQ(itemNamed(*editor.document(), ids[3]), nullptr);
  EXPECT_NE(itemNamed(*editor.document(), ids[2]), nullptr);
}

TEST_F(MediaTools, BadFilesAndTimesAreRefusedAndNothingChanges) {
  const fs::path project = demo();
  // The picture is put in the assets by hand, so an answer that keeps the name "assets/logo.png"
  // proves there was no second copy.
  fs::create_directories(project / "assets");
  fs::copy_file(downloaded("logo.png"), project / "assets/logo.png");
  // A file already in the project is placed as it is, without a copy; no editor: saved to edit.json.
  const ToolResult inside = call(
      "add_image",
      at(project, {{"file", (project / "assets/logo.png").string()}, {"placement", "topRight"}, {"output_ms", 0}}));
  ASSERT_TRUE(inside.ok) << inside.text;
  const TrackItem* saved = itemNamed(savedEdit(project), addedID(inside));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->file, "assets/logo.png");
  EXPECT_EQ(saved->fit, TrackItem::Fit::cover);
  // A corner placement is checked by its side only: right of the middle and above it, with y
  // growing downwards.
  EXPECT_GT(saved->box.x, 0.5);
  EXPECT_LT(saved->box.y, 0.5);

  // Taken after the one good add, so the comparison at the end covers just the refused calls.
  const EditDocument before = savedEdit(project);
  struct Case {
    const char* tool;
    Json arguments;
    std::string text;
    ToolCallContext context = ToolCallContext::person();
  };
  // Several rows fix the order of the checks. An unknown `image_id` without a start is refused for
  // the start, and a picture that is both too short and on a wrong device for its length. Times
  // such as 2e15 or 1e300 are refused, not clamped. Paths must be full and lead to a regular file,
  // and `device` is matched by case, so "Phone" fails.
  const Case cases[] = {
      {"add_image",
       {{"image_id", "lumasto:none"}},
       "Pass `source_ms` (recording time) or `output_ms` (edited-video time)."},
      {"add_image", {{"output_ms", 0}}, "Pass `image_id` (from library_search) or `file`."},
      {"add_clip", {{"output_ms", 0}}, "Pass `file` or `clip_id`."},
      {"add_clip",
       {{"clip_id", "openverse:zz"}},
       "Find openverse:zz with media_search first, so its licence is checked."},
      {"add_image", {{"file", "assets/logo.png"}}, "No file at assets/logo.png."},
      {"add_image", {{"file", "../elsewhere.png"}}, "No file at ../elsewhere.png."},
      {"add_image", {{"file", (dir / "none.png").string()}}, "No file at " + (dir / "none.png").string() + "."},
      {"add_image", {{"file", (dir / "Downloads").string()}}, "No file at " + (dir / "Downloads").string() + "."},
      {"add_image", {{"file", downloaded("ding.wav").string()}}, "ding.wav is not a picture Brevanto can read."},
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"source_ms", -2e15}},
       "`source_ms` is too far from 0 to be a time in ms."},
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"output_ms", 0}, {"duration_ms", 1e300}},
       "`duration_ms` is too far from 0 to be a time in ms."},
      {"add_clip",
       {{"file", downloaded("clip.mov").string()}, {"output_ms", 0}, {"in_ms", 5e15}},
       "`in_ms` is too far from 0 to be a time in ms."},
      {"add_clip", {{"file", "clip.mov"}, {"output_ms", 0}}, "No file at clip.mov."},
      {"add_clip",
       {{"file", (dir / "Downloads").string()}, {"output_ms", 0}},
       "No file at " + (dir / "Downloads").string() + "."},
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"output_ms", 0}, {"device", "Phone"}},
       "`device` is phone or laptop."},
      {"add_clip",
       {{"file", downloaded("clip.mov").string()}, {"output_ms", 0}, {"device", "tablet"}},
       "`device` is phone or laptop."},
      // The length is judged before the device.
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"output_ms", 0}, {"duration_ms", 50}, {"device", "tablet"}},
       "Too short to show."},
      {"add_clip", {{"file", downloaded("ding.wav").string()}}, "That isn't a video Brevanto can read."},
      {"add_sound",
       {{"file", downloaded("ding.wav").string()}},
       "Pass `source_ms` (recording time) or `output_ms` (edited-video time)."},
      {"add_sound",
       {{"file", downloaded("ding.wav").string()}, {"source_ms", 2e15}},
       "`source_ms` is too far from 0 to be a time in ms."},
      {"add_image",
       {{"file", downloaded("logo.png").string()}},
       "Remote callers use library ids, not file paths.",
       ToolCallContext::agent("Phone", true)},
      // The caller's own word for being remote counts for nothing: only how it came.
      {"add_sound",
       {{"file", (dir / "none.wav").string()}, {"output_ms", 0}, {"__brevanto_remote", true}},
       "No file at " + (dir / "none.wav").string() + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + (" " + c.arguments.dump()));
    Json arguments = c.arguments;
    // Past the start, which comes first, unless the case is about it.
    const bool overlay = c.tool == std::string("add_image") || c.tool == std::string("add_clip");
    // The row with `image_id` is left alone because the missing start is its very subject.
    if (overlay && !arguments.contains("output_ms") && !arguments.contains("source_ms") &&
        !arguments.contains("image_id"))
      arguments["output_ms"] = 0;
    const ToolResult refused = call(c.tool, at(project, arguments), c.context);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, c.text);
  }
  // Compares the whole timeline, so even an empty track left behind by a refused call would show.
  EXPECT_EQ(savedEdit(project).timeline, before.timeline);
  // The refused sound must leave no copy behind, neither under its own name nor under the one a
  // picture would get.
  EXPECT_FALSE(fs::exists(project / "assets/ding.wav"));
  EXPECT_FALSE(fs::exists(project / "assets/image-ding.wav"));
}

// `in_ms` skips into a clip (2 s here): what is left shows, at most `duration_ms`; a
// negative skip is none; a skip that leaves under 100 ms is refused before the clip
// is copied in.
TEST_F(MediaTools, AClipTrimmedIntoShowsWhatIsLeftOfIt) {
  const fs::path project = demo();
  const EditDocument before = savedEdit(project);
  // Of 2000 ms these skips leave 50, nothing, and less than nothing. The last must not turn into a
  // negative length or a wrapped one.
  for (const double skip : {1950.0, 2000.0, 5000.0}) {
    const ToolResult refused =
        call("add_clip", at(project, {{"file", downloaded("clip.mov").string()}, {"in_ms", skip}, {"output_ms", 0}}));
    EXPECT_FALSE(refused.ok) << skip;
    EXPECT_EQ(refused.text, "Too short to show.");
  }
  EXPECT_EQ(savedEdit(project).timeline, before.timeline);

  struct Case {
    Json arguments;
    double inMs, durationMs;
  };
  // The length shown is the smaller of what is left and what was asked. After a skip of 500, 1500
  // ms are left: 800 fits, 9000 is cut to 1500. A skip of -500 counts as 0, so the whole 2000 ms
  // show.
  const Case cases[] = {
      {{{"in_ms", 500}}, 500, 1500},
      {{{"in_ms", 500}, {"duration_ms", 800}}, 500, 800},
      {{{"in_ms", 500}, {"duration_ms", 9000}}, 500, 1500},
      {{{"in_ms", -500}}, 0, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["file"] = downloaded("clip.mov").string();
    arguments["output_ms"] = 0;
    const ToolResult added = call("add_clip", at(project, arguments));
    ASSERT_TRUE(added.ok) << added.text;
    const TrackItem* item = itemNamed(savedEdit(project), addedID(added));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->inMs, c.inMs);
    EXPECT_NEAR(item->durationMs, c.durationMs, 40);
    ASSERT_TRUE(item->mediaDurationMs);
    // The media's own length stays 2000 however much is trimmed, so the item can later be widened
    // again.
    EXPECT_NEAR(*item->mediaDurationMs, 2000, 40);
  }
}

TEST_F(MediaTools, ADroneClipComesInWithItsFacts) {
  const fs::path project = demo();
  // A drone's name and maker tags, a 60 fps file and its telemetry sidecar.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=60", "-t", "1", "-metadata", "make=DJI", "-metadata",
                   "model=FC3582", "-movflags", "use_metadata_tags", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", downloaded("DJI_0042.MP4").string()});
  // The telemetry file is paired with the video by its name: same stem, other extension.
  writeFileAtomically(downloaded("DJI_0042.SRT"), "1\n00:00:00,000 --> 00:00:00,016\nFrameCnt: 1, [latitude: 46.36]\n");
  const ToolResult added =
      call("add_clip", at(project, {{"file", downloaded("DJI_0042.MP4").string()}, {"output_ms", 0}}));
  ASSERT_TRUE(added.ok) << added.text;
  const EditDocument saved = savedEdit(project);
  const TrackItem* clip = itemNamed(saved, addedID(added));
  ASSERT_TRUE(clip && clip->drone);
  EXPECT_NEAR(*clip->drone->fileFps, 60, 0.01);
  const Json facts = clip->drone->toJson();
  EXPECT_EQ(facts["maker"], "DJI");
  // Each sign that the clip is a drone's is listed: the sidecar, the file's name and the tags
  // inside it. The list is compared in order.
  EXPECT_EQ(facts["evidence"], Json({"srt", "name", "metadata"}));
  EXPECT_EQ(facts["originalName"], "DJI_0042.MP4");
  // Its flight log goes along, beside the copy under the copy's name.
  const fs::path copy = project / clip->file;
  // The copy's name differs from the original, so the sidecar must be renamed with it to be found
  // again. Its extension is written in lower case even though the source had ".SRT".
  EXPECT_EQ(readFile(fs::path(copy).replace_extension(".srt")), readFile(downloaded("DJI_0042.SRT"))) << clip->file;

  // Any other video comes in without.
  const ToolResult plain = call("add_clip", at(project, {{"file", downloaded("clip.mov").string()}, {"output_ms", 0}}));
  ASSERT_TRUE(plain.ok) << plain.text;
  // This clip has no sidecar, no such tags and a plain name, so no facts may be attached.
  EXPECT_FALSE(itemNamed(savedEdit(project), addedID(plain))->drone);
}

TEST_F(MediaTools, TheMusicLevelIsSetFromTheVoiceOrGivenRaw) {
  // The worked example: voice -18 LUFS, music -14, the defaults 20 and 4.5.
  const MusicLevels example = musicLevels(-18, -14, 20, 4.5);
  EXPECT_NEAR(example.volume, 0.0631, 1e-4);
  EXPECT_NEAR(example.duckedVolume, 0.0376, 1e-4);
  EXPECT_EQ(example.note, " Set from your voice (-18 LUFS): 20 dB under it in the gaps, 24 dB while you talk.");
  // To reach -30 from -40 the music would need +10 dB, a factor of about 3.16. Volume stops at 1.
  EXPECT_EQ(musicLevels(-10, -40, 20, 4.5).volume, 1) << "music far quieter than the voice";

  const fs::path project = demo();
  // A voice a little louder than the music.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=4", "-af", "volume=2", "-c:a", "pcm_s16le",
                   (project / "mic.mov").string()});
  // Both files are measured here with the exporter's own meter, so the expected levels follow from
  // the real loudness and not from numbers that would depend on ffmpeg's tone.
  const double voice = *Exporter::measureLoudness(project / "mic.mov")->integratedLUFS();
  const double song = *Exporter::measureLoudness(downloaded("song.wav"))->integratedLUFS();
  // Reads the saved edit anew on each call and returns a copy of the bed, so a value kept from
  // before can't hide a change.
  const auto bed = [&] { return *savedEdit(project).musicItem(); };

  struct Case {
    Json arguments;
    MusicLevels levels;
    bool ducks = true;
  };
  // Giving either raw level as a number turns the measuring off, and the other one then takes its
  // default: 0.5 goes with 0.08, and 0.02 with 0.3. Raw levels are clamped to 0 to 1, so 1.7 and
  // -0.2 become 1 and 0. Such cases carry no note.
  const Case cases[] = {
      {Json::object(), musicLevels(voice, song, 20, 4.5)},
      {{{"below_voice_db", 26}, {"duck_db", 2}, {"ducks", false}}, musicLevels(voice, song, 26, 2), false},
      {{{"volume", "0.5"}}, musicLevels(voice, song, 20, 4.5)},  // a number as text counts as absent
      {{{"volume", 0.5}}, {0.5, 0.08, ""}},
      {{{"ducked_volume", 0.02}}, {0.3, 0.02, ""}},
      {{{"volume", 1.7}, {"ducked_volume", -0.2}}, {1, 0, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["file"] = downloaded("song.wav").string();
    const ToolResult added = call("add_music", at(project, arguments));
    ASSERT_TRUE(added.ok) << added.text;
    const TrackItem item = bed();
    // The tolerance can be this tight because both sides come from the same formula over the same
    // measured files.
    EXPECT_NEAR(item.volume, c.levels.volume, 1e-9);
    EXPECT_NEAR(item.duckedVolume, c.levels.duckedVolume, 1e-9);
    EXPECT_EQ(item.ducks, c.ducks);
    EXPECT_EQ(added.text,
              "Music: song (id " + item.id + ")" + (c.ducks ? ", ducking under speech" : "") + "." + c.levels.note);
  }
  // Makes sure the comparisons above meant something: had the note been empty, a measured bed and
  // a raw one would have answered alike.
  EXPECT_FALSE(musicLevels(voice, song, 20, 4.5).note.empty());
  const TrackItem item = bed();
  EXPECT_EQ(item.anchor, Anchor::output(0));
  // The bed spans the edit whatever the song's length, which is kept apart as the media's own 20 s
  // so that the loop knows where to start over.
  EXPECT_EQ(item.durationMs, savedEdit(project).timeline.durationMs());
  EXPECT_NEAR(*item.mediaDurationMs, 20000, 40);
  EXPECT_TRUE(item.fillsEdit && item.loops);
  EXPECT_EQ(item.fadeInMs, 1500);
  EXPECT_EQ(item.fadeOutMs, 2500);

  // A sound the meter can't read: the default levels, without a note.
  writeFileAtomically(project / "mic.mov", "not a movie");
  const ToolResult unread = call("add_music", at(project, {{"file", downloaded("song.wav").string()}}));
  EXPECT_EQ(unread.text, "Music: song (id " + bed().id + "), ducking under speech.");
  EXPECT_EQ(bed().volume, 0.3);
}

TEST_F(MediaTools, MusicReplacesOnlyTheFirstTracksBedAndRemovingTakesEveryBed) {
  const fs::path project = demo();
  // Reads the file anew each time, so the counts below are those on disk after each call.
  const auto tracks = [&] { return savedEdit(project).timeline.tracks; };
  const std::size_t before = tracks().size();
  // Removing when there is no music is a success with the same answer, not a refusal.
  EXPECT_EQ(call("remove_music", at(project, Json::object())).text, "Music removed.");
  EXPECT_EQ(tracks().size(), before) << "nothing to remove, nothing added";

  // A raw volume skips the measuring, which plays no part in this test.
  ASSERT_TRUE(call("add_music", at(project, {{"file", downloaded("song.wav").string()}, {"volume", 0.3}})).ok);
  ASSERT_EQ(tracks().size(), before + 1);
  EXPECT_EQ(tracks().back().name, "Music");
  // A second music track with its own bed, and a plain item on the first.
  EditDocument edit = savedEdit(project);
  // Copied before the extra item is added, so the second track holds a bed and nothing else. It
  // needs a track id and an item id of its own, or lookups by id would find the first track's.
  Track second = edit.timeline.tracks.back();
  second.id = edit.timeline.nextTrackID();
  second.items.front().id = "bed-2";
  TrackItem sting = second.items.front();
  sting.id = "sting";
  // This flag is what makes an item a bed. Without it the item is ordinary music that the tools
  // have to leave in place.
  sting.fillsEdit = false;
  sting.durationMs = 1000;
  edit.timeline.tracks.back().items.push_back(sting);
  edit.timeline.tracks.push_back(second);
  // With no editor open the tools read the saved file, so the hand-made tracks must be written
  // before the next call.
  edit.save(project);

  ASSERT_TRUE(call("add_music", at(project, {{"file", downloaded("ding.wav").string()}, {"volume", 0.3}})).ok);
  auto now = tracks();
  ASSERT_EQ(now.size(), before + 2);
  // `before` counts the tracks without music, so it is also the index of the first music track,
  // and `before + 1` that of the second.
  ASSERT_EQ(now[before].items.size(), 2u);
  EXPECT_EQ(now[before].items[0].id, "sting") << "the item that doesn't fill the edit stays, first";
  EXPECT_EQ(now[before].items[1].title, "ding");
  EXPECT_EQ(now[before + 1].items.front().id, "bed-2") << "the second track's bed is left alone";

  QUndoStack undo;
  // Opened only now, after the changes to the file, so that the editor loads them and its stack
  // starts with the removal.
  auto editor = openedEditor(project, undo);
  EXPECT_EQ(call("remove_music", at(project, Json::object())).text, "Music removed.");
  EXPECT_EQ(undo.undoText(), "Remove Music");
  now = editor->document()->timeline.tracks;
  ASSERT_EQ(now.size(), before + 2) << "the tracks stay";
  ASSERT_EQ(now[before].items.size(), 1u);
  EXPECT_EQ(now[before].items[0].id, "sting");
  EXPECT_TRUE(now[before + 1].items.empty());
  undo.undo();
  // The beds were taken from two tracks in one step, so a single undo brings the second track's
  // back.
  EXPECT_EQ(editor->document()->timeline.tracks[before + 1].items.size(), 1u);
}

// media_search against the four sources on one stand-in, each answering in its own
// documented form after a delay that fixes which comes first.
class MediaSearch : public MediaTools {
 protected:
  // The delays fix the finishing order: Openverse at once, NASA after 150 ms, Commons after 500
  // and Pexels after 1000. The gaps are wide so that a slow machine doesn't swap them.
  void SetUp() override {
    MediaTools::SetUp();
    testing::TlsAnswer commons = testing::TlsAnswer::json(R"({"query": {"pages": [
        {"index": 1, "title": "File:Harbour at dawn.jpg", "imageinfo": [{"url": "https://c/full.jpg",
          "thumburl": "https://c/1920px-h.jpg", "mime": "image/jpeg", "descriptionurl": "https://c/page",
          "width": 4000, "height": 3000,
          "extmetadata": {"License": {"value": "cc-by-4.0"}, "Artist": {"value": "<b>Ann\u0007</b>"}}}]}]}})");
    commons.delayMs = 500;
    stand.answer("/w/api.php", commons);
    // Two hits, so that the interleaving can be seen. The first has a width but no height and must
    // come out without a size.
    stand.json("/v1/images/", R"({"results": [
        {"id": "ov1", "url": "https://o/a.jpg", "license": "cc0", "title": "Dawn one", "width": 800},
        {"id": "ov2", "url": "https://o/b.jpg", "license": "by", "title": "Dawn two", "width": 800, "height": 600}]})");
    testing::TlsAnswer nasa = testing::TlsAnswer::json(R"({"collection": {"items": [
        {"data": [{"nasa_id": "as11", "media_type": "image", "title": "Dawn on the Moon", "center": "JSC"}]}]}})");
    nasa.delayMs = 150;
    stand.answer("/search", nasa);
    testing::TlsAnswer pexels = testing::TlsAnswer::json(R"({"photos": [
        {"id": 123, "url": "https://www.pexels.com/photo/green-leaves-123/", "src": {"original": "https://p/o.jpg"}}]})");
    pexels.delayMs = 1000;
    stand.answer("/v1/search", pexels);
    tools();  // before anything reaches for the registry
  }
  ToolRegistry& tools() {
    return registryWithMedia({}, [this] {
      OpenMedia::Client::Environment e;
      // The key is read through the fixture each time it is wanted, so a test can take it away
      // between two searches.
      e.pexelsKey = [this] { return pexelsKey; };
      e.setting = [this](std::string_view) { return stand.address(); };
      e.openFolder = dir / "open";
      return e;
    });
  }
  ToolResult search(Json arguments) {
    return testing::callTool(tools(), "media_search", std::move(arguments), ToolCallContext::assistant());
  }
  // Gives a query parameter's value from the latest request to a path, or "none" when there was no
  // request or no such parameter. It reads `license` as well as sizes.
  std::string sizeAsked(const std::string& path, const std::string& key) {
    const auto asked = stand.requestsTo(path);
    if (asked.empty()) return "none";
    const std::string& target = asked.back().target;
    const auto at = target.find(key + "=");
    // When the parameter is the last one, `find` gives `npos` and the count comes out far too
    // large, which `substr` cuts to the end of the string.
    return at == std::string::npos ? "none"
                                   : target.substr(at + key.size() + 1, target.find('&', at) - at - key.size() - 1);
  }
  testing::ServiceStandIn stand;
  std::optional<std::string> pexelsKey = "px-key";
};

TEST_F(MediaSearch, RowsComeInFinishingOrderInterleavedAndAreRemembered) {
  const ToolResult found = search({{"kind", "image"}, {"q", " dawn "}});
  ASSERT_TRUE(found.ok) << found.text;
  const Json rows = *found.structured;
  ASSERT_EQ(rows.size(), 5u) << rows.dump();
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.at("id"));
  // One hit is taken from each source in the order they finished, then the second round starts.
  // Only Openverse has a second hit, so "ov2" comes last though it arrived among the first.
  EXPECT_EQ(ids, (std::vector<std::string>{"openverse:ov1", "nasa:as11", "commons:Harbour at dawn.jpg", "pexels:123",
                                           "openverse:ov2"}))
      << "first of each in the order they finished, then the rest";
  // The size needs both sides, and this hit has no height, so it is null and not half a size. A
  // picture has no seconds either.
  EXPECT_EQ(rows[0], (Json{{"id", "openverse:ov1"},
                           {"title", "Dawn one"},
                           {"source", "Openverse"},
                           {"licence", "CC0"},
                           {"seconds", nullptr},
                           {"size", nullptr},
                           {"credit", "\"Dawn one\", CC0, via Openverse: https://o/a.jpg"}}));
  EXPECT_EQ(rows[4].at("size"), "800\u00D7600");
  // The tags are stripped and the control character becomes U+FFFD. The credit's title drops
  // "File:" and ".jpg", while the id keeps the extension.
  EXPECT_EQ(rows[2].at("credit"), "\"Harbour at dawn\" by Ann\uFFFD, CC BY 4.0, via Wikimedia Commons: https://c/page")
      << "a control character from the source is made harmless";
  EXPECT_EQ(registry().openMediaCache.size(), 5u);
  // The creator is made from the hit's centre, "JSC", with the agency's name in front.
  EXPECT_EQ(registry().openMediaCache.at("nasa:as11").creator, "NASA JSC");
  // `back` on an empty list is undefined, so the test stops here if Pexels was never asked.
  ASSERT_FALSE(stand.requestsTo("/v1/search").empty());
  EXPECT_EQ(stand.requestsTo("/v1/search").back().header("authorization"), "px-key");
  EXPECT_FALSE(stand.requestsTo("/search").back().header("authorization")) << "the key goes only to Pexels";
  // 21 characters reach just past the query, so "q=dawn" is seen to be trimmed of its blanks and
  // followed by the next parameter.
  EXPECT_EQ(stand.requestsTo("/v1/images/").back().target.substr(0, 21), "/v1/images/?q=dawn&pa");
}

TEST_F(MediaSearch, ArgumentsAreCheckedAndLimitsClampedBeforeAsking) {
  struct Case {
    Json arguments;
    std::string text;
  };
  // The kind is matched by case, so "Image" fails. A provider that exists but has nothing of that
  // kind is refused with the same sentence as no source at all.
  const std::vector<Case> refused{
      {{{"kind", "Image"}, {"q", "x"}}, "kind is image, video or audio."},
      {{{"kind", "audio"}, {"q", "x"}, {"provider", "nasa"}}, "No source here has audio."},
      {{{"kind", "video"}, {"q", "x"}, {"provider", "commons"}}, "No source here has videos."},
      {{{"kind", "image"}, {"q", "  "}}, "Pass `q`."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = search(c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.text);
  }
  // Checked before any good search runs, so a single request here would have come from a refused
  // one.
  EXPECT_TRUE(stand.requests().empty()) << "nothing was asked";
  EXPECT_TRUE(registry().openMediaCache.empty());

  struct Limit {
    Json limit;
    std::string gsrlimit;  // twice what each of the four sources is asked
  };
  // Limits of 0 and -3 still ask each source for 6 hits, and 100 and 1e300 for no more than 12;
  // Commons is sent twice that, 12 and 24. The text "40" isn't a number and gives the default,
  // which also asks for 6.
  const std::vector<Limit> limits{{0, "12"}, {-3, "12"}, {100, "24"}, {1e300, "24"}, {"40", "12"}};
  for (const auto& l : limits) {
    SCOPED_TRACE(l.limit.dump());
    ASSERT_TRUE(search({{"kind", "image"}, {"q", "x"}, {"limit", l.limit}}).ok);
    EXPECT_EQ(sizeAsked("/w/api.php", "gsrlimit"), l.gsrlimit);
  }
  const ToolResult one = search({{"kind", "image"}, {"q", "x"}, {"limit", 0}});
  // The limit is raised to 1 at least, so even 0 brings a row back. In library_search a limit of 0
  // gives none.
  EXPECT_EQ(one.structured->size(), 1u);
  ASSERT_TRUE(search({{"kind", "image"}, {"q", "x"}, {"share_alike", "true"}}).ok);
  // The stricter reading wins for a text: share-alike licences stay out. A number does count, and
  // 1 adds "by-sa" in the search after this.
  EXPECT_EQ(sizeAsked("/v1/images/", "license"), "cc0,pdm,by") << "a text is no boolean";
  ASSERT_TRUE(search({{"kind", "image"}, {"q", "x"}, {"share_alike", 1}}).ok);
  EXPECT_EQ(sizeAsked("/v1/images/", "license"), "cc0,pdm,by,by-sa");

  // The environment reads this member at the time of the call, so the next search already runs
  // without a key.
  pexelsKey.reset();
  const std::size_t before = stand.requestsTo("/v1/search").size();
  // Pexels was the only source asked for, and without its key there is none left, hence the
  // sentence for no source.
  EXPECT_EQ(search({{"kind", "image"}, {"q", "x"}, {"provider", "pexels"}}).text, "No source here has images.");
  const ToolResult unkeyed = search({{"kind", "image"}, {"q", "x"}});
  ASSERT_TRUE(unkeyed.ok);
  EXPECT_EQ(stand.requestsTo("/v1/search").size(), before) << "Pexels is left out without its key";
}

TEST_F(MediaSearch, TheCacheIsEmptiedPast500AndFailuresLeaveIt) {
  // Fills the cache with `n` made-up hits. Each needs its own `sourceID`, as the id made from it
  // is the key and equal ones would overwrite each other.
  auto fill = [&](std::size_t n) {
    registry().openMediaCache.clear();
    for (std::size_t i = 0; i < n; ++i) {
      OpenMedia::Found f;
      f.sourceID = std::to_string(i);
      registry().openMediaCache[f.id()] = f;
    }
  };
  // Exactly 500 is still within bounds, so the five new hits are added to them. With 501 the cache
  // is emptied first and only the five remain.
  fill(500);
  ASSERT_TRUE(search({{"kind", "image"}, {"q", "x"}}).ok);
  EXPECT_EQ(registry().openMediaCache.size(), 505u);
  fill(501);
  ASSERT_TRUE(search({{"kind", "image"}, {"q", "x"}}).ok);
  EXPECT_EQ(registry().openMediaCache.size(), 5u);

  // Three sources fail late and Openverse fails at once with another status, so the answer's text
  // shows which failure was reported: the first to come in.
  for (const char* path : {"/w/api.php", "/search", "/v1/search"}) {
    testing::TlsAnswer later = testing::TlsAnswer::json("{}", 500);
    later.delayMs = 300;
    stand.answer(path, later);
  }
  testing::TlsAnswer first = testing::TlsAnswer::json("{}", 503);
  stand.answer("/v1/images/", first);
  const ToolResult failed = search({{"kind", "image"}, {"q", "y"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "Openverse answered 503.");
  // Still the five from the search before: a failed search neither adds to the cache nor clears
  // it.
  EXPECT_EQ(registry().openMediaCache.size(), 5u);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Ids from a search: the hit the registry saw is downloaded, copied into the project
// under its id, and placed with its title and credit; a clip shows for `duration_ms`
// (at most its own length), a picture in a corner at `size`; a picture's id given
// as a clip is refused before anything is fetched.
TEST_F(MediaTools, IdsOfFoundMediaAreFetchedCopiedInAndPlaced) {
  // The downloads go to the user's cache folder by default. Pointing it into the test's own folder
  // keeps them out of there and makes sure nothing fetched earlier is found.
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
  const fs::path project = demo();
  testing::ServiceStandIn standIn;
  testing::TlsAnswer clip, logo;
  clip.headers = {{"Content-Type", "video/quicktime"}};
  clip.body = readFile(downloaded("clip.mov"));
  logo.headers = {{"Content-Type", "image/png"}};
  logo.body = readFile(downloaded("logo.png"));
  standIn.answer("/files/clip.mov", clip);
  standIn.answer("/files/logo.png", logo);
  auto found = [&](OpenMedia::Kind kind, std::string id, std::string file) {
    OpenMedia::Found f;
    f.provider = OpenMedia::Provider::nasa;
    f.kind = kind;
    f.sourceID = std::move(id);
    f.title = "Found " + f.sourceID;
    f.licence = {"Public domain", false};
    f.page = standIn.address("/page");
    f.fileURL = standIn.address("/files/" + file);
    return f;
  };
  // Goes through the same function that fills the cache, so the keys are "nasa:c1" and "nasa:i1",
  // the form the tools look up.
  OpenMedia::rememberResults(registry().openMediaCache, {found(OpenMedia::Kind::video, "c1", "clip.mov"),
                                                         found(OpenMedia::Kind::image, "i1", "logo.png")});

  // The id is well formed and its source known, but no search has returned it, and that alone is
  // enough to refuse it.
  const ToolResult unseen = call("add_clip", at(project, {{"clip_id", "nasa:abc"}, {"output_ms", 0}}));
  EXPECT_EQ(unseen.text, "Find nasa:abc with media_search first, so its licence is checked.");
  const ToolResult added =
      call("add_clip", at(project, {{"clip_id", "nasa:c1"}, {"duration_ms", 1200}, {"output_ms", 500}}));
  ASSERT_TRUE(added.ok) << added.text;
  const EditDocument saved = savedEdit(project);
  const TrackItem* item = itemNamed(saved, addedID(added));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->durationMs, 1200);
  EXPECT_EQ(item->title, "Found c1");
  EXPECT_EQ(item->assetID, "nasa:c1");
  EXPECT_EQ(item->credit, "\"Found c1\", Public domain, via NASA: " + standIn.address("/page"));
  // The copy is named by its use and its id, with the colon turned into a dash. An id therefore
  // leads to the same file on a later call.
  EXPECT_TRUE(item->file.starts_with("assets/clip-nasa-c1")) << item->file;
  EXPECT_EQ(item->volume, 0) << "a clip's own sound is muted unless asked for";

  const ToolResult longer =
      call("add_clip", at(project, {{"clip_id", "nasa:c1"}, {"duration_ms", 60000}, {"output_ms", 0}}));
  ASSERT_TRUE(longer.ok) << longer.text;
  // 60000 ms were asked for and the clip has 2000, so it shows for 2000.
  EXPECT_NEAR(itemNamed(savedEdit(project), addedID(longer))->durationMs, 2000, 50) << "at most the clip's own length";
  EXPECT_EQ(itemNamed(savedEdit(project), addedID(longer))->file, item->file) << "one copy in the project";

  const ToolResult picture =
      call("add_image",
           at(project, {{"image_id", "nasa:i1"}, {"placement", "topLeft"}, {"size", 0.25}, {"source_ms", 1000}}));
  ASSERT_TRUE(picture.ok) << picture.text;
  const EditDocument withPicture = savedEdit(project);
  const TrackItem* image = itemNamed(withPicture, addedID(picture));
  ASSERT_NE(image, nullptr);
  // For a corner, `size` is the box's width as a share of the frame.
  EXPECT_DOUBLE_EQ(image->box.w, 0.25);
  EXPECT_EQ(image->anchor, Anchor::source(1000));
  EXPECT_EQ(image->file, "assets/image-nasa-i1.png");

  // The id is known, so this is refused for its kind, not for being unseen.
  const ToolResult wrong = call("add_clip", at(project, {{"clip_id", "nasa:i1"}, {"output_ms", 0}}));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, "nasa:i1 isn't a video; use add_image or add_sound.");
  qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace brevanto
