#pragma once
// Thread: main. The program's side of the phone companion; made at start-up, after
// the relay client. When the person turned the link on ("companionEnabled") it runs
// the link's host on its own thread: a QUIC listener on port 7879 (another when that
// one is taken), the pairing codes and the trusted phones, which it mirrors here as
// the host reports them. The person picks which phone cameras a take records.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "link/LinkMessages.h"
#include "link/Pairing.h"
#include "link/ShareReceiver.h"

class QObject;

namespace brevanto {

class DirectorModel;
class LinkAdvertiser;
class SecretStore;
class Settings;

// The offset between this computer's clock and a phone's, from timed pings.
struct ClockOffsetEstimator {
  struct Sample {
    double macSent = 0, phoneTime = 0, macReceived = 0;  // seconds
  };
  static constexpr std::size_t kKept = 40;
  static constexpr double kLongestRoundTrip = 5;  // seconds
  std::vector<Sample> samples;
  // Keeps a sample whose answer came after it was asked, within 5 s; the 40 newest.
  void add(const Sample& sample);
  // The median offset over the half (rounded up) of the samples with the shortest
  // round trips.
  std::optional<double> offset() const;
  std::optional<double> bestRoundTrip() const;
};

class CompanionService {
 public:
  // The running program as phones see and drive it: its recorder, its prompter and
  // the approvals that wait. The application shell supplies it.
  class Controls {
   public:
    enum class Phase { countdown, idle, recording, paused, saving };
    struct Recorder {
      Phase phase = Phase::idle;
      int secondsLeft = 0;  // with countdown
      double elapsed = 0;   // seconds of the running take
      std::int64_t markers = 0;
      std::string target;   // what is captured: a display, a window, an area
      bool camera = false;  // a camera of this computer is chosen
      bool microphone = false;
      std::optional<std::string> lastRecording;  // the newest take's folder
      bool moving = false;                       // the newest take is being moved to another place
      std::optional<std::string> errorMessage, warning;
      std::vector<std::string> stalledCameras;
      bool compactPreset = false;  // the small recording preset: phones film at 30 frames per second
    };
    struct Prompter {
      std::string title;
      bool isPlaying = false;
      bool countingDown = false;
      std::int64_t cursor = 0;
      std::int64_t currentBeat = 0;
      double speed = 0;
      std::vector<std::string> beatTitles;
      std::int64_t wordCount = 0;
    };
    // One row of the start screen's assistant conversation.
    struct ChatItem {
      enum class Kind { user, assistant, tool, confirm, choices, nextSteps, error };
      Uuid id;
      Kind kind = Kind::user;
      // The words of user, assistant and error; the title of tool and confirm; the
      // question of choices.
      std::string text;
      std::optional<std::string> detail;  // a tool's detail; a confirm's preview
      std::optional<bool> ok;             // a tool's outcome; none while it runs
      std::vector<std::string> list;      // the options of choices, the steps of nextSteps
    };
    // What a tool call came to.
    struct ToolOutcome {
      bool ok = false;
      std::string text;
      std::optional<Json> structured;
    };
    virtual ~Controls() = default;
    virtual Recorder recorder() const = 0;
    // None while the prompter has no script.
    virtual std::optional<Prompter> prompter() const = 0;
    // The spoken forms of up to `count` of the script's words from `first`.
    virtual std::vector<std::string> words(std::int64_t first, std::int64_t count) const = 0;
    // The outside agents' requests that wait for the person, oldest first.
    virtual std::vector<ApprovalRequest> approvals() const = 0;
    // A phone's answer to one; one no longer waiting changes nothing.
    virtual void answerApproval(const Uuid& id, bool allow, const Uuid& device) = 0;
    // The record action of the shortcut: starts a take when the program is ready to.
    virtual void toggleRecording() = 0;
    // Ends a take's countdown early, so the take starts.
    virtual void cancelCountdown() = 0;
    virtual void stopRecording() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void addMarker(const std::string& label) = 0;
    virtual void playPrompter() = 0;
    virtual void stopPrompter() = 0;
    virtual void rewindPrompter() = 0;
    virtual void previousBeat() = 0;
    virtual void goToBeat(std::int64_t index) = 0;
    virtual void setPrompterSpeed(double speed) = 0;
    // Moves a saved take's project folder to the Trash and refreshes the library.
    virtual void trashRecording(const std::string& folder) = 0;
    // The folder of the library's first project of this name; none when it has none.
    virtual std::optional<std::string> projectFolder(const std::string& name) const {
      (void)name;
      return std::nullopt;
    }
    virtual void refreshLibrary() {}
    // Makes a new project of a video file, as the start screen's import does; `done`
    // is given the project's folder, or the sentence of why it couldn't be made, on
    // the main thread.
    using Imported = std::function<void(std::optional<std::filesystem::path> project, std::string failure)>;
    virtual void importVideo(const std::filesystem::path& file, Imported done) = 0;
    // Opens a document on the start screen, read as a script or as notes; the
    // sentence the start screen shows when it couldn't be read, none when it could.
    virtual std::optional<std::string> openDocument(const std::filesystem::path& file) = 0;
    // The planned shoots; none while the program has none.
    virtual DirectorModel* director() { return nullptr; }
    // The start screen's assistant: at most the `last` newest rows, oldest first;
    // whether it works on a turn; whether a confirmation card waits for the person.
    virtual std::vector<ChatItem> chatItems(std::size_t last) const = 0;
    virtual bool chatBusy() const = 0;
    virtual bool chatWaitsForConfirmation() const = 0;
    virtual void sendChat(const std::string& text, const std::string& note) = 0;
    virtual void stopChat() = 0;
    // Answers the waiting confirmation card.
    virtual void resolveConfirmation(bool allow) = 0;
    // Runs a tool as the outside agent `client`, through the registry's rules for
    // remote callers and its approval; `done` is given the outcome, on the main thread.
    virtual void callTool(const std::string& name, Json arguments, const std::string& client,
                          std::function<void(ToolOutcome)> done) = 0;
    // Runs one of the program's own tools for `caller`, as the person's own windows
    // do: no remote rules, no approval; `done` is given the outcome, on the main thread.
    virtual void callOwnTool(const std::string& name, Json arguments, const std::string& caller,
                             std::function<void(ToolOutcome)> done) = 0;
  };

