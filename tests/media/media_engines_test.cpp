/*
 * Drives the libmpv player and the PDF view with real input made on the spot: tones from sox,
 * pages from QPdfWriter, and seeded random or cut-off bytes for the broken cases. Player tests
 * build a player without picture or sound, open a path or a ranged stream, then poll until
 * duration and position catch up, since playback moves on outside the test's own calls. Failures
 * come back through the awaited open as text, so a test compares what a user would read. Files
 * live in a temporary folder owned by each test.
 */
#include "core/base/errors.h"
#include "core/files/http_range_stream.h"
#include "fake_workspace_server.h"
#include "features/media_engines/mpv_player.h"
#include "features/media_engines/pdf_view.h"
#include "media_routes.h"
#include "test_registry.h"
#include "wait.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

namespace {

// A player with no screen and no sound card.
std::unique_ptr<MpvPlayer> silentPlayer() {
    return std::make_unique<MpvPlayer>(MpvPlayer::Options{.video = false, .audioOutput = QStringLiteral("null"),
                                                          .videoOutput = QStringLiteral("null")});
}

// Two seconds of a tone, made by sox.
QString toneFile(const QTemporaryDir &folder) {
    // Returns an empty path when sox is not installed or wrote no file, and callers have to check
    // for that. The exit code is not looked at: whether the file exists decides.
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) return {};
    const QString path = folder.filePath(QStringLiteral("tone.ogg"));
    QProcess::execute(sox, {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                            path, QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")});
    return QFile::exists(path) ? path : QString();
}

// Thirty seconds of a tone as 16-bit WAV at 44.1 kHz (about 2.6 MB), made by sox.
QByteArray longWave(const QTemporaryDir &folder) {
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) return {};
    const QString path = folder.filePath(QStringLiteral("long.wav"));
    // One 16-bit channel at 44,100 samples a second is 88,200 bytes a second, so thirty seconds
    // come to 2,646,000 bytes plus the header. That is long enough for a late seek to land far
    // from the bytes read at the start.
    QProcess::execute(sox, {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                            QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), path,
                            QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440")});
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a PDF in memory with one line of text on each page.
QByteArray pdfOfPages(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer already starts on a first page, so a new one is asked for only from the
        // second on: three pages take two calls.
        if (page > 0) writer.newPage();
        painter.drawText(QRect(0, 0, 3000, 300), QStringLiteral("Page %1").arg(page + 1));
    }
    // Ending the painter finishes the document. Without it the returned bytes would lack the PDF's
    // closing part.
    painter.end();
    return bytes;
}

// Runs the task to its end and turns whatever it throws into the text shown to users. An empty
// result means the task succeeded, so callers can test for failure with isEmpty().
QString failureText(QCoro::Task<> task) {
    try {
        wait(std::move(task));
    } catch (...) {
        return api::errorText(std::current_exception());
    }
    return {};
}

} // namespace

class MediaEnginesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void playsAudio() {
        QTemporaryDir folder;
        const QString tone = toneFile(folder);
        QVERIFY2(!tone.isEmpty(), "sox could not make the test tone");
        auto player = silentPlayer();
        QSignalSpy playing(player.get(), &MediaPlayer::playingChanged);
        wait(player->open(tone));
        // Opening alone must not start playback; that waits for play().
        QVERIFY(!player->playing());
        QTRY_VERIFY(player->durationMs() > 1900 && player->durationMs() < 2100);
        player->play();
        QTRY_VERIFY(player->playing());
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 200, 10000);
        player->pause();
        QTRY_VERIFY(!player->playing());
        // The player is paused here, so the position can reach 1400 only through the seek and not
        // by playing on. The 100 ms of slack allows for a seek that lands a little early.
        wait(player->seek(1500));
        QTRY_VERIFY(player->positionMs() >= 1400);
        // The player was made with video off, so it has no view to hand out.
        QVERIFY(player->createVideoView(nullptr) == nullptr);
    }

    // An item that needs the token plays through our client's ranged requests: it starts before
    // the whole file has come, a seek far ahead asks for the bytes from there, and the player goes
    // at once even while its reads wait on the server.
    void playsAProtectedItemThroughRanges() {
        QTemporaryDir folder;
        const QByteArray wave = longWave(folder);
        QVERIFY2(!wave.isEmpty(), "sox could not make the test tone");
        FakeWorkspaceServer server;
        server.route("GET", "/api/v1/chat/attachments/5", [wave](const FakeRequest &request) {
            if (request.header("Authorization") != "Bearer media-token") return FakeReply::text("no", 401);
            return media_routes::rangedFile(request, wave, {.etag = "\"w\"", .contentType = "audio/wav"});
        });
        QNetworkAccessManager http;
        const QUrl address(server.url(QStringLiteral("/api/v1/chat/attachments/5")));
        auto player = silentPlayer();
        wait(player->openStream(http_range_stream::open(&http, address, {{"Authorization", "Bearer media-token"}})));
        QTRY_VERIFY(player->durationMs() > 29'000 && player->durationMs() < 31'000);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 200, 10000);
        wait(player->seek(25'000));
        // Waiting for 100 ms beyond the seek target shows that sound plays on from there, not
        // merely that the position was set.
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 25'100, 10000);
        bool farRange = false;
        for (const auto &request : server.requests()) {
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer media-token"));
            const QByteArray range = request.header("Range");
            QVERIFY(range.startsWith("bytes="));
            // Cuts the number out of "bytes=N-": six characters in front and one behind.
            // "bytes=2205000-" has 14 characters, so 7 are taken, giving 2205000. That is about
            // where 25 s lies, well past the half at roughly 1.3 million.
            farRange = farRange || range.mid(6, range.size() - 7).toLongLong() > wave.size() / 2;
        }
        QVERIFY(farRange);

        // Its reads wait on a server that answers nothing: the player still goes at once.
        server.route("GET", "/api/v1/chat/attachments/6", FakeReply::hold());
        auto stalled = silentPlayer();
        auto opening = stalled->openStream(
            http_range_stream::open(&http, QUrl(server.url(QStringLiteral("/api/v1/chat/attachments/6"))), {}));
        // The request has to have arrived first, or the player would be destroyed before any read
        // was waiting.
        QTRY_COMPARE(server.requests("GET", "/api/v1/chat/attachments/6").size(), 1);
        stalled.reset();
        // The pending open must end with a failure once its player is gone; otherwise whoever
        // awaits it would hang.
        QVERIFY(!failureText(std::move(opening)).isEmpty());
        server.dropConnections();
    }

    void brokenMediaFails_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("truncate");
        QTest::newRow("random bytes") << QByteArray() << false;
        QTest::newRow("truncated audio") << QByteArray() << true;
    }
    // Broken input may be refused on opening or only stumble later, and both are accepted. A
    // refusal must carry the user's message.
    void brokenMediaFails() {
        QFETCH(bool, truncate);
        QTemporaryDir folder;
        QByteArray bytes(20'000, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated. The fill
        // counts in 4-byte words: 20,000 bytes are 5,000 of them.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        if (truncate) {
            QFile tone(toneFile(folder));
            QVERIFY(tone.open(QIODevice::ReadOnly));
            // Sixty bytes keep the start of a real audio file but next to none of its two seconds.
            bytes = tone.read(60);
        }
        const QString path = folder.filePath(QStringLiteral("broken.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what is still buffered, so the player finds the whole file.
        file.close();
        auto player = silentPlayer();
        QSignalSpy errors(player.get(), &MediaPlayer::errorOccurred);
        const QString failure = failureText(player->open(path));
        if (failure.isEmpty()) {
            player->play(); // opened what it could: it ends with an error or plays nothing, never crashes
            QTest::qWait(300); // libmpv decodes on its own threads: time for it to meet the broken bytes
        } else {
            QCOMPARE(failure, QStringLiteral("This media could not be played."));
        }
    }

    void missingFileFails() {
        auto player = silentPlayer();
        QCOMPARE(failureText(player->open(QStringLiteral("/nonexistent/clip.ogg"))),
                 QStringLiteral("This media could not be played."));
    }

    // The player goes away while its open is still pending, and the awaiting side must get an
    // error instead of waiting for ever.
    void destroyingWhileOpeningEndsTheWait() {
        QTemporaryDir folder;
        const QString tone = toneFile(folder);
        auto player = silentPlayer();
        auto opening = player->open(tone);
        player.reset();
        QVERIFY(!failureText(std::move(opening)).isEmpty());
    }

    void pdfPages() {
        PdfDocumentView view(pdfOfPages(3), QStringLiteral("summary.pdf"));
        QCOMPARE(view.pageCount(), 3);
        QCOMPARE(view.accessibleName(), QStringLiteral("summary.pdf"));
        view.resize(600, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    void brokenPdf_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray random(50'000, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QTest::newRow("random bytes") << random;
        QTest::newRow("empty") << QByteArray();
        // The first 300 bytes still begin like a PDF, but the cross-reference data at the end is
        // gone.
        QTest::newRow("truncated") << pdfOfPages(2).left(300);
    }
    void brokenPdf() {
        QFETCH(QByteArray, bytes);
        // The constructor itself throws, so no view of an unreadable document comes into being.
        QVERIFY_THROWS_EXCEPTION(FormatException, PdfDocumentView(bytes, QStringLiteral("x.pdf")));
    }
};

ORVEL_TEST(MediaEnginesTest)
#include "media_engines_test.moc"
