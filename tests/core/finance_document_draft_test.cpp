// The accounting document form against the fake workspace: a new document's defaults per kind,
// validation in order with the line it names, the body of the save per kind (remarks always, a
// cleared key as null on an edit, the record's unknown keys sent back), the reply check, line edits
// that clear what depends on them, the exchange rate (main currency without a call, the newest
// lookup wins, a missing rate, exact digits), a stale draft from a moved revision or a 409, starting
// afresh, and an uncertain save retried under its key.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/finance_documents/finance_document.h"
#include "core/finance_documents/finance_document_draft.h"
#include "core/finance_draft/finance_draft.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QDate>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>

using testing_support::wait;
using namespace std::chrono_literals;

// The data tables below keep this enum in their columns, and QTest stores and fetches each cell
// through Qt's meta type system. The declaration has to stand at global scope and ahead of the
// first addColumn that uses the type.
Q_DECLARE_METATYPE(FinanceDocument)

namespace {

// Turns the draft's message constants, such as kNoRate, into a QString that can be compared with
// error(). They are read as UTF-8, so a message with accents or typographic quotes still matches.
QString text(const char *value) { return QString::fromUtf8(value); }

Json parsed(const char *value) { return Json::parse(value); }

// Payments and receipts pick from "bank_accounts" (10 to 12), transfers from "banks" (20 to 22),
// and an id of one list is unknown in the other. Banks 20 and 21 share a currency while 22
// differs, which is what the received-amount rows of validateInOrder turn on. Account 12 has
// is_main as the number 0 rather than false, and the receipt row of mainCurrencyRateNeedsNoCall
// uses it as a foreign bank, so both spellings must read as "not main".
const char *kReferences = R"({
    "main_currency_id": 1, "default_paying_entity_id": 3,
    "currencies": [{"id": 1, "code": "MYR"}, {"id": 2, "code": "USD"}, {"id": 3, "code": "EUR"}],
    "bank_accounts": [{"id": 10, "name": "Main", "currency_code": "MYR", "is_main": true},
                      {"id": 11, "name": "Dollars", "currency_code": "USD", "is_main": false},
                      {"id": 12, "name": "Euros", "currency_code": "EUR", "is_main": 0}],
    "banks": [{"id": 20, "name": "Main", "currency_code": "MYR", "currency_id": 1},
              {"id": 21, "name": "Reserve", "currency_code": "MYR", "currency_id": 1},
              {"id": 22, "name": "Dollars", "currency_code": "USD", "currency_id": 2}]
})";

// A posted payment as the server sends it for an edit, with a key this form does not know.
const char *kPaymentRecord = R"({"payment": {
    "id": 17, "status": "posted", "can_edit": true, "revision": 3, "supplier": "Acme Supplies",
    "bank_charge_account": "Bank fees",
    "edit": {"payment_type": "one_time", "payment_date": "2026-03-01", "bank_account_id": 10, "exchange_rate": "1",
             "reference": "INV-7", "description": "Rent", "remarks": "March", "supplier_id": 5,
             "bank_charge": "2.50", "bank_charge_account_id": 7, "approval_route": "fast",
             "lines": [{"account_id": 4, "amount": "120.50", "description": "Rent", "account_label": "Rent expense"}]}
}})";

// Create and edit gates for each kind, so that by default no test fails for want of a permission.
// A test about a missing gate passes its own shorter list to the fixture.
QStringList allGates() {
    QStringList gates;
    for (const FinanceDocument kind : finance_document::kKinds) {
        gates << finance_document::createGate(kind) << finance_document::editGate(kind);
    }
    return gates;
}

// A signed-in session over the fake server, ready to open a document form of any kind. Each test
// and each data row builds its own, so neither device drafts nor recorded requests carry over from
// one to the next.
struct DocumentFixture : session_testing::Fixture {
    explicit DocumentFixture(const QStringList &gates = allGates()) {
        // One wildcard route serves the references of all four kinds. It is set up before the
        // session opens, and a test adds only the record, rate or save routes it needs.
        server.route("GET", QStringLiteral("/api/v1/desktop/finance/documents/*/references"),
                     FakeReply::json(parsed(kReferences)));
        Json me = session_testing::defaultMe();
        // The default gates are thrown away rather than added to, so the user holds exactly the
        // gates given to the constructor.
        me["gates"] = Json::array();
        for (const QString &gate : gates) me["gates"].push_back(gate.toStdString());
        open(std::move(me));
    }

    // Opens a draft and waits until its first load has ended: without an id a new document, with
    // one an edit of that record. The draft is returned even when the load was refused, so the
    // caller checks ready() or error() itself. Routes and kept device records that the load should
    // see must be in place before this call.
    std::shared_ptr<FinanceDocumentDraft> ready(FinanceDocument kind, std::optional<int64_t> id = std::nullopt) {
        auto draft = FinanceDocumentDraft::of(*session, kind, id);
        wait(draft->initialize());
        return draft;
    }

    // The date comes from the fixture's clock, not the machine's, and is taken in local time as
    // the form's default is. In a zone eight hours ahead of UTC, a clock at 20:00 UTC on 1 March
    // gives 2026-03-02 here.
    QString today() const { return clock.now().toLocalTime().date().toString(Qt::ISODate); }

    // Calling it again for the same path changes what the next load receives.
    // recordThatCannotBeEdited relies on this to lock a record while its form is open.
    void record(const QString &path, const char *reply) { server.route("GET", path, FakeReply::json(parsed(reply))); }

    // Rates answered by date: the text is written as the server wrote it, numbers included.
    void rates(const QString &lookups, QByteArray reply, std::chrono::milliseconds delay = 0ms) {
        // The delay holds a lookup open long enough for a test to look at the draft while the rate
        // is still on its way.
        server.route("GET", lookups + QStringLiteral("/rate"),
                     FakeReply::text(std::move(reply), 200, "application/json").delayed(delay));
    }

