#pragma once
// Thread: main. The rented GPU machine (a RunPod pod) the generation flows run on:
// at most one at a time, kept in memory and in the state file "remix-pod.json" so a
// pod outlives a quit and is found at the next launch. The manager creates it with
// the set-up script and the install plan, adopts one RunPod made although the create
// call failed, follows its set-up, and deletes it when it stays idle, reaches the
// spending cap, fails or outlasts its set-up, when the person asks, and at quit.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include "foundation/Error.h"
#include "generate/ComfyServer.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowRunner.h"
#include "generate/RunPod.h"

namespace brevanto {

class SecretStore;
class Settings;

// What the pod manager asks of RunPod and of the pod itself.
class PodAPI {
 public:
  virtual ~PodAPI() = default;
  // Creates a pod from a finished request body; throws the RunPod request's errors,
  // and RunPodError unexpected for an answer without a pod id.
  virtual QCoro::Task<RunPod::Pod> create(QByteArray body) = 0;
  // The pod's set-up status line, trimmed and printable, read with the pod's own
  // token; nothing for any failure.
  virtual QCoro::Task<std::optional<std::string>> status(std::string podID, std::string token) = 0;
  virtual QCoro::Task<std::vector<RunPod::Pod>> listPods() = 0;
  virtual QCoro::Task<> deletePod(std::string podID) = 0;
};

// RunPod's REST API through the one RunPod request, and the status file through the
// pod's proxy address (comfy_settings::podAddress, port 8080).
class LiveRunPodAPI : public PodAPI {
 public:
  static constexpr std::chrono::milliseconds kStatusTimeout{15'000};
  static constexpr int kStatusPort = 8080;
  // The status file is read no further than this.
  static constexpr long long kLargestStatus = 4096;

  // Both are read on each call, so a changed setting or key counts at once.
  LiveRunPodAPI(std::function<RunPod::Environment()> environment, std::function<std::string()> podAddressForm)
      : environment_(std::move(environment)), podAddressForm_(std::move(podAddressForm)) {}

  QCoro::Task<RunPod::Pod> create(QByteArray body) override;
  QCoro::Task<std::optional<std::string>> status(std::string podID, std::string token) override;
  QCoro::Task<std::vector<RunPod::Pod>> listPods() override;
  QCoro::Task<> deletePod(std::string podID) override;
  // The address of the pod's status file; nothing for an id that makes none.
  std::optional<QUrl> statusAddress(std::string_view podID) const;

 private:
  std::function<RunPod::Environment()> environment_;
  std::function<std::string()> podAddressForm_;
};

class PodManager : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kStateFile = "remix-pod.json";
  static constexpr std::string_view kDeleteOnQuitKey = "remix.deleteOnQuit";
  static constexpr std::string_view kSessionCapKey = "remix.sessionCap";
  static constexpr std::string_view kIdleMinutesKey = "remix.idleMinutes";
  static constexpr std::string_view kSecureCloudKey = "remix.secureCloud";
  // Where a pod that couldn't be deleted can be deleted by hand.
  static constexpr std::string_view kConsoleKey = "runpod.console";
  static constexpr std::string_view kDefaultConsole = "runpod.io";
  static constexpr double kSecureRate = 0.59;     // dollars an hour, when RunPod names none
  static constexpr double kCommunityRate = 0.44;  // likewise
  static constexpr std::chrono::seconds kSetupLimit{2400};
  static constexpr std::chrono::seconds kRetryAfter{60};
  // Settings beyond these are taken as these: far enough for anyone, near enough that
  // no date overflows.
  static constexpr double kLargestCap = 100'000;
  static constexpr double kLargestIdleMinutes = 60 * 24 * 365;
  static constexpr std::string_view kNetworkVolumeKey = "remix.networkVolume";
  static constexpr std::string_view kImage = "runpod/pytorch:2.8.0-py3.11-cuda12.8.1-cudnn-devel-ubuntu22.04";
  static constexpr std::string_view kStartCommand = "echo $SETUP_B64 | base64 -d > /setup.sh && bash /setup.sh";
  static constexpr std::string_view kNamePrefix = "brevanto-remix-";

