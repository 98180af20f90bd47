/*
 * Sends requests to two voice services and turns their failures into errors a user can act on.
 * VoiceClient takes its key, base address, pause and transport from an Environment; send and
 * upload both go through sendWith, which adds the key header, hands the request to the transport,
 * tries again when the service is busy and throws a VoiceError for other refusals. The network
 * transport throws a plain Error when no usable answer came. VoiceForm gathers the parts of an
 * upload and gives out a function that opens its body.
 */
#include "voice/service/VoiceService.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QUuid>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

// Retries after the first try, so one call sends at most four requests. sendWith uses the attempt
// number, 0 to 2, as an index into kRetryPauses, which therefore needs at least this many entries.
constexpr int kRetries = 3;

// Counts UTF-16 units rather than bytes, so a cut does not fall inside the UTF-8 bytes of an
// accented letter. A text shorter than count comes back whole.
std::string leadingCharacters(std::string_view text, std::size_t count) {
  const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  return s.left(qsizetype(count)).toStdString();
}

// The provider's error record: (code, message), each possibly empty.
std::pair<std::string, std::string> providerError(const QByteArray& body, VoiceServiceID service) {
  std::string code, message;
  try {
    const Json j = parseJson(std::string_view(body.constData(), std::size_t(body.size())));
    if (j.is_object()) {
      // ElevenLabs puts its record under "detail", the other service under "error". If that member
      // is absent or is not an object, both strings stay empty here and the raw body serves as the
      // message below.
      const auto record = j.find(service == VoiceServiceID::elevenLabs ? "detail" : "error");
      if (record != j.end() && record->is_object()) {
        const auto text = [&](const char* key) {
          const auto it = record->find(key);
          return it != record->end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        code = text(service == VoiceServiceID::elevenLabs ? "status" : "code");
        // The "status" text is preferred for ElevenLabs, and "code" is read only when that is
        // missing, empty or not a string.
        if (code.empty() && service == VoiceServiceID::elevenLabs) code = text("code");
        message = text("message");
      }
    }
  } catch (const std::exception&) {
  }
  if (message.empty())
    message = QString::fromUtf8(body.left(300)).toStdString();  // invalid bytes become replacement characters
  return {code, message};
}

}  // namespace

// keyName builds the name of the stored key from this spelling, so changing it would leave keys
// saved under the old name unfound.
std::string_view rawValue(VoiceServiceID service) {
  return service == VoiceServiceID::elevenLabs ? "elevenLabs" : "sarvam";
}

std::string_view displayName(VoiceServiceID service) {
  return service == VoiceServiceID::elevenLabs ? "ElevenLabs" : "Sarvam";
}

std::string keyName(VoiceServiceID service) { return "voice." + std::string(rawValue(service)) + ".apiKey"; }

// An empty stored key counts as no key, the same rule that hasKey and sendWith follow.
std::optional<std::string> apiKey(SecretStore& secrets, VoiceServiceID service) {
  auto key = secrets.string(keyName(service));
  if (!key || key->empty()) return std::nullopt;
  return key;
}

std::string keyPage(const Settings& settings, VoiceServiceID service) {
  const bool eleven = service == VoiceServiceID::elevenLabs;
  return settings.text(
      eleven ? voice_settings::elevenLabsKeyPage : voice_settings::sarvamKeyPage,
      std::string(eleven ? voice_settings::elevenLabsDefaultKeyPage : voice_settings::sarvamDefaultKeyPage));
}

std::string keyPage(VoiceServiceID service) { return keyPage(*Settings::standard(), service); }

// The result goes into the middle of a sentence in outOfCredit, so an address without a host, such
// as one with no scheme, becomes words that still read well there.
std::string keyPageSite(std::string_view page) {
  const QString host = QUrl(QString::fromUtf8(page.data(), qsizetype(page.size()))).host();
  return host.isEmpty() ? "their site" : printable(host.toStdString());
}

