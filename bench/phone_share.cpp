// A file shared from the phone side to this computer over the loopback link (QUIC,
// 512 KiB chunks in signed binary frames, up to 8 in flight, each read ahead on the
// phone's reading threads straight into its frame, digested and signed there; on this
// computer each chunk's digest and header signature taken on two threads as its frame
// arrives and checked once what was read is acknowledged, the receiver's writer
// writing each and taking the file's SHA-256 side by side as they come) beside curl
// uploading (PUT) the same file
// over HTTP to a Python receiver on 127.0.0.1 that writes it to disk: seconds, MB/s and
// processor seconds of each side by side. Then the digest of a whole file (what the
// phone takes of a file it queues) of 4 GiB beside sha256sum on the same file. The
// files are generated in a scratch folder under /tmp and removed at the end.
//
//   bench_phone_share [SHARE_MIB] [DIGEST_MIB]   (1024 and 4096 unless given)
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "config/SecretBackend.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "link/LinkStore.h"
#include "link/QuicLink.h"
#include "link/RemoteClient.h"
#include "link/RemoteHost.h"
#include "link/RemoteLink.h"
#include "link/ShareLimits.h"
#include "link/ShareOutbox.h"
#include "link/ShareReceiver.h"

namespace {

using namespace brevanto;
namespace fs = std::filesystem;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double cpu(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void generate(const fs::path& path, long mib) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 bits(164);
  std::vector<std::uint64_t> block(1 << 17);
  for (long i = 0; i < mib; ++i) {
    for (auto& word : block) word = bits();
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
  }
}

void row(const char* what, double wall, double processor, long mib) {
  std::printf("%-34s %8.2f s %9.1f MB/s %8.2f s CPU\n", what, wall, double(mib) * 1.048576 / wall, processor);
}

// A receiver for curl: each POST's body written to a file, 1 MiB at a time.
constexpr const char* kSink = R"(
import http.server, sys
class Sink(http.server.BaseHTTPRequestHandler):
    def do_PUT(self):
        left = int(self.headers['Content-Length'])
        with open(sys.argv[2], 'wb') as out:
            while left > 0:
                piece = self.rfile.read(min(left, 1 << 20))
                if not piece: break
                out.write(piece); left -= len(piece)
        self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers()
    def log_message(self, *a): pass
server = http.server.HTTPServer(('127.0.0.1', 0), Sink)
print(server.server_address[1], flush=True)
server.handle_request()
)";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const long shareMiB = argc > 1 ? std::stol(argv[1]) : 1024;
  const long digestMiB = argc > 2 ? std::stol(argv[2]) : 4096;
  QTemporaryDir scratch("/tmp/bench-phone-share-XXXXXX");
  const fs::path base = scratch.path().toStdString();
  const fs::path file = base / "take.mov";
  generate(file, shareMiB);

  // This computer: the host, its listener and the receiver on the link's thread.
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((base / "mac.conf").string()), QSettings::IniFormat));
  SecretStore secrets(std::make_unique<MemorySecretBackend>(), settings);
  LinkStore store(secrets, settings);
  const TransportIdentity identity =
      TransportIdentity::loadOrCreate(store, std::string(TransportIdentity::kDefaultTag), "brevanto");
  LinkThread thread;
  std::unique_ptr<ShareReceiver> receiver;
  std::unique_ptr<RemoteHost> host;
  RemoteHost::Callbacks callbacks;
  callbacks.share = [&receiver](ShareMessage&& m, const Uuid&) { return receiver->handle(std::move(m)); };
  thread.call([&] {
    receiver = std::make_unique<ShareReceiver>(base / "Incoming", nullptr);
    host = std::make_unique<RemoteHost>("Desk", "", callbacks, store, settings);
    return 0;
  });
  auto endpoint = QuicEndpoint::listen(thread, identity, *host, 0);
  thread.call([&] {
    host->setListening(endpoint->port(), identity.spkiHash, "127.0.0.1");
    return 0;
  });

  // The phone: pairs, queues the file and sends it.
  Settings phoneSettings(
      std::make_unique<QSettings>(QString::fromStdString((base / "phone.conf").string()), QSettings::IniFormat));
  SecretStore phoneSecrets(std::make_unique<MemorySecretBackend>(), phoneSettings);
  LinkStore phoneStore(phoneSecrets, phoneSettings);
  RemoteClient client("Bench phone", "phone.", phoneStore, phoneSettings);
  LinkThread phoneThread;
  RemoteLink link(client, phoneThread);
  link.pair(*PairingCode::parse(thread.call([&] { return host->pairingCode(); })->link()));
  if (!link.waitUntilConnected(std::chrono::seconds(10))) {
    std::fprintf(stderr, "The phone did not connect.\n");
    return 1;
  }
  ShareOutbox outbox(base / "Outbox");
  SharedItem item;
  item.id = Uuid::random();
  item.kind = SharedItem::Kind::file;
  item.fileName = "take.mov";
  item.createdAt = LinkDate::now();
  const auto entry = outbox.add(item, file, true);

  QElapsedTimer clock;
  clock.start();
  const double cpuBefore = cpu(RUSAGE_SELF);
  const auto outcome = link.sendFromOutbox(entry, outbox);
  const double linkWall = clock.elapsed() / 1000.0;
  const double linkCpu = cpu(RUSAGE_SELF) - cpuBefore;
  if (!outcome.ok) {
    std::fprintf(stderr, "The share failed: %s\n", outcome.message.c_str());
    return 1;
  }
  const fs::path arrived = base / "Incoming" / item.id.text() / "take.mov";
  fs::rename(arrived, file);  // the same bytes for curl
  endpoint.reset();

  // curl beside it: the same file posted to a receiver that writes it.
  QProcess sink;
  sink.start("python3", {"-c", kSink, "-", QString::fromStdString((base / "curl.out").string())});
  sink.waitForReadyRead(10000);
  const QString port = QString::fromLatin1(sink.readLine().trimmed());
  clock.restart();
  const double childrenBefore = cpu(RUSAGE_CHILDREN);
  QProcess curl;
  curl.start("curl", {"-s", "-o", "/dev/null", "-H", "Expect:", "-T", QString::fromStdString(file.string()),
                      "http://127.0.0.1:" + port + "/take.mov"});
  curl.waitForFinished(-1);
  sink.waitForFinished(-1);
  const double curlWall = clock.elapsed() / 1000.0;
  const double curlCpu = cpu(RUSAGE_CHILDREN) - childrenBefore;

  std::printf("A %ld MiB share over the loopback link, beside curl over HTTP on 127.0.0.1\n", shareMiB);
  row("phone share (both ends)", linkWall, linkCpu, shareMiB);
  row("curl + Python receiver", curlWall, curlCpu, shareMiB);
  std::printf("ratio of time %.2f, of processor time %.2f\n\n", linkWall / curlWall, linkCpu / curlCpu);
  fs::remove(base / "curl.out");
  fs::remove(file);

  // The digest at the end of a share, beside sha256sum on the same 4 GiB.
  const fs::path big = base / "big.bin";
  generate(big, digestMiB);
  clock.restart();
  const double digestCpuBefore = cpu(RUSAGE_SELF);
  const std::string ours = ShareLimits::sha256(big);
  const double oursWall = clock.elapsed() / 1000.0;
  const double oursCpu = cpu(RUSAGE_SELF) - digestCpuBefore;
  clock.restart();
  const double sumBefore = cpu(RUSAGE_CHILDREN);
  QProcess sum;
  sum.start("sha256sum", {QString::fromStdString(big.string())});
  sum.waitForFinished(-1);
  const double sumWall = clock.elapsed() / 1000.0;
  const double sumCpu = cpu(RUSAGE_CHILDREN) - sumBefore;
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : ours) (hex += digits[c >> 4]) += digits[c & 15];
  const bool same = sum.readAllStandardOutput().left(64).toStdString() == hex;
  std::printf("The receiver's digest of %ld MiB beside sha256sum (%s)\n", digestMiB,
              same ? "same digest" : "DIFFERENT");
  row("receiver sha256", oursWall, oursCpu, digestMiB);
  row("sha256sum", sumWall, sumCpu, digestMiB);
  std::printf("ratio of time %.2f\n", oursWall / sumWall);
  fs::remove(big);
  return same ? 0 : 1;
}
