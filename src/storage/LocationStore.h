#pragma once
// Thread: the main thread (the one it was made on, with an event loop); volume
// checks, speed tests and moves run elsewhere and hand their results back here. The one owner of the
// places where recordings are saved: the built-in location and the folders the
// person added, the default location, the facts of their volumes (which say
// whether each is reachable now), speed tests, and the moves of takes that were
// recorded into the staging folder.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Uuid.h"
#include "model/project/ProjectBundle.h"
#include "storage/FileOps.h"
#include "storage/OffloadQueue.h"
#include "storage/RecordingRoute.h"
#include "storage/StorageLocation.h"
#include "storage/VolumeInfo.h"
#include "storage/VolumeSource.h"

namespace brevanto {

class MountWatcher;

class LocationStore : public QObject {
  Q_OBJECT
 public:
  // How the store reaches the person's settings; the application shell reads and
  // writes them.
  struct Settings {
    std::function<std::optional<std::string>()> readDefaultLocationID;
    std::function<void(const std::string&)> writeDefaultLocationID;
  };

  struct Environment {
    std::filesystem::path supportFolder;  // "Brevanto" in the application data folder
    std::filesystem::path builtInFolder;  // the person's videos folder, links resolved, + "Brevanto"
    Settings settings;
    // Returns once no take is being recorded (or when stopped); moves wait for it.
    std::function<void(std::stop_token)> waitWhileRecording;
    // The rest have working defaults.
    std::shared_ptr<VolumeSource> volumes;
    std::function<double(const std::filesystem::path&, std::int64_t, std::stop_token)> measureWriteSpeed;
    std::function<void(const std::string&)> openRemountURL;  // mounts a share again
    std::shared_ptr<FileOps> files;                          // for moves
    bool followMounts = true;                                // follow the system's mount events
    // How long a pass waits before it tries again the moves it put off because the
    // project was open in an editor (of this or another process).
    std::chrono::milliseconds openProjectRetry{std::chrono::seconds(30)};
  };

  // The move in progress, as the views show it.
  struct ActiveMove {
    std::string project;      // the staged bundle's name without its extension
    std::string destination;  // the location's name
    bool operator==(const ActiveMove&) const = default;
  };

  // The size of the write-speed test, and the free space a volume needs before a
  // new location is tested without being asked.
  static constexpr std::int64_t kSpeedTestBytes = 268'435'456;
  static constexpr std::int64_t kAutomaticTestMinimumFree = 2 * kSpeedTestBytes;

  // The added locations that a locations file's text holds, entry by entry: one
  // bad entry does not cost the others. `damaged` is set when anything in the
  // text could not be read (the file is then set aside before it is written over).
  struct StoredLocations {
    std::vector<StorageLocation> locations;
    bool damaged = false;
  };
  static StoredLocations decodeLocations(std::string_view text);

  // Start-up: reads the default id and the locations file, creates the built-in
  // folder, starts checking the locations' volumes, starts following mount events
  // and runs a move pass for takes staged in an earlier run. Until a location's
  // check has answered it counts as not reachable.
  explicit LocationStore(Environment environment, QObject* parent = nullptr);
  ~LocationStore() override;

  const std::vector<StorageLocation>& locations() const { return locations_; }
  const std::map<Uuid, VolumeInfo>& volumes() const { return volumes_; }
  const std::set<Uuid>& testingSpeed() const { return testingSpeed_; }
  const std::optional<ActiveMove>& activeMove() const { return activeMove_; }
  const std::optional<std::string>& lastMoveError() const { return lastMoveError_; }
  const std::map<Uuid, std::filesystem::path>& accessedURLs() const { return accessedURLs_; }

  const Uuid& defaultLocationID() const { return defaultLocationID_; }
  // Stores the id and writes it to the settings, on every assignment.
  void setDefaultLocationID(const Uuid& id);
  // The location with the default id, else the built-in one.
  const StorageLocation& defaultLocation() const;

  // The location's folder while it is reachable: always for the built-in location
  // (whether its folder exists or not), for an added one while it is resolved and
  // its volume answered at the last check.
  std::optional<std::filesystem::path> url(const StorageLocation& location) const;

  // What adding a folder came to: the new location's id, or the reason the folder
  // was refused, one sentence for the person.
  struct Added {
    std::optional<Uuid> id;
    std::string refusal;
    explicit operator bool() const { return id.has_value(); }
    const Uuid& operator*() const { return *id; }
  };
  // Adds a folder the person chose; refuses (and logs) a folder that cannot be
  // referenced or written into. Only the chosen folder is looked at, for two
  // seconds at most. New locations that are not on a network volume are
  // speed-tested.
  Added add(const std::filesystem::path& folder);
  void remove(const StorageLocation& location);
  void setMode(StorageLocation::Mode mode, const StorageLocation& location);
  void testSpeed(const StorageLocation& location);
  void reconnect(const StorageLocation& location);

