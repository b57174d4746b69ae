/*
 * Checks an account session from construction to destruction: what it sends, caches, announces,
 * flushes, closes and purges, and in which order. The tests that need a session open one through
 * the fixture, act on it or on the fake server, clock and store, then read the results from signal
 * spies, from the store's log and from the hook log that the doubles share. Many checks compare
 * counts taken before and after a step, because opening a session already sends the queues once.
 * The last tests use the real chat outbox, so that messages travel through the store and HTTP, and
 * one of them through the realtime connection as well.
 */
#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/approvals/approval_notification_feed.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_reminders.h"
#include "core/calls/calls_module.h"
#include "core/chat/chat_module.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"
#include "core/files/library_uploads.h"
#include "core/files/upload_queue.h"
#include "core/mail/mail_notification_feed.h"
#include "core/mail/mail_summary.h"
#include "core/mail/mail_view.h"
#include "core/mail/offline_mail_store.h"
#include "core/people/person_cards.h"
#include "fake_clock.h"
#include "fake_realtime_server.h"
#include "features/home/home_screen.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace std::chrono_literals;
using namespace session_testing;
using testing_support::wait;

// The data tables use these two types as columns, so their values travel through QVariant between
// a table and the QFETCH that reads it.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<Json>)

namespace {

// The kinds whose doubles record under their own name: all but the two outboxes of the fixture
// and the person cards, which stay real (the tests watch them close).
const std::vector<const SessionComponentKind *> &recordedKinds() {
    // The order here is only the order in which makeAll makes the components. It differs on
    // purpose-built points from what the session must follow: chat uploads stand before chat
    // drafts, yet flushOrder expects the drafts first, and chat display stands before calendar
    // reminders, yet closeOrder expects the reminders disposed first.
    static const std::vector<const SessionComponentKind *> kinds{
        &chat::kDisplayComponent,     &calendar_reminders::kComponent,         &upload_queue::kComponent,
        &library_uploads::kComponent, &chat::kDraftsComponent,                 &kMailDrafts,
        &offline_mail_store::kComponent, &kSocialDrafts,                       &approval_notification_feed::kComponent,
        &mail_notification_feed::kComponent, &activity_inbox::kComponent,
    };
    return kinds;
}

// A plug only says how to make a component. After opening with these plugs the upload queue does
// not exist until something asks for it, which is why tests of orders call makeAll first.
std::vector<SessionPlug> recordingPlugs(Fixture &fixture) {
    std::vector<SessionPlug> plugs;
    for (const auto *kind : recordedKinds()) plugs.push_back(fixture.recording(*kind));
    return plugs;
}

// Hooks run on components that exist, so an order test that skipped this would see a shorter log
// and not the full sequence.
void makeAll(Session &session) {
    for (const auto *kind : recordedKinds()) session.components().ensure(*kind);
    session.components().ensure(person_cards::kComponent);
}

// Only the entries of the log that start with one of the hooks.
QStringList only(const QStringList &log, const QStringList &hooks) {
    // The hook must be followed by a space and stand at the start: "flush" picks "flush chat
    // drafts" but not "done flush chat drafts", so an entry written when a hook finishes does not
    // mix with the entry written when it starts. The order of the log is kept.
    QStringList out;
    for (const auto &entry : log) {
        for (const auto &hook : hooks) {
            if (entry.startsWith(hook + QLatin1Char(' '))) out << entry;
        }
    }
    return out;
}

// An update that carries no path list gives an empty set here, so a comparison with a named set of
// paths fails instead of dereferencing nothing.
QSet<QString> pathsOf(const ResourceUpdate &update) {
    return update.paths() ? *update.paths() : QSet<QString>();
}

// A spy holds one argument list per emission; the update is the first argument of the emission at
// this index. The index must be below the spy's count.
ResourceUpdate updateAt(const QSignalSpy &spy, int index) {
    return spy.at(index).at(0).value<ResourceUpdate>();
}

// Takes the task over, runs it to its end and hands back the exception for closer checks. A task
// that succeeds ends in a logic_error, so a missing failure cannot pass unnoticed; exceptions of
// other types go through to the caller.
ApiException apiFailure(QCoro::Task<Json> task) {
    try {
        wait(std::move(task));
    } catch (const ApiException &error) {
        return error;
    }
    throw std::logic_error("the task did not fail with an ApiException");
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table for the
// slot of the same name without that ending, which then runs once per row. There is no state in
// the class, so the order of the tests does not matter to them.
class SessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test. QSignalSpy keeps signal arguments as
    // QVariants, so the type of the updates signal is registered before a spy listens to it.
    void initTestCase() { qRegisterMetaType<ResourceUpdate>(); }

    // A prefix is the word "orvel", the base address in URL-safe base64 and the user id, each
    // followed by a colon. The first address has 19 bytes, one more than a multiple of three, so
    // its code ends in "==" and the padding must stay. In the second the last six bits are 111110,
    // or 62, which is "-" in the URL-safe alphabet and "+" in the standard one. Changing either
    // detail would make data already saved on a device unreachable.
    void keyPrefix_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("padding kept") << "https://w.example/~" << qint64(7) << "orvel:aHR0cHM6Ly93LmV4YW1wbGUvfg==:7:";
        QTest::newRow("url-safe alphabet") << "https://w.example/aa~" << qint64(12)
                                           << "orvel:aHR0cHM6Ly93LmV4YW1wbGUvYWF-:12:";
        QTest::newRow("port") << "http://127.0.0.1:8080" << qint64(1) << "orvel:aHR0cDovLzEyNy4wLjAuMTo4MDgw:1:";
    }
    void keyPrefix() {
        QFETCH(QString, base);
        QFETCH(qint64, userId);
        QFETCH(QString, prefix);
        QCOMPARE(session::keyPrefix(base, userId), prefix);
    }

    // The closing colon is what keeps user 1 apart from user 11: without it the prefix ending in
    // ":1" would also start the one ending in ":11", and clearing by prefix would take both
    // accounts.
    void keyPrefixesNeverShared() {
        const QSet<QString> prefixes{
            session::keyPrefix(QStringLiteral("https://a.example"), 1),
            session::keyPrefix(QStringLiteral("https://a.example"), 11),
            session::keyPrefix(QStringLiteral("https://b.example"), 1),
            session::keyPrefix(QStringLiteral("https://a.example:8443"), 1),
        };
        // Equal prefixes would collapse in the set, so a size of four shows that all four differ.
        QCOMPARE(prefixes.size(), 4);
        // Neither prefix starts another: clearing one account never touches the other's keys.
        for (const auto &a : prefixes) {
            for (const auto &b : prefixes) QVERIFY(a == b || !a.startsWith(b));
        }
    }

