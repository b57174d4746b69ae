/*
 * Checks the rules applied to business forms before they are accepted: date format, status labels,
 * and the first problem found in an expense claim or a leave request. The validators return an
 * optional message, where no value means the draft passes. Expense rows are patches merged into
 * one passing claim, so a row shows only what it changes, while leave rows build the whole draft.
 * Both kinds go through a shared JSON helper, and the exact wording of the messages is part of
 * what is compared.
 */
#include "core/business_common/business.h"
#include "test_registry.h"

#include <QTest>

namespace {

// Text that does not decode becomes a null value instead of stopping the test. Row texts must
// therefore be valid JSON: a null merge patch would replace the whole claim, not leave it as it
// was.
Json parse(const QByteArray &text) {
    const auto value = json::decode(text);
    return value ? *value : Json();
}

// A claim that passes; rows change one thing of it.
const QByteArray kClaim = R"({"expense_claim_type_id":3,"claim_date":"2024-02-29",)"
                          R"("lines":[{"description":"Taxi","amount":"12.5","expense_account_id":7}]})";

// Claim types: 3 has no default account, 4 has one, 5 has one whose id is unusable.
const QByteArray kOptions = R"({"types":[{"id":3},{"id":4,"default_expense_account":{"id":"41"}},)"
                            R"({"id":5,"default_expense_account":{"id":0}},{"id":4}]})";

const QString kNoAccount1 = QStringLiteral("Select an expense account for line 1.");
const QString kBadAmount1 = QStringLiteral("Enter a positive amount with up to two decimal places for line 1.");

} // namespace

class BusinessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Accepted text is exactly four, two and two ASCII digits joined by dashes, and the day must
    // exist in that month. The Gregorian leap rule applies: 1900 divides by 100 but not by 400, so
    // it has no 29 February, while 2000 has one.
    void validBusinessDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("leap day of a leap year") << "2024-02-29" << true;
        QTest::newRow("leap day of a common year") << "2023-02-29" << false;
        QTest::newRow("century is not leap") << "1900-02-29" << false;
        QTest::newRow("every 400 years is leap") << "2000-02-29" << true;
        QTest::newRow("last day of a long month") << "2024-12-31" << true;
        QTest::newRow("31st of a short month") << "2024-04-31" << false;
        QTest::newRow("month 13") << "2024-13-01" << false;
        QTest::newRow("month 00") << "2024-00-10" << false;
        QTest::newRow("day 00") << "2024-01-00" << false;
        // QDate has no year 0, so a check resting on QDate alone would reject this row.
        QTest::newRow("year zero") << "0000-01-01" << true;
        QTest::newRow("single digits") << "2024-2-9" << false;
        QTest::newRow("leading space") << " 2024-01-01" << false;
        // In a Perl-style pattern, $ also matches just before a final line feed, so a pattern
        // ending in $ would let this text through.
        QTest::newRow("trailing line break") << "2024-01-01\n" << false;
        QTest::newRow("time appended") << "2024-01-01T00:00" << false;
        QTest::newRow("slashes") << "2024/01/01" << false;
        // These are Unicode decimal digits, which QChar::isDigit accepts; the rule wants ASCII
        // digits only.
        QTest::newRow("digits of another script") << "٢٠٢٤-٠١-٠١" << false;
        QTest::newRow("empty") << "" << false;
    }
    void validBusinessDate() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(business::validBusinessDate(text), valid);
    }

    // Known codes map to fixed labels. Other text passes through with its underscores turned into
    // spaces and its letter case kept.
    void businessStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("level 1") << "pending_l1" << "Pending · Level 1";
        QTest::newRow("level 2") << "pending_l2" << "Pending · Level 2";
        QTest::newRow("approved") << "approved" << "Approved";
        QTest::newRow("cancelled") << "cancelled" << "Cancelled";
        QTest::newRow("case-sensitive") << "Approved" << "Approved";
        QTest::newRow("upper-case is not known") << "DRAFT" << "DRAFT";
        QTest::newRow("unknown gets its words") << "on_hold" << "on hold";
        // Each underscore becomes one space, with no trimming or collapsing, so the double one
        // gives two spaces and the outer ones stay as spaces at the ends.
        QTest::newRow("every underscore") << "_a__b_" << " a  b ";
        QTest::newRow("empty") << "" << "";
    }
    void businessStatus() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QCOMPARE(business::businessStatus(status), label);
    }

    void expenseValidation_data() {
        // Each row: the JSON Merge Patch applied to the passing claim, and the expected message
        // (empty: passes).
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("message");
        QTest::newRow("passes") << QByteArray("{}") << "";
        QTest::newRow("type id as text") << QByteArray(R"({"expense_claim_type_id":"3"})") << "";
        // In a merge patch, null removes the member, so this row tests a missing type id, not one
        // that is null.
        QTest::newRow("no type") << QByteArray(R"({"expense_claim_type_id":null})") << "Select a claim type.";
        QTest::newRow("type 0") << QByteArray(R"({"expense_claim_type_id":0})") << "Select a claim type.";
        // Text "3" is accepted as an id, but the real number 3.0 is not, even though its value is
        // whole.
        QTest::newRow("type as real number")
            << QByteArray(R"({"expense_claim_type_id":3.0})") << "Select a claim type.";
        // Both fields are wrong here, and the single message shows that the type is checked first.
        QTest::newRow("type checked before the date")
            << QByteArray(R"({"expense_claim_type_id":-1,"claim_date":"x"})") << "Select a claim type.";
        QTest::newRow("rolled-over date")
            << QByteArray(R"({"claim_date":"2023-02-29"})") << "Enter a valid claim date in YYYY-MM-DD format.";
        QTest::newRow("no date") << QByteArray(R"({"claim_date":null})")
                                 << "Enter a valid claim date in YYYY-MM-DD format.";
        QTest::newRow("no lines") << QByteArray(R"({"lines":null})") << "Add at least one expense line.";
        QTest::newRow("empty lines") << QByteArray(R"({"lines":[]})") << "Add at least one expense line.";
        QTest::newRow("lines not a list") << QByteArray(R"({"lines":{"0":{}}})") << "Add at least one expense line.";

        // A merge patch replaces an array as a whole, so the lines given here take the place of
        // the claim's own line, and each must spell out the fields it needs. The argument may hold
        // several elements separated by commas.
        const auto line = [](const char *fields) { return QByteArray(R"({"lines":[)") + fields + "]}"; };
        QTest::newRow("description of spaces")
            << line(R"({"description":"  ","amount":"1","expense_account_id":7})") << "Enter a description for line 1.";
        // The number 5 has no fields to read, so it fails at the description, the first check made
        // on a line.
        QTest::newRow("a line that is not a map") << line(R"(5)") << "Enter a description for line 1.";
        QTest::newRow("second line numbered 2")
            << line(R"({"description":"A","amount":"1","expense_account_id":7},{"description":"B","amount":"1"})")
            << "Select an expense account for line 2.";
        QTest::newRow("first problem wins over later lines")
            << line(R"({"description":"A","amount":"0","expense_account_id":7},{"amount":"1"})") << kBadAmount1;

        // Description and account are valid, which leaves the amount to decide the result. The
        // value is pasted in as raw JSON: with quotes it is text, without them a number. The
        // temporary array behind constData() lives until the call to line() has returned.
        const auto amount = [&line](const char *value) {
            return line(
                (QByteArray(R"({"description":"A","expense_account_id":7,"amount":)") + value + "}").constData());
        };
        QTest::newRow("amount 12.5") << amount(R"("12.5")") << "";
        QTest::newRow("amount 0.01") << amount(R"("0.01")") << "";
        QTest::newRow("amount number 12") << amount("12") << "";
        QTest::newRow("amount number 12.5") << amount("12.5") << "";
        // The whole part has 30 digits, while a signed 64-bit integer ends at 19, so size alone
        // must not make an amount invalid.
        QTest::newRow("amount far beyond 64 bits") << amount(R"("123456789012345678901234567890.99")") << "";
        QTest::newRow("amount 12.505") << amount(R"("12.505")") << kBadAmount1;
        QTest::newRow("amount 0") << amount(R"("0")") << kBadAmount1;
        QTest::newRow("amount 0.00") << amount(R"("0.00")") << kBadAmount1;
        QTest::newRow("amount -3") << amount(R"("-3")") << kBadAmount1;
        QTest::newRow("amount 1,000") << amount(R"("1,000")") << kBadAmount1;
        QTest::newRow("amount with a space") << amount(R"(" 12")") << kBadAmount1;
        QTest::newRow("amount with a line break") << amount(R"("12\n")") << kBadAmount1;
        QTest::newRow("amount 12.") << amount(R"("12.")") << kBadAmount1;
        QTest::newRow("amount real 2.0 reads 2.0") << amount("2.0") << "";
        // Nulls inside a replaced array are kept, so the amount is present here with a null value.
        QTest::newRow("amount missing") << amount("null") << kBadAmount1;

        // A null pointer as value leaves the account key out altogether, so the result depends on
        // the claim type's default account in kOptions.
        const auto account = [&line](const char *type, const char *value) {
            return QByteArray(R"({"expense_claim_type_id":)") + type + R"(,"lines":[{"description":"A","amount":"1")" +
                   (value ? QByteArray(R"(,"expense_account_id":)") + value : QByteArray()) + "}]}";
        };
        QTest::newRow("account as text") << account("3", R"("7")") << "";
        QTest::newRow("account 0") << account("3", "0") << kNoAccount1;
        QTest::newRow("account not a number") << account("3", R"("abc")") << kNoAccount1;
        QTest::newRow("no account, type without default") << account("3", nullptr) << kNoAccount1;
        // Type 4 is listed twice in kOptions, first with default id "41" and then without a
        // default. The pass shows that the later entry does not cancel the earlier one, and that
        // an id given as text counts.
        QTest::newRow("no account, type with default") << account("4", nullptr) << "";
        QTest::newRow("no account, type id as text finds the default") << account(R"("4")", nullptr) << "";
        // Type 5 does have a default account, but its id 0 is not usable, so the line still needs
        // its own.
        QTest::newRow("no account, default id 0") << account("5", nullptr) << kNoAccount1;
        QTest::newRow("no account, type not among the options") << account("9", nullptr) << kNoAccount1;
    }
    void expenseValidation() {
        QFETCH(QByteArray, patch);
        QFETCH(QString, message);
        Json draft = parse(kClaim);
        draft.merge_patch(parse(patch));
        const auto problem = business::expenseValidation(draft, parse(kOptions));
        QCOMPARE(problem.value_or(QString()), message);
        // value_or() turns "no problem" into an empty string, so the comparison above cannot tell
        // it from a problem with an empty message. This one can.
        QCOMPARE(problem.has_value(), !message.isEmpty());
    }

    // Options that are null, or whose types are not a list, offer no default account; the
    // validator must report the line as usual.
    void expenseValidationWithoutOptions() {
        Json draft = parse(kClaim);
        draft["lines"][0].erase("expense_account_id");
        QCOMPARE(business::expenseValidation(draft, Json()).value_or(QString()), kNoAccount1);
        QCOMPARE(business::expenseValidation(draft, parse(R"({"types":"x"})")).value_or(QString()), kNoAccount1);
    }

    void leaveValidation_data() {
        QTest::addColumn<QByteArray>("draft");
        QTest::addColumn<QString>("message");
        const QString dates = QStringLiteral("Enter valid dates in YYYY-MM-DD format.");
        // The arguments are raw JSON, so text needs its own quotes and null can be passed for a
        // field without a value.
        const auto leave = [](const char *type, const char *start, const char *end) {
            return QByteArray(R"({"leave_type_id":)") + type + R"(,"start_date":)" + start + R"(,"end_date":)" + end +
                   "}";
        };
        QTest::newRow("passes") << leave("2", R"("2024-03-01")", R"("2024-03-04")") << "";
        QTest::newRow("one day") << leave("2", R"("2024-03-01")", R"("2024-03-01")") << "";
        // Day and month both go down while the year goes up, so the dates must be compared as a
        // whole.
        QTest::newRow("across years") << leave("2", R"("2024-12-31")", R"("2025-01-01")") << "";
        QTest::newRow("type as text") << leave(R"("2")", R"("2024-03-01")", R"("2024-03-01")") << "";
        QTest::newRow("no type") << leave("null", R"("2024-03-01")", R"("2024-03-01")") << "Select a leave type.";
        // All three fields are unusable, and the type message wins over the date message.
        QTest::newRow("type checked first") << leave("0", "null", "null") << "Select a leave type.";
        QTest::newRow("bad start") << leave("2", R"("2024-02-30")", R"("2024-03-01")") << dates;
        QTest::newRow("no end") << leave("2", R"("2024-03-01")", "null") << dates;
        // 29 February 2024 exists, so this row passes the date check and fails only on the order
        // of the two dates.
        QTest::newRow("end before start") << leave("2", R"("2024-03-01")", R"("2024-02-29")")
                                          << "End date must be on or after the start date.";
        QTest::newRow("not a map") << QByteArray("[]") << "Select a leave type.";
    }
    void leaveValidation() {
        QFETCH(QByteArray, draft);
        QFETCH(QString, message);
        const auto problem = business::leaveValidation(parse(draft));
        QCOMPARE(problem.value_or(QString()), message);
        QCOMPARE(problem.has_value(), !message.isEmpty());
    }
};

ORVEL_TEST(BusinessTest)
#include "business_test.moc"
