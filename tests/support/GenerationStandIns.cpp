/*
 * Scripts a ServiceStandIn to answer as ComfyUI, RunPod and several image services do, so a test
 * can drive their clients without the network. The simple functions serve fixed replies, while
 * RunPodAccount and scriptComfyRuns keep state between requests. In a ComfyUI run, a posted prompt
 * gets an id, the websocket reports its progress to the client that queued it, and the history
 * then gives its outputs, whose files the view route serves. State lives in shared pointers held
 * by the routes, and what a test reads while they run is guarded by a mutex.
 */
#include "support/GenerationStandIns.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

#include <QBuffer>
#include <QImage>
#include <QUrl>

namespace brevanto::testing {

// The counts decide only the queue's length: with running 1 and pending 2 it holds prompt-0 as
// running and waiting-0 and waiting-1 as pending. All replies are built here once, so later
// requests do not change them.
void scriptComfy(ServiceStandIn& service, const std::string& prefix, const std::vector<std::string>& nodeClasses,
                 int running, int pending) {
  const Json stats = {{"system",
                       {{"os", "posix"},
                        {"ram_total", 67108864000LL},
                        {"comfyui_version", "0.3.40"},
                        {"python_version", "3.12.3"},
                        {"embedded_python", false}}},
                      {"devices",
                       {{{"name", "cuda:0 NVIDIA GeForce RTX 4090 : cudaMallocAsync"},
                         {"type", "cuda"},
                         {"index", 0},
                         {"vram_total", 25756696576LL},
                         {"vram_free", 25000000000LL}}}}};
  service.json(prefix + "/system_stats", stats.dump());
  Json nodes = Json::object();
  for (const std::string& name : nodeClasses)
    nodes[name] = {{"input", {{"required", Json::object()}}}, {"output", Json::array()}, {"category", "loaders"}};
  service.json(prefix + "/object_info", nodes.dump());
  Json queue = {{"queue_running", Json::array()}, {"queue_pending", Json::array()}};
  for (int i = 0; i < running; ++i)
    queue["queue_running"].push_back({i, "prompt-" + std::to_string(i), Json::object()});
  for (int i = 0; i < pending; ++i)
    queue["queue_pending"].push_back({i, "waiting-" + std::to_string(i), Json::object()});
  service.json(prefix + "/queue", queue.dump());
}

Json runPodPod(const std::string& id, const std::string& name, const std::string& status) {
  return {{"id", id},
          {"name", name},
          {"desiredStatus", status},
          {"costPerHr", 0.69},
          {"imageName", "runpod/comfyui:latest"},
          {"gpu", {{"id", "NVIDIA GeForce RTX 4090"}, {"count", 1}, {"displayName", "RTX 4090"}}},
          {"machine", {{"gpuDisplayName", "RTX 4090 (machine)"}}},
          {"ports", {"8188/http", "22/tcp"}}};
}

// Keeps no state: the list is the copy of pods captured here, so a pod made by POST does not
// appear in it, and a stop or delete succeeds whatever id it names. RunPodAccount is the one that
// remembers.
void scriptRunPod(ServiceStandIn& service, double balance, double spendPerHour, const Json& pods) {
  service.json("/graphql",
               Json{{"data", {{"myself", {{"clientBalance", balance}, {"currentSpendPerHr", spendPerHour}}}}}}.dump());
  service.answer("/v1/pods", [pods](const TlsRequest& r) {
    if (r.method == "GET" && r.target == "/v1/pods") return TlsAnswer::json(pods.dump());
    if (r.method == "POST" && r.target == "/v1/pods") {
      Json made = runPodPod("newpod1", "made", "RUNNING");
      try {
        // at() throws when the name is missing, so such a body gets the same 400 as one that is
        // not JSON.
        made["name"] = Json::parse(r.body).at("name");
      } catch (const std::exception&) {
        return TlsAnswer::json(R"({"error": "invalid request body"})", 400);
      }
      return TlsAnswer::json(made.dump(), 201);
    }
    if ((r.method == "POST" && r.target.ends_with("/stop")) || r.method == "DELETE") {
      TlsAnswer none;
      none.status = 204;
      // A 204 reply has no body, so headers that describe one are dropped.
      none.headers.clear();
      return none;
    }
    return TlsAnswer::json(R"({"error": "not found"})", 404);
  });
}

namespace {
TlsAnswer plainAnswer(int status, std::string body, int delayMs = 0) {
  TlsAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.delayMs = delayMs;
  return a;
}
}  // namespace

// A copy made under the lock, since answer() may change the list at the same time. It includes a
// pod that the listing still hides.
std::vector<Json> RunPodAccount::pods() const {
  std::lock_guard lock(mutex_);
  return pods_;
}
// Holds each well-formed create body, also those the script then refused or failed, so a test can
// count attempts as well as pods.
std::vector<Json> RunPodAccount::createBodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}
// Counts delete requests that passed the key check, whatever their outcome.
int RunPodAccount::deletes() const {
  std::lock_guard lock(mutex_);
  return deletes_;
}
// Takes effect from the next request. Pods, their prices and tokens and the counts of status reads
// stay, so a new list of status lines is read on from the old position.
void RunPodAccount::setScript(const RunPodScript& script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}
// Puts a running pod in the account without a create request, so createBodies() does not show it.
// An empty token means that its status can be read without an authorization header.
void RunPodAccount::addPod(const std::string& id, const std::string& name, const std::string& token) {
  std::lock_guard lock(mutex_);
  Json pod = runPodPod(id, name, "RUNNING");
  pod["costPerHr"] = script_.costPerHr ? Json(*script_.costPerHr) : Json(nullptr);
  pods_.push_back(std::move(pod));
  tokens_[id] = token;
}

