#pragma once
// Thread: main. The inspector's Camera section: whether the camera shows in the edit
// and how its bubble looks (shape, size, corner, mirroring, hiding in long pauses,
// the face-cam cut-out's size, position and edge), the camera's colour (a look and a
// .cube look file with its amount), camera enhance (run by the enhance_camera tool,
// requests one after another in click order), and what stands behind the person:
// the room as filmed, a blur, a colour, a gradient or a picture, with the person
// found in the picture or keyed from a green or blue screen. Every row but "Show
// camera" shows only while the edit has a bubble look. The rows are kept and
// refreshed in place; what they show and write is CameraRows.

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorSection.h"
#include "model/edit/EditDocument.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace brevanto {

class LookPicker;

class CameraSection : public InspectorSection {
  Q_OBJECT
 public:
  explicit CameraSection(InspectorEditor editor, QWidget* parent = nullptr);

  void show(const EditDocument& document);

  // Asks the person for a file (an open panel unless a test sets its own); nothing
  // when they cancel.
  using FileAsker = std::function<std::optional<std::filesystem::path>()>;
  void setPictureAsker(FileAsker asker) { askForPicture_ = std::move(asker); }
  void setLookFileAsker(FileAsker asker) { askForLookFile_ = std::move(asker); }
  // Tells the person why something could not be used (a modal alert unless a test
  // sets its own).
  using Alert = std::function<void(const QString& message, const QString& detail)>;
  void setAlert(Alert alert) { alert_ = std::move(alert); }
  // Runs enhance_camera on the edit's project to switch the enhancement on or off;
  // done when the tool has answered, whatever the answer. Without one the toggle is
  // disabled.
  using RunEnhance = std::function<QCoro::Task<>(bool on)>;
  void setEnhanceRunner(RunEnhance run);

  // "Use a Picture Behind You…": the chosen picture copied into the project's
  // assets and set behind the person as one step; nothing when cancelled or when
  // the file is not a picture.
  void choosePicture();
  // "Choose .cube…" / "Change…": the chosen file checked and copied into the
  // project's assets/luts, set as the look file in one step "Look File"; a file the
  // importer refuses is shown as "Couldn't use that LUT" with its reason, and
  // changes nothing.
  void chooseLookFile();
  // The enhance toggle switched by the person: the request joins the queue.
  void switchEnhance(bool on);
  // True while a request to switch enhance on is waiting or running.
  bool enhancing() const;

  QCheckBox* showCamera() const { return showCamera_; }
  QCheckBox* enhance() const { return enhance_; }
  SliderRow* enhanceAmount() const { return enhanceAmount_; }
  LookPicker* look() const { return look_; }
  QLabel* lookFileName() const { return lookFileName_; }
  QToolButton* removeLookFile() const { return removeLookFile_; }
  QToolButton* chooseLookFileButton() const { return chooseLookFile_; }
  SliderRow* lookFileAmount() const { return lookFileAmount_; }
  QCheckBox* hidesInPauses() const { return hidesInPauses_; }
  SliderRow* facecamSize() const { return facecamSize_; }
  SliderRow* facecamPosition() const { return facecamPosition_; }
  QComboBox* facecamEdge() const { return facecamEdge_; }
  QComboBox* shape() const { return shape_; }
  QComboBox* size() const { return size_; }
  QComboBox* corner() const { return corner_; }
  QComboBox* background() const { return background_; }
  QPushButton* pictureButton() const { return pictureButton_; }
  QComboBox* cutOut() const { return cutOut_; }
  SliderRow* keyRange() const { return keyRange_; }
  QCheckBox* mirror() const { return mirror_; }

 private:
  void fillBackgrounds(const std::optional<CameraBackground>& picture);
  void chooseBackground(int row);
  void showEnhance();
  static QCoro::Task<> runRequests(QPointer<CameraSection> self);

  InspectorEditor editor_;
  QCheckBox* showCamera_ = nullptr;
  QWidget* enhanceRow_ = nullptr;
  QCheckBox* enhance_ = nullptr;
  SliderRow* enhanceAmount_ = nullptr;
  LookPicker* look_ = nullptr;
  QWidget* lookFileRow_ = nullptr;
  QLabel* lookFileName_ = nullptr;
  QToolButton* removeLookFile_ = nullptr;
  QToolButton* chooseLookFile_ = nullptr;
  SliderRow* lookFileAmount_ = nullptr;
  QCheckBox* hidesInPauses_ = nullptr;
  SliderRow* facecamSize_ = nullptr;
  SliderRow* facecamPosition_ = nullptr;
  QComboBox* facecamEdge_ = nullptr;
  QComboBox* shape_ = nullptr;
  QComboBox* size_ = nullptr;
  QComboBox* corner_ = nullptr;
  QComboBox* background_ = nullptr;
  QPushButton* pictureButton_ = nullptr;
  QComboBox* cutOut_ = nullptr;
  SliderRow* keyRange_ = nullptr;
  QCheckBox* mirror_ = nullptr;
  FileAsker askForPicture_;
  FileAsker askForLookFile_;
  Alert alert_;
  std::optional<CameraBackground> listedPicture_;  // the picture option the picker lists

  RunEnhance runEnhance_;
  std::deque<bool> requests_;  // waiting, in click order
  bool running_ = false;
  bool lastAsked_ = false;  // the value of the latest click
  bool hasEnhance_ = false;
};

}  // namespace brevanto
