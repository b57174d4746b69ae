/*
 * Checks expense claim and leave request drafts before they are sent, and turns status codes into
 * labels. Both validations run in a fixed order and return the message of the first failure, so
 * later checks may rely on what earlier ones established. Dates and amounts are judged on their
 * characters, which keeps the accepted forms exact and spares amounts any conversion to a number.
 */
#include "core/business_common/business.h"

#include "core/base/api.h"

#include <QStringList>
#include <algorithm>

namespace business {

namespace {

// ASCII digits only: QChar::isDigit also accepts digits of other scripts, which digitsValue would
// turn into wrong numbers.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The caller must have checked that the range lies inside the text and holds only digits. At most
// four are read here, so the int cannot overflow.
int digitsValue(const QString &text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return value;
}

// 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// "12", "12.5", "12.50": digits with at most two decimals (no sign, no spaces).
bool isAmountText(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    // At least one digit must come before the point, so ".5" is refused.
    if (i == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != u'.') return false;
    // Counts the characters after the point: 1 for "12.5", and 0 for "12.", which is refused.
    const qsizetype fraction = text.size() - i - 1;
    if (fraction < 1 || fraction > 2) return false;
    for (qsizetype k = i + 1; k < text.size(); ++k) {
        if (!isDigit(text[k])) return false;
    }
    return true;
}

// Whether digits-only amount text (checked by isAmountText) is above zero, without converting it.
bool isPositive(const QString &amount) {
    // One character other than "0" and "." is enough: "0.00" is not positive, "0.01" is.
    for (const QChar c : amount) {
        if (c != u'0' && c != u'.') return true;
    }
    return false;
}

bool isAccountId(const QString &text) {
    return api::parseInteger(text.toStdString()) >= 1;
}

// The problem text ends with a space, since the line number is appended directly.
QString lineProblem(const char *problem, qsizetype line) {
    return QLatin1String(problem) + QString::number(line) + u'.';
}

} // namespace

bool validBusinessDate(const QString &text) {
    // Years 0000 to 9999 in the proleptic Gregorian calendar; months and days must not roll over.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
    // The length was tested first, so each of these positions exists.
    for (const qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(text[i])) return false;
    }
    const int year = digitsValue(text, 0, 4);
    const int month = digitsValue(text, 5, 2);
    const int day = digitsValue(text, 8, 2);
    if (month < 1 || month > 12) return false;
    // The month must pass its check before daysInMonth uses it as an index.
    return day >= 1 && day <= daysInMonth(year, month);
}

QString businessStatus(const QString &status) {
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("pending_l1"), QStringLiteral("Pending · Level 1")},
        {QStringLiteral("pending_l2"), QStringLiteral("Pending · Level 2")},
        {QStringLiteral("draft"), QStringLiteral("Draft")},
        {QStringLiteral("submitted"), QStringLiteral("Submitted")},
        {QStringLiteral("approved"), QStringLiteral("Approved")},
        {QStringLiteral("rejected"), QStringLiteral("Rejected")},
        {QStringLiteral("cancelled"), QStringLiteral("Cancelled")},
    };
    for (const auto &[code, label] : labels) {
        if (status == code) return label;
    }
    // Works on a copy, as replace changes the string it is called on.
    return QString(status).replace(u'_', u' ');
}

std::optional<QString> expenseValidation(const Json &draft, const Json &options) {
    const JsonValues values(draft);
    const int64_t typeId = values.number("expense_claim_type_id");
    if (typeId < 1) return QStringLiteral("Select a claim type.");
    if (!validBusinessDate(values.text("claim_date")))
        return QStringLiteral("Enter a valid claim date in YYYY-MM-DD format.");
    const Json &lines = values.value("lines");
    if (!lines.is_array() || lines.empty()) return QStringLiteral("Add at least one expense line.");

    // The claim type's id is read like the draft's, so "3" and 3 name the same type.
    const Json types = JsonValues(options).list("types");
    const auto type = std::find_if(types.begin(), types.end(),
                                   [typeId](const Json &entry) { return JsonValues(entry).number("id") == typeId; });
    // The end check comes first because a type id absent from the options leaves nothing to
    // dereference. A default account found here lets the lines leave theirs out.
    const bool typeHasDefaultAccount =
        type != types.end() && isAccountId(JsonValues(JsonValues(*type).obj("default_expense_account")).text("id"));

    const Json rows = api::rows(lines);
    for (size_t i = 0; i < rows.size(); ++i) {
        const JsonValues line(rows[i]);
        // Messages count lines from 1.
        const qsizetype number = qsizetype(i) + 1;
        // A description made only of spaces counts as missing.
        if (line.text("description").trimmed().isEmpty()) return lineProblem("Enter a description for line ", number);
        const QString amount = line.text("amount");
        // The form is checked before the sign of the value: isPositive alone would take "abc" or
        // "-0" for a positive amount.
        if (!isAmountText(amount) || !isPositive(amount))
            return lineProblem("Enter a positive amount with up to two decimal places for line ", number);
        if (!isAccountId(line.text("expense_account_id")) && !typeHasDefaultAccount)
            return lineProblem("Select an expense account for line ", number);
    }
    return std::nullopt;
}

std::optional<QString> leaveValidation(const Json &draft) {
    const JsonValues values(draft);
    if (values.number("leave_type_id") < 1) return QStringLiteral("Select a leave type.");
    const QString start = values.text("start_date");
    const QString end = values.text("end_date");
    // Both dates must be valid before they are compared, because the text comparison below depends
    // on their fixed width.
    if (!validBusinessDate(start) || !validBusinessDate(end))
        return QStringLiteral("Enter valid dates in YYYY-MM-DD format.");
    // Valid dates sort as text in the order of their days.
    if (end < start) return QStringLiteral("End date must be on or after the start date.");
    // Equal dates get here too, so a leave of a single day passes.
    return std::nullopt;
}

} // namespace business