// Holds the lock for the whole request, so each one sees and leaves a consistent account. A
// scripted silence is only a delay noted in the answer and is not waited for here.
TlsAnswer RunPodAccount::answer(const TlsRequest& r) {
  std::lock_guard lock(mutex_);
  // Comes before the check of the account's key because a pod's status is asked for with the pod's
  // own token, which that check would refuse.
  if (r.target.ends_with("/status.txt")) {
    // "/<id>-8080/status.txt"
    const std::string host = r.target.substr(1, r.target.find('/', 1) - 1);
    // For "/pod1x1-8080/status.txt" the host is "pod1x1-8080", and cutting at the last dash leaves
    // the id "pod1x1", even if the id has dashes of its own.
    const std::string id = host.substr(0, host.rfind('-'));
    const auto token = tokens_.find(id);
    if (token == tokens_.end()) return TlsAnswer::json(R"({"error": "no such pod"})", 404);
    if (!token->second.empty() && r.header("authorization") != "Bearer " + token->second) {
      TlsAnswer refused;
      refused.status = 401;
      refused.body = "unauthorized\n";
      return refused;
    }
    if (script_.statusLines.empty()) return plainAnswer(502, "Bad Gateway");
    int& read = statusReads_[id];
    // Each pod walks through the lines by its own count and stays on the last: with two lines,
    // reads give the first, the second, then the second again. The check above keeps size() - 1
    // from wrapping on an empty list.
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(read), script_.statusLines.size() - 1);
    ++read;
    return plainAnswer(200, script_.statusLines[at] + "\n");
  }
  if (r.header("authorization") != "Bearer " + script_.key)
    return TlsAnswer::json(R"({"error": "Unauthorized: invalid API key"})", 401);
  if (r.method == "GET" && r.target == "/v1/pods") {
    // Counted before the filter below, so the current listing is included when a late pod's turn
    // is worked out.
    ++lists_;
    Json list = Json::array();
    for (const Json& pod : pods_)
      if (pod.at("id") != hiddenID_ || lists_ >= hiddenUntil_) list.push_back(pod);
    return TlsAnswer::json(list.dump());
  }
  if (r.method == "POST" && r.target == "/v1/pods") {
    Json body;
    try {
      body = Json::parse(r.body);
      if (!body.at("name").is_string() || !body.at("gpuTypeIds").is_array()) throw std::runtime_error("fields");
    } catch (const std::exception&) {
      return TlsAnswer::json(R"({"error": "create pod: invalid request body"})", 400);
    }
    // Kept before the script's outcome is applied, so a refused attempt is on record too.
    bodies_.push_back(body);
    if (script_.create == RunPodScript::Create::badRequest)
      return TlsAnswer::json(R"({"error": "create pod: There are no instances currently available"})", 400);
    // The first number counts creates that got past the refusal above, the second all recorded
    // bodies: after one refused create, the next pod is "pod1x2". The first number alone already
    // keeps the ids apart.
    const std::string id = "pod" + std::to_string(++made_) + "x" + std::to_string(bodies_.size());
    Json pod = runPodPod(id, body.at("name").get<std::string>(), "RUNNING");
    pod["costPerHr"] = script_.costPerHr ? Json(*script_.costPerHr) : Json(nullptr);
    pod["imageName"] = body.value("imageName", "");
    // Without a scripted price the field is absent from a created pod, whereas addPod() leaves it
    // there as null; a client meets both forms.
    if (!script_.costPerHr) pod.erase("costPerHr");
    const Json* env = findKey(body, "env");
    const Json* token = env != nullptr && env->is_object() ? findKey(*env, "POD_TOKEN") : nullptr;
    // Adds the pod and its token together. The outcomes below call it where the account ends up
    // with a pod, even if the answer hides that from the client.
    const auto makePod = [&] {
      pods_.push_back(pod);
      tokens_[id] = token != nullptr && token->is_string() ? token->get<std::string>() : "";
    };
    switch (script_.create) {
      case RunPodScript::Create::made:
        makePod();
        return TlsAnswer::json(pod.dump(), 201);
      // The pod exists at once but the answer comes only after silenceMs, so a client that gives
      // up earlier has still made a pod.
      case RunPodScript::Create::silent:
        makePod();
        return plainAnswer(201, pod.dump(), script_.silenceMs);
      case RunPodScript::Create::serverError:
        return TlsAnswer::json(R"({"error": "create pod: internal error"})", 500);
      // The account lists the pod under its real id; only the answer has an empty one.
      case RunPodScript::Create::emptyId: {
        makePod();
        Json answer = pod;
        answer["id"] = "";
        return TlsAnswer::json(answer.dump(), 201);
      }
      case RunPodScript::Create::late:
        makePod();
        hiddenID_ = id;
        // With 2 listings so far and lateLists 3 this is 5: listings 3 and 4 leave the pod out and
        // the fifth shows it. Only one pod can be hidden, so another late create replaces the
        // earlier one here.
        hiddenUntil_ = lists_ + script_.lateLists;
        return TlsAnswer::json(R"({"error": "create pod: internal error"})", 500);
      // Already answered above, before an id was made.
      case RunPodScript::Create::badRequest:
        break;
    }
  }
  // Stopping keeps the pod, exited, and answers it as RunPod does.
  if (r.method == "POST" && r.target.starts_with("/v1/pods/") && r.target.ends_with("/stop")) {
    const std::string prefix = "/v1/pods/";
    // For "/v1/pods/pod1x1/stop" the length is 20 - 9 - 5 = 6, which leaves "pod1x1".
    const std::string id =
        r.target.substr(prefix.size(), r.target.size() - prefix.size() - std::string("/stop").size());
    const auto found = std::ranges::find_if(pods_, [&](const Json& p) { return p.at("id") == id; });
    if (found == pods_.end()) return TlsAnswer::json(R"({"error": "pod not found"})", 404);
    (*found)["desiredStatus"] = "EXITED";
    return TlsAnswer::json(found->dump());
  }
  if (r.method == "DELETE" && r.target.starts_with("/v1/pods/")) {
    ++deletes_;
    // The pod stays in the account in both scripted failures, so a client that lists again still
    // finds it.
    if (script_.remove == RunPodScript::Delete::silent) return plainAnswer(200, "", script_.silenceMs);
    if (script_.remove == RunPodScript::Delete::serverError)
      return TlsAnswer::json(R"({"error": "delete pod: internal error"})", 500);
    const std::string id = r.target.substr(std::string("/v1/pods/").size());
    const auto found = std::ranges::find_if(pods_, [&](const Json& p) { return p.at("id") == id; });
    if (found == pods_.end()) return TlsAnswer::json(R"({"error": "pod not found"})", 404);
    pods_.erase(found);
    TlsAnswer none;
    none.status = 204;
    none.headers.clear();
    return none;
  }
  return TlsAnswer::json(R"({"error": "not found"})", 404);
}

