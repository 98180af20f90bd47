/*
 * Takes a flow from its values and files to finished output files on a ComfyUI server. The main
 * path waits for a pod through readyServer(), fills in missing values through preparedValues(),
 * starts a job on the shared runner and follows it by id until it ends. Two shorter paths start a
 * job on a server that is already there and wait in ended(). The coroutines suspend often, and
 * other callers can use the same runner and pod meanwhile, so state is read again after a wait.
 * Background steps are kept by number with a stop source each, and shutdown() stops them before it
 * sees to the pod.
 */
#include "generate/GenerateCenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <QCoro/QCoroTimer>

#include "foundation/Text.h"
#include "generate/ComfyUIBridge.h"
#include "generate/FlowIDs.h"
#include "generate/FlowImportModel.h"
#include "generate/RemixGraph.h"
#include "generate/SongTakes.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

bool isSwapBuilder(const ComfyFlow& flow) {
  return flow.builder && (*flow.builder == RemixGraph::kWanBuilder || *flow.builder == RemixGraph::kScailBuilder);
}

// The pointer leads into the flow's own inputs, so it is valid only as long as that flow lives and
// its inputs don't change. The first input in declaration order wins when a flow has several of
// one kind.
const ComfyFlow::Input* firstOfKind(const ComfyFlow& flow, ComfyFlow::Kind kind) {
  for (const ComfyFlow::Input& in : flow.inputs)
    if (in.kind == kind) return &in;
  return nullptr;
}

std::optional<fs::path> fileOf(const GenerateCenter::Files& files, const ComfyFlow::Input* input) {
  if (input == nullptr) return std::nullopt;
  const auto found = files.find(input->key);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// A missing key, a value that isn't a string and a blank string all come back as empty text, so
// callers need a single test.
std::string trimmedText(const RunValues& values, const char* key) {
  const auto found = values.find(key);
  if (found == values.end() || !found->second.is_string()) return {};
  return std::string(trimWhitespace(found->second.get<std::string>()));
}

// A seed and the next three, in 64-bit whole numbers that wrap rather than round.
std::optional<std::array<Json, 3>> takeSeeds(const Json& seed) {
  std::array<Json, 3> out;
  // Tested first because the JSON library also counts an unsigned number as an integer, and
  // reading a large one as signed would change it. The sum wraps: from 18446744073709551615 the
  // three seeds are 0, 1 and 2.
  if (seed.is_number_unsigned()) {
    const auto n = seed.get<std::uint64_t>();
    for (std::uint64_t k = 1; k <= 3; ++k) out[k - 1] = Json(n + k);
    return out;
  }
  std::int64_t n = 0;
  if (seed.is_number_integer()) {
    n = seed.get<std::int64_t>();
  } else if (seed.is_number_float()) {
    const double d = seed.get<double>();
    // Only whole floats count as seeds: 42.0 gives 43, 44 and 45, while 1.5 gives nothing. The
    // limits lie just inside the signed 64-bit range, about 9.22e18, because casting a float
    // beyond it is undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    n = static_cast<std::int64_t>(d);
  } else {
    return std::nullopt;
  }
  // The addition is done unsigned, since overflow of a signed number is undefined, and the result
  // is then turned back to signed.
  for (std::uint64_t k = 1; k <= 3; ++k)
    out[k - 1] = Json(static_cast<std::int64_t>(static_cast<std::uint64_t>(n) + k));
  return out;
}

}  // namespace

// The path is used twice: the catalogue's environment copies it during member initialisation, and
// only the body moves it into the runner. Moving it earlier would leave the catalogue or the
// runner with an emptied path.
GenerateCenter::GenerateCenter(PodManager& pods, bool hasHuggingFaceToken, fs::path applicationSupport,
                               Settings* settings)
    : pods_(pods),
      catalog_(FlowCatalogStore::Environment{.applicationSupport = applicationSupport, .settings = settings},
               hasHuggingFaceToken) {
  runner_.setApplicationSupport(std::move(applicationSupport));
  runner_.setPollInterval(kRunnerPoll);
  runner_.setOnActivity(
      [this, alive = std::weak_ptr<bool>(alive_)](const std::string& flowID, bool busy, const ComfyServer& server) {
        if (alive.expired()) return;
        activity(flowID, busy, server);
      });
}

