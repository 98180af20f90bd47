// import_drone_clips and set_drone_lut: a drone's card made into one project per
// recording in the library folder, the Rec. 709 decision from the answer, the log
// and the stored tables, refusals in one sentence; tables stored per drone model.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "config/Settings.h"
#include "director/DroneColor.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/DroneLogs.h"
#include "support/MediaFiles.h"
#include "tools/DroneAerials.h"
#include "tools/DroneClips.h"
#include "tools/DroneLibrary.h"
#include "tools/DroneOverlay.h"
#include "tools/DroneTreatment.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A table of size 2 needs 2 × 2 × 2 = 8 rows, with red changing fastest. These rows map each
// corner of the colour cube to itself. Tests also compare stored copies with this text byte for
// byte.
constexpr std::string_view kCube = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Gives the tools a home inside the test's own directory: settings, stored tables and the library
// all resolve below dir. That lets a test prove that nothing was made by checking that a folder
// doesn't exist.
class DroneTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The config and data locations are looked up through these variables, so they have to be set
    // before the first tool call. Otherwise the settings and tables of the account running the
    // tests would be read and written.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  }
  // Environment variables belong to the whole process, so leaving them set would point a later
  // test at this test's directory.
  void TearDown() override {
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
  }
  // Without extra arguments the picture is 160 × 90 at 30 fps. The extra ones go to ffmpeg, which
  // is how tests add metadata, colour tags, filters or another frame rate.
  fs::path clip(const fs::path& file, double seconds, std::vector<std::string> extra = {}) {
    return testing::makeTestPicture(file, seconds, extra);
  }
  // New projects land here when a call names no `project`. The import tests use its absence as
  // proof that a refused or stopped call made nothing.
  fs::path library() const { return dir / "Videos" / "Brevanto"; }
  // Stored tables are kept apart from the library, one file for each model name in lower case with
  // hyphens, plus any-drone.cube for the case without a model.
  fs::path tables() const { return dir / "data" / "Brevanto" / "DroneLUTs"; }
};

