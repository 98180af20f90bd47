#pragma once
// Thread: main. Choosing a screen area to record: the overlay (one per display)
// comes with the area-selection views, which install the picker; until then a pick
// ends as if cancelled.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "capture/screen/CaptureTarget.h"

namespace brevanto {

struct AreaSelection {
  CaptureTarget target;
  bool recordNow = false;  // the person asked to record at once
};

class AreaSelectionModel {
 public:
  // The chosen area, or none when the person cancelled.
  QCoro::Task<std::optional<AreaSelection>> pick();

  std::function<QCoro::Task<std::optional<AreaSelection>>()> picker;
};

}  // namespace brevanto
