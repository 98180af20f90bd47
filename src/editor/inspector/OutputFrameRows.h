#pragma once
// Thread: main. The inspector's rows under "Canvas" that set the output frame of the
// whole edit (backdrop, shape, screen fit, default layout, padding, corners, shadow).

#include <QString>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "model/looks/CanvasStyle.h"

class QCheckBox;
class QComboBox;

namespace brevanto {

class BackdropCarousel;

namespace CanvasRows {

// The option texts; the pickers offer each enum's cases in its table's order.
QString aspectLabel(CanvasStyle::Aspect aspect);
QString screenFitLabel(CanvasStyle::ScreenFit fit);
// 0.03 gives "30": times 1000, rounded half away from zero, no unit.
QString cornersText(double value);

}  // namespace CanvasRows

class OutputFrameRows : public InspectorSection {
  Q_OBJECT
 public:
  explicit OutputFrameRows(InspectorEditor editor, QWidget* parent = nullptr);

  void show(const CanvasStyle& canvas, bool hasCameraTrack);

  BackdropCarousel* carousel() const { return carousel_; }
  QComboBox* shape() const { return shape_; }
  QComboBox* screenFit() const { return screenFit_; }
  QComboBox* layout() const { return layout_; }
  SliderRow* padding() const { return padding_; }
  SliderRow* corners() const { return corners_; }
  QCheckBox* shadow() const { return shadow_; }

 private:
  InspectorEditor editor_;
  BackdropCarousel* carousel_ = nullptr;
  QComboBox* shape_ = nullptr;
  QComboBox* screenFit_ = nullptr;
  QComboBox* layout_ = nullptr;
  SliderRow* padding_ = nullptr;
  SliderRow* corners_ = nullptr;
  QCheckBox* shadow_ = nullptr;
};

}  // namespace brevanto
