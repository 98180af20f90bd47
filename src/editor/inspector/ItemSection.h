#pragma once
// Thread: main. The inspector's section for one selected track item, titled by its
// kind ("Clip", "Image", "Music", "Sound", "Graphic", "Blur" ...): its name, a
// graphic's text, when it plays, where it is placed and how it fills its box, its
// opacity, lock and depth placement, a clip's speed, a picture's look and device
// frame, its volume and ducking, an entrance animation with the keyframe lanes, its
// fades, the credit and "Remove". Which rows show follows the item's kind. Every
// control is one named undo step of the editor model (a slider's drag one step);
// the controls are kept and shown afresh with each change of the edit.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "looks/DepthModelDownload.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace brevanto {

class ClipSpeedRow;
class CompositionVariablesSection;
class KeyframeLanes;
class LookPicker;
class SegmentedControl;
enum class EntrancePreset;

class ItemSection : public InspectorSection {
  Q_OBJECT
 public:
  static constexpr double kLongestFadeSeconds = 3;

  ItemSection(InspectorEditor editor, std::function<void(std::string)> remove, QWidget* parent = nullptr);

  // The item as the edit holds it now.
  void show(const TrackItem& item);
  const std::string& itemId() const { return itemId_; }

  // The header for an item ("Clip", "Music", "Spotlight" ...).
  static QString title(const TrackItem& item);

  void setDepthModel(DepthModelAccess access) { depth_ = std::move(access); }
  // Places the item as the buttons of the "Place" row do.
  void place(Box::Placement placement);
  // Gives the item an entrance animation (none: "No animation").
  void animate(std::optional<EntrancePreset> preset);

  QLabel* name() const { return name_; }
  CompositionVariablesSection* variables() const { return variables_; }
  QLabel* plays() const { return plays_; }
  QWidget* placeRow() const { return place_; }
  SegmentedControl* fit() const { return fit_; }
  SliderRow* opacity() const { return opacity_; }
  QCheckBox* lock() const { return lock_; }
  QCheckBox* behindPerson() const { return behindPerson_; }
  QCheckBox* behindNear() const { return behindNear_; }
  QLabel* depthNote() const { return depthNote_; }
  ClipSpeedRow* clipSpeed() const { return clipSpeed_; }
  LookPicker* look() const { return look_; }
  QComboBox* device() const { return device_; }
  SegmentedControl* arrange() const { return arrange_; }
  SliderRow* volume() const { return volume_; }
  QCheckBox* ducks() const { return ducks_; }
  QPushButton* animation() const { return animate_; }
  QToolButton* keyframesToggle() const { return keyframesToggle_; }
  KeyframeLanes* keyframes() const { return keyframes_; }
  SliderRow* fadeIn() const { return fadeIn_; }
  SliderRow* fadeOut() const { return fadeOut_; }
  QLabel* credit() const { return credit_; }
  QPushButton* removeButton() const { return remove_; }

 private:
  void addNameRows();
  void addPlacementRows();
  void addLayerRows();
  void addPictureRows();
  void addSoundRows();
  void addMotionRows();
  void addClosingRows();
  void editItem(const QString& action, const std::function<void(TrackItem&)>& change) const;
  SliderRow* slider(double upper, const QString& action, std::function<void(TrackItem&, double)> set);
  void setBehindNear(bool on);
  void toggleKeyframes(bool open);
  // Adds a control on a row of its own without a label column.
  void addWhole(QWidget* control, Qt::Alignment alignment = {});

  InspectorEditor editor_;
  std::function<void(std::string)> removeAction_;
  DepthModelAccess depth_;
  std::string itemId_;
  bool downloading_ = false;

  QLabel* name_ = nullptr;
  CompositionVariablesSection* variables_ = nullptr;
  QLabel* plays_ = nullptr;
  QWidget* place_ = nullptr;
  SegmentedControl* fit_ = nullptr;
  SliderRow* opacity_ = nullptr;
  QCheckBox* lock_ = nullptr;
  QCheckBox* behindPerson_ = nullptr;
  QCheckBox* behindNear_ = nullptr;
  QLabel* depthNote_ = nullptr;
  ClipSpeedRow* clipSpeed_ = nullptr;
  LookPicker* look_ = nullptr;
  QComboBox* device_ = nullptr;
  SegmentedControl* arrange_ = nullptr;
  SliderRow* volume_ = nullptr;
  QCheckBox* ducks_ = nullptr;
  QPushButton* animate_ = nullptr;
  QToolButton* keyframesToggle_ = nullptr;
  KeyframeLanes* keyframes_ = nullptr;
  SliderRow* fadeIn_ = nullptr;
  SliderRow* fadeOut_ = nullptr;
  QLabel* credit_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace brevanto
