#pragma once
// Thread: any with an event loop (the transfer runs on the caller's thread's loop,
// awaited, never blocking it). The one downloader: https only, before and after
// every redirect; the size asked of the server first (HEAD) and a byte limit
// enforced while the body streams in, counted across resumes; the file staged in
// ".partial/<name>" beside the destination and renamed into place once whole (and
// its SHA-256 checked when known), so a reader never sees a torn file. A transfer
// that breaks off keeps what came in the staging folder, and the next download to
// the same destination asks only for the rest (a Range request); any other failure
// leaves nothing behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include "foundation/Error.h"
#include "platform/net/Web.h"

namespace brevanto {

class DownloadFailure : public Error {
 public:
  enum class Case { status, tooLarge, notHTTPS, transport, cannotWrite, wrongHash, stopped };
  static DownloadFailure status(int code);
  // `announced`: the size is the one the server gave, not where the body was stopped.
  static DownloadFailure tooLarge(long long size, long long limit, bool announced = false);
  static DownloadFailure notHTTPS();
  // `network`: what ended the transfer, when the network did.
  static DownloadFailure transport(const std::string& detail, WebFailure network = WebFailure::failed);
  static DownloadFailure cannotWrite(const std::string& detail);
  static DownloadFailure wrongHash();
  static DownloadFailure stopped();
  Case which() const { return case_; }
  int code() const { return code_; }
  long long size() const { return size_; }
  bool announced() const { return announced_; }
  WebFailure network() const { return network_; }

 private:
  DownloadFailure(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
  int code_ = 0;
  long long size_ = 0;
  bool announced_ = false;
  WebFailure network_ = WebFailure::none;
};

// Whether an address may be fetched or played: http or https with a host.
bool isWebAddress(const QUrl& url);

// How long the size probe may take.
inline constexpr int kSizeProbeTimeoutMs = 20'000;

// Fetches `url` into `destination` (its folder made when missing), replacing what
// is there only once the whole body arrived within `limit` bytes with a 2xx status.
// Throws DownloadFailure: notHTTPS for an address that isn't https (nothing sent)
// and for a redirect to one, tooLarge as soon as the announced or received size
// passes the limit, status for another answer, transport with the network's sentence.
QCoro::Task<std::filesystem::path> safeDownload(QUrl url, std::filesystem::path destination, long long limit,
                                                std::map<std::string, std::string> headers = {});

// A downloaded file and the MIME type its server gave it (lower case, without
// parameters; empty when none was given).
struct DownloadedFile {
  std::filesystem::path path;
  std::string mimeType;
};
// safeDownload, telling the file's MIME type too. With `followRedirects` false a
// redirect is not followed and fails as its status, for a link whose address was
// checked before (a redirect could lead anywhere).
QCoro::Task<DownloadedFile> safeDownloadFile(QUrl url, std::filesystem::path destination, long long limit,
                                             std::map<std::string, std::string> headers = {},
                                             bool followRedirects = true);

// What a download may be told besides its address, destination and limit.
struct DownloadOptions {
  // Sent with the probe and every request; those carrying a key (an authorization,
  // a cookie, an API key) not to another server a redirect leads to, nor after it.
  std::map<std::string, std::string> headers;
  // False: a redirect is not followed and fails as its status, for a link whose
  // address was checked before (a redirect could lead anywhere).
  bool followRedirects = true;
  // The file's SHA-256 in hex when the caller knows it: a file that differs is
  // removed and the download fails (wrongHash).
  std::string sha256;
  // Told the bytes of the file so far (those kept from an earlier try among them)
  // and its whole size (-1 while unknown), on the downloading thread.
  std::function<void(long long received, long long total)> progress;
  // Stopping it (from any thread) ends the download (stopped); what came is kept
  // for the next try to resume.
  std::stop_token stop;
  // Authorities trusted besides the system's and SSL_CERT_FILE's (a mirror's own).
  QList<QSslCertificate> authorities;
  // No byte for this long ends the transfer.
  std::chrono::milliseconds idleTimeout{60'000};
  // Plain http to this computer is fetched too (a stand-in there), besides https.
  bool plainHttpToThisComputer = false;
  // The file's size when the caller knows it: nothing is asked of the server first,
  // a body that ends short of it fails as a broken transfer, and a refused range
  // from it means what was kept is the whole file.
  long long size = -1;
  // Told each redirect of the download (from where, to where) before it is followed,
  // and one refused or the network cannot follow before the download fails on it;
  // what it throws ends the download and is thrown on. It adds to the rule every hop
  // is held to (https, or plain http to this computer when allowed; never from https
  // to plain http), never loosens it.
  std::function<void(const QUrl& from, const QUrl& to)> checkRedirect;
};

// The download with every option: the one the forms above are made of.
QCoro::Task<DownloadedFile> downloadFile(QUrl url, std::filesystem::path destination, long long limit,
                                         DownloadOptions options);

// Where a download to `destination` keeps what came until it is whole.
std::filesystem::path stagedDownloadPath(const std::filesystem::path& destination);

// Whether every address the link's host names (resolved now) is a public one: none
// on this computer, in a private or carrier-grade range, link-local, multicast or
// unspecified. False when the host does not resolve. For links an outside caller
// hands in, so that they cannot reach this computer or its network.
QCoro::Task<bool> reachesOnlyPublicAddresses(QUrl url);
// The address test of reachesOnlyPublicAddresses for one address.
bool isPublicAddress(const QHostAddress& address);

}  // namespace brevanto
