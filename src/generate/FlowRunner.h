#pragma once
// Thread: main. Runs one generation flow at a time on a ComfyUI server: checks a
// start, makes the job the interface and the assistant follow, carries it from the
// input files through the graph check, the queue and the server's progress reports
// to the output files in the job's folder, lets it be cancelled with the server
// cleaned up, and keeps the ended jobs. The current job is also a job on the board
// (kind "flow", keyed by its id), whose cancel withdraws it as cancel() does.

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
#include <QObject>
#include <QPointer>

#include "foundation/Jobs.h"
#include "generate/ComfyFlow.h"
#include "generate/ComfyServer.h"

class QWebSocket;

namespace brevanto {

// "Generate/" and the name inside the program's application data folder
// (applicationSupportFolder); only the path, nothing is created. A name that is no
// plain file name (empty, ".", "..", holding "/", "\\" or a NUL) names no job:
// FlowError badInput "job", so an id from outside never leads out of the folder.
std::filesystem::path generateFolder(const std::filesystem::path& applicationSupport, const std::string& name);
// The folder that holds every job's folder.
std::filesystem::path generateRoot(const std::filesystem::path& applicationSupport);
bool isPlainJobName(std::string_view name);

// The progress reports of one prompt as the server pushes them over its socket. It
// ends when the socket closes or fails and is not reopened.
class ProgressStream : public QObject {
  Q_OBJECT
 public:
  // Opens the socket of `server` for `clientID`; one that can't be addressed ends at once.
  ProgressStream(const ComfyServer& server, const std::string& clientID, QObject* parent = nullptr);
  // A stream fed by hand (reports given to `deliver`).
  explicit ProgressStream(QObject* parent = nullptr);
  ~ProgressStream() override;
  bool ended() const { return ended_; }
  // Reads one text message; a progress report is passed on.
  void deliver(const QString& message);
  // Closes the socket normally (1000) and ends the stream.
  void close();

 signals:
  void report(const ComfyServer::Progress& progress);
  void finished();

 private:
  void end();
  QWebSocket* socket_ = nullptr;
  bool ended_ = false;
};

// Graph nodes that sample: "KSampler", "SamplerCustom", "KSamplerAdvanced",
// "SamplerCustomAdvanced". At least 1.
int samplingPasses(const ApiGraph& graph);

class FlowRunner : public QObject {
  Q_OBJECT
 public:
  struct Job {
    enum class Phase { done, failed, uploading, checking, queued, rendering, downloading, cancelled };
    std::string id;  // 8 lower-case hexadecimal digits
    std::string flowID;
    std::string title;
    std::chrono::system_clock::time_point startedAt{};
    Phase phase = Phase::queued;
    std::vector<std::filesystem::path> files;  // done
    std::string message;                       // failed
    double progress = 0;                       // 0 … 1; at most 0.99 while rendering
    std::optional<std::string> promptID;
    std::optional<std::chrono::system_clock::time_point> finishedAt;
    std::optional<std::string> stage;  // rendering: what the working node does
    bool operator==(const Job&) const = default;
    // The phase in words, the failure, or the rendering stage or its percentage.
    std::string statusText() const;
    // Uploading, checking, queued, rendering or downloading.
    bool underWay() const;
    bool ended() const { return !underWay(); }
  };

  class RunnerError : public Error {
   public:
    enum class Case { busy, mismatch, failed, timedOut };
    static RunnerError busy(const std::string& title);
    static RunnerError mismatch(const std::vector<std::string>& lines);
    static RunnerError failed(const std::string& text);
    static RunnerError timedOut(long long minutes);
    Case which() const { return case_; }

   private:
    RunnerError(Case c, const std::string& sentence) : Error(sentence), case_(c) {}
    Case case_;
  };

  // Told (flow id, running, server) when a job starts and when it ends.
  using Activity = std::function<void(const std::string& flowID, bool running, const ComfyServer& server)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit FlowRunner(QObject* parent = nullptr);
  ~FlowRunner() override;

