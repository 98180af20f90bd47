#pragma once
// Thread: any; each thread gets its own. The network access the media clients and
// the gallery share. A thread's manager is taken down before the program's own
// teardown can race it: on the application's thread it goes with the application
// object, on any thread at the latest when the thread (or the program) ends. Replies
// still waiting then are dropped with it and their awaiting tasks are never resumed,
// so a search left running at quit neither crashes nor writes.

#include <optional>
#include <string>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QUrl>

class QNetworkAccessManager;

namespace brevanto {

QNetworkAccessManager& mediaNetwork();

// The "User-Agent" of the archives' and KLIPY's requests: the program and its web address.
inline constexpr const char* kProductUserAgent = "Brevanto (https://brevanto.app)";

// The most of an answer read into memory.
inline constexpr long long kLargestAnswer = 16LL * 1000 * 1000;

// One GET's outcome: the HTTP status (none when no HTTP answer came), the body, and
// the transport's sentence when it failed. A body that grows past the limit stops
// the transfer there: `tooLarge`, with no body.
struct WebAnswer {
  std::optional<int> status;
  QByteArray body;
  std::optional<std::string> transportFailure;
  bool tooLarge = false;
};
QCoro::Task<WebAnswer> getFromWeb(QNetworkRequest request, long long limit = kLargestAnswer);
// The same for any method, with `body` sent as it is (none when empty).
QCoro::Task<WebAnswer> sendToWeb(QNetworkRequest request, QByteArray method, QByteArray body,
                                 long long limit = kLargestAnswer);

// Whether a request that carries a key or token may go to the address: https to a
// named host, or plain http to this computer only.
bool tokenMayGoTo(const QUrl& url);

}  // namespace brevanto
