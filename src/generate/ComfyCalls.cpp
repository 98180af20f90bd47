// The calls that prepare, steer and collect a flow job on a ComfyUI server, and the
// readers of their answers.
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "foundation/Text.h"
#include "generate/ComfyServer.h"
#include "platform/net/Web.h"
#include "platform/net/WebForm.h"
#include "platform/net/WebStream.h"

namespace brevanto {

namespace {

using namespace std::chrono_literals;

// What one call sends besides its path.
struct Call {
  // Relative to the server's address, with no leading slash: endpoint() puts one in where the
  // address lacks it, and the error texts write their own in front.
  std::string path{};
  std::chrono::seconds timeout{};
  QByteArray method = QByteArray("GET");
  QByteArray body{};                                     // sent when not empty
  std::function<std::unique_ptr<QIODevice>()> upload{};  // a body read as it is sent, made afresh for each try
  QByteArray contentType{};                              // with a body
  QUrlQuery query{};
  // Borrowed, so it has to outlive the call. A sink that isn't null also makes send() take the
  // streaming route through sendToSink().
  QSaveFile* sink = nullptr;  // the answer body goes here instead of into memory
  // With a sink this holds only the text of a refusal; the file itself is measured against
  // kLargestOutput.
  long long limit = ComfyServer::kLargestAnswer;
  std::stop_token stop{};    // a stop aborts the request
  bool encodedPath = false;  // the path is sent as written, its escapes kept
};

struct Answer {
  int status = 0;  // 0: no HTTP answer
  QByteArray body;
};

QUrl endpoint(const QUrl& base, const std::string& path, bool encoded = false) {
  QUrl address = base;
  QString at = address.path(encoded ? QUrl::FullyEncoded : QUrl::FullyDecoded);
  if (!at.endsWith('/')) at += '/';
  // DecodedMode takes a percent sign literally, so "%2F" would go out as "%252F". TolerantMode
  // leaves such an escape alone, which saveWorkflow() depends on.
  address.setPath(at + QString::fromStdString(path), encoded ? QUrl::TolerantMode : QUrl::DecodedMode);
  return address;
}

// Builds the request for both routes of send(). It throws before anything is sent if the server
// has a token that may not go to this address.
WebRequest makeRequest(const ComfyServer& server, const Call& call) {
  WebRequest request;
  request.url = endpoint(server.url, call.path, call.encodedPath);
  // Setting an empty query would wipe one that the server's own address carries.
  if (!call.query.isEmpty()) request.url.setQuery(call.query);
  request.method = call.method;
  request.body = call.body;
  request.bodySource = call.upload;
  // ComfyUI may run on another computer of the person's network; a token is held
  // to https or this computer below.
  request.reach = WebRequest::Reach::anyWebAddress;
  // A redirect is answered as the status it is: a token never follows one elsewhere.
  request.redirects = WebRequest::Redirects::answer;
  request.idleTimeout = call.timeout;
  request.largestAnswer = call.limit;
  request.stop = call.stop;
  const auto agent = ComfyServer::kUserAgent;
  request.header("User-Agent", QByteArray(agent.data(), agent.size()));
  if (server.token) {
    // Tested on the finished address and ahead of bearer(), so a refused address ends the call
    // before the token is in any header.
    if (!tokenMayGoTo(request.url)) throw Error("A ComfyUI token goes only to an https address or to this computer.");
    request.bearer(*server.token);
  }
  if (!call.contentType.isEmpty()) request.header("Content-Type", call.contentType);
  return request;
}

// A passing answer's body goes into the sink as it arrives, so that a download never
// sits in memory; any other is read for its text, up to the call's limit.
class SinkReading final : public WebStream::Receiver {
 public:
  SinkReading(QSaveFile* sink, long long limit) : sink_(sink), limit_(limit) {}

  // Stays 0 until head() has run; sendToSink() passes a remaining 0 on as no status at all, which
  // outcome() counts as a failed transport.
  int status = 0;
  // Text of an answer outside 200 to 299 only; a passing body never comes here.
  QByteArray body;
  bool tooLarge = false;
  bool sinkFailed = false;
  std::optional<WebFailure> failure;  // set once the answer ended

