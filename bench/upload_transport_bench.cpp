// One 6 MiB chunk through the upload transport to a loopback sink: what the 64 KiB pacing costs
// against a plain post of the same body.

#include "core/net/upload_transport_io.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Each benchmark sends one body of this size per iteration to its own Sink and waits in a local
// event loop for the reply. The Sink runs on the same thread, so that loop drives both ends, and
// the measured time includes the Sink's reading. Throughput is reported from the body bytes alone,
// which keeps the two results comparable.
constexpr qint64 kChunkBytes = 6 * 1024 * 1024;

// Reads each request to the end of its announced body and answers 204, one request per connection.
class Sink : public QTcpServer {
public:
    Sink() {
        // No port is given, so the system picks a free one; callers build their URL from
        // serverPort() after construction.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Shared by the successive readyRead calls of one connection, and freed with the
                // handler when the socket is deleted. A remaining of -1 means the end of the
                // headers has not been seen yet.
                auto head = std::make_shared<QByteArray>();
                auto remaining = std::make_shared<qint64>(-1);
                connect(socket, &QTcpSocket::readyRead, socket, [socket, head, remaining] {
                    QByteArray data = socket->readAll();
                    if (*remaining < 0) {
                        *head += data;
                        const qsizetype end = head->indexOf("\r\n\r\n");
                        if (end < 0) return;
                        const QByteArray lower = head->left(end).toLower();
                        const qsizetype at = lower.indexOf("content-length:") + 15;
                        // The first body bytes may arrive with the headers and must be subtracted:
                        // with 200 bytes read, end at 150 and a length of 100, 200 - 150 - 4 = 46
                        // have arrived and 54 remain.
                        const qint64 length = lower.mid(at, lower.indexOf("\r\n", at) - at).trimmed().toLongLong();
                        *remaining = length - (head->size() - end - 4);
                    } else {
                        *remaining -= data.size();
                    }
                    if (*remaining > 0) return;
                    socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                    // Closes only once the reply has been written out.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

void chunkThroughTransport(benchmark::State &state) {
    Sink sink;
    auto transport = upload_transport_io::createUploadTransport();
    const HttpRequest request{.method = "POST",
                              .url = QUrl(QStringLiteral("http://127.0.0.1:%1/up").arg(sink.serverPort())),
                              .headers = {{"Content-Type", "application/octet-stream"}},
                              .body = QByteArray(kChunkBytes, 'c')};
    for (auto _ : state) {
        QEventLoop loop;
        int status = 0;
        // The lambda captures nothing; status and loop are references, so both must outlive the
        // coroutine.
        auto run = [](UploadTransport &transport, HttpRequest request, int &status, QEventLoop &loop) -> QCoro::Task<> {
            auto sending = transport.send(std::move(request));
            StreamedResponse response = co_await std::move(sending);
            status = response.statusCode();
            loop.quit();
        }(*transport, request, status, loop);
        loop.exec();
        // Status stays 0 unless a response arrived.
        if (status != 204) state.SkipWithError("unexpected reply");
    }
    state.SetBytesProcessed(state.iterations() * kChunkBytes);
}
BENCHMARK(chunkThroughTransport)->Unit(benchmark::kMillisecond);

void chunkThroughPlainClient(benchmark::State &state) {
    Sink sink;
    QNetworkAccessManager http;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/up").arg(sink.serverPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    const QByteArray body(kChunkBytes, 'c');
    for (auto _ : state) {
        QEventLoop loop;
        QNetworkReply *reply = http.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // The caller owns the reply, and finished has already returned to the loop, so direct
        // deletion is possible here.
        delete reply;
    }
    state.SetBytesProcessed(state.iterations() * kChunkBytes);
}
BENCHMARK(chunkThroughPlainClient)->Unit(benchmark::kMillisecond);

} // namespace
