#pragma once
// Thread: main. The script window: one script file's Markdown edited in place,
// saved by itself half a second after the last change (and at once when the
// window closes), its beats with their reading times beside the text, and "Read in
// Prompter". The file and the text are the whole state: the beats are parsed again
// on every change. A file that changed on disk since it was read or written here
// (a prompter tool, a draft sent to the prompter) is never written over: the
// window says so, and reads it again when nothing here is unsaved.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "model/script/Script.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTimer;
class QToolBar;

namespace brevanto {

class PrompterModel;

class ScriptEditorView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kChangedOnDisk =
      "The script was changed outside this window, so it wasn't saved over. Copy your edit, then close and open "
      "the script again.";
  static constexpr std::chrono::milliseconds kSaveDelay{500};

  // `mainWindowFullScreen`: whether the application's main window is in full
  // screen, where "Read in Prompter" shows the pill instead of the window.
  ScriptEditorView(std::filesystem::path url, PrompterModel& prompter, std::function<bool()> mainWindowFullScreen = {},
                   QWidget* parent = nullptr);
  ~ScriptEditorView() override;

  const std::filesystem::path& url() const { return url_; }
  QString text() const;
  bool isLoaded() const { return loaded_; }
  const std::optional<std::string>& error() const { return error_; }
  // "~2:05 to read", or empty under a second.
  QString subtitle() const;
  // How many times the file was written.
  int writes() const { return writes_; }

  void load();
  void scheduleSave();
  void save();
  void readInPrompter();
  // Reads the file again when it changed on disk and nothing here is unsaved; says
  // so when something is. Checked every second.
  void checkDisk();

  QPlainTextEdit* editor() const { return editor_; }
  QListWidget* outline() const { return outline_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Stamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> stampOf(const std::filesystem::path& file);
  void setError(std::optional<std::string> error);
  void relayout();
  // One row of the outline: the beat's number, its title ("Intro" without one) and,
  // from a second up, its reading time at the trailing edge.
  void beatRow(std::size_t index, const Script::Beat& beat, double pace);

  std::filesystem::path url_;
  PrompterModel& prompter_;
  std::function<bool()> mainWindowFullScreen_;
  QPlainTextEdit* editor_ = nullptr;
  QListWidget* outline_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QTimer* saveTimer_ = nullptr;
  QTimer* diskTimer_ = nullptr;
  std::string savedText_;
  std::optional<Stamp> stamp_;  // the file as last read or written here
  bool loaded_ = false;
  bool settingText_ = false;
  int writes_ = 0;
  std::optional<std::string> error_;
};

}  // namespace brevanto
