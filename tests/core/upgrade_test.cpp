/*
 * Runs the upgrade from a previous client's database against temporary stores and a fake workspace
 * server, then compares what the registry, the recovery record, the credentials and the settings
 * hold. Each case builds its own Fixture, fills the old database in an inner block so that the
 * writer is destroyed before the migration reads the file, runs the migration and looks at the
 * stores. The registry carries the mark that ends later imports, so a null registry is the sign
 * that a failed or empty run left nothing behind, and the fixture's read counter shows whether the
 * old database was consulted.
 */
#include "core/account/account_registry.h"
#include "core/account/legacy_profile_io.h"
#include "core/account/upgrade.h"
#include "core/base/errors.h"
#include "core/store/storage.h"
#include "fake_workspace_server.h"
#include "memory_credentials.h"
#include "previous_client_database.h"
#include "test_registry.h"
#include "wait.h"

#include <QTemporaryDir>
#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

namespace {

// A previous client's database, this client's stores in the temporary home, and a workspace that
// knows three device tokens.
struct Fixture {
    // The handler runs during a migration when an account's user has to be looked up by its token.
    // Its three answers lead to different outcomes: an identity, a server error that stops the
    // import, and a 401 that drops just that account.
    Fixture() {
        server.route("GET", "/api/v1/me", [](const FakeRequest &request) {
            const QByteArray token = request.header("Authorization");
            if (token == "Bearer token-nine") {
                return FakeReply::json({{"user", {{"id", 9}, {"name", "Nine"}}}, {"workspace_id", 3}, {"brand", "B"}});
            }
            if (token == "Bearer token-broken") return FakeReply::json({{"message", "Broken."}}, 500);
            // Catches every other token, token-five included. An account that comes with a user id
            // must therefore be imported without asking the server, or it would be lost as
            // expired.
            return FakeReply::json({{"message", "Your session has ended."}}, 401);
        });
    }

    // The reader captures this, so a migration must not outlive its fixture. The cases call run()
    // on the temporary inside wait(), which keeps the object alive until the coroutine has
    // finished.
    UpgradeMigration migration() {
        return UpgradeMigration(store, credentials, [this]() {
            // Counted before the read, so an attempt counts even when there is no database to
            // open.
            ++reads;
            return legacy_profile_io::readLegacyProfile(databasePath);
        });
    }

    // A missing key gives a null Json, which the cases use to prove that nothing was written. Text
    // that is present has to decode, since the result is dereferenced directly.
    Json registry() {
        const auto text = wait(store->read(QLatin1String(account_registry::kRegistryKey)));
        return text ? *json::decode(text->toUtf8()) : Json();
    }
    Json recovery() {
        const auto text = wait(store->read(QLatin1String(upgrade::kRecoveryKey)));
        return text ? *json::decode(text->toUtf8()) : Json();
    }
    std::optional<QString> token(const QString &id) { return wait(credentials->read(id)); }
    QString base() const { return server.baseUrl(); }
    QString idOf(int64_t userId) const { return account_registry::accountId(server.baseUrl(), userId); }
    // An account of the previous client's list.
    Json previousAccount(const char *id, const char *token, const Json &userId, double lastActiveAt = 0) const {
        // The address gets a trailing slash here, while idOf() and the expected registry use it
        // without one. Cases built on this account thus also require the import to normalise the
        // address before deriving the id.
        return {{"id", id},           {"baseUrl", base().toStdString() + "/"}, {"token", token}, {"userId", userId},
                {"userName", "Name"}, {"username", "user"},                    {"brand", "Brand"}, {"workspaceId", 3},
                {"lastActiveAt", lastActiveAt}};
    }

    // Declared first because the database path and the store below are initialised from it.
    // Members are destroyed in reverse, so the fixture lets go of its store before the folder is
    // deleted.
    QTemporaryDir folder;
    QString databasePath = folder.filePath(QStringLiteral("Orvel/orvel-desktop.db"));
    std::shared_ptr<PreferencesStore> store =
        wait(PreferencesStore::open(folder.filePath(QStringLiteral("preferences.sqlite3"))));
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    FakeWorkspaceServer server;
    int reads = 0;
};


} // namespace

