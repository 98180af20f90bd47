#pragma once
// Thread: main. The person's cloud voice services and the one way requests reach
// them: the service's key from the secret store goes into its own header (never
// into a log or a sentence), a refusal becomes one sentence for the person, and a
// busy service is asked again after 1, 3 and 8 seconds. Addresses are settings,
// so a stand-in can take the service's place.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QUrl>

#include "foundation/Error.h"
#include "platform/net/WebForm.h"

class QIODevice;

namespace brevanto {

class SecretStore;
class Settings;

enum class VoiceServiceID { elevenLabs, sarvam };
// Every service, in the order they are offered.
inline constexpr VoiceServiceID kVoiceServices[] = {VoiceServiceID::elevenLabs, VoiceServiceID::sarvam};

namespace voice_settings {
// The API's base address of each service (an absolute URL ending in "/").
inline constexpr std::string_view elevenLabsBaseURL = "voice.elevenLabs.baseURL";
inline constexpr std::string_view sarvamBaseURL = "voice.sarvam.baseURL";
inline constexpr std::string_view elevenLabsDefaultURL = "https://api.elevenlabs.io/v1/";
inline constexpr std::string_view sarvamDefaultURL = "https://api.sarvam.ai/";
// The web page where the person makes a key for each service.
inline constexpr std::string_view elevenLabsKeyPage = "voice.elevenLabs.keyPage";
inline constexpr std::string_view sarvamKeyPage = "voice.sarvam.keyPage";
inline constexpr std::string_view elevenLabsDefaultKeyPage = "https://elevenlabs.io/app/settings/api-keys";
inline constexpr std::string_view sarvamDefaultKeyPage = "https://dashboard.sarvam.ai";
// The id of the person's cloned ElevenLabs voice.
inline constexpr std::string_view myVoiceID = "voice.elevenlabs.myVoiceID";
// True once the person confirmed that the voice to clone is their own.
inline constexpr std::string_view cloneConsent = "dub.cloneConsent";
}  // namespace voice_settings

// "elevenLabs", "sarvam".
std::string_view rawValue(VoiceServiceID service);
// "ElevenLabs", "Sarvam".
std::string_view displayName(VoiceServiceID service);
// "voice." + raw value + ".apiKey".
std::string keyName(VoiceServiceID service);
// The service's stored key; none when absent or empty.
std::optional<std::string> apiKey(SecretStore& secrets, VoiceServiceID service);
// The web page where the person makes a key for the service (a setting), and the
// site the out-of-credit sentence names: the page's host, "their site" without one.
std::string keyPage(const Settings& settings, VoiceServiceID service);
std::string keyPage(VoiceServiceID service);
std::string keyPageSite(std::string_view page);
// "xi-api-key", "api-subscription-key".
QByteArray keyHeader(VoiceServiceID service);

// A failed call of a voice service; what() is the sentence the person reads.
class VoiceError : public Error {
 public:
  enum class Case { noKey, keyRefused, outOfCredit, rateLimited, http, badResponse, timedOut };
  static VoiceError noKey(VoiceServiceID service);
  static VoiceError keyRefused(VoiceServiceID service);
  static VoiceError outOfCredit(VoiceServiceID service, std::string_view detail);
  static VoiceError rateLimited(VoiceServiceID service);
  static VoiceError http(VoiceServiceID service, int status, std::string_view message);
  static VoiceError badResponse(VoiceServiceID service, std::string_view detail);
  // A caller that polls the service gave up waiting.
  static VoiceError timedOut(VoiceServiceID service);
  // A failed reply by the provider's error code, else by its status.
  static VoiceError fromReply(int status, const QByteArray& body, VoiceServiceID service);
  Case which() const { return case_; }
  // For http: the reply's status and the provider's own message (unshortened).
  int status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  VoiceError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
  int status_ = 0;
  std::string message_;
};

// What a request carries: bytes, or a form's body made afresh for every attempt
// (its files read from disk as the upload goes).
struct VoiceBody {
  QByteArray bytes;
  std::function<std::unique_ptr<QIODevice>()> stream;
};

// A request attribute: the most bytes its reply may have; a longer one is cut off
// and fails as too large.
inline constexpr auto kLargestReplyAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 31);
// The most a reply may have without that attribute: the audio of the longest upload.
inline constexpr std::int64_t kLargestReply = std::int64_t(1) << 30;

