/*
 * Pure functions that turn a request's JSON values into what the form shows, sends or stores.
 * Amounts stay exact decimals throughout: sumsOf() brings a recipient's award and payments to one
 * scale, and both bonusTotals() and nextPaymentAmount() read its result, so the totals line and
 * the proposed payment agree. The editing helpers either change the values passed in or return a
 * changed copy, and they repair a missing map or list first. The rest shapes lists, answers,
 * errors and summaries into text. No state is kept between calls, so the caller stores every
 * result.
 */
#include "core/requester/request_form_rules.h"

#include "core/base/api.h"
#include "core/base/decimal_text.h"
#include "core/base/employee_date.h"
#include "core/business_common/approval_field_visibility.h"
#include "core/business_common/money.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace request_form {

namespace {

using decimal_text::Decimal;

QString textOf(const Json &value) { return json::toQString(json::textForm(value)); }

// Nothing is copied here, so the map has to outlive the reference that comes back.
const Json &member(const Json &map, const char *key) { return JsonValues(map).value(key); }

// A whole number as typed or sent (an optional sign and decimal digits); none for anything else.
std::optional<int64_t> wholeNumber(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    // ok turns false when the digits exceed 64 bits, so "9223372036854775808" gives none and not a
    // clipped id.
    const qlonglong value = trimmed.toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

// Not negative, with no fraction digits: a missing amount therefore never widens the places that
// sumsOf() derives from typed fractions.
Decimal zero() { return Decimal{.negative = false, .whole = QStringLiteral("0"), .fraction = {}}; }

// A typed amount: what does not parse (grouping, letters, nothing) counts as 0.
Decimal amountOf(const Json &value) {
    if (auto parsed = decimal_text::parse(textOf(value))) return *parsed;
    return zero();
}

// A recipient's award and scheduled sum, exact, at the places its currency is shown with.
struct RecipientSums {
    Decimal award;
    Decimal scheduled;
    int places = 0;
};

// Finds the places first and adds afterwards, since every amount must have the same scale before
// it is summed. With no currency, an award of "100" and payments of "33.5" and "20.125" give 3
// places, so the sums are 100.000 and 53.625.
RecipientSums sumsOf(const Json &recipient) {
    const JsonValues read(recipient);
    const Decimal award = amountOf(read.value("amount"));
    std::vector<Decimal> payments;
    for (const Json &payment : read.list("disbursements")) payments.push_back(amountOf(JsonValues(payment).value("amount")));

    const QString code = money::currencyCode(read.text("currency"));
    int places = 0;
    if (code.isEmpty()) {
        // Without a currency the places are the largest the user typed, so nothing is lost.
        places = int(award.fraction.size());
        for (const Decimal &payment : payments) places = std::max(places, int(payment.fraction.size()));
    } else {
        places = money::decimalsOf(code);
    }
    // Each amount as the currency carries it, then summed exactly: no binary fractions, so
    // 0.10 + 0.20 is 0.30 and a schedule that matches its award is never shown as over it.
    const auto atPlaces = [places](const Decimal &value) { return *decimal_text::parse(decimal_text::fixed(value, places)); };
    RecipientSums sums{.award = atPlaces(award), .scheduled = atPlaces(zero()), .places = places};
    for (const Decimal &payment : payments) sums.scheduled = decimal_text::add(sums.scheduled, atPlaces(payment));
    return sums;
}

// The empty list is static because a reference is returned: a local one would be gone by the time
// the caller iterates. A missing key and a value of another type both end here.
const Json &listOf(const Json &map, const char *key) {
    static const Json none = Json::array();
    const Json &value = member(map, key);
    return value.is_array() ? value : none;
}

} // namespace

QString newTitle(RequesterArea area) {
    switch (area) {
    case RequesterArea::Profile:
        return QStringLiteral("New profile change");
    case RequesterArea::Increments:
        return QStringLiteral("New salary increment");
    case RequesterArea::Bonuses:
        return QStringLiteral("New bonus request");
    case RequesterArea::Manpower:
        return QStringLiteral("New manpower request");
    }
    // The switch covers all four areas and has no default. This return serves a value outside the
    // enumeration.
    return requester::title(area);
}

QString title(RequesterArea area, const Json &item, bool hasId) {
    if (!hasId) return newTitle(area);
    const QString number = JsonValues(item).text("number");
    return number.isEmpty() ? requester::title(area) : number;
}

BonusTotals bonusTotals(const Json &recipient) {
    const RecipientSums sums = sumsOf(recipient);
    const QString currency = JsonValues(recipient).text("currency");
    const Decimal remaining = decimal_text::subtract(sums.award, sums.scheduled);
    const auto shown = [&](const Decimal &value) {
        // The amount is handed over as decimal text, not as a JSON number, so it does not pass
        // through binary floating point on its way to the label.
        return money::formatMoney(Json(decimal_text::fixed(value, sums.places).toStdString()), currency, sums.places);
    };
    return {.text = QStringLiteral("Scheduled: ") + shown(sums.scheduled) + QStringLiteral(" · Remaining: ") +
                    shown(remaining),
            .over = decimal_text::compare(sums.scheduled, sums.award) > 0};
}

QString nextPaymentAmount(const Json &recipient) {
    const RecipientSums sums = sumsOf(recipient);
    Decimal remaining = decimal_text::subtract(sums.award, sums.scheduled);
    // An award of 100.00 with 150.00 scheduled would propose -50.00; the new payment starts at
    // 0.00 instead.
    if (remaining.negative) remaining = zero();
    return decimal_text::fixed(remaining, sums.places);
}

std::optional<QString> addRecipient(Json &values, const Json &row) {
    if (!values.is_object()) values = Json::object();
    const JsonValues read(row);
    const int64_t id = read.number("id");
    // A missing key is created as null by this access and becomes a list on the next line. The
    // reference points into values, so values must not be reassigned while it is in use.
    Json &items = values["items"];
    if (!items.is_array()) items = Json::array();
    for (const Json &item : items) {
        if (JsonValues(item).number("user_id") == id) return QString::fromUtf8(kAlreadyIncluded);
    }
    Json recipient = Json::object();
    recipient["user_id"] = read.value("id");
    recipient["name"] = read.textUtf8("name");
    recipient["currency"] = read.textUtf8("currency");
    // Empty text, not 0: the input starts blank, and amountOf() counts it as 0 until something is
    // typed.
    recipient["amount"] = "";
    recipient["notes"] = "";
    recipient["disbursements"] = Json::array();
    items.push_back(std::move(recipient));
    return std::nullopt;
}

// Asks only about what a context change can throw away: the custom answers, which
// RequesterDraft::contextOptions() clears, and the recipients, which contextValues() empties for a
// new bonus type. A changed draft that holds nothing but notes goes ahead without a question.
bool contextNeedsConfirmation(bool changed, const Json &values, const Json &answers) {
    if (!changed) return false;
    const bool answered = answers.is_object() && !answers.empty();
    return answered || !listOf(values, "items").empty();
}

Json contextValues(const Json &values, const QString &key, const QString &chosen) {
    // Works on a copy, so the caller's values stay as they were if the change is not carried out.
    Json copy = api::object(values);
    copy[key.toStdString()] = selectedId(chosen);
    // The form was chosen under the previous employee, so it must not travel with the new one.
    // Erasing a key that is absent does nothing.
    if (key == QLatin1String("user_id")) copy.erase("increment_form_id");
    if (key == QLatin1String("bonus_request_type_id")) copy["items"] = Json::array();
    return copy;
}

// The null for an unusable choice matters later: RequesterDraft::contextOptions() leaves null
// values out of its query.
Json selectedId(const QString &chosen) {
    const std::optional<int64_t> id = wholeNumber(chosen);
    return id ? Json(*id) : Json();
}

QList<QPair<QString, QString>> selectOptions(const Json &list, const QString &labelKey) {
    QList<QPair<QString, QString>> options;
    const std::string label = labelKey.toStdString();
    for (const Json &row : api::rows(list)) {
        const JsonValues read(row);
        options.append({read.text("id"), read.text(label)});
    }
    return options;
}

// With no unit chosen the id reads as 0, so only rows whose own unit reads as 0 would match.
Json unitEntries(const Json &list, const Json &values) {
    const int64_t unit = JsonValues(values).number("reporting_unit_id");
    Json entries = Json::array();
    for (const Json &row : api::rows(list)) {
        if (JsonValues(row).number("reporting_unit_id") == unit) entries.push_back(row);
    }
    return entries;
}

// The employment type changes only when the id is found among the types. A cleared choice stores
// null and an unknown id is stored as it is, and both leave the employment type as it was.
void chooseRequestType(Json &values, const Json &options, const QString &chosen) {
    if (!values.is_object()) values = Json::object();
    const Json id = selectedId(chosen);
    values["manpower_request_type_id"] = id;
    if (id.is_null()) return;
    for (const Json &type : JsonValues(options).list("types")) {
        const JsonValues read(type);
        // get() is valid here because a null id has already returned above.
        if (read.number("id") != id.get<int64_t>()) continue;
        values["employment_type"] = read.value("default_employment_type");
        return;
    }
}

// Fields of one group need not be adjacent: labels A, B, A give group A with the first and third
// field, then group B with the second.
QList<FieldGroup> visibleGroups(const Json &preparation, const Json &answers) {
    QList<FieldGroup> groups;
    for (const Json &field : JsonValues(preparation).list("fields")) {
        if (!approval_preparation::approvalFieldVisible(field, answers)) continue;
        const QString label = JsonValues(field).text("group_label", QStringLiteral("Request information"));
        auto group = std::find_if(groups.begin(), groups.end(), [&label](const FieldGroup &g) { return g.label == label; });
        if (group == groups.end()) {
            groups.append(FieldGroup{.label = label, .fields = {}});
            // Appending can move the list's storage, so the iterator is taken again and not
            // reused.
            group = groups.end() - 1;
        }
        group->fields.append(field);
    }
    return groups;
}

// The order of the checks matters: null, lists and booleans are settled before the text form is
// compared with the options. Elements of a list are joined as they are, without looking up their
// labels.
QString answerText(const Json &field, const Json &answer) {
    const QString none = QStringLiteral("—");
    if (answer.is_null()) return none;
    if (answer.is_array()) {
        QStringList items;
        for (const Json &element : answer) items.append(textOf(element));
        const QString joined = items.join(QStringLiteral(", "));
        // A list whose only element is empty text also joins to nothing and shows the dash.
        return joined.isEmpty() ? none : joined;
    }
    if (answer.is_boolean()) return answer.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    const QString text = textOf(answer);
    if (text.isEmpty()) return none;
    for (const Json &option : JsonValues(field).list("options")) {
        const JsonValues read(option);
        if (read.text("value") == text) return read.text("label");
    }
    return text;
}

// Nothing is trimmed, so a single space is stored as text and not as null.
Json typedValue(const QString &text) { return text.isEmpty() ? Json() : Json(text.toStdString()); }

// A field may carry a list of messages or a single one. {"title": ["Required.", "Too short."]}
// becomes "title: Required. Too short.", and anything but a map gives empty text.
QString fieldErrorsText(const Json &fieldErrors) {
    QStringList lines;
    if (!fieldErrors.is_object()) return {};
    for (auto it = fieldErrors.begin(); it != fieldErrors.end(); ++it) {
        QString messages;
        if (it.value().is_array()) {
            QStringList parts;
            for (const Json &message : it.value()) parts.append(textOf(message));
            messages = parts.join(QLatin1Char(' '));
        } else {
            messages = textOf(it.value());
        }
        lines.append(json::toQString(it.key()) + QStringLiteral(": ") + messages);
    }
    return lines.join(QLatin1Char('\n'));
}

// The order of the add() calls is the order shown. Increments and the bonus totals are read from
// the item itself, while bonus notes and everything for manpower come from its "data". A profile
// change has just the two common pairs.
QList<QPair<QString, QString>> summaryPairs(RequesterArea area, const Json &item) {
    QList<QPair<QString, QString>> pairs;
    const auto add = [&pairs](const char *label, const QString &value) {
        if (!value.isEmpty()) pairs.append({QString::fromUtf8(label), value});
    };
    const JsonValues read(item);
    add("Request", read.text("number"));
    // A request never submitted shows "—" here: the date is always part of the summary.
    add("Submitted", employee::employeeDate(read.value("submitted_at")));
    // Kept in a named variable so that it lives as long as the reader built over it.
    const Json data = read.obj("data");
    const JsonValues fields(data);
    switch (area) {
    case RequesterArea::Increments:
        add("Employee", read.text("subject_name"));
        add("Current salary", read.text("current"));
        add("Proposed salary", read.text("proposed"));
        add("Effective date", read.text("effective_date"));
        break;
    case RequesterArea::Bonuses:
        add("Total", read.text("total"));
        add("Recipients", read.text("recipients"));
        add("Notes", fields.text("notes"));
        break;
    case RequesterArea::Manpower: {
        add("Position", fields.text("title"));
        add("Headcount", fields.text("headcount"));
        add("Employment type", fields.text("employment_type"));
        add("Request kind", fields.text("request_kind"));
        add("Reporting unit", fields.text("reporting_unit"));
        add("Business unit", fields.text("business_unit"));
        add("Rank", fields.text("rank"));
        add("Replacing", fields.text("replacement_for"));
        add("Target start", fields.text("target_start_date"));
        const QString currency = fields.text("salary_currency");
        const auto salary = [&](const char *key) {
            const Json &amount = fields.value(key);
            // A blank amount becomes empty text, which add() drops, so an unset salary limit
            // leaves no row.
            return textOf(amount).trimmed().isEmpty() ? QString() : money::formatMoney(amount, currency);
        };
        add("Minimum salary", salary("salary_range_min"));
        add("Maximum salary", salary("salary_range_max"));
        add("Justification", fields.text("justification"));
        add("Notes", fields.text("notes"));
        break;
    }
    case RequesterArea::Profile:
        break;
    }
    return pairs;
}

// Judges the name alone, before any bytes are read: "face.JPG" passes, "face.gif" and a name
// without an extension do not.
std::optional<QString> photoNameFault(const QString &fileName) {
    static const QRegularExpression image(QStringLiteral("\\.(jpe?g|png|webp)$"), QRegularExpression::CaseInsensitiveOption);
    if (image.match(fileName).hasMatch()) return std::nullopt;
    return QString::fromUtf8(kPhotoNotImage);
}

// The limit itself is allowed: 5242880 bytes pass, while 5242881 and 0 both get the same text.
std::optional<QString> photoSizeFault(int64_t size) {
    if (size > 0 && size <= kPhotoLimit) return std::nullopt;
    return QString::fromUtf8(kPhotoTooLarge);
}

std::optional<QString> fileSizeFault(int64_t size) {
    if (size > 0 && size <= kFileLimit) return std::nullopt;
    return QString::fromUtf8(kFileTooLarge);
}

// A slash inside a key is encoded too: "a/b" becomes "a%2Fb" and stays one path segment.
QString keySegment(const QString &key) {
    // Only the unreserved characters stay as they are, the same set a stored removal's path is
    // checked against when it is sent again.
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}

} // namespace request_form
