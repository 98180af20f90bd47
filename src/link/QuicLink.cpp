#include "link/QuicLink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "config/SecretStore.h"
#include "foundation/Error.h"
#include "link/LinkStore.h"
#include "link/RemoteHost.h"

namespace brevanto {

namespace {

constexpr std::string_view kPriority = "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3";
constexpr std::size_t kCidLength = 18;
constexpr std::size_t kMaxPacket = 1452;
// The largest UDP payload over IPv4: the bound of a phone's packets on a route larger
// than any network's, this computer's own loopback.
constexpr std::size_t kLargestPacket = 65527;
// What a phone may send on a stream before the host has handled it.
constexpr std::uint64_t kStreamWindow = 8 * 1048580;
constexpr std::uint64_t kConnectionWindow = 16 * 1048580;

std::string sha256(std::string_view bytes) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

void randomBytes(std::uint8_t* dest, std::size_t length, const ngtcp2_rand_ctx*) {
  if (RAND_bytes(dest, static_cast<int>(length)) != 1) std::memset(dest, 0, length);
}

int newConnectionId(ngtcp2_conn* conn, ngtcp2_cid* cid, std::uint8_t* token, std::size_t length, void* user);
int removeConnectionId(ngtcp2_conn* conn, const ngtcp2_cid* cid, void* user);

}  // namespace

// ---- identity ---------------------------------------------------------------

std::optional<LinkBytes> TransportIdentity::pinOf(std::string_view certificate) {
  BIO* bio = BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size()));
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x509) {
    const auto* p = reinterpret_cast<const unsigned char*>(certificate.data());
    x509 = d2i_X509(nullptr, &p, static_cast<long>(certificate.size()));
  }
  if (!x509) return std::nullopt;
  std::optional<LinkBytes> out;
  EVP_PKEY* key = X509_get0_pubkey(x509);
  unsigned char point[65];
  std::size_t pointSize = 0;
  if (key && EVP_PKEY_is_a(key, "EC") &&
      EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point, sizeof point, &pointSize) == 1 &&
      pointSize == 65 && point[0] == 0x04) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length > 0) out = LinkBytes{sha256({reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)})};
    OPENSSL_free(der);
  }
  X509_free(x509);
  return out;
}

std::optional<LinkBytes> TransportIdentity::pinByTls(std::string_view certificateDER) {
  gnutls_x509_crt_t crt = nullptr;
  gnutls_pubkey_t key = nullptr;
  std::optional<LinkBytes> out;
  const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(certificateDER.data())),
                             static_cast<unsigned>(certificateDER.size())};
  if (gnutls_x509_crt_init(&crt) == 0 && gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) == 0 &&
      gnutls_pubkey_init(&key) == 0 && gnutls_pubkey_import_x509(key, crt, 0) == 0) {
    gnutls_ecc_curve_t curve{};
    gnutls_datum_t x{}, y{};
    if (gnutls_pubkey_export_ecc_raw(key, &curve, &x, &y) == 0 && curve == GNUTLS_ECC_CURVE_SECP256R1) {
      gnutls_datum_t der{};
      if (gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &der) == 0) {
        out = LinkBytes{sha256({reinterpret_cast<const char*>(der.data), der.size})};
        gnutls_free(der.data);
      }
    }
    gnutls_free(x.data);
    gnutls_free(y.data);
  }
  if (key) gnutls_pubkey_deinit(key);
  if (crt) gnutls_x509_crt_deinit(crt);
  return out;
}

namespace {

// A server's extensions with their values as fixed bytes, so that each reads the
// same to every TLS library: basicConstraints with cA written out as false, keyUsage
// digitalSignature and keyEncipherment, extKeyUsage serverAuth, and one dNSName.
bool addServerExtensions(X509* x509) {
  struct Extension {
    int nid;
    bool critical;
    std::string_view value;
  };
  static constexpr std::string_view kAltName =
      "\x30\x10\x82\x0e"
      "brevanto.local";
  const Extension extensions[] = {
      {NID_basic_constraints, true, {"\x30\x03\x01\x01\x00", 5}},
      {NID_key_usage, true, {"\x03\x02\x01\xa0", 4}},
      {NID_ext_key_usage, false, {"\x30\x0a\x06\x08\x2b\x06\x01\x05\x05\x07\x03\x01", 12}},
      {NID_subject_alt_name, false, kAltName},
  };
  for (const Extension& e : extensions) {
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    bool added = value && ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(e.value.data()),
                                                static_cast<int>(e.value.size())) == 1;
    X509_EXTENSION* extension =
        added ? X509_EXTENSION_create_by_NID(nullptr, e.nid, e.critical ? 1 : 0, value) : nullptr;
    added = extension && X509_add_ext(x509, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
    if (!added) return false;
  }
  return true;
}

}  // namespace

