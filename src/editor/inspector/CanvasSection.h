#pragma once
// Thread: main. The inspector's Canvas section: the output frame of the whole edit
// (backdrop, shape, screen fit, default layout, padding, corners and shadow).

#include <QString>

#include "editor/inspector/InspectorBindings.h"
#include "editor/inspector/InspectorSection.h"
#include "model/looks/CanvasStyle.h"

class QCheckBox;
class QComboBox;

namespace brevanto {

class BackdropCarousel;

namespace CanvasRows {

// The option texts, in the pickers' order.
inline constexpr CanvasStyle::Aspect kAspects[] = {CanvasStyle::Aspect::source, CanvasStyle::Aspect::wide,
                                                   CanvasStyle::Aspect::vertical, CanvasStyle::Aspect::square,
                                                   CanvasStyle::Aspect::portrait};
inline constexpr CanvasStyle::ScreenFit kFits[] = {CanvasStyle::ScreenFit::fill, CanvasStyle::ScreenFit::fit};
inline constexpr SegmentLayout kLayouts[] = {SegmentLayout::pip,    SegmentLayout::split, SegmentLayout::camera,
                                             SegmentLayout::screen, SegmentLayout::stack, SegmentLayout::facecam};
QString aspectLabel(CanvasStyle::Aspect aspect);
QString screenFitLabel(CanvasStyle::ScreenFit fit);
QString layoutLabel(SegmentLayout layout);
// 0.03 gives "30": times 1000, rounded half away from zero, no unit.
QString cornersText(double value);

}  // namespace CanvasRows

class CanvasSection : public InspectorSection {
  Q_OBJECT
 public:
  explicit CanvasSection(InspectorEditor editor, QWidget* parent = nullptr);

  void show(const CanvasStyle& canvas, bool hasCameraTrack);

  BackdropCarousel* carousel() const { return carousel_; }
  QComboBox* shape() const { return shape_; }
  QComboBox* screenFit() const { return screenFit_; }
  QComboBox* layout() const { return layout_; }
  SliderRow* padding() const { return padding_; }
  SliderRow* corners() const { return corners_; }
  QCheckBox* shadow() const { return shadow_; }
  bool showsRow(QWidget* control) const { return control->isVisibleTo(this); }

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
