#pragma once
// Thread: main. The inspector's section for one selected segment: locked from agents,
// its layout and stage (when the take has a camera), the callout sticker's size,
// backing and colour, the transition into it with the J- or L-cut (not for the first
// segment), and its speed, eased or plain. Every control is one named undo step of the
// editor model; the controls are kept and shown afresh with each change of the edit.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "model/project/Manifest.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace brevanto {

class Settings;
class TransitionPicker;

class SegmentSection : public InspectorSection {
  Q_OBJECT
 public:
  // The setting that makes speed changes eased ramps (on when never set).
  static constexpr const char* kEasesSpeedKey = "easesSpeed";
  static constexpr double kRampMs = 400;
  static constexpr double kCutOffsetMs = 500;
  static constexpr double kNewTransitionMs = 500;
  // The speeds offered, in order.
  static const std::vector<double>& speeds();

  explicit SegmentSection(InspectorEditor editor, QWidget* parent = nullptr);

  // The segment as the edit holds it now, with the edit and the take's manifest.
  void show(const Timeline::Segment& segment, const EditDocument& document, const std::optional<Manifest>& manifest);

  // Where "easesSpeed" is kept: the person's settings unless set otherwise.
  void setSettings(std::shared_ptr<Settings> settings);
  bool easesSpeed() const;

  // The label of the cut picker's entry for an offset ("J-cut, 250 ms").
  static QString cutLabel(double offsetMs);

  QCheckBox* lock() const { return lock_; }
  QComboBox* layout() const { return layout_; }
  QComboBox* stage() const { return stage_; }
  QLabel* design() const { return design_; }
  SliderRow* stickerSize() const { return stickerSize_; }
  QComboBox* stickerBackground() const { return stickerBackground_; }
  ColorButton* stickerColour() const { return stickerColour_; }
  TransitionPicker* transition() const { return transition_; }
  QComboBox* cut() const { return cut_; }
  QCheckBox* easeSpeed() const { return easeSpeed_; }
  QComboBox* speed() const { return speed_; }

  // Chooses an entry of a picker as the person would (by its text).
  static bool chooseText(QComboBox* picker, const QString& text);

 private:
  void chooseLayout(int index);
  void chooseStage(int index);
  void chooseCut(int index);
  void chooseSpeed(int index);
  void chooseTransition(std::optional<Transition::Kind> kind);
  // A change of this segment in the edit, as one step.
  void editSegment(const QString& action, const std::function<void(Timeline::Segment&)>& change) const;

  InspectorEditor editor_;
  std::shared_ptr<Settings> settings_;
  std::string segmentId_;
  // What the controls were last shown from.
  SegmentLayout fallback_ = SegmentLayout::pip;
  std::optional<LayoutDesign> shownDesign_;
  std::optional<Transition> transitionIn_;
  std::vector<double> cutOffsets_;
  double shownSpeed_ = 1;

  QCheckBox* lock_ = nullptr;
  QComboBox* layout_ = nullptr;
  QComboBox* stage_ = nullptr;
  QLabel* design_ = nullptr;
  SliderRow* stickerSize_ = nullptr;
  QComboBox* stickerBackground_ = nullptr;
  ColorButton* stickerColour_ = nullptr;
  TransitionPicker* transition_ = nullptr;
  QComboBox* cut_ = nullptr;
  QCheckBox* easeSpeed_ = nullptr;
  QComboBox* speed_ = nullptr;
};

}  // namespace brevanto
