/*
 * Checks a file that carries a display name apart from its place on disk, or that exists only in
 * memory. Reads are awaited through wait, and both kinds answer through the same methods.
 */
#include "core/files/named_file.h"
#include "test_registry.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testing_support::wait;

class NamedFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileOnDiskUnderItsDisplayName() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec-0001.tmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        file.close();

        const NamedFile named(path, QStringLiteral("Voice note.m4a"), QStringLiteral("audio/mp4"));
        QCOMPARE(named.name(), QStringLiteral("Voice note.m4a"));
        QCOMPARE(named.path(), path);
        QCOMPARE(named.mimeType(), QStringLiteral("audio/mp4"));
        QCOMPARE(named.length(), qint64(10));
        QCOMPARE(wait(named.readAll()), QByteArray("0123456789"));
        // The arguments are an offset and a length: 4 bytes from offset 3 are 3456. A length past
        // the end is cut short, as the next check shows.
        QCOMPARE(wait(named.read(3, 4)), QByteArray("3456"));
        QCOMPARE(wait(named.read(8, 100)), QByteArray("89"));
    }

    void fileFromMemoryIsAPng() {
        const NamedFile pasted = NamedFile::fromData("png-bytes", QStringLiteral("Pasted image.png"));
        QCOMPARE(pasted.name(), QStringLiteral("Pasted image.png"));
        QCOMPARE(pasted.mimeType(), QStringLiteral("image/png"));
        QVERIFY(pasted.path().isEmpty());
        QCOMPARE(pasted.length(), qint64(9));
        QCOMPARE(wait(pasted.read(4, 3)), QByteArray("byt"));
        // An offset beyond the 9 bytes gives an empty result, not an error.
        QCOMPARE(wait(pasted.read(20, 3)), QByteArray());
    }

    void missingFileFailsWithItsName() {
        const NamedFile gone(QStringLiteral("/nonexistent/x.bin"), QStringLiteral("Report.pdf"));
        // The constructor accepts a path that does not exist; the error comes only when the length
        // or the content is asked for.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, gone.length());
        try {
            wait(gone.readAll());
            QFAIL("reading a missing file succeeded");
        } catch (const std::runtime_error &error) {
            // The message uses the display name, which the user knows, not the path.
            QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Report.pdf could not be read")));
        }
    }
};

ORVEL_TEST(NamedFileTest)
#include "named_file_test.moc"
