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

namespace brevanto {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCube = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

class DroneTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  }
  void TearDown() override {
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
  }
  fs::path clip(const fs::path& file, double seconds, std::vector<std::string> extra = {}) {
    fs::create_directories(file.parent_path());
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=" + std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
    testing::ffmpeg(args);
    return file;
  }
  fs::path library() const { return dir / "Videos" / "Brevanto"; }
  fs::path tables() const { return dir / "data" / "Brevanto" / "DroneLUTs"; }
};

TEST_F(DroneTools, ACardBecomesOneProjectPerRecording) {
  const fs::path card = dir / "card" / "DCIM" / "100MEDIA";
  clip(card / "DJI_0001.MP4", 1);
  clip(card / "DJI_0002.MP4", 0.5);
  const fs::path logged =
      clip(dir / "card" / "DCIM" / "101MEDIA" / "DJI_0005.MP4", 1,
           {"-metadata", "make=DJI", "-metadata", "model=DJI Mini 4 Pro", "-movflags", "use_metadata_tags"});
  std::ofstream(logged.parent_path() / "DJI_0005.SRT") << testing::droneFlightLog(30, "D_LOG_M");
  clip(card / "HLG.MOV", 0.5, {"-color_trc", "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", (card / "SOUND.MP4").string()});
  std::ofstream(dir / "mini4.cube") << kCube;
  const ToolResult stored =
      call("set_drone_lut", {{"file", (dir / "mini4.cube").string()}, {"model", "DJI Mini 4 Pro"}});
  ASSERT_TRUE(stored.ok) << stored.text;
  EXPECT_TRUE(fs::exists(tables() / "dji-mini-4-pro.cube"));

  const ToolResult result =
      call("import_drone_clips", {{"files", {(dir / "card").string()}}, {"split_by", 1}, {"convert_log", "auto"}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& imported = result.structured->at("imported");
  ASSERT_EQ(imported.size(), 3U) << imported.dump();
  EXPECT_EQ(imported[0], (Json{{"file", "DJI_0001.MP4"},
                               {"project", (library() / "DJI_0001.brevn").string()},
                               {"parts", 2},
                               {"seconds", 1.5},
                               {"profile", "normal"},
                               {"rec709", false},
                               {"lut", false}}))
      << "split parts joined into one project";
  EXPECT_EQ(imported[1].at("file"), "DJI_0005.MP4");
  EXPECT_EQ(imported[1].at("profile"), "d-log-m");
  EXPECT_EQ(imported[1].at("rec709"), true);
  EXPECT_EQ(imported[1].at("lut"), true) << "the model's stored table";
  EXPECT_EQ(imported[2].at("file"), "HLG.MOV");
  EXPECT_EQ(imported[2].at("rec709"), false) << "HLG footage never gets the log look";

  const Json drone = Json::parse(readFile(library() / "DJI_0005.brevn" / "drone.json"));
  EXPECT_EQ(drone.at("model"), "DJI Mini 4 Pro");
  EXPECT_EQ(drone.at("srtFile"), "assets/drone/drone-DJI_0005.srt");
  const Json edit = Json::parse(readFile(library() / "DJI_0005.brevn" / "edit.json"));
  EXPECT_EQ(edit.at("grade").at("inputLUT"), "assets/luts/dji-mini-4-pro.cube");
  EXPECT_EQ(edit.at("bubble").at("mirrored"), false);
  EXPECT_EQ(Json::parse(readFile(library() / "DJI_0001.brevn" / "drone.json")).at("parts"), 2);
  EXPECT_EQ(host.refreshes, 1);
  for (const auto& e : fs::directory_iterator(library()))
    EXPECT_EQ(e.path().extension(), ".brevn") << "no work file left: " << e.path();

  // "no" keeps even log footage as it is; join_parts false keeps every file a clip.
  fs::remove_all(library());
  const ToolResult apart = call(
      "import_drone_clips",
      {{"files", {card.string(), logged.string()}}, {"split_by", 1}, {"join_parts", false}, {"convert_log", "no"}});
  ASSERT_TRUE(apart.ok) << apart.text;
  std::vector<std::string> files;
  for (const Json& i : apart.structured->at("imported")) {
    files.push_back(i.at("file"));
    EXPECT_EQ(i.at("rec709"), false) << i.dump();
  }
  EXPECT_EQ(files, (std::vector<std::string>{"DJI_0001.MP4", "DJI_0002.MP4", "DJI_0005.MP4", "HLG.MOV"}));
}

TEST_F(DroneTools, AFlatLookFollowsThePersonsAnswer) {
  const fs::path flat =
      clip(dir / "in" / "FLAT.mp4", 1, {"-vf", "lutyuv=y=64+val/2:u=128+(val-128)/5:v=128+(val-128)/5"});
  {
    const auto settings = Settings::standard();
    DroneColor::FlatAnswers(*settings).set(std::nullopt, true);
  }
  const ToolResult result = call("import_drone_clips", {{"files", {flat.string()}}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& made = result.structured->at("imported").at(0);
  EXPECT_EQ(made.at("profile"), "looks-flat");
  EXPECT_EQ(made.at("rec709"), true) << "called log before";
  EXPECT_EQ(made.at("lut"), false) << "no table stored: the built-in curve";
  const fs::path bundle = made.at("project").get<std::string>();
  EXPECT_EQ(Json::parse(readFile(bundle / "drone.json")).at("flatIsLog"), true);
  EXPECT_EQ(Json::parse(readFile(bundle / "edit.json")).at("grade").at("inputCurve"), "d-log-m-approx");
}

TEST_F(DroneTools, RefusalsSayWhy) {
  clip(dir / "in" / "DJI_0001.MP4", 0.5);
  fs::create_directories(dir / "empty");
  struct Case {
    Json arguments;
    std::string text;
  };
  const std::string in = (dir / "in").string();
  for (const Case& c : std::vector<Case>{
           {Json::object(), "import_drone_clips needs files."},
           {{{"files", Json::array()}}, "Pass `files`: absolute paths of drone videos, or of a card or folder."},
           {{{"files", {"in/DJI_0001.MP4"}}}, "`files` takes absolute paths; in/DJI_0001.MP4 isn't one."},
           {{{"files", {(dir / "gone.MP4").string()}}}, "gone.MP4 isn't there."},
           {{{"files", {(dir / "empty").string()}}}, "No video Brevanto can read is among those files."},
           {{{"files", {in}}, {"convert_log", "maybe"}},
            "import_drone_clips needs `convert_log` as one of yes, no, auto, not \"maybe\"."},
           {{{"files", {in}}, {"split_by", 0}},
            "`split_by` is the size in bytes at which the drone splits files, at least 1."},
       }) {
    const ToolResult result = call("import_drone_clips", c.arguments);
    EXPECT_FALSE(result.ok) << c.arguments;
    EXPECT_EQ(result.text, c.text) << c.arguments;
  }
  EXPECT_FALSE(fs::exists(library()));
  EXPECT_EQ(host.refreshes, 0);
}

TEST_F(DroneTools, TablesAreCheckedBeforeTheyReplaceOne) {
  std::ofstream(dir / "good.cube") << kCube;
  std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
  const ToolResult any = call("set_drone_lut", {{"file", (dir / "good.cube").string()}});
  ASSERT_TRUE(any.ok) << any.text;
  EXPECT_EQ(any.structured->at("key"), "any-drone");
  EXPECT_EQ(any.structured->at("stored"), (tables() / "any-drone.cube").string());

  const ToolResult bad = call("set_drone_lut", {{"file", (dir / "bad.cube").string()}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.text.starts_with("Couldn't store bad.cube: ")) << bad.text;
  EXPECT_EQ(readFile(tables() / "any-drone.cube"), kCube) << "the stored table stays";

  // The stored table given again is the same file: nothing is lost.
  const ToolResult same = call("set_drone_lut", {{"file", (tables() / "any-drone.cube").string()}});
  EXPECT_TRUE(same.ok) << same.text;
  EXPECT_EQ(readFile(tables() / "any-drone.cube"), kCube);
  for (const Json& arguments : {Json::object(), Json{{"file", "good.cube"}}})
    EXPECT_FALSE(call("set_drone_lut", arguments).ok) << arguments;
  EXPECT_FALSE(call("set_drone_lut", {{"file", (dir / "missing.cube").string()}}).ok);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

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

TEST_F(DroneTools, ClipsGoIntoAProjectOneAfterAnotherFullFrame) {
  const fs::path project = demo();
  const EditDocument before = EditDocument::load(project, Manifest::load(project));
  const fs::path first = clip(dir / "cardA" / "DJI_0001.MP4", 1);
  std::ofstream(dir / "cardA" / "DJI_0001.SRT") << testing::droneFlightLog(30, "D_LOG_M");
  const fs::path second = clip(dir / "cardA" / "DJI_0002.MP4", 0.5);
  const fs::path other = clip(dir / "cardB" / "DJI_0001.MP4", 0.5, {"-vf", "negate"});

  const ToolResult result = call("import_drone_clips", {{"files", {first.string(), second.string()}},
                                                        {"project", project.string()},
                                                        {"convert_log", "auto"},
                                                        {"output_ms", 1000}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& imported = result.structured->at("imported");
  ASSERT_EQ(imported.size(), 2U) << imported.dump();
  EXPECT_EQ(imported[0].at("media"), "assets/drone-DJI_0001.mp4");
  EXPECT_EQ(imported[0].at("rec709"), true) << "the flight log says D-Log M";
  EXPECT_EQ(imported[1].at("media"), "assets/drone-DJI_0002.mp4");
  EXPECT_FALSE(fs::exists(dir / "Videos" / "Brevanto" / "DJI_0001.brevn")) << "no project of its own";

  const EditDocument after = EditDocument::load(project, Manifest::load(project));
  EXPECT_EQ(after.timeline.segments, before.timeline.segments) << "the recording's own cut is untouched";
  const TrackItem* a = after.timeline.item(imported[0].at("clip").get<std::string>());
  const TrackItem* b = after.timeline.item(imported[1].at("clip").get<std::string>());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->anchor, Anchor::output(1000));
  EXPECT_DOUBLE_EQ(a->durationMs, 1000);
  EXPECT_EQ(b->anchor, Anchor::output(2000)) << "the next starts where the first ends";
  EXPECT_EQ(a->box, Box::full());
  EXPECT_EQ(a->fit, TrackItem::Fit::cover);
  EXPECT_DOUBLE_EQ(a->volume, 0);
  EXPECT_EQ(a->title, "DJI_0001");
  ASSERT_TRUE(a->drone && a->grade);
  EXPECT_EQ(a->drone->profile, DroneProfile::dLogM);
  EXPECT_EQ(a->grade->inputCurve, Grade::InputCurve::dLogMApproximate);
  EXPECT_FALSE(b->grade) << "normal colour gets no look";

  // Another drone's clip of the same name keeps the first one's media; a negative
  // start counts as 0.
  const ToolResult again =
      call("import_drone_clips", {{"files", {other.string()}}, {"project", project.string()}, {"output_ms", -500}});
  ASSERT_TRUE(again.ok) << again.text;
  const Json& added = again.structured->at("imported").at(0);
  EXPECT_EQ(added.at("media"), "assets/drone-DJI_0001-2.mp4");
  EXPECT_TRUE(fs::exists(project / "assets" / "drone-DJI_0001.mp4"));
  const EditDocument last = EditDocument::load(project, Manifest::load(project));
  EXPECT_EQ(last.timeline.item(added.at("clip").get<std::string>())->anchor, Anchor::output(0));
  EXPECT_TRUE(last.timeline.item(imported[0].at("clip").get<std::string>())) << "the earlier clips stay";

  const ToolResult unknown =
      call("import_drone_clips", {{"files", {first.string()}}, {"project", (dir / "Nowhere.brevn").string()}});
  EXPECT_FALSE(unknown.ok);
}

}  // namespace
}  // namespace brevanto