TransportIdentity TransportIdentity::create(const std::string& commonName) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  bool ok = key && x509;
  if (ok) {
    X509_set_version(x509, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x509));
    BN_free(number);
    // From an hour back, for a clock a little behind, for 3650 days; both times as
    // GeneralizedTime. Nothing checks them (phones check the pin), but they are what
    // the certificate says of itself.
    const std::time_t now = std::time(nullptr);
    ok = ASN1_GENERALIZEDTIME_adj(X509_getm_notBefore(x509), now, 0, -3600) &&
         ASN1_GENERALIZEDTIME_adj(X509_getm_notAfter(x509), now, 3650, 0);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(x509, name);
    ok = ok && addServerExtensions(x509) && X509_set_pubkey(x509, key) == 1 && X509_sign(x509, key, EVP_sha256()) > 0;
  }
  TransportIdentity out;
  if (ok) {
    BIO* certificate = BIO_new(BIO_s_mem());
    BIO* privateKey = BIO_new(BIO_s_mem());
    ok = PEM_write_bio_X509(certificate, x509) == 1 &&
         PEM_write_bio_PKCS8PrivateKey(privateKey, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char* data = nullptr;
    long size = BIO_get_mem_data(certificate, &data);
    out.certificatePEM.assign(data, static_cast<std::size_t>(size));
    size = BIO_get_mem_data(privateKey, &data);
    out.keyPEM.assign(data, static_cast<std::size_t>(size));
    BIO_free(certificate);
    BIO_free(privateKey);
  }
  X509_free(x509);
  EVP_PKEY_free(key);
  const auto pin = ok ? pinOf(out.certificatePEM) : std::nullopt;
  if (!pin) throw Error("The link's certificate could not be made.");
  out.spkiHash = *pin;
  return out;
}

TransportIdentity TransportIdentity::loadOrCreate(LinkStore& store, const std::string& tag,
                                                  const std::string& commonName) {
  if (auto stored = store.readText(tag)) {
    const std::size_t split = stored->find("-----BEGIN PRIVATE KEY-----");
    if (split != std::string::npos) {
      TransportIdentity identity{stored->substr(0, split), stored->substr(split), {}};
      if (auto pin = pinOf(identity.certificatePEM)) {
        identity.spkiHash = *pin;
        return identity;
      }
    }
  }
  TransportIdentity fresh = create(commonName);
  // Not kept means a new pin next launch: phones pair again.
  store.writeText(tag, fresh.certificatePEM + fresh.keyPEM);
  return fresh;
}

// ---- the loop ---------------------------------------------------------------

LinkThread::LinkThread() {
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "link");
    run();
  });
}

LinkThread::~LinkThread() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
}

void LinkThread::post(std::function<void()> work) {
  {
    const std::scoped_lock lock(mutex_);
    work_.push_back(std::move(work));
  }
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
}

void LinkThread::watch(int fd, std::function<void()> readable) { watched_[fd] = std::move(readable); }
void LinkThread::unwatch(int fd) { watched_.erase(fd); }

void LinkThread::setTimers(const void* owner, std::function<std::uint64_t()> next, std::function<void()> expired) {
  timers_.push_back({owner, std::move(next), std::move(expired)});
}

void LinkThread::clearTimers(const void* owner) {
  std::erase_if(timers_, [&](const Timers& t) { return t.owner == owner; });
}

std::uint64_t LinkThread::nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

void LinkThread::run() {
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      const std::scoped_lock lock(mutex_);
      if (stopping_) break;
      work.swap(work_);
    }
    for (auto& w : work) w();
    std::uint64_t deadline = 0;
    for (const auto& t : timers_) {
      const std::uint64_t at = t.next();
      if (at != 0 && (deadline == 0 || at < deadline)) deadline = at;
    }
    // To the nanosecond: QUIC paces its packets microseconds apart, and a wait
    // rounded up to the next millisecond held every burst of a share back by one.
    timespec timeout{};
    timespec* waitFor = nullptr;
    if (deadline != 0) {
      const std::uint64_t now = nowNs();
      const std::uint64_t left = deadline <= now ? 0 : std::min<std::uint64_t>(deadline - now, 60'000'000'000u);
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000u);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000u);
      waitFor = &timeout;
    }
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    for (const auto& [fd, readable] : watched_) fds.push_back({fd, POLLIN, 0});
    ::ppoll(fds.data(), fds.size(), waitFor, nullptr);
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)::read(wake_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents & (POLLIN | POLLERR)) {
        const auto it = watched_.find(fds[i].fd);
        if (it != watched_.end()) {
          auto readable = it->second;
          readable();
        }
      }
    const auto timers = timers_;  // an expiry may end an endpoint
    for (const auto& t : timers)
      if (std::ranges::any_of(timers_, [&](const Timers& kept) { return kept.owner == t.owner; })) t.expired();
  }
}

// ---- connections --------------------------------------------------------------