  const std::optional<Job>& job() const { return job_; }
  // The board's record of the current job while it is work of this run (none for a
  // job restored as it ended): what status answers read of it.
  std::optional<brevanto::Job> record() const;
  // Tells the observers only when the job differs.
  void setJob(std::optional<Job> job);
  const std::vector<Job>& history() const { return history_; }
  void setHistory(std::vector<Job> history);
  const std::optional<ComfyServer>& server() const { return server_; }

  void setOnActivity(Activity activity) { onActivity_ = std::move(activity); }
  void setMaxSecondsOverride(std::optional<double> seconds) { maxSecondsOverride_ = seconds; }
  void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // Where the current job is listed; the process's board unless set.
  void setBoard(JobBoard* board) { board_ = board; }
  JobBoard& board() const { return board_ ? *board_ : JobBoard::shared(); }
  static constexpr std::string_view kJobKind = "flow";
  // How long a cancel from the board waits for the server to withdraw the prompt.
  static constexpr std::chrono::seconds kBoardCancelLimit{15};
  // The program's application data folder, which the job folders go below.
  void setApplicationSupport(std::filesystem::path folder) { support_ = std::move(folder); }
  std::filesystem::path jobFolder(const std::string& jobID) const { return generateFolder(support_, jobID); }

  // Starts the flow with these values and input files (input key to a local regular
  // file) on the server. Throws RunnerError busy while a job runs and FlowError
  // missingInput for a required file input given neither as a file nor as a value.
  Job start(const ComfyFlow& flow, const RunValues& values, const std::map<std::string, std::filesystem::path>& files,
            const ComfyServer& server);
  // Cancels the running job and withdraws its prompt from the server, waiting at most
  // `limit` for that. Never fails.
  QCoro::Task<> cancel(std::chrono::milliseconds limit);
  // The same for the job with this id only: nothing while another job is current.
  QCoro::Task<> cancelJob(std::string jobID, std::chrono::milliseconds limit);
  // The job's time limit in seconds: the override, else max(4 × estimate, 7200).
  double timeLimit(const ComfyFlow& flow) const;

  // Deletes the prompt from the queue and interrupts it when it runs; errors ignored.
  // A stop asked of `stop` aborts the request under way and ends it.
  static QCoro::Task<> withdrawPrompt(std::string promptID, ComfyServer server, std::stop_token stop = {});
  // The follower's arithmetic: applies one report to the running job `jobID`.
  struct Following {
    int passes = 1;
    std::string jobID;
    std::map<std::string, std::string> stages;
    int nodeChanges = 0;
    std::optional<std::string> lastNode;
  };
  void follow(Following& state, const ComfyServer::Progress& report);

 signals:
  void jobChanged();
  void historyChanged();

 private:
  struct Run;
  QCoro::Task<> runJob(ComfyFlow flow, RunValues values, std::map<std::string, std::filesystem::path> files,
                       ComfyServer server, std::string jobID, double limit);
  // Changes the job when it is still `jobID` and has not ended.
  bool update(const std::string& jobID, const std::function<void(Job&)>& change);
  void complete(const std::string& jobID, std::vector<std::filesystem::path> files);
  void finish(const std::string& jobID);
  // Brings the current job's board record up to date with it.
  void reportToBoard();
  std::chrono::system_clock::time_point now() const { return clock_ ? clock_() : std::chrono::system_clock::now(); }

  std::optional<Job> job_;
  std::vector<Job> history_;
  std::optional<ComfyServer> server_;
  Activity onActivity_;
  std::optional<double> maxSecondsOverride_;
  std::chrono::milliseconds pollInterval_{5000};
  Clock clock_;
  std::filesystem::path support_;
  // The running job's cancel mark, shared with its task, and the stop that aborts its
  // request under way.
  std::shared_ptr<bool> cancelled_;
  std::stop_source stop_;
  JobBoard* board_ = nullptr;
  std::string boardJobFor_;  // the id of the runner's job that boardJob_ reports
  std::unique_ptr<JobHandle> boardJob_;
  std::optional<std::stop_callback<std::function<void()>>> boardCancel_;
  // Whether this runner still exists, for tasks that outlive it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevanto
