// The finance draft against the fake workspace: the exact sums and the positive test, the checks
// of a stored record (a broken one keeps its text to copy and can be discarded), the one pending
// write and its key by outcome, the method check of a new write, a write kept over a restart, and
// the one live draft per record that every view shares.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/finance_draft/finance_draft.h"
#include "core/finance_draft/finance_drafts.h"
#include "core/net/api_client.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

using testing_support::failureOf;
using testing_support::wait;

namespace {

// Lies under /api/v1/, as the path checks of load and submit demand. writes() counts requests to
// exactly this path, so a test that posts elsewhere does not see them there.
const QString kPath = QStringLiteral("/api/v1/journal-entries");

QString text(const char *value) { return QString::fromUtf8(value); }

// Given to submit and retry as the test of a success reply. A reply without a positive id leaves
// the write pending: {"ok":true} with status 200 does not settle it, {"id":9} does.
bool confirmsId(const Json &reply) { return JsonValues(reply).number("id") > 0; }

struct DraftFixture : session_testing::Fixture {
    DraftFixture() { open(); }

    // Made directly and not through FinanceDraft::of, so two calls with one id give two separate
    // drafts that meet only in the stored record. That lets a test load the record afresh beside
    // the draft that wrote it.
    std::unique_ptr<FinanceDraft> draft(const QString &id = QStringLiteral("journal.new")) {
        return std::make_unique<FinanceDraft>(*session, id);
    }

    // As a quit and a new start do: everything on the device flushed, a new session over it.
    void restart() {
        // The close is waited for before open(), so the new session cannot read the store ahead of
        // the old one's last write.
        wait(session->close());
        open();
    }

    // The full key in the raw store: the session's prefix, then the record name. Tests use it to
    // plant text or look at it beneath DeviceDraftStore, which takes the record name alone.
    QString key(const QString &id = QStringLiteral("journal.new")) const {
        return session->keyPrefix() + finance_draft::recordName(id);
    }

    // The device record of the draft (without the store's version), or null.
    Json kept(const QString &id = QStringLiteral("journal.new")) {
        // Null stands for both a missing and an unreadable record, and contains() on null is
        // false. A check that "pending" is absent therefore passes as well when there is no record
        // at all.
        const DeviceDraftRecord found = wait(DeviceDraftStore::of(*session).read(finance_draft::recordName(id)));
        return found.readable() ? found.value : Json();
    }

    // Kept in the order of arrival, so front() is the first write sent and back() the latest. A
    // caller of front() or back() needs at least one write to have reached the server.
    QList<FakeRequest> writes() const {
        QList<FakeRequest> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kPath && request.method != "GET") out << request;
        }
        return out;
    }
};