    // The defaults differ by field. A missing gates entry grants nothing, a missing modules entry
    // leaves every module asked for here present, and a missing brand reads as "Orvel".
    void meReaders_data() {
        QTest::addColumn<Json>("me");
        QTest::addColumn<bool>("canViewCalendar");
        QTest::addColumn<bool>("hasMail");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<bool>("calls");
        QTest::newRow("nothing") << Json{{"user", {{"id", 1}}}} << false << true << "Orvel" << false;
        QTest::newRow("gates and modules") << Json{{"user", {{"id", 1}}},
                                                   {"gates", {"view-calendar", "manage-documents"}},
                                                   {"modules", {"chat", "mail"}},
                                                   {"brand", "Acme"},
                                                   {"settings", {{"calls", {{"available", true}}}}}}
                                           << true << true << "Acme" << true;
        // Once a list is there it decides: modules holding only "chat" turns mail off, where the
        // first row, with no list at all, leaves it on.
        QTest::newRow("lists without the names")
            << Json{{"user", {{"id", 1}}}, {"gates", Json::array()}, {"modules", {"chat"}}} << false << false << "Orvel"
            << false;
        // Values of the wrong type are read without failing. The text "view-calendar" is not a
        // list and grants no gate, null modules count as no list and so keep mail, and the number
        // 1 counts as available for calls.
        QTest::newRow("not lists") << Json{{"user", {{"id", 1}}}, {"gates", "view-calendar"}, {"modules", nullptr},
                                           {"settings", {{"calls", {{"available", 1}}}}}}
                                   << false << true << "Orvel" << true;
        // A brand that is present but null must give the same default as a missing one; reading it
        // directly as text would throw in the JSON library.
        QTest::newRow("null brand") << Json{{"user", {{"id", 1}}}, {"brand", nullptr}} << false << true << "Orvel" << false;
    }
    void meReaders() {
        QFETCH(Json, me);
        QFETCH(bool, canViewCalendar);
        QFETCH(bool, hasMail);
        QFETCH(QString, brand);
        QFETCH(bool, calls);
        Fixture fixture;
        auto &session = fixture.open(me);
        QCOMPARE(session.can(QStringLiteral("view-calendar")), canViewCalendar);
        QCOMPARE(session.hasModule(QStringLiteral("mail")), hasMail);
        QCOMPARE(session.brand(), brand);
        QCOMPARE(calls::available(session), calls);
        QCOMPARE(session.userId(), 1);
    }