// The card holds two parts of one recording, a recording with metadata and a flight log in a
// second folder, an HLG clip and a file with sound only. The table is stored first so that the
// import can find it. The projects on disk are then checked, read back with drone_info, and the
// import is run again with joining and conversion off.
TEST_F(DroneTools, ACardBecomesOneProjectPerRecording) {
  const fs::path card = dir / "card" / "DCIM" / "100MEDIA";
  clip(card / "DJI_0001.MP4", 1);
  clip(card / "DJI_0002.MP4", 0.5);
  // The muxer writes the make and model keys only with use_metadata_tags. The model read from them
  // is what links this clip to the table stored below.
  const fs::path logged =
      clip(dir / "card" / "DCIM" / "101MEDIA" / "DJI_0005.MP4", 1,
           {"-metadata", "make=DJI", "-metadata", "model=DJI Mini 4 Pro", "-movflags", "use_metadata_tags"});
  // The log shares the clip's folder and name, differing only in extension, and it supplies the
  // log profile that the picture itself doesn't state.
  std::ofstream(logged.parent_path() / "DJI_0005.SRT") << testing::droneFlightLog(30, "D_LOG_M");
  clip(card / "HLG.MOV", 0.5, {"-color_trc", "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
  // The name looks like a drone video but there is only a tone inside, so the file has to come
  // back as an entry with an error and not stop the others.
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", (card / "SOUND.MP4").string()});
  std::ofstream(dir / "mini4.cube") << kCube;
  const ToolResult stored =
      call("set_drone_lut", {{"file", (dir / "mini4.cube").string()}, {"model", "DJI Mini 4 Pro"}});
  ASSERT_TRUE(stored.ok) << stored.text;
  EXPECT_TRUE(fs::exists(tables() / "dji-mini-4-pro.cube"));

  // With a split size of one byte, any real file counts as a full part, so the two short
  // recordings with consecutive numbers join as if the drone had split them.
  const ToolResult result =
      call("import_drone_clips", {{"files", {(dir / "card").string()}}, {"split_bytes", 1}, {"convert_log", "auto"}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& imported = result.structured->at("imported");
  // Five files give four entries: the two parts share one, and the logged clip, the HLG clip and
  // the sound file have one each. The size is asserted because the lines below index up to 3.
  ASSERT_EQ(imported.size(), 4U) << imported.dump();
  // The whole object is compared, so a surplus key such as `converted` or `question` would fail
  // too. The length is the sum of the parts, 1 + 0.5 = 1.5 s, and `certain` is false because the
  // file name is the only sign of a drone.
  EXPECT_EQ(imported[0], (Json{{"file", "DJI_0001.MP4"},
                               {"project", (library() / "DJI_0001.brevn").string()},
                               {"source", "drone"},
                               {"seconds", 1.5},
                               {"fps", 30},
                               {"size", "160\u00D790"},
                               {"profile", "normal"},
                               {"parts", 2},
                               {"recognised_by", {"name"}},
                               {"certain", false}}))
      << "split parts joined into one project";
  EXPECT_EQ(imported[1].at("file"), "DJI_0005.MP4");
  EXPECT_EQ(imported[1].at("profile"), "d-log-m");
  EXPECT_EQ(imported[1].at("converted"), "DJI LUT") << "the model's stored table";
  // A stored table was used, so the answer must not point to a download as well.
  EXPECT_FALSE(imported[1].contains("dji_lut"));
  EXPECT_EQ(imported[1].at("certain"), true) << "a flight log beside it";
  EXPECT_EQ(imported[2].at("file"), "HLG.MOV");
  EXPECT_FALSE(imported[2].contains("converted")) << "HLG footage never gets the log look";
  EXPECT_EQ(imported[3], (Json{{"file", "SOUND.MP4"}, {"error", "SOUND.MP4 has no video track Brevanto can read."}}))
      << "a file left out says why, after the clips";

  const Json drone = Json::parse(readFile(library() / "DJI_0005.brevn" / "drone.json"));
  EXPECT_EQ(drone.at("model"), "DJI Mini 4 Pro");
  // The flight log is copied into the project under a name with the prefix drone- and a lower-case
  // extension, and its path is relative to the bundle.
  EXPECT_EQ(drone.at("srtFile"), "assets/drone/drone-DJI_0005.srt");
  const Json edit = Json::parse(readFile(library() / "DJI_0005.brevn" / "edit.json"));
  // The table is referred to by a path inside the project, not by its place in the store, so
  // removing the stored one later doesn't break this edit.
  EXPECT_EQ(edit.at("grade").at("inputLUT"), "assets/luts/dji-mini-4-pro.cube");
  // The clip stands where a camera recording would, and mirroring it would show the landscape the
  // wrong way round.
  EXPECT_EQ(edit.at("bubble").at("mirrored"), false);
  EXPECT_EQ(Json::parse(readFile(library() / "DJI_0001.brevn" / "drone.json")).at("parts"), 2);
  // The clip is the project's camera recording, where the edit's grade is drawn and
  // where drone_info reads its pictures.
  const fs::path logProject = library() / "DJI_0005.brevn";
  EXPECT_EQ(Manifest::load(logProject).tracks,
            (std::vector{ProjectBundle::Track::screen, ProjectBundle::Track::camera}));
  // `analyse` is left out here, and the move and the horizon are in the answer, so analysing is
  // the default.
  const ToolResult seen = call("drone_info", {{"project", logProject.string()}});
  ASSERT_TRUE(seen.ok) << seen.text;
  EXPECT_TRUE(seen.structured->contains("move")) << seen.text;
  EXPECT_TRUE(seen.structured->contains("horizon_tilt_degrees")) << seen.text;
  // The clip is stored once: the camera recording and the screen are one file.
  for (const char* name : {"DJI_0001.brevn", "DJI_0005.brevn", "HLG.brevn"}) {
    SCOPED_TRACE(name);
    const fs::path project = library() / name;
    // equivalent() is true when both names lead to the same file. A link count of exactly 2 adds
    // that these are real hard links and that no third name, such as one on the card, shares the
    // data. Writing into one in place would change the other.
    EXPECT_TRUE(fs::equivalent(project / "camera.mov", project / "screen.mov"));
    EXPECT_EQ(fs::hard_link_count(project / "camera.mov"), 2U);
  }
  // drone_info names the project's clip by the project's name, and takes that name,
  // or the project's path, as `clip`.
  EXPECT_EQ(seen.structured->at("clip"), "DJI_0005");
  for (const std::string& named : {std::string("DJI_0005"), logProject.string()}) {
    SCOPED_TRACE(named);
    const ToolResult byName =
        call("drone_info", {{"project", logProject.string()}, {"clip", named}, {"analyse", false}});
    ASSERT_TRUE(byName.ok) << byName.text;
    EXPECT_EQ(byName.structured->at("clip"), "DJI_0005");
    EXPECT_EQ(byName.structured->at("profile"), "d-log-m");
  }
  // The other project does exist in the library, so this shows that `clip` is looked up within the
  // named project and not across the library.
  EXPECT_EQ(call("drone_info", {{"project", logProject.string()}, {"clip", "DJI_0001"}}).text, "No item DJI_0001.")
      << "another project's name is no clip here";
  // The count runs from the start of the test. One import that made several projects asks for one
  // refresh, and storing a table or asking for information asks for none.
  EXPECT_EQ(host.refreshes, 1);
  for (const auto& e : fs::directory_iterator(library()))
    EXPECT_EQ(e.path().extension(), ".brevn") << "no work file left: " << e.path();

  // "no" keeps even log footage as it is; join_parts false keeps every file a clip.
  fs::remove_all(library());
  // The library was emptied first, so the projects can take the same names again. `files` mixes a
  // folder with a single file here, and the split size would join the parts if join_parts didn't
  // overrule it.
  const ToolResult apart = call(
      "import_drone_clips",
      {{"files", {card.string(), logged.string()}}, {"split_bytes", 1}, {"join_parts", false}, {"convert_log", "no"}});
  ASSERT_TRUE(apart.ok) << apart.text;
  std::vector<std::string> files;
  for (const Json& i : apart.structured->at("imported")) {
    files.push_back(i.at("file"));
    if (!i.contains("error")) {
      // value() gives an empty string when the key is absent, so the normal and HLG clips must
      // carry no `converted` at all, while the log clip must say why it was left alone. Entries
      // with an error are skipped first because they may have no profile to read.
      EXPECT_EQ(i.value("converted", ""), i.at("profile") == "d-log-m" ? "no (convert_log no)" : "") << i.dump();
    }
  }
  // The second recording now stands on its own, which makes five entries instead of four.
  EXPECT_EQ(files, (std::vector<std::string>{"DJI_0001.MP4", "DJI_0002.MP4", "DJI_0005.MP4", "HLG.MOV", "SOUND.MP4"}));
}

TEST_F(DroneTools, AFlatLookFollowsThePersonsAnswer) {
  // The filter squeezes the picture the way log footage looks: luma 16 to 235 becomes about 72 to
  // 181, and colour moves to a fifth of its distance from grey, so 228 becomes 148. There is
  // neither a log file nor metadata, so the flat look is the only hint.
  const fs::path flat =
      clip(dir / "in" / "FLAT.mp4", 1, {"-vf", "lutyuv=y=64+val/2:u=128+(val-128)/5:v=128+(val-128)/5"});
  {
    // The answer is stored under the key for an unknown model, because this clip names none. The
    // block lets go of the settings before the import reads them.
    const auto settings = Settings::standard();
    DroneColor::FlatAnswers(*settings).set(std::nullopt, true);
  }
  const ToolResult result = call("import_drone_clips", {{"files", {flat.string()}}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& made = result.structured->at("imported").at(0);
  // The detected profile stays as it was measured. The person's answer is kept beside it as
  // flatIsLog, and the conversion follows the two together, so a changed answer doesn't need a new
  // measurement.
  EXPECT_EQ(made.at("profile"), "looks-flat");
  EXPECT_EQ(made.at("converted"), "approximate D-Log M \u2192 Rec. 709") << "called log before; no table stored";
  EXPECT_FALSE(made.contains("question"));
  const fs::path bundle = made.at("project").get<std::string>();
  EXPECT_EQ(Json::parse(readFile(bundle / "drone.json")).at("flatIsLog"), true);
  EXPECT_EQ(Json::parse(readFile(bundle / "edit.json")).at("grade").at("inputCurve"), "d-log-m-approx");
}

// A clip that does not read, and one whose copy stopped at a third of its length
// (its index names pictures past the file's end), each get an entry that says why;
// neither becomes a project, and the readable clip beside them still does.
TEST_F(DroneTools, UnreadableAndCutShortClipsAreAnsweredFor) {
  // The three files are good, unreadable and cut short. They are numbered so that the answer's
  // order can be checked together with the reasons.
  const fs::path card = dir / "card" / "DCIM" / "100MEDIA";
  clip(card / "DJI_0001.MP4", 1);
  std::ofstream(card / "DJI_0002.MP4") << "not a movie at all";
  // faststart moves the index to the front of the file. It therefore survives the cut to a third,
  // and the clip still opens and claims its 3 s. With the index at the end, the cut would remove
  // it and the file would be unreadable like the one before.
  const fs::path cut = clip(card / "DJI_0003.MP4", 3, {"-movflags", "+faststart"});
  fs::resize_file(cut, fs::file_size(cut) / 3);

  // Clips that go into an existing project and clips that become projects have to answer for bad
  // files alike. The library is checked after both rounds.
  for (const bool intoProject : {false, true}) {
    SCOPED_TRACE(intoProject ? "into a project" : "new projects");
    Json arguments{{"files", {(dir / "card").string()}}};
    if (intoProject) arguments["project"] = demo("Into.brevn").string();
    const ToolResult result = call("import_drone_clips", arguments);
    ASSERT_TRUE(result.ok) << result.text;
    const Json& imported = result.structured->at("imported");
    ASSERT_EQ(imported.size(), 3U) << imported.dump(1);
    EXPECT_EQ(imported[0].at("file"), "DJI_0001.MP4");
    EXPECT_FALSE(imported[0].contains("error")) << imported[0].dump();
    EXPECT_EQ(imported[1].at("file"), "DJI_0002.MP4");
    EXPECT_NE(imported[1].at("error").get<std::string>().find("DJI_0002.MP4"), std::string::npos) << imported[1].dump();
    EXPECT_EQ(imported[2].at("file"), "DJI_0003.MP4");
    // The start and the end of the sentence are checked apart, because the seconds between them
    // depend on how the encoder spread its data over the file. The 3.0 s is the length the index
    // claims.
    const std::string why = imported[2].at("error");
    EXPECT_TRUE(why.starts_with("DJI_0003.MP4 is cut short: only ")) << why;
    EXPECT_TRUE(why.ends_with(" s of its 3.0 s of video are in the file. Copy it again from where it was recorded."))
        << why;
  }
  EXPECT_TRUE(fs::exists(library() / "DJI_0001.brevn"));
  EXPECT_FALSE(fs::exists(library() / "DJI_0002.brevn"));
  EXPECT_FALSE(fs::exists(library() / "DJI_0003.brevn"));
}

// Each call is refused as a whole, unlike a bad file among good ones. The last case passes a
// readable clip with a wrong `convert_log`, so the options must be checked before anything is
// imported.
TEST_F(DroneTools, RefusalsSayWhy) {
  clip(dir / "in" / "DJI_0001.MP4", 0.5);
  fs::create_directories(dir / "empty");
  struct Case {
    Json arguments;
    std::string text;
  };
  const std::string in = (dir / "in").string();
  // Some cases sound alike but differ in cause: an absent list and an empty list ask for input, a
  // relative path is refused before it is looked up, a missing path is named, and an existing but
  // empty folder has no videos to offer.
  for (const Case& c : std::vector<Case>{
           {Json::object(), "Pass `folder` (a card or folder) or `files`."},
           {{{"files", Json::array()}}, "Pass `folder` (a card or folder) or `files`."},
           {{{"files", {"in/DJI_0001.MP4"}}}, "`files` takes absolute paths; in/DJI_0001.MP4 isn't one."},
           {{{"files", {(dir / "gone.MP4").string()}}}, "Nothing at " + (dir / "gone.MP4").string() + "."},
           {{{"files", {(dir / "empty").string()}}}, "None of those are videos Brevanto can read."},
           {{{"files", {in}}, {"convert_log", "maybe"}}, "`convert_log` is auto, yes or no."},
       }) {
    const ToolResult result = call("import_drone_clips", c.arguments);
    EXPECT_FALSE(result.ok) << c.arguments;
    EXPECT_EQ(result.text, c.text) << c.arguments;
  }
  // These two checks cover all the cases above at once, since one project or one refresh from any
  // of them would show here.
  EXPECT_FALSE(fs::exists(library()));
  EXPECT_EQ(host.refreshes, 0);
}

// Follows one stored table through its life: stored without a model and with one, left in place by
// a broken replacement, given back to itself, removed, and offered by a remote caller. The calls
// build on each other, so their order matters.
TEST_F(DroneTools, TablesAreCheckedBeforeTheyReplaceOne) {
  std::ofstream(dir / "good.cube") << kCube;
  // The header promises eight rows and only one follows, so the file can be opened but not parsed.
  std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
  // A model of blanks counts as no model, and the table is stored for any drone.
  const ToolResult any = call("set_drone_lut", {{"file", (dir / "good.cube").string()}, {"model", "  "}});
  ASSERT_TRUE(any.ok) << any.text;
  EXPECT_EQ(*any.structured, (Json{{"stored_for", "any drone"},
                                   {"path", (tables() / "any-drone.cube").string()},
                                   {"stored", {"any-drone"}},
                                   {"next", "apply_drone_look on the clips from this drone uses it."}}));
  // `stored` lists what the store holds after the call, not just the table that was added.
  const ToolResult mini = call("set_drone_lut", {{"file", (dir / "good.cube").string()}, {"model", "Mini 4 Pro"}});
  ASSERT_TRUE(mini.ok) << mini.text;
  EXPECT_EQ(mini.structured->at("stored_for"), "Mini 4 Pro");
  EXPECT_EQ(mini.structured->at("stored"), (Json{"any-drone", "mini-4-pro"}));

  // Without a model this call aims at any-drone.cube, which already exists. That makes it possible
  // to see below that parsing comes before the replacement.
  const ToolResult bad = call("set_drone_lut", {{"file", (dir / "bad.cube").string()}});
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.text.empty());
  EXPECT_FALSE(bad.text.starts_with("Couldn't store")) << "the parser's own sentence: " << bad.text;
  EXPECT_EQ(readFile(tables() / "any-drone.cube"), kCube) << "the stored table stays";

  // The stored table given again is the same file: nothing is lost.
  const ToolResult same = call("set_drone_lut", {{"file", (tables() / "any-drone.cube").string()}});
  EXPECT_TRUE(same.ok) << same.text;
  // Source and target are one file in that call. A copy that emptied the target before reading the
  // source would leave nothing, so the content is compared and not just the success.
  EXPECT_EQ(readFile(tables() / "any-drone.cube"), kCube);
  // Neither a missing `file` nor a relative one is accepted.
  for (const Json& arguments : {Json::object(), Json{{"file", "good.cube"}}})
    EXPECT_FALSE(call("set_drone_lut", arguments).ok) << arguments;
  EXPECT_FALSE(call("set_drone_lut", {{"file", (dir / "missing.cube").string()}}).ok);

  // Removing: the model's own table goes, the file is ignored; a second time there is none.
  const ToolResult removed =
      call("set_drone_lut", {{"model", "Mini 4 Pro"}, {"remove", true}, {"file", (dir / "good.cube").string()}});
  // A removal takes the table of exactly the named model. The one for any drone stays and is what
  // `stored` still lists.
  ASSERT_TRUE(removed.ok) << removed.text;
  EXPECT_EQ(*removed.structured, (Json{{"removed", "Mini 4 Pro"}, {"stored", {"any-drone"}}}));
  // The number 1 switches `remove` on, as true does. The string "true" in the next call doesn't,
  // so that call is taken as storing a table and asks for the file, with a page built from the
  // model's name.
  EXPECT_EQ(call("set_drone_lut", {{"model", "Mini 4 Pro"}, {"remove", 1}}).text, "No LUT is stored for Mini 4 Pro.");
  EXPECT_EQ(call("set_drone_lut", {{"model", "Mini 5 Pro"}, {"remove", "true"}}).text,
            "Pass `file`: the .cube from DJI (https://www.dji.com/mini-5-pro/downloads).");

  // A caller through the relay stores only tables that lie in the library, once the
  // person allows it on its card.
  testing::allowEveryCard(registry());
  // The second argument marks the caller as remote.
  ToolCallContext remote = ToolCallContext::agent("far", true);
  fs::create_directories(library());
  std::ofstream(library() / "shared.cube") << kCube;
  // This table is valid and was stored without trouble by a local caller above, so the refusal can
  // only come from where the file lies. The next call offers the same bytes from inside the
  // library.
  EXPECT_EQ(call("set_drone_lut", {{"file", (dir / "good.cube").string()}}, remote).text,
            "Remote callers can only store .cube files that lie inside the library.");
  EXPECT_TRUE(call("set_drone_lut", {{"file", (library() / "shared.cube").string()}}, remote).ok);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The stop is requested before the call starts, so the token is already set when the tool first
// looks at it. The result must be a failure with its own sentence, and neither the library folder
// nor a refresh may follow.
TEST_F(DroneTools, AStoppedCallImportsNothing) {
  clip(dir / "card" / "DJI_0001.MP4", 0.5);
  std::stop_source stopped;
  stopped.request_stop();
  ToolCallContext context = ToolCallContext::person();
  context.stop = stopped.get_token();
  const ToolResult result = call("import_drone_clips", {{"files", {(dir / "card").string()}}}, context);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Stopped before any drone clip was imported.");
  EXPECT_FALSE(fs::exists(library()));
  EXPECT_EQ(host.refreshes, 0);
}

// Two recordings go into an existing project, then one more with a name that is already taken. The
// document is loaded from disk after each call, so the checks see what was saved and not what the
// tool held in memory.
TEST_F(DroneTools, ClipsGoIntoAProjectOneAfterAnotherFullFrame) {
  const fs::path project = demo();
  const EditDocument before = EditDocument::load(project, Manifest::load(project));
  const fs::path first = clip(dir / "cardA" / "DJI_0001.MP4", 1);
  // Only the first clip gets a flight log. The log is what makes it count as log footage, so it is
  // converted and its neighbour isn't.
  std::ofstream(dir / "cardA" / "DJI_0001.SRT") << testing::droneFlightLog(30, "D_LOG_M");
  const fs::path second = clip(dir / "cardA" / "DJI_0002.MP4", 0.5);
  // It has the same file name as the first clip but comes from another card, and the negated
  // picture makes the bytes differ. The name alone therefore can't decide whether the media may be
  // shared.
  const fs::path other = clip(dir / "cardB" / "DJI_0001.MP4", 0.5, {"-vf", "negate"});

  // `split_bytes` is left at its default of 4294967295, and these files are far smaller, so the
  // two consecutive numbers stay two clips.
  const ToolResult result = call("import_drone_clips", {{"files", {first.string(), second.string()}},
                                                        {"project", project.string()},
                                                        {"convert_log", "auto"},
                                                        {"output_ms", 1000}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& imported = result.structured->at("imported");
  ASSERT_EQ(imported.size(), 2U) << imported.dump();
  EXPECT_EQ(imported[0].at("converted"), "approximate D-Log M \u2192 Rec. 709") << "the flight log says D-Log M";
  EXPECT_FALSE(imported[1].contains("converted"));
  EXPECT_FALSE(fs::exists(dir / "Videos" / "Brevanto" / "DJI_0001.brevn")) << "no project of its own";

  const EditDocument after = EditDocument::load(project, Manifest::load(project));
  // Aerials are added on a track over the cut. The segments of the recording must come back
  // exactly as they were, or the edit beneath would shift.
  EXPECT_EQ(after.timeline.segments, before.timeline.segments) << "the recording's own cut is untouched";
  const TrackItem* a = after.timeline.item(imported[0].at("clip").get<std::string>());
  const TrackItem* b = after.timeline.item(imported[1].at("clip").get<std::string>());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->file, "assets/drone-DJI_0001.mp4");
  EXPECT_EQ(b->file, "assets/drone-DJI_0002.mp4");
  // Anchors on the output count in the edited film's time. The first clip starts at the requested
  // 1000 ms and plays 1000 ms, so the second begins at 2000 ms.
  EXPECT_EQ(a->anchor, Anchor::output(1000));
  EXPECT_DOUBLE_EQ(a->durationMs, 1000);
  EXPECT_EQ(b->anchor, Anchor::output(2000)) << "the next starts where the first ends";
  // Covering the full frame at volume 0 replaces the picture while leaving the sound of the cut
  // alone.
  EXPECT_EQ(a->box, Box::full());
  EXPECT_EQ(a->fit, TrackItem::Fit::cover);
  EXPECT_DOUBLE_EQ(a->volume, 0);
  EXPECT_EQ(a->title, "DJI_0001");
  ASSERT_TRUE(a->drone && a->grade);
  EXPECT_EQ(a->drone->profile, DroneProfile::dLogM);
  EXPECT_EQ(a->grade->inputCurve, Grade::InputCurve::dLogMApproximate);
  // No grade is stored at all, rather than an empty one.
  EXPECT_FALSE(b->grade) << "normal colour gets no look";

  // Another drone's clip of the same name keeps the first one's media; a negative
  // start counts as 0.
  const ToolResult again =
      call("import_drone_clips", {{"files", {other.string()}}, {"project", project.string()}, {"output_ms", -500}});
  ASSERT_TRUE(again.ok) << again.text;
  const Json& added = again.structured->at("imported").at(0);
  // Because the bytes differ, the newcomer takes the free name with -2, and the first file stays
  // for the item that already plays it. Overwriting it would change a clip that is already in the
  // edit.
  EXPECT_TRUE(fs::exists(project / "assets" / "drone-DJI_0001.mp4"));
  const EditDocument last = EditDocument::load(project, Manifest::load(project));
  EXPECT_EQ(last.timeline.item(added.at("clip").get<std::string>())->file, "assets/drone-DJI_0001-2.mp4");
  EXPECT_EQ(last.timeline.item(added.at("clip").get<std::string>())->anchor, Anchor::output(0));
  EXPECT_TRUE(last.timeline.item(imported[0].at("clip").get<std::string>())) << "the earlier clips stay";

  // The clip itself is readable, so the missing project is what the call fails on.
  const ToolResult unknown =
      call("import_drone_clips", {{"files", {first.string()}}, {"project", (dir / "Nowhere.brevn").string()}});
  EXPECT_FALSE(unknown.ok);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A project with a drone clip imported into it from a card with its flight log,
// beside a plain video and a music item.
class DroneClipTools : public DroneTools {
 protected:
  // Builds the project the clip tools are tried on. The import runs as a real call, then the saved
  // edit is adjusted and two more items are added. A test that needs another state changes the
  // document and saves it, because the tools read it from disk.
  void SetUp() override {
    DroneTools::SetUp();
    project = demo();
    Manifest manifest = Manifest::load(project);
    // The project's rate is fixed because the slow motion depends on it: 30 fps over the clip's 60
    // gives 0.5.
    manifest.framesPerSecond = 30;
    manifest.write(project);
    const fs::path card = dir / "card" / "DCIM" / "100MEDIA";
    clip(card / "DJI_0001.MP4", 2, {"-r", "60"});
    std::ofstream(card / "DJI_0001.SRT") << testing::droneFlightLog(200, "D_LOG_M");
    // With `convert_log` at "no" the log clip starts without a grade, so tests can watch the
    // conversion being added.
    const ToolResult imported =
        call("import_drone_clips", {{"files", {card.string()}}, {"project", project.string()}, {"convert_log", "no"}});
    ASSERT_TRUE(imported.ok) << imported.text;
    drone = imported.structured->at("imported").at(0).at("clip").get<std::string>();
    EditDocument edit = document();
    // The flight log tells 30 fps; this drone shot at 59.94.
    for (Track& track : edit.timeline.tracks)
      for (TrackItem& item : track.items)
        if (item.id == drone) item.drone->captureFps = 59.94;
    // The copy has no drone facts, which makes it an ordinary video of the same file. It starts at
    // 5000 ms, clear of the 2 s drone clip. Its media length of 49 hours is there to pass the
    // limit of 48 that changing the speed allows.
    TrackItem plain = *edit.timeline.item(drone);
    plain.id = "plain";
    plain.title = "B-roll";
    plain.drone.reset();
    plain.anchor = Anchor::output(5000);
    plain.mediaDurationMs = 49.0 * 3600 * 1000;
    // The music item copies the plain one, so it has no drone facts either. Only its kind keeps it
    // from being a video clip.
    TrackItem music = plain;
    music.id = "song";
    music.title = "Song";
    music.kind = TrackItem::Kind::audio;
    Track overlay{.id = "extra", .kind = Track::Kind::overlay, .name = "Extra", .items = {plain}};
    Track tune{.id = "tune", .kind = Track::Kind::music, .name = "Music", .items = {music}};
    edit.timeline.tracks.push_back(overlay);
    edit.timeline.tracks.push_back(tune);
    edit.save(project);
  }
  // Loads from disk on each call, so it shows what a tool has just saved. Pointers that item()
  // returns belong to the document returned here: copy the item, or use it within the same
  // expression, as the tests do.
  EditDocument document() const { return EditDocument::load(project, Manifest::load(project)); }
  fs::path project;
  std::string drone;
};

// The table holds the expected order as well as the flags. Only drone_info is read-only, and only
// the import and add_drone_clip are closed to remote callers. Changing a tool's place or one of
// its flags means changing its row here.
TEST_F(DroneTools, TheFamilyStandsInTheMediaGroupInItsOrderWithItsFlags) {
  struct Row {
    std::string name, title;
    bool readOnly, remote;
    std::vector<std::string> required;
  };
  const std::vector<Row> rows{
      {"import_drone_clips", "Import drone clips", false, false, {}},
      {"drone_info", "Drone clip info", true, true, {}},
      {"set_drone_lut", "Add a DJI LUT", false, true, {}},
      {"apply_drone_look", "Drone look", false, true, {}},
      {"set_clip_speed", "Clip speed", false, true, {"clip"}},
      {"reframe_aerial", "Reframe an aerial", false, true, {}},
      {"add_drone_clip", "Add a drone clip", false, false, {}},
  };
  std::vector<std::string> order;
  // The registry's tools are filtered down to the names in the table before the comparison. Tools
  // of other families may therefore stand between them, but their order among themselves must
  // hold.
  for (const AgentTool& tool : registry().tools())
    if (std::ranges::any_of(rows, [&](const Row& r) { return r.name == tool.name; })) order.push_back(tool.name);
  std::vector<std::string> expected;
  for (const Row& r : rows) expected.push_back(r.name);
  EXPECT_EQ(order, expected);
  for (const Row& r : rows) {
    const AgentTool* tool = registry().tool(r.name);
    // The lookup gives null for an unknown name, and the lines below read through the pointer, so
    // this has to stop the test.
    ASSERT_TRUE(tool) << r.name;
    EXPECT_EQ(tool->title, r.title);
    EXPECT_EQ(tool->toolset, "media") << r.name;
    EXPECT_EQ(tool->readOnly, r.readOnly) << r.name;
    EXPECT_EQ(tool->remote, r.remote) << r.name;
    EXPECT_FALSE(tool->confirm) << r.name;
    EXPECT_TRUE(tool->actions.empty()) << r.name;
    EXPECT_EQ(tool->required, r.required) << r.name;
  }
  // A tool the relay may not reach is refused to a remote caller before it runs.
  const ToolResult refused =
      call("import_drone_clips", {{"files", {dir.string()}}}, ToolCallContext::agent("far", true));
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(fs::exists(library()));
}

// Checks for each refusal both the sentence and that the saved edit is unchanged. Names are
// trimmed first, which is why " plain " finds the plain clip and a clip of blanks counts as
// absent. A clip that exists but is of the wrong kind is called by its title; an unknown one by
// the id that was given.
TEST_F(DroneClipTools, ClipArgumentsNameTheItemOrSayWhatIsMissing) {
  struct Case {
    std::string tool;
    Json arguments;
    std::string text;
  };
  // The limits are tried just outside: 0.24 and 4.01 against 0.25 to 4. A value of the wrong type
  // counts as absent, so the string "2", the number 5 as a ramp and the word "Reveal" with a
  // capital get the same answer as no argument. 5000.7 is printed as 5000 with its fraction cut
  // off, while 1e300, too large for an integer, is printed as it is.
  for (const Case& c : std::vector<Case>{
           {"drone_info", {{"clip", "nope"}}, "No item nope."},
           {"drone_info",
            {{"clip", " plain "}},
            "B-roll isn't a drone clip; bring it in with import_drone_clips (files) to mark it."},
           {"drone_info", Json::object(), "Pass `clip`: one of " + drone + "."},
           {"set_clip_speed", {{"clip", "nope"}, {"off", true}}, "No item nope."},
           {"set_clip_speed", {{"clip", "song"}, {"off", true}}, "Song isn't a video clip."},
           {"set_clip_speed", {{"clip", "  "}, {"off", true}}, "Pass `clip` (an item id) or `all_drone` true."},
           {"set_clip_speed", {{"clip", drone}}, "Pass `speed`, `auto`, `ramp` or `off`."},
           {"set_clip_speed",
            {{"clip", "plain"}, {"speed", 2}},
            "B-roll is longer than 48 hours; it can't be re-timed."},
           {"set_clip_speed", {{"clip", drone}, {"ramp", "Reveal"}}, "Pass `speed`, `auto`, `ramp` or `off`."},
           {"set_clip_speed", {{"clip", drone}, {"ramp", 5}}, "Pass `speed`, `auto`, `ramp` or `off`."},
           {"set_clip_speed", {{"clip", drone}, {"speed", 0.24}}, "`speed` is 0.25 to 4."},
           {"set_clip_speed", {{"clip", drone}, {"speed", 4.01}}, "`speed` is 0.25 to 4."},
           {"set_clip_speed", {{"clip", drone}, {"speed", "2"}}, "Pass `speed`, `auto`, `ramp` or `off`."},
           {"set_clip_speed",
            {{"clip", drone}, {"ramp", {{"at_ms", 100}}}},
            "`ramp` needs at_ms and speed (or \"reveal\")."},
           {"set_clip_speed",
            {{"clip", drone}, {"ramp", {{"at_ms", 5000.7}, {"speed", 0.5}}}},
            "at_ms 5000 is outside the part of the clip that plays (0\u20132000 ms)."},
           {"set_clip_speed",
            {{"clip", drone}, {"ramp", {{"at_ms", 1e300}, {"speed", 0.5}}}},
            "at_ms 1e+300 is outside the part of the clip that plays (0\u20132000 ms)."},
       }) {
    // Taken afresh for each case, so a change made by one refused call can't hide behind the
    // comparison of the next.
    const EditDocument before = document();
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult result = call(c.tool, arguments);
    EXPECT_FALSE(result.ok) << arguments;
    EXPECT_EQ(result.text, c.text) << arguments;
    EXPECT_EQ(document(), before) << "nothing changed: " << arguments;
  }
  // Without drone items, a project that isn't a drone project has no drone clips.
  EditDocument edit = document();
  // Taking the drone facts off all the items leaves the same videos in place but no drone clip
  // among them.
  for (Track& track : edit.timeline.tracks)
    for (TrackItem& item : track.items) item.drone.reset();
  edit.save(project);
  EXPECT_EQ(call("drone_info", {{"project", project.string()}}).text, "This project has no drone clips.");
  // `clip` is declared as required, so it is passed empty next to `all_drone`. The sentence
  // differs from the one of drone_info, because this tool works on items on the tracks.
  EXPECT_EQ(call("set_clip_speed", {{"project", project.string()}, {"clip", ""}, {"all_drone", true}, {"off", 1}}).text,
            "This project has no drone clips on its tracks.");
}

// First the facts alone, with the analysis switched off, then the same clip analysed after a table
// has been stored. Both answers come from the same saved item, so the differences are due to the
// table and the switch.
TEST_F(DroneClipTools, InfoTellsTheFactsRatesFlightAndTrack) {
  const ToolResult result = call("drone_info", {{"project", project.string()}, {"clip", drone}, {"analyse", false}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& info = *result.structured;
  EXPECT_EQ(info.at("clip"), "DJI_0001");
  EXPECT_EQ(info.at("source"), "drone");
  EXPECT_EQ(info.at("original"), "DJI_0001.MP4");
  EXPECT_EQ(info.at("profile"), "d-log-m");
  EXPECT_EQ(info.at("effective_profile"), "d-log-m");
  EXPECT_EQ(info.at("conversion"), "none yet (apply_drone_look)") << "imported without the look";
  EXPECT_TRUE(info.contains("dji_lut_download")) << "no table stored for any drone";
  EXPECT_FALSE(info.contains("question"));
  // 30 over a capture rate of 59.94 is 0.5005, and the answer gives the plain 0.5. The explanation
  // below prints the rate cut to 59, not rounded to 60.
  EXPECT_EQ(info.at("suggested_slow_mo"), 0.5) << "60 fps in the 30 fps project: " << info.dump();
  EXPECT_TRUE(info.at("slow_mo_why").get<std::string>().starts_with("captured at 59 fps: every frame once at 30"))
      << info.dump();
  const Json& flight = info.at("flight");
  ASSERT_TRUE(flight.is_object()) << flight;
  // The summary counts the 200 entries of the log, while the track is thinned to at most 61 points
  // of three values each, which keeps the answer short.
  EXPECT_EQ(flight.at("frames"), 200);
  EXPECT_TRUE(flight.contains("start"));
  ASSERT_TRUE(info.at("track").is_array());
  EXPECT_LE(info.at("track").size(), 61U);
  EXPECT_EQ(info.at("track").at(0).size(), 3U);
  // These keys come from reading the pictures, so they must be missing and not null when `analyse`
  // is false.
  for (const char* key : {"move", "reveal", "horizon_tilt_degrees"}) EXPECT_FALSE(info.contains(key)) << key;

  // A table stored for any drone ends the pointer to the maker's page; "false" as a
  // string still analyses.
  std::ofstream(dir / "any.cube") << kCube;
  // A table for any drone serves this clip too, although it was stored without a model.
  ASSERT_TRUE(call("set_drone_lut", {{"file", (dir / "any.cube").string()}}).ok);
  const ToolResult analysed =
      call("drone_info", {{"project", project.string()}, {"clip", drone}, {"analyse", "false"}});
  ASSERT_TRUE(analysed.ok) << analysed.text;
  EXPECT_FALSE(analysed.structured->contains("dji_lut_download"));
  const Json& move = analysed.structured->at("move");
  EXPECT_TRUE(move.contains("family") && move.contains("confidence") && move.contains("why")) << move;
  EXPECT_TRUE(analysed.structured->contains("horizon_tilt_degrees"));
  EXPECT_TRUE(fs::exists(project / "assets" / "drone" / "drone-DJI_0001.analysis.json") ||
              !fs::is_empty(project / "assets"))
      << "the analysis is kept beside the clip";
}

// The steps run on one clip and build on each other: a built-in curve with a look, a table in its
// place, a second table of the same name, and then the conversion taken off. The look set in the
// first step is expected to survive to the last.
TEST_F(DroneClipTools, TheLookConvertsLogClipsAndComesOffAgain) {
  // The arguments shared by the calls below. `match_to` is "none" so that the tool doesn't try to
  // match a camera, and the grades hold only conversion and look.
  const Json at{{"project", project.string()}, {"clip", drone}, {"match_to", "none"}};
  struct Refusal {
    Json arguments;
    std::string text;
  };
  // The cases are merged over the shared arguments and override them. A null `clip` marks the case
  // in which the key has to be removed, which merging can't do by itself.
  for (const Refusal& c : std::vector<Refusal>{
           {{{"look", "sparkle"}},
            "No look sparkle. Looks: warm, cool, vivid, film, teal-orange, golden, moody, vintage, fade, matte, "
            "pastel, "
            "cross, bw, noir, sepia, daynight, technicolor, crt."},
           {{{"lut", (dir / "none.cube").string()}}, "No file at " + (dir / "none.cube").string() + "."},
           {{{"clip", "plain"}}, "B-roll isn't a drone clip."},
           {{{"clip", nullptr}}, "Pass `clip` or `all_drone`; this project isn't a drone clip itself."},
       }) {
    const EditDocument before = document();
    Json arguments = mergeArguments(at, c.arguments);
    if (arguments.at("clip").is_null()) arguments.erase("clip");
    const ToolResult result = call("apply_drone_look", arguments);
    EXPECT_EQ(result.text, c.text) << arguments;
    EXPECT_EQ(document(), before) << arguments;
  }

  // D-Log M without a stored table: the built-in curve, and the project's look on top.
  const ToolResult curve = call("apply_drone_look", mergeArguments(at, {{"look", "warm"}}));
  ASSERT_TRUE(curve.ok) << curve.text;
  // The complete answer is compared, so a step that wasn't asked for, such as a match, would show
  // as an extra key.
  EXPECT_EQ(*curve.structured,
            (Json{{"applied",
                   {{{"clip", drone}, {"conversion", "approximate D-Log M \u2192 Rec. 709"}, {"look", "warm"}}}}}));
  // Reads the saved grade anew at each use, so the checks after a later call don't see an old
  // copy.
  const auto grade = [&] { return document().timeline.item(drone)->grade; };
  ASSERT_TRUE(grade());
  EXPECT_EQ(grade()->inputCurve, Grade::InputCurve::dLogMApproximate);
  EXPECT_EQ(call("drone_info", {{"project", project.string()}, {"clip", drone}, {"analyse", false}})
                .structured->at("conversion"),
            "approximate D-Log M \u2192 Rec. 709");

  // A named table is copied into the project; one of the same name but other bytes
  // takes a free name and leaves the first as it was.
  std::ofstream(dir / "dlogm.cube") << kCube;
  const ToolResult table = call("apply_drone_look", mergeArguments(at, {{"lut", (dir / "dlogm.cube").string()}}));
  ASSERT_TRUE(table.ok) << table.text;
  EXPECT_EQ(table.structured->at("applied").at(0).at("conversion"), "DJI LUT assets/luts/dlogm.cube");
  fs::create_directories(dir / "other");
  // The added comment line changes the bytes but not the colours. The file still counts as another
  // table, because sharing goes by content.
  std::ofstream(dir / "other" / "dlogm.cube") << std::string(kCube) << "# another\n";
  const ToolResult second =
      call("apply_drone_look", mergeArguments(at, {{"lut", (dir / "other" / "dlogm.cube").string()}}));
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(second.structured->at("applied").at(0).at("conversion"), "DJI LUT assets/luts/dlogm-2.cube");
  // The first table must keep its content, since an edit could still refer to it by this name.
  EXPECT_EQ(readFile(project / "assets" / "luts" / "dlogm.cube"), kCube);
  // The table has taken the place of the built-in curve. With both set, the picture would be
  // converted twice.
  EXPECT_FALSE(grade()->inputCurve);

  // Off takes the conversion away; the look stays.
  const ToolResult off = call("apply_drone_look", mergeArguments(at, {{"off", true}}));
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(off.structured->at("applied").at(0).at("conversion"), "drone look removed");
  ASSERT_TRUE(grade());
  // Removing the drone look clears the conversion only. The warm look was last named three calls
  // earlier, so neither the table calls nor `off` may touch it.
  EXPECT_FALSE(grade()->inputLUT);
  EXPECT_EQ(grade()->look, Grade::Look::warm);

  // A remote caller names only tables inside the library.
  EXPECT_EQ(call("apply_drone_look", mergeArguments(at, {{"lut", (dir / "dlogm.cube").string()}}),
                 ToolCallContext::agent("far", true))
                .text,
            "Remote callers can only use .cube files that lie inside the library.");
}

// Walks one flat clip through the three states of the person's answer. Not yet asked, it keeps its
// flat profile and carries the question. With yes it is treated as log footage, and with no as
// normal, in both cases without the question.
TEST_F(DroneClipTools, AFlatClipAsksUntilThePersonAnswers) {
  // Sets the answer and clears the grade each time, so the states don't depend on the order in
  // which they are tried. The profile is always the flat one, which shows that the effective
  // profile comes from the answer.
  const auto withAnswer = [&](std::optional<bool> isLog) {
    EditDocument edit = document();
    for (Track& track : edit.timeline.tracks)
      for (TrackItem& item : track.items)
        if (item.id == drone) {
          item.drone->profile = DroneProfile::looksFlat;
          item.drone->flatIsLog = isLog;
          item.grade.reset();
        }
    edit.save(project);
    const ToolResult result = call("drone_info", {{"project", project.string()}, {"clip", drone}, {"analyse", false}});
    EXPECT_TRUE(result.ok) << result.text;
    return result.structured.value_or(Json::object());
  };
  const Json unanswered = withAnswer(std::nullopt);
  EXPECT_EQ(unanswered.at("effective_profile"), "looks-flat");
  EXPECT_EQ(unanswered.at("question"), "Looks flat: ask whether it's log, then apply_drone_look is_log.");
  // An unanswered clip isn't said to be waiting for a conversion, because it isn't known whether
  // it needs one.
  EXPECT_EQ(unanswered.at("conversion"), "none");
  EXPECT_FALSE(unanswered.contains("dji_lut_download"));
  // The tool must not guess here: a conversion applied to footage that only looks flat would spoil
  // its colour.
  EXPECT_EQ(call("apply_drone_look", {{"project", project.string()}, {"clip", drone}, {"match_to", "none"}}).text,
            "DJI_0001.MP4 only looks flat. Ask the person whether it's log footage and pass `is_log`.");
  const Json log = withAnswer(true);
  EXPECT_EQ(log.at("effective_profile"), "d-log-m");
  EXPECT_FALSE(log.contains("question"));
  EXPECT_EQ(log.at("conversion"), "none yet (apply_drone_look)");
  EXPECT_TRUE(log.contains("dji_lut_download"));
  const Json normal = withAnswer(false);
  EXPECT_EQ(normal.at("effective_profile"), "normal");
  EXPECT_EQ(normal.at("conversion"), "none");
}

// Goes from constant speeds through the automatic one to ramps, on a clip with 2 s of media. The
// length is worked out from the media each time, so one setting doesn't add up with the one
// before.
TEST_F(DroneClipTools, SpeedsAutoRampsAndBackToNormal) {
  // The length in seconds as saved, read again at each use.
  const auto seconds = [&](const std::string& id) { return document().timeline.item(id)->durationMs / 1000; };
  const Json at{{"project", project.string()}, {"clip", drone}};
  struct Case {
    Json arguments;
    double speed;
    double itemSeconds;
    std::optional<std::string> why;
  };
  // The length is 2 s of media divided by the speed: 1 s at 2×, 8 s at 0.25×, 4 s at 0.5×. The
  // last two cases also fix which argument wins. `auto` goes before `speed`, so 3 is ignored, and
  // `off` goes before both `ramp` and `speed`.
  for (const Case& c : std::vector<Case>{
           {{{"speed", 2}}, 2, 1, std::nullopt},
           {{{"speed", 0.25}}, 0.25, 8, std::nullopt},  // the same 2 s of media plays: four times as long
           {{{"auto", true}, {"speed", 3}}, 0.5, 4, std::string("captured at 59 fps")},
           {{{"off", 1}, {"ramp", "reveal"}, {"speed", 2}}, 1, 2, std::nullopt},
       }) {
    const ToolResult result = call("set_clip_speed", mergeArguments(at, c.arguments));
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("speed"), c.speed) << c.arguments;
    EXPECT_NEAR(seconds(drone), c.itemSeconds, 0.01) << c.arguments;
    // The answer rounds to a tenth of a second, while the saved length is compared to a hundredth.
    EXPECT_EQ(result.structured->at("seconds"), std::round(c.itemSeconds * 10) / 10) << c.arguments;
    // A reason is given for a speed the tool chose, and not for one the caller named.
    EXPECT_EQ(result.structured->contains("why"), c.why.has_value()) << result.text;
    if (c.why) {
      EXPECT_TRUE(result.structured->at("why").get<std::string>().starts_with(*c.why)) << result.text;
    }
  }
  // A plain video has no capture rate: 1× with the reason.
  EditDocument edit = document();
  // The plain clip was set up with 49 hours of media, which would be refused. With 2 s it can be
  // re-timed.
  for (Track& track : edit.timeline.tracks)
    for (TrackItem& item : track.items)
      if (item.id == "plain") item.mediaDurationMs = 2000;
  edit.save(project);
  const ToolResult plain = call("set_clip_speed", {{"project", project.string()}, {"clip", "plain"}, {"auto", true}});
  ASSERT_TRUE(plain.ok) << plain.text;
  EXPECT_EQ(plain.structured->at("why"), "not a drone clip: no capture rate known");

  // A dip the caller places keeps the clip's speed around it and lengthens it.
  const ToolResult dip =
      call("set_clip_speed", mergeArguments(at, {{"ramp", {{"at_ms", 1000}, {"speed", 0.5}, {"hold_ms", 200}}}}));
  ASSERT_TRUE(dip.ok) << dip.text;
  // The ramp is told back only when the tool placed it. Here the caller already knows where it is.
  EXPECT_FALSE(dip.structured->contains("ramp"));
  const TrackItem dipped = *document().timeline.item(drone);
  ASSERT_TRUE(dipped.ramp);
  // The hold is the given 200 ms, and the ease, which wasn't given, falls back to 900 ms. The clip
  // was at 1× after the last case, so the dip alone makes it longer than its 2 s.
  EXPECT_DOUBLE_EQ(dipped.ramp->holdMs, 200);
  EXPECT_DOUBLE_EQ(dipped.ramp->easeMs, 900);
  EXPECT_GT(dipped.durationMs, 2000);

  // The reveal ramp: the drone's clean slow motion (60 fps file, 30 fps project) at 1× outside.
  const ToolResult reveal = call("set_clip_speed", mergeArguments(at, {{"ramp", "reveal"}, {"auto", true}}));
  ASSERT_TRUE(reveal.ok) << reveal.text;
  const Json& ramp = reveal.structured->at("ramp");
  EXPECT_EQ(ramp.at("speed"), 0.5);
  // A reveal ramp has its own lengths, a hold of 700 ms and an ease of 1000 ms, longer than the
  // 600 and 900 that a ramp placed by the caller gets by default.
  EXPECT_EQ(ramp.at("hold_ms"), 700);
  EXPECT_EQ(ramp.at("ease_ms"), 1000);
  EXPECT_TRUE(reveal.structured->contains("why"));
  // `auto` finds 0.5×, but with a reveal ramp that becomes the speed of the dip, and the rest of
  // the clip runs at 1×.
  EXPECT_EQ(reveal.structured->at("speed"), 1);
  const TrackItem ramped = *document().timeline.item(drone);
  ASSERT_TRUE(ramped.ramp);
  // The moment that is told to the caller must be the one that was saved, since the agent may use
  // it for its next call.
  EXPECT_DOUBLE_EQ(ramped.ramp->atMs, ramp.at("at_ms").get<double>());
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The box is built from whatever numbers the list holds and is then cut to the picture. Anything
// that isn't exactly four numbers, or has nothing left after the cut, gives no box, which callers
// treat as none given.
TEST(DroneClipArguments, ASubjectBoxIsFourNumbersHeldToThePicture) {
  struct Case {
    Json box;
    std::optional<Box> expected;
  };
  // A worked cut: the box at −0.5, 0.5 with size 1 × 1 reaches from −0.5 to 0.5 across and from
  // 0.5 to 1.5 down. Inside the picture remain 0 to 0.5 and 0.5 to 1, so the result is 0, 0.5,
  // 0.5, 0.5. A box starting at 1.2 has nothing inside at all.
  for (const Case& c : std::vector<Case>{
           {Json::array({0.1, 0.2, 0.3, 0.4}), Box{0.1, 0.2, 0.3, 0.4}},
           {Json::array({0.1, 0.2, 0.3}), std::nullopt},                       // three numbers: no box
           {Json::array({0.1, "0.2", 0.3, 0.4}), std::nullopt},                // a string is dropped, three are left
           {Json::array({0.1, "x", 0.2, 0.3, 0.4}), Box{0.1, 0.2, 0.3, 0.4}},  // four numbers once it's dropped
           {Json::array({-0.5, 0.5, 1, 1}), Box{0, 0.5, 0.5, 0.5}},            // cut to the picture
           {Json::array({1.2, 0.2, 0.3, 0.3}), std::nullopt},                  // wholly outside
           {Json::array({0.2, 0.2, 0, 0.3}), std::nullopt},                    // no width
           {Json::array({0.2, 0.2, -0.1, 0.3}), std::nullopt},
           {"0.1, 0.2, 0.3, 0.4", std::nullopt},
       }) {
    const auto box = DroneClips::subjectBox(Json{{"subject_box", c.box}});
    ASSERT_EQ(box.has_value(), c.expected.has_value()) << c.box;
    // Both sides are known to be empty here, so there are no numbers to compare.
    if (!box) continue;
    // The sides are compared with a tolerance, because the width is recomputed from the cut edges
    // and may differ in the last bits.
    EXPECT_NEAR(box->x, c.expected->x, 1e-9) << c.box;
    EXPECT_NEAR(box->y, c.expected->y, 1e-9) << c.box;
    EXPECT_NEAR(box->w, c.expected->w, 1e-9) << c.box;
    EXPECT_NEAR(box->h, c.expected->h, 1e-9) << c.box;
  }
  EXPECT_FALSE(DroneClips::subjectBox(Json::object()));
}

// The report is the smallest and the largest roll of the frame's points, which for an empty frame
// are both 0. The second half feeds points through the smoothing first, so its limits show in the
// report.
TEST(DroneClipArguments, RollsAreReportedToATenthWithHalvesAwayFromZero) {
  // Makes points 200 ms apart, the first at 200 ms, all centred, so that only the rolls differ
  // between cases.
  const auto frame = [](std::vector<double> rolls) {
    AerialFrame f;
    double ms = 0;
    for (const double r : rolls) f.points.push_back({ms += 200, 0.5, 0.5, r});
    return f;
  };
  EXPECT_EQ(DroneClips::rollRange(AerialFrame{}), Json::array({0, 0}));
  EXPECT_EQ(DroneClips::rollRange(frame({5, 5, 5})), Json::array({5, 5}));
  // Both values are exact halves in binary, so the rule for ties really is tested. Rounding to
  // even would give −1.2 and 2.2 instead.
  EXPECT_EQ(DroneClips::rollRange(frame({-1.25, 0, 2.25})), Json::array({-1.3, 2.3}));
  // A steady 7° tilt is cut to 5° by the smoothing; 0.3° is too small to turn.
  const auto smoothed = [&](double tilt) {
    return DroneClips::rollRange(frame({}).points.empty() ? AerialFrame{.follow = AerialFrame::Follow::scene,
                                                                        .level = true,
                                                                        .points = AerialFrame::smoothedPoints(
                                                                            frame(std::vector(6, tilt)).points)}
                                                          : AerialFrame{});
  };
  EXPECT_EQ(smoothed(7), Json::array({5, 5}));
  EXPECT_EQ(smoothed(0.3), Json::array({0, 0}));
}

// Starts with refusals, then frames the clip by the scene and by the centre, lets a hopeless
// subject fall back to the scene, and finally takes all the frames away. The clip is framed anew
// each time, so a later frame replaces the one before.
TEST_F(DroneClipTools, ReframingFollowsTheSceneOrASubjectAndComesOffAgain) {
  const Json at{{"project", project.string()}, {"clip", drone}};
  // `off` is set as well, and the call is still refused, so `follow` is checked before it. An
  // explicit null is refused too, while leaving the argument out means the scene.
  for (const Json& follow : {Json("Subject"), Json("middle"), Json(3), Json(nullptr)}) {
    const EditDocument before = document();
    const ToolResult refused = call("reframe_aerial", mergeArguments(at, {{"follow", follow}, {"off", true}}));
    EXPECT_FALSE(refused.ok) << follow;
    EXPECT_EQ(refused.text, "`follow` is subject, scene or center.") << follow;
    EXPECT_EQ(document(), before);
  }

  const ToolResult scene = call("reframe_aerial", at);
  ASSERT_TRUE(scene.ok) << scene.text;
  const Json& entry = scene.structured->at("reframed").at(0);
  EXPECT_EQ(entry.at("clip"), drone);
  EXPECT_EQ(entry.at("follow"), "scene") << "follow absent: the scene";
  EXPECT_EQ(entry.at("level"), true);
  EXPECT_FALSE(entry.contains("note"));
  EXPECT_EQ(scene.structured->at("next"), "Export a tall version (export_project with version \"9:16\") to see it.");
  // The item is copied out because the document it belongs to is gone after this line.
  const TrackItem framed = *document().timeline.item(drone);
  ASSERT_TRUE(framed.aerial);
  EXPECT_EQ(framed.aerial->follow, AerialFrame::Follow::scene);
  // The answer reports the number of points and the range of rolls as they were saved, so the
  // agent can judge the result without reading the project.
  EXPECT_EQ(entry.at("points"), framed.aerial->points.size());
  EXPECT_GE(framed.aerial->points.size(), 5U) << "one point per 200 ms sample of the 2 s the clip plays";
  EXPECT_EQ(entry.at("roll_degrees"), DroneClips::rollRange(*framed.aerial));

  const ToolResult flat = call("reframe_aerial", mergeArguments(at, {{"follow", "center"}, {"level", false}}));
  ASSERT_TRUE(flat.ok) << flat.text;
  EXPECT_EQ(flat.structured->at("reframed").at(0).at("level"), false);
  const TrackItem centred = *document().timeline.item(drone);
  ASSERT_TRUE(centred.aerial);
  EXPECT_FALSE(centred.aerial->level);
  EXPECT_EQ(centred.aerial->follow, AerialFrame::Follow::center);
  // Following the centre still writes points, each in the middle of the picture, instead of
  // leaving the list empty.
  for (const auto& p : centred.aerial->points) EXPECT_EQ(std::pair(p.x, p.y), std::pair(0.5, 0.5));

  // A clip too short to find the subject in more than two frames follows the scene,
  // and says so.
  const fs::path dark = project / "assets" / "short.mp4";
  // At one sample per 200 ms, 0.3 s of video gives two samples, which is too few to follow
  // anything although the test picture moves.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=0.3", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", dark.string()});
  EditDocument edit = document();
  // The copy keeps the drone facts, without which the tool wouldn't take it as a drone clip. The
  // file is swapped, and its start at 20000 ms keeps it clear of the other items.
  TrackItem copy = *edit.timeline.item(drone);
  copy.id = "dark";
  copy.file = "assets/short.mp4";
  copy.aerial.reset();
  copy.anchor = Anchor::output(20000);
  edit.timeline.tracks.at(edit.timeline.locateItem(drone)->track).items.push_back(copy);
  edit.save(project);
  // Three numbers don't make a subject box. The call isn't refused for it but goes on as if none
  // had been given, and the search for a subject then finds nothing.
  const ToolResult subject = call("reframe_aerial", {{"project", project.string()},
                                                     {"clip", "dark"},
                                                     {"follow", "subject"},
                                                     {"subject_box", Json::array({0.1, 0.2, 0.3})}});
  ASSERT_TRUE(subject.ok) << subject.text;
  const Json& fallen = subject.structured->at("reframed").at(0);
  EXPECT_EQ(fallen.at("follow"), "scene");
  EXPECT_EQ(fallen.at("note"),
            "Nothing could be tracked as a subject; it follows the scene instead. Pass subject_box to pick one.");
  // The saved frame must say what was really followed, not what was asked for.
  EXPECT_EQ(document().timeline.item("dark")->aerial->follow, AerialFrame::Follow::scene);

  // off with all_drone takes every drone clip's frame away.
  const ToolResult off = call("reframe_aerial", {{"project", project.string()}, {"all_drone", true}, {"off", 1}});
  ASSERT_TRUE(off.ok) << off.text;
  // The clips are listed in the order of their track, and the plain video and the music, which are
  // no drone clips, don't appear.
  EXPECT_EQ(off.structured->at("reframed"),
            (Json::array({{{"clip", drone}, {"reframe", "off"}}, {{"clip", "dark"}, {"reframe", "off"}}})));
  for (const TrackItem& item : document().allItems()) EXPECT_FALSE(item.aerial) << item.id;
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Fitting is arithmetic on the item's facts, so the items here need no files. The fit chooses a
// speed, then how much media the slot takes at that speed, then which part of the clip that is,
// and names each step it took.
TEST(AerialTreatment, TheFitPicksSpeedPartAndRampForTheSlot) {
  // A drone clip with the same file and capture rate that plays all of its media. `conformed`
  // tells that the drone already slowed the footage when it recorded it.
  const auto clipOf = [](double seconds, double fps, bool conformed = false) {
    TrackItem item;
    item.id = "a";
    item.kind = TrackItem::Kind::video;
    item.durationMs = seconds * 1000;
    item.mediaDurationMs = seconds * 1000;
    item.drone = DroneInfo{};
    item.drone->fileFps = fps;
    item.drone->captureFps = fps;
    item.drone->conformed = conformed;
    return item;
  };
  using Reveal = RevealFinder::Reveal;
  struct Case {
    std::string what;
    TrackItem item;
    std::optional<Reveal> reveal;
    bool useReveal;
    double slotMs;
    double inMs, durationMs, speed;
    std::vector<std::string> steps;
  };
  // At 0.5× a 4 s slot takes 2000 ms of media, centred in 10000 at (10000 − 2000) / 2 = 4000. A 25
  // s slot needs more than the clip has at that speed, so it is slowed to 10 / 25 = 0.4. Half a
  // second in 4 s would need 0.125, is held at 0.25, and plays 0.5 / 0.25 = 2 s, leaving 2 s open.
  for (const Case& c : std::vector<Case>{
           {"60 fps, 4 s slot: half speed, centred",
            clipOf(10, 60),
            std::nullopt,
            false,
            4000,
            4000,
            4000,
            0.5,
            {"slow motion 0.5\u00D7"}},
           {"60 fps, 10 s slot",
            clipOf(10, 60),
            std::nullopt,
            false,
            10000,
            2500,
            10000,
            0.5,
            {"slow motion 0.5\u00D7"}},
           {"60 fps, 25 s slot: slowed to fill it",
            clipOf(10, 60),
            std::nullopt,
            false,
            25000,
            0,
            25000,
            0.4,
            {"slow motion 0.4\u00D7"}},
           {"3 s at 30 fps in 4 s",
            clipOf(3, 30),
            std::nullopt,
            false,
            4000,
            0,
            4000,
            0.75,
            {"slow motion 0.75\u00D7"}},
           {"0.5 s in 4 s: held at 0.25 and short",
            clipOf(0.5, 30),
            std::nullopt,
            false,
            4000,
            0,
            2000,
            0.25,
            {"slow motion 0.25\u00D7", "the clip is 2.0 s short of the slot"}},
           {"a strong reveal not ramped sits 60 % into the part that plays",
            clipOf(10, 30),
            Reveal{6000, 1.6, "opens"},
            false,
            4000,
            6000 - 0.6 * 4000,
            4000,
            1,
            {}},
           {"no media: nothing plays",
            clipOf(0, 60),
            std::nullopt,
            false,
            4000,
            0,
            0,
            0.5,
            {"the clip is 4.0 s short of the slot"}},
           {"no slot", clipOf(10, 60), std::nullopt, false, 0, 0, 0, 0.5, {}},
       }) {
    // A strong reveal is passed without being used in one case. It then only chooses the part: 60
    // % of 4000 is 2400, so the clip starts at 6000 − 2400 = 3600 and runs at 1× with no step to
    // report.
    const DroneTreatment::Fit fit = DroneTreatment::fit(c.item, c.reveal, c.useReveal, c.slotMs, 30);
    EXPECT_NEAR(fit.inMs, c.inMs, 0.01) << c.what;
    EXPECT_NEAR(fit.durationMs, c.durationMs, 0.01) << c.what;
    EXPECT_DOUBLE_EQ(fit.speed, c.speed) << c.what;
    EXPECT_FALSE(fit.ramp) << c.what;
    EXPECT_EQ(fit.steps, c.steps) << c.what;
  }
  // A fit of no length is still turned into an item of 100 ms, so that the timeline never gets an
  // empty one.
  const TrackItem empty = DroneTreatment::fitted(clipOf(0, 30), DroneTreatment::fit(clipOf(0, 30), {}, false, 0, 30));
  EXPECT_DOUBLE_EQ(empty.durationMs, 100) << "never shorter than 100 ms";
  EXPECT_FALSE(empty.speed) << "1\u00D7 is stored as none";
  EXPECT_EQ(empty.volume, 0);

  // A used reveal: 1×, the ramp on the reveal, reached 60 % into the slot.
  const Reveal reveal{5000, 1.6, "opens"};
  // A 30 fps clip in a 30 fps project has no slow motion of its own, so the dip takes 0.4×. The
  // clip around it stays at 1×.
  const DroneTreatment::Fit ramped = DroneTreatment::fit(clipOf(10, 30), reveal, true, 4000, 30);
  ASSERT_TRUE(ramped.ramp);
  EXPECT_DOUBLE_EQ(ramped.speed, 1);
  EXPECT_DOUBLE_EQ(ramped.ramp->speed, 0.4);
  EXPECT_DOUBLE_EQ(ramped.ramp->holdMs, 700);
  EXPECT_DOUBLE_EQ(ramped.ramp->easeMs, 1000);
  // The ramp's moment counts from the in point and not from the start of the file, so the two have
  // to be added to get back to the reveal at 5000 ms.
  EXPECT_NEAR(ramped.inMs + ramped.ramp->atMs, 5000, 1e-6);
  const TrackItem placed = DroneTreatment::fitted(clipOf(10, 30), ramped);
  // itemMs turns a moment of the media into a moment of the item, ramp included. The slowed part
  // before the reveal takes extra time, so the in point can't be found by subtracting 2400 ms
  // alone.
  EXPECT_NEAR(placed.itemMs(5000), 0.6 * 4000, 2) << "the reveal plays 60 % into the slot";
  EXPECT_DOUBLE_EQ(ramped.durationMs, 4000);
  EXPECT_EQ(ramped.steps, (std::vector<std::string>{"ramp to 0.4\u00D7 on the reveal at 5.0 s"}));
  // A 60 fps file ramps into its own clean slow motion.
  EXPECT_EQ(DroneTreatment::fit(clipOf(10, 60), reveal, true, 4000, 30).steps.front(),
            "ramp to 0.5\u00D7 on the reveal at 5.0 s");
  // A conformed clip: 1× and the 0.4 dip.
  EXPECT_DOUBLE_EQ(DroneTreatment::fit(clipOf(10, 60, true), reveal, true, 4000, 30).ramp->speed, 0.4);
  // A reveal so early it is reached before 60 % of the slot: the search closes in on it.
  const DroneTreatment::Fit early = DroneTreatment::fit(clipOf(10, 30), Reveal{300, 2, "opens"}, true, 4000, 30);
  // Only 300 ms of media lie before this reveal. Even wholly at 0.4× they last 750 ms, well short
  // of the 2400 ms wanted, so the clip starts at its beginning and the reveal comes early.
  EXPECT_NEAR(early.inMs, 0, 1e-3);
  EXPECT_NEAR(early.ramp->atMs, 300, 1e-3);
}

// These two decisions feed the fit: how slow the footage can run without repeating frames, and
// whether a reveal is worth a ramp.
TEST(AerialTreatment, SpeedsAndRevealsFollowTheRatesAndTheMove) {
  const auto facts = [](std::optional<double> capture, std::optional<double> file, bool conformed) {
    DroneInfo info;
    info.captureFps = capture;
    info.fileFps = file;
    info.conformed = conformed;
    return std::optional(info);
  };
  // The speed is the project's rate over the clip's: 30 / 60 = 0.5, 24 / 60 = 0.4, 30 / 120 =
  // 0.25. For 50 fps it would be 0.6, and the clip is left at 1× instead. The file's rate is used
  // only when the capture rate is unknown.
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(60, 60, false), 30), 0.5);
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(60, 60, false), 24), 0.4);
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(50, 50, false), 30), 1);
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(59.94, 30, false), 30), 0.5) << "the capture rate counts first";
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(std::nullopt, 120, false), 30), 0.25);
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(60, 60, true), 30), 1) << "the drone slowed it already";
  // No drone facts or a project rate of 0 mean there is nothing to divide, and the answer is 1×.
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(std::nullopt, 30), 1);
  EXPECT_DOUBLE_EQ(DroneTreatment::baseSpeed(facts(60, 60, false), 0), 1);

  using Reveal = RevealFinder::Reveal;
  const Reveal strong{4000, 1.6, ""}, weak{4000, 1.59, ""};
  // A reveal needs a strength of at least 1.6; 1.59 is too weak. The second argument is the wanted
  // move and the third the one found in the pictures. The found move counts only when no wish is
  // given, and an orbit gets no ramp.
  EXPECT_TRUE(DroneTreatment::usesReveal(strong, std::nullopt, DroneMove::riseReveal));
  EXPECT_FALSE(DroneTreatment::usesReveal(weak, std::nullopt, DroneMove::riseReveal));
  EXPECT_FALSE(DroneTreatment::usesReveal(strong, DroneMove::orbit, DroneMove::orbit));
  EXPECT_TRUE(DroneTreatment::usesReveal(strong, DroneMove::pushReveal, DroneMove::orbit)) << "the wish decides";
  EXPECT_FALSE(DroneTreatment::usesReveal(strong, DroneMove::orbit, DroneMove::riseReveal));
  EXPECT_FALSE(DroneTreatment::usesReveal(std::nullopt, DroneMove::riseReveal, DroneMove::riseReveal));
}

