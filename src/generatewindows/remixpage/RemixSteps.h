#pragma once
// Thread: main. The Remix page's model wired to the real steps after a swap: everyone
// else put back as filmed (the person's dot turned into shares of the output frame)
// and the face sharpened on the pod, both as the generate center's steps with the
// statuses it publishes; and the people count of a reference video.

#include <memory>

#include "generate/remix/FaceRefineStep.h"
#include "generate/remix/KeepOthersVideo.h"
#include "generatewindows/remixpage/RemixModel.h"

namespace brevanto::RemixSteps {

struct Environment {
  FaceRefineStep::Environment faces;   // the accepted licences and the face finder
  KeepOthersVideo::PersonMasks masks;  // the people of a frame
};

// The person's own: their settings, the face and person finders of this machine.
Environment standard(Settings* settings);

// The steps as the model calls them, on `center` (which outlives the model).
RemixModel::FollowUps followUps(GenerateCenter& center, Environment environment);

// Counts the people of a reference video off the main thread (at most the limit's
// seconds looked at); throws when the video can't be read.
std::function<QCoro::Task<int>(std::filesystem::path, double)> peopleCount(KeepOthersVideo::PersonMasks masks);

// Where the two statuses stand, as the model's status reads them.
RemixModel::StepStatuses statusesOf(const std::optional<KeepOthersStatus>& keep,
                                    const std::optional<FaceRefineStatus>& face);

// Tells the model whenever either status changes, until the model goes.
void watch(RemixModel& model, GenerateCenter& center);

// Services with the real steps and people count filled in where none are given.
RemixModel::Services withSteps(RemixModel::Services services, GenerateCenter& center, Environment environment);

}  // namespace brevanto::RemixSteps