// The route and the caller share the account, so it lives as long as either needs it. The single
// route passes all its requests to answer(), which tells them apart by method and target.
std::shared_ptr<RunPodAccount> scriptRunPodAccount(ServiceStandIn& service, RunPodScript script) {
  auto account = std::make_shared<RunPodAccount>(std::move(script));
  service.answer("/", [account](const TlsRequest& r) { return account->answer(r); });
  return account;
}

void scriptCatalogue(ServiceStandIn& service, const Json& document, int status) {
  service.json("/provider-models", document.dump(), status);
}

// Each input is declared as a plain STRING. The names are object keys, so a name repeated within
// one list appears once.
Json comfyNode(const std::vector<std::string>& required, const std::vector<std::string>& optional) {
  Json node = {{"input", {{"required", Json::object()}, {"optional", Json::object()}}},
               {"output", Json::array({"IMAGE"})},
               {"category", "image"}};
  for (const std::string& name : required) node["input"]["required"][name] = Json::array({"STRING"});
  for (const std::string& name : optional) node["input"]["optional"][name] = Json::array({"STRING"});
  return node;
}

// Each route captures only the shared state it needs. The returned counters are the part meant for
// the test's thread, which must take their mutex to read them.
std::shared_ptr<ComfySockets> scriptComfyRuns(ServiceStandIn& service, const std::string& prefix,
                                              ComfyRunScript script) {
  const auto shared = std::make_shared<ComfyRunScript>(std::move(script));
  const auto prompts = std::make_shared<int>(0);
  const auto polls = std::make_shared<std::map<std::string, int>>();
  // The routes run on the stand-in's one thread; only `sockets` is read by the test.
  const auto queuedFor = std::make_shared<std::map<std::string, std::vector<std::string>>>();
  const auto reported = std::make_shared<std::set<std::string>>();
  const auto sockets = std::make_shared<ComfySockets>();
  service.json(prefix + "/object_info", shared->objectInfo.dump());
  service.answer(prefix + "/upload/image", [shared](const TlsRequest& r) {
    // The form's file name, as a browser writes it.
    const std::string marker = "filename=\"";
    const std::size_t at = r.body.find(marker);
    // When the marker was not found, end becomes npos as well, so the next check covers a missing
    // name and a missing closing quote.
    const std::size_t end = at == std::string::npos ? at : r.body.find('"', at + marker.size());
    if (r.method != "POST" || at == std::string::npos || end == std::string::npos)
      return TlsAnswer::json(R"({"error": "no image"})", 400);
    const std::string name = r.body.substr(at + marker.size(), end - at - marker.size());
    // Stores the uploaded bytes under echoAs, where the view route finds them: a test can thus get
    // its own upload back as a run's output. Empty content is not stored.
    if (!shared->echoAs.empty() && name.ends_with(shared->echoUploadsEnding)) {
      // The part's content: after its headers, up to the closing boundary's line.
      const std::size_t from = r.body.find("\r\n\r\n", end);
      // Searched from the end, so bytes in the file that look like a boundary do not cut it short.
      const std::size_t to = r.body.rfind("\r\n--");
      if (from != std::string::npos && to != std::string::npos && to > from + 4)
        shared->files[shared->echoAs] = r.body.substr(from + 4, to - from - 4);
    }
    TlsAnswer a =
        TlsAnswer::json(Json{{"name", name}, {"subfolder", shared->uploadSubfolder}, {"type", "input"}}.dump());
    a.delayMs = shared->uploadDelayMs;
    return a;
  });
  service.answer(prefix + "/prompt", [shared, prompts, queuedFor](const TlsRequest& r) {
    // A scripted refusal comes before the body is read and uses up no prompt number.
    if (shared->promptStatus != 200) return TlsAnswer::json(shared->promptBody, shared->promptStatus);
    Json body;
    try {
      body = parseJson(r.body);
    } catch (const std::exception&) {
      return TlsAnswer::json(R"({"error": "invalid prompt"})", 400);
    }
    if (!body.is_object() || !body.contains("prompt") || !body["prompt"].is_object())
      return TlsAnswer::json(R"({"error": "no prompt"})", 400);
    const std::string id = "prompt-" + std::to_string(++*prompts);
    // Ties the prompt to the websocket opened with the same client id. Without one the prompt is
    // never reported there, and if the script has progress, its history stays empty.
    if (const auto client = body.find("client_id"); client != body.end() && client->is_string())
      (*queuedFor)[client->get<std::string>()].push_back(id);
    return TlsAnswer::json(Json{{"prompt_id", id}, {"number", *prompts}, {"node_errors", Json::object()}}.dump());
  });
  service.answer(prefix + "/queue", [shared](const TlsRequest& r) {
    // A POST is acknowledged, after the scripted delay, but changes nothing: the running list
    // still shows the same ids.
    if (r.method == "POST") {
      TlsAnswer a = TlsAnswer::json("{}");
      a.delayMs = shared->queueDeleteDelayMs;
      return a;
    }
    Json queue = {{"queue_running", Json::array()}, {"queue_pending", Json::array()}};
    for (std::size_t i = 0; i < shared->running.size(); ++i)
      queue["queue_running"].push_back({i, shared->running[i], Json::object(), Json::object(), Json::array()});
    return TlsAnswer::json(queue.dump());
  });
  service.json(prefix + "/interrupt", "{}");
  service.answer(prefix + "/history/", [shared, polls, prefix, reported](const TlsRequest& r) {
    const std::string id = r.target.substr(prefix.size() + std::string("/history/").size());
    // The count is per prompt and compared before it rises: with historyMisses 2 the first two
    // polls get an empty object and the third may get the entry.
    if ((*polls)[id]++ < shared->historyMisses) return TlsAnswer::json("{}");
    // With progress scripted, the result appears only after the websocket has handed over the
    // prompt's last message, so a client cannot see the outputs before the progress.
    if (!shared->progress.empty() && !reported->contains(id)) return TlsAnswer::json("{}");
    Json entry = {{"prompt", Json::array()}, {"outputs", shared->outputs}, {"meta", Json::object()}};
    entry["status"] = shared->failure
                          ? *shared->failure
                          : Json{{"status_str", "success"}, {"completed", true}, {"messages", Json::array()}};
    return TlsAnswer::json(Json{{id, entry}}.dump());
  });
  service.answer(prefix + "/view", [shared](const TlsRequest& r) {
    const std::size_t at = r.target.find("filename=");
    if (at == std::string::npos) return TlsAnswer::json("{}", 404);
    // The name runs to the next ampersand or, without one, to the end. It is percent-decoded
    // because files is keyed by plain names: "a%20b.png" is looked up as "a b.png".
    const std::size_t end = r.target.find('&', at);
    const std::string name = QUrl::fromPercentEncoding(QByteArray::fromStdString(r.target.substr(
                                                           at + 9, end == std::string::npos ? end : end - at - 9)))
                                 .toStdString();
    const auto found = shared->files.find(name);
    if (found == shared->files.end()) return TlsAnswer::json("{}", 404);
    TlsAnswer a;
    a.headers = {{"Content-Type", "application/octet-stream"}};
    a.body = found->second;
    return a;
  });
  service.answer(prefix + "/ws", [shared, queuedFor, reported, sockets](const TlsRequest& r) {
    const std::size_t at = r.target.find("clientId=");
    if (at == std::string::npos || r.header("upgrade").value_or("") != "websocket") return TlsAnswer::json("{}", 400);
    // Without a following ampersand, find gives npos and the length stays far larger than the
    // target, so substr takes all that is left.
    const std::string client = r.target.substr(at + 9, r.target.find('&', at) - at - 9);
    {
      const std::lock_guard lock(sockets->mutex);
      ++sockets->opened;
    }
    TlsAnswer a;
    // The messages still to send, and how far the prompts of this client are.
    auto pending = std::make_shared<std::vector<std::string>>();
    pending->push_back(
        Json{{"type", "status"}, {"data", {{"status", {{"exec_info", {{"queue_remaining", 0}}}}}, {"sid", client}}}}
            .dump());
    // Belongs to this connection, while the queued prompts belong to the client id: a client that
    // connects again is told of all its prompts from the first.
    auto started = std::make_shared<std::size_t>(0);
    a.socket = [shared, queuedFor, reported, sockets, client, pending, started](std::vector<std::string>& next) {
      // Indexing makes an empty list for a client not seen yet, so the socket may open before its
      // first prompt is posted.
      const auto& queued = (*queuedFor)[client];
      // The next prompt starts only when the last one's messages are all out, so messages of two
      // prompts never mix on a socket.
      if (pending->empty() && *started < queued.size()) {
        const std::string id = queued[(*started)++];
        pending->push_back(Json{{"type", "execution_start"}, {"data", {{"prompt_id", id}}}}.dump());
        std::optional<Json> node;
        for (const Json& p : shared->progress) {
          const Json n = p.value("node", Json());
          // A node is announced only when it changes. Progress on nodes 4, 4 and 7 gives seven
          // messages: the start, executing 4, two progress, executing 7, one progress, and
          // executing null as the end.
          if (!node || *node != n)
            pending->push_back(Json{{"type", "executing"}, {"data", {{"node", n}, {"prompt_id", id}}}}.dump());
          node = n;
          pending->push_back(Json{
              {"type", "progress"},
              {"data", {{"value", p.value("value", 0)}, {"max", p.value("max", 1)}, {"prompt_id", id}, {"node", n}}}}
                                 .dump());
        }
        // The id after the line break is a mark for the sending step below and is not sent. It
        // cannot be confused with the message, because dump() without indentation writes no raw
        // line break.
        pending->push_back(Json{{"type", "executing"}, {"data", {{"node", nullptr}, {"prompt_id", id}}}}.dump() + "\n" +
                           id);
      }
      // One message a call, so the client reads each on its own.
      if (!pending->empty()) {
        std::string message = pending->front();
        pending->erase(pending->begin());
        if (const std::size_t end = message.find('\n'); end != std::string::npos) {
          // Releases the prompt's history in the same call that hands over its last message.
          reported->insert(message.substr(end + 1));
          message.resize(end);
        }
        // Counts progress messages only; status and start messages do not raise it.
        if (message.find("\"progress\"") != std::string::npos) {
          const std::lock_guard lock(sockets->mutex);
          ++sockets->sent;
        }
        next.push_back(message);
      }
      return true;
    };
    a.socketClosed = [sockets](int code) {
      const std::lock_guard lock(sockets->mutex);
      sockets->closeCodes.push_back(code);
    };
    return a;
  });
  return sockets;
}

