#pragma once
// Thread: any; the operations hold no state and touch no thread of their own.
// Takes that were still recording when the program stopped keep their in-progress
// marker (recording.json) and are found again here, at launch and whenever a
// volume is mounted. RecordingSession's recovery operations run these off the main
// thread.

#include <filesystem>
#include <vector>

#include <QCoro/QCoroTask>

#include "model/project/ProjectBundle.h"

namespace brevanto {

// The project bundles among the visible entries of `folders` that still hold the
// in-progress marker, last written before `cutoff`: a take that began after the
// cut-off belongs to this run and may still be recording. A bundle locked by a
// take (or a late track still finishing, in any process) is left out too. A folder
// that cannot be listed counts as empty.
std::vector<ProjectBundle> interruptedTakes(const std::vector<std::filesystem::path>& folders,
                                            std::filesystem::file_time_type cutoff);

// Finds the interrupted takes and repairs each, one after another, on the calling
// thread; returns those repaired, in the order found. Never throws: a take that
// cannot be repaired keeps its marker and every file, so the next run tries again.
std::vector<ProjectBundle> recoverInterruptedTakesNow(const std::vector<std::filesystem::path>& folders,
                                                      std::filesystem::file_time_type cutoff);

// The same on a worker thread, awaited (RecordingSession::recoverInterruptedTakes).
QCoro::Task<std::vector<ProjectBundle>> recoverInterruptedTakes(std::vector<std::filesystem::path> folders,
                                                                std::filesystem::file_time_type cutoff);

}  // namespace brevanto
