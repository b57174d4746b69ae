#pragma once
// The rules of the request form that do not depend on a widget: what the bonus totals say, what a
// new payment holds, how a changed employee, form or type reshapes the values, how a select stores
// its choice, what a read-only answer shows, which custom fields show and in which groups, the
// read-only summary of a loaded request, the file limits. All pure; the form calls them on every
// change, the tests call them with tables.

#include "core/base/json.h"
#include "core/requester/requester_area.h"

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

namespace request_form {

inline constexpr int64_t kFileLimit = 20971520;  // 20 MiB
inline constexpr int64_t kPhotoLimit = 5242880;  // 5 MiB
inline constexpr auto kFileTooLarge = "Choose a non-empty file up to 20 MB.";
inline constexpr auto kPhotoNotImage = "Choose a JPEG, PNG or WebP image.";
inline constexpr auto kPhotoTooLarge = "Choose a non-empty image up to 5 MB.";
inline constexpr auto kAlreadyIncluded = "This employee is already included.";

// "New " + "profile change" / "salary increment" / "bonus request" / "manpower request".
QString newTitle(RequesterArea area);
// The page bar's title: newTitle for a request without an id (draft has no id), else item
// "number", else the area's title.
QString title(RequesterArea area, const Json &item, bool hasId);

// One recipient's totals line, computed exactly on the typed decimals, each taken at the
// currency's minor units (money::decimalsOf, two for an unknown code; the largest typed scale when
// the currency is empty); text that does not parse (grouping "1,200.00" too) counts as 0. text: "Scheduled: <money> · Remaining: <money>"; over: scheduled exceeds the award.
struct BonusTotals {
    QString text;
    bool over = false;
};
BonusTotals bonusTotals(const Json &recipient);
// The amount of an added payment: award - scheduled floored at 0, written with the currency's
// minor units (money::decimalsOf: JPY "1000", KWD "1000.000", MYR "1000.00"); without a currency
// with the largest scale typed in the award and its payments.
QString nextPaymentAmount(const Json &recipient);
// Appends a recipient for the picked row ({"id","name","currency"}); the fault text
// kAlreadyIncluded when its id is already listed (values unchanged).
std::optional<QString> addRecipient(Json &values, const Json &row);

// Whether changing the employee, form or type of a changed draft must ask first.
bool contextNeedsConfirmation(bool changed, const Json &values, const Json &answers);
// The values a changed context starts from: key set to the chosen text as an integer (null when not
// a whole number); "user_id" drops "increment_form_id"; "bonus_request_type_id" empties "items".
Json contextValues(const Json &values, const QString &key, const QString &chosen);

// What an area select stores for the chosen text: the integer, or null (empty or not whole).
Json selectedId(const QString &chosen);
// The options of a list as {value: "id" as text, label: labelKey as text} pairs.
QList<QPair<QString, QString>> selectOptions(const Json &list, const QString &labelKey = QStringLiteral("name"));
// Manpower: the "business_units" or "ranks" of the chosen reporting unit (values
// "reporting_unit_id" read as an integer, 0 when unset).
Json unitEntries(const Json &list, const Json &values);
// Manpower: stores the request type's id and, when the type exists, its default employment type.
void chooseRequestType(Json &values, const Json &options, const QString &chosen);

// The custom fields that show for these answers, grouped by "group_label" ("Request information"
// when missing), groups in order of first appearance, fields in list order.
struct FieldGroup {
    QString label;
    QList<Json> fields;
};
QList<FieldGroup> visibleGroups(const Json &preparation, const Json &answers);
// A read-only answer: "—" for none or empty text; a list joined with ", "; true "Yes", false "No";
// an option's label when its value matches; else the text.
QString answerText(const Json &field, const Json &answer);
// What a typed custom-field or area input stores: the text, or null when empty.
Json typedValue(const QString &text);

// The draft's field errors as one notice: "key: message message" per line.
QString fieldErrorsText(const Json &fieldErrors);

// The read-only summary's label/value pairs for the area, pairs without a value left out.
QList<QPair<QString, QString>> summaryPairs(RequesterArea area, const Json &item);

// A picked photo's fault before and after its size is known; none when it is fine.
std::optional<QString> photoNameFault(const QString &fileName);
std::optional<QString> photoSizeFault(int64_t size);
std::optional<QString> fileSizeFault(int64_t size);

// A field key as one percent-encoded path segment.
QString keySegment(const QString &key);

} // namespace request_form
