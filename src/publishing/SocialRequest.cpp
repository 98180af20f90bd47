/*
 * Sends the providers' web requests and turns what comes back into a SocialAnswer or a
 * PublishError that tells whether a post may have gone out. A send first checks the address, then
 * builds the transport's request and ends in finish, which judges the outcome by the road it came
 * on. Around that stand the body builders, the tolerant readers of JSON answers, token renewal,
 * and the reading and probing of video files. Functions that take answers apart treat malformed
 * JSON as an empty answer instead of throwing.
 */
#include "publishing/SocialRequest.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QFile>
#include <QIODevice>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "platform/net/Web.h"
#include "platform/net/WebForm.h"
#include "platform/video/MediaAsset.h"

namespace brevanto {

namespace {

// Both endings start with a full stop because they are appended to a description that has none.
constexpr std::string_view kMayHavePosted = ". It may have posted; check the account before retrying.";
constexpr std::string_view kNothingPosted = ". Nothing was posted; it's safe to retry.";

// A transport failure in words of our own: the network's own text carries the address.
std::string transportDescription(WebFailure failure, bool capped) {
  // The hours are written out here while the limit itself comes from kLongestTransfer, so changing
  // one means changing the other.
  if (capped) return "the transfer went on for more than 6 hours";
  return webFailureText(failure);
}

bool carriesToken(const SocialRequest& r) {
  // Header names are case-insensitive in HTTP, so "authorization" counts as much as
  // "Authorization".
  for (const auto& [name, value] : r.headers)
    if (name.compare("authorization", Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The most of an answer read: the platforms answer with small JSON documents.
constexpr long long kLargestAnswer = 16LL * 1000 * 1000;

WebRequest webRequest(const SocialRequest& r) {
  WebRequest q;
  q.method = r.method;
  q.url = r.url;
  q.headers = r.headers;
  q.body = r.body;
  q.bodySource = r.bodySource;
  // Checked before (refuseUnsafe): a request without a token may go to any web address.
  q.reach = WebRequest::Reach::anyWebAddress;
  // A redirect is an answer of its own: a token never follows one to another host.
  q.redirects = WebRequest::Redirects::answer;
  // The count is taken as milliseconds and held between 1 and one day (86,400,000), so a timeout
  // of 0 or less becomes 1 ms.
  q.idleTimeout = std::chrono::milliseconds(std::clamp<std::int64_t>(r.timeout.count(), 1, 86'400'000));
  q.wholeTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestTransfer);
  q.largestAnswer = kLargestAnswer;
  return q;
}

// What was being sent decides how a failure is told: after a dropped publish the post may exist,
// so the error is unconfirmed; after a dropped request or upload it is rejected, with word that
// nothing was posted.
enum class Road { request, publish, upload };

// The set is held by reference, so it must outlive the wait; the send functions keep it as a
// parameter of their own coroutine and await this one.
QCoro::Task<SocialAnswer> finish(WebRequest request, Road road, const std::set<int>& accepting) {
  const WebAnswer got = co_await sendWebRequest(std::move(request));
  // An answer that was too large counts as a failure even when its status arrived, since its body
  // can't be relied on to be whole.
  if (!got.status || got.failure == WebFailure::tooLarge) {
    const bool capped = got.failure == WebFailure::tookTooLong;
    const std::string description = got.failure == WebFailure::tooLarge ? "the answer was too large to read"
                                                                        : transportDescription(got.failure, capped);
    if (road == Road::upload)
      throw PublishError::rejected("The upload dropped: " + description + std::string(kNothingPosted))
          .withTransportCause(description);
    throw(road == Road::publish
              ? PublishError::unconfirmed("The connection dropped: " + description + std::string(kMayHavePosted))
              : PublishError::rejected("The connection dropped: " + description + std::string(kNothingPosted)))
        .withTransportCause(description);
  }
  SocialAnswer answer;
  answer.status = *got.status;
  answer.body = got.body;
  answer.headers = got.headers;
  // Accepted statuses return before any error is made, so a caller that accepts 401 gets the
  // answer itself and no reconnect error.
  if ((answer.status >= 200 && answer.status <= 299) || accepting.contains(answer.status)) co_return answer;

  const std::string message = responseMessage(answer.body).value_or(reasonPhrase(answer.status));
  // Tested before the road, so a 401 asks for a new sign-in even on a publish.
  if (answer.status == 401) throw PublishError::reconnect("Sign in again: " + message);
  // With these statuses the platform may have acted before it answered. A 503 on a publish is
  // therefore unconfirmed, while the same 503 on a plain request or an upload is rejected, as is a
  // 404 on any road.
  if (road == Road::publish && (answer.status > 499 || answer.status == 408 || answer.status == 429))
    throw PublishError::unconfirmed(message + std::string(kMayHavePosted));
  throw PublishError::rejected(message);
}

// The most of a body read from its source (one piece of a pieced upload: a multipart
// segment of a file) that is held in memory to be sent; a larger one is read as it is
// sent.
constexpr long long kLargestHeldPiece = 64LL << 20;

void refuseUnsafe(const SocialRequest& request) {
  if (!request.url.isValid() || (request.url.scheme() != "https" && request.url.scheme() != "http"))
    throw PublishError::rejected("The platform's address isn't a web address; check Settings › Accounts.");
  if (carriesToken(request) && !tokenMayGoTo(request.url))
    throw PublishError::rejected("Brevanto sends sign-in tokens only over https, and this address isn't.");
}

}  // namespace

SocialRequest& SocialRequest::bearer(std::string_view token) {
  // Built from pointer and length because a string_view need not end in a null character.
  return header("Authorization", "Bearer " + QByteArray(token.data(), qsizetype(token.size())));
}

SocialRequest& SocialRequest::json(const Json& value) {
  body = QByteArray::fromStdString(value.dump());
  return header("Content-Type", "application/json");
}

SocialRequest& SocialRequest::form(const std::map<std::string, std::string>& pairs) {
  body = formBody(pairs);
  return header("Content-Type", "application/x-www-form-urlencoded");
}

SocialRequest& SocialRequest::multipart(const WebForm& form) {
  body.clear();
  // The lambda holds its own copy of the form, so the body can be made at sending time, after the
  // caller's form is gone.
  bodySource = [form] { return form.body(); };
  // The boundary bare, as these platforms have always been sent it.
  return header("Content-Type", form.mediaType() + "; boundary=" + form.boundary());
}

std::optional<QByteArray> SocialAnswer::header(std::string_view name) const {
  const QByteArray wanted(name.data(), qsizetype(name.size()));
  // With a repeated header the first one wins.
  for (const auto& [n, v] : headers)
    if (n.compare(wanted, Qt::CaseInsensitive) == 0) return v;
  return std::nullopt;
}

const std::set<int>& everyAnsweredStatus() {
  // Statuses from 200 to 299 are left out because finish takes them anyway. Passing this set makes
  // finish return 300 to 599 as answers, which lets the caller judge a refusal itself, as
  // renewalFailure does.
  static const std::set<int> all = [] {
    std::set<int> statuses;
    for (int s = 300; s < 600; ++s) statuses.insert(s);
    return statuses;
  }();
  return all;
}

std::optional<PublishError> renewalFailure(const SocialAnswer& answer, std::string_view platform) {
  if (answer.status < 300) return std::nullopt;
  const std::string message = responseMessage(answer.body).value_or(reasonPhrase(answer.status));
  // Server errors, timeouts and rate limits say nothing about the token, so they don't ask for a
  // new sign-in. Other refusals do: a 400 with {"error":"invalid_grant"} for YouTube becomes
  // "YouTube needs you to sign in again (invalid_grant).".
  if (answer.status >= 500 || answer.status == 408 || answer.status == 429) return PublishError::rejected(message);
  const std::string described = answer.status == 401 ? "Sign in again: " + message : message;
  return PublishError::reconnect(std::string(platform) + " needs you to sign in again (" + described + ").");
}

std::chrono::system_clock::time_point tokenExpiry(const Json& answer, std::chrono::system_clock::time_point now,
                                                  std::chrono::seconds fallback) {
  const auto seconds = numberAt(answer, "expires_in");
  // The upper limit of 1e9 seconds, about 31 years, keeps the conversion and the sum in range. A
  // missing, negative or larger value takes the fallback; 0 is accepted and means expired now, and
  // 3599.9 is cut to 3599.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e9) return now + fallback;
  return now + std::chrono::seconds(std::int64_t(*seconds));
}

SocialCredential renewedCredential(SocialCredential old, const SocialAnswer& answer, std::string_view platform,
                                   std::chrono::system_clock::time_point now, std::chrono::seconds fallback,
                                   bool takesRefresh) {
  // A body that isn't a JSON object arrives as an empty one, so it ends in the same reconnect
  // error as an answer without a token.
  const Json t = answerObject(answer.body);
  const auto access = textAt(t, "access_token");
  if (!access) throw PublishError::reconnect(std::string(platform) + " needs you to sign in again.");
  old.accessToken = *access;
  // The old refresh token stays when the answer brings none or the caller doesn't take it, and
  // `extra` is carried over untouched. Dropping the old one would leave nothing to renew with next
  // time.
  if (takesRefresh)
    if (auto refresh = textAt(t, "refresh_token")) old.refreshToken = std::move(refresh);
  old.expiresAt = tokenExpiry(t, now, fallback);
  return old;
}

QCoro::Task<SocialAnswer> sendSocialRequest(SocialRequest request, std::optional<QByteArray> body, bool isPublish,
                                            std::set<int> accepting) {
  refuseUnsafe(request);
  WebRequest q = webRequest(request);
  if (body) {
    // A body given here replaces the request's own, so the source is cleared to leave just one
    // body to send.
    q.body = *body;
    q.bodySource = nullptr;
  } else {
    // Pieces up to 64 MiB are held in memory; larger ones are read while they are sent.
    holdBodySource(q, kLargestHeldPiece);
  }
  co_return co_await finish(std::move(q), isPublish ? Road::publish : Road::request, accepting);
}

QCoro::Task<SocialAnswer> sendSocialUpload(SocialRequest request, std::filesystem::path file, std::set<int> accepting) {
  refuseUnsafe(request);
  // Opened before anything is sent, so an unreadable file ends in a FileError and not in a dropped
  // upload. The pointer stays in this frame, which lasts until finish is done with the device.
  auto device = std::make_unique<QFile>(QString::fromStdString(file.string()));
  if (!device->open(QIODevice::ReadOnly)) throw FileError("Brevanto can't read " + printable(file.string()) + ".", 0);
  WebRequest q = webRequest(request);
  q.header("Content-Length", QByteArray::number(device->size()));
  q.body.clear();
  // Read as it is sent; the device goes when this ends.
  q.bodyDevice = device.get();
  co_return co_await finish(std::move(q), Road::upload, accepting);
}

QCoro::Task<SocialAnswer> sendSocialUpload(SocialRequest request, const WebForm& form, std::set<int> accepting) {
  refuseUnsafe(request);
  // Makes the body once just to see that it opens; the one sent is made anew by the request's
  // source. The form isn't used after the first wait, since multipart copies it.
  if (!form.body()->isOpen()) throw FileError("Brevanto couldn't read the video for the upload.", 0);
  request.multipart(form);
  co_return co_await finish(webRequest(request), Road::upload, accepting);
}

std::optional<std::string> responseMessage(const QByteArray& body) {
  const Json j =
      tryParseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))).value_or(Json());
  if (j.is_object()) {
    const auto str = [&](const Json& o, const char* key) -> std::optional<std::string> {
      const auto it = o.find(key);
      if (it != o.end() && it->is_string()) return it->get<std::string>();
      return std::nullopt;
    };
    std::optional<std::string> found;
    // The most specific text wins: error.message, then message, then error_description ahead of a
    // plain error, then developer_message. {"error":"invalid_grant","error_description":"Token
    // expired"} gives "Token expired".
    if (const auto e = j.find("error"); e != j.end() && e->is_object() && str(*e, "message"))
      found = str(*e, "message");
    else if (str(j, "message"))
      found = str(j, "message");
    else if (str(j, "error"))
      found = str(j, "error_description") ? str(j, "error_description") : str(j, "error");
    else if (str(j, "developer_message"))
      found = str(j, "developer_message");
    // An object without a known text gives none rather than raw JSON, and so does a blank text;
    // finish and renewalFailure then fall back on reasonPhrase.
    if (!found) return std::nullopt;
    std::string shown = printable(*found);
    if (trimWhitespace(shown).empty()) return std::nullopt;
    return shown;
  }
  // Plain text, HTML and JSON that isn't an object are shown by their first 300 bytes. A character
  // cut in two there becomes a replacement character in the conversion, not broken UTF-8.
  const QString head = QString::fromUtf8(body.left(300));
  const std::string trimmed(trimWhitespace(head.toStdString()));
  if (trimmed.empty()) return std::nullopt;
  return printable(trimmed);
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "unauthorized";
    case 402:
      return "payment required";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 408:
      return "request timeout";
    case 409:
      return "conflict";
    case 410:
      return "no longer available";
    case 413:
      return "request too large";
    case 415:
      return "unsupported media type";
    case 422:
      return "unprocessable entity";
    case 429:
      return "too many requests";
    case 500:
      return "internal server error";
    case 501:
      return "not implemented";
    case 502:
      return "bad gateway";
    case 503:
      return "service unavailable";
    case 504:
      return "gateway timeout";
    default:
      // Statuses without a phrase of their own go by range: 307 is "redirected", 507 "server
      // error" and 418 "client error".
      if (status >= 300 && status < 400) return "redirected";
      if (status >= 500) return "server error";
      return "client error";
  }
}

