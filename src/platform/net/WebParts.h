#pragma once
// Thread: any. The pieces the one request and its streamed form share; for
// platform/net's own sources only.

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <optional>

#include "platform/net/Web.h"

namespace brevanto::web_parts {

// Whether the request may go to the address at all.
bool mayGoTo(const QUrl& url, WebRequest::Reach reach);
// What becomes of a redirect from `from` to `to`: each hop is put to it before it
// is followed. One the request's address rule forbids, or from https to plain
// http, is refused (insecureRedirect). One to another server (scheme, host and
// port) is the answer, not followed, when the request keeps to its origin or
// carries a key (an authorization, a cookie, an API key): the key never goes there.
enum class RedirectStep { follow, answer, refuse };
RedirectStep redirectStep(const WebRequest& request, const QUrl& from, const QUrl& to);
// Whether a header of this name carries a key (what redirectStep keeps from other servers).
bool isKeyHeader(const QByteArray& name);
// How the reply's last redirect was judged when it was not followed; none when
// every one was.
std::optional<RedirectStep> stoppedRedirect(const QNetworkReply& reply);
// The address whose answer the reply holds: where a redirect not followed came from.
QUrl answeredFrom(const QNetworkReply& reply);
// The failure a reply's error stands for.
WebFailure failureOf(QNetworkReply::NetworkError error);
// Errors Qt reports for an answer whose HTTP status was not a success: the answer
// itself arrived whole, and its status tells the caller what went wrong.
bool isStatusError(QNetworkReply::NetworkError error);
// The Qt request: the address, headers, authorities, idle bound and redirect rule.
QNetworkRequest qtRequest(const WebRequest& request);
// The pool's manager for requests that trust these authorities besides the usual ones.
QNetworkAccessManager& networkFor(const QList<QSslCertificate>& authorities, std::size_t pool);
// Sends it through the request's pool with its body (a device, the caller's or
// made afresh, is read as it is sent); each redirect is judged by redirectStep
// before it is followed, and one not followed ends the reply (stoppedRedirect).
QNetworkReply* sendQt(const WebRequest& request);

}  // namespace brevanto::web_parts