  // The status has to be known before the first piece, because data() picks the sink or the memory
  // by it.
  bool head(const WebStream::Head& head) override {
    status = head.status;
    return true;
  }
  bool data(std::string_view bytes) override {
    if (status >= 200 && status <= 299) {
      // A short write counts as a failure just like -1, since a gap in the file would otherwise go
      // unnoticed.
      if (sink_->write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size())) return true;
      sinkFailed = true;
    } else {
      body.append(bytes.data(), qsizetype(bytes.size()));
      // Compared after the append, so a body of exactly limit_ bytes passes and memory may briefly
      // hold one piece more than that.
      if (body.size() <= limit_) return true;
      tooLarge = true;
      // The partial text is of no use any more: outcome() throws on tooLarge before it looks at
      // the body.
      body.clear();
    }
    // The stream tells nothing more once a piece is refused.
    ended(WebFailure::stopped);
    return false;
  }
  // Any value in failure, even WebFailure::none, marks the answer as over; that is how a good end
  // is told from one still to come.
  void end(WebFailure f) override { ended(f); }

  // Waits for the end of the answer.
  auto finished() {
    struct Awaiter {
      SinkReading* reading;
      // The answer may be over before anyone waits. Suspending then would store the handle after
      // the one moment that resumes it, and the coroutine would hang.
      bool await_ready() const noexcept { return reading->failure.has_value(); }
      // There is room for one waiter; a second would overwrite the handle of the first.
      void await_suspend(std::coroutine_handle<> waiting) noexcept { reading->waiting_ = waiting; }
      void await_resume() const noexcept {}
    };
    // The awaiter holds a plain pointer, so the caller must keep its shared_ptr to this object for
    // as long as it waits, as sendToSink() does.
    return Awaiter{this};
  }

 private:
  void ended(WebFailure f) {
    // The first end counts. After a refused piece a later end() can neither replace the reason nor
    // resume the coroutine again.
    if (failure) return;
    failure = f;
    // The handle is cleared before it is used, so it is resumed once. resume() runs the waiting
    // coroutine inside this call, perhaps to its end, so nothing after it should rely on the
    // members.
    if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
  }

