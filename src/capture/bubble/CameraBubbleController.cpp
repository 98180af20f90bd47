#include "capture/bubble/CameraBubbleController.h"

namespace brevanto {

CameraBubbleController::CameraBubbleController() = default;

}  // namespace brevanto
