#pragma once
// Thread: main. The one road of every request the social providers make: one
// network session, each request's own time-out, a 6-hour cap on a whole transfer,
// and every failure turned into a PublishError whose sentence is ready for the
// person (the platforms' addresses, queries and tokens never reach it). Also the
// providers' small tools: form bodies, lenient reading of answers, file chunks, the
// video probe, the progress that never goes down.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Dates.h"
#include "foundation/JsonFwd.h"
#include "platform/net/Web.h"  // tokenMayGoTo
#include "publishing/SocialAccounts.h"

class QIODevice;

namespace brevanto {

class WebForm;

class PublishError : public std::runtime_error {
 public:
  enum class Kind {
    rejected,      // nothing was published; safe to retry once the cause is fixed
    unconfirmed,   // the post may be live: check the account before retrying
    reconnect,     // the account must be connected again
    notAvailable,  // something is missing from the set-up; the sentence says what
  };
  PublishError(Kind kind, std::string sentence) : std::runtime_error(sentence), kind_(kind) {}
  static PublishError rejected(std::string s) { return {Kind::rejected, std::move(s)}; }
  static PublishError unconfirmed(std::string s) { return {Kind::unconfirmed, std::move(s)}; }
  static PublishError reconnect(std::string s) { return {Kind::reconnect, std::move(s)}; }
  static PublishError notAvailable(std::string s) { return {Kind::notAvailable, std::move(s)}; }
  Kind kind() const { return kind_; }
  std::string sentence() const { return what(); }
  // Why no answer came ("the server refused the connection"), when none did; empty
  // when the platform answered. Callers that word the failure themselves use it.
  const std::string& transportCause() const { return transportCause_; }
  PublishError&& withTransportCause(std::string cause) && {
    transportCause_ = std::move(cause);
    return std::move(*this);
  }

