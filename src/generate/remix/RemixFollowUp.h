#pragma once
// Thread: main. What follows a person swap's job on the generate center: once the job
// has finished, its video has everyone else put back as filmed (when asked, or when
// the reference shows more than one person) and then its face sharpened, each step
// publishing its own status.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generate/GenerateCenter.h"
#include "generate/remix/FaceRefineStep.h"
#include "generate/remix/KeepOthersVideo.h"

namespace brevanto::RemixFollowUp {

struct Asked {
  std::string jobID;
  std::optional<std::filesystem::path> reference;
  std::vector<KeepOthersMath::Point> points;  // shares of the reference's first frame
  std::optional<bool> keepOthers;             // none: when the reference shows more than one person
  bool faceRefine = false;
  std::optional<std::filesystem::path> picture;  // the character, for the face
  ComfyServer server;
};

struct Environment {
  FaceRefineStep::Environment faces;
  KeepOthersVideo::PersonMasks masks;
  std::chrono::milliseconds every{1000};  // how often the job is looked at
};

// The first output whose extension is "mp4" in any case.
std::optional<std::filesystem::path> videoOf(const std::vector<std::filesystem::path>& outputs);

// Clears both statuses and starts the follow-up as a step of the center; it returns
// at once. The step ends early when the job is gone, failed, was cancelled or gave
// no MP4, and when the center's steps are cancelled.
void follow(GenerateCenter& center, Asked asked, Environment environment);

}  // namespace brevanto::RemixFollowUp