// Qt Test runs each private slot as a case of its own, and a slot ending in _data supplies the
// rows for the slot with the same name before the suffix.
class UpgradeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importsAccountsSettingsAndRecovery() {
        Fixture fixture;
        {
            PreviousClientDatabase previous(fixture.databasePath);
            // Three ways an account can arrive: p1 has its user id as text and needs no lookup, p2
            // has id 0 and is resolved to user 9 through its token, and p3 also has id 0 but its
            // token is refused with a 401.
            previous.put(QStringLiteral("accounts.list"),
                         Json::array({fixture.previousAccount("p1", "token-five", "5", 10),
                                      fixture.previousAccount("p2", "token-nine", 0, 5),
                                      fixture.previousAccount("p3", "token-refused", 0, 99)}));
            // The old id p2 has to be translated to the new id of user 9. It wins although p1 and
            // p3 have later lastActiveAt values, 10 and 99 against 5.
            previous.put(QStringLiteral("accounts.active"), QStringLiteral("p2"));
            // Just two of these six drafts survive. The conversation must be a positive number in
            // plain form, so 0, 012 and 1a are skipped, and so is the blank text of 3. Spaces
            // around real text are kept.
            previous.put(QStringLiteral("chat:draft:12"), QStringLiteral("  hello  "));
            previous.put(QStringLiteral("chat:draft:4"), QStringLiteral("second"));
            previous.put(QStringLiteral("chat:draft:0"), QStringLiteral("zero"));
            previous.put(QStringLiteral("chat:draft:012"), QStringLiteral("leading zero"));
            previous.put(QStringLiteral("chat:draft:1a"), QStringLiteral("not a number"));
            previous.put(QStringLiteral("chat:draft:3"), QStringLiteral("   "));
            previous.put(QStringLiteral("app.theme"), QStringLiteral("dark"));
            previous.put(QStringLiteral("chat.display"), QStringLiteral("compact"));
            previous.put(QStringLiteral("desktop.window.bounds"), QStringLiteral("10,20,800,600"));
            // Pending and failed entries count as unfinished writes and the sent one does not,
            // which gives the 2 in pendingWrites below.
            previous.outbox({"pending", "failed", "sent"});
        }
        // Stored before the run, so the old value "compact" must not replace it.
        wait(fixture.store->write(QLatin1String(upgrade::kChatDisplayKey), QStringLiteral("expanded")));

        wait(fixture.migration().run());

        const QString five = fixture.idOf(5), nine = fixture.idOf(9);
        // User 5's profile is assembled from the old list's fields, whereas user 9's is the
        // server's own reply. The refused p3 leaves no account, only the legacySessionExpired
        // flag.
        const Json expectedRegistry = {
            {"accounts",
             {{{"id", five.toStdString()},
               {"base", fixture.base().toStdString()},
               {"me",
                {{"user", {{"id", 5}, {"name", "Name"}, {"username", "user"}}}, {"brand", "Brand"}, {"workspace_id", 3}}}},
              {{"id", nine.toStdString()},
               {"base", fixture.base().toStdString()},
               {"me", {{"user", {{"id", 9}, {"name", "Nine"}}}, {"workspace_id", 3}, {"brand", "B"}}}}}},
            {"active", nine.toStdString()},
            {"legacyImported", true},
            {"legacySessionExpired", true},
        };
        QVERIFY2(fixture.registry() == expectedRegistry, json::dump(fixture.registry()).c_str());
        QCOMPARE(fixture.token(five), std::optional(QStringLiteral("token-five")));
        QCOMPARE(fixture.token(nine), std::optional(QStringLiteral("token-nine")));
        QCOMPARE(int(fixture.credentials->entries.size()), 2); // nothing of the refused account

        // Drafts come out ordered by conversation number, 4 before 12, although 12 was stored
        // first and would also come first if compared as text.
        const Json expectedRecovery = {
            {"accountIds", {five.toStdString(), nine.toStdString()}},
            {"drafts", {{{"conversation", 4}, {"text", "second"}}, {{"conversation", 12}, {"text", "  hello  "}}}},
            {"pendingWrites", 2}};
        QVERIFY2(fixture.recovery() == expectedRecovery, json::dump(fixture.recovery()).c_str());

