// A process killed in the middle of a burst of writes loses at most the write in flight, and leaves
// databases that open. The burst runs in a child process (tests/helpers/storage_burst.cpp) that
// reports every stored write; the test kills it with SIGKILL and reads what survived.

#include "build_paths.h"
#include "core/store/sqlite.h"
#include "core/store/storage.h"
#include "helpers/storage_burst.h"
#include "test_registry.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>

using testing_support::wait;

namespace {

QString integrity(const QString &path) {
    sqlite::Database db;
    db.open(path);
    auto check = db.prepare("PRAGMA integrity_check");
    return check.step() ? check.text(0) : QString();
}

} // namespace

class StorageCrashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedBurstKeepsEveryStoredWrite_data() {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("at the first writes") << 1;
        QTest::newRow("a few dozen in") << 30;
        QTest::newRow("well into the burst") << 120;
    }
    void killedBurstKeepsEveryStoredWrite() {
        QFETCH(int, killAfter);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString preferencesPath = dir.filePath(QStringLiteral("preferences.sqlite3"));
        const QString cachePath = dir.filePath(QStringLiteral("cache.sqlite3"));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(testing_support::buildPath("ORVEL_STORAGE_BURST"), {preferencesPath, cachePath});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

        // Count the reported writes, then kill the child while it keeps writing.
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (output.count('\n') < killAfter) {
            QVERIFY2(child.state() == QProcess::Running, "the child ended by itself");
            QVERIFY2(waited.elapsed() < 60'000, "the child stopped reporting writes");
            child.waitForReadyRead(1000);
            output += child.readAllStandardOutput();
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        output += child.readAllStandardOutput();

        // The last write the child saw stored; the next one may or may not have made it.
        const QList<QByteArray> lines = output.trimmed().split('\n');
        const int last = lines.constLast().toInt();
        QCOMPARE(last, lines.size() - 1);
        const int inFlight = last + 1;

        QCOMPARE(integrity(preferencesPath), QStringLiteral("ok"));
        QCOMPARE(integrity(cachePath), QStringLiteral("ok"));

        auto preferences = wait(PreferencesStore::open(preferencesPath));
        QVERIFY(preferences->isPersistent());
        auto store = wait(CacheStore::open(cachePath, preferences));

        using storage_burst::Kind;
        for (int i = 0; i <= last; ++i) {
            if (storage_burst::kind(i) != Kind::preferences && storage_burst::kind(i) != Kind::cache) continue;
            QVERIFY2(wait(store->read(storage_burst::key(i))) == storage_burst::value(i),
                     qPrintable(QStringLiteral("stored write %1 was lost").arg(i)));
        }
        const auto inFlightValue = wait(store->read(storage_burst::key(inFlight)));
        if (storage_burst::kind(inFlight) == Kind::preferences || storage_burst::kind(inFlight) == Kind::cache) {
            QVERIFY(!inFlightValue || *inFlightValue == storage_burst::value(inFlight));
        }
        for (int i = inFlight + 1; i < inFlight + 9; ++i) {
            if (storage_burst::kind(i) != Kind::preferences && storage_burst::kind(i) != Kind::cache) continue;
            QCOMPARE(wait(store->read(storage_burst::key(i))), std::nullopt);
        }

        // Each rewritten draft holds its last stored version, or the version in flight.
        for (const Kind draft : {Kind::draft, Kind::cachedDraft}) {
            int stored = last;
            while (stored >= 0 && storage_burst::kind(stored) != draft) --stored;
            const int firstOfKind = static_cast<int>(draft);
            const auto value = wait(store->read(storage_burst::key(firstOfKind)));
            // Before the first stored write of its kind, the draft may hold nothing.
            const std::optional<QString> before =
                stored >= 0 ? std::optional(storage_burst::value(stored)) : std::nullopt;
            const bool fine = value == before || (storage_burst::kind(inFlight) == draft &&
                                                  value == storage_burst::value(inFlight));
            QVERIFY2(fine, qPrintable(QStringLiteral("draft after write %1 holds %2")
                                          .arg(last)
                                          .arg(value ? value->left(12) : QStringLiteral("nothing"))));
        }
    }
};

ORVEL_TEST(StorageCrashTest)
#include "storage_crash_test.moc"
