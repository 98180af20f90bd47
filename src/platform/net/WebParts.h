#pragma once
// Thread: any. The pieces the one request and its streamed form share; for
// platform/net's own sources only.

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "platform/net/Web.h"

namespace brevanto::web_parts {

// Whether the request may go to the address at all.
bool mayGoTo(const QUrl& url, WebRequest::Reach reach);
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
// made afresh, is read as it is sent).
QNetworkReply* sendQt(const WebRequest& request);

}  // namespace brevanto::web_parts