 private:
  Kind kind_;
  std::string transportCause_;
};

struct PublishResult {
  std::string remoteID;
  std::optional<std::string> url;
  std::optional<std::chrono::system_clock::time_point> goesLiveAt;  // held by the platform until then
  std::optional<std::string> note;                                  // a part that did not go through (a thumbnail, say)
};

// One request: method, address, headers, the body it carries itself (a form, a JSON
// object) and its own time-out.
struct SocialRequest {
  QByteArray method = "GET";
  QUrl url;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // A body read from a source made afresh for each try, in place of `body`;
  // sendSocialRequest reads one of up to 64 MiB (a piece of an upload) into memory
  // before it is sent, a larger one as it is sent.
  std::function<std::unique_ptr<QIODevice>()> bodySource;
  std::chrono::milliseconds timeout{60'000};

  SocialRequest& header(QByteArray name, QByteArray value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  SocialRequest& bearer(std::string_view token);
  SocialRequest& json(const Json& body);
  // The pairs as a form ("application/x-www-form-urlencoded").
  SocialRequest& form(const std::map<std::string, std::string>& pairs);
  // The form as the body ("multipart/form-data", or "multipart/related" for a related
  // body), its files read from disk as it is sent.
  SocialRequest& multipart(const WebForm& form);
};

struct SocialAnswer {
  int status = 0;
  QByteArray body;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  // The first header of the name, compared without letter case.
  std::optional<QByteArray> header(std::string_view name) const;
};

// The longest a whole transfer may take.
inline constexpr std::chrono::hours kLongestTransfer{6};

// Sends the request (with `body` when given in place of its own). Returns the answer
// of a 2xx status or of one in `accepting`; throws PublishError otherwise: 401 is
// `reconnect`; with `isPublish` a 5xx, 408, 429 or a dropped connection is
// `unconfirmed`; all else `rejected`. A request that carries a token goes only to an
// https address, or http on this computer.
QCoro::Task<SocialAnswer> sendSocialRequest(SocialRequest request, std::optional<QByteArray> body = std::nullopt,
                                            bool isPublish = false, std::set<int> accepting = {});
// The same with the body streamed from a file; never `unconfirmed` (a drop is "The
// upload dropped: …").
QCoro::Task<SocialAnswer> sendSocialUpload(SocialRequest request, std::filesystem::path file,
                                           std::set<int> accepting = {});
// The same with the form as the body, its files read from disk as it is sent. A
// file of it that can't be read throws FileError before anything is sent.
QCoro::Task<SocialAnswer> sendSocialUpload(SocialRequest request, const WebForm& form, std::set<int> accepting = {});

// Every status from 300 to 599, for a caller that words each answer itself (a
// token renewal tells a refusal from a server that is down).
const std::set<int>& everyAnsweredStatus();

// The failure of a token renewal answered with `answer`, none for a 2xx: a server
// that is down, 408 or 429 leave the sign-in as it is (`rejected`, try again later);
// any other refusal is `reconnect`, "<platform> needs you to sign in again (…).".
std::optional<PublishError> renewalFailure(const SocialAnswer& answer, std::string_view platform);

// When a token answer's access token stops working: now plus its "expires_in"
// seconds, or `fallback` when it has no usable number there.
std::chrono::system_clock::time_point tokenExpiry(const Json& answer, std::chrono::system_clock::time_point now,
                                                  std::chrono::seconds fallback);
// The credential a renewal's answer gives: `old` with the access token and the
// expiry replaced, and the refresh token too when `takesRefresh` and the answer has
// one. Throws `reconnect` "<platform> needs you to sign in again." without a token.
SocialCredential renewedCredential(SocialCredential old, const SocialAnswer& answer, std::string_view platform,
                                   std::chrono::system_clock::time_point now, std::chrono::seconds fallback,
                                   bool takesRefresh);

// The platform's error text in an answer's body, made printable; none when it has none.
std::optional<std::string> responseMessage(const QByteArray& body);
// The reason phrase of a status, from our own table.
std::string reasonPhrase(int status);

// One query item per pair, in the map's order.
std::vector<std::pair<std::string, std::string>> formQueryItems(const std::map<std::string, std::string>& pairs);
// The pairs as a query in their order, names and values percent-encoded (all but
// letters, digits and "-._~").
QString percentEncodedQuery(const std::vector<std::pair<std::string, std::string>>& items);
// The form's percent-encoded text with every "+" written "%2B".
QByteArray formBody(const std::map<std::string, std::string>& pairs);

// Lenient reading of answers: a body that is not a JSON object is an empty object;
// a member missing or of another type is none.
Json answerObject(const QByteArray& body);
const Json* objectAt(const Json& object, std::string_view key);
std::optional<std::string> textAt(const Json& object, std::string_view key);
std::optional<double> numberAt(const Json& object, std::string_view key);

// Up to `count` bytes of the file from `offset` (none past the end). Throws FileError.
QByteArray readChunk(const std::filesystem::path& file, std::int64_t offset, std::int64_t count);

// The pieces of a file, read one after another (readChunk's bytes) into memory this
// keeps and fills again once nothing else holds it: a fresh buffer for each piece
// of an upload costs the system a new mapping, page by page, as large as the piece.
// Two are kept, since the request that sent one piece lets it go only after the
// next is read; a piece still held elsewhere is never written over.
class FilePieces {
 public:
  explicit FilePieces(std::filesystem::path file) : file_(std::move(file)) {}
  QByteArray read(std::int64_t offset, std::int64_t count);

 private:
  std::filesystem::path file_;
  QByteArray kept_[2];
  int next_ = 0;
};

struct VideoProbe {
  double duration = 0;        // seconds
  int width = 0, height = 0;  // as shown, after the display matrix; 0 without a picture
  std::int64_t bytes = 0;
};
// Throws the media layer's error when the file cannot be read as media.
VideoProbe probeVideoFile(const std::filesystem::path& file);
// The probe of a video that is to be uploaded: an empty file or one whose size
// cannot be read is refused first with `rejected`.
VideoProbe probeUploadFile(const std::filesystem::path& file);
inline constexpr std::string_view kEmptyVideoSentence = "The video file is empty or can't be read; export it again.";

using ProgressCallback = std::function<QCoro::Task<void>(double)>;
// Reports progress kept within 0…1 and never lower than before.
class Progress {
 public:
  explicit Progress(ProgressCallback callback) : callback_(std::move(callback)) {}
  QCoro::Task<void> report(double fraction);
  double last() const { return last_; }

 private:
  ProgressCallback callback_;
  double last_ = 0;
};

// Waits and the time, injected so that tests need not wait.
using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;
Sleeper realSleeper();
Clock realClock();

// An upper-case random UUID, the form platform-facing ids take.
std::string upperUUID();

}  // namespace brevanto