struct QuicEndpoint::Impl {
  struct Stream;
  struct Connection {
    Impl* owner = nullptr;
    ngtcp2_crypto_conn_ref ref{};
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    sockaddr_storage remote{};
    socklen_t remoteLength = 0;
    std::uint64_t number = 0;
    std::map<std::int64_t, std::unique_ptr<Stream>> streams;
    std::vector<std::string> cids;
    bool closing = false;
    bool rejected = false;
  };
  // A stream with what is still to be sent (kept until acknowledged).
  struct Stream final : LinkStream {
    Connection* link = nullptr;
    std::int64_t id = -1;
    // What is still to be sent or acknowledged, frame by frame. The library keeps
    // pointers into data it sent until it is acknowledged (it sends them again when a
    // packet is lost), so a frame's bytes never move: frames are only added at the
    // back and dropped whole from the front once acknowledged.
    std::deque<std::string> pending;
    std::uint64_t base = 0;   // stream offset of pending.front()[0]
    std::uint64_t end = 0;    // stream offset past the last byte given
    std::uint64_t acked = 0;  // everything before it acknowledged
    std::uint64_t sent = 0;   // stream offset of what was handed to ngtcp2
    bool blocked = false;
    std::uint64_t connection() const override { return link->number; }
    // Inside the library's callbacks nothing may be written: the packets go out
    // once the received one is handled.
    void send(std::string frame) override {
      if (frame.empty()) return;
      end += frame.size();
      pending.push_back(std::move(frame));
      if (!link->owner->inCallback) link->owner->flush(*link);
    }
    void cancel() override {
      if (link->conn) ngtcp2_conn_shutdown_stream(link->conn, id, 0);
      if (!link->owner->inCallback) link->owner->flush(*link);
    }
  };

  LinkThread& thread;
  bool server = false;
  int fd = -1;
  std::uint16_t port = 0;
  RemoteHost* host = nullptr;
  gnutls_certificate_credentials_t credentials = nullptr;
  LinkBytes pin;
  ClientEvents events;
  std::map<std::string, Connection*> byCid;
  std::vector<std::unique_ptr<Connection>> connections;
  std::uint64_t nextNumber = 1;
  std::string pendingClientSend;  // before the phone's stream opens
  bool inCallback = false;
  // What the other end has yet to acknowledge, for senders on other threads: bytes
  // given to send and not yet on a stream, and those on streams (both under
  // `ackMutex`, told through `ackChanged`).
  mutable std::mutex ackMutex;
  std::condition_variable ackChanged;
  std::size_t queuedBytes = 0;
  std::size_t streamBytes = 0;
  std::size_t maxPacket = kMaxPacket;  // what this endpoint sends at most
  sockaddr_storage local{};
  socklen_t localLength = 0;  // 0 until asked
  // Room for the datagrams one read takes in at once, and for the packets one send
  // gives the socket at once.
  std::vector<std::uint8_t> arrived;
  static constexpr std::size_t kBurst = 16;
  std::vector<std::uint8_t> outgoing;

  explicit Impl(LinkThread& t) : thread(t) {}

  // On the link thread, whenever what is unacknowledged may have changed.
  void noteUnacknowledged() {
    std::size_t bytes = pendingClientSend.size();
    for (const auto& c : connections)
      for (const auto& [id, stream] : c->streams) bytes += static_cast<std::size_t>(stream->end - stream->acked);
    {
      const std::scoped_lock lock(ackMutex);
      if (bytes == streamBytes) return;
      streamBytes = bytes;
    }
    ackChanged.notify_all();
  }

  ngtcp2_path pathOf(Connection& c) {
    // The socket's own address, asked once: it is bound before the first path is made.
    if (localLength == 0) {
      localLength = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) localLength = 0;
    }
    ngtcp2_path path{};
    path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&local);
    path.local.addrlen = localLength;
    path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&c.remote);
    path.remote.addrlen = c.remoteLength;
    return path;
  }

  static ngtcp2_conn* connOf(ngtcp2_crypto_conn_ref* ref) { return static_cast<Connection*>(ref->user_data)->conn; }

  ngtcp2_callbacks callbacks() {
    ngtcp2_callbacks cb{};
    if (server) {
      cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
      cb.client_initial = ngtcp2_crypto_client_initial_cb;
      cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = randomBytes;
    cb.get_new_connection_id = newConnectionId;
    cb.remove_connection_id = removeConnectionId;
    cb.handshake_completed = [](ngtcp2_conn*, void* user) {
      auto* c = static_cast<Connection*>(user);
      if (!c->owner->server) c->owner->clientReady(*c);
      return 0;
    };
    cb.stream_open = [](ngtcp2_conn*, std::int64_t id, void* user) {
      auto* c = static_cast<Connection*>(user);
      if (c->owner->server) c->owner->openStream(*c, id);
      return 0;
    };
    cb.recv_stream_data = [](ngtcp2_conn* conn, std::uint32_t, std::int64_t id, std::uint64_t, const std::uint8_t* data,
                             std::size_t length, void* user, void*) {
      auto* c = static_cast<Connection*>(user);
      c->owner->streamData(*c, id, {reinterpret_cast<const char*>(data), length});
      // Credit for more once what came was handled.
      ngtcp2_conn_extend_max_stream_offset(conn, id, length);
      ngtcp2_conn_extend_max_offset(conn, length);
      return 0;
    };
    cb.acked_stream_data_offset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t length,
                                     void* user, void*) {
      auto* c = static_cast<Connection*>(user);
      const auto it = c->streams.find(id);
      if (it == c->streams.end()) return 0;
      Stream& s = *it->second;
      s.acked = std::max(s.acked, offset + length);
      while (!s.pending.empty() && s.base + s.pending.front().size() <= s.acked) {
        s.base += s.pending.front().size();
        s.pending.pop_front();
      }
      c->owner->noteUnacknowledged();
      return 0;
    };
    cb.stream_close = [](ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* user, void*) {
      auto* c = static_cast<Connection*>(user);
      c->owner->streamClosed(*c, id);
      return 0;
    };
    cb.extend_max_stream_data = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, void* user, void*) {
      auto* c = static_cast<Connection*>(user);
      if (const auto it = c->streams.find(id); it != c->streams.end()) it->second->blocked = false;
      return 0;
    };
    return cb;
  }

  void settings(ngtcp2_settings& s, ngtcp2_transport_params& p) {
    ngtcp2_settings_default(&s);
    s.initial_ts = LinkThread::nowNs();
    s.max_window = kConnectionWindow;
    s.max_stream_window = kStreamWindow;
    if (maxPacket > kMaxPacket) {
      s.max_tx_udp_payload_size = maxPacket;
      s.no_tx_udp_payload_size_shaping = 1;
    }
    // BBR paces by the rate it measures. The loss-based controllers cap their window
    // at a few times what was delivered in one round trip, and a share on a busy
    // computer, whose threads wait their turn, never showed them a rate to grow on;
    // on the loopback a large share took about a quarter less time with BBR.
    s.cc_algo = NGTCP2_CC_ALGO_BBR;
    ngtcp2_transport_params_default(&p);
    p.initial_max_stream_data_bidi_local = kStreamWindow;
    p.initial_max_stream_data_bidi_remote = kStreamWindow;
    p.initial_max_data = kConnectionWindow;
    p.initial_max_streams_bidi = server ? RemoteHost::kMaxStreamsPerConnection : 0;
    p.initial_max_streams_uni = 0;
    p.max_idle_timeout = static_cast<ngtcp2_duration>(QuicTransport::idleTimeoutMs) * NGTCP2_MILLISECONDS;
    p.active_connection_id_limit = 4;
  }

  bool setUpTls(Connection& c, const std::string& serverName) {
    const unsigned flags = server ? (GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET) : GNUTLS_CLIENT;
    if (gnutls_init(&c.tls, flags) != 0) return false;
    if ((server ? ngtcp2_crypto_gnutls_configure_server_session(c.tls)
                : ngtcp2_crypto_gnutls_configure_client_session(c.tls)) != 0)
      return false;
    if (gnutls_priority_set_direct(c.tls, std::string(kPriority).c_str(), nullptr) != 0) return false;
    if (gnutls_credentials_set(c.tls, GNUTLS_CRD_CERTIFICATE, credentials) != 0) return false;
    if (server) gnutls_certificate_server_set_request(c.tls, GNUTLS_CERT_IGNORE);
    const gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(QuicTransport::alpn.data())),
                                  static_cast<unsigned>(QuicTransport::alpn.size())};
    if (gnutls_alpn_set_protocols(c.tls, &protocol, 1, GNUTLS_ALPN_MANDATORY) != 0) return false;
    if (!server) gnutls_server_name_set(c.tls, GNUTLS_NAME_DNS, serverName.data(), serverName.size());
    c.ref.get_conn = connOf;
    c.ref.user_data = &c;
    gnutls_session_set_ptr(c.tls, &c.ref);
    ngtcp2_conn_set_tls_native_handle(c.conn, c.tls);
    return true;
  }

  // ---- the phone's side ----

  void clientReady(Connection& c) {
    std::int64_t id = -1;
    if (ngtcp2_conn_open_bidi_stream(c.conn, &id, nullptr) != 0) return;
    auto stream = std::make_unique<Stream>();
    stream->link = &c;
    stream->id = id;
    if (!pendingClientSend.empty()) stream->send(std::exchange(pendingClientSend, {}));
    c.streams[id] = std::move(stream);
    if (events.connected) events.connected();
  }

  // ---- the host's side ----

  void openStream(Connection& c, std::int64_t id) {
    auto stream = std::make_unique<Stream>();
    stream->link = &c;
    stream->id = id;
    Stream* raw = stream.get();
    c.streams[id] = std::move(stream);
    if (host) host->opened(raw);
  }

  void streamData(Connection& c, std::int64_t id, std::string_view bytes) {
    const auto it = c.streams.find(id);
    if (it == c.streams.end()) return;
    if (server) {
      if (host) host->arrived(it->second.get(), bytes);  // handled once what was read is acknowledged
    } else if (events.received) {
      events.received(bytes);
    }
  }

  void streamClosed(Connection& c, std::int64_t id) {
    const auto it = c.streams.find(id);
    if (it == c.streams.end()) return;
    if (server && host) host->ended(it->second.get());
    c.streams.erase(it);
    noteUnacknowledged();
  }

  // ---- packets ----

  static bool lostOnTheWay() {
    static std::atomic<std::uint64_t> sentPackets{0};
    const int n = QuicTransport::loseEvery.load();
    return n > 0 && ++sentPackets % std::uint64_t(n) == 0;
  }

  void sendPacket(Connection& c, const std::uint8_t* data, std::size_t length) {
    if (lostOnTheWay()) return;
    (void)::sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&c.remote), c.remoteLength);
  }

  // The packets a flush made, `stride` apart in `outgoing` with their sizes in `sizes`,
  // in one call; what the socket has no room for is lost as a dropped packet is.
  void sendBurst(Connection& c, const std::size_t* sizes, std::size_t count, std::size_t stride) {
    std::array<mmsghdr, kBurst> messages{};
    std::array<iovec, kBurst> pieces{};
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (lostOnTheWay()) continue;
      pieces[kept] = {outgoing.data() + i * stride, sizes[i]};
      messages[kept].msg_hdr.msg_iov = &pieces[kept];
      messages[kept].msg_hdr.msg_iovlen = 1;
      messages[kept].msg_hdr.msg_name = &c.remote;
      messages[kept].msg_hdr.msg_namelen = c.remoteLength;
      ++kept;
    }
    for (std::size_t sent = 0; sent < kept;) {
      const int n = ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(kept - sent), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void flush(Connection& c) {
    if (!c.conn || c.closing) return;
    // Packets are made into `outgoing` and sent a burst at a time.
    const std::size_t stride = maxPacket;
    if (outgoing.size() < kBurst * stride) outgoing.resize(kBurst * stride);
    std::array<std::size_t, kBurst> sizes{};
    std::size_t made = 0;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    const std::uint64_t ts = LinkThread::nowNs();
    for (int guard = 0; guard < 4096; ++guard) {
      Stream* stream = nullptr;
      for (auto& [id, s] : c.streams)
        if (!s->blocked && s->sent < s->end) {
          stream = s.get();
          break;
        }
      ngtcp2_vec vec{};
      std::int64_t streamId = -1;
      std::uint32_t flags = 0;
      if (stream) {
        // The frame that holds the next byte to send.
        std::uint64_t at = stream->base;
        for (std::string& frame : stream->pending) {
          if (stream->sent < at + frame.size()) {
            const auto from = static_cast<std::size_t>(stream->sent - at);
            vec.base = reinterpret_cast<std::uint8_t*>(frame.data() + from);
            vec.len = frame.size() - from;
            break;
          }
          at += frame.size();
        }
        streamId = stream->id;
        flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      }
      ngtcp2_ssize accepted = -1;
      std::uint8_t* buffer = outgoing.data() + made * stride;
      const ngtcp2_ssize n = ngtcp2_conn_writev_stream(c.conn, &ps.path, &pi, buffer, maxPacket, &accepted, flags,
                                                       streamId, stream ? &vec : nullptr, stream ? 1 : 0, ts);
      if (n < 0) {
        if (n == NGTCP2_ERR_WRITE_MORE) {
          if (stream && accepted > 0) stream->sent += static_cast<std::uint64_t>(accepted);
          continue;
        }
        if ((n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
             n == NGTCP2_ERR_STREAM_NOT_FOUND) &&
            stream) {
          stream->blocked = true;
          continue;
        }
        sendBurst(c, sizes.data(), made, stride);
        closeWithError(c, static_cast<int>(n));
        return;
      }
      if (stream && accepted > 0) stream->sent += static_cast<std::uint64_t>(accepted);
      if (n == 0) break;
      sizes[made++] = static_cast<std::size_t>(n);
      if (made == kBurst) {
        sendBurst(c, sizes.data(), made, stride);
        made = 0;
      }
    }
    sendBurst(c, sizes.data(), made, stride);
    // The library paces what follows from when this burst went; without it the
    // congestion window never grows past its first few packets.
    ngtcp2_conn_update_pkt_tx_time(c.conn, ts);
  }

  void closeWithError(Connection& c, int error) {
    if (c.closing) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, error, nullptr, 0);
    std::uint8_t buffer[kMaxPacket];
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n =
        ngtcp2_conn_write_connection_close(c.conn, &ps.path, &pi, buffer, sizeof buffer, &ccerr, LinkThread::nowNs());
    if (n > 0) sendPacket(c, buffer, static_cast<std::size_t>(n));
    c.closing = true;
  }

  void drop(Connection& c) {
    // What its streams' last frames answer is not sent on a connection that ends.
    c.closing = true;
    for (auto& [id, stream] : c.streams)
      if (server && host) host->ended(stream.get());
    c.streams.clear();
    for (const auto& cid : c.cids) byCid.erase(cid);
    if (c.conn) ngtcp2_conn_del(c.conn);
    if (c.tls) gnutls_deinit(c.tls);
    c.conn = nullptr;
    c.tls = nullptr;
    const bool rejected = c.rejected;
    std::erase_if(connections, [&](const auto& owned) { return owned.get() == &c; });
    noteUnacknowledged();
    if (!server && events.closed) events.closed(rejected);
  }

  void registerCid(Connection& c, const std::uint8_t* data, std::size_t length) {
    std::string key(reinterpret_cast<const char*>(data), length);
    byCid[key] = &c;
    c.cids.push_back(std::move(key));
  }

  Connection* accept(const std::uint8_t* data, std::size_t length, const sockaddr_storage& from, socklen_t fromLength) {
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, length) != 0) return nullptr;
    if (connections.size() >= QuicTransport::maxConnections) return nullptr;
    auto c = std::make_unique<Connection>();
    c->owner = this;
    c->remote = from;
    c->remoteLength = fromLength;
    c->number = nextNumber++;
    ngtcp2_cid scid;
    scid.datalen = kCidLength;
    randomBytes(scid.data, scid.datalen, nullptr);
    ngtcp2_settings s;
    ngtcp2_transport_params p;
    settings(s, p);
    p.original_dcid = hd.dcid;
    const ngtcp2_callbacks cb = callbacks();
    ngtcp2_path path = pathOf(*c);
    if (ngtcp2_conn_server_new(&c->conn, &hd.scid, &scid, &path, hd.version, &cb, &s, &p, nullptr, c.get()) != 0)
      return nullptr;
    if (!setUpTls(*c, {})) {
      ngtcp2_conn_del(c->conn);
      if (c->tls) gnutls_deinit(c->tls);
      return nullptr;
    }
    registerCid(*c, scid.data, scid.datalen);
    registerCid(*c, hd.dcid.data, hd.dcid.datalen);
    connections.push_back(std::move(c));
    return connections.back().get();
  }

  // Takes in what waits on the socket, many datagrams to a call, and answers each
  // connection once for all of them: one burst of acknowledgements, not one per packet.
  void readable() {
    constexpr std::size_t kBatch = 32;
    constexpr std::size_t kRoom = 65536;
    if (arrived.empty()) arrived.resize(kBatch * kRoom);
    std::vector<Connection*> touched;
    for (int round = 0; round < 4; ++round) {
      std::array<mmsghdr, kBatch> messages{};
      std::array<iovec, kBatch> pieces{};
      std::array<sockaddr_storage, kBatch> senders{};
      for (std::size_t i = 0; i < kBatch; ++i) {
        pieces[i] = {arrived.data() + i * kRoom, kRoom};
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
      }
      const int count = ::recvmmsg(fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (count <= 0) break;
      for (int i = 0; i < count; ++i)
        if (Connection* c = take(arrived.data() + std::size_t(i) * kRoom, messages[i].msg_len, senders[i],
                                 messages[i].msg_hdr.msg_namelen);
            c && std::ranges::find(touched, c) == touched.end())
          touched.push_back(c);
      if (static_cast<std::size_t>(count) < kBatch) break;
    }
    // A connection dropped on the way is no longer among them.
    for (Connection* c : touched)
      if (std::ranges::any_of(connections, [&](const auto& owned) { return owned.get() == c; })) flush(*c);
    // The frames read are handled once the phone was told they arrived: it sends on
    // while their chunks are checked and written.
    if (server && host) host->handleArrived();
  }

  // One datagram read into its connection; the connection, unless none took it or it
  // ended on it.
  Connection* take(const std::uint8_t* data, std::size_t length, sockaddr_storage& from, socklen_t fromLength) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, data, length, kCidLength) != 0) return nullptr;
    Connection* c = nullptr;
    if (const auto it = byCid.find(std::string(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen)); it != byCid.end())
      c = it->second;
    else if (server)
      c = accept(data, length, from, fromLength);
    if (!c || c->closing) return nullptr;
    ngtcp2_path path = pathOf(*c);
    path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&from);
    path.remote.addrlen = fromLength;
    ngtcp2_pkt_info pi{};
    inCallback = true;
    const int rv = ngtcp2_conn_read_pkt(c->conn, &path, &pi, data, length, LinkThread::nowNs());
    inCallback = false;
    if (rv != 0) {
      if (rv == NGTCP2_ERR_CRYPTO || rv == NGTCP2_ERR_CALLBACK_FAILURE) c->rejected = !server;
      if (rv != NGTCP2_ERR_DRAINING && rv != NGTCP2_ERR_DROP_CONN) closeWithError(*c, rv);
      drop(*c);
      return nullptr;
    }
    return c;
  }

  std::uint64_t nextExpiry() {
    std::uint64_t next = 0;
    for (const auto& c : connections) {
      if (!c->conn) continue;
      const std::uint64_t at = ngtcp2_conn_get_expiry(c->conn);
      if (at != UINT64_MAX && (next == 0 || at < next)) next = at;
    }
    return next;
  }

  void expire() {
    const std::uint64_t now = LinkThread::nowNs();
    std::vector<Connection*> due;
    for (const auto& c : connections)
      if (c->conn && ngtcp2_conn_get_expiry(c->conn) <= now) due.push_back(c.get());
    for (Connection* c : due) {
      inCallback = true;
      const int rv = ngtcp2_conn_handle_expiry(c->conn, now);
      inCallback = false;
      if (rv != 0 || c->closing) {
        drop(*c);
        continue;
      }
      flush(*c);
    }
  }

  void closeAll() {
    while (!connections.empty()) {
      Connection& c = *connections.back();
      closeWithError(c, 0);
      drop(c);
    }
  }
};

