/*
 * Carries one job at a time from its input files to the downloaded results of a ComfyUI server.
 * start() refuses what it can before a job exists, then sets the job going in runJob(), a task
 * nobody awaits. That task changes the job through update(), which ignores a job that has ended or
 * is no longer current, and each change goes through setJob() to the board and then to the
 * observers. Socket reports only move the progress; the polled history decides when the render is
 * over. The cancel mark, the stop source and the alive mark tie the task to the runner, so a
 * cancel marks the job first and aborts the request afterwards.
 */
#include "generate/FlowRunner.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <QCoro/QCoroTimer>
#include <QNetworkRequest>
#include <QWebSocket>

#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "generate/FlowIDs.h"
#include "generate/SongResult.h"
#include "log/Log.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

using namespace std::chrono_literals;

// Thrown inside a job's task to leave it from any depth; runJob() catches it and ends the job as
// cancelled instead of failed.
class JobCancelled : public Error {
 public:
  JobCancelled() : Error("Cancelled") {}
};

// Sleeps for `interval` or until the job is cancelled, whichever is first.
QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds interval, std::shared_ptr<bool> cancelled) {
  // The steady clock keeps the sleep's length right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + interval;
  // The mark is read before the time left, so a cancel during the last slice still throws instead
  // of returning normally.
  while (!*cancelled) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) co_return;
    // Sleeping in slices of at most 100 ms lets a cancel be noticed within about that time, even
    // with a poll interval of 5000 ms.
    co_await QCoro::sleepFor(std::min<std::chrono::milliseconds>(left, 100ms));
  }
  throw JobCancelled();
}

// The clean-up of a prompt, which a bounded wait may cut off.
struct Cleanup {
  // Shared by the withdrawal and the one waiting for it, because either may end first.
  bool done = false;
  std::stop_source stop;
};

// Callers start this without awaiting it, so it takes its arguments by value; references could
// outlive what they point to.
QCoro::Task<> withdrawInto(std::string promptID, ComfyServer server, std::shared_ptr<Cleanup> cleanup) {
  co_await FlowRunner::withdrawPrompt(std::move(promptID), std::move(server), cleanup->stop.get_token());
  cleanup->done = true;
}

// Ends when the clean-up ends or after `limit`, whichever is first; a clean-up still
// under way then is stopped.
QCoro::Task<> waitUpTo(std::shared_ptr<Cleanup> cleanup, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!cleanup->done && std::chrono::steady_clock::now() < until) co_await QCoro::sleepFor(20ms);
  // The withdrawal isn't awaited after this. It ends by itself and keeps the shared state alive
  // until then.
  if (!cleanup->done) cleanup->stop.request_stop();
}

// The local name of an output: the flow's id, "-", and the last component of the
// server's file name. A name that is empty, "." or "..", or holds a NUL, is refused.
std::optional<std::string> outputName(const std::string& flowID, const std::string& serverName) {
  if (serverName.find('\0') != std::string::npos) return std::nullopt;
  // Both separators count, whichever system the server runs on: for "sub\a.png" or "sub/a.png"
  // only "a.png" is kept. A name that ends in a separator leaves nothing and is refused below.
  const std::size_t slash = serverName.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? serverName : serverName.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return fileSafe(flowID, 80, "-_.") + "-" + last;
}

// "a.png" taken: "a-2.png", then "a-3.png" …
std::string unusedName(const std::string& name, const std::set<std::string>& taken) {
  // Needed because outputName() drops the server's subfolders, so "x/a.png" and "y/a.png" come out
  // alike. With "a.png" and "a-2.png" taken the result is "a-3.png". The caller must add the
  // result to `taken` itself.
  if (!taken.contains(name)) return name;
  const std::filesystem::path p(name);
  const std::string stem = p.stem().string();
  const std::string extension = p.extension().string();
  for (int n = 2;; ++n) {
    const std::string candidate = stem + "-" + std::to_string(n) + extension;
    if (!taken.contains(candidate)) return candidate;
  }
}

}  // namespace

// The length 3 is given because the set of refused characters holds a NUL, which would otherwise
// end the literal early and drop out of the search.
bool isPlainJobName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path generateFolder(const std::filesystem::path& applicationSupport, const std::string& name) {
  // The check has to come before the join: ".." would climb out of the root, and joining an
  // absolute path would replace the root altogether.
  if (!isPlainJobName(name)) throw FlowError::badInput("job", "isn't one of this program's jobs");
  return generateRoot(applicationSupport) / name;
}