  static constexpr std::string_view kSelectedKey = "companionCameraIDs";
  static constexpr std::string_view kEnabledKey = "companionEnabled";
  // How long a new pairing code is good for.
  static constexpr std::chrono::seconds kPairingLifetime{120};

  // A phone take waiting for its file, or placed in its project.
  struct PendingTake {
    enum class State { recording, waitingForFile, receiving, placed, failed };
    std::string id;  // a UUID: the take id the phone was sent
    std::string deviceID;
    std::string deviceName;
    double takeStart = 0;  // this computer's take, seconds since 1970
    std::optional<std::string> bundlePath;
    std::optional<std::string> projectName;
    State state = State::recording;
    std::optional<CameraTake> take;   // the phone's account of its file
    std::optional<std::string> file;  // its name in the bundle once placed
    std::optional<std::string> message;
    Json toJson() const;
    static PendingTake fromJson(const Json& j);  // DecodingError for a bad one
    bool operator==(const PendingTake&) const = default;
  };
  // Something a phone sent.
  struct Transfer {
    std::string title;
    std::string device;
    std::chrono::system_clock::time_point date;
    std::string result;
    bool ok = false;
    std::optional<double> progress;
    // The shared item's id in its text form: a newer row of the same item takes the
    // older one's place. Empty for rows of no item.
    std::string id = {};
  };

  // What a phone last reported.
  struct Status {
    enum class State { notReady, ready, recording, saving, sending };
    State state = State::notReady;
    int sentPercent = 0;  // with sending
    bool attached = false;
    std::optional<int> batteryPercent;
    std::int64_t freeBytes = 0;
    std::optional<std::string> problem;
    bool thermalSerious = false;  // serious or critical
    // How old the last preview frame is.
    std::optional<std::chrono::duration<double>> previewAge;
  };

  struct CameraAngle {
    std::string id;  // a UUID
    std::string name;
    std::optional<Status> status;
    std::optional<std::string> preview = std::nullopt;  // the phone's latest small picture, encoded
    std::optional<double> previewAt = std::nullopt;
    CameraInfo info = {};
    bool attached = false;
    ClockOffsetEstimator clock = {};
    std::optional<double> lastSync = std::nullopt;  // the last burst of clock pings, seconds since 1970

    // "Connecting…", or its state, battery and free space joined by " · ".
    std::string statusLabel() const;
    // A warning worth the person's eye, most pressing first; none when all is well.
    std::optional<std::string> detailLine() const;
  };

  // Where the link's keys and trusted phones are kept: the keyring of the link's
  // service, by default.
  using SecretsOpener = std::function<std::unique_ptr<SecretStore>(Settings&)>;
  // What announces the listener on the local network: Avahi's, by default.
  using AdvertiserMaker = std::function<std::unique_ptr<LinkAdvertiser>()>;

