#pragma once
// Small projects for the composition's tests: takes whose movies are made with the
// ffmpeg command line as PNG pictures in MOV (so every pixel is exact), with their
// manifest, edit, pointer log and cursor pictures.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/Timelines.h"

namespace brevanto::testing {

// An lavfi source of one colour (0xRRGGBB) at a size, 30 pictures a second.
inline std::string solidSource(const std::string& colour, int width, int height) {
  return fmt::format("color=c=0x{}:s={}x{}:r=30", colour, width, height);
}

// Four quarters: red top left, green top right, blue bottom left, white bottom right.
inline std::string quartersSource(int width, int height) {
  return fmt::format(
      "color=c=black:s={0}x{1}:r=30,format=rgb24,"
      "geq=r='255*lt(Y,{3})*lt(X,{2})+255*gte(Y,{3})*gte(X,{2})':g='255*lt(Y,{3})*gte(X,{2})+255*gte(Y,{3})*gte(X,{2})'"
      ":"
      "b='255*gte(Y,{3})'",
      width, height, width / 2, height / 2);
}

// A movie of `frames` pictures from the source, as PNG pictures in MOV.
inline std::filesystem::path makeMovie(const std::filesystem::path& file, const std::string& source, int frames,
                                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"-f", "lavfi", "-i", source + ",format=rgb24", "-frames:v", std::to_string(frames)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-c:v", "png", file.string()});
  ffmpeg(args);
  return file;
}

// A sine tone as the take's sound.
inline std::filesystem::path makeSound(const std::filesystem::path& file, double seconds) {
  ffmpeg({"-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", seconds), "-c:a", "aac", file.string()});
  return file;
}

inline Manifest takeManifest(double width, double height, std::vector<ProjectBundle::Track> tracks, double seconds) {
  Manifest m;
  m.framesPerSecond = 30;
  m.screenSize = Manifest::Size::truncating(width, height);
  m.tracks = std::move(tracks);
  m.duration = seconds;
  return m;
}

// An edit of the take with the segments, on a canvas without backdrop, so that the
// screen fills the whole frame.
inline EditDocument plainEdit(const Manifest& m, std::vector<Timeline::Segment> segments) {
  EditDocument d(m);
  d.timeline.segments = std::move(segments);
  d.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  d.canvas.defaultLayout = SegmentLayout::screen;
  d.cursor.isVisible = false;
  return d;
}

inline void writeProject(const std::filesystem::path& folder, const Manifest& m, const EditDocument& d) {
  std::filesystem::create_directories(folder);
  m.write(folder);
  d.save(folder);
}

// A one-second take in the folder whose camera is the astronaut photograph of
// python3-skimage (512 × 512) beside a plain 1280 × 720 screen, in the layout with
// that bubble look. Held: half a second playing, then one frame frozen for a second.
inline std::filesystem::path astronautTake(const std::filesystem::path& dir, SegmentLayout layout, const Json& bubble,
                                           bool held = false) {
  const std::filesystem::path project = dir / "astronaut.brevn";
  std::filesystem::create_directories(project);
  const std::filesystem::path raw = dir / "astronaut.rgb";
  if (!std::filesystem::exists(raw))
    runTool({"/usr/bin/python3", "-c",
             "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
             raw.string()});
  ffmpeg({"-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "512x512", "-framerate", "30", "-stream_loop", "-1", "-i",
          raw.string(), "-frames:v", "30", "-c:v", "png", (project / "camera.mov").string()});
  makeMovie(project / "screen.mov", solidSource("203040", 1280, 720), 30);
  const Manifest m = takeManifest(1280, 720, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 1);
  Timeline::Segment frozen = seg("s2", 500, 500 + 1000.0 / 30, 1.0 / 30);
  frozen.freeze = true;
  EditDocument d = plainEdit(m, held ? std::vector{seg("s1", 0, 500), frozen} : std::vector{seg("s1", 0, 1000)});
  d.canvas.defaultLayout = layout;
  d.bubble = BubbleLook::forgiving(bubble);
  writeProject(project, m, d);
  return project;
}

// A two-second take of a 320 × 180 screen (the quarters) and a plain camera
// (#c06030), shown tall: the screen in the upper half, the camera in the lower.
inline std::filesystem::path stackedTake(const std::filesystem::path& dir) {
  const std::filesystem::path project = dir / "Stacked.brevn";
  std::filesystem::create_directories(project);
  makeMovie(project / "screen.mov", quartersSource(320, 180), 60);
  makeMovie(project / "camera.mov", solidSource("c06030", 160, 120), 60);
  const Manifest m = takeManifest(320, 180, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 2);
  EditDocument d = plainEdit(m, {seg("s1", 0, 2000)});
  d.canvas.aspect = CanvasStyle::Aspect::vertical;
  LayoutDesign halves;
  halves.id = "halves";
  halves.name = "Halves";
  halves.tall.screen = LayoutDesign::Slot::at(0, 0, 1, 0.5);
  halves.tall.camera = LayoutDesign::Slot::at(0, 0.5, 1, 0.5);
  d.timeline.segments[0].design = halves;
  writeProject(project, m, d);
  return project;
}

inline void writeLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file);
  for (const auto& l : lines) out << l << "\n";
}

// Asks `stop` to stop as soon as a partial reversed copy shows in the project's
// assets, that is while its pass is under way; watches until then or until the
// thread is dropped.
inline std::jthread stopOnceAPartialCopyShows(const std::filesystem::path& project, std::stop_source stop) {
  return std::jthread([assets = project / "assets", stop](std::stop_token dropped) mutable {
    while (!dropped.stop_requested()) {
      std::error_code ec;
      for (std::filesystem::directory_iterator it(assets, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(".partial-")) {
          stop.request_stop();
          return;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

}  // namespace brevanto::testing