std::filesystem::path generateRoot(const std::filesystem::path& applicationSupport) {
  return applicationSupport / "Generate";
}

// Nodes that are no objects or have no text as class_type are passed over. Two KSampler nodes give
// 2; a graph without samplers gives 1, which follow() needs because it divides by the count.
int samplingPasses(const ApiGraph& graph) {
  static const std::set<std::string> samplers{"KSampler", "SamplerCustom", "KSamplerAdvanced", "SamplerCustomAdvanced"};
  int count = 0;
  for (const auto& [_, node] : graph) {
    const Json* classType = node.is_object() ? findKey(node, "class_type") : nullptr;
    if (classType != nullptr && classType->is_string() && samplers.contains(classType->get<std::string>())) ++count;
  }
  return std::max(count, 1);
}

// ---- the progress socket -----------------------------------------------------------------

ProgressStream::ProgressStream(QObject* parent) : QObject(parent) {}

ProgressStream::ProgressStream(const ComfyServer& server, const std::string& clientID, QObject* parent)
    : QObject(parent) {
  const QUrl address = server.progressURL(clientID);
  // A token goes out over wss, or otherwise only where tokenMayGoTo() accepts the same address
  // written as http.
  const bool tokenSafe = !server.token || address.scheme() == "wss" || [&] {
    QUrl asHttp = address;
    asHttp.setScheme("http");
    return tokenMayGoTo(asHttp);
  }();
  if (!address.isValid() || !tokenSafe) {
    // Set directly, without the finished signal, since nobody can be connected during
    // construction; a caller learns of it from ended(). The job itself goes on, because its
    // polling doesn't need the socket.
    ended_ = true;
    return;
  }
  QNetworkRequest request(address);
  request.setTransferTimeout(60'000);
  const auto agent = ComfyServer::kUserAgent;
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(agent.data(), agent.size()));
  if (server.token) request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*server.token));
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // A report is a few hundred bytes; a runaway message is not read into memory.
  socket_->setMaxAllowedIncomingMessageSize(16 * 1024 * 1024);
  // Connected before the socket is opened so that an early failure is seen too. An error may be
  // followed by a disconnect; end() acts on the first of them only.
  connect(socket_, &QWebSocket::textMessageReceived, this, &ProgressStream::deliver);
  connect(socket_, &QWebSocket::disconnected, this, &ProgressStream::end);
  connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &ProgressStream::end);
  socket_->open(request);
}

ProgressStream::~ProgressStream() {
  if (socket_ != nullptr) {
    // Disconnected first, so that closing can't call back into an object being destroyed.
    socket_->disconnect(this);
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
  }
}

void ProgressStream::deliver(const QString& message) {
  if (ended_) return;
  // The named copy must live through the call, as the parser gets only a view of its bytes.
  const QByteArray bytes = message.toUtf8();
  if (const auto p = ComfyServer::parseProgress(std::string_view(bytes.constData(), bytes.size()))) emit report(*p);
}

void ProgressStream::close() {
  if (socket_ != nullptr) {
    // No late message or socket signal gets through after this; end() below then gives the one
    // finished signal.
    socket_->disconnect(this);
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
  }
  end();
}

void ProgressStream::end() {
  if (ended_) return;
  // Set before the signal, so that a slot calling close() doesn't set off a second one.
  ended_ = true;
  emit finished();
}

// ---- jobs ----------------------------------------------------------------------------------

std::string FlowRunner::Job::statusText() const {
  switch (phase) {
    case Phase::done:
      return "Done";
    case Phase::failed:
      return message;
    case Phase::uploading:
      return "Uploading";
    case Phase::checking:
      return "Checking the graph against the server";
    case Phase::queued:
      return "Queued";
    case Phase::rendering:
      if (stage && !stage->empty()) return *stage;
      // Rounded to whole percent: a progress of 0.625 reads "Rendering 63%".
      return "Rendering " + std::to_string(static_cast<long long>(std::lround(progress * 100))) + "%";
    case Phase::downloading:
      return "Downloading";
    case Phase::cancelled:
      return "Cancelled";
  }
  return {};
}

bool FlowRunner::Job::underWay() const {
  return phase == Phase::uploading || phase == Phase::checking || phase == Phase::queued || phase == Phase::rendering ||
         phase == Phase::downloading;
}

