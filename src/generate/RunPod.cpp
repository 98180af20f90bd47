/*
 * Reads the account and lists, creates, stops and deletes pods over RunPod's two APIs. The network
 * calls all end in exchange(), which fetches the key, checks the address, sends, and turns a bad
 * outcome into an exception. request() adds JSON parsing on top of it, while stopPod and deletePod
 * use exchange() directly. The callers of request() then check the shape of the answer before they
 * build a value from it, so they return a typed result or throw.
 */
#include "generate/RunPod.h"

#include <algorithm>
#include <cmath>

#include <QNetworkRequest>
#include <QUrl>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

std::optional<std::string> textAt(const Json& j, std::string_view key) {
  const Json* found = findKey(j, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A figure: a finite number of 0 or more, else none.
std::optional<double> figureAt(const Json& j, std::string_view key) {
  if (!j.is_object()) return std::nullopt;
  const Json* found = findKey(j, key);
  if (found == nullptr || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// Takes null so that lookups can be nested: in account(), a missing "data" passes through as null
// and the lookup of "myself" gives null too.
const Json* objectAt(const Json* j, std::string_view key) {
  if (j == nullptr || !j->is_object()) return nullptr;
  const Json* found = findKey(*j, key);
  return found != nullptr && found->is_object() ? found : nullptr;
}

std::string hostOr(Settings& settings, std::string_view key, std::string_view fallback) {
  std::string host = settings.text(key, "");
  if (host.empty()) host = fallback;
  while (host.ends_with('/')) host.pop_back();
  return host;
}

}  // namespace

RunPod::Pod RunPod::Pod::fromJson(const Json& j) {
  Pod p;
  if (!j.is_object()) return p;
  p.id = textAt(j, "id").value_or("");
  p.name = textAt(j, "name").value_or("");
  p.status = textAt(j, "desiredStatus").value_or("");
  // The GPU's name is looked for in two places. A "gpu" object without a text "displayName" leaves
  // it unset, so the machine's name still gets its turn.
  if (const Json* gpu = objectAt(&j, "gpu")) p.gpu = textAt(*gpu, "displayName");
  if (!p.gpu)
    if (const Json* machine = objectAt(&j, "machine")) p.gpu = textAt(*machine, "gpuDisplayName");
  p.costPerHour = figureAt(j, "costPerHr");
  p.image = textAt(j, "imageName");
  if (!p.image) p.image = textAt(j, "image");
  return p;
}

Json RunPod::Pod::toJson() const {
  Json j = {{"id", printable(id)}, {"name", printable(name)}, {"status", printable(status)}};
  j["gpu"] = gpu ? Json(printable(*gpu)) : Json(nullptr);
  // Pod is a plain struct that can be filled without fromJson, so the price is checked again here:
  // JSON has no way to write NaN or infinity.
  j["cost_per_hour"] = costPerHour && std::isfinite(*costPerHour) ? Json(*costPerHour) : Json(nullptr);
  j["image"] = image ? Json(printable(*image)) : Json(nullptr);
  return j;
}

RunPod::RunPodError RunPod::RunPodError::http(int status, std::string body) {
  // The status is kept as a number beside the sentence, so that callers can branch on it without
  // reading the text.
  return {Case::http, "RunPod answered " + std::to_string(status) + ": " + body, status};
}
RunPod::RunPodError RunPod::RunPodError::noKey() {
  return {Case::noKey, "Add your RunPod API key in Settings \u203A AI \u203A ComfyUI.", 0};
}
RunPod::RunPodError RunPod::RunPodError::unexpected() {
  return {Case::unexpected, "RunPod answered in a way Brevanto didn't expect.", 0};
}

RunPod::Environment RunPod::standard(Settings& settings, SecretStore& secrets) {
  Environment e;
  e.graphQLHost = hostOr(settings, runpod_settings::graphQLHost, runpod_settings::kDefaultGraphQLHost);
  e.restHost = hostOr(settings, runpod_settings::restHost, runpod_settings::kDefaultRestHost);
  // The hosts are copied when the environment is made, but the key is looked up at each call. A
  // changed key therefore counts from the next request, while a changed host needs a new
  // environment. The lambda holds only a reference to the store.
  e.apiKey = [&secrets]() -> std::optional<std::string> {
    secrets.adopt(secret_keys::runpodApiKey);
    return secrets.string(secret_keys::runpodApiKey);
  };
  return e;
}

std::string RunPod::graphQLEndpoint() const { return environment_.graphQLHost + "/graphql"; }
std::string RunPod::podsEndpoint() const { return environment_.restHost + "/v1/pods"; }

// The id becomes part of a URL path, where "/" or "?" would change which address is called:
// "abc/stop" is refused, "abc123" passes. The ranges are spelled out so that the locale can't let
// other letters in.
void RunPod::checkPodID(std::string_view id) {
  const bool fine = !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!fine) throw Error("\u201C" + printable(id) + "\u201D isn't a RunPod pod id: those are letters and digits.");
}

// The parameters are taken by value because a coroutine can outlast the caller's temporaries while
// it is suspended.
QCoro::Task<QByteArray> RunPod::exchange(std::string address, std::string method, std::optional<Json> body) const {
  // An environment without a key function is treated like one whose key is missing or empty.
  const std::optional<std::string> key = environment_.apiKey ? environment_.apiKey() : std::nullopt;
  if (!key || key->empty()) throw RunPodError::noKey();
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  // The key goes nowhere a listener between could read it.
  if (!tokenMayGoTo(url)) throw Error("RunPod's address in the settings isn't an https address.");
  QNetworkRequest q(url);
  // Qt's limit is on time without any data moving, not on the whole transfer, so a slow but steady
  // answer may take longer than the 30 seconds set by default.
  q.setTransferTimeout(static_cast<int>(environment_.timeout.count()));
  // Qt repeats every header on a redirect: the key may not follow one to another host.
  q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  q.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent.data(), kUserAgent.size()));
  q.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*key));
  QByteArray payload;
  if (body) {
    q.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    payload = QByteArray::fromStdString(body->dump());
  }
  const WebAnswer answer = co_await sendToWeb(q, QByteArray::fromStdString(method), payload, kLargestAnswer);
  if (answer.tooLarge) throw Error("RunPod's answer was larger than " + std::to_string(kLargestAnswer >> 20) + " MB.");
  // Status 0 stands for no HTTP status at all. Only then is a transport failure reported as such:
  // if a status did arrive, say 401, it decides, even when a transport failure is set as well.
  const int status = answer.status.value_or(0);
  if (status == 0 && answer.transportFailure)
    throw Error("RunPod couldn't be reached: " + printable(*answer.transportFailure));
  if (status < 200 || status > 299) {
    // The cut is made in bytes and may split a UTF-8 character; fromUtf8 puts a replacement
    // character there instead of failing.
    const QByteArray head = answer.body.left(static_cast<qsizetype>(kErrorBodyBytes));
    throw RunPodError::http(status, printable(QString::fromUtf8(head).toStdString(), kErrorBodyBytes));
  }
  co_return answer.body;
}

