// brevanto remix from the shell: sharpening a swapped video's face against an
// echoing ComfyUI refiner on 127.0.0.1 (a test pattern without a face, and a
// public-domain photograph with one), and keeping everyone else without anyone else
// in the reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/PodManager.h"
#include "generate/RemixFakes.h"
#include "platform/video/BgraVideo.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

struct Shell {
  testing::ScratchFolder dir;
  testing::ServiceStandIn service;
  fs::path config = dir / "config", data = dir / "data", support = data / "Brevanto";

  Shell() {
    fs::create_directories(config / "Brevanto");
    fs::create_directories(support);
    {
      Settings settings(std::make_unique<QSettings>(
          QString::fromStdString((config / "Brevanto" / "Brevanto.conf").string()), QSettings::IniFormat));
      settings.set("comfy.localAddress", QString::fromStdString(service.address("/s")));
    }
    PodManager::Record record;
    record.id = "pod1";
    record.sets = {"face"};
    writeFileAtomically(support / PodManager::kStateFile, record.toJson().dump());
    const Json flow = testing::refinerFlow();
    writeFileAtomically(support / "comfy-flows.json",
                        Json{{"version", 1000}, {"modelSets", Json::object()}, {"flows", Json::array({flow})}}.dump());
  }
  std::string program = BV_PROGRAM;
  // Runs trusting the stand-in's certificate, for the runs that reach it.
  void trustTheStandIn() {
    program = testing::trustingProgram(dir / "trust", service.caCertificatePem(), BV_PROGRAM).string();
  }
  testing::ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {program, "remix"});
    const std::map<std::string, std::string> environment{
        {"XDG_CONFIG_HOME", config.string()}, {"XDG_DATA_HOME", data.string()}, {"HOME", dir.path().string()}};
    return testing::StartedProgram(args, environment).wait(std::chrono::minutes(2));
  }
};

TEST(RemixCommand, SharpenFollowsTheFaceAndSaysWhenThereIsNone) {
  Shell shell;
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "refined.mp4";
  script.outputs = parseJson(R"({"2": {"gifs": [{"filename": "refined.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(shell.service, "/s", script);
  // The cascade finds no face in a test pattern: the command says so and hands the
  // take back without asking the refiner.
  const fs::path take = shell.dir / "take.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=24", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-frames:v", "24", "-t", "1", "-c:v", "libx264", "-c:a",
                   "pcm_s16le", take.string()});
  const auto ran = shell.run({"sharpen", take.string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const Json out = parseJson(ran.out);
  EXPECT_EQ(out["faceRefine"]["flow"], "faceRefine");
  EXPECT_TRUE(ran.err.find("Face: Following the face") != std::string::npos) << ran.err;
  EXPECT_EQ(out["faceRefine"]["status"], "Skipped: no face found");
  EXPECT_EQ(out["video"], take.string());
  EXPECT_TRUE(shell.service.requestsTo("/s/prompt").empty());
  EXPECT_FALSE(fs::exists(shell.dir / "take-sharp.mp4"));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(shell.support / "Generate", ec))
    EXPECT_FALSE(e.path().filename().string().starts_with("face-")) << "no work folder is left: " << e.path();
}

TEST(RemixCommand, SharpenRefinesTheFaceOfAPhotographAndLeavesTheRestAsFilmed) {
  Shell shell;
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "refined.mp4";
  script.outputs = parseJson(R"({"2": {"gifs": [{"filename": "refined.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(shell.service, "/s", script);
  shell.trustTheStandIn();
  // The left person of the public-domain photograph (tests/fixtures/people), held
  // still for a second at 24 a second, 320 x 240, with a tone in PCM.
  const fs::path take = shell.dir / "take.mov";
  testing::ffmpeg({"-loop",      "1",
                   "-framerate", "24",
                   "-i",         BV_FIXTURES_DIR "/people/two-astronauts.jpg",
                   "-f",         "lavfi",
                   "-i",         "sine=frequency=440:sample_rate=48000",
                   "-vf",        "crop=384:288:0:0,scale=320:240,format=yuv420p",
                   "-frames:v",  "24",
                   "-t",         "1",
                   "-c:v",       "libx264",
                   "-c:a",       "pcm_s16le",
                   take.string()});
  const auto ran = shell.run({"sharpen", take.string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const Json out = parseJson(ran.out);
  const fs::path sharp = shell.dir / "take-sharp.mp4";
  EXPECT_EQ(out["faceRefine"]["status"], "Done") << ran.out;
  EXPECT_EQ(out["video"], sharp.string());
  for (const char* stage : {"Face: Following the face", "Face: Done"})
    EXPECT_NE(ran.err.find(stage), std::string::npos) << stage << " in " << ran.err;
  EXPECT_EQ(shell.service.requestsTo("/s/prompt").size(), 1u) << "the refiner was asked once";

  const auto probe = testing::ffprobe(sharp, {"-show_streams", "-count_frames"});
  const auto before = testing::ffprobe(take, {"-show_streams", "-count_frames"});
  ASSERT_EQ(probe["streams"].size(), 2u);
  const Json& video = probe["streams"][0];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["color_primaries"], "bt709");
  EXPECT_EQ(video["color_space"], "bt709");
  EXPECT_EQ(video["width"], 320);
  EXPECT_EQ(video["height"], 240);
  EXPECT_EQ(video["nb_read_frames"], "24");
  EXPECT_EQ(video["r_frame_rate"], before["streams"][0]["r_frame_rate"]);
  EXPECT_EQ(probe["streams"][1]["codec_type"], "audio");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac") << "the PCM sound comes across as AAC";
  EXPECT_EQ(probe["streams"][1]["sample_rate"], "48000");

  // Frame by frame at the same times; away from the face the picture is as filmed.
  // The face's middle is about (138, 79), some 50 pixels high.
  BgraVideoReader filmed(take), made(sharp);
  int frames = 0;
  while (auto a = filmed.next()) {
    auto b = made.next();
    ASSERT_TRUE(b) << "frame " << frames;
    EXPECT_NEAR(b->time.seconds(), a->time.seconds(), 1e-6) << "frame " << frames;
    double far = 0, near = 0;
    long long farCount = 0, nearCount = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::size_t o = (static_cast<std::size_t>(y) * 320 + x) * 4;
        double d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(int(a->frame.bytes[o + c]) - int(b->frame.bytes[o + c]));
        if (std::abs(x - 138) > 120 || std::abs(y - 79) > 120)
          far += d / 3, ++farCount;
        else if (std::abs(x - 138) < 20 && std::abs(y - 79) < 20)
          near += d / 3, ++nearCount;
      }
    EXPECT_LT(far / farCount, 2.0) << "frame " << frames << ": away from the face nothing changed";
    EXPECT_LT(near / nearCount, 12.0) << "frame " << frames << ": the echoed face is pasted back in place";
    ++frames;
  }
  EXPECT_EQ(frames, 24);
  EXPECT_FALSE(made.next()) << "no frame more than the take's";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(shell.support / "Generate", ec))
    EXPECT_FALSE(e.path().filename().string().starts_with("face-")) << "no work folder is left: " << e.path();
  for (const auto& e : fs::directory_iterator(shell.dir.path()))
    EXPECT_NE(e.path().filename().string().front(), '.') << "no hidden file left: " << e.path();
}

