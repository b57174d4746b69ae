// The Finance documents and payroll batch of the local test workspace, as a client meets them:
// registers by tab with counts, "q" and pages; writes done once per Idempotency-Key, an old revision
// refused with 409 "document_changed", field errors with 422, a null on a save clearing its key;
// post, confirm and void; rates and outstanding amounts with their literal digits; the payroll
// employees by page, unit and id list; and a batch that makes one payment per pay currency.

#include "core/base/json_exact.h"
#include "finance_documents_routes.h"
#include "finance_payroll_routes.h"
#include "json_compare.h"
#include "local_workspace.h"
#include "test_registry.h"

#include <QTest>

// Lets a QVariant hold a Json, which the Json columns of the table tests need. It has to stand at
// global scope, ahead of the first addColumn<Json>.
Q_DECLARE_METATYPE(Json)

namespace {

const QString kDocuments = QStringLiteral("/api/v1/desktop/finance/documents/");
const QString kPayroll = QStringLiteral("/api/v1/desktop/finance/payroll");

// A signed-in client of the local workspace. Each test function builds its own, and expectations
// such as 60 journals are stated against the seeded data. The headers are filled by member
// initializers, which run after the LocalWorkspace base is constructed, so signIn can already use
// it.
struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");

    // The reply decoded as a money-reading client decodes it: every real number as its digits.
    std::pair<int, Json> send(const FakeHeaders &as, const QByteArray &method, const QString &path, const Json &body = nullptr,
                              const QByteArray &key = {}) {
        // An empty key leaves the Idempotency-Key header out altogether instead of sending it
        // blank; reads go this way.
        const auto reply = call(as, method, path, body, key.isEmpty() ? FakeHeaders() : FakeHeaders{{"Idempotency-Key", key}});
        // A body that does not decode becomes a null Json while the status is kept. A test that
        // must tell an unreadable reply from a real null has to use call() and look at the raw
        // body.
        return {reply.status, json::decodeExact(reply.body).value_or(Json())};
    }
    // Drops the status, so it suits reads that are expected to succeed. A refused read shows up as
    // missing fields in whatever the caller looks at next.
    Json get(const QString &path) { return send(demo, "GET", path).second; }

    int64_t allCount(const char *segment) {
        // Counts follow the search, so q has to be empty here to count the whole register. If the
        // reply has no counts, get<int64_t>() throws on the null instead of passing it off as
        // zero.
        return get(kDocuments + QLatin1String(segment) + QStringLiteral("?tab=all&q=&page=1"))["counts"]["all"].get<int64_t>();
    }
};

// A balanced journal entry in the main currency, as the form sends it.
Json newJournal(const std::string &reference = "REF-1") {
    // Both sides come to 1200.50, so the entry could also be posted; post_now is false, which
    // leaves it a draft. Amounts are strings so that their digits are not changed by a
    // floating-point value. Each call returns a fresh object that a test may alter freely.
    return {{"date", "2026-03-03"},
            {"description", "Office rent"},
            {"reference", reference},
            {"paying_entity_id", 1},
            {"currency_id", 1},
            {"exchange_rate", "1"},
            {"lines", Json::array({{{"account_id", 12}, {"debit", "1200.50"}, {"credit", "0"}, {"memo", "Rent"}},
                                   {{"account_id", 5}, {"debit", "0"}, {"credit", "1200.50"}, {"memo", ""}}})},
            {"post_now", false}};
}

// A reply object without errors gives an empty object, so a later lookup fails as an ordinary
// comparison. The reply itself must be an object: value() throws on the null that send() returns
// for an undecodable body.
Json errorsOf(const Json &reply) { return reply.value("errors", Json::object()); }

} // namespace