FlowRunner::RunnerError FlowRunner::RunnerError::busy(const std::string& title) {
  return {Case::busy, "\u201C" + title + "\u201D is still running; wait for it or cancel it."};
}

FlowRunner::RunnerError FlowRunner::RunnerError::mismatch(const std::vector<std::string>& lines) {
  std::string text = "The flow doesn't match this ComfyUI server:\n";
  // At most 12 lines are shown and the rest are dropped, which keeps the message readable when a
  // whole node pack is absent.
  for (std::size_t i = 0; i < lines.size() && i < 12; ++i) text += (i ? "\n" : "") + lines[i];
  return {Case::mismatch, text};
}

FlowRunner::RunnerError FlowRunner::RunnerError::failed(const std::string& text) {
  return {Case::failed, "The render failed: " + text};
}

FlowRunner::RunnerError FlowRunner::RunnerError::timedOut(long long minutes) {
  return {Case::timedOut, "The render took longer than " + std::to_string(minutes) + " minutes and was stopped."};
}

FlowRunner::FlowRunner(QObject* parent) : QObject(parent) {}

FlowRunner::~FlowRunner() {
  *alive_ = false;
  // A task still under way holds its own copies of these marks. The cancel mark makes it throw at
  // its next check, and the alive mark then makes its handler leave without touching this object.
  // There is no cancel mark before the first start.
  if (cancelled_) *cancelled_ = true;
  stop_.request_stop();
}

void FlowRunner::setJob(std::optional<Job> job) {
  // An equal job ends here, so repeated reports that change nothing cause no signal. The board is
  // brought up to date before the signal, so a slot that calls record() reads the new state.
  if (job == job_) return;
  job_ = std::move(job);
  reportToBoard();
  emit jobChanged();
}

std::optional<brevanto::Job> FlowRunner::record() const {
  // The handle of an earlier job stays after a restored job is set, so the ids are compared;
  // otherwise the old record would pass for the current job's.
  if (!job_ || !boardJob_ || boardJobFor_ != job_->id) return std::nullopt;
  return boardJob_->record();
}

void FlowRunner::reportToBoard() {
  if (!job_) return;
  if (!boardJob_ || boardJobFor_ != job_->id) {
    // A job restored as it ended is not work of this run.
    if (!job_->underWay()) return;
    // The callback hangs on the previous handle's stop token, so it is removed before that handle
    // is replaced.
    boardCancel_.reset();
    boardJob_ = std::make_unique<JobHandle>(board().start(std::string(kJobKind), job_->title, job_->id));
    boardJobFor_ = job_->id;
    // The ask may come on any thread; the withdrawal runs on this one.
    boardCancel_.emplace(boardJob_->stopToken(), [this, id = job_->id] {
      // Queued with this object as its context, so Qt drops the call if the runner is gone by
      // then. The id is captured because another job may be current when the call runs;
      // cancelJob() then does nothing.
      QMetaObject::invokeMethod(
          this,
          [this, id] { (void)cancelJob(id, std::chrono::duration_cast<std::chrono::milliseconds>(kBoardCancelLimit)); },
          Qt::QueuedConnection);
    });
  }
  using P = Job::Phase;
  // An ended job passes here twice, once for its phase and once when finish() sets its finishing
  // time, so the handle is told the same ending again.
  switch (job_->phase) {
    case P::done: {
      nlohmann::json files = nlohmann::json::array();
      for (const auto& file : job_->files) files.push_back(file.string());
      boardJob_->succeed(std::move(files));
      break;
    }
    case P::failed:
      boardJob_->fail(job_->message);
      break;
    case P::cancelled:
      boardJob_->cancelled(job_->message.empty() ? job_->statusText() : job_->message);
      break;
    default:
      boardJob_->report(job_->statusText(), job_->progress);
      break;
  }
}

void FlowRunner::setHistory(std::vector<Job> history) {
  if (history == history_) return;
  history_ = std::move(history);
  emit historyChanged();
}

double FlowRunner::timeLimit(const ComfyFlow& flow) const {
  if (maxSecondsOverride_) return *maxSecondsOverride_;
  // An estimate of 600 seconds gives 2400 and so the floor of 7200; one of 3000 gives 12000.
  return std::max(4 * flow.estimatedSeconds, 7200.0);
}