// Mean difference per channel between two frames over a box.
double difference(const BgraFrame& a, const BgraFrame& b, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const std::size_t o = (static_cast<std::size_t>(y) * a.width + x) * 4;
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.bytes[o + c]) - int(b.bytes[o + c]));
    }
  return sum / (3.0 * w * h);
}

TEST(RemixCommand, KeepOthersFindsThePeopleOfAPhotographAndPastesBackTheOneNotSwapped) {
  Shell shell;
  // The public-domain photograph of two people (tests/fixtures/people) filmed for two
  // seconds; the "swap" blurs the left half and paints a new person, a blue block,
  // over the right one.
  const fs::path reference = shell.dir / "reference.mp4", swapped = shell.dir / "swap.mp4";
  testing::ffmpeg({"-loop",
                   "1",
                   "-framerate",
                   "16",
                   "-i",
                   BV_FIXTURES_DIR "/people/two-astronauts.jpg",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=48000",
                   "-vf",
                   "scale=640:320,format=yuv420p",
                   "-frames:v",
                   "32",
                   "-t",
                   "2",
                   "-c:v",
                   "libx264",
                   "-c:a",
                   "aac",
                   reference.string()});
  testing::ffmpeg({"-i", reference.string(), "-filter_complex",
                   "[0:v]split[a][b];[a]crop=320:320:0:0,boxblur=8[l];[b][l]overlay=0:0,"
                   "drawbox=x=330:y=0:w=300:h=320:color=0x2040C0:t=fill[v]",
                   "-map", "[v]", "-map", "0:a", "-c:v", "libx264", "-c:a", "copy", swapped.string()});
  const auto ran = shell.run({"keep-others", swapped.string(), reference.string(), "--point", "450,160"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const Json out = parseJson(ran.out);
  const fs::path others = shell.dir / "swap-others.mp4";
  EXPECT_EQ(out["keepOthers"]["status"], "Done") << ran.out;
  EXPECT_EQ(out["video"], others.string());
  EXPECT_EQ(out["keepOthers"]["frames"], 32);
  BgraVideoReader filmed(reference), swap(swapped), kept(others);
  for (int frame = 0; frame < 32; ++frame) {
    const auto r = filmed.next(), s = swap.next(), k = kept.next();
    ASSERT_TRUE(r && s && k) << "frame " << frame;
    // The other person's face comes from the reference; the swapped person and the
    // background stay as swapped.
    const double fromReference = difference(k->frame, r->frame, 117, 54, 42, 50);
    const double fromSwap = difference(k->frame, s->frame, 117, 54, 42, 50);
    EXPECT_LT(fromReference, fromSwap) << "frame " << frame << ": the left face is pasted back";
    EXPECT_LT(difference(k->frame, s->frame, 400, 40, 200, 260), 4.0) << "frame " << frame << ": the new person";
    EXPECT_LT(difference(k->frame, s->frame, 5, 5, 35, 35), 4.0) << "frame " << frame << ": the background";
  }
  EXPECT_FALSE(kept.next());
}

TEST(RemixCommand, UsageAndPointsAreChecked) {
  Shell shell;
  const fs::path clip = shell.dir / "clip.mp4";
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=16", "-frames:v", "4", "-c:v", "libx264", clip.string()});
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"sharpen"}, "Usage: brevanto remix"},
      {{"blur", clip.string()}, "Usage: brevanto remix"},
      {{"follow-up", clip.string(), clip.string(), "--keep-others", "maybe"}, "Usage: brevanto remix"},
      {{"keep-others", clip.string(), clip.string(), "--point", "inf,3"}, "“points” should be X,Y inside the 64 × 48"},
      {{"keep-others", clip.string(), clip.string(), "--point", "70,3"}, "“points” should be X,Y inside the 64 × 48"},
      {{"sharpen", (shell.dir / "missing.mp4").string()}, "There is no video at"},
  };
  for (const Case& c : cases) {
    const auto ran = shell.run(c.args);
    EXPECT_EQ(ran.status, 2) << c.args[0];
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace brevanto
