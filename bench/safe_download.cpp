// A large file through the guarded download (the size asked first, https only, the
// body streamed into a temporary file within the limit and renamed whole) from the
// https stand-in on 127.0.0.1, beside `curl` fetching the same file from the same
// stand-in: throughput of each, and how far resident memory rises (this process's
// during the download, curl's own peak). The stand-in runs in this process and makes
// the body as it is read, never holding it.
//
//   bench_safe_download [MB]   (250 unless given; at most the open media limit)
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "platform/net/WebDownload.h"
#include "support/TlsStandIn.h"

#include "ResidentMemory.h"

namespace {

using bench::resetPeak;
using bench::statusKiB;

}  // namespace

int main(int argc, char** argv) {
  using namespace brevanto;
  QCoreApplication application(argc, argv);
  const long long megabytes = argc > 1 ? std::stoll(argv[1]) : 250;
  const long long total = megabytes * 1'000'000;
  constexpr long long kLimit = 250'000'000;
  testing::TlsStandIn standIn([total](const testing::TlsRequest&) {
    testing::TlsAnswer a;
    a.headers = {{"Content-Type", "video/mp4"}};
    a.fillerBytes = total;
    return a;
  });
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(tls);
  QTemporaryDir folder;
  const std::string ca = folder.filePath("ca.pem").toStdString();
  std::ofstream(ca) << standIn.caCertificatePem();
  const std::string link = standIn.address("/file.mp4");

  double loads[3] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &loads[0], &loads[1], &loads[2]) != 3) loads[0] = -1;
    std::fclose(f);
  }
  std::printf("%lld MB; load average %.1f %.1f %.1f\n", megabytes, loads[0], loads[1], loads[2]);

  // The guarded download.
  double ours = 0;
  {
    const std::filesystem::path target = folder.filePath("ours.mp4").toStdString();
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    try {
      QCoro::waitFor(safeDownload(QUrl(QString::fromStdString(link)), target, std::max(kLimit, total)));
    } catch (const std::exception& e) {
      std::printf("safe download: failed: %s\n", e.what());
      return 1;
    }
    const double seconds = clock.elapsed() / 1000.0;
    const long peak = statusKiB("VmHWM");
    ours = megabytes / seconds;
    std::printf(
        "safe download: %.2f s, %.1f MB/s, %lld bytes on disk; memory peak %.1f MiB above the %.1f MiB before\n",
        seconds, ours, static_cast<long long>(std::filesystem::file_size(target)), (peak - before) / 1024.0,
        before / 1024.0);
    std::filesystem::remove(target);
  }

  // curl, the tool a person would use, from the same stand-in.
  {
    const std::string target = folder.filePath("curl.mp4").toStdString();
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start("curl", {"-s", "-S", "--cacert", QString::fromStdString(ca), "-o", QString::fromStdString(target),
                        QString::fromStdString(link)});
    // The stand-in answers on its own thread; this one only waits.
    curl.waitForFinished(-1);
    const double seconds = clock.elapsed() / 1000.0;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    if (curl.exitCode() != 0) {
      std::printf("curl: failed: %s\n", curl.readAllStandardError().constData());
      return 1;
    }
    const double theirs = megabytes / seconds;
    std::printf("curl: %.2f s, %.1f MB/s; its peak resident memory %.1f MiB\n", seconds, theirs,
                children.ru_maxrss / 1024.0);
    std::printf("throughput ratio (safe download / curl): %.2f\n", ours / theirs);
  }
  return 0;
}
