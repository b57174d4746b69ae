#pragma once
// The upload path of ApiClient: sends one request whose body is already in memory and tells how
// many body bytes have gone out. The body leaves in slices of 64 KiB, each handed to the
// connection before the next; a slice that does not get out in time fails the send, while a large
// body as a whole may take as long as it needs.
//
//     auto transport = upload_transport_io::createUploadTransport();
//     StreamedResponse response = co_await transport->send(request, [](qint64 sent, qint64 total) {...});
//     QByteArray body = co_await response.readAll(30s);
//     transport->close(); // final: whatever is in flight is aborted, later sends are refused
//
// Redirects are never followed. All calls belong on the UI thread. A transport may be destroyed
// with sends in flight; they fail as after close().

#include "core/base/clock.h"
#include "core/net/http.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QIODevice;
class QNetworkReply;
struct UploadTransportState;

// The transport's own refusal: it was closed before the send or while the body went out.
class UploadCancelledException : public HttpException {
public:
    UploadCancelledException();
};

// A reply whose head has arrived. The body is the caller's to read, with the caller's time limit.
class StreamedResponse {
public:
    StreamedResponse(StreamedResponse &&) noexcept;
    StreamedResponse &operator=(StreamedResponse &&) noexcept;
    ~StreamedResponse();

    int statusCode() const { return _statusCode; }
    // Each header once, in the order received; the values of a repeated header joined as the HTTP
    // client joins them (", ", Set-Cookie lines by a line break).
    const QList<std::pair<QByteArray, QByteArray>> &headers() const { return _headers; }
    // The first value under the name (compared case-insensitively); empty when absent.
    QByteArray header(QByteArrayView name) const;
    // None when the server does not announce the length.
    std::optional<qint64> contentLength() const { return _contentLength; }

    // The body as it arrives; valid while this response lives.
    QIODevice *body() const;
    // The whole body; keep the response while this runs. A broken connection, a close of the
    // transport, or a body that takes longer than the limit (none: no limit) fails with HttpException.
    QCoro::Task<QByteArray> readAll(std::optional<std::chrono::milliseconds> limit);

private:
    friend struct UploadTransportSend;
    StreamedResponse(std::shared_ptr<UploadTransportState> state, QNetworkReply *reply);

    std::shared_ptr<UploadTransportState> _state;
    QNetworkReply *_reply = nullptr; // owned
    int _statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> _headers;
    std::optional<qint64> _contentLength;
};

class UploadTransport {
public:
    virtual ~UploadTransport() = default;

    // Sends the request, calling onProgress(body bytes sent, body length) after each slice, and
    // returns once the reply head has arrived. An empty body is sent without any progress call.
    // Fails with UploadCancelledException after close(); with HttpException when the connection
    // fails or a wait passes its limit (30 s to connect, 30 s for each slice, 60 s for the head).
    virtual QCoro::Task<StreamedResponse> send(HttpRequest request, ProgressCallback onProgress = {}) = 0;
    // Final: aborts every send and response in flight ("Request has been aborted" for a send that
    // awaits its head, "Upload cancelled." for one still writing) and refuses every later send.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

namespace upload_transport_io {

inline constexpr qint64 kSliceBytes = 65536;
inline constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kSliceTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kHeadTimeout = std::chrono::seconds(60);

// A transport over an HTTP client of its own. The clock drives the time limits.
std::unique_ptr<UploadTransport> createUploadTransport(Clock &clock = Clock::system());

} // namespace upload_transport_io
