#pragma once
// Thread: main. A flow's result shown for judging: the result on the left (a video
// with its player controls, a picture, or the audio card with the file's name) and
// the actions on the right: add it to the project (when the caller can), save a copy
// elsewhere, show it in the file manager, "With its own sound" for a video that has a
// sound track, and the caller's note.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "generatewindows/results/ResultKind.h"

class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QVideoWidget;
class QAbstractButton;

namespace brevanto {

class BVButton;

// A video result: black, with the platform's video view and transport controls over
// it once the player is made. Nothing starts by itself; hiding it pauses.
class VideoResult : public QWidget {
  Q_OBJECT
 public:
  explicit VideoResult(std::filesystem::path file, QWidget* parent = nullptr);
  ~VideoResult() override;
  QMediaPlayer* player() const { return player_.get(); }
  void setFile(std::filesystem::path file);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  std::filesystem::path file_;
  QVideoWidget* video_ = nullptr;
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  QAbstractButton* play_ = nullptr;
  QWidget* slider_ = nullptr;
};

class FlowResultPanel : public QWidget {
  Q_OBJECT
 public:
  struct Environment {
    // Puts the file in the caller's project; empty: no button.
    std::function<void()> addToTimeline;
    std::optional<std::string> note;
    // Shows the file selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // Asks where to save a copy (the proposed name, the file filter); none when the
    // person cancels. The standard one is a save dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::filesystem::path& proposed,
                                                       const QString& filter)>
        chooseDestination;
  };

  static constexpr const char* kAddPicture = "Add as a picture";
  static constexpr const char* kAddToTimeline = "Add to timeline";
  static constexpr const char* kSave = "Save\u2026";
  static constexpr const char* kShow = "Show in File Manager";
  static constexpr const char* kOwnSound = "With its own sound";
  static constexpr int kResultHeight = 240;
  static constexpr int kActionsWidth = 180;

  // Copies the result to `destination` through a temporary file beside it, renamed
  // over it when whole: a failed copy leaves what was there, a folder is never
  // replaced, and the result itself as the destination stays as it is. The failure's
  // sentence, or none.
  static std::optional<std::string> saveCopy(const std::filesystem::path& result,
                                             const std::filesystem::path& destination);
  // The save dialog's filter for a file: its extension's type, or all files.
  static QString saveFilter(const std::filesystem::path& file);

  FlowResultPanel(std::filesystem::path file, Environment environment, QWidget* parent = nullptr);

  const std::filesystem::path& file() const { return file_; }
  ResultKind kind() const { return kind_; }
  std::optional<bool> checkedSound() const { return checkedSound_; }
  bool showsOwnSound() const;
  QWidget* resultView() const { return result_; }
  // The action buttons in order, top to bottom.
  std::vector<BVButton*> actions() const;
  QLabel* statusLine() const { return status_; }

  void save();

 signals:
  void soundChecked();
  void saved(bool ok);

 private:
  void checkSound();

  std::filesystem::path file_;
  Environment environment_;
  ResultKind kind_;
  std::optional<bool> checkedSound_;
  QWidget* result_ = nullptr;
  QWidget* ownSound_ = nullptr;
  QLabel* status_ = nullptr;
  std::vector<BVButton*> actions_;
};

}  // namespace brevanto
