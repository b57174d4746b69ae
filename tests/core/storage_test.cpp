#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/store/cache_storage_io.h"
#include "core/store/sqlite.h"
#include "core/store/storage.h"
#include "test_registry.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using testing_support::failureOf;
using testing_support::wait;

namespace {

const QString kAccount = QStringLiteral("orvel:YQ_b:");      // "_" would match any one character in LIKE
const QString kNeighbour = QStringLiteral("orvel:YQxb:");    // what LIKE 'orvel:YQ_b:%' would also take
const QString kPercent = QStringLiteral("orvel:50%:");       // "%" would match anything in LIKE
const QString kPercentNeighbour = QStringLiteral("orvel:50abc:");

QString cacheKey(const QString &prefix, const QString &path) { return prefix + QStringLiteral("cache:") + path; }

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files beside the database that an open with the set-aside rule left under the unreadable
// name; empty when there are none.
QStringList setAsideFiles(const QString &database) {
    const QFileInfo info(database);
    QStringList names =
        QDir(info.path()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files, QDir::Name);
    // The database itself, not its companions ("-wal", "-shm", "-journal" after the time).
    names.removeIf([](const QString &name) { return !name.back().isDigit(); });
    return names;
}

// Spoils a database file the way a disk or a crash of another program does.
void damage(const QString &path, const QString &how) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (how == QLatin1String("random bytes")) {
        QByteArray bytes(16 * 1024, '\0');
        QRandomGenerator generator(16);
        for (char &byte : bytes) byte = char(generator.bounded(256));
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(bytes), bytes.size());
    } else {
        QVERIFY(file.size() > 16 * 1024);
        QVERIFY(file.resize(file.size() / 2));
    }
}

// The permission bits of a file or folder.
int modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 0777);
}

// Runs a statement on a database file beside the stores, as another program would.
void execute(const QString &path, const char *sql) {
    sqlite::Database db;
    db.open(path);
    db.exec(sql);
}

// Gives the process the usual umask for as long as it lives, whatever the test runner's was.
struct UsualUmask {
    UsualUmask() : previous(::umask(022)) {}
    ~UsualUmask() { ::umask(previous); }
    mode_t previous;
};

} // namespace

class StorageTest : public QObject {
    Q_OBJECT

    // Real files in a fresh folder of the temporary home for every test function.
    std::unique_ptr<QTemporaryDir> _dir;
    QString preferencesPath() const { return _dir->filePath(QStringLiteral("preferences.sqlite3")); }
    QString cachePath() const { return _dir->filePath(QStringLiteral("cache.sqlite3")); }

    std::shared_ptr<PreferencesStore> openPreferences() {
        auto store = wait(PreferencesStore::open(preferencesPath()));
        if (!store->isPersistent()) qWarning("preferences store is not persistent");
        return store;
    }
    std::shared_ptr<CacheStore> openCache(std::shared_ptr<PreferencesStore> preferences) {
        return wait(CacheStore::open(cachePath(), std::move(preferences)));
    }

    // Where createCacheStore puts its database in the temporary home.
    static QString standardCacheFolder() {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QLatin1String(cache_storage_io::kCacheFolder));
    }