  // What goes into a pod's create request.
  struct PodRequest {
    std::string name;
    std::vector<std::string> sets;
    FlowCatalogStore::InstallPlan plan;
    bool secure = true;
    std::string setupScript;                 // the script's bytes
    std::optional<std::string> huggingFace;  // only when a set holds a gated model
    std::optional<std::string> civitai;      // only when a model downloads from Civitai
    std::string networkVolume;               // the setting as stored; blank: none
    std::string podToken;                    // the pod's ComfyUI and status file want it
  };
  // The create body: machine, image, disk, ports, start command and the set-up
  // environment with the script, the sets and the install plan.
  static Json requestBody(const PodRequest& request);
  // The set-up script the program ships (the resource "pod-setup.sh"); nothing when it
  // is missing or unreadable.
  static std::optional<std::string> bundledSetupScript();
  // "brevanto-remix-" and 8 characters of a new random id.
  static std::string newPodName();
  // A fresh token for one pod: 32 random letters and digits.
  static std::string newPodToken();
  // 140 GB for ltx25 beside scail or wan-animate, else 80.
  static int containerDiskGB(const std::vector<std::string>& sets);
  // What the person reads of a status line "error: …": the words after "error:",
  // without spaces and tabs around them, the first letter upper-case, ending in ".".
  static std::string setupErrorMessage(std::string_view line);
  // Whether a Hugging Face token is needed: a requested set holds a gated model.
  static bool needsHuggingFace(const std::vector<std::string>& sets, const FlowCatalog::Document& document);
  // Whether the plan downloads from Civitai (its host exactly).
  static bool downloadsFromCivitai(const FlowCatalogStore::InstallPlan& plan);

  // The live pod; the state file holds all of it but the token.
  struct Record {
    std::string id;
    double ratePerHour = 0;
    std::chrono::system_clock::time_point createdAt;
    std::chrono::system_clock::time_point lastActivity;
    std::vector<std::string> sets;
    bool secure = true;
    std::optional<std::string> gpu;
    std::vector<std::string> loaded;
    // The pod's own token for its ComfyUI and status file, kept in the secret store
    // by the pod's id; "" for none.
    std::string token;
    bool operator==(const Record&) const = default;
    // Dates as seconds since 2001-01-01; "gpu" only when there is one. Never the token.
    Json toJson() const;
    // Nothing unless every required key is there with its type. A "token" that files
    // of earlier versions hold is read into `token`.
    static std::optional<Record> decode(const Json& j);
    // The secret store's key of this pod's token.
    static std::string tokenKey(std::string_view podID);
  };

  struct Phase {
    enum class Kind { settingUp, failed, none, found, creating, ready, deleting };
    Kind kind = Kind::none;
    std::string text;  // the step (settingUp) or the message (failed)
    bool operator==(const Phase&) const = default;
  };

  class PodError : public Error {
   public:
    enum class Case { failed, alreadyRunning, noSetupScript, needsHuggingFaceToken };
    static PodError failed(std::string message);
    static PodError alreadyRunning();
    static PodError noSetupScript();
    static PodError needsHuggingFaceToken();
    Case which() const { return case_; }

   private:
    PodError(Case c, std::string message) : Error(std::move(message)), case_(c) {}
    Case case_;
  };