  CompanionService();
  // Reads "companionEnabled" and starts the link when it is on; from then on follows
  // the setting, also as another program (brevanto companion on|off) writes it.
  explicit CompanionService(Settings& settings, SecretsOpener secrets = {}, std::uint16_t port = 7879,
                            AdvertiserMaker advertiser = {});
  ~CompanionService();
  CompanionService(const CompanionService&) = delete;
  CompanionService& operator=(const CompanionService&) = delete;

  const std::map<std::string, CameraAngle>& cameras() const { return cameras_; }
  void setCameras(std::map<std::string, CameraAngle> cameras) { cameras_ = std::move(cameras); }
  const std::set<std::string>& selectedCameras() const { return selected_; }
  void setSelectedCameras(std::set<std::string> ids) { selected_ = std::move(ids); }
  // Picks a phone camera or drops it; keeps the set, then attaches or detaches it.
  void setCamera(const std::string& id, bool selected);
  // Tells a phone to ready its camera for the recorder's preset, and times its clock.
  // Without an angle for it nothing is kept, and the phone is told all the same.
  void attachCamera(const std::string& id);
  void detachCamera(const std::string& id);
  // A burst of kClockPings pings kClockPingGap apart; the answers time the phone's clock.
  void startClockSync(const std::string& id);
  static constexpr int kClockPings = 6;
  static constexpr std::chrono::milliseconds kClockPingGap{120};
  // What an attached phone is asked to record with.
  CameraSettings attachSettings() const;
  // The angle of a phone that has just offered its camera.
  CameraAngle newAngle(const std::string& id, const CameraInfo& info) const;
  static constexpr std::size_t kLargestPreview = 400'000;  // bytes
  void handleCamera(const CameraMessage& message, const Uuid& from);
  // What a phone reports of its camera, as its angle shows it.
  Status angleStatus(const CameraAngle& angle, const CameraStatus& reported) const;
  // This computer's clock in seconds since 1970, and the wait between pings; both
  // replaced in tests.
  std::function<double()> clockNow;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;