FlowRunner::Job FlowRunner::start(const ComfyFlow& flow, const RunValues& values,
                                  const std::map<std::string, std::filesystem::path>& files,
                                  const ComfyServer& server) {
  // Every refusal comes before setJob(), so a start that throws leaves the current job and the
  // history as they were. An ended job doesn't block a start; it is replaced.
  if (job_ && !job_->ended()) throw RunnerError::busy(job_->title);
  for (const ComfyFlow::Input& in : flow.inputs) {
    using K = ComfyFlow::Kind;
    if (in.kind != K::video && in.kind != K::image && in.kind != K::audio && in.kind != K::mask) continue;
    // An explicit flag decides; without one, an input is required when it has no default.
    const bool required = in.required.value_or(!in.defaultValue.has_value());
    if (required && !files.contains(in.key) && !values.contains(in.key)) throw FlowError::missingInput(in.key);
  }
  // The values don't hold these inputs until the upload has named them, so the check is told their
  // keys separately.
  std::vector<std::string> fileKeys;
  for (const auto& [key, _] : files) fileKeys.push_back(key);
  // A built-in graph's refusal of the values comes before any upload.
  flow.checkBuilderValues(values, fileKeys);
  Job job;
  job.id = lowercased(randomUUID().substr(0, 8));
  job.flowID = flow.id;
  job.title = flow.title;
  job.startedAt = now();
  job.phase = Job::Phase::uploading;
  setJob(job);
  server_ = server;
  // The song flow keeps what it was made from beside the song; best effort.
  if (flow.id == flow_ids::song) {
    try {
      SongResult::Made::fromValues(flow.resolvedValues(values)).save(jobFolder(job.id));
    } catch (const std::exception& e) {
      // The job runs without its record; the log says why its song.json is missing.
      qCWarning(Log::ai(), "song job %s has no song.json: %s", job.id.c_str(), printable(e.what()).c_str());
    }
  }
  if (onActivity_) onActivity_(flow.id, true, server);
  if (cancelled_) *cancelled_ = true;  // a task still leaving may not touch the new job
  // A fresh mark, not the old one cleared: the earlier task shares the old one and must go on
  // seeing it set.
  cancelled_ = std::make_shared<bool>(false);
  // A stop source can't be taken back once stopped, so each job gets its own. Both must be in
  // place before runJob(), which copies them as it begins.
  stop_ = std::stop_source();
  runJob(flow, values, files, server, job.id, timeLimit(flow));
  return job;
}

bool FlowRunner::update(const std::string& jobID, const std::function<void(Job&)>& change) {
  // An ended phase is final: whatever the task still sends after a cancel is ignored here.
  if (!job_ || job_->id != jobID || job_->ended()) return false;
  Job changed = *job_;
  change(changed);
  setJob(std::move(changed));
  return true;
}

void FlowRunner::complete(const std::string& jobID, std::vector<std::filesystem::path> files) {
  // Phase, files and progress change in one step, because update() would refuse the files once the
  // job counts as done, and the board reads them at that moment.
  update(jobID, [&](Job& j) {
    j.phase = Job::Phase::done;
    j.files = std::move(files);
    j.progress = 1.0;
  });
}

void FlowRunner::finish(const std::string& jobID) {
  // The finishing time makes this happen once per job: cancel() finishes the job at once, and the
  // task finishes it again as it leaves. Callers set the ended phase beforehand.
  if (!job_ || job_->id != jobID || job_->finishedAt) return;
  Job ended = *job_;
  ended.finishedAt = now();
  setJob(ended);
  // The newest job comes first, and an older entry with the same id is replaced.
  std::vector<Job> kept{ended};
  for (const Job& j : history_)
    if (j.id != jobID) kept.push_back(j);
  setHistory(std::move(kept));
  if (server_ && onActivity_) onActivity_(ended.flowID, false, *server_);
}

QCoro::Task<> FlowRunner::withdrawPrompt(std::string promptID, ComfyServer server, std::stop_token stop) {
  try {
    co_await server.deleteFromQueue(promptID, stop);
  } catch (const std::exception&) {
  }
  // An error from the deletion is ignored, one caused by the stop included, so the stop is asked
  // for here before another request goes out.
  if (stop.stop_requested()) co_return;
  ComfyServer::QueueState queue;
  try {
    queue = co_await server.queue(stop);
  } catch (const std::exception&) {
    // Without the queue it isn't known whether the prompt runs, so nothing is interrupted.
    co_return;
  }
  if (std::find(queue.running.begin(), queue.running.end(), promptID) == queue.running.end()) co_return;
  try {
    co_await server.interrupt(promptID, stop);
  } catch (const std::exception&) {
  }
}

