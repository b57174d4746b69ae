// The payroll batch against the fake workspace: the checks in their order, the totals per currency
// and for the bank, the body and the confirmation of the batch POST, the select-all rules, picks,
// the bank and its rate, the employees' outstanding pay read again before sending and on restore,
// the unit filter's address, an uncertain save retried under its key, and a new batch.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/finance_draft/finance_draft.h"
#include "core/finance_payroll/payroll_batch.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

// The data tables below have Json columns, and QTest keeps column values by their Qt meta type;
// this makes Json known as one.
Q_DECLARE_METATYPE(Json)

using testing_support::wait;
using testing_support::waitUntil;

namespace {

const QString kPayroll = QStringLiteral("/api/v1/desktop/finance/payroll");
const QString kEmployees = QStringLiteral("/api/v1/desktop/finance/payroll/employees");
const QString kRate = QStringLiteral("/api/v1/payments/rate");

// QCOMPARE wants the same type on both sides, so the constant texts of PayrollBatch and
// FinanceDraft are turned into QString before they are compared with error() or message().
QString said(const char *text) {
    return QString::fromUtf8(text);
}

// Pay currencies: MYR 1 (the main one), USD 2, EUR 3.
Json employee(int id, const char *name, const char *code, int currencyId, const char *owed) {
    // An empty code or a currency id of 0 leaves the key out altogether. That makes an employee
    // whose currency is unknown, as currencyTotals needs for one of its rows.
    Json record{{"id", id}, {"name", name}, {"owed_total", owed}};
    if (*code) record["currency_code"] = code;
    if (currencyId) record["currency_id"] = currencyId;
    return record;
}

Json employeesOf(int from, int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(employee(from + i, "Staff", "MYR", 1, "10.00"));
    return list;
}

// Two banks are irregular. Euro gives its currency id as the text "3", so ids have to be compared
// by number, and Odd has currency id 0, so no employee's currency can match it and every row needs
// a bank debit.
Json references() {
    return {
        {"bank_accounts",
         Json::array({{{"id", 1}, {"name", "Main"}, {"currency_code", "MYR"}, {"currency_id", 1}, {"is_main", true}},
                      {{"id", 2}, {"name", "Dollar"}, {"currency_code", "USD"}, {"currency_id", 2}},
                      {{"id", 3}, {"name", "Euro"}, {"currency_code", "EUR"}, {"currency_id", "3"}},
                      {{"id", 4}, {"name", "Odd"}, {"currency_code", "XXX"}, {"currency_id", 0}}})},
        {"reporting_units", Json::array({{{"id", 1}, {"label", "North"}}})},
        {"currency", {{"code", "MYR"}}},
        {"can_post", true}};
}

// Has the same fields as a row the batch makes itself when an employee is picked, so
// pickKeepsAnExistingRow can compare the two directly. The employee record is kept inside the row
// as a copy.
Json row(const Json &person, const char *local, const char *bankAmount = "", const char *note = "") {
    return {{"employee", person}, {"local_amount", local}, {"bank_amount", bankAmount}, {"note", note}};
}

// A batch that passes every check: a USD bank, a USD employee and a EUR one, a charge with its account.
Json validValues() {
    Json rows = Json::object();
    // The bank and Aina both use USD, so her payment is also the bank debit and the stored "999"
    // must not count. A result containing 999 shows that the stored debit was used by mistake.
    rows["11"] = row(employee(11, "Aina", "USD", 2, "100.00"), "100.00", "999");
    // Ben is paid in EUR from a USD bank, so his 55.10 is a real input. The bank total is 100.00 +
    // 55.10 + 2.5 = 157.60.
    rows["12"] = row(employee(12, "Ben", "EUR", 3, "50"), "50", "55.10", "bonus");
    return {{"payment_date", "2026-12-01"},
            {"bank_account_id", 2},
            {"bank_currency_id", 2},
            {"exchange_rate", "4.2"},
            {"reference", "DEC"},
            {"bank_charge", "2.5"},
            {"bank_charge_account_id", 9},
            {"bank_charge_account_label", "6100 · Fees"},
            {"allocation_strategy", "fifo"},
            {"rows", rows}};
}

// Sets the keys of the patch over the values; a null removes the key.
void patch(Json &values, const Json &changes) {
    // Works on the top level alone: a patch with "rows" replaces the whole selection. A test that
    // changes one cell therefore copies the rows of validValues() first and edits the copy.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it->is_null()) {
            values.erase(it.key());
        } else {
            values[it.key()] = it.value();
        }
    }
}

// Sets up the fake endpoints and a signed-in session; the batch itself comes from ready(). The
// employee route reads the fields below at each request, so a test can change what the server says
// after the batch is running.
struct BatchFixture : session_testing::Fixture {
    // Employee id -> what the server says it is owed now (the re-read of a selection).
    std::map<int, Json> owedNow;
    Json page = Json{{"employees", employeesOf(1, 3)}, {"total", 3}, {"has_more", false}};
    Json everyMatch = Json{{"employees", employeesOf(1, 3)}, {"total", 3}, {"has_more", false}};
    std::shared_ptr<PayrollBatch> batch;