  QSaveFile* sink_;
  long long limit_;
  // Null until finished() suspends; an end that comes earlier resumes nobody and is picked up by
  // await_ready().
  std::coroutine_handle<> waiting_;
};

// The outcome of a sent call: the sentences of a failed transport, else its answer.
Answer outcome(const Call& call, std::optional<int> status, WebFailure failure, bool tooLarge, QByteArray body) {
  // Size goes first: when data() refuses an oversized text it leaves the failure as stopped, which
  // the next test would report as a stopped request. The shift turns bytes into MB, so 67108864
  // reads as 64.
  if (tooLarge || failure == WebFailure::tooLarge)
    throw Error("ComfyUI's answer on /" + call.path + " was larger than " + std::to_string(call.limit >> 20) + " MB.");
  // Once a stop was asked for, any transport failure is told as that stop. An answer that arrived
  // without a failure still stands, even if the stop came just after it.
  if (failure == WebFailure::stopped || (failure != WebFailure::none && call.stop.stop_requested()))
    throw Error("The request to ComfyUI on /" + call.path + " was stopped.");
  const int code = status.value_or(0);
  const bool passed = code >= 200 && code <= 299;
  // A status answers for itself; without one (or cut off in a passing body) the transport failed.
  if ((code == 0 || passed) && failure != WebFailure::none) {
    // Only silence before any status is told as "in time"; a passing body that stalls halfway gets
    // the general sentence below.
    if (failure == WebFailure::timedOut && code == 0)
      throw Error("ComfyUI didn't answer on /" + call.path + " in time.");
    throw Error("ComfyUI couldn't be reached: " + webFailureText(failure));
  }
  // A 500 whose text was cut off also ends here, with the bytes that did arrive. Judging the
  // status is left to the caller.
  return Answer{code, std::move(body)};
}

// Takes the call by value, so that path, limit and stop token live in this coroutine across the
// wait; the server is read only before it.
QCoro::Task<Answer> sendToSink(const ComfyServer& server, Call call) {
  WebRequest request = makeRequest(server, call);
  // The call's limit holds what is read into memory; the sink's file has a cap of its own.
  request.largestAnswer = ComfyServer::kLargestOutput;
  // Shared between this coroutine and the stream, as the results are read here after the last
  // piece was delivered.
  auto reading = std::make_shared<SinkReading>(call.sink, call.limit);
  const std::shared_ptr<WebStream::Call> streaming = WebStream::start(std::move(request), reading);
  co_await reading->finished();
  // Has to come before outcome(): a failed write also leaves the failure as stopped and would be
  // told as a stopped request.
  if (reading->sinkFailed)
    throw Error("The file from ComfyUI couldn't be written: " + call.sink->errorString().toStdString());
  const std::optional<int> status = reading->status ? std::optional(reading->status) : std::nullopt;
  // The stream's own cap was hit here, which is kLargestOutput. outcome() would name call.limit
  // instead, a number that didn't apply to the file.
  if (*reading->failure == WebFailure::tooLarge) {
    const long long largest = ComfyServer::kLargestOutput;
    throw Error("ComfyUI's answer on /" + call.path + " was larger than " + std::to_string(largest >> 20) + " MB.");
  }
  co_return outcome(call, status, *reading->failure, reading->tooLarge, std::move(reading->body));
}

// Sends one call by either route. Transport failures, stops and oversized answers throw, but every
// HTTP status is returned, so a caller that cares has to run checkStatus() or checkResponse()
// itself.
QCoro::Task<Answer> send(const ComfyServer& server, const Call& call) {
  if (call.sink != nullptr) {
    auto streaming = sendToSink(server, call);
    co_return co_await std::move(streaming);
  }
  WebRequest request = makeRequest(server, call);
  auto asking = sendWebRequest(std::move(request));
  const WebAnswer answer = co_await std::move(asking);
  co_return outcome(call, answer.status, answer.failure, answer.tooLarge, answer.body);
}

// The plain answer check: 200 to 299 passes.
void checkStatus(const Answer& answer, std::string_view label) {
  // Status 0 fails here too. The body is dropped, unlike in checkResponse(), which keeps the words
  // of a 400.
  if (answer.status < 200 || answer.status > 299) throw ComfyServer::ComfyError::http(answer.status, label);
}

// Despite its name this takes any JSON value; callers that need an object test for it. Broken JSON
// throws, and of the readers here only parseQueue() catches it.
Json parseObject(const QByteArray& body) {
  return parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

QByteArray compact(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// The client id should be the one given to progressURL(), since ComfyUI reports a run's progress
// to the socket opened under that id.
QByteArray promptBody(const Json& graph, const std::string& clientID) {
  Json body = Json::object();
  body["prompt"] = graph;
  body["client_id"] = clientID;
  return compact(body);
}

// {key: value}, written compactly.
QByteArray oneKey(const char* key, Json value) {
  Json j = Json::object();
  j[key] = std::move(value);
  return compact(j);
}

}  // namespace

// For the calls where ComfyUI explains a refusal: the text of a 400 becomes a RunError in the
// server's own words, any other failing status a plain ComfyError.
void ComfyServer::checkResponse(int status, std::string_view path, const QByteArray& body) {
  if (status >= 200 && status <= 299) return;
  if (status == 400) {
    // The first 2000 bytes; a character the cut would split is left out whole.
    const std::string_view all(body.constData(), static_cast<std::size_t>(body.size()));
    // A byte of the form 10xxxxxx continues a character. If a four-byte one fills bytes 1997 to
    // 2000, n steps from 2000 down to 1997 and the head ends just before it. Three steps are
    // enough, as a character has at most three such bytes.
    std::size_t n = std::min<std::size_t>(all.size(), 2000);
    while (n < all.size() && n > 1997 && (static_cast<unsigned char>(all[n]) & 0xC0) == 0x80) --n;
    const std::string_view head = all.substr(0, n);
    // Text that isn't UTF-8 isn't passed on; it falls through to the status error.
    if (wellFormedUtf8(head)) throw RunError::rejected(std::string(head));
  }
  throw ComfyError::http(status, path);
}

// The catalogue describes every installed node type, hence a limit of its own and a longer timeout
// than the small calls get.
QCoro::Task<Json> ComfyServer::objectInfo(std::stop_token stop) const {
  Call call{.path = std::string("object_info"), .timeout = 120s, .limit = kLargestNodeCatalogue, .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "object_info");
  Json catalogue = parseObject(answer.body);
  if (!catalogue.is_object()) throw DecodingError::typeMismatch("an object");
  co_return catalogue;
}

// Returns the name a graph has to use for the file, which is the one ComfyUI answers with and not
// necessarily the local one.
QCoro::Task<std::string> ComfyServer::upload(std::filesystem::path file, std::stop_token stop) const {
  const QString local = QString::fromStdString(file.string());
  const QFileInfo info(local);
  if (!info.exists() || !info.isFile()) throw Error("Only a file can be sent to ComfyUI: " + printable(file.string()));
  // Opened only to learn early, and with the file's own error text, whether it can be read; the
  // form reads the file separately while sending.
  QFile readable(local);
  if (!readable.open(QIODevice::ReadOnly))
    throw Error("The file couldn't be read: " + printable(file.string()) + " (" + readable.errorString().toStdString() +
                ")");
  readable.close();
  // The form is read as it is sent: the file's bytes come from disk, with no copy first.
  WebForm form(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
  form.file("image", file, info.fileName().toUtf8(), "application/octet-stream");
  // Without this ComfyUI keeps an existing file of the same name and stores the new one under a
  // changed name.
  form.field("overwrite", "true");
  Call call{.path = std::string("upload/image"),
            .timeout = 600s,
            .method = QByteArray("POST"),
            .upload = [form] { return form.body(); },
            .contentType = "multipart/form-data; boundary=" + form.boundary(),
            .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkResponse(answer.status, "upload/image", answer.body);
  const Json reply = parseObject(answer.body);
  // A passing answer with no name in it didn't come from ComfyUI's upload call, so it is told as a
  // wrong server.
  const Json* name = reply.is_object() ? findKey(reply, "name") : nullptr;
  if (name == nullptr || !name->is_string()) throw ComfyError::notComfy();
  // A missing or empty subfolder gives the bare name; "clips" and "a.png" give "clips/a.png".
  const Json* subfolder = findKey(reply, "subfolder");
  if (subfolder != nullptr && subfolder->is_string() && !subfolder->get<std::string>().empty())
    co_return subfolder->get<std::string>() + "/" + name->get<std::string>();
  co_return name->get<std::string>();
}

// The id returned here is what history(), interrupt() and deleteFromQueue() ask for.
QCoro::Task<std::string> ComfyServer::queuePrompt(const Json& graph, const std::string& clientID,
                                                  std::stop_token stop) const {
  Call call{.path = std::string("prompt"),
            .timeout = 60s,
            .method = QByteArray("POST"),
            .body = promptBody(graph, clientID),
            .contentType = QByteArray("application/json"),
            .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkResponse(answer.status, "prompt", answer.body);
  const Json reply = parseObject(answer.body);
  const Json* id = reply.is_object() ? findKey(reply, "prompt_id") : nullptr;
  if (id == nullptr || !id->is_string()) throw ComfyError::notComfy();
  co_return id->get<std::string>();
}

QCoro::Task<> ComfyServer::interrupt(std::string promptID, std::stop_token stop) const {
  Call call{.path = std::string("interrupt"),
            .timeout = 20s,
            .method = QByteArray("POST"),
            .body = oneKey("prompt_id", Json(promptID)),
            .contentType = QByteArray("application/json"),
            .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "interrupt");
}

// Takes a waiting job out of the queue; one that already runs needs interrupt(). The body is a
// list under one key, as in {"delete": ["abc"]}.
QCoro::Task<> ComfyServer::deleteFromQueue(std::string promptID, std::stop_token stop) const {
  Call call{.path = std::string("queue"),
            .timeout = 20s,
            .method = QByteArray("POST"),
            .body = oneKey("delete", Json::array({Json(promptID)})),
            .contentType = QByteArray("application/json"),
            .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "queue");
}

// A bad status throws, whereas a passing answer that can't be read gives an empty state, because
// parseQueue() is lenient.
QCoro::Task<ComfyServer::QueueState> ComfyServer::queue(std::stop_token stop) const {
  Call call{.path = std::string("queue"), .timeout = 20s, .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "queue");
  co_return parseQueue(answer.body);
}

// Returns the status unchecked, so the caller decides what a refusal means; only transport
// failures throw.
QCoro::Task<int> ComfyServer::saveWorkflow(std::string name, QByteArray body, std::stop_token stop) const {
  // The name is escaped by itself, and the slash after "workflows" is written as %2F, because
  // ComfyUI takes the whole file path as one segment. "a b" becomes
  // "userdata/workflows%2Fa%20b.json".
  const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(name));
  Call call{.path = "userdata/workflows%2F" + encoded.toStdString() + ".json",
            .timeout = 30s,
            .method = "POST",
            .body = std::move(body),
            .contentType = "application/json",
            .stop = stop,
            .encodedPath = true};
  call.query.addQueryItem(QStringLiteral("overwrite"), QStringLiteral("true"));
  const Answer answer = co_await send(*this, call);
  co_return answer.status;
}

// Hands back the raw body whatever the status was, with no parsing here.
QCoro::Task<QByteArray> ComfyServer::lastRun(std::stop_token stop) const {
  Call call{.path = std::string("history"), .timeout = 60s, .limit = kLargestLastRun, .stop = stop};
  call.query.addQueryItem(QStringLiteral("max_items"), QStringLiteral("1"));
  const Answer answer = co_await send(*this, call);
  co_return answer.body;
}

// An empty result means that ComfyUI has no entry for this id, as is the case while the job still
// waits or runs. It isn't an error, so a caller can ask again.
QCoro::Task<std::optional<ComfyServer::HistoryOutcome>> ComfyServer::history(std::string promptID,
                                                                             std::stop_token stop) const {
  Call call{.path = std::string("history/") + promptID, .timeout = 60s, .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "history");
  const Json entries = parseObject(answer.body);
  // parseHistory() would read a non-object as "no entry yet"; throwing here keeps a wrong answer
  // from looking like a job in progress.
  if (!entries.is_object()) throw DecodingError::typeMismatch("an object");
  co_return parseHistory(entries, promptID);
}

// Both references are used up before the first wait: the query and the sink take what they need
// from them.
QCoro::Task<> ComfyServer::download(const OutputFile& file, const std::filesystem::path& destination,
                                    std::stop_token stop) const {
  QUrlQuery query;
  query.addQueryItem("filename", QString::fromStdString(file.filename));
  query.addQueryItem("subfolder", QString::fromStdString(file.subfolder));
  query.addQueryItem("type", QString::fromStdString(file.type));
  // Written beside the destination and put in its place only when complete.
  QSaveFile sink(QString::fromStdString(destination.string()));
  // Opened before the request, so an unwritable destination fails without any download.
  if (!sink.open(QIODevice::WriteOnly))
    throw Error("The file from ComfyUI couldn't be written: " + sink.errorString().toStdString());
  Call call{.path = std::string("view"), .timeout = 600s, .query = query, .sink = &sink, .stop = stop};
  const Answer answer = co_await send(*this, call);
  // The text of a refusal went into memory, not into the sink. Cancelling drops the temporary
  // file, and checkStatus() then throws. If send() itself throws, the sink is destroyed
  // uncommitted, which leaves an existing destination as it was.
  if (answer.status < 200 || answer.status > 299) {
    sink.cancelWriting();
    checkStatus(answer, "view");
  }
  if (!sink.commit()) throw Error("The file from ComfyUI couldn't be written: " + sink.errorString().toStdString());
}

// ---- readers ------------------------------------------------------------------------------

ComfyServer::QueueState ComfyServer::parseQueue(const QByteArray& body) {
  QueueState state;
  // Starts as an empty object, so that after a failed parse the lookups below simply find nothing.
  Json j = Json::object();
  try {
    j = parseObject(body);
  } catch (const JsonError&) {
  }
  if (!j.is_object()) return state;
  if (const Json* running = findKey(j, "queue_running"); running != nullptr && running->is_array()) {
    // One entry that isn't an array discards the whole running list, not just that entry.
    const bool allArrays = std::all_of(running->begin(), running->end(), [](const Json& e) { return e.is_array(); });
    // The job's id is the second element of an entry: [[7, "abc", {}]] gives "abc". Entries
    // without a string there are passed over.
    if (allArrays)
      for (const Json& entry : *running)
        if (entry.size() > 1 && entry[1].is_string()) state.running.push_back(entry[1].get<std::string>());
  }
  // Waiting jobs are only counted, whatever their entries look like.
  if (const Json* pending = findKey(j, "queue_pending"); pending != nullptr && pending->is_array())
    state.pending = static_cast<long long>(pending->size());
  return state;
}

// Nothing for an unknown id, a failed outcome with its status text, or else the files the run
// wrote.
std::optional<ComfyServer::HistoryOutcome> ComfyServer::parseHistory(const Json& history, const std::string& promptID) {
  const Json* entry = history.is_object() ? findKey(history, promptID) : nullptr;
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  HistoryOutcome outcome;
  if (const Json* status = findKey(*entry, "status"); status != nullptr && status->is_object()) {
    const Json* text = findKey(*status, "status_str");
    // Only the word "error" means failure; an entry with another status, or none, goes on to its
    // outputs.
    if (text != nullptr && text->is_string() && text->get<std::string>() == "error") {
      outcome.kind = HistoryOutcome::Kind::failed;
      std::string written;
      try {
        // The strict handler throws on text that isn't UTF-8, and the plain word "error" then
        // stands in for the details.
        written = status->dump(-1, ' ', false, Json::error_handler_t::strict);
      } catch (const std::exception&) {
        written = "error";
      }
      if (written.size() > 1500) written.resize(1500);
      outcome.text = printable(written, written.size());
      return outcome;
    }
  }
  // An entry without outputs still counts as found, with an empty file list.
  const Json* outputs = findKey(*entry, "outputs");
  if (outputs == nullptr || !outputs->is_object()) return outcome;
  // The object's keys are already in plain text order.
  for (auto node = outputs->begin(); node != outputs->end(); ++node) {
    // Text order puts node "10" ahead of node "9", which also decides the order of the files.
    if (!node->is_object()) continue;
    // Within a node the files follow this order of kinds. Nothing removes duplicates, so a file
    // listed under two kinds comes out twice.
    for (const char* kind : {"images", "videos", "gifs", "audio"}) {
      const Json* list = findKey(*node, kind);
      if (list == nullptr || !list->is_array()) continue;
      for (const Json& element : *list) {
        const Json* name = element.is_object() ? findKey(element, "filename") : nullptr;
        if (name == nullptr || !name->is_string()) continue;
        // These three fields are what download() sends back to ComfyUI. An entry with only a
        // filename means the top folder of "output".
        OutputFile file{name->get<std::string>(), "", "output"};
        if (const Json* sub = findKey(element, "subfolder"); sub != nullptr && sub->is_string())
          file.subfolder = sub->get<std::string>();
        if (const Json* type = findKey(element, "type"); type != nullptr && type->is_string())
          file.type = type->get<std::string>();
        outcome.files.push_back(std::move(file));
      }
    }
  }
  return outcome;
}

// Picks progress out of the socket's messages: {"type": "progress", "data": {"value": 3, "max":
// 20, "node": "5"}} gives 3 of 20 at node "5". Broken JSON and other message types give nothing
// instead of an error.
std::optional<ComfyServer::Progress> ComfyServer::parseProgress(std::string_view message) {
  Json j;
  try {
    j = parseJson(message);
  } catch (const JsonError&) {
    return std::nullopt;
  }
  const Json* type = j.is_object() ? findKey(j, "type") : nullptr;
  if (type == nullptr || !type->is_string() || type->get<std::string>() != "progress") return std::nullopt;
  const Json* data = findKey(j, "data");
  if (data == nullptr || !data->is_object()) return std::nullopt;
  const Json* value = findKey(*data, "value");
  const Json* max = findKey(*data, "max");
  if (value == nullptr || max == nullptr || !value->is_number() || !max->is_number()) return std::nullopt;
  Progress p{std::nullopt, value->get<double>(), max->get<double>()};
  // Keeps max above zero, so that value can be divided by it.
  if (!(p.max > 0)) return std::nullopt;
  if (const Json* node = findKey(*data, "node"); node != nullptr && node->is_string())
    p.node = node->get<std::string>();
  return p;
}

QUrl ComfyServer::progressURL(const std::string& clientID) const {
  QUrl socket = endpoint(url, "ws");
  if (!socket.isValid() || socket.host().isEmpty()) return {};
  socket.setScheme(url.scheme() == "https" ? "wss" : "ws");
  QUrlQuery query;
  query.addQueryItem("clientId", QString::fromStdString(clientID));
  socket.setQuery(query);
  return socket;
}

}  // namespace brevanto
