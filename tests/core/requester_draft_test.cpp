// The request draft against the fake workspace: its device record and key, the one pending write
// kept on the device and resent under its key (also after a restart, without reading the server),
// the check of a stored write's path, uncertain and refused replies, the profile change, restoring
// a device copy and the options of a new request.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/net/api_client.h"
#include "core/requester/requester_draft.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

// The routes and the expected requests are built from these paths. DraftFixture::requests picks
// its requests by the common start of the first two and by kProfile, so a new area under another
// path would go uncounted until it is added there.
const QString kBonus = QStringLiteral("/api/v1/me/requests/bonus");
const QString kIncrement = QStringLiteral("/api/v1/me/requests/increment");
const QString kProfile = QStringLiteral("/api/v1/me/info-changes");

// Turns the message constants of RequesterDraft into QString, so that they can be compared with
// error() and message().
QString text(const char *value) { return QString::fromUtf8(value); }

// The default account with the permission of each area in kAreas among its gates. Without the gate
// of its area a draft stops at kUnavailable before it reads anything, so the tests of all other
// behaviour need this account.
Json gatedMe() {
    Json me = session_testing::defaultMe();
    me["gates"] = Json::array();
    for (RequesterArea area : requester::kAreas) me["gates"].push_back(requester::permission(area).toStdString());
    return me;
}

// The server's reply for one request. The amount of 100 under data is what a loaded draft shows in
// values(), and the revision is what its next write is based on. With canEdit false the draft that
// takes the reply is no longer editable.
Json itemReply(int64_t id, const char *revision, bool canEdit = true) {
    return {{"item",
             {{"id", id},
              {"revision", revision},
              {"status", "draft"},
              {"can_edit", canEdit},
              {"data", {{"amount", "100"}}},
              {"preparation", {{"values", Json::object()}}}}}};
}

// The fake workspace with an account that may use the areas. The session is opened in the
// constructor, so routes are added afterwards, but before the call that needs them. Drafts made
// here share the session, the fake server, the clock and the device store, which is how one draft
// finds what another left behind.
struct DraftFixture : session_testing::Fixture {
    DraftFixture() { open(gatedMe()); }

    Session &account() { return *session; }

    // Without an id the draft is for a new request. Nothing is read until load() is called, so a
    // test can still put a device record or a route in place after making the draft.
    std::unique_ptr<RequesterDraft> draft(RequesterArea area, std::optional<int64_t> id = std::nullopt) {
        return std::make_unique<RequesterDraft>(*session, area, id);
    }

    // As a quit and a new start do: everything on the device flushed, a new session over it.
    void restart() {
        // Closing has to end before the new session opens: it is what brings edits still waiting
        // for their pause to the device, where the new session finds them.
        wait(session->close());
        open(gatedMe());
    }

    // Puts a record on the device through the account's own store, as a draft would. The name goes
    // without the account's prefix, which draft->key() does include. Call it before load(), which
    // is when a draft looks for its record.
    void keep(const QString &name, const Json &record) { wait(DeviceDraftStore::of(*session).write(name, record)); }

    // The device record under the name, or null when there is none.
    Json kept(const QString &name) {
        // A missing record and one that cannot be read both come out as null, so a null here shows
        // only that there is nothing usable under the name.
        const DeviceDraftRecord found = wait(DeviceDraftStore::of(*session).read(name));
        return found.readable() ? found.value : Json();
    }

    // The requests to the request areas' paths (the session's own calls left out).
    QList<FakeRequest> requests(bool reads) const {
        QList<FakeRequest> out;
        for (const FakeRequest &request : server.requests()) {
            const bool ours = request.path.startsWith(QLatin1String("/api/v1/me/requests/")) ||
                              request.path.startsWith(kProfile);
            // With reads true the GET requests pass; with reads false it is every other method, so
            // a stray PATCH or DELETE counts as a write and cannot slip by a test that expects
            // none.
            if (ours && (request.method == "GET") == reads) out << request;
        }
        return out;
    }
    // The list is built anew at each call, so one taken before a retry does not grow with it; ask
    // again after each step.
    QList<FakeRequest> writes() const { return requests(false); }
    qsizetype reads() const { return requests(true).size(); }
};

// Runs the task on its own; the holder has its result once it has ended.
std::shared_ptr<bool> started(QCoro::Task<> task) {
    auto ended = std::make_shared<bool>(false);
    // The lambda captures nothing and takes the task and the holder as parameters. Parameters are
    // moved into the coroutine's frame and live as long as it runs, while captures would be gone
    // with the lambda object at the end of this statement.
    async::spawn([](QCoro::Task<> running, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await std::move(running);
        *ended = true;
    }(std::move(task), ended));
    return ended;
}

// The same for a task with a result. The optional stays empty while the task runs, so has_value()
// tells that it has ended, and a result is read with two dereferences: the first for the shared
// pointer, the second for the optional.
template <typename T> std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    async::spawn([](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> result) -> QCoro::Task<> {
        *result = co_await std::move(running);
    }(std::move(task), result));
    return result;
}

} // namespace

