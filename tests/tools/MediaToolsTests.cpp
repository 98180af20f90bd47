#include <gtest/gtest.h>

#include "foundation/Files.h"

#include "stock/OpenMedia.h"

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

const TrackItem* itemNamed(const EditDocument& document, const std::string& id) {
  const auto where = document.timeline.locateItem(id);
  return where ? &document.timeline.tracks[where->track].items[where->item] : nullptr;
}

class MediaTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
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
  host.editors[project] = &editor;

  struct Case {
    const char* tool;
    Json arguments;
    const char* step;
  };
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
    if (c.tool == std::string("add_music")) {
      // The music answers in words; its item is the edit's bed.
      ASSERT_TRUE(editor.document()->musicItem());
      ids.push_back(editor.document()->musicItem()->id);
      EXPECT_EQ(result.text, "Music: song (id " + ids.back() + "), ducking under speech.");
    } else if (c.tool == std::string("add_sound")) {
      const auto& sfx = editor.document()->timeline.tracks.back();
      ASSERT_EQ(sfx.kind, Track::Kind::sfx);
      ids.push_back(sfx.items.back().id);
      EXPECT_EQ(result.text, "Added ding (id " + ids.back() + ").");
    } else {
      EXPECT_EQ(result.structured->at("ok"), true);
      ids.push_back(result.structured->at("item").get<std::string>());
    }
    EXPECT_EQ(undo.undoText().toStdString(), c.step);
    const TrackItem* item = itemNamed(*editor.document(), ids.back());
    ASSERT_NE(item, nullptr);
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
  EXPECT_NEAR(clip.durationMs, 2000, 40);
  EXPECT_EQ(clip.volume, 0);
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
  EXPECT_EQ(music.volume, 0.3);
  EXPECT_EQ(music.duckedVolume, 0.08);

  // New music takes the old bed's place.
  ASSERT_TRUE(call("add_music", at(project, {{"file", downloaded("ding.wav").string()}})).ok);
  EXPECT_EQ(trackOf(editor.document()->musicItem()->id).items.size(), 1U);
  undo.undo();
  undo.undo();
  EXPECT_EQ(itemNamed(*editor.document(), ids[3]), nullptr);
  EXPECT_NE(itemNamed(*editor.document(), ids[2]), nullptr);
}

TEST_F(MediaTools, BadFilesAndTimesAreRefusedAndNothingChanges) {
  const fs::path project = demo();
  fs::create_directories(project / "assets");
  fs::copy_file(downloaded("logo.png"), project / "assets/logo.png");
  // A file already in the project is placed as it is, without a copy; no editor: saved to edit.json.
  const ToolResult inside =
      call("add_image", at(project, {{"file", (project / "assets/logo.png").string()}, {"placement", "topRight"}}));
  ASSERT_TRUE(inside.ok) << inside.text;
  EXPECT_EQ(inside.structured->at("file"), "assets/logo.png");
  const TrackItem* saved = itemNamed(savedEdit(project), inside.structured->at("item").get<std::string>());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->fit, TrackItem::Fit::contain);
  EXPECT_GT(saved->box.x, 0.5);
  EXPECT_LT(saved->box.y, 0.5);

  const EditDocument before = savedEdit(project);
  struct Case {
    const char* tool;
    Json arguments;
    std::string text;
    ToolCallContext context = ToolCallContext::person();
  };
  const Case cases[] = {
      {"add_image", Json::object(), "Pass `image_id` (from library_search) or `file`."},
      {"add_clip",
       {{"clip_id", "openverse:zz"}},
       "Find openverse:zz with media_search first, so its licence is checked."},
      {"add_image", {{"file", "assets/logo.png"}}, "No file at assets/logo.png."},
      {"add_image", {{"file", "../elsewhere.png"}}, "No file at ../elsewhere.png."},
      {"add_image", {{"file", (dir / "none.png").string()}}, "No file at " + (dir / "none.png").string() + "."},
      {"add_image", {{"file", (dir / "Downloads").string()}}, "No file at " + (dir / "Downloads").string() + "."},
      {"add_image", {{"file", downloaded("ding.wav").string()}}, "ding.wav is not a picture Brevanto can read."},
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"output_ms", 60000}},
       "`output_ms` is past the end of the edit."},
      {"add_image",
       {{"file", downloaded("logo.png").string()}, {"placement", "left"}},
       "add_image needs `placement` as one of full, center, topLeft, topRight, bottomLeft, bottomRight, not "
       "\"left\"."},
      {"add_clip", {{"file", downloaded("ding.wav").string()}}, "ding.wav has no picture to show."},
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
    const ToolResult refused = call(c.tool, at(project, c.arguments), c.context);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, c.text);
  }
  EXPECT_EQ(savedEdit(project).timeline, before.timeline);
  EXPECT_FALSE(fs::exists(project / "assets/ding.wav"));
}

