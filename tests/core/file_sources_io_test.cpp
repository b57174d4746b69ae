/*
 * Runs the storage of files waiting for upload against real folders on disk: files are kept under
 * an id, reopened by path, read back and released, and ids or paths that lead out of the upload
 * folder must leave the disk as it was. The helpers work out the expected folders from
 * QStandardPaths instead of asking the code under test. init() removes those folders before each
 * test, so a test may take them as absent until it creates something. Tasks are run to their end
 * with wait(), and an expected exception comes back as text through failureOf().
 */
#include "core/files/file_sources_io.h"
#include "test_registry.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <stdexcept>

using testing_support::wait;

namespace {

QString uploadFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/orvel-uploads");
}

// Beside the upload folder, where nothing may ever be written, read or deleted by these operations.
QString outsideFolder() {
    // absolutePath() drops the last segment, so <data>/orvel-uploads becomes <data>/outside, the
    // same folder that {up}/../outside reaches.
    return QFileInfo(uploadFolder()).absolutePath() + QStringLiteral("/outside");
}

void writeFile(const QString &path, const QByteArray &bytes) {
    // QFile does not create missing parent folders, so they are made before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    // The marker keeps a missing or unreadable file apart from an empty one, which would also read
    // as no bytes.
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// Replaces the placeholders {up} (the upload folder) and {out} (a folder beside it).
QString resolve(QString path) {
    // Works on its own copy, as replace() changes the string in place. Text after a placeholder
    // stays, so {up}-other/x turns into a sibling folder that shares the upload folder's prefix.
    return path.replace(QStringLiteral("{up}"), uploadFolder()).replace(QStringLiteral("{out}"), outsideFolder());
}

// Error is named by the caller and T is deduced from the task. Only that error type is caught:
// std::invalid_argument is no std::runtime_error, so a refused argument cannot pass for a failed
// read or write, and another exception fails the test.
template <typename Error, typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        wait(std::move(task));
    } catch (const Error &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class FileSourcesIoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files of the one before.
    void init() {
        QDir(uploadFolder()).removeRecursively();
        QDir(outsideFolder()).removeRecursively();
        QDir(uploadFolder() + QStringLiteral("-other")).removeRecursively();
    }

    void uploadDirectoryIsInApplicationSupportAndNotCreated() {
        const QString folder = wait(file_sources_io::uploadDirectory());
        QCOMPARE(folder, uploadFolder());
        QVERIFY(folder.startsWith(QDir::homePath() + QLatin1Char('/'))); // inside the test's home
        // init() has removed the folder, so it could exist here only if asking for its path had
        // created it.
        QVERIFY(!QFileInfo::exists(folder));
    }

    void retainCopiesAFileOnDiskUnderItsId() {
        const QString picked = outsideFolder() + QStringLiteral("/report.pdf");
        // 3 MiB + 17 + 5 makes 3145750 bytes. The explicit length 5 keeps the leading NUL, which
        // would otherwise end the string at once.
        const QByteArray bytes = QByteArray(3 * (1 << 20) + 17, 'r') + QByteArray("\0tail", 5); // beyond one copy block
        writeFile(picked, bytes);
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");

        const NamedFile copy =
            wait(file_sources_io::retainFile(NamedFile(picked, QStringLiteral("Report.pdf"), "application/pdf"), id));

        // The file on disk is named by the id alone, without extension; the shown name and the
        // type travel in the NamedFile.
        QCOMPARE(copy.path(), uploadFolder() + QLatin1Char('/') + id);
        QCOMPARE(copy.name(), QStringLiteral("Report.pdf"));
        QCOMPARE(copy.mimeType(), QStringLiteral("application/pdf"));
        QCOMPARE(contentsOf(copy.path()), bytes);
        QCOMPARE(contentsOf(picked), bytes); // the user's file is only read
        // The copy stands on its own: the upload goes on after the user's file is gone.
        QVERIFY(QFile::remove(picked));
        QCOMPARE(wait(copy.readAll()), bytes);
    }

    void retainWritesExactlyTheBytesOfAnInMemoryFile() {
        // The length is spelled out because of the NULs: 8 bytes of signature, 2 NULs and 6
        // letters make 16.
        const QByteArray pasted("\x89PNG\r\n\x1a\n\0\0pixels", 16);
        const NamedFile copy = wait(
            file_sources_io::retainFile(NamedFile::fromData(pasted, QStringLiteral("Pasted image.png")), "paste-1"));
        QCOMPARE(contentsOf(copy.path()), pasted);
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        // The mask leaves out the owner's rights, so an empty result means that neither the group
        // nor others can read or write the copy.
        QCOMPARE(QFileInfo(copy.path()).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(copy.mimeType(), QStringLiteral("image/png"));
        QCOMPARE(copy.name(), QStringLiteral("Pasted image.png"));
    }

    void retainReplacesAnEarlierCopyOfTheSameId() {
        // The earlier copy is longer on purpose: writing 3 bytes over 1000 without truncating
        // would leave 997 old ones behind.
        writeFile(uploadFolder() + QStringLiteral("/job"), QByteArray(1000, 'o'));
        const NamedFile copy = wait(file_sources_io::retainFile(NamedFile::fromData("new", "n.png"), "job"));
        QCOMPARE(contentsOf(copy.path()), QByteArray("new"));
    }

    void retainNeverWritesThroughALinkPlantedUnderTheId() {
        const QString victim = outsideFolder() + QStringLiteral("/victim.txt");
        writeFile(victim, "precious");
        QDir().mkpath(uploadFolder());
        // Opening the id's path for writing would follow this link and overwrite the victim, so
        // the link itself has to give way to a new file.
        QVERIFY(QFile::link(victim, uploadFolder() + QStringLiteral("/job")));

        const NamedFile copy = wait(file_sources_io::retainFile(NamedFile::fromData("upload", "u.png"), "job"));

        QCOMPARE(contentsOf(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo(copy.path()).isSymLink());
        QCOMPARE(contentsOf(copy.path()), QByteArray("upload"));
    }

    void retainRefusesIdsThatAreNoPlainName_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("climbs out") << "../outside/escaped";
        QTest::newRow("subfolder") << "sub/escaped";
        // Resolved here already, because the test passes the id on as it stands.
        QTest::newRow("absolute path") << resolve("{out}/escaped");
        QTest::newRow("backslash") << "..\\escaped";
        // Put together from QString parts, as a C string would end at the NUL. A system call would
        // likewise see just "ok", a different name from the one given.
        QTest::newRow("NUL") << QStringLiteral("ok") + QChar(0) + QStringLiteral("x");
    }
    void retainRefusesIdsThatAreNoPlainName() {
        QFETCH(QString, id);
        const QString failure =
            failureOf<std::invalid_argument>(file_sources_io::retainFile(NamedFile::fromData("x", "x.png"), id));
        QCOMPARE(failure, QStringLiteral("An upload id must be a plain file name."));
        // Catches a check that comes too late: creating the folder before looking at the id would
        // leave it behind.
        QVERIFY(!QFileInfo::exists(uploadFolder())); // refused before anything was touched
        QVERIFY(!QFileInfo::exists(outsideFolder() + QStringLiteral("/escaped")));
    }

    void retainOfAVanishedSourceFailsWithItsName() {
        // The name on disk and the shown name differ, so the message proves that it uses the one
        // the user knows.
        const NamedFile gone(resolve("{out}/gone.txt"), QStringLiteral("Notes.txt"));
        const QString failure = failureOf<std::runtime_error>(file_sources_io::retainFile(gone, "job"));
        QVERIFY2(failure.startsWith(QStringLiteral("Notes.txt could not be copied for upload: ")), qPrintable(failure));
    }

    void retainOfARetainedCopyUnderItsOwnIdKeepsItsBytes() {
        const NamedFile first = wait(file_sources_io::retainFile(NamedFile::fromData("keep me", "k.png"), "job"));
        // Source and target are the same file here. Truncating the target before reading the
        // source would leave nothing to copy.
        const NamedFile again = wait(file_sources_io::retainFile(first, "job"));
        QCOMPARE(contentsOf(again.path()), QByteArray("keep me"));
    }

    // Fixture files: {up}/copy, {up}/sub/x, {out}/x, {up}-other/x and the link {up}/link -> {out}/x.
    void releaseDeletesOnlyFilesDirectlyInTheFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("deleted"); // the one fixture entry that must be gone; empty: none
        QTest::newRow("retained copy") << "{up}/copy"
                                       << "{up}/copy";
        QTest::newRow("file in a subfolder") << "{up}/sub/x"
                                             << "";
        QTest::newRow("file outside") << "{out}/x"
                                      << "";
        QTest::newRow("climbs out with ..") << "{up}/../outside/x"
                                            << "";
        // This row and the next reach the real copy by another spelling, yet must delete nothing:
        // being the same file in the end is not enough.
        QTest::newRow("dot segment") << "{up}/./copy"
                                     << "";
        QTest::newRow("doubled slash") << "{up}//copy"
                                       << "";
        QTest::newRow("the folder itself") << "{up}"
                                           << "";
        QTest::newRow("the folder with a slash") << "{up}/"
                                                 << "";
        QTest::newRow("the folder's parent") << "{up}/.."
                                             << "";
        // A bare prefix test would accept this path, since it too starts with the upload folder's
        // full name.
        QTest::newRow("sibling sharing the prefix") << "{up}-other/x"
                                                    << "";
        QTest::newRow("relative path") << "orvel-uploads/copy"
                                       << "";
        QTest::newRow("missing file") << "{up}/missing"
                                      << "";
        QTest::newRow("empty path") << ""
                                    << "";
        QTest::newRow("link to a file outside: only the link goes") << "{up}/link"
                                                                    << "{up}/link";
    }
    void releaseDeletesOnlyFilesDirectlyInTheFolder() {
        QFETCH(QString, path);
        QFETCH(QString, deleted);
        const QStringList fixture{"{up}/copy", "{up}/sub/x", "{out}/x", "{up}-other/x"};
        // Each file holds its own placeholder path as its contents, which lets the check at the
        // end recognise {out}/x.
        for (const QString &file : fixture)
            writeFile(resolve(file), file.toUtf8());
        QVERIFY(QFile::link(resolve("{out}/x"), resolve("{up}/link")));

        const QString before = QDir::currentPath();
        QDir::setCurrent(QFileInfo(uploadFolder()).absolutePath()); // so that the relative path would hit
        wait(file_sources_io::releaseFile(resolve(path)));
        // Restored before the checks, since a failing check returns from the test at once and
        // would leave the changed folder to later tests.
        QDir::setCurrent(before);

        for (const QString &file : fixture + QStringList{"{up}/link"}) {
            // exists() follows links and is false for a dangling one, so the link is asked about
            // itself first.
            const bool exists = QFileInfo(resolve(file)).isSymLink() || QFileInfo::exists(resolve(file));
            // With an empty "deleted" no file equals it, so all five entries must remain; for
            // {up}/copy that one must be gone and the other four remain.
            QVERIFY2(exists == (file != deleted), qPrintable(file));
        }
        QCOMPARE(contentsOf(resolve("{out}/x")), QByteArray("{out}/x"));
        QVERIFY(QFileInfo(uploadFolder()).isDir());
    }

    void retainedCopyReadsOnlyFromTheFolder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("retained copy") << "{up}/copy" << true;
        // Accepted because only the path is judged here; that the file is gone shows when it is
        // read.
        QTest::newRow("vanished copy") << "{up}/vanished" << true;
        QTest::newRow("file outside") << "{out}/x" << false;
        QTest::newRow("climbs out with ..") << "{up}/../outside/x" << false;
        QTest::newRow("file in a subfolder") << "{up}/sub/x" << false;
        QTest::newRow("relative path") << "orvel-uploads/copy" << false;
        // Refused although it lies directly in the folder, for reading would follow it outside.
        // Releasing the same path is allowed, as that removes just the link.
        QTest::newRow("link to a file outside") << "{up}/link" << false;
        QTest::newRow("system file") << "/etc/passwd" << false;
    }
    void retainedCopyReadsOnlyFromTheFolder() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        writeFile(resolve("{up}/copy"), "copy");
        writeFile(resolve("{up}/sub/x"), "sub");
        writeFile(resolve("{out}/x"), "outside");
        QVERIFY(QFile::link(resolve("{out}/x"), resolve("{up}/link")));
        try {
            const NamedFile file = file_sources_io::retainedCopy(resolve(path), QStringLiteral("Shown.txt"));
            // Reaching this line means the path was accepted, so a row that expects a refusal
            // fails here instead of passing unnoticed.
            QVERIFY(accepted);
            QCOMPARE(file.path(), resolve(path));
            QCOMPARE(file.name(), QStringLiteral("Shown.txt"));
        } catch (const std::invalid_argument &) {
            QVERIFY(!accepted);
        }
    }

    // A job restored after a restart whose copy was deleted behind the application's back.
    void aVanishedCopyFailsWhenReadAndIsReleasedQuietly() {
        const NamedFile copy = wait(file_sources_io::retainFile(NamedFile::fromData("bytes", "v.png"), "job"));
        QVERIFY(QFile::remove(copy.path()));
        const NamedFile restored = file_sources_io::retainedCopy(copy.path(), QStringLiteral("Voice.m4a"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, restored.length());
        // length() throws from the call itself, while readAll() hands back a task whose failure
        // appears when it is awaited.
        const QString failure = failureOf<std::runtime_error>(restored.readAll());
        QVERIFY2(failure.startsWith(QStringLiteral("Voice.m4a could not be read")), qPrintable(failure));
        // Passes by not throwing: releasing a file that is already gone counts as done.
        wait(file_sources_io::releaseFile(copy.path()));
    }

    void recordingPathIsInTheTemporaryFolderAndCreatesNothing() {
        const QString path = wait(file_sources_io::recordingPath(QStringLiteral("orvel-voice-1.m4a")));
        QCOMPARE(path, QDir::tempPath() + QStringLiteral("/orvel-voice-1.m4a"));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(failureOf<std::invalid_argument>(file_sources_io::recordingPath(QStringLiteral("../x.m4a"))),
                 QStringLiteral("A recording name must be a plain file name."));
    }
};

ORVEL_TEST(FileSourcesIoTest)
#include "file_sources_io_test.moc"
