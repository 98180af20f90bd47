#pragma once
// Thread: main. The thumbnail sheet, a window-modal dialog over the publish sheet:
// provider, model and shape, the key row while the provider has no key, what the
// picture should show, the cover and the added reference pictures, the last
// failure, the grid of made pictures (the thumbnail's own one marked) and Make.
// Clicking a picture makes it the project's thumbnail at once; Done only closes.
// Every decision is its model's (ThumbnailSheetModel); the sheet draws and forwards.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>

#include "posts/ThumbnailSheetModel.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace brevanto {

class BVButton;
class SegmentedControl;

class ThumbnailSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 600;

  // Asks for pictures (PNG, JPEG, HEIC, WebP, several at once); none when cancelled.
  using ChooseFiles = std::function<std::optional<std::vector<std::filesystem::path>>(QWidget* parent)>;

  // `model` is shared with whatever make it starts, which outlives the sheet.
  ThumbnailSheet(std::shared_ptr<ThumbnailSheetModel> model, ChooseFiles chooseFiles = {}, QWidget* parent = nullptr);

  ThumbnailSheetModel& model() { return *model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLayout* buildPickers();
  void buildKeyRow();
  void buildPrompt();
  QLayout* buildReferences();
  void buildProblem();
  void refresh();
  void refreshReferences();
  void refreshMade();

  std::shared_ptr<ThumbnailSheetModel> model_;
  ChooseFiles chooseFiles_;
  bool loaded_ = false;
  QComboBox* provider_ = nullptr;
  QComboBox* modelPicker_ = nullptr;
  SegmentedControl* shape_ = nullptr;
  QWidget* keyRow_ = nullptr;
  QLineEdit* key_ = nullptr;
  BVButton* saveKey_ = nullptr;
  QLabel* keyNote_ = nullptr;
  QPlainTextEdit* prompt_ = nullptr;
  QCheckBox* useCover_ = nullptr;
  QHBoxLayout* referenceChips_ = nullptr;
  QWidget* problem_ = nullptr;
  QLabel* problemText_ = nullptr;
  QScrollArea* madeArea_ = nullptr;
  QGridLayout* madeGrid_ = nullptr;
  std::vector<std::filesystem::path> shownMade_;
  std::vector<std::filesystem::path> shownReferences_;
  std::optional<std::filesystem::path> shownSource_;
  BVButton* make_ = nullptr;
};

}  // namespace brevanto
