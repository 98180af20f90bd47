#pragma once
// Thread: main. The editor's export sheet, a window-modal dialog over the editor
// window: the options form (presets with their estimates, the size limit, the
// cut-out, frame-rate, loudness and subtitle options), the running export with its
// progress bar, percentage, time left and Cancel, the result with the file's size,
// its check and the actions to show or copy the file, and a failure with Back.
// Every decision is its model's (ExportSheetModel); the sheet draws and forwards.
// Closing it by any means cancels a running export.

#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>

#include "editor/exportsheet/ExportSheetModel.h"

class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QVBoxLayout;

namespace brevanto {

class ExportSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;

  struct Hooks {
    // Shows the file in the file manager; the result's button is left out without it.
    std::function<void(const std::filesystem::path&)> reveal;
    // Asks where to save, with a suggested name; none when the person cancels. A
    // save dialog in the videos folder when empty.
    std::function<std::optional<std::filesystem::path>(const QString& suggestedName, bool quickTime)> chooseFile;
    // The same for a timeline for another editor (XML files only for Premiere's).
    std::function<std::optional<std::filesystem::path>(const QString& suggestedName, bool xmlOnly)> chooseTimelineFile;
    // Opens the publish sheet over this one for the exported file; the result has no
    // "Publish…" without it.
    std::function<void(QWidget* parent, const std::filesystem::path& file)> publish;
  };

  ExportSheet(ExportSheetModel::Environment environment, Hooks hooks, QWidget* parent = nullptr);

  ExportSheetModel& model() { return *model_; }
  Hooks& hooks() { return hooks_; }

  // Export…: asks for the destination and starts the export there.
  void chooseDestination();
  // An entry of the Timeline… menu: asks where to save and writes the timeline
  // there; the outcome shows beside the menu. Nothing while the project loads or
  // when the person cancels.
  void exportTimeline(ExportSheetModel::TimelineFormat format);
  // The done view's Copy: the file itself onto the clipboard, to paste in a file
  // manager or a chat.
  void copyFile(const std::filesystem::path& file);

  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showPhase();
  QWidget* buildOptions();
  QWidget* buildExporting();
  QWidget* buildDone(const ExportSheetModel::Done& done);
  QWidget* buildFailed(const ExportSheetModel::Failed& failed);
  void refreshOptions();
  void refreshExporting();
  void refreshCheck();
  void refreshExtras();
  void defaultAction();
  void fitHeight();

  ExportSheetModel* model_ = nullptr;
  Hooks hooks_;
  QVBoxLayout* body_ = nullptr;
  QPointer<QWidget> view_;
  int shownKind_ = -1;

  // The widgets the phases update in place.
  QWidget* options_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPropertyAnimation* progressMotion_ = nullptr;
  QLabel* percent_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  QLabel* timeLeftSeparator_ = nullptr;  // between the time left and the percentage, while both show
  QWidget* checkStatus_ = nullptr;
  QWidget* extras_ = nullptr;
};

}  // namespace brevanto
