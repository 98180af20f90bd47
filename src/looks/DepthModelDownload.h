#pragma once
// Thread: main (any with an event loop): the install is awaited, the transfer on
// the thread's event loop and the check of the file on a worker, so nothing waits
// blocked. One install runs at a time in the process.
//
// Installs the depth network from the model hub through the program's downloader:
// https only (redirects to another scheme are refused), the size asked first and
// held to a limit while the file arrives, a broken transfer resumed by the next
// install, the file checked to load with the model's shapes, and moved over the
// installed one by rename, so the old model stays until the new one is complete.

#include <cstdint>
#include <functional>
#include <string>

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include "looks/DepthModel.h"

namespace brevanto {

struct DepthDownloadOptions {
  // The hub that serves the network, and the file's path on it.
  static constexpr const char* kDefaultHub = "https://huggingface.co";
  static constexpr const char* kFilePath = "/onnx-community/depth-anything-v2-small/resolve/main/onnx/model.onnx";
  static constexpr std::int64_t kDefaultSizeLimit = 200'000'000;
  // The setting that names another hub (a mirror); callers read it and pass it in.
  static constexpr const char* kHubSetting = "depthModel.hubURL";

  QUrl hub{QString::fromLatin1(kDefaultHub)};
  std::int64_t sizeLimit = kDefaultSizeLimit;
  int timeoutMs = 60'000;
  // Certificates trusted beside the system's (a test server's own).
  QList<QSslCertificate> extraCertificates;

  QUrl address() const;
};

// Downloads and installs the network into the model's folder. Throws brevanto::Error
// with one sentence on any failure; the installed model is then unchanged.
QCoro::Task<> installDepthModel(DepthModel& model, DepthDownloadOptions options);

// Whether the depth model is in place, and its install (awaited on the main thread;
// throws Error with a sentence). The standard one is the program's shared model from
// `options`' hub.
struct DepthModelAccess {
  std::function<bool()> installed;
  std::function<QCoro::Task<>()> install;
  static DepthModelAccess standard(DepthDownloadOptions options = {});
};
// Removes the installed network; false when none was installed.
bool removeDepthModel(DepthModel& model);

}  // namespace brevanto
