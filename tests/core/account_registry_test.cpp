#include "core/account/account_registry.h"
#include "core/account/account_restore.h"
#include "core/account/legacy_profile_io.h"
#include "core/account/older_account_import.h"
#include "core/account/qr_signin.h"
#include "core/account/session.h"
#include "core/account/upgrade.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/files/library_uploads.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "fake_clock.h"
#include "fake_workspace_server.h"
#include "memory_credentials.h"
#include "memory_store.h"
#include "previous_client_database.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;

namespace {

constexpr auto kPassword = "demo";

// A per-account store of the modules as the account registry meets it: it logs its purge and close
// as "<hook> <slot> <user>", and keeps one staged file per account, which the stored-data purge
// deletes.
class LoggingComponent final : public SessionComponent {
public:
    LoggingComponent(QString name, std::shared_ptr<QStringList> log) : _name(std::move(name)), _log(std::move(log)) {}
    QCoro::Task<> purge() override {
        *_log << QStringLiteral("purge ") + _name;
        co_return;
    }
    QCoro::Task<> close() override {
        *_log << QStringLiteral("close ") + _name;
        co_return;
    }

private:
    QString _name;
    std::shared_ptr<QStringList> _log;
};

// One fake workspace with the seeded users ("demo" is user 1, "sam" user 2).
struct Workspace {
    FakeWorkspaceServer server;
    TestWorkspace routes{server};
    QString base() const { return server.baseUrl(); }
    QString idOf(int64_t user) const { return account_registry::accountId(base(), user); }
    // Makes a device token invalid on the server, as a sign-out elsewhere does.
    void revoke(const QString &token) {
        ApiClient client(base(), token);
        RequestOptions options{.method = QStringLiteral("POST")};
        const QString path = QStringLiteral("/api/v1/auth/logout");
        wait(client.request(path, std::move(options)));
    }
    int logoutsWith(const QString &token) const {
        int count = 0;
        for (const FakeRequest &request : server.requests("POST", "/api/v1/auth/logout")) {
            if (request.header("Authorization") == "Bearer " + token.toUtf8()) ++count;
        }
        return count;
    }
};

struct Fixture {
    Fixture() { QVERIFY(home.isValid()); }
    ~Fixture() { shutDown(); }

    // As quitting does: pending changes and drafts saved, every session closed, then the registry
    // goes. The stores' last answers are let in before anything is destroyed.
    void shutDown() {
        if (!auth) return;
        wait(auth->flush());
        for (const WorkspaceAccount &account : auth->accounts()) wait(account.session->close());
        auth.reset();
        wait(store->write(QStringLiteral("test.shut-down"), QStringLiteral("1")));
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AccountRegistry &make(AccountRegistry::Importer importer = {}) {
        shutDown();
        auth = std::make_unique<AccountRegistry>(
            store, credentials, std::move(importer),
            AccountRegistryOptions{.clock = &clock, .sessionOptions = [this] {
                            return SessionOptions{.clock = &clock, .plugs = plugs()};
                        }});
        return *auth;
    }
    AccountRegistry &restored(AccountRegistry::Importer importer = {}) {
        make(std::move(importer));
        wait(auth->restore());
        return *auth;
    }

    std::vector<SessionPlug> plugs() {
        std::vector<SessionPlug> all;
        for (const SessionComponentKind *kind : {&upload_queue::kComponent, &library_uploads::kComponent}) {
            all.push_back({*kind, [this, kind](Session &session) -> std::unique_ptr<SessionComponent> {
                               return std::make_unique<LoggingComponent>(
                                   QLatin1String(kind->name) + QLatin1Char(' ') + userOf(session), log);
                           }});
        }
        all.push_back({session_testing::kSocialDrafts, {}, [this](Store &, QString prefix) -> QCoro::Task<> {
                           // Runs after the token is gone: record whether it was.
                           const bool tokenGone = std::none_of(
                               credentials->entries.begin(), credentials->entries.end(),
                               [&prefix, this](const auto &entry) { return tokenPrefix(entry.first) == prefix; });
                           *log << QStringLiteral("stored purge, token %1").arg(tokenGone ? "gone" : "kept");
                           QDir(stagedFolder(prefix)).removeRecursively();
                           co_return;
                       }});
        return all;
    }
    static QString userOf(const Session &session) { return QString::number(session.userId()); }
    // The key prefix of the account whose token is stored under the key.
    QString tokenPrefix(const QString &key) const {
        for (const WorkspaceAccount &account : auth->accounts()) {
            if (key.endsWith(account.id)) return account.session->keyPrefix();
        }
        return removedPrefix.value(key);
    }
    QString stagedFolder(const QString &prefix) const {
        return home.filePath(QStringLiteral("staged/") + QString::fromLatin1(prefix.toUtf8().toHex()));
    }

    bool signIn(Workspace &workspace, const char *username) {
        return wait(auth->signIn(workspace.base(), QString::fromLatin1(username), QString::fromLatin1(kPassword)));
    }
    std::optional<QString> token(const QString &id) const {
        const auto found = credentials->entries.find(QStringLiteral("orvel.device-token.") + id);
        if (found == credentials->entries.end()) return std::nullopt;
        return found->second;
    }
    Json registry() const {
        const auto text = wait(store->read(QLatin1String(account_registry::kRegistryKey)));
        return text ? json::decode(text->toUtf8()).value_or(Json("not JSON")) : Json();
    }
    void writeRegistry(const Json &value) const {
        wait(store->write(QLatin1String(account_registry::kRegistryKey), json::toQString(json::dump(value))));
    }
    QStringList ids() const {
        QStringList result;
        for (const WorkspaceAccount &account : auth->accounts()) result << account.id;
        return result;
    }
    Session *session(const QString &id) const {
        for (const WorkspaceAccount &account : auth->accounts()) {
            if (account.id == id) return account.session.get();
        }
        return nullptr;
    }

    QTemporaryDir home;
    FakeClock clock;
    Workspace first;
    Workspace second;
    std::shared_ptr<PreferencesStore> store =
        wait(PreferencesStore::open(home.filePath(QStringLiteral("preferences.sqlite3"))));
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    QHash<QString, QString> removedPrefix;
    std::unique_ptr<AccountRegistry> auth;
};


} // namespace

class AccountRegistryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accountIds() {
        QCOMPARE(account_registry::accountId(QStringLiteral("https://a.example"), 7),
                 QString::fromLatin1(QByteArray("https://a.example\n7").toBase64(QByteArray::Base64UrlEncoding)));
        // Padding is kept; the same workspace and user always give the same id, and nothing else does.
        QVERIFY(account_registry::accountId(QStringLiteral("https://a.example"), 12).endsWith(QLatin1Char('=')));
        QCOMPARE(account_registry::accountId(QStringLiteral("https://a.example"), 7), account_registry::accountId(QStringLiteral("https://a.example"), 7));
        QVERIFY(account_registry::accountId(QStringLiteral("https://a.example"), 7) != account_registry::accountId(QStringLiteral("https://b.example"), 7));
        QVERIFY(account_registry::accountId(QStringLiteral("https://a.example"), 17) != account_registry::accountId(QStringLiteral("https://a.example"), 7));
    }