// Suspended coroutines hold their own share of the flag, so they can still read it when the object
// is gone. Where they find it false after a wait, they throw RunCancelled instead of touching
// members.
GenerateCenter::~GenerateCenter() {
  *alive_ = false;
  for (auto& [_, stop] : steps_) stop.request_stop();
}

void GenerateCenter::activity(const std::string& flowID, bool busy, const ComfyServer& server) {
  // Only the pod's own server: a local ComfyUI neither keeps the pod alive nor loads it.
  if (!pods_.isPodServer(server.url)) return;
  pods_.setBusy(busy);
  // The flow's id is passed only when the work ends; while it is busy the call carries no id.
  pods_.markActivity(busy ? std::nullopt : std::optional<std::string>(flowID));
}

// Collects each set once, in order of first appearance: flows with sets a, b and then b, c give a,
// b, c. An id found neither among the catalogue's flows nor among its step flows adds nothing and
// raises no error.
std::vector<std::string> GenerateCenter::modelSets(const std::vector<std::string>& flowIDs, bool smoothing) const {
  std::vector<std::string> sets;
  for (const std::string& id : flowIDs) {
    std::optional<ComfyFlow> flow = catalog_.flow(id);
    if (!flow) flow = catalog_.stepFlow(id);
    if (!flow) continue;
    for (const std::string& set : flow->modelSets)
      if (std::ranges::find(sets, set) == sets.end()) sets.push_back(set);
  }
  if (smoothing && std::ranges::find(sets, model_sets::interp) == sets.end()) sets.emplace_back(model_sets::interp);
  return sets;
}

// Built at the first call and kept, so later calls return the same object. It receives this center
// by reference and is owned by it. importer() follows the same pattern.
ComfyUIBridge& GenerateCenter::comfyBridge() {
  if (!bridge_) bridge_ = std::make_unique<ComfyUIBridge>(*this);
  return *bridge_;
}

FlowImportModel& GenerateCenter::importer() {
  if (!importer_) importer_ = std::make_unique<FlowImportModel>(*this);
  return *importer_;
}

// A stop makes this return early without throwing, so the caller must check its token afterwards.
// When sleep_ is set it replaces the timer entirely, including the slicing. The steady clock keeps
// a change of the computer's time from stretching or cutting the wait.
QCoro::Task<> GenerateCenter::wait(std::chrono::milliseconds ms, std::stop_token stop) {
  if (sleep_) {
    co_await sleep_(ms, stop);
    co_return;
  }
  // In slices, so that a stop asked during the wait ends it within a tenth of a second.
  const auto until = std::chrono::steady_clock::now() + ms;
  while (!stop.stop_requested()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return;
    co_await QCoro::sleepFor(std::min(left, std::chrono::milliseconds(100)));
  }
}

// Starts a pod when there is no record of one, resumes following a found one, and otherwise joins
// whatever is under way. The arguments are taken by value because the coroutine needs them after
// it suspends, when a caller's temporaries could be gone.
QCoro::Task<ComfyServer> GenerateCenter::readyServer(std::vector<std::string> flowIDs, bool smoothing,
                                                     std::stop_token stop) {
  using Kind = PodManager::Phase::Kind;
  const std::shared_ptr<bool> alive = alive_;
  if (!pods_.record()) {
    co_await pods_.start(modelSets(flowIDs, smoothing), catalog_.combined());
    if (!*alive) throw RunCancelled();
  } else if (pods_.phase().kind == Kind::found) {
    // A pod from last time: its set-up is followed again. Its sets are not compared
    // with these; the pod that runs is used.
    pods_.startFollowing();
  }
  // The phase is tested before the first wait, so a pod that is already ready costs no delay.
  // Failure and a vanished record are tested on every round; without them a pod that fails or is
  // deleted during set-up would keep this loop turning until a stop.
  while (pods_.phase().kind != Kind::ready) {
    if (stop.stop_requested()) throw RunCancelled();
    if (pods_.phase().kind == Kind::failed) throw PodManager::PodError::failed(pods_.phase().text);
    if (!pods_.record()) throw PodManager::PodError::failed("The GPU was deleted before it was ready.");
    co_await wait(kPodCheckEvery, stop);
    if (!*alive) throw RunCancelled();
  }
  // The ready phase alone isn't enough: the address is asked for separately and may be absent,
  // which ends the run with an error.
  const std::optional<ComfyServer> server = pods_.server();
  if (!server) throw PodManager::PodError::failed("The GPU isn't answering.");
  co_return *server;
}