private Q_SLOTS:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }
    void cleanup() { _dir.reset(); }

    void bulkKeysGoToTheCacheDatabase_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("bulk");
        QTest::newRow("cached reply") << cacheKey(kAccount, "/api/v1/me") << true;
        QTest::newRow("offline mail page") << kAccount + "offline-mail:inbox:1" << true;
        QTest::newRow("theme") << "orvel.theme" << false;
        QTest::newRow("outbox of an account") << kAccount + "outbox" << false;
        QTest::newRow(":cache: without the orvel: start") << "other:YQ:cache:/api/v1/me" << false;
        QTest::newRow("cache without the closing colon") << kAccount + "cache" << false;
    }
    void bulkKeysGoToTheCacheDatabase() {
        QFETCH(QString, key);
        QFETCH(bool, bulk);
        QCOMPARE(cache_storage_io::isBulkCacheKey(key), bulk);

        auto preferences = openPreferences();
        auto store = openCache(preferences);
        wait(store->write(key, QStringLiteral("value")));
        QCOMPARE(wait(store->read(key)), std::optional<QString>(QStringLiteral("value")));
        QCOMPARE(wait(preferences->read(key)).has_value(), !bulk);
    }

    // The exact text comes back, from memory and from the file, whichever store holds the key.
    void valuesKeepTheirExactText_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString document = json::toQString(json::dump(
            Json::parse(R"({"real":2.0,"whole":2,"flag":true,"text":"2.0","list":[1.50,null],"nested":{"z":1,"a":2}})")));
        for (const auto &[where, key] : {std::pair{"preferences", QStringLiteral("orvel.document")},
                                         std::pair{"cache", cacheKey(kAccount, "/api/v1/document")}}) {
            QTest::addRow("%s: JSON document", where) << key << document;
            QTest::addRow("%s: number-like text", where) << key << "2.0";
            QTest::addRow("%s: boolean-like text", where) << key << "true";
            QTest::addRow("%s: empty text", where) << key << "";
            QTest::addRow("%s: lines and non-Latin text", where) << key << QStringLiteral("één\nзапись\t😀");
        }
    }
    void valuesKeepTheirExactText() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        {
            auto store = openCache(openPreferences());
            wait(store->write(key, value));
            QCOMPARE(wait(store->read(key)), std::optional<QString>(value));
            QCOMPARE(wait(store->read(key)), std::optional<QString>(value)); // reading leaves it in place
        }
        auto reopened = openCache(openPreferences());
        QCOMPARE(wait(reopened->read(key)), std::optional<QString>(value));

        if (const auto decoded = json::decode(value.toStdString()); decoded && decoded->is_object()) {
            QVERIFY((*decoded)["real"].is_number_float());
            QVERIFY((*decoded)["whole"].is_number_integer());
            QVERIFY(json::dump(*decoded) == value.toStdString());
        }
    }

    void missingKeyReadsAsNone() {
        auto store = openCache(openPreferences());
        QCOMPARE(wait(store->read(QStringLiteral("orvel.none"))), std::nullopt);
        QCOMPARE(wait(store->read(cacheKey(kAccount, "/none"))), std::nullopt);
    }

    // Writes issued back to back without waiting land in call order: the last one wins on disk, and
    // a read issued after a write sees it.
    void writesLandInCallOrder_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("preferences") << "orvel.draft";
        QTest::newRow("cache") << cacheKey(kAccount, "/api/v1/draft");
    }
    void writesLandInCallOrder() {
        QFETCH(QString, key);
        {
            auto store = openCache(openPreferences());
            std::vector<QCoro::Task<>> writes;
            for (int i = 0; i < 60; ++i) {
                writes.push_back(store->write(key, QStringLiteral("version %1").arg(i)));
                writes.push_back(store->write(QStringLiteral("orvel.other.%1").arg(i % 3), QString::number(i)));
            }
            const auto seen = wait(store->read(key));
            QCOMPARE(seen, std::optional<QString>(QStringLiteral("version 59")));
            for (auto &write : writes) wait(std::move(write));
        }
        auto reopened = openCache(openPreferences());
        QCOMPARE(wait(reopened->read(key)), std::optional<QString>(QStringLiteral("version 59")));
        QCOMPARE(wait(reopened->read(QStringLiteral("orvel.other.2"))), std::optional<QString>(QStringLiteral("59")));
    }

    // Account prefixes hold "_" (URL-safe Base64) and may hold "%": a prefix matches exactly, never
    // as a pattern, in both stores.
    void prefixesMatchExactly_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("neighbour");
        QTest::newRow("underscore") << kAccount << kNeighbour;
        QTest::newRow("percent") << kPercent << kPercentNeighbour;
    }
    void prefixesMatchExactly() {
        QFETCH(QString, prefix);
        QFETCH(QString, neighbour);
        auto preferences = openPreferences();
        auto store = openCache(preferences);
        for (const QString &account : {prefix, neighbour}) {
            wait(store->write(account + "outbox", "[]"));
            wait(store->write(cacheKey(account, "/api/v1/me"), "{}"));
            wait(store->write(account + "offline-mail:inbox", "{}"));
        }
        // A bulk key also left in the preferences (as a run without the cache database leaves it).
        wait(preferences->write(cacheKey(prefix, "/api/v1/me"), "{}"));

        const QStringList keys = wait(store->keys(prefix));
        QCOMPARE(keys, (QStringList{cacheKey(prefix, "/api/v1/me"), prefix + "outbox", prefix + "offline-mail:inbox"}));
        QCOMPARE(wait(store->keys(QString())).size(), 6);

        wait(store->clearScope(prefix));
        QCOMPARE(wait(store->keys(prefix)), QStringList());
        QCOMPARE(wait(store->keys(neighbour)).size(), 3);

        // And on disk.
        store.reset();
        preferences.reset();
        auto reopened = openCache(openPreferences());
        QCOMPARE(wait(reopened->keys(prefix)), QStringList());
        QCOMPARE(wait(reopened->keys(neighbour)).size(), 3);
    }

    void removingABulkKeyRemovesItFromBothStores() {
        auto preferences = openPreferences();
        auto store = openCache(preferences);
        const QString key = cacheKey(kAccount, "/api/v1/me");
        wait(store->write(key, "sqlite"));
        wait(preferences->write(key, "preferences"));
        wait(store->remove(key));
        QCOMPARE(wait(store->read(key)), std::nullopt);
        QCOMPARE(wait(preferences->read(key)), std::nullopt);
    }

    // Bulk keys left in the preferences move into the database when it opens. One the database also
    // holds was written by a later run on the preferences alone: its preferences copy wins.
    void openingMovesBulkKeys() {
        const QString onlyInPreferences = cacheKey(kAccount, "/api/v1/me");
        const QString inBoth = cacheKey(kAccount, "/api/v1/chat");
        const QString mail = kAccount + "offline-mail:inbox";
        {
            auto preferences = openPreferences();
            auto store = openCache(preferences);
            wait(store->write(inBoth, "older, from the database"));
            wait(store->close());
            // The next run could not open the database and wrote to the preferences alone.
            wait(preferences->write(inBoth, "newer, from the preferences"));
            wait(preferences->write(onlyInPreferences, "me"));
            wait(preferences->write(mail, "mail"));
            wait(preferences->write(kAccount + "outbox", "[]"));
        }
        auto preferences = openPreferences();
        auto store = openCache(preferences);
        QCOMPARE(wait(store->read(inBoth)), std::optional<QString>(QStringLiteral("newer, from the preferences")));
        QCOMPARE(wait(store->read(onlyInPreferences)), std::optional<QString>(QStringLiteral("me")));
        QCOMPARE(wait(store->read(mail)), std::optional<QString>(QStringLiteral("mail")));
        QCOMPARE(wait(preferences->keys(kAccount)), QStringList{kAccount + "outbox"});

        // Moved for good: another open finds nothing left to move and the values in place.
        store.reset();
        preferences.reset();
        auto again = openCache(openPreferences());
        QCOMPARE(wait(again->read(inBoth)), std::optional<QString>(QStringLiteral("newer, from the preferences")));
    }

    void closedStoreRefusesBulkKeys() {
        auto store = openCache(openPreferences());
        wait(store->close());
        QVERIFY(store->isClosed());
        QCOMPARE(failureOf(store->read(cacheKey(kAccount, "/api/v1/me"))), QStringLiteral("Cache store is closed."));
        QCOMPARE(failureOf(store->keys(kAccount)), QStringLiteral("Cache store is closed."));
        wait(store->write(QStringLiteral("orvel.theme"), QStringLiteral("dark")));
        QCOMPARE(wait(store->read(QStringLiteral("orvel.theme"))), std::optional<QString>(QStringLiteral("dark")));
    }

    // A cache database that cannot be used never stops the client: it runs on the preferences
    // alone, bulk keys included. (One SQLite cannot read is set aside instead: see below.)
    void unusableCacheDatabaseFallsBackToPreferences_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("database path is a folder") << "folder";
        QTest::newRow("cache folder is a file") << "folder-is-file";
    }
    void unusableCacheDatabaseFallsBackToPreferences() {
        QFETCH(QString, fault);
        const QString folder = standardCacheFolder();
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        const QString database = QDir(folder).filePath(QLatin1String(cache_storage_io::kCacheFile));
        if (fault == "folder") {
            QVERIFY(QDir().mkpath(database));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        auto preferences = openPreferences();
        std::shared_ptr<Store> store = wait(cache_storage_io::createCacheStore(preferences));
        QCOMPARE(store.get(), static_cast<Store *>(preferences.get()));

        const QString key = cacheKey(kAccount, "/api/v1/me");
        wait(store->write(key, "{}"));
        QCOMPARE(wait(store->read(key)), std::optional<QString>(QStringLiteral("{}")));
        QCOMPARE(wait(store->keys(kAccount)), QStringList{key});
        wait(store->clearScope(kAccount));
        QCOMPARE(wait(store->read(key)), std::nullopt);

        QDir(folder).removeRecursively();
        QFile::remove(folder);
    }

    void usableCacheDatabaseIsUsed() {
        QDir(standardCacheFolder()).removeRecursively();
        auto preferences = openPreferences();
        std::shared_ptr<Store> store = wait(cache_storage_io::createCacheStore(preferences));
        QVERIFY(dynamic_cast<CacheStore *>(store.get()));
        QVERIFY(QFile::exists(QDir(standardCacheFolder()).filePath(QLatin1String(cache_storage_io::kCacheFile))));
        store.reset();
        QDir(standardCacheFolder()).removeRecursively();
    }

    // A preferences file that cannot be opened for a reason of its place (here a folder stands
    // there) is never written over; saving reports the failure while the session goes on from memory.
    void unusablePreferencesFileReportsEverySave() {
        QVERIFY(QDir().mkpath(preferencesPath()));

        auto store = wait(PreferencesStore::open(preferencesPath()));
        QVERIFY(!store->isPersistent());
        QCOMPARE(failureOf(store->write(QStringLiteral("orvel.theme"), QStringLiteral("dark"))),
                 QStringLiteral("Unable to save data on this device."));
        QCOMPARE(wait(store->read(QStringLiteral("orvel.theme"))), std::optional<QString>(QStringLiteral("dark")));
        wait(store->remove(QStringLiteral("orvel.theme")));
        QVERIFY(QFileInfo(preferencesPath()).isDir());
        QVERIFY(!store->setAside());
    }

    // A database SQLite cannot read would fail every write of every later run (for the preferences:
    // every sign-in). It is moved aside as it was, under its name and the time, and a fresh one
    // starts; the preferences store says where it went, so the user can be told once.
    void unreadableDatabaseIsSetAside_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("how");
        for (const char *which : {"preferences", "cache"}) {
            for (const char *how : {"random bytes", "truncated"}) QTest::addRow("%s, %s", which, how) << which << how;
        }
    }
    void unreadableDatabaseIsSetAside() {
        QFETCH(QString, which);
        QFETCH(QString, how);
        const bool preferencesDamaged = which == QLatin1String("preferences");
        const QString damaged = preferencesDamaged ? preferencesPath() : cachePath();
        const QString key = preferencesDamaged ? QStringLiteral("orvel.accounts.v1") : cacheKey(kAccount, "/api/v1/me");
        {
            auto store = openCache(openPreferences());
            // Enough rows for a database of several pages.
            for (int i = 0; i < 64; ++i) wait(store->write(key + QString::number(i), QString(1000, QLatin1Char('v'))));
            wait(store->close());
        }
        QVERIFY(!QFile::exists(damaged + "-wal"));
        damage(damaged, how);
        const QByteArray spoiled = contents(damaged);

        auto preferences = wait(PreferencesStore::open(preferencesPath()));
        QVERIFY(preferences->isPersistent());
        std::shared_ptr<CacheStore> store = openCache(preferences);
        const QStringList aside = setAsideFiles(damaged);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contents(QFileInfo(damaged).dir().filePath(aside.first())), spoiled);
        QCOMPARE(preferences->setAside().has_value(), preferencesDamaged);
        if (preferencesDamaged) QCOMPARE(QFileInfo(*preferences->setAside()).fileName(), aside.first());

        // A fresh database that keeps what is written from now on.
        QCOMPARE(wait(store->read(key + "0")), std::nullopt);
        wait(store->write(key, QStringLiteral("fresh")));
        wait(store->close());
        store.reset();
        preferences.reset();
        auto reopened = wait(PreferencesStore::open(preferencesPath()));
        QVERIFY(!reopened->setAside());
        QCOMPARE(wait(openCache(reopened)->read(key)), std::optional<QString>(QStringLiteral("fresh")));
        QCOMPARE(setAsideFiles(damaged).size(), 1);
    }

    // A table name is checked whole: a line break or space after a good name is no good name, and
    // only lower-case letters and "_" make one.
    void workerTakesOnlyPlainTableNames_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("line feed") << "cache_entries\n";
        QTest::newRow("carriage return and line feed") << "cache_entries\r\n";
        QTest::newRow("space") << "cache_entries ";
        QTest::newRow("empty") << "";
        QTest::newRow("upper case") << "Cache_entries";
        QTest::newRow("statement") << "cache_entries; DROP TABLE cache_entries";
    }
    void workerTakesOnlyPlainTableNames() {
        QFETCH(QString, table);
        QCOMPARE(failureOf(cache_storage_io::Worker::start({.path = cachePath(), .table = table})),
                 QStringLiteral("invalid table name"));
    }

    // A bulk key moved into the database whose removal from the preferences failed is left there
    // as the older copy: the values written to the database since stay, at every later start, and
    // the removal is tried again until it succeeds.
    void copyLeftBehindByAMoveNeverWins_data() {
        QTest::addColumn<bool>("removalFailsAgain");
        QTest::newRow("the removal fails again") << true;
        QTest::newRow("the removal succeeds the next time") << false;
    }
    void copyLeftBehindByAMoveNeverWins() {
        QFETCH(bool, removalFailsAgain);
        const QString key = cacheKey(kAccount, "/api/v1/chat");
        {
            // A run on the preferences alone left the key there.
            auto preferences = openPreferences();
            wait(preferences->write(key, "from the preferences"));
        }
        // The preferences file refuses every removal for a while.
        execute(preferencesPath(), "CREATE TRIGGER keep BEFORE DELETE ON preferences BEGIN SELECT RAISE(ABORT, 'kept'); END");
        {
            auto preferences = openPreferences();
            auto store = openCache(preferences);
            QCOMPARE(wait(store->read(key)), std::optional<QString>(QStringLiteral("from the preferences")));
            wait(store->write(key, "newer, from the database"));
            wait(store->close());
        }
        if (!removalFailsAgain) execute(preferencesPath(), "DROP TRIGGER keep");
        for (int start = 0; start < 2; ++start) {
            auto preferences = openPreferences();
            auto store = openCache(preferences);
            QCOMPARE(wait(store->read(key)), std::optional<QString>(QStringLiteral("newer, from the database")));
            QCOMPARE(wait(preferences->read(key)), std::nullopt);
            wait(store->close());
        }
        auto preferences = openPreferences();
        QCOMPARE(wait(preferences->read(key)).has_value(), removalFailsAgain);

        // A value a later run on the preferences alone writes is newer again, and wins.
        if (removalFailsAgain) execute(preferencesPath(), "DROP TRIGGER keep");
        wait(preferences->write(key, "newest, from the preferences"));
        auto store = openCache(preferences);
        QCOMPARE(wait(store->read(key)), std::optional<QString>(QStringLiteral("newest, from the preferences")));
    }

    // Without a file nothing is read at start and no file is made until something is written;
    // writes made while the file is being made land in call order.
    void preferencesFileIsMadeOnTheFirstWrite() {
        auto store = openPreferences();
        QVERIFY(store->isPersistent());
        wait(store->remove(QStringLiteral("orvel.none")));
        QVERIFY(!QFile::exists(preferencesPath()));
        std::vector<QCoro::Task<>> writes;
        for (int i = 0; i < 5; ++i) writes.push_back(store->write(QStringLiteral("orvel.theme"), QString::number(i)));
        wait(store->remove(QStringLiteral("orvel.other")));
        for (auto &write : writes) wait(std::move(write));
        QVERIFY(QFile::exists(preferencesPath()));
        store.reset();
        QCOMPARE(wait(openPreferences()->read(QStringLiteral("orvel.theme"))), std::optional<QString>(QStringLiteral("4")));
    }

    // What the client keeps is the user's alone: its folders 0700, its database files and their
    // companions 0600, made so or mended at start, whatever the umask.
    void localDataIsPrivate_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("made by this start") << false;
        QTest::newRow("left open by an earlier version") << true;
    }
    void localDataIsPrivate() {
        QFETCH(bool, existing);
        UsualUmask umask;
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString cache = QDir(support).filePath(QLatin1String(cache_storage_io::kCacheFolder));
        const QString preferencesFile = QDir(config).filePath(QLatin1String(PreferencesStore::kFileName));
        const QString cacheFile = QDir(cache).filePath(QLatin1String(cache_storage_io::kCacheFile));
        for (const QString &folder : {config, support}) QDir(folder).removeRecursively();
        if (existing) {
            for (const QString &folder : {config, cache}) QVERIFY(QDir().mkpath(folder));
            for (const QString &file : {preferencesFile, cacheFile}) {
                execute(file, "PRAGMA journal_mode = WAL");
                QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
                QFile log(file + "-wal"); // an empty log, as a run ended by a crash may leave it
                QVERIFY(log.open(QIODevice::WriteOnly));
            }
            for (const QString &path : {config, support, cache}) QCOMPARE(modeOf(path), 0755);
            for (const QString &file : {preferencesFile, cacheFile}) {
                QCOMPARE(modeOf(file), 0644);
                QCOMPARE(modeOf(file + "-wal"), 0644);
            }
        }

        auto preferences = wait(PreferencesStore::open());
        wait(preferences->write(QStringLiteral("orvel.theme"), QStringLiteral("dark")));
        std::shared_ptr<Store> store = wait(cache_storage_io::createCacheStore(preferences));
        QVERIFY(dynamic_cast<CacheStore *>(store.get()));
        wait(store->write(cacheKey(kAccount, "/api/v1/me"), "{}"));

        for (const QString &folder : {config, support, cache}) QCOMPARE(modeOf(folder), 0700);
        QStringList files;
        for (const QString &file : {preferencesFile, cacheFile}) files << file << file + "-wal" << file + "-shm";
        for (const QString &file : files) QVERIFY2(modeOf(file) == 0600, qPrintable(file));

        wait(static_cast<CacheStore &>(*store).close());
        store.reset();
        preferences.reset();
        for (const QString &folder : {config, support}) QDir(folder).removeRecursively();
    }

    void workerAnswersUnknownOperationWithAnError() {
        auto worker = wait(cache_storage_io::Worker::start(
            {.path = cachePath(), .table = QLatin1String(cache_storage_io::kCacheTable), .syncEveryCommit = false}));
        const auto reply = wait(worker->send({.operation = QStringLiteral("vacuum")}));
        QCOMPARE(reply.error, std::optional<QString>(QStringLiteral("Unknown cache operation.")));
        // The worker keeps serving.
        QVERIFY(!wait(worker->send({.operation = QLatin1String(cache_storage_io::kRead), .key = "k"})).error);
    }
};

ORVEL_TEST(StorageTest)
#include "storage_test.moc"
