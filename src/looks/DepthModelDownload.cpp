/*
 * Fetches a network file over https, checks that it loads and moves it over the installed one, all
 * in one coroutine that ends early by throwing Error. A process-wide flag turns away a second
 * install while one runs, and a mutex keeps the final rename and a removal apart. Once the file on
 * disk has changed, the model object is reset. DepthModelAccess offers the same install for the
 * shared model through two callables.
 */
#include "looks/DepthModelDownload.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include "foundation/Error.h"
#include "log/Log.h"
#include "platform/net/WebDownload.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Set by exchange at the start of an install and cleared by Done, so it spans the whole transfer
// and check, while the mutex covers only the file change.
std::atomic<bool> installing = false;
// Held while the model's file is put in place or removed.
std::mutex placing;

std::string megabytes(std::int64_t bytes) { return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6); }

}  // namespace

QUrl DepthDownloadOptions::address() const {
  QUrl url = hub;
  // Trailing slashes go because kFilePath starts with one: a hub path of /mirror/ becomes /mirror
  // before the file's path is added.
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QString::fromLatin1(kFilePath));
  return url;
}

QCoro::Task<> installDepthModel(DepthModel& model, DepthDownloadOptions options) {
  const QUrl url = options.address();
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    throw Error("The depth model is downloaded over https only; set the model hub to an https address.");
  if (installing.exchange(true)) throw Error("The depth model is being downloaded already.");
  // Clears the flag however the coroutine ends, by return or by throw. It is made only after the
  // exchange succeeded, so a refused second call leaves the first one's flag set.
  const struct Done {
    ~Done() { installing = false; }
  } done;
  std::error_code ec;
  fs::create_directories(model.modelsFolder(), ec);
  if (ec) throw Error(fmt::format("The models folder could not be made: {}.", ec.message()));

  // Downloaded beside the model under a name of its own, so the installed one stays
  // until the new one is checked.
  const fs::path partial = model.modelsFolder() / "depth-download.onnx";
  DownloadOptions download;
  download.authorities = options.extraCertificates;
  download.idleTimeout = std::chrono::milliseconds(options.timeoutMs);
  try {
    co_await downloadFile(url, partial, options.sizeLimit, std::move(download));
  } catch (const DownloadFailure& failure) {
    // Nothing here removes the partial file after a failed transfer, which lets the next install
    // resume it.
    switch (failure.which()) {
      case DownloadFailure::Case::notHTTPS:
        throw Error("The depth model is downloaded over https only; set the model hub to an https address.");
      case DownloadFailure::Case::tooLarge:
        if (failure.announced())
          throw Error(fmt::format("The depth model on the hub is {}, more than the {} it may take.",
                                  megabytes(failure.size()), megabytes(options.sizeLimit)));
        throw Error(fmt::format("The depth model is larger than the {} it may take.", megabytes(options.sizeLimit)));
      case DownloadFailure::Case::status:
        throw Error(fmt::format("The model hub answered the depth model's request with {}.", failure.code()));
      case DownloadFailure::Case::cannotWrite:
        throw Error("The depth model could not be written to the models folder.");
      default:
        throw Error(fmt::format("The depth model could not be downloaded: {}", failure.what()));
    }
  }
  // Loading the network to check it takes a while: away from this thread.
  QFuture<std::optional<std::string>> checking = QtConcurrent::run([partial] { return DepthModel::refusal(partial); });
  // Awaited through a void view of the same future, which leaves the result in place for
  // takeResult to move out.
  co_await QFuture<void>(checking);
  if (const auto why = checking.takeResult()) {
    fs::remove(partial, ec);
    throw Error(fmt::format("The downloaded depth model cannot be used: {}.", *why));
  }
  {
    std::lock_guard lock(placing);
    fs::rename(partial, model.modelPath(), ec);
  }
  if (ec) {
    fs::remove(partial, ec);
    throw Error(fmt::format("The depth model could not be put in place: {}.", ec.message()));
  }
  model.reset();
  qCInfo(Log::editor, "Depth model installed");
}

bool removeDepthModel(DepthModel& model) {
  std::lock_guard lock(placing);
  std::error_code ec;
  // A missing file gives false and no error code, so only a real failure throws.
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
  access.install = [options = std::move(options)]() -> QCoro::Task<> {
    const auto model = DepthModel::shared();
    if (!model) throw Error("This program has no folder for its models.");
    co_await installDepthModel(*model, options);
    model->reset();
  };
  return access;
}

}  // namespace brevanto
