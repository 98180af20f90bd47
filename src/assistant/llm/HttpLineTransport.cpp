#include "assistant/llm/HttpLineTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/LineSplitter.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

QByteArray bytesOf(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Our own sentence for a failed connection: never the address or the headers.
std::string sentenceFor(QNetworkReply::NetworkError error, std::chrono::milliseconds idle) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return "The model server refused the connection.";
    case QNetworkReply::RemoteHostClosedError:
      return "The model server closed the connection before the answer was complete.";
    case QNetworkReply::HostNotFoundError:
      return "The model server's address could not be found.";
    case QNetworkReply::TimeoutError:
      return std::string(HttpLineTransport::kNoAnswerInTime);
    case QNetworkReply::OperationCanceledError:
      // The transfer timeout, the only way a reply is cancelled while it is heard.
      return LLMStreamLimits::waitedTooLong(idle);
    case QNetworkReply::SslHandshakeFailedError:
      return "A secure connection to the model server could not be made.";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return "The network connection was lost.";
    case QNetworkReply::ProtocolUnknownError:
      return "The model server's address must begin with http:// or https://.";
    default:
      return "The model server could not be reached.";
  }
}

// Errors Qt reports for an answer whose HTTP status was not a success: the answer
// itself arrived whole, and its status tells the caller what went wrong.
bool isStatusError(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// What the network layer holds of an answer before it is read: it takes no more
// from the connection until this is read, so a server that sends faster than the
// answer is read does not fill memory behind the limits.
constexpr qint64 kReadBuffer = 1024 * 1024;

QNetworkAccessManager& manager() {
  // One per thread; made on first use and kept for the life of the thread.
  static thread_local QNetworkAccessManager* made = new QNetworkAccessManager;
  return *made;
}

// Lives until its request ends or is stopped, then deletes itself.
class QtCall final : public QObject {
 public:
  QtCall(QNetworkReply* reply, const HttpLineTransport::Request& request,
         std::shared_ptr<HttpLineTransport::Receiver> receiver)
      : reply_(reply),
        receiver_(std::move(receiver)),
        splitter_(request.longestLine),
        longestLine_(request.longestLine),
        idle_(request.idleTimeout) {
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { deliverHead(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { read(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
  }
  ~QtCall() override {
    if (reply_) reply_->abort();
  }

  // Lets the receiver go at once (it hears nothing more) and closes the reply from
  // the event loop: closing it inside one of its own signals confuses Qt.
  void stop() {
    const auto receiver = std::move(receiver_);  // released as this returns
    receiver_.reset();
    if (stopped_) return;
    stopped_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (QNetworkReply* reply = reply_) {
            reply_ = nullptr;
            reply->disconnect(this);
            if (reply->isRunning()) reply->abort();
            reply->deleteLater();
          }
          deleteLater();
        },
        Qt::QueuedConnection);
  }

 private:
  void deliverHead() {
    if (headDelivered_ || !receiver_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    headDelivered_ = true;
    // Set once the answer has begun: the network layer takes no earlier setting.
    reply_->setReadBufferSize(kReadBuffer);
    HttpLineTransport::Head head;
    head.status = status.toInt();
    for (const auto& [name, value] : reply_->rawHeaderPairs())
      head.headers.emplace_back(name.toStdString(), value.toStdString());
    const auto receiver = receiver_;
    if (!receiver->head(head)) stop();
  }

  void read() {
    deliverHead();
    if (!receiver_ || !headDelivered_ || !reply_->isOpen()) return;
    const QByteArray bytes = reply_->readAll();
    const auto receiver = receiver_;  // the receiver may stop this call from a line
    const bool more = splitter_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                     [&](std::string_view line) { return receiver_ && receiver->line(line); });
    if (more) return;
    const bool told = !receiver_;  // the receiver asked for no more
    stop();
    if (!told && splitter_.overlong())
      receiver->end(std::make_exception_ptr(TransportError(LLMStreamLimits::lineTooLong(longestLine_))), false);
  }

  void finished() {
    if (!receiver_) return;
    read();
    if (!receiver_) return;
    const auto error = reply_->error();
    const auto receiver = receiver_;
    if (error == QNetworkReply::NoError || (headDelivered_ && isStatusError(error))) {
      const bool midLine = splitter_.midLine();
      if (!splitter_.finish([&](std::string_view line) { return receiver->line(line); }) || !receiver_) {
        stop();
        return;
      }
      stop();
      receiver->end(nullptr, midLine);
      return;
    }
    stop();
    receiver->end(std::make_exception_ptr(TransportError(sentenceFor(error, idle_))), false);
  }

  QPointer<QNetworkReply> reply_;
  std::shared_ptr<HttpLineTransport::Receiver> receiver_;
  LineSplitter splitter_;
  std::size_t longestLine_;
  std::chrono::milliseconds idle_;
  bool headDelivered_ = false;
  bool stopped_ = false;
};

class QtCallHandle final : public HttpLineTransport::Call {
 public:
  explicit QtCallHandle(QtCall* call) : call_(call) {}
  void abort() override {
    if (call_) call_->stop();
  }

 private:
  QPointer<QtCall> call_;
};

class QtHttpLineTransport final : public HttpLineTransport {
 public:
  std::shared_ptr<Call> send(Request request, std::shared_ptr<Receiver> receiver) override {
    QNetworkRequest qrequest(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    for (const auto& [name, value] : request.headers) qrequest.setRawHeader(bytesOf(name), bytesOf(value));
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setTransferTimeout(static_cast<int>(request.idleTimeout.count()));
    QNetworkReply* reply = manager().sendCustomRequest(qrequest, bytesOf(request.method), bytesOf(request.body));
    return std::make_shared<QtCallHandle>(new QtCall(reply, request, std::move(receiver)));
  }
};

}  // namespace

std::optional<std::string> HttpLineTransport::Head::header(std::string_view name) const {
  const std::string wanted = lowercased(name);
  for (const auto& [key, value] : headers)
    if (lowercased(key) == wanted) return value;
  return std::nullopt;
}

std::shared_ptr<HttpLineTransport> HttpLineTransport::standard() {
  static thread_local auto transport = std::make_shared<QtHttpLineTransport>();
  return transport;
}

}  // namespace brevanto
