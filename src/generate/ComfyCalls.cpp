// The calls that prepare, steer and collect a flow job on a ComfyUI server, and the
// readers of their answers.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <memory>
#include <stop_token>

#include "foundation/Text.h"
#include "generate/ComfyServer.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kReadBuffer = 4 * 1024 * 1024;

// What one call sends besides its path.
struct Call {
  std::string path{};
  std::chrono::seconds timeout{};
  QByteArray method = QByteArray("GET");
  QByteArray body{};            // sent when not empty (or when `upload` is set)
  QIODevice* upload = nullptr;  // a body streamed from a file
  QByteArray contentType{};     // with a body
  QUrlQuery query{};
  QSaveFile* sink = nullptr;  // the answer body goes here instead of into memory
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
  address.setPath(at + QString::fromStdString(path), encoded ? QUrl::TolerantMode : QUrl::DecodedMode);
  return address;
}

QNetworkRequest makeRequest(const ComfyServer& server, const QUrl& address, std::chrono::seconds timeout) {
  QNetworkRequest request(address);
  request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(timeout).count()));
  // A redirect is answered as the status it is: a token never follows one elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const auto agent = ComfyServer::kUserAgent;
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(agent.data(), agent.size()));
  if (server.token) {
    if (!tokenMayGoTo(address)) throw Error("A ComfyUI token goes only to an https address or to this computer.");
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*server.token));
  }
  return request;
}

// What has arrived of one answer; read as it arrives, so that an endless body stops
// at the limit and a download never sits in memory.
struct Reading {
  QSaveFile* sink = nullptr;
  long long limit = 0;
  QByteArray body;
  bool tooLarge = false;
  bool sinkFailed = false;

  void take(QNetworkReply* r) {
    if (tooLarge || sinkFailed || !r->isOpen()) return;  // an aborted reply has nothing more
    const QByteArray chunk = r->readAll();
    if (sink != nullptr) {
      // Only a passing answer is kept; a failing one is read for its text.
      const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status >= 200 && status <= 299) {
        if (sink->write(chunk) != chunk.size()) {
          sinkFailed = true;
          r->abort();
        }
        return;
      }
    }
    body += chunk;
    if (body.size() > limit) {
      tooLarge = true;
      body.clear();
      r->abort();
    }
  }
};

QNetworkReply* startRequest(const ComfyServer& server, const Call& call, const std::shared_ptr<Reading>& reading) {
  QUrl address = endpoint(server.url, call.path, call.encodedPath);
  if (!call.query.isEmpty()) address.setQuery(call.query);
  QNetworkRequest request = makeRequest(server, address, call.timeout);
  if (!call.contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, call.contentType);
  QNetworkAccessManager& network = webNetwork();
  QNetworkReply* sent = call.upload != nullptr ? network.sendCustomRequest(request, call.method, call.upload)
                        : call.method == "GET" ? network.get(request)
                                               : network.sendCustomRequest(request, call.method, call.body);
  // What arrives waits in a bounded buffer until it is written out: a slow disk holds
  // the server back rather than the download piling up in memory.
  sent->setReadBufferSize(kReadBuffer);
  QObject::connect(sent, &QNetworkReply::readyRead, sent, [reading, sent] { reading->take(sent); });
  return sent;
}

QCoro::Task<Answer> send(const ComfyServer& server, const Call& call) {
  auto reading = std::make_shared<Reading>();
  reading->sink = call.sink;
  reading->limit = call.limit;
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(startRequest(server, call, reading),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  QPointer<QNetworkReply> watched(reply.get());
  // Asked from anywhere; the abort itself runs on the reply's thread, after the asker returns.
  const std::stop_callback aborting(call.stop, [watched] {
    if (watched)
      QMetaObject::invokeMethod(
          watched.data(),
          [watched] {
            if (watched) watched->abort();
          },
          Qt::QueuedConnection);
  });
  if (call.stop.stop_requested()) reply->abort();
  if (!reply->isFinished()) co_await reply.get();
  Answer answer;
  if (const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); code.isValid())
    answer.status = code.toInt();
  reading->take(reply.get());
  if (reading->sinkFailed)
    throw Error("The file from ComfyUI couldn't be written: " + call.sink->errorString().toStdString());
  if (reading->tooLarge)
    throw Error("ComfyUI's answer on /" + call.path + " was larger than " + std::to_string(call.limit >> 20) + " MB.");
  if (call.stop.stop_requested() && reply->error() == QNetworkReply::OperationCanceledError)
    throw Error("The request to ComfyUI on /" + call.path + " was stopped.");
  const bool passed = answer.status >= 200 && answer.status <= 299;
  // A status answers for itself; without one (or cut off in a passing body) the transport failed.
  if ((answer.status == 0 || passed) && reply->error() != QNetworkReply::NoError) {
    if (reply->error() == QNetworkReply::OperationCanceledError && answer.status == 0)
      throw Error("ComfyUI didn't answer on /" + call.path + " in time.");
    throw Error("ComfyUI couldn't be reached: " + printable(reply->errorString().toStdString()));
  }
  answer.body = std::move(reading->body);
  co_return answer;
}