// Says whether a full-body picture should be made from the photo first. It is true only if the
// flow can use one, the model set for it is among the pod's sets, and the photo calls for it; a
// swap must also show legs in its video. What can't be found out counts as no, so a failed look
// never stops a run.
QCoro::Task<bool> GenerateCenter::needsFullBody(ComfyFlow flow, Files files) {
  const bool swap = isSwapBuilder(flow);
  bool fragment = false;
  if (!swap)
    for (const ComfyFlow::Fragment& f : flow.fragments.value_or(std::vector<ComfyFlow::Fragment>{}))
      if (f.when == "make_full_body") fragment = true;
  if (!swap && !fragment) co_return false;
  // An existing pod's recorded sets come before those the flow asks for, since that pod is the one
  // used even if it was set up for other flows.
  std::vector<std::string> sets = pods_.record() ? pods_.record()->sets : modelSets({flow.id}, false);
  // A flow the catalogue doesn't know (one handed in whole) brings its own sets.
  if (!pods_.record() && !catalog_.flow(flow.id) && !catalog_.stepFlow(flow.id)) sets = flow.modelSets;
  if (std::ranges::find(sets, std::string(kFullBodySet)) == sets.end()) co_return false;
  const auto photo = fileOf(files, firstOfKind(flow, ComfyFlow::Kind::image));
  if (!photo || !looks_) co_return false;
  // A share of its own keeps the object alive across the awaits below, even if looks_ is replaced
  // meanwhile.
  const std::shared_ptr<PersonLooks> looks = looks_;
  try {
    if (!co_await looks->photoNeedsFullBody(*photo)) co_return false;
    if (fragment) co_return true;
    const auto video = fileOf(files, firstOfKind(flow, ComfyFlow::Kind::video));
    if (!video) co_return false;
    // A swap onto someone whose legs never show needs no full-body picture either.
    co_return co_await looks->firstFrameShowsLegs(*video);
  } catch (const std::exception&) {
    co_return false;
  }
}

// Works from the resolved values but returns the given ones with just the take seeds and the
// caption added, so defaults aren't written into the result. With a seed of 7 the others become 8,
// 9 and 10; with a seed that isn't a whole number they are left as they were.
RunValues GenerateCenter::songTakeValues(const ComfyFlow& flow, const RunValues& values) {
  const RunValues resolved = flow.resolvedValues(values);
  RunValues out = values;
  if (const auto seed = resolved.find("seed"); seed != resolved.end())
    if (const auto seeds = takeSeeds(seed->second)) {
      out["seed_b"] = (*seeds)[0];
      out["seed_c"] = (*seeds)[1];
      out["seed_d"] = (*seeds)[2];
    }
  std::string caption;
  for (const char* key : {"style_genre", "style_sound", "voice_tags", "tradition_tags", "tags"}) {
    const std::string part = trimmedText(resolved, key);
    if (part.empty()) continue;
    // The separator goes in only between parts that have text: "folk", a blank and "slow" give
    // "folk, slow". The caption is set even when it comes out empty, and replaces one given
    // before.
    if (!caption.empty()) caption += ", ";
    caption += part;
  }
  out["caption"] = caption;
  return out;
}