std::vector<std::pair<std::string, std::string>> formQueryItems(const std::map<std::string, std::string>& pairs) {
  // The items come out sorted by name, as the map holds them.
  return {pairs.begin(), pairs.end()};
}

QString percentEncodedQuery(const std::vector<std::pair<std::string, std::string>>& items) {
  QByteArray text;
  for (const auto& [name, value] : items) {
    // Each item adds at least its "=", so empty text means the first item even when names are
    // empty. Order and repeated names are kept, and ("a b", "c&d") becomes "a%20b=c%26d".
    if (!text.isEmpty()) text += '&';
    text += QUrl::toPercentEncoding(QString::fromStdString(name)) + '=' +
            QUrl::toPercentEncoding(QString::fromStdString(value));
  }
  return QString::fromLatin1(text);
}

QByteArray formBody(const std::map<std::string, std::string>& pairs) {
  QUrlQuery query;
  for (const auto& [name, value] : formQueryItems(pairs))
    query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
  // QUrlQuery leaves "&", "=" and "+" inside values alone in its pretty form; the
  // fully encoded form escapes "&" and "="; "+" would read as a space.
  QByteArray text = query.toString(QUrl::FullyEncoded).toUtf8();
  // A space is already "%20" by now, so each "+" left is a literal one and can be replaced
  // throughout: the value "a+b&c" ends as "a%2Bb%26c".
  text.replace("+", "%2B");
  return text;
}

