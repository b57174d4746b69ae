#pragma once
// The plain HTTP vocabulary that ApiClient and the upload transport share.

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QUrl>
#include <functional>
#include <stdexcept>
#include <utility>

// A complete HTTP request: method, address, headers and the whole body.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers{};
    QByteArray body{};
};

// A failure of the connection itself (refused, reset, cut short, timed out). JSON requests and
// uploads turn it into the "network" ApiException; the byte downloads pass it on as it is.
class HttpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// (bytes sent so far, bytes in all)
using ProgressCallback = std::function<void(qint64 sent, qint64 total)>;

namespace http {

// Errors of the connection rather than of an HTTP status (Qt also sets an error for every status
// from 400 on, which is a reply like any other here): network and proxy failures, broken replies.
inline bool isTransportFailure(QNetworkReply::NetworkError error, int status) {
    if (error == QNetworkReply::ProxyAuthenticationRequiredError && status == 407) return false;
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

} // namespace http
