#pragma once
// Thread: main. The generate center: the one hub every flow run goes through. It
// makes sure the rented GPU pod is running and answering, completes the values a
// flow's graph needs (written song lyrics, take seeds, the full-body switch, the
// source video's aspect and tracking points), starts the job on the flow runner and
// follows it to its files; it keeps cancellable step tasks and shuts down at quit.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/Error.h"
#include "generate/FlowIDs.h"
#include "generate/PersonLooks.h"
#include "generate/PodManager.h"
#include "generate/RemixStatuses.h"
#include "generate/SongResult.h"

namespace brevanto {

class FlowImportModel;
class ComfyUIBridge;

// A run or a wait that was cancelled, by its caller or by someone cancelling its job.
class RunCancelled : public Error {
 public:
  RunCancelled() : Error("Cancelled.") {}
};

class GenerateCenter {
 public:
  using Files = std::map<std::string, std::filesystem::path>;
  // The song flow's values with lyrics written when none are given (the song writer
  // lives above this layer and is handed in by the application).
  using SongValues = std::function<QCoro::Task<RunValues>(ComfyFlow flow, RunValues values)>;
  // The song writer's request for a flow's values (revised by `revision`, or one
  // `line`): the written song in its JSON form. Handed in by the application as well.
  using SongWriting = std::function<QCoro::Task<Json>(
      ComfyFlow flow, RunValues values, std::optional<std::string> revision, std::optional<std::string> line)>;
  // A long step that stops when its token is asked to.
  using Step = std::function<QCoro::Task<>(std::stop_token)>;
  // What the center waits on: a sleep of this long that ends early when `stop` is asked.
  using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, std::stop_token)>;

  static constexpr std::chrono::milliseconds kFollowEvery{400};
  static constexpr std::chrono::milliseconds kPodCheckEvery{1000};
  static constexpr std::chrono::seconds kCancelLimit{15};
  static constexpr std::chrono::seconds kQuitInterruptLimit{3};
  static constexpr std::chrono::seconds kQuitLimit{14};
  static constexpr std::string_view kFullBodySet = model_sets::fullBody;
  // The runner's poll while the center follows a job.
  static constexpr std::chrono::milliseconds kRunnerPoll{5000};

  // `hasHuggingFaceToken`: whether a Hugging Face token is saved as the program starts.
  // The flow catalog's cache and the job folders go below `applicationSupport`;
  // `settings` hold the catalog's download date (the person's settings when none).
  explicit GenerateCenter(PodManager& pods, bool hasHuggingFaceToken = false,
                          std::filesystem::path applicationSupport = {}, Settings* settings = nullptr);
  ~GenerateCenter();

  PodManager& pods() const { return pods_; }
  FlowRunner& runner() { return runner_; }
  const FlowRunner& runner() const { return runner_; }
  FlowCatalogStore& catalog() { return catalog_; }
  const FlowCatalogStore& catalog() const { return catalog_; }
  // The center's import model, made on first use.
  FlowImportModel& importer();
  // The bridge to the ComfyUI page of the pod, made on first use.
  ComfyUIBridge& comfyBridge();

  void setSongValues(SongValues songValues) { songValues_ = std::move(songValues); }
  void setSongWriting(SongWriting writing) { songWriting_ = std::move(writing); }
  // None while the application handed in no writer.
  const SongWriting& songWriting() const { return songWriting_; }
  void setPersonLooks(std::shared_ptr<PersonLooks> looks) { looks_ = std::move(looks); }
  const std::shared_ptr<PersonLooks>& personLooks() const { return looks_; }
  void setSleep(Sleep sleep) { sleep_ = std::move(sleep); }

  // The distinct model sets the flows with these ids need (catalogue and own flows,
  // else post-step flows; unknown ids add nothing), in the order first met, and
  // "interp" at the end when smoothing asks for it.
  std::vector<std::string> modelSets(const std::vector<std::string>& flowIDs, bool smoothing = false) const;

  // Runs the flow on the pod: makes the pod ready (started for the model sets of the
  // flow and `further` flows when there is none), prepares the values, starts the
  // job and follows it every kFollowEvery; the job's output files. A stop asked of
  // `stop` cancels the job (its own, by id) within kCancelLimit and throws
  // RunCancelled, as does a job that ends cancelled or is lost; a failed job throws
  // its message.
  QCoro::Task<std::vector<std::filesystem::path>> run(ComfyFlow flow, RunValues values, Files files,
                                                      std::vector<std::string> further, std::stop_token stop = {});
  // The same on a server the caller names, without the pod.
  QCoro::Task<std::vector<std::filesystem::path>> run(ComfyFlow flow, RunValues values, Files files,
                                                      ComfyServer server);
  // The same on a ready pod only: fails at once with the pod manager's sentence while
  // none is ready. When `cancelled` turns true the job is cancelled and the call
  // throws Error "Stopped.".
  static constexpr std::chrono::milliseconds kPodPoll{400};
  QCoro::Task<std::vector<std::filesystem::path>> runOnPod(ComfyFlow flow, RunValues values, Files files,
                                                           std::function<bool()> cancelled = {});
  // Why no flow can run on the pod now: "No GPU pod is ready (" and the pod's state
  // in words ")."; nothing while it is ready.
  std::optional<std::string> podNotReady() const;