Json answerObject(const QByteArray& body) {
  Json j = tryParseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))).value_or(Json());
  // Arrays, null and malformed text become an empty object, so the lookups below find nothing
  // instead of failing.
  return j.is_object() ? j : Json::object();
}

const Json* objectAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer leads into the caller's object and is good only while that object lives unchanged;
  // don't call this on a temporary.
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<std::string> textAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it != object.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<double> numberAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  // Numbers written as text aren't converted: "expires_in":"3600" gives none, and tokenExpiry then
  // uses its fallback.
  if (it != object.end() && it->is_number()) return it->get<double>();
  return std::nullopt;
}

QByteArray readChunk(const std::filesystem::path& file, std::int64_t offset, std::int64_t count) {
  // The FilePieces is gone on return, but the QByteArray shares ownership of its buffer and keeps
  // the bytes alive.
  return FilePieces(file).read(offset, count);
}

QByteArray FilePieces::read(std::int64_t offset, std::int64_t count) {
  const auto unreadable = [this] { return FileError("Brevanto can't read " + printable(file_.string()) + ".", 0); };
  QFile in(QString::fromStdString(file_.string()));
  if (!in.open(QIODevice::ReadOnly)) throw unreadable();
  // Nothing to read is an empty piece, not an error. The file is opened first, so an unreadable
  // one throws even for an empty range.
  if (offset < 0 || count <= 0 || offset >= in.size()) return {};
  if (!in.seek(offset)) throw unreadable();
  // The last piece is cut at the end of the file: offset 8 and count 5 in a file of 10 bytes read
  // 2.
  const qint64 wanted = std::min<qint64>(count, in.size() - offset);
  // The buffer nothing else holds, of either kept; a new one when both are held.
  QByteArray* room = &kept_[next_];
  if (!room->isDetached() && kept_[1 - next_].isDetached()) room = &kept_[1 - next_];
  // A buffer still shared with a receiver is replaced, never written to, so pieces handed out
  // earlier keep their bytes. Uninitialized skips a fill that the read would overwrite.
  if (!room->isDetached() || room->capacity() < wanted) *room = QByteArray(wanted, Qt::Uninitialized);
  room->resize(wanted);
  const qint64 got = in.read(room->data(), wanted);
  if (got < 0) throw unreadable();
  // A short read shrinks the piece to the bytes that came, so no uninitialized ones are handed
  // out.
  room->resize(got);
  // The piece returned now shares this buffer, so the next read tries the other one first; a
  // caller that holds one piece at a time thus reuses the same two buffers.
  next_ = room == &kept_[0] ? 1 : 0;
  return *room;
}

