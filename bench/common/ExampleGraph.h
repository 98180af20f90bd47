#pragma once

// The example project's look as an ffmpeg filter graph, for the benchmarks that set
// the ffmpeg command line beside our drawing of it: cut and speed the screen and
// the camera into three segments, zoom the screen by a crop and one Lanczos scale
// into its card, round its corners over the backdrop with its shadow, and put the
// camera, cropped square, scaled, mirrored and cut round, in its corner. The
// backdrop and the two masks are written once as PNG files (our own drawing of
// them) and decoded once by the graph.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compositor/CanvasCaches.h"
#include "compositor/CompositionPlan.h"
#include "compositor/LayoutGeometry.h"
#include "model/composition/BubbleGeometry.h"
#include "model/edit/EditDocument.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto::bench {

struct ExampleGraph {
  std::vector<std::string> inputs;  // ffmpeg's arguments for inputs 0 to 4
  std::string graph;                // ends in the drawn frame, labelled `out`
};

// `media`: the folder holding screen.mov and camera.mov; `scratch`: where the stills
// are written; `out`: the label of the graph's drawn frames (RGBA).
inline ExampleGraph exampleGraph(const EditDocument& edit, const CompositionPlan& plan,
                                 const std::filesystem::path& media, const std::filesystem::path& scratch,
                                 const std::string& out = "out") {
  const double W = plan.canvasSize.width, H = plan.canvasSize.height;
  const auto card = edit.canvas.screenFrame(plan.screenSize, plan.canvasSize);
  const auto bubble = BubbleGeometry::of(*edit.bubble).frame(screenArea(plan), plan.capturedPoints.height);
  const int cw = static_cast<int>(std::lround(card.width)), ch = static_cast<int>(std::lround(card.height));
  const int side = static_cast<int>(std::lround(bubble.width));
  CanvasCaches caches;
  auto save = [&](const picture::Picture& p, int w, int h, const std::string& name) {
    picture::writePng(picture::render(p, picture::IRect{0, 0, w, h}), scratch / name);
  };
  save(caches.baseImage(edit.canvas, plan.screenSize, plan.canvasSize), int(W), int(H), "base.png");
  const auto black = picture::Picture::color(picture::Color::linear(0, 0, 0));
  save(picture::roundedRectangle({0, 0, double(cw), double(ch)},
                                 std::min(card.width, card.height) * edit.canvas.cornerRadius,
                                 picture::Color::linear(1, 1, 1))
           .composited(black),
       cw, ch, "card.png");
  save(picture::superellipse({0, 0, double(side), double(side)}, 2, picture::Color::linear(1, 1, 1)).composited(black),
       side, side, "round.png");
  auto cuts = [](const std::string& in, const std::string& tail) {
    return "[" + in + "]split=3[" + in + "0][" + in + "1][" + in + "2];[" + in + "0]trim=0:8,setpts=PTS-STARTPTS[" +
           in + "a];[" + in + "1]trim=10:19,setpts=(PTS-STARTPTS)/1.5[" + in + "b];[" + in +
           "2]trim=20:30,setpts=PTS-STARTPTS[" + in + "c];[" + in + "a][" + in + "b][" + in +
           "c]concat=n=3:v=1:a=0,fps=30," + tail;
  };
  // A still is decoded once and its frame repeated by the graph (as ours draws it
  // once), not read and decoded again for every frame as an image input looped by
  // the demuxer would be.
  const std::string still = "loop=loop=-1:size=1";
  ExampleGraph g;
  g.graph = cuts("0:v",
                 fmt::format("crop=960:540:'480+300*sin(t)':270,scale={}:{}:flags=lanczos,format=rgba[scr];", cw, ch)) +
            "[3:v]format=gray," + still + "[cm];[scr][cm]alphamerge[card];" +
            fmt::format("[2:v]{}[base];[base][card]overlay={}:{}:shortest=1[bg];", still, std::lround(card.x),
                        std::lround(card.y)) +
            cuts("1:v", fmt::format("crop=720:720:280:0,scale={0}:{0}:flags=lanczos,hflip,format=rgba[cam];", side)) +
            "[4:v]format=gray," + still + "[m];[cam][m]alphamerge[bub];" +
            fmt::format("[bg][bub]overlay={}:{},format=rgba[{}]", std::lround(bubble.x), std::lround(bubble.y), out);
  g.inputs = {"-i",         (media / "screen.mov").string(),
              "-i",         (media / "camera.mov").string(),
              "-framerate", "30",
              "-i",         (scratch / "base.png").string(),
              "-framerate", "30",
              "-i",         (scratch / "card.png").string(),
              "-framerate", "30",
              "-i",         (scratch / "round.png").string()};
  return g;
}

}  // namespace brevanto::bench