    // Matches the whole path but not the method, in the order the server lists the requests. For a
    // record's path the result holds the GET of the load as well as the PUT of the save, so tests
    // take back() for the latest request and check its method.
    QList<FakeRequest> requestsTo(const QString &path) const {
        QList<FakeRequest> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == path) out << request;
        }
        return out;
    }

    // Puts a record on the device as an earlier run of the form would have left it. It must come
    // before ready(), which is when the draft looks for one, and it waits for the write to end so
    // that the load cannot overtake it.
    void keep(const QString &id, const Json &record) {
        wait(DeviceDraftStore::of(*session).write(finance_draft::recordName(id), record));
    }
};

// A null QString compares equal to an empty one, so a check against QString() cannot tell a value
// of "" from no value. Where that difference matters, the tests compare the payload as JSON
// instead.
QString valueText(const FinanceDocumentDraft &draft, const char *key) { return JsonValues(draft.values()).text(key); }

} // namespace

class FinanceDocumentDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A journal opens with two lines because validation refuses it with one: a debit needs a
    // credit beside it. The other kinds open with a single line.
    void newDocumentDefaults_data() {
        QTest::addColumn<FinanceDocument>("kind");
        QTest::addColumn<QString>("dateKey");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("typeKey"); // empty: the kind has no type
        QTest::newRow("journal") << FinanceDocument::Journals << "date" << 2 << QString();
        QTest::newRow("payment") << FinanceDocument::Payments << "payment_date" << 1 << "payment_type";
        QTest::newRow("receipt") << FinanceDocument::Receipts << "receipt_date" << 1 << "receipt_type";
        QTest::newRow("transfer") << FinanceDocument::Transfers << "transfer_date" << 1 << QString();
    }

    void newDocumentDefaults() {
        QFETCH(FinanceDocument, kind);
        QFETCH(QString, dateKey);
        QFETCH(int, lines);
        QFETCH(QString, typeKey);
        DocumentFixture fixture;
        auto draft = fixture.ready(kind);
        QVERIFY2(draft->error().isEmpty(), qPrintable(draft->error()));
        QVERIFY(draft->ready());
        QVERIFY(draft->editable());
        QVERIFY(!draft->loading());
        // A new document has no server id, so its draft is named after the kind alone. There is
        // thus one new-document draft per kind on the device, which savedNewDocumentStartsAfresh
        // depends on when it reopens the form.
        QCOMPARE(draft->id(), finance_document::segment(kind) + QStringLiteral("-new"));
        const JsonValues values(draft->values());
        QCOMPARE(values.text(dateKey.toStdString()), fixture.today());
        QCOMPARE(values.text("exchange_rate"), QStringLiteral("1"));
        QCOMPARE(values.text("bank_charge"), QStringLiteral("0"));
        QCOMPARE(values.text("fx_bearer"), QStringLiteral("receiver"));
        QCOMPARE(static_cast<int>(draft->lines().size()), lines);
        QCOMPARE_JSON(draft->lines()[0], FinanceDocumentDraft::blankLine());
        if (!typeKey.isEmpty()) QCOMPARE(values.text(typeKey.toStdString()), QStringLiteral("one_time"));
        // Holds for journals and transfers too: a kind without a type counts as one-time.
        QVERIFY(draft->oneTime());
        // Both ids come from the references, main_currency_id 1 and default_paying_entity_id 3,
        // and currency() resolves id 1 to its code MYR.
        if (kind == FinanceDocument::Journals) {
            QCOMPARE(values.number("currency_id"), 1);
            QCOMPARE(values.number("paying_entity_id"), 3);
            QCOMPARE(draft->currency(), QStringLiteral("MYR"));
        }
        // The baseline is a copy: an edit leaves it alone.
        draft->line(0, QStringLiteral("memo"), "typed");
        QCOMPARE(JsonValues(draft->baseline()["lines"][0]).text("memo"), QString());
    }

    // The user may edit payments but not create them. The form still loads and becomes ready, but
    // set() is ignored, so the lock sits in the draft itself and does not depend on the screen
    // disabling its fields.
    void withoutTheCreateGateNothingIsEditable() {
        DocumentFixture fixture({finance_document::editGate(FinanceDocument::Payments)});
        auto draft = fixture.ready(FinanceDocument::Payments);
        QVERIFY(draft->ready());
        QVERIFY(!draft->editable());
        draft->set(QStringLiteral("reference"), "INV-1");
        QCOMPARE(valueText(*draft, "reference"), QString());
    }

    // Several rows break more than one rule on purpose, so that the message shows which check runs
    // first. The values are JSON text with %1, %2 and so on filled in; ids are placed without
    // quotes where a row needs a number or null, and amounts are placed inside quotes.
    void validateInOrder_data() {
        QTest::addColumn<FinanceDocument>("kind");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("message"); // empty: valid
        const FinanceDocument journal = FinanceDocument::Journals;
        const FinanceDocument payment = FinanceDocument::Payments;
        const FinanceDocument receipt = FinanceDocument::Receipts;
        const FinanceDocument transfer = FinanceDocument::Transfers;
        const QString debit = R"({"account_id": 4, "debit": "10.00", "credit": "0"})";
        const QString credit = R"({"account_id": 5, "debit": "0", "credit": "10.00"})";
        const QString journalWith = R"({"date": "2026-03-01", "currency_id": 1, "exchange_rate": "%1", "lines": [%2]})";
        // Three things are wrong at once: 30 February does not exist, the rate is 0 and there are
        // no lines. Only the date is reported. The template is copied first because replace()
        // changes the string it is called on.
        QTest::newRow("journal: date first") << journal << QString(journalWith).replace("2026-03-01", "2026-02-30").arg("0", "")
                                             << "Enter a valid document date.";
        QTest::newRow("journal: rate before lines") << journal << journalWith.arg("0", "") << "Enter a positive exchange rate.";
        QTest::newRow("journal: empty rate") << journal << journalWith.arg("", debit + "," + credit)
                                             << "Enter a positive exchange rate.";
        QTest::newRow("journal: one line") << journal << journalWith.arg("1", debit) << "Add the document lines.";
        QTest::newRow("journal: blank line fails on its account")
            << journal << journalWith.arg("1", debit + R"(,{"account_id": null, "debit": "0", "credit": "0"})")
            << "Select an account for line 2.";
        // Zero is judged by value and not by spelling: "0.00" is as empty as "0".
        QTest::newRow("journal: neither debit nor credit")
            << journal << journalWith.arg("1", debit + R"(,{"account_id": 5, "debit": "0", "credit": "0.00"})")
            << "Line 2 needs either a debit or a credit.";
        QTest::newRow("journal: both debit and credit")
            << journal << journalWith.arg("1", QStringLiteral(R"({"account_id": 4, "debit": "1", "credit": "2"})") + "," + credit)
            << "Line 1 needs either a debit or a credit.";
        // A debit of 10.00 against a credit of 3 goes through, so the form must not add a balance
        // check of its own. The row also shows that an account id may arrive as the text "5" and
        // that a rate as small as 0.000063 counts as positive.
        QTest::newRow("journal: unbalanced passes; the server decides")
            << journal << journalWith.arg("0.000063", debit + R"(,{"account_id": "5", "debit": "0", "credit": "3"})")
            << QString();

        const QString paymentWith =
            R"({"payment_date": "2026-03-01", "payment_type": "%1", "bank_account_id": %2, "exchange_rate": "1", "lines": [%3]})";
        // Bank 99 is not among the bank accounts in the references, so an id that is set but
        // unknown is refused like a missing one.
        QTest::newRow("payment: bank") << payment << paymentWith.arg("one_time", "99", R"({"account_id": 4, "amount": "1"})")
                                       << "Select a bank account.";
        QTest::newRow("payment: no lines") << payment << paymentWith.arg("one_time", "10", "") << "Add the document lines.";
        QTest::newRow("payment: one-time needs an account")
            << payment << paymentWith.arg("one_time", "10", R"({"account_id": 4, "amount": "1"},{"amount": "1"})")
            << "Select an account for line 2.";
        // The line has a purchase invoice and no account. Only the one_time type asks for an
        // account on each line, so the same line would fail under that type.
        QTest::newRow("payment: against bills needs none")
            << payment << paymentWith.arg("bill", "10", R"({"purchase_invoice_id": 8, "amount": "1"})") << QString();
        QTest::newRow("payment: amount")
            << payment << paymentWith.arg("bill", "11", R"({"purchase_invoice_id": 8, "amount": "-1"})")
            << "Enter a positive amount for line 1.";
        // An account id of 0 counts as no account chosen, the same as null or an absent key.
        QTest::newRow("receipt: one-time account")
            << receipt
            << R"({"receipt_date": "2026-03-01", "receipt_type": "one_time", "bank_account_id": 10, "exchange_rate": "1",
                  "lines": [{"account_id": 0, "amount": "5"}]})"
            << "Select an account for line 1.";
        // The bank id is the text "12" and still finds account 12 in the references, so the lookup
        // must accept ids as text as well as numbers.
        QTest::newRow("receipt: valid")
            << receipt
            << R"({"receipt_date": "2026-03-01", "receipt_type": "invoice", "bank_account_id": "12", "exchange_rate": "4.5",
                  "lines": [{"client_invoice_id": 3, "amount": "5"}]})"
            << QString();

        // These values have neither an exchange rate nor lines, and the valid rows below still
        // pass: a transfer is checked by its two banks and its amounts alone.
        const QString transferWith =
            R"({"transfer_date": "2026-03-01", "from_bank_account_id": %1, "to_bank_account_id": %2, "amount": "%3", "to_amount": "%4"})";
        QTest::newRow("transfer: banks") << transfer << transferWith.arg("20", "null", "5", "") << "Select the sending and receiving bank accounts.";
        QTest::newRow("transfer: same bank") << transfer << transferWith.arg("20", "20", "5", "")
                                             << "Choose different source and destination accounts.";
        QTest::newRow("transfer: amount") << transfer << transferWith.arg("20", "21", "0", "") << "Enter a positive transfer amount.";
        // Banks 20 and 21 are both in MYR, so the empty received amount is fine. From 20 to 22 the
        // money changes from MYR to USD, and there "0" is refused while "1.20" passes.
        QTest::newRow("transfer: same currency needs no received amount") << transfer << transferWith.arg("20", "21", "5", "")
                                                                          << QString();
        QTest::newRow("transfer: other currency needs it") << transfer << transferWith.arg("20", "22", "5", "0")
                                                           << "Enter the amount received in the destination currency.";
        QTest::newRow("transfer: other currency with it") << transfer << transferWith.arg("20", "22", "5", "1.20") << QString();
    }

    void validateInOrder() {
        QFETCH(FinanceDocument, kind);
        QFETCH(QString, values);
        QFETCH(QString, message);
        DocumentFixture fixture;
        auto draft = fixture.ready(kind);
        // The row's values take the place of the defaults that ready() filled in. Without this the
        // default date, rate and lines would hide the faults the row is about.
        wait(draft->reset(Json::parse(values.toStdString())));
        // validate() returns no value for a valid document, which becomes an empty string here and
        // so matches an empty message column.
        QCOMPARE(draft->validate().value_or(QString()), message);
        if (message.isEmpty()) return;
        // A save stopped by validation says why and sends nothing.
        QVERIFY(!wait(draft->save(false)));
        QCOMPARE(draft->error(), message);
        QVERIFY(fixture.requestsTo(finance_document::path(kind)).isEmpty());
    }

    // Each row pairs the values in the form with the exact body of the save, so a key too many
    // fails as surely as a key too few.
    void payloadOfANewDocument_data() {
        QTest::addColumn<FinanceDocument>("kind");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("body");
        // On the lines, labels and empty texts are dropped, while a debit of "0" is not empty and
        // stays. The amount has 16 significant digits and must remain text all the way, since
        // passing through a double could alter its last ones. fx_bearer is in the values but not
        // in a payment's body; the transfer row below does send it.
        QTest::newRow("payment: empty reference omitted, empty remarks kept, labels never sent")
            << FinanceDocument::Payments
            << R"({"party_label": "Acme", "payment_type": "one_time", "payment_date": "2026-03-01", "bank_account_id": 11,
                  "exchange_rate": "0.000063", "reference": "", "remarks": "", "supplier_id": 5, "bank_charge": "0",
                  "fx_bearer": "receiver",
                  "lines": [{"account_id": 4, "account_label": "Rent", "amount": "98765432109876.54", "description": "",
                             "reporting_unit_id": 2, "reporting_unit_label": "North", "memo": "", "debit": "0"}]})"
            << R"({"payment_type": "one_time", "payment_date": "2026-03-01", "bank_account_id": 11, "exchange_rate": "0.000063",
                  "remarks": "", "supplier_id": 5, "bank_charge": "0",
                  "lines": [{"account_id": 4, "debit": "0", "amount": "98765432109876.54", "reporting_unit_id": 2}],
                  "post_now": true})";
        // With no remarks in the values the body has null, whereas the payment row above, with
        // remarks of "", sends "". On a line, a key that is null, like sales_memo_id here, is left
        // out.
        QTest::newRow("receipt: remarks absent still sent")
            << FinanceDocument::Receipts
            << R"({"receipt_type": "invoice", "receipt_date": "2026-03-01", "bank_account_id": 10, "exchange_rate": "1",
                  "lines": [{"client_invoice_id": 3, "sales_memo_id": null, "amount": "5"}]})"
            << R"({"receipt_type": "invoice", "receipt_date": "2026-03-01", "bank_account_id": 10, "exchange_rate": "1",
                  "remarks": null, "lines": [{"amount": "5", "client_invoice_id": 3}], "post_now": true})";
        // A journal's body has no remarks key, unlike the other three kinds, and its bank_charge
        // is dropped although the values contain one. The line's empty amount goes as well,
        // leaving debit and credit.
        QTest::newRow("journal")
            << FinanceDocument::Journals
            << R"({"date": "2026-03-01", "description": "Accrual", "paying_entity_id": 3, "currency_id": 1, "exchange_rate": "1",
                  "bank_charge": "0", "lines": [{"account_id": 4, "debit": "10", "credit": "0", "memo": "a", "amount": ""}]})"
            << R"({"date": "2026-03-01", "description": "Accrual", "paying_entity_id": 3, "currency_id": 1, "exchange_rate": "1",
                  "lines": [{"account_id": 4, "debit": "10", "credit": "0", "memo": "a"}], "post_now": true})";
        // The values do contain a line, as they would if the defaults were still there, and the
        // body must not pass it on. The empty receive_date is left out, as an empty reference is
        // for a payment.
        QTest::newRow("transfer has no lines")
            << FinanceDocument::Transfers
            << R"({"from_bank_account_id": 20, "to_bank_account_id": 22, "amount": "5", "to_amount": "1.2", "fx_bearer": "sender",
                  "transfer_date": "2026-03-01", "receive_date": "", "lines": [{"amount": "1"}]})"
            << R"({"from_bank_account_id": 20, "to_bank_account_id": 22, "amount": "5", "to_amount": "1.2", "fx_bearer": "sender",
                  "transfer_date": "2026-03-01", "remarks": null, "post_now": true})";
    }

    void payloadOfANewDocument() {
        QFETCH(FinanceDocument, kind);
        QFETCH(QString, values);
        QFETCH(QString, body);
        DocumentFixture fixture;
        auto draft = fixture.ready(kind);
        wait(draft->reset(Json::parse(values.toStdString())));
        // The argument of payload() ends up as post_now. None of the expected bodies has a
        // revision, which is sent only for an edit of an existing record.
        QCOMPARE_JSON(draft->payload(true), Json::parse(body.toStdString()));
    }

    // An edit draws its values from two places in the reply: the "edit" object gives the fields,
    // and the names beside it give the labels, with supplier becoming party_label. A key the form
    // does not know, approval_route, is taken along from load to save, so that saving here does
    // not silently lose it.
    void editSendsClearedKeysAsNullAndKeepsUnknownOnes() {
        DocumentFixture fixture;
        const QString path = finance_document::path(FinanceDocument::Payments) + QStringLiteral("/17");
        fixture.record(path, kPaymentRecord);
        auto draft = fixture.ready(FinanceDocument::Payments, 17);
        QVERIFY2(draft->editable(), qPrintable(draft->error()));
        QVERIFY(draft->revising());
        QCOMPARE(valueText(*draft, "party_label"), QStringLiteral("Acme Supplies"));
        QCOMPARE(valueText(*draft, "bank_charge_account_label"), QStringLiteral("Bank fees"));
        QCOMPARE(valueText(*draft, "approval_route"), QStringLiteral("fast"));

        // Clearing takes two forms, an empty text and a null, and both must reach the body as
        // null. A new document leaves an empty key out; on an edit that would hide from the server
        // that the user removed the value. Remarks are the exception and stay "".
        draft->set(QStringLiteral("reference"), "");
        draft->set(QStringLiteral("supplier_id"), nullptr);
        draft->set(QStringLiteral("bank_charge_account_id"), "");
        draft->set(QStringLiteral("description"), "Rent, March");
        draft->set(QStringLiteral("remarks"), "");
        // Revision 3 goes back as it was loaded, which lets the server notice that the record has
        // moved on since. The labels are gone from both the document and its line, since they are
        // for display only.
        const Json expected = parsed(R"({
            "payment_type": "one_time", "payment_date": "2026-03-01", "bank_account_id": 10, "exchange_rate": "1",
            "reference": null, "description": "Rent, March", "remarks": "", "supplier_id": null, "bank_charge": "2.50",
            "bank_charge_account_id": null, "approval_route": "fast", "revision": 3,
            "lines": [{"account_id": 4, "amount": "120.50", "description": "Rent"}], "post_now": false})");
        QCOMPARE_JSON(draft->payload(false), expected);

        // The save is a PUT of that body to the record.
        fixture.server.route("PUT", path, FakeReply::json({{"payment", {{"id", 17}, {"status", "draft"}}}}));
        // The reply carries a positive id and a status because save() must find a valid record in
        // it; accepts_data lists what counts as one.
        QVERIFY(wait(draft->save(false)));
        const QList<FakeRequest> writes = fixture.requestsTo(path);
        QCOMPARE(writes.back().method, QByteArray("PUT"));
        QCOMPARE_JSON(writes.back().json, expected);
    }

    // A reply is accepted only if it has an object under the kind's own key ("entry", "payment",
    // "receipt" or "transfer") with a whole number above 0 as id and a status that is not empty.
    // The status may be any word, such as in_transit, so a new one on the server does not make a
    // good save look failed.
    void accepts_data() {
        QTest::addColumn<FinanceDocument>("kind");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("record") << FinanceDocument::Journals << R"({"entry": {"id": 4, "status": "draft"}})" << true;
        QTest::newRow("id 0") << FinanceDocument::Journals << R"({"entry": {"id": 0, "status": "draft"}})" << false;
        QTest::newRow("negative id") << FinanceDocument::Payments << R"({"payment": {"id": -2, "status": "posted"}})" << false;
        QTest::newRow("id as text") << FinanceDocument::Payments << R"({"payment": {"id": "4", "status": "posted"}})" << false;
        QTest::newRow("empty status") << FinanceDocument::Receipts << R"({"receipt": {"id": 4, "status": ""}})" << false;
        QTest::newRow("no status") << FinanceDocument::Receipts << R"({"receipt": {"id": 4}})" << false;
        QTest::newRow("another kind's key") << FinanceDocument::Transfers << R"({"payment": {"id": 4, "status": "posted"}})"
                                            << false;
        QTest::newRow("not a map") << FinanceDocument::Transfers << R"({"transfer": [4]})" << false;
        QTest::newRow("transfer") << FinanceDocument::Transfers << R"({"transfer": {"id": 9, "status": "in_transit"}})" << true;
    }

    void accepts() {
        QFETCH(FinanceDocument, kind);
        QFETCH(QString, reply);
        QFETCH(bool, accepted);
        QCOMPARE(FinanceDocumentDraft::accepts(kind, Json::parse(reply.toStdString())), accepted);
    }

    // The three fields form a chain: reporting unit, then business unit, then segment. Changing
    // one removes the fields after it together with their labels, because they were chosen under
    // the old value, and leaves the fields before it alone.
    void lineEditsClearWhatDependsOnThem_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("left"); // the keys of line 2 afterwards
        const QStringList all{"account_id", "reporting_unit_id", "reporting_unit_label", "business_unit_id",
                              "business_unit_label", "segment_id", "segment_label"};
        QTest::newRow("reporting unit clears business unit and segment")
            << "reporting_unit_id" << QStringList{"account_id", "reporting_unit_id", "reporting_unit_label"};
        QTest::newRow("business unit clears segment")
            << "business_unit_id"
            << QStringList{"account_id", "reporting_unit_id", "reporting_unit_label", "business_unit_id",
                           "business_unit_label"};
        QTest::newRow("segment clears nothing") << "segment_id" << all;
        QTest::newRow("account clears nothing") << "account_id" << all;
    }

    void lineEditsClearWhatDependsOnThem() {
        QFETCH(QString, key);
        QFETCH(QStringList, left);
        DocumentFixture fixture;
        auto draft = fixture.ready(FinanceDocument::Journals);
        const Json full = parsed(R"({"account_id": 4, "reporting_unit_id": 1, "reporting_unit_label": "North",
            "business_unit_id": 2, "business_unit_label": "Shop", "segment_id": 3, "segment_label": "Retail"})");
        Json values = draft->values();
        // Three equal lines, with the edit made in the middle one, so that a change spilling over
        // to either neighbour would show.
        values["lines"] = Json::array({full, full, full});
        wait(draft->reset(values));

        draft->line(1, key, 9);
        const Json lines = draft->lines();
        QStringList keys;
        // The keys are compared in order, and the expected lists follow the order of insertion
        // rather than the alphabet. The check therefore needs a Json that keeps insertion order,
        // and an edit that replaces a value in place instead of removing the key and adding it at
        // the end.
        for (auto it = lines[1].begin(); it != lines[1].end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, left);
        QCOMPARE(JsonValues(lines[1]).number(key.toStdString()), 9);
        // The other lines are untouched.
        QCOMPARE_JSON(lines[0], full);
        QCOMPARE_JSON(lines[2], full);
        // A row that does not exist changes nothing.
        draft->line(3, key, 1);
        draft->line(-1, key, 1);
        QCOMPARE(static_cast<int>(draft->lines().size()), 3);
    }

    // For payments and receipts the rate follows the currency of the chosen bank, for a journal
    // its currency_id. Each row gives a foreign choice first and then the main one, both taken
    // from the references.
    void mainCurrencyRateNeedsNoCall_data() {
        QTest::addColumn<FinanceDocument>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("foreign");
        QTest::addColumn<int>("main");
        QTest::newRow("payment: main bank") << FinanceDocument::Payments << "bank_account_id" << 11 << 10;
        QTest::newRow("receipt: main bank") << FinanceDocument::Receipts << "bank_account_id" << 12 << 10;
        QTest::newRow("journal: main currency") << FinanceDocument::Journals << "currency_id" << 2 << 1;
    }

    void mainCurrencyRateNeedsNoCall() {
        QFETCH(FinanceDocument, kind);
        QFETCH(QString, key);
        QFETCH(int, foreign);
        QFETCH(int, main);
        DocumentFixture fixture;
        const QString rates = finance_document::lookups(kind) + QStringLiteral("/rate");
        // The 100 ms delay is what makes the checks during the lookup possible. The rate arrives
        // as a JSON number, yet the form keeps it as text.
        fixture.rates(finance_document::lookups(kind), R"({"rate": 4.4571})", 100ms);
        auto draft = fixture.ready(kind);

        // A foreign bank or currency empties the rate while its lookup runs, then fills it.
        draft->set(key, foreign);
        // The lookup has already begun when set() returns, with no turn of the event loop in
        // between. The old rate is emptied at the same moment, so the rate of the previous
        // currency is never shown beside the new one.
        QVERIFY(draft->rateLoading());
        QCOMPARE(valueText(*draft, "exchange_rate"), QString());
        // Nothing is saved meanwhile.
        QVERIFY(!wait(draft->save(false)));
        QTRY_VERIFY(!draft->rateLoading());
        QCOMPARE(valueText(*draft, "exchange_rate"), QStringLiteral("4.4571"));
        const QList<FakeRequest> asked = fixture.requestsTo(rates);
        // One change makes one request, and it names the field that was changed: currency_id for a
        // journal, bank_account_id for the others.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.front().queryItem(QStringLiteral("date")), fixture.today());
        QCOMPARE(asked.front().queryItem(key), QString::number(foreign));

        // Going back to the main currency sets the rate to 1 at once. The count of requests stays
        // at one, which proves that the server was not asked.
        draft->set(key, main);
        QVERIFY(!draft->rateLoading());
        QCOMPARE(valueText(*draft, "exchange_rate"), QStringLiteral("1"));
        QCOMPARE(fixture.requestsTo(rates).size(), 1);
    }

    void rateKeepsItsDigits() {
        DocumentFixture fixture;
        // As a server writes it: a JSON number that a double would turn into 6.3e-05.
        fixture.rates(finance_document::lookups(FinanceDocument::Payments), R"({"rate": 0.000063})");
        auto draft = fixture.ready(FinanceDocument::Payments);
        wait(draft->reset(parsed(R"({"payment_type": "one_time", "payment_date": "2026-03-01", "bank_account_id": 11,
            "lines": [{"account_id": 4, "amount": "1"}]})")));
        // Waits for the lookup itself, so the rate is in place on the next line without polling.
        wait(draft->refreshRate());
        QCOMPARE(valueText(*draft, "exchange_rate"), QStringLiteral("0.000063"));
        // The digits have to survive two further steps: validation must read 0.000063 as a
        // positive number, and the payload must carry the same text and not a reformatted number.
        QCOMPARE(draft->validate(), std::nullopt);
        QCOMPARE(JsonValues(draft->payload(false)).text("exchange_rate"), QStringLiteral("0.000063"));
    }

    // Two lookups overlap and their replies arrive in the opposite order. 1 March answers 3.90
    // after 200 ms, 2 March answers 4.10 at once, and the form has to end on 4.10 because that
    // belongs to the date it now shows.
    void newestRateLookupWins() {
        DocumentFixture fixture;
        const QString lookups = finance_document::lookups(FinanceDocument::Journals);
        // The first date's reply comes last.
        fixture.server.route("GET", lookups + QStringLiteral("/rate"), [](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("date")) == QStringLiteral("2026-03-01")) {
                return FakeReply::json({{"rate", "3.90"}}).delayed(200ms);
            }
            return FakeReply::json({{"rate", "4.10"}});
        });
        auto draft = fixture.ready(FinanceDocument::Journals);
        Json values = draft->values();
        values["currency_id"] = 2;
        values["date"] = "2026-03-01";
        wait(draft->reset(values));
        // The task starts running when it is called and is kept here without waiting, so that the
        // second lookup can begin while the first is under way. It is waited for further down,
        // which makes certain that the late reply has been handled before the final checks.
        QCoro::Task<> older = draft->refreshRate();
        QVERIFY(draft->rateLoading());
        draft->set(QStringLiteral("date"), "2026-03-02");
        QTRY_COMPARE(valueText(*draft, "exchange_rate"), QStringLiteral("4.10"));
        // Loading has ended although the first lookup is still out: the flag belongs to the newest
        // lookup only, so an outdated one cannot keep the form from being saved.
        QVERIFY(!draft->rateLoading());
        // The older lookup ends after the newer one and changes nothing.
        wait(std::move(older));
        // One request from refreshRate() and one from the change of date. Putting the values in
        // with reset() asked for no rate, or there would be more.
        QCOMPARE(fixture.requestsTo(lookups + QStringLiteral("/rate")).size(), 2);
        QCOMPARE(valueText(*draft, "exchange_rate"), QStringLiteral("4.10"));
        QVERIFY(!draft->rateLoading());
        QVERIFY(draft->error().isEmpty());
    }

    // A reply that succeeds without a rate gives the form's own message, whether the key is null
    // or absent. A lookup that fails shows the server's message instead.
    void missingRateLeavesTheFieldEmpty_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("null") << QByteArray(R"({"rate": null})") << 200 << text(FinanceDocumentDraft::kNoRate);
        QTest::newRow("absent") << QByteArray(R"({})") << 200 << text(FinanceDocumentDraft::kNoRate);
        QTest::newRow("failed") << QByteArray(R"({"message": "Rates are down."})") << 400 << "Rates are down.";
    }

    void missingRateLeavesTheFieldEmpty() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, error);
        DocumentFixture fixture;
        fixture.server.route("GET", finance_document::lookups(FinanceDocument::Receipts) + QStringLiteral("/rate"),
                             FakeReply::text(reply, status, "application/json"));
        auto draft = fixture.ready(FinanceDocument::Receipts);
        draft->set(QStringLiteral("bank_account_id"), 12);
        QTRY_VERIFY(!draft->rateLoading());
        QCOMPARE(draft->error(), error);
        // The default rate of 1 must not come back when the lookup yields nothing, since it would
        // be wrong for a bank in EUR. With the field empty, validation stops the save until the
        // user types a rate.
        QCOMPARE(valueText(*draft, "exchange_rate"), QString());
        QCOMPARE(draft->validate(), std::optional<QString>(QStringLiteral("Enter a positive exchange rate.")));
    }

    // The kept record has an empty result, which marks its edits as unfinished. They cannot simply
    // be replaced by the server's values, nor saved over a newer revision, so the draft opens
    // locked with a message and waits for startFresh(). finishedEditRestartsFromTheRecord covers
    // the same revisions with a result present.
    void staleFromAMovedRevisionUntilStartedAfresh() {
        DocumentFixture fixture;
        const QString id = FinanceDocumentDraft::draftId(FinanceDocument::Payments, 17);
        QCOMPARE(id, QStringLiteral("payments-17"));
        // Unfinished edits of revision 2 were left on the device; the server is at 3.
        fixture.keep(id, parsed(R"({"values": {"revision": 2, "reference": "typed earlier"}, "result": {}})"));
        fixture.record(finance_document::path(FinanceDocument::Payments) + QStringLiteral("/17"), kPaymentRecord);
        auto draft = fixture.ready(FinanceDocument::Payments, 17);
        QVERIFY(draft->ready());
        QVERIFY(draft->stale());
        QCOMPARE(draft->error(), text(FinanceDocumentDraft::kChanged));
        QVERIFY(!draft->editable());
        QVERIFY(!wait(draft->save(false)));

        // Starting afresh loads the record again and gives up what was typed: the reference
        // becomes INV-7 in place of "typed earlier", and the revision rises from 2 to 3, so the
        // next save is made against the current record.
        wait(draft->startFresh());
        QVERIFY(!draft->stale());
        QVERIFY(draft->editable());
        QVERIFY(draft->error().isEmpty());
        QCOMPARE(JsonValues(draft->values()).number("revision"), 3);
        QCOMPARE(valueText(*draft, "reference"), QStringLiteral("INV-7"));
    }

    void recordThatCannotBeEdited_data() {
        QTest::addColumn<bool>("atStart"); // else when started afresh
        QTest::newRow("at start") << true;
        QTest::newRow("started afresh") << false;
    }

    // The same locked record is met at two moments with two messages. At the start the draft never
    // becomes ready. After a good start the record is locked behind the form's back, and
    // startFresh() must report that and also end its loading state, or the form would appear to
    // load forever.
    void recordThatCannotBeEdited() {
        QFETCH(bool, atStart);
        DocumentFixture fixture;
        const QString path = finance_document::path(FinanceDocument::Receipts) + QStringLiteral("/4");
        const char *locked = R"({"receipt": {"id": 4, "status": "void", "can_edit": false, "revision": 1, "edit": {}}})";
        fixture.record(path, atStart ? locked : R"({"receipt": {"id": 4, "status": "draft", "can_edit": true, "revision": 1,
                                                     "edit": {"reference": "R-1"}}})");
        auto draft = fixture.ready(FinanceDocument::Receipts, 4);
        if (atStart) {
            QVERIFY(!draft->ready());
            QCOMPARE(draft->error(), text(FinanceDocumentDraft::kCannotEdit));
            return;
        }
        QVERIFY(draft->editable());
        fixture.record(path, locked);
        wait(draft->startFresh());
        QCOMPARE(draft->error(), text(FinanceDocumentDraft::kNoLongerEditable));
        QVERIFY(!draft->loading());
    }

    // The first row conveys a conflict in wording the client could not recognise, the second talks
    // of a changed document but is an ordinary refusal. Deciding by the message would get both
    // wrong.
    void refusalStatusDecidesStale_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("stale");
        // The wording is the server's: only the status says the record moved on.
        QTest::newRow("409 in other words") << 409 << QByteArray(R"({"code": "conflict", "message": "Ya cambió."})") << true;
        QTest::newRow("422 mentioning a changed document")
            << 422 << QByteArray(R"({"message": "The document changed its lines.", "fields": {"lines": "Check."}})") << false;
    }

    void refusalStatusDecidesStale() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, stale);
        DocumentFixture fixture;
        const QString path = finance_document::path(FinanceDocument::Payments) + QStringLiteral("/17");
        fixture.record(path, kPaymentRecord);
        fixture.server.route("PUT", path, FakeReply::text(reply, status, "application/json"));
        auto draft = fixture.ready(FinanceDocument::Payments, 17);
        // The save is sent although nothing was edited, so the test needs no change to the values
        // to reach the server's refusal.
        QVERIFY(!wait(draft->save(false)));
        QCOMPARE(draft->refusedStatus(), status);
        QCOMPARE(draft->stale(), stale);
        // After a 422 the form stays open so that the user can correct it. After a 409 it is
        // locked, since any further save would be made against an old revision.
        QCOMPARE(draft->editable(), !stale);
        // A refusal is a definite answer, so there is nothing to retry. Compare
        // uncertainSaveIsRetriedUnderItsKey, where no answer came at all.
        QVERIFY(!draft->pending());
    }

    void savedNewDocumentStartsAfresh() {
        DocumentFixture fixture;
        const QString path = finance_document::path(FinanceDocument::Transfers);
        fixture.server.route("POST", path, FakeReply::json({{"transfer", {{"id", 31}, {"status", "in_transit"}}}}, 201));
        auto draft = fixture.ready(FinanceDocument::Transfers);
        wait(draft->reset(parsed(R"({"from_bank_account_id": 20, "to_bank_account_id": 21, "amount": "5",
            "transfer_date": "2026-03-01", "remarks": "moved"})")));
        QVERIFY(wait(draft->save(true)));
        QCOMPARE(fixture.requestsTo(path).back().method, QByteArray("POST"));
        QCOMPARE_JSON(fixture.requestsTo(path).back().json["post_now"], Json(true));
        // A saved new document is locked at once; otherwise another press of save would create a
        // second transfer.
        QVERIFY(!draft->editable());

        // A reopened new-document form still shows it saved, until it is started afresh.
        QPointer<FinanceDocumentDraft> watched = draft.get();
        // This lets go of the shared pointer and is not the draft's own reset(), which would
        // replace its values. The old draft has to be gone before the next ready(), so that the
        // form is built again from what was kept on the device and not from the object still in
        // memory.
        draft.reset();
        QTRY_VERIFY(!watched);
        draft = fixture.ready(FinanceDocument::Transfers);
        // The result was kept on the device with the draft, under the one name that new transfers
        // share, so the reopened form knows that transfer 31 was already made.
        QCOMPARE(JsonValues(JsonValues(draft->result()).obj("transfer")).number("id"), 31);
        QVERIFY(!draft->editable());
        wait(draft->startFresh());
        QVERIFY(draft->editable());
        QVERIFY(draft->result().empty());
        QCOMPARE(valueText(*draft, "transfer_date"), fixture.today());
        QCOMPARE(valueText(*draft, "remarks"), QString());
    }

    // The connection is dropped without a reply, so the client cannot know whether the journal was
    // created. The draft stays pending and locked, because the retry has to repeat the same body,
    // and refusedStatus() is 0 as no status ever arrived.
    void uncertainSaveIsRetriedUnderItsKey() {
        DocumentFixture fixture;
        const QString path = finance_document::path(FinanceDocument::Journals);
        fixture.server.route("POST", path, FakeReply::drop());
        auto draft = fixture.ready(FinanceDocument::Journals);
        wait(draft->reset(parsed(R"({"date": "2026-03-01", "currency_id": 1, "exchange_rate": "1",
            "lines": [{"account_id": 4, "debit": "10", "credit": "0"}, {"account_id": 5, "debit": "0", "credit": "10"}]})")));
        QVERIFY(!wait(draft->save(false)));
        QVERIFY(draft->pending());
        QVERIFY(!draft->editable());
        QCOMPARE(draft->refusedStatus(), 0);
        const QByteArray key = fixture.requestsTo(path).front().header("Idempotency-Key");
        QVERIFY(!key.isEmpty());

        // From here the server answers. The retry must carry the key of the first request, by
        // which a server can recognise the repeat instead of creating the journal twice, and a
        // body equal to the first one.
        fixture.server.route("POST", path, FakeReply::json({{"entry", {{"id", 8}, {"status", "draft"}}}}, 201));
        const auto accept = [](const Json &reply) { return FinanceDocumentDraft::accepts(FinanceDocument::Journals, reply); };
        // retry() is handed the check that the reply has to pass, here the same rule that
        // accepts_data tests for journals.
        QVERIFY(wait(draft->retry(accept)));
        QCOMPARE(fixture.requestsTo(path).size(), 2);
        QCOMPARE(fixture.requestsTo(path).back().header("Idempotency-Key"), key);
        QCOMPARE_JSON(fixture.requestsTo(path).back().json, fixture.requestsTo(path).front().json);
        QVERIFY(!draft->pending());
    }

    // The kept draft has a result, so its edit was already saved and holds nothing the user could
    // lose. Although its revision 2 is behind the server's 3, it is not stale: the form drops it
    // and begins from the record.
    void finishedEditRestartsFromTheRecord() {
        DocumentFixture fixture;
        const QString id = FinanceDocumentDraft::draftId(FinanceDocument::Payments, 17);
        fixture.keep(id, parsed(R"({"values": {"revision": 2, "reference": "saved before"},
                                      "result": {"payment": {"id": 17, "status": "posted"}}})"));
        fixture.record(finance_document::path(FinanceDocument::Payments) + QStringLiteral("/17"), kPaymentRecord);
        auto draft = fixture.ready(FinanceDocument::Payments, 17);
        QVERIFY(!draft->stale());
        QVERIFY(draft->result().empty());
        QVERIFY(draft->editable());
        QCOMPARE(valueText(*draft, "reference"), QStringLiteral("INV-7"));
        // The draft writes to the device in the background. Reading without waiting for that could
        // still find the old record with revision 2.
        wait(draft->whenWritten());
        const DeviceDraftRecord kept =
            wait(DeviceDraftStore::of(*fixture.session).read(finance_draft::recordName(id)));
        // The fresh start must also replace the copy on the device. If the finished edit stayed
        // there, it would be found again the next time the form opens.
        QCOMPARE(JsonValues(JsonValues(kept.value).obj("values")).number("revision"), 3);
    }
};

// Adds the class to the test registry. The .moc include after it is needed because a Q_OBJECT
// class declared in a .cpp file has its generated code compiled in that same file.
ORVEL_TEST(FinanceDocumentDraftTest)
#include "finance_document_draft_test.moc"