VideoProbe probeVideoFile(const std::filesystem::path& file) {
  const auto asset = MediaAsset::open(file);
  VideoProbe probe;
  for (const auto& track : asset->tracks()) {
    // The duration is the latest end among the tracks, sound included; an end that isn't finite is
    // passed over.
    const double end = track.timeRange.end().seconds();
    if (std::isfinite(end)) probe.duration = std::max(probe.duration, end);
  }
  const auto video = asset->tracks(MediaType::video);
  if (!video.empty()) {
    const auto& t = video.front();
    const auto& m = t.transform;
    // The size is the one shown after the track's transform. A 1920 by 1080 track turned by a
    // quarter (m = 0, 1, -1, 0) gives a width of |-1 × 1080| = 1080 and a height of 1920; fabs
    // drops the sign that turning brings.
    probe.width = int(std::fabs(m[0] * t.width + m[2] * t.height));
    probe.height = int(std::fabs(m[1] * t.width + m[3] * t.height));
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  probe.bytes = ec ? 0 : std::int64_t(size);
  return probe;
}

VideoProbe probeUploadFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // Folders, missing files and other things that aren't regular files count as size 0, so they get
  // the same sentence as an empty video before the media reader opens them.
  const auto size = ec || !std::filesystem::is_regular_file(status) ? 0 : std::filesystem::file_size(file, ec);
  if (ec || size == 0) throw PublishError::rejected(std::string(kEmptyVideoSentence));
  return probeVideoFile(file);
}

QCoro::Task<void> Progress::report(double fraction) {
  if (!std::isfinite(fraction)) fraction = last_;
  // Progress never runs backwards: after 0.4, a report of 0.3 passes on 0.4 again, 1.2 becomes
  // 1.0, and a fraction that isn't finite repeats the last one.
  last_ = std::clamp(fraction, last_, 1.0);
  if (callback_) co_await callback_(last_);
}

Sleeper realSleeper() {
  // Awaiting the timer suspends the coroutine and leaves the thread's event loop running. The
  // lambda captures nothing, so a pause under way doesn't depend on the Sleeper it came from.
  return [](std::chrono::milliseconds pause) -> QCoro::Task<void> { co_await QCoro::sleepFor(pause); };
}

Clock realClock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::string upperUUID() {
  std::string id = randomUUID();
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return id;
}

}  // namespace brevanto
