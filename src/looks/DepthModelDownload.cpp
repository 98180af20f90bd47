#include "looks/DepthModelDownload.h"

#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

#include "foundation/Error.h"
#include "log/Log.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

std::mutex installing;

std::string megabytes(std::int64_t bytes) { return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6); }

QNetworkRequest requestFor(const QUrl& url, const DepthDownloadOptions& options) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(options.timeoutMs);
  if (!options.extraCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(options.extraCertificates);
    request.setSslConfiguration(ssl);
  }
  return request;
}

// Waits for a reply in a local event loop; throws on a transfer error or a status
// other than 200.
void finish(QNetworkReply& reply, QEventLoop& loop) {
  if (!reply.isFinished()) loop.exec();
  if (reply.error() == QNetworkReply::OperationCanceledError) return;  // our own abort, reported by the caller
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply.error() != QNetworkReply::NoError && status == 0)
    throw Error(fmt::format("The depth model could not be downloaded: {}.", reply.errorString().toStdString()));
  if (status != 200) throw Error(fmt::format("The model hub answered the depth model's request with {}.", status));
}

}  // namespace

QUrl DepthDownloadOptions::address() const {
  QUrl url = hub;
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QString::fromLatin1(kFilePath));
  return url;
}

void installDepthModel(DepthModel& model, const DepthDownloadOptions& options) {
  const QUrl url = options.address();
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    throw Error("The depth model is downloaded over https only; set the model hub to an https address.");
  std::unique_lock lock(installing, std::try_to_lock);
  if (!lock.owns_lock()) throw Error("The depth model is being downloaded already.");
  std::error_code ec;
  fs::create_directories(model.modelsFolder(), ec);
  if (ec) throw Error(fmt::format("The models folder could not be made: {}.", ec.message()));

  QNetworkAccessManager network;
  QEventLoop loop;
  {
    std::unique_ptr<QNetworkReply> head(network.head(requestFor(url, options)));
    QObject::connect(head.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    finish(*head, loop);
    const auto length = head->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > options.sizeLimit)
      throw Error(fmt::format("The depth model on the hub is {}, more than the {} it may take.",
                              megabytes(length.toLongLong()), megabytes(options.sizeLimit)));
  }

  const fs::path partial =
      model.modelsFolder() / ("depth-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".part");
  QFile file(QString::fromStdString(partial.string()));
  if (!file.open(QIODevice::WriteOnly))
    throw Error(fmt::format("The depth model could not be written: {}.", file.errorString().toStdString()));
  auto discard = [&] {
    file.close();
    fs::remove(partial, ec);
  };
  bool tooLarge = false, unwritten = false;
  std::unique_ptr<QNetworkReply> get(network.get(requestFor(url, options)));
  QObject::connect(get.get(), &QNetworkReply::readyRead, [&] {
    const QByteArray bytes = get->readAll();
    if (file.size() + bytes.size() > options.sizeLimit) {
      tooLarge = true;
      get->abort();
      return;
    }
    if (file.write(bytes) != bytes.size()) {
      unwritten = true;
      get->abort();
    }
  });
  QObject::connect(get.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  try {
    finish(*get, loop);
  } catch (...) {
    discard();
    throw;
  }
  if (!tooLarge && !unwritten && get->error() == QNetworkReply::NoError) {
    const QByteArray rest = get->readAll();
    if (file.size() + rest.size() > options.sizeLimit)
      tooLarge = true;
    else if (file.write(rest) != rest.size())
      unwritten = true;
  }
  if (tooLarge) {
    discard();
    throw Error(fmt::format("The depth model is larger than the {} it may take.", megabytes(options.sizeLimit)));
  }
  if (unwritten || !file.flush()) {
    discard();
    throw Error("The depth model could not be written to the models folder.");
  }
  if (get->error() != QNetworkReply::NoError) {
    discard();
    throw Error(fmt::format("The depth model could not be downloaded: {}.", get->errorString().toStdString()));
  }
  file.close();
  if (const auto why = DepthModel::refusal(partial)) {
    fs::remove(partial, ec);
    throw Error(fmt::format("The downloaded depth model cannot be used: {}.", *why));
  }
  fs::rename(partial, model.modelPath(), ec);
  if (ec) {
    fs::remove(partial, ec);
    throw Error(fmt::format("The depth model could not be put in place: {}.", ec.message()));
  }
  model.reset();
  qCInfo(Log::editor, "Depth model installed");
}

bool removeDepthModel(DepthModel& model) {
  std::lock_guard lock(installing);
  std::error_code ec;
  const bool removed = fs::remove(model.modelPath(), ec);
  if (ec) throw Error(fmt::format("The depth model could not be removed: {}.", ec.message()));
  model.reset();
  return removed;
}

DepthModelAccess DepthModelAccess::standard(DepthDownloadOptions options) {
  DepthModelAccess access;
  access.installed = [] {
    const auto model = DepthModel::shared();
    return model && model->isInstalled();
  };
  access.install = [options = std::move(options)] {
    const auto model = DepthModel::shared();
    if (!model) throw Error("This program has no folder for its models.");
    installDepthModel(*model, options);
    model->reset();
  };
  return access;
}

}  // namespace brevanto
