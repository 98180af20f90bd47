#pragma once
// Stand-ins the Remix tests share: faces found by colour instead of a cascade, people
// told apart by key colour instead of a network, and the face refiner's flow that the
// ComfyUI stand-in echoes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>

#include "foundation/Json.h"
#include "generate/remix/KeepOthersMath.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto::testing {

// Faces are the bright green (and white) pixels: their bounding box, as the face
// detector gives it (normalised, from the bottom left).
class GreenBoxFaces : public FaceDetector {
 public:
  std::vector<DetectedFace> faces(const QImage& image) override {
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGreen(image.pixel(x, y)) > 200) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    const double w = image.width(), h = image.height();
    DetectedFace f;
    f.box = QRectF(x0 / w, 1 - (y1 + 1) / h, (x1 - x0 + 1) / w, (y1 - y0 + 1) / h);
    return {f};
  }
};

// People by key colour: red is the swapped person, mid green the other one (a bright
// green face is nobody's body).
inline std::vector<KeepOthersMath::Mask> keyColourMasks(const KeepOthersMath::Frame& f, std::int64_t gw,
                                                        std::int64_t gh) {
  KeepOthersMath::Mask swapped(gw, gh), other(gw, gh);
  for (std::int64_t i = 0; i < gh; ++i)
    for (std::int64_t j = 0; j < gw; ++j) {
      const auto x = std::min<std::int64_t>(f.width - 1, (j * f.width + f.width / 2) / gw);
      const auto y = std::min<std::int64_t>(f.height - 1, (i * f.height + f.height / 2) / gh);
      const std::uint8_t* p = f.bytes.data() + (y * f.width + x) * 4;
      const int b = p[0], g = p[1], r = p[2];
      if (r > 150 && g < 90 && b < 90) swapped.set(j, i);
      if (g > 60 && g < 200 && r < 50 && b < 50) other.set(j, i);
    }
  std::vector<KeepOthersMath::Mask> out;
  for (const KeepOthersMath::Mask& m : {swapped, other})
    if (!m.empty()) out.push_back(m);
  return out;
}

// The face refiner's flow: the clip loaded and saved again, so that the stand-in's
// echo is its result. `extra` replaces fields of the flow.
inline Json refinerFlow(const std::string& id = "faceRefine", const std::string& extra = "{}") {
  Json f = parseJson(R"({"title": "Face refiner", "summary": "", "category": "finish", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": ["face"], "output": "video", "estimatedSeconds": 1, "postStep": true,
    "inputs": [{"key": "clip", "label": "Clip", "kind": "video"}],
    "graph": {"1": {"class_type": "LoadVideo", "inputs": {"file": {"$in": "clip"}}},
              "2": {"class_type": "SaveVideo", "inputs": {"video": ["1", 0]}}}})");
  f["id"] = id;
  f.update(parseJson(extra));
  return f;
}

// The same flow saving as ComfyUI's own SaveVideo node is filled in (codec, prefix, format).
inline Json savingRefinerFlow() {
  return refinerFlow("faceRefine", R"({"graph": {"1": {"class_type": "LoadVideo", "inputs": {"file": {"$in": "clip"}}},
    "2": {"class_type": "SaveVideo", "inputs": {"video": ["1", 0], "codec": "auto", "filename_prefix": "face",
                                                "format": "auto"}}}})");
}

}  // namespace brevanto::testing
