#include "core/base/errors.h"
#include "features/media_engines/mpv_player.h"
#include "features/media_engines/pdf_view.h"
#include "test_registry.h"
#include "wait.h"

#include <QBuffer>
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
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) return {};
    const QString path = folder.filePath(QStringLiteral("tone.ogg"));
    QProcess::execute(sox, {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                            path, QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")});
    return QFile::exists(path) ? path : QString();
}

QByteArray pdfOfPages(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.drawText(QRect(0, 0, 3000, 300), QStringLiteral("Page %1").arg(page + 1));
    }
    painter.end();
    return bytes;
}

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
        QVERIFY(!player->playing());
        QTRY_VERIFY(player->durationMs() > 1900 && player->durationMs() < 2100);
        player->play();
        QTRY_VERIFY(player->playing());
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 200, 10000);
        player->pause();
        QTRY_VERIFY(!player->playing());
        wait(player->seek(1500));
        QTRY_VERIFY(player->positionMs() >= 1400);
        QVERIFY(player->createVideoView(nullptr) == nullptr);
    }

    void brokenMediaFails_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("truncate");
        QTest::newRow("random bytes") << QByteArray() << false;
        QTest::newRow("truncated audio") << QByteArray() << true;
    }
    void brokenMediaFails() {
        QFETCH(bool, truncate);
        QTemporaryDir folder;
        QByteArray bytes(20'000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        if (truncate) {
            QFile tone(toneFile(folder));
            QVERIFY(tone.open(QIODevice::ReadOnly));
            bytes = tone.read(60);
        }
        const QString path = folder.filePath(QStringLiteral("broken.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        auto player = silentPlayer();
        QSignalSpy errors(player.get(), &MediaPlayer::errorOccurred);
        const QString failure = failureText(player->open(path));
        if (failure.isEmpty()) {
            player->play(); // opened what it could: it ends with an error or plays nothing, never crashes
            QTest::qWait(300);
        } else {
            QCOMPARE(failure, QStringLiteral("This media could not be played."));
        }
    }

    void missingFileFails() {
        auto player = silentPlayer();
        QCOMPARE(failureText(player->open(QStringLiteral("/nonexistent/clip.ogg"))),
                 QStringLiteral("This media could not be played."));
    }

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
        QTest::newRow("truncated") << pdfOfPages(2).left(300);
    }
    void brokenPdf() {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(FormatException, PdfDocumentView(bytes, QStringLiteral("x.pdf")));
    }
};

ORVEL_TEST(MediaEnginesTest)
#include "media_engines_test.moc"