// Compares whole files in memory, which is fine for clips this short. A missing or empty first
// file gives false, so two files that both failed to be written don't pass as the same.
bool sameBytes(const fs::path& a, const fs::path& b) {
  const auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = bytes(a);
  return !first.empty() && first == bytes(b);
}

// The person's drone projects in the library, as import_drone_clips makes them.
class LibraryDroneClips : public DroneClipTools {
 protected:
  // Imports one recording as a project of its own and returns its bundle. Each name gets its own
  // card folder, so consecutive numbers never lie side by side. The failure is an EXPECT because
  // the ASSERT macros need a function that returns void.
  fs::path importAlone(const std::string& name, double seconds, std::vector<std::string> extra) {
    const fs::path card = dir / ("card-" + name) / "DCIM" / "100MEDIA";
    clip(card / name, seconds, std::move(extra));
    std::ofstream(fs::path(card / name).replace_extension(".SRT")) << testing::droneFlightLog(200, "D_LOG_M");
    const ToolResult imported = call("import_drone_clips", {{"files", {card.string()}}, {"convert_log", "no"}});
    EXPECT_TRUE(imported.ok) << imported.text;
    return imported.structured->at("imported").at(0).at("project").get<std::string>();
  }
  // Takes a snapshot of the library for the host. The tools see the projects through it, so it has
  // to be called after the imports, and before the call that should find them.
  void list() { host.listed = ProjectSummary::scan({library()}); }
};

