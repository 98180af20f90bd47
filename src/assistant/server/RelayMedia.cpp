/*
 * Uploads files to the relay's media bucket, signs links to them and deletes them. Uploading,
 * linking and removing each take the address and key from endpoint() and build the target with
 * mediaAddress(). Requests are packed by sent() and awaited through send(), which adds the bearer
 * key and turns a bad status into RelayMediaError; signedLink() contacts nobody and signs locally
 * with that same key. A small file goes in one PUT, a larger one needs a start request, numbered
 * parts and a finishing request, in that order.
 */
#include "assistant/server/RelayMedia.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QUrlQuery>
#include <QUuid>

#include "assistant/server/CloudflareClient.h"
#include "assistant/server/RelayClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"

namespace brevanto {

RelayMediaError RelayMediaError::notSetUp() {
  return {Kind::notSetUp,
          "Set up Reach from anywhere first (Settings \u203A Agents): media links go through your Cloudflare relay."};
}

// send() raises this for status 501 whatever the body says, so callers can tell a missing bucket
// from other failures by kind().
RelayMediaError RelayMediaError::noBucket() {
  return {Kind::noBucket,
          "Your relay has no R2 bucket. Turn on R2 in the Cloudflare dashboard, then set the relay up again."};
}

namespace {

// Keeps the base address's own path and adds a slash only where it lacks one: base path "/relay"
// with "media/" and "a.mp4" gives "/relay/media/a.mp4". Callers set their query afterwards.
QUrl mediaAddress(const RelayMedia::Endpoint& endpoint, std::string_view prefix, std::string_view name) {
  QUrl url = endpoint.base;
  QString path = url.path();
  if (!path.endsWith('/')) path += '/';
  url.setPath(path + QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size())) +
              QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  return url;
}

// What send() needs for one request. The device is only borrowed: whoever fills this in keeps it
// open and alive until send() has finished.
struct Sent {
  QByteArray method;
  QUrl url;
  std::optional<std::string> contentType;
  QByteArray body;
  QIODevice* device = nullptr;  // read as it is sent, in place of `body`
};

// One part of a file, read from disk as it is sent: the part never sits in memory
// whole, nor twice (the network layer would keep a copy of a byte array body).
class FileWindow : public QIODevice {
 public:
  FileWindow(const QString& path, qint64 start, qint64 length) : file_(path), start_(start), length_(length) {}
  // The file is opened and moved to `start_` before the base class opens, so position 0 of this
  // device is byte `start_` of the file. If either fails, the device stays closed.
  bool open(OpenMode mode) override {
    if (!file_.open(QIODevice::ReadOnly) || !file_.seek(start_)) return false;
    return QIODevice::open(mode);
  }
  void close() override {
    file_.close();
    QIODevice::close();
  }
  // Being seekable with a known size lets the network layer state the body's length up front and
  // rewind if it must send the body again.
  bool isSequential() const override { return false; }
  qint64 size() const override { return length_; }
  // Moves the file and the device together: readData() works out what is left from pos() but reads
  // wherever the file stands, so the two must agree. Position `length_` is allowed, as the end.
  bool seek(qint64 position) override {
    if (position < 0 || position > length_ || !file_.seek(start_ + position)) return false;
    return QIODevice::seek(position);
  }

 protected:
  // Caps each read at the window's end: with length 20 and position 15, a request for 10 bytes
  // gets at most 5. Without the cap a part would run on into the bytes of the next one.
  qint64 readData(char* data, qint64 most) override {
    const qint64 left = length_ - pos();
    if (left <= 0) return 0;
    return file_.read(data, std::min(most, left));
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile file_;
  qint64 start_;
  qint64 length_;
};

// Made outside the coroutines, and named before each co_await: GCC 12 cannot keep a
// braced aggregate of a string literal in a coroutine frame, and may free a
// temporary argument of an awaited call twice.
Sent sent(const char* method, QUrl url, std::optional<std::string> contentType = std::nullopt, QByteArray body = {},
          QIODevice* device = nullptr) {
  return Sent{QByteArray(method), std::move(url), std::move(contentType), std::move(body), device};
}

// One relay request: its JSON answer, or the error its status stands for.
QCoro::Task<Json> send(const RelayMedia::Endpoint& endpoint, Sent what, std::stop_token stop) {
  // `endpoint` is a reference used inside a coroutine, so it must outlive the call; callers keep
  // it in their own frame and await at once.
  WebRequest request;
  request.method = what.method;
  request.url = what.url;
  request.idleTimeout = std::chrono::milliseconds(RelayMedia::kTimeoutMs);
  request.bearer(endpoint.key);
  if (what.contentType) request.header("Content-Type", QByteArray::fromStdString(*what.contentType));
  request.body = what.body;
  request.bodyDevice = what.device;
  const WebAnswer reply = co_await sendOrStop(std::move(request), stop);
  // These two checks come before the status is read: without an HTTP answer there is no status to
  // dereference.
  if (reply.tooLarge) throw RelayMediaError::failed("The relay's answer was too large to read.");
  if (!reply.status) throw RelayMediaError::failed("The relay couldn't be reached.");
  const int status = *reply.status;
  const QByteArray& bytes = reply.body;
  // A body that isn't a JSON object becomes {}. A 2xx with such a body still counts as success
  // here, so callers that need a field must check for it themselves.
  Json answer = tryParseJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))).value_or(Json::object());
  if (!answer.is_object()) answer = Json::object();
  if (status == 501) throw RelayMediaError::noBucket();
  if (status >= 200 && status <= 299) co_return answer;
  // Prefers the relay's own words, from {"error": {"message": "..."}}; a body of any other shape
  // falls through to the bare status below.
  if (const auto error = answer.find("error"); error != answer.end() && error->is_object())
    if (const auto message = error->find("message"); message != error->end() && message->is_string())
      throw RelayMediaError::failed(message->get<std::string>());
  throw RelayMediaError::failed("The relay answered " + std::to_string(status) + ".");
}

}  // namespace