QByteArray keyHeader(VoiceServiceID service) {
  return service == VoiceServiceID::elevenLabs ? "xi-api-key" : "api-subscription-key";
}

VoiceError VoiceError::noKey(VoiceServiceID service) {
  return {Case::noKey, "Add your " + std::string(displayName(service)) +
                           " API key in Settings \u203A AI \u203A Voice and languages."};
}

VoiceError VoiceError::keyRefused(VoiceServiceID service) {
  return {Case::keyRefused, std::string(displayName(service)) +
                                " refused the API key. Check it in Settings \u203A AI \u203A Voice and languages (it "
                                "may have been revoked or lack this permission)."};
}

// The provider's own words are added in brackets only when there are some, cut to 160 characters
// so that the advice after them stays in view.
VoiceError VoiceError::outOfCredit(VoiceServiceID service, std::string_view detail) {
  const std::string part = detail.empty() ? "" : " (" + printable(leadingCharacters(detail, 160)) + ")";
  const std::string site = keyPageSite(keyPage(service));
  return {Case::outOfCredit, "Your " + std::string(displayName(service)) + " account is out of credit" + part +
                                 ". Add credit on " + site +
                                 ", then carry on: nothing already made is paid for twice."};
}

VoiceError VoiceError::rateLimited(VoiceServiceID service) {
  return {Case::rateLimited, std::string(displayName(service)) +
                                 " is busy or rate-limiting this key. Wait a minute and carry on; finished lines are "
                                 "kept."};
}

// The text shown is cut to 300 characters, while message_ keeps the whole message.
VoiceError VoiceError::http(VoiceServiceID service, int status, std::string_view message) {
  VoiceError error{Case::http, std::string(displayName(service)) + " said " + std::to_string(status) + ": " +
                                   printable(leadingCharacters(message, 300))};
  error.status_ = status;
  error.message_ = std::string(message);
  return error;
}

VoiceError VoiceError::badResponse(VoiceServiceID service, std::string_view detail) {
  return {Case::badResponse, std::string(displayName(service)) + " sent something unexpected: " + std::string(detail)};
}

VoiceError VoiceError::timedOut(VoiceServiceID service) {
  return {Case::timedOut, std::string(displayName(service)) + " took too long. Try again."};
}

// The provider's code is judged before the HTTP status because it says more: a 401 with the code
// quota_exceeded becomes outOfCredit, where the status alone would give keyRefused. The choice
// also steers sendWith, which retries rateLimited and nothing else.
VoiceError VoiceError::fromReply(int status, const QByteArray& body, VoiceServiceID service) {
  const auto [code, message] = providerError(body, service);
  if (code == "quota_exceeded" || code == "insufficient_quota_error" || code == "payment_required")
    return outOfCredit(service, message);
  if (code == "invalid_api_key" || code == "invalid_api_key_error" || code == "authentication_error" ||
      code == "missing_permissions")
    return keyRefused(service);
  if (code == "too_many_concurrent_requests" || code == "system_busy" || code == "rate_limit_exceeded_error")
    return rateLimited(service);
  // From here the code was empty or unknown, so the status decides; one that fits no case keeps
  // its number in the http error.
  if (status == 401 || status == 403) return keyRefused(service);
  if (status == 402) return outOfCredit(service, message);
  if (status == 429 || status == 503) return rateLimited(service);
  return http(service, status, message);
}

// The functions hold plain pointers to settings and secrets, so both must outlive the environment
// and every client made from it. They look up the key and the address at each call, not once when
// the environment is built.
VoiceClient::Environment VoiceClient::standard(Settings& settings, SecretStore& secrets) {
  Environment environment;
  SecretStore* store = &secrets;
  Settings* s = &settings;
  environment.key = [store](VoiceServiceID service) { return store->string(keyName(service)); };
  environment.baseURL = [s](VoiceServiceID service) {
    const bool eleven = service == VoiceServiceID::elevenLabs;
    const std::string text =
        s->text(eleven ? voice_settings::elevenLabsBaseURL : voice_settings::sarvamBaseURL,
                std::string(eleven ? voice_settings::elevenLabsDefaultURL : voice_settings::sarvamDefaultURL));
    return QUrl(QString::fromStdString(text));
  };
  return environment;
}

