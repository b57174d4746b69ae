#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/store/cache_storage_io.h"
#include "core/store/storage.h"
#include "test_registry.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

namespace {

const QString kAccount = QStringLiteral("orvel:YQ_b:");      // "_" would match any one character in LIKE
const QString kNeighbour = QStringLiteral("orvel:YQxb:");    // what LIKE 'orvel:YQ_b:%' would also take
const QString kPercent = QStringLiteral("orvel:50%:");       // "%" would match anything in LIKE
const QString kPercentNeighbour = QStringLiteral("orvel:50abc:");

QString cacheKey(const QString &prefix, const QString &path) { return prefix + QStringLiteral("cache:") + path; }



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
    // alone, bulk keys included, and the unusable file is left as it was.
    void unusableCacheDatabaseFallsBackToPreferences_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("database path is a folder") << "folder";
        QTest::newRow("cache folder is a file") << "folder-is-file";
    }
    void unusableCacheDatabaseFallsBackToPreferences() {
        QFETCH(QString, fault);
        const QString folder = standardCacheFolder();
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        const QString database = QDir(folder).filePath(QLatin1String(cache_storage_io::kCacheFile));
        const QByteArray garbage(8192, 'x');
        if (fault == "garbage") {
            QVERIFY(QDir().mkpath(folder));
            QFile file(database);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        } else if (fault == "folder") {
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

        if (fault == "garbage") {
            QFile file(database);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), garbage);
        }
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

    // A preferences file that cannot be opened is never written over; saving reports the failure
    // while the session goes on from memory.
    void unusablePreferencesFileReportsEverySave() {
        QFile file(preferencesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();

        auto store = wait(PreferencesStore::open(preferencesPath()));
        QVERIFY(!store->isPersistent());
        QCOMPARE(failureOf(store->write(QStringLiteral("orvel.theme"), QStringLiteral("dark"))),
                 QStringLiteral("Unable to save data on this device."));
        QCOMPARE(wait(store->read(QStringLiteral("orvel.theme"))), std::optional<QString>(QStringLiteral("dark")));
        wait(store->remove(QStringLiteral("orvel.theme")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(4096, 'x'));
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
