#include "capture/camera/CameraHub.h"

namespace brevanto {

CameraHub::CameraHub(QObject* parent) : QObject(parent) {}

}  // namespace brevanto
