#pragma once
// Thread: main. The Data window's content: the datasets on the left with "Paste a
// table", and the Charts tab: the selected dataset's charts as a gallery beside the
// chart editor (both previews, the form, "Save", the "Add to Timeline" menu and
// "Make a Data Video…"). Its sheets are window-modal dialogs over it.

#include <memory>
#include <vector>

#include <QPixmap>

#include <QWidget>

#include "datawindow/DataModel.h"

class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QComboBox;
class QDialog;
class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QToolButton;

namespace brevanto {

class DataView : public QWidget {
  Q_OBJECT
 public:
  explicit DataView(DataModel& model, QWidget* parent = nullptr);
  ~DataView() override;

  // The sheets, opened window-modal; each is closed by its own buttons.
  QDialog* openPasteSheet();
  QDialog* openLinkSheet();
  QDialog* openStorySheet();
  // The open panel for a CSV, TSV, JSON or Excel file.
  QDialog* openFilePanel();
  // The rendered previews come in the background; these say when they are there.
  bool stillShown() const;
  bool movingShown() const;
  // Where the moving preview is in the chart's motion.
  double movingAtMs() const;

 protected:
  // A data file dropped on the window is added like one chosen.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refresh();
  void refreshEditor();
  void renderPreviews();
  void edit(const std::function<void(ChartSpec&)>& change);
  QWidget* buildEditor();
  void buildPreview(QWidget& editor, QVBoxLayout& layout);
  QGridLayout* buildTypePicker(QWidget& editor);
  QFormLayout* buildChartForm();
  void connectChartForm();
  void buildEditorActions(QVBoxLayout& layout);
  QWidget* buildOverview();
  QWidget* buildAsk();
  QWidget* buildInsights();
  void refreshTabs();

  DataModel& model_;
  QListWidget* datasets_ = nullptr;
  QListWidget* gallery_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* about_ = nullptr;
  QTableWidget* columns_ = nullptr;
  QLineEdit* question_ = nullptr;
  QPushButton* run_ = nullptr;
  QTableWidget* answer_ = nullptr;
  QLabel* answerNote_ = nullptr;
  QListWidget* findings_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* editor_ = nullptr;
  QWidget* head_ = nullptr;
  QLabel* header_ = nullptr;
  QLabel* shownSubtitle_ = nullptr;
  QStackedWidget* previews_ = nullptr;
  QLabel* still_ = nullptr;
  QLabel* moving_ = nullptr;
  QLabel* previewProblem_ = nullptr;
  QButtonGroup* mode_ = nullptr;
  QButtonGroup* types_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* subtitle_ = nullptr;
  QComboBox* x_ = nullptr;
  QComboBox* period_ = nullptr;
  QComboBox* split_ = nullptr;
  QComboBox* colour_ = nullptr;
  QComboBox* motion_ = nullptr;
  QToolButton* replay_ = nullptr;
  QComboBox* value_ = nullptr;
  QComboBox* combine_ = nullptr;
  QComboBox* look_ = nullptr;
  QLabel* length_ = nullptr;
  QToolButton* shorter_ = nullptr;
  QToolButton* longer_ = nullptr;
  QFormLayout* form_ = nullptr;
  QToolButton* addMenu_ = nullptr;
  QLabel* note_ = nullptr;
  QTimer* player_ = nullptr;
  QTimer* settle_ = nullptr;  // a burst of edits is drawn once, when it ends
  std::vector<QPixmap> playback_;
  double playedMs_ = 0;
  std::optional<ChartSpec> rendered_;
  int renders_ = 0;
  bool stillReady_ = false, movingReady_ = false;
  bool refreshing_ = false;
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace brevanto