// `in_ms` skips into a clip (2 s here): what is left shows, at most `duration_ms`; a
// negative skip is none; a skip that leaves under 100 ms is refused before the clip
// is copied in.
TEST_F(MediaTools, AClipTrimmedIntoShowsWhatIsLeftOfIt) {
  const fs::path project = demo();
  const EditDocument before = savedEdit(project);
  for (const double skip : {1950.0, 2000.0, 5000.0}) {
    const ToolResult refused =
        call("add_clip", at(project, {{"file", downloaded("clip.mov").string()}, {"in_ms", skip}}));
    EXPECT_FALSE(refused.ok) << skip;
    EXPECT_EQ(refused.text, "Too short to show.");
  }
  EXPECT_EQ(savedEdit(project).timeline, before.timeline);
  EXPECT_FALSE(fs::exists(project / "assets/clip.mov"));

  struct Case {
    Json arguments;
    double inMs, durationMs;
  };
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
    const ToolResult added = call("add_clip", at(project, arguments));
    ASSERT_TRUE(added.ok) << added.text;
    const TrackItem* item = itemNamed(savedEdit(project), added.structured->at("item").get<std::string>());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->inMs, c.inMs);
    EXPECT_NEAR(item->durationMs, c.durationMs, 40);
    ASSERT_TRUE(item->mediaDurationMs);
    EXPECT_NEAR(*item->mediaDurationMs, 2000, 40);
  }
}

TEST_F(MediaTools, ADroneClipComesInWithItsFacts) {
  const fs::path project = demo();
  // A drone's name and maker tags, a 60 fps file and its telemetry sidecar.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=60", "-t", "1", "-metadata", "make=DJI", "-metadata",
                   "model=FC3582", "-movflags", "use_metadata_tags", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", downloaded("DJI_0042.MP4").string()});
  writeFileAtomically(downloaded("DJI_0042.SRT"), "1\n00:00:00,000 --> 00:00:00,016\nFrameCnt: 1, [latitude: 46.36]\n");
  const ToolResult added = call("add_clip", at(project, {{"file", downloaded("DJI_0042.MP4").string()}}));
  ASSERT_TRUE(added.ok) << added.text;
  const EditDocument saved = savedEdit(project);
  const TrackItem* clip = itemNamed(saved, added.structured->at("item").get<std::string>());
  ASSERT_TRUE(clip && clip->drone);
  EXPECT_NEAR(*clip->drone->fileFps, 60, 0.01);
  const Json facts = clip->drone->toJson();
  EXPECT_EQ(facts["maker"], "DJI");
  EXPECT_EQ(facts["evidence"], Json({"srt", "name", "metadata"}));
  EXPECT_EQ(facts["originalName"], "DJI_0042.MP4");

  // Any other video comes in without.
  const ToolResult plain = call("add_clip", at(project, {{"file", downloaded("clip.mov").string()}}));
  ASSERT_TRUE(plain.ok) << plain.text;
  EXPECT_FALSE(itemNamed(savedEdit(project), plain.structured->at("item").get<std::string>())->drone);
}

