// A protected media item read for the player through our own client, as the player's threads read
// it: in ranges from where they read and seek (a server that ignores ranges included), with the
// token on every request and never on a redirect, failures told at the start, and a cancel that
// ends a read waiting on a silent server.

#include "fake_workspace_server.h"
#include "core/files/http_range_stream.h"
#include "media_routes.h"
#include "test_registry.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const download::Headers kToken{{"Authorization", "Bearer media-token"}};

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Reads `count` bytes (fewer at the end) as the player does, in chunks.
QByteArray readSome(MediaStream &stream, qint64 count) {
    QByteArray out;
    char chunk[32 * 1024];
    while (out.size() < count) {
        const int64_t got = stream.read(chunk, std::min<qint64>(sizeof chunk, count - out.size()));
        if (got <= 0) break;
        out.append(chunk, qsizetype(got));
    }
    return out;
}

// Runs on a worker thread (the stream's calls block until the UI thread has served them); the
// test's event loop turns meanwhile.
template <typename F> auto onWorker(F work) {
    auto future = QtConcurrent::run(std::move(work));
    const bool finished = QTest::qWaitFor([&future] { return future.isFinished(); }, 20000);
    if (!finished) qFatal("the stream's reader did not finish");
    return future.result();
}

} // namespace

class HttpRangeStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Reading from the start, jumping ahead beyond what has arrived, and back: each jump is a
    // request from there (or, when the server ignores ranges, the whole body with the bytes before
    // the position skipped); the bytes are the item's and the token goes on every request.
    void readsWhereThePlayerReads_data() {
        QTest::addColumn<bool>("ranged");
        QTest::newRow("ranges") << true;
        QTest::newRow("server ignores ranges") << false;
    }
    void readsWhereThePlayerReads() {
        QFETCH(bool, ranged);
        const QByteArray body = randomBytes(3 * 1024 * 1024);
        FakeWorkspaceServer server;
        server.route("GET", "/api/v1/chat/attachments/7", [body, ranged](const FakeRequest &request) {
            if (request.header("Authorization") != "Bearer media-token") return FakeReply::text("no", 401);
            return ranged ? media_routes::rangedFile(request, body, {.etag = "\"v\""}) : FakeReply::text(body, 200);
        });
        QNetworkAccessManager http;
        auto stream = http_range_stream::open(&http, QUrl(server.url(QStringLiteral("/api/v1/chat/attachments/7"))), kToken);
        const qint64 far = 2 * 1024 * 1024 + 5;
        struct Read {
            bool started;
            int64_t size;
            QByteArray head, tail, back;
            bool pastEnd;
        };
        const Read read = onWorker([stream, far] {
            Read r{};
            r.started = stream->start();
            r.size = stream->size();
            r.head = readSome(*stream, 100'000);
            r.pastEnd = !stream->seek(r.size + 1);
            stream->seek(far);
            r.tail = readSome(*stream, r.size);
            stream->seek(10);
            r.back = readSome(*stream, 1000);
            return r;
        });
        QVERIFY(read.started);
        QCOMPARE(read.size, body.size());
        QCOMPARE(read.head, body.left(100'000));
        QVERIFY(read.pastEnd);
        QCOMPARE(read.tail, body.mid(far));
        QCOMPARE(read.back, body.mid(10, 1000));

        QByteArrayList ranges;
        for (const auto &request : server.requests()) {
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer media-token"));
            ranges << request.header("Range");
        }
        QCOMPARE(ranges, (QByteArrayList{"bytes=0-", "bytes=" + QByteArray::number(far) + '-', "bytes=10-"}));
    }

    // A refused, missing or moved item fails at the start; the token does not follow a redirect.
    void unreadableItemsFailAtTheStart_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("refused") << FakeReply::text("no", 401);
        QTest::newRow("missing") << FakeReply::text("gone", 404);
        QTest::newRow("moved") << FakeReply::pass(); // the redirect, below
        QTest::newRow("dropped") << FakeReply::drop();
    }
    void unreadableItemsFailAtTheStart() {
        QFETCH(FakeReply, reply);
        FakeWorkspaceServer server;
        FakeWorkspaceServer elsewhere;
        elsewhere.route("GET", "/stolen", FakeReply::text("audio", 200));
        server.route("GET", "/api/v1/chat/attachments/8", FakeReply::redirect(elsewhere.url(QStringLiteral("/stolen"))));
        server.route("GET", "/api/v1/chat/attachments/8", reply);
        QNetworkAccessManager http;
        auto stream = http_range_stream::open(&http, QUrl(server.url(QStringLiteral("/api/v1/chat/attachments/8"))), kToken);
        QVERIFY(!onWorker([stream] { return stream->start(); }));
        char byte = 0;
        QCOMPARE(onWorker([stream, &byte] { return stream->read(&byte, 1); }), int64_t(-1));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // A read waiting on a server that sends nothing ends as soon as the stream is cancelled (the
    // player cancels its streams before it stops).
    void cancelEndsAWaitingRead() {
        FakeWorkspaceServer server;
        server.route("GET", "/api/v1/chat/attachments/9", FakeReply::hold());
        QNetworkAccessManager http;
        auto stream = http_range_stream::open(&http, QUrl(server.url(QStringLiteral("/api/v1/chat/attachments/9"))), kToken);
        auto reading = QtConcurrent::run([stream] {
            char byte = 0;
            return stream->read(&byte, 1);
        });
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(!reading.isFinished());
        stream->cancel();
        QTRY_VERIFY(reading.isFinished());
        QCOMPARE(reading.result(), int64_t(-1));
        stream.reset();
        server.dropConnections();
    }
};

ORVEL_TEST(HttpRangeStreamTest)
#include "http_range_stream_test.moc"
