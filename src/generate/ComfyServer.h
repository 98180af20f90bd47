#pragma once
// Thread: main (the requests go through the thread's network access). Which ComfyUI
// server is meant, this computer's or a RunPod pod's, and the probe that asks one
// what it is: its version, its GPUs, how many node classes it has and whether video
// nodes are among them, and how long its queue is.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // ComfyUI on this computer: http://127.0.0.1:8188, no token.
  static ComfyServer local();
  // The ComfyUI of a RunPod pod through RunPod's proxy, the address made from
  // `addressForm` (comfy_settings::podAddress). Throws Error for an id that is not
  // letters and digits, or a form that gives no https address.
  static ComfyServer runPod(std::string_view podID, std::optional<std::string> token = std::nullopt,
                            std::string_view addressForm = comfy_settings::kDefaultPodAddress);
  // The address form in the settings.
  static std::string podAddressForm(Settings& settings);

  // One GET of `path` below the server's address; throws ComfyError for any status
  // but 200 or a body that is no JSON object, JsonError for one that is no JSON, and
  // Error for a network failure, a time-out or an answer larger than kLargestAnswer.
  // A token goes only to https or this computer; a redirect may not leave the host.
  QCoro::Task<Json> fetchJSON(std::string path) const;
  // system_stats, object_info, then queue (whose failure counts as an empty queue).
  QCoro::Task<Status> status() const;
};

}  // namespace brevanto
