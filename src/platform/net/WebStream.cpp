#include "platform/net/WebStream.h"

#include <functional>
#include <optional>
#include <stop_token>

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include "platform/net/WebParts.h"

namespace brevanto {

namespace {

using namespace web_parts;

// What the network layer holds of an answer before it is read: it takes no more
// from the connection until this is read.
constexpr qint64 kReadBuffer = 1024 * 1024;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Lives until its request ends or is stopped, then deletes itself.
class StreamCall final : public QObject {
 public:
  StreamCall(const WebRequest& request, std::shared_ptr<WebStream::Receiver> receiver)
      : receiver_(std::move(receiver)),
        limit_(request.largestAnswer),
        follows_(request.redirects != WebRequest::Redirects::answer) {
    if (!mayGoTo(request.url, request.reach)) {
      QMetaObject::invokeMethod(
          this, [this] { fail(WebFailure::refusedAddress); }, Qt::QueuedConnection);
      return;
    }
    reply_ = sendQt(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { deliverHead(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { read(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
    if (request.stop.stop_possible())
      onStop_.emplace(request.stop, [this] {
        QMetaObject::invokeMethod(
            this, [this] { fail(WebFailure::stopped); }, Qt::QueuedConnection);
      });
    if (request.wholeTimeout.count() > 0) {
      whole_.setSingleShot(true);
      connect(&whole_, &QTimer::timeout, this, [this] { fail(WebFailure::tookTooLong); });
      whole_.start(request.wholeTimeout);
    }
  }
  ~StreamCall() override {
    if (reply_) {
      reply_->disconnect(this);
      reply_->abort();
      reply_->deleteLater();
    }
  }

  // Lets the receiver go at once (it hears nothing more) and closes the reply from
  // the event loop: closing it inside one of its own signals confuses Qt.
  void stop() {
    const auto receiver = std::move(receiver_);  // released as this returns
    receiver_.reset();
    if (stopped_) return;
    stopped_ = true;
    whole_.stop();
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
  void fail(WebFailure failure) {
    if (!receiver_) return;
    const auto receiver = receiver_;
    stop();
    receiver->end(failure);
  }

  // `ended`: the reply is finished, so a redirect's head is the answer after all.
  void deliverHead(bool ended = false) {
    if (headDelivered_ || !receiver_ || !reply_ || stoppedRedirect(*reply_) == RedirectStep::refuse) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    // A redirect that is to be followed is no answer: the one it leads to is.
    if (!ended && follows_ && isRedirect(status.toInt()) && reply_->hasRawHeader("Location")) return;
    headDelivered_ = true;
    // Set once the answer has begun: the network layer takes no earlier setting.
    reply_->setReadBufferSize(kReadBuffer);
    WebStream::Head head;
    head.status = status.toInt();
    for (const auto& [name, value] : reply_->rawHeaderPairs()) head.headers.emplace_back(name, value);
    const auto receiver = receiver_;
    if (!receiver->head(head)) stop();
  }

  void read(bool ended = false) {
    deliverHead(ended);
    if (!receiver_ || !headDelivered_ || !reply_ || !reply_->isOpen()) return;
    const QByteArray bytes = reply_->readAll();
    if (bytes.isEmpty()) return;
    received_ += bytes.size();
    if (received_ > limit_) {
      fail(WebFailure::tooLarge);
      return;
    }
    const auto receiver = receiver_;  // the receiver may stop this call from its data
    if (!receiver->data(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) stop();
  }

  void finished() {
    if (!receiver_) return;
    // A redirect not followed ends it as its rule says, not as an abort.
    if (const auto stopped = stoppedRedirect(*reply_)) {
      if (*stopped == RedirectStep::refuse) {
        fail(WebFailure::insecureRedirect);
        return;
      }
      deliverHead(true);
      if (!receiver_) return;
      const auto receiver = receiver_;
      stop();
      receiver->end(WebFailure::none);
      return;
    }
    read(true);
    if (!receiver_) return;
    const auto error = reply_->error();
    if (error == QNetworkReply::NoError || (headDelivered_ && isStatusError(error))) {
      const auto receiver = receiver_;
      stop();
      receiver->end(WebFailure::none);
      return;
    }
    fail(failureOf(error));
  }

  QPointer<QNetworkReply> reply_;
  std::shared_ptr<WebStream::Receiver> receiver_;
  long long limit_;
  long long received_ = 0;
  QTimer whole_;
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
  bool follows_;
  bool headDelivered_ = false;
  bool stopped_ = false;
};

class StreamHandle final : public WebStream::Call {
 public:
  explicit StreamHandle(StreamCall* call) : call_(call) {}
  void abort() override {
    if (call_) call_->stop();
  }

 private:
  QPointer<StreamCall> call_;
};

}  // namespace

std::shared_ptr<WebStream::Call> WebStream::start(WebRequest request, std::shared_ptr<Receiver> receiver) {
  return std::make_shared<StreamHandle>(new StreamCall(request, std::move(receiver)));
}

}  // namespace brevanto