namespace {

int newConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t length, void* user) {
  randomBytes(cid->data, length, nullptr);
  cid->datalen = length;
  randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN, nullptr);
  auto* c = static_cast<QuicEndpoint::Impl::Connection*>(user);
  c->owner->registerCid(*c, cid->data, cid->datalen);
  return 0;
}

int removeConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto* c = static_cast<QuicEndpoint::Impl::Connection*>(user);
  const std::string key(reinterpret_cast<const char*>(cid->data), cid->datalen);
  c->owner->byCid.erase(key);
  std::erase(c->cids, key);
  return 0;
}

int openUdp(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Room for a burst of a share's packets: a full buffer drops them, and QUIC takes
  // every drop for congestion and slows down.
  const int buffer = 4 << 20;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  // No address reuse: a second program on the port gets an error and another port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The payload a datagram to the address may carry as the route there says: the
// usual size on a network, the loopback's much larger one on this computer itself.
std::size_t packetSizeTo(const sockaddr* address, socklen_t length) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kMaxPacket;
  int mtu = 0;
  socklen_t size = sizeof mtu;
  const bool known = ::connect(fd, address, length) == 0 && ::getsockopt(fd, IPPROTO_IP, IP_MTU, &mtu, &size) == 0;
  ::close(fd);
  // IPv4 and UDP headers: 28 bytes. Every network route, jumbo frames included, keeps
  // the usual size; only the loopback's is larger.
  if (!known || mtu <= 9000) return kMaxPacket;
  return std::min<std::size_t>(static_cast<std::size_t>(mtu) - 28, kLargestPacket);
}