  // What the tests shorten: the clock's tick (also the second of the waits before
  // each look for a pod a failed create left), the wait between status reads, the
  // bound of the deletion at quit, and where time comes from.
  struct Timing {
    std::chrono::milliseconds tick{1000};
    std::chrono::milliseconds statusEvery{10'000};
    std::chrono::milliseconds quitBound{10'000};
    std::function<std::chrono::system_clock::time_point()> clock{};
  };

  // The settings (sessionCap …, the network volume) come from `settings` (the
  // person's when none); `huggingFace` and `civitai` give the stored tokens;
  // `podTokens` keeps each pod's token (without one a token lasts for the run only).
  struct Secrets {
    std::function<std::optional<std::string>()> huggingFace;
    std::function<std::optional<std::string>()> civitai;
    SecretStore* podTokens = nullptr;
  };

  // `deleteOnQuit` reads the person's setting each time it is asked (the settings'
  // own value when none).
  PodManager(std::filesystem::path stateURL, std::function<std::optional<std::string>()> setupScript,
             std::vector<std::chrono::seconds> orphanChecks, std::shared_ptr<PodAPI> api,
             std::function<bool()> deleteOnQuit, QObject* parent = nullptr);
  PodManager(std::filesystem::path stateURL, std::function<std::optional<std::string>()> setupScript,
             std::vector<std::chrono::seconds> orphanChecks, std::shared_ptr<PodAPI> api, Settings* settings,
             Secrets secrets, Timing timing, std::function<std::string()> podAddressForm = {},
             QObject* parent = nullptr);
  ~PodManager() override;

  const std::optional<Record>& record() const { return record_; }
  const Phase& phase() const { return phase_; }
  std::chrono::system_clock::time_point now() const { return now_; }
  const std::optional<std::string>& lastStopReason() const { return lastStopReason_; }
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  // A pod is being started.
  bool isStarting() const { return starting_; }
  const std::filesystem::path& stateURL() const { return stateURL_; }
  const std::vector<std::chrono::seconds>& orphanChecks() const { return orphanChecks_; }
  bool isClockRunning() const { return clock_.isActive(); }
  // The last failure to write the state file, shown until a write succeeds.
  const std::optional<std::string>& saveProblem() const { return saveProblem_; }

  // Settings, clamped to sound ranges.
  double sessionCap() const;
  double idleMinutes() const;
  bool secureCloud() const;
  bool deleteOnQuit() const;
  std::string networkVolume() const;
  void setSessionCap(double dollars);
  void setIdleMinutes(double minutes);
  void setSecureCloud(bool secure);
  void setDeleteOnQuit(bool on);
  void setNetworkVolume(const std::string& id);

  // One line of the pod's state: "Setting up: " and the step, the failure, "A pod
  // from last time is still running", "Starting a pod…", "Ready", "Deleting the
  // pod…", or "No pod" (or why the last pod was deleted).
  std::string statusText() const;
  // The pod's ComfyUI while it is ready, with the pod's token.
  std::optional<ComfyServer> server() const;
  bool isPodServer(const QUrl& url) const;
  // Dollars so far: the rate times the hours since the pod was made, by `now`.
  double spentSoFar() const;
  // 0 to 1, by the set-up step.
  double setupProgress() const;
  std::optional<std::chrono::system_clock::time_point> idleDeadline() const;
  static std::string stopMessage(std::string_view reason, double idleMinutes);

  // Jobs of this runner that the pod was marked busy for end its busy time.
  void watchJobs(FlowRunner& runner);
  // The pod was used; a flow that finished on it joins `loaded`.
  void markActivity(const std::optional<std::string>& loadedFlow = std::nullopt);
  void save();
  // Makes sure a pod exists and is being set up: creates one for these model sets
  // (the catalog with the person's flows added) on the secure cloud or not (the
  // setting when none). A second start while one runs shares its outcome.
  QCoro::Task<> start(std::vector<std::string> sets, FlowCatalog::Document catalog,
                      std::optional<bool> secure = std::nullopt);
  // Takes over a pod found from an earlier run: its set-up is followed again.
  void startFollowing();
  // Restarts the clock that keeps `now` current and applies the stop rules.
  void startClock();
  // The stop rule that fires at `at` (`now` when none), if any.
  std::optional<std::string> stopReason(std::optional<std::chrono::system_clock::time_point> at = {}) const;
  // Deletes the pod; never throws. On return it is gone (phase none) or the phase
  // says why not and the record stays for the retry.
  QCoro::Task<> deletePod(std::optional<std::string> reason = std::nullopt);
  // A pod was stopped or deleted on RunPod by another road (runpod_stop_pod): when it
  // is this manager's pod, it is no longer offered, followed or counted, and its
  // record, state file and token go (phase none).
  void podStoppedElsewhere(std::string_view podID);
  // Quitting: deletes the pod, within the quit bound, when the setting asks.
  QCoro::Task<> deleteAtQuitIfAsked();

  // Whether a pod may exist although its create call failed with this error.
  static bool shouldAdopt(const std::exception& e);

 signals:
  void phaseChanged();
  void recordChanged();
  void nowChanged();
  void busyChanged();
  // One of the idle, cap, quit or cloud settings was written through the setters.
  void settingsChanged();

 private:
  QCoro::Task<> createPod(std::vector<std::string> sets, FlowCatalog::Document catalog, bool secure);
  QCoro::Task<std::optional<RunPod::Pod>> findCreatedPod(std::string name);
  void recordStartedPod(const RunPod::Pod& pod, const std::vector<std::string>& sets, bool secure, std::string token);
  QCoro::Task<> followSetup(std::uint64_t generation, std::string podID, std::string token);
  QCoro::Task<> setupFailed(std::string message);
  // The pod is gone: record, state file, token and clock, and the phase none.
  void dropRecord(const std::string& podID, std::optional<std::string> reason);
  void tick();
  void setPhase(Phase phase);
  void setRecord(std::optional<Record> record);
  // Keeps the pod's token in the secret store (none: removes it); false when refused.
  bool keepToken(const std::string& podID, const std::optional<std::string>& token);
  std::chrono::system_clock::time_point currentTime() const;
  Settings& settings() const;
  QCoro::Task<> sleep(std::chrono::milliseconds ms);

  std::filesystem::path stateURL_;
  std::function<std::optional<std::string>()> setupScript_;
  std::vector<std::chrono::seconds> orphanChecks_;
  std::shared_ptr<PodAPI> api_;
  std::function<bool()> deleteOnQuit_;
  Settings* settings_ = nullptr;
  std::unique_ptr<Settings> ownSettings_;
  Secrets secrets_;
  Timing timing_;
  std::function<std::string()> podAddressForm_;
  std::optional<Record> record_;
  Phase phase_;
  std::chrono::system_clock::time_point now_;
  std::optional<std::string> lastStopReason_;
  bool busy_ = false;
  bool starting_ = false;
  bool clockDeleting_ = false;
  std::optional<std::chrono::system_clock::time_point> followingSince_;
  std::optional<std::chrono::system_clock::time_point> lastDeleteAttempt_;
  std::optional<std::string> saveProblem_;
  // The starts so far and how the last one ended (its error's text, or none).
  std::uint64_t starts_ = 0;
  std::optional<std::string> startError_;
  std::uint64_t followGeneration_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QTimer clock_;
};

}  // namespace brevanto

// Those that include the pod manager have long found the center here.
#include "generate/GenerateCenter.h"