QCoro::Task<Json> RunPod::request(std::string address, std::string method, std::optional<Json> body) const {
  const QByteArray answer = co_await exchange(std::move(address), std::move(method), std::move(body));
  // Empty text isn't valid JSON, so without this line a successful call with no body would be
  // thrown as unexpected.
  if (answer.isEmpty()) co_return Json::object();
  std::optional<Json> read =
      tryParseJson(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
  // An answer that can't be read is no answer: nothing is made up of it.
  if (!read) throw RunPodError::unexpected();
  co_return std::move(*read);
}

QCoro::Task<RunPod::Account> RunPod::account() const {
  Json query = Json::object();
  query["query"] = std::string(kAccountQuery);
  const Json answer = co_await request(graphQLEndpoint(), std::string("POST"), std::move(query));
  // GraphQL can report an error inside a 2xx answer, so the status proves nothing here and the
  // presence of "myself" decides. Each figure may still be none on its own.
  const Json* myself = objectAt(objectAt(&answer, "data"), "myself");
  if (myself == nullptr) throw RunPodError::unexpected();
  co_return Account{figureAt(*myself, "clientBalance"), figureAt(*myself, "currentSpendPerHr")};
}

QCoro::Task<std::vector<RunPod::Pod>> RunPod::listPods() const {
  const Json answer = co_await request(podsEndpoint(), std::string("GET"));
  std::vector<Pod> pods;
  // One entry that isn't an object refuses the whole list, because Pod::fromJson would quietly
  // turn it into a pod with an empty id.
  if (!answer.is_array() || !std::ranges::all_of(answer, [](const Json& p) { return p.is_object(); }))
    throw RunPodError::unexpected();
  for (const Json& p : answer) pods.push_back(Pod::fromJson(p));
  co_return pods;
}

Json RunPod::createBody(std::string_view name, std::string_view gpuTypeID, bool secure) {
  return {{"name", name},
          {"imageName", kComfyImage},
          {"gpuTypeIds", Json::array({gpuTypeID})},
          {"gpuCount", 1},
          {"cloudType", secure ? "SECURE" : "COMMUNITY"},
          {"containerDiskInGb", 50},
          {"volumeInGb", 50},
          {"ports", {"8188/http", "22/tcp", "8080/http"}}};
}

QCoro::Task<RunPod::Pod> RunPod::createPod(std::string name, std::string gpuTypeID, bool secure) const {
  co_return co_await createPod(createBody(name, gpuTypeID, secure));
}

QCoro::Task<RunPod::Pod> RunPod::createPod(Json body) const {
  const Json answer = co_await request(podsEndpoint(), std::string("POST"), std::move(body));
  // The id is what stopPod and deletePod need to address the pod, so an answer without one isn't
  // passed on as a created pod.
  const std::optional<std::string> id = answer.is_object() ? textAt(answer, "id") : std::nullopt;
  if (!id || id->empty()) throw RunPodError::unexpected();
  co_return Pod::fromJson(answer);
}

QCoro::Task<> RunPod::stopPod(std::string id) const {
  // Inside a coroutine the exception for a refused id is held by the task and comes out when it is
  // awaited, not at the call.
  checkPodID(id);
  // Goes through exchange() rather than request(), so a 2xx answer whose body isn't JSON doesn't
  // turn a successful stop into an error.
  co_await exchange(podsEndpoint() + "/" + id + "/stop", std::string("POST"), std::nullopt);
}

QCoro::Task<> RunPod::deletePod(std::string id) const {
  // Must come before the address is built: an empty id would leave the address of the pod
  // collection instead of one pod.
  checkPodID(id);
  co_await exchange(podsEndpoint() + "/" + id, std::string("DELETE"), std::nullopt);
}

}  // namespace brevanto