    // The limit is 30 seconds, inclusive: 29,999 ms is not yet due and 30,000 ms is. A clock set
    // back gives a negative elapsed time, which must count as not due.
    void maintenanceDue_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("due");
        QTest::newRow("29 s") << qint64(29'000) << false;
        QTest::newRow("29.999 s is 29 whole seconds") << qint64(29'999) << false;
        QTest::newRow("30 s") << qint64(30'000) << true;
        QTest::newRow("36 s") << qint64(36'000) << true;
        QTest::newRow("clock set back") << qint64(-60'000) << false;
    }
    void maintenanceDue() {
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, due);
        // The first argument is the time of the last maintenance and the second is now, so only
        // their difference changes from row to row.
        QCOMPARE(session::maintenanceDue(1'000'000, 1'000'000 + elapsedMs), due);
    }

    // The counts show a tick every 6 seconds of fake time: 24 s gives four ticks and 30 s gives
    // five. The fifth falls exactly on the 30 s limit that maintenanceDue sets, so it refreshes,
    // sends both queues and imports replies, while the four before it only tick.
    void tickRunsMaintenanceEveryFifthTick() {
        Fixture fixture;
        auto &session = fixture.open();
        QSignalSpy ticks(&session, &Session::ticks);
        QSignalSpy refreshes(&session, &Session::refreshes);
        // Construction sends both queues and imports notification replies once.
        QCOMPARE(fixture.outbox->sends, 1);
        QCOMPARE(fixture.hooks->count(QStringLiteral("send mail outbox")), 1);
        // The import has no hook of its own to count. It is recognised by the store's log entry
        // for listing the keys under the account's reply prefix.
        const QString imports = QStringLiteral("keys ") + session.keyPrefix() + QStringLiteral("notification-reply:");
        QCOMPARE(fixture.store->log.count(imports), 1);

        // Four ticks at 6, 12, 18 and 24 s: none has reached the limit, so the send count is still
        // the one from construction.
        fixture.clock.advance(24s);
        QCOMPARE(ticks.count(), 4);
        QCOMPARE(refreshes.count(), 0);
        QCOMPARE(fixture.outbox->sends, 1);

        fixture.clock.advance(6s);
        QCOMPARE(ticks.count(), 5);
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(fixture.outbox->sends, 2);
        QCOMPARE(fixture.hooks->count(QStringLiteral("send mail outbox")), 2);
        QCOMPARE(fixture.store->log.count(imports), 2);

        // Ticks six to ten. The second refresh at 60 s shows that the interval is measured again
        // from the last maintenance and not from the start of the session.
        fixture.clock.advance(30s);
        QCOMPARE(ticks.count(), 10);
        QCOMPARE(refreshes.count(), 2);
    }

    // Each row pairs what was saved and what the server does with what the caller gets and what
    // remains in the store. Replies of 401, 403 and 404 remove the saved copy, a 500 keeps it but
    // still fails, and only a lost connection falls back on it.
    void cached_data() {
        QTest::addColumn<std::optional<Json>>("saved");
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<Json>("result"); // {"status": n} for a failure
        QTest::addColumn<std::optional<Json>>("savedAfter");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("offline");

        const Json live{{"items", {1, 2}}, {"total", 2}};
        const Json old{{"items", {1}}, {"total", 1}};
        // The mark belongs to the result handed to the caller. The row that uses it expects the
        // stored copy to remain as it was, without the mark.
        Json oldOffline = old;
        oldOffline["_offline"] = true;
        const std::optional<Json> none;

        QTest::newRow("live reply saved") << none << 200 << live << std::optional(live) << 1 << false;
        // A reply equal to the saved copy leaves the store alone, so repeated reloads of unchanged
        // data cost no write.
        QTest::newRow("equal reply writes nothing") << std::optional(live) << 200 << live << std::optional(live) << 0
                                                    << false;
        // The expected write count is 0 although the copy goes: a removal is not counted among the
        // writes.
        QTest::newRow("404 drops the copy") << std::optional(old) << 404 << Json{{"status", 404}} << none << 0 << false;
        QTest::newRow("403 drops the copy") << std::optional(old) << 403 << Json{{"status", 403}} << none << 0 << false;
        QTest::newRow("401 drops the copy") << std::optional(old) << 401 << Json{{"status", 401}} << none << 0 << false;
        QTest::newRow("500 keeps the copy") << std::optional(old) << 500 << Json{{"status", 500}} << std::optional(old)
                                            << 0 << false;
        // With a copy, losing the connection is not an error for the caller, but the session still
        // becomes offline. The next row has nothing to fall back on, so the same loss surfaces as
        // an ApiException with status 0.
        QTest::newRow("offline with a copy") << std::optional(old) << 0 << oldOffline << std::optional(old) << 0 << true;
        QTest::newRow("offline without a copy") << none << 0 << Json{{"status", 0}} << none << 0 << true;
    }
    void cached() {
        QFETCH(std::optional<Json>, saved);
        QFETCH(int, status);
        QFETCH(Json, result);
        QFETCH(std::optional<Json>, savedAfter);
        QFETCH(int, writes);
        QFETCH(bool, offline);

        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/things");
        const Json live{{"items", {1, 2}}, {"total", 2}};
        // Status 0 makes the server drop the connection without a reply. The other failures carry
        // a readable JSON body, so what the session acts on is their status.
        fixture.server.route("GET", path,
                             status == 0 ? FakeReply::drop()
                                         : FakeReply::json(status == 200 ? live : Json{{"message", "No."}}, status));
        auto &session = fixture.open();
        // The copy is placed directly in the store's map, after opening because the key needs the
        // session's prefix. This adds nothing to the writes being counted; the log is cleared next
        // so that what opening did is not counted either.
        if (saved) fixture.store->values[fixture.cacheKey(path)] = QString::fromUtf8(json::dumpBytes(*saved));
        fixture.store->log.clear();

        Json outcome;
        // A failure is turned into the same shape that the table uses for it, {"status": n}, so
        // one comparison serves both outcomes.
        try {
            outcome = wait(session.cached(path));
        } catch (const ApiException &error) {
            outcome = {{"status", error.status()}};
        }
        // The caller may have its result before the store has been brought up to date, so whatever
        // is still posted runs before the store is examined.
        drainEvents();
        QVERIFY2(outcome == result, json::dump(outcome).c_str());
        QCOMPARE(fixture.store->writes(), writes);
        const auto stored = fixture.store->value(fixture.cacheKey(path));
        QCOMPARE(stored.has_value(), savedAfter.has_value());
        // The stored text is parsed before comparing, since its formatting and key order are not
        // part of what the row promises.
        if (stored) QVERIFY(json::same(*json::decode(stored->toUtf8()), *savedAfter));
        QCOMPARE(session.isOffline(), offline);
        // Compares presence with presence: readCached must find a copy in exactly the rows that
        // leave one behind.
        QVERIFY(!wait(session.readCached(path)).has_value() == !savedAfter.has_value());
    }

    // Coming back online is noticed by the first request that succeeds. That request clears the
    // offline state and triggers one send of the queues, without waiting for the next maintenance.
    void cachedSuccessAfterOfflineSendsTheQueues() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/things");
        fixture.server.route("GET", path, FakeReply::drop());
        auto &session = fixture.open();
        QVERIFY_THROWS_EXCEPTION(ApiException, wait(session.cached(path)));
        QVERIFY(session.isOffline());
        // Taken after the failed request, so that the send made on opening does not count towards
        // the single one expected below.
        const int sends = fixture.outbox->sends;

        fixture.server.route("GET", path, FakeReply::json({{"ok", true}}));
        wait(session.cached(path));
        drainEvents();
        QVERIFY(!session.isOffline());
        QCOMPARE(fixture.outbox->sends, sends + 1);
    }

    // A cancelled request on a closed session must not be mistaken for a lost connection. A good
    // copy is in the store, yet the call raises "cancelled" instead of returning it, and the
    // offline state stays off.
    void cachedAfterCloseRaisesWithoutGoingOffline() {
        Fixture fixture;
        const QString path = QStringLiteral("/api/v1/things");
        auto &session = fixture.open();
        fixture.store->values[fixture.cacheKey(path)] = QStringLiteral("{\"a\":1}");
        wait(session.close());
        const auto error = apiFailure(session.cached(path));
        QCOMPARE(error.code(), QStringLiteral("cancelled"));
        QVERIFY(!session.isOffline());
    }

    // Both a text that does not parse and valid JSON that is not an object are read as no copy at
    // all; "[1,2]" covers the second case. Neither raises an error.
    void readCachedIgnoresUnreadableCopies_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("not an object") << "[1,2]";
    }
    void readCachedIgnoresUnreadableCopies() {
        QFETCH(QString, stored);
        Fixture fixture;
        auto &session = fixture.open();
        fixture.store->values[fixture.cacheKey(QStringLiteral("/api/v1/x"))] = stored;
        QVERIFY(!wait(session.readCached(QStringLiteral("/api/v1/x"))).has_value());
    }

    // A full refresh gives one emission on each of the two signals, and its update also affects a
    // path that nobody named, here approvals. A read-state notice is narrower: one update with
    // three paths and no refresh.
    void refreshAndReadStateNotices() {
        Fixture fixture;
        auto &session = fixture.open();
        QSignalSpy refreshes(&session, &Session::refreshes);
        QSignalSpy updates(&session, &Session::updates);

        session.refresh();
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(updates.count(), 1);
        QVERIFY(updateAt(updates, 0).affects(QStringLiteral("/api/v1/approvals")));

        chat::refreshReadState(session, 5);
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(pathsOf(updateAt(updates, 1)),
                 (QSet<QString>{QStringLiteral("/api/v1/chat/conversations"),
                                QStringLiteral("/api/v1/chat/conversations/5/read-status"),
                                QStringLiteral("/api/v1/chat/conversations/5/mentions")}));

        // After closing, both calls must be silent, so the counts remain at one refresh and two
        // updates.
        wait(session.close());
        session.refresh();
        chat::refreshReadState(session, 5);
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(updates.count(), 2);
    }

    // A reply in a thread, recognised by a parent_message_id that is not null, names one path more
    // than a message of the main timeline: the conversation's message list.
    void deliveredMessageNotice_data() {
        QTest::addColumn<Json>("message");
        QTest::addColumn<QStringList>("paths");
        const QString list = QStringLiteral("/api/v1/chat/conversations");
        QTest::newRow("main timeline") << Json{{"id", 90}, {"conversation_id", 5}, {"parent_message_id", nullptr}}
                                       << QStringList{list, list + "/5", list + "/5/read-status"};
        QTest::newRow("thread reply") << Json{{"id", 91}, {"conversation_id", 5}, {"parent_message_id", 40}}
                                      << QStringList{list, list + "/5", list + "/5/read-status", list + "/5/messages"};
    }
    void deliveredMessageNotice() {
        QFETCH(Json, message);
        QFETCH(QStringList, paths);
        Fixture fixture;
        auto &session = fixture.open();
        QSignalSpy updates(&session, &Session::updates);
        fixture.outbox->deliver(message);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(pathsOf(updateAt(updates, 0)), QSet<QString>(paths.begin(), paths.end()));

        // Closing ends the session's connection to the outbox. The double outlives the close and
        // can still report a delivery, which must then reach nobody.
        wait(session.close());
        fixture.outbox->deliver(message); // no longer heard
        QCOMPARE(updates.count(), 1);
    }

    void realtimeWiring() {
        Fixture fixture;
        FakeRealtimeServer realtime;
        // The workspace signs the subscription by asking the fake realtime server, which then
        // recognises its own signature. The user id 7 of the default account gives the channel
        // name checked below.
        fixture.server.route("POST", QStringLiteral("/api/v1/broadcasting/auth"), [&](const FakeRequest &request) {
            return FakeReply::json(realtime.authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                      QString::fromStdString(request.json.value("channel_name", ""))));
        });
        Json me = defaultMe();
        me["settings"] = {{"realtime", realtime.settings()}};
        auto &session = fixture.open(me);
        QSignalSpy events(&session, &Session::events);
        QSignalSpy updates(&session, &Session::updates);
        const int sends = fixture.outbox->sends;

        QVERIFY(session.realtime());
        // The connection runs over a real local socket and takes several turns of the event loop,
        // so this polls. The first event is "connected", made when the connection stands and not
        // pushed by the test.
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("connected"));
        QVERIFY(session.realtimeHealthy());
        // Connecting is announced as a chat update without a conversation, so listeners cannot
        // narrow it to one. It also sends the queue once.
        QCOMPARE(updates.count(), 1);
        QVERIFY(updateAt(updates, 0).chat());
        QVERIFY(!updateAt(updates, 0).conversationId());
        QCOMPARE(fixture.outbox->sends, sends + 1);

