/*
 * Works out where a ComfyUI server is, on this computer or on a RunPod pod, and asks it for its
 * state over HTTP. The factories check the configured address before a ComfyServer exists. Every
 * request then goes through fetchJSON, which applies the token rule, the size limit and the error
 * sentences. The status call chains three such requests and needs the first two to succeed, while
 * the queue may fail.
 */
#include "generate/ComfyServer.h"

#include <algorithm>
#include <cmath>

#include <QNetworkRequest>

#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/RunPod.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The search resumes after the inserted text, so a replacement that contains the pattern isn't
// replaced again. The pattern must not be empty, or the loop would never end.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A missing key or a value that isn't an array counts as zero.
long long arrayLength(const Json& answer, std::string_view key) {
  const Json* found = findKey(answer, key);
  return found != nullptr && found->is_array() ? static_cast<long long>(found->size()) : 0;
}

}  // namespace

Json ComfyServer::Status::toJson() const {
  Json j = {{"devices", devices},
            {"node_count", nodeCount},
            {"running", running},
            {"pending", pending},
            {"has_video_nodes", hasVideoNodes}};
  // The key is always written, with null for an unknown version.
  j["version"] = version ? Json(*version) : Json(nullptr);
  return j;
}

// The path comes without its leading slash: 503 and "queue" read "503 on /queue". A status of 0
// means no HTTP status arrived.
ComfyServer::ComfyError ComfyServer::ComfyError::http(int status, std::string_view path) {
  const std::string where = std::to_string(status) + " on /" + std::string(path);
  if (status == 502 || status == 503)
    return {Case::http, "ComfyUI isn't answering yet (" + where + "); a new pod can take several minutes.", status};
  return {Case::http, "ComfyUI answered " + where + ".", status};
}

ComfyServer::ComfyError ComfyServer::ComfyError::notComfy() {
  return {Case::notComfy, "That address didn't answer like ComfyUI.", 0};
}

ComfyServer ComfyServer::local() { return {QUrl("http://127.0.0.1:8188"), std::nullopt, "This computer"}; }

ComfyServer ComfyServer::local(Settings& settings) {
  const std::string address = settings.text(comfy_settings::localAddress, "");
  // No setting means the default local address; a setting that is present but unusable throws
  // instead of falling back to it.
  if (address.empty()) return local();
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
    throw Error("The ComfyUI address in the settings (" + printable(address) + ") isn't an http address.");
  return {url, std::nullopt, url.host() == "127.0.0.1" ? "This computer" : printable(url.host().toStdString())};
}

std::string ComfyServer::podAddressForm(Settings& settings) {
  const std::string form = settings.text(comfy_settings::podAddress, "");
  return form.empty() ? std::string(comfy_settings::kDefaultPodAddress) : form;
}

// Each placeholder may occur several times or not at all: "{pod}-{port}" with pod "abc" and port
// 8188 gives "abc-8188".
std::string ComfyServer::podAddress(std::string_view addressForm, std::string_view podID, int port) {
  std::string address(addressForm);
  replaceAll(address, "{pod}", podID);
  replaceAll(address, "{port}", std::to_string(port));
  return address;
}

ComfyServer ComfyServer::runPod(std::string_view podID, std::optional<std::string> token,
                                std::string_view addressForm) {
  // The id goes into the address: only what RunPod issues may.
  RunPod::checkPodID(podID);
  const std::string address = podAddress(addressForm, podID, kPort);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  // Checked after the placeholders are filled, since only then is it a real address. Plain http
  // passes only where tokenMayGoTo accepts the address.
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "https" && !tokenMayGoTo(url)))
    throw Error("The RunPod pod address in the settings (" + printable(std::string(addressForm)) +
                ") doesn't give an https address.");
  return {url, std::move(token), "RunPod " + std::string(podID)};
}

// The path is taken by value because the coroutine still needs it for its error messages after the
// wait.
QCoro::Task<Json> ComfyServer::fetchJSON(std::string path) const {
  QUrl address = url;
  QString at = address.path();
  // Keeps a base path intact: "/comfy" and "queue" give "/comfy/queue", and an empty base gives
  // "/queue".
  if (!at.endsWith('/')) at += '/';
  address.setPath(at + QString::fromStdString(path));
  QNetworkRequest request(address);
  request.setTransferTimeout(static_cast<int>(kTimeout.count()));
  // Redirects are followed only within the same scheme, host and port, so the token set below
  // isn't carried to another server.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent.data(), kUserAgent.size()));
  if (token) {
    // Tested on the final address and before the header is set, so a refused address is never
    // contacted.
    if (!tokenMayGoTo(address)) throw Error("A ComfyUI token goes only to an https address or to this computer.");
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*token));
  }
  const WebAnswer answer = co_await getFromWeb(request, kLargestAnswer);
  if (answer.tooLarge)
    throw Error("ComfyUI's answer on /" + path + " was larger than " + std::to_string(kLargestAnswer >> 20) + " MB.");
  // A transport failure counts only when no status arrived; with a status, the check below
  // decides. Neither one present reads as status 0 and throws too.
  if (!answer.status && answer.transportFailure)
    throw Error("ComfyUI couldn't be reached: " + printable(*answer.transportFailure));
  if (answer.status.value_or(0) != 200) throw ComfyError::http(answer.status.value_or(0), path);
  Json body = parseJson(std::string_view(answer.body.constData(), static_cast<std::size_t>(answer.body.size())));
  if (!body.is_object()) throw ComfyError::notComfy();
  co_return body;
}

// The requests run one after another and use this object after each wait, so the server must
// outlive the task.
QCoro::Task<ComfyServer::Status> ComfyServer::status() const {
  Status s;
  const Json stats = co_await fetchJSON(std::string("system_stats"));
  if (const Json* system = findKey(stats, "system"); system != nullptr && system->is_object())
    if (const Json* v = findKey(*system, "comfyui_version"); v != nullptr && v->is_string())
      s.version = printable(v->get<std::string>());
  if (const Json* devices = findKey(stats, "devices"); devices != nullptr && devices->is_array()) {
    for (const Json& d : *devices) {
      if (!d.is_object()) continue;
      const Json* name = findKey(d, "name");
      if (name == nullptr || !name->is_string()) continue;
      std::string line = printable(name->get<std::string>());
      if (const Json* vram = findKey(d, "vram_total"); vram != nullptr && vram->is_number()) {
        // Bytes to whole units, rounded down: 25757220864 / 1073741824 is about 23.99 and shows as
        // "23 GB". The clamp keeps the cast within the range of long long, outside which it would
        // be undefined.
        const double gb = std::trunc(vram->get<double>() / kGiB);
        if (std::isfinite(gb))
          line += " \u00B7 " + std::to_string(static_cast<long long>(std::clamp(gb, -9.0e15, 9.0e15))) + " GB";
      }
      s.devices.push_back(std::move(line));
    }
  }
  // One key per node class, so the object's size is the node count.
  const Json nodes = co_await fetchJSON(std::string("object_info"));
  s.nodeCount = static_cast<long long>(nodes.size());
  for (const auto& [name, _] : nodes.items())
    if (lowercased(name).find("video") != std::string::npos) {
      s.hasVideoNodes = true;
      break;
    }
  // Starts as an empty object so that both counts come out as 0 when the request fails.
  Json queue = Json::object();
  try {
    queue = co_await fetchJSON(std::string("queue"));
  } catch (const std::exception&) {
    // An unreadable queue is an empty one.
  }
  s.running = arrayLength(queue, "queue_running");
  s.pending = arrayLength(queue, "queue_pending");
  co_return s;
}

}  // namespace brevanto
