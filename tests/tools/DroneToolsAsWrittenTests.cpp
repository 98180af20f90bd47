// The drone tools held to their own words: import_drone_clips from a card or folder
// or from files, its refusals, its answer per clip and what it sends the agent to
// next, and the drone look's words as the dispatch holds them.
#include <fstream>

#include <QDir>

#include "AsWrittenTesting.h"
#include "config/Settings.h"
#include "director/DroneColor.h"
#include "support/DroneLogs.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class DroneToolsAsWritten : public testing::AsWrittenTest {
 protected:
  void SetUp() override {
    AsWrittenTest::SetUp();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    // The settings store is the process's: an answer another test gave stays in it.
    Settings::standard()->remove(DroneColor::FlatAnswers::key(std::nullopt));
  }
  void TearDown() override {
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    AsWrittenTest::TearDown();
  }
  // A short 160 × 90 test picture at 30 fps.
  fs::path video(const fs::path& file, double seconds, std::vector<std::string> extra = {}) {
    return testing::makeTestPicture(file, seconds, extra);
  }
  // A drone card with two short recordings, the second with its D-Log M flight log;
  // a folder of a phone's videos; a clip that looks flat.
  void media() {
    video(card() / "DJI_0001.MP4", 1);
    video(card() / "DJI_0002.MP4", 0.5);
    std::ofstream(card() / "DJI_0002.SRT") << testing::droneFlightLog(15, "D_LOG_M");
    video(phone() / "holiday.mp4", 0.5);
    video(dir / "in" / "FLAT.mp4", 1, {"-vf", "lutyuv=y=64+val/2:u=128+(val-128)/5:v=128+(val-128)/5"});
    std::ofstream(dir / "in" / "still.jpg") << "not a picture";
    std::ofstream(dir / "in" / "film.mkv") << "not a film";
  }
  fs::path card() const { return dir / "card" / "DCIM" / "100MEDIA"; }
  fs::path phone() const { return dir / "phone"; }
  std::string flat() const { return (dir / "in" / "FLAT.mp4").string(); }
};

TEST_F(DroneToolsAsWritten, TheImportIsDeclaredAsWritten) {
  EXPECT_EQ(declared("import_drone_clips", "folder").text, "A card or folder to search for drone clips");
  EXPECT_EQ(declared("import_drone_clips", "files").text, "Absolute paths of video files");
  EXPECT_TRUE(listed("import_drone_clips").required.empty()) << "a folder does instead of files";
  EXPECT_EQ(declared("import_drone_clips", "split_bytes").byDefault, Json(4294967295LL));
  EXPECT_EQ(declared("import_drone_clips", "convert_log").byDefault, Json("auto"));
  EXPECT_EQ(declared("import_drone_clips", "join_parts").byDefault, Json(true));
  EXPECT_EQ(declared("import_drone_clips", "output_ms").byDefault, Json(0));
  EXPECT_NE(listed("import_drone_clips")
                .description.find("Returns ids, places, heights, fps, profiles and which "
                                  "clips need an answer or a DJI LUT."),
            std::string::npos);
  // Another word for match_to counts as leaving it out; only "A" insists on a match.
  EXPECT_TRUE(declared("apply_drone_look", "match_to").values.empty());
  EXPECT_EQ(declared("apply_drone_look", "match_to").byDefault, Json("A"));
  EXPECT_NE(listed("apply_drone_look").description.find("mixed in at `amount` (default 0.6);"), std::string::npos);
  EXPECT_NE(listed("reframe_aerial").description.find("`level` (default true) turns the picture"), std::string::npos);
  EXPECT_EQ(declared("drone_overlay", "show").byDefault, (Json{"place", "altitude", "speed"}));
  const Json& ramp = declared("set_clip_speed", "ramp").shape;
  EXPECT_EQ(ramp.value("/anyOf/1/properties/hold_ms/default"_json_pointer, Json()), 600);
  EXPECT_EQ(ramp.value("/anyOf/1/properties/ease_ms/default"_json_pointer, Json()), 900);
}

TEST_F(DroneToolsAsWritten, TheImportRefusesInItsOwnSentences) {
  media();
  const std::string missing = (dir / "gone" / "DJI_0009.MP4").string();
  const std::string home = QDir::homePath().toStdString();
  expectRefusals({
      {"import_drone_clips", Json::object(), "Pass `folder` (a card or folder) or `files`."},
      {"import_drone_clips", {{"folder", "   "}}, "Pass `folder` (a card or folder) or `files`."},
      {"import_drone_clips", {{"files", {(card() / "DJI_0001.MP4").string(), missing}}}, "Nothing at " + missing + "."},
      {"import_drone_clips", {{"folder", missing}}, "Nothing at " + missing + "."},
      {"import_drone_clips",
       {{"folder", phone().string()}},
       "No drone clips in phone: no DJI names, .SRT or .LRF sidecars, or drone metadata. Pass the videos as `files` "
       "to bring them in as drone footage anyway."},
      {"import_drone_clips",
       {{"files", {(dir / "in" / "still.jpg").string(), (dir / "in" / "film.mkv").string()}}},
       "None of those are videos Brevanto can read."},
      {"import_drone_clips", {{"files", {flat()}}, {"convert_log", "Yes"}}, "`convert_log` is auto, yes or no."},
      // A path from the home folder is named as the file system took it.
      {"import_drone_clips", {{"folder", "~/no-such-card"}}, "Nothing at " + home + "/no-such-card."},
      {"apply_drone_look", {{"lut", "~/no-such-look.cube"}}, "No file at " + home + "/no-such-look.cube."},
  });
}

