#pragma once
// Thread: the caller's (a Qt event loop); the folders are read on it. Takes that
// were still recording when the program stopped keep their in-progress marker
// (recording.json) and are found again here, at launch and whenever a volume is
// mounted.

#include <chrono>
#include <filesystem>
#include <vector>

#include <QCoro/QCoroTask>

#include "model/project/ProjectBundle.h"

namespace brevanto {

// The project bundles among the visible entries of `folders` that still hold the
// in-progress marker, last written before `cutoff`: a take that began after the
// cut-off belongs to this run and may still be recording. A folder that cannot be
// listed counts as empty.
std::vector<ProjectBundle> interruptedTakes(const std::vector<std::filesystem::path>& folders,
                                            std::filesystem::file_time_type cutoff);

// Finds the interrupted takes and finishes each from the media files it holds;
// returns the takes finished. Never throws: a take that cannot be finished is
// logged and left as it is, marker included, so that nothing of it is lost.
//
// Rebuilding a take's manifest from its track files needs the track readers, which
// do not exist yet: each take found is logged as not finished and kept for a later
// version to repair.
QCoro::Task<std::vector<ProjectBundle>> recoverInterruptedTakes(std::vector<std::filesystem::path> folders,
                                                                std::filesystem::file_time_type cutoff);

}  // namespace brevanto