// Fills in what the caller left open. Values already present for the full-body switch, the aspect
// and the points are kept. The order matters: the switch and the aspect are settled before the
// output size is worked out, because that size is computed from the values so far and then handed
// to the person finder.
QCoro::Task<RunValues> GenerateCenter::preparedValues(ComfyFlow flow, RunValues values, Files files) {
  if (flow.id == flow_ids::song) {
    // The hook may replace the values as a whole, so the seeds and caption are derived after it,
    // from what it returned.
    if (songValues_) values = co_await songValues_(flow, values);
    values = songTakeValues(flow, values);
  }
  if (!values.contains("make_full_body")) {
    const bool fullBody = co_await needsFullBody(flow, files);
    if (fullBody) values["make_full_body"] = true;
  }
  const auto video = fileOf(files, firstOfKind(flow, ComfyFlow::Kind::video));
  if (!video) co_return values;
  const std::shared_ptr<PersonLooks> looks = looks_;
  std::optional<PersonLooks::Frame> frame;
  if (looks) {
    try {
      frame = co_await looks->firstFrame(*video);
    } catch (const std::exception&) {
      // Without a frame only the aspect is skipped; the finder reads the video itself.
    }
  }
  const bool takesAspect =
      std::ranges::any_of(flow.inputs, [](const ComfyFlow::Input& in) { return in.key == "aspect"; });
  // Only a picture taller than wide gives the upright format: 1080 by 1920 gives 9:16, while a
  // square one gives 16:9.
  if (takesAspect && !values.contains("aspect") && frame)
    values["aspect"] = frame->height > frame->width ? "9:16" : "16:9";
  if (firstOfKind(flow, ComfyFlow::Kind::points) == nullptr || values.contains("points")) co_return values;
  // File inputs without a value get a placeholder so that the values can be resolved before any
  // upload. It stays in this copy; the values returned don't carry it.
  RunValues probe = values;
  for (const ComfyFlow::Input& in : flow.inputs) {
    using K = ComfyFlow::Kind;
    const bool isFile = in.kind == K::video || in.kind == K::image || in.kind == K::audio || in.kind == K::mask;
    if (isFile && !probe.contains(in.key)) probe[in.key] = "file";
  }
  const RunValues resolved = flow.resolvedValues(probe);
  const auto [width, height] = RemixGraph::outputSize(resolved, RemixGraph::presetsFor(flow.builder.value_or("")));
  if (!looks) throw Error("Brevanto can't look for the person in the video on this computer.");
  // Unlike the first frame, a failure here isn't caught and ends the run. Points that aren't
  // finite are dropped, since JSON has no number for them, and the list is set even if none
  // remain.
  const auto points = co_await looks->findPerson(*video, static_cast<double>(width), static_cast<double>(height));
  Json list = Json::array();
  for (const std::pair<double, double>& point : points)
    if (std::isfinite(point.first) && std::isfinite(point.second))
      list.push_back(Json::array({point.first, point.second}));
  values["points"] = std::move(list);
  co_return values;
}

// Prepares and runs one flow, starting a pod if needed. The further ids don't run here; they only
// add their model sets when a new pod is started, so that later flows find their models on it.
QCoro::Task<std::vector<fs::path>> GenerateCenter::run(ComfyFlow flow, RunValues values, Files files,
                                                       std::vector<std::string> further, std::stop_token stop) {
  std::vector<std::string> fileKeys;
  for (const auto& [key, _] : files) fileKeys.push_back(key);
  // Values a built-in graph refuses fail before a pod is asked for.
  flow.checkBuilderValues(values, fileKeys);
  const std::shared_ptr<bool> alive = alive_;
  const auto interpolate = values.find("interpolate");
  // Only a real boolean true counts; a text such as "true" doesn't ask for the smoothing set.
  const bool smoothing =
      interpolate != values.end() && interpolate->second.is_boolean() && interpolate->second.get<bool>();
  std::vector<std::string> ids{flow.id};
  ids.insert(ids.end(), further.begin(), further.end());
  const ComfyServer server = co_await readyServer(ids, smoothing, stop);
  if (!*alive || stop.stop_requested()) throw RunCancelled();
  const RunValues prepared = co_await preparedValues(flow, std::move(values), files);
  if (!*alive || stop.stop_requested()) throw RunCancelled();
  const std::string id = runner_.start(flow, prepared, files, server).id;
  // The loop also ends when another job has taken the current place, so leaving it doesn't prove
  // success. The outcome is looked up by id below.
  while (runner_.job() && runner_.job()->id == id && runner_.job()->underWay()) {
    if (stop.stop_requested()) {
      // Our own job only: one that another caller started meanwhile runs on.
      co_await runner_.cancelJob(id, kCancelLimit);
      throw RunCancelled();
    }
    co_await wait(kFollowEvery, stop);
    if (!*alive) throw RunCancelled();
  }
  // The job's end by its id: the current job, else the history, so that a job that
  // another caller's replaced after it ended still gives its files.
  std::optional<FlowRunner::Job> end;
  if (runner_.job() && runner_.job()->id == id) end = runner_.job();
  if (!end)
    for (const FlowRunner::Job& j : runner_.history())
      if (j.id == id) {
        end = j;
        break;
      }
  if (!end) throw RunCancelled();
  switch (end->phase) {
    case FlowRunner::Job::Phase::done:
      co_return end->files;
    case FlowRunner::Job::Phase::failed:
      if (end->message.starts_with("The render failed: "))
        throw FlowRunner::RunnerError::failed(end->message.substr(19));
      throw FlowRunner::RunnerError::failed(end->message);
    default:
      throw RunCancelled();
  }
}

