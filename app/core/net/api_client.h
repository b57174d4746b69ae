#pragma once
// The one way the client talks to a workspace server: JSON requests to paths under "/api/v1/",
// multipart uploads with progress, and downloads of raw bytes with the account's device token.
// It knows no endpoint: each module names its own paths and builds its calls on these.
// Every failure of a JSON request or upload becomes an ApiException with a status, a code and the
// sentence a user is shown; the first 401 of a client is reported once, so the account registry
// can remove the account.
//
//     ApiClient client(base, token, {.onUnauthorized = [] { ... }});
//     Json reply = co_await client.request("/api/v1/me");
//     RequestOptions options{.method = QStringLiteral("POST"), .body = body, .requestId = id};
//     co_await client.request(path, std::move(options));
//
// Redirects are never followed (a 3xx reply is an ordinary failure). Closing the client is final:
// requests in flight and every later call fail with "cancelled". All calls belong on the UI thread.
// A client may be destroyed with requests in flight; they end with "cancelled".

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/net/http.h"
#include "core/net/multipart_body.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;
struct ApiClientState;

struct ApiClientOptions {
    // Called once, on the first 401 reply to a JSON request or upload of this client.
    std::function<void()> onUnauthorized{};
    // Drives the time-outs; the system clock when none.
    Clock *clock = nullptr;
};

// Its defaults own no memory: awaited calls take it as a default argument (see async.h on g++ 12).
struct RequestOptions {
    QString method = QStringLiteral("GET");
    // Sent as UTF-8 JSON with "Content-Type: application/json" when given.
    std::optional<Json> body{};
    // Sent as "Idempotency-Key" when not empty.
    QString requestId{};
    // For the reply head and, again, for reading the reply body.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // Replies that carry money: decoded by json::decodeExact, so every real number (an amount, a
    // rate, "owed_total") arrives as the text of its digits and never passes through a double.
    bool exactNumbers = false;
};

struct UploadOptions {
    // Receives (file bytes sent, file bytes in all); part headers never count.
    ProgressCallback onProgress{};
    QString requestId{};
};

struct UploadFileOptions {
    FormFields fields{};
};

struct SendOptions {
    // With a progress callback the request goes through the upload path, which reports body bytes
    // and applies only its own limits to the wait for the reply head.
    ProgressCallback onProgress{};
    // For the reply head (without progress) and for reading the reply body.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

class ApiClient {
public:
    // base: a workspace address as api::normalizeWorkspace gives it. Nothing is sent yet.
    explicit ApiClient(QString base, std::optional<QString> token = std::nullopt, ApiClientOptions options = {});
    // Closes the client.
    ~ApiClient();

    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    const QString &base() const;
    const std::optional<QString> &token() const;
    bool isClosed() const;
    // The client's own HTTP client, for plain requests of other units (no token is added to them).
    QNetworkAccessManager *httpClient() const;

    // The reply's JSON object (empty for an empty body or a JSON value that is not an object).
    // A path not under "/api/v1/" fails with std::invalid_argument before anything is sent.
    QCoro::Task<Json> request(QString path, RequestOptions options = {});

    // Posts one multipart body: the text fields, then every file under fieldName. Limit 3600 s.
    QCoro::Task<Json> uploadFiles(QString path, QString fieldName, QList<UploadFile> files, FormFields fields = {},
                                  UploadOptions options = {});
    // One file under fieldName, with text fields beside it. Limit 3600 s.
    QCoro::Task<Json> uploadFile(QString path, QString fieldName, QString fileName, QByteArray bytes,
                                 ProgressCallback onProgress = {}, UploadFileOptions options = {});

    // The body of a GET of the path sent with the token. A status other than 200 fails with the
    // "attachment" error; a failed connection or the 30 s wait for the reply head fails with
    // HttpException.
    QCoro::Task<QByteArray> bytes(QString path);
    // The body of a GET of an address outside the API (one the server handed out, carrying its own
    // authorisation): sent without the token, redirects followed. A status other than 200 fails
    // with the "download_failed" error; a failed connection fails with HttpException.
    QCoro::Task<QByteArray> plainBytes(QUrl address);

    // Final: aborts everything in flight (it fails with "cancelled") and refuses every later call.
    void close();

    // The sending step every JSON request and upload shares, for units that build their own
    // requests (the upload queues' chunks): adds "Accept" and the token, never follows redirects.
    QCoro::Task<Json> send(HttpRequest request, SendOptions options = {});
    // base followed by the path; std::invalid_argument when the path is not under "/api/v1/".
    QUrl uri(const QString &path) const;

private:
    std::shared_ptr<ApiClientState> _state;
};