// The plain answer check: 200 to 299 passes.
void checkStatus(const Answer& answer, std::string_view label) {
  if (answer.status < 200 || answer.status > 299) throw ComfyServer::ComfyError::http(answer.status, label);
}

Json parseObject(const QByteArray& body) {
  return parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
}

QByteArray compact(const Json& j) { return QByteArray::fromStdString(j.dump()); }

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

// A file name inside a quoted form-data parameter: quotes, backslashes and line
// breaks escaped as browsers do, so a name can't add lines or fields of its own.
QByteArray formFileName(const QString& name) {
  return QByteArray::fromStdString(formDataQuoted(name.toUtf8().toStdString()));
}

}  // namespace

void ComfyServer::checkResponse(int status, std::string_view path, const QByteArray& body) {
  if (status >= 200 && status <= 299) return;
  if (status == 400) {
    // The first 2000 bytes; a character the cut would split is left out whole.
    const std::string_view all(body.constData(), static_cast<std::size_t>(body.size()));
    std::size_t n = std::min<std::size_t>(all.size(), 2000);
    while (n < all.size() && n > 1997 && (static_cast<unsigned char>(all[n]) & 0xC0) == 0x80) --n;
    const std::string_view head = all.substr(0, n);
    if (wellFormedUtf8(head)) throw RunError::rejected(std::string(head));
  }
  throw ComfyError::http(status, path);
}

QCoro::Task<Json> ComfyServer::objectInfo(std::stop_token stop) const {
  Call call{.path = std::string("object_info"), .timeout = 120s, .limit = kLargestNodeCatalogue, .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "object_info");
  Json catalogue = parseObject(answer.body);
  if (!catalogue.is_object()) throw DecodingError::typeMismatch("an object");
  co_return catalogue;
}

QCoro::Task<std::string> ComfyServer::upload(std::filesystem::path file, std::stop_token stop) const {
  const QString local = QString::fromStdString(file.string());
  const QFileInfo info(local);
  if (!info.exists() || !info.isFile()) throw Error("Only a file can be sent to ComfyUI: " + printable(file.string()));
  const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
  // The form is spooled to a file only this user can read, then streamed from it.
  QTemporaryFile spool(QDir::temp().filePath("comfy-upload-" + QString::fromLatin1(boundary) + "-XXXXXX"));
  if (!spool.open()) throw Error("The upload to ComfyUI couldn't be prepared: " + spool.errorString().toStdString());
  spool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const auto write = [&](const QByteArray& bytes) {
    if (spool.write(bytes) != bytes.size())
      throw Error("The upload to ComfyUI couldn't be prepared: " + spool.errorString().toStdString());
  };
  write("--" + boundary + "\r\n");
  write("Content-Disposition: form-data; name=\"image\"; filename=\"" + formFileName(info.fileName()) + "\"\r\n");
  write("Content-Type: application/octet-stream\r\n\r\n");
  QFile source(local);
  if (!source.open(QIODevice::ReadOnly))
    throw Error("The file couldn't be read: " + printable(file.string()) + " (" + source.errorString().toStdString() +
                ")");
  constexpr qint64 kChunk = 4 * 1024 * 1024;
  for (;;) {
    const QByteArray chunk = source.read(kChunk);
    if (chunk.isEmpty()) break;
    write(chunk);
  }
  if (source.error() != QFileDevice::NoError)
    throw Error("The file couldn't be read: " + printable(file.string()) + " (" + source.errorString().toStdString() +
                ")");
  source.close();
  write("\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"overwrite\"\r\n\r\ntrue\r\n--" + boundary +
        "--\r\n");
  if (!spool.flush() || !spool.seek(0))
    throw Error("The upload to ComfyUI couldn't be prepared: " + spool.errorString().toStdString());
  Call call{.path = std::string("upload/image"),
            .timeout = 600s,
            .method = QByteArray("POST"),
            .upload = &spool,
            .contentType = "multipart/form-data; boundary=" + boundary,
            .stop = stop};
  const Answer answer = co_await send(*this, call);
  // The spool goes with `spool` on every way out.
  checkResponse(answer.status, "upload/image", answer.body);
  const Json reply = parseObject(answer.body);
  const Json* name = reply.is_object() ? findKey(reply, "name") : nullptr;
  if (name == nullptr || !name->is_string()) throw ComfyError::notComfy();
  const Json* subfolder = findKey(reply, "subfolder");
  if (subfolder != nullptr && subfolder->is_string() && !subfolder->get<std::string>().empty())
    co_return subfolder->get<std::string>() + "/" + name->get<std::string>();
  co_return name->get<std::string>();
}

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