// Sends the values as they are to a given server, with no pod start and no preparation. The empty
// function passed on means that ended() has nothing to ask about cancelling.
QCoro::Task<std::vector<fs::path>> GenerateCenter::run(ComfyFlow flow, RunValues values, Files files,
                                                       ComfyServer server) {
  const std::string id = runner_.start(flow, values, files, server).id;
  co_return co_await ended(id, flow.title, std::chrono::milliseconds(50), {});
}

std::optional<std::string> GenerateCenter::podNotReady() const {
  if (pods_.server()) return std::nullopt;
  return "No GPU pod is ready (" + pods_.statusText() + ").";
}

QCoro::Task<std::vector<fs::path>> GenerateCenter::runOnPod(ComfyFlow flow, RunValues values, Files files,
                                                            std::function<bool()> cancelled) {
  const std::optional<ComfyServer> server = pods_.server();
  // podNotReady() tests the same server, so it holds a text whenever this branch is taken.
  if (!server) throw PodManager::PodError::failed(*podNotReady());
  runner_.setPollInterval(kPodPoll);
  const std::string id = runner_.start(flow, values, files, *server).id;
  co_return co_await ended(id, flow.title, kPodPoll, std::move(cancelled));
}

QCoro::Task<std::vector<std::filesystem::path>> GenerateCenter::ended(std::string id, std::string title,
                                                                      std::chrono::milliseconds every,
                                                                      std::function<bool()> cancelled) {
  // The job as it ended: the current one, or the kept one once another has begun.
  const auto ending = [&]() -> std::optional<FlowRunner::Job> {
    if (runner_.job() && runner_.job()->id == id) {
      // A current job without a finish time is still running, and the empty result keeps the
      // caller's loop waiting.
      if (runner_.job()->finishedAt) return runner_.job();
      return std::nullopt;
    }
    for (const FlowRunner::Job& j : runner_.history())
      if (j.id == id) return j;
    // A job found neither as current nor in the history is reported as failed. Returning nothing
    // instead would make the loop wait for an end that can't come.
    FlowRunner::Job lost;
    lost.phase = FlowRunner::Job::Phase::failed;
    lost.message = "\u201C" + title + "\u201D ended without a record of its outputs.";
    return lost;
  };
  std::optional<FlowRunner::Job> job;
  bool stopped = false;
  // Looked at from the event loop, never from inside the runner's own change of job.
  while (!(job = ending())) {
    if (!stopped && cancelled && cancelled()) {
      stopped = true;
      // ending() has just returned nothing, which means this job is the runner's current one, so a
      // cancel without an id reaches the right job. It is asked for once, and the end is then
      // looked at again without a pause.
      co_await runner_.cancel(std::chrono::milliseconds(5000));
      continue;
    }
    co_await QCoro::sleepFor(every);
  }
  // Tested before the phase, so a job that completed while it was being cancelled still counts as
  // stopped and its files aren't returned.
  if (stopped) throw Error("Stopped.");
  switch (job->phase) {
    case FlowRunner::Job::Phase::done:
      co_return job->files;
    case FlowRunner::Job::Phase::cancelled:
      throw Error("\u201C" + title + "\u201D was cancelled.");
    default:
      throw Error(job->message.empty() ? "\u201C" + title + "\u201D failed." : job->message);
  }
}

// Looks for the job in the current place, then in the history, and reads its folder even if
// neither has it. The job's own file list is passed along only if it is done and has files;
// otherwise the takes are sought without one.
SongResult GenerateCenter::songResult(const std::string& jobID) const {
  std::optional<FlowRunner::Job> job;
  if (runner_.job() && runner_.job()->id == jobID) job = runner_.job();
  if (!job)
    for (const FlowRunner::Job& j : runner_.history())
      if (j.id == jobID) {
        job = j;
        break;
      }
  std::optional<std::vector<fs::path>> outputs;
  if (job && job->phase == FlowRunner::Job::Phase::done && !job->files.empty()) outputs = job->files;
  SongResult result;
  result.jobID = jobID;
  // An id that could climb out of the job folders names no job.
  if (jobID.empty() || jobID.find('/') != std::string::npos || jobID.find("..") != std::string::npos) return result;
  const fs::path folder = runner_.jobFolder(jobID);
  result.made = SongResult::Made::read(folder);
  for (const SongTakes::Take& take : SongTakes::files(folder, outputs)) {
    SongResult::Take t;
    t.label = take.first;
    t.url = take.second;
    result.takes.push_back(t);
  }
  return result;
}

