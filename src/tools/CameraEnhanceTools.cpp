// enhance_camera: the facecam's enhancement (a soft key light on the face, held-back
// highlights, gentle contrast, skin-safe vibrance, noise reduction, light
// sharpening), measured once from the take's camera file and kept in the edit; later
// calls only change its amount, and `off` takes it away (the next call measures again).
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "assistant/AgentTool.h"
#include "compositor/CameraEnhanceMeasure.h"
#include "foundation/Json.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The whole enhancement; a call's `amount` is held to 0 to 1.
constexpr double kLeastAmount = 0;
constexpr double kFullAmount = 1;
// A call removes the enhancement only when it asks to.
constexpr bool kRemovedByDefault = false;

// What is stored when no frame shows a usable face: the enhancement without its key
// light, for a face in the usual place.
CameraEnhance unmeasured() {
  CameraEnhance e;
  e.keyLight = 0;
  e.faceX = 0.5;
  e.faceY = 0.4;
  e.faceWidth = 0;
  e.highlights = 0.85;
  e.shadows = 0.2;
  e.contrast = 0.02;
  e.vibrance = 0.15;
  e.noise = 0.015;
  e.sharpness = 0.45;
  e.amount = kFullAmount;
  return e;
}

// Decodes eight frames and looks for the face in each: a worker's job.
CameraEnhance measure(const fs::path& camera, double durationSeconds) {
  const auto detector = HaarFaceDetector::shared();
  if (!detector) return unmeasured();
  double duration = durationSeconds;
  if (!(duration > 0)) {
    try {
      duration = FrameGrabber(camera).durationSeconds();
    } catch (const MediaError&) {
      return unmeasured();
    }
  }
  return measureCameraEnhance(camera, duration, *detector).value_or(unmeasured());
}

QCoro::Task<ToolValue> enhanceCamera(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  if (boolArgument(arguments, "off").value_or(kRemovedByDefault)) {
    std::vector<DocumentChange> changes{DocumentChange::SetCameraEnhance{std::nullopt}};
    co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Remove Camera Enhance"));
    Json answer{{"enhanced", false}};
    co_return answer;
  }
  const fs::path camera = context.bundle.fileURL(ProjectBundle::Track::camera);
  std::error_code ec;
  if (!fs::is_regular_file(camera, ec)) throw ToolError("This take has no camera.");

  CameraEnhance enhance;
  const std::optional<CameraEnhance> stored = context.document.cameraEnhance;
  if (stored) {
    enhance = *stored;
  } else {
    const double duration = context.manifest.duration;
    auto work = [camera, duration] { return measure(camera, duration); };
    enhance = co_await offMainThread(std::move(work));
  }
  double amount = stored ? stored->amount : kFullAmount;
  if (const auto asked = doubleArgument(arguments, "amount")) amount = *asked;
  enhance.amount = std::isfinite(amount) ? std::clamp(amount, kLeastAmount, kFullAmount) : kFullAmount;

  // The person may have edited while the take was measured.
  ProjectContext current = projectContext(host, arguments, call);
  std::vector<DocumentChange> changes{DocumentChange::SetCameraEnhance{enhance}};
  co_await changeProject(std::move(changes), std::move(current), QString::fromLatin1("Enhance Camera"));
  Json answer{{"enhanced", true},
              {"amount", enhance.amount},
              {"key_light_stops", enhance.keyLight},
              {"face_found", enhance.faceWidth > 0},
              {"noise_reduction", enhance.noise},
              {"shadows", enhance.shadows}};
  co_return answer;
}

}  // namespace

std::vector<AgentTool> cameraEnhanceTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "enhance_camera";
  tool.heavy = true;
  tool.title = "Enhance camera";
  tool.description =
      "Makes the facecam look its best on device, before any look: a soft key light on the face when it's darker "
      "than the room (up to 0.6 stop), highlights held back, gentle contrast, skin-safe vibrance, noise reduction "
      "and light sharpening, worked out once from the take. `amount` 0–1 scales it (default 1, or keeps the current "
      "amount when already on); `off` removes it. Returns the values used.";
  // `amount` has no one default: a first call takes the whole enhancement, a later
  // one keeps the amount stored.
  tool.declare({param::project(), param::number("amount", "How much, 0–1").range(kLeastAmount, kFullAmount).clamped(),
                param::boolean("off", "Remove the enhance").defaultsTo(kRemovedByDefault)});
  tool.remote = true;
  tool.run = [h](Json arguments, ToolCallContext call) {
    return enhanceCamera(*h, std::move(arguments), std::move(call));
  };
  return {std::move(tool)};
}

}  // namespace brevanto
