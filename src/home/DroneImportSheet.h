#pragma once
// Thread: main. The sheet for clips from a drone's card, over its model; it lists
// what the model found (nothing yet) and closes with Done.

#include <QDialog>

namespace brevanto {

class DroneImportModel;

class DroneImportSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 560;
  static constexpr int kHeight = 460;
  DroneImportSheet(DroneImportModel& model, bool reduceMotion, QWidget* parent = nullptr);
  DroneImportModel& model() const { return model_; }

 private:
  DroneImportModel& model_;
  bool reduceMotion_;
};

}  // namespace brevanto