// Fills in the pause and the transport when they were left empty, since sendWith calls both
// without a test. The key and baseURL functions may stay empty and are tested where they are used.
VoiceClient::VoiceClient(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.pause)
    environment_.pause = [](std::chrono::milliseconds pause) -> QCoro::Task<> { co_await QCoro::sleepFor(pause); };
  if (!environment_.transport) environment_.transport = networkVoiceTransport();
}

// An override wins even when it is empty, and then means no key; sendWith chooses in the same
// order, so the two agree.
bool VoiceClient::hasKey(VoiceServiceID service) const {
  if (environment_.keyOverride) return !environment_.keyOverride->empty();
  const auto key = environment_.key ? environment_.key(service) : std::nullopt;
  return key && !key->empty();
}

// The slash matters because resolving a relative path replaces whatever follows the base's last
// slash: v1 with voices would give voices, while v1/ gives v1/voices. The path itself must not
// start with a slash, or it would replace the whole base path.
QUrl VoiceClient::url(VoiceServiceID service, std::string_view path) const {
  QUrl base = environment_.baseURL ? environment_.baseURL(service) : QUrl();
  if (!base.path().endsWith('/')) base.setPath(base.path() + '/');
  return base.resolved(QUrl(QString::fromUtf8(path.data(), qsizetype(path.size()))));
}

// The request, method and body are taken by value because the coroutine outlives the call that
// started it. The key is read once, before the first attempt, and the same one serves all retries.
QCoro::Task<QByteArray> VoiceClient::sendWith(VoiceServiceID service, QNetworkRequest request, QByteArray method,
                                              VoiceBody body) {
  auto key = environment_.keyOverride;
  if (!key && environment_.key) key = environment_.key(service);
  if (!key || key->empty()) throw VoiceError::noKey(service);
  request.setRawHeader(keyHeader(service), QByteArray::fromStdString(*key));
  // This copy keeps the transport alive while the coroutine is suspended.
  const std::shared_ptr<VoiceTransport> transport = environment_.transport;
  for (int attempt = 0;; ++attempt) {
    // The three arguments are copied, not moved, so that another attempt still has them whole.
    const VoiceReply reply = co_await transport->send(request, method, body);
    if (reply.status >= 200 && reply.status <= 299) co_return reply.body;
    // A reply that echoes the request never shows the key.
    const QByteArray shown = QByteArray(reply.body).replace(QByteArray::fromStdString(*key), "\u2022\u2022\u2022");
    VoiceError error = VoiceError::fromReply(reply.status, shown, service);
    // A refusal other than rateLimited is thrown at once; a busy service gets its error thrown
    // when attempt reaches 3, after the fourth request.
    if (error.which() != VoiceError::Case::rateLimited || attempt >= kRetries) throw error;
    // The pause is read from the client after a suspension, so the client must live until this
    // task ends.
    co_await environment_.pause(kRetryPauses[attempt]);
  }
}