class FinanceRoutesTest : public QObject {
    Q_OBJECT

private slots:
    void registerPages_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("listKey");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("hasMore");
        // 60 of each kind: half posted (transfers: a third posted, a sixth in transit), a third
        // drafts, a sixth void; 25 a page, newest first.
        QTest::newRow("posted journals, page 1") << "journals?tab=posted&q=&page=1" << "entries" << 25 << true;
        // Half of 60 is 30 posted entries: 25 on the first page and the remaining 5 here, so
        // has_more turns false.
        QTest::newRow("posted journals, page 2") << "journals?tab=posted&q=&page=2" << "entries" << 5 << false;
        // All 60 payments at 25 a page leave 60 - 50 = 10 for page 3.
        QTest::newRow("every payment, last page") << "payments?tab=all&q=&page=3" << "payments" << 10 << false;
        QTest::newRow("transfers in transit") << "transfers?tab=in_transit&q=&page=1" << "transfers" << 10 << false;
        QTest::newRow("draft receipts") << "receipts?tab=draft&q=&page=1" << "receipts" << 20 << false;
        // The search is given in lower case while the references are written ACR-, so this row
        // also checks that case is ignored.
        QTest::newRow("a reference searched") << "journals?tab=all&q=acr-1007&page=1" << "entries" << 1 << false;
        // A page beyond the last one is a normal 200 reply with an empty list, not an error. The
        // 10 void entries all fit on page 1.
        QTest::newRow("past the end") << "journals?tab=void&q=&page=9" << "entries" << 0 << false;
    }
    void registerPages() {
        QFETCH(QString, query);
        QFETCH(QString, listKey);
        QFETCH(int, rows);
        QFETCH(bool, hasMore);
        Desk desk;
        const auto [status, page] = desk.send(desk.demo, "GET", kDocuments + query);
        QCOMPARE(status, 200);
        QCOMPARE(page[listKey.toStdString()].size(), size_t(rows));
        QCOMPARE_JSON(page["has_more"], Json(hasMore));
        QCOMPARE_JSON(page["total_currency_code"], Json(""));
        for (const Json &row : page[listKey.toStdString()]) {
            QVERIFY(row["id"].is_number_integer());
            // One test body serves all four registers, so either name for the money field is
            // accepted.
            QVERIFY(row.contains("total") || row.contains("amount"));
        }
    }

    void registerCountsAndTabs() {
        Desk desk;
        const Json journals = desk.get(kDocuments + QStringLiteral("journals?tab=posted&q=&page=1"));
        // The tabs add up to the whole: 30 + 20 + 10 = 60. The object is compared as a unit, so an
        // in_transit count appearing among the journals would fail here.
        QCOMPARE_JSON(journals["counts"], (Json{{"posted", 30}, {"draft", 20}, {"void", 10}, {"all", 60}}));
        const Json transfers = desk.get(kDocuments + QStringLiteral("transfers?tab=posted&q=&page=1"));
        // The same 60 are split in four for transfers: 20 + 10 + 20 + 10.
        QCOMPARE_JSON(transfers["counts"], (Json{{"posted", 20}, {"in_transit", 10}, {"draft", 20}, {"void", 10}, {"all", 60}}));
        // Counts follow the search.
        const Json searched = desk.get(kDocuments + QStringLiteral("journals?tab=draft&q=ACR-1003&page=1"));
        // Counts are given for the search across tabs, not just for the tab asked for. Both being
        // 1 means that the only match is itself a draft.
        QCOMPARE_JSON(searched["counts"]["all"], Json(1));
        QCOMPARE_JSON(searched["counts"]["draft"], Json(1));
        // Only transfers are ever in transit; drafts have no number yet.
        QCOMPARE(desk.send(desk.demo, "GET", kDocuments + QStringLiteral("journals?tab=in_transit&q=&page=1")).first, 422);
        const Json drafts = desk.get(kDocuments + QStringLiteral("payments?tab=draft&q=&page=1"))["payments"];
        // A draft leaves the key out; it does not carry a null or an empty number.
        for (const Json &row : drafts) QVERIFY(!row.contains("number"));
        const Json posted = desk.get(kDocuments + QStringLiteral("payments?tab=posted&q=&page=1"))["payments"];
        for (const Json &row : posted) QVERIFY(row["number"].get<std::string>().starts_with("PV-"));
    }

    // A journal entry through its life: created as a draft, saved under its revision (an old one
    // refused), a cleared reference cleared on the server, a value the client does not know kept,
    // posted under a number, voided, and then no longer editable.
    void journalLifecycle() {
        Desk desk;
        const QString journals = kDocuments + QStringLiteral("journals");
        auto [status, created] = desk.send(desk.demo, "POST", journals, newJournal(), "key-create");
        QCOMPARE(status, 201);
        const Json entry = created["entry"];
        QCOMPARE_JSON(entry["status"], Json("draft"));
        QVERIFY(!entry.contains("number"));
        // The total is one side of the entry, not debits and credits added together, which would
        // give 2401.00.
        QCOMPARE_JSON(entry["total"], Json("1200.50"));
        // Only account_id 12 was sent; the server adds the label with the account's code and name
        // for the form to show.
        QCOMPARE_JSON(entry["edit"]["lines"][0]["account_label"], Json("6100 · Rent"));
        const QString at = journals + QStringLiteral("/%1").arg(entry["id"].get<int64_t>());

        Json edit = entry["edit"];
        // The revision sits on the entry, outside the edit part, so it has to be copied in before
        // the form is sent back. A new document has revision 1, and each accepted change in this
        // test raises it by one: save to 2, post to 3, void to 4.
        edit["revision"] = entry["revision"];
        edit["reference"] = nullptr;
        // No form field has this name. It must come back unchanged, so that a client which does
        // not know a key cannot lose it by saving.
        edit["approval_note"] = "Kept as sent";
        edit["post_now"] = false;
        auto [saved, savedReply] = desk.send(desk.demo, "PUT", at, edit, "key-save");
        QCOMPARE(saved, 200);
        QVERIFY(!savedReply["entry"].contains("reference"));
        QVERIFY(!savedReply["entry"]["edit"].contains("reference"));
        QCOMPARE_JSON(savedReply["entry"]["edit"]["approval_note"], Json("Kept as sent"));
        QCOMPARE_JSON(savedReply["entry"]["revision"], Json(2));

        // The first revision again, under a new key: the document moved on.
        auto [stale, staleReply] = desk.send(desk.demo, "PUT", at, edit, "key-stale");
        QCOMPARE(stale, 409);
        QCOMPARE_JSON(staleReply["code"], Json("document_changed"));

        // Posting names the revision left by the save. The refused save in between did not raise
        // it.
        auto [posted, postedReply] = desk.send(desk.demo, "POST", at + QStringLiteral("/post"), {{"revision", 2}}, "key-post");
        QCOMPARE(posted, 200);
        QCOMPARE_JSON(postedReply["entry"]["status"], Json("posted"));
        QVERIFY(postedReply["entry"]["number"].get<std::string>().starts_with("JV-"));
        QCOMPARE_JSON(postedReply["entry"]["posted_by"], Json("Demo User"));
        QCOMPARE_JSON(postedReply["entry"]["can_void"], Json(true));
        QCOMPARE_JSON(postedReply["entry"]["can_post"], Json(false));

        // Posting was itself a change, so the document is now at revision 3.
        auto [voided, voidedReply] = desk.send(desk.demo, "POST", at + QStringLiteral("/void"), {{"revision", 3}}, "key-void");
        QCOMPARE(voided, 200);
        QCOMPARE_JSON(voidedReply["entry"]["status"], Json("void"));
        QCOMPARE_JSON(voidedReply["entry"]["can_edit"], Json(false));
        // The current revision is sent on purpose. With an old one the answer could be 409 for a
        // changed document; with 4 the 422 comes from the entry being void.
        edit["revision"] = 4;
        QCOMPARE(desk.send(desk.demo, "PUT", at, edit, "key-late").first, 422);
    }

    // A repeated key gets the first reply and nothing is done twice; with the fault armed the
    // write is done but its reply lost, and the retry under that key finds it.
    void writesOncePerKey() {
        Desk desk;
        const QString journals = kDocuments + QStringLiteral("journals");
        // Counted before the first write, so the later comparison allows for exactly one new
        // journal from the two identical posts.
        const int64_t before = desk.allCount("journals");
        const auto first = desk.send(desk.demo, "POST", journals, newJournal("ONCE"), "same-key");
        const auto again = desk.send(desk.demo, "POST", journals, newJournal("ONCE"), "same-key");
        // The repeated post answers 201 like the first, although it creates nothing: the stored
        // status is given back along with the stored body.
        QCOMPARE(again.first, 201);
        QCOMPARE_JSON(again.second["entry"]["id"], first.second["entry"]["id"]);
        QCOMPARE(desk.allCount("journals"), before + 1);

        // Armed only now, after the journal writes and the count, so that it is the payment below
        // that loses its reply.
        desk.workspace.armFault(QString::fromLatin1(finance_documents_routes::kDropReply));
        // Uses call() and not send(), because the check that follows needs the raw body to see
        // that no readable reply arrived.
        const auto lost = desk.call(desk.demo, "POST", kDocuments + QStringLiteral("payments"),
                                    {{"payment_type", "one_time"},
                                     {"payment_date", "2026-03-03"},
                                     {"bank_account_id", 1},
                                     {"exchange_rate", "1"},
                                     {"payee_name", "Cash"},
                                     {"remarks", ""},
                                     {"lines", Json::array({{{"account_id", 16}, {"amount", "12.30"}}})},
                                     {"post_now", true}},
                                    {{"Idempotency-Key", "lost-key"}});
        QVERIFY(!json::decode(lost.body).has_value());
        // Taken after the lost write, so the payment it made is already included. The retry must
        // leave this number as it is.
        const int64_t payments = desk.allCount("payments");
        // The retry sends an empty object, which has none of the fields a payment needs. A 201
        // with a posted payment can therefore only be the stored reply, found by its key.
        const auto retried = desk.send(desk.demo, "POST", kDocuments + QStringLiteral("payments"), Json::object(), "lost-key");
        QCOMPARE(retried.first, 201);
        QCOMPARE_JSON(retried.second["payment"]["status"], Json("posted"));
        QCOMPARE(desk.allCount("payments"), payments);
    }

    // Each row pairs a body with the key and the first message expected under errors. The rows
    // work on copies of a payment, a transfer or a journal, so a change made for one does not
    // reach the next, except that otherSupplier builds on overpaid.
    void fieldErrors_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        const Json payment = {{"payment_type", "one_time"}, {"payment_date", "2026-03-03"}, {"bank_account_id", 1},
                              {"exchange_rate", "1"},       {"payee_name", "Cash"},           {"remarks", ""},
                              {"lines", Json::array({{{"account_id", 16}, {"amount", "10.00"}}})}};
        const Json transfer = {{"from_bank_account_id", 1}, {"to_bank_account_id", 3}, {"amount", "100.00"},
                               {"to_amount", "21.00"},      {"transfer_date", "2026-03-03"}};
        Json oneLine = newJournal();
        // Removes the credit line by its index and leaves a single debit. The error belongs to the
        // list as a whole, so its key is lines without an index.
        oneLine["lines"].erase(1);
        QTest::newRow("a journal of one line") << "journals" << oneLine << "lines" << "Add the document lines.";
        Json both = newJournal();
        both["lines"][1]["debit"] = "5";
        QTest::newRow("a debit and a credit") << "journals" << both << "lines.1.debit" << "Line 2 needs either a debit or a credit.";
        Json badDate = payment;
        // The text has the right shape but February has no 30th, so checking the pattern alone
        // would let it through.
        badDate["payment_date"] = "2026-02-30";
        QTest::newRow("no such day") << "payments" << badDate << "payment_date" << "Enter a valid document date.";
        Json noBank = payment;
        noBank.erase("bank_account_id");
        QTest::newRow("no bank") << "payments" << noBank << "bank_account_id" << "Select a bank account.";
        Json noAccount = payment;
        // A one-time payment has no document to take the account from, so the line must name one.
        noAccount["lines"][0].erase("account_id");
        QTest::newRow("a one-time line without account")
            << "payments" << noAccount << "lines.0.account_id" << "Select an account for line 1.";
        Json charged = payment;
        // The charge is an expense of its own next to the payment lines, so an amount above zero
        // calls for its own account.
        charged["bank_charge"] = "2.50";
        QTest::newRow("a bank charge without account")
            << "payments" << charged << "bank_charge_account_id" << "Choose an expense account for the bank charge.";
        Json overpaid = payment;
        // A bill payment settles documents of one supplier, so its lines name a purchase invoice
        // where a one-time payment names an account. Invoice 21 does belong to supplier 2, which
        // leaves the amount as the only thing wrong.
        overpaid["payment_type"] = "bill";
        overpaid["supplier_id"] = 2;
        overpaid["lines"] = Json::array({{{"purchase_invoice_id", 21}, {"amount", "999999.00"}}});
        QTest::newRow("more than is outstanding")
            << "payments" << overpaid << "lines.0.amount" << "Line 1 pays more than is outstanding on PI-21.";
        Json otherSupplier = overpaid;
        // supplier_id is still 2 from overpaid, while invoice 31 is not one of that supplier's.
        // The amount is just 1.00, so that the outstanding limit is not what refuses it. The error
        // key ends in document, which is not a field of the request.
        otherSupplier["lines"][0] = {{"purchase_invoice_id", 31}, {"amount", "1.00"}};
        QTest::newRow("another supplier's bill") << "payments" << otherSupplier << "lines.0.document" << "Choose the document line 1 settles.";
        Json same = transfer;
        // Both sides are now bank account 1; the amounts are left alone.
        same["to_bank_account_id"] = 1;
        QTest::newRow("one bank twice") << "transfers" << same << "to_bank_account_id" << "Choose different source and destination accounts.";
        Json unreceived = transfer;
        // Accounts 1 and 3 are in different currencies, so the amount received does not follow
        // from the amount sent and has to be given.
        unreceived.erase("to_amount");
        QTest::newRow("between currencies without the received amount")
            << "transfers" << unreceived << "to_amount" << "Enter the amount received in the destination currency.";
    }
    void fieldErrors() {
        QFETCH(QString, segment);
        QFETCH(Json, body);
        QFETCH(QString, key);
        QFETCH(QString, message);
        Desk desk;
        // Counted before the post, to show at the end that a refused document left nothing behind,
        // not even a draft.
        const int64_t before = desk.allCount(segment.toLatin1().constData());
        const auto [status, reply] = desk.send(desk.demo, "POST", kDocuments + segment, body, "key");
        QCOMPARE(status, 422);
        // The whole dotted key is one name in the errors object, not a path to walk. A missing key
        // reads as null here, so the comparison fails with a message instead of throwing.
        QCOMPARE_JSON(errorsOf(reply)[key.toStdString()][0], Json(message.toStdString()));
        QCOMPARE(desk.allCount(segment.toLatin1().constData()), before);
    }

    // An unbalanced entry may be kept as a draft, not posted; gates guard every write.
    void postingRulesAndGates() {
        Desk desk;
        Json unbalanced = newJournal();
        // Debits stay at 1200.50 against credits of 1200.00, so the entry is out by 0.50.
        unbalanced["lines"][1]["credit"] = "1200.00";
        QCOMPARE(desk.send(desk.demo, "POST", kDocuments + QStringLiteral("journals"), unbalanced, "k1").first, 201);
        // The body differs from the accepted one in this flag alone. It goes out under a new key,
        // since k1 would be answered with the first 201.
        unbalanced["post_now"] = true;
        const auto refused = desk.send(desk.demo, "POST", kDocuments + QStringLiteral("journals"), unbalanced, "k2");
        QCOMPARE(refused.first, 422);
        QCOMPARE_JSON(errorsOf(refused.second)["lines"][0], Json("Debits and credits must balance before posting."));
        // sam holds the payment gates only.
        QCOMPARE(desk.send(desk.sam, "POST", kDocuments + QStringLiteral("journals"), newJournal(), "k3").first, 403);
        // Reading the register is not behind the gate that stops sam from writing to it: the same
        // user gets 200 here and 403 just above.
        QCOMPARE(desk.send(desk.sam, "GET", kDocuments + QStringLiteral("journals?tab=all&q=&page=1")).first, 200);
        QCOMPARE(desk.send(desk.sam, "POST", kDocuments + QStringLiteral("receipts/4/void"), {{"revision", 2}}, "k4").first, 403);
    }

    // A transfer received later stays in transit until confirmed.
    void transferInTransitIsConfirmed() {
        Desk desk;
        const QString transfers = kDocuments + QStringLiteral("transfers");
        // Money leaves on 3 March and arrives on 5 March. Because of the later receive_date,
        // post_now ends in in_transit and not in posted.
        const auto [status, created] = desk.send(desk.demo, "POST", transfers,
                                                 {{"from_bank_account_id", 1}, {"to_bank_account_id", 3}, {"amount", "470.00"},
                                                  {"to_amount", "100.00"}, {"transfer_date", "2026-03-03"},
                                                  {"receive_date", "2026-03-05"}, {"fx_bearer", "sender"}, {"post_now", true}},
                                                 "t1");
        QCOMPARE(status, 201);
        const Json transfer = created["transfer"];
        QCOMPARE_JSON(transfer["status"], Json("in_transit"));
        // The received amount is kept as entered and not worked out from a rate: at the 4.7125
        // which rates_data has for this day, 470.00 would come to about 99.73.
        QCOMPARE_JSON(transfer["to_amount"], Json("100.00"));
        QCOMPARE_JSON(transfer["to_currency_code"], Json("USD"));
        QCOMPARE_JSON(transfer["can_confirm"], Json(true));
        const QString at = transfers + QStringLiteral("/%1").arg(transfer["id"].get<int64_t>());
        // The transfer is still at revision 1, since posting it as part of its creation does not
        // count as a second change.
        const auto confirmed = desk.send(desk.demo, "POST", at + QStringLiteral("/confirm"), {{"revision", 1}}, "t2");
        QCOMPARE(confirmed.first, 200);
        QCOMPARE_JSON(confirmed.second["transfer"]["status"], Json("posted"));
        // Revision 2 is the one the first confirm left, so the refusal is about the state and not
        // about an old revision: a posted transfer cannot be confirmed again.
        QCOMPARE(desk.send(desk.demo, "POST", at + QStringLiteral("/confirm"), {{"revision", 2}}, "t3").first, 422);
    }

    // rate is the decoded value and literal the exact bytes expected in the reply. Both are needed
    // because a number and a string with the same digits decode alike here.
    void rates_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("rate");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("main currency") << "journal-entries/rate?date=2026-03-03&currency_id=1" << 200 << Json(1) << QByteArray("\"rate\":1");
        // Sent as a bare number, yet expected as the string 4.7125, because decodeExact turns real
        // numbers into their digits. The integer 1 in the row above stays a number.
        QTest::newRow("USD bank, a number") << "payments/rate?date=2026-03-03&bank_account_id=3" << 200 << Json("4.7125")
                                            << QByteArray("\"rate\":4.7125");
        // The trailing zero is part of the value and must survive; read as a floating-point number
        // it would be lost.
        QTest::newRow("EUR, a string") << "receipts/rate?date=2026-03-03&bank_account_id=4" << 200 << Json("5.0310")
                                       << QByteArray("\"rate\":\"5.0310\"");
        // A day with no rate is a valid question with the answer null and status 200. Only bad
        // parameters, as in the last two rows, give 422.
        QTest::newRow("a day without a rate") << "payments/rate?date=2026-01-01&bank_account_id=3" << 200 << Json() << QByteArray("\"rate\":null");
        // A serializer that goes through a double may well write this as 6.3e-05, so the row pins
        // the plain decimal form.
        QTest::newRow("the tiny rate, its digits") << "journal-entries/rate?date=2026-01-02&currency_id=2" << 200 << Json("0.000063")
                                                   << QByteArray("\"rate\":0.000063");
        QTest::newRow("no date") << "payments/rate?date=&bank_account_id=3" << 422 << Json() << QByteArray();
        QTest::newRow("no such bank") << "payments/rate?date=2026-03-03&bank_account_id=9" << 422 << Json() << QByteArray();
    }
    void rates() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(Json, rate);
        QFETCH(QByteArray, literal);
        Desk desk;
        const auto reply = desk.call(desk.demo, "GET", QStringLiteral("/api/v1/") + query);
        QCOMPARE(reply.status, status);
        // Refused queries carry no rate, and their rate and literal columns are left blank.
        if (status != 200) return;
        // Checked before the decoded value because a missing rate also reads as null below; the
        // literal is what proves that the null was really sent.
        QVERIFY2(reply.body.contains(literal), reply.body.constData());
        QCOMPARE_JSON(json::decodeExact(reply.body).value_or(Json())["rate"], rate);
    }

    // What is outstanding falls as payments settle it, and comes back for the payment being edited.
    void billsOutstanding() {
        Desk desk;
        const QString bills = QStringLiteral("/api/v1/payments/bills?q=&supplier_id=2");
        const auto opened = desk.call(desk.demo, "GET", bills);
        QVERIFY(opened.body.contains("\"outstanding\":\"120.00\""));
        const Json before = json::decodeExact(opened.body).value_or(Json())["bills"];
        // Supplier 2 starts with four open documents, the last of them a memo and not an invoice.
        QCOMPARE(before.size(), size_t(4));
        QCOMPARE_JSON(before[3]["kind"], Json("memo"));
        QCOMPARE_JSON(before[0]["number"], Json("PI-21"));
        // Pays part of invoice 22 and all of memo 24. The memo's amount is sent as 120 against the
        // 120.00 outstanding, so amounts are matched by value and not by their text.
        const auto [status, created] = desk.send(
            desk.demo, "POST", kDocuments + QStringLiteral("payments"),
            {{"payment_type", "bill"}, {"payment_date", "2026-03-03"}, {"bank_account_id", 1}, {"exchange_rate", "1"},
             {"supplier_id", 2}, {"remarks", ""}, {"lines", Json::array({{{"purchase_invoice_id", 22}, {"amount", "100.25"}},
                                                                          {{"supplier_memo_id", 24}, {"amount", "120"}}})},
             {"post_now", true}},
            "settle");
        QCOMPARE(status, 201);
        QCOMPARE_JSON(created["payment"]["lines"][0]["target"], Json("PI-22"));
        QCOMPARE_JSON(created["payment"]["payee"], Json("Blue River Logistics"));
        const Json after = desk.get(bills)["bills"];
        // The memo is fully settled and drops out, which leaves three.
        QCOMPARE(after.size(), size_t(3));
        // Invoice 22 keeps its place in the list with 100.25 less outstanding: 1575.00 - 100.25 =
        // 1474.75.
        QCOMPARE_JSON(after[1]["outstanding"], Json("1474.75"));
        // Naming the payment adds back what it settled itself, so the memo is offered again and
        // the count returns to four. Without this, someone editing the payment could not find the
        // documents already on it.
        const Json editing = desk.get(bills + QStringLiteral("&payment=%1").arg(created["payment"]["id"].get<int64_t>()))["bills"];
        QCOMPARE(editing.size(), size_t(4));
    }

    void lookups_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("listKey");
        QTest::addColumn<int>("count");
        QTest::newRow("expense accounts") << "payments/accounts?q=&type=expense" << 200 << "accounts" << 9;
        // The text is searched inside the account name, so a part of a word is enough.
        QTest::newRow("accounts by name") << "journal-entries/accounts?q=sal" << 200 << "accounts" << 4;
        QTest::newRow("suppliers") << "payments/suppliers?q=" << 200 << "suppliers" << 12;
        QTest::newRow("clients by name") << "receipts/clients?q=mango" << 200 << "clients" << 1;
        QTest::newRow("business units") << "receipts/business-units?q=&reporting_unit_id=2" << 200 << "options" << 3;
        QTest::newRow("segments") << "journal-entries/segments?q=&business_unit_id=21" << 200 << "options" << 2;
        // A unit id is a query value: a "&" inside it is not a second parameter.
        QTest::newRow("an encoded unit id") << "payments/business-units?reporting_unit_id=1%26q%3D2" << 422 << "" << 0;
        // An invoice lookup without a customer is refused; it does not list the invoices of all
        // customers.
        QTest::newRow("invoices need a customer") << "receipts/invoices?q=" << 422 << "" << 0;
    }
    void lookups() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, listKey);
        QFETCH(int, count);
        Desk desk;
        const auto [code, reply] = desk.send(desk.demo, "GET", QStringLiteral("/api/v1/") + query);
        QCOMPARE(code, status);
        // Refused rows have no list to count, so listKey and count are blank for them.
        if (status == 200) QCOMPARE(reply[listKey.toStdString()].size(), size_t(count));
    }

    void payrollEmployees_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("hasMore");
        // At 20 a page, 1200 employees fill exactly 60 pages.
        QTest::newRow("first page") << "page=1&q=" << 20 << 1200 << true;
        // The last page is full, so has_more cannot be judged from the number of rows: 60 x 20 =
        // 1200 leaves nothing further.
        QTest::newRow("last page") << "page=60&q=" << 20 << 1200 << false;
        QTest::newRow("one reporting unit") << "page=1&q=&reporting_unit_id=2" << 20 << 300 << true;
        // Narrows unit 2 from 300 employees to the 100 of one business unit.
        QTest::newRow("one business unit") << "page=1&q=&reporting_unit_id=2&business_unit_id=22" << 20 << 100 << true;
        // all=1 switches paging off, so the 300 rows come in one reply and has_more is false.
        QTest::newRow("all of a unit") << "all=1&q=&reporting_unit_id=4" << 300 << 300 << false;
        QTest::newRow("a code searched") << "page=1&q=E0007" << 1 << 1 << false;
        // 9999 is no employee. It is left out without an error, and total counts the two that were
        // found and not the three asked for.
        QTest::newRow("named ids") << "all=1&ids=5001,5002,9999" << 2 << 2 << false;
    }
    void payrollEmployees() {
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(int, total);
        QFETCH(bool, hasMore);
        Desk desk;
        const auto [status, page] = desk.send(desk.demo, "GET", kPayroll + QStringLiteral("/employees?") + query);
        QCOMPARE(status, 200);
        QCOMPARE(page["employees"].size(), size_t(rows));
        QCOMPARE_JSON(page["total"], Json(total));
        QCOMPARE_JSON(page["has_more"], Json(hasMore));
    }

    void payrollReferencesAndEmployees() {
        Desk desk;
        const Json references = desk.get(kPayroll + QStringLiteral("/references"));
        QCOMPARE_JSON(references["currency"]["code"], Json("MYR"));
        QCOMPARE_JSON(references["can_post"], Json(true));
        QCOMPARE(references["bank_accounts"].size(), size_t(4));
        QCOMPARE(references["reporting_units"].size(), size_t(4));
        // Money both as a number and as text; one employee without bank details.
        const auto raw = desk.call(desk.demo, "GET", kPayroll + QStringLiteral("/employees?all=1&ids=5001,5002,5007"));
        // Either spelling of the number is accepted. The comma in the second one ends the match,
        // so that a longer number beginning with 1500 does not pass.
        QVERIFY(raw.body.contains("\"owed_total\":1500.0") || raw.body.contains("\"owed_total\":1500,"));
        QVERIFY(raw.body.contains("\"owed_total\":\"1577.17\""));
        const Json employees = json::decodeExact(raw.body).value_or(Json())["employees"];
        // The key is there with a null, in the row for 5007, the third id asked for.
        QCOMPARE_JSON(employees[2]["bank"], Json());
        QCOMPARE_JSON(employees[0]["bank"]["currency_code"], Json("MYR"));
        QCOMPARE(desk.send(desk.demo, "GET", kPayroll + QStringLiteral("/business-units?reporting_unit_id=3")).second["options"].size(),
                 size_t(3));
        // %26 is an encoded "&", so the server gets the single value 3&4. That is not a unit id,
        // and the request must not be read as unit 3 plus another parameter.
        QCOMPARE(desk.send(desk.demo, "GET", kPayroll + QStringLiteral("/business-units?reporting_unit_id=3%264")).first, 422);
    }

    // One payment per pay currency, owed pay lowered (an excess booked as a prepayment), the same
    // key answered as the first without paying twice.
    void payrollBatch() {
        Desk desk;
        // 5001 (MYR, owed 1500.00), 5013 (USD), 5018 (EUR).
        const Json owed = desk.get(kPayroll + QStringLiteral("/employees?all=1&ids=5013,5018"))["employees"];
        // Confirms the pay currencies first, since the batch only makes three payments if these
        // two employees differ from each other and from 5001.
        QCOMPARE_JSON(owed[0]["currency_code"], Json("USD"));
        QCOMPARE_JSON(owed[1]["currency_code"], Json("EUR"));
        // Each row gives the amount in the pay currency and in the currency of the bank. 10.00 USD
        // at 4.7125 is 47.125, rounded to 47.13, and 20.00 EUR at 5.0310 is 100.62. Employee 5001
        // is paid 1600.00 against 1500.00 owed, an excess of 100.00.
        const Json batch = {{"payment_date", "2026-03-03"},
                            {"bank_account_id", 1},
                            {"bank_currency_id", 1},
                            {"exchange_rate", "1"},
                            {"bank_charge", "2.50"},
                            {"bank_charge_account_id", 14},
                            {"allocation_strategy", "fifo"},
                            {"post", true},
                            {"rows", Json::array({{{"user_id", 5001}, {"currency_id", 1}, {"local_amount", "1600.00"},
                                                   {"bank_amount", "1600.00"}, {"note", "March"}},
                                                  {{"user_id", 5013}, {"currency_id", 2}, {"local_amount", "10.00"},
                                                   {"bank_amount", "47.13"}, {"note", ""}},
                                                  {{"user_id", 5018}, {"currency_id", 3}, {"local_amount", "20.00"},
                                                   {"bank_amount", "100.62"}, {"note", ""}}})}};
        const int64_t payments = desk.allCount("payments");
        const auto [status, reply] = desk.send(desk.demo, "POST", kPayroll, batch, "batch-key");
        QCOMPARE(status, 201);
        // Three rows in three currencies make three payments; the number follows the currencies,
        // not the employees.
        QCOMPARE_JSON(reply["created"], Json(3));
        QCOMPARE_JSON(reply["posted"], Json(true));
        QCOMPARE(desk.allCount("payments"), payments + 3);
        const auto again = desk.send(desk.demo, "POST", kPayroll, batch, "batch-key");
        // The same ids come back, and the unchanged count below shows that no second set of
        // payments was made.
        QCOMPARE_JSON(again.second["payment_ids"], reply["payment_ids"]);
        QCOMPARE(desk.allCount("payments"), payments + 3);

        // The ids follow the order in which the currencies appear in the batch, so index 0 is the
        // MYR payment.
        const Json first = desk.get(kDocuments + QStringLiteral("payments/%1").arg(reply["payment_ids"][0].get<int64_t>()))["payment"];
        QCOMPARE_JSON(first["status"], Json("posted"));
        QCOMPARE_JSON(first["total"], Json("1600.00"));
        QCOMPARE_JSON(first["currency_code"], Json("MYR"));
        // The charge of 2.50 was given once for the whole batch and is booked on the first
        // payment. The second has no bank_charge at all; repeating it would count the same charge
        // more than once.
        QCOMPARE_JSON(first["bank_charge"], Json("2.50"));
        QCOMPARE_JSON(first["can_edit"], Json(false));
        const Json second = desk.get(kDocuments + QStringLiteral("payments/%1").arg(reply["payment_ids"][1].get<int64_t>()))["payment"];
        QCOMPARE_JSON(second["currency_code"], Json("USD"));
        QVERIFY(!second.contains("bank_charge"));

        // Paid above what was owed: nothing is owed now, and the employee leaves the search.
        const Json after = desk.get(kPayroll + QStringLiteral("/employees?all=1&ids=5001"))["employees"];
        // Paying 100.00 too much leaves 0 and not -100.00, since the excess is booked as a
        // prepayment.
        QCOMPARE_JSON(after[0]["owed_total"], Json(0));
        // Asking by id still returns a fully paid employee, while the search leaves them out, so
        // the two reads differ on purpose.
        QCOMPARE_JSON(desk.get(kPayroll + QStringLiteral("/employees?page=1&q=E0001"))["total"], Json(0));
    }

    // Each row holds only the keys that differ from the batch in the test body, plus the error key
    // the change should lead to.
    void payrollBatchRefusals_data() {
        QTest::addColumn<Json>("change");
        QTest::addColumn<QString>("key");
        // Account 1 is in currency 1, so a batch that claims currency 2 contradicts the account it
        // pays from.
        QTest::newRow("another bank currency") << Json{{"bank_currency_id", 2}} << "bank_currency_id";
        QTest::newRow("no rate") << Json{{"exchange_rate", ""}} << "exchange_rate";
        // Employee 5001 is paid in currency 1. A client whose list is out of date could still send
        // another one, and the row must be refused rather than converted.
        QTest::newRow("a changed pay currency")
            << Json{{"rows", Json::array({{{"user_id", 5001}, {"currency_id", 2}, {"local_amount", "1"}, {"bank_amount", "1"}}})}}
            << "rows.0.currency_id";
        QTest::newRow("nothing to pay")
            << Json{{"rows", Json::array({{{"user_id", 5001}, {"currency_id", 1}, {"local_amount", "0"}, {"bank_amount", "0"}}})}}
            << "rows.0.local_amount";
        // The batch in the test body has a charge of 0 and no account for it, which is allowed;
        // raising the charge to 1 makes the account required.
        QTest::newRow("a charge without account") << Json{{"bank_charge", "1"}} << "bank_charge_account_id";
    }
    void payrollBatchRefusals() {
        QFETCH(Json, change);
        QFETCH(QString, key);
        Desk desk;
        Json batch = {{"payment_date", "2026-03-03"}, {"bank_account_id", 1}, {"bank_currency_id", 1}, {"exchange_rate", "1"},
                      {"bank_charge", "0"}, {"post", false},
                      {"rows", Json::array({{{"user_id", 5001}, {"currency_id", 1}, {"local_amount", "5"}, {"bank_amount", "5"}}})}};
        // update() replaces whole top-level keys, so a change that has rows swaps the entire array
        // and does not merge into its first row.
        batch.update(change);
        const int64_t payments = desk.allCount("payments");
        const auto [status, reply] = desk.send(desk.demo, "POST", kPayroll, batch, "refused");
        QCOMPARE(status, 422);
        // Only the presence of the key is checked, not its message. The full reply is printed on
        // failure to show which fields were refused instead.
        QVERIFY2(errorsOf(reply).contains(key.toStdString()), json::dump(reply).c_str());
        // Refusal covers the batch as a whole: no payment may be left behind by it.
        QCOMPARE(desk.allCount("payments"), payments);
    }
};

ORVEL_TEST(FinanceRoutesTest)
#include "finance_routes_test.moc"