        // The subscription was signed through the workspace, with the account's token.
        const auto auth = fixture.server.requests("POST", QStringLiteral("/api/v1/broadcasting/auth"));
        QCOMPARE(auth.size(), 1);
        QCOMPARE(auth.at(0).header("Authorization"), QByteArray("Bearer device-token"));
        QCOMPARE(QString::fromStdString(auth.at(0).json.value("channel_name", "")),
                 QStringLiteral("private-chat.user.7"));

        const QString channel = QStringLiteral("private-chat.user.7");
        realtime.push(channel, QStringLiteral("message.sent"), {{"conversation_id", 12}});
        realtime.push(channel, QStringLiteral("call.ringing"), {{"call_id", 3}});
        // The id is text that is no number. The event still passes through and still counts as a
        // chat update, only without a conversation, so a payload that cannot be read leads to a
        // broader notice and not to a lost one.
        realtime.push(channel, QStringLiteral("message.sent"), {{"conversation_id", "unreadable"}});
        // One "connected" and three pushes make four events. The updates are three: one for
        // connecting and one for each message.sent.
        QTRY_COMPARE(events.count(), 4);
        QCOMPARE(events.at(1).at(0).toString(), QStringLiteral("message.sent"));
        QCOMPARE(events.at(2).at(0).toString(), QStringLiteral("call.ringing"));
        QCOMPARE(updates.count(), 3); // the call event is heard through events only
        QCOMPARE(updateAt(updates, 1).conversationId(), std::optional<int64_t>(12));
        QVERIFY(!updateAt(updates, 2).conversationId());
        QVERIFY(updateAt(updates, 2).chat());

