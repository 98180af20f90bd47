// Publishing a large video through the YouTube provider (resumable upload, 8 MiB
// pieces) and the X provider (chunked media upload, 4 MiB segments) to the https
// stand-in on 127.0.0.1, beside `curl -T` of the same file to the same stand-in in
// one request: throughput of each, and how far this process's resident memory
// rises during each upload (one piece plus buffers is the aim). The stand-in runs in
// this process and keeps no body larger than 1 MiB (it counts the rest).
//
//   bench_publishing_upload [MIB]   (2048 unless given)
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "config/Settings.h"
#include "foundation/Json.h"
#include "publishing/Loopback.h"
#include "publishing/x/XProvider.h"
#include "publishing/youtube/YouTubeProvider.h"
#include "support/TlsStandIn.h"

#include "ResidentMemory.h"

namespace {

using bench::resetPeak;
using bench::statusKiB;

using brevanto::testing::TlsAnswer;
using brevanto::testing::TlsRequest;

class NoBrowser final : public brevanto::BrowserOpener {
 public:
  bool open(const QUrl&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace brevanto;
  QCoreApplication application(argc, argv);
  const long mib = argc > 1 ? std::stol(argv[1]) : 2048;
  const std::int64_t total = std::int64_t(mib) << 20;

  QTemporaryDir folder;
  Settings settings(std::make_unique<QSettings>(folder.filePath("settings.conf"), QSettings::IniFormat));
  std::int64_t received = 0;
  testing::TlsStandIn standIn(
      [&received, total](const TlsRequest& r) {
        if (r.target.starts_with("/upload/youtube/v3/videos")) {
          TlsAnswer a = TlsAnswer::json("{}");
          a.headers.emplace_back("Location",
                                 "https://127.0.0.1:" + r.header("host").value_or("").substr(10) + "/upload/session");
          return a;
        }
        if (r.target == "/upload/session") {
          received += std::int64_t(r.bodyBytes);
          const std::string range = r.header("content-range").value_or("");
          const std::int64_t last = std::stoll(range.substr(range.find('-') + 1));
          if (last + 1 < total) {
            TlsAnswer a;
            a.status = 308;
            a.headers = {{"Range", "bytes=0-" + std::to_string(last)}};
            return a;
          }
          return TlsAnswer::json(R"({"id": "VID"})");
        }
        if (r.target == "/2/media/upload/initialize") return TlsAnswer::json(R"({"data": {"id": "M1"}})");
        if (r.target == "/2/media/upload/M1/append") {
          received += std::int64_t(r.bodyBytes);
          return TlsAnswer::json("{}");
        }
        if (r.target == "/2/media/upload/M1/finalize") return TlsAnswer::json(R"({"data": {"id": "M1"}})");
        if (r.target == "/2/tweets") return TlsAnswer::json(R"({"data": {"id": "1"}})");
        received += std::int64_t(r.bodyBytes);
        return TlsAnswer::json("{}");
      },
      1u << 20);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(tls);
  for (const char* name : {"youtube.upload", "x.api"})
    settings.set(std::string("publishing.endpoint.") + name, QString::fromStdString(standIn.address("")));
  const std::string ca = folder.filePath("ca.pem").toStdString();
  std::ofstream(ca) << standIn.caCertificatePem();

  // A real video, padded with zeros (sparse) to the size asked for.
  const std::string file = folder.filePath("take.mp4").toStdString();
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=2", "-c:v",
                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                          QString::fromStdString(file)});
  ffmpeg.waitForFinished(-1);
  std::filesystem::resize_file(file, std::uintmax_t(total));

  double loads[3] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &loads[0], &loads[1], &loads[2]) != 3) loads[0] = -1;
    std::fclose(f);
  }
  std::printf("%ld MiB; load average %.1f %.1f %.1f\n", mib, loads[0], loads[1], loads[2]);

  NoBrowser browser;
  SocialPost post;
  post.mediaPath = file;
  post.title = "Bench";
  SocialCredential credential;
  credential.accessToken = "bench-token";
  credential.expiresAt = std::chrono::system_clock::now() + std::chrono::hours(6);
  const auto run = [&](SocialProvider& provider, const char* name) {
    received = 0;
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    try {
      QCoro::waitFor(provider.publish(post, credential, {}, [](double) -> QCoro::Task<void> { co_return; }));
    } catch (const std::exception& e) {
      std::printf("%s: failed: %s\n", name, e.what());
      return 0.0;
    }
    const double seconds = clock.elapsed() / 1000.0;
    const long peak = statusKiB("VmHWM");
    std::printf("%s: %.1f s, %.1f MiB/s (%lld bytes received); memory peak %.1f MiB above the %.1f MiB before\n", name,
                seconds, mib / seconds, static_cast<long long>(received), (peak - before) / 1024.0, before / 1024.0);
    return mib / seconds;
  };
  YouTubeProvider youtube(PublishingContext{settings, browser});
  XProvider x(PublishingContext{settings, browser});
  const double youtubeRate = run(youtube, "YouTube provider");
  const double xRate = run(x, "X provider");

  // The whole file as one request through the same road, streamed from the file:
  // what Qt's own client costs beside curl, without the pieces.
  double roadRate = 0;
  {
    received = 0;
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    SocialRequest whole;
    whole.method = "PUT";
    whole.url = QUrl(QString::fromStdString(standIn.address("/whole")));
    try {
      QCoro::waitFor(sendSocialUpload(whole, file));
      const double seconds = clock.elapsed() / 1000.0;
      roadRate = mib / seconds;
      std::printf("one streamed request (sendSocialUpload): %.1f s, %.1f MiB/s; memory peak %.1f MiB above\n", seconds,
                  roadRate, (statusKiB("VmHWM") - before) / 1024.0);
    } catch (const std::exception& e) {
      std::printf("one streamed request: failed: %s\n", e.what());
    }
  }

  received = 0;
  QElapsedTimer clock;
  clock.start();
  QProcess curl;
  curl.start("curl", {"-sS", "--cacert", QString::fromStdString(ca), "-o", "/dev/null", "-w", "%{http_code}", "-T",
                      QString::fromStdString(file), QString::fromStdString(standIn.address("/curl"))});
  while (!curl.waitForFinished(50)) QCoreApplication::processEvents();
  const double seconds = clock.elapsed() / 1000.0;
  const double curlRate = mib / seconds;
  std::printf("curl -T (one request): %.1f s, %.1f MiB/s, HTTP %s\n", seconds, curlRate,
              curl.readAllStandardOutput().constData());
  std::printf("ratio to curl: YouTube %.2f, X %.2f, one streamed request %.2f\n", youtubeRate / curlRate,
              xRate / curlRate, roadRate / curlRate);
  return 0;
}