namespace {

class NetworkTransport final : public VoiceTransport {
 public:
  QCoro::Task<VoiceReply> send(QNetworkRequest request, QByteArray method, VoiceBody body) override {
    WebRequest web = WebRequest::from(request, std::move(method), std::move(body.bytes));
    // The key rides in a header: https, or plain http to this computer only.
    web.reach = WebRequest::Reach::secureOrLoopback;
    web.bodySource = std::move(body.stream);
    // A request may carry its own size limit as an attribute; otherwise kLargestReply holds. The
    // message below must choose in the same way to name the limit that was applied.
    const QVariant largest = request.attribute(kLargestReplyAttribute);
    web.largestAnswer = largest.isValid() ? largest.toLongLong() : kLargestReply;
    const std::string host = request.url().host().toStdString();
    auto asking = sendWebRequest(std::move(web));
    const WebAnswer answer = co_await std::move(asking);
    if (answer.tooLarge)
      throw Error("The file at " + host + " is larger than " +
                  std::to_string((largest.isValid() ? largest.toLongLong() : kLargestReply) >> 20) + " MB.");
    // No HTTP answer, or a passing one cut off: the transport failed.
    const int status = answer.status.value_or(0);
    // A transport failure that comes with an error status such as 404 is passed on as a reply, so
    // that fromReply can still read the provider's reason. A 200 that broke off is thrown here,
    // since sendWith would take its partial body as a success.
    if (answer.transportFailure && (status == 0 || (status >= 200 && status <= 299)))
      throw Error("Couldn't reach " + host + ": " + *answer.transportFailure + ".");
    co_return VoiceReply{status, answer.body};
  }
};

}  // namespace

// All clients without a transport of their own share this one object, built on first use.
std::shared_ptr<VoiceTransport> networkVoiceTransport() {
  static const auto transport = std::make_shared<NetworkTransport>();
  return transport;
}

QCoro::Task<QByteArray> VoiceClient::send(VoiceServiceID service, QNetworkRequest request, QByteArray method,
                                          QByteArray body) {
  return sendWith(service, std::move(request), std::move(method), VoiceBody{std::move(body), {}});
}

// Adds no key header, does not retry and does not judge the status, so the caller must look at the
// reply's status itself.
QCoro::Task<VoiceReply> VoiceClient::fetchWithoutKey(QNetworkRequest request) {
  const std::shared_ptr<VoiceTransport> transport = environment_.transport;
  return transport->send(std::move(request), "GET", VoiceBody{});
}

// Raises a shorter transfer timeout to 300,000 ms, five minutes, and keeps a longer one. The
// content type has to come from the same form as the body, because it names the boundary between
// the parts. The body function holds its own copy, so the form may go once this returns.
QCoro::Task<QByteArray> VoiceClient::upload(VoiceServiceID service, QNetworkRequest request, const VoiceForm& form) {
  if (request.transferTimeout() < 300'000) request.setTransferTimeout(300'000);
  request.setRawHeader("Content-Type", form.contentType());
  return sendWith(service, std::move(request), "POST", VoiceBody{{}, form.body()});
}

// The boundary must not occur inside the parts, and a fresh random UUID for each form makes that
// practically certain.
VoiceForm::VoiceForm() : form_("Brevanto-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()) {}

VoiceForm& VoiceForm::field(QByteArray name, QByteArray value) {
  form_.field(std::move(name), std::move(value));
  return *this;
}

// Opens the file once to find out early whether it can be read and how large it is, so a bad file
// fails here before a request is made.
VoiceForm& VoiceForm::file(QByteArray name, const std::filesystem::path& path, QByteArray mediaType,
                           std::int64_t largest) {
  const QString file = QString::fromStdString(path.string());
  QFile probe(file);
  if (!probe.open(QIODevice::ReadOnly)) throw Error("Couldn't read " + path.filename().string() + ".");
  // The size shown is rounded up so that it never equals a limit of whole megabytes that was
  // passed: one byte over 10 MB is 10,485,761 bytes and shows as 11, where rounding down would say
  // 10.
  if (probe.size() > largest) {
    throw Error(path.filename().string() + " is too large to upload (" +
                std::to_string((probe.size() + (1 << 20) - 1) >> 20) + " MB; at most " + std::to_string(largest >> 20) +
                " MB). Export a shorter clip and try again.");
  }
  form_.file(std::move(name), path, QByteArray::fromStdString(path.filename().string()), std::move(mediaType));
  return *this;
}

// The function owns a copy of the form, so it stays usable after this object is gone, and parts
// added later do not reach it.
std::function<std::unique_ptr<QIODevice>()> VoiceForm::body() const {
  // A file gone since the form was made fails the request, not the program.
  return [form = form_] { return form.body(); };
}

}  // namespace brevanto
