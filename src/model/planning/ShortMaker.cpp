#include "model/planning/ShortMaker.h"

namespace brevanto {

std::optional<std::string> ShortMaker::uprightCamera(const std::vector<Manifest::CameraInfo>& cameras) {
  const Manifest::CameraInfo* first = nullptr;
  for (const auto& camera : cameras) {
    if (camera.isDeskView || !(camera.size.width < camera.size.height)) continue;
    if (camera.isMain) return camera.file;
    if (!first) first = &camera;
  }
  if (first) return first->file;
  return std::nullopt;
}

}  // namespace brevanto
