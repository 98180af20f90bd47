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
// Whether the request follows a redirect from `from` to `to`: none when it does, or
// the failure that ends it there. Every hop is put to it before it is followed: the
// request's address rule, never from https to plain http, the same origin when the
// request asks for it, and a key (an authorization, a cookie, an API key) never to
// another server.
std::optional<WebFailure> refusedRedirect(const WebRequest& request, const QUrl& from, const QUrl& to);
// The failure a refused redirect ended the reply with; none when none was refused.
std::optional<WebFailure> redirectFailure(const QNetworkReply& reply);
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
// made afresh, is read as it is sent); each redirect it follows is judged by
// refusedRedirect first, and a refused one aborts the reply (redirectFailure).
QNetworkReply* sendQt(const WebRequest& request);

}  // namespace brevanto::web_parts
