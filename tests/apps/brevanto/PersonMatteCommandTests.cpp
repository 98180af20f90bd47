// render-frame of a take whose camera is the astronaut photograph: the full camera
// with a gradient behind her, the facecam cut-out over the screen, and a picture
// behind her that what stands as near as she does also stays in front of; and a
// green screen keyed with a background set through set_project_style (screenshots
// in screenshots/commands).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <QImage>
#include <QString>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::astronautTake;
using testing::makeMovie;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using PersonMatteCommands = testing::CommandTest;

// The program's data folder, for as long as the test runs: where it finds the depth model.
class DataFolder {
 public:
  explicit DataFolder(const fs::path& folder) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~DataFolder() {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

 private:
  std::optional<std::string> saved_;
};

QImage rendered(const fs::path& project, const std::string& name, double atMs = 500) {
  const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "commands";
  fs::create_directories(folder);
  const fs::path out = folder / (name + ".png");
  const auto run = runProgram(
      {"render-frame", project.string(), "--at", fmt::format("{}", atMs), "--out", out.string(), "--overwrite"});
  EXPECT_EQ(run.status, 0) << run.err;
  return QImage(QString::fromStdString(out.string()));
}

TEST_F(PersonMatteCommands, TheCameraBackgroundAndTheFacecamCutOutReachTheRenderedFrame) {
  {
    const fs::path project =
        astronautTake(dir, SegmentLayout::camera,
                      {{"mirrored", false}, {"background", {{"color", {{"red", 1}, {"green", 1}, {"blue", 0}}}}}});
    const QImage frame = rendered(project, "person-colour-background");
    ASSERT_FALSE(frame.isNull());
    // The top corners show the yellow background, the middle of the top third her face.
    const QRgb corner = frame.pixel(4, 4);
    EXPECT_GE(qRed(corner), 250);
    EXPECT_GE(qGreen(corner), 250);
    EXPECT_LE(qBlue(corner), 5);
    const QRgb face = frame.pixel(frame.width() / 2 - 20, frame.height() / 4);
    EXPECT_LT(qBlue(face) + 100, qRed(face) + qGreen(face));
    fs::remove_all(project);
  }
  {
    const fs::path project = astronautTake(dir, SegmentLayout::facecam, {{"mirrored", false}, {"facecamEdge", "none"}});
    const QImage frame = rendered(project, "person-facecam");
    ASSERT_FALSE(frame.isNull());
    // The screen (0x203040) beside her at the bottom edge; she stands on it at the right.
    const QRgb beside = frame.pixel(200, frame.height() - 3);
    EXPECT_NEAR(qRed(beside), 0x20, 3);
    EXPECT_NEAR(qBlue(beside), 0x40, 3);
    const QRgb her = frame.pixel(frame.width() - frame.height() / 4, frame.height() - 3);
    EXPECT_GT(qRed(her), 100);
  }
}

TEST_F(PersonMatteCommands, WhatStandsAsNearAsThePersonStaysInFrontOfAPictureBehindHer) {
  const fs::path data = dir / "data";
  fs::create_directories(data / "Brevanto" / "Models");
  // The stand-in network's depth is the red channel: red things are near.
  fs::copy_file(BV_TINY_DEPTH_MODEL, data / "Brevanto" / "Models" / "depth-anything-v2-small.onnx");
  const DataFolder folder(data);
  QImage frames[2];
  for (const bool near : {false, true}) {
    SCOPED_TRACE(near);
    const fs::path project = astronautTake(dir, SegmentLayout::camera, {{"mirrored", false}});
    makeMovie(project / "blue.png", testing::solidSource("0000FF", 1280, 720), 1);
    TrackItem behind;
    behind.id = "behind", behind.kind = TrackItem::Kind::image, behind.file = "blue.png";
    behind.anchor = Anchor::output(0), behind.durationMs = 1000, behind.box = Box::full();
    behind.behindPerson = true;
    if (near) behind.behindNear = true;
    Track overlay;
    overlay.id = "pictures", overlay.kind = Track::Kind::overlay, overlay.items = {behind};
    EditDocument d = EditDocument::load(project, Manifest::load(project));
    d.timeline.tracks = {overlay};
    testing::writeProject(project, Manifest::load(project), d);
    frames[near] = rendered(project, near ? "person-near-in-front" : "person-in-front");
    ASSERT_FALSE(frames[near].isNull());
    fs::remove_all(project);
  }
  // Her face is in front of the picture either way; the pale wall behind her is as
  // red as she is, so only the near matte keeps it in front.
  for (const QImage& frame : frames) EXPECT_EQ(frame.pixel(560, 60), frames[0].pixel(560, 60));
  EXPECT_GT(qRed(frames[0].pixel(560, 60)), 150);
  for (const auto& [x, y] : {std::pair{820, 80}, std::pair{1200, 100}}) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{x, y}));
    EXPECT_EQ(frames[0].pixel(x, y), qRgb(0, 0, 255));
    const QRgb wall = frames[1].pixel(x, y);
    EXPECT_GT(qRed(wall), 180);
    EXPECT_LT(qBlue(wall), qRed(wall));
  }
}

