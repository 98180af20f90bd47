#pragma once
// Thread: the "link" thread owns the sockets and the QUIC connections; other threads
// reach them only through LinkThread::call and LinkThread::post.
//
// The link's transport: QUIC v1 (ngtcp2) over TLS 1.3 (GnuTLS) on UDP, application
// protocol "brevanto-companion/1" required, 30 s idle timeout. The listener presents
// this computer's P-256 certificate and asks none of the phone; a phone accepts the
// certificate only when the SHA-256 of its public key info equals the pin it learned
// at pairing. Phones open the streams; frames are read from each as it arrives and
// handled once what one turn of the loop read is acknowledged, and the phone may send
// more only once the host has taken in what it sent.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/LinkJson.h"

namespace brevanto {

class LinkStore;
class RemoteHost;
class LinkStream;

namespace QuicTransport {
inline constexpr std::string_view alpn = "brevanto-companion/1";
inline constexpr int idleTimeoutMs = 30000;
inline constexpr std::uint16_t defaultPort = 7879;
inline constexpr std::size_t maxConnections = 16;
// Set in tests: every n-th packet an endpoint sends is lost on the way (0: none).
inline std::atomic<int> loseEvery{0};
}  // namespace QuicTransport

// This computer's TLS identity: a P-256 key and a self-signed certificate, kept in the
// keyring, and the pin phones check it by.
struct TransportIdentity {
  static constexpr std::string_view kDefaultTag = "com.morvalen.brevanto.companion.tls";
  std::string certificatePEM;
  std::string keyPEM;  // PKCS#8
  LinkBytes spkiHash;

  // A new key and certificate with the common name.
  static TransportIdentity create(const std::string& commonName);
  // The SHA-256 of a certificate's public key info (PEM or DER), read by OpenSSL;
  // nothing unless its key is an uncompressed P-256 point.
  static std::optional<LinkBytes> pinOf(std::string_view certificate);
  // The same read by GnuTLS, as a phone's verify function does (DER).
  static std::optional<LinkBytes> pinByTls(std::string_view certificateDER);
  // The identity kept under the tag, or a new one kept there. Throws
  // LinkStore::Locked when the keyring cannot be read.
  static TransportIdentity loadOrCreate(LinkStore& store, const std::string& tag, const std::string& commonName);
};

// One thread with a loop over sockets, timers and posted work.
class LinkThread {
 public:
  LinkThread();
  ~LinkThread();
  LinkThread(const LinkThread&) = delete;
  LinkThread& operator=(const LinkThread&) = delete;

  void post(std::function<void()> work);
  // Runs the work on the link thread and waits for its result (or its exception).
  template <class F>
  auto call(F work) -> decltype(work()) {
    if (std::this_thread::get_id() == thread_.get_id()) return work();
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // The sockets the loop waits on, each with what to do when it can be read.
  void watch(int fd, std::function<void()> readable);
  void unwatch(int fd);
  // Called once per turn of the loop to learn the next deadline (nanoseconds of the
  // monotonic clock, 0 for none) and called back when it passed.
  void setTimers(const void* owner, std::function<std::uint64_t()> next, std::function<void()> expired);
  void clearTimers(const void* owner);

  static std::uint64_t nowNs();

 private:
  void run();
  std::thread thread_;
  int wake_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::map<int, std::function<void()>> watched_;
  struct Timers {
    const void* owner;
    std::function<std::uint64_t()> next;
    std::function<void()> expired;
  };
  std::vector<Timers> timers_;
};

// A QUIC endpoint on one UDP socket: the host's listener, or a phone's connection.
class QuicEndpoint {
 public:
  struct ClientEvents {
    std::function<void()> connected;
    std::function<void(std::string_view)> received;
    // The connection ended; `rejected` when the certificate did not match the pin.
    std::function<void(bool rejected)> closed;
  };

  // Listens for phones and hands their streams to the host. The port is bound
  // exclusively: when `preferred` is taken (or 0), any free port serves. Runs on the
  // link thread; throws Error when no port can be bound.
  static std::unique_ptr<QuicEndpoint> listen(LinkThread& thread, const TransportIdentity& identity, RemoteHost& host,
                                              std::uint16_t preferred);
  // Dials a listener and checks its certificate against the pin.
  static std::unique_ptr<QuicEndpoint> dial(LinkThread& thread, const std::string& host, std::uint16_t port,
                                            LinkBytes pin, ClientEvents events);
  ~QuicEndpoint();

  std::uint16_t port() const;
  // A phone's one stream: sends bytes on it; bytes given before the handshake is done
  // wait for the stream to open.
  void send(std::string bytes);
  // The bytes given to send that the other end has not acknowledged yet: what a
  // sender of much waits on before it gives more.
  std::size_t unacknowledged() const;
  // Waits, without a turn of the link's thread, until at most `bytes` given to send
  // are unacknowledged (true) or the patience ran out (false): a sender of much is
  // woken by the acknowledgement that makes room.
  bool waitUntilUnacknowledgedAtMost(std::size_t bytes, std::chrono::milliseconds patience) const;
  // Ends every connection.
  void close();

  struct Impl;

 private:
  explicit QuicEndpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto
