// brevanto enhance-camera PROJECT.brevn [--amount A]: measures the take's camera
// file (eight frames: the face's light against the frame's, where the face sits)
// and stores the camera enhancement in the edit as one saved change, merged with
// whatever was saved meanwhile.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "Commands.h"
#include "compositor/CameraEnhanceMeasure.h"
#include "model/edit/DocumentMerge.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::cli {

namespace {

// Measures the take's camera file with the face detector and writes the result into the edit. The
// measuring comes first and without the edit lock, so the slow part does not hold it. Only then is
// the lock taken, the document loaded afresh under it and the change saved through the same lock;
// loading before locking could lose a change saved in between.
constexpr const char* kUsage = "Usage: brevanto enhance-camera PROJECT.brevn [--amount A]";

// The number must use up the whole text, so "0.5x" and an empty text are refused. strtod also
// accepts "nan" and "inf", which the finite test turns away; 0 and 1 themselves are allowed.
std::optional<double> parseAmount(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 1) return std::nullopt;
  return v;
}

}  // namespace

int enhanceCamera(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return fail(kUsage);
  // Full strength unless the switch says otherwise; if the switch is repeated, the last one
  // counts.
  double amount = 1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--amount" || i + 1 >= args.size()) return fail(kUsage);
    const std::string& value = args[++i];
    const auto a = parseAmount(value);
    if (!a) return fail(fmt::format("The amount \"{}\" is not a number from 0 to 1.", printable(value)));
    amount = *a;
  }
  const QuietEditorLog quiet;
  try {
    const OpenProject project = openProject(args[0]);
    const std::filesystem::path camera = project.bundle.fileURL(ProjectBundle::Track::camera);
    const std::string name = camera.filename().string();
    if (!std::filesystem::is_regular_file(camera))
      return fail(fmt::format("The project has no camera recording ({}).", printable(name)));
    const double duration = FrameGrabber(camera).durationSeconds();
    const auto detector = HaarFaceDetector::shared();
    if (!detector) return fail("Faces cannot be found: the face detector's cascades are not installed.");
    std::optional<CameraEnhance> measured = measureCameraEnhance(camera, duration, *detector);
    // No face leaves before the lock is taken, so the edit is not touched, and the status of 1
    // lets a script notice.
    if (!measured) {
      fmt::print(stderr, "No face was found in {}; the edit was left as it was.\n", printable(name));
      return 1;
    }
    // The strength comes from the command line and replaces whatever the measuring put there.
    measured->amount = amount;
    const EditLock lock(project.bundle.url);
    const EditDocument::Loaded loaded =
        EditDocument::loadReporting(project.bundle.url, project.manifest, std::chrono::system_clock::now(), &lock);
    EditDocument changed = loaded.document;
    changed.cameraEnhance = *measured;
    // An unchanged document is not written again if it came from the edit's file. When it came
    // from elsewhere it is saved even without a difference, so that the file then holds it.
    if (changed != loaded.document || loaded.origin != EditDocument::Loaded::Origin::file)
      saveChange(lock, project.bundle.url, project.manifest, loaded.document, changed,
                 std::chrono::system_clock::now());
    const CameraEnhance& e = *measured;
    fmt::print(
        "Camera enhanced from {}: key light {:.3f}, face at {:.3f}, {:.3f} ({:.3f} wide), shadows {:.3f}, noise "
        "{:.3f}, sharpness {:.3f}, amount {:g}\n",
        printable(name), e.keyLight, e.faceX, e.faceY, e.faceWidth, e.shadows, e.noise, e.sharpness, e.amount);
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