// Submits with the default options, so the method is not named. An empty result means the write
// was not confirmed, whether refused, uncertain or never sent; the draft's own state tells which.
// The default body holds the amount as text, and retryOutcomes compares it with what a retry
// sends.
std::optional<Json> submitted(FinanceDraft &draft, Json body = {{"amount", "10.50"}}) {
    FinanceSubmit how;
    return wait(draft.submit(confirmsId, std::move(body), kPath, std::move(how)));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first to fill the rows for
// its namesake. Every test that needs a session makes its own DraftFixture, so no stored record or
// route passes from one row to the next.
class FinanceDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sum has as many decimals as the usable amount with the most: 1.5 and 2.25 are added as
    // 1.50 + 2.25 = 3.75. An amount that is not usable is skipped without an error and adds
    // nothing.
    void financeSum_data() {
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<QString>("sum");
        QTest::newRow("scales meet") << QStringList{"1.5", "2.25"} << "3.75";
        // The scale comes from the amounts as written: 1.10 has two decimals, so 2 counts as 2.00
        // and the sum keeps its last zero.
        QTest::newRow("trailing zeros kept") << QStringList{"1.10", "2"} << "3.10";
        // The scale stays at one decimal even when the total is zero, and the minus sign goes:
        // "0.0", neither "-0.0" nor "0".
        QTest::newRow("zero has no sign") << QStringList{"-1.5", "1.5"} << "0.0";
        QTest::newRow("small alone") << QStringList{"0.001"} << "0.001";
        // With no usable amount there is no scale to take over, so the result is a bare "0", the
        // same as for an empty list.
        QTest::newRow("nothing usable") << QStringList{"word", ""} << "0";
        QTest::newRow("nothing at all") << QStringList{} << "0";
        QTest::newRow("blanks trimmed") << QStringList{" 2 ", "3"} << "5";
        QTest::newRow("negative total") << QStringList{"1", "-3.25"} << "-2.25";
        // What a double turns into ...876.55 and 6.3e-05.
        QTest::newRow("beyond a double's digits") << QStringList{"98765432109876.54", "0.01"} << "98765432109876.55";
        QTest::newRow("tiny amounts") << QStringList{"0.000063", "0.000037"} << "0.000100";
        // In hundredths the first amount has 22 digits, while a 64-bit integer ends at 20. The
        // added cent carries through every digit and makes the whole part one digit longer, from
        // 20 to 21.
        QTest::newRow("beyond 64 bits") << QStringList{"99999999999999999999.99", "0.01"} << "100000000000000000000.00";
        // Only 7 is left to add. The character U+0663 is a decimal digit in Unicode, so a check by
        // QChar::isDigit would let it in; just 0 to 9 may count. Blanks are trimmed at the ends
        // but not allowed after the sign, as "- 1" shows.
        QTest::newRow("forms that are not amounts are ignored")
            << QStringList{"+1", ".5", "1.", "1,000", "1e3", "0x10", "inf", QString::fromUtf8("\u0663"), "- 1", "7"}
            << "7";
    }

    void financeSum() {
        QFETCH(QStringList, amounts);
        QFETCH(QString, sum);
        QCOMPARE(finance_draft::financeSum(amounts), sum);
    }

    // 0.01 has no exact binary form, so adding it up in a double gathers an error with the steps.
    // Counted in hundredths it is 5000, which is 50.00 with the two decimals kept.
    void financeSumOfManyStaysExact() {
        QStringList amounts;
        for (int i = 0; i < 5000; ++i) amounts << QStringLiteral("0.01");
        QCOMPARE(finance_draft::financeSum(amounts), QStringLiteral("50.00"));
    }

    // Positive means a plain decimal with at least one digit other than zero. The form is stricter
    // than for financeSum: " 1" is refused here, though the sum trims " 2 " and counts it.
    void financePositive_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("positive");
        QTest::newRow("zero with a fraction") << "0.0" << false;
        QTest::newRow("zeros") << "0.00" << false;
        QTest::newRow("whole") << "10" << true;
        QTest::newRow("a cent") << "0.01" << true;
        QTest::newRow("tiny rate") << "0.000063" << true;
        // An exponent is no amount, so a rate that went through a double on its way here would
        // stop counting as positive. That is why retryOutcomes wants 0.000063 back from a reply as
        // the text "0.000063".
        QTest::newRow("a double's text of it") << "6.3e-05" << false;
        QTest::newRow("point without digits") << "1." << false;
        QTest::newRow("point first") << ".5" << false;
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("plus sign") << "+1" << false;
        QTest::newRow("leading blank") << " 1" << false;
        QTest::newRow("two points") << "1.5.2" << false;
        QTest::newRow("grouped") << "1,000" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other digits") << QString::fromUtf8("\u0663") << false;
    }

    void financePositive() {
        QFETCH(QString, amount);
        QFETCH(bool, positive);
        QCOMPARE(finance_draft::financePositive(amount), positive);
    }

    // A record can end in three ways: it loads, it fails as unreadable because its shape is wrong,
    // or it fails as incomplete because its pending write could not be sent again as it stands. A
    // row with a failure leaves message and pending unused, since loadChecks returns before it
    // compares them.
    void loadChecks_data() {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QString>("failure"); // empty: loads
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("pending");
        const QString unreadable = text(FinanceDraft::kUnreadable);
        const QString incomplete = text(FinanceDraft::kIncomplete);
        // The place for the body has no quotes because JSON goes in there, so a row can put a list
        // where a map belongs.
        const QString pending = QStringLiteral(R"({"values":{},"pending":{"path":"%1","method":"%2","body":%3,"key":"%4"}})");
        const QString body = QStringLiteral(R"({"amount":"1"})");
        QTest::newRow("nothing stored") << QString() << QString() << QString() << false;
        // An empty result counts as not confirmed, so the user is told that unfinished values came
        // back. The next row has a result with an id, and its values load without a message.
        QTest::newRow("unfinished values") << R"({"values":{"memo":"rent"},"result":{}})" << QString()
                                           << text(FinanceDraft::kRestored) << false;
        QTest::newRow("confirmed result") << R"({"values":{"memo":"rent"},"result":{"id":4}})" << QString()
                                          << QString() << false;
        // PUT is accepted like POST. The record loads without a failure but the draft is locked,
        // as the outcome of the held write is still unknown.
        QTest::newRow("pending write") << pending.arg(kPath, "PUT", body, "k-1") << QString()
                                       << text(FinanceDraft::kNeedsConfirmation) << true;
        // The blank at the end of the text is needed: loadChecks knows by it, or by a leading
        // bracket, which rows make the store log a warning.
        QTest::newRow("not JSON") << R"({"values": )" << unreadable << QString() << false;
        QTest::newRow("a list") << R"([1,2])" << unreadable << QString() << false;
        QTest::newRow("values not a map") << R"({"values":[1]})" << unreadable << QString() << false;
        QTest::newRow("result not a map") << R"({"result":"done"})" << unreadable << QString() << false;
        QTest::newRow("pending not a map") << R"({"pending":7})" << unreadable << QString() << false;
        // Without its key a held write could not be repeated as the same write, and the server
        // might carry it out twice.
        QTest::newRow("no key") << pending.arg(kPath, "POST", body, "") << incomplete << QString() << false;
        QTest::newRow("outside the API") << pending.arg("/admin/delete", "POST", body, "k") << incomplete << QString()
                                         << false;
        // The text begins with /api/v1/ but resolves to /api/admin, so a check of the prefix alone
        // would let it through.
        QTest::newRow("climbs out") << pending.arg("/api/v1/../admin", "POST", body, "k") << incomplete << QString()
                                    << false;
        // %2E and %2e both stand for a dot. The four texts go in by one arg() call, which fills
        // all places at once; in a chain of calls the "%2" of "%2E" would be taken for the next
        // place.
        QTest::newRow("climbs out with encoded dots")
            << pending.arg("/api/v1/%2E%2e/admin", "POST", body, "k") << incomplete << QString() << false;
        QTest::newRow("DELETE") << pending.arg(kPath, "DELETE", body, "k") << incomplete << QString() << false;
        QTest::newRow("PATCH") << pending.arg(kPath, "PATCH", body, "k") << incomplete << QString() << false;
        QTest::newRow("body not a map") << pending.arg(kPath, "POST", "[]", "k") << incomplete << QString() << false;
    }

    // Plants the row's text in the raw store, loads a new draft over it and compares the whole
    // state that a view can see.
    void loadChecks() {
        QFETCH(QString, stored);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(bool, pending);
        DraftFixture fixture;
        if (!stored.isEmpty()) fixture.store->values[fixture.key()] = stored;
        // The warning has to be announced before load() logs it. It is announced just for the rows
        // that cause it, because ignoreMessage fails a test in which the message never comes.
        if (stored.startsWith(QLatin1Char('[')) || stored.endsWith(QLatin1Char(' '))) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        }
        auto draft = fixture.draft();
        // A draft counts as loading from its construction on, before load() is called, so a view
        // never takes it for an empty form that is ready.
        QVERIFY(draft->loading());
        // Connected before the load: a count of one means that the views are told once, whether
        // the load succeeds or fails.
        QSignalSpy changed(draft.get(), &FinanceDraft::changed);
        const Json initial = {{"memo", "initial"}, {"currency", "USD"}};
        // failureOf gives the text of the thrown error, or an empty text when nothing was thrown.
        // The initial values hold a key that no row stores, currency, to show the merge at the
        // end.
        const QString thrown = failureOf(draft->load(initial));

        QVERIFY(!draft->loading());
        QCOMPARE(changed.count(), 1);
        if (!failure.isEmpty()) {
            QCOMPARE(thrown, failure);
            QVERIFY(draft->broken());
            QCOMPARE(draft->error(), text(FinanceDraft::kRestoreFailed) + failure);
            QVERIFY(!draft->editable());
            // The stored text is there to copy before it is discarded.
            QVERIFY(!draft->savedText().isEmpty());
            return;
        }
        QVERIFY(thrown.isEmpty());
        QVERIFY(!draft->broken());
        QCOMPARE(draft->message(), message);
        QCOMPARE(draft->pending().has_value(), pending);
        // In a record that loaded, the pending write is the one thing that locks the form.
        QCOMPARE(draft->editable(), !pending);
        // Stored keys win; the others keep their initial value.
        const QString memo = stored.contains(QLatin1String("rent")) ? QStringLiteral("rent") : QStringLiteral("initial");
        QCOMPARE(JsonValues(draft->values()).text("memo"), memo);
        QCOMPARE(JsonValues(draft->values()).text("currency"), QStringLiteral("USD"));
    }

    // The pending write has a path but no method, body or key. That makes the whole record
    // incomplete although its values are fine, so the typed note can be reached only through
    // savedText().
    void brokenDraftIsDiscarded() {
        DraftFixture fixture;
        const QString stored = QStringLiteral(R"({"values":{"memo":"half-typed note"},"pending":{"path":"/api/v1/x"}})");
        fixture.store->values[fixture.key()] = stored;
        auto draft = fixture.draft();
        QCOMPARE(failureOf(draft->load({{"memo", ""}})), text(FinanceDraft::kIncomplete));
        QVERIFY(draft->savedText().contains(QLatin1String("half-typed note")));
        // An edit to a broken draft is dropped. If it were taken, storing it would overwrite the
        // very text that is kept for copying.
        draft->update([](Json &values) { values["memo"] = "lost"; });
        QCOMPARE(JsonValues(draft->values()).text("memo"), QString());

        wait(draft->discardSaved());
        QVERIFY(!draft->broken());
        QVERIFY(draft->editable());
        QVERIFY(draft->error().isEmpty());
        QVERIFY(draft->savedText().isEmpty());
        // The record is removed, not replaced by an empty one, so the next load goes the way of
        // "nothing stored".
        QVERIFY(!fixture.store->value(fixture.key()));
        // A new start no longer fails on it.
        auto again = fixture.draft();
        wait(again->load());
        QVERIFY(again->editable());
    }

    // The text ends inside a string and cannot be parsed, so savedText() has to be the raw text of
    // the store, not JSON encoded anew.
    void unreadableTextIsKeptAsItLies() {
        DraftFixture fixture;
        const QString stored = QStringLiteral("{\"values\": {\"memo\": \"cut off");
        fixture.store->values[fixture.key()] = stored;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        auto draft = fixture.draft();
        QCOMPARE(failureOf(draft->load()), text(FinanceDraft::kUnreadable));
        QCOMPARE(draft->savedText(), stored);
        // A discard that cannot remove it says so and stays broken.
        fixture.store->failWrites = QStringLiteral("The disk is full.");
        // failWrites stops a removal as well as a write. The draft may not unlock while the record
        // is still there, or the next start would fail on the same text again.
        QVERIFY(!failureOf(draft->discardSaved()).isEmpty());
        QVERIFY(draft->broken());
        QCOMPARE(draft->error(), text(FinanceDraft::kDiscardFailed) + QStringLiteral("The disk is full."));
        QCOMPARE(fixture.store->value(fixture.key()), std::optional<QString>(stored));
    }

    // These are the path and method rules of a stored record. A write let through here but refused
    // by load would turn into a broken draft at the next start, with its outcome never settled.
    void submitRefusesWhatLoadWouldRefuse_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::newRow("outside the API") << "/admin" << "POST";
        QTest::newRow("climbs out") << "/api/v1/journal-entries/../../admin" << "POST";
        // "%2e%2E" and "%2E." each mean one step up, so the path leaves journal-entries and then
        // v1 and ends at /api/admin.
        QTest::newRow("climbs out with encoded dots") << "/api/v1/journal-entries/%2e%2E/%2E./admin" << "POST";
        QTest::newRow("DELETE") << kPath + "/4" << "DELETE";
        QTest::newRow("PATCH") << kPath + "/4" << "PATCH";
        // Methods are compared with their case, so "post" is not POST.
        QTest::newRow("lower-case post") << kPath << "post";
    }

    void submitRefusesWhatLoadWouldRefuse() {
        QFETCH(QString, path);
        QFETCH(QString, method);
        DraftFixture fixture;
        auto draft = fixture.draft();
        wait(draft->load());
        FinanceSubmit how{.method = method};
        // A refusal of this kind is thrown, unlike an unconfirmed write, which gives an empty
        // result. The body is a valid empty map, so the path or the method must be the cause.
        QCOMPARE(failureOf(draft->submit(confirmsId, Json::object(), path, std::move(how))),
                 text(FinanceDraft::kInvalidAction));
        QVERIFY(!draft->pending());
        QVERIFY(draft->editable());
        QVERIFY(fixture.server.requests().isEmpty() || fixture.writes().isEmpty());
        // The check comes before the record is written, so a refused action leaves nothing on the
        // device.
        QVERIFY(!fixture.store->value(fixture.key()));
    }

    // A write is kept whenever the server may have carried it out: no reply, a 5xx, or a success
    // that cannot be read or does not confirm. It is let go on a confirmed reply or on a refusal
    // such as 409 or 422.
    void retryOutcomes_data() {
        QTest::addColumn<int>("status"); // 0: the connection dropped
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("error");
        QTest::newRow("confirmed") << 201 << QByteArray(R"({"id":9,"owed_total":98765432109876.54,"rate":0.000063})")
                                   << false << QString();
        QTest::newRow("reply does not confirm") << 200 << QByteArray(R"({"ok":true})") << true
                                                << text(FinanceDraft::kNotConfirmedReply);
        // An empty error means here that the text is not compared, not that the draft has none.
        QTest::newRow("success not JSON") << 200 << QByteArray("<html>") << true << QString();
        QTest::newRow("no reply") << 0 << QByteArray() << true << QString();
        QTest::newRow("503") << 503 << QByteArray(R"({"message":"Busy."})") << true << QStringLiteral("Busy.");
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"Broke."})") << true << QStringLiteral("Broke.");
        QTest::newRow("422 refused") << 422
                                     << QByteArray(R"({"message":"Check the lines.","fields":{"amount":"Too big."}})")
                                     << false << QStringLiteral("Check the lines.");
        QTest::newRow("409 refused") << 409 << QByteArray(R"({"message":"Already posted."})") << false
                                     << QStringLiteral("Already posted.");
    }

    // Sends one write, checks the state its outcome leaves, then follows one of three ways:
    // confirmed, refused for certain, or kept and retried until it settles.
    void retryOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, kept);
        QFETCH(QString, error);
        DraftFixture fixture;
        fixture.server.route("POST", kPath,
                             status == 0 ? FakeReply::drop()
                                         : FakeReply::text(reply, status, "application/json"));
        auto draft = fixture.draft();
        wait(draft->load());
        const std::optional<Json> confirmed = submitted(*draft);

        QCOMPARE(fixture.writes().size(), 1);
        // Remembered to tell a repeat from a new write: a retry has to carry this same key, a
        // submit after a refusal another one.
        const QByteArray firstKey = fixture.writes().front().header("Idempotency-Key");
        QVERIFY(!firstKey.isEmpty());
        QVERIFY(!draft->sending());
        QCOMPARE(draft->pending().has_value(), kept);
        // Only a certain refusal names its status; an uncertain outcome or a success leaves 0.
        QCOMPARE(draft->refusedStatus(), !kept && status != 201 ? status : 0);
        // The device record has to agree with the draft in memory; a write settled only in memory
        // would come back as pending after a restart.
        QCOMPARE(fixture.kept().contains("pending"), kept);
        if (!error.isEmpty()) QCOMPARE(draft->error(), error);
        if (status == 201) {
            QVERIFY(confirmed);
            QCOMPARE(JsonValues(draft->result()).number("id"), 9);
            // Money in the reply keeps its digits, where a double would give ...876.55 and 6.3e-05.
            QCOMPARE(JsonValues(draft->result()).text("owed_total"), QStringLiteral("98765432109876.54"));
            QCOMPARE(JsonValues(draft->result()).text("rate"), QStringLiteral("0.000063"));
            QVERIFY(finance_draft::financePositive(JsonValues(draft->result()).text("rate")));
            QCOMPARE(JsonValues(JsonValues(fixture.kept()).obj("result")).number("id"), 9);
            QVERIFY(draft->editable());
            // An edit after a confirmed write empties the result.
            draft->update([](Json &values) { values["memo"] = "next"; });
            QVERIFY(draft->result().empty());
            return;
        }
        QVERIFY(!confirmed);
        if (!kept) {
            // Refused for certain: the form is editable again, with the server's field errors.
            QVERIFY(draft->editable());
            QCOMPARE(JsonValues(draft->fieldErrors()).text("amount"), status == 422 ? QStringLiteral("Too big.") : QString());
            fixture.server.route("POST", kPath, FakeReply::json({{"id", 10}}, 201));
            QVERIFY(submitted(*draft));
            QCOMPARE(draft->refusedStatus(), 0);
            // The refusal settled the first write, so this submit is a new one and gets its own
            // key, even though its body is the same.
            QVERIFY(fixture.writes().back().header("Idempotency-Key") != firstKey);
            return;
        }
        QCOMPARE(draft->message(), text(FinanceDraft::kUnconfirmed));
        QVERIFY(!draft->editable());
        // Frozen: no edit and no other write while the outcome is unknown.
        draft->update([](Json &values) { values["amount"] = "99"; });
        // The amount was sent in the body given to submit and never put into the draft's values.
        // An empty text therefore shows that the edit was dropped.
        QCOMPARE(JsonValues(draft->values()).text("amount"), QString());
        QVERIFY(!submitted(*draft, {{"amount", "99"}}));
        QCOMPARE(fixture.writes().size(), 1);

        // Retried until certain, always under the same key and body.
        wait(draft->retry(confirmsId));
        // The route still gives the first outcome, so this retry reaches the server but settles
        // nothing, and the write stays held for the next one.
        QCOMPARE(fixture.writes().size(), 2);
        QCOMPARE(fixture.writes().back().header("Idempotency-Key"), firstKey);
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 11}}, 201));
        const std::optional<Json> settled = wait(draft->retry(confirmsId));
        QVERIFY(settled);
        QCOMPARE(fixture.writes().size(), 3);
        QCOMPARE(fixture.writes().back().header("Idempotency-Key"), firstKey);
        // The body comes from the held write: 10.50, not the 99 of the submit that was turned away
        // meanwhile.
        QCOMPARE_JSON(fixture.writes().back().json, Json({{"amount", "10.50"}}));
        QVERIFY(!draft->pending());
        QVERIFY(!fixture.kept().contains("pending"));
        QVERIFY(draft->editable());
    }

    // The write goes to the device before it goes to the server. Sent first, it could be carried
    // out and then lost with its key if the app stopped before storing it.
    void notStoredIsNotSent() {
        DraftFixture fixture;
        auto draft = fixture.draft();
        wait(draft->load());
        fixture.store->failWrites = QStringLiteral("The disk is full.");
        QVERIFY(!submitted(*draft));
        QVERIFY(fixture.writes().isEmpty());
        // Held although nothing was sent. The message says so with kNotSent, and retry() makes up
        // for both steps, the storing and then the sending.
        QVERIFY(draft->pending());
        QCOMPARE(draft->message(), text(FinanceDraft::kNotSent));
        QCOMPARE(draft->error(), QStringLiteral("The disk is full."));
        fixture.store->failWrites.reset();
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 3}}, 201));
        QVERIFY(wait(draft->retry(confirmsId)));
        QCOMPARE(fixture.writes().size(), 1);
    }

    // Both the held write and the typed values have to come back. The first draft lives in a block
    // of its own, so it is gone before restart() closes its session.
    void pendingWriteOutlivesARestart() {
        DraftFixture fixture;
        fixture.server.route("POST", kPath, FakeReply::json({{"message", "Busy."}}, 503));
        {
            auto draft = fixture.draft();
            wait(draft->load());
            draft->update([](Json &values) { values["memo"] = "rent"; });
            QVERIFY(!submitted(*draft));
        }
        const QByteArray key = fixture.writes().front().header("Idempotency-Key");
        fixture.restart();

        fixture.server.route("POST", kPath, FakeReply::json({{"id", 5}}, 201));
        auto draft = fixture.draft();
        wait(draft->load());
        QCOMPARE(draft->message(), text(FinanceDraft::kNeedsConfirmation));
        QCOMPARE(JsonValues(draft->values()).text("memo"), QStringLiteral("rent"));
        QVERIFY(!draft->editable());
        QVERIFY(wait(draft->retry(confirmsId)));
        QCOMPARE(fixture.writes().size(), 2);
        // The key was read back from the device. With a new one the server could not tell that
        // this is the write it had already answered with 503.
        QCOMPARE(fixture.writes().back().header("Idempotency-Key"), key);
    }

    void editsReachTheDeviceNewestLast() {
        DraftFixture fixture;
        auto draft = fixture.draft();
        wait(draft->load());
        // No waiting between the edits, so all fifty come as one burst, v1 to v50.
        for (int i = 1; i <= 50; ++i) draft->update([i](Json &values) { values["memo"] = "v" + std::to_string(i); });
        // Typing reaches the device after a short quiet.
        fixture.clock.advance(FinanceDraft::kDevicePause);
        // Passing the pause only starts the write; without this wait kept() could read the record
        // before v50 is in it.
        wait(draft->whenWritten());
        // How many writes a burst takes depends on how fast the device answers; the benchmark counts
        // them. What must hold is that the newest edit is the one kept.
        QCOMPARE(JsonValues(JsonValues(fixture.kept()).obj("values")).text("memo"), QStringLiteral("v50"));
    }

    // of() gives views with the same session and id one shared object, so an edit in one is at
    // once in the other. Two objects over one record would overwrite each other's edits.
    void oneLiveDraftPerRecord() {
        DraftFixture fixture;
        std::shared_ptr<FinanceDraft> first = FinanceDraft::of(*fixture.session, QStringLiteral("payment.4"));
        std::shared_ptr<FinanceDraft> second = FinanceDraft::of(*fixture.session, QStringLiteral("payment.4"));
        QCOMPARE(first.get(), second.get());
        QCOMPARE(FinanceDraft::of(*fixture.session, QStringLiteral("payment.5")) == first, false);
        wait(first->load({{"memo", "a"}}));
        // The second view's load does not read again over what the first has typed.
        first->update([](Json &values) { values["memo"] = "typed"; });
        // The initial memo "b" is ignored too: the draft is loaded already, so this load leaves
        // its values as they are.
        wait(second->load({{"memo", "b"}}));
        QCOMPARE(JsonValues(second->values()).text("memo"), QStringLiteral("typed"));

        // A QPointer does not keep its object alive and turns null when the object is destroyed.
        // So it shows that of() holds no owning reference of its own once both views have let go.
        QPointer<FinanceDraft> watched = first.get();
        first.reset();
        second.reset();
        // Tried repeatedly while events are processed, as the draft may outlive the last reset for
        // a moment.
        QTRY_VERIFY(!watched);
        // The next view reads the device copy the last one left.
        std::shared_ptr<FinanceDraft> reopened = FinanceDraft::of(*fixture.session, QStringLiteral("payment.4"));
        wait(reopened->load());
        QCOMPARE(JsonValues(reopened->values()).text("memo"), QStringLiteral("typed"));
    }

    // Exact decoding is an option of one request on a client that others share. If it stuck to the
    // client, later callers that expect numbers would get text.
    void exactDecodingStaysWithItsRequest() {
        DraftFixture fixture;
        const QString rates = QStringLiteral("/api/v1/payments/rate");
        // The reply is given as raw text so that the digits reach the decoder as written. As a
        // double, 0.000063 would print as 6.3e-05.
        fixture.server.route("GET", rates, FakeReply::text(R"({"rate":0.000063})", 200, "application/json"));
        ApiClient &client = fixture.session->client();
        const Json exact = wait(client.request(rates, {.exactNumbers = true}));
        QVERIFY(exact["rate"].is_string());
        QCOMPARE(JsonValues(exact).text("rate"), QStringLiteral("0.000063"));
        // A plain request decodes as it always did.
        QVERIFY(wait(client.request(rates))["rate"].is_number_float());
    }

    void closedSessionStopsTheDraft() {
        DraftFixture fixture;
        auto draft = fixture.draft();
        wait(draft->load());
        // The delay keeps the reply outstanding while the session closes below; an immediate one
        // could settle the write first.
        fixture.server.route("POST", kPath, FakeReply::json({{"id", 1}}, 201).delayed(std::chrono::milliseconds(50)));
        FinanceSubmit how;
        auto sending = draft->submit(confirmsId, Json::object(), kPath, std::move(how));
        // Connected after the submit, so that signals from its start are not counted. From here on
        // the closing session must not wake a view.
        QSignalSpy changed(draft.get(), &FinanceDraft::changed);
        wait(fixture.session->close());
        // The interrupted submit still finishes, with an empty result and without throwing, so
        // whoever waits for it is not left hanging.
        QVERIFY(!wait(std::move(sending)));
        QCOMPARE(changed.count(), 0);
        // The write stays on the device for the next start to retry.
        const Json record = *json::decode(fixture.store->value(fixture.key())->toUtf8());
        // The record comes from the raw store and not from kept(), which would read through the
        // session that is now closed.
        QVERIFY(record.contains("pending"));
    }
};

ORVEL_TEST(FinanceDraftTest)
#include "finance_draft_test.moc"