  // Checks every location's volume again, off this thread: each location has a
  // check of its own (finding an unreachable added folder again, then probing its
  // volume), so a volume that hangs holds up only its own answer. Answers come
  // back one by one through the event loop and change `volumes()` (and
  // `locations()` when a folder was found elsewhere) as they arrive. A location
  // whose check is still out is checked once more after it answers.
  void refreshVolumes();
  // Whether any check is still out; `volumesChecked` is sent when the last answers.
  bool isCheckingVolumes() const;
  void save();
  // A volume was mounted, unmounted or renamed: checks every location again and
  // resumes the moves, also as each location that answers becomes reachable. The
  // store calls it on its own mount events.
  void volumeEvent();

  std::filesystem::path locationsFile() const;
  // "Brevanto" in the application data folder, where the program keeps its own files.
  const std::filesystem::path& supportFolder() const { return env_.supportFolder; }
  std::filesystem::path stagingFolder() const;

  // ---- the recording side ----
  RecordingRoute route(const StorageLocation& location, double bytesPerSecond) const;
  // The location's folder for a direct route to a reachable location; else the
  // staging folder.
  std::filesystem::path destinationFolder(const StorageLocation& location, RecordingRoute route) const;
  // Writes a move ticket into a saved take in the staging folder and starts a move
  // pass.
  void queueMove(const ProjectBundle& bundle, const StorageLocation& location);
  // Starts a move pass unless one runs. A take whose project is open in an editor
  // is left in place, and tried again by a pass of its own a while later.
  void resumeMoves();
  bool isMovePassRunning() const { return pass_ != nullptr; }
  // How many takes in the staging folder carry a ticket to the location: the ones
  // that stay there for good once it is removed. Reads the local staging folder.
  int waitingTakes(const StorageLocation& location) const;

  // Told about each bundle a move pass has moved, at its new place.
  std::function<void(const ProjectBundle&)> onProjectMoved;

 signals:
  void locationsChanged();
  void volumesChanged();
  void testingSpeedChanged();
  void activeMoveChanged();
  void lastMoveErrorChanged();
  void defaultLocationIDChanged();
  void movePassFinished();
  void volumesChecked();

 private:
  // One walk over the staging folder's listing, taken at its start.
  struct Pass {
    bool listed = false;
    std::vector<std::filesystem::path> entries;
    std::size_t next = 0;
    bool putOff = false;  // a take was left because its project was open
  };
  // What one location's check reports back.
  struct VolumeAnswer {
    Uuid id;
    std::uint64_t round = 0;
    std::optional<std::filesystem::path> folder;  // where it was found (added folders only)
    std::optional<BookmarkData> freshBookmark;    // the reference had gone stale
    std::optional<VolumeInfo> volume;             // nothing: not reachable
  };
  // Where checks hand their answers; cleared when the store goes, so that a check
  // still waiting on a hung volume reports to nobody.
  struct Mailbox;
  struct Check {
    std::uint64_t round = 0;  // of the check that is out
    bool running = false;
    bool again = false;  // asked for while running
    bool settling = false;
    bool settleAgain = false;
  };
  // `settling`: after a mount event or at start-up, when the last answer may be out
  // of date; moves wait for such a location's answer.
  void checkVolumes(bool settling);
  void startCheck(const StorageLocation& location, bool settling);
  void volumeAnswered(VolumeAnswer answer);
  void load();
  void ensureBuiltInFolder() const;
  StorageLocation builtInLocation() const;
  StorageLocation* find(const Uuid& id);
  void continuePass();
  void moveFinished(OffloadQueue::Outcome outcome);
  void speedTestFinished(const StorageLocation& tested, std::optional<double> rate, const std::string& error);
  void setActiveMove(std::optional<ActiveMove> move);
  void setLastMoveError(std::optional<std::string> error);

  Environment env_;
  std::vector<StorageLocation> locations_;
  std::map<Uuid, VolumeInfo> volumes_;
  std::set<Uuid> testingSpeed_;
  std::optional<ActiveMove> activeMove_;
  std::optional<std::string> lastMoveError_;
  Uuid defaultLocationID_;
  std::map<Uuid, std::filesystem::path> accessedURLs_;
  bool setAsideBeforeSave_ = false;  // the file on disk held something unreadable
  std::unique_ptr<Pass> pass_;       // the running move pass
  // The locations the last pass left takes for, unreachable or not yet checked;
  // when one of them answers, the moves are tried again.
  std::set<Uuid> skippedFor_;
  bool passAgain_ = false;  // one of them answered while a pass ran
  std::shared_ptr<Mailbox> mailbox_;
  std::map<Uuid, Check> checks_;
  std::uint64_t nextRound_ = 1;
  MountWatcher* mountWatcher_ = nullptr;
  QTimer* retryTimer_ = nullptr;  // the next pass after moves were put off
  std::stop_source speedStop_;
  std::map<Uuid, std::jthread> speedTests_;
  // Last, so that it goes first: its worker ends before anything it reports to.
  std::unique_ptr<OffloadQueue> offloads_;
};

}  // namespace brevanto
