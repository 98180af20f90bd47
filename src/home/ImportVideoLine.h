#pragma once
// Thread: main. The start screen's line for videos the person already has: "Already
// have a video? Drop it here, or" and three links: a file dialog, a file dialog in
// the Videos folder, and the drone import sheet. Chosen files go, as one list, to
// the callback the line was made with (the home model's import). Beside it: the
// links' look, and the drops on the start screen, handed to the home model.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"

class QFileDialog;
class QMimeData;

namespace brevanto {

class AppModel;
class DroneImportModel;
class DroneImportSheet;
class HomeModel;

// A text button in the accent colour, fully opaque under the pointer and at 85 %
// otherwise, that shrinks a little while pressed.
class LinkButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit LinkButton(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hovering() const { return hovering_; }
  // The opacity the text is drawn at now.
  double opacity() const { return opacity_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovering(bool hovering);
  bool hovering_ = false;
  AnimatedValue opacity_{0.85};
  AnimatedValue scale_{1};
};

class ImportVideoLine : public QWidget {
  Q_OBJECT
 public:
  using ImportVideos = std::function<void(const std::vector<std::filesystem::path>&)>;
  enum class Source { files, videosFolder };
  // Runs a configured dialog and gives the files chosen, in order; nothing when it
  // was cancelled. The default runs it modally.
  using RunDialog = std::function<std::vector<std::filesystem::path>(QFileDialog& dialog)>;

  static constexpr std::string_view kPrompt = "Already have a video? Drop it here, or";
  static constexpr std::string_view kChooseFiles = "Choose Files\u2026";
  static constexpr std::string_view kFromVideos = "From Videos\u2026";
  static constexpr std::string_view kFromDrone = "From a Drone\u2026";
  static constexpr std::string_view kHelp =
      "Videos from your iPhone, camera or computer: talking, walking or running. Each becomes a project you can edit "
      "here.";
  static constexpr std::string_view kDialogMessage = "Choose videos to edit (from your iPhone, camera or computer)";
  static constexpr std::string_view kDialogButton = "Import";

  ImportVideoLine(AppModel& app, ImportVideos importVideos, QWidget* parent = nullptr, RunDialog runDialog = {});
  ~ImportVideoLine() override;

  LinkButton* chooseFilesLink() const { return chooseFiles_; }
  LinkButton* fromVideosLink() const { return fromVideos_; }
  LinkButton* fromDroneLink() const { return fromDrone_; }
  // The drone sheet's model while the sheet is shown; none otherwise.
  DroneImportModel* drone() const { return drone_.get(); }
  DroneImportSheet* droneSheet() const { return sheet_; }

  // A dialog that takes several existing video files and nothing else; the Videos
  // folder's opens in `videos` (the person's Videos folder).
  static std::unique_ptr<QFileDialog> makeDialog(Source source, const std::filesystem::path& videos, QWidget* parent);
  // The dialog of the drone sheet: cards and folders are taken as chosen, not opened.
  static std::unique_ptr<QFileDialog> makeDroneDialog(const QString& message, const QString& prompt, QWidget* parent);

  void chooseFiles(Source source);
  void openDroneImport();

 private:
  AppModel& app_;
  ImportVideos importVideos_;
  RunDialog runDialog_;
  LinkButton* chooseFiles_ = nullptr;
  LinkButton* fromVideos_ = nullptr;
  LinkButton* fromDrone_ = nullptr;
  std::shared_ptr<DroneImportModel> drone_;
  DroneImportSheet* sheet_ = nullptr;
};

// The local files a drop carries: regular files only, never folders or web
// addresses; empty when it carries none.
std::vector<std::filesystem::path> droppedFiles(const QMimeData& data);

// Makes `target` take drops of local files and hand them to the home model's open.
void acceptStartScreenDrops(QWidget* target, HomeModel& model);

}  // namespace brevanto