    BatchFixture() {
        server.route("GET", kPayroll + QStringLiteral("/references"), FakeReply::json(references()));
        // One address serves three purposes. Without all=1 it is the paged search, with all=1 it
        // is "select all matching", and with ids as well it is the second reading of what the
        // selected employees are owed.
        server.route("GET", kEmployees, [this](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("all")) != QLatin1String("1")) return FakeReply::json(page);
            const QString ids = request.queryItem(QStringLiteral("ids"));
            if (ids.isEmpty()) return FakeReply::json(everyMatch);
            Json list = Json::array();
            for (const QString &id : ids.split(QLatin1Char(','))) {
                const auto found = owedNow.find(id.toInt());
                // An employee missing from owedNow is left out of the reply, so the batch gets no
                // current amount for that id. Tests that save must fill the map if the comparison
                // with the owed pay is to mean anything.
                if (found != owedNow.end()) list.push_back({{"id", id.toInt()}, {"owed_total", found->second}});
            }
            return FakeReply::json({{"employees", list}, {"total", list.size()}, {"has_more", false}});
        });
        server.route("GET", kRate, FakeReply::json({{"rate", "4.5"}}));
        // Opened after the routes are in place, so that whatever the session asks for finds its
        // answer.
        openAs();
    }

    ~BatchFixture() {
        // The pointer is empty when a test never called ready(). This body runs before the base
        // class is torn down, so the batch is disposed while its session still exists.
        if (batch) batch->dispose();
    }

    void openAs(Json gates = Json::array({"create-payments", "update-payments"})) {
        Json me = session_testing::defaultMe();
        me["gates"] = std::move(gates);
        open(std::move(me));
    }

    // The returned reference points into the object held by batch. It is valid until restart()
    // lets that object go; after a restart a test has to call ready() again and use the new
    // reference.
    PayrollBatch &ready() {
        batch = PayrollBatch::of(*session);
        wait(batch->initialize());
        return *batch;
    }

    // As a quit and a new start do: the device flushed, a new session and batch over it.
    void restart() {
        // The batch is let go before its session closes, and the close is awaited before a new
        // session opens over the same device store. What had not been written by then is lost, as
        // in a real quit.
        if (batch) batch->dispose();
        batch.reset();
        wait(session->close());
        openAs();
    }

    void set(const Json &changes) {
        // Changes the values without the side effects of setHeader(). Setting a bank this way
        // starts no rate request, which bankChangeEmptiesDebitsAndMainBankNeedsNoRate depends on
        // when it expects none at all.
        batch->update([&changes](Json &values) { patch(values, changes); });
    }

    QList<FakeRequest> posts() const { return server.requests("POST", kPayroll); }
    // The ids parameter tells a check of owed pay from searches and select-all requests, which go
    // to the same address.
    QList<FakeRequest> rechecks() const {
        QList<FakeRequest> out;
        for (const FakeRequest &request : server.requests("GET", kEmployees)) {
            if (!request.queryItem(QStringLiteral("ids")).isEmpty()) out << request;
        }
        return out;
    }
};

Json accepted() {
    return {{"created", 2}, {"payment_ids", Json::array({31, 32})}, {"posted", true}};
}

} // namespace

class PayrollBatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validateInOrder_data() {
        QTest::addColumn<Json>("changes");
        QTest::addColumn<QString>("problem"); // empty: passes
        // Changes Ben's row and leaves Aina's valid, so the messages below name Ben. The full
        // selection is returned because a patch replaces "rows" as a whole.
        const auto rows = [](const char *local, const char *bankAmount) {
            Json changed = validValues()["rows"];
            changed["12"]["local_amount"] = local;
            changed["12"]["bank_amount"] = bankAmount;
            return Json{{"rows", changed}};
        };
        QTest::newRow("valid") << Json::object() << QString();
        // This row and several below break two rules at once, and the message shows which is
        // checked first. Together they fix the order: bank, bank currency, payment date, exchange
        // rate, selection, payments and debits, then the charge.
        QTest::newRow("no bank") << Json{{"bank_account_id", nullptr}, {"payment_date", "bad"}}
                                 << "Select a bank account.";
        QTest::newRow("a bank the references lack") << Json{{"bank_account_id", 99}} << "Select a bank account.";
        QTest::newRow("bank currency changed") << Json{{"bank_currency_id", 3}, {"payment_date", "bad"}}
                                               << "The bank currency changed. Select the bank again before paying.";
        // The references give this bank's currency as the text "3" and the batch holds the number
        // 3. The two count as equal, so checking goes on and stops at the empty selection.
        QTest::newRow("currency ids compare as numbers")
            << Json{{"bank_account_id", 3}, {"bank_currency_id", 3}, {"rows", Json::object()}}
            << "Select at least one employee.";
        QTest::newRow("impossible date") << Json{{"payment_date", "2026-02-30"}, {"exchange_rate", ""}}
                                         << "Enter a valid payment date.";
        QTest::newRow("rate being fetched")
            << Json{{"exchange_rate", ""}, {"rows", Json::object()}} << "Enter a positive exchange rate.";
        QTest::newRow("zero rate") << Json{{"exchange_rate", "0.0"}} << "Enter a positive exchange rate.";
        QTest::newRow("nobody selected") << Json{{"rows", Json::object()}, {"bank_charge", ""}}
                                         << "Select at least one employee.";
        // All are USD employees under a USD bank, so no row needs a debit and the size is the sole
        // problem. Removing id 1001 leaves exactly 1,000, which must pass: the limit is inclusive.
        Json many = Json::object();
        for (int i = 1; i <= 1001; ++i)
            many[std::to_string(i)] = row(employee(i, "Staff", "USD", 2, "1"), "1");
        QTest::newRow("1,001 employees") << Json{{"rows", many}} << "A batch can contain up to 1,000 employees.";
        many.erase("1001");
        QTest::newRow("1,000 employees") << Json{{"rows", many}} << QString();
        // Payment and debit are both unusable here, and the payment is reported first.
        QTest::newRow("zero payment") << rows("0", "") << "Enter a positive payment for Ben.";
        QTest::newRow("zeros payment") << rows("0.00", "1") << "Enter a positive payment for Ben.";
        QTest::newRow("negative payment") << rows("-5", "1") << "Enter a positive payment for Ben.";
        QTest::newRow("comma decimal") << rows("1,5", "1") << "Enter a positive payment for Ben.";
        QTest::newRow("empty payment") << rows("", "1") << "Enter a positive payment for Ben.";
        QTest::newRow("a cent passes") << rows("0.01", "0.02") << QString();
        QTest::newRow("no bank debit for another currency")
            << rows("50", "") << "Enter the actual USD bank debit for Ben.";
        Json noDebit = validValues()["rows"];
        // Bank 4 has no usable currency, so even the USD row cannot take its payment as the debit.
        // Aina comes first in the rows and is named; the XXX in the message is the bank's code.
        noDebit["11"]["bank_amount"] = "";
        QTest::newRow("a bank without a currency needs every debit")
            << Json{{"bank_account_id", 4}, {"bank_currency_id", 0}, {"rows", noDebit}}
            << "Enter the actual XXX bank debit for Aina.";
        QTest::newRow("empty charge") << Json{{"bank_charge", ""}} << "Enter a non-negative bank charge.";
        QTest::newRow("negative charge") << Json{{"bank_charge", "-1"}} << "Enter a non-negative bank charge.";
        // An absent charge and an empty one differ: absent counts as 0 and then needs no account,
        // while an empty text is an unfinished entry and is refused.
        QTest::newRow("absent charge reads as 0")
            << Json{{"bank_charge", nullptr}, {"bank_charge_account_id", nullptr}} << QString();
        QTest::newRow("zero charge needs no account")
            << Json{{"bank_charge", "0.00"}, {"bank_charge_account_id", nullptr}} << QString();
        QTest::newRow("charge without its account")
            << Json{{"bank_charge_account_id", nullptr}} << "Choose an expense account for the bank charge.";
    }

    void validateInOrder() {
        QFETCH(Json, changes);
        QFETCH(QString, problem);
        BatchFixture fixture;
        fixture.ready();
        fixture.set(validValues());
        fixture.set(changes);
        // validate() returns nothing when all checks pass, which becomes an empty text here and
        // matches the empty problem column.
        QCOMPARE(fixture.batch->validate().value_or(QString()), problem);
    }

    void currencyTotals_data() {
        QTest::addColumn<Json>("rows");
        QTest::addColumn<Json>("totals");
        Json mixed = Json::object();
        // EUR adds 10.10 and 0.900 to 11.000, keeping the three decimals of the more precise
        // amount. "abc" is no amount and adds nothing, so USD stays "1" as written.
        mixed["5"] = row(employee(5, "A", "EUR", 3, "1"), "10.10");
        mixed["6"] = row(employee(6, "B", "USD", 2, "1"), "1");
        mixed["7"] = row(employee(7, "C", "EUR", 3, "1"), "0.900");
        mixed["8"] = row(employee(8, "D", "", 0, "1"), "3");
        mixed["9"] = row(employee(9, "E", "USD", 2, "1"), "abc");
        QTest::newRow("grouped in order of the first row, unknown currency under the empty code")
            << mixed << Json{{"EUR", "11.000"}, {"USD", "1"}, {"", "3"}};
        QTest::newRow("nobody") << Json::object() << Json::object();
    }

    void currencyTotals() {
        QFETCH(Json, rows);
        QFETCH(Json, totals);
        BatchFixture fixture;
        fixture.ready();
        fixture.set({{"rows", rows}});
        const Json got = fixture.batch->currencyTotals();
        // The dumped texts are compared so that the order of the currencies counts as well as
        // their sums.
        QCOMPARE(QString::fromStdString(got.dump()), QString::fromStdString(totals.dump()));
    }

    void bankTotal_data() {
        QTest::addColumn<Json>("changes");
        QTest::addColumn<QString>("total");
        QTest::newRow("USD 100.00, EUR debit 55.10 and a charge of 2.5") << Json::object() << "157.60";
        // The patch replaces the selection with Ben alone, whose debit is empty. What remains is
        // the charge of 2.5.
        QTest::newRow("an empty debit adds nothing")
            << Json{{"rows", {{"12", row(employee(12, "Ben", "EUR", 3, "5"), "5")}}}} << "2.5";
        // Without a currency to match, the stored debits count for both rows: 999 + 55.10 =
        // 1054.10. The empty charge adds nothing.
        QTest::newRow("a bank without a currency takes every debit")
            << Json{{"bank_account_id", 4}, {"bank_charge", ""}} << "1054.10";
        QTest::newRow("nothing chosen") << Json{{"rows", Json::object()}, {"bank_charge", "0"}} << "0";
    }

    void bankTotal() {
        QFETCH(Json, changes);
        QFETCH(QString, total);
        BatchFixture fixture;
        fixture.ready();
        fixture.set(validValues());
        fixture.set(changes);
        QCOMPARE(fixture.batch->bankTotal(), total);
    }

    void payload() {
        BatchFixture fixture;
        fixture.ready();
        Json values = validValues();
        // The null takes the description out of the values, and the expected body has no such key
        // either. The row without a note, on the other hand, must still send an empty one.
        values["description"] = nullptr;
        values["rows"]["12"].erase("note");
        fixture.set(values);
        // The label of the charge account is part of the values but not of the body; the account
        // goes out by its id alone.
        const Json expected{{"payment_date", "2026-12-01"},
                            {"bank_account_id", 2},
                            {"bank_currency_id", 2},
                            {"exchange_rate", "4.2"},
                            {"reference", "DEC"},
                            {"bank_charge", "2.5"},
                            {"bank_charge_account_id", 9},
                            {"allocation_strategy", "fifo"},
                            {"post", true},
                            // The USD row sends its payment as its debit, whatever the stored debit says.
                            {"rows", Json::array({{{"user_id", 11},
                                                   {"currency_id", 2},
                                                   {"local_amount", "100.00"},
                                                   {"bank_amount", "100.00"},
                                                   {"note", ""}},
                                                  {{"user_id", 12},
                                                   {"currency_id", 3},
                                                   {"local_amount", "50"},
                                                   {"bank_amount", "55.10"},
                                                   {"note", ""}}})}};
        // Key order is part of the body.
        QCOMPARE(QString::fromStdString(fixture.batch->payload(true).dump()), QString::fromStdString(expected.dump()));
        // The fallback is true, so a body that left the key out would fail here too, not just one
        // with the wrong value.
        QCOMPARE(fixture.batch->payload(false).value("post", true), false);
    }

    void accepts_data() {
        // accepts() decides whether a reply confirms the payments. A reply it turns down does not
        // count as a failure of the save: the batch stays pending, as
        // uncertainSaveIsRetriedUnderItsKey shows.
        QTest::addColumn<Json>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two payments") << accepted() << true;
        QTest::newRow("ids as texts") << Json{{"created", "1"}, {"payment_ids", {"7"}}, {"posted", false}} << true;
        // The number of ids has to equal created, so a reply that reports two payments but names
        // one is not a confirmation.
        QTest::newRow("fewer ids than created")
            << Json{{"created", 2}, {"payment_ids", {31}}, {"posted", true}} << false;
        QTest::newRow("no posted flag") << Json{{"created", 1}, {"payment_ids", {31}}} << false;
        // Numbers may arrive as texts, but posted must be a real boolean; "true" as text is turned
        // down like a missing flag.
        QTest::newRow("posted as text") << Json{{"created", 1}, {"payment_ids", {31}}, {"posted", "true"}} << false;
        QTest::newRow("nothing created") << Json{{"created", 0}, {"payment_ids", Json::array()}, {"posted", true}}
                                         << false;
        QTest::newRow("id zero") << Json{{"created", 1}, {"payment_ids", {0}}, {"posted", true}} << false;
        QTest::newRow("id not a number") << Json{{"created", 1}, {"payment_ids", {"x"}}, {"posted", true}} << false;
        QTest::newRow("ids not a list") << Json{{"created", 1}, {"payment_ids", 31}, {"posted", true}} << false;
    }

    void accepts() {
        QFETCH(Json, reply);
        QFETCH(bool, accepted);
        QCOMPARE(PayrollBatch::accepts(reply), accepted);
    }

    void selectAllRules_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<int>("before"); // rows selected first (ids 5001...)
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("after");
        // has_more alone is enough to refuse, although the total of 3 equals the length of the
        // list. In the next row it is the total of 4 against three employees. Either way a partial
        // selection would pass for a full one.
        QTest::newRow("more pages") << Json{{"employees", employeesOf(1, 3)}, {"total", 3}, {"has_more", true}} << 0
                                    << said(PayrollBatch::kIncompleteSelection) << 0;
        QTest::newRow("total beyond the list") << Json{{"employees", employeesOf(1, 3)}, {"total", 4}} << 1
                                               << said(PayrollBatch::kIncompleteSelection) << 1;
        // The one row selected before, 5001, is not among ids 1 to 999, so the union is exactly
        // 1,000 and still allowed. With one more in the reply it is 1,001, and the selection stays
        // at one row.
        QTest::newRow("1,000 pass") << Json{{"employees", employeesOf(1, 999)}, {"total", 999}} << 1 << QString()
                                    << 1000;
        QTest::newRow("1,001 refused before anything is added")
            << Json{{"employees", employeesOf(1, 1000)}, {"total", 1000}} << 1 << said(PayrollBatch::kTooManySelected)
            << 1;
        // 5001 and 5002 are selected already and are part of the reply, 5001 to 6000. Adding the
        // counts would give 1,002 and refuse; counting distinct ids gives 1,000.
        QTest::newRow("ids already selected count once")
            << Json{{"employees", employeesOf(5001, 1000)}, {"total", 1000}} << 2 << QString() << 1000;
    }

    void selectAllRules() {
        QFETCH(Json, reply);
        QFETCH(int, before);
        QFETCH(QString, error);
        QFETCH(int, after);
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        batch.pickAll(employeesOf(5001, before));
        // The odd amount marks the row, so the check below can tell a kept row from one rebuilt
        // out of the reply, which would say 10.00. With nobody selected before, the edit finds no
        // row and changes nothing.
        batch.editRow(QStringLiteral("5001"), QStringLiteral("local_amount"), QStringLiteral("7.77"));
        fixture.everyMatch = reply;
        wait(batch.selectAllMatching());
        QCOMPARE(batch.searchError(), error);
        QVERIFY(!batch.selectingAll());
        QCOMPARE(int(batch.selected().size()), after);
        if (before > 0) QCOMPARE(JsonValues(batch.selected()["5001"]).text("local_amount"), QStringLiteral("7.77"));
        QVERIFY(batch.editable());
    }

    void selectAllSendsTheFilters() {
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        batch.setSearchText(QStringLiteral("an a"));
        batch.setBusinessUnit(QStringLiteral("4"));
        wait(batch.selectAllMatching());
        // The last request is taken because initialize() has already searched this address.
        const FakeRequest sent = fixture.server.requests("GET", kEmployees).back();
        QCOMPARE(sent.query, QStringLiteral("all=1&q=an+a&business_unit_id=4"));
        QCOMPARE(int(batch.selected().size()), 3);
        // The rows follow the list's order, each with its own copy of the record.
        QStringList order;
        // items() refers to the Json it is called on, so the selection is held in a named value
        // for as long as the loop runs.
        const Json rowsNow = batch.selected();
        for (const auto &[id, kept] : rowsNow.items())
            order << QString::fromStdString(id);
        QCOMPARE(order, (QStringList{"1", "2", "3"}));
        QCOMPARE(JsonValues(JsonValues(batch.selected()["2"]).obj("employee")).text("name"), QStringLiteral("Staff"));
    }

    void pickKeepsAnExistingRow() {
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        const Json aina = employee(11, "Aina", "USD", 2, "100.00");
        batch.pick(aina, true);
        batch.editRow(QStringLiteral("11"), QStringLiteral("local_amount"), QStringLiteral("60"));
        batch.editRow(QStringLiteral("11"), QStringLiteral("note"), QStringLiteral("half"));
        // Editing an employee who is not selected must not create a row, and the next call must
        // not overwrite the kept employee record: editRow does not accept that field.
        batch.editRow(QStringLiteral("99"), QStringLiteral("note"), QStringLiteral("nobody"));
        batch.editRow(QStringLiteral("11"), QStringLiteral("employee"), QStringLiteral("overwritten"));
        batch.pick(aina, true);
        batch.pickAll(Json::array({aina, employee(12, "Ben", "EUR", 3, "5")}));
        const Json rows = batch.selected();
        QCOMPARE(int(rows.size()), 2);
        // Picking Aina twice more leaves her 60 and her note alone. Ben is new and starts with his
        // owed amount as the payment and with empty debit and note.
        QCOMPARE_JSON(rows["11"], row(aina, "60", "", "half"));
        QCOMPARE_JSON(rows["12"], row(employee(12, "Ben", "EUR", 3, "5"), "5"));
        batch.pick(aina, false);
        QCOMPARE(int(batch.selected().size()), 1);
        batch.clearSelection();
        QVERIFY(batch.selected().empty());
    }

    void bankChangeEmptiesDebitsAndMainBankNeedsNoRate() {
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        fixture.set(validValues());
        // The stored debits were amounts in the old bank's currency, so a new bank empties them.
        // The main bank shares the main currency, so the rate is set to 1 at once and no request
        // is made.
        batch.setHeader(QStringLiteral("bank_account_id"), 1);
        QCOMPARE(JsonValues(batch.values()).number("bank_currency_id"), 1);
        const Json rowsNow = batch.selected();
        for (const auto &[id, kept] : rowsNow.items())
            QCOMPARE(JsonValues(kept).text("bank_amount"), QString());
        QCOMPARE(JsonValues(batch.values()).text("exchange_rate"), QStringLiteral("1"));
        QVERIFY(!batch.rateLoading());
        QVERIFY(fixture.server.requests("GET", kRate).isEmpty());
        // The references' "3" is kept as they give it.
        batch.setHeader(QStringLiteral("bank_account_id"), 3);
        QCOMPARE(JsonValues(batch.values()).text("bank_currency_id"), QStringLiteral("3"));
        // Loading is already true when setHeader() returns. The wait that follows can therefore
        // not mistake "not started yet" for "finished".
        QVERIFY(batch.rateLoading());
        QVERIFY(waitUntil([&] { return !batch.rateLoading(); }, "the rate"));
        QCOMPARE(JsonValues(batch.values()).text("exchange_rate"), QStringLiteral("4.5"));
        QCOMPARE(fixture.server.requests("GET", kRate).back().query,
                 QStringLiteral("bank_account_id=3&date=2026-12-01"));
    }

    void rateReplies_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("error");
        // The body is given as raw text because the digits matter. Read as a double and printed
        // again, 0.000063 could turn into an exponent form and 4.10 would lose its zero.
        QTest::newRow("tiny rate keeps its digits")
            << FakeReply::text(R"({"rate":0.000063})", 200, "application/json") << "0.000063" << QString();
        QTest::newRow("trailing zeros kept")
            << FakeReply::text(R"({"rate":4.10})", 200, "application/json") << "4.10" << QString();
        // A null rate and a missing one give the same message, while a failed request shows the
        // server's own text. In all three cases the rate is left empty, so validate() will ask for
        // it.
        QTest::newRow("no rate") << FakeReply::json({{"rate", nullptr}}) << QString() << said(PayrollBatch::kNoRate);
        QTest::newRow("rate absent") << FakeReply::json(Json::object()) << QString() << said(PayrollBatch::kNoRate);
        QTest::newRow("server failure") << FakeReply::json({{"message", "Rates are down."}}, 503) << QString()
                                        << "Rates are down.";
    }

    void rateReplies() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, rate);
        QFETCH(QString, error);
        BatchFixture fixture;
        fixture.server.route("GET", kRate, reply);
        PayrollBatch &batch = fixture.ready();
        batch.setHeader(QStringLiteral("bank_account_id"), 2);
        QVERIFY(waitUntil([&] { return !batch.rateLoading(); }, "the rate"));
        QCOMPARE(JsonValues(batch.values()).text("exchange_rate"), rate);
        QCOMPARE(batch.rateError(), error);
    }

    void newestRateWins() {
        BatchFixture fixture;
        // The answer depends on the date asked for: the first date gets 9.99 after 300 ms, the
        // second 4.75 at once. The replies thus arrive in the opposite order to the requests.
        fixture.server.route("GET", kRate, [](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("date")) == QLatin1String("2026-12-01")) {
                return FakeReply::json({{"rate", "9.99"}}).delayed(std::chrono::milliseconds(300));
            }
            return FakeReply::json({{"rate", "4.75"}});
        });
        PayrollBatch &batch = fixture.ready();
        // No bank is chosen yet, so this date starts no request. Choosing the bank starts the
        // first and changing the date the second, which is why two are expected below.
        batch.setHeader(QStringLiteral("payment_date"), "2026-12-01");
        batch.setHeader(QStringLiteral("bank_account_id"), 2);
        batch.setHeader(QStringLiteral("payment_date"), "2026-12-02");
        QVERIFY(waitUntil([&] { return !batch.rateLoading(); }, "the newest rate"));
        QCOMPARE(JsonValues(batch.values()).text("exchange_rate"), QStringLiteral("4.75"));
        // The older fetch's reply arrives last and is no longer anyone's.
        QCOMPARE(fixture.server.requests("GET", kRate).size(), 2);
        // Waits for the delayed reply to come in before the values are checked again; without it
        // the test could end before the old rate had any chance to overwrite the new one.
        QVERIFY(testing_support::waitUntilAnswered(fixture.session->client().httpClient()));
        QCOMPARE(batch.rateError(), QString());
        QCOMPARE(JsonValues(batch.values()).text("exchange_rate"), QStringLiteral("4.75"));
        QVERIFY(!batch.rateLoading());
    }

    void clearingTheBankEndsALoadingRate() {
        BatchFixture fixture;
        fixture.server.route("GET", kRate, FakeReply::hold());
        PayrollBatch &batch = fixture.ready();
        batch.setHeader(QStringLiteral("bank_account_id"), 2);
        QVERIFY(batch.rateLoading());
        // Without a bank nothing is fetched; the held fetch is no longer the newest and must not
        // leave the save buttons waiting for it.
        batch.setHeader(QStringLiteral("bank_account_id"), nullptr);
        QVERIFY(!batch.rateLoading());
    }

    void unitFilterEncodesTheId() {
        BatchFixture fixture;
        // Put into the address unencoded, this id would start a second parameter at the & and end
        // the query at the #.
        const QString odd = QStringLiteral("3&reporting_unit_id=9 #");
        fixture.server.route("GET", kPayroll + QStringLiteral("/business-units"), [odd](const FakeRequest &request) {
            // The options are returned only if the decoded parameter equals the whole id, so a
            // single option in the batch already proves that it arrived intact.
            if (request.queryItem(QStringLiteral("reporting_unit_id")) != odd)
                return FakeReply::json({{"options", Json::array()}});
            return FakeReply::json({{"options", Json::array({{{"id", 8}, {"label", "Ops"}}})}});
        });
        PayrollBatch &batch = fixture.ready();
        batch.setBusinessUnit(QStringLiteral("2"));
        batch.filterUnit(odd);
        // The business unit chosen before is dropped with the change of reporting unit, whose own
        // options are then loaded.
        QCOMPARE(batch.businessUnitId(), QString());
        QVERIFY(
            waitUntil([&] { return batch.businessUnits().size() == 1 && !batch.searching(); }, "the unit's options"));
        const FakeRequest asked = fixture.server.requests("GET", kPayroll + QStringLiteral("/business-units")).back();
        QCOMPARE(asked.query, QStringLiteral("reporting_unit_id=3%26reporting_unit_id%3D9%20%23"));
        QCOMPARE(fixture.server.requests("GET", kEmployees).back().queryItem(QStringLiteral("reporting_unit_id")), odd);
    }

    void searchPagesAndFailures() {
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        // initialize() runs the first search itself, with page 1 and an empty text.
        QCOMPARE(fixture.server.requests("GET", kEmployees).front().query, QStringLiteral("page=1&q="));
        QCOMPARE(int(batch.employees().size()), 3);
        fixture.page = {{"employees", employeesOf(4, 2)}, {"total", 40}, {"has_more", true}};
        wait(batch.search(2));
        QCOMPARE(batch.page(), 2);
        QCOMPARE(batch.total(), 40);
        QVERIFY(batch.hasMore());
        fixture.server.route("GET", kEmployees, FakeReply::json({{"message", "Search is down."}}, 500));
        wait(batch.search(3));
        QCOMPARE(batch.searchError(), QStringLiteral("Search is down."));
        // A failed search empties the list, so old results are not shown under a new request, but
        // the page stays at the last one that loaded: 2, not the 3 asked for.
        QVERIFY(batch.employees().empty());
        QCOMPARE(batch.page(), 2);
        QVERIFY(!batch.searching());
    }

    void owedPayIsReadAgainBeforeSending() {
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        fixture.set(validValues());
        fixture.server.route("POST", kPayroll, FakeReply::json(accepted(), 201));
        // Aina was paid 40 elsewhere; Ben is owed what the row pays.
        fixture.owedNow = {{11, "60.00"}, {12, "50"}};
        // Aina's row pays 100.00 against 60.00 now owed, so the save stops before the POST. Ben's
        // 50 equals what he is owed and is not listed: only more than the owed amount counts as
        // excess.
        QVERIFY(!wait(batch.save(true)));
        QVERIFY(fixture.posts().isEmpty());
        QCOMPARE(batch.error(), said(PayrollBatch::kOverOwed));
        QCOMPARE(fixture.rechecks().size(), 1);
        QCOMPARE(fixture.rechecks().front().queryItem(QStringLiteral("all")), QStringLiteral("1"));
        QCOMPARE(fixture.rechecks().front().queryItem(QStringLiteral("ids")), QStringLiteral("11,12"));
        QCOMPARE_JSON(batch.overOwed(), Json::array({{{"id", "11"},
                                                      {"name", "Aina"},
                                                      {"currency_code", "USD"},
                                                      {"local_amount", "100.00"},
                                                      {"owed_total", "60.00"}}}));
        // The kept copy now says what is owed.
        QCOMPARE(JsonValues(JsonValues(batch.selected()["11"]).obj("employee")).text("owed_total"),
                 QStringLiteral("60.00"));

        // Confirmed as it stands: sent.
        batch.acceptExcess();
        QVERIFY(batch.overOwed().empty());
        // A change of the confirmed row asks again.
        batch.editRow(QStringLiteral("11"), QStringLiteral("local_amount"), QStringLiteral("120"));
        QVERIFY(!wait(batch.save(true)));
        QVERIFY(fixture.posts().isEmpty());
        QCOMPARE(int(batch.overOwed().size()), 1);
        // Lowering it clears the row at once.
        batch.editRow(QStringLiteral("11"), QStringLiteral("local_amount"), QStringLiteral("60.00"));
        QVERIFY(batch.overOwed().empty());
        // Going back to 120 needs the full round again: a save that stops, an acceptance, and a
        // save that sends.
        batch.editRow(QStringLiteral("11"), QStringLiteral("local_amount"), QStringLiteral("120"));
        QVERIFY(!wait(batch.save(true)));
        batch.acceptExcess();
        QVERIFY(wait(batch.save(true)));
        QCOMPARE(fixture.posts().size(), 1);
        // The body carries the confirmed 120 and not the owed 60.00; the check warns about the
        // amount but does not change it.
        QCOMPARE(fixture.posts().front().json["rows"][0].value("local_amount", std::string()), "120");
        QVERIFY(!batch.editable());
        QCOMPARE(batch.result().value("created", 0), 2);
    }

    void owedPayReadFailureStopsTheSave() {
        BatchFixture fixture;
        PayrollBatch &batch = fixture.ready();
        fixture.set(validValues());
        // Replaced after ready(), so the first search succeeded and the failure hits the check
        // made by save().
        fixture.server.route("GET", kEmployees, FakeReply::json({{"message", "Payroll is closing."}}, 503));
        QVERIFY(!wait(batch.save(false)));
        QCOMPARE(batch.error(), QStringLiteral("Payroll is closing."));
        QVERIFY(fixture.posts().isEmpty());
        // Nothing was posted, so there is no uncertain outcome to settle. The batch stays an
        // ordinary draft that can be edited and saved again.
        QVERIFY(!batch.pending());
        QVERIFY(batch.editable());
    }

    void restoredSelectionIsCheckedWithExactDigits() {
        BatchFixture fixture;
        {
            PayrollBatch &batch = fixture.ready();
            fixture.set(validValues());
            // The draft is written to the device after a pause measured on the fixture's clock.
            // Moving that clock past the pause triggers the write without real waiting, and
            // whenWritten() then waits for it to finish.
            fixture.clock.advance(FinanceDraft::kDevicePause);
            wait(batch.whenWritten());
        }
        fixture.restart();
        // Owed amounts as a real server writes them: numbers, whose digits a double would change.
        fixture.server.route("GET", kEmployees, [](const FakeRequest &request) {
            if (request.queryItem(QStringLiteral("ids")).isEmpty())
                return FakeReply::json({{"employees", Json::array()}});
            return FakeReply::text(
                R"({"employees":[{"id":11,"owed_total":98765432109876.54},{"id":12,"owed_total":49.90}]})", 200,
                "application/json");
        });
        PayrollBatch &batch = fixture.ready();
        QVERIFY(batch.ready());
        // No save() has been called: initialize() checks a restored selection by itself. Ben's 50
        // is more than 49.90, while Aina's 100.00 is far below the amount she is owed.
        QCOMPARE_JSON(batch.overOwed(), Json::array({{{"id", "12"},
                                                      {"name", "Ben"},
                                                      {"currency_code", "EUR"},
                                                      {"local_amount", "50"},
                                                      {"owed_total", "49.90"}}}));
        QCOMPARE(JsonValues(JsonValues(batch.selected()["11"]).obj("employee")).text("owed_total"),
                 QStringLiteral("98765432109876.54"));
    }

    void aFreshPickTakesTheOwedDigits() {
        BatchFixture fixture;
        fixture.server.route(
            "GET", kEmployees,
            FakeReply::text(R"({"employees":[{"id":5,"name":"Eve","owed_total":1200.10}],"total":1,"has_more":false})",
                            200, "application/json"));
        PayrollBatch &batch = fixture.ready();
        batch.pick(batch.employees()[0], true);
        // The payment of a new row is copied from the owed amount, digit for digit. Passing
        // through a double would make it 1200.1.
        QCOMPARE(JsonValues(batch.selected()["5"]).text("local_amount"), QStringLiteral("1200.10"));
    }

    void uncertainSaveIsRetriedUnderItsKey() {
        BatchFixture fixture;
        // The connection breaks after the request was sent, so it is unknown whether the payments
        // exist. That makes the save pending instead of failed, and a new key on the next attempt
        // could pay twice.
        fixture.server.route("POST", kPayroll, FakeReply::drop());
        fixture.owedNow = {{11, "100.00"}, {12, "50"}};
        PayrollBatch &batch = fixture.ready();
        fixture.set(validValues());
        QVERIFY(!wait(batch.save(true)));
        QVERIFY(batch.pending());
        QCOMPARE(batch.message(), said(FinanceDraft::kUnconfirmed));
        const QByteArray key = fixture.posts().front().header("Idempotency-Key");
        QVERIFY(!key.isEmpty());
        // A reply that does not confirm keeps it uncertain.
        fixture.server.route("POST", kPayroll,
                             FakeReply::json({{"created", 2}, {"payment_ids", {31}}, {"posted", true}}));
        QVERIFY(!wait(batch.retry(&PayrollBatch::accepts)));
        QVERIFY(batch.pending());
        // The pending state and its key must be on the device before the restart. Otherwise the
        // new session would find a plain draft and send it under a fresh key.
        wait(batch.whenWritten());
        fixture.restart();
        fixture.server.route("POST", kPayroll, FakeReply::json(accepted(), 201));
        PayrollBatch &restored = fixture.ready();
        QVERIFY(restored.pending());
        // A pending batch is not checked again: it is only ever retried as it was sent.
        QCOMPARE(fixture.rechecks().size(), 1);
        QVERIFY(wait(restored.retry(&PayrollBatch::accepts)));
        // The three are the save whose connection dropped, the retry without a proper
        // confirmation, and the retry after the restart.
        QCOMPARE(fixture.posts().size(), 3);
        for (const FakeRequest &post : fixture.posts())
            QCOMPARE(post.header("Idempotency-Key"), key);
        QCOMPARE(restored.result().value("created", 0), 2);
    }

    void postNeedsItsGate() {
        BatchFixture fixture;
        // The fixture has already opened a session with both gates. It is closed first and
        // replaced by one that may create payments but not post them.
        wait(fixture.session->close());
        fixture.openAs(Json::array({"create-payments"}));
        PayrollBatch &batch = fixture.ready();
        fixture.set(validValues());
        QVERIFY(!batch.canPost());
        QVERIFY(!wait(batch.save(true)));
        QCOMPARE(batch.error(), said(PayrollBatch::kNoPostPermission));
        QVERIFY(fixture.posts().isEmpty());
    }

    void newBatchAfterAFinishedOne() {
        BatchFixture fixture;
        fixture.server.route("POST", kPayroll, FakeReply::json(accepted(), 201));
        // Matches the two rows exactly, so the check of owed pay finds no excess and the save goes
        // through at the first attempt.
        fixture.owedNow = {{11, "100.00"}, {12, "50"}};
        PayrollBatch &batch = fixture.ready();
        batch.setSearchText(QStringLiteral("ai"));
        fixture.set(validValues());
        QVERIFY(wait(batch.save(true)));
        QVERIFY(!batch.editable());
        // A finished batch is locked: the change is dropped without an error, and the reference
        // keeps the value that was sent.
        batch.update([](Json &values) { values["reference"] = "changed"; });
        QCOMPARE(JsonValues(batch.values()).text("reference"), QStringLiteral("DEC"));
        // Counted just before the new batch, so the comparison below shows that it runs one
        // search, no more and no fewer.
        const int searches = fixture.server.requests("GET", kEmployees).size();
        wait(batch.newBatch());
        QVERIFY(batch.result().empty());
        QVERIFY(batch.editable());
        QVERIFY(batch.selected().empty());
        QVERIFY(!batch.values().contains("bank_account_id"));
        // Without a bank the new batch starts with a rate of 1. The search text belongs to the
        // list and not to the payment, so it is kept and used for that search.
        QCOMPARE(JsonValues(batch.values()).text("exchange_rate"), QStringLiteral("1"));
        QCOMPARE(batch.searchText(), QStringLiteral("ai"));
        QCOMPARE(fixture.server.requests("GET", kEmployees).size(), searches + 1);
        QCOMPARE(fixture.server.requests("GET", kEmployees).back().queryItem(QStringLiteral("q")),
                 QStringLiteral("ai"));
    }

    void unreadableDraftSaysWhyWithoutThePrefix() {
        BatchFixture fixture;
        // Put into the store before the batch exists, under the key that sharedPerAccount checks
        // below, so initialize() meets broken text as if an earlier write had been damaged.
        fixture.store->values[fixture.session->keyPrefix() + QStringLiteral("finance.draft.payroll-new")] =
            QStringLiteral("{not json");
        // Has to come before ready(), which prints the warning. QTest also fails the test if the
        // announced message does not appear, so this checks the log entry as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        PayrollBatch &batch = fixture.ready();
        // initialize() ends normally in spite of the broken draft. Callers must look at ready()
        // and broken() to tell whether there are values to work with.
        QVERIFY(!batch.ready());
        QVERIFY(batch.broken());
        QCOMPARE(batch.error(), said(FinanceDraft::kUnreadable));
    }

    void sharedPerAccount() {
        BatchFixture fixture;
        fixture.ready();
        // Asking twice for the same session gives the same object, so two windows on one account
        // edit one draft and cannot overwrite each other's stored copy.
        QCOMPARE(PayrollBatch::of(*fixture.session).get(), fixture.batch.get());
        QCOMPARE(fixture.batch->key(), fixture.session->keyPrefix() + QStringLiteral("finance.draft.payroll-new"));
    }
};

ORVEL_TEST(PayrollBatchTest)
#include "payroll_batch_test.moc"