TEST_F(PersonMatteCommands, APictureMarkedForItIsPushedInWithDepthOnlyWithTheDepthModel) {
  // A red block (near, to the stand-in network) on blue (far), over the whole frame,
  // with a magenta stripe (as near) inside the block 150 pixels right of the middle.
  const fs::path project = astronautTake(dir, SegmentLayout::screen, {{"mirrored", false}});
  testing::ffmpeg({"-y", "-f", "lavfi", "-i",
                   "color=c=0x0000FF:s=1280x720,drawbox=x=440:y=210:w=400:h=300:color=red:t=fill,"
                   "drawbox=x=790:y=210:w=10:h=300:color=magenta:t=fill",
                   "-frames:v", "1", (project / "still.png").string()});
  TrackItem still;
  still.id = "still", still.kind = TrackItem::Kind::image, still.file = "still.png";
  still.anchor = Anchor::output(0), still.durationMs = 1000, still.box = Box::full();
  still.parallax = true;
  Track overlay;
  overlay.id = "pictures", overlay.kind = Track::Kind::overlay, overlay.items = {still};
  EditDocument d = EditDocument::load(project, Manifest::load(project));
  d.timeline.tracks = {overlay};
  testing::writeProject(project, Manifest::load(project), d);
  // Along the middle row: where the red block starts and where the stripe does.
  auto firstFrom = [](const QImage& frame, int x, auto test) {
    for (; x < frame.width(); ++x)
      if (test(frame.pixel(x, frame.height() / 2))) return x;
    return -1;
  };
  auto red = [](QRgb c) { return qRed(c) > 128; };
  auto stripe = [](QRgb c) { return qRed(c) > 128 && qBlue(c) > 128; };
  const QImage plainStart = rendered(project, "parallax-without-model-start", 0);
  const QImage plainEnd = rendered(project, "parallax-without-model-end", 990);
  EXPECT_EQ(plainStart, plainEnd) << "without the depth model the picture is as it is";
  EXPECT_EQ(firstFrom(plainStart, 0, red), 440);
  EXPECT_EQ(firstFrom(plainStart, 640, stripe), 790);

  const fs::path data = dir / "data";
  fs::create_directories(data / "Brevanto" / "Models");
  fs::copy_file(BV_TINY_DEPTH_MODEL, data / "Brevanto" / "Models" / "depth-anything-v2-small.onnx");
  const DataFolder folder(data);
  const QImage start = rendered(project, "parallax-start", 0);
  const QImage end = rendered(project, "parallax-end", 990);
  EXPECT_EQ(start, plainStart) << "nothing has grown at the start";
  // At the end the block's edge, over the far blue, has moved out by the far grow
  // (3.5 percent of 200); the near stripe by the near grow (11 percent of 150).
  EXPECT_NEAR(firstFrom(end, 0, red), 640 - 207, 2);
  EXPECT_NEAR(firstFrom(end, 640, stripe), 640 + 166, 2);
}

