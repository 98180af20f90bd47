// Publishing a large video through the YouTube provider (resumable upload, 8 MiB
// pieces), the X provider (chunked media upload, 4 MiB segments), the Bluesky
// provider (the whole file streamed to the video service), the Mastodon provider
// (a multipart body file copied in 4 MiB pieces, then streamed) and the Vimeo
// provider (tus, 32 MiB chunks) to the https stand-in on 127.0.0.1, beside `curl -T`
// of the same file to the same stand-in in one request: throughput of each, and how
// far this process's resident memory rises during each upload (one piece plus
// buffers is the aim) beside curl's own peak. The stand-in runs in this process, on a
// thread of its own, keeps no body larger than 1 MiB (it counts the rest) and keeps
// each connection open for the next request, as a platform's server does between
// the pieces of an upload.
//
//   bench_publishing_upload [MIB]   (2048 unless given)
#include <algorithm>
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
#include "publishing/bluesky/BlueskyProvider.h"
#include "publishing/mastodon/MastodonProvider.h"
#include "publishing/vimeo/VimeoProvider.h"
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
        const std::string self = "https://127.0.0.1:" + r.header("host").value_or("").substr(10);
        if (r.target.starts_with("/pds/xrpc/com.atproto.server.getServiceAuth"))
          return TlsAnswer::json(R"({"token": "service"})");
        if (r.target.starts_with("/xrpc/app.bsky.video.uploadVideo")) {
          received += std::int64_t(r.bodyBytes);
          return TlsAnswer::json(R"({"jobId": "job"})");
        }
        if (r.target.starts_with("/xrpc/app.bsky.video.getJobStatus"))
          return TlsAnswer::json(R"({"jobStatus": {"state": "JOB_STATE_COMPLETED", "blob": {"ref": {"$link": "b"}}}})");
        if (r.target == "/pds/xrpc/com.atproto.repo.createRecord")
          return TlsAnswer::json(R"({"uri": "at://did:plc:bench/app.bsky.feed.post/1"})");
        if (r.target == "/api/v2/instance") return TlsAnswer::json("{}");
        if (r.target == "/api/v2/media") {
          received += std::int64_t(r.bodyBytes);
          return TlsAnswer::json(R"({"id": "M1", "url": "https://files.example/v.mp4"})");
        }
        if (r.target == "/api/v1/statuses") return TlsAnswer::json(R"({"id": "1", "url": "https://example/1"})");
        if (r.target == "/me/videos")
          return TlsAnswer::json(
              R"({"uri": "/videos/1", "link": "https://vimeo.example/1", "upload": {"upload_link": ")" + self +
              R"(/tus"}})");
        if (r.target == "/tus") {
          received += std::int64_t(r.bodyBytes);
          TlsAnswer a;
          a.status = 204;
          a.headers = {{"Upload-Offset", std::to_string(std::stoll(r.header("upload-offset").value_or("0")) +
                                                        std::int64_t(r.bodyBytes))}};
          return a;
        }
        received += std::int64_t(r.bodyBytes);
        return TlsAnswer::json("{}");
      },
      1u << 20);
  // A service keeps the connection between the pieces of an upload, as curl's one
  // request needs only one.
  standIn.keepConnectionsOpen();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(tls);
  for (const char* name : {"youtube.upload", "x.api", "bluesky.entry", "bluesky.video", "bluesky.web", "vimeo.api"})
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
  BlueskyProvider bluesky(PublishingContext{settings, browser});
  credential.extra = {{"did", "did:plc:bench"}, {"pds", standIn.address("/pds")}, {"handle", "bench.bsky.social"}};
  post.id = "BENCH-POST";
  const double blueskyRate = run(bluesky, "Bluesky provider");
  MastodonProvider mastodon(PublishingContext{settings, browser});
  credential.extra = {{"server", standIn.address("")}};
  const double mastodonRate = run(mastodon, "Mastodon provider");
  VimeoProvider vimeo(PublishingContext{settings, browser});
  credential.extra.clear();
  const double vimeoRate = run(vimeo, "Vimeo provider");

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
  // curl's own peak resident size, read from its status while it runs.
  long curlPeak = 0;
  const std::string curlStatus = "/proc/" + std::to_string(curl.processId()) + "/status";
  while (!curl.waitForFinished(50)) {
    QCoreApplication::processEvents();
    std::ifstream status(curlStatus);
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) curlPeak = std::max(curlPeak, std::stol(line.substr(6)));
  }
  const double seconds = clock.elapsed() / 1000.0;
  const double curlRate = mib / seconds;
  std::printf("curl -T (one request): %.1f s, %.1f MiB/s, HTTP %s; its peak resident memory %.1f MiB\n", seconds,
              curlRate, curl.readAllStandardOutput().constData(), curlPeak / 1024.0);
  std::printf(
      "ratio to curl: YouTube %.2f, X %.2f, Bluesky %.2f, Mastodon %.2f, Vimeo %.2f, one streamed request %.2f\n",
      youtubeRate / curlRate, xRate / curlRate, blueskyRate / curlRate, mastodonRate / curlRate, vimeoRate / curlRate,
      roadRate / curlRate);
  return 0;
}