void GenerateCenter::startStep(Step step) {
  const std::uint64_t id = ++nextStep_;
  std::stop_source stop;
  // Entered before the work begins, because a QCoro task runs at once up to its first suspension.
  // A step that finishes without suspending erases its entry during the call below, and a later
  // insertion would leave a dead entry behind.
  steps_.emplace(id, stop);
  // The lambda captures nothing and takes all it needs as parameters. These are copied into the
  // coroutine's frame, while captures would vanish with the temporary lambda as soon as the step
  // first suspends.
  [](GenerateCenter* self, std::weak_ptr<bool> alive, std::uint64_t key, Step work,
     std::stop_token token) -> QCoro::Task<> {
    try {
      co_await work(token);
    } catch (const std::exception&) {
      // A step reports its own outcome; its failure ends only the step.
    }
    if (!alive.expired()) self->steps_.erase(key);
  }(this, alive_, id, std::move(step), stop.get_token());
}

// Asks for the stops but doesn't wait for the steps to end. A step that ends later erases its
// number from the map and finds nothing; numbers count upwards, so it can't remove a newer step.
void GenerateCenter::cancelSteps() {
  for (auto& [_, stop] : steps_) stop.request_stop();
  steps_.clear();
}

// Interrupts the running job and then lets the pod be deleted, waiting no longer than the limit.
// With no pod to delete, or deletion on quitting switched off, it returns right after stopping the
// steps.
QCoro::Task<> GenerateCenter::shutdown(std::chrono::milliseconds limit) {
  cancelSteps();
  if (!pods_.deleteOnQuit() || (!pods_.record() && !pods_.isStarting())) co_return;
  // Shared, because the work below may outlast this function once the limit has passed and must
  // still have somewhere to write its flag.
  auto done = std::make_shared<bool>(false);
  [](GenerateCenter* self, std::weak_ptr<bool> alive, std::shared_ptr<bool> finished) -> QCoro::Task<> {
    if (self->runner_.job() && self->runner_.job()->underWay())
      co_await self->runner_.cancel(std::chrono::duration_cast<std::chrono::milliseconds>(kQuitInterruptLimit));
    if (!alive.expired()) co_await self->pods_.deleteAtQuitIfAsked();
    *finished = true;
  }(this, alive_, done);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!*done && std::chrono::steady_clock::now() < until) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

