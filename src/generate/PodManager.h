#pragma once
// Thread: main. The rented GPU machine the generation flows run on. At start-up it
// adopts the machine an earlier run left (its record in the state file
// "remix-pod.json"), which may still be running and costing money; quitting
// deletes the machine when the person's setting asks for it.
//
// Creating, following and deleting machines comes with the RunPod interface; until
// then no machine can be started here, and one adopted from the state file is only
// shown.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include "foundation/StoredJson.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowRunner.h"

namespace brevanto {

// The live RunPod interface.
struct LiveRunPodAPI {};

class Settings;

class PodManager : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kStateFile = "remix-pod.json";
  static constexpr std::string_view kDeleteOnQuitKey = "remix.deleteOnQuit";

  // A machine that exists: its JSON record as stored (id, rate, times, GPU ...). A
  // record is one whose "id" is a non-empty text.
  struct Record {
    StoredJson json;
    std::string id() const;
    static std::optional<Record> decode(const Json& j);
    bool operator==(const Record&) const = default;
  };

  struct Phase {
    enum class Kind { settingUp, failed, none, found, creating, ready, deleting };
    Kind kind = Kind::none;
    std::string text;  // the step (settingUp) or the reason (failed)
    bool operator==(const Phase&) const = default;
  };

  // `deleteOnQuit` reads the person's setting each time it is asked.
  PodManager(std::filesystem::path stateURL, std::function<std::optional<std::string>()> setupScript,
             std::vector<std::chrono::seconds> orphanChecks, LiveRunPodAPI api, std::function<bool()> deleteOnQuit,
             QObject* parent = nullptr);

  const std::optional<Record>& record() const { return record_; }
  const Phase& phase() const { return phase_; }
  // One line of the machine's state for display: "Setting up: " and the step, the
  // failure, "A pod from last time is still running", "Starting a pod…", "Ready",
  // "Deleting the pod…", or "No pod".
  std::string statusText() const;
  std::chrono::system_clock::time_point now() const { return now_; }
  // A machine is being started (its start task is set).
  bool isStarting() const { return starting_; }
  bool deleteOnQuit() const { return deleteOnQuit_ ? deleteOnQuit_() : true; }
  const std::filesystem::path& stateURL() const { return stateURL_; }
  const std::vector<std::chrono::seconds>& orphanChecks() const { return orphanChecks_; }
  bool isClockRunning() const { return clock_.isActive(); }

  // Restarts the clock that keeps `now` current while a machine exists.
  void startClock();
  // Deletes the machine. Without the RunPod interface nothing can be deleted: the
  // machine is left running and logged.
  QCoro::Task<> deleteMachine();

 signals:
  void phaseChanged();
  void nowChanged();

 private:
  std::filesystem::path stateURL_;
  std::function<std::optional<std::string>()> setupScript_;
  std::vector<std::chrono::seconds> orphanChecks_;
  LiveRunPodAPI api_;
  std::function<bool()> deleteOnQuit_;
  std::optional<Record> record_;
  Phase phase_;
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  bool starting_ = false;
  QTimer clock_;
};

// The generate center: the running flow steps and the machine they run on.
class GenerateCenter {
 public:
  // `hasHuggingFaceToken`: whether a Hugging Face token is saved as the program starts.
  // The flow catalog's cache and the job folders go below `applicationSupport`;
  // `settings` hold the catalog's download date (the person's settings when none).
  explicit GenerateCenter(PodManager& pods, bool hasHuggingFaceToken = false,
                          std::filesystem::path applicationSupport = {}, Settings* settings = nullptr);

  PodManager& pods() const { return pods_; }
  FlowRunner& runner() { return runner_; }
  const FlowRunner& runner() const { return runner_; }
  FlowCatalogStore& catalog() { return catalog_; }

  // Runs the flow with these values and input files on the server and waits for its
  // job to end; the job's output files, possibly none. Throws the runner's refusal
  // (another job still running, a missing file input), the job's failure as its
  // sentence, or Error when the job is cancelled. (Starting a machine comes with the
  // RunPod interface: the caller names the server.)
  QCoro::Task<std::vector<std::filesystem::path>> run(ComfyFlow flow, RunValues values,
                                                      std::map<std::string, std::filesystem::path> files,
                                                      ComfyServer server);
  // Cancels every running step and empties the list.
  void cancelSteps();
  // Quitting: cancels the steps, then deletes the machine when the setting asks for
  // it and a machine exists or is being started. The caller bounds the wait.
  QCoro::Task<> prepareForQuit(std::chrono::milliseconds limit);

 private:
  PodManager& pods_;
  FlowCatalogStore catalog_;
  FlowRunner runner_;
};

}  // namespace brevanto