// The reply of one request: status 0 when no HTTP reply came.
struct VoiceReply {
  int status = 0;
  QByteArray body;
};

// Sends one request and waits for its reply. Throws Error when the service could
// not be reached at all (no connection, a time-out).
class VoiceTransport {
 public:
  virtual ~VoiceTransport() = default;
  virtual QCoro::Task<VoiceReply> send(QNetworkRequest request, QByteArray method, VoiceBody body) = 0;
};

// The transport over the network: https, or plain http to this computer only (the
// key rides in a header).
std::shared_ptr<VoiceTransport> networkVoiceTransport();

// A multipart form upload under construction: text fields and files, each file
// streamed from disk and refused before anything is sent when it cannot be read or
// is larger than the upload cap.
class VoiceForm {
 public:
  // The largest file a form uploads.
  static constexpr std::int64_t kLargestFile = std::int64_t(1) << 30;

  VoiceForm();
  // "Brevanto-" and a fresh upper-case UUID.
  const QByteArray& boundary() const { return form_.boundary(); }
  VoiceForm& field(QByteArray name, QByteArray value);
  // Throws Error with a sentence for the person when the file can't be read or is too large.
  VoiceForm& file(QByteArray name, const std::filesystem::path& path, QByteArray mediaType,
                  std::int64_t largest = kLargestFile);
  // The request's "Content-Type", with the boundary.
  QByteArray contentType() const { return form_.contentType(); }
  // The form's body, made afresh for each attempt.
  std::function<std::unique_ptr<QIODevice>()> body() const;

 private:
  WebForm form_;
};

class VoiceClient {
 public:
  struct Environment {
    // The stored key of a service; none or empty: no key.
    std::function<std::optional<std::string>(VoiceServiceID)> key;
    // The service's base address.
    std::function<QUrl(VoiceServiceID)> baseURL;
    // Waits out a pause before asking a busy service again (tests record it and go on).
    std::function<QCoro::Task<>(std::chrono::milliseconds)> pause;
    // Sends the requests; the network when none is given.
    std::shared_ptr<VoiceTransport> transport;
    // A key to use in place of the stored one, for one caller's calls.
    std::optional<std::string> keyOverride;
  };
  // The pauses before the second, third and fourth request to a busy service.
  static constexpr std::chrono::milliseconds kRetryPauses[] = {std::chrono::seconds(1), std::chrono::seconds(3),
                                                               std::chrono::seconds(8)};
  // The secret store's keys and the settings' addresses.
  static Environment standard(Settings& settings, SecretStore& secrets);

  explicit VoiceClient(Environment environment);

  bool hasKey(VoiceServiceID service) const;
  // The path resolved against the service's base address.
  QUrl url(VoiceServiceID service, std::string_view path) const;

  // Sends the request (GET without a body, else the method given) with the key
  // and returns the body of a 2xx reply. Throws VoiceError, or Error with the
  // transport's sentence.
  QCoro::Task<QByteArray> send(VoiceServiceID service, QNetworkRequest request, QByteArray method = "GET",
                               QByteArray body = {});
  // A plain GET through the client's transport without any key and without retries:
  // for addresses a service hands out. The reply whatever its status.
  QCoro::Task<VoiceReply> fetchWithoutKey(QNetworkRequest request);
  // A form upload: POST with the form's content type, 300 s unless the request sets longer.
  QCoro::Task<QByteArray> upload(VoiceServiceID service, QNetworkRequest request, const VoiceForm& form);

 private:
  QCoro::Task<QByteArray> sendWith(VoiceServiceID service, QNetworkRequest request, QByteArray method, VoiceBody body);
  Environment environment_;
};

}  // namespace brevanto
