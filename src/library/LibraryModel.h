#pragma once
// Thread: main. The projects on disk: which folders are scanned (each storage
// location reachable now, then the staging folder), the projects they hold, the
// index that keeps what was last seen of the locations that are not reachable,
// search, rename and the Trash. A rescan runs on a worker and is cancelled by the
// next; the list is replaced when it ends, only when it differs. It rescans by
// itself when the reachable folders change (a drive plugged in or pulled) and when
// the program becomes the active application. It keeps the stills the projects are
// shown by.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "foundation/Error.h"
#include "library/ProjectSummary.h"

namespace brevanto {

class LocationStore;
class ProjectStills;

class LibraryModel : public QObject {
  Q_OBJECT
 public:
  // A refused rename; what() is the sentence for the person.
  class RenameError : public Error {
   public:
    using Error::Error;
  };

  static constexpr std::string_view kIndexFileName = "library-index.json";
  static constexpr std::string_view kGiveItANameText = "Give it a name.";
  static constexpr std::string_view kCloseInEditorText = "Close it in the editor first.";
  static constexpr std::string_view kUnavailableText = "It isn't available to rename right now.";
  static constexpr std::string_view kAlreadyCalledText = "There's already a recording called {}.";
  static constexpr std::string_view kThisComputerText = "This computer";
  static constexpr std::string_view kTrashFailedText = "Couldn't move to Trash: %1";
  // The largest index read; a bigger file counts as empty.
  static constexpr std::uintmax_t kLargestIndexBytes = 64ull << 20;

  // A folder scanned for projects, the location its projects belong to, and
  // whether they are takes waiting to be moved.
  struct ScanRoot {
    std::filesystem::path folder;
    Uuid locationID;
    bool isPendingMove = false;
    bool operator==(const ScanRoot&) const = default;
  };

  // `stillsFolder` keeps the stills of projects whose bundle can't take a poster
  // (a read-only drive); empty: such projects show none.
  explicit LibraryModel(LocationStore& storage, std::filesystem::path stillsFolder = {}, QObject* parent = nullptr);
  ~LibraryModel() override;

  // library-index.json in the program's support folder.
  std::filesystem::path indexURL() const;

  // The roots of a scan now: the built-in location's folder, each added location
  // whose folder is reachable, in the store's order, then the staging folder.
  std::vector<ScanRoot> scanRoots() const;
  // Their folders, in the same order (the staging folder last).
  std::vector<std::filesystem::path> scanFolders() const;

  // The last scan's projects and then the indexed ones of locations it did not
  // reach, newest first (equal dates keep that order); empty before the first scan.
  const std::vector<ProjectSummary>& projects() const { return projects_; }
  // While a rescan runs that started with nothing listed.
  bool isLoading() const { return isLoading_; }
  const std::string& searchText() const { return searchText_; }
  void setSearchText(const std::string& text);
  // The projects whose stored name holds the search text (trimmed of spaces and
  // tabs; case and accents aside, as the person's locale compares), newest first;
  // every project for an empty search.
  std::vector<ProjectSummary> visibleProjects() const;
  // Whether a name holds the text as the search compares them.
  static bool nameMatches(std::string_view name, std::string_view query);
  // The name of the place the project lives on: "This computer" for a take waiting
  // to be moved, else its storage location's; none for a location no longer known.
  std::optional<std::string> locationName(const ProjectSummary& project) const;
  // Whether the project's location was reached by the last scan and its folder is
  // there (a project on an unplugged drive is not).
  bool isAvailable(const ProjectSummary& project) const;

  // Rescans the library, cancelling the rescan that runs; returns at once. What
  // this program changed (a take, an import, a rename) is listed once it ends.
  void refresh();
  // A rescan to bring what other programs changed, started only when none runs and
  // the last ended at least `quiet` ago; a caller reading the list many times a
  // second so never holds a scan back nor starts one per read.
  void refreshInBackground(std::chrono::milliseconds quiet);
  // Whether the list may lack what this program changed: before the first scan
  // ends, or while a rescan asked for by `refresh` runs.
  bool isCatchingUp() const { return !listed_ || (scanning_ && awaited_); }
  // The project in `folder`, as the library lists it, on the storage location
  // whose folder holds it (the built-in one for any other place); a folder inside a
  // project's bundle (its "thumbs", say) names that project. Throws NotAProject for
  // a folder that holds none.
  ProjectSummary summary(const std::filesystem::path& folder) const;

