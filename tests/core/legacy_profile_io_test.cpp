/*
 * Checks how a previous client's database is located, copied and read into a legacy profile. The
 * reading tests build a database in a temporary folder, read it through legacy_profile_io and
 * compare the values and the count of pending writes. readLegacyProfile hands back a result to
 * wait for, while readLegacyDatabase returns or throws in place. Several tests end by looking for
 * leftover copy folders, on success and on failure alike. The remaining tests cover the path
 * lookup and the parsing of draft keys, mostly as tables.
 */
#include "core/account/legacy_profile_io.h"
#include "core/base/errors.h"
#include "previous_client_database.h"
#include "test_registry.h"
#include "wait.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using testing_support::wait;

namespace {

// Looks in the system temporary directory, not in a test's own folder, so a matching folder left
// by another process there is listed too. The prefix has to match the name the reader gives its
// copies, or an empty list proves nothing.
QStringList copyFolders() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvel-upgrade-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row. QFETCH finds a column by its name, so names and
// types must agree with addColumn.
class LegacyProfileIoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheSelectedRows() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Orvel/orvel-desktop.db"));
        {
            // The inner block destroys this object before the reading starts, unlike
            // readsTheWriteAheadLog, where the previous client stays open.
            PreviousClientDatabase previous(path);
            // Each value is built from its own key, so a value filed under the wrong key fails the
            // comparison below.
            for (const char *key : legacy_profile::kKeys) previous.put(QLatin1String(key), QLatin1String(key) + QStringLiteral("-value"));
            previous.put(QStringLiteral("chat:draft:12"), QStringLiteral("  hello  "));
            // Selection needs only a digit right after the prefix: 0x is read although it is no
            // number, while x1 is left out.
            previous.put(QStringLiteral("chat:draft:0x"), QStringLiteral("kept by the reader"));
            previous.put(QStringLiteral("chat:draft:x1"), QStringLiteral("not read"));
            previous.put(QStringLiteral("CHAT:DRAFT:1"), QStringLiteral("not read"));
            previous.put(QStringLiteral("auth.token.old"), QStringLiteral("not read"));
            // Values that are not text are skipped.
            previous.exec("INSERT INTO app_kv VALUES ('chat:draft:5', 42), ('chat:draft:6', x'00ff'), ('chat:draft:7', NULL)");
            // A key that tries to widen the selection stays a key.
            previous.put(QStringLiteral("x' OR '1'='1"), QStringLiteral("not read"));
            // Four of these six count as pending writes: pending, posting and both failed rows.
            // The match is case-sensitive, so PENDING is left out along with sent.
            previous.outbox({"pending", "posting", "failed", "failed", "sent", "PENDING"});
        }
        const QFileInfo before(path);
        const auto profile = wait(legacy_profile_io::readLegacyProfile(path));
        QVERIFY(profile);
        // The two draft rows 12 and 0x leave nine for kKeys, so a change to that list changes this
        // total.
        QCOMPARE(int(profile->values.size()), 11);
        for (const char *key : legacy_profile::kKeys) {
            QCOMPARE(profile->value(QLatin1String(key)), std::optional(QLatin1String(key) + QStringLiteral("-value")));
        }
        QCOMPARE(profile->value(QStringLiteral("chat:draft:12")), std::optional(QStringLiteral("  hello  ")));
        QVERIFY(profile->value(QStringLiteral("chat:draft:0x")));
        QCOMPARE(profile->pendingWrites, 4);
        // The previous client's own file is never written, and the copy is gone.
        QCOMPARE(QFileInfo(path).lastModified(), before.lastModified());
        QVERIFY(copyFolders().isEmpty());
    }

    // A database with no rows still gives a profile, with no values and zero pending writes. An
    // empty optional is kept for a missing database.
    void withoutOutboxTable() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("orvel-desktop.db"));
        { PreviousClientDatabase previous(path); }
        const auto profile = legacy_profile_io::readLegacyDatabase(path);
        QVERIFY(profile);
        QVERIFY(profile->values.empty());
        QCOMPARE(profile->pendingWrites, 0);
    }

    // Rows still in the write-ahead log of a running previous client are read too.
    void readsTheWriteAheadLog() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("orvel-desktop.db"));
        // Must outlive the reading: SQLite normally folds the log into the main file and deletes
        // it when the last connection closes.
        PreviousClientDatabase previous(path, true);
        previous.put(QStringLiteral("accounts.active"), QStringLiteral("a1"));
        // Without this check the test could pass on a row that had already reached the main file.
        QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));
        const auto profile = wait(legacy_profile_io::readLegacyProfile(path));
        QVERIFY(profile);
        QCOMPARE(profile->value(QStringLiteral("accounts.active")), std::optional(QStringLiteral("a1")));
        QVERIFY(copyFolders().isEmpty());
    }

    // No path, a missing file and a missing parent folder all give an empty optional, not an
    // exception.
    void noDatabaseIsNoProfile() {
        QTemporaryDir folder;
        QVERIFY(!wait(legacy_profile_io::readLegacyProfile(std::nullopt)));
        QVERIFY(!wait(legacy_profile_io::readLegacyProfile(folder.filePath(QStringLiteral("orvel-desktop.db")))));
        QVERIFY(!legacy_profile_io::readLegacyDatabase(folder.filePath(QStringLiteral("missing/orvel-desktop.db"))));
        QVERIFY(copyFolders().isEmpty());
    }

    void notADatabaseFails() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("orvel-desktop.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These bytes lack the SQLite header. A file that exists but cannot be read throws, so
        // callers can tell it from an absent one.
        file.write(QByteArray(4096, 'x'));
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(legacy_profile_io::readLegacyProfile(path)));
        QVERIFY(copyFolders().isEmpty());
    }

    // A previous client that keeps writing: three unstable copies give up; one quiet moment suffices.
    void copiesUntilStable_data() {
        QTest::addColumn<int>("busyAttempts");
        QTest::addColumn<bool>("read");
        QTest::newRow("stable at once") << 0 << true;
        QTest::newRow("stable at the third") << 2 << true;
        QTest::newRow("never stable") << 3 << false;
    }
    void copiesUntilStable() {
        QFETCH(int, busyAttempts);
        QFETCH(bool, read);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("orvel-desktop.db"));
        PreviousClientDatabase previous(path);
        previous.put(QStringLiteral("accounts.active"), QStringLiteral("first"));
        int copies = 0;
        // Attempts count from 1. Writing here changes the source just after it was copied, which
        // makes that copy unstable. With busyAttempts 2, attempts 1 and 2 write "1" and "2", and
        // the third copy is left undisturbed and yields "2".
        legacy_profile_io::ReadOptions options{.afterCopy = [&](int attempt) {
            copies = attempt;
            if (attempt <= busyAttempts) previous.put(QStringLiteral("accounts.active"), QString::number(attempt));
        }};
        if (read) {
            const auto profile = legacy_profile_io::readLegacyDatabase(path, options);
            QVERIFY(profile);
            QCOMPARE(copies, busyAttempts + 1);
            QCOMPARE(profile->value(QStringLiteral("accounts.active")),
                     std::optional(busyAttempts ? QString::number(busyAttempts) : QStringLiteral("first")));
        } else {
            try {
                legacy_profile_io::readLegacyDatabase(path, options);
                QFAIL("the reading did not fail");
            } catch (const StateException &error) {
                QCOMPARE(error.message(), QStringLiteral("The previous app is still updating its data. Close it and retry."));
            }
            QCOMPARE(copies, 3);
        }
        QVERIFY(copyFolders().isEmpty());
    }

    void profilePaths_data() {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("expected");
        QTest::newRow("roaming") << R"(C:\Users\ana\AppData\Roaming)" << R"(C:\Users\ana\AppData\Roaming\Orvel\orvel-desktop.db)";
        QTest::newRow("trailing separator") << R"(D:\Data\)" << R"(D:\Data\Orvel\orvel-desktop.db)";
        // A null string means the variable is not set at all; the test then leaves APPDATA out and
        // expects no path.
        QTest::newRow("unset") << QString() << QString();
    }
    void profilePaths() {
        QFETCH(QString, appData);
        QFETCH(QString, expected);
        // Starts empty, so the machine's own APPDATA cannot influence the result.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/bin"));
        if (!appData.isNull()) environment.insert(QStringLiteral("APPDATA"), appData);
        QCOMPARE(legacy_profile_io::legacyProfilePath(environment).value_or(QString()), expected);
    }

    // Only the two ends of the path are checked, leaving the folders between them free to differ
    // by platform.
    void profilePathOnThisPlatform() {
        const auto path = legacy_profile_io::legacyProfilePath();
        QVERIFY(path);
        QVERIFY2(path->endsWith(QLatin1String("/Orvel/orvel-desktop.db")), qPrintable(*path));
        QVERIFY(path->startsWith(QDir::homePath())); // the test's temporary home
    }

    void draftKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("conversation");
        QTest::newRow("twelve") << "chat:draft:12" << qint64(12);
        QTest::newRow("zero") << "chat:draft:0" << qint64(0);
        QTest::newRow("leading zero") << "chat:draft:012" << qint64(0);
        QTest::newRow("not a digit") << "chat:draft:1a" << qint64(0);
        QTest::newRow("sign") << "chat:draft:+1" << qint64(0);
        QTest::newRow("empty") << "chat:draft:" << qint64(0);
        QTest::newRow("largest") << "chat:draft:9223372036854775807" << qint64(9223372036854775807LL);
        // One above the largest signed 64-bit value: it must be refused, not wrapped or clamped.
        QTest::newRow("beyond 64 bits") << "chat:draft:9223372036854775808" << qint64(0);
        QTest::newRow("other prefix") << "chat:drafts:1" << qint64(0);
    }
    void draftKeys() {
        QFETCH(QString, key);
        QFETCH(qint64, conversation);
        // An empty optional becomes 0 here, which is how the table marks keys that give no usable
        // conversation.
        QCOMPARE(qint64(legacy_profile::draftConversation(key).value_or(0)), conversation);
    }
};

ORVEL_TEST(LegacyProfileIoTest)
#include "legacy_profile_io_test.moc"