// The colour is 0xRRGGBB and fills the whole picture; an alpha part is ignored.
std::string pngPicture(int width, int height, unsigned rgb) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(rgb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The target's first part picks the service, and each checks the key in its own header and refuses
// in its own error format. The key is checked before the body is looked at, so a wrong key with a
// bad body gets the key's error.
TlsAnswer imageServiceAnswer(const TlsRequest& r, const ImageServices& services, const std::string& origin) {
  const auto base64 = [](const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
  };
  const std::string picture = pngPicture(services.width, services.height);
  // Comes before the POST check and asks for no key, because these are the links handed out in the
  // fal answers and are fetched with a plain GET. Any name under the folder gives the same
  // picture.
  if (r.target.starts_with("/pictures/")) {
    TlsAnswer a;
    a.headers = {{"Content-Type", "image/png"}};
    a.body = picture;
    return a;
  }
  const auto jsonBody = [&]() {
    const Json body = Json::parse(r.body, nullptr, false);
    return body.is_object() ? body : Json::object();
  };
  // A missing or non-integer field and a body that is not a JSON object all count as 1, and a
  // value below 1 is raised to 1.
  const auto count = [&](const char* name) {
    const Json body = jsonBody();
    return body.contains(name) && body[name].is_number_integer() ? std::max(1, body[name].get<int>()) : 1;
  };
  const std::string bearer = "Bearer " + services.key;
  const Json openAIError{
      {"error",
       {{"message", "Incorrect API key provided."}, {"type", "invalid_request_error"}, {"code", "invalid_api_key"}}}};
  if (r.method != "POST") return TlsAnswer::json(R"({"error": {"message": "Method not allowed"}})", 405);
  if (r.target == "/openai/v1/images/generations" || r.target == "/openai/v1/images/edits") {
    if (r.header("authorization") != bearer) return TlsAnswer::json(openAIError.dump(), 401);
    // The edits endpoint takes a multipart form, with "n" among its fields.
    int n = 1;
    if (r.target.ends_with("/edits")) {
      const auto at = r.body.find("name=\"n\"\r\n\r\n");
      // The 12 is the length of the text searched for: 8 characters and two line ends of 2 each.
      // atoi then reads the digits and stops at the field's line end.
      if (at != std::string::npos) n = std::max(1, std::atoi(r.body.c_str() + at + 12));
    } else {
      n = count("n");
    }
    Json data = Json::array();
    for (int i = 0; i < n; ++i) data.push_back({{"b64_json", base64(picture)}});
    return TlsAnswer::json(Json{{"created", 1767225600}, {"data", data}}.dump());
  }
  if (r.target == "/openrouter/api/v1/images") {
    if (r.header("authorization") != bearer)
      return TlsAnswer::json(R"({"error": {"code": 401, "message": "No auth credentials found"}})", 401);
    Json data = Json::array();
    for (int i = 0; i < count("n"); ++i) data.push_back({{"b64_json", base64(picture)}});
    return TlsAnswer::json(Json{{"created", 1767225600}, {"data", data}}.dump());
  }
  if (r.target == "/xai/v1/images/generations" || r.target == "/xai/v1/images/edits") {
    if (r.header("authorization") != bearer) return TlsAnswer::json(R"({"error": "Incorrect API key provided"})", 401);
    Json data = Json::array();
    for (int i = 0; i < count("n"); ++i)
      data.push_back({{"b64_json", base64(picture)}, {"revised_prompt", "A thumbnail."}});
    return TlsAnswer::json(Json{{"data", data}}.dump());
  }
  if (r.target.starts_with("/google/v1beta/models/") && r.target.ends_with(":generateContent")) {
    if (r.header("x-goog-api-key") != services.key)
      return TlsAnswer::json(
          R"({"error": {"code": 400, "message": "API key not valid. Please pass a valid API key.", "status": "INVALID_ARGUMENT"}})",
          400);
    // One text part comes before the picture, so a client has to look through the parts for the
    // image. This service gives one picture whatever number is asked for.
    const Json parts = Json::array({{{"text", "Here is your thumbnail."}},
                                    {{"inlineData", {{"mimeType", "image/png"}, {"data", base64(picture)}}}}});
    return TlsAnswer::json(Json{
        {"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", parts}}}, {"finishReason", "STOP"}}})}}
                               .dump());
  }
  if (r.target.starts_with("/fal/")) {
    if (r.header("authorization") != "Key " + services.key)
      return TlsAnswer::json(R"({"detail": "Authentication is required to access this application."})", 401);
    Json images = Json::array();
    for (int i = 0; i < count("num_images"); ++i)
      images.push_back({{"url", origin + "/pictures/fal-" + std::to_string(i + 1) + ".png"},
                        {"content_type", "image/png"},
                        {"width", services.width},
                        {"height", services.height}});
    return TlsAnswer::json(Json{{"images", images}, {"description", ""}}.dump());
  }
  return TlsAnswer::json(R"({"error": {"message": "Not found"}})", 404);
}

void scriptImageServices(ServiceStandIn& service, ImageServices services) {
  // Read once and captured by value with the settings, so the route depends on nothing that ends
  // with this function.
  const std::string origin = service.address();
  service.answer("/", [services, origin](const TlsRequest& r) { return imageServiceAnswer(r, services, origin); });
}

}  // namespace brevanto::testing
