// A recording recipe job's own work without the GPU, on a 60 s 1080p H.264 take made
// here: the still a frame job hands its flow (the frame at 30 s, fitted in 1600 px,
// written as PNG), the clip a clip job hands its flow (2.5 s from 29 s, encoded as
// H.264 QuickTime), and the facts read of results (a clip's length and sound, a
// scene picture's green screen area), beside the ffmpeg and ffprobe commands a
// person would run for the same still, clip and facts, in one run: best of three.
//
//   bench_recipe_media
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

#include "recorded/RecipeMedia.h"

namespace {

namespace fs = std::filesystem;

bool run(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(-1);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double bestOf3(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  QTemporaryDir scratch;
  const fs::path dir = scratch.path().toStdString();
  const fs::path take = dir / "camera.mov", scene = dir / "scene.png";
  const QString ffmpeg = "ffmpeg";
  if (!run(ffmpeg, {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=60", "-f", "lavfi", "-i",
                    "sine=d=60", "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-c:a", "aac",
                    QString::fromStdString(take.string())}) ||
      !run(ffmpeg, {"-loglevel", "error", "-f", "lavfi", "-i",
                    "color=c=0x505050:s=2048x1152,drawbox=x=600:y=300:w=800:h=500:color=0x00FF00:t=fill", "-frames:v",
                    "1", QString::fromStdString(scene.string())})) {
    std::fprintf(stderr, "ffmpeg couldn't make the take\n");
    return 1;
  }
  const QString takeArg = QString::fromStdString(take.string());

  const double still = bestOf3(
      [&] { brevanto::RecipeMedia::writePNG(brevanto::RecipeMedia::frame(take, 30000, 1600), dir / "still.png"); });
  const double stillFfmpeg = bestOf3([&] {
    run(ffmpeg, {"-loglevel", "error", "-y", "-ss", "30", "-i", takeArg, "-frames:v", "1", "-vf", "scale=1600:-2",
                 QString::fromStdString((dir / "still-ffmpeg.png").string())});
  });
  const double clip = bestOf3([&] { brevanto::RecipeMedia::exportClip(take, dir / "clip.mov", 29000, 31500); });
  const double clipFfmpeg = bestOf3([&] {
    run(ffmpeg, {"-loglevel", "error", "-y", "-ss", "29", "-t", "2.5", "-i", takeArg, "-an", "-c:v", "libx264",
                 QString::fromStdString((dir / "clip-ffmpeg.mov").string())});
  });
  const double facts = bestOf3([&] {
    brevanto::RecipeMedia::mediaInfo(dir / "clip.mov");
    brevanto::RecipeMedia::sceneInfo(scene);
  });
  const double factsFfprobe = bestOf3([&] {
    run("ffprobe",
        {"-v", "error", "-show_format", "-show_streams", QString::fromStdString((dir / "clip.mov").string())});
    run("ffprobe", {"-v", "error", "-show_streams", QString::fromStdString(scene.string())});
  });
  std::printf("%-34s %10s %10s %8s\n", "", "ours (s)", "ffmpeg (s)", "ratio");
  const auto row = [](const char* what, double ours, double theirs) {
    std::printf("%-34s %10.3f %10.3f %8.2f\n", what, ours, theirs, ours / theirs);
  };
  row("still at 30 s, 1600 px PNG", still, stillFfmpeg);
  row("2.5 s clip, H.264 QuickTime", clip, clipFfmpeg);
  row("clip facts + scene's green screen", facts, factsFfprobe);
  row("one job's work in all", still + clip + facts, stillFfmpeg + clipFfmpeg + factsFfprobe);
  return 0;
}
