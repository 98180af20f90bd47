#pragma once
// Thread: main. What the start screen's sidebar shows and does, without a screen:
// the navigation rows (Home, the editor of the newest recording, the program's
// other windows), the saved chats with the current one, the six newest recordings
// with their subtitles and what each one's menu allows, and the one rename that
// may be under way (of a chat or of a recording) with the sentence of a failed
// recording rename. It owns nothing else: every list is read from the chats, the
// library and the application model, and every change goes through them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>

#include "app/OpenWindow.h"
#include "home/HomeModel.h"
#include "library/LibraryModel.h"
#include "library/ProjectSummary.h"

namespace brevanto {

class AppModel;
class HomeConversations;

namespace SidebarText {
inline constexpr std::string_view kChats = "Chats";
inline constexpr std::string_view kRecentRecordings = "Recent recordings";
inline constexpr std::string_view kRename = "Rename…";
inline constexpr std::string_view kDelete = "Delete";
inline constexpr std::string_view kOpenInEditor = "Open in Editor";
inline constexpr std::string_view kShowInFiles = LibraryModel::kShowInFilesText;
inline constexpr std::string_view kMoveToTrash = LibraryModel::kTrashText;
inline constexpr std::string_view kOpenTip = "Open in the editor";
inline constexpr std::string_view kNamePlaceholder = "Name";
inline constexpr std::string_view kRenameFailedTitle = "Couldn't rename";
inline constexpr std::string_view kNoRecordingTip = "Record something first";
}  // namespace SidebarText

// The saved start-screen chats as the sidebar reaches them.
class SidebarChats : public QObject {
  Q_OBJECT
 public:
  struct Chat {
    std::string id;
    std::string title;
    bool operator==(const Chat&) const = default;
  };
  using QObject::QObject;
  // Every saved chat, last updated first.
  virtual std::vector<Chat> chats() const = 0;
  // The chat on screen; none for a new one.
  virtual std::optional<std::string> current() const = 0;
  virtual void open(const std::string& id) = 0;
  virtual void newChat() = 0;
  virtual void remove(const std::string& id) = 0;
  // Trims the text; an empty one changes nothing.
  virtual void rename(const std::string& id, const std::string& text) = 0;

 signals:
  void changed();
};

// The saved chats of a store, listed as it lists them, renamed and deleted through
// it; which one is on screen and switching between them are the start screen's.
class ConversationChats : public SidebarChats {
  Q_OBJECT
 public:
  struct Screen {
    std::function<std::optional<std::string>()> current;
    std::function<void(const std::string& id)> open;
    std::function<void()> newChat;
    // Deleting the chat on screen begins a new one first; none: the store's delete.
    std::function<void(const std::string& id)> remove;
  };
  ConversationChats(HomeConversations& store, Screen screen, QObject* parent = nullptr);
  std::vector<Chat> chats() const override;
  std::optional<std::string> current() const override;
  void open(const std::string& id) override;
  void newChat() override;
  void remove(const std::string& id) override;
  void rename(const std::string& id, const std::string& text) override;

