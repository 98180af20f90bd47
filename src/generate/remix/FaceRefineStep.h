#pragma once
// Thread: main (frame work runs on workers). The face refine step after a person
// swap: follows the face through the video, writes a video of square face crops,
// has the catalogue's face refiner flow re-draw them on the pod and pastes them
// back into a "-sharp.mp4" beside the video, publishing where it stands on the
// generate center. When it can't do its work it hands the video back and says why.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "generate/ComfyFlow.h"
#include "generate/ComfyServer.h"
#include "generate/GenerateCenter.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

class Settings;

namespace FaceRefineStep {

inline constexpr const char* kNoRefiner = "this app's flow catalog has no face refiner";
inline constexpr const char* kNoFaceModels = "this GPU was set up without the face models; a new GPU gets them";
inline constexpr const char* kNoFace = "no face found";
inline constexpr const char* kNoVideo = "The face refiner returned no video.";
inline constexpr const char* kAlreadyRunning = "The face is already being sharpened; wait for it or cancel it.";

struct Environment {
  // The accepted licences; none accepted without settings.
  Settings* settings = nullptr;
  // Finds faces in frames and in the identity picture; none finds no face.
  std::shared_ptr<FaceDetector> faces;
  // How often the refiner's job is looked at.
  std::chrono::milliseconds poll{400};
};

// The refiner flow: "faceRefine" unless its licence asks for an acceptance not
// given, else "faceRefineWan"; none when neither is a post step of the catalogue.
std::optional<ComfyFlow> refinerFlow(const GenerateCenter& center, Settings* settings);
// Whether every set the flow needs is among the pod's.
bool hasModelSets(const std::vector<std::string>& flowSets, const std::vector<std::string>& podSets);
// "-sharp.mp4" after the video's name without its extension, beside it.
std::filesystem::path outputFor(const std::filesystem::path& video);

// Runs the step; the video to carry on with (the "-sharp.mp4" or, after a skip, the
// video). A stop cancels the refiner's job and the frame work, clears the status
// and throws RunCancelled; a failure publishes "failed", is logged and thrown on.
// While another run of the step is under way on the center it throws at once and
// leaves that run's status alone.
QCoro::Task<std::filesystem::path> run(GenerateCenter& center, std::filesystem::path video,
                                       std::optional<std::filesystem::path> identity, ComfyServer server,
                                       Environment environment, std::stop_token stop = {});

}  // namespace FaceRefineStep

}  // namespace brevanto
