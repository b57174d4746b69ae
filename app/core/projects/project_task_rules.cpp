/*
 * Turns text from forms into the JSON a write sends, and holds no state between calls. Number
 * properties and logged hours both go through decimalNumber(), so the two accept the same
 * spellings. Input that does not fit ends in a FormatException from propertyValue() or
 * timeEntryBody(), so a caller gets a whole value or none.
 */
#include "core/projects/project_task_rules.h"

#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/errors.h"
#include "core/business_common/business.h"

#include <cmath>

namespace project_task_rules {

namespace {

// 64 bits wide, so the product in uploadLimit() is too: 25 MB gives 26214400 bytes.
constexpr int64_t kMebibyte = 1024 * 1024;

} // namespace

std::optional<Json> decimalNumber(const QString &text) {
    const std::optional<decimal_text::Decimal> decimal = decimal_text::parse(text);
    if (!decimal) return std::nullopt;
    const QString canonical = decimal->text();
    if (decimal->fraction.isEmpty()) {
        // When the integer parse gives none, the digits go on to the double below instead of being
        // refused.
        if (const std::optional<int64_t> whole = api::tryParseInteger(canonical.toStdString())) return Json(*whole);
    }
    bool ok = false;
    const double value = canonical.toDouble(&ok);
    // A long enough run of digits overflows a double, so passing the strict reader is not
    // sufficient.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return Json(value);
}

Json propertyValue(const QString &type, const QString &text, const QStringList &options) {
    // Comes before the types: an empty checkbox is null, not false, and an empty number clears the
    // value instead of failing.
    if (text.isEmpty()) return nullptr;
    if (type == QLatin1String("checkbox")) return text == QLatin1String("true");
    if (type == QLatin1String("number")) {
        const std::optional<Json> number = decimalNumber(text);
        if (!number) throw FormatException(QStringLiteral("Enter a numeric value."));
        return *number;
    }
    if (type == QLatin1String("multi_select")) {
        Json chosen = Json::array();
        // With options a and b, "a, ,b" gives ["a","b"]: blank pieces are skipped, while a
        // repeated one is kept twice. Text of commas alone gives an empty list, not null. An
        // option that itself contains a comma cannot match.
        for (const QString &piece : text.split(QLatin1Char(','))) {
            const QString value = piece.trimmed();
            if (value.isEmpty()) continue;
            if (!options.contains(value)) throw FormatException(QStringLiteral("Choose values from the available options."));
            chosen.push_back(value.toStdString());
        }
        return chosen;
    }
    if (type == QLatin1String("date") && !business::validBusinessDate(text)) throw FormatException(QStringLiteral("Enter a valid date."));
    return text.toStdString();
}

Json timeEntryBody(const Json &values) {
    const JsonValues form(values);
    const std::optional<Json> hours = decimalNumber(form.text("hours"));
    // The order matters, as hours is read only once it is known to hold a value. get<double>()
    // reads both forms decimalNumber() makes, the whole 7 and the fractional 7.5.
    const bool positive = hours && hours->get<double>() > 0;
    if (!positive || !business::validBusinessDate(form.text("work_date"))) {
        throw FormatException(QStringLiteral("Enter a valid date and positive hours."));
    }
    Json body = Json::object();
    body["work_date"] = form.textUtf8("work_date");
    body["hours"] = *hours;
    body["notes"] = form.textUtf8("notes");
    body["is_billable"] = form.text("is_billable") == QLatin1String("true");
    return body;
}

QString relationLabel(const QString &bucket) {
    if (bucket.isEmpty()) return QStringLiteral("—");
    QStringList words = bucket.split(QLatin1Char('_'));
    for (QString &word : words) {
        // "a__b" splits into an empty middle word, which has no first letter to change.
        if (!word.isEmpty()) word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

std::optional<int64_t> uploadLimit(const Json &me) {
    const Json settings = JsonValues(me).obj("settings");
    const Json files = JsonValues(settings).obj("files");
    const int64_t megabytes = JsonValues(files).number("max_upload_mb");
    // Zero or less means no limit, not a limit of zero bytes.
    if (megabytes <= 0) return std::nullopt;
    return megabytes * kMebibyte;
}

} // namespace project_task_rules
