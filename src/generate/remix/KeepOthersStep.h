#pragma once
// Thread: main (the video pass runs on a worker). The keep-others step after a
// person swap: puts every other person of the reference back over the swapped
// video as filmed into "-others.mp4" beside it, publishing where it stands on the
// generate center; with nobody else found it hands the swapped video back.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include <QCoro/QCoroTask>

#include "generate/GenerateCenter.h"
#include "generate/remix/KeepOthersVideo.h"

namespace brevanto::KeepOthersStep {

inline constexpr const char* kNobodyElse = "nobody else was found next to the swapped person";
inline constexpr const char* kAlreadyRunning = "Everyone else is already being put back; wait for it or cancel it.";

// The tuning the step runs with.
KeepOthersMath::Tuning tuning(bool keepBackground);
// "-others.mp4" after the swapped video's name without its last extension, beside it.
std::filesystem::path outputFor(const std::filesystem::path& swapped);

// Runs the pass; the video to carry on with. Points are shares of the first frame;
// without any, the center's person finder looks for the largest person of the
// reference, sized to the swapped frame, and when it finds nobody the pass chooses
// (the largest one). A stop
// clears the status and throws RunCancelled; a failure publishes "failed", is
// logged and thrown on. While another run is under way it throws at once and
// leaves that run's status alone.
QCoro::Task<std::filesystem::path> run(GenerateCenter& center, std::filesystem::path video,
                                       std::filesystem::path reference, std::vector<KeepOthersMath::Point> points,
                                       bool keepBackground, KeepOthersVideo::PersonMasks masks,
                                       std::stop_token stop = {});

}  // namespace brevanto::KeepOthersStep