// Adds the nodes that redraw a person's photo, either as a full-body picture or with empty hands,
// and returns the link to the decoded image. They take fixed numbers between 600 and 622, so the
// rest of the graph must not use those.
Json GenerateCenter::builtInGraph(ApiGraph& graph, const Json& image, const RunValues& values) {
  const auto text = [&](const char* key, const std::string& fallback) {
    return RemixGraph::text(key, values).value_or(fallback);
  };
  const auto number = [&](const char* key, double fallback) -> Json {
    const auto found = values.find(key);
    if (found == values.end()) return fallback;
    if (found->second.is_number()) {
      const double n = found->second.get<double>();
      // Nothing that isn't finite reaches the graph.
      if (!std::isfinite(n)) return fallback;
      // The JSON value is returned as it came, so a large whole seed isn't rounded by a trip
      // through a double.
      return found->second;
    }
    if (!found->second.is_string()) return fallback;
    const std::string& s = found->second.get_ref<const std::string&>();
    // Checked by hand because the parser would skip leading spaces and accept words such as "nan"
    // or "inf".
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '-' || s[0] == '+' || s[0] == '.')) return fallback;
    std::size_t used = 0;
    double n = 0;
    try {
      n = std::stod(s, &used);
    } catch (const std::exception&) {
      return fallback;
    }
    // The whole text must be a number: in "12px" only two of four characters are used, so the
    // fallback is taken. This also catches "-inf", which passes the test of the first character.
    if (used != s.size() || !std::isfinite(n)) return fallback;
    return n;
  };
  const auto switchOn = [&](const char* key) {
    const auto found = values.find(key);
    return found != values.end() && isSwitchOn(&found->second);
  };
  static const std::string kFullBodyPrompt =
      "Image 1 is a photo of a person. Make a full-body photo of exactly this same person: same face, hair, skin "
      "tone and expression, wearing a plain outfit matching the photo, standing upright facing the camera, arms "
      "relaxed slightly away from the body, both hands empty, full body visible from head to feet, plain light grey "
      "seamless studio background, soft even studio lighting, photorealistic photo, no text.";
  static const std::string kTidyPrompt =
      "Image 1 is a photo of a person. Make the same photo with nothing held in the hands: remove the phone, arms "
      "relaxed naturally at the sides. Keep exactly the same person, face, hair, clothes, body pose, framing and "
      "background. Photorealistic photo, no text.";
  const std::string prompt =
      switchOn("make_full_body") ? text("full_body_prompt", kFullBodyPrompt) : text("tidy_prompt", kTidyPrompt);
  // Read once and given to both the scheduler and the empty latent, so the two can't disagree
  // about the size.
  const Json width = number("klein_width", 720);
  const Json height = number("klein_height", 1248);
  // A link names a node by its number as text, followed by the index of its output, here the first
  // one.
  const auto link = [](const char* node) { return Json::array({node, 0}); };
  addGraphNode(600, "UNETLoader",
               {{"unet_name", text("klein_unet", "flux-2-klein-4b-fp8.safetensors")}, {"weight_dtype", "default"}},
               graph);
  addGraphNode(
      601, "CLIPLoader",
      {{"clip_name", text("klein_text_encoder", "qwen_3_4b.safetensors")}, {"type", "flux2"}, {"device", "default"}},
      graph);
  addGraphNode(602, "VAELoader", {{"vae_name", text("klein_vae", "flux2-vae.safetensors")}}, graph);
  addGraphNode(610, "CLIPTextEncode", {{"clip", link("601")}, {"text", prompt}}, graph);
  // The negative side is the same prompt encoding set to zero, so there is no second text to
  // encode.
  addGraphNode(611, "ConditioningZeroOut", {{"conditioning", link("610")}}, graph);
  addGraphNode(612, "ImageScaleToTotalPixels",
               {{"image", image},
                {"upscale_method", "lanczos"},
                {"megapixels", number("klein_ref_megapixels", 1)},
                {"resolution_steps", 16}},
               graph);
  addGraphNode(613, "VAEEncode", {{"pixels", link("612")}, {"vae", link("602")}}, graph);
  // The encoded photo is attached to the positive and the negative side alike, so both guide
  // towards the same person.
  addGraphNode(614, "ReferenceLatent", {{"conditioning", link("610")}, {"latent", link("613")}}, graph);
  addGraphNode(615, "ReferenceLatent", {{"conditioning", link("611")}, {"latent", link("613")}}, graph);
  addGraphNode(
      616, "CFGGuider",
      {{"model", link("600")}, {"positive", link("614")}, {"negative", link("615")}, {"cfg", number("klein_cfg", 1)}},
      graph);
  addGraphNode(617, "RandomNoise", {{"noise_seed", number("seed", 7)}}, graph);
  addGraphNode(618, "KSamplerSelect", {{"sampler_name", "euler"}}, graph);
  addGraphNode(619, "Flux2Scheduler", {{"steps", number("klein_steps", 4)}, {"width", width}, {"height", height}},
               graph);
  // Sampling starts from an empty latent and noise; the photo enters only as a reference, so the
  // result can have another size and framing than the photo.
  addGraphNode(620, "EmptyFlux2LatentImage", {{"width", width}, {"height", height}, {"batch_size", 1}}, graph);
  addGraphNode(621, "SamplerCustomAdvanced",
               {{"noise", link("617")},
                {"guider", link("616")},
                {"sampler", link("618")},
                {"sigmas", link("619")},
                {"latent_image", link("620")}},
               graph);
  addGraphNode(622, "VAEDecode", {{"samples", link("621")}, {"vae", link("602")}}, graph);
  return link("622");
}

}  // namespace brevanto
