#pragma once
// What the publishing tests share: settings and a keyring of their own, the https
// stand-in with every platform address pointed at it (a request anywhere else
// fails), the authority of its certificate trusted for the test's run, and a
// browser that follows the authorize page's redirect back to the loopback listener.

#include <functional>
#include <memory>
#include <mutex>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "publishing/Loopback.h"
#include "publishing/SocialProvider.h"
#include "support/FakeKeyring.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/TlsStandIn.h"

namespace brevanto::testing {

// Opens the authorize address on the stand-in and follows its redirect to the
// loopback listener, as the person's browser would once they allowed the sign-in.
class FollowingBrowser final : public BrowserOpener {
 public:
  bool open(const QUrl& address) override {
    opened.push_back(address);
    if (!follow) return true;
    QNetworkRequest first(address);
    first.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(first);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
      reply->deleteLater();
      const QUrl next(QString::fromUtf8(reply->rawHeader("Location")));
      if (!next.isValid() || next.isEmpty()) return;
      QNetworkReply* back = network.get(QNetworkRequest(next));
      QObject::connect(back, &QNetworkReply::finished, back, [this, back] {
        landedPage = back->readAll().toStdString();
        back->deleteLater();
      });
    });
    return true;
  }
  bool follow = true;
  std::vector<QUrl> opened;
  std::string landedPage;
  QNetworkAccessManager network;
};

class PublishingTest : public ::testing::Test {
 protected:
  using Handler = std::function<TlsAnswer(const TlsRequest&)>;

  PublishingTest()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()),
                                             QSettings::IniFormat)),
        secrets(std::make_unique<FakeKeyring>(keyring), settings),
        standIn([this](const TlsRequest& r) {
          std::lock_guard lock(mutex);
          return handler ? handler(r) : TlsAnswer::json(R"({"error": {"message": "no route"}})", 404);
        }) {
    trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = trusted;
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(tls);
    for (const char* name : {"google.token", "google.authorize", "youtube.api", "youtube.upload", "youtube.analytics",
                             "youtube.web", "x.api", "x.web", "x.authorize", "bluesky.entry", "bluesky.video",
                             "bluesky.web", "meta.graph", "meta.web", "meta.upload", "vimeo.api"})
      settings.set(std::string(publishing_settings::endpointPrefix) + name,
                   QString::fromStdString(standIn.address("")));
  }
  ~PublishingTest() override { QSslConfiguration::setDefaultConfiguration(trusted); }

  void route(Handler h) {
    std::lock_guard lock(mutex);
    handler = std::move(h);
  }
  PublishingContext context() {
    return PublishingContext{settings, browser,
                             [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
                               slept.push_back(pause);
                               co_return;
                             },
                             [this] { return now; }, &secrets};
  }
  // A real video of `size` ("160x90") and `seconds`, padded with zeros to `bytes`.
  std::filesystem::path video(const char* size, double seconds, std::int64_t bytes, const char* name = "talk.mp4") {
    const auto file = scratch / name;
    runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             std::string("testsrc=size=") + size + ":rate=10:duration=" + std::to_string(seconds), "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file.string()});
    std::filesystem::resize_file(file, std::uintmax_t(bytes));
    return file;
  }
  // The provider's publish run to its end, with the progress it reports kept in `seen`.
  template <class Provider>
  static std::variant<PublishResult, std::string> published(Provider provider, const SocialPost& post,
                                                            const SocialCredential& credential,
                                                            std::vector<double>* seen) {
    return runTask(provider.publish(post, credential, {},
                                    [seen](double f) -> QCoro::Task<void> {
                                      if (seen) seen->push_back(f);
                                      co_return;
                                    }),
                   Waiting::throughout);
  }
  std::vector<TlsRequest> requestsTo(const std::string& prefix) const {
    std::vector<TlsRequest> out;
    for (const auto& r : standIn.requests())
      if (r.target.starts_with(prefix)) out.push_back(r);
    return out;
  }

  ScratchFolder scratch;
  Settings settings;
  Keyring keyring;
  SecretStore secrets;
  std::mutex mutex;
  Handler handler;
  TlsStandIn standIn;
  QSslConfiguration trusted;
  FollowingBrowser browser;
  std::vector<std::chrono::milliseconds> slept;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'767'225'600);  // 2026-01-01
};

// A connection cut without an answer.
inline TlsAnswer droppedAnswer() {
  TlsAnswer a;
  a.drop = true;
  return a;
}

// The query of a request's target as pairs.
inline std::map<std::string, std::string> queryOf(const std::string& target) {
  std::map<std::string, std::string> out;
  const auto q = target.find('?');
  if (q == std::string::npos) return out;
  for (const auto& [k, v] : QUrlQuery(QString::fromStdString(target.substr(q + 1))).queryItems(QUrl::FullyDecoded))
    out[k.toStdString()] = v.toStdString();
  return out;
}
inline std::map<std::string, std::string> formOf(const std::string& body) { return queryOf("?" + body); }

}  // namespace brevanto::testing