TEST_F(MediaTools, TheMusicLevelIsSetFromTheVoiceOrGivenRaw) {
  // The worked example: voice -18 LUFS, music -14, the defaults 20 and 4.5.
  const MusicLevels example = musicLevels(-18, -14, 20, 4.5);
  EXPECT_NEAR(example.volume, 0.0631, 1e-4);
  EXPECT_NEAR(example.duckedVolume, 0.0376, 1e-4);
  EXPECT_EQ(example.note, " Set from your voice (-18 LUFS): 20 dB under it in the gaps, 24 dB while you talk.");
  EXPECT_EQ(musicLevels(-10, -40, 20, 4.5).volume, 1) << "music far quieter than the voice";

  const fs::path project = demo();
  // A voice a little louder than the music.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=4", "-af", "volume=2", "-c:a", "pcm_s16le",
                   (project / "mic.mov").string()});
  const double voice = *Exporter::measureLoudness(project / "mic.mov")->integratedLUFS();
  const double song = *Exporter::measureLoudness(downloaded("song.wav"))->integratedLUFS();
  const auto bed = [&] { return *savedEdit(project).musicItem(); };

  struct Case {
    Json arguments;
    MusicLevels levels;
    bool ducks = true;
  };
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
    EXPECT_NEAR(item.volume, c.levels.volume, 1e-9);
    EXPECT_NEAR(item.duckedVolume, c.levels.duckedVolume, 1e-9);
    EXPECT_EQ(item.ducks, c.ducks);
    EXPECT_EQ(added.text,
              "Music: song (id " + item.id + ")" + (c.ducks ? ", ducking under speech" : "") + "." + c.levels.note);
  }
  EXPECT_FALSE(musicLevels(voice, song, 20, 4.5).note.empty());
  const TrackItem item = bed();
  EXPECT_EQ(item.anchor, Anchor::output(0));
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
  const auto tracks = [&] { return savedEdit(project).timeline.tracks; };
  const std::size_t before = tracks().size();
  EXPECT_EQ(call("remove_music", at(project, Json::object())).text, "Music removed.");
  EXPECT_EQ(tracks().size(), before) << "nothing to remove, nothing added";

  ASSERT_TRUE(call("add_music", at(project, {{"file", downloaded("song.wav").string()}, {"volume", 0.3}})).ok);
  ASSERT_EQ(tracks().size(), before + 1);
  EXPECT_EQ(tracks().back().name, "Music");
  // A second music track with its own bed, and a plain item on the first.
  EditDocument edit = savedEdit(project);
  Track second = edit.timeline.tracks.back();
  second.id = edit.timeline.nextTrackID();
  second.items.front().id = "bed-2";
  TrackItem sting = second.items.front();
  sting.id = "sting";
  sting.fillsEdit = false;
  sting.durationMs = 1000;
  edit.timeline.tracks.back().items.push_back(sting);
  edit.timeline.tracks.push_back(second);
  edit.save(project);

  ASSERT_TRUE(call("add_music", at(project, {{"file", downloaded("ding.wav").string()}, {"volume", 0.3}})).ok);
  auto now = tracks();
  ASSERT_EQ(now.size(), before + 2);
  ASSERT_EQ(now[before].items.size(), 2u);
  EXPECT_EQ(now[before].items[0].id, "sting") << "the item that doesn't fill the edit stays, first";
  EXPECT_EQ(now[before].items[1].title, "ding");
  EXPECT_EQ(now[before + 1].items.front().id, "bed-2") << "the second track's bed is left alone";

  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  EXPECT_EQ(call("remove_music", at(project, Json::object())).text, "Music removed.");
  EXPECT_EQ(undo.undoText(), "Remove Music");
  now = editor->document()->timeline.tracks;
  ASSERT_EQ(now.size(), before + 2) << "the tracks stay";
  ASSERT_EQ(now[before].items.size(), 1u);
  EXPECT_EQ(now[before].items[0].id, "sting");
  EXPECT_TRUE(now[before + 1].items.empty());
  undo.undo();
  EXPECT_EQ(editor->document()->timeline.tracks[before + 1].items.size(), 1u);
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
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
  const fs::path project = demo();
  testing::VoiceStandIn standIn;
  const std::string clip = readFile(downloaded("clip.mov")), logo = readFile(downloaded("logo.png"));
  standIn.answer("/files/clip.mov", [clip](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "video/quicktime", clip, {}};
  });
  standIn.answer("/files/logo.png", [logo](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "image/png", logo, {}};
  });
  auto found = [&](OpenMedia::Kind kind, std::string id, std::string file) {
    OpenMedia::Found f;
    f.provider = OpenMedia::Provider::nasa;
    f.kind = kind;
    f.sourceID = std::move(id);
    f.title = "Found " + f.sourceID;
    f.licence = {"Public domain", false};
    f.page = standIn.baseURL() + "/page";
    f.fileURL = standIn.baseURL() + "/files/" + file;
    return f;
  };
  OpenMedia::rememberResults(registry().openMediaCache, {found(OpenMedia::Kind::video, "c1", "clip.mov"),
                                                         found(OpenMedia::Kind::image, "i1", "logo.png")});

  const ToolResult added =
      call("add_clip", at(project, {{"clip_id", "nasa:c1"}, {"duration_ms", 1200}, {"output_ms", 500}}));
  ASSERT_TRUE(added.ok) << added.text;
  const EditDocument saved = savedEdit(project);
  const TrackItem* item = itemNamed(saved, added.structured->at("item").get<std::string>());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->durationMs, 1200);
  EXPECT_EQ(item->title, "Found c1");
  EXPECT_EQ(item->assetID, "nasa:c1");
  EXPECT_TRUE(item->credit.has_value());
  EXPECT_TRUE(item->file.starts_with("assets/clip-nasa-c1")) << item->file;

  const ToolResult longer = call("add_clip", at(project, {{"clip_id", "nasa:c1"}, {"duration_ms", 60000}}));
  ASSERT_TRUE(longer.ok) << longer.text;
  EXPECT_NEAR(longer.structured->at("durationMs").get<double>(), 2000, 50) << "at most the clip's own length";

  const ToolResult picture =
      call("add_image", at(project, {{"image_id", "nasa:i1"}, {"placement", "topLeft"}, {"size", 0.25}}));
  ASSERT_TRUE(picture.ok) << picture.text;
  const TrackItem* image = itemNamed(savedEdit(project), picture.structured->at("item").get<std::string>());
  ASSERT_NE(image, nullptr);
  EXPECT_DOUBLE_EQ(image->box.w, 0.25);

  const ToolResult wrong = call("add_clip", at(project, {{"clip_id", "nasa:i1"}}));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, "nasa:i1 is an image; use the matching add tool.");
  qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace brevanto
