#pragma once
// One file fetched over HTTP into a DownloadTarget, resumed after an interruption when the server
// allows it. The loop knows nothing of disks: download_target_io.h writes the bytes to a part file
// and offers the finished file through the save dialog.
//
//     DownloadCancellation cancellation;
//     auto target = co_await download_target_io::createDownloadTarget();
//     download::Headers headers; // none, so a redirect may be followed
//     co_await download::downloadTo(client.httpClient(), address, target, cancellation, std::move(headers),
//                                   onProgress);
//     const bool kept = co_await target->save(name, mime);
//     co_await target->dispose(); // in every outcome
//
// A request that carries extra headers (a bearer token) never follows a redirect, so the token
// never travels to another address; one without extra headers does.

#include "core/base/clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkAccessManager;

struct DownloadProgress {
    int64_t received = 0;
    std::optional<int64_t> total{};

    // received / total clamped to 0..1; none without a total above 0.
    std::optional<double> fraction() const;
    friend bool operator==(const DownloadProgress &, const DownloadProgress &) = default;
};

// A download that failed for a reason the user is told; status is the HTTP status when one caused it.
class DownloadFailure : public std::exception {
public:
    explicit DownloadFailure(QString message, std::optional<int> status = std::nullopt)
        : _message(std::move(message)), _status(status), _what(_message.toUtf8()) {}
    const QString &message() const { return _message; }
    std::optional<int> status() const { return _status; }
    const char *what() const noexcept override { return _what.constData(); }

private:
    QString _message;
    std::optional<int> _status;
    QByteArray _what;
};

class DownloadCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "Download cancelled."; }
};

// A one-shot signal shared by copies: a control cancels, the running download sees it.
class DownloadCancellation {
public:
    DownloadCancellation();

    void cancel();
    bool cancelled() const;
    // Throws DownloadCancelled once cancelled.
    void check() const;
    // Runs the callback once when cancelled (at once when already). The id unsubscribes.
    int subscribe(std::function<void()> callback) const;
    void unsubscribe(int id) const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

// Where a download is written. Calls run in this order: write (repeated; reset starts again at 0),
// save (once, after the whole body), dispose (always, whatever happened).
class DownloadTarget {
public:
    virtual ~DownloadTarget() = default;
    virtual QCoro::Task<> write(QByteArray chunk) = 0;
    virtual QCoro::Task<> reset() = 0;
    // Offers the file under the name; true when the user kept it.
    virtual QCoro::Task<bool> save(QString fileName, QString mimeType) = 0;
    virtual QCoro::Task<> dispose() = 0;
};

namespace download {

using Headers = QList<std::pair<QByteArray, QByteArray>>;
using ProgressCallback = std::function<void(const DownloadProgress &)>;

// Text of the failures (also used by callers that word the same situations).
QString changedMessage();
QString incompleteMessage();
QString stalledMessage();
QString interruptedMessage();
QString statusMessage(int status);

struct Limits {
    std::chrono::milliseconds head = std::chrono::seconds(120); // for the reply head
    std::chrono::milliseconds idle = std::chrono::seconds(60);  // between two chunks of the body
    int attempts = 3;
};

// Fetches the address into the target (which holds nothing yet). Throws DownloadCancelled,
// DownloadFailure or the target's own errors. clock: the system clock when none.
QCoro::Task<> downloadTo(QNetworkAccessManager *client, QUrl address, std::shared_ptr<DownloadTarget> target,
                         DownloadCancellation cancellation, Headers headers, ProgressCallback onProgress,
                         Clock *clock = nullptr, Limits limits = {});

} // namespace download