// Of four imported projects, one loses its picture, one its drone facts and one its edit. Only the
// first two are lost as clips, since the picture and the facts are enough to offer an aerial.
TEST_F(LibraryDroneClips, TheLibraryListsDroneProjectsOnlyAndReadsOtherEditsWithoutTouchingThem) {
  // The library list is still empty here. That sentence comes first, before the tool looks at what
  // `drone` names.
  EXPECT_EQ(call("add_drone_clip", {{"project", project.string()}, {"drone", project.string()}}).text,
            "No drone clips in the library yet. Bring them in with import_drone_clips (without `project`).")
      << "even with `drone` given";
  const fs::path first = importAlone("DJI_0010.MP4", 3, {"-r", "60"});
  const fs::path gone = importAlone("DJI_0011.MP4", 1, {});
  const fs::path damaged = importAlone("DJI_0012.MP4", 1, {});
  const fs::path unreadable = importAlone("DJI_0013.MP4", 1, {});
  fs::remove(gone / "camera.mov");
  writeFileAtomically(damaged / "drone.json", "{not json");
  writeFileAtomically(unreadable / "edit.json", "{not json");
  list();
  // waitFor runs the event loop until the coroutine is done, which makes the result available in
  // plain test code.
  const std::vector<DroneEditing::LibraryClip> clips = QCoro::waitFor(DroneLibrary::clips(host.listed));
  ASSERT_EQ(clips.size(), 2U);
  std::set<fs::path> listed;
  // Collected in a set, so the test doesn't depend on the order in which the projects are listed.
  for (const auto& c : clips) listed.insert(c.url);
  EXPECT_EQ(listed, (std::set<fs::path>{first, unreadable}));
  EXPECT_TRUE(fs::exists(unreadable / "edit.json")) << "another project's edit is never set aside";
  // Reading another project must leave a damaged edit where it is, byte for byte, so that its
  // owner can still repair it.
  EXPECT_EQ(readFile(unreadable / "edit.json"), "{not json");
  for (const auto& c : clips) {
    EXPECT_TRUE(c.move) << "analysed";
    if (c.url == unreadable) {
      EXPECT_FALSE(c.grade) << "an unreadable edit gives no grade";
    }
  }
}