std::optional<RelayMedia::Endpoint> RelayMedia::endpoint() const {
  const std::string text = settings_.text(RelayClient::kURLKey, {});
  if (text.empty()) return std::nullopt;
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // Strict parsing still accepts relative addresses, so scheme and host are required too. The
  // secret store is read only once the address has passed.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  std::string key = secrets_.string(secret_keys::relayKey).value_or("");
  if (key.empty()) return std::nullopt;
  return Endpoint{url, std::move(key)};
}

std::string RelayMedia::objectName(const std::filesystem::path& file) {
  const QString name = QString::fromStdString(file.filename().string());
  std::string kept;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    const bool allowed = c < 128 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                     c == '.' || c == '_' || c == '-');
    if (allowed) {
      // Allowed characters are all ASCII, so the narrowing cast loses nothing and `kept` holds one
      // byte per character.
      kept += static_cast<char>(c);
      continue;
    }
    // One "-" per character as a person counts them: a surrogate pair or a
    // carriage return with its line feed is one.
    if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) ++i;
    if (c == '\r' && i + 1 < name.size() && name[i + 1] == '\n') ++i;
    kept += '-';
  }
  // Cuts from the front so the file's extension survives. With the prefix and its "-" a name is at
  // most 12 + 1 + 120 = 133 characters.
  if (kept.size() > 120) kept = kept.substr(kept.size() - 120);
  // The first 12 characters of a UUID are eight hex digits, a "-" and three more, which keeps two
  // uploads of the same file name apart.
  const std::string prefix = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString().substr(0, 12);
  return prefix + "-" + kept;
}