QCoro::Task<> FlowRunner::cancel(std::chrono::milliseconds limit) {
  if (!job_ || job_->ended()) co_return;
  const Job remembered = *job_;
  // Marked before the stop: an aborted request may throw an error of its own, and runJob() tells
  // it from a real failure by this mark.
  if (cancelled_) *cancelled_ = true;
  // The upload, check, poll or download under way is aborted, not waited for.
  stop_.request_stop();
  // The job ends here and not in its task, so the interface shows it at once and a new start is
  // accepted while the server is still being cleaned up.
  update(remembered.id, [](Job& j) { j.phase = Job::Phase::cancelled; });
  finish(remembered.id);
  if (!server_ || !remembered.promptID) co_return;
  auto cleanup = std::make_shared<Cleanup>();
  // The withdrawal has a stop of its own, since the job's is already stopped and would abort it at
  // once.
  withdrawInto(*remembered.promptID, *server_, cleanup);
  co_await waitUpTo(cleanup, limit);
}

QCoro::Task<> FlowRunner::cancelJob(std::string jobID, std::chrono::milliseconds limit) {
  if (!job_ || job_->id != jobID) co_return;
  co_await cancel(limit);
}

void FlowRunner::follow(Following& state, const ComfyServer::Progress& report) {
  // A report without a node after one with a node is a change of node too.
  if (state.lastNode && report.node != state.lastNode) ++state.nodeChanges;
  state.lastNode = report.node;
  // Held at the last pass, because nodes other than samplers report too and may bring more changes
  // than there are passes.
  const int pass = std::min(state.nodeChanges, state.passes - 1);
  update(state.jobID, [&](Job& j) {
    j.phase = Job::Phase::rendering;
    // With 2 passes, 10 of 20 on the first node gives (0 + 0.5) / 2 = 0.25, and 5 of 20 on the
    // next gives (1 + 0.25) / 2 = 0.625. The cap leaves 1.0 to complete().
    const double f = std::min((pass + report.value / report.max) / state.passes, 0.99);
    // Progress never falls, even when another node starts counting from the beginning within the
    // same pass.
    j.progress = std::max(f, j.progress);
    // Cleared first, so that a node without a text shows the percentage and not the previous
    // node's text.
    j.stage.reset();
    if (report.node)
      if (const auto found = state.stages.find(*report.node); found != state.stages.end()) j.stage = found->second;
  });
}

