#pragma once
// Thread: main. The pre-recording check as the recorder's check row and the
// assistant run it: with the recorder's settings, the microphone permission and
// the camera the hub shares now.

#include <qcoro/qcorotask.h>

#include "capture/checks/PreRecordCheck.h"

namespace brevanto {

class AppModel;

QCoro::Task<PreRecordCheck> runPreRecordCheck(AppModel& app);

}  // namespace brevanto