std::string RelayMedia::signature(std::string_view key, std::string_view name, std::int64_t expiry) {
  // The signed text is the name, a line feed and the expiry in decimal. The separator keeps "a1"
  // with 2 apart from "a" with 12; the result is 64 lower-case hex digits.
  const QByteArray message = QByteArray(name.data(), static_cast<qsizetype>(name.size())) + '\n' +
                             QByteArray::number(static_cast<qlonglong>(expiry));
  return QMessageAuthenticationCode::hash(message, QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                          QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string RelayMedia::contentType(const std::filesystem::path& file) {
  const QMimeDatabase mimes;
  // Matches on the extension alone, so the file's contents are not read.
  const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return "application/octet-stream";
  return type.name().toStdString();
}

bool RelayMedia::isObjectName(std::string_view name) {
  // Slashes fail the character test below, but dots pass it, so ".." needs its own refusal to keep
  // a name from climbing out of its folder in the address.
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

QUrl RelayMedia::signedLink(std::string_view name, std::chrono::system_clock::time_point now,
                            double lifetimeSeconds) const {
  // A name of other characters would reach another path of the relay.
  if (!isObjectName(name)) throw RelayMediaError::failed(std::string(kNotAName));
  const auto point = endpoint();
  if (!point) throw RelayMediaError::notSetUp();
  // The bounds sit just inside the 64-bit range (about 9.22e18), because converting a larger,
  // infinite or NaN double to an integer is undefined.
  const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count() + lifetimeSeconds;
  if (!std::isfinite(seconds) || seconds >= 9.2e18 || seconds <= -9.2e18)
    throw RelayMediaError::failed("That link would never expire.");
  // Fractions are dropped towards zero: 1000.9 plus a lifetime of 60 gives 1060. The same whole
  // number is signed and put in "exp"; the two must not differ.
  const auto expiry = static_cast<std::int64_t>(std::trunc(seconds));
  QUrl url = mediaAddress(*point, "m/", name);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("exp"), QString::number(static_cast<qlonglong>(expiry)));
  query.addQueryItem(QStringLiteral("sig"), QString::fromStdString(signature(point->key, name, expiry)));
  url.setQuery(query);
  return url;
}

QCoro::Task<std::string> RelayMedia::upload(std::filesystem::path file, std::string contentType, std::stop_token stop) {
  const auto point = endpoint();
  if (!point) throw RelayMediaError::notSetUp();
  const std::string name = objectName(file);
  const QString path = QString::fromStdString(file.string());
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) throw RelayMediaError::failed("That file isn't there, or isn't a file.");
  // R2 would refuse the part after its last, once all before it had gone up.
  if (info.size() > wholeUploadLimit && (info.size() - 1) / partSize + 1 > kMostParts)
    throw RelayMediaError::failed("That file is too large for the relay.");
  const QUrl address = mediaAddress(*point, "media/", name);

  // Opened for both ways of uploading: it proves the file readable before any request, is the body
  // of a single PUT and gives the size for the parts. The coroutine's frame owns it, so it
  // outlives the awaited send.
  auto handle = std::make_unique<QFile>(path);
  if (!handle->open(QIODevice::ReadOnly)) throw RelayMediaError::failed("That file couldn't be read.");
  if (info.size() <= wholeUploadLimit) {
    Sent whole = sent("PUT", address, contentType, {}, handle.get());
    co_await send(*point, std::move(whole), stop);
    co_return name;
  }

  QUrl start = address;
  start.setQuery(QStringLiteral("uploads"));
  // The content type goes with this opening request only; the parts are sent without one.
  Sent starting = sent("POST", start, contentType);
  const Json started = co_await send(*point, std::move(starting), stop);
  // An unreadable success body reaches here as {}, so this check also catches that case.
  const auto uploadId = started.find("uploadId");
  if (uploadId == started.end() || !uploadId->is_string()) throw RelayMediaError::failed("R2 didn't start the upload.");
  const QString id = QString::fromStdString(uploadId->get<std::string>());

  Json parts = Json::array();
  const qint64 size = handle->size();
  for (int number = 1;; ++number) {
    // Part numbers start at 1, offsets at 0. With the default size, a 120 MiB file gives parts at
    // 0, 50 and 100 MiB, the last 20 MiB long; part 4 would start at 150 MiB, so the loop ends.
    const qint64 from = static_cast<qint64>(number - 1) * partSize;
    if (from >= size) break;
    // A fresh window per part, owned by this pass of the loop and so alive until its request has
    // been answered.
    auto window = std::make_unique<FileWindow>(path, from, std::min<qint64>(partSize, size - from));
    if (!window->open(QIODevice::ReadOnly)) throw RelayMediaError::failed("That file couldn't be read.");
    QUrl partAddress = address;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("uploadId"), id);
    query.addQueryItem(QStringLiteral("part"), QString::number(number));
    partAddress.setQuery(query);
    Sent part = sent("PUT", partAddress, std::nullopt, {}, window.get());
    const Json answer = co_await send(*point, std::move(part), stop);
    const auto etag = answer.find("etag");
    if (etag == answer.end() || !etag->is_string())
      throw RelayMediaError::failed("R2 lost part " + std::to_string(number) + ".");
    // The etag is the receipt for a part; the finishing request lists each with its number, in
    // ascending order.
    parts.push_back({{"partNumber", number}, {"etag", etag->get<std::string>()}});
  }
  QUrl finish = address;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("uploadId"), id);
  finish.setQuery(query);
  // Only this request joins the parts into an object, so the name is returned after it succeeds
  // and an exception earlier returns none.
  QByteArray list = QByteArray::fromStdString(Json{{"parts", parts}}.dump());
  Sent finishing = sent("POST", finish, std::string("application/json"), std::move(list));
  co_await send(*point, std::move(finishing), stop);
  co_return name;
}

QCoro::Task<void> RelayMedia::remove(std::string name, std::stop_token stop) {
  // The name is checked before the relay's settings, so a bad one is refused even when no relay is
  // set up.
  if (!isObjectName(name)) throw RelayMediaError::failed(std::string(kNotAName));
  const auto point = endpoint();
  if (!point) throw RelayMediaError::notSetUp();
  Sent removal = sent("DELETE", mediaAddress(*point, "media/", name));
  co_await send(*point, std::move(removal), stop);
}

}  // namespace brevanto