        wait(session.close());
        QVERIFY(session.realtime()->isClosed());
        realtime.push(channel, QStringLiteral("message.sent"), {{"conversation_id", 12}});
        // Once the server has seen the connection end, whatever it pushed before has been dealt with.
        QTRY_COMPARE(realtime.openConnections(), 0);
        drainEvents();
        QCOMPARE(events.count(), 4);
    }

    // The null Json of the first row means that the settings key is left out altogether; the other
    // rows have settings but no usable realtime entry. An empty object or a text in its place must
    // not lead to a connection attempt.
    void noRealtimeWithoutSettings_data() {
        QTest::addColumn<Json>("settings");
        QTest::newRow("no settings") << Json();
        QTest::newRow("no realtime entry") << Json{{"calls", {{"available", true}}}};
        QTest::newRow("empty realtime entry") << Json{{"realtime", Json::object()}};
        QTest::newRow("realtime not an object") << Json{{"realtime", "wss://example"}};
    }
    void noRealtimeWithoutSettings() {
        QFETCH(Json, settings);
        Fixture fixture;
        Json me = defaultMe();
        if (!settings.is_null()) me["settings"] = settings;
        int sockets = 0;
        // The factory would return a working socket, owned by the given parent, so a session that
        // wrongly asked for one would be caught by the count and not by a crash.
        auto &session = fixture.open(me, {}, [&](QObject *parent) {
            ++sockets;
            return new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
        });
        QVERIFY(!session.realtime());
        QVERIFY(!session.realtimeHealthy());
        QCOMPARE(sockets, 0);
    }

    // A session starts in front, so setting true again is no change and does nothing. Going to the
    // back only records the state. The return from the back is what gives one refresh, one update
    // and one send.
    void foregroundReturnRefreshesAndSends() {
        Fixture fixture;
        auto &session = fixture.open();
        QSignalSpy refreshes(&session, &Session::refreshes);
        QSignalSpy updates(&session, &Session::updates);
        const int sends = fixture.outbox->sends;

        session.setForeground(true); // already in front
        session.setForeground(false);
        QCOMPARE(refreshes.count(), 0);
        QCOMPARE(updates.count(), 0);
        QVERIFY(!session.foreground());

        session.setForeground(true);
        drainEvents();
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(fixture.outbox->sends, sends + 1);

        // The session closes while in the back. The later return is ignored entirely, so even the
        // flag stays false.
        session.setForeground(false);
        wait(session.close());
        session.setForeground(true);
        QVERIFY(!session.foreground());
    }

    // A write handed to trackLocalWrite is counted as pending until it ends, and a flush may not
    // finish before it. Otherwise a flush could report everything saved while text was still on
    // its way to the store.
    void trackedWritesHoldTheFlush() {
        Fixture fixture;
        auto &session = fixture.open();
        fixture.store->holdWrites = true;
        auto write = session.trackLocalWrite(fixture.store->write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(session.pendingWriteCount(), 1);

        bool flushed = false;
        // The session and the flag are parameters and not captures: the closure is a temporary
        // that is gone before the coroutine resumes, while parameters live in the coroutine's
        // frame. The flag itself must outlive the coroutine, which the wait for it below ensures.
        async::spawn([](Session &session, bool &flushed) -> QCoro::Task<> {
            co_await session.flushDrafts();
            flushed = true;
        }(session, flushed));
        // Everything that can run has run by now, so a flag that is still false means that the
        // flush is held by the write and not merely late.
        drainEvents();
        QVERIFY(!flushed);

        fixture.store->release();
        QTRY_VERIFY(flushed);
        wait(write);
        QCOMPARE(fixture.store->value(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
        QCOMPARE(session.pendingWriteCount(), 0);
    }

    // A write that has already failed has told its own caller and left the pending count. A later
    // flush must neither wait for it nor report its failure a second time.
    void writeFailedBeforeTheFlushIsNotWaitedFor() {
        Fixture fixture;
        auto &session = fixture.open();
        fixture.store->failWrites = QStringLiteral("disk full");
        auto write = session.trackLocalWrite(fixture.store->write(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(write));
        QCOMPARE(session.pendingWriteCount(), 0);
        wait(session.flushDrafts());
    }

    // One failed write has three waiters with different rules: the flush fails with it, the close
    // ignores it so that closing can complete, and the write's own caller sees it as usual.
    void flushFailsWithAFailedWriteItWaitedFor() {
        Fixture fixture;
        auto &session = fixture.open();
        async::Completer<> gate;
        auto write = session.trackLocalWrite([](async::Completer<> gate) -> QCoro::Task<> {
            auto waiting = gate.future();
            co_await std::move(waiting);
            throw std::runtime_error("Unable to save data on this device.");
        }(gate));
        // QCoro tasks run at once up to their first suspension, so both the flush and the close
        // are already waiting when the gate opens. Completing the gate first would turn this into
        // the case of the previous test, where the flush succeeds.
        auto flush = session.flushDrafts();
        auto close = session.close();
        gate.complete();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(flush));
        wait(close); // closing ignores it
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(write));
    }

    // A reply is taken over only with a ref that is not empty and a conversation id other than 0,
    // given as a number or as text. In these rows the key is removed exactly when the reply was
    // queued, so one that cannot be used stays in the store.
    void importNotificationReplies_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("reply") << R"({"ref":"r1","conversation_id":5,"body":"hi"})" << true << false;
        QTest::newRow("id as text") << R"({"ref":"r1","conversation_id":"5","body":"hi"})" << true << false;
        QTest::newRow("no ref") << R"({"conversation_id":5,"body":"hi"})" << false << true;
        QTest::newRow("empty ref") << R"({"ref":"","conversation_id":5})" << false << true;
        QTest::newRow("conversation 0") << R"({"ref":"r1","conversation_id":0})" << false << true;
        QTest::newRow("no conversation") << R"({"ref":"r1"})" << false << true;
        QTest::newRow("not JSON") << "{oops" << false << true;
        QTest::newRow("not an object") << R"(["r1",5])" << false << true;
    }
    void importNotificationReplies() {
        QFETCH(QString, stored);
        QFETCH(bool, queued);
        QFETCH(bool, keyKept);
        Fixture fixture;
        auto &session = fixture.open();
        const QString key = session.keyPrefix() + QStringLiteral("notification-reply:a");
        // Placed after opening, since the import made on construction has already run. The
        // explicit call below is the one under test.
        fixture.store->values[key] = stored;
        wait(fixture.outbox->importNotificationReplies());
        QCOMPARE(fixture.outbox->entries.size(), queued ? 1 : 0);
        QCOMPARE(fixture.store->value(key).has_value(), keyKept);
    }

    // Replies are told apart by their ref. The first stored reply repeats r1, which is already
    // queued, so only r2 is added and the queue holds two. Both keys are removed, because a
    // duplicate counts as dealt with.
    void importedReplyAlreadyQueuedIsNotQueuedTwice() {
        Fixture fixture;
        auto &session = fixture.open();
        wait(fixture.outbox->enqueue({{"ref", "r1"}, {"conversation_id", 5}}));
        const QString first = session.keyPrefix() + QStringLiteral("notification-reply:1");
        const QString second = session.keyPrefix() + QStringLiteral("notification-reply:2");
        // The user id is the same 7 as this account's and only the encoded address differs, so the
        // import has to match the whole prefix and not just the id.
        const QString other = QStringLiteral("orvel:b3RoZXI=:7:notification-reply:3"); // another account
        fixture.store->values[first] = R"({"ref":"r1","conversation_id":5})";
        fixture.store->values[second] = R"({"ref":"r2","conversation_id":6})";
        fixture.store->values[other] = R"({"ref":"r3","conversation_id":6})";
        wait(fixture.outbox->importNotificationReplies());
        QCOMPARE(fixture.outbox->entries.size(), 2);
        QVERIFY(!fixture.store->value(first));
        QVERIFY(!fixture.store->value(second));
        QVERIFY(fixture.store->value(other));
    }

    // The reply is queued before its key is removed, so a failed removal leaves it in both places
    // and not in neither. The second import finds r1 already queued, adds nothing and removes the
    // key, hence a single entry at the end.
    void importKeepsTheKeyWhenStorageFails() {
        Fixture fixture;
        auto &session = fixture.open();
        const QString key = session.keyPrefix() + QStringLiteral("notification-reply:a");
        fixture.store->values[key] = R"({"ref":"r1","conversation_id":5})";
        // The setting also makes removals fail. The double's queue lives in memory and is not
        // affected, and the import itself must end without throwing.
        fixture.store->failWrites = QStringLiteral("locked");
        wait(fixture.outbox->importNotificationReplies());
        QVERIFY(fixture.store->value(key)); // removal failed: tried again at the next maintenance
        fixture.store->failWrites.reset();
        wait(fixture.outbox->importNotificationReplies());
        QVERIFY(!fixture.store->value(key));
        QCOMPARE(fixture.outbox->entries.size(), 1);
    }

    // The typed drafts come first. Then both upload queues finish restoring before either is
    // flushed. Social drafts have no special treatment anywhere in the session: their phase alone
    // puts them after the other two draft stores.
    void flushOrder() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        makeAll(session);
        // Making the components may already have logged hooks, so the log starts afresh here.
        fixture.hooks->clear();
        wait(session.flushDrafts());
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("flush"), QStringLiteral("restored")}),
                 (QStringList{"flush chat drafts", "flush mail drafts", "flush social drafts", "restored chat uploads",
                              "restored library uploads", "flush chat uploads", "flush library uploads"}));
    }

    // One failing store must not keep the others from saving. The flush goes on to the end and
    // then fails with the first failure in its order, "draft lost", not with the last.
    void flushRunsEveryStepAndFailsWithTheFirstFailure() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        auto *drafts = session.components().ensure<RecordingComponent>(chat::kDraftsComponent);
        auto *uploads = session.components().ensure<RecordingComponent>(upload_queue::kComponent);
        drafts->failures[QStringLiteral("flush")] = QStringLiteral("draft lost");
        uploads->failures[QStringLiteral("flush")] = QStringLiteral("queue lost");
        fixture.hooks->clear();
        try {
            wait(session.flushDrafts());
            QFAIL("the flush did not fail");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("draft lost"));
        }
        // The double writes its "done" entry just before it throws, so this entry shows that the
        // upload step was reached and finished after the drafts had failed.
        QVERIFY(fixture.hooks->contains(QStringLiteral("done flush chat uploads")));
    }

    // The steps run one after another. While the chat drafts are held, not even the next draft
    // store may have started.
    void flushWaitsForEachStepInTurn() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        makeAll(session);
        async::Completer<> gate;
        // The hook looks its gate up when it is called, so the gate must be in place before the
        // flush begins. The map keeps a copy that completes together with the local one.
        session.components().find<RecordingComponent>(chat::kDraftsComponent)->holds[QStringLiteral("flush")] = gate;
        fixture.hooks->clear();
        auto flush = session.flushDrafts();
        drainEvents();
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("flush")}), QStringList{"flush chat drafts"});
        gate.complete();
        wait(flush);
        // Five are the three draft stores and the two upload queues.
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("flush")}).size(), 5);
    }

    // Disposals come before any store closes. The chat outbox is the first store to close, then
    // the uploads, then the drafts and other stored data, and the feeds and activity come last. A
    // new component fits in by its phase and shifts the expected list only at its own place.
    void closeOrder() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        makeAll(session);
        // The inbox and the cards are taken before closing, so the checks below look at the very
        // objects that the close had to end. Asking only afterwards would test the other case, a
        // component made on a closed session.
        auto &inbox = chat::inbox(session);
        auto &cards = PersonCards::of(session);
        fixture.hooks->clear();

        wait(session.close());
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("dispose"), QStringLiteral("close")}),
                 (QStringList{"dispose calendar reminders", "dispose chat display", "close chat outbox",
                              "close chat uploads", "close library uploads", "close chat drafts", "close mail drafts",
                              "close offline mail", "close social drafts", "close approval feed", "close mail feed",
                              "close activity"}));
        QVERIFY(!inbox.alive());
        QVERIFY(cards.isClosed());
        QVERIFY(session.client().isClosed());
        QSignalSpy updates(&session, &Session::updates);
        fixture.outbox->deliver({{"id", 90}, {"conversation_id", 5}}); // its deliveries are no longer heard
        QCOMPARE(updates.count(), 0);
        // The mail outbox does nothing once the session is closed; it has no close of its own.
        QVERIFY(!fixture.hooks->contains(QStringLiteral("close mail outbox")));
    }

    // The close goes through the stores in turn and waits for tracked writes after them. With the
    // chat uploads held, only the outbox and the uploads have begun to close; once released, the
    // rest follows, but the close still does not end before the write does.
    void closeWaitsForEachStoreInTurnThenTheWrites() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        makeAll(session);
        async::Completer<> uploadsClosed;
        session.components().find<RecordingComponent>(upload_queue::kComponent)->holds[QStringLiteral("close")] =
            uploadsClosed;
        async::Completer<> writeDone;
        auto write = session.trackLocalWrite(writeDone.future());
        fixture.hooks->clear();

        auto close = session.close();
        // A second call while the first is running must join it and not start another round. The
        // single "close activity" entry at the end proves that.
        auto again = session.close();
        drainEvents();
        // The session counts as closed from the moment of the call, long before its stores have
        // finished. Code that sees isClosed may therefore not conclude that everything is saved.
        QVERIFY(session.isClosed());
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("close")}), (QStringList{"close chat outbox", "close chat uploads"}));
        uploadsClosed.complete();
        drainEvents();
        QVERIFY(fixture.hooks->contains(QStringLiteral("close activity")));

        bool closed = false;
        // The task is moved into the coroutine's own parameter, which keeps it alive while it is
        // awaited. The flag tells whether it has ended without blocking the test on it.
        async::spawn([](QCoro::Task<> close, bool &closed) -> QCoro::Task<> {
            co_await std::move(close);
            closed = true;
        }(std::move(close), closed));
        drainEvents();
        QVERIFY(!closed); // still waiting for the tracked write
        writeDone.complete();
        QTRY_VERIFY(closed);
        wait(again);
        QCOMPARE(fixture.hooks->count(QStringLiteral("close activity")), 1);
    }

    // The server holds its reply, and the test waits until the request has arrived there, so the
    // close meets a request that is truly under way and not one still to be sent.
    void closeCancelsRequestsAndSilencesTheStreams() {
        Fixture fixture;
        fixture.server.route("GET", QStringLiteral("/api/v1/slow"), FakeReply::hold());
        auto &session = fixture.open();
        QSignalSpy events(&session, &Session::events);
        QSignalSpy ticks(&session, &Session::ticks);
        auto request = session.client().request(QStringLiteral("/api/v1/slow"));
        QTRY_COMPARE(fixture.server.requests("GET", QStringLiteral("/api/v1/slow")).size(), 1);
        wait(session.close());
        QCOMPARE(apiFailure(std::move(request)).code(), QStringLiteral("cancelled"));
        // A minute would bring ten ticks in an open session. The calls after it would normally
        // announce something as well, and here must stay silent.
        fixture.clock.advance(60s);
        QCOMPARE(ticks.count(), 0);
        session.refresh();
        session.setForeground(false);
        session.setForeground(true);
        QCOMPARE(events.count(), 0);
    }

    // There are two purges. The first goes through live components and makes the upload queues for
    // the purpose. The second works on the store alone, through the purgeStored function that a
    // plug may bring, and runs after the session is closed.
    void purgeOrder() {
        Fixture fixture;
        QStringList purged;
        auto plugs = recordingPlugs(fixture);
        for (auto &plug : plugs) {
            // Kinds are recognised by address and not by name, so the plug has to refer to the
            // same kSocialDrafts object.
            if (&plug.kind.get() != &kSocialDrafts) continue;
            // The prefix is a parameter by value, so it lives in the coroutine's frame across the
            // wait for the store. The list of purged prefixes is written before that wait.
            plug.purgeStored = [&purged](Store &store, QString prefix) -> QCoro::Task<> {
                purged << prefix;
                co_await store.clearScope(prefix + QStringLiteral("social-draft:"));
            };
        }
        auto &session = fixture.open(defaultMe(), std::move(plugs));
        QVERIFY(!session.components().find(upload_queue::kComponent));

        wait(session.purgeQueues());
        // Made for the purge, as the queues hold work saved by an earlier session.
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("purge")}), (QStringList{"purge chat uploads", "purge library uploads"}));
        // Components that were made only for the purge belong to the session like the others and
        // are closed with it.
        wait(session.close());
        QVERIFY(fixture.hooks->contains(QStringLiteral("close chat uploads")));

        // Written after the close, so nothing but the purge below can remove it. The test itself
        // made no social drafts component: the stored data of a kind must go even when nobody
        // opened it in this session.
        fixture.store->values[session.keyPrefix() + QStringLiteral("social-draft:post:1")] = QStringLiteral("{}");
        wait(session.purgeStoredData());
        QCOMPARE(purged, QStringList{session.keyPrefix()});
        QVERIFY(!fixture.store->value(session.keyPrefix() + QStringLiteral("social-draft:post:1")));
    }

    // Asking a closed session for a component still gives one, so callers need no null check, but
    // it is closed straight away. The recording double shows this by its hook, and the inbox and
    // the cards by their own state.
    void componentMadeAfterCloseIsClosedAtOnce() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        wait(session.close());
        QVERIFY(session.components().ensure(kSocialDrafts));
        drainEvents();
        QVERIFY(fixture.hooks->contains(QStringLiteral("close social drafts")));
        QVERIFY(!chat::inbox(session).alive());
        QVERIFY(PersonCards::of(session).isClosed());
    }

    // Installing a second component of a kind hands the first one through its close before it is
    // destroyed; destroying it at once would cut off work that its close still has to finish. The
    // one installed last remains and is closed with the session.
    void installedFeedReplacesAndClosesThePrevious() {
        Fixture fixture;
        auto &session = fixture.open();
        session.components().install(approval_notification_feed::kComponent,
                                      std::make_unique<RecordingComponent>(QStringLiteral("feed 1"), fixture.hooks));
        session.components().install(approval_notification_feed::kComponent,
                                      std::make_unique<RecordingComponent>(QStringLiteral("feed 2"), fixture.hooks));
        drainEvents();
        QCOMPARE(only(*fixture.hooks, {QStringLiteral("close"), QStringLiteral("destroyed")}),
                 (QStringList{"close feed 1", "destroyed feed 1"}));
        wait(session.close());
        QVERIFY(fixture.hooks->contains(QStringLiteral("close feed 2")));
    }

    // The busy question looks only at components that exist. Asking it must not make the upload
    // queues, which the find right after it confirms.
    void activeUploads() {
        Fixture fixture;
        auto &session = fixture.open(defaultMe(), recordingPlugs(fixture));
        QVERIFY(!session.components().busy()); // neither queue made
        QVERIFY(!session.components().find(upload_queue::kComponent));
        auto *library = session.components().ensure<RecordingComponent>(library_uploads::kComponent);
        QVERIFY(!session.components().busy());
        library->running = true;
        QVERIFY(session.components().busy());
    }

    // A view registers a question together with its owner, and the entry lasts as long as that
    // QObject. Once the owner is gone the answer is false and the callback is not called, so a
    // closed screen needs no unregistering of its own.
    void viewRegistriesForgetTheirOwners() {
        Fixture fixture;
        auto &session = fixture.open();
        auto owner = std::make_unique<QObject>();
        // The callback accepts conversation 5 only without a parent, so a thread of the same
        // conversation, asked for with parent 40, does not count as shown.
        chat::setView(session, owner.get(), [](int64_t conversation, std::optional<int64_t> parent) {
            return conversation == 5 && !parent;
        });
        mail::setView(session, owner.get(), [] { return true; });
        QVERIFY(chat::shown(session, 5, std::nullopt));
        QVERIFY(!chat::shown(session, 5, 40));
        QVERIFY(mail::visible(session));
        owner.reset();
        QVERIFY(!chat::shown(session, 5, std::nullopt));
        QVERIFY(!mail::visible(session));
    }

    // Reading a count does not start a load: both are 0 although the server has data. Watching the
    // badges loads mail, the one module this account has, and leaves approvals alone.
    void badgeCounts() {
        Fixture fixture;
        fixture.server.route("GET", QStringLiteral("/api/v1/mail/rail"),
                             FakeReply::json({{"unified", {{"focused_unread", 4}}}}));
        fixture.server.route("GET", QStringLiteral("/api/v1/approvals"), FakeReply::json({{"items", {1, 2, 3}}}));
        Json me = defaultMe();
        me["modules"] = {"mail"};
        auto &session = fixture.open(me);
        QCOMPARE(mail::focusedUnread(session), 0);
        QCOMPARE(approvals::pendingCount(session), 0);
        home::watchBadges(session);
        QTRY_COMPARE(mail::focusedUnread(session), 4);
        QCOMPARE(fixture.server.requests("GET", QStringLiteral("/api/v1/approvals")).size(), 0); // module absent
        // Asking for the pending approvals directly makes the component whatever the modules say.
        // The count is the number of items in the reply, here three.
        approvals::pending(session); // made: starts loading
        QTRY_COMPARE(approvals::pendingCount(session), 3);
    }

    // A message from the composer's draft to the server and back, through the realtime event,
    // into the conversation's live message list.
    void roadOfOneChatMessage() {
        Fixture fixture;
        // Must be set before opening, since open reads it when it gathers the plugs. The fixture's
        // outbox pointer stays null in the tests that do this.
        fixture.realOutbox = true;
        FakeRealtimeServer realtime;
        const QString channel = QStringLiteral("private-chat.user.7");
        fixture.server.route("POST", QStringLiteral("/api/v1/broadcasting/auth"), [&](const FakeRequest &request) {
            return FakeReply::json(realtime.authorize(QString::fromStdString(request.json.value("socket_id", "")),
                                                      QString::fromStdString(request.json.value("channel_name", ""))));
        });
        // The conversation on the server: posting a message stores it and tells every client.
        auto stored = std::make_shared<Json>(Json::array({{{"id", 1}, {"body", "Welcome"}}}));
        const QString messages = QStringLiteral("/api/v1/chat/conversations/12/messages");
        // Both routes share the list through the shared pointer, so a message that the POST route
        // adds appears in the next GET.
        fixture.server.route("GET", messages, [stored](const FakeRequest &) {
            return FakeReply::json({{"messages", *stored}, {"has_more", false}});
        });
        // The event is pushed before the POST is answered, so the session may hear of its own
        // message before it knows that the message was accepted. The outcome below must not depend
        // on which comes first.
        fixture.server.route("POST", messages, [&, stored](const FakeRequest &request) {
            Json message = {{"id", 2}, {"body", request.json["body"]}, {"client_ref", request.json["client_ref"]}};
            stored->push_back(message);
            realtime.push(channel, QStringLiteral("message.sent"), {{"conversation_id", 12}, {"message_id", 2}});
            return FakeReply::json({{"message", message}}, 201);
        });
        Json me = defaultMe();
        me["settings"] = {{"realtime", realtime.settings()}};
        auto &session = fixture.open(me);
        // Waiting for the connection first matters: an event pushed before the subscription stands
        // would not reach the session, and the message list would not reload.
        QTRY_VERIFY(session.realtimeHealthy());

        Resource pane(session, messages, {.messageStream = true, .maxMessages = 250});
        QTRY_VERIFY(!pane.loading());
        QCOMPARE(pane.data()->at("messages").size(), size_t(1));

        // 1. The composer edits the draft, saved under the account's key prefix.
        ChatDraft *draft = DraftStore::of(session).forChat(12);
        wait(draft->restored());
        draft->setText(QStringLiteral("Hello there"));
        wait(draft->flush());
        // The key holds the conversation and then the thread's parent; a draft of the main
        // timeline has 0 in the second place.
        const QString draftKey = session.keyPrefix() + QStringLiteral("draft:12:0");
        QVERIFY(fixture.store->value(draftKey));
        const QString ref = draft->ref();

        // 2. On send the draft becomes an outbox entry, persisted, and the draft empties.
        const int revision = draft->revision();
        wait(Outbox::of(session).enqueue({{"ref", ref.toStdString()},
                                       {"conversation_id", 12},
                                       {"body", "Hello there"},
                                       {"created_at", "2024-05-01T10:00:00Z"}}));
        draft->clearIfUnchanged(revision);
        QVERIFY(fixture.store->value(session.keyPrefix() + QStringLiteral("outbox"))->contains(ref));
        QSignalSpy delivered(&Outbox::of(session), &Outbox::delivered);

        // 3. The session's next send posts it with its reference as the idempotency key.
        session.sendQueued();
        QTRY_COMPARE(fixture.server.requests("POST", messages).size(), 1);
        const auto post = fixture.server.requests("POST", messages).at(0);
        // The draft's ref stays the same from the draft through the queue to the request header
        // and the body, which lets a repeated post be recognised as the same message.
        QCOMPARE(QString::fromLatin1(post.header("Idempotency-Key")), ref);
        QVERIFY(post.json["client_ref"] == Json(ref.toStdString()));

        // 4. Delivered: the entry leaves the queue.
        QTRY_COMPARE(delivered.count(), 1);
        // The entry may leave the queue a little after the signal, as its removal is a write to
        // the store, so the list is polled.
        QTRY_VERIFY(wait(Outbox::of(session).list()).empty());

        // 5. The realtime event reloads the conversation's message list.
        QTRY_COMPARE(pane.data()->at("messages").size(), size_t(2));
        QVERIFY(pane.data()->at("messages").back()["client_ref"] == Json(ref.toStdString()));
        QVERIFY(!fixture.store->value(draftKey)); // the sent draft is gone from the device
    }

    // A session that ends after posting but before the reply keeps the entry; the account's next
    // session posts it again under the same key.
    void unansweredPostIsSentAgainByTheNextSession() {
        Fixture fixture;
        fixture.realOutbox = true;
        const QString messages = QStringLiteral("/api/v1/chat/conversations/12/messages");
        fixture.server.route("POST", messages, FakeReply::hold());
        auto &first = fixture.open();
        wait(Outbox::of(first).enqueue({{"ref", "5d1c0d4e-0000-4000-8000-000000000001"},
                                     {"conversation_id", 12},
                                     {"body", "Still there?"}}));
        first.sendQueued();
        // The session may go only after the server has the first request, or there would be no
        // unanswered post to repeat.
        QTRY_COMPARE(fixture.server.requests("POST", messages).size(), 1);
        fixture.session.reset(); // the process ends without closing anything

        fixture.server.route("POST", messages, FakeReply::json({{"message", {{"id", 70}}}}, 201));
        // No send is asked for here: the new session finds the entry in the store that both share
        // and sends it on construction. One post from each session makes two.
        auto &second = fixture.open();
        QTRY_COMPARE(fixture.server.requests("POST", messages).size(), 2);
        const auto posts = fixture.server.requests("POST", messages);
        QCOMPARE(posts.at(1).header("Idempotency-Key"), posts.at(0).header("Idempotency-Key"));
        QTRY_VERIFY(wait(Outbox::of(second).list()).empty());
    }

    // A session destroyed without closing it (at quit) while its send pass waits for the write that
    // removes a delivered message: the pass keeps the queue alive, and must stop with the session
    // instead of posting the next message through the client that went with it.
    void sessionGoneMidPassSendsNothingMore() {
        Fixture fixture;
        fixture.realOutbox = true;
        const QString first = QStringLiteral("/api/v1/chat/conversations/12/messages");
        const QString second = QStringLiteral("/api/v1/chat/conversations/13/messages");
        fixture.server.route("POST", first, FakeReply::json({{"message", {{"id", 70}}}}, 201));
        fixture.server.route("POST", second, FakeReply::json({{"message", {{"id", 71}}}}, 201));
        auto &session = fixture.open();
        const QString key = session.keyPrefix() + QLatin1String(Outbox::kKey);
        wait(Outbox::of(session).enqueue({{"ref", "5d1c0d4e-0000-4000-8000-000000000011"},
                                          {"conversation_id", 12}, {"body", "One"}}));
        wait(Outbox::of(session).enqueue({{"ref", "5d1c0d4e-0000-4000-8000-000000000012"},
                                          {"conversation_id", 13}, {"body", "Two"}}));
        // Held only after both entries are in, because enqueue waits for its write and would not
        // return otherwise.
        fixture.store->holdWrites = true;
        const int writes = fixture.store->writes();
        session.sendQueued();
        // The first post has been answered and the pass now waits for the store. This is the exact
        // moment at which the session has to disappear.
        QTRY_COMPARE(fixture.store->writes(), writes + 1); // the removal of "One", held
        fixture.session.reset();
        // Lets the waiting pass continue without its session. If it did not notice, it would go on
        // to the second message within the turns that follow.
        fixture.store->release();
        drainEvents();
        QCOMPARE(fixture.server.requests("POST", second).size(), 0);
        // The removal was already the store's: "Two" waits for the next session.
        const auto queue = json::decode(fixture.store->value(key).value_or(QString()).toUtf8());
        QVERIFY(queue && queue->size() == 1);
        QCOMPARE(queue->at(0).value("body", std::string()), std::string("Two"));
    }

    // A test may end while the session's send pass is still winding down: its close completes at
    // once, and the pass's last steps are already posted to the event loop. The fixture lets them
    // run before the session goes, or the pass, with the components it holds, is never finished.
    void fixtureEndsTheSendPassStillRunning() {
        // Declared outside the block so that the log outlives the fixture: the entry to be checked
        // is written while the fixture is being destroyed.
        std::shared_ptr<QStringList> hooks;
        {
            Fixture fixture;
            fixture.realOutbox = true;
            const QString messages = QStringLiteral("/api/v1/chat/conversations/12/messages");
            fixture.server.route("POST", messages, FakeReply::hold());
            auto &session = fixture.open();
            wait(Outbox::of(session).enqueue(
                {{"ref", "5d1c0d4e-0000-4000-8000-000000000002"}, {"conversation_id", 12}, {"body", "Hello"}}));
            session.sendQueued();
            // The reply is held, so the pass is still waiting for it when the block ends and the
            // fixture's destructor closes the session.
            QTRY_COMPARE(fixture.server.requests("POST", messages).size(), 1);
            hooks = fixture.hooks;
        }
        // The pass held the mail outbox until it ended: only then is it destroyed with the session.
        QVERIFY2(hooks->contains(QStringLiteral("destroyed mail outbox")), qPrintable(hooks->join(u", ")));
    }

    void chatDraftsCloseWithTheSession() {
        Fixture fixture;
        auto &session = fixture.open();
        // The pointer clears itself if the store deletes the draft, so the last check can accept
        // either outcome: a draft that is gone or one that is still there but disposed.
        QPointer<ChatDraft> draft = DraftStore::of(session).forChat(3, 9);
        draft->setText(QStringLiteral("unsent"));
        // Typing alone need not have reached the store yet; the flush makes sure of it before the
        // key is looked up.
        wait(session.flushDrafts());
        QVERIFY(fixture.store->value(DraftStore::draftKey(session.keyPrefix(), 3, 9)));
        wait(session.close());
        QVERIFY(DraftStore::of(session).isClosed());
        QVERIFY(!draft || draft->isDisposed());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the code that moc generates for it has to be
// included here, after the class is complete.
ORVEL_TEST(SessionTest)
#include "session_test.moc"