std::uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The phone's check of the computer's certificate: its key's pin, nothing else.
int verifyPin(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  auto* c = static_cast<QuicEndpoint::Impl::Connection*>(ref->user_data);
  unsigned count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
  std::optional<LinkBytes> pin;
  if (chain && count > 0)
    pin = TransportIdentity::pinByTls({reinterpret_cast<const char*>(chain[0].data), chain[0].size});
  if (pin && *pin == c->owner->pin) return 0;
  c->rejected = true;
  return GNUTLS_E_CERTIFICATE_ERROR;
}

}  // namespace

QuicEndpoint::QuicEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

QuicEndpoint::~QuicEndpoint() {
  Impl* impl = impl_.get();
  impl->thread.call([impl] {
    // The host (which outlives its listener) lets go of every stream it reads, so that
    // a listener started after this one finds none of these left behind.
    impl->closeAll();
    impl->host = nullptr;
    impl->thread.unwatch(impl->fd);
    impl->thread.clearTimers(impl);
    return 0;
  });
  ::close(impl->fd);
  if (impl->credentials) gnutls_certificate_free_credentials(impl->credentials);
}

std::unique_ptr<QuicEndpoint> QuicEndpoint::listen(LinkThread& thread, const TransportIdentity& identity,
                                                   RemoteHost& host, std::uint16_t preferred) {
  auto impl = std::make_unique<Impl>(thread);
  impl->server = true;
  impl->host = &host;
  gnutls_certificate_allocate_credentials(&impl->credentials);
  const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(identity.certificatePEM.data())),
                            static_cast<unsigned>(identity.certificatePEM.size())};
  const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(identity.keyPEM.data())),
                           static_cast<unsigned>(identity.keyPEM.size())};
  if (gnutls_certificate_set_x509_key_mem(impl->credentials, &cert, &key, GNUTLS_X509_FMT_PEM) != 0) {
    gnutls_certificate_free_credentials(impl->credentials);
    throw Error("The link's certificate could not be read.");
  }
  impl->fd = preferred != 0 ? openUdp(preferred) : -1;
  if (impl->fd < 0) impl->fd = openUdp(0);
  if (impl->fd < 0) {
    gnutls_certificate_free_credentials(impl->credentials);
    throw Error("The iPhone link could not listen on any port.");
  }
  impl->port = boundPort(impl->fd);
  Impl* raw = impl.get();
  thread.call([raw] {
    raw->thread.watch(raw->fd, [raw] { raw->readable(); });
    raw->thread.setTimers(
        raw, [raw] { return raw->nextExpiry(); }, [raw] { raw->expire(); });
    return 0;
  });
  return std::unique_ptr<QuicEndpoint>(new QuicEndpoint(std::move(impl)));
}

