// A large file through the program's one downloader (the size asked first, https
// only, the body streamed into a staged file within the limit and renamed whole)
// from the https stand-in on 127.0.0.1, beside `curl` fetching the same file from
// the same stand-in: throughput of each and their ratio, the CPU each took, and how
// far resident memory rises (this process's during the download, curl's own peak).
// The stand-in runs in this process and makes the body as it is read, never holding
// it; its own CPU is this process's CPU while curl downloads, so the downloader's
// share is told with it taken off. Each round runs both sides, the one that goes
// first taking turns so that neither always meets the machine as the other left
// it, and the median ratio of the rounds is the result. Last, the downloader once
// more with each take held up as a disk slower than the network would hold it: its
// memory rise, which must not grow with the file. Freed memory goes back to the
// system before each measure, so that one starts where the last left off. Then a
// hostile service's 100 MB answer of no stated length to a plain request through
// the one request layer, stopped at its default cap: the memory rise, which must
// stay under the cap plus 64 MB.
//
//   bench_safe_download [MiB] [rounds]   (1024 MiB unless given or
//                                         BV_BENCH_DOWNLOAD_MIB says, for a smaller
//                                         smoke run; 3 rounds unless given)
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "support/TlsStandIn.h"

#include "ResidentMemory.h"

namespace {

using bench::resetPeak;
using bench::statusKiB;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// User and system CPU seconds of this process, or of its waited-for children.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brevanto;
  QCoreApplication application(argc, argv);
  const char* asked = std::getenv("BV_BENCH_DOWNLOAD_MIB");
  const long long megabytes = argc > 1 ? std::stoll(argv[1]) : asked && *asked ? std::stoll(asked) : 1024;
  const long long total = megabytes << 20;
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
  std::printf("%lld MiB; load average %.1f %.1f %.1f\n", megabytes, loads[0], loads[1], loads[2]);

  const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 3;
  // The one downloader: MiB/s, or 0 when it failed.
  const auto ours = [&]() -> double {
    const std::filesystem::path target = folder.filePath("ours.mp4").toStdString();
    malloc_trim(0);
    resetPeak();
    const long before = statusKiB("VmRSS");
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    try {
      QCoro::waitFor(safeDownload(QUrl(QString::fromStdString(link)), target, std::max(kLimit, total)));
    } catch (const std::exception& e) {
      std::printf("safe download: failed: %s\n", e.what());
      return 0;
    }
    const double took = clock.elapsed() / 1000.0;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long peak = statusKiB("VmHWM");
    std::printf(
        "  downloader: %.2f s, %.1f MiB/s, CPU %.2f s (the stand-in's among it), %lld bytes on disk; memory peak "
        "%.1f MiB above the %.1f MiB before\n",
        took, megabytes / took, cpu, static_cast<long long>(std::filesystem::file_size(target)),
        (peak - before) / 1024.0, before / 1024.0);
    std::filesystem::remove(target);
    return megabytes / took;
  };
  // curl, the tool a person would use, from the same stand-in.
  double curlCpuBefore = 0;
  const auto theirs = [&]() -> double {
    const std::string target = folder.filePath("curl.mp4").toStdString();
    QProcess curl;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    curl.start("curl", {"-s", "-S", "--cacert", QString::fromStdString(ca), "-o", QString::fromStdString(target),
                        QString::fromStdString(link)});
    // The stand-in answers on its own thread; this one only waits, reading curl's own
    // high-water mark as it goes. (The children's peak that getrusage tells counts
    // the copy of this process a child is before it becomes curl, and so this
    // process's own memory.)
    const std::string status = "/proc/" + std::to_string(curl.processId()) + "/status";
    long curlPeakKiB = 0;
    while (!curl.waitForFinished(10)) {
      std::ifstream in(status);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) curlPeakKiB = std::max(curlPeakKiB, std::stol(line.substr(6)));
    }
    const double took = clock.elapsed() / 1000.0;
    const double standInCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double curlCpu = cpuSeconds(RUSAGE_CHILDREN) - curlCpuBefore;
    curlCpuBefore += curlCpu;
    if (curl.exitCode() != 0) {
      std::printf("curl: failed: %s\n", curl.readAllStandardError().constData());
      return 0;
    }
    std::printf(
        "  curl: %.2f s, %.1f MiB/s, CPU %.2f s (the stand-in's %.2f s besides); peak resident memory %.1f MiB\n", took,
        megabytes / took, curlCpu, standInCpu, curlPeakKiB / 1024.0);
    std::filesystem::remove(target);
    return megabytes / took;
  };
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    const bool curlFirst = round % 2 == 1;
    std::printf("round %d (%s first)\n", round + 1, curlFirst ? "curl" : "downloader");
    double a = 0, b = 0;
    if (curlFirst) {
      b = theirs();
      a = ours();
    } else {
      a = ours();
      b = theirs();
    }
    if (a <= 0 || b <= 0) return 1;
    ratios.push_back(a / b);
    std::printf("  throughput ratio (downloader / curl): %.2f\n", a / b);
  }
  // Each take waits as long as writing it at 100 MiB/s would.
  {
    const std::filesystem::path target = folder.filePath("behind.mp4").toStdString();
    DownloadOptions behind;
    long long told = 0;
    behind.progress = [&told](long long received, long long) {
      QThread::usleep(static_cast<unsigned long>((received - told) * 1'000'000 / (100LL << 20)));
      told = received;
    };
    malloc_trim(0);
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    try {
      QCoro::waitFor(downloadFile(QUrl(QString::fromStdString(link)), target, std::max(kLimit, total), behind));
    } catch (const std::exception& e) {
      std::printf("falling behind: failed: %s\n", e.what());
      return 1;
    }
    std::printf("falling behind (taken at 100 MiB/s): %.2f s; memory peak %.1f MiB above the %.1f MiB before\n",
                clock.elapsed() / 1000.0, (statusKiB("VmHWM") - before) / 1024.0, before / 1024.0);
    std::filesystem::remove(target);
  }
  // A hostile service's answer of 100 MB to a plain request, with no length in its
  // head, read with the request layer's default cap: stopped there, with the memory
  // rise under the cap plus 64 MB.
  {
    testing::TlsStandIn hostile([](const testing::TlsRequest&) {
      testing::TlsAnswer a;
      a.headers = {{"Content-Type", "application/json"}};
      a.fillerBytes = 100'000'000;
      a.noLength = true;  // no length to refuse it by: read until the cap
      return a;
    });
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(hostile.caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(trusting);
    malloc_trim(0);
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    WebRequest plain;
    plain.url = QUrl(QString::fromStdString(hostile.address("/answer.json")));
    const WebAnswer answer = QCoro::waitFor(sendWebRequest(plain));
    std::printf(
        "a hostile 100 MB answer, cap %.0f MB: %s after %.2f s, %d bytes kept; memory peak %.1f MB above the "
        "%.1f MB before\n",
        kLargestAnswer / 1e6, answer.tooLarge ? "stopped at the cap" : "NOT stopped", clock.elapsed() / 1000.0,
        static_cast<int>(answer.body.size()), (statusKiB("VmHWM") - before) * 1024 / 1e6, before * 1024 / 1e6);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median throughput ratio (downloader / curl) of %d rounds: %.2f\n", rounds, ratios[ratios.size() / 2]);
  return 0;
}
