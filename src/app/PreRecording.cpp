/*
 * Reads the check's inputs from the application model before its single await, moves them into the
 * check and passes the result on. Each call gathers them anew, so nothing is kept between checks.
 */
#include "app/PreRecording.h"

#include "app/AppModel.h"
#include "capture/camera/CameraHub.h"
#include "capture/devices/Permissions.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

QCoro::Task<PreRecordCheck> runPreRecordCheck(AppModel& app) {
  PreRecordCheck::Inputs inputs;
  inputs.captureMicrophone = app.recorder().captureMicrophone();
  inputs.microphone = app.permissions().microphone();
  inputs.cameraID = app.recorder().cameraID();
  inputs.feed = app.camera().feed();
  inputs.audio = app.audioSystem();
  inputs.detector = HaarFaceDetector::shared();
  co_return co_await PreRecordCheck::run(std::move(inputs));
}

}  // namespace brevanto