TEST_F(PersonMatteCommands, AGreenScreenKeyedThroughTheStyleToolReachesTheRenderedFrame) {
  const fs::path project = dir / "green.brevn";
  fs::create_directories(project);
  // A green screen with a skin-coloured square standing in for the person.
  testing::ffmpeg({"-y", "-f", "lavfi", "-i",
                   "color=c=0x00FF00:s=512x512:r=30,drawbox=x=156:y=156:w=200:h=200:color=0xC08060:t=fill", "-frames:v",
                   "30", "-c:v", "png", (project / "camera.mov").string()});
  makeMovie(project / "screen.mov", testing::solidSource("203040", 1280, 720), 30);
  const Manifest m = testing::takeManifest(1280, 720, {T::screen, T::camera}, 1);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 1000)});
  d.canvas.defaultLayout = SegmentLayout::camera;
  d.bubble = BubbleLook::forgiving(Json{{"mirrored", false}});
  testing::writeProject(project, m, d);

  const Json style = {
      {"project", project.string()},
      {"bubble",
       {{"chromaKey", {{"screen", "green"}}}, {"background", {{"color", {{"red", 1}, {"green", 0}, {"blue", 1}}}}}}}};
  const auto set = runProgram({"tool", "set_project_style", style.dump()});
  ASSERT_EQ(set.status, 0) << set.err;
  const Json look = parseJson(set.out);
  EXPECT_EQ(look["bubble"]["chromaKey"], parseJson(R"({"screen": "green", "tolerance": 0.45, "softness": 0.4})"));

  const QImage frame = rendered(project, "person-green-screen-keyed");
  ASSERT_FALSE(frame.isNull());
  // The screen's green is gone for the magenta background; the square stays as it was.
  const QRgb corner = frame.pixel(4, 4);
  EXPECT_GE(qRed(corner), 250);
  EXPECT_LE(qGreen(corner), 5);
  EXPECT_GE(qBlue(corner), 250);
  const QRgb square = frame.pixel(frame.width() / 2, frame.height() / 2);
  EXPECT_NEAR(qRed(square), 0xC0, 6);
  EXPECT_NEAR(qGreen(square), 0x80, 6);
  EXPECT_NEAR(qBlue(square), 0x60, 6);
}

TEST_F(PersonMatteCommands, ALookFileTriesACalloutOnTheHeldFrames) {
  const fs::path project = astronautTake(dir, SegmentLayout::camera, {{"mirrored", false}}, true);
  const std::string edit = readFile(project / ProjectBundle::editFile);
  const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "commands";
  fs::create_directories(folder);
  const fs::path file = dir / "callout.json";
  writeFileAtomically(
      file, Json{{"callout", {{"background", "color"}, {"color", "#2040FF"}, {"outline", 1}, {"scale", 0.8}}}}.dump());
  auto render = [&](double at, const std::string& name) {
    const fs::path out = folder / (name + ".png");
    const auto run = runProgram({"render-frame", project.string(), "--at", fmt::format("{}", at), "--out", out.string(),
                                 "--look", file.string(), "--overwrite"});
    EXPECT_EQ(run.status, 0) << run.err;
    return QImage(out.c_str());
  };
  const QImage playing = render(200, "callout-before-the-freeze");
  const QImage held = render(1000, "callout-color-0.8");
  ASSERT_FALSE(playing.isNull());
  ASSERT_FALSE(held.isNull());
  // Before the freeze the room is as filmed; on it, the blue background.
  EXPECT_GT(qRed(playing.pixel(6, 6)) + qGreen(playing.pixel(6, 6)), 60);
  EXPECT_NEAR(qRed(held.pixel(6, 6)), 0x20, 3);
  EXPECT_NEAR(qGreen(held.pixel(6, 6)), 0x40, 3);
  EXPECT_NEAR(qBlue(held.pixel(6, 6)), 0xFF, 3);
  EXPECT_EQ(readFile(project / ProjectBundle::editFile), edit);
}

