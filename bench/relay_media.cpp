// A large file through the relay's media upload (50 MiB parts above 90 MiB) to the
// relay worker run by miniflare on 127.0.0.1, beside `curl -T` of the same file to
// the same worker in one request: throughput of each, and how far this process's
// peak memory rises during the upload (one part plus buffers is the aim).
//
//   bench_relay_media [MIB]   (1024 unless given)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"

#include "ResidentMemory.h"

namespace {

using bench::statusKiB;

}  // namespace

// Starts the relay worker, points the client's settings at it, writes a test file and sends that
// file first through `RelayMedia` and then through curl. The worker's first output line is JSON
// holding its URL, so nothing can be configured or sent before that line arrives. One key is
// shared by the worker, the secret store and curl's header. Memory is sampled around the first
// upload only.
int main(int argc, char** argv) {
  using namespace brevanto;
  QCoreApplication application(argc, argv);
  const long mib = argc > 1 ? std::stol(argv[1]) : 1024;
  const std::string key = "benchbenchbenchbenchbenchbenchbenchbench";

  QTemporaryDir folder;
  Settings settings(std::make_unique<QSettings>(folder.filePath("settings.conf"), QSettings::IniFormat));
  SecretStore secrets(std::make_unique<MemorySecretBackend>(), settings);

  QProcess worker;
  worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  worker.start("node", {BV_SOURCE_DIR "/tests/support/relay/serve-relay.mjs", QString::fromStdString(key)});
  if (!worker.waitForReadyRead(120000)) {
    std::fprintf(stderr, "The relay worker did not start.\n");
    return 1;
  }
  const Json started = Json::parse(worker.readLine().toStdString());
  const QString url = QString::fromStdString(started["url"].get<std::string>());
  settings.set(RelayClient::kURLKey, url);
  secrets.set(key, secret_keys::relayKey);

  const std::string file = folder.filePath("take.mov").toStdString();
  {
    // A 1 MiB block from a fixed seed, repeated `mib` times, so every run sends the same bytes.
    // The block's size is a multiple of 8, so the last copy ends exactly at its end.
    std::string block(1 << 20, '\0');
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < block.size(); i += 8) {
      const auto v = random();
      std::memcpy(block.data() + i, &v, 8);
    }
    // The stream closes with this block, so the file is complete on disk before the upload opens
    // it.
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  double loads[3] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    // A line that doesn't parse shows as -1; a file that can't be opened leaves zeros.
    if (std::fscanf(f, "%lf %lf %lf", &loads[0], &loads[1], &loads[2]) != 3) loads[0] = -1;
    std::fclose(f);
  }
  std::printf("%ld MiB; load average %.1f %.1f %.1f\n", mib, loads[0], loads[1], loads[2]);

  RelayMedia media(settings, secrets);
  const long before = statusKiB("VmRSS");
  QElapsedTimer clock;
  clock.start();
  // `waitFor` runs an event loop until the upload finishes, which is why `main` needs no `exec`.
  std::string name = QCoro::waitFor(media.upload(file, "video/quicktime"));
  const double ours = clock.elapsed() / 1000.0;
  // VmHWM is the process's highest resident size, so a peak in mid-upload shows even after its
  // memory is freed.
  const long peak = statusKiB("VmHWM");
  std::printf("relay media upload: %.1f s, %.1f MiB/s; peak memory %.1f MiB above the %.1f MiB before\n", ours,
              mib / ours, (peak - before) / 1024.0, before / 1024.0);

  clock.restart();
  QProcess curl;
  // The path is joined straight to `url`, so the worker's URL has to end with a slash.
  curl.start("curl", {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "-T", QString::fromStdString(file), "-H",
                      QString::fromStdString("Authorization: Bearer " + key), url + "media/curl-copy.mov"});
  // -1 waits without a limit; the default of 30 seconds could cut a large upload short.
  curl.waitForFinished(-1);
  const double theirs = clock.elapsed() / 1000.0;
  std::printf("curl -T (one request): %.1f s, %.1f MiB/s, HTTP %s\n", theirs, mib / theirs,
              curl.readAllStandardOutput().constData());
  // Closes the worker's standard input and allows it ten seconds to exit; the `QProcess`
  // destructor kills it if it is still running.
  worker.closeWriteChannel();
  worker.waitForFinished(10000);
  return 0;
}
