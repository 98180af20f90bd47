#pragma once
// Thread: main (making the builder); the measurement itself runs on the shared
// pool at low priority, because it decodes the camera movie and runs the face
// detector over it.
//
// The take review card's delivery: a take folder's delivery report, read the way
// the card shows it.

#include "model/script/DeliveryReport.h"
#include "recorder/TakeReviewCard.h"

namespace brevanto {

class FaceDetector;

// The card's figures of a report, which keeps the report's own JSON.
DeliverySummary deliverySummary(const DeliveryReport& report);

// Measures a take's folder away from the main thread; with the shared face detector
// unless one is given (it must outlive every measurement).
TakeReviewCard::DeliveryBuilder takeDeliveryBuilder(FaceDetector* detector = nullptr);

}  // namespace brevanto