std::unique_ptr<QuicEndpoint> QuicEndpoint::dial(LinkThread& thread, const std::string& hostName, std::uint16_t port,
                                                 LinkBytes pin, ClientEvents events) {
  auto impl = std::make_unique<Impl>(thread);
  impl->pin = std::move(pin);
  impl->events = std::move(events);
  gnutls_certificate_allocate_credentials(&impl->credentials);
  gnutls_certificate_set_verify_function(impl->credentials, verifyPin);
  impl->fd = openUdp(0);
  if (impl->fd < 0) throw Error("The phone link could not open a socket.");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(hostName.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    ::close(impl->fd);
    throw Error("The computer's address could not be found.");
  }
  Impl* raw = impl.get();
  auto c = std::make_unique<Impl::Connection>();
  c->owner = raw;
  std::memcpy(&c->remote, found->ai_addr, found->ai_addrlen);
  c->remoteLength = found->ai_addrlen;
  impl->maxPacket = packetSizeTo(found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  const bool ok = thread.call([raw, c = c.release(), hostName]() mutable {
    std::unique_ptr<Impl::Connection> owned(c);
    ngtcp2_cid dcid, scid;
    dcid.datalen = kCidLength;
    scid.datalen = kCidLength;
    randomBytes(dcid.data, dcid.datalen, nullptr);
    randomBytes(scid.data, scid.datalen, nullptr);
    ngtcp2_settings s;
    ngtcp2_transport_params p;
    raw->settings(s, p);
    const ngtcp2_callbacks cb = raw->callbacks();
    ngtcp2_path path = raw->pathOf(*owned);
    if (ngtcp2_conn_client_new(&owned->conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &s, &p, nullptr,
                               owned.get()) != 0)
      return false;
    if (!raw->setUpTls(*owned, "brevanto")) return false;
    raw->registerCid(*owned, scid.data, scid.datalen);
    raw->connections.push_back(std::move(owned));
    raw->thread.watch(raw->fd, [raw] { raw->readable(); });
    raw->thread.setTimers(
        raw, [raw] { return raw->nextExpiry(); }, [raw] { raw->expire(); });
    raw->flush(*raw->connections.back());
    return true;
  });
  if (!ok) throw Error("The phone link could not start a connection.");
  return std::unique_ptr<QuicEndpoint>(new QuicEndpoint(std::move(impl)));
}

std::uint16_t QuicEndpoint::port() const { return impl_->port; }

void QuicEndpoint::send(std::string bytes) {
  Impl* impl = impl_.get();
  const std::size_t size = bytes.size();
  {
    const std::scoped_lock lock(impl->ackMutex);
    impl->queuedBytes += size;
  }
  impl->thread.post([impl, size, bytes = std::move(bytes)]() mutable {
    {
      const std::scoped_lock lock(impl->ackMutex);
      impl->queuedBytes -= size;
    }
    if (!impl->connections.empty()) {
      auto& c = *impl->connections.front();
      if (c.streams.empty())
        impl->pendingClientSend += bytes;
      else
        c.streams.begin()->second->send(std::move(bytes));
    }
    impl->noteUnacknowledged();
    impl->ackChanged.notify_all();
  });
}

std::size_t QuicEndpoint::unacknowledged() const {
  Impl* impl = impl_.get();
  return impl->thread.call([impl] {
    std::size_t bytes = impl->pendingClientSend.size();
    for (const auto& c : impl->connections)
      for (const auto& [id, stream] : c->streams) bytes += static_cast<std::size_t>(stream->end - stream->acked);
    return bytes;
  });
}

bool QuicEndpoint::waitUntilUnacknowledgedAtMost(std::size_t bytes, std::chrono::milliseconds patience) const {
  Impl* impl = impl_.get();
  std::unique_lock lock(impl->ackMutex);
  return impl->ackChanged.wait_for(lock, patience, [&] { return impl->queuedBytes + impl->streamBytes <= bytes; });
}

void QuicEndpoint::close() {
  Impl* impl = impl_.get();
  impl->thread.call([impl] {
    impl->closeAll();
    return 0;
  });
}

}  // namespace brevanto