TEST_F(PersonMatteCommands, ALookFileTriesThePersonLookOnOneFrameAndLeavesTheEditAlone) {
  const fs::path project = astronautTake(dir, SegmentLayout::camera, {{"mirrored", false}});
  const std::string edit = readFile(project / ProjectBundle::editFile);
  const fs::path folder = fs::path(BV_BINARY_DIR) / "screenshots" / "commands";
  fs::create_directories(folder);
  auto renderWith = [&](const Json& looks, const std::string& name) {
    const fs::path file = dir / (name + ".json");
    writeFileAtomically(file, looks.dump());
    const fs::path out = folder / (name + ".png");
    return runProgram({"render-frame", project.string(), "--at", "500", "--out", out.string(), "--look", file.string(),
                       "--overwrite"});
  };
  const QImage plain = rendered(project, "person-look-none");
  const Json look = {{"outline", 0.6},
                     {"outlineColor", "#FFD400"},
                     {"glow", 0},
                     {"glowColor", "#7CF7FF"},
                     {"background", "mono"},
                     {"effectBehind", false},
                     {"spotlight", Json::array()}};
  const auto run = renderWith({{"personLook", look}}, "person-look-mono-outline");
  ASSERT_EQ(run.status, 0) << run.err;
  const QImage frame((folder / "person-look-mono-outline.png").c_str());
  ASSERT_FALSE(frame.isNull());
  // The room behind her is grey, her face keeps its colour.
  const QRgb corner = frame.pixel(6, 6);
  EXPECT_NEAR(qRed(corner), qBlue(corner), 2);
  EXPECT_NEAR(qRed(corner), qGreen(corner), 2);
  const QPoint face(frame.width() / 2 - 20, frame.height() / 4);
  EXPECT_NEAR(qRed(frame.pixel(face)), qRed(plain.pixel(face)), 4);
  EXPECT_NEAR(qBlue(frame.pixel(face)), qBlue(plain.pixel(face)), 4);
  EXPECT_EQ(readFile(project / ProjectBundle::editFile), edit);

  // An atmosphere: the room hazed in the tint, her face as it was.
  const auto hazed =
      renderWith({{"atmosphere", {{"fog", 1}, {"light", 0.6}, {"color", "#FF6A00"}}}}, "atmosphere-fog-light");
  ASSERT_EQ(hazed.status, 0) << hazed.err;
  const QImage fog((folder / "atmosphere-fog-light.png").c_str());
  ASSERT_FALSE(fog.isNull());
  EXPECT_GT(qRed(fog.pixel(1200, 60)) - qBlue(fog.pixel(1200, 60)),
            qRed(plain.pixel(1200, 60)) - qBlue(plain.pixel(1200, 60)) + 20);
  EXPECT_NEAR(qRed(fog.pixel(face)), qRed(plain.pixel(face)), 4);
  EXPECT_NEAR(qBlue(fog.pixel(face)), qBlue(plain.pixel(face)), 4);

  Json partial = look;
  partial.erase("spotlight");
  Json noOutline = {{"background", "mono"}, {"color", "#FFD60A"}};
  for (const auto& [name, looks] : std::vector<std::pair<std::string, Json>>{
           {"missing-key", {{"personLook", partial}}},
           {"unknown-look", {{"personlook", look}}},
           {"atmosphere-without-colour", {{"atmosphere", {{"fog", 1}, {"light", 0}}}}},
           {"callout-without-outline", {{"callout", noOutline}}}}) {
    SCOPED_TRACE(name);
    const auto refused = renderWith(looks, name);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("cannot be used"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace brevanto