    // Two accounts on two workspaces and a second person of the first: signed in, switched, restored
    // after a restart, and removed one by one.
    void twoWorkspacesSideBySide() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(!auth.restoring());
        QVERIFY(auth.accounts().isEmpty());

        QSignalSpy changes(&auth, &Notifier::changed);
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.signIn(fixture.second, "demo"));
        QVERIFY(fixture.signIn(fixture.first, "sam"));
        QVERIFY(changes.size() >= 6); // busy and signed in, for each
        const QString a = fixture.first.idOf(1), b = fixture.second.idOf(1), c = fixture.first.idOf(2);
        QCOMPARE(fixture.ids(), (QStringList{a, b, c}));
        QCOMPARE(auth.activeId(), std::optional(c));
        QCOMPARE(auth.activeSession(), fixture.session(c));
        QVERIFY(fixture.session(a)->keyPrefix() != fixture.session(b)->keyPrefix());
        QVERIFY(fixture.token(a) && fixture.token(b) && fixture.token(c));
        QVERIFY(*fixture.token(a) != *fixture.token(c));
        QCOMPARE(auth.accounts().at(2).identityLabel(), QStringLiteral("Sam Rivera · @sam"));

        wait(auth.switchAccount(b));
        QCOMPARE(auth.activeId(), std::optional(b));
        QCOMPARE(auth.activeSession(), fixture.session(b));
        QVERIFY(fixture.registry()["active"] == b.toStdString());
        wait(auth.switchAccount(QStringLiteral("unknown")));
        QCOMPARE(auth.activeId(), std::optional(b));

        // A restart restores all three, in order, with the active one.
        const Json before = fixture.registry();
        QVERIFY(before["accounts"].size() == 3);
        AccountRegistry &again = fixture.restored();
        QVERIFY(!again.restoreFailed());
        QCOMPARE(fixture.ids(), (QStringList{a, b, c}));
        QCOMPARE(again.activeId(), std::optional(b));
        QVERIFY(fixture.registry() == before);

        // Removing them one by one: the first remaining becomes active; the last leaves none.
        const QString tokenB = *fixture.token(b);
        wait(again.signOut());
        QCOMPARE(fixture.ids(), (QStringList{a, c}));
        QCOMPARE(again.activeId(), std::optional(a));
        QVERIFY(!fixture.token(b));
        QCOMPARE(fixture.second.logoutsWith(tokenB), 1);
        wait(again.signOut(c));
        wait(again.signOut(a));
        QVERIFY(again.accounts().isEmpty());
        QVERIFY(!again.activeId());
        QCOMPARE(again.activeSession(), nullptr);
        QVERIFY(fixture.registry() == Json({{"active", nullptr}, {"accounts", Json::array()}}));
        QVERIFY(fixture.credentials->entries.empty());
    }

    // The first 401 of one account removes it with everything it kept on the device, in order; the
    // other account, on another workspace, keeps its keys, token and files.
    void firstUnauthorisedReplyRemovesOnlyThatAccount() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.signIn(fixture.second, "demo"));
        const QString a = fixture.first.idOf(1), b = fixture.second.idOf(1);
        const QString prefixA = fixture.session(a)->keyPrefix(), prefixB = fixture.session(b)->keyPrefix();
        fixture.removedPrefix.insert(QStringLiteral("orvel.device-token.") + a, prefixA);
        for (const QString &prefix : {prefixA, prefixB}) {
            wait(fixture.store->write(prefix + QStringLiteral("outbox"), QStringLiteral("[]")));
            wait(fixture.store->write(prefix + QStringLiteral("cache:/api/v1/me"), QStringLiteral("{}")));
            QVERIFY(QDir().mkpath(fixture.stagedFolder(prefix)));
        }
        wait(fixture.store->write(QStringLiteral("orvel.theme"), QStringLiteral("dark")));
        wait(fixture.store->write(QLatin1String(upgrade::kRecoveryKey),
                                  json::toQString(json::dump({{"accountIds", Json::array({a.toStdString(), b.toStdString()})},
                                                              {"drafts", Json::array()},
                                                              {"pendingWrites", 3}}))));
        const QString tokenB = *fixture.token(b);
        fixture.log->clear();

        // Signed out elsewhere: the next request of that account is refused.
        fixture.first.revoke(*fixture.token(a));
        Session *sessionA = fixture.session(a);
        QVERIFY_THROWS_EXCEPTION(ApiException, wait(sessionA->client().request(QStringLiteral("/api/v1/me"))));
        wait(auth.flush());

        QCOMPARE(fixture.ids(), QStringList{b});
        QCOMPARE(auth.activeId(), std::optional(b));
        QVERIFY(!fixture.token(a));
        QCOMPARE(fixture.token(b), std::optional(tokenB));
        QCOMPARE(*fixture.log, (QStringList{"purge chat uploads 1", "purge library uploads 1", "close chat uploads 1",
                                            "close library uploads 1", "stored purge, token gone"}));
        QVERIFY(wait(fixture.store->keys(prefixA)).isEmpty());
        // B keeps what it had (its inbox may have cached a reply of its own meanwhile).
        const QStringList keysB = wait(fixture.store->keys(prefixB));
        QVERIFY(keysB.contains(prefixB + QStringLiteral("outbox")));
        QVERIFY(keysB.contains(prefixB + QStringLiteral("cache:/api/v1/me")));
        QVERIFY(!QDir(fixture.stagedFolder(prefixA)).exists());
        QVERIFY(QDir(fixture.stagedFolder(prefixB)).exists());
        QCOMPARE(wait(fixture.store->read(QStringLiteral("orvel.theme"))), std::optional(QStringLiteral("dark")));
        const auto recovery = json::decode(wait(fixture.store->read(QLatin1String(upgrade::kRecoveryKey)))->toUtf8());
        QVERIFY2(*recovery == Json({{"accountIds", Json::array({b.toStdString()})}, {"drafts", Json::array()}, {"pendingWrites", 3}}),
                 json::dump(*recovery).c_str());
        QVERIFY(fixture.registry()["accounts"].size() == 1);
        QVERIFY(fixture.registry()["accounts"][0]["id"] == b.toStdString());
        QVERIFY(auth.notice().isEmpty());

        // The last account listed in the recovery record takes the record with it.
        wait(auth.signOut(b));
        QVERIFY(!wait(fixture.store->read(QLatin1String(upgrade::kRecoveryKey))));
    }

    void signOutWhenTheLogoutFails() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        const QString a = fixture.first.idOf(1);
        fixture.first.server.route("POST", "/api/v1/auth/logout", FakeReply::json({{"message", "Try later."}}, 503));
        QCOMPARE(failureOf(auth.signOut()), QStringLiteral("Try later."));
        QVERIFY(auth.accounts().isEmpty());
        QVERIFY(!fixture.token(a));
        QVERIFY2(fixture.registry()["accounts"].empty(), json::dump(fixture.registry()).c_str());
        // A failed change does not hold up the next one.
        QVERIFY(fixture.signIn(fixture.first, "demo"));
    }

    void signInFailures_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("notice");
        QTest::newRow("empty password") << "demo" << "" << "Enter your username and password.";
        QTest::newRow("blank username") << "  " << "demo" << "Enter your username and password.";
        QTest::newRow("wrong password") << "demo" << "nope" << "The user name or password is incorrect.";
    }
    void signInFailures() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(!wait(auth.signIn(fixture.first.base(), username, password)));
        QCOMPARE(auth.notice(), notice);
        QVERIFY(!auth.busy());
        QVERIFY(auth.accounts().isEmpty());
        QVERIFY(fixture.credentials->entries.empty());
        QVERIFY(fixture.registry().is_null());
    }

    void passwordSignInRequest() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(wait(auth.signIn(QStringLiteral(" ") + fixture.first.base() + QStringLiteral("/ "), QStringLiteral(" demo "),
                                 QStringLiteral("demo"))));
        const FakeRequest login = fixture.first.server.requests("POST", "/api/v1/auth/login").constFirst();
        QVERIFY(login.json == Json({{"username", "demo"}, {"password", "demo"}, {"device_name", "Orvel Desktop (linux)"}}));
        QVERIFY(!login.hasHeader("Authorization"));
    }

    // A workspace whose "me" names nobody: the new token is given back and nothing is kept.
    void signInWithoutAnAccount() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        fixture.first.server.route("GET", "/api/v1/me", FakeReply::json({{"user", {{"id", 0}}}}));
        QVERIFY(!fixture.signIn(fixture.first, "demo"));
        QCOMPARE(auth.notice(), QStringLiteral("The workspace did not return your account."));
        const auto logouts = fixture.first.server.requests("POST", "/api/v1/auth/logout");
        QCOMPARE(logouts.size(), 1);
        QVERIFY(logouts.constFirst().header("Authorization").startsWith("Bearer "));
        QVERIFY(fixture.credentials->entries.empty());
    }

    // A sign-in abandoned after the token was stored puts the earlier token back, gives the new one
    // back to the server and leaves the registry as it was.
    void signInRollsBack_data() {
        QTest::addColumn<int>("currentAnswers"); // isCurrent answers true this many times, then false
        QTest::addColumn<bool>("alreadySignedIn");
        QTest::newRow("cancelled before the token is stored") << 0 << false;
        QTest::newRow("cancelled after the token is stored") << 1 << false;
        QTest::newRow("cancelled while signing in again") << 1 << true;
    }
    void signInRollsBack() {
        QFETCH(int, currentAnswers);
        QFETCH(bool, alreadySignedIn);
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        const QString a = fixture.first.idOf(1);
        if (alreadySignedIn) QVERIFY(fixture.signIn(fixture.first, "demo"));
        const auto tokenBefore = fixture.token(a);
        const Json registryBefore = fixture.registry();
        Session *sessionBefore = fixture.session(a);

        // A token of the workspace, as a QR approval would hand it over.
        ApiClient client(fixture.first.base());
        RequestOptions options{.method = QStringLiteral("POST"),
                               .body = Json{{"username", "demo"}, {"password", kPassword}, {"device_name", "other"}}};
        const QString path = QStringLiteral("/api/v1/auth/login");
        const QString token = JsonValues(wait(client.request(path, std::move(options)))).text("token");

        int answers = currentAnswers;
        QVERIFY(!wait(auth.signInWithToken(fixture.first.base(), token, [&answers] { return answers-- > 0; })));
        QCOMPARE(auth.notice(), QStringLiteral("Sign-in cancelled."));
        QCOMPARE(fixture.token(a), tokenBefore);
        QVERIFY(fixture.registry() == registryBefore);
        QCOMPARE(fixture.session(a), sessionBefore);
        QCOMPARE(fixture.first.logoutsWith(token), 1);
        // The server has forgotten the abandoned token; the account keeps working with its own.
        const QString mePath = QStringLiteral("/api/v1/me");
        QVERIFY_THROWS_EXCEPTION(ApiException, wait(ApiClient(fixture.first.base(), token).request(mePath)));
    }

    // Signing in again replaces the session in place, closes the old one after the new one is
    // active, and gives the old device token back to the server.
    void signingInAgain() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.signIn(fixture.second, "demo"));
        const QString a = fixture.first.idOf(1);
        const QString oldToken = *fixture.token(a);
        QPointer<Session> oldSession = fixture.session(a);

        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QCOMPARE(fixture.ids(), (QStringList{a, fixture.second.idOf(1)}));
        QCOMPARE(auth.activeId(), std::optional(a));
        QVERIFY(fixture.session(a) != oldSession.data());
        QVERIFY(!oldSession || oldSession->isClosed());
        QVERIFY(*fixture.token(a) != oldToken);
        QTRY_COMPARE(fixture.first.logoutsWith(oldToken), 1);
        // The registry lists each account once.
        QVERIFY(fixture.registry()["accounts"].size() == 2);
    }

    // The operating system's password store is shared by every client of the user on this
    // computer, so the token stored for the account may be another client's (a second client signed
    // in by QR code). Signing in again gives back only the token this client's own session held.
    void signingInAgainLeavesAnotherClientsToken() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        const QString a = fixture.first.idOf(1);
        const QString ownToken = *fixture.token(a);
        const QString otherClient = QStringLiteral("token-of-another-client");
        fixture.credentials->entries[QStringLiteral("orvel.device-token.") + a] = otherClient;

        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QTRY_COMPARE(fixture.first.logoutsWith(ownToken), 1);
        QCOMPARE(fixture.first.logoutsWith(otherClient), 0);
    }

    void noSignInWhileRestoringOrAfterAFailedRestore() {
        Fixture fixture;
        AccountRegistry &auth = fixture.make();
        QVERIFY(auth.restoring());
        QVERIFY(!fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.first.server.requests().isEmpty());

        fixture.writeRegistry({{"accounts", Json::array({{{"base", "https://x.example"}, {"me", Json::object()}}})}});
        wait(auth.restore());
        QVERIFY(auth.restoreFailed());
        QVERIFY(!fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.first.server.requests().isEmpty());
    }

    void failedRestores_data() {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("stage");
        QTest::newRow("accounts is an object") << R"({"accounts":{}})" << "Saved account data";
        QTest::newRow("not JSON") << R"({"accounts":[)" << "Saved account data";
        QTest::newRow("record without a user") << R"({"accounts":[{"base":"https:\/\/a.example","me":{}}]})"
                                               << "Saved account data";
        QTest::newRow("record without an address") << R"({"accounts":[{"me":{"user":{"id":1}}}]})"
                                                   << "Saved account data";
    }
    void failedRestores() {
        QFETCH(QString, registry);
        QFETCH(QString, stage);
        Fixture fixture;
        wait(fixture.store->write(QLatin1String(account_registry::kRegistryKey), registry));
        AccountRegistry &auth = fixture.restored();
        QVERIFY(auth.restoreFailed());
        QVERIFY(!auth.restoreDeferred());
        QVERIFY(!auth.restoring());
        QCOMPARE(auth.failureStage(), stage);
        QCOMPARE(auth.notice(), account_restore::restoreFailedNotice());
        // Retrying meets the same registry.
        wait(auth.restore(true));
        QVERIFY(auth.restoreFailed());

        // Skipping keeps the unreadable registry aside and starts a fresh one, so signing in works.
        wait(auth.skipRestore());
        QVERIFY(auth.restoreDeferred());
        QVERIFY(auth.notice().isEmpty());
        const QStringList backups = wait(fixture.store->keys(QLatin1String(account_restore::kUnreadableRegistryKey)));
        QCOMPARE(backups.size(), 1);
        QCOMPARE(wait(fixture.store->read(backups.constFirst())), std::optional(registry));
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.registry()["accounts"].size() == 1);

        // The next start restores the new account and forgets the deferral.
        AccountRegistry &next = fixture.restored();
        QVERIFY(!next.restoreFailed());
        QCOMPARE(fixture.ids(), QStringList{fixture.first.idOf(1)});
        QVERIFY(!wait(fixture.store->read(QLatin1String(account_restore::kRestoreDeferredKey))));
    }

    // One saved account without a token: the others are restored, the failure shows, and the
    // account stays in the registry (written first).
    void restoreWithAMissingToken() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.signIn(fixture.second, "demo"));
        const QString a = fixture.first.idOf(1), b = fixture.second.idOf(1);
        fixture.credentials->entries.erase(QStringLiteral("orvel.device-token.") + a);

        AccountRegistry &auth = fixture.restored();
        QVERIFY(auth.restoreFailed());
        QCOMPARE(auth.failureStage(), QStringLiteral("Secure sign-in storage"));
        QCOMPARE(fixture.ids(), QStringList{b});
        QCOMPARE(auth.activeId(), std::optional(b));

        wait(auth.skipRestore());
        QVERIFY(auth.restoreDeferred());
        QVERIFY(fixture.signIn(fixture.second, "sam"));
        const Json accounts = fixture.registry()["accounts"];
        QVERIFY(accounts.size() == 3);
        QVERIFY(accounts[0]["id"] == a.toStdString()); // not signed in, kept, first
        // A skipped restore stays skipped at the next start: the failure shows without the notice.
        AccountRegistry &next = fixture.restored();
        QVERIFY(next.restoreFailed());
        QVERIFY(next.restoreDeferred());
        QVERIFY(next.notice().isEmpty());
        // A retry from the restore screen tries again in earnest.
        wait(next.restore(true));
        QVERIFY(!next.restoreDeferred());
        QCOMPARE(next.notice(), account_restore::restoreFailedNotice());
    }

    // A desktop without a usable credential store (here: no Secret Service on the session bus). The
    // sign-in fails with the line that names what is missing and saves nothing, and the server is
    // told to forget the token it issued; a restore of a saved account shows the same line in place
    // of the general advice, with the store's error number beside its stage.
    void withoutACredentialStore() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        const Json saved = fixture.registry();
        fixture.credentials->failure = std::make_exception_ptr(KeychainCredentials::failure(
            QKeychain::OtherError, QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files")));
        const QString missing = QLatin1String(Credentials::kStoreMissingMessage);

        QVERIFY(!fixture.signIn(fixture.second, "demo"));
        QCOMPARE(fixture.auth->notice(), missing);
        QVERIFY(fixture.registry() == saved);
        QCOMPARE(fixture.second.server.requests("POST", "/api/v1/auth/logout").size(), 1);

        AccountRegistry &auth = fixture.restored();
        QVERIFY(auth.restoreFailed());
        QCOMPARE(auth.notice(), missing);
        QCOMPARE(auth.failureStage(), QStringLiteral("Secure sign-in storage · %1").arg(int(QKeychain::OtherError)));
        QVERIFY(auth.accounts().isEmpty());

        // Once a keyring runs, a retry restores the account.
        fixture.credentials->failure = nullptr;
        wait(auth.restore(true));
        QVERIFY(!auth.restoreFailed());
        QVERIFY(auth.notice().isEmpty());
        QCOMPARE(fixture.ids(), QStringList{fixture.first.idOf(1)});
    }

    void restoreWithLockedCredentialStore() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        fixture.credentials->failure =
            std::make_exception_ptr(PlatformException(QStringLiteral("locked"), QStringLiteral("Locked."), 25));
        AccountRegistry &auth = fixture.restored();
        QVERIFY(auth.restoreFailed());
        QCOMPARE(auth.failureStage(), QStringLiteral("Secure sign-in storage · 25"));
        QVERIFY(auth.accounts().isEmpty());
        fixture.credentials->failure = nullptr;
        wait(auth.restore(true));
        QVERIFY(!auth.restoreFailed());
        QCOMPARE(fixture.ids(), QStringList{fixture.first.idOf(1)});
    }

    // A registry listing the same account twice activates it once: the later values, the first place.
    void duplicateRecords() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.signIn(fixture.second, "demo"));
        Json registry = fixture.registry();
        Json later = registry["accounts"][0];
        later["me"]["user"]["name"] = "Later";
        registry["accounts"].push_back(later);
        fixture.writeRegistry(registry);
        // The profile refresh after the restore must not tell its own story here.
        fixture.first.server.route("GET", "/api/v1/me", FakeReply::json({{"message", "Later."}}, 503));
        AccountRegistry &auth = fixture.restored();
        QVERIFY(!auth.restoreFailed());
        QCOMPARE(fixture.ids(), (QStringList{fixture.first.idOf(1), fixture.second.idOf(1)}));
        QCOMPARE(auth.accounts().constFirst().identityLabel(), QStringLiteral("Later · @demo"));
    }

    // The older single-account version's record and token move into the registry.
    void olderSingleAccountRecord() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        const QString a = fixture.first.idOf(1);
        const QString token = *fixture.token(a);
        const Json me = fixture.registry()["accounts"][0]["me"];
        fixture.credentials->entries.clear();
        fixture.credentials->entries[QStringLiteral("orvel.device-token")] = token;
        wait(fixture.store->remove(QLatin1String(account_registry::kRegistryKey)));
        wait(fixture.store->write(QLatin1String(older_account_import::kOlderSessionKey),
                                  json::toQString(json::dump({{"base", fixture.first.base().toStdString()}, {"me", me}}))));

        AccountRegistry &auth = fixture.restored();
        QVERIFY(!auth.restoreFailed());
        QCOMPARE(fixture.ids(), QStringList{a});
        QCOMPARE(auth.activeId(), std::optional(a));
        QCOMPARE(fixture.token(a), std::optional(token));
        QVERIFY(!fixture.credentials->entries.count(QStringLiteral("orvel.device-token")));
        QVERIFY(!wait(fixture.store->read(QLatin1String(older_account_import::kOlderSessionKey))));
        QVERIFY(fixture.registry()["active"] == a.toStdString());
    }

    // The registry may go while its restore waits for the credential store: the restore then ends
    // without touching it (the sanitizer build reports any use of the freed registry).
    void destroyedWhileRestoring_data() {
        QTest::addColumn<bool>("olderRecord");
        QTest::addColumn<int>("answered"); // credential calls answered before the registry goes
        // The older record's token: read under the account's key, then the older key, written
        // under the account's key and read back.
        QTest::newRow("older record, account key read") << true << 0;
        QTest::newRow("older record, older key read") << true << 1;
        QTest::newRow("older record, token written") << true << 2;
        QTest::newRow("older record, token read back") << true << 3;
        // A listed account whose token is missing.
        QTest::newRow("listed account, token read") << false << 0;
    }
    void destroyedWhileRestoring() {
        QFETCH(bool, olderRecord);
        QFETCH(int, answered);
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        const QString a = fixture.first.idOf(1);
        const QString token = *fixture.token(a);
        fixture.credentials->entries.clear();
        if (olderRecord) {
            const Json me = fixture.registry()["accounts"][0]["me"];
            fixture.credentials->entries[QStringLiteral("orvel.device-token")] = token;
            wait(fixture.store->remove(QLatin1String(account_registry::kRegistryKey)));
            wait(fixture.store->write(
                QLatin1String(older_account_import::kOlderSessionKey),
                json::toQString(json::dump({{"base", fixture.first.base().toStdString()}, {"me", me}}))));
        }

        fixture.make();
        fixture.credentials->calls.clear();
        fixture.credentials->hanging = true;
        auto restoring = fixture.auth->restore();
        for (int call = 1; call <= answered; ++call) {
            QTRY_COMPARE(int(fixture.credentials->calls.size()), call);
            fixture.credentials->release();
        }
        QTRY_COMPARE(int(fixture.credentials->calls.size()), answered + 1);
        fixture.auth.reset();
        fixture.credentials->hanging = false;
        fixture.credentials->release();
        wait(std::move(restoring));
        drainEvents();
        // Nothing more was asked of the credential store once the registry had gone.
        QCOMPARE(int(fixture.credentials->calls.size()), answered + 1);
    }

    // The registry may also go while a restore or a skipped restore waits for a store write: the
    // work ends there, and neither store is asked anything more (the sanitizer build reports any
    // use of the freed registry).
    void destroyedWhileWriting_data() {
        QTest::addColumn<bool>("olderRecord");
        QTest::addColumn<int>("released"); // store writes let through before the registry goes
        // Skipping an unreadable registry: its text is kept aside, then the deferral is stored.
        QTest::newRow("skip, registry kept aside") << false << 0;
        QTest::newRow("skip, deferral stored") << false << 1;
        // Restoring the older single-account record: the registry is written before the older
        // record goes.
        QTest::newRow("older record, registry written") << true << 0;
    }
    void destroyedWhileWriting() {
        QFETCH(bool, olderRecord);
        QFETCH(int, released);
        FakeClock clock;
        auto store = std::make_shared<MemoryStore>();
        auto credentials = std::make_shared<MemoryCredentials>();
        auto auth = std::make_unique<AccountRegistry>(store, credentials, AccountRegistry::Importer{},
                                                     AccountRegistryOptions{.clock = &clock});
        if (olderRecord) {
            const Json older = {{"base", "https://a.example"}, {"me", {{"user", {{"id", 1}}}}}};
            store->values[QLatin1String(older_account_import::kOlderSessionKey)] = json::toQString(json::dump(older));
            credentials->entries[QStringLiteral("orvel.device-token")] = QStringLiteral("token");
        } else {
            store->values[QLatin1String(account_registry::kRegistryKey)] = QStringLiteral("not JSON");
            wait(auth->restore());
            QVERIFY(auth->restoreFailed());
        }

        store->log.clear();
        store->holdWrites = true;
        auto running = olderRecord ? auth->restore() : auth->skipRestore();
        for (int write = 1; write <= released; ++write) {
            QTRY_COMPARE(store->writes(), write);
            store->release();
            store->holdWrites = true;
        }
        QTRY_COMPARE(store->writes(), released + 1);
        const QStringList storeCalls = store->log;
        const QStringList credentialCalls = credentials->calls;
        auth.reset();
        store->release();
        wait(std::move(running));
        drainEvents();
        QCOMPARE(store->log, storeCalls);
        QCOMPARE(credentials->calls, credentialCalls);
    }

    void olderRecordWithoutToken() {
        Fixture fixture;
        wait(fixture.store->write(QLatin1String(older_account_import::kOlderSessionKey),
                                  QStringLiteral(R"({"base":"https:\/\/a.example","me":{"user":{"id":3}}})")));
        AccountRegistry &auth = fixture.restored();
        QVERIFY(auth.restoreFailed());
        QCOMPARE(auth.failureStage(), QStringLiteral("Saved account data"));
        QVERIFY(wait(fixture.store->read(QLatin1String(older_account_import::kOlderSessionKey))));
    }

    // The previous client's import runs inside the restore; its accounts are signed in at once.
    void restoreImportsThePreviousClient() {
        Fixture fixture;
        fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "sam"));
        const QString sam = fixture.first.idOf(2);
        const QString token = *fixture.token(sam);
        wait(fixture.store->remove(QLatin1String(account_registry::kRegistryKey)));
        fixture.credentials->entries.clear();
        const QString database = fixture.home.filePath(QStringLiteral("previous/Orvel/orvel-desktop.db"));
        {
            PreviousClientDatabase previous(database);
            previous.put(QStringLiteral("accounts.list"),
                         Json::array({{{"id", "p"}, {"baseUrl", fixture.first.base().toStdString()},
                                       {"token", token.toStdString()}, {"userId", 0}}}));
            previous.put(QStringLiteral("chat:draft:8"), QStringLiteral("unsent"));
        }
        const auto importer = [&fixture, database]() -> QCoro::Task<> {
            UpgradeMigration migration(fixture.store, fixture.credentials,
                                       [database] { return legacy_profile_io::readLegacyProfile(database); });
            return [](UpgradeMigration migration) -> QCoro::Task<> { co_await migration.run(); }(std::move(migration));
        };
        AccountRegistry &auth = fixture.restored(importer);
        QVERIFY(!auth.restoreFailed());
        QCOMPARE(fixture.ids(), QStringList{sam});
        QCOMPARE(auth.activeId(), std::optional(sam));
        QVERIFY(fixture.registry()["legacyImported"] == true);

        // An import that fails is reported after the accounts it could bring.
        AccountRegistry &failing = fixture.restored([]() -> QCoro::Task<> {
            throw ApiException(503, QStringLiteral("unavailable"), QStringLiteral("Down."));
            co_return;
        });
        QVERIFY(failing.restoreFailed());
        QCOMPARE(failing.failureStage(), QStringLiteral("Previous app import · HTTP 503"));
        QCOMPARE(fixture.ids(), QStringList{sam});
    }

    void expiredPreviousSession() {
        Fixture fixture;
        fixture.writeRegistry({{"legacyImported", true}, {"legacySessionExpired", true}, {"active", nullptr},
                               {"accounts", Json::array()}});
        AccountRegistry &auth = fixture.restored();
        QVERIFY(!auth.restoreFailed());
        QCOMPARE(auth.notice(), account_restore::sessionExpiredNotice());
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        // Kept keys are written back first, in their order.
        const Json registry = fixture.registry();
        QCOMPARE(QString::fromStdString(registry.begin().key()), QStringLiteral("legacyImported"));
        QVERIFY(registry["legacySessionExpired"] == true);
    }

    // Every minute each account's "me" is read again; a changed record replaces the session's and is
    // saved, a record of another user is ignored.
    void profileRefresh() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        const QString a = fixture.first.idOf(1);
        wait(auth.refreshProfiles()); // the one the sign-in started, or a new one
        const int reads = fixture.first.server.requests("GET", "/api/v1/me").size();
        Json renamed = fixture.session(a)->me();
        renamed["user"]["name"] = "Renamed";
        fixture.first.server.route("GET", "/api/v1/me", FakeReply::json(renamed));
        fixture.clock.advance(59s);
        drainEvents();
        QCOMPARE(fixture.first.server.requests("GET", "/api/v1/me").size(), reads);
        fixture.clock.advance(1s);
        QTRY_COMPARE(auth.accounts().constFirst().identityLabel(), QStringLiteral("Renamed · @demo"));
        QTRY_VERIFY(fixture.registry()["accounts"][0]["me"]["user"]["name"] == "Renamed");

        Json stranger = renamed;
        stranger["user"]["id"] = 5;
        stranger["user"]["name"] = "Stranger";
        fixture.first.server.route("GET", "/api/v1/me", FakeReply::json(stranger));
        wait(auth.refreshProfiles());
        QCOMPARE(auth.accounts().constFirst().identityLabel(), QStringLiteral("Renamed · @demo"));

        // Disposed: nothing more is read or told.
        QSignalSpy changes(&auth, &Notifier::changed);
        const int before = fixture.first.server.requests("GET", "/api/v1/me").size();
        auth.dispose();
        fixture.clock.advance(120s);
        wait(auth.refreshProfiles());
        QCOMPARE(fixture.first.server.requests("GET", "/api/v1/me").size(), before);
        QCOMPARE(changes.size(), 0);
    }

    // Changes run one at a time in call order, whatever each one's outcome.
    void changesRunInCallOrder() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QVERIFY(fixture.signIn(fixture.second, "demo"));
        const QString a = fixture.first.idOf(1), b = fixture.second.idOf(1);
        QCOMPARE(auth.activeId(), std::optional(b));
        fixture.first.server.route("POST", "/api/v1/auth/logout", FakeReply::json({{"message", "No."}}, 500).delayed(100ms));
        // The sign-out of "the active account" runs after the switch: it signs a out, slowly, and
        // fails; the change queued behind it still runs.
        auto switchToA = auth.switchAccount(a);
        auto signOut = auth.signOut();
        auto switchToB = auth.switchAccount(b);
        QCOMPARE(auth.activeId(), std::optional(b)); // nothing has run yet
        wait(std::move(switchToA));
        QCOMPARE(failureOf(std::move(signOut)), QStringLiteral("No."));
        wait(std::move(switchToB));
        QCOMPARE(fixture.ids(), QStringList{b});
        QCOMPARE(auth.activeId(), std::optional(b));
    }

    void identityLabels_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("label");
        QTest::newRow("name and username") << R"({"name":"Ada","username":"ada","email":"a@x"})" << "Ada · @ada";
        QTest::newRow("e-mail without username") << R"({"name":"Ada","username":"","email":"a@x"})" << "Ada · a@x";
        QTest::newRow("e-mail equal to the name") << R"({"name":"a@x","email":"a@x"})" << "a@x";
        QTest::newRow("no name") << R"({"username":"ada"})" << "@ada";
        QTest::newRow("nothing") << R"({})" << "";
    }
    void identityLabels() {
        QFETCH(QString, user);
        QFETCH(QString, label);
        Fixture fixture;
        fixture.restored();
        Json me = {{"user", *json::decode(user.toUtf8())}};
        me["user"]["id"] = 1;
        fixture.first.server.route("GET", "/api/v1/me", FakeReply::json(me));
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QCOMPARE(fixture.auth->accounts().constFirst().identityLabel(), label);
    }

    void unreadFromTheInbox_data() {
        QTest::addColumn<QString>("inbox");
        QTest::addColumn<qint64>("unread");
        QTest::newRow("total") << R"({"unread_total":"12","conversations":[{"unread":1}]})" << qint64(12);
        QTest::newRow("sum") << R"({"conversations":[{"unread":2},{"unread":"3"},{"x":1}]})" << qint64(5);
        QTest::newRow("none") << R"({})" << qint64(0);
    }
    void unreadFromTheInbox() {
        QFETCH(QString, inbox);
        QFETCH(qint64, unread);
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        fixture.first.server.route("GET", "/api/v1/chat/conversations", FakeReply::json(*json::decode(inbox.toUtf8())));
        QSignalSpy changes(&auth, &Notifier::changed);
        QVERIFY(fixture.signIn(fixture.first, "demo"));
        QTRY_VERIFY(chat::inbox(*auth.accounts().constFirst().session).data() != nullptr);
        QCOMPARE(qint64(auth.accounts().constFirst().unread()), unread);
        QVERIFY(changes.size() >= 3); // the inbox's load reached the registry's listeners
    }

    // QR sign-in from start to claim against the registry: the approved token signs the account in.
    void qrSignInEndToEnd() {
        Fixture fixture;
        AccountRegistry &auth = fixture.restored();
        ApiClient client(fixture.first.base());
        RequestOptions options{.method = QStringLiteral("POST"),
                               .body = Json{{"username", "sam"}, {"password", kPassword}, {"device_name", "phone"}}};
        const QString path = QStringLiteral("/api/v1/auth/login");
        const std::string approved = JsonValues(wait(client.request(path, std::move(options)))).textUtf8("token");
        const std::string code(40, 'Q');
        fixture.first.server.route("POST", "/api/v1/auth/qr/start",
                                   FakeReply::json({{"token", code}, {"payload", "ORVEL-LOGIN:" + code}, {"expires_in", 120}}));
        fixture.first.server.route("POST", "/api/v1/auth/qr/*/claim",
                                   FakeReply::json({{"status", "approved"}, {"token", approved}}));

        QrSignInController qr(auth, fixture.clock);
        wait(qr.start(fixture.first.base()));
        QCOMPARE(qr.phase(), QrSignInPhase::Pending);
        fixture.clock.advance(2s);
        QTRY_COMPARE(qr.phase(), QrSignInPhase::Complete);
        QCOMPARE(fixture.ids(), QStringList{fixture.first.idOf(2)});
        QCOMPARE(fixture.token(fixture.first.idOf(2)), std::optional(QString::fromStdString(approved)));
        QCOMPARE(auth.activeId(), std::optional(fixture.first.idOf(2)));
    }
};

ORVEL_TEST(AccountRegistryTest)
#include "account_registry_test.moc"