TEST_F(DroneToolsAsWritten, TheImportAnswersEachClipAsWritten) {
  media();
  const std::string lutPage = DroneColor::LUTStore::downloadPage(std::nullopt);
  expectAnswers({
      // A folder adds only what it recognises, and a recording named in `files` once.
      {"import_drone_clips",
       {{"folder", phone().string()}, {"files", {(phone() / "holiday.mp4").string()}}},
       "/imported/0/file",
       "holiday.mp4"},
      {"import_drone_clips",
       {{"folder", phone().string()}, {"files", {(phone() / "holiday.mp4").string()}}},
       "/imported/1",
       Json()},
      {"import_drone_clips",
       {{"folder", card().string()}, {"files", {(card() / "DJI_0002.MP4").string()}}},
       "/imported/1/file",
       "DJI_0001.MP4"},
      {"import_drone_clips",
       {{"folder", card().string()}, {"files", {(card() / "DJI_0002.MP4").string()}}},
       "/imported/2",
       Json()},
      {"import_drone_clips", {{"folder", card().string()}}, "/imported/0/file", "DJI_0001.MP4"},
      // A split size below a byte is a byte: every part joins the next.
      {"import_drone_clips", {{"files", {card().string()}}, {"split_bytes", 0}}, "/imported/0/parts", 2},
      {"import_drone_clips", {{"files", {card().string()}}, {"split_bytes", -5}}, "/imported/0/parts", 2},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/parts", 1},
      // What each clip is.
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/source", "drone"},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/size", "160\u00D790"},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/fps", 30},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/certain", false},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/1/certain", true},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/1/recognised_by", Json{"srt", "name"}},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/1/distance_m", 0},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/distance_m", Json()},
      // The Rec. 709 decision, and what to do next.
      {"import_drone_clips", {{"files", {card().string()}}}, "next", "drone_info on a clip for its track and speeds."},
      {"import_drone_clips",
       {{"files", {card().string()}}},
       "/imported/1/converted",
       "approximate D-Log M \u2192 Rec. 709"},
      {"import_drone_clips",
       {{"files", {card().string()}}, {"convert_log", "no"}},
       "/imported/1/converted",
       "no (convert_log no)"},
      {"import_drone_clips", {{"files", {card().string()}}}, "/imported/0/converted", Json()},
      {"import_drone_clips",
       {{"files", {flat()}}},
       "/imported/0/question",
       "FLAT.mp4 looks flat, like D-Log M. Is it log footage? (apply_drone_look with is_log true or false)"},
      {"import_drone_clips", {{"files", {flat()}}}, "/imported/0/converted", Json()},
      {"import_drone_clips",
       {{"files", {flat()}}},
       "next",
       "Ask the person about the 1 flat clip(s), then apply_drone_look with is_log. drone_info on a clip for its "
       "track and speeds."},
      {"import_drone_clips", {{"files", {flat()}}, {"convert_log", "no"}}, "/imported/0/question", Json()},
      {"import_drone_clips",
       {{"files", {flat()}}, {"convert_log", "yes"}},
       "/imported/0/dji_lut",
       "For DJI's exact conversion, download the LUT for this drone at " + lutPage + " and add it with set_drone_lut."},
  });
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A recording made into a project of its own is named after where it took off, in
// its answer and in the project's drone facts, as a clip put into a project is.
TEST_F(DroneToolsAsWritten, ANewProjectKnowsWhereItsFlightTookOff) {
  media();
  const ToolResult into =
      call("import_drone_clips", {{"files", {(card() / "DJI_0002.MP4").string()}}, {"project", take().string()}});
  ASSERT_TRUE(into.ok) << into.text;
  const Json place = into.structured->at("/imported/0/place"_json_pointer);
  ASSERT_TRUE(place.is_string()) << into.text;

  const ToolResult made = call("import_drone_clips", {{"files", {(card() / "DJI_0002.MP4").string()}}});
  ASSERT_TRUE(made.ok) << made.text;
  const Json& entry = made.structured->at("imported").at(0);
  EXPECT_EQ(entry.value("place", Json()), place) << made.text;
  const fs::path bundle = entry.at("project").get<std::string>();
  EXPECT_EQ(Json::parse(readFile(bundle / "drone.json")).value("place", Json()), place);
}

}  // namespace
}  // namespace brevanto
