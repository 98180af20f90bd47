#pragma once
// Thread: main (the requests go through the thread's network access). Which ComfyUI
// server is meant, this computer's or a RunPod pod's, and the probe that asks one
// what it is: its version, its GPUs, how many node classes it has and whether video
// nodes are among them, and how long its queue is.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {

class Settings;

namespace comfy_settings {
// The address RunPod's proxy gives a pod's port: "{pod}" stands for the pod's id,
// "{port}" for the port. Absent or empty: kDefaultPodAddress.
inline constexpr std::string_view podAddress = "runpod.podAddress";
inline constexpr std::string_view kDefaultPodAddress = "https://{pod}-{port}.proxy.runpod.net";
// The address of this computer's ComfyUI (or another the person runs flows on
// without a pod); absent or empty: http://127.0.0.1:8188.
inline constexpr std::string_view localAddress = "comfy.localAddress";
}  // namespace comfy_settings

struct ComfyServer {
  static constexpr std::string_view kUserAgent = "Brevanto-remix/1.0";
  static constexpr std::chrono::milliseconds kTimeout{20'000};
  static constexpr int kPort = 8188;
  // The most of one answer read: object_info of a server with many custom nodes is large.
  static constexpr long long kLargestAnswer = 64LL * 1024 * 1024;

  QUrl url;                          // API paths are appended to it
  std::optional<std::string> token;  // sent as a bearer token with every request when present
  std::string label;                 // "This computer", "RunPod " and the pod's id

  bool operator==(const ComfyServer&) const = default;

  struct Status {
    std::optional<std::string> version;
    std::vector<std::string> devices;  // "NVIDIA RTX 4090 · 23 GB"
    long long nodeCount = 0;
    long long running = 0;
    long long pending = 0;
    bool hasVideoNodes = false;
    bool operator==(const Status&) const = default;
    Json toJson() const;
  };

  class ComfyError : public Error {
   public:
    enum class Case { http, notComfy };
    // "ComfyUI isn't answering yet (503 on /system_stats); a new pod can take several
    // minutes." for 502 and 503, else "ComfyUI answered 404 on /object_info.".
    static ComfyError http(int status, std::string_view path);
    static ComfyError notComfy();  // "That address didn't answer like ComfyUI."
    Case which() const { return case_; }
    int status() const { return status_; }

   private:
    ComfyError(Case c, std::string sentence, int status) : Error(std::move(sentence)), case_(c), status_(status) {}
    Case case_;
    int status_ = 0;
  };

  // The server refused a job it was sent: "ComfyUI refused the job: " and its answer.
  class RunError : public Error {
   public:
    static RunError rejected(std::string text) { return RunError(std::move(text)); }
    const std::string& text() const { return text_; }

   private:
    explicit RunError(std::string text) : Error("ComfyUI refused the job: " + text), text_(std::move(text)) {}
    std::string text_;
  };

  // ComfyUI on this computer: http://127.0.0.1:8188, no token.
  static ComfyServer local();
  // The server of the local-address setting; throws Error for one that is no http(s) address.
  static ComfyServer local(Settings& settings);
  // The ComfyUI of a RunPod pod through RunPod's proxy, the address made from
  // `addressForm` (comfy_settings::podAddress). Throws Error for an id that is not
  // letters and digits, or a form that gives no https address.
  static ComfyServer runPod(std::string_view podID, std::optional<std::string> token = std::nullopt,
                            std::string_view addressForm = comfy_settings::kDefaultPodAddress);
  // The address form in the settings.
  static std::string podAddressForm(Settings& settings);
  // The form with the pod's id and the port put in (the id is not checked here).
  static std::string podAddress(std::string_view addressForm, std::string_view podID, int port);

  // One GET of `path` below the server's address; throws ComfyError for any status
  // but 200 or a body that is no JSON object, JsonError for one that is no JSON, and
  // Error for a network failure, a time-out or an answer larger than kLargestAnswer.
  // A token goes only to https or this computer; a redirect may not leave the host.
  QCoro::Task<Json> fetchJSON(std::string path) const;
  // system_stats, object_info, then queue (whose failure counts as an empty queue).
  QCoro::Task<Status> status() const;

  // ---- running a flow ---------------------------------------------------------------
  // Every call sends "User-Agent" and, with a token, "Authorization: Bearer …" (only
  // to https or this computer); follows no redirect; caps what it reads. A status
  // outside 200…299 throws ComfyError http with the call's path; a network failure
  // throws Error. A stop asked of `stop` aborts the request under way, which then
  // throws Error as a network failure does.

  // One file the server made, as its history names it; sent back to fetch it.
  struct OutputFile {
    std::string filename;
    std::string subfolder;
    std::string type = "output";
    bool operator==(const OutputFile&) const = default;
  };
  // One progress report of the prompt that is executing; `max` is above 0.
  struct Progress {
    std::optional<std::string> node;
    double value = 0;
    double max = 1;
    bool operator==(const Progress&) const = default;
  };
  // What the history says of one prompt: finished with its files, or failed with the
  // status as JSON.
  struct HistoryOutcome {
    enum class Kind { finished, failed };
    Kind kind = Kind::finished;
    std::vector<OutputFile> files;  // finished
    std::string text;               // failed
    bool operator==(const HistoryOutcome&) const = default;
  };
  struct QueueState {
    std::vector<std::string> running;
    long long pending = 0;
    bool operator==(const QueueState&) const = default;
  };

  // The most read of an object_info answer, and of any other.
  static constexpr long long kLargestNodeCatalogue = 256LL * 1024 * 1024;

  // The node catalogue: class name to its description.
  QCoro::Task<Json> objectInfo(std::stop_token stop = {}) const;
  // Uploads a local regular file as "image" with "overwrite" true; the name the server
  // stored it under ("subfolder/name" when it gave a subfolder). A refusal (400 with
  // text) throws RunError.
  QCoro::Task<std::string> upload(std::filesystem::path file, std::stop_token stop = {}) const;
  // Queues the API graph; the prompt id. A refusal (400 with text) throws RunError.
  QCoro::Task<std::string> queuePrompt(const Json& graph, const std::string& clientID, std::stop_token stop = {}) const;
  QCoro::Task<> interrupt(std::string promptID, std::stop_token stop = {}) const;
  QCoro::Task<> deleteFromQueue(std::string promptID, std::stop_token stop = {}) const;
  QCoro::Task<QueueState> queue(std::stop_token stop = {}) const;
  // Saves a workflow among the server's user workflows as "<name>.json", replacing one
  // of that name; the answer's status (0 when none came). Throws Error when the server
  // can't be reached.
  QCoro::Task<int> saveWorkflow(std::string name, QByteArray body, std::stop_token stop = {}) const;
  // The history's latest run as the server answers it; an answer above
  // kLargestLastRun throws Error.
  static constexpr long long kLargestLastRun = 20'971'520;
  QCoro::Task<QByteArray> lastRun(std::stop_token stop = {}) const;
  // Absent while the history has no entry for the prompt.
  QCoro::Task<std::optional<HistoryOutcome>> history(std::string promptID, std::stop_token stop = {}) const;
  // Fetches one output into `destination`, replacing what is there only once the
  // whole file has arrived with a passing status and within kLargestOutput.
  static constexpr long long kLargestOutput = 16LL * 1024 * 1024 * 1024;
  QCoro::Task<> download(const OutputFile& file, const std::filesystem::path& destination,
                         std::stop_token stop = {}) const;

  // The readers of the answers; lenient, they never throw on content.
  static QueueState parseQueue(const QByteArray& body);
  static std::optional<HistoryOutcome> parseHistory(const Json& history, const std::string& promptID);
  static std::optional<Progress> parseProgress(std::string_view message);
  // The answer check of the calls that submit work: 2xx passes; 400 with a body is
  // RunError with the body's first 2000 bytes (cut back to a whole character);
  // anything else ComfyError http.
  static void checkResponse(int status, std::string_view path, const QByteArray& body);
  // The address of the progress socket: "ws" below the server, "wss" for https, the
  // one query item "clientId". Invalid when it can't be formed.
  QUrl progressURL(const std::string& clientID) const;

  // Compares an API graph with a node catalogue: a line for each node without a text
  // class, each class the server lacks, each input its class doesn't have and each
  // required input not set. Empty when the server can run the graph.
  static std::vector<std::string> graphProblems(const std::map<std::string, Json>& graph, const Json& objectInfo);
};

// Node ids split at colons, part by part by their value as a whole number (0 for one
// that isn't; an id that ends first goes first), then as text: 9, 9:2, 10.
bool nodeIDOrder(const std::string& a, const std::string& b);

}  // namespace brevanto