// Each test builds its own DraftFixture, so no routes, device records or clock time pass from one
// to the next. The usual course is to route the replies, make a draft, load it, edit it through
// update() and then save, retry or restore. The outcome is checked in three places: the draft's
// own state, the writes the server received and the record left on the device.
class RequesterDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deviceRecordKeys_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<qint64>("id"); // 0: a new request
        QTest::addColumn<QString>("name");
        QTest::newRow("new increment") << int(RequesterArea::Increments) << qint64(0)
                                       << QStringLiteral("requester.increment.new");
        QTest::newRow("existing bonus") << int(RequesterArea::Bonuses) << qint64(42)
                                        << QStringLiteral("requester.bonus.42");
        QTest::newRow("profile change") << int(RequesterArea::Profile) << qint64(0)
                                        << QStringLiteral("requester.profile.new");
    }

    void deviceRecordKeys() {
        QFETCH(int, area);
        QFETCH(qint64, id);
        QFETCH(QString, name);
        DraftFixture fixture;
        // The table has no empty id, so 0 stands for none and is turned into nullopt here; 42 is
        // passed on as it is.
        auto draft = fixture.draft(RequesterArea(area), id ? std::optional<int64_t>(id) : std::nullopt);
        QCOMPARE(draft->key(), fixture.account().keyPrefix() + name);
        // The draft has not been loaded: persist() writes a record at once, without the server and
        // without waiting for the pause.
        wait(draft->persist());
        // Written through the account's device drafts, under the account's prefix, in the record's
        // layout (the store's version first).
        const auto stored = fixture.store->values.find(draft->key());
        QVERIFY(stored != fixture.store->values.end());
        const Json record = *json::decode(stored->second.toUtf8());
        QStringList keys;
        for (auto it = record.begin(); it != record.end(); ++it) keys << json::toQString(it.key());
        // The list is compared whole and in order. It has no "pending" field, so a draft without
        // an outstanding write must not store one, not even as null.
        QCOMPARE(keys, QStringList({QLatin1String(device_drafts::kVersionField), QStringLiteral("id"),
                                    QStringLiteral("revision"), QStringLiteral("values"), QStringLiteral("answers")}));
        QCOMPARE_JSON(record["id"], id ? Json(id) : Json());
    }

    void loadFailures_data() {
        QTest::addColumn<int>("status");
        // Tells whether the loaded item is gone after the failed reload. A refusal or a missing
        // request (401, 403, 404) takes it away; a 500 says nothing about the request itself, so
        // the item stays.
        QTest::addColumn<bool>("emptied");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("404") << 404 << true;
        QTest::newRow("500 keeps what was shown") << 500 << false;
    }

    void loadFailures() {
        QFETCH(int, status);
        QFETCH(bool, emptied);
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/42", FakeReply::json(itemReply(42, "r1")));
        auto draft = fixture.draft(RequesterArea::Bonuses, 42);
        wait(draft->load());
        QCOMPARE(JsonValues(draft->item()).text("revision"), QStringLiteral("r1"));

        // Takes the place of the first route, so the second load fails on a draft that already
        // shows revision r1. Only a draft with something to lose can tell the two outcomes apart.
        fixture.server.route("GET", kBonus + "/42", FakeReply::json({{"message", "Not for you."}}, status));
        wait(draft->load());
        QCOMPARE(draft->error(), QStringLiteral("Not for you."));
        QCOMPARE(draft->item().empty(), emptied);
        QVERIFY(!draft->loading());
        // Without the server's copy nothing is editable; a passing failure leaves the form as it was.
        QCOMPARE(draft->editable(), !emptied);
    }

    void areaWithoutItsGateIsUnavailable() {
        DraftFixture fixture;
        Json me = gatedMe();
        me["gates"] = Json::array({requester::permission(RequesterArea::Increments).toStdString()});
        // Replaces the account the fixture opened with, leaving a gate for increments only, while
        // the draft below is for bonuses.
        fixture.account().setMe(me);
        auto draft = fixture.draft(RequesterArea::Bonuses);
        wait(draft->load());
        QCOMPARE(draft->error(), text(RequesterDraft::kUnavailable));
        // The missing gate is noticed from the account alone; the server is not asked.
        QCOMPARE(fixture.reads(), 0);
        QVERIFY(!draft->editable());
    }

    void unreadableRecordOffersNothingToRestore() {
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/options", FakeReply::json({{"can_create", true}}));
        auto draft = fixture.draft(RequesterArea::Bonuses);
        // The text breaks off inside the object, so it cannot be parsed. It is put straight into
        // the store because keep() takes a Json and could write only a complete record.
        fixture.store->values[draft->key()] = QStringLiteral("{\"values\": ");
        // This has to come before the load that logs the warning. It also makes the warning a
        // requirement: QTest fails the test when an expected message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        wait(draft->load());
        QVERIFY(!draft->recovery());
        QVERIFY(draft->error().isEmpty());
        QVERIFY(draft->editable());
    }

    void deviceWriteFailureKeepsTheEdit() {
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/options", FakeReply::json({{"can_create", true}}));
        auto draft = fixture.draft(RequesterArea::Bonuses);
        wait(draft->load());
        // Set after the load, so that the only thing to fail is the write that the edit below
        // brings about.
        fixture.store->failWrites = QStringLiteral("The disk is full.");
        draft->update([](Json &values, Json &) { values["amount"] = "75"; });
        fixture.clock.advance(RequesterDraft::kDevicePause);
        // Moving the clock only starts the write; its failure comes back through the event loop,
        // so the test has to wait for the error.
        QVERIFY(waitUntil([&] { return !draft->error().isEmpty(); }, "the device write's failure"));
        QCOMPARE(draft->error(), text(RequesterDraft::kDeviceWriteFailed) + QStringLiteral("The disk is full."));
        // The edit lives on in the form even though the device did not take it, and the form stays
        // open for more.
        QCOMPARE_JSON(draft->values()["amount"], Json("75"));
        QVERIFY(draft->editable());
    }

    // An edit's device write starts one pause after the first edit not yet written, however the
    // typing goes on, and takes the form as it is then; the last edits still reach the device once
    // the pause has passed, when the form is closed and its draft deleted, or at once on a quit.
    void editsReachTheDeviceOncePerPause_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the pause passes") << QStringLiteral("pause");
        QTest::newRow("the form closes") << QStringLiteral("closed");
        QTest::newRow("the application quits") << QStringLiteral("quit");
    }
    void editsReachTheDeviceOncePerPause() {
        QFETCH(QString, ending);
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/options", FakeReply::json({{"can_create", true}}));
        auto draft = fixture.draft(RequesterArea::Bonuses);
        wait(draft->load());
        const QString key = draft->key();
        // Counts the writes to this draft's key in the store's log. The stored value alone could
        // not show whether the same text was written twice.
        const auto writes = [&] { return fixture.store->log.count(QStringLiteral("write ") + key); };
        const auto stored = [&]() -> Json {
            const auto found = fixture.store->values.find(key);
            if (found == fixture.store->values.end()) return Json();
            return json::decode(found->second.toUtf8()).value_or(Json())["values"]["amount"];
        };
        const auto type = [&](const char *amount) {
            draft->update([amount](Json &values, Json &) { values["amount"] = amount; });
        };
        const auto pause = RequesterDraft::kDevicePause;
        type("1");
        fixture.clock.advance(pause / 3);
        type("12");
        fixture.clock.advance(pause / 3);
        type("123");
        // Brings the total to one millisecond short of the pause, making up for the rounding of
        // the two thirds. With a pause of 400 ms the steps are 133, 133 and 400 - 266 - 1 = 133,
        // together 399. A timer started again by each edit would be far from due, so this step and
        // the next pin the start to the first edit.
        fixture.clock.advance(pause - 2 * (pause / 3) - std::chrono::milliseconds(1));
        QCOMPARE(writes(), 0);
        fixture.clock.advance(std::chrono::milliseconds(1));
        // Three edits lead to one write, and it holds "123", the form at the moment of writing,
        // not the "1" that started the pause.
        QTRY_VERIFY(stored() == Json("123"));
        QCOMPARE(writes(), 1);

        // The earlier write is done, so this edit starts a pause of its own.
        type("1234");
        if (ending == QLatin1String("pause")) {
            fixture.clock.advance(pause);
            QTRY_VERIFY(stored() == Json("1234"));
        } else if (ending == QLatin1String("closed")) {
            // The draft object is gone before the pause has passed, so the write that is due
            // cannot depend on it and must still carry "1234".
            draft->dispose();
            draft.reset();
            fixture.clock.advance(pause);
            QTRY_VERIFY(stored() == Json("1234"));
        } else {
            // The clock is not moved here: the value can only have reached the device because
            // closing the session flushed it.
            fixture.restart();
            QCOMPARE_JSON(stored(), Json("1234"));
        }
        // One write for each of the two pauses. The last edit must not be written twice, for
        // example once on closing and again by the timer.
        QCOMPARE(writes(), 2);
    }

    void storedWriteIsCheckedBeforeItIsSent_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("key");
        // Tells whether retry() sends the stored write. The accepted rows are the area's own path,
        // one request by its number, submit, cancel and a field's file; each refused row breaks
        // one part of that form.
        QTest::addColumn<bool>("sent");
        const QString key = QStringLiteral("0b7c5a52-7f8e-4c1e-9a4f-2d1f6f3b8a11");
        QTest::newRow("the area's path") << kBonus << "POST" << key << true;
        QTest::newRow("one request") << kBonus + "/7" << "PUT" << key << true;
        QTest::newRow("submit") << kBonus + "/7/submit" << "POST" << key << true;
        QTest::newRow("cancel") << kBonus + "/7/cancel" << "POST" << key << true;
        QTest::newRow("field file") << kBonus + "/7/fields/cv_file/file" << "DELETE" << key << true;
        QTest::newRow("field key with a dot") << kBonus + "/7/fields/cv.pdf/file" << "DELETE" << key << true;
        // A percent-encoded field key is accepted, and the path must reach the server just as it
        // was stored, escapes included.
        QTest::newRow("encoded field key") << kBonus + "/7/fields/proof%20of%20address/file" << "DELETE" << key
                                           << true;
        QTest::newRow("approve") << kBonus + "/7/approve" << "POST" << key << false;
        QTest::newRow("id not a number") << kBonus + "/x" << "PUT" << key << false;
        QTest::newRow("trailing slash") << kBonus + "/7/" << "PUT" << key << false;
        // The draft is one for bonuses, so even a well-formed path of another area is refused.
        QTest::newRow("another area") << kIncrement << "POST" << key << false;
        // "/bonuses" begins with "/bonus", so comparing the start of the text is not enough; the
        // area has to end at a slash or at the end of the path.
        QTest::newRow("path that only starts alike") << kBonus + "es" << "POST" << key << false;
        QTest::newRow("query added") << kBonus + "/7?as=admin" << "PUT" << key << false;
        QTest::newRow("PATCH") << kBonus + "/7" << "PATCH" << key << false;
        QTest::newRow("no key") << kBonus + "/7" << "PUT" << QString() << false;
        QTest::newRow("dot key") << kBonus + "/7/fields/./file" << "DELETE" << key << false;
        QTest::newRow("dot-dot key") << kBonus + "/7/fields/../file" << "DELETE" << key << false;
        // %2e%2E decodes to "..", which would step out of the fields. The key has to be judged in
        // its decoded form, whatever the case of the hex digits.
        QTest::newRow("encoded dot-dot key") << kBonus + "/7/fields/%2e%2E/file" << "DELETE" << key << false;
        // %zz is not a percent escape, so the key cannot be decoded and the write is refused.
        QTest::newRow("stray percent") << kBonus + "/7/fields/a%zz/file" << "DELETE" << key << false;
    }

    void storedWriteIsCheckedBeforeItIsSent() {
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(QString, key);
        QFETCH(bool, sent);
        DraftFixture fixture;
        for (const QByteArray verb : {"POST", "PUT", "DELETE", "PATCH"}) {
            // Every method and path gets a successful reply, so a write that should have been held
            // back would succeed and show up in writes() instead of failing for want of a route.
            fixture.server.route(verb, QStringLiteral("/api/v1/**"), FakeReply::json(itemReply(7, "r2")));
        }
        // The action is "submit" in every row, whatever the method and path say. It decides the
        // message after success, which is why even the DELETE rows end with "Request submitted."
        const Json pending = {{"path", path.toStdString()},
                              {"body", {{"revision", "r1"}}},
                              {"method", method.toStdString()},
                              {"key", key.toStdString()},
                              {"action", "submit"}};
        fixture.keep(QStringLiteral("requester.bonus.7"), {{"id", 7},
                                                           {"revision", "r1"},
                                                           {"values", {{"amount", "90"}}},
                                                           {"answers", Json::object()},
                                                           {"pending", pending}});
        auto draft = fixture.draft(RequesterArea::Bonuses, 7);
        wait(draft->load());
        // A stored write has to be settled first. Until then load() takes the form from the
        // device, keeps it locked and does not read the server.
        QCOMPARE(fixture.reads(), 0);
        QVERIFY(draft->pending().has_value());
        QCOMPARE(draft->message(), text(RequesterDraft::kNeedsConfirmation));
        QVERIFY(!draft->editable());

        // Accepted or refused, one retry settles the matter: the draft has no pending write
        // afterwards, so a refused one is not offered again.
        QCOMPARE(wait(draft->retry()), sent);
        QVERIFY(!draft->pending());
        const QList<FakeRequest> writes = fixture.writes();
        if (sent) {
            QCOMPARE(writes.size(), 1);
            QCOMPARE(writes[0].method, method.toUtf8());
            QCOMPARE(writes[0].path, path);
            QCOMPARE(writes[0].header("Idempotency-Key"), key.toUtf8());
            QCOMPARE(draft->message(), QStringLiteral("Request submitted."));
            // Once the server has confirmed the write there is nothing left to recover, so the
            // whole record goes, typed values included.
            QVERIFY(fixture.kept(QStringLiteral("requester.bonus.7")).is_null());
        } else {
            QCOMPARE(writes.size(), 0);
            QCOMPARE(draft->error(), text(RequesterDraft::kNotRecovered));
            // The record is rewritten without the write; what was typed stays.
            const Json kept = fixture.kept(QStringLiteral("requester.bonus.7"));
            QVERIFY(kept.is_object());
            QVERIFY(!kept.contains("pending"));
            QCOMPARE_JSON(kept["values"], Json({{"amount", "90"}}));
        }
    }

    void pendingSaveGoesOutOnceAfterARestart() {
        DraftFixture fixture;
        fixture.server.route("GET", kIncrement + "/options", FakeReply::json({{"can_create", true}}));
        // The connection ends without an answer, so the draft cannot know whether the request was
        // created.
        fixture.server.route("POST", kIncrement, FakeReply::drop());
        QByteArray firstKey;
        Json firstBody;
        {
            auto draft = fixture.draft(RequesterArea::Increments);
            wait(draft->load());
            QVERIFY(draft->editable());
            draft->update([](Json &values, Json &) { values["amount"] = "250"; });
            QVERIFY(!wait(draft->save()));
            QCOMPARE(draft->error(), text(RequesterDraft::kUnconfirmed));
            QVERIFY(draft->pending().has_value());
            QVERIFY(!draft->editable());
            // Nothing else is written while the outcome is unknown.
            QVERIFY(!wait(draft->save()));
            QCOMPARE(fixture.writes().size(), 1);
            // Key and body of the first attempt are put aside here, because the server's list is
            // cleared after the restart and the retry must match both.
            firstKey = fixture.writes()[0].header("Idempotency-Key");
            firstBody = fixture.writes()[0].json;
            QVERIFY(!firstKey.isEmpty());
            // The first form is closed with its write still open; what follows has to work from
            // the device record alone.
            draft->dispose();
        }

        fixture.restart();
        // Counting starts afresh, so the reads and writes checked below belong to the new session
        // only.
        fixture.server.clearRequests();
        fixture.server.route("POST", kIncrement, FakeReply::json(itemReply(31, "r1")));
        auto draft = fixture.draft(RequesterArea::Increments);
        wait(draft->load());
        // Restored from the device as it was stored; the server is not read until it is settled.
        QCOMPARE(fixture.reads(), 0);
        QCOMPARE(draft->message(), text(RequesterDraft::kNeedsConfirmation));
        QCOMPARE_JSON(draft->values()["amount"], Json("250"));

        QVERIFY(wait(draft->retry()));
        const QList<FakeRequest> writes = fixture.writes();
        QCOMPARE(writes.size(), 1);
        // The same key with the same body is what lets a server recognise the repeat and not
        // create a second request. A new key would make it a new write.
        QCOMPARE(writes[0].header("Idempotency-Key"), firstKey);
        QVERIFY(json::same(writes[0].json, firstBody));
        // The draft began without an id and takes over the one in the confirming reply.
        QCOMPARE(draft->id(), std::optional<int64_t>(31));
        QCOMPARE(draft->message(), text(RequesterDraft::kSaved));
        QVERIFY(fixture.kept(QStringLiteral("requester.increment.new")).is_null());
        // Settled: a second retry sends nothing.
        QVERIFY(!wait(draft->retry()));
        QCOMPARE(fixture.writes().size(), 1);
    }

    void unconfirmedWriteKeepsItsKey_data() {
        // The replies that leave the outcome open. A 200 is not enough by itself: it has to bring
        // an item with both an id and a revision. After a 502 or a dropped connection the write
        // may still have been carried out, so it is kept too.
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("200 without an item") << FakeReply::json({{"saved", true}});
        QTest::newRow("200 item without a revision")
            << FakeReply::json({{"item", {{"id", 9}, {"status", "draft"}}}});
        QTest::newRow("200 item without an id") << FakeReply::json({{"item", {{"revision", "r1"}, {"status", "draft"}}}});
        QTest::newRow("200 not JSON") << FakeReply::text("<html>busy</html>");
        QTest::newRow("502") << FakeReply::json({{"message", "Bad gateway"}}, 502);
        QTest::newRow("connection dropped") << FakeReply::drop();
    }

    void unconfirmedWriteKeepsItsKey() {
        QFETCH(FakeReply, reply);
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/9", FakeReply::json(itemReply(9, "r1")));
        fixture.server.route("PUT", kBonus + "/9", reply);
        auto draft = fixture.draft(RequesterArea::Bonuses, 9);
        wait(draft->load());
        draft->update([](Json &values, Json &) { values["amount"] = "120"; });
        QVERIFY(!wait(draft->save()));
        QCOMPARE(draft->error(), text(RequesterDraft::kUnconfirmed));
        QVERIFY(draft->pending().has_value());
        // value(0) gives an empty request when nothing was sent, so the next check fails in the
        // ordinary way where an index would run past the list.
        const QByteArray key = fixture.writes().value(0).header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        // The device keeps the write with its key for a retry after a restart.
        const Json kept = fixture.kept(QStringLiteral("requester.bonus.9"));
        QCOMPARE_JSON(kept["pending"]["key"], Json(key.toStdString()));

        fixture.server.route("PUT", kBonus + "/9", FakeReply::json(itemReply(9, "r2")));
        QVERIFY(wait(draft->retry()));
        QCOMPARE(fixture.writes().size(), 2);
        // The key stays with the write through the failed attempt; the retry is the second request
        // on the server under one key.
        QCOMPARE(fixture.writes()[1].header("Idempotency-Key"), key);
        // The draft moves on to the revision of the confirming reply, r2, which its next save will
        // be based on.
        QCOMPARE(JsonValues(draft->item()).text("revision"), QStringLiteral("r2"));
        QVERIFY(draft->editable());
    }

    void refusedWriteIsDropped_data() {
        QTest::addColumn<int>("status");
        // Both statuses are a clear answer and end the write. After a 422 the form stays open, so
        // the input can be corrected; after a 409 the draft is stale and locked, because its
        // revision is no longer the server's.
        QTest::addColumn<bool>("stale");
        QTest::newRow("422") << 422 << false;
        QTest::newRow("409") << 409 << true;
    }

    void refusedWriteIsDropped() {
        QFETCH(int, status);
        QFETCH(bool, stale);
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/9", FakeReply::json(itemReply(9, "r1")));
        const Json fields = {{"amount", Json::array({"Enter an amount below 10,000."})}};
        fixture.server.route("PUT", kBonus + "/9",
                             FakeReply::json({{"message", "The request was not saved."}, {"errors", fields}}, status));
        auto draft = fixture.draft(RequesterArea::Bonuses, 9);
        wait(draft->load());
        draft->update([](Json &values, Json &) { values["amount"] = "20000"; });
        QVERIFY(!wait(draft->save()));
        QCOMPARE(draft->error(), QStringLiteral("The request was not saved."));
        // The errors are kept by field, as the server sent them, next to the general message.
        QVERIFY(json::same(draft->fieldErrors(), fields));
        QVERIFY(!draft->pending());
        QCOMPARE(draft->stale(), stale);
        QCOMPARE(draft->editable(), !stale);
        // A refusal does not cost the user the input: the form still holds 20000, not the 100 from
        // the server.
        QCOMPARE_JSON(draft->values()["amount"], Json("20000"));
        QVERIFY(!fixture.kept(QStringLiteral("requester.bonus.9")).contains("pending"));
        // Nothing is retried: the server answered.
        QVERIFY(!wait(draft->retry()));
        QCOMPARE(fixture.writes().size(), 1);
    }

    void profileSaveSendsOnlyChangedFields() {
        DraftFixture fixture;
        // Each field tests one rule: phone will be changed, city is marked editable with 1 in
        // place of true and stays unchanged, badge is not editable, and photo is an image, which
        // does not travel among the text answers.
        fixture.server.route(
            "GET", kProfile + "/fields",
            FakeReply::json({{"revision", "p3"},
                             {"fields",
                              {{{"key", "phone"}, {"kind", "text"}, {"editable", true}, {"current", "555-0100"}},
                               {{"key", "city"}, {"kind", "text"}, {"editable", 1}, {"current", "Lyon"}},
                               {{"key", "badge"}, {"kind", "text"}, {"editable", false}, {"current", "A1"}},
                               {{"key", "photo"}, {"kind", "image"}, {"editable", true}, {"current", "x.png"}}}}}));
        // A profile change is confirmed with ok and an id; unlike the replies for requests it has
        // no item and no revision.
        fixture.server.route("POST", kProfile, FakeReply::json({{"ok", true}, {"id", 4}}));
        auto draft = fixture.draft(RequesterArea::Profile);
        wait(draft->load());
        QVERIFY(draft->editable());
        // The answers start out as the current values, and these are what a save compares against
        // to find the changes.
        QCOMPARE_JSON(draft->answers()["phone"], Json("555-0100"));

        QVERIFY(!wait(draft->save()));
        QCOMPARE(draft->error(), text(RequesterDraft::kNoProfileChange));
        QCOMPARE(fixture.writes().size(), 0);

        draft->update([](Json &, Json &answers) {
            answers["phone"] = "555-0199";
            // A change to a field that is not editable can get into the answers, but it must not
            // reach the server; the body checked below has the phone only.
            answers["badge"] = "B2";
        });
        QVERIFY(wait(draft->save()));
        QCOMPARE(fixture.writes().size(), 1);
        QVERIFY(json::same(fixture.writes()[0].json, {{"fields", {{"phone", "555-0199"}}}, {"revision", "p3"}}));
        QCOMPARE(draft->message(), text(RequesterDraft::kProfileSubmitted));
        QVERIFY(!draft->isChanged());
    }

    void restoreChecksTheRevision_data() {
        QTest::addColumn<QString>("serverRevision");
        QTest::addColumn<bool>("restored");
        QTest::newRow("unchanged") << QStringLiteral("r1") << true;
        QTest::newRow("moved on") << QStringLiteral("r2") << false;
    }

    void restoreChecksTheRevision() {
        QFETCH(QString, serverRevision);
        QFETCH(bool, restored);
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/42",
                             FakeReply::json(itemReply(42, serverRevision.toUtf8().constData())));
        fixture.server.route("GET", kBonus + "/options", FakeReply::json({{"types", Json::array()}}));
        const Json saved = {{"id", 42}, {"revision", "r1"}, {"values", {{"amount", "640"}}}, {"answers", {{"q1", "yes"}}}};
        fixture.keep(QStringLiteral("requester.bonus.42"), saved);
        auto draft = fixture.draft(RequesterArea::Bonuses, 42);
        wait(draft->load());
        // The device copy is only offered. The form shows the server's amount of 100 until
        // restore() is called.
        QVERIFY(draft->recovery().has_value());
        QCOMPARE_JSON(draft->values()["amount"], Json("100"));

        wait(draft->restore());
        if (restored) {
            QCOMPARE(draft->message(), text(RequesterDraft::kRestored));
            QVERIFY(!draft->recovery());
            QCOMPARE_JSON(draft->values()["amount"], Json("640"));
            QCOMPARE_JSON(draft->answers()["q1"], Json("yes"));
            QVERIFY(draft->isChanged());
        } else {
            QCOMPARE(draft->message(), text(RequesterDraft::kChangedSince));
            // The copy was based on r1 and the server is at r2, so it is not laid over the newer
            // request. It stays on offer, and what was typed is not lost.
            QVERIFY(draft->recovery().has_value());
            QCOMPARE_JSON(draft->values()["amount"], Json("100"));
        }
    }

    void contextOptionsAskForTheChosenContext() {
        DraftFixture fixture;
        // The reply depends on the query: the first load, without one, gets the default amount 0,
        // and a chosen context gets 300 and a currency. This shows which of the two replies filled
        // the form.
        fixture.server.route("GET", kBonus + "/options", [](const FakeRequest &request) {
            if (request.query.isEmpty()) return FakeReply::json({{"can_create", true}, {"defaults", {{"amount", "0"}}}});
            return FakeReply::json(
                {{"can_create", true}, {"defaults", {{"amount", "300"}, {"currency", "USD"}}}, {"form", request.query.toStdString()}});
        });
        auto draft = fixture.draft(RequesterArea::Bonuses);
        wait(draft->load());
        QCOMPARE_JSON(draft->values()["amount"], Json("0"));
        // An answer from the old context, there only to show that choosing a new one clears it.
        draft->update([](Json &, Json &answers) { answers["q1"] = "kept?"; });

        // The type first in the values, the employee first in the query.
        wait(draft->contextOptions({{"bonus_request_type_id", 3}, {"note", "x"}, {"user_id", 12}, {"amount", "90"}}));
        // Only the employee and the type go into the query; note and amount are form values and
        // stay on the device. The order is fixed by the draft, not by the map it was given.
        QCOMPARE(fixture.requests(true).last().query, QStringLiteral("user_id=12&bonus_request_type_id=3"));
        // A new context: its defaults replace what was given, and the answers start over.
        QVERIFY(json::same(draft->values(), {{"bonus_request_type_id", 3},
                                                     {"note", "x"},
                                                     {"user_id", 12},
                                                     {"amount", "300"},
                                                     {"currency", "USD"}}));
        QVERIFY(draft->answers().empty());
        QVERIFY(!draft->loading());
    }

    void restoreKeepsTheRestoredValues() {
        DraftFixture fixture;
        fixture.server.route("GET", kBonus + "/options", [](const FakeRequest &request) {
            return FakeReply::json({{"can_create", true},
                                    {"defaults", {{"amount", "0"}, {"currency", "USD"}}},
                                    {"query", request.query.toStdString()}});
        });
        // A copy of a new request has neither id nor revision, so there is no server revision to
        // compare it with. Its type is part of the values and decides which options restore() has
        // to ask for.
        fixture.keep(QStringLiteral("requester.bonus.new"),
                     {{"id", nullptr},
                      {"revision", nullptr},
                      {"values", {{"bonus_request_type_id", 3}, {"amount", "500"}}},
                      {"answers", {{"q1", "typed"}}}});
        auto draft = fixture.draft(RequesterArea::Bonuses);
        wait(draft->load());
        QVERIFY(draft->recovery().has_value());

        wait(draft->restore());
        QCOMPARE(draft->message(), text(RequesterDraft::kRestored));
        // Restoring reads the options again for the restored type, because the ones from load()
        // were asked for without any.
        QCOMPARE(fixture.requests(true).last().query, QStringLiteral("bonus_request_type_id=3"));
        // What was restored wins over the defaults; the defaults fill only what it lacks.
        QVERIFY(json::same(draft->values(),
                                   {{"bonus_request_type_id", 3}, {"amount", "500"}, {"currency", "USD"}}));
        QCOMPARE_JSON(draft->answers(), Json({{"q1", "typed"}}));
        // The device must hold the restored 500 as well. If the default 0 were written over it on
        // the way, the next start would offer the wrong amount.
        const Json kept = fixture.kept(QStringLiteral("requester.bonus.new"));
        QCOMPARE_JSON(kept["values"]["amount"], Json("500"));
    }

    void photoChangeKeepsOneKeyUntilConfirmed() {
        DraftFixture fixture;
        fixture.server.route("GET", kProfile + "/fields",
                             FakeReply::json({{"revision", "p3"},
                                              {"fields",
                                               {{{"key", "phone"}, {"kind", "text"}, {"editable", true},
                                                 {"current", "555-0100"}}}}}));
        // The server takes the request and never answers, so the upload can only end by its
        // time-out.
        fixture.server.route("POST", kProfile, FakeReply::hold());
        auto draft = fixture.draft(RequesterArea::Profile);
        wait(draft->load());
        draft->update([](Json &, Json &answers) { answers["phone"] = "555-0199"; });
        // The length is given because the text stands for raw bytes: the first one, 0x89, is not
        // ASCII, and nine more follow it.
        draft->setImage(QStringLiteral("me.png"), QByteArray("\x89PNG-bytes", 10));
        // Puts a record on the device before the upload, so that the check at the end has
        // something that must have been removed.
        wait(draft->persist());
        QVERIFY(fixture.kept(QStringLiteral("requester.profile.new")).is_object());

        // Started on its own and not waited for: the save cannot end until the clock is moved, and
        // that happens further down in this same function.
        auto first = started(draft->save());
        QVERIFY(waitUntil([&] { return fixture.writes().size() == 1; }, "the upload"));
        // Just over an hour on the fake clock, enough to pass the upload's time-out without any
        // real waiting. It is moved only once the server has the request, so the time-out falls
        // after sending.
        fixture.clock.advance(3601s);
        QVERIFY(waitUntil([&] { return first->has_value(); }, "the upload's time-out"));
        QVERIFY(!**first);
        QCOMPARE(draft->error(), text(RequesterDraft::kUnconfirmed));
        // The photo and its fields are held in the draft for the retry, and the form is locked so
        // that the repeat cannot differ from what was sent first.
        QVERIFY(draft->uploadHeld());
        QVERIFY(!draft->editable());
        const QByteArray key = fixture.writes()[0].header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        QVERIFY(fixture.writes()[0].body.contains("555-0199"));

        fixture.server.route("POST", kProfile, FakeReply::json({{"ok", true}, {"id", 8}}));
        QVERIFY(wait(draft->retry()));
        QCOMPARE(fixture.writes().size(), 2);
        QCOMPARE(fixture.writes()[1].header("Idempotency-Key"), key);
        // The retry carries the photo again, under the same key, since the server may or may not
        // have kept the first upload.
        QVERIFY(fixture.writes()[1].body.contains("\x89PNG-bytes"));
        QCOMPARE(draft->message(), text(RequesterDraft::kProfileSubmitted));
        QVERIFY(!draft->photo());
        QVERIFY(!draft->uploadHeld());
        // Filed: nothing comes back as a device copy to restore.
        QVERIFY(fixture.kept(QStringLiteral("requester.profile.new")).is_null());
        // A second draft of the same area looks for the record afresh, as reopening the form
        // would.
        auto again = fixture.draft(RequesterArea::Profile);
        wait(again->load());
        QVERIFY(!again->recovery());
    }

    void refusedPhotoChangeUnlocksTheForm() {
        DraftFixture fixture;
        fixture.server.route("GET", kProfile + "/fields",
                             FakeReply::json({{"revision", "p3"},
                                              {"fields",
                                               {{{"key", "phone"}, {"kind", "text"}, {"editable", true},
                                                 {"current", "555-0100"}}}}}));
        fixture.server.route("POST", kProfile, FakeReply::json({{"message", "The photo is too large."}}, 422));
        auto draft = fixture.draft(RequesterArea::Profile);
        wait(draft->load());
        // No field is changed: a photo alone is enough for save() to send something, where an
        // untouched profile stops at kNoProfileChange.
        draft->setImage(QStringLiteral("me.png"), QByteArray("big"));
        QVERIFY(!wait(draft->save()));
        QCOMPARE(draft->error(), QStringLiteral("The photo is too large."));
        // A refusal is an answer, so nothing is held for a retry and the form opens again for
        // another photo.
        QVERIFY(!draft->uploadHeld());
        QVERIFY(draft->editable());
        // The answered attempt is over: the next one is a new request under a new key.
        QVERIFY(!wait(draft->save()));
        QCOMPARE(fixture.writes().size(), 2);
        // Under the old key a server could take the second attempt for a repeat of the refused one
        // and give the same answer again.
        QVERIFY(fixture.writes()[0].header("Idempotency-Key") != fixture.writes()[1].header("Idempotency-Key"));
    }

    void transitionOfASavedRequest_data() {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("sent");
        QTest::newRow("offered and saved") << true << false << true;
        QTest::newRow("unsaved change") << true << true << false;
        QTest::newRow("not offered") << false << false << false;
    }

    void transitionOfASavedRequest() {
        QFETCH(bool, offered);
        QFETCH(bool, edited);
        QFETCH(bool, sent);
        DraftFixture fixture;
        Json item = itemReply(42, "r5");
        // The item itself says whether submitting is offered; transition() sends nothing when this
        // flag is false.
        item["item"]["can_submit"] = offered;
        fixture.server.route("GET", kBonus + "/42", FakeReply::json(item));
        // The reply to the submission can no longer be edited, and the draft takes that over,
        // which the last check relies on.
        Json submitted = itemReply(42, "r6", false);
        submitted["item"]["status"] = "pending_l1";
        fixture.server.route("POST", kBonus + "/42/submit", FakeReply::json(submitted));
        auto draft = fixture.draft(RequesterArea::Bonuses, 42);
        wait(draft->load());
        // The submission carries no values, only a revision, so with an unsaved edit the server
        // would submit something other than the form shows. The draft sends nothing in that case.
        if (edited) draft->update([](Json &values, Json &) { values["amount"] = "1"; });

        QCOMPARE(wait(draft->transition(QStringLiteral("submit"))), sent);
        QCOMPARE(fixture.writes().size(), sent ? 1 : 0);
        // In the refused rows there is no first write to look at.
        if (!sent) return;
        QCOMPARE(fixture.writes()[0].path, kBonus + "/42/submit");
        QCOMPARE_JSON(fixture.writes()[0].json, Json({{"revision", "r5"}}));
        QCOMPARE(draft->message(), QStringLiteral("Request submitted."));
        QCOMPARE(JsonValues(draft->item()).text("status"), QStringLiteral("pending_l1"));
        QVERIFY(!draft->editable());
    }

    void saveBodyCarriesTheEditableAnswers() {
        DraftFixture fixture;
        Json item = itemReply(42, "r5");
        // Replaces the empty preparation with one field for each case: reason has a value, hours
        // has none and is marked editable with 1, cv is a file, and grade is not editable.
        item["item"]["preparation"] = {
            {"values", {{"reason", "growth"}, {"cv", "cv.pdf"}}},
            {"fields",
             {{{"key", "reason"}, {"type", "text"}, {"editable", true}},
              {{"key", "hours"}, {"type", "number"}, {"editable", 1}},
              {{"key", "cv"}, {"type", "file"}, {"editable", true}},
              {{"key", "grade"}, {"type", "text"}, {"editable", false}}}}};
        fixture.server.route("GET", kBonus + "/42", FakeReply::json(item));
        fixture.server.route("PUT", kBonus + "/42", FakeReply::json(itemReply(42, "r6")));
        auto draft = fixture.draft(RequesterArea::Bonuses, 42);
        wait(draft->load());
        draft->update([](Json &values, Json &answers) {
            values["amount"] = "180";
            // The grade is answered although its field is not editable, to show that the save
            // leaves it out.
            answers["grade"] = "B";
        });
        QVERIFY(wait(draft->save()));
        // The values at the top; the answers of the editable fields other than files, a missing
        // one as null; the revision the edits are based on.
        QCOMPARE_JSON(fixture.writes()[0].json, Json({{"amount", "180"},
                                                      {"answers", {{"reason", "growth"}, {"hours", nullptr}}},
                                                      {"revision", "r5"}}));
        QCOMPARE(draft->message(), text(RequesterDraft::kSaved));
    }

    void newRequestContinuesAsTheCreatedOne() {
        DraftFixture fixture;
        fixture.server.route("GET", kIncrement + "/options", FakeReply::json({{"can_create", true}}));
        fixture.server.route("POST", kIncrement, FakeReply::json(itemReply(31, "r1")));
        // The draft started as a new one, so the next form for a new request has to be able to
        // find and read the request it turned into.
        fixture.server.route("GET", kIncrement + "/31", FakeReply::json(itemReply(31, "r1")));
        {
            auto draft = fixture.draft(RequesterArea::Increments);
            wait(draft->load());
            draft->update([](Json &values, Json &) { values["amount"] = "10"; });
            QVERIFY(wait(draft->save()));
            QCOMPARE(draft->id(), std::optional<int64_t>(31));
            // Edited after it was created: kept under the new request's key, with its id.
            draft->update([](Json &values, Json &) { values["amount"] = "12"; });
            wait(draft->persist());
            // The name still ends in "new" although the request now exists. The id stored inside
            // the record is what links it to request 31.
            QCOMPARE_JSON(fixture.kept(QStringLiteral("requester.increment.new"))["id"], Json(31));
        }
        // Made without an id, like any form for a new request. It finds the record, takes 31 from
        // it and loads that request, so no second one is started while the first has unsaved
        // edits.
        auto next = fixture.draft(RequesterArea::Increments);
        wait(next->load());
        QCOMPARE(next->id(), std::optional<int64_t>(31));
        QCOMPARE(fixture.server.requests("GET", kIncrement + "/31").size(), 1);
        // The amount of 12 was never sent, so it is offered as a copy over the request the server
        // returned.
        QVERIFY(next->recovery().has_value());
    }

    void disposedDraftAppliesNothing() {
        DraftFixture fixture;
        // The delay leaves time to dispose the draft between the request's arrival and its reply.
        fixture.server.route("GET", kBonus + "/42", FakeReply::json(itemReply(42, "r1")).delayed(50ms));
        auto draft = fixture.draft(RequesterArea::Bonuses, 42);
        QSignalSpy changes(draft.get(), &RequesterDraft::changed);
        auto loading = started(draft->load());
        QVERIFY(waitUntil([&] { return fixture.reads() == 1; }, "the read"));
        // Counted only now because starting the load may itself signal a change; what matters is
        // that none follows the disposal.
        const qsizetype before = changes.size();
        draft->dispose();
        // The late reply has to have arrived and the load to have ended before the checks,
        // otherwise they would pass only because nothing had happened yet.
        QVERIFY(testing_support::waitUntilAnswered(fixture.account().client().httpClient()));
        QVERIFY(waitUntil([&] { return *loading; }, "the load's end"));
        QVERIFY(draft->item().empty());
        QCOMPARE(changes.size(), before);
        // A disposed draft starts nothing new either: the save reports false and no write reaches
        // the server.
        QVERIFY(!wait(draft->save()));
        QCOMPARE(fixture.writes().size(), 0);
    }
};

ORVEL_TEST(RequesterDraftTest)
#include "requester_draft_test.moc"