        QCOMPARE(wait(fixture.store->read(QLatin1String(upgrade::kThemeKey))), std::optional(QStringLiteral("dark")));
        QCOMPARE(wait(fixture.store->read(QLatin1String(upgrade::kChatDisplayKey))),
                 std::optional(QStringLiteral("expanded")));
        QCOMPARE(wait(fixture.store->read(QLatin1String(upgrade::kWindowKey))),
                 std::optional(QStringLiteral("10,20,800,600")));

        // Once marked, the previous database is not looked at again.
        wait(fixture.migration().run());
        QCOMPARE(fixture.reads, 1);
    }

    void nothingToImportMarksNothing() {
        Fixture fixture;
        // Without a database the run succeeds and writes neither registry nor recovery. With no
        // mark stored, the second run below reads again and the counter reaches 2.
        wait(fixture.migration().run()); // no database at all
        QCOMPARE(fixture.reads, 1);
        QVERIFY(fixture.registry().is_null());
        QVERIFY(fixture.recovery().is_null());
        wait(fixture.migration().run());
        QCOMPARE(fixture.reads, 2);
    }

    // An account already in the registry keeps its token; without one it gets the previous token.
    void accountsAlreadyPresent_data() {
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<QString>("expectedToken");
        QTest::newRow("with a token") << "current" << "current";
        QTest::newRow("without a token") << "" << "token-five";
    }
    void accountsAlreadyPresent() {
        QFETCH(QString, storedToken);
        QFETCH(QString, expectedToken);
        Fixture fixture;
        const QString five = fixture.idOf(5);
        // This profile holds just the id, while the old list also has a name and a brand. The
        // expected registry repeats it unchanged, so an import must not rewrite an account that is
        // already saved.
        const Json saved = {{"id", five.toStdString()}, {"base", fixture.base().toStdString()}, {"me", {{"user", {{"id", 5}}}}}};
        // The unrelated "theme" key has to survive the rewrite of the registry, and the null
        // active account is to be filled with the imported one.
        const Json registry = {{"theme", "kept"}, {"active", nullptr}, {"accounts", {saved}}};
        wait(fixture.store->write(QLatin1String(account_registry::kRegistryKey), json::toQString(json::dump(registry))));
        // Writes straight into the double's map, whose keys carry a prefix that read() callers
        // leave out. An empty storedToken means no entry at all, not an entry with empty text.
        if (!storedToken.isEmpty()) fixture.credentials->entries[QStringLiteral("orvel.device-token.") + five] = storedToken;
        {
            PreviousClientDatabase previous(fixture.databasePath);
            previous.put(QStringLiteral("accounts.list"), Json::array({fixture.previousAccount("p1", "token-five", 5)}));
        }
        wait(fixture.migration().run());
        QCOMPARE(fixture.token(five), std::optional(expectedToken));
        const Json expected = {{"theme", "kept"}, {"active", five.toStdString()}, {"accounts", {saved}}, {"legacyImported", true}};
        QVERIFY2(fixture.registry() == expected, json::dump(fixture.registry()).c_str());
        // The recovery record names the account even though it was in the registry before the
        // import.
        QVERIFY(fixture.recovery()["accountIds"] == Json::array({five.toStdString()}));
    }

    // The layout before account lists: one address and one token.
    void singleAccountLayout() {
        Fixture fixture;
        {
            PreviousClientDatabase previous(fixture.databasePath);
            // This layout has no user id, so the account can only be identified by asking the
            // server with the token, which answers with user 9. The theme also sits under an older
            // key than app.theme.
            previous.put(QStringLiteral("tenant.url"), fixture.base());
            previous.put(QStringLiteral("auth.token"), QStringLiteral("token-nine"));
            previous.put(QStringLiteral("window:theme"), QStringLiteral("light"));
        }
        wait(fixture.migration().run());
        const QString nine = fixture.idOf(9);
        QCOMPARE(fixture.token(nine), std::optional(QStringLiteral("token-nine")));
        QVERIFY(fixture.registry()["active"] == nine.toStdString());
        QCOMPARE(wait(fixture.store->read(QLatin1String(upgrade::kThemeKey))), std::optional(QStringLiteral("light")));
    }

    void settingsNeverOverwritten_data() {
        QTest::addColumn<QString>("previousTheme");
        QTest::addColumn<QString>("currentTheme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("copied") << "system" << "" << "system";
        // A theme the import does not recognise is dropped. The empty expectation stands for a
        // missing key, because the read below turns no value into an empty string.
        QTest::newRow("unknown theme") << "blue" << "" << "";
        QTest::newRow("already set") << "dark" << "light" << "light";
    }
    void settingsNeverOverwritten() {
        QFETCH(QString, previousTheme);
        QFETCH(QString, currentTheme);
        QFETCH(QString, expected);
        Fixture fixture;
        {
            PreviousClientDatabase previous(fixture.databasePath);
            previous.put(QStringLiteral("app.theme"), previousTheme);
            // An unrecognised display value in every row, so the key must stay absent whatever
            // happens to the theme.
            previous.put(QStringLiteral("chat.display"), QStringLiteral("wide"));
        }
        if (!currentTheme.isEmpty()) wait(fixture.store->write(QLatin1String(upgrade::kThemeKey), currentTheme));
        wait(fixture.migration().run());
        QCOMPARE(wait(fixture.store->read(QLatin1String(upgrade::kThemeKey))).value_or(QString()), expected);
        QVERIFY(!wait(fixture.store->read(QLatin1String(upgrade::kChatDisplayKey))));
        // A database with settings but no accounts is still marked as imported, even when none of
        // its values were accepted. Only a run that finds nothing to read leaves the mark out.
        QVERIFY(fixture.registry()["legacyImported"] == true);
    }

    // A failed import marks nothing, so the next restore runs it again.
    void failuresMarkNothing_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << "[{" << "The saved account list could not be read.";
        QTest::newRow("not a list of objects") << "[1]" << "The saved account list could not be read.";
        QTest::newRow("empty token") << R"([{"id":"p","baseUrl":"BASE","token":"","userId":5}])"
                                     << "A saved account credential is unavailable.";
        QTest::newRow("address with credentials") << R"([{"id":"p","baseUrl":"https:\/\/u:p@x.example","token":"t","userId":5}])"
                                                  << "Enter a workspace address without credentials, query parameters or fragments.";
        // User id 0 forces the lookup, which answers 500. Unlike a 401, which drops one account
        // and lets the import go on, this ends the whole run with the server's message.
        QTest::newRow("identity lookup fails") << R"([{"id":"p","baseUrl":"BASE","token":"token-broken","userId":0}])"
                                               << "Broken.";
    }
    void failuresMarkNothing() {
        QFETCH(QString, list);
        QFETCH(QString, error);
        Fixture fixture;
        {
            PreviousClientDatabase previous(fixture.databasePath);
            // The server's address is known only at run time, so the rows carry BASE in its place.
            // The match is case-sensitive and leaves the baseUrl key alone.
            previous.put(QStringLiteral("accounts.list"), QString(list).replace(QLatin1String("BASE"), fixture.base()));
        }
        QCOMPARE(failureOf(fixture.migration().run()), error);
        QVERIFY(fixture.registry().is_null());
    }

    void unreadableRegistryFails() {
        Fixture fixture;
        // The accounts value is an object where a list is expected. The run must fail on it before
        // touching the old database, hence zero reads, and so never replaces a registry it cannot
        // understand.
        wait(fixture.store->write(QLatin1String(account_registry::kRegistryKey), QStringLiteral(R"({"accounts":{}})")));
        QCOMPARE(failureOf(fixture.migration().run()), QStringLiteral("The saved account list could not be read."));
        QCOMPARE(fixture.reads, 0);
    }

    void storageThatDoesNotKeepTokens() {
        Fixture fixture;
        {
            PreviousClientDatabase previous(fixture.databasePath);
            previous.put(QStringLiteral("accounts.list"), Json::array({fixture.previousAccount("p1", "token-five", 5)}));
        }
        // The credential store's error must reach the caller unchanged, and the registry must stay
        // unwritten. Otherwise it would list an account without a token and the mark would prevent
        // another attempt.
        fixture.credentials->failure = std::make_exception_ptr(PlatformException(QStringLiteral("locked"), QStringLiteral("Locked."), 5));
        QCOMPARE(failureOf(fixture.migration().run()), QStringLiteral("Locked."));
        QVERIFY(fixture.registry().is_null());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// not in a header.
ORVEL_TEST(UpgradeTest)
#include "upgrade_test.moc"
