#pragma once
// Thread: main. The sheet for drone footage, over its model: the source (a card
// mounted when it opened, or "Choose…"), the clips found with their rows, the
// question whether a flat look is log, the notes on the Rec. 709 conversion with
// its table, and Import. It shows the model's state and hands each click to one
// of the model's operations; the model, shared with its tasks, goes on importing
// when the sheet closes.

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QUrl>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class QAbstractButton;

namespace brevanto {

class BVButton;
class DroneClipRow;
class DroneImportModel;

class DroneImportSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 540;
  enum class Centre { empty, scanning, failed, list };

  DroneImportSheet(std::shared_ptr<DroneImportModel> model, bool reduceMotion, QWidget* parent = nullptr);
  DroneImportModel& model() const { return *model_; }
  // Opens the maker's table page; the default browser's when not set.
  void setLinkOpener(std::function<void(const QUrl&)> open) { openLink_ = std::move(open); }

  Centre centre() const;
  QString subtitle() const;
  QString emptyHint() const;
  QString footerText() const;
  QString importLabel() const;
  QString bannerTitle() const;
  bool bannerShown() const;
  BVButton* importButton() const { return import_; }
  BVButton* chooseButton() const { return choose_; }
  BVButton* yesLogButton() const { return yesLog_; }
  BVButton* normalButton() const { return normal_; }
  QAbstractButton* downloadLink() const { return download_; }
  QAbstractButton* addCubeLink() const { return addCube_; }
  QAbstractButton* selectAllLink() const { return selectAll_; }
  const std::vector<BVButton*>& cardButtons() const { return cardButtons_; }
  const std::vector<DroneClipRow*>& rowWidgets() const { return rowWidgets_; }

 private:
  QHBoxLayout* buildHeader();
  QWidget* buildBanner();
  QStackedWidget* buildCentre();
  QWidget* buildEmptyPage();
  QWidget* buildScanningPage();
  QHBoxLayout* buildFooter();
  void openDownloadPage();
  void refresh();
  void refreshRows();

  std::shared_ptr<DroneImportModel> model_;
  bool reduceMotion_;
  std::function<void(const QUrl&)> openLink_;
  QLabel* subtitle_ = nullptr;
  std::vector<BVButton*> cardButtons_;
  BVButton* choose_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerTitle_ = nullptr;
  BVButton* normal_ = nullptr;
  BVButton* yesLog_ = nullptr;
  QStackedWidget* centre_ = nullptr;
  QLabel* emptyHint_ = nullptr;
  QLabel* failedText_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  std::vector<DroneClipRow*> rowWidgets_;
  std::vector<std::string> shownIds_;
  QLabel* footerNote_ = nullptr;
  QAbstractButton* download_ = nullptr;
  QAbstractButton* addCube_ = nullptr;
  QAbstractButton* selectAll_ = nullptr;
  BVButton* cancel_ = nullptr;
  BVButton* import_ = nullptr;
  QWidget* importing_ = nullptr;
  bool bannerLeaving_ = false;
};

}  // namespace brevanto