  // The link's state. Until the phone link is set up it is off: no phones, no
  // host to ask for a code.
  bool isEnabled() const { return enabled_; }
  bool isRunning() const { return running_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<TrustedDevice>& devices() const { return devices_; }
  const std::set<Uuid>& connected() const { return connected_; }
  const std::vector<PendingTake>& takes() const { return takes_; }
  const std::vector<Transfer>& transfers() const { return transfers_; }  // newest first, at most 20
  void setLinkState(bool enabled, bool running, std::optional<std::string> error);
  // Keeps the setting and starts or stops the link (switching it on again restarts it).
  void setEnabled(bool enabled);
  void start();
  void stop();
  // The port the link listens on while it runs.
  std::optional<std::uint16_t> port() const;
  // Forgets a paired phone: it is told, its connections end and it pairs anew.
  void forget(const Uuid& device);
  // The host's report, on the main thread.
  void devicesChanged(std::vector<TrustedDevice> devices, std::set<Uuid> connected);
  void setDevices(std::vector<TrustedDevice> devices, std::set<Uuid> connected);
  void setTakes(std::vector<PendingTake> takes) { takes_ = std::move(takes); }
  // Puts the row first in place of any row of the same item; keeps the 20 newest.
  void addTransfer(Transfer transfer);

  // What phones see and drive; until set, commands do nothing and no state is sent.
  void setControls(Controls* controls) { controls_ = controls; }
  // How often connected phones get what changed.
  static constexpr std::chrono::milliseconds kTick{250};
  static constexpr double kLongestDiscardedTake = 60;  // seconds
  // The snapshot phones are sent.
  RemoteState makeState() const;
  std::optional<RemoteState::Prompter> prompterState() const;
  // A phone's command, on the main thread; one that does not fit the recorder's
  // phase does nothing.
  void handle(const RemoteCommand& command, const Uuid& from);
  void runPrompter(PrompterAction action);
  void discardTake();
  // Set when a phone threw the running take away: the take it saves is not kept.
  bool discardNextSave() const { return discardNextSave_; }
  void setDiscardNextSave(bool discard) { discardNextSave_ = discard; }
  // The recorder started a take at `start` in this project folder (none when it has
  // none yet): a discard asked for earlier, whose take never saved, is forgotten, and
  // every active phone camera starts a take of its own.
  void takeStarted(std::optional<std::string> folder, double start);
  void startPhoneTakes(double start, const std::optional<std::string>& bundle);
  // The first step of every tick: phones follow the recorder's phase (attached at a
  // countdown, stopped with the take) and their clocks are timed again now and then.
  void syncCameras();
  static constexpr double kClockResync = 30;  // seconds
  // The phones picked and offering their camera, in the order of their ids.
  std::vector<Uuid> activeCameras() const;
  // Where the pending phone takes are kept; none keeps them in memory only.
  std::optional<std::filesystem::path> takesFile;
  // Prunes placed takes older than a day and writes the list.
  void saveTakes();
  static constexpr double kKeptPlacedTake = 86'400;  // seconds
  // Reads the list kept; a file that does not decode is set aside beside it, so the
  // next save does not lose it.
  void loadTakes();
  // The phone's account of a finished take.
  void takeRecorded(const CameraTake& take);
  // The phone files a project still expects, in its folder's "companion-pending.json".
  void writePendingSummary(const std::string& bundle);
  static constexpr std::string_view kPendingSummary = "companion-pending.json";
  void failTake(const std::string& id, const std::string& message);
  // A phone's file for one of its takes: once the recorder is done saving (at most
  // kPlacementWaits checks kPlacementPause apart) it is moved into the take's project
  // off the main thread and listed as a camera angle. Every outcome goes to the take,
  // the transfers and the log; `placed` is called on the main thread when it is over.
  void placeCameraTake(const std::string& id, const std::filesystem::path& file, const std::string& title,
                       std::function<void()> placed = {});
  static constexpr int kPlacementWaits = 1200;
  static constexpr std::chrono::milliseconds kPlacementPause{500};
  // The project folder of a pending take: its own path while that holds a manifest,
  // else the newest take or the library's project of its name.
  std::optional<std::string> bundleFor(const PendingTake& take) const;

  // What the share receiver tells, on the main thread, `device` being the phone that
  // sent the item: a "Receiving…" row when a file starts coming, its progress in
  // place, and the item routed once it is stored; a failure's row, also on its take.
  void shareEvent(const ShareReceiver::Event& event, const Uuid& device);
  static constexpr std::string_view kReceiving = "Receiving…";
  // An item a phone shared, once stored whole (`file` when one came with it): to a
  // camera take, a new project (a video), the start screen (a document to read as a
  // script), the Inbox, or the start screen's assistant as a request for a script.
  // Every outcome is a transfer row, in place of the item's "Receiving…" row.
  void routeShare(const SharedItem& item, const std::optional<std::filesystem::path>& file, const std::string& device);
  // Where media and notes shared from phones are kept: ~/Brevanto/Inbox by default.
  std::filesystem::path inboxFolder;
  // Moves a received file into the Inbox under its cleaned name, made free; the
  // place it went.
  std::filesystem::path saveToInbox(const std::filesystem::path& file) const;
  // Writes the item as a Markdown note in the Inbox; the note's place.
  std::filesystem::path saveNote(const SharedItem& item) const;
  // The path itself while nothing is there, else "<stem> <n>.<extension>" from n = 2.
  static std::filesystem::path availableURL(const std::filesystem::path& path);
  // A whole shoot plan sent from the phone, in place of this computer's copy of that
  // shoot while the progress filmed here is kept; the row's text. The received file
  // goes once it has been read. Throws Error with the row's text when it can't be
  // read (a plan over kLargestShootPlan is not read at all) or saved.
  std::string importShootPlan(const std::filesystem::path& file);
  static constexpr std::uintmax_t kLargestShootPlan = 16u << 20;
  // A take filmed on the phone for one shot of a shoot: made a project of its own and
  // added to the shot's takes (once, however often it comes). `done` gets the row's
  // text and whether it worked, on the main thread; a take that fails before its
  // import leaves the received file where it is.
  void attachShootTake(const ShootShare& share, const std::filesystem::path& file, const SharedItem& item,
                       std::function<void(std::string result, bool ok)> done);
  // What the item asks a script to be about, and in which format; empty or a line
  // feed and those lines.
  static std::string scriptHints(const SharedItem& item);
  // A take the recorder saved, in its project folder. When it is the take a phone
  // threw away it goes to the Trash, the phone takes that belong to it fail (placed
  // ones stay), and the answer is true: nothing else is to be done with it. Any
  // other take is kept, and the discard is spent either way.
  bool recordingSaved(const std::string& folder);
  static constexpr std::string_view kDiscardedText = "Discarded from the iPhone";
  // One tick: the state and the waiting approvals to connected phones, each when it
  // changed.
  void pushState();
  // What a phone sent besides commands and shares, on the main thread.
  void handleMessage(const Payload& payload, const Uuid& from);
  const std::vector<ApprovalRequest>& lastApprovals() const { return lastApprovals_; }
  // The outside agents' requests that wait, then the assistant's open confirmation.
  std::vector<ApprovalRequest> pendingApprovals() const;
  static constexpr std::string_view kAssistantClient = "Brevanto assistant";
  // The newest rows of the start screen's conversation, as phones show them, and
  // whether the assistant works.
  static constexpr std::size_t kChatWindow = 60;
  struct Transcript {
    std::vector<ChatLine> lines;
    bool busy = false;
    bool operator==(const Transcript&) const = default;
  };
  Transcript chatTranscript() const;
  static ChatLine chatLine(const Controls::ChatItem& item, const std::optional<Uuid>& lastAssistant, bool busy);
  const Transcript& lastTranscript() const { return lastTranscript_; }
  // A phone's answer: the assistant's own card when it is the newest one, else the
  // agents' queue, where the first answer wins.
  void answerApproval(const Uuid& id, bool allow, const Uuid& from);
  void handleChat(const ChatMessage& message, const Uuid& from);
  // A phone's tool call, run as the outside agent "iPhone (name)"; its result goes
  // back to that phone alone, when the link still runs.
  void runPhoneTool(const ToolMessage::Call& call, const Uuid& from);
  // A phone's ask to join a filmed shoot's takes into a project; its outcome is a row
  // of `transfers`.
  void assembleShoot(const std::string& shootID, const Uuid& from);
  // The result as a phone is sent it: its ok and JSON, or an error when it is too big.
  static constexpr std::size_t kToolResultLimit = ToolLimits::maxResultBytes;
  static std::pair<bool, std::string> encodeToolResult(const Controls::ToolOutcome& outcome);
  // A paired phone's name, "iPhone" for one not known.
  std::string senderName(const Uuid& device) const;
  // Sends to every connected phone; replaced in tests.
  std::function<void(const Payload&)> sendToPhones;
  std::function<void(const RemoteState&)> publishState;
  std::function<void(const Payload&, const Uuid&)> sendToPhone;

  // Asks the link's host for a fresh code and keeps it as the current one for two
  // minutes; none when the host is not running.
  std::optional<PairingCode> newPairingCode();
  const std::optional<PairingCode>& pairingCode() const { return pairingCode_; }
  std::chrono::system_clock::time_point pairingExpiry() const { return pairingExpiry_; }
  // The link's host: makes a code; installed with the link.
  std::function<std::optional<PairingCode>()> makePairingCode;

  // Keeps the picked set: under kSelectedKey of the settings it was made with.
  std::function<void(const std::vector<std::string>&)> saveSelection;

 private:
  // One ping of a burst, then the rest after a gap.
  void sendClockPings(const std::optional<Uuid>& device, int left);
  std::map<std::string, CameraAngle> cameras_;
  std::set<std::string> selected_;
  bool enabled_ = false;
  bool running_ = false;
  std::optional<std::string> error_;
  std::vector<TrustedDevice> devices_;
  std::set<Uuid> connected_;
  std::vector<PendingTake> takes_;
  std::vector<Transfer> transfers_;
  std::optional<PairingCode> pairingCode_;
  std::chrono::system_clock::time_point pairingExpiry_{};
  Controls* controls_ = nullptr;
  Controls::Phase lastPhase_ = Controls::Phase::idle;
  double now() const;
  bool takesUnread_ = false;  // the kept list did not decode: set aside at the next save
  // After the recorder saved: a discarded take goes, any other gets its summary.
  void settleSavedRecording();
  void placeWhenSaved(std::string id, std::filesystem::path file, std::string title, int checks,
                      std::function<void()> placed);
  void finishPlacement(const std::string& id, const std::string& bundle, const std::string& title,
                       std::optional<std::string> chosen, const std::string& error, double offset, bool plausible);
  bool discardNextSave_ = false;
  std::map<std::string, std::string> takeItems_;  // camera take id → the shared item that brought its file
  std::string takeItem(const std::string& take) const;
  std::optional<std::string> runningTake_, discardedTake_;  // project names
  std::vector<ApprovalRequest> lastApprovals_;
  Transcript lastTranscript_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for work that outlives the service

  struct Link;
  Settings* settings_ = nullptr;
  SecretsOpener openSecrets_;
  AdvertiserMaker makeAdvertiser_;
  std::uint16_t preferredPort_ = 7879;
  std::unique_ptr<Link> link_;
  std::unique_ptr<QObject> follower_;  // what the setting's changes are delivered to
};

}  // namespace brevanto
