#pragma once
// An https server for the tests on 127.0.0.1, answering each request through the
// test's own handler, on a thread of its own (so a test may block on a child
// process, a browser say, while it answers). Its certificate is made for the run by
// openssl: a self-signed certificate for 127.0.0.1 that is also its own authority,
// handed to a client as an extra trusted certificate (never a switched-off check),
// or to Chromium by the SHA-256 of its public key.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::testing {

struct TlsRequest {
  std::string method;
  std::string target;                                        // the path with its query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;                                          // empty when it was larger than the stand-in keeps
  std::size_t bodyBytes = 0;
  std::optional<std::string> header(const std::string& lowerName) const;
};

struct TlsAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/plain"}};
  std::string body;  // sent with its length, then the connection closes (see keepConnectionsOpen)
  // When not empty: after `body`, these bytes again and again (chunked), a piece
  // a millisecond, until the client goes away.
  std::string endless;
  // The connection is cut without an answer, as a server that went down mid-way.
  bool drop = false;
  // The answer waits this long first (to fix which of several answers comes first).
  int delayMs = 0;
  // After `body`, this many more bytes ("x"), made as the client takes them, never
  // held whole: a large file without the memory.
  long long fillerBytes = 0;
  // The length the head announces, true or not; `noLength`: none at all (the body
  // ends when the connection closes).
  std::optional<long long> announcedLength;
  bool noLength = false;
  // A HEAD request gets the head a GET would, without the body; with `headStatus`
  // set it gets that status instead (405 for a server that refuses HEAD).
  std::optional<int> headStatus;
  // A websocket (RFC 6455): the upgrade is answered with 101, then `socket` is asked
  // every few milliseconds for the text messages to send next (one frame each); it
  // returns false once the server should close (code 1000). The client's close frame
  // is answered, its code told to `socketClosed`.
  std::function<bool(std::vector<std::string>& next)> socket;
  std::function<void(int code)> socketClosed;

  static TlsAnswer json(std::string body, int status = 200);
  static TlsAnswer html(std::string body, int status = 200);
};

class TlsStandIn {
 public:
  using Handler = std::function<TlsAnswer(const TlsRequest&)>;

  // Makes the certificate and starts listening; the handler runs on the server's thread.
  // Bodies larger than `largestKeptBody` are counted (bodyBytes) but not kept, so
  // that a benchmark's uploads of gigabytes cost the stand-in no memory.
  explicit TlsStandIn(Handler handler, std::size_t largestKeptBody = std::string::npos);
  // The same with a certificate that also names these hosts ("*.example.test" for
  // their sub-domains), for clients that reach it through a proxy by real names.
  TlsStandIn(Handler handler, std::size_t largestKeptBody, const std::vector<std::string>& hostNames);
  ~TlsStandIn();
  TlsStandIn(const TlsStandIn&) = delete;
  TlsStandIn& operator=(const TlsStandIn&) = delete;

  // From now on a connection stays open after an answer of a known length, for the
  // client's next request, as a real service's does (otherwise each answer closes
  // it): for a benchmark of many requests that a real client sends on one connection.
  void keepConnectionsOpen();

  int port() const;
  // "https://127.0.0.1:PORT" followed by the path.
  std::string address(const std::string& path = "/") const;
  // The certificate in PEM form: the one authority a client needs to trust.
  const std::string& caCertificatePem() const;
  // The base64 SHA-256 of the certificate's SubjectPublicKeyInfo, as Chromium's
  // --ignore-certificate-errors-spki-list takes it.
  const std::string& spkiSha256Base64() const;

  std::vector<TlsRequest> requests() const;
  // Connections whose answer the client cut short (an endless body it stopped reading,
  // or one it went away from while its answer was delayed).
  int earlyCloses() const;
  // Waits, keeping this thread's event loop running, until the predicate holds.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::testing