 private:
  HomeConversations& store_;
  Screen screen_;
};

// The start screen's saved chats; none while the home model keeps none.
std::unique_ptr<SidebarChats> homeSidebarChats(HomeModel& home);

// What the sidebar asks of the library for one recording.
class SidebarLibrary {
 public:
  virtual ~SidebarLibrary() = default;
  // The bundle's new place; throws with the sentence to show when the rename is
  // refused or fails.
  virtual std::filesystem::path rename(const ProjectSummary& project, std::string_view name, bool openInEditor) = 0;
  // Failures are logged only; on success the recording leaves the library's list.
  virtual void moveToTrash(const ProjectSummary& project) = 0;
  virtual void reveal(const std::filesystem::path& bundle) = 0;
};
// The library model's own rename, the desktop's Trash and the file manager.
std::unique_ptr<SidebarLibrary> libraryActions(LibraryModel& library);

struct SidebarRow {
  enum class Kind { home, editor, calendar, flows, data, library, settings };
  Kind kind;
  std::string title;
  std::string symbol;
  std::string tooltip;
  bool active = false;
  bool enabled = true;
};

// What a recording's menu offers besides "Open in Editor", which is always there.
struct RecordingActions {
  bool rename = false;
  bool show = false;
  bool trash = false;
  bool operator==(const RecordingActions&) const = default;
};

// A recording's subtitle: the time alone when it was made today, else its
// abbreviated month and day; " · "; its length as minutes and seconds ("62:05").
std::string recordingSubtitle(Manifest::Date createdAt, double durationSeconds, Manifest::Date now);
// Whole minutes (not capped at 59), a colon and two-digit seconds; a length that
// is not a finite positive number shows as 0:00.
std::string minutesAndSeconds(double seconds);
// The `count` newest by creation date; equal dates keep the library's order.
std::vector<ProjectSummary> recentRecordings(const std::vector<ProjectSummary>& projects, std::size_t count = 6);
// The one with the latest creation date, the first of equals in the library's order.
std::optional<ProjectSummary> newestProject(const std::vector<ProjectSummary>& projects);
// Not waiting for a move and its bundle is on disk.
bool isAvailable(const ProjectSummary& project);
RecordingActions recordingActions(const ProjectSummary& project);

class HomeSidebarModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t kRecentCount = 6;
  // Which row shows the rename field: a chat's id or a recording's bundle; at most one.
  using RenameKey = std::variant<std::monostate, std::string, std::filesystem::path>;

  // `chats` may be none (no saved chats are listed then); `library` none: the
  // library model's own actions.
  HomeSidebarModel(HomeModel& home, OpenWindow openWindow, SidebarChats* chats,
                   std::unique_ptr<SidebarLibrary> library = {}, QObject* parent = nullptr);
  ~HomeSidebarModel() override;

  // Home, Editor, Calendar, Flows, Data above the list; Library and Settings below it.
  std::vector<SidebarRow> topRows() const;
  std::vector<SidebarRow> bottomRows() const;
  void activate(SidebarRow::Kind row);

  bool homeIsActive() const;
  std::vector<SidebarChats::Chat> chats() const;
  std::optional<std::string> currentChat() const;
  std::vector<ProjectSummary> recent() const;
  // The videos being made into projects, shown above the recent recordings.
  std::vector<Job> importing() const;
  void dismissImport(std::uint64_t job);
  // The recording the list shows for a bundle; none when it has gone.
  std::optional<ProjectSummary> recording(const std::filesystem::path& bundle) const;
  std::string subtitle(const ProjectSummary& project) const;

  // Selecting a chat row opens it (a selection cleared to nothing is not a choice).
  void selectChat(const std::string& id);
  void deleteChat(const std::string& id);
  void openRecording(const std::filesystem::path& bundle);
  void reveal(const ProjectSummary& project);
  // Closes the recording's editor first (its close saves) and stops when the
  // editor stays open; then moves the bundle to the Trash, and the recorder lets
  // go of it when it was the take on show.
  void moveToTrash(const ProjectSummary& project);

  const RenameKey& renaming() const { return renaming_; }
  bool isRenaming() const { return !std::holds_alternative<std::monostate>(renaming_); }
  const std::string& newName() const { return newName_; }
  void setNewName(std::string name) { newName_ = std::move(name); }
  void startRename(const SidebarChats::Chat& chat);
  void startRename(const ProjectSummary& project);
  // Return: renames what the field names, then leaves rename mode. A take the
  // recorder still shows follows its bundle to the new name.
  void commitRename();
  // Escape or the focus going elsewhere: leaves rename mode, renaming nothing.
  void cancelRename();
  const std::optional<std::string>& renameProblem() const { return renameProblem_; }
  void clearRenameProblem();

  // Tests pin the clock the subtitles compare with.
  std::function<Manifest::Date()> now = [] { return std::chrono::system_clock::now(); };

 signals:
  // A list, the current chat or a navigation row's state may have changed.
  void changed();
  void renamingChanged();
  void renameProblemChanged();

 private:
  void endRename();

  HomeModel& home_;
  AppModel& app_;
  OpenWindow openWindow_;
  SidebarChats* chats_;
  std::unique_ptr<SidebarLibrary> library_;
  RenameKey renaming_;
  std::string newName_;
  std::optional<std::string> renameProblem_;
};

}  // namespace brevanto