QCoro::Task<ComfyServer::QueueState> ComfyServer::queue(std::stop_token stop) const {
  Call call{.path = std::string("queue"), .timeout = 20s, .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "queue");
  co_return parseQueue(answer.body);
}

QCoro::Task<int> ComfyServer::saveWorkflow(std::string name, QByteArray body, std::stop_token stop) const {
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

QCoro::Task<QByteArray> ComfyServer::lastRun(std::stop_token stop) const {
  Call call{.path = std::string("history"), .timeout = 60s, .limit = kLargestLastRun, .stop = stop};
  call.query.addQueryItem(QStringLiteral("max_items"), QStringLiteral("1"));
  const Answer answer = co_await send(*this, call);
  co_return answer.body;
}

QCoro::Task<std::optional<ComfyServer::HistoryOutcome>> ComfyServer::history(std::string promptID,
                                                                             std::stop_token stop) const {
  Call call{.path = std::string("history/") + promptID, .timeout = 60s, .stop = stop};
  const Answer answer = co_await send(*this, call);
  checkStatus(answer, "history");
  const Json entries = parseObject(answer.body);
  if (!entries.is_object()) throw DecodingError::typeMismatch("an object");
  co_return parseHistory(entries, promptID);
}

QCoro::Task<> ComfyServer::download(const OutputFile& file, const std::filesystem::path& destination,
                                    std::stop_token stop) const {
  QUrlQuery query;
  query.addQueryItem("filename", QString::fromStdString(file.filename));
  query.addQueryItem("subfolder", QString::fromStdString(file.subfolder));
  query.addQueryItem("type", QString::fromStdString(file.type));
  // Written beside the destination and put in its place only when complete.
  QSaveFile sink(QString::fromStdString(destination.string()));
  if (!sink.open(QIODevice::WriteOnly))
    throw Error("The file from ComfyUI couldn't be written: " + sink.errorString().toStdString());
  Call call{.path = std::string("view"), .timeout = 600s, .query = query, .sink = &sink, .stop = stop};
  const Answer answer = co_await send(*this, call);
  if (answer.status < 200 || answer.status > 299) {
    sink.cancelWriting();
    checkStatus(answer, "view");
  }
  if (!sink.commit()) throw Error("The file from ComfyUI couldn't be written: " + sink.errorString().toStdString());
}

// ---- readers ------------------------------------------------------------------------------

ComfyServer::QueueState ComfyServer::parseQueue(const QByteArray& body) {
  QueueState state;
  Json j = Json::object();
  try {
    j = parseObject(body);
  } catch (const JsonError&) {
  }
  if (!j.is_object()) return state;
  if (const Json* running = findKey(j, "queue_running"); running != nullptr && running->is_array()) {
    const bool allArrays = std::all_of(running->begin(), running->end(), [](const Json& e) { return e.is_array(); });
    if (allArrays)
      for (const Json& entry : *running)
        if (entry.size() > 1 && entry[1].is_string()) state.running.push_back(entry[1].get<std::string>());
  }
  if (const Json* pending = findKey(j, "queue_pending"); pending != nullptr && pending->is_array())
    state.pending = static_cast<long long>(pending->size());
  return state;
}

std::optional<ComfyServer::HistoryOutcome> ComfyServer::parseHistory(const Json& history, const std::string& promptID) {
  const Json* entry = history.is_object() ? findKey(history, promptID) : nullptr;
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  HistoryOutcome outcome;
  if (const Json* status = findKey(*entry, "status"); status != nullptr && status->is_object()) {
    const Json* text = findKey(*status, "status_str");
    if (text != nullptr && text->is_string() && text->get<std::string>() == "error") {
      outcome.kind = HistoryOutcome::Kind::failed;
      std::string written;
      try {
        written = status->dump(-1, ' ', false, Json::error_handler_t::strict);
      } catch (const std::exception&) {
        written = "error";
      }
      if (written.size() > 1500) written.resize(1500);
      outcome.text = printable(written, written.size());
      return outcome;
    }
  }
  const Json* outputs = findKey(*entry, "outputs");
  if (outputs == nullptr || !outputs->is_object()) return outcome;
  // The object's keys are already in plain text order.
  for (auto node = outputs->begin(); node != outputs->end(); ++node) {
    if (!node->is_object()) continue;
    for (const char* kind : {"images", "videos", "gifs", "audio"}) {
      const Json* list = findKey(*node, kind);
      if (list == nullptr || !list->is_array()) continue;
      for (const Json& element : *list) {
        const Json* name = element.is_object() ? findKey(element, "filename") : nullptr;
        if (name == nullptr || !name->is_string()) continue;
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