QCoro::Task<> FlowRunner::runJob(ComfyFlow flow, RunValues values, std::map<std::string, std::filesystem::path> files,
                                 ComfyServer server, std::string jobID, double limit) {
  // Copies, because the next start() replaces the members and the runner may be destroyed while
  // this task is suspended. After each wait the mark is checked before the runner is used again.
  const std::shared_ptr<bool> cancelled = cancelled_;
  const std::shared_ptr<bool> alive = alive_;
  const std::stop_token stop = stop_.get_token();
  // Counted from here, so uploads and checks use up part of the limit, though it is looked at only
  // between polls. It uses the runner's own clock, which can be set.
  const auto deadline =
      now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(limit));
  // Declared outside the try block so that the handler can close it as well.
  std::unique_ptr<ProgressStream> stream;
  const auto checkCancelled = [&] {
    if (*cancelled) throw JobCancelled();
  };
  try {
    // A yield first, so the caller has the job before anything else happens.
    co_await QCoro::sleepFor(0ms);
    checkCancelled();
    for (const auto& [key, file] : files) {
      checkCancelled();
      const std::string name = co_await server.upload(file, stop);
      checkCancelled();
      // The name the server gave the file becomes the input's value, which is why the graph is
      // built only after all uploads.
      values[key] = name;
    }
    update(jobID, [](Job& j) { j.phase = Job::Phase::checking; });
    const ApiGraph graph = flow.apiGraph(values);
    const Json catalogue = co_await server.objectInfo(stop);
    checkCancelled();
    if (const auto problems = ComfyServer::graphProblems(graph, catalogue); !problems.empty())
      throw RunnerError::mismatch(problems);
    const std::string clientID = "brevanto-" + jobID;
    Following following{samplingPasses(graph), jobID, flow.stageTexts(values), 0, std::nullopt};
    // Opened before the prompt is queued, so that no report of it is missed.
    stream = std::make_unique<ProgressStream>(server, clientID);
    Json graphObject = Json::object();
    for (const auto& [id, node] : graph) graphObject[id] = node;
    const std::string promptID = co_await server.queuePrompt(graphObject, clientID, stop);
    checkCancelled();
    // From here on cancel() has a prompt id to withdraw.
    update(jobID, [&](Job& j) {
      j.phase = Job::Phase::queued;
      j.promptID = promptID;
    });
    // The slot refers to `following` in this task's frame, so the stream is closed on the way out
    // before another event can bring a report.
    QObject::connect(stream.get(), &ProgressStream::report, this, [this, &following](const ComfyServer::Progress& p) {
      // A late report never takes a job back from its downloads.
      if (job_ && job_->id == following.jobID &&
          (job_->phase == Job::Phase::queued || job_->phase == Job::Phase::rendering))
        follow(following, p);
    });
    std::vector<ComfyServer::OutputFile> outputs;
    for (;;) {
      co_await sleepUnlessCancelled(pollInterval_, cancelled);
      if (now() >= deadline) {
        // The server gets up to 10 seconds to drop the prompt before the job fails. A limit of
        // 7200 seconds is reported as 120 minutes.
        auto cleanup = std::make_shared<Cleanup>();
        withdrawInto(promptID, server, cleanup);
        co_await waitUpTo(cleanup, 10s);
        throw RunnerError::timedOut(static_cast<long long>(limit / 60));
      }
      const auto outcome = co_await server.history(promptID, stop);
      checkCancelled();
      if (!outcome) {
        // The first poll without an outcome takes a queued job to rendering, so the phase moves on
        // even when the socket brings no reports.
        if (job_ && job_->id == jobID && job_->phase == Job::Phase::queued && job_->progress == 0)
          update(jobID, [](Job& j) { j.phase = Job::Phase::rendering; });
        continue;
      }
      if (outcome->kind == ComfyServer::HistoryOutcome::Kind::failed) throw RunnerError::failed(outcome->text);
      outputs = outcome->files;
      break;
    }
    update(jobID, [](Job& j) { j.phase = Job::Phase::downloading; });
    const std::filesystem::path folder = jobFolder(jobID);
    // A folder that exists already, as the song flow's may, is no error here.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) throw Error("The job's folder couldn't be made: " + made.message());
    std::vector<std::filesystem::path> downloaded;
    std::set<std::string> taken;
    for (const ComfyServer::OutputFile& file : outputs) {
      // Files of other types, such as ComfyUI's temporary previews, are not results of the job.
      if (file.type != "output") continue;
      const auto name = outputName(flow.id, file.filename);
      if (!name) throw Error("ComfyUI named an output file that can't be saved: " + printable(file.filename));
      const std::string local = unusedName(*name, taken);
      taken.insert(local);
      co_await server.download(file, folder / local, stop);
      checkCancelled();
      downloaded.push_back(folder / local);
    }
    // Taken before the list is moved away on the next line.
    const auto count = downloaded.size();
    complete(jobID, std::move(downloaded));
    qCInfo(Log::ai(), "%s finished: %zu file(s)", flow.id.c_str(), count);
    if (stream) stream->close();
    finish(jobID);
  } catch (const std::exception& e) {
    // The runner is gone, so no member may be touched, not even through update() or finish().
    if (!*alive) co_return;
    if (stream) stream->close();
    // An aborted request arrives as some other error, so the mark is asked as well. After cancel()
    // the job has already ended and the update changes nothing.
    if (dynamic_cast<const JobCancelled*>(&e) != nullptr || *cancelled) {
      update(jobID, [](Job& j) { j.phase = Job::Phase::cancelled; });
    } else {
      const std::string text = e.what();
      update(jobID, [&](Job& j) {
        j.phase = Job::Phase::failed;
        j.message = text;
      });
      qCCritical(Log::ai(), "%s failed: %s", flow.id.c_str(), printable(text).c_str());
    }
    // Puts a failed job into the history and reports the end of its activity; for a job that
    // cancel() has finished it does nothing.
    finish(jobID);
  }
}

}  // namespace brevanto
