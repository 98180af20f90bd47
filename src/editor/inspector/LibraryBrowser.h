#pragma once
// Thread: main. The music browser the media section opens from "Add Music…": a
// window-modal sheet that searches the lumasto library's music by title, artist and
// mood, previews a track, and adds the chosen one to the project through the
// add_music tool, closing itself once the track is on the music track.
//
// One search runs when it opens, and again on Return in the search field or a new
// mood; typing alone does not search. A failed search keeps the list it had and
// shows the library's sentence; a failed add shows the tool's.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUrl>

#include "assistant/AgentTool.h"
#include "stock/Lumasto.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace brevanto {

class ToolRegistry;

// Plays one address at a time; a new one ends the one before.
class PreviewPlayer {
 public:
  virtual ~PreviewPlayer() = default;
  virtual void play(const QUrl& url) = 0;
  virtual void pause() = 0;
  // Whether sound is coming out now (for tests of the real player).
  virtual bool playing() const = 0;
};
// QMediaPlayer with an audio output on the default device.
std::unique_ptr<PreviewPlayer> makeMediaPreviewPlayer();

class LibraryBrowser : public QDialog {
  Q_OBJECT
 public:
  struct Environment {
    std::function<QCoro::Task<std::vector<LibraryItem>>(std::string query, std::map<std::string, std::string> filters)>
        search;
    // Remembers the item for the media tools and runs add_music on the project.
    std::function<QCoro::Task<ToolResult>(LibraryItem item)> add;
    std::unique_ptr<PreviewPlayer> player;
  };

  static constexpr int kWidth = 560;
  static constexpr int kHeight = 480;
  static const std::vector<std::string>& moods();
  static constexpr const char* kNothingMatches = "Nothing matches.";

  // The library's search and the registry's add_music on `project` as "assistant";
  // no player (makeMediaPreviewPlayer() gives the real one).
  static Environment standard(ToolRegistry* tools, std::filesystem::path project, LumastoLibrary::Environment library);

  LibraryBrowser(Environment environment, QWidget* parent = nullptr);
  ~LibraryBrowser() override;

  // The tags line under a title (the first four joined by " · ") and the length
  // column (m:ss, or h:mm:ss from an hour).
  static std::string tagsLine(const LibraryItem& item);
  static std::string lengthText(double durationMs);
  // Whether a preview may play the address: http and https only.
  static bool playable(const QUrl& url);

  QCoro::Task<> search();
  void togglePreview(const LibraryItem& item);
  QCoro::Task<> add(LibraryItem item);

  // State, for tests.
  const std::vector<LibraryItem>& items() const { return items_; }
  const std::optional<std::string>& error() const { return error_; }
  bool loading() const { return loading_ > 0; }
  const std::optional<std::string>& playingId() const { return playing_; }
  const std::optional<std::string>& addingId() const { return adding_; }
  PreviewPlayer* player() const { return environment_.player.get(); }
  QLineEdit* queryField() const { return query_; }
  QComboBox* moodPicker() const { return mood_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progress() const { return progress_; }
  QListWidget* list() const { return list_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* playButton(int row) const;
  QPushButton* useButton(int row) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  std::map<std::string, std::string> filters() const;
  void showStatus();
  void showItems();
  void showRowStates();

  Environment environment_;
  std::vector<LibraryItem> items_;
  std::optional<std::string> error_;
  int loading_ = 0;
  std::optional<std::string> playing_;
  std::optional<std::string> adding_;
  bool searchedOnce_ = false;

  QLineEdit* query_ = nullptr;
  QComboBox* mood_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* done_ = nullptr;
  std::vector<QPushButton*> playButtons_;
  std::vector<QPushButton*> useButtons_;
};

}  // namespace brevanto