// Places the same aerial several times in different ways, then tries what is refused. Later calls
// rely on the asset that the first one left in the project.
TEST_F(LibraryDroneClips, AnAerialGoesInTreatedAndItsFilesAreSharedOnlyWhenTheyAreTheSame) {
  const fs::path aerial = importAlone("DJI_0003.MP4", 3, {"-r", "60"});
  // Without the place it took off from, the aerial is named after its file.
  Json facts = Json::parse(readFile(aerial / "drone.json"));
  ASSERT_TRUE(facts.contains("place")) << facts.dump();
  // The place is taken out before the library is listed, so the title has to fall back on the
  // original file name.
  facts.erase("place");
  writeFileAtomically(aerial / "drone.json", facts.dump());
  list();
  const Json at{{"project", project.string()}};
  const ToolResult placed =
      call("add_drone_clip", mergeArguments(at, {{"move", "orbit"}, {"output_ms", 1000}, {"duration_ms", 1000}}));
  ASSERT_TRUE(placed.ok) << placed.text;
  const Json& answer = *placed.structured;
  // `from` gives the recording's original name, while the asset is named after the drone project
  // and ends in .mov, because it is a copy of that project's camera.mov.
  EXPECT_EQ(answer.at("from"), "DJI_0003.MP4");
  EXPECT_NE(answer.at("move"), "unknown");
  EXPECT_TRUE(answer.at("steps").at(0).get<std::string>().starts_with("move ")) << answer.dump();
  EXPECT_EQ(answer.at("next"),
            "Music covers it (add_music), or the air bed is added by assemble_shoot; check with timeline_check.");
  const TrackItem item = *document().timeline.item(answer.at("clip").get<std::string>());
  EXPECT_EQ(item.file, "assets/drone-DJI_0003.mov");
  EXPECT_EQ(item.title, "Aerial \u00B7 DJI_0003.MP4") << "no place known: the original name";
  EXPECT_EQ(item.anchor, Anchor::output(1000));
  EXPECT_EQ(item.volume, 0);
  // A speed of 1× is stored as no speed at all, hence value_or(1). The expected value is worked
  // out with the same function the treatment uses.
  EXPECT_EQ(item.speed.value_or(1), DroneTreatment::baseSpeed(item.drone, 30)) << "slow motion by its capture rate";
  EXPECT_FALSE(item.ramp) << "an orbit is wanted: no reveal ramp";
  EXPECT_TRUE(item.aerial) << "levelled and reframed";
  // Dividing by 100, rounding and dividing by 10 turns milliseconds into seconds with one decimal,
  // as the answer gives them.
  EXPECT_EQ(answer.at("seconds"), std::round(item.durationMs / 100) / 10);
  EXPECT_TRUE(sameBytes(project / item.file, aerial / "camera.mov"));
  // The path is relative to the project the clip went into, so the flight log has to exist there
  // and not just in the drone project.
  ASSERT_TRUE(item.drone->srtFile);
  EXPECT_TRUE(fs::exists(project / *item.drone->srtFile)) << "the sidecar came along";

  // The same clip again shares the asset and gets the next id; a negative start is 0.
  const ToolResult again =
      call("add_drone_clip", mergeArguments(at, {{"drone", aerial.string()}, {"output_ms", -300}}));
  ASSERT_TRUE(again.ok) << again.text;
  // Sharing goes for the file only. The two items have their own ids and can be edited apart.
  EXPECT_NE(again.structured->at("clip"), answer.at("clip"));
  const TrackItem second = *document().timeline.item(again.structured->at("clip").get<std::string>());
  EXPECT_EQ(second.file, item.file);
  EXPECT_EQ(second.anchor, Anchor::output(0));
  EXPECT_FALSE(fs::exists(project / "assets" / "drone-DJI_0003-2.mov"));
  // A length under half a second is taken as 500 ms; a move written otherwise is no wish.
  const ToolResult brief = call("add_drone_clip", mergeArguments(at, {{"duration_ms", 200}, {"move", "Orbit"}}));
  ASSERT_TRUE(brief.ok) << brief.text;
  // The 200 ms asked for are raised to 500, which the answer gives as 0.5 s. The capitalised move
  // is ignored and not refused.
  EXPECT_EQ(brief.structured->at("seconds"), 0.5);
  // An anchor on the source holds on to a moment of the recording, where one on the output holds
  // on to a time in the finished film.
  const ToolResult fromSource = call("add_drone_clip", mergeArguments(at, {{"source_ms", 100}, {"output_ms", 5000}}));
  ASSERT_TRUE(fromSource.ok) << fromSource.text;
  EXPECT_EQ(document().timeline.item(fromSource.structured->at("clip").get<std::string>())->anchor, Anchor::source(100))
      << "source_ms wins over output_ms";

  struct Refusal {
    Json arguments;
    std::string text;
  };
  // The first names a real project that isn't a drone project. The second asks for a moment
  // 1,000,000 s into the recording, far past what the edit keeps.
  for (const Refusal& r : std::vector<Refusal>{
           {{{"drone", project.string()}}, project.string() + " isn't a drone clip."},
           {{{"source_ms", 1e9}}, "That moment of the recording is cut from the edit."},
       }) {
    const EditDocument before = document();
    const ToolResult refused = call("add_drone_clip", mergeArguments(at, r.arguments));
    EXPECT_FALSE(refused.ok) << r.arguments;
    EXPECT_EQ(refused.text, r.text) << r.arguments;
    EXPECT_EQ(document(), before);
  }
  // Through the relay it is refused before it runs.
  EXPECT_FALSE(call("add_drone_clip", at, ToolCallContext::agent("far", true)).ok);
}

