// The follow-up chips a changed project is offered, for a table of projects.
#include <gtest/gtest.h>

#include <functional>

#include "assistant/chat/NextSteps.h"

namespace brevanto {
namespace {

using Steps = std::vector<std::string>;

// A screen recording of 60 s with a camera: one segment, no captions, zooms,
// music or designs.
struct Project {
  EditDocument document;
  Manifest manifest;
  bool transcript = true;

  Project() {
    manifest.screenSize = {1920, 1080};
    manifest.cameraSize = Manifest::Size{1280, 720};
    manifest.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera};
    Timeline::Segment whole;
    whole.id = "s1";
    whole.sourceEndMs = 60'000;
    document.timeline.segments = {whole};
  }
  void cut() {
    auto first = document.timeline.segments[0];
    first.sourceEndMs = 20'000;
    auto second = first;
    second.id = "s2";
    second.sourceStartMs = 25'000;
    second.sourceEndMs = 50'000;
    document.timeline.segments = {first, second};
  }
  void film() {
    manifest.cameraSize.reset();
    manifest.displayName = "Film";
  }
  void composition(Box box) {
    TrackItem item;
    item.id = "c" + std::to_string(document.allItems().size());
    item.kind = TrackItem::Kind::composition;
    item.box = box;
    Track track;
    track.id = "t" + item.id;
    track.items = {item};
    document.timeline.tracks.push_back(track);
  }
  void music() {
    TrackItem item;
    item.id = "m";
    item.kind = TrackItem::Kind::audio;
    item.fillsEdit = true;
    Track track;
    track.id = "music";
    track.kind = Track::Kind::music;
    track.items = {item};
    document.timeline.tracks.push_back(track);
  }
  void zoom() {
    Timeline::Zoom z;
    z.id = "z";
    document.timeline.zooms = {z};
  }
};

LayoutDesign cameraDesign(double cameraSide) {
  LayoutDesign d;
  d.id = "test";
  d.tall.screen = LayoutDesign::Slot::at(0, 0, 1, 1);
  d.tall.camera = LayoutDesign::Slot::at(1 - cameraSide, 1 - cameraSide, cameraSide, cameraSide);
  return d;
}

Box offCentre() {
  Box b;
  b.x = 0.3;
  b.w = 0.5;
  b.h = 0.5;
  return b;
}

TEST(NextSteps, ATableOfProjects) {
  const std::string ums(NextSteps::kRemoveUms), captions(NextSteps::kBoldCaptions), stage(NextSteps::kStageGraphics),
      fullFrame(NextSteps::kFullFrameGraphics), zoom(NextSteps::kZoomClicks), music(NextSteps::kCalmMusic),
      vertical(NextSteps::kVertical), exportIt(NextSteps::kExport);
  struct Case {
    std::string name;
    std::function<void(Project&)> shape;
    Steps expected;
  };
  const std::vector<Case> cases{
      {"a fresh recording", [](Project&) {}, {ums, captions, zoom}},
      {"cut with captions in a wide canvas",
       [](Project& p) {
         p.cut();
         p.document.captions = CaptionStyle{};
         p.document.canvas.aspect = CanvasStyle::Aspect::wide;
       },
       {zoom, music, vertical}},
      {"a camera slot comes right after the transcript rows",
       [](Project& p) { p.document.timeline.segments[0].design = cameraDesign(0.3); },
       {ums, captions, stage}},
      {"the canvas's own design counts for segments without one",
       [](Project& p) {
         p.cut();
         p.document.captions = CaptionStyle{};
         p.document.canvas.defaultDesign = cameraDesign(0.3);
       },
       {stage, zoom, music}},
      {"a classic layout without a design never counts",
       [](Project& p) {
         p.cut();
         p.document.captions = CaptionStyle{};
         p.document.canvas.defaultDesign = cameraDesign(0.3);
         for (auto& s : p.document.timeline.segments) s.layout = SegmentLayout::pip;
       },
       {zoom, music, vertical}},
      {"a camera covering nearly the whole frame is no slot",
       [](Project& p) {
         p.transcript = false;
         p.document.timeline.segments[0].design = cameraDesign(0.96);
       },
       {zoom, music, vertical}},
      {"an off-centre composition item rules out stage graphics",
       [](Project& p) {
         p.transcript = false;
         p.document.timeline.segments[0].design = cameraDesign(0.3);
         p.composition(offCentre());
       },
       {zoom, music, vertical}},
      {"full-frame composition items leave stage graphics in",
       [](Project& p) {
         p.transcript = false;
         p.document.timeline.segments[0].design = cameraDesign(0.3);
         p.composition(Box::full());
       },
       {stage, zoom, music}},
      {"no transcript: no transcript rows", [](Project& p) { p.transcript = false; }, {zoom, music, vertical}},
      {"a film gets full-frame graphics and never rows 1 or 7",
       [](Project& p) { p.film(); },
       {captions, fullFrame, music}},
      {"a film with a composition item",
       [](Project& p) {
         p.film();
         p.transcript = false;
         p.composition(Box::full());
       },
       {music, exportIt}},
      {"a vertical canvas never gets the vertical cut",
       [](Project& p) {
         p.transcript = false;
         p.zoom();
         p.document.canvas.aspect = CanvasStyle::Aspect::vertical;
       },
       {music, exportIt}},
      {"exactly 90 s is not short",
       [](Project& p) {
         p.transcript = false;
         p.zoom();
         p.document.timeline.segments[0].sourceEndMs = 90'000;
       },
       {music, exportIt}},
      {"just under 90 s is short",
       [](Project& p) {
         p.transcript = false;
         p.zoom();
         p.document.timeline.segments[0].sourceEndMs = 89'999;
       },
       {music, vertical, exportIt}},
      {"no screen track: no zoom row",
       [](Project& p) {
         p.transcript = false;
         p.manifest.tracks = {ProjectBundle::Track::camera};
         p.music();
       },
       {vertical, exportIt}},
      {"nothing else applies",
       [](Project& p) {
         p.transcript = false;
         p.zoom();
         p.music();
         p.document.canvas.aspect = CanvasStyle::Aspect::square;
       },
       {exportIt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    c.shape(p);
    EXPECT_EQ(NextSteps::suggest(p.document, p.manifest, p.transcript), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
