// The camera picture every layout starts from: the angle's colour fix, the
// enhancement, the background behind the person, the grade, and mirroring.
#include <cmath>
#include <memory>
#include <string>

#include "compositor/FrameStages.h"
#include "foundation/Json.h"
#include "looks/CameraEnhanceLook.h"
#include "looks/GradeLook.h"
#include "model/composition/BubbleGeometry.h"
#include "model/composition/LookRules.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

// Gains closer to 1 than this leave the angle's colour alone.
constexpr double kLeastColorFix = 0.01;

// The gains were measured on the face's stored (sRGB-encoded) levels, so they scale
// those levels: a table of two points a side, each corner its level times the gain,
// is exactly that scaling.
picture::Picture colourFixed(const picture::Picture& p, const Multicam::ColorFix& c) {
  auto cube = std::make_shared<picture::ColorCube>();
  cube->size = 2;
  cube->srgbEncoded = true;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        cube->rgb.insert(cube->rgb.end(), {static_cast<float>(r * c.red), static_cast<float>(g * c.green),
                                           static_cast<float>(b * c.blue)});
  return picture::colorCube(p, std::move(cube));
}

}  // namespace

bool replacesBackground(const BubbleLook& look) { return !look.background.isNone(); }

picture::Picture FrameStages::cameraPicture(CompositorCaches& caches, const CameraFrame& camera, const BubbleLook& look,
                                            const CompositionPlan& plan) {
  picture::Picture p = framePicture(*camera.buffer);
  const EditDocument& doc = plan.document;
  if (!camera.angle.empty() && doc.multicam) {
    if (const auto fix = doc.multicam->color.find(camera.angle); fix != doc.multicam->color.end()) {
      const auto& c = fix->second;
      const bool changes = std::abs(c.red - 1) >= kLeastColorFix || std::abs(c.green - 1) >= kLeastColorFix ||
                           std::abs(c.blue - 1) >= kLeastColorFix;
      if (changes && std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue)) p = colourFixed(p, c);
    }
  }
  p = enhanceCamera(caches, p, camera, plan);
  if (replacesBackground(look))
    if (auto matte = cameraMatte(caches, camera, p, look, plan)) p = cameraBackground(p, *matte, look, plan);
  p = gradeCamera(caches, p, plan);
  if (look.mirrored) {
    const picture::Rect e = p.extent();
    p = p.transformed(picture::Affine{-1, 0, 0, 1, 2 * e.x + e.width, 0});
  }
  return p;
}

picture::Picture FrameStages::enhanceCamera(CompositorCaches& caches, const picture::Picture& picture,
                                            const CameraFrame& camera, const CompositionPlan& plan) {
  const EditDocument& doc = plan.document;
  if (!doc.cameraEnhance || !(doc.cameraEnhance->amount > 0)) return picture;
  const std::string angle = camera.angle.empty() ? std::string(Multicam::mainFile) : camera.angle;
  std::optional<FaceCentre> face;
  if (const auto track = plan.faceTracks.find(angle); track != plan.faceTracks.end()) {
    const double offset = doc.multicam && angle != Multicam::mainFile ? doc.multicam->offset(angle) : 0;
    if (const auto p = track->second.position(caches.composingMs + offset)) face = FaceCentre{p->x, p->y};
  }
  if (face || angle == Multicam::mainFile) return applyCameraEnhance(picture, *doc.cameraEnhance, face);
  // Another angle without a face of its own: no key light on the main camera's face.
  CameraEnhance unlit = *doc.cameraEnhance;
  unlit.keyLight = 0;
  return applyCameraEnhance(picture, unlit);
}

picture::Picture FrameStages::gradeCamera(CompositorCaches& caches, const picture::Picture& picture,
                                          const CompositionPlan& plan) {
  const auto& g = plan.document.grade;
  if (!g || g->isNeutral()) return picture;
  return grade(picture, *g, plan, caches.composingMs / 1000);
}

picture::Picture FrameStages::grade(const picture::Picture& picture, const Grade& grade, const CompositionPlan& plan,
                                    double seconds) {
  return applyGrade(picture, grade, plan.cameraCube, seconds);
}

}  // namespace brevanto
