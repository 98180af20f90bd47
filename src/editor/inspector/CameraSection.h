#pragma once
// Thread: main. The inspector's rows under "Camera" that choose what stands behind the
// person in the camera picture and how the person is cut out: found in the picture,
// or keyed from a green or blue screen with an adjustable range. They apply to the
// edit's bubble look and show only while there is one.

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "model/looks/BubbleLook.h"

class QComboBox;
class QPushButton;

namespace brevanto {

class CameraBackgroundRows : public InspectorSection {
  Q_OBJECT
 public:
  explicit CameraBackgroundRows(InspectorEditor editor, QWidget* parent = nullptr);

  // The edit's bubble look; none hides the rows.
  void show(const std::optional<BubbleLook>& look);

  // What asks the person for a picture (an open panel unless a test sets its own);
  // nothing when they cancel.
  using PictureAsker = std::function<std::optional<std::filesystem::path>()>;
  void setPictureAsker(PictureAsker asker) { askForPicture_ = std::move(asker); }
  // "Use a Picture Behind You…": the chosen picture copied into the project's
  // assets and set behind the person as one step; nothing when cancelled or when
  // the file is not a picture.
  void choosePicture();

  QComboBox* background() const { return background_; }
  QPushButton* pictureButton() const { return pictureButton_; }
  QComboBox* cutOut() const { return cutOut_; }
  SliderRow* keyRange() const { return keyRange_; }

 private:
  void fillBackgrounds(const std::optional<CameraBackground>& picture);
  void chooseBackground(int row);
  void chooseScreen(int choice);

  InspectorEditor editor_;
  QComboBox* background_ = nullptr;
  QPushButton* pictureButton_ = nullptr;
  QComboBox* cutOut_ = nullptr;
  PictureAsker askForPicture_;
  SliderRow* keyRange_ = nullptr;
  std::optional<CameraBackground> listedPicture_;  // the picture option the picker lists
};

}  // namespace brevanto
