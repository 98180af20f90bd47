/*
 * Runs the export tools on small generated projects and compares the answer, the refusal sentence
 * and what is left on disk. The first test feeds a plain function a table of arguments. The others
 * build a project under the fixture's dir, pass JSON arguments to call() and read the ToolResult.
 * The caller context given with a call (remote agent, assistant or person) changes what is
 * allowed, so the same arguments can pass in one test and be refused in another. Tests that render
 * write the media, the manifest and the edit before the call, with matching sizes and lengths.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include <QImage>
#include <QTimer>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "export/ExportError.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// A number between the ends is kept and one beyond them is pulled to the nearest: -40 becomes -30
// and -1 becomes -5. "OFF" gives no target at all, whatever its case. Anything that can't be read
// falls back to -14 and not to "no target", so a mistyped argument doesn't switch the loudness
// off.
TEST(ExportLoudness, TargetsFromTheArgument) {
  // The optional keeps "leave the level alone" (nullopt) apart from a number of LUFS; a plain
  // double would need a reserved value for it.
  const std::pair<Json, std::optional<double>> cases[] = {
      {Json(), -14},
      {Json("OFF"), std::nullopt},
      {Json("-16"), -16},
      {Json(-40), -30},
      {Json(-1), -5},
      {Json("loud"), -14},
      {Json(true), -14},
      // Only a finite number that is the whole text counts.
      {Json("nan"), -14},
      {Json("-inf"), -14},
      {Json("1e999"), -14},
      {Json("-16 LUFS"), -14},
      {Json(" -16 "), -16},
  };
  // dump() keeps the quotes of a text, so a failing row for "-16" can be told from one for a bare
  // number.
  for (const auto& [value, target] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(loudnessTarget(value), target);
  }
}

// Each row holds one wrong argument and the exact sentence it must bring. The sentences are
// compared whole because they tell the caller which values would work.
TEST_F(ToolsTest, AnExportRefusesWhatItCannotMake) {
  const fs::path project = demo();
  struct Case {
    Json arguments;
    std::string text;
  };
  // Preset names are matched strictly here: another case, a missing size, a size of zero or a unit
  // after the number is refused. compressPreset, tested with compress_video, turns the same
  // spellings into a default instead. The two cover rows try both ends of the edit, a moment
  // before its start and one past its end.
  const Case cases[] = {
      {Json{{"preset", "fit0"}},
       "Unknown preset fit0. Use universal1080, youtube4K, small1080, tiny720, proRes or fit<MB>."},
      {Json{{"preset", "fit25MB"}},
       "Unknown preset fit25MB. Use universal1080, youtube4K, small1080, tiny720, proRes or fit<MB>."},
      {Json{{"preset", "Universal1080"}},
       "Unknown preset Universal1080. Use universal1080, youtube4K, small1080, tiny720, proRes or fit<MB>."},
      {Json{{"preset", "fit"}},
       "Unknown preset fit. Use universal1080, youtube4K, small1080, tiny720, proRes or fit<MB>."},
      {Json{{"cover_at_ms", 6400}}, "`cover_at_ms` is outside the video."},
      {Json{{"cover_at_ms", -1}}, "`cover_at_ms` is outside the video."},
      {Json{{"version", "9:16"}}, "No saved version \"9:16\". versions(action: list) shows them."},
      {Json{{"path", "/tmp/x.mp4"}}, "Remote callers can't choose where exports go; leave out `path`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // The table is const, so each row is copied before the project is added to it.
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    // The second argument, true, makes the agent a remote caller. The `path` row depends on it;
    // the other rows are refused for their own reasons.
    const ToolResult result = call("export_project", arguments, ToolCallContext::agent("A", true));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.text);
  }
  // Looks at the default name in the default folder, where an export without a `path` would have
  // gone. Refusals must not leave a video there.
  EXPECT_FALSE(fs::exists(ProjectBundle::defaultFolder(host.videos) / "Exports" / "Demo.mp4"));
}

// The demo project has no screen.mov, so the first three rows get past the choice of a name and
// then fail in the render. Their sentences are the same, which is why the checks after the loop,
// on the files themselves, carry the test.
TEST_F(ToolsTest, ANamedPlaceKeepsWhatIsThereUnlessTheCallerSaysOverwrite) {
  const fs::path project = demo();
  fs::create_directories(dir / "out");
  // The text "mine" marks these files as the caller's: a replaced file would no longer read back
  // as it.
  writeFileAtomically(dir / "out" / "taken.mp4", "mine");
  writeFileAtomically(dir / "out" / "clip.srt", "mine");
  struct Case {
    Json arguments;
    std::string text;
  };
  // In the second row `overwrite` is the text "yes" and not a boolean, and taken.mp4 must keep its
  // contents there too. The last row does pass a real true, but a place inside the project is
  // refused whatever `overwrite` says.
  const Case cases[] = {
      // A taken name is numbered: the render goes to taken 2.mp4 (and fails here for want of media).
      {Json{{"path", (dir / "out" / "taken.mp4").string()}},
       "The media file " + (project / "screen.mov").string() + " is missing."},
      {Json{{"path", (dir / "out" / "taken.mp4").string()}, {"overwrite", "yes"}},
       "The media file " + (project / "screen.mov").string() + " is missing."},
      // The subtitles beside the video share its number: clip 2.srt beside clip 2.mp4.
      {Json{{"path", (dir / "out" / "clip.mp4").string()}, {"subtitles", true}},
       "The media file " + (project / "screen.mov").string() + " is missing."},
      {Json{{"path", (project / "screen.mp4").string()}, {"overwrite", true}},
       "Exports can't go inside a project (.brevn); choose a folder outside it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    // No context is given, and the rows get past the refusal that a remote caller's `path` meets.
    const ToolResult result = call("export_project", arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.text);
  }
  EXPECT_EQ(readFile(dir / "out" / "taken.mp4"), "mine");
  EXPECT_EQ(readFile(dir / "out" / "clip.srt"), "mine");
  EXPECT_FALSE(fs::exists(dir / "out" / "clip.mp4")) << "a subtitle file in the way moves the video's name on too";
  EXPECT_FALSE(fs::exists(dir / "out" / "clip 2.srt")) << "names held for a render that failed are let go";
  EXPECT_FALSE(fs::exists(dir / "out" / "taken 2.mp4")) << "a name held for a render that failed is let go";
  // The message of the last row is not enough: nothing may have been created inside the bundle
  // before the place was refused.
  EXPECT_FALSE(fs::exists(project / "screen.mp4"));
}

// Follows one successful export through all it writes: the video, the cover beside it and in the
// project, two subtitle files, and the answer that names them.
TEST_F(ToolsTest, AnExportWithACoverAndSubtitles) {
  const ProjectBundle bundle{dir / "Videos" / "Brevanto" / "Quarters.brevn"};
  fs::create_directories(bundle.url);
  // 90 frames go with the 3 s given to the manifest below, 30 a second. A movie shorter than its
  // manifest would leave the segment from 0 to 3000 ms without pictures at its end.
  testing::makeMovie(bundle.url / "screen.mov", testing::quartersSource(160, 90), 90);
  testing::makeSound(bundle.url / "mic.mov", 3);
  const Manifest manifest =
      testing::takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 3);
  testing::writeProject(bundle.url, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 3000)}));
  // The subtitles are made from these words, so the transcript has to be in the bundle before the
  // call. The two words lie 100 ms apart and are expected in one line, "Four quarters.".
  Transcript transcript;
  transcript.locale = "en-US";
  transcript.words = {testing::word("Four", 200, 600), testing::word("quarters.", 700, 1400)};
  transcript.save(bundle.url);

  // The name holds two characters that don't belong in a file name: ":" becomes "." and "/"
  // becomes "-", which gives "Cut. one-two". Left as it was, the slash would name a folder. The
  // rate of 29.9 is cut to 29, not rounded to 30, as the probe at the end shows.
  const ToolResult result = call("export_project", Json{{"project", bundle.url.string()},
                                                        {"name", "Cut: one/two"},
                                                        {"cover_at_ms", 1500},
                                                        {"subtitles", true},
                                                        {"fps", 29.9}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  const fs::path file = ProjectBundle::defaultFolder(host.videos) / "Exports" / "Cut. one-two.mp4";
  EXPECT_EQ(answer.at("file"), file.string());
  EXPECT_GT(answer.at("bytes").get<std::int64_t>(), 0);
  // 3000 ms of edit and 200 ms of cover make 3.2 s.
  EXPECT_EQ(answer.at("durationSeconds"), 3.2) << "the cover is held for 0.2 s";
  EXPECT_EQ(answer.at("size"), (Json{{"width", 160}, {"height", 90}}));
  EXPECT_EQ(answer.at("cover"), (file.parent_path() / "Cut. one-two.cover.jpg").string());
  // The cover is also kept in the project itself, under a fixed name, apart from the one beside
  // the video.
  EXPECT_TRUE(fs::exists(bundle.url / "cover.jpg"));
  // The held moment's picture at the canvas's own size (it is smaller than 1280).
  const QImage cover(QString::fromStdString((file.parent_path() / "Cut. one-two.cover.jpg").string()), "JPEG");
  EXPECT_EQ(cover.size(), QSize(160, 90));
  // The top left quarter of a 160 x 90 picture is 80 x 45, so (40, 22) is its middle, far from the
  // edges where colours mix. The limit of 200 instead of 255 leaves room for what video and JPEG
  // coding change.
  EXPECT_GT(qRed(cover.pixel(40, 22)), 200) << "the red quarter top left";
  EXPECT_EQ(answer.at("subtitles"), Json::array({(file.parent_path() / "Cut. one-two.srt").string(),
                                                 (file.parent_path() / "Cut. one-two.vtt").string()}));
  EXPECT_TRUE(readFile(file.parent_path() / "Cut. one-two.srt").find("Four quarters.") != std::string::npos);
  EXPECT_TRUE(answer.at("check").contains("ok"));
  // Reads the edit from disk again: a hold saved into the project would show up as a second
  // segment.
  EXPECT_EQ(EditDocument::load(bundle.url, manifest).timeline.segments.size(), 1U) << "the hold is the export's own";
  const Json streams = testing::ffprobe(file, {"-show_entries", "stream=codec_type,avg_frame_rate"});
  // ffprobe gives a rate as a fraction in text, so it is compared with "29/1" and not with a
  // number.
  EXPECT_EQ(streams.at("streams")[0].at("avg_frame_rate"), "29/1") << streams.dump();
}

// The first frame is a cover like any other: held for 0.2 s before the whole edit,
// which is exported after it uncut.
TEST_F(ToolsTest, TheFirstFrameIsACover) {
  const ProjectBundle bundle{dir / "Videos" / "Brevanto" / "Quarters.brevn"};
  fs::create_directories(bundle.url);
  testing::makeMovie(bundle.url / "screen.mov", testing::quartersSource(160, 90), 90);
  testing::makeSound(bundle.url / "mic.mov", 3);
  const Manifest manifest =
      testing::takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 3);
  // Two segments that meet at 1500 ms cover the whole take. If the cover took its moment out of
  // the edit, or took the place of the first segment, the length would no longer be 3000 + 200 ms.
  testing::writeProject(bundle.url, manifest,
                        testing::plainEdit(manifest, {testing::seg("s1", 0, 1500), testing::seg("s2", 1500, 3000)}));
  // Zero is a real moment and must not be taken for a missing `cover_at_ms`. No `name` is passed
  // either, so the path of the cover is read from the answer below.
  const ToolResult result = call("export_project", Json{{"project", bundle.url.string()}, {"cover_at_ms", 0}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer.at("durationSeconds"), 3.2) << "the cover is held for 0.2 s and nothing is cut";
  const fs::path cover = answer.at("cover").get<std::string>();
  const QImage picture(QString::fromStdString(cover.string()), "JPEG");
  EXPECT_EQ(picture.size(), QSize(160, 90));
  EXPECT_GT(qRed(picture.pixel(40, 22)), 200) << "the red quarter top left";
  EXPECT_TRUE(fs::exists(bundle.url / "cover.jpg"));
  EXPECT_EQ(EditDocument::load(bundle.url, manifest).timeline.segments.size(), 2U) << "the hold is the export's own";
}

// Items the render could not use are not in the file to be found: the answer's
// check names each, and the file is still written without them.
TEST_F(ToolsTest, AnExportTellsTheItemsItLeftOut) {
  const ProjectBundle bundle{dir / "Videos" / "Brevanto" / "Quarters.brevn"};
  fs::create_directories(bundle.url);
  testing::makeMovie(bundle.url / "screen.mov", testing::quartersSource(160, 90), 60);
  // The take has a screen track and no microphone, so the music added below is the one sound the
  // edit has. Without it the file is silent, which the last expected problem relies on.
  const Manifest manifest = testing::takeManifest(160, 90, {ProjectBundle::Track::screen}, 2);
  EditDocument edit = testing::plainEdit(manifest, {testing::seg("s1", 0, 2000)});
  TrackItem logo;
  logo.id = "i1";
  logo.kind = TrackItem::Kind::image;
  logo.title = "Logo";
  // The path climbs two folders up from the project. It is turned down for where it lies, with
  // another sentence than a file that is inside the project but missing.
  logo.file = "../../secret.png";
  logo.durationMs = 1000;
  TrackItem music;
  music.id = "i2";
  music.kind = TrackItem::Kind::audio;
  music.title = "Calm";
  music.file = "assets/music-calm.m4a";
  // No durationMs is set for the music, unlike the picture above.
  music.fillsEdit = true;
  // Wraps one item in a track of its own. The item is taken by value, so logo and music stay
  // intact after the calls.
  const auto lane = [](std::string id, Track::Kind kind, TrackItem item) {
    Track t;
    t.id = std::move(id);
    t.kind = kind;
    t.items = {std::move(item)};
    return t;
  };
  edit.timeline.tracks = {lane("t1", Track::Kind::overlay, logo), lane("t2", Track::Kind::music, music)};
  testing::writeProject(bundle.url, manifest, edit);

  const ToolResult result = call("export_project", Json{{"project", bundle.url.string()}, {"loudness", "off"}});
  ASSERT_TRUE(result.ok) << result.text;
  // Two verdicts are kept apart: the result is ok because a file was written, while the check's
  // own `ok` is false because that file lacks things the edit has.
  const Json& check = result.structured->at("check");
  EXPECT_EQ(check.at("ok"), false);
  // The comparison fixes the order as well: the music comes before the picture, though its track
  // is second in the edit, and the finding about the finished file comes last.
  EXPECT_EQ(check.at("problems"),
            (Json{"The music \"Calm\" was left out: its file \"assets/music-calm.m4a\" is missing.",
                  "The picture \"Logo\" was left out: its file \"../../secret.png\" lies outside the project.",
                  "The file has no sound."}))
      << "the music was left out, so the file lacks the sound the edit has";
  EXPECT_GT(result.structured->at("bytes").get<std::int64_t>(), 0);
}

// A started export can be stopped: before it renders, while it renders, or with the
// caller's own file at the place named; it then fails as stopped and keeps nothing.
TEST_F(ToolsTest, AStoppedExportSaysSoAndKeepsNoFile) {
  const ProjectBundle bundle{dir / "Videos" / "Brevanto" / "Quarters.brevn"};
  fs::create_directories(bundle.url);
  testing::makeMovie(bundle.url / "screen.mov", testing::quartersSource(160, 90), 90);
  testing::makeSound(bundle.url / "mic.mov", 3);
  const Manifest manifest =
      testing::takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 3);
  testing::writeProject(bundle.url, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 3000)}));
  // No case gives a place in this folder, and the third writes elsewhere, so after each stop the
  // folder has to be empty or absent.
  const fs::path exports = ProjectBundle::defaultFolder(host.videos) / "Exports";
  fs::create_directories(dir / "out");
  writeFileAtomically(dir / "out" / "mine.mp4", "mine");
  struct Case {
    const char* name;
    Json arguments;
    // True asks for the stop before the call is started; false leaves it to the timer, once the
    // call is under way.
    bool stopAtOnce;
  };
  // The middle row asks for a cover and subtitles too, so there is more than the video to clean
  // up. The last allows overwriting, yet a stopped export must leave the old contents of mine.mp4,
  // checked after the loop.
  const Case cases[] = {
      {"before it starts", Json{{"subtitles", true}}, true},
      {"while it renders", Json{{"cover_at_ms", 500}, {"subtitles", true}}, false},
      {"over the caller's file", Json{{"path", (dir / "out" / "mine.mp4").string()}, {"overwrite", true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments = c.arguments;
    arguments["project"] = bundle.url.string();
    // A stop_source can't be reset once a stop was requested, so each case needs a new one.
    std::stop_source stop;
    if (c.stopAtOnce) stop.request_stop();
    ToolCallContext context = ToolCallContext::assistant();
    // The token shares its state with `stop`, so a request made later through the source reaches
    // the running call.
    context.stop = stop.get_token();
    // Empty until the call finishes and fills it. It is handed over by reference, so it has to
    // stay alive while the call runs.
    std::optional<ToolResult> result;
    testing::startCall(registry(), "export_project", arguments, context, result);
    // The call waits for its render off the main thread by now. The timer is tied to
    // this case, so one that has not fired by its end never touches a later case's stop.
    QObject thisCase;
    // A timer of 0 ms fires when the event loop runs, which first happens inside qWaitFor below,
    // after startCall has returned. In the cases stopped at once this second request changes
    // nothing.
    QTimer::singleShot(0, &thisCase, [&stop] { stop.request_stop(); });
    // qWaitFor keeps handling events while it waits; a plain blocking wait would keep the timer
    // from firing. The 60 s are an upper limit, not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->text, "The export was stopped; no file was kept.");
    std::error_code ec;
    // The folder may not have been made at all. The overloads with an error code keep a missing
    // folder from throwing.
    EXPECT_TRUE(!fs::exists(exports, ec) || fs::is_empty(exports, ec)) << "no video, cover, subtitles or held name";
  }
  EXPECT_EQ(readFile(dir / "out" / "mine.mp4"), "mine");
  // Without a stop the same call still exports.
  const ToolResult done = call("export_project", Json{{"project", bundle.url.string()}});
  ASSERT_TRUE(done.ok) << done.text;
  // Shows that the stopped runs left nothing behind, in the project or the registry, that blocks
  // the next export.
  EXPECT_TRUE(fs::exists(done.structured->at("file").get<std::string>()));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The timeline tools: default names beside the project per form, the extension
// rule, numbered names unless the caller overwrites, and places outside the library.
TEST_F(ToolsTest, TimelinesForOtherEditorsGoBesideTheProjectUnderTheirFormsNames) {
  const fs::path project = demo();
  // Timelines are written next to the .brevn folder, not into the Exports folder that videos go
  // to.
  const fs::path library = project.parent_path();
  // The table of refusals further down uses the same struct: there `file` stays empty and `marker`
  // holds the expected sentence, or nullptr where the sentence contains a path and is put together
  // in the loop.
  struct Case {
    const char* tool;
    Json arguments;
    fs::path file;
    const char* marker;
  };
  // The rows build on each other and can't be reordered: "Demo 2.fcpxml" needs the Demo.fcpxml of
  // the row before, and "Demo 2.edl" needs the Demo.edl of the second row. cut.EDL shows that the
  // extension is compared without regard to case and the name is kept as typed.
  const Case cases[] = {
      {"export_timeline", {{"format", "premiere"}}, library / "Demo (Premiere).xml", "<xmeml"},
      {"export_timeline", {{"format", "edl"}}, library / "Demo.edl", "FCM: NON-DROP FRAME"},
      {"export_timeline", {{"format", "fcpxml"}}, library / "Demo.fcpxml", "<fcpxml"},
      {"export_fcpxml", Json::object(), library / "Demo 2.fcpxml", "<fcpxml"},  // the name above is taken
      {"export_timeline", {{"format", "edl"}, {"file", (library / "cut.EDL").string()}}, library / "cut.EDL", "TITLE"},
      // The assistant's `overwrite` is not the person's choice: a number is added.
      {"export_timeline", {{"format", "edl"}, {"overwrite", true}}, library / "Demo 2.edl", "TITLE"},
  };
  for (const auto& c : cases) {
    // The inner parentheses make a std::string first; two char pointers can't be added.
    SCOPED_TRACE(c.tool + (" " + c.arguments.dump()));
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult result = call(c.tool, arguments, ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("file"), c.file.string());
    EXPECT_NE(readFile(c.file).find(c.marker), std::string::npos);
    EXPECT_TRUE(result.structured->at("skipped").is_object());
    // `tool` is a char pointer, so it is turned into a string to compare the text and not the
    // address. The rows for export_fcpxml have no `format` to compare.
    if (std::string(c.tool) == "export_timeline") {
      EXPECT_EQ(result.structured->at("format"), c.arguments.at("format"));
    }
  }
  // The person's own `overwrite` replaces the file itself.
  const ToolResult replaced =
      call("export_timeline", {{"project", project.string()}, {"format", "edl"}, {"overwrite", true}},
           ToolCallContext::person());
  ASSERT_TRUE(replaced.ok) << replaced.text;
  EXPECT_EQ(replaced.structured->at("file"), (library / "Demo.edl").string());
  // Demo.edl and Demo 2.edl both exist by now, so a numbered name would have been Demo 3.edl. Its
  // absence shows that no number was used.
  EXPECT_FALSE(fs::exists(library / "Demo 3.edl"));

  // These break one rule each: the extension of the chosen format, the fixed extension of
  // export_fcpxml, an absolute path, a place outside the project, and a place within the library
  // or the storage locations.
  const Case refusals[] = {
      {"export_timeline",
       {{"format", "edl"}, {"file", (library / "cut.xml").string()}},
       {},
       "`file` should end in .edl for edl."},
      {"export_fcpxml", {{"file", (library / "cut.xml").string()}}, {}, "`file` should end in .fcpxml."},
      {"export_timeline",
       {{"format", "edl"}, {"file", "cut.edl"}},
       {},
       "Give `file` as an absolute path (starting with / or ~/)."},
      {"export_timeline",
       {{"format", "edl"}, {"file", (project / "in.edl").string()}},
       {},
       "Exports can't go inside a project (.brevn); choose a folder outside it."},
      {"export_timeline", {{"format", "edl"}, {"file", (dir / "elsewhere.edl").string()}}, {}, nullptr},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.tool + (" " + c.arguments.dump()));
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult result = call(c.tool, arguments, ToolCallContext::assistant());
    EXPECT_FALSE(result.ok);
    // The last row's sentence starts with a path under dir, known only while the test runs, so
    // nullptr in the table asks for it here.
    const std::string expected = c.marker ? std::string(c.marker)
                                          : (dir / "elsewhere.edl").string() +
                                                " is outside the library and the storage locations; save it there.";
    EXPECT_EQ(result.text, expected);
  }
  EXPECT_FALSE(fs::exists(library / "cut.xml"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere.edl"));
  // Not offered to remote callers.
  EXPECT_FALSE(
      call("export_timeline", {{"project", project.string()}, {"format", "edl"}}, ToolCallContext::agent("A", true))
          .ok);
}

}  // namespace
}  // namespace brevanto