  // The pod's ComfyUI once its phase is ready: a pod is started when there is none,
  // one from last time is followed again; checked every kPodCheckEvery without an
  // overall limit. Throws the start's error, PodError with the failure's text,
  // "The GPU was deleted before it was ready.", "The GPU isn't answering." or
  // RunCancelled.
  QCoro::Task<ComfyServer> readyServer(std::vector<std::string> flowIDs, bool smoothing, std::stop_token stop = {});
  // Whether the run's photo should be made a full-body picture first: a person-swap
  // flow or one with a "make_full_body" fragment, a pod (or flow) with "flux2-klein",
  // a photo of one person without legs, and for a swap a video whose first frame
  // shows legs. Never throws.
  QCoro::Task<bool> needsFullBody(ComfyFlow flow, Files files);
  // The values made ready for a run: song lyrics and take seeds, the full-body
  // switch, the aspect and the tracking points. The given values never lose a key.
  QCoro::Task<RunValues> preparedValues(ComfyFlow flow, RunValues values, Files files);
  // The song flow's values with take seeds (seed + 1, + 2, + 3, in 64-bit whole
  // numbers) and the caption from the style, sound, voice, tradition and tags texts.
  static RunValues songTakeValues(const ComfyFlow& flow, const RunValues& values);

  // Where the face refine and keep-others steps after a swap stand (none before a
  // run, and again after a cancelled one).
  PublishedStatus<FaceRefineStatus>& faceRefine() { return faceRefine_; }
  const PublishedStatus<FaceRefineStatus>& faceRefine() const { return faceRefine_; }
  PublishedStatus<KeepOthersStatus>& keepOthers() { return keepOthers_; }
  const PublishedStatus<KeepOthersStatus>& keepOthers() const { return keepOthers_; }
  // Whether this center still exists, for work that outlives it.
  std::weak_ptr<bool> aliveFlag() const { return alive_; }

  // Starts a step; it removes itself when its operation returns.
  void startStep(Step step);
  std::size_t runningSteps() const { return steps_.size(); }
  // Cancels every running step and empties the list.
  void cancelSteps();
  // Quitting: cancels the steps; when the pod is to be deleted at quit and one exists
  // or is starting, interrupts an unfinished job (kQuitInterruptLimit) and deletes the
  // pod, waiting no longer than `limit` for both.
  QCoro::Task<> shutdown(std::chrono::milliseconds limit);

  // A song job's result: what the song was made from (its folder's song.json) and its
  // takes among the job's outputs when it is done (the folder's files otherwise). A job
  // this runner doesn't know gives the folder's.
  SongResult songResult(const std::string& jobID) const;

  // The node ids of the built-in picture graphs: "610" … "622", "600", "601", "602".
  static const std::vector<std::string>& builtInNodeIDs() { return preStepNodeIDs(); }
  // Adds the sixteen nodes of the tidy-photo or full-body graph to `graph`, fed by
  // `image`; the link to the decoded picture (node "622", output 0).
  static Json builtInGraph(ApiGraph& graph, const Json& image, const RunValues& values);

 private:
  QCoro::Task<std::vector<std::filesystem::path>> ended(std::string id, std::string title,
                                                        std::chrono::milliseconds every,
                                                        std::function<bool()> cancelled);
  QCoro::Task<> wait(std::chrono::milliseconds ms, std::stop_token stop);
  void activity(const std::string& flowID, bool busy, const ComfyServer& server);

  PodManager& pods_;
  FlowCatalogStore catalog_;
  FlowRunner runner_;
  std::unique_ptr<FlowImportModel> importer_;
  std::unique_ptr<ComfyUIBridge> bridge_;
  SongValues songValues_;
  SongWriting songWriting_;
  std::shared_ptr<PersonLooks> looks_;
  Sleep sleep_;
  std::uint64_t nextStep_ = 0;
  std::map<std::uint64_t, std::stop_source> steps_;
  PublishedStatus<FaceRefineStatus> faceRefine_;
  PublishedStatus<KeepOthersStatus> keepOthers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevanto
