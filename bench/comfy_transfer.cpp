// A flow job's file transfers: a large input uploaded to ComfyUI's upload/image (the
// form read as it is sent, the file's bytes straight from disk) and a large output
// fetched from view (streamed into a file put in place once whole), against the https
// stand-in on 127.0.0.1, beside curl doing the same (`curl -F image=@…` and
// `curl -o …`) in one run: time, throughput and peak resident memory of each. The
// stand-in runs in this process, keeps no body larger than 1 MiB and makes the
// download's bytes as they are taken, so it holds neither file.
//
//   bench_comfy_transfer [UPLOAD_MIB] [DOWNLOAD_MIB]   (2048 and 1024 unless given)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "generate/ComfyServer.h"
#include "support/TlsStandIn.h"

#include "ResidentMemory.h"

namespace {

using bench::resetPeak;
using bench::statusKiB;
using brevanto::testing::TlsAnswer;
using brevanto::testing::TlsRequest;

// curl's run with its own peak resident size, read from its status while it runs.
struct CurlRun {
  double seconds = 0;
  long peakKiB = 0;
  QByteArray output;
};

CurlRun runCurl(const QStringList& arguments) {
  QElapsedTimer clock;
  clock.start();
  QProcess curl;
  curl.start("curl", arguments);
  CurlRun run;
  const std::string status = "/proc/" + std::to_string(curl.processId()) + "/status";
  while (!curl.waitForFinished(50)) {
    QCoreApplication::processEvents();
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) run.peakKiB = std::max(run.peakKiB, std::stol(line.substr(6)));
  }
  run.seconds = clock.elapsed() / 1000.0;
  run.output = curl.readAllStandardOutput();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brevanto;
  QCoreApplication application(argc, argv);
  const long upMiB = argc > 1 ? std::stol(argv[1]) : 2048;
  const long downMiB = argc > 2 ? std::stol(argv[2]) : 1024;
  const long long downBytes = static_cast<long long>(downMiB) << 20;

  QTemporaryDir folder;
  // The upload's spool goes where the bench's files go, not into a shared /tmp.
  qputenv("TMPDIR", folder.path().toUtf8());
  long long received = 0;
  testing::TlsStandIn standIn(
      [&received, downBytes](const TlsRequest& r) {
        if (r.target.starts_with("/upload/image") || r.target.starts_with("/curl-upload")) {
          received = static_cast<long long>(r.bodyBytes);
          return TlsAnswer::json(R"({"name": "take.mp4", "subfolder": "", "type": "input"})");
        }
        if (r.target.starts_with("/view")) {
          TlsAnswer a;
          a.headers = {{"Content-Type", "application/octet-stream"}};
          a.fillerBytes = downBytes;
          return a;
        }
        return TlsAnswer::json("{}", 404);
      },
      1u << 20);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(standIn.caCertificatePem())));
  QSslConfiguration::setDefaultConfiguration(tls);
  const std::string ca = folder.filePath("ca.pem").toStdString();
  std::ofstream(ca) << standIn.caCertificatePem();

  // A sparse input of the size asked for: reading it costs no disk.
  const std::string input = folder.filePath("take.mp4").toStdString();
  std::ofstream(input).close();
  std::filesystem::resize_file(input, std::uintmax_t(upMiB) << 20);

  double loads[3] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &loads[0], &loads[1], &loads[2]) != 3) loads[0] = -1;
    std::fclose(f);
  }
  std::printf("upload %ld MiB, download %ld MiB; load average %.1f %.1f %.1f\n", upMiB, downMiB, loads[0], loads[1],
              loads[2]);

  const ComfyServer server{QUrl(QString::fromStdString(standIn.address(""))), std::nullopt, "Bench"};
  const auto timed = [](const char* name, long mib, auto work) {
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    try {
      work();
    } catch (const std::exception& e) {
      std::printf("%s: failed: %s\n", name, e.what());
      return 0.0;
    }
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("%s: %.1f s, %.1f MiB/s; memory peak %.1f MiB above the %.1f MiB before\n", name, seconds,
                mib / seconds, (statusKiB("VmHWM") - before) / 1024.0, before / 1024.0);
    return seconds;
  };

  const double upload = timed("ComfyServer upload", upMiB, [&] {
    const std::string name = QCoro::waitFor(server.upload(input));
    if (received < (static_cast<long long>(upMiB) << 20)) throw std::runtime_error("the stand-in got less");
    (void)name;
  });
  const std::string output = folder.filePath("out.bin").toStdString();
  const double download = timed("ComfyServer download", downMiB, [&] {
    QCoro::waitFor(server.download({"out.bin", "", "output"}, output));
    if (std::filesystem::file_size(output) != std::uintmax_t(downBytes)) throw std::runtime_error("a short file");
  });
  std::filesystem::remove(output);

  const CurlRun curlUp = runCurl({"-sS", "--cacert", QString::fromStdString(ca), "-o", "/dev/null", "-w",
                                  "%{http_code}", "-F", "image=@" + QString::fromStdString(input), "-F",
                                  "overwrite=true", QString::fromStdString(standIn.address("/curl-upload"))});
  std::printf("curl -F upload: %.1f s, %.1f MiB/s, HTTP %s; its peak resident memory %.1f MiB\n", curlUp.seconds,
              upMiB / curlUp.seconds, curlUp.output.constData(), curlUp.peakKiB / 1024.0);
  const CurlRun curlDown =
      runCurl({"-sS", "--cacert", QString::fromStdString(ca), "-o", QString::fromStdString(output), "-w",
               "%{http_code}", QString::fromStdString(standIn.address("/view?filename=out.bin&type=output"))});
  std::printf("curl -o download: %.1f s, %.1f MiB/s, HTTP %s; its peak resident memory %.1f MiB\n", curlDown.seconds,
              downMiB / curlDown.seconds, curlDown.output.constData(), curlDown.peakKiB / 1024.0);
  std::filesystem::remove(output);
  if (upload > 0 && download > 0)
    std::printf("time against curl: upload %.2f×, download %.2f×\n", upload / curlUp.seconds,
                download / curlDown.seconds);
  return 0;
}