  // Renames the project's folder to the name (trimmed, "/" and ":" made "-") with
  // ".brevn", beside where it is, and returns its new place; the same name changes
  // nothing. Throws RenameError: "Give it a name." (empty, or beginning with "."),
  // "Close it in the editor first.", Zure Vavar's "already running" sentence while
  // it works on the project, "It isn't available to rename right now." (waiting to
  // be moved, or not a project folder: gone, a link, no manifest.json), "There's
  // already a recording called NAME." (letter case aside, unless it is this very
  // folder); or Error with the file system's refusal. Never replaces a folder.
  static std::filesystem::path renameFolder(const ProjectSummary& project, std::string_view name, bool openInEditor);
  // The same; the list then holds the project under its new name, the old one
  // leaves the index, and the library rescans.
  std::filesystem::path rename(const ProjectSummary& project, std::string_view name, bool openInEditor);
  // Moves the project's folder to the Trash and drops it from the list and the
  // index; true when it went. Nothing happens to a take waiting to be moved, to
  // what is not a project folder, or while Zure Vavar works on it; an open editor
  // of it is closed first (closing saves it) and nothing happens when that fails.
  // A failed move is logged, never shown.
  bool trash(const ProjectSummary& project);
  // The words of the menu items that show a project in the file manager and trash
  // it, wherever a project is offered.
  static constexpr std::string_view kShowInFilesText = "Show in File Manager";
  static constexpr std::string_view kTrashText = "Move to Trash";
  // Closes the project's editor, if one is open, and tells whether none is open
  // now. The application installs it; unset, projects are taken as not open.
  std::function<bool(const std::filesystem::path&)> closeEditor;

  ProjectStills& stills() { return *stills_; }

  // ---- the steps of a refresh (any thread) ----
  // The project bundles directly in a folder: visible folders named "*.brevn".
  static std::vector<std::filesystem::path> bundles(const std::filesystem::path& folder);
  // The scan of the roots: their projects, then the indexed ones of locations not
  // among them; the index is rewritten. Nothing, and no write, once `cancelled`.
  static std::optional<std::vector<ProjectSummary>> scan(const std::vector<ScanRoot>& roots,
                                                         const std::filesystem::path& indexFile,
                                                         const std::atomic<bool>& cancelled);
  // The index's entries; empty for a file that is missing, too big or not wholly
  // well formed.
  static std::vector<ProjectSummary> readIndex(const std::filesystem::path& indexFile);
  static std::optional<std::vector<ProjectSummary>> decodeIndex(std::string_view text);
  static std::string encodeIndex(const std::vector<ProjectSummary>& projects);
  // Writes the scanned projects (takes waiting to be moved left out) and the
  // entries of the index whose location was not scanned.
  static void saveIndex(const std::filesystem::path& indexFile, const std::vector<ProjectSummary>& scanned,
                        const std::set<Uuid>& scannedIDs);
  static void removeFromIndex(const std::filesystem::path& indexFile, const std::filesystem::path& url);

 signals:
  // A rescan has started.
  void refreshed();
  // A rescan ended (whether or not the list changed).
  void refreshEnded();
  // The projects changed.
  void projectsChanged();
  void isLoadingChanged();
  void searchTextChanged();

 private:
  void applyScan(std::vector<ProjectSummary> projects);
  void setLoading(bool loading);

  LocationStore& storage_;
  std::vector<ProjectSummary> projects_;
  bool isLoading_ = false;
  std::string searchText_;
  std::uint64_t generation_ = 0;
  bool listed_ = false;    // a scan has ended
  bool scanning_ = false;  // a rescan runs
  bool awaited_ = false;   // the running rescan was asked for by a change
  std::chrono::steady_clock::time_point lastEnded_;
  std::shared_ptr<std::atomic<bool>> cancel_;     // of the running rescan
  std::optional<std::vector<ScanRoot>> scanned_;  // the roots of the last rescan
  std::unique_ptr<ProjectStills> stills_;
};

}  // namespace brevanto