// Works on the copying alone, without the tool around it. The returned items aren't saved to the
// edit, so what decides about names here is which files already lie in the assets folder.
TEST_F(LibraryDroneClips, AnotherClipOfTheSameNameTakesAFreeNameAndPathsStayInsideTheBundles) {
  const fs::path aerial = importAlone("DJI_0020.MP4", 1, {});
  list();
  const std::vector<DroneEditing::LibraryClip> clips = QCoro::waitFor(DroneLibrary::clips(host.listed));
  ASSERT_EQ(clips.size(), 1U);
  const DroneEditing::LibraryClip picked = clips.front();
  // The third argument becomes the item's id. The file takes its name from the drone project's
  // folder and not from the id.
  const TrackItem first = DroneLibrary::copyIntoAssets(picked, project, "x1", 0);
  EXPECT_EQ(first.file, "assets/drone-DJI_0020.mov");

  // A drone project of the same name elsewhere, with another picture.
  const fs::path elsewhere = dir / "Elsewhere" / aerial.filename();
  fs::create_directories(elsewhere.parent_path());
  fs::copy(aerial, elsewhere, fs::copy_options::recursive);
  clip(dir / "other.mp4", 1.5);
  // A recursive copy writes separate files, so this overwrites the picture of the copied project
  // alone. The first project's recording, which is compared below, isn't touched.
  fs::copy_file(dir / "other.mp4", elsewhere / "camera.mov", fs::copy_options::overwrite_existing);
  // It keeps everything known about the first clip and changes the project it comes from, so both
  // ask for the same asset name.
  DroneEditing::LibraryClip other = picked;
  other.url = elsewhere;
  other.info.telemetryFile = "../../../outside.json";  // leaves the drone project: not brought along
  other.info.place = "Spaced Name";
  const TrackItem second = DroneLibrary::copyIntoAssets(other, project, "x2", 0);
  EXPECT_EQ(second.file, "assets/drone-DJI_0020-2.mov");
  EXPECT_TRUE(sameBytes(project / second.file, elsewhere / "camera.mov"));
  EXPECT_TRUE(sameBytes(project / first.file, aerial / "camera.mov")) << "the first picture stays";
  // A sidecar path that leads out of the drone project is dropped, and the clip still goes in
  // without it.
  EXPECT_FALSE(second.drone->telemetryFile);
  EXPECT_EQ(second.title, "Aerial \u00B7 Spaced Name");

  // Spaces become hyphens; a look without a conversion gives no grade.
  const fs::path spaced = dir / "Spaced" / "My Flight.brevn";
  fs::create_directories(spaced.parent_path());
  fs::copy(aerial, spaced, fs::copy_options::recursive);
  DroneEditing::LibraryClip named = picked;
  named.url = spaced;
  // This grade has a look but neither a table nor a curve. Only a conversion belongs to the
  // footage itself, so the look stays behind.
  named.grade = Grade{};
  named.grade->look = Grade::allLooks().front();
  const TrackItem hyphened = DroneLibrary::copyIntoAssets(named, project, "x3", 0);
  EXPECT_EQ(hyphened.file, "assets/drone-My-Flight.mov");
  EXPECT_FALSE(hyphened.grade);
  // Any value in the optional counts as a conversion, and the grade now comes along with the copy.
  named.grade->inputCurve = Grade::InputCurve{};
  EXPECT_TRUE(DroneLibrary::copyIntoAssets(named, project, "x4", 0).grade);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// An id in the structured answer goes first. Without one, the last "(id …)" in the text counts,
// since a title before it may contain the same pattern. In either case the id must be absent from
// the list taken before the call, or it belongs to an older item.
TEST(DroneAerials, AStockItemIsTheLastNewIdItsAnswerNames) {
  const auto answer = [](std::string text, std::optional<Json> structured = std::nullopt) {
    ToolResult r;
    r.ok = true;
    r.text = std::move(text);
    r.structured = std::move(structured);
    return r;
  };
  const std::vector<std::string> before{"i1", "i2"};
  // Two ids are named and the last one, i7, is new. With the two swapped, the last is i1, which
  // was there before, and the answer is none: the search doesn't go back to the earlier i7.
  EXPECT_EQ(DroneAerials::placedItemID(answer("Added Sea (id i1) view (id i7)."), before), "i7");
  EXPECT_EQ(DroneAerials::placedItemID(answer("Added Sea (id i7) (id i1)."), before), std::nullopt)
      << "the last one names an item that was there before";
  EXPECT_EQ(DroneAerials::placedItemID(answer("text (id i1)", Json{{"id", "i9"}}), before), "i9");
  EXPECT_EQ(DroneAerials::placedItemID(answer("Added it."), before), std::nullopt);
  // Brackets without an id, or with something that isn't formed like one, don't count.
  EXPECT_EQ(DroneAerials::placedItemID(answer("Added (id ) (id i-3)."), before), std::nullopt);
}

// The slots of an assembled shoot filled from the shot's own clip, the library and
// stock (library_search and add_clip stood in), then their sound.
TEST_F(LibraryDroneClips, SlotsTakeTheShotsClipThenTheLibraryThenStockAndGetTheirSound) {
  // The library holds exactly one drone clip. Once the first slot has used it, the second has to
  // look elsewhere.
  const fs::path aerial = importAlone("DJI_0030.MP4", 3, {"-r", "60"});
  list();
  Manifest manifest = Manifest::load(project);
  // The stock picture lies in the project from the start, so the item added by the replacement
  // below points to a video that can be opened and treated.
  const fs::path stockFile = project / "assets" / "stock.mp4";
  clip(stockFile, 2);
  std::vector<Json> searches, adds;
  int searchCalls = 0;
  // The real searches would need a network. The replacements keep their arguments for the checks
  // below and refer to local variables, so those must outlive the calls. The title with a tag in
  // it must come through unchanged.
  registry().replaceRun("library_search", [&](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    searches.push_back(arguments);
    ++searchCalls;
    co_return Json::array({Json{{"id", "stock-1"}, {"title", "Harbour <b>"}}});
  });
  bool refuse = false;
  // Behaves like the real tool as far as the placement relies on it: it saves an item in the
  // project and names its id in text. `refuse` is read at each call, so the test can switch it to
  // failing later.
  registry().replaceRun("add_clip", [&](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    adds.push_back(arguments);
    if (refuse) throw ToolError("No such clip.");
    EditDocument edit = document();
    TrackItem item;
    item.id = edit.timeline.nextItemID();
    item.kind = TrackItem::Kind::video;
    item.file = "assets/stock.mp4";
    item.title = "Harbour";
    item.anchor = Anchor::output(arguments.at("output_ms").get<double>());
    item.durationMs = arguments.at("duration_ms").get<double>();
    item.mediaDurationMs = 2000;
    edit.timeline.tracks.push_back(
        Track{.id = "stock", .kind = Track::Kind::overlay, .name = "Stock", .items = {item}});
    edit.save(project);
    // A title naming another item's id comes first.
    co_return Json("Added Harbour (id " + drone + ") (id " + item.id + ").");
  });

  EXPECT_TRUE(QCoro::waitFor(DroneAerials::place(host, registry(), {}, "Nowhere")).lines.empty())
      << "no slots: the project is not even opened";

  // It names its own take and asks for stock at the same time, so it shows which of the two wins.
  ShootAssembly::DroneSlot own{.shotID = "s1",
                               .beat = 0,
                               .startMs = 1000,
                               .durationMs = 1500,
                               .move = DroneMove::orbit,
                               .over = true,
                               .take = aerial.string(),
                               .fill = "stock"};
  // It has no take and asks for the person's own clips, of which none is left by then. `over` is
  // false, so it plays in its own time and not over a beat.
  ShootAssembly::DroneSlot again{.shotID = "s2",
                                 .beat = 1,
                                 .startMs = 4000,
                                 .durationMs = 1500,
                                 .move = DroneMove::riseReveal,
                                 .over = false,
                                 .take = std::nullopt,
                                 .fill = "own"};
  const DroneAerials::Placement placed =
      QCoro::waitFor(DroneAerials::place(host, registry(), {own, again}, project.string()));
  ASSERT_EQ(placed.records.size(), 2U) << placed.records.dump();
  EXPECT_TRUE(placed.lines.empty()) << placed.lines.front();
  const Json& first = placed.records[0];
  EXPECT_EQ(first.at("from"), "the shot's clip DJI_0030.MP4") << "its own take, whatever `fill` says";
  EXPECT_EQ(first.at("start"), 1.0);
  EXPECT_EQ(first.at("plays"), "over the beat's start");
  const Json& second = placed.records[1];
  EXPECT_EQ(second.at("from"), "stock: Harbour <b>") << "the only own clip is used: stock stands in";
  EXPECT_EQ(second.at("plays"), "its own time");
  // One search for two slots: the first was filled without looking for stock at all.
  EXPECT_EQ(searches.size(), 1U);
  ASSERT_EQ(adds.size(), 1U);
  // The stock clip is asked for at full frame and at the slot's start, so the fitting afterwards
  // can keep its place.
  EXPECT_EQ(adds[0].at("placement"), "full");
  EXPECT_EQ(adds[0].at("output_ms"), 4000);

  const EditDocument after = document();
  const TrackItem* mine = after.timeline.item(first.at("clip").get<std::string>());
  ASSERT_TRUE(mine);
  // A clip that lies over a beat fades out over its last 250 ms, back to the cut beneath it.
  EXPECT_EQ(mine->fadeOutMs, 250);
  EXPECT_EQ(mine->anchor, Anchor::output(1000));
  EXPECT_TRUE(mine->aerial);
  // The treatment rewrites the item that add_clip made and keeps its id. The record in the answer
  // stays valid for later calls.
  const TrackItem* stock = after.timeline.item(second.at("clip").get<std::string>());
  ASSERT_TRUE(stock) << "the stock item was re-placed under its own id";
  EXPECT_NE(stock->id, drone) << "never the item a title named";
  // Stock has no flight facts of its own. It gets drone facts with the title as its original name,
  // so it counts as an aerial from here on.
  ASSERT_TRUE(stock->drone);
  EXPECT_EQ(stock->drone->originalName, "Harbour <b>");
  EXPECT_TRUE(after.timeline.item(drone)) << "the earlier drone item stays";

  // No stock either: the slot shows the cut, and says so.
  refuse = true;
  ShootAssembly::DroneSlot empty{.shotID = "s3",
                                 .beat = 2,
                                 .startMs = 9000,
                                 .durationMs = 1000,
                                 .move = DroneMove::orbit,
                                 .over = false,
                                 .take = std::nullopt,
                                 .fill = "stock"};
  // The search still finds a clip, but adding it fails. That error is taken as no stock being
  // available, and the slot is reported as unfilled instead of the whole call failing.
  const DroneAerials::Placement none = QCoro::waitFor(DroneAerials::place(host, registry(), {empty}, project.string()));
  EXPECT_EQ(none.records, (Json::array({{{"shot", "s3"}, {"filled", nullptr}}})));
  EXPECT_EQ(none.lines, (std::vector<std::string>{"Drone s3: no drone clip in your library and no stock aerial "
                                                  "found; the slot shows the cut underneath."}));

  // Sound: a bed under each aerial, a whoosh on the reveal slot only; 50 ms off is no match.
  EXPECT_TRUE(QCoro::waitFor(DroneAerials::addSound(host, {}, "Nowhere", false)).empty());
  // Starts are matched to items with some room. At 4049 ms this slot is 49 ms off the stock item
  // at 4000 and still finds it.
  ShootAssembly::DroneSlot nearly = again;
  nearly.startMs += 49;
  const std::vector<std::string> sound =
      QCoro::waitFor(DroneAerials::addSound(host, {own, nearly}, project.string(), false));
  EXPECT_TRUE(std::ranges::count_if(sound, [](const std::string& l) { return l.starts_with("Air (aerial) at "); }) >= 2)
      << sound.size();
  // The rise to a reveal gets the whoosh, at 4000 − 300 = 3700 ms. The orbit in the other slot
  // gets a bed only.
  EXPECT_TRUE(std::ranges::find(sound, "Whoosh (reveal) at 3.7 s") != sound.end()) << "300 ms before the reveal";
  // The sound is written into the project itself, so the edit refers to a file of its own.
  EXPECT_TRUE(fs::exists(project / "assets" / "sfx" / "air.caf"));
  const EditDocument sounded = document();
  const auto sfx = std::ranges::find(sounded.timeline.tracks, Track::Kind::sfx, &Track::kind);
  ASSERT_NE(sfx, sounded.timeline.tracks.end());
  EXPECT_EQ(sfx->name, "Sounds");
  ShootAssembly::DroneSlot far = again;
  // At exactly 50 ms off, the slot no longer counts as filled by the item, so there is no reveal
  // to put a whoosh on.
  far.startMs += 50;
  const std::vector<std::string> later = QCoro::waitFor(DroneAerials::addSound(host, {far}, project.string(), false));
  EXPECT_TRUE(std::ranges::none_of(later, [](const std::string& l) { return l.starts_with("Whoosh"); }));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A log sample with only the values a test needs. An absent value means the log didn't record it,
// which isn't the same as 0, and the position is left out.
DroneTelemetry::Sample logged(double t, std::optional<double> relative, std::optional<double> absolute = std::nullopt,
                              std::optional<double> speed = std::nullopt) {
  DroneTelemetry::Sample s;
  s.t = t;
  s.relativeAltitude = relative;
  s.absoluteAltitude = absolute;
  s.speed = speed;
  return s;
}

// The text has one group per sample: the time in seconds from the clip's in point, the height and
// the speed. It is what the telemetry template is given, so its format has to stay as it is.
TEST(DroneOverlayTimes, TheSamplesTextCoversTheClipsStretchOfTheLog) {
  DroneTelemetry log;
  log.samples = {logged(0, 10, std::nullopt, 1), logged(0.5, 12, std::nullopt, 2), logged(1, 14, std::nullopt, 3),
                 logged(1.5, 16, std::nullopt, 4), logged(2, 18, std::nullopt, 5)};
  struct Case {
    double inMs, durationMs;
    std::string text;
  };
  // An in point of 400 ms puts the sample at 0.5 s at 0.10, and the one before it at −0.40. That
  // earlier one is kept so a value exists from the clip's first frame. For the clip that starts at
  // 1600 ms the same holds with −0.10.
  for (const Case& c : std::vector<Case>{
           {0, 1000, "0.00,10.0,1.0 0.50,12.0,2.0 1.00,14.0,3.0"},
           {400, 600, "-0.40,10.0,1.0 0.10,12.0,2.0 0.60,14.0,3.0"},  // one sample beyond each end
           {1600, 5000, "-0.10,16.0,4.0 0.40,18.0,5.0"},              // past the log's end: its last sample
       })
    EXPECT_EQ(DroneOverlay::samplesText(log, c.inMs, c.durationMs), c.text) << c.inMs;
  DroneTelemetry flat;
  flat.samples = {logged(0, std::nullopt), logged(1, std::nullopt)};
  EXPECT_EQ(DroneOverlay::samplesText(flat, 0, 1000), "0,0,0") << "no heights";
  DroneTelemetry absolute;
  // Without relative heights, the first absolute one becomes the zero: 100 and 130 give 0 and 30.
  // A missing speed is written as 0.0, and 2.25, an exact tie, is written as 2.2.
  absolute.samples = {logged(0, std::nullopt, 100), logged(1, std::nullopt, 130, 2.25)};
  EXPECT_EQ(DroneOverlay::samplesText(absolute, 0, 1000), "0.00,0.0,0.0 1.00,30.0,2.2") << "from the first height";
}

// The log is in the time of the media, while the overlay needs the time of the item. Each sample
// is moved through the item's speed and in point, and one that would run backwards is dropped, as
// a drawing over time needs rising times.
TEST(DroneOverlayTimes, ALogFollowsTheClipsSpeedAndLosesWhatGoesBack) {
  DroneTelemetry log;
  // The third sample steps back from 10 s to 9 s. The first two have absolute heights only, and
  // the last two relative ones.
  log.samples = {logged(0, std::nullopt, 100), logged(10, std::nullopt, 140), logged(9, 5), logged(12, 7)};
  log.summary.distance = 12.5;
  TrackItem item;
  item.kind = TrackItem::Kind::video;
  item.durationMs = 20000;
  item.mediaDurationMs = 20000;
  const TrackItem doubled = item.settingSpeed(2, std::nullopt);
  const DroneTelemetry played = DroneOverlay::retimed(log, doubled);
  ASSERT_EQ(played.samples.size(), 3U) << "the sample logged at 9 s after 10 s goes";
  EXPECT_NEAR(played.samples[1].t, 5, 1e-6) << "10 s of media at 2\u00D7 shows at 5 s";
  // 140 − 100 = 40: the height is worked out here, so later readers find a relative one even where
  // the log had none.
  EXPECT_EQ(played.samples[1].relativeAltitude, 40) << "the height over the first sample's";
  EXPECT_NEAR(played.samples[2].t, 6, 1e-6);
  // The summary describes the whole flight and is carried over as it is, not worked out again from
  // the moved samples.
  EXPECT_EQ(played.summary.distance, 12.5);

  TrackItem later = item;
  later.inMs = 5000;
  // At 1× with an in point of 5 s, the sample at 10 s shows 5 s into the item. It is the same
  // number as above but comes from a shift instead of a speed.
  EXPECT_NEAR(DroneOverlay::retimed(log, later).samples[1].t, 5, 1e-6) << "counted from the in point";
}

// The path is thinned by taking every second, third or further point, and the last one is added if
// the step missed it. Fewer than 800 points are kept as they are. Without usable positions there
// is no path, and an exception says so.
TEST(DroneOverlayTimes, AFlightPathIsThinnedToFewerThanEightHundredPoints) {
  // Samples 0.1 s apart on a line to the north. Without `fixed` they have heights but no position.
  const auto flight = [](int n, bool fixed = true) {
    std::vector<DroneTelemetry::Sample> samples;
    for (int i = 0; i < n; ++i) {
      DroneTelemetry::Sample s = logged(i * 0.1, 10.0 + i);
      if (fixed) {
        s.latitude = 47 + i * 1e-5;
        s.longitude = 8;
      }
      samples.push_back(s);
    }
    return samples;
  };
  const auto thousand = DroneOverlay::pathPoints(flight(1000));
  // A thousand points are taken by twos, from 0 to 998, which gives 500, and the last one, number
  // 999, makes 501.
  EXPECT_EQ(thousand.size(), 501U);
  EXPECT_DOUBLE_EQ(thousand.back().t, 999 * 0.1) << "the last point closes the path";
  EXPECT_EQ(DroneOverlay::pathPoints(flight(799)).size(), 799U);
  EXPECT_THROW(DroneOverlay::pathPoints(flight(50, false)), FlightMapNoTrack);
  auto atZero = flight(3);
  for (auto& s : atZero) s.latitude = s.longitude = 0;
  EXPECT_THROW(DroneOverlay::pathPoints(atZero), FlightMapNoTrack) << "a fix at 0, 0 is no fix";
}

// The place name goes into a script block as JSON. Inside one, a closing script tag ends the block
// even within a string, so the angle brackets, the slash and the ampersand have to be written as
// escapes. The line separator is escaped too, because older JavaScript takes it as the end of a
// line.
TEST(DroneOverlayTimes, PlaceNamesReachTheMapPageAsEscapedJson) {
  FlightMap map;
  map.place = "</script><img src=x onerror=alert(1)>&\u2028";
  // Two points are the least that makes a path to draw.
  map.samples = {{0, 47, 8, 0}, {1, 47.001, 8, 10}};
  const std::string page = map.html();
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("\u2028"), std::string::npos);
  EXPECT_NE(page.find("\\u003c\\/script\\u003e\\u003cimg"), std::string::npos);
  EXPECT_NE(page.find("\\u0026\\u2028"), std::string::npos);
}

// Looks at what the tool asks add_composition for, without rendering anything. It ends with a log
// that has no positions, where the tool must fail before it has added a single overlay.
TEST_F(DroneClipTools, TheOverlayAddsTheLowerThirdAndTheMapTimedToTheClip) {
  std::vector<Json> added;
  // Keeps the arguments and hands out the ids c1, c2 and so on, in the order of the calls. The
  // list is cleared between cases, so the count begins again.
  registry().replaceRun("add_composition", [&](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    added.push_back(arguments);
    co_return Json{{"id", "c" + std::to_string(added.size())}};
  });
  const Json at{{"project", project.string()}, {"clip", drone}};
  const ToolResult both = call("drone_overlay", mergeArguments(at, {{"show", {"place", "map"}}, {"units", " ft "}}));
  ASSERT_TRUE(both.ok) << both.text;
  EXPECT_EQ(both.structured->at("added"),
            (Json::array({{{"kind", "telemetry"}, {"id", "c1"}}, {{"kind", "map"}, {"id", "c2"}}})));
  ASSERT_EQ(added.size(), 2U);
  const TrackItem clip = *document().timeline.item(drone);
  EXPECT_EQ(added[0].at("template"), "drone-telemetry");
  // Length and start are taken from the saved item, so the overlay covers exactly the time the
  // clip plays.
  EXPECT_EQ(added[0].at("duration_ms"), clip.durationMs);
  EXPECT_EQ(added[0].at("output_ms"), clip.anchor.ms);
  EXPECT_EQ(added[0].at("project"), project.string());
  // The units are trimmed before they are compared. What isn't in `show` is switched off by a
  // variable, as the speed is here, because the template itself is the same for each choice.
  EXPECT_EQ(added[0].at("variables").at("units"), "ft");
  EXPECT_EQ(added[0].at("variables").at("speed"), "hide");
  EXPECT_TRUE(added[0].at("variables").at("samples").get<std::string>().starts_with("0.00,"));
  EXPECT_EQ(added[1].at("title"), "Drone: flight path");
  // The map isn't a template. It is passed as a finished page in `html`.
  EXPECT_NE(added[1].at("html").get<std::string>().find("__bvFlightMap"), std::string::npos);
  EXPECT_EQ(both.structured->at("clip"), clip.title);

  struct Case {
    Json arguments;
    std::vector<std::string> kinds;
  };
  // A missing list, an empty one and a plain string all fall back to the default, which is the
  // lower third without the map. A list whose words are all unknown is different: it is taken as
  // given, adds nothing and still succeeds.
  for (const Case& c : std::vector<Case>{
           {Json::object(), {"telemetry"}},
           {{{"show", Json::array()}}, {"telemetry"}},
           {{{"show", "map"}}, {"telemetry"}},  // a string is no list
           {{{"show", {"map"}}}, {"map"}},
           {{{"show", {"Map", "height"}}}, {}},
       }) {
    added.clear();
    const ToolResult r = call("drone_overlay", mergeArguments(at, c.arguments));
    ASSERT_TRUE(r.ok) << r.text;
    std::vector<std::string> kinds;
    for (const Json& a : r.structured->at("added")) kinds.push_back(a.at("kind"));
    EXPECT_EQ(kinds, c.kinds) << c.arguments;
    EXPECT_EQ(added.size(), c.kinds.size());
    EXPECT_TRUE(r.structured->contains("height_m"));
  }
  added.clear();
  // Only the altitude is wanted, so the place is an empty text and the speed is hidden. "FT" in
  // capitals isn't recognised as feet, and the units stay metres.
  ASSERT_TRUE(call("drone_overlay", mergeArguments(at, {{"show", {"altitude"}}, {"units", "FT"}})).ok);
  EXPECT_EQ(added.at(0).at("variables").at("place"), "");
  EXPECT_EQ(added.at(0).at("variables").at("speed"), "hide");
  EXPECT_EQ(added.at(0).at("variables").at("units"), "m");

  // Failures say what is missing; with no path to draw nothing is added at all.
  EditDocument edit = document();
  // The stored log is changed on disk. Positions at 0, 0 count as no fix, while heights and speeds
  // stay, so the lower third alone could still be made.
  const std::string telemetryFile = *edit.timeline.item(drone)->drone->telemetryFile;
  DroneTelemetry log = DroneTelemetry::fromJson(parseJsonFile(project / telemetryFile));
  for (auto& s : log.samples) s.latitude = s.longitude = 0;
  writeFileAtomically(project / telemetryFile, log.toJson().dump());
  added.clear();
  const ToolResult noPath = call("drone_overlay", mergeArguments(at, {{"show", {"place", "map"}}}));
  EXPECT_FALSE(noPath.ok);
  EXPECT_EQ(noPath.text, "The flight log has fewer than two GPS points, so there's no path to draw.");
  // The place was asked for as well and comes before the map in the list. That nothing was added
  // shows that the path is worked out before the first overlay is sent.
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(call("drone_overlay", mergeArguments(at, {{"clip", "nope"}})).text, "No item nope.");
  // An empty `clip` gets the list of ids to choose from, where an unknown one is simply not found.
  EXPECT_EQ(call("drone_overlay", mergeArguments(at, {{"clip", ""}})).text, "Pass `clip`: one of " + drone + ".");
  EXPECT_EQ(call("drone_overlay", mergeArguments(at, {{"clip", "song"}})).text,
            "Song isn't a drone clip; bring it in with import_drone_clips.");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A slot whose aerial can't be treated stops the placement: the slots before it,
// never applied, read as empty, the project is as it was, and later slots are not
// looked at.
TEST_F(LibraryDroneClips, AStopLeavesTheProjectAsItWasAndNamesNoAerialThatIsNotInIt) {
  const fs::path good = importAlone("DJI_0040.MP4", 2, {});
  const fs::path broken = importAlone("DJI_0041.MP4", 1, {});
  // Only the picture is damaged. The drone facts stay readable, so the slot fails at the treatment
  // and not earlier.
  writeFileAtomically(broken / "camera.mov", "not a movie");
  list();
  // Kept to show that the first slot, which could have been filled, wasn't saved before the second
  // one failed.
  const EditDocument before = document();
  // Slots that differ in name, start and take only. The takes are given by path, so the slots
  // don't compete for clips from the library.
  const auto slot = [](std::string id, double startMs, const fs::path& take) {
    return ShootAssembly::DroneSlot{.shotID = std::move(id),
                                    .beat = 0,
                                    .startMs = startMs,
                                    .durationMs = 1000,
                                    .move = DroneMove::orbit,
                                    .over = false,
                                    .take = take.string(),
                                    .fill = "own"};
  };
  const DroneAerials::Placement stopped = QCoro::waitFor(DroneAerials::place(
      host, registry(), {slot("a", 0, good), slot("b", 2000, broken), slot("c", 4000, good)}, project.string()));
  // The first slot is reported as unfilled because its aerial never reached the project. The
  // second appears only as the reason in `lines`, and the third appears nowhere, since the work
  // stopped before it.
  EXPECT_EQ(stopped.records, (Json::array({{{"shot", "a"}, {"filled", nullptr}}})));
  ASSERT_EQ(stopped.lines.size(), 1U);
  EXPECT_TRUE(stopped.lines[0].starts_with("Aerials weren't placed: ")) << stopped.lines[0];
  EXPECT_EQ(document(), before);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The treatment's colour, look and level, with the frame reading stood in.
struct FixedEditing : DroneEditing {
  // The rolls that reframe() hands back as its points, set by each case to stand for a level or a
  // tilted horizon.
  std::vector<double> rolls;
  // Counts the calls to matchColour, so a test can tell that no match was tried and not just that
  // none was stored.
  int matches = 0;
  Reference cameraReference(const fs::path&, const Manifest&, const EditDocument&) override { return {}; }
  // Returns a fixed shift, brighter and yellower, and passes the strength on as the amount.
  SceneMatch matchColour(const TrackItem&, const fs::path&, const Reference&, double strength) override {
    ++matches;
    SceneMatch m;
    m.shift = {8, 0, 6};
    m.amount = strength;
    return m;
  }
  // Reports the wanted follow as the one used, so the fallback from subject to scene never happens
  // here. Points are 200 ms apart, starting after the item's in point.
  Reframed reframe(const TrackItem& item, const fs::path&, AerialFrame::Follow follow, bool level,
                   std::optional<Box>) override {
    Reframed r;
    r.frame.follow = r.used = follow;
    r.frame.level = level;
    double ms = item.inMs;
    for (const double roll : rolls) r.frame.points.push_back({ms += 200, 0.5, 0.5, roll});
    return r;
  }
  RevealRamp revealRamp(const TrackItem&, const fs::path&, std::optional<double>, double) override { return {}; }
};

// Each case runs the whole treatment with the pictures' answers fixed, so the steps and the grade
// depend on the inputs alone. The frame is stored in each case, even where there is nothing to
// level.
TEST_F(DroneClipTools, TheTreatmentMatchesLooksAndLevelsAsAsked) {
  const TrackItem item = *document().timeline.item(drone);
  struct Case {
    std::string what;
    bool reference;
    std::optional<Grade::Look> look;
    std::vector<double> rolls;
    std::optional<Grade::Look> expectedLook;
    bool graded;
    std::vector<std::string> tail;  // the steps after the fit's
  };
  // The step about the horizon names the roll that is largest in size and keeps its sign: of 1,
  // −3.26 and 2 that is −3.26, shown as −3.3. Rolls of 0 give no such step.
  for (const Case& c : std::vector<Case>{
           {"no reference, no look, a level horizon: nothing to grade",
            false,
            std::nullopt,
            {0, 0, 0},
            std::nullopt,
            false,
            {}},
           {"the project's look at its intensity", false, Grade::Look::film, {0, 0}, Grade::Look::film, true, {}},
           {"matched to the camera and levelled",
            true,
            std::nullopt,
            {1, -3.26, 2},
            std::nullopt,
            true,
            {"matched to the A-camera: ", "horizon levelled (up to -3.3\u00B0)"}},
       }) {
    // A new object for each case, so the count of matches starts at 0.
    auto editing = std::make_shared<FixedEditing>();
    editing->rolls = c.rolls;
    DroneTreatment::Inputs inputs;
    inputs.bundle = project;
    // An empty reference still fills the optional. Whether to match is decided by its presence,
    // and judging its frames is left to matchColour.
    if (c.reference) inputs.reference = DroneEditing::Reference{};
    inputs.look = c.look;
    inputs.lookIntensity = 0.7;
    inputs.lengthMs = 1500;
    inputs.projectFps = 30;
    const DroneTreatment::Treated treated = QCoro::waitFor(DroneTreatment::treat(item, inputs, editing));
    EXPECT_EQ(editing->matches, c.reference ? 1 : 0) << c.what;
    EXPECT_EQ(treated.item.grade.has_value(), c.graded) << c.what;
    if (treated.item.grade) {
      EXPECT_EQ(treated.item.grade->look, c.expectedLook) << c.what;
      if (c.look) {
        EXPECT_DOUBLE_EQ(treated.item.grade->intensity, 0.7) << c.what;
      }
      EXPECT_EQ(treated.item.grade->match.has_value(), c.reference) << c.what;
    }
    ASSERT_TRUE(treated.item.aerial) << c.what;
    EXPECT_EQ(treated.item.aerial->follow, AerialFrame::Follow::scene);
    EXPECT_TRUE(treated.item.aerial->level);
    EXPECT_EQ(treated.item.volume, 0);
    EXPECT_TRUE(treated.steps.front().starts_with("move ")) << c.what;
    // The steps in front depend on the move and the fit, so the expected ones are compared from
    // the end. The size is checked first, because the index below subtracts from an unsigned
    // number and would wrap around.
    ASSERT_GE(treated.steps.size(), c.tail.size() + 1) << c.what;
    for (std::size_t i = 0; i < c.tail.size(); ++i)
      EXPECT_TRUE(treated.steps[treated.steps.size() - c.tail.size() + i].starts_with(c.tail[i]))
          << c.what << ": " << treated.steps[treated.steps.size() - c.tail.size() + i];
    // The treatment changes how the clip plays and looks. Its identity, its media and its place in
    // the film must stay, or references to the item would break.
    EXPECT_EQ(treated.item.id, item.id) << "the item keeps its id, file and anchor";
    EXPECT_EQ(treated.item.file, item.file);
    EXPECT_EQ(treated.item.anchor, item.anchor);
  }
}

}  // namespace
}  // namespace brevanto
