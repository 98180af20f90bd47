#pragma once
// Thread: any. Whether a take is being recorded, process-wide, so that other work
// can stay out of its way. Only the recorder sets it: true in every phase but idle.

#include <stop_token>

#include <QCoro/QCoroTask>

namespace brevanto {

bool takeInProgress();
void setTakeInProgress(bool inProgress);

// Finishes once no take is in progress or `stop` is requested, looking once a
// second. Runs on the caller's thread, which needs a Qt event loop.
QCoro::Task<> waitWhileRecording(std::stop_token stop = {});

}  // namespace brevanto
