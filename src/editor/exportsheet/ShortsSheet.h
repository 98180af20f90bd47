#pragma once
// Thread: main. The editor's shorts sheet, a window-modal dialog over the editor
// window: the pickers for how many shorts and how they are framed with a note on
// the camera, the run with its progress line and Stop, the list of made shorts
// each with Show, and a failure with Back. Each phase fades in on the sheet's
// curve. Every decision is its model's (ShortsSheetModel); the sheet draws and
// forwards. Closing it by any means cancels a run under way.

#include <filesystem>
#include <functional>

#include <QDialog>
#include <QPointer>

#include "editor/exportsheet/ShortsSheetModel.h"

class QVBoxLayout;

namespace brevanto {

class SegmentedControl;

class ShortsSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;

  // Shows a file in the file manager, selected; without it a short has no Show.
  using Reveal = std::function<void(const std::filesystem::path&)>;

  // Opens the publish sheet over this one for a short of the project; without it a
  // short has no "Publish…".
  using Publish =
      std::function<void(QWidget* parent, const std::filesystem::path& file, const std::filesystem::path& project)>;

  ShortsSheet(ShortsSheetModel::Environment environment, Reveal reveal, QWidget* parent = nullptr,
              Publish publish = {});

  ShortsSheetModel& model() { return *model_; }

  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showPhase();
  QWidget* buildChoosing();
  QWidget* buildWorking();
  QWidget* buildDone();
  QWidget* buildFailed(const ShortsSheetModel::Failed& failed);
  void refreshChoices();
  void fitHeight();

  ShortsSheetModel* model_ = nullptr;
  Reveal reveal_;
  Publish publish_;
  QVBoxLayout* body_ = nullptr;
  QPointer<QWidget> view_;
  int shownKind_ = -1;
  SegmentedControl* counts_ = nullptr;
  SegmentedControl* layouts_ = nullptr;
  QWidget* cameraNote_ = nullptr;
};

}  // namespace brevanto
