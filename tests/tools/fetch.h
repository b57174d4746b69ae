#pragma once
// A bare HTTP exchange through QNetworkAccessManager, for tests of the test tooling itself (the code
// under test elsewhere has its own client).

#include "fake_workspace_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace testing_support {

struct Fetched {
    int status = 0; // 0 when no head arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray location;
};

inline QCoro::Task<Fetched> fetch(QNetworkAccessManager &manager, QByteArray method, QString url,
                                  QByteArray body = {}, FakeHeaders headers = {}) {
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers) request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    co_await reply.get();
    Fetched fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.error = reply->error();
    fetched.body = reply->readAll();
    fetched.location = reply->rawHeader("Location");
    co_return fetched;
}

// The Authorization header of a seeded user of the local test workspace, signed in with its
// password (the same for every seeded user); a refused sign-in gives a header no route accepts.
inline QCoro::Task<FakeHeaders> bearerOf(QNetworkAccessManager &manager, const FakeWorkspaceServer &server,
                                         QByteArray username, QByteArray password = "demo") {
    const QByteArray credentials = json::dumpBytes(
        {{"username", username.toStdString()}, {"password", password.toStdString()}});
    FakeHeaders headers{{"Content-Type", "application/json"}};
    const Fetched login = co_await fetch(manager, "POST", server.url(QStringLiteral("/api/v1/auth/login")),
                                         credentials, std::move(headers));
    const std::string token = json::decode(login.body).value_or(Json::object()).value("token", std::string());
    co_return FakeHeaders{{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token)}};
}

} // namespace testing_support
